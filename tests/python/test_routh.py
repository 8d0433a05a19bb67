"""routh_hurwitz: the table's cases and refusals, and its stability
condition against the roots (mpmath) for symbolic quartics and quintics
whose coefficient symbols are created in every order."""
import itertools
import random
from fractions import Fraction

import mpmath
import pytest
import sympy

import vantorel
from vantorel import ExprPool, routh_hurwitz


def to_sympy(e):
    text = str(e).replace("^", "**").replace("∧", "&")
    return sympy.sympify(text)


def test_table_cases():
    pool = ExprPool()
    s, a, b, c = (pool.symbol(n) for n in "sabc")
    r = routh_hurwitz(s**2 + a * s + b, s)
    assert list(r) == ["degree", "first_column", "condition"]
    assert r["degree"] == 2 and r["first_column"] == [pool.integer(1), a, b]
    assert r["condition"] == pool.pred_and([pool.gt(a, pool.integer(0)), pool.gt(b, pool.integer(0))])
    r = routh_hurwitz(s**3 + a * s**2 + b * s + c, s)
    A, B, C = sympy.symbols("a b c")
    assert [sympy.expand(to_sympy(e)) for e in r["first_column"]] == [1, A, A * B - C, C]
    # Numeric entries other than 1 keep their atoms.
    r = routh_hurwitz(2 * s**2 + 3 * s + 1, s)
    assert r["first_column"] == [pool.integer(2), pool.integer(3), pool.integer(1)]
    assert str(r["condition"]) == "((2 > 0) ∧ (3 > 0))"
    r = routh_hurwitz(pool.integer(5), s)
    assert r["degree"] == 0 and r["first_column"] == [pool.integer(5)]
    assert r["condition"] == pool.pred_true()
    assert routh_hurwitz(sum((k + 1) * s**k for k in range(25)), s)["degree"] == 24
    # A leading coefficient that is zero only after expansion lowers the
    # degree: s + 1 and s² + 2s + 1 are Hurwitz.
    for poly, degree in [((a - a) * s**2 + s + 1, 1), (pool.integer(0) * s**3 + s**2 + 2 * s + 1, 2),
                         (((a + 1)**2 - a**2 - 2 * a - 1) * s**3 + s**2 + 2 * s + 1, 2)]:
        r = routh_hurwitz(poly, s)
        assert r["degree"] == degree and bool(to_sympy(r["condition"])) is True, (poly, r)
    # The zero polynomial vanishes everywhere, however it is written.
    for poly in [pool.integer(0), a - a, pool.integer(0) * s, (a - a) * s**2]:
        assert routh_hurwitz(poly, s)["condition"] == pool.pred_false(), poly


@pytest.mark.parametrize("build, code, message", [
    (lambda p, s: s**25 + 1, "E-CAD-001", "CAD: Routh: characteristic polynomial degree exceeds the supported cap"),
    (lambda p, s: (s + 1) * (s + 2), "E-CAD-001",
     "CAD: Routh: characteristic polynomial is not polynomial in the analysis variable"),
    (lambda p, s: s**p.rational(1, 2) + 1, "E-CAD-001", "CAD: Routh: not a polynomial in the analysis variable"),
    (lambda p, s: s**2 + p.func("sin", [p.symbol("k")]) * s + 1, "E-POLY-006", None),
])
def test_refusals(build, code, message):
    pool = ExprPool()
    s = pool.symbol("s")
    with pytest.raises(vantorel.CadError) as info:
        routh_hurwitz(build(pool, s), s)
    assert info.value.code == code
    if message:
        assert message in str(info.value)


def test_mixed_pools_and_depth():
    pool, other = ExprPool(), ExprPool()
    s = pool.symbol("s")
    with pytest.raises(ValueError, match="^routh_hurwitz expects poly and var in the same ExprPool$"):
        routh_hurwitz(s + 1, other.symbol("s"))
    # A tower nested deeper than the pool's recursion limit.
    tower = s
    for _ in range(2100):
        tower = pool.func("exp", [tower])
    with pytest.raises(vantorel.DepthLimitError):
        routh_hurwitz(tower, s)


def stable(coeffs):
    """All roots in the open left half-plane (coefficients highest first)."""
    with mpmath.workdps(50):
        roots = mpmath.polyroots([mpmath.mpf(c.numerator) / c.denominator for c in coeffs], maxsteps=200,
                                 extraprec=200)
    return all(mpmath.re(r) < 0 for r in roots)


@pytest.mark.parametrize("degree", [4, 5])
def test_condition_is_stability_in_every_creation_order(degree):
    names = "abcdefg"[:degree]
    rng = random.Random(degree)
    S = sympy.Symbol("s")
    points = []
    for _ in range(30):
        # Monic products of real roots and conjugate pairs, each in the left
        # half-plane or (sometimes) the right one, and a small perturbation.
        factors, left = [], degree
        while left:
            if left >= 2 and rng.random() < 0.5:
                re, im = Fraction(rng.randint(1, 6), rng.randint(1, 3)), rng.randint(1, 4)
                re = -re if rng.random() < 0.85 else re
                factors.append(S**2 - 2 * re * S + re**2 + im**2)
                left -= 2
            else:
                r = Fraction(rng.randint(1, 6), rng.randint(1, 3))
                factors.append(S + r if rng.random() < 0.85 else S - r)
                left -= 1
        coeffs = sympy.Poly(sympy.expand(sympy.prod(factors)), S).all_coeffs()[1:]
        pt = [Fraction(int(sympy.numer(c)), int(sympy.denom(c))) for c in coeffs]
        if rng.random() < 0.3:
            k = rng.randrange(degree)
            pt[k] += Fraction(rng.randint(-3, 3), 2)
        points.append(pt)
    truths = None
    for order in itertools.permutations(names):
        pool = ExprPool()
        syms = {n: pool.symbol(n) for n in order}
        s = pool.symbol("s")
        poly = s**degree
        for k, n in enumerate(names):
            poly = poly + syms[n] * s**(degree - 1 - k)
        holds = sympy.lambdify(sympy.symbols(list(names)), to_sympy(routh_hurwitz(poly, s)["condition"]))
        mine = [bool(holds(*pt)) for pt in points]  # exact: Fractions through Python's operators
        if truths is None:
            truths = mine
        assert mine == truths, order
    expected = [stable([Fraction(1)] + pt) for pt in points]
    assert truths == expected
    assert any(truths)


def test_condition_on_stable_products_and_their_mirrors():
    rng = random.Random(5)
    pool = ExprPool()
    s = pool.symbol("s")
    S = sympy.Symbol("s")
    for _ in range(20):
        roots = [Fraction(-rng.randint(1, 9), rng.randint(1, 3)) for _ in range(rng.randint(2, 4))]
        quad = (rng.randint(1, 5), rng.randint(1, 5))  # s² + p s + q, stable for p, q > 0
        for sign in (1, -1):
            p = sympy.expand(sympy.prod([S - sign * r for r in roots]) * (S**2 + sign * quad[0] * S + quad[1]))
            coeffs = [Fraction(int(c)) for c in sympy.Poly(p, S).all_coeffs()]
            expr = sum(pool.integer(int(c)) * s**k for k, c in enumerate(reversed(coeffs)) if c)
            cond = routh_hurwitz(expr, s)["condition"]
            assert bool(to_sympy(cond)) == (sign == 1) == stable(coeffs)


def hurwitz_minors(coeffs):
    """Δ₁ … Δₙ of the Hurwitz matrix of a₀sⁿ + a₁sⁿ⁻¹ + … + aₙ (coefficients
    leading first), by exact determinants."""
    n = len(coeffs) - 1
    a = lambda k: coeffs[k] if 0 <= k <= n else 0  # noqa: E731
    h = sympy.Matrix(n, n, lambda i, j: a(2 * j - i + 1))
    return [h[:k, :k].det() for k in range(1, n + 1)]


@pytest.mark.parametrize("case", ["cyclic", "random"])
def test_numeric_tables_match_hurwitz_determinants(case):
    # The k-th first-column entry is Δₖ / Δₖ₋₁ (Δ₀ = 1), given as its
    # numerator; the table ends at the first zero. Built as expressions the
    # numeric table grew exponentially with the degree (d = 16 took minutes).
    pool = ExprPool()
    s = pool.symbol("s")
    rng = random.Random(12)
    if case == "cyclic":
        family = [[(k % 7) + 1 for k in range(d, -1, -1)] for d in (8, 12, 16, 20, 24)]
    else:
        family = [[rng.randint(1, 9)] + [rng.randint(-3, 9) for _ in range(d)] for d in range(2, 19, 2)]
    for coeffs in family:
        n = len(coeffs) - 1
        p = sum((pool.integer(c) * s ** (n - i) for i, c in enumerate(coeffs)), pool.integer(0))
        r = routh_hurwitz(p, s)
        minors = [sympy.Integer(1)] + hurwitz_minors(coeffs)
        want = [sympy.Integer(coeffs[0])]
        for k in range(1, n + 1):
            if minors[k - 1] == 0:
                break
            want.append(sympy.fraction(sympy.Rational(minors[k], minors[k - 1]))[0])
            if minors[k] == 0:
                break
        assert [sympy.Integer(int(str(e))) for e in r["first_column"]] == want
        stable = all(m > 0 for m in minors[1:])
        assert r["condition"] == (pool.pred_true() if stable else pool.pred_false()) or (
            stable and "False" not in str(r["condition"]))
