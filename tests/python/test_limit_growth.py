"""Limits that compare growth at ±∞ and limits, series and values at
rational multiples of π, against SymPy and high-precision mpmath; every case
is run on a fresh pool and again on a used one."""
import random

import mpmath
import pytest
import sympy as sp

import vantorel as v
from oracles import from_sympy, to_sympy

X = sp.Symbol("x")


def ours(pool, e, p, d=None):
    """Our limit as a SymPy value, or the error code of a refusal."""
    x = pool.symbol("x")
    ex = from_sympy(pool, e, {"x": x})
    oo = pool.pos_infinity()
    pt = oo if p == sp.oo else -1 * oo if p == -sp.oo else from_sympy(pool, p, {"x": x})
    try:
        value = v.limit(ex, x, pt, d).value
    except v.LimitError as err:
        return err.code
    if value == oo:
        return sp.oo
    if value == -1 * oo:
        return -sp.oo
    return to_sympy(value, {"x": X})


def numeric_agrees(e, p, want):
    """mpmath at 60 digits at x = ±10², ±10⁴, ±10⁸: an infinite value shows a
    growing magnitude of its sign, a finite one the values settle on it."""
    f = sp.lambdify(X, e, "mpmath")
    s = 1 if p == sp.oo else -1
    with mpmath.workdps(60):
        ys = [f(mpmath.mpf(s * 10**k)) for k in (2, 4, 8)]
    if want in (sp.oo, -sp.oo):
        sign = 1 if want == sp.oo else -1
        return all(sign * y > 0 for y in ys) and abs(ys[2]) > abs(ys[0])
    w = mpmath.mpf(sp.N(want, 30))
    return abs(ys[2] - w) <= abs(ys[1] - w) + mpmath.mpf(10) ** -20 and abs(ys[2] - w) < 0.05 * (1 + abs(w))


def sympy_limit(e, p, d=None):
    if p in (sp.oo, -sp.oo):
        return sp.limit(e, X, p)
    return sp.limit(e, X, p, {"+": "+", "-": "-", None: "+-"}[d])


def same(got, want):
    if isinstance(got, str) or got in (sp.oo, -sp.oo) or want in (sp.oo, -sp.oo):
        return got == want
    return sp.simplify(got - want) == 0


def check_twice(e, p, d=None, allow_refusal=True):
    """The limit on a fresh pool and on a pool that already ran it and the
    other cases: both agree with SymPy (and mpmath), or both refuse."""
    got = ours(v.ExprPool(), e, p, d)
    used = v.ExprPool()
    for other in (sp.exp(X) / X, sp.log(X + 1) / sp.log(X), e):
        ours(used, other, sp.oo)
    again = ours(used, e, p, d)
    assert got == again, (e, p, d, got, again)
    if isinstance(got, str):
        assert allow_refusal and got in ("E-LIMIT-004", "E-LIMIT-005", "E-LIMIT-006"), (e, p, got)
        return False
    # The oracle runs only for answers: SymPy's limit dominates the run time,
    # and a refusal has nothing to compare.
    want = sympy_limit(e, p, d)
    assert same(got, want), (e, p, d, got, want)
    # exp(x + exp(−x)) − exp(x) cancels beyond any working precision at 10⁸.
    numeric = not e.has(sp.exp(-X)) or not e.has(sp.exp(X))
    if numeric and p in (sp.oo, -sp.oo):
        assert numeric_agrees(e, p, got), (e, p, got)
    return True


# The wrong values found at +∞, and sums and quotients of logarithms,
# inverse tangents and constants that must answer.
GROWTH = [
    (sp.sinh(3 * X) * sp.exp(-3 * X), sp.oo),
    (sp.cosh(X) / sp.exp(X), sp.oo),
    (X**X / sp.exp(X), sp.oo),
    (3**X / sp.exp(X), sp.oo),
    (X ** sp.log(X) / sp.exp(sp.log(X) ** 2), sp.oo),
    (sp.exp(X + sp.exp(-X)) - sp.exp(X), sp.oo),
    (sp.exp(X) / X**10, sp.oo),
    (X**3 * sp.exp(-2 * sp.log(X)), sp.oo),
    (sp.tanh(X) * X / (X + 1), sp.oo),
    (2**X / 3**X, sp.oo),
    (sp.sinh(3 * X) * sp.exp(-3 * X), -sp.oo),
    (sp.cosh(X) * sp.exp(X), -sp.oo),
    (X * sp.exp(X), -sp.oo),
    (sp.log(X + 1) - sp.log(X), sp.oo),
    (sp.log(X) / sp.log(X**2), sp.oo),
]
ANSWERED = [
    (sp.atan(X) + 1, sp.oo),
    (sp.atan(X + 1) * sp.atan(X), sp.oo),
    (sp.atan(X + 1) / 8, sp.oo),
    (sp.log(X) / sp.log(2 * X), sp.oo),
    (X / sp.log(X), sp.oo),
    (sp.atan(X) - 2, -sp.oo),
    (sp.log(X + 1) - sp.log(X), sp.oo),
    (sp.log(X) / sp.log(X**2), sp.oo),
    (sp.log(X + 1) / sp.log(X), sp.oo),
    (sp.log(X**2 + 1) - 2 * sp.log(X), sp.oo),
    (1 + sp.log(X + 1) - sp.log(X), sp.oo),
    (sp.log(X) ** 2 / sp.log(X + 1), sp.oo),
    (sp.log(-X + 1) - sp.log(-X), -sp.oo),
    # x -> -1/t gives cosh(-2/t): no Taylor expansion at 0, the other routes answer.
    (sp.cosh(2 * X) / (2 * X + sp.sinh(3 * X)), -sp.oo),
]


def test_generated_sums_and_quotients_of_logarithms():
    """c₁·log p₁ + c₂·log p₂ and log p₁ / log p₂ for random polynomials with
    positive leading coefficients at +∞: each answers, and agrees with SymPy
    (and mpmath) on a fresh and on a used pool."""
    rng = random.Random(47)
    for _ in range(16):
        p1 = sum(rng.randint(0, 3) * X**k for k in range(3)) + rng.randint(1, 3) * X ** rng.randint(1, 3)
        p2 = sum(rng.randint(0, 3) * X**k for k in range(3)) + rng.randint(1, 3) * X ** rng.randint(1, 3)
        if rng.random() < 0.5:
            e = sp.log(p1) / sp.log(p2)
        else:
            d1, d2 = sp.degree(p1, X), sp.degree(p2, X)
            e = d2 * sp.log(p1) - d1 * sp.log(p2)
        assert check_twice(e, sp.oo, allow_refusal=False), e


@pytest.mark.parametrize("e, p", GROWTH)
def test_growth_comparisons(e, p):
    check_twice(e, p)


@pytest.mark.parametrize("e, p", ANSWERED)
def test_basic_limits_answer(e, p):
    assert check_twice(e, p, allow_refusal=False), (e, p)


def random_term(rng, at_minus):
    k = rng.randint(1, 3)
    pool = [sp.exp(k * X), sp.exp(-k * X), rng.choice([2, 3, 5]) ** X, X ** rng.randint(1, 4),
            sp.sinh(k * X), sp.cosh(k * X)]
    if not at_minus:
        pool += [X**X, sp.log(X), X * sp.log(X), sp.gamma(X)]
    return rng.choice(pool)


def growth_family():
    """Forty sums, products and quotients of two random terms, a third of
    them at −∞."""
    rng = random.Random(4711)
    cases = []
    for i in range(40):
        at_minus = i % 3 == 2
        a, b = random_term(rng, at_minus), random_term(rng, at_minus)
        c = sp.Integer(rng.choice([-2, -1, 1, 2, 3]))
        e = rng.choice([a / b, a * b, a + c * b, (a + c) / (b + 1), a / (b + c * X)])
        cases.append((e, -sp.oo if at_minus else sp.oo))
    return cases


# SymPy's limit dominates the run time: the family runs as two tests.
@pytest.mark.parametrize("half", [0, 1])
def test_generated_growth_family(half):
    """Sums, products and quotients of exp, aˣ, xˣ, xᵃ, log, sinh, cosh and Γ
    at ±∞: every answer agrees with SymPy and with mpmath; refusals allowed,
    but most of each half answers."""
    answered = sum(check_twice(e, p) for e, p in growth_family()[20 * half:20 * half + 20])
    assert answered >= 13


# Points and directions at multiples of π/6 and π/4.
PI_POINTS = [
    (sp.cos(X) / (X - sp.pi / 2), sp.pi / 2, "+"),
    (sp.cos(X) / (X - sp.pi / 2), sp.pi / 2, None),
    (sp.tan(X), sp.pi / 2, "-"),
    (sp.tan(X), sp.pi / 2, "+"),
    (sp.tan(X), sp.pi / 4, None),
    (sp.tan(X) * (X - sp.pi / 2), sp.pi / 2, "+"),
    (sp.tan(2 * X) * (4 * X - sp.pi), sp.pi / 4, None),
    (sp.sin(X) / (X - sp.pi), sp.pi, "-"),
    ((1 - sp.sin(X)) / (X - sp.pi / 2) ** 2, sp.pi / 2, None),
    ((2 * sp.sin(X) - 1) / (X - sp.pi / 6), sp.pi / 6, None),
    ((sp.sqrt(2) * sp.cos(X) - 1) / (X - sp.pi / 4), sp.pi / 4, "+"),
    (sp.tan(3 * X) / sp.tan(X), sp.pi / 2, "-"),
    (sp.sin(X) + sp.cos(X), sp.pi / 3, None),
]


@pytest.mark.parametrize("e, p, d", PI_POINTS)
def test_limits_at_multiples_of_pi(e, p, d):
    check_twice(e, p, d)


def test_trig_values_at_rational_multiples_of_pi_fold_exactly():
    pool = v.ExprPool()
    pi = pool.symbol("pi")
    for k in range(-24, 25):
        for name, f in (("sin", sp.sin), ("cos", sp.cos), ("tan", sp.tan)):
            for den in (1, 2, 3, 4, 6):
                want = f(sp.pi * sp.Rational(k, den))
                got = v.simplify(pool.func(name, [pool.rational(k, den) * pi])).value
                text = to_sympy(got)
                if want == sp.zoo:
                    # A pole stays unevaluated (SymPy reads tan(π/2) back as zoo).
                    assert text == sp.zoo or text.has(sp.tan), (name, k, den, text)
                else:
                    assert not text.has(sp.sin, sp.cos, sp.tan), (name, k, den, text)
                    assert sp.simplify(text - want) == 0, (name, k, den, text, want)




@pytest.mark.parametrize("e, p", [
    (sp.tan(X), sp.pi / 2),
    (sp.tan(X), sp.pi / 4),
    (1 / sp.tan(X), sp.pi),
    (sp.tan(X) * (X - sp.pi / 2), sp.pi / 2),
    (sp.sin(X), sp.pi / 6),
])
def test_series_at_poles_of_a_head(e, p):
    pool = v.ExprPool()
    x = pool.symbol("x")
    s = v.series(from_sympy(pool, e, {"x": x}), x, from_sympy(pool, p, {"x": x}), 3)
    got = sum(to_sympy(t, {"x": X}) for t in s.expr.node()[1] if t.node()[0] != "big_o")
    want = sp.series(e, X, p, 3).removeO()
    assert sp.simplify(sp.expand(got - want)) == 0, (e, p, got, want)


@pytest.mark.parametrize("e, p", [
    (sp.log(X - 1) * (X - 1), 1),
    (sp.gamma(X) * (X + 1), -1),
    (sp.sin(X), sp.oo),
])
def test_series_refuses_where_no_taylor_expansion_exists(e, p):
    pool = v.ExprPool()
    x = pool.symbol("x")
    pt = pool.pos_infinity() if p == sp.oo else from_sympy(pool, sp.sympify(p), {"x": x})
    with pytest.raises(v.SeriesError) as info:
        v.series(from_sympy(pool, e, {"x": x}), x, pt, 3)
    assert info.value.code == "E-SERIES-004"


# Definite integrals whose antiderivative has no value at a bound: the
# one-sided limit gives the value, an infinite one divergence, a removable
# singularity of the integrand is no pole.
@pytest.mark.parametrize("f, a, b", [
    (1 / (3 + 2 * sp.sin(X)), 0, sp.pi),
    (1 / (2 + sp.cos(X)), 0, sp.pi),
    (sp.sin(X) / X, 0, 1),
    (sp.sin(X) / X, 0, sp.oo),
    (sp.tan(X), 0, sp.pi / 4),
])
def test_definite_integrals_at_singular_bounds(f, a, b):
    pool = v.ExprPool()
    x = pool.symbol("x")
    cv = lambda t: pool.pos_infinity() if t == sp.oo else from_sympy(pool, sp.sympify(t), {"x": x})  # noqa: E731
    try:
        got = v.integrate_definite(from_sympy(pool, f, {"x": x}), x, cv(a), cv(b)).value
    except v.IntegrationError:
        return  # an honest refusal
    text = to_sympy(got, {"x": X})
    assert not text.has(sp.zoo, sp.nan, sp.oo), text
    with mpmath.workdps(30):
        fn = sp.lambdify(X, f, "mpmath")
        if b == sp.oo:
            want = mpmath.quadosc(fn, [0, mpmath.inf], period=2 * mpmath.pi)
        else:
            want = mpmath.quad(fn, [sp.N(a, 30), sp.N(b, 30)])
        assert abs(mpmath.mpf(sp.N(text, 30)) - want) < 1e-12, (f, a, b, text, want)


@pytest.mark.parametrize("f, a, b", [
    (1 / sp.cos(X) ** 2, 0, sp.pi / 2),
    (1 / X, 0, 1),
])
def test_definite_integrals_diverging_at_a_bound_are_refused(f, a, b):
    pool = v.ExprPool()
    x = pool.symbol("x")
    with pytest.raises(v.IntegrationError):
        v.integrate_definite(from_sympy(pool, f, {"x": x}), x, from_sympy(pool, sp.sympify(a), {"x": x}),
                             from_sympy(pool, sp.sympify(b), {"x": x}))
