"""sparse_interp_univariate, sparse_interp and gcd_sparse against direct
evaluation and FLINT's multivariate gcd (MultiPoly.gcd)."""
import random

import pytest
import sympy

import vantorel as v
from polyhelp import mpoly, random_terms, same

RNG = random.Random(113)


@pytest.fixture
def pool():
    return v.ExprPool()


def evaluator(terms, p):
    def at(point):
        point = point if isinstance(point, list) else [point]
        total = 0
        for exps, c in terms.items():
            term = c
            for x, e in zip(point, exps):
                term = term * pow(x, e, p) % p
            total += term
        return total % p
    return at


def reduced(terms, p):
    out = {}
    for exps, c in terms.items():
        if c % p:
            key = tuple(exps)
            while key and key[-1] == 0:
                key = key[:-1]
            out[key] = c % p
    return out


def test_univariate_random_sparse_with_exactly_2t_calls():
    for _ in range(25):
        p = int(sympy.randprime(1000, 2**32))
        t = RNG.randrange(1, 8)
        terms = {(RNG.randrange(min(p - 1, 2**32)),): RNG.randrange(1, p) for _ in range(t)}
        calls = []
        f = evaluator(terms, p)
        got = v.sparse_interp_univariate(lambda x: calls.append(x) or f(x), t + 2, p)
        assert len(calls) == 2 * (t + 2)
        assert {(e,): c for c, e in got} == reduced(terms, p)


def test_univariate_docstring_example_and_zero_oracle():
    calls = []

    def f(x):
        calls.append(x)
        return (pow(x, 100, 997) + 3 * pow(x, 17, 997) + 5) % 997
    assert v.sparse_interp_univariate(f, 3, 997) == [(5, 0), (1, 100), (3, 17)]
    assert calls == [1, 7, 49, 343, 407, 855]
    calls.clear()
    assert v.sparse_interp_univariate(lambda x: calls.append(x) or 0, 4, 997) == [] and len(calls) == 8
    assert v.sparse_interp_univariate(lambda x: 1 / 0, 0, 997) == []  # T = 0: no call at all
    # An exponent beyond 32 bits is refused, not wrapped.
    p = int(sympy.nextprime(2**34))
    with pytest.raises(v.SparseInterpError) as info:
        v.sparse_interp_univariate(evaluator({(2**33 + 5,): 1}, p), 1, p)
    assert info.value.code == "E-INTERP-003"
    # The exponent a root stands for is found when the prime's logarithm table fits (just below 2^44) ...
    p = int(sympy.prevprime(2**44))
    assert v.sparse_interp_univariate(evaluator({(123456,): 7}, p), 1, p) == [(7, 123456)]


@pytest.mark.parametrize("p", [int(sympy.nextprime(2**44)), int(sympy.prevprime(2**50)), 2**61 - 1])
def test_primes_above_the_logarithm_table_are_refused_for_being_too_large(pool, p):
    # ... and above it the call is refused before the oracle is asked, saying the prime is too large.
    calls = []
    x, y = pool.symbol("x"), pool.symbol("y")
    for call in (lambda: v.sparse_interp_univariate(lambda t: calls.append(t) or 1, 1, p),
                 lambda: v.sparse_interp(lambda pt: calls.append(pt) or 1, [x, y], 2, 40, p)):
        with pytest.raises(v.SparseInterpError) as info:
            call()
        assert info.value.code == "E-INTERP-005"
        assert f"prime {p} is too large" in str(info.value) and "too small" not in str(info.value)
    assert calls == []


@pytest.mark.parametrize("nvars", [2, 3, 4])
def test_multivariate_random_sparse(pool, nvars):
    xs = [pool.symbol(f"x{i}") for i in range(nvars)]
    for _ in range(6):
        p = int(sympy.randprime(10**5, 2**31))
        terms = random_terms(RNG, nvars, RNG.randrange(1, 7), 5, 10**6)
        got = v.sparse_interp(evaluator(terms, p), xs, 8, 5, p, seed=RNG.randrange(2**64))
        assert got.modulus == p and got.terms == reduced(terms, p)


def test_seed_zero_is_the_documented_default(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    runs = []
    for seed in (0, 0xDEADBEEFCAFEBABE):
        points = []
        got = v.sparse_interp(lambda pt: points.append(tuple(pt)) or (pt[0] * pt[1] + 3) % 1009,
                              [x, y], 4, 3, 1009, seed)
        assert got.terms == {(): 3, (1, 1): 1} and str(got) == "3 + 1*x0*x1 (mod 1009)"
        runs.append(points)
    assert runs[0] == runs[1]
    calls = []
    const = v.sparse_interp(lambda pt: calls.append(pt) or 1012, [], 2, 2, 1009)
    assert const.terms == {(): 3} and len(calls) == 7  # reduced modulo p, once + 6 checks


class Boom(Exception):
    pass


def raising(calls):
    def f(_):
        calls.append(1)
        raise Boom("no")
    return f


ORACLE_FAILURES = [
    # (oracle factory, exception)
    (lambda calls: raising(calls), Boom),
    (lambda calls: (lambda x: calls.append(1) or -1), OverflowError),
    (lambda calls: (lambda x: calls.append(1) or 1.5), TypeError),
]


@pytest.mark.parametrize("make,exc", ORACLE_FAILURES)
def test_oracle_failures_are_raised_after_the_engine(pool, make, exc):
    calls = []
    with pytest.raises(exc):
        v.sparse_interp_univariate(make(calls), 3, 997)
    assert len(calls) == 1
    calls = []
    with pytest.raises(exc):
        v.sparse_interp(make(calls), [pool.symbol("x"), pool.symbol("y")], 3, 3, 997)
    assert len(calls) == 1
    with pytest.raises(TypeError, match="not callable"):
        v.sparse_interp_univariate(5, 3, 997)


def test_prime_errors(pool):
    cases = [(4, 0, "E-INTERP-001", "invalid prime 4: must be a prime ≥ 3"),
             (1, 0, "E-INTERP-001", "invalid prime 1: must be a prime ≥ 3"),
             (5, 3, "E-INTERP-002", "prime 5 is too small for term_bound 3: need prime > 2·T = 6"),
             (7, 4, "E-INTERP-002", "prime 7 is too small for term_bound 4: need prime > 2·T = 8"),
             (2, 1, "E-INTERP-002", "prime 2 is too small for term_bound 1: need prime > 2·T = 2"),
             # 2T beyond 64 bits is still refused, not wrapped past the check.
             (2**64 - 59, 2**63, "E-INTERP-002", "need prime > 2·T = 2·9223372036854775808")]
    for prime, t, code, message in cases:
        for call in (lambda: v.sparse_interp_univariate(lambda x: 0, t, prime),
                     lambda: v.sparse_interp(lambda pt: 0, [pool.symbol("x")], t, 1, prime)):
            with pytest.raises(v.SparseInterpError) as info:
                call()
            assert info.value.code == code and message in str(info.value)


def sympy_terms(expr, gens):
    return {m: int(c) for m, c in sympy.Poly(expr, *gens).terms()}


def test_gcd_sparse_matches_flint_on_planted_factors(pool):
    xs = [pool.symbol(n) for n in "xyz"]
    gens = sympy.symbols("x y z")
    x, y, z = gens
    for _ in range(12):
        def rand_poly(monic_degree):
            body = sum(RNG.randint(-9, 9) * x**RNG.randrange(monic_degree) * y**RNG.randrange(3) * z**RNG.randrange(3)
                       for _ in range(3))
            return x**monic_degree + body
        h = rand_poly(RNG.randrange(1, 3))
        a, b = rand_poly(2), rand_poly(2)
        f = mpoly(pool, xs, sympy_terms(sympy.expand(h * a), gens))
        g = mpoly(pool, xs, sympy_terms(sympy.expand(h * b), gens))
        got = v.gcd_sparse(f, g, 6, 4, seed=RNG.randrange(2**64))
        assert same(got, f.gcd(g).primitive_part())


def test_gcd_sparse_with_integer_leading_coefficients(pool):
    xs = [pool.symbol(n) for n in "xy"]
    x, y = gens = sympy.symbols("x y")
    h = 3 * x**2 + y + 2
    f = mpoly(pool, xs, sympy_terms(sympy.expand(h * (2 * x + y)), gens))
    g = mpoly(pool, xs, sympy_terms(sympy.expand(h * (4 * x - y**2)), gens))
    assert same(v.gcd_sparse(f, g, 4, 3), mpoly(pool, xs, sympy_terms(h, gens)))


def test_gcd_sparse_never_answers_wrongly_for_a_non_constant_leading_coefficient(pool):
    xs = [pool.symbol(n) for n in "xy"]
    x, y = gens = sympy.symbols("x y")
    for h in (y * x + 1, (y + 1) * x**2 + y, (y**2 + 2) * x + 3):
        f = mpoly(pool, xs, sympy_terms(sympy.expand(h * (x + y)), gens))
        g = mpoly(pool, xs, sympy_terms(sympy.expand(h * (x - 2)), gens))
        try:
            got = v.gcd_sparse(f, g, 4, 3)
        except v.SparseGcdError as e:
            assert e.code == "E-INTERP-011"
            continue
        assert same(got, f.gcd(g).primitive_part())


def test_gcd_sparse_finds_contents_and_non_constant_leading_coefficients(pool):
    # Images at points of y see only the part primitive in x: a gcd factor
    # free of x (a content) or with a leading coefficient in y must still
    # come back, and an identical pair is no singular system.
    xs = [pool.symbol(n) for n in "xy"]
    x, y = gens = sympy.symbols("x y")
    for f, g in [(x * y, y), (y * (x + 1), y * (x + 2)), ((y + 1) * (x + 1), (y + 1) * (x - 1)),
                 (x * y + 1, x * y + 1), ((y - 2) * x + 1, (y - 2) * x + 1),
                 (y * (3 * x * y - 6 * x - 8), y * (3 * x * y - 6 * x - 8) * (6 * x * y - 7 * x + 5))]:
        fp = mpoly(pool, xs, sympy_terms(sympy.expand(f), gens))
        gp = mpoly(pool, xs, sympy_terms(sympy.expand(g), gens))
        assert same(v.gcd_sparse(fp, gp, 4, 3), fp.gcd(gp).primitive_part()), (f, g)


def test_gcd_sparse_on_random_planted_gcds_against_flint(pool):
    # Planted gcds in two to four variables, a third of them times a factor
    # free of the first variable, with leading coefficients of any kind.
    for _ in range(80):
        gens = sympy.symbols("x y z w")[:RNG.choice([2, 3, 4])]
        xs = [pool.symbol(str(g)) for g in gens]

        def rand_poly(vs, terms):
            return sum(RNG.randint(-5, 5) * sympy.Mul(*[g**RNG.randint(0, 2) for g in vs]) for _ in range(terms))
        h = rand_poly(gens, RNG.randint(1, 3))
        if RNG.random() < 0.3:
            h *= rand_poly(gens[1:], 2)
        f, g = sympy.expand(h * rand_poly(gens, 3)), sympy.expand(h * rand_poly(gens, 3))
        if f == 0 or g == 0:
            continue
        fp, gp = mpoly(pool, xs, sympy_terms(f, gens)), mpoly(pool, xs, sympy_terms(g, gens))
        got = v.gcd_sparse(fp, gp, 12, 8, seed=RNG.randrange(2**64))
        assert same(got, fp.gcd(gp).primitive_part()), (f, g)


def test_gcd_sparse_edges(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    f = mpoly(pool, [x, y], {(1,): 1, (0,): -1})
    f = f * mpoly(pool, [x, y], {(1,): 1, (0, 1): 1})
    g = mpoly(pool, [x, y], {(1,): 1, (0,): 1}) * mpoly(pool, [x, y], {(1,): 1, (0, 1): 1})
    r = v.gcd_sparse(f, g, 4, 3)
    assert str(r) == str(mpoly(pool, [x, y], {(1,): 1, (0, 1): 1}))
    zero = mpoly(pool, [x], {})
    m2x = mpoly(pool, [x], {(1,): -2})
    assert str(v.gcd_sparse(zero, m2x, 1, 1)) == str(m2x)
    assert v.gcd_sparse(zero, zero, 1, 1).is_zero
    # univariate: the gcd modulo each prime directly
    u = mpoly(pool, [x], {(2,): 6, (0,): -6})
    w = mpoly(pool, [x], {(2,): 4, (1,): 8, (0,): 4})
    assert same(v.gcd_sparse(u, w, 2, 2), mpoly(pool, [x], {(1,): 1, (0,): 1}))
    with pytest.raises(v.SparseGcdError) as info:
        v.gcd_sparse(mpoly(pool, [x, y], {(1,): 1}), mpoly(pool, [y, x], {(1,): 1}), 2, 2)
    assert info.value.code == "E-INTERP-010"
    assert "polynomials have incompatible variable lists" in str(info.value)
