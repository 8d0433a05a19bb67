"""integrate through the substitutions of transcendental generators, the
rationalizing substitution and the power pullback. Every antiderivative is
checked by differentiating it with SymPy at points where the integrand is
real and finite; generated families of random integrands run against the
same oracle.

Candidates whose residual does not simplify to zero need the gate's box
stage. Where the rigorous enclosures of validated numerics do not reach the
gate's tolerance within its box budget, those rows must decline honestly
(E-INT-001) or be answered correctly by a later tier; with the sampled test
enclosures they must be answered by their route."""
import os
import random

import pytest
import sympy

import vantorel as v
from oracles import to_sympy

X = sympy.Symbol("x")
hook = v.vantorel._frame_test_hook
GENERATOR = "generator_substitution"
RATIONALIZING = "rationalizing_substitution"
PULLBACK = "alg_power_pullback"


@pytest.fixture
def sampled_boxes():
    hook("sampled_enclosures", True)
    yield
    hook("sampled_enclosures", False)


def rules(result):
    return [s["rule"] for s in result.steps]


def differentiates_back(F, f, lo=-5.0, hi=5.0, need=4):
    """F′ = f at 30 digits at grid points of [lo, hi] where f is real, finite and not zero."""
    sF, sf = to_sympy(F, {"x": X}), to_sympy(f, {"x": X})
    residual = sympy.diff(sF, X) - sf
    used = 0
    for k in range(1, 24):
        p = sympy.nsimplify(lo + (hi - lo) * k / 24)
        fv = sf.subs(X, p).evalf(30)
        # A root's zero is a branch point where F′ itself is singular.
        if not (fv.is_real and fv.is_finite) or abs(fv) > 1e6 or abs(fv) < 1e-20:
            continue
        r = residual.subs(X, p).evalf(30)
        assert r.is_finite, (F, f, p, r)
        assert abs(r) < 1e-15 * (1 + abs(fv)), (F, f, p, r)
        used += 1
    assert used >= need, (F, f, used)


def integrate(f, x):
    try:
        return v.integrate(f, x)
    except v.IntegrationError as err:
        return err


# ---- the power pullback: fixed probes, no box stage -------------------------------------

PULLBACK_ROWS = [
    ("x_root_quartic", lambda p, x: x * v.sqrt(1 + x**4)),
    ("cube_over_root_octic", lambda p, x: x**3 / v.sqrt(1 + x**8)),
    # The square-root integrator leaves these undecided (their logarithmic
    # part sits over x = 0 and ∞ of a genus ≥ 1 curve); in u = x^m they are
    # genus zero.
    ("reciprocal_quintic", lambda p, x: 1 / (x * v.sqrt(x**5 + 1))),
    ("reciprocal_quartic", lambda p, x: 1 / (x * v.sqrt(x**4 + 1))),
]
# The genus-two torsion logarithm, which runs earlier in the chain, answers
# this one first; either answer must differentiate back.
EARLIER_ROUTE = {"reciprocal_quintic": "genus2_coates_torsion_log"}


@pytest.mark.parametrize("name,build", PULLBACK_ROWS, ids=[r[0] for r in PULLBACK_ROWS])
def test_power_pullback(name, build):
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = build(pool, x)
    result = v.integrate(f, x)
    steps = rules(result)
    assert steps[-1] == PULLBACK or EARLIER_ROUTE.get(name) in steps, steps
    differentiates_back(result.value, f)


def test_pullback_closed_forms():
    pool = v.ExprPool()
    x = pool.symbol("x")
    # Against the closed forms up to a constant: the difference has derivative 0.
    for f, want in [(x * v.sqrt(1 + x**4), (X**2 * sympy.sqrt(1 + X**4) + sympy.asinh(X**2)) / 4),
                    (x**3 / v.sqrt(1 + x**8), sympy.asinh(X**4) / 4)]:
        F = to_sympy(v.integrate(f, x).value, {"x": X})
        d = sympy.diff(F - want, X)
        for p in (sympy.Rational(3, 10), sympy.Rational(7, 5), -2):
            assert abs(d.subs(X, p).evalf(30)) < 1e-25


def test_pullback_generated_family():
    """x^(m−1)·(a·x^(2m) + b·x^m + c)^(e/2): a quadratic radicand in u = x^m."""
    rng = random.Random(56)
    pulled = 0
    for _ in range(10):
        pool = v.ExprPool()
        x = pool.symbol("x")
        m, e = rng.choice([2, 3, 4, 5]), rng.choice([1, -1, 3])
        a, b, c = rng.randint(1, 3), rng.randint(-3, 3), rng.randint(1, 4)
        f = x ** (m - 1) * (a * x ** (2 * m) + b * x**m + c) ** pool.rational(e, 2)
        result = integrate(f, x)
        assert not isinstance(result, Exception), (m, e, a, b, c, result)
        pulled += rules(result)[-1] == PULLBACK
        differentiates_back(result.value, f, -1.5, 1.5)
    assert pulled >= 5


# ---- generator and rationalizing substitutions ------------------------------------------

# (id, integrand, the route's step with box-stage enclosures, sample window)
BOX_ROWS = [
    ("sqrt_tan", lambda p, x: v.sqrt(v.tan(x)), {GENERATOR, RATIONALIZING}, (0.05, 1.5)),
    ("sqrt_tanh", lambda p, x: v.sqrt(v.tanh(x)), {RATIONALIZING}, (0.05, 5.0)),
    # The Risch tier runs first and its radical-over-level route takes this one.
    ("cbrt_exp", lambda p, x: v.exp(2 * x + 1) ** p.rational(1, 3), {GENERATOR, "risch_radical_over_transcendental"},
     (-5.0, 5.0)),
    ("cosh_sqrt_sinh", lambda p, x: v.cosh(x) * v.sqrt(v.sinh(x)), {GENERATOR}, (0.05, 5.0)),
    ("cos_cube_sin_three_halves", lambda p, x: v.cos(3 * x) ** 3 * v.sin(3 * x) ** p.rational(3, 2), {GENERATOR},
     (0.05, 1.0)),
]


@pytest.mark.parametrize("build,steps,window", [r[1:] for r in BOX_ROWS], ids=[r[0] for r in BOX_ROWS])
def test_box_rows_with_sampled_enclosures(sampled_boxes, build, steps, window):
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = build(pool, x)
    result = v.integrate(f, x)
    assert rules(result)[-1] in steps, rules(result)
    differentiates_back(result.value, f, *window)


@pytest.mark.parametrize("build,window", [(r[1], r[3]) for r in BOX_ROWS], ids=[r[0] for r in BOX_ROWS])
def test_box_rows_with_rigorous_enclosures(build, window):
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = build(pool, x)
    result = integrate(f, x)
    if isinstance(result, Exception):
        assert result.code == "E-INT-001", result
        assert "$" not in str(result)
    else:
        differentiates_back(result.value, f, *window)


def test_symbolic_residual_needs_no_boxes():
    # −(2/3)·cos(x)^(3/2): the residual simplifies to zero, so the gate
    # certifies it without enclosures.
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = v.sin(x) * v.sqrt(v.cos(x))
    result = v.integrate(f, x)
    assert rules(result)[-1] == GENERATOR
    F = to_sympy(result.value, {"x": X})
    for p in (sympy.Rational(1, 3), 1, sympy.Rational(-6, 5)):
        assert abs((F + sympy.Rational(2, 3) * sympy.cos(X) ** sympy.Rational(3, 2)).subs(X, p).evalf(30)) < 1e-25


def test_roots_of_tan_tanh_exp_family(sampled_boxes):
    """l^(1/n), l = tan, tanh or exp of a random linear argument, n = 2, 3."""
    rng = random.Random(5602)
    for _ in range(12):
        pool = v.ExprPool()
        x = pool.symbol("x")
        name = rng.choice(["tan", "tanh", "exp"])
        n, b = rng.choice([2, 3]), rng.choice([0, 1, -1])
        # tanh(a·x) with |a| ≥ 2 saturates to 1 in doubles inside the sample
        # window, where the f64 pre-screen cannot judge a candidate.
        a = rng.choice([1, -1, pool.rational(1, 2)] if name == "tanh" else [1, 2, 3, -1])
        f = getattr(v, name)(a * x + b) ** pool.rational(1, n)
        result = v.integrate(f, x)
        assert rules(result)[-1] in {GENERATOR, RATIONALIZING, "risch_radical_over_transcendental"}, (str(f), rules(result))
        window = (-5.0, 5.0) if name == "exp" else (-1.4, 1.4) if name == "tan" else (-4.0, 4.0)
        differentiates_back(result.value, f, *window, need=3)


def test_trig_and_hyperbolic_products_family(sampled_boxes):
    """s(k·x)^p · c(k·x)^(r/2) for the pairs (sin, cos), (cos, sin), (sinh, cosh), (cosh, sinh)."""
    rng = random.Random(5603)
    for _ in range(10):
        pool = v.ExprPool()
        x = pool.symbol("x")
        s, c = rng.choice([("sin", "cos"), ("cos", "sin"), ("sinh", "cosh"), ("cosh", "sinh")])
        k, p, r = rng.choice([1, 2, 3]), rng.choice([1, 3]), rng.choice([1, 3, -1])
        f = getattr(v, s)(k * x) ** p * getattr(v, c)(k * x) ** pool.rational(r, 2)
        result = v.integrate(f, x)
        assert rules(result)[-1] == GENERATOR, (str(f), rules(result))
        differentiates_back(result.value, f, -3.0, 3.0, need=3)


# ---- failure texts -----------------------------------------------------------------------

def test_non_elementary_reduction_is_never_a_proof_about_x():
    # In t = sin x the integral is ∫ √(t³ + 1) dt, not elementary in t; that
    # is no proof about x, so the answer is never E-INT-004. Its elliptic
    # antiderivative in t, written back in x, is an answer when it checks.
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = v.cos(x) * v.sqrt(v.sin(x) ** 3 + 1)
    result = integrate(f, x)
    if isinstance(result, v.IntegrationError):
        assert result.code == "E-INT-001", result
        assert "reported non-elementary" in str(result) and "not imported" in str(result), result
    else:
        import mpmath
        import sympy
        from oracles import to_sympy
        X = sympy.Symbol("x")
        F = sympy.lambdify(X, to_sympy(result.value, {"x": X}), [{"EllipticF": mpmath.ellipf}, "mpmath"])
        mpmath.mp.dps = 40
        for t in ("0.3", "1.1", "-0.4"):
            t = mpmath.mpf(t)
            assert abs(mpmath.diff(F, t) - mpmath.cos(t) * mpmath.sqrt(mpmath.sin(t) ** 3 + 1)) < 1e-30


def test_placeholder_never_leaks():
    pool = v.ExprPool()
    x = pool.symbol("x")
    for f in [v.sqrt(v.tan(x)) * x, v.sqrt(v.sin(x)), v.sqrt(v.tan(x)) + v.sqrt(v.tanh(x))]:
        result = integrate(f, x)
        assert "$" not in str(result if isinstance(result, Exception) else result.value), str(f)
