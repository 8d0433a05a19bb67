"""real_roots, refine_root and RootInterval against SymPy and mpmath."""
import fractions
import random

import mpmath
import pytest
import sympy

import vantorel

X = sympy.Symbol("x")


@pytest.fixture
def px():
    pool = vantorel.ExprPool()
    return pool, pool.symbol("x")


def poly_expr(pool, x, coeffs):
    out = pool.integer(0)
    for k, c in enumerate(coeffs):
        if c:
            out = out + pool.integer(c) * x**k
    return out


def frac(pair):
    return fractions.Fraction(int(pair[0]), int(pair[1]))


def random_poly(rng):
    factors = []
    for _ in range(rng.randint(1, 6)):
        kind = rng.random()
        if kind < 0.4:
            f = rng.randint(1, 5) * X - rng.randint(-9, 9)
        elif kind < 0.7:
            f = X**2 - rng.randint(1, 30)
        else:
            f = sum(rng.randint(-20, 20) * X**k for k in range(rng.randint(2, 9)))
        factors.append(f ** rng.randint(1, 3))
    p = sympy.Poly(sympy.Mul(*factors), X)
    return p if p.degree() <= 60 and not p.is_zero else sympy.Poly(X - 1, X)


def test_random_polynomials_against_sympy(px):
    pool, x = px
    rng = random.Random(11)
    for _ in range(40):
        p = random_poly(rng)
        coeffs = [int(c) for c in reversed(p.all_coeffs())]
        got = vantorel.real_roots(poly_expr(pool, x, coeffs), x)
        ivs = [(frac(i.lo_exact()), frac(i.hi_exact())) for i in got]
        sqf = sympy.Poly(sympy.sqf_part(p.as_expr()), X)
        assert len(ivs) == sympy.count_roots(sqf)
        roots = sympy.real_roots(sqf)
        for (lo, hi), r in zip(ivs, sorted(roots, key=lambda r: float(r))):
            assert lo <= hi
            if lo == hi:
                assert r == sympy.Rational(lo.numerator, lo.denominator)
            else:
                assert sympy.count_roots(sqf, sympy.Rational(lo.numerator, lo.denominator),
                                         sympy.Rational(hi.numerator, hi.denominator)) == 1
                assert r.is_rational is not True or abs(p.LC()).bit_length() > 128
        # Neighbours may share an end that is not a root; never overlap.
        assert all(a[1] <= b[0] and a != b for a, b in zip(ivs, ivs[1:])), ivs


@pytest.mark.parametrize("coeffs,expected", [
    ([-4, 0, 1], [(-2, -2), (2, 2)]),
    ([0, -1, 0, 1], [(-1, -1), (0, 0), (1, 1)]),
    ([1, -2, 1], [(1, 1)]),
    ([-1, 2], [(fractions.Fraction(1, 2),) * 2]),
    ([-2, 0, 1], [(-2, -1), (1, 2)]),
    ([1, 0, 1], []),
    ([5], []),
])
def test_table(px, coeffs, expected):
    pool, x = px
    got = vantorel.real_roots(poly_expr(pool, x, coeffs), x)
    assert [(frac(i.lo_exact()), frac(i.hi_exact())) for i in got] == expected


def test_interval_object(px):
    pool, x = px
    two, = [i for i in vantorel.real_roots(x**2 - 4, x) if i.lo > 0]
    assert (two.lo, two.hi, repr(two), str(two)) == (2.0, 2.0, "RootInterval(2)", "RootInterval(2)")
    assert two.lo_exact() == two.hi_exact() == ("2", "1")
    pos = vantorel.real_roots(x**2 - 2, x)[1]
    assert repr(pos) == "RootInterval(1, 2)"
    third = vantorel.real_roots(3 * x + 1, x)[0]
    assert third.lo_exact() == ("-1", "3") and third.lo == -1 / 3
    with pytest.raises(TypeError):
        vantorel.RootInterval()


def test_rational_coefficients_and_errors(px):
    pool, x = px
    # x/2 is stored as x·2^-1: a coefficient like 1/2 written as such.
    for half in (x * pool.rational(1, 2), x / 2, x * pool.integer(2) ** -1):
        p = half - pool.integer(1) / 3
        [r] = vantorel.real_roots(p, x)
        assert frac(r.lo_exact()) == frac(r.hi_exact()) == fractions.Fraction(2, 3)
        ball = vantorel.refine_root(p, r, x)
        assert abs(fractions.Fraction(ball.mid) - fractions.Fraction(2, 3)) <= ball.rad
    q = (x / 3) ** 2 * (x / -5 + 1) - pool.rational(1, 5)
    roots = vantorel.real_roots(q, x)
    expected = sorted(sympy.real_roots(sympy.Rational(1, 9) * X**2 * (1 - X / 5) - sympy.Rational(1, 5)))
    assert len(roots) == len(expected) == 3
    for r, want in zip(roots, expected):
        assert frac(r.lo_exact()) < want < frac(r.hi_exact())
    with pytest.raises(vantorel.RealRootError) as e:
        vantorel.real_roots(pool.integer(0) * x, x)
    assert e.value.code == "E-ROOT-002"
    y = pool.symbol("y")
    with pytest.raises(vantorel.RealRootError, match="y") as e:
        vantorel.real_roots(x * y - 1, x)
    assert e.value.code == "E-ROOT-001"
    with pytest.raises(TypeError):
        vantorel.refine_root(x**2 - 2, r, x, 64)
    with pytest.raises(vantorel.PoolError):
        vantorel.real_roots(x**2 - 2, vantorel.ExprPool().symbol("x"))


def test_refine_root_contains_mpmath_roots(px):
    pool, x = px
    mpmath.mp.prec = 200
    rng = random.Random(5)
    for _ in range(15):
        coeffs = [rng.randint(-50, 50) for _ in range(rng.randint(3, 12))] + [rng.randint(1, 9)]
        e = poly_expr(pool, x, coeffs)
        roots = [r for r in mpmath.polyroots(list(reversed(coeffs)), maxsteps=200, extraprec=400)
                 if abs(mpmath.im(r)) < mpmath.mpf(2) ** -100]
        for iv in vantorel.real_roots(e, x):
            ball = vantorel.refine_root(e, iv, x)
            lo, hi = (mpmath.mpf(int(n)) / int(d) for n, d in (iv.lo_exact(), iv.hi_exact()))
            inside = [r for r in roots if lo - 2**-150 <= mpmath.re(r) <= hi + 2**-150]
            assert len(inside) >= 1
            root = mpmath.re(inside[0])
            assert abs(mpmath.mpf(ball.mid) - root) <= mpmath.mpf(ball.rad)
            assert ball.rad <= 2.0**-53 + abs(ball.mid) * 2.0**-52


def test_refine_root_exact_and_mended_check(px):
    pool, x = px
    half = vantorel.real_roots(2 * x - 1, x)[0]
    assert vantorel.refine_root(2 * x - 1, half, x).rad == 0.0
    third = vantorel.real_roots(3 * x - 1, x)[0]
    b = vantorel.refine_root(3 * x - 1, third, x)
    assert 0 < b.rad and abs(fractions.Fraction(b.mid) - fractions.Fraction(1, 3)) <= b.rad
    # An interval of another polynomial is refused.
    sqrt2 = vantorel.real_roots(x**2 - 2, x)[1]
    with pytest.raises(ValueError, match="^refine_root: the interval does not isolate a real root of poly$"):
        vantorel.refine_root(x**2 - 5, sqrt2, x)
    # A double root: the square-free part changes sign, so the interval is accepted.
    one = vantorel.real_roots((x - 1) ** 2 * (x - 3), x)[0]
    assert vantorel.refine_root(((x - 1) ** 2) * (x - 3), one, x).contains(1.0)


def gp_poly(coeffs):
    return "+".join(f"({c})*x^{k}" for k, c in enumerate(coeffs) if c) or "0"


def random_root_poly(rng, big):
    # Linear factors with small rational roots (0, integers and halves among
    # them, so that subdivision points fall on roots), an irrational pair,
    # and with `big` roots of up to 100 digits.
    f = sympy.Integer(1)
    for _ in range(rng.randint(1, 5)):
        kind = rng.random()
        if kind < 0.25:
            f *= X
        elif kind < 0.6:
            f *= rng.choice([1, 2, 3]) * X - rng.randint(-6, 6)
        elif kind < 0.8:
            f *= X**2 - rng.randint(2, 12)
        else:
            f *= X - (rng.choice([1, -1]) * rng.randint(1, 10**rng.randint(1, 100)) if big else rng.randint(-9, 9))
    return [int(c) for c in reversed(sympy.Poly(f, X).all_coeffs())]


def wide_poly(rng):
    # Coefficients of about 126 - n bits for n coefficients, and a few
    # rational roots: the unit shifts of the search run on 128-bit words up
    # to that size and on GMP numbers beyond, so subdivision crosses over.
    n = rng.randint(8, 40)
    bits = 126 - n + rng.randint(-4, 4)
    f = sympy.Poly([rng.choice([-1, 1]) * rng.getrandbits(bits) for _ in range(n - 2)] + [1], X)
    return [int(c) for c in reversed((f * sympy.Poly((X - rng.randint(1, 9)) * (2 * X + 1), X)).all_coeffs())]


@pytest.mark.parametrize("family", ["small", "big", "wide"])
def test_each_closed_interval_holds_one_root_against_pari(px, family):
    # PARI's polsturm counts the roots of the closed interval [lo, hi]: an
    # interval whose end is a neighbour's root would count two.
    from pari_oracle import gp_eval
    pool, x = px
    rng = random.Random({"small": 46, "big": 47, "wide": 48}[family])
    polys = [wide_poly(rng) if family == "wide" else random_root_poly(rng, family == "big") for _ in range(60)]
    polys[0] = [0, -1, 0, 2]  # 2x^3 - x: roots -1/√2, 0, 1/√2
    found, queries = [], []
    for coeffs in polys:
        got = vantorel.real_roots(poly_expr(pool, x, coeffs), x)
        found.append(got)
        queries.append(f"polsturm({gp_poly(coeffs)})")
        queries += [f"polsturm({gp_poly(coeffs)}, [{frac(i.lo_exact())}, {frac(i.hi_exact())}])" for i in got]
    answers = iter(gp_eval(queries))
    for coeffs, got in zip(polys, found):
        ivs = [(frac(i.lo_exact()), frac(i.hi_exact())) for i in got]
        assert int(next(answers)) == len(ivs), coeffs
        for (lo, hi), interval in zip(ivs, got):
            assert int(next(answers)) == 1, (coeffs, lo, hi)
            # refine_root accepts every interval real_roots gives.
            vantorel.refine_root(poly_expr(pool, x, coeffs), interval, x)
        assert all(a[1] <= b[0] and a != b for a, b in zip(ivs, ivs[1:])), ivs
