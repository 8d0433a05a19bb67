"""modular_* functions and MultiPolyFp, against SymPy's factorisation and CRT."""
import math
import random
from fractions import Fraction

import pytest
import sympy
from sympy.ntheory.modular import crt

import vantorel as v
from polyhelp import mpoly, random_terms, same

RNG = random.Random(2027)


@pytest.fixture
def pool():
    return v.ExprPool()


def test_reduce_then_lift_recovers_random_polynomials(pool):
    xs = [pool.symbol(n) for n in "xyz"]
    for _ in range(20):
        f = mpoly(pool, xs, random_terms(RNG, 3, 8, 4, 10**25))
        primes, prod = [], 1
        while prod <= 2 * 10**25:
            p = int(sympy.randprime(2**40, 2**63))
            if p not in primes:
                primes.append(p)
                prod *= p
        images = [v.modular_reduce(f, p) for p in primes]
        for img, p in zip(images, primes):
            assert img.modulus == p and all(0 < c < p for c in img.terms.values())
        g = v.modular_lift_crt(images, primes)
        assert same(f, g)


def test_crt_matches_sympy(pool):
    x = pool.symbol("x")
    for _ in range(30):
        primes = [int(p) for p in {sympy.randprime(3, 10**6) for _ in range(3)}]
        residues = [RNG.randrange(p) for p in primes]
        images = [v.modular_reduce(mpoly(pool, [x], {(1,): r}), p) for r, p in zip(residues, primes)]
        got = v.modular_lift_crt(images, primes)
        m = 1
        for p in primes:
            m *= p
        r = int(crt(primes, residues)[0])
        r = r - m if r > m // 2 else r
        assert same(got, mpoly(pool, [x], {(1,): r} if r else {}))


def test_rational_reconstruction(pool):
    for _ in range(60):
        m = int(sympy.randprime(10**30, 10**40))
        bound = sympy.sqrt(m // 2)
        b = RNG.randrange(1, int(bound))
        a = RNG.randrange(-int(bound), int(bound))
        n = a * pow(b, -1, m) % m
        got = v.modular_rational_reconstruction(str(n), str(m))
        g = sympy.gcd(a, b)
        assert got is not None
        ga, gb = int(got[0]), int(got[1])
        assert gb > 0 and (ga - n * gb) % m == 0 and ga * b == a * gb
    # Beyond the bound: a/b with b > sqrt(m/2) has no reconstruction of its own size.
    assert v.modular_rational_reconstruction("5", "1") is None
    assert v.modular_rational_reconstruction("0", "101") == ("0", "1")
    assert v.modular_rational_reconstruction("34", "101") == ("1", "3")
    assert v.modular_rational_reconstruction("51", "101") == ("1", "2")
    assert v.modular_rational_reconstruction("100", "101") == ("-1", "1")
    # 7 ≡ 1/13 mod 101 would need b = 13 > 7: nothing small enough exists.
    assert v.modular_rational_reconstruction(str(pow(13, -1, 101) * 11 % 101), "101") is None
    for text, slot in [("x", "n"), ("", "n")]:
        with pytest.raises(ValueError, match=f"^invalid integer for {slot}$"):
            v.modular_rational_reconstruction(text, "101")
    with pytest.raises(ValueError, match="^invalid integer for m$"):
        v.modular_rational_reconstruction("3", "1o1")


def test_rational_reconstruction_against_exhaustive_search():
    # Composite moduli: a denominator sharing a factor with m is no answer
    # (15 mod 32 is not -2/2). The search over every small a/b is the oracle;
    # the fraction, when one exists, is unique.
    assert v.modular_rational_reconstruction("15", "32") is None
    assert v.modular_rational_reconstruction("726", "964") is None
    for m in [32, 964] + RNG.sample(range(2, 1500), 25):
        bound = math.isqrt(m // 2)
        for n in range(m):
            want = {Fraction(a, b) for b in range(1, bound + 1) if math.gcd(b, m) == 1
                    for a in (n * b % m, n * b % m - m) if abs(a) <= bound}
            got = v.modular_rational_reconstruction(str(n), str(m))
            assert len(want) <= 1
            if not want:
                assert got is None, (n, m, got)
            else:
                assert got is not None and Fraction(int(got[0]), int(got[1])) == want.pop(), (n, m, got)


def test_mignotte_bound_exceeds_factor_coefficients(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    sx, sy = sympy.symbols("x y")
    for _ in range(15):
        fa = random_terms(RNG, 2, 3, 3, 20)
        fb = random_terms(RNG, 2, 3, 3, 20)
        prod = sympy.expand(sum(c * sx**i * sy**j for (i, j), c in fa.items())
                            * sum(c * sy**j * sx**i for (i, j), c in fb.items()))
        if prod == 0:
            continue
        terms = {m: int(c) for m, c in sympy.Poly(prod, sx, sy).terms()}
        bound = int(v.modular_mignotte_bound(mpoly(pool, [x, y], terms)))
        for factor, _ in sympy.factor_list(prod)[1]:
            assert all(abs(int(c)) < bound for c in sympy.Poly(factor, sx, sy).coeffs())
    assert v.modular_mignotte_bound(mpoly(pool, [x], {})) == "1"
    assert v.modular_mignotte_bound(mpoly(pool, [x], {(2,): 1, (1,): -3, (0,): 2})) == "24"
    assert v.modular_mignotte_bound(mpoly(pool, [x, y], {(1, 1): 1, (0, 0): 3})) == "16"


def test_modulus_table(pool):
    x = pool.symbol("x")
    f = mpoly(pool, [x], {(1,): 3, (0,): 5})
    r = v.modular_reduce(f, 2)
    assert r.modulus == 2 and r.terms == {(1,): 1, (): 1} and str(r) == "1 + 1*x0 (mod 2)"
    assert repr(r) == "MultiPolyFp(1 + 1*x0 (mod 2))" and r.total_degree == 1 and not r.is_zero
    for p in (0, 1, 4, 1729, 2**64 - 1):
        with pytest.raises(v.ModularError) as info:
            v.modular_reduce(f, p)
        assert info.value.code == "E-MOD-001" and f"invalid modulus {p}: must be prime ≥ 2" in str(info.value)
    assert v.modular_reduce(f, 2**64 - 59).modulus == 2**64 - 59
    z = v.modular_reduce(mpoly(pool, [x], {(1,): 7}), 7)
    assert z.is_zero and z.terms == {} and str(z) == "0 (mod 7)" and z.total_degree == 0
    assert v.modular_reduce(mpoly(pool, [x], {(0,): -1}), 7).terms == {(): 6}
    with pytest.raises(OverflowError):
        v.modular_reduce(f, -1)
    with pytest.raises(TypeError):
        v.modular_reduce(x, 7)


def test_terms_keys_trim_trailing_zeros(pool):
    x, y, z = (pool.symbol(n) for n in "xyz")
    r = v.modular_reduce(mpoly(pool, [x, y, z], {(1, 2, 0): 3, (0, 0, 0): 1}), 11)
    assert r.terms == {(): 1, (1, 2): 3}
    assert str(r) == "1 + 3*x0*x1^2 (mod 11)"


def test_lucky_prime_table():
    assert v.modular_select_lucky_prime("0", []) == 2
    assert v.modular_select_lucky_prime("6", []) == 5
    assert v.modular_select_lucky_prime(" 6", []) == 5
    assert v.modular_select_lucky_prime("0", [2, 3]) == 5
    assert v.modular_select_lucky_prime("-30", [7]) == 11
    for bad in ("six", ""):
        with pytest.raises(ValueError, match="^invalid integer for avoid_divisor$"):
            v.modular_select_lucky_prime(bad, [])
    with pytest.raises(TypeError):
        v.modular_select_lucky_prime(6, [])


def test_lift_errors_and_mended_cases(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    six = v.modular_reduce(mpoly(pool, [x], {(): 6}), 7)
    assert same(v.modular_lift_crt([six], [7]), mpoly(pool, [x], {(): -1}))
    a = v.modular_reduce(mpoly(pool, [x], {(1,): 2}), 3)
    b = v.modular_reduce(mpoly(pool, [x], {(1,): 3}), 5)
    assert same(v.modular_lift_crt([a, b], [3, 5]), mpoly(pool, [x], {(1,): -7}))
    with pytest.raises(v.ModularError) as info:
        v.modular_lift_crt([], [])
    assert info.value.code == "E-MOD-003"
    with pytest.raises(ValueError, match="^polys and primes must have the same length$"):
        v.modular_lift_crt([a, b], [3])
    other = v.modular_reduce(mpoly(pool, [y], {(1,): 1}), 5)
    cases = [([six, six], [7, 7], "E-MOD-002"),   # a prime given twice
             ([a, other], [3, 5], "E-MOD-002"),   # different variable lists
             # a prime that is not the image's modulus: 6 (mod 7) lifted
             # as a residue modulo 5 would give 1, which is not 6 modulo 7
             ([six], [5], "E-MOD-002"),
             ([a, b], [5, 3], "E-MOD-002"),
             ([six, a], [7, 0], "E-MOD-001"),     # 0 is not a prime
             ([six, a], [7, 9], "E-MOD-001")]
    for polys, primes, code in cases:
        with pytest.raises(v.ModularError) as info:
            v.modular_lift_crt(polys, primes)
        assert info.value.code == code, (primes, code)
