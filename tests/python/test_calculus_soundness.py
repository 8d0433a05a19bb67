"""Soundness of the calculus engines where an answer depends on a parameter,
on a sign change at the point or on a coefficient that is zero: every value
against SymPy (or an antiderivative differentiated back), every refusal with
its code."""
import random

import mpmath

import pytest
import sympy as sp

import vantorel as v
from oracles import from_sympy, to_sympy

X, A = sp.symbols("x a")


def limit_of(pool, e, p, d=None):
    x = pool.symbol("x")
    syms = {"x": x, "a": pool.symbol("a")}
    oo = pool.pos_infinity()
    pt = oo if p == sp.oo else -1 * oo if p == -sp.oo else from_sympy(pool, sp.sympify(p), syms)
    # The pool's absolute value is "abs"; SymPy's class is named Abs.
    e = e.replace(sp.Abs, sp.Function("abs"))
    return v.limit(from_sympy(pool, e, syms), x, pt, d).value


# The answer depends on whether a vanishes or on its sign: a² may be 0.
SIGN_DEPENDENT = [
    (A**2 * X, sp.oo, None),
    (sp.exp(-A**2 * X), sp.oo, None),
    (X**A, 0, "+"),
    (X**A, sp.oo, None),
    (X**(A**2), 0, "+"),
]


@pytest.mark.parametrize("e, p, d", SIGN_DEPENDENT)
def test_limits_that_depend_on_a_parameter_refuse(e, p, d):
    with pytest.raises(v.LimitError) as info:
        limit_of(v.ExprPool(), e, p, d)
    assert info.value.code == "E-LIMIT-006"
    assert "`a`" in str(info.value)


def test_parameter_limits_answer_once_the_sign_is_known():
    pool = v.ExprPool()
    x, zero, oo = pool.symbol("x"), pool.integer(0), pool.pos_infinity()
    a = pool.symbol("a")
    ctx = v.Assumptions(pool)
    ctx.refine(pool.gt(a, zero))
    with v.context(assumptions=ctx):
        assert v.limit(a**2 * x, x, oo).value == oo
        assert v.limit(pool.func("exp", [-1 * a**2 * x]), x, oo).value == zero
        assert v.limit(x**a, x, zero, "+").value == zero
        assert v.limit(x ** (-1 * a), x, zero, "+").value == oo
    ctx = v.Assumptions(pool)
    ctx.refine(pool.lt(a, zero))
    with v.context(assumptions=ctx):
        assert v.limit(x**a, x, oo).value == zero


# |u| near a zero of u: sqrt(u²) and abs(u) keep the sign u has on the side.
ABS = [
    (sp.sqrt(X**2) / X, 0, "+"),
    (sp.sqrt(X**2) / X, 0, "-"),
    (sp.Abs(sp.sin(X)) / X, 0, "-"),
    (sp.Abs(X**2 - 1) / (X - 1), 1, "+"),
    (sp.Abs(X**2 - 1) / (X - 1), 1, "-"),
    (X * sp.Abs(X - 1), 1, None),
    (sp.Abs(X) ** 3 / X**2, 0, None),
    (sp.sqrt(X**2) / X, sp.oo, None),
    (sp.sqrt(X**2) / X, -sp.oo, None),
]


@pytest.mark.parametrize("e, p, d", ABS)
def test_absolute_values_take_the_sign_of_their_side(e, p, d):
    want = sp.limit(e, X, p, {"+": "+", "-": "-", None: "+-"}[d]) if p not in (sp.oo, -sp.oo) else sp.limit(e, X, p)
    got = limit_of(v.ExprPool(), e, p, d)
    assert sp.simplify(to_sympy(got, {"x": X}) - want) == 0


def test_a_jump_has_no_two_sided_limit():
    # Finite one-sided limits that differ are a jump: the refusal says so
    # (E-LIMIT-005), and never calls it a pole (E-LIMIT-003).
    for e in (sp.sqrt(X**2) / X, sp.Abs(X - 2) / (X - 2)):
        with pytest.raises(v.LimitError) as info:
            limit_of(v.ExprPool(), e, 2 if e.has(X - 2) else 0)
        assert info.value.code == "E-LIMIT-005" and "jump" in str(info.value), str(info.value)
    with pytest.raises(v.LimitError) as info:
        limit_of(v.ExprPool(), 1 / X, 0)
    assert info.value.code == "E-LIMIT-003"


def test_zero_coefficients_are_never_divided_by():
    pool = v.ExprPool()
    x, a, zero = pool.symbol("x"), pool.symbol("a"), pool.integer(0)
    exp = lambda e: pool.func("exp", [e])  # noqa: E731
    for f, want in [
        (exp(zero * x), X),
        (exp((a - a) * x), X),
        (v.subs(exp(a * x), {a: zero}), X),
        (exp(zero * x) * x, X**2 / 2),
        (exp(zero * x) / x, sp.log(X)),
        (pool.func("sin", [zero * x + x]) * exp(zero * x), -sp.cos(X)),
    ]:
        got = to_sympy(v.integrate(f, x).value, {"x": X, "a": A})
        assert sp.simplify(sp.diff(got - want, X)) == 0, (f, got)


def test_random_exponential_rates_differentiate_back():
    """exp(c·x)·x^k with c drawn from a set holding 0: the antiderivative
    differentiates back to the integrand, and never holds 0⁻¹."""
    rng = random.Random(72)
    pool = v.ExprPool()
    x = pool.symbol("x")
    for _ in range(12):
        c, k = sp.Rational(rng.choice([0, 0, 1, -2, sp.Rational(1, 3)])), rng.randint(0, 2)
        f = pool.func("exp", [pool.rational(c.p, c.q) * x if c else pool.integer(0) * x]) * x**k
        got = to_sympy(v.integrate(f, x).value, {"x": X})
        assert not got.has(sp.zoo, sp.nan)
        assert sp.simplify(sp.diff(got, X) - sp.exp(c * X) * X**k) == 0, (c, k, got)


def test_argument_forms_of_the_expansions_and_definite_integrals():
    pool = v.ExprPool()
    x = pool.symbol("x")
    # A negative order is the family's argument error, as 0 is.
    for fn in (v.series, v.puiseux_series):
        for order in (-1, -(10**30), 0):
            with pytest.raises(v.SeriesError) as info:
                fn(v.sin(x), x, 0, order)
            assert info.value.code == "E-SERIES-002"
            if fn is v.puiseux_series:
                assert "pass order >= 1 (exclusive truncation exponent in h)" in str(info.value)
    # Python ints are bounds like any other number.
    assert v.integrate_definite(x**2, x, 0, 3).value == pool.integer(9)
    assert v.integrate_definite(x**2, x, pool.integer(-1), 2).value == pool.integer(3)
    with pytest.raises(v.PoolError):
        v.integrate_definite(x, x, 0, v.ExprPool().integer(1))
    # A coefficient beyond 4,300 decimal digits comes back whole.
    c = v.Fps.from_expr(v.exp(x), x, 3000).coeff(2999)
    import math
    assert c.numerator == 1 and c.denominator == math.factorial(2999)


def test_transforms_consult_the_ambient_assumptions():
    """A side condition the context proves is dropped; one it refutes is a
    refusal, never an answer carrying a condition known to be false."""
    pool = v.ExprPool()
    t, s, x, y, a = (pool.symbol(n) for n in "tsxya")
    zero = pool.integer(0)
    cases = [
        (lambda: v.laplace_transform(v.heaviside(t - a), t, s), "E-TRANSFORM-004"),
        (lambda: v.fourier_transform(v.exp(-a * v.abs(x)), x, y), "E-TRANSFORM-013"),
    ]
    for run, code in cases:
        assert v.transform_side_conditions() is not None
        run()
        assert v.transform_side_conditions(), "a condition on a is recorded without a context"
        positive, negative = v.Assumptions(pool), v.Assumptions(pool)
        positive.refine(pool.gt(a, zero))
        negative.refine(pool.lt(a, zero))
        with v.context(assumptions=positive):
            run()
            assert v.transform_side_conditions() == []
        with v.context(assumptions=negative):
            with pytest.raises(v.TransformError) as info:
                run()
            assert info.value.code == code


def test_sums_split_and_hyperbolic_functions_of_linear_arguments():
    """Each antiderivative differentiates back to its integrand (SymPy)."""
    rng = random.Random(47)
    pool = v.ExprPool()
    x = pool.symbol("x")
    fixed = [
        (6 * (1 + 2 * x) ** 2 - 2 * x * v.sin(1 + x**2), 6 * (1 + 2 * X) ** 2 - 2 * X * sp.sin(1 + X**2)),
        (v.sinh(x + 1), sp.sinh(X + 1)),
        (v.cosh(x), sp.cosh(X)),
    ]
    for _ in range(10):
        a, b = rng.choice([1, 2, -3]), rng.randint(-2, 2)
        head, shead = rng.choice([(v.sinh, sp.sinh), (v.cosh, sp.cosh)])
        k = rng.randint(0, 2)
        fixed.append((head(a * x + b) + x**k * v.exp(x), shead(a * X + b) + X**k * sp.exp(X)))
    for f, sf in fixed:
        got = to_sympy(v.integrate(f, x).value, {"x": X})
        assert sp.simplify(sp.diff(got, X) - sf) == 0, (sf, got)


def test_inverse_quadratics_with_parameters_follow_the_sign_of_the_discriminant():
    """1/(A·x² + B·x + C) with parameter coefficients: under an assumption
    on a's sign each antiderivative differentiates back to the integrand
    (SymPy, and mpmath at a sample point); without one the answer states
    the sign it took as its condition."""
    rng = random.Random(72)
    pool = v.ExprPool()
    x, a = pool.symbol("x"), pool.symbol("a")
    syms = {"x": x, "a": a}
    forms = [X**2 + A, X**2 - A, A * X**2 + 1, X**2 + 2 * A * X + A**2, X**2 + A**2 + 1,
             3 * X**2 + A * X + A**2, (A**2 + 1) * X**2 - 2 * X]
    for sign in (1, -1):
        ctx = v.Assumptions(pool)
        ctx.refine(pool.gt(a, pool.integer(0)) if sign > 0 else pool.lt(a, pool.integer(0)))
        # The generated ones may leave the sign open (a² against a): they are
        # answered under a stated sign, or refused when no admissible value
        # of a confirms that answer.
        cases = [(q, True) for q in forms] + [
            (rng.choice([1, 2, -3]) * X**2 + rng.randint(-3, 3) * A * X + rng.choice([A, -A, 5 * A]), False)
            for _ in range(8)]
        with v.context(assumptions=ctx):
            for q, must in cases:
                f = 1 / q
                try:
                    got = to_sympy(v.integrate(from_sympy(pool, f, syms), x).value, {"x": X, "a": A})
                except v.IntegrationError as err:
                    assert not must and err.code == "E-INT-001", (q, err)
                    continue
                residual = sp.diff(got, X) - f
                val = sign * sp.Rational(rng.randint(1, 9), 4)
                point = sp.Rational(rng.randint(-20, 20), 7)
                if sp.simplify(q.subs({A: val, X: point})) != 0:
                    assert abs(sp.N(residual.subs({A: val, X: point}), 30)) < 1e-20, (q, got)
                assert sp.simplify(residual.subs(A, sign * sp.Symbol("p", positive=True))) == 0, (q, got)
    # Without an assumption the answer states the sign it took.
    r = v.integrate(1 / (x**2 + a), x)
    assert "a > 0" in {c for step in r.steps for c in step["side_conditions"]}


def test_checked_limits_and_definite_integrals_say_so():
    """The verification report of a limit or definite integral that samples
    in ball arithmetic (or a validated enclosure) confirm reads
    "numerically_checked"; one they cannot confirm stays "unverified". A
    limit read off exact series coefficients is "exactly_verified"."""
    pool = v.ExprPool()
    x, oo, zero = pool.symbol("x"), pool.pos_infinity(), pool.integer(0)
    checked = [(v.sin(x) / x, zero, None), (v.atan(x) + 1, oo, None), (1 / x, zero, "+"),
               (v.log(x + 1) - v.log(x), oo, None), (-1 / x**2, zero, None), ((1 + x) ** (1 / x), zero, "+")]
    evidence = {"numerically_checked": "limit_numeric_samples", "exactly_verified": "limit_exact_series"}
    for e, p, d in checked:
        r = v.limit(e, x, p, d)
        assert r.verification["status"] in evidence, (e, r.verification)
        assert r.verification["evidence"] == evidence[r.verification["status"]]
    assert v.limit(v.sin(x) / x, x, zero).verification["status"] == "exactly_verified"
    assert v.limit(v.atan(x) + 1, x, oo).verification["status"] == "numerically_checked"
    # 1/log x settles slowly, but at a steady rate the samples confirm; a
    # limit they cannot confirm is refused rather than returned unverified.
    assert v.limit(1 / v.log(x), x, oo).verification["status"] == "numerically_checked"
    for f, a, b in [(x**2, 0, 1), (v.exp(x) * v.sin(x), -1, 2), (1 / (1 + x**2), 0, 3)]:
        r = v.integrate_definite(f, x, a, b)
        assert r.verification["status"] == "numerically_checked", (f, r.verification)
        assert r.verification["evidence"] == "validated_quadrature_enclosure"
    assert v.integrate_definite(v.exp(-x), x, 0, oo).verification["status"] == "unverified"


def _quad(f, a, b):
    mpmath.mp.dps = 30
    g = sp.lambdify(X, f, "mpmath")
    ends = [mpmath.inf if e == sp.oo else mpmath.mpf(str(sp.N(e, 40))) for e in (a, b)]
    return mpmath.quad(g, ends)


# The antiderivative has no value at an endpoint (a pole of tan(x/2), log 0,
# Ei 0, Ci 0, Chi 0): its one-sided limit is taken there.
SINGULAR_ENDS = [
    (sp.sin(X) / (2 + sp.cos(X)), 0, sp.pi),
    (sp.sin(X) ** 2 / (2 + sp.cos(X)), 0, sp.pi),
    (sp.exp(X) * sp.log(X), 0, 1),
    (sp.exp(-X) * sp.log(X), 0, 1),
    ((sp.cos(X) - 1) / X, 0, 2),
    ((sp.cosh(X) - 1) / X, 0, 1),
    (sp.sin(X) * sp.log(X), 0, 1),
    (sp.exp(-X) * sp.log(X), 0, sp.oo),
]


def test_definite_integrals_take_one_sided_limits_at_singular_endpoints():
    """Values against mpmath's quadrature; Euler's constant enters exactly,
    as −ψ(1)."""
    rng = random.Random(72)
    cases = list(SINGULAR_ENDS)
    for _ in range(6):
        c = sp.Rational(rng.choice([1, 2, -1, -3]), rng.choice([1, 2]))
        cases.append((sp.exp(c * X) * sp.log(X), 0, sp.Rational(rng.randint(1, 9), 4)))
    for f, a, b in cases:
        pool = v.ExprPool()
        x = pool.symbol("x")
        upper = pool.pos_infinity() if b == sp.oo else from_sympy(pool, sp.sympify(b), {"x": x})
        got = to_sympy(v.integrate_definite(from_sympy(pool, f, {"x": x}), x, pool.integer(a), upper).value, {"x": X})
        assert abs(sp.N(got, 30) - _quad(f, a, b)) < 1e-14, (f, a, b, got)


def test_half_angle_antiderivatives_are_summed_over_the_pieces_between_their_jumps():
    """F = atan(c·tan(x/2)) jumps at every odd multiple of π: the integral is
    the sum over the pieces between the jumps (mpmath's quadrature agrees),
    in either direction and over several periods."""
    mpmath.mp.dps = 30
    rng = random.Random(7)
    pi = sp.pi
    cases = [(1 / (2 + sp.cos(X)), 0, 2 * pi), (1 / (5 - 3 * sp.cos(X)), 0, 2 * pi), (1 / (2 + sp.sin(X)), 2 * pi, 0),
             (1 / (2 + sp.cos(2 * X)), 0, pi), (1 / (2 + sp.cos(X)) ** 2, -pi, 3 * pi)]
    for _ in range(5):
        p, q = rng.randint(2, 5), rng.choice([-1, 1])
        f = 1 / (p + q * sp.cos(X) + sp.sin(X))
        cases.append((f, sp.Rational(rng.randint(-6, 0), 3) * pi, sp.Rational(rng.randint(4, 14), 3) * pi))
    for f, a, b in cases:
        pool = v.ExprPool()
        x = pool.symbol("x")
        bound = lambda e: from_sympy(pool, sp.sympify(e), {"x": x})  # noqa: E731
        got = to_sympy(v.integrate_definite(from_sympy(pool, f, {"x": x}), x, bound(a), bound(b)).value, {"x": X})
        g = sp.lambdify(X, f, "mpmath")
        ends = [mpmath.mpf(str(sp.N(e, 40))) for e in (a, b)]
        want = mpmath.quad(g, mpmath.linspace(ends[0], ends[1], 13))
        assert abs(sp.N(got, 30) - want) < 1e-15, (f, a, b, got)


def test_endpoint_divergence_is_refused():
    pool = v.ExprPool()
    x, zero, pi = pool.symbol("x"), pool.integer(0), pool.symbol("pi")
    for f, a, b in [(1 / v.cos(x) ** 2, zero, pi / 2), (1 / v.cos(x) ** 2, -1 * pi / 2, zero),
                    (v.tan(x), zero, pi / 2), (x / v.sin(x) ** 2, zero, pool.integer(1)),
                    (v.exp(x) * (v.log(x) + 1 / x), zero, pool.integer(1))]:
        with pytest.raises(v.IntegrationError) as info:
            v.integrate_definite(f, x, a, b)
        assert info.value.code == "E-INT-001"
        assert "divergent integral" in str(info.value), (f, str(info.value))


def test_limits_through_an_infinite_part_and_the_exponential_integrals_at_zero():
    """Each value against mpmath at 30 digits, approached along the side."""
    mpmath.mp.dps = 30
    pool = v.ExprPool()
    x = pool.symbol("x")
    cases = [
        (sp.log(1 + sp.tan(X / 2) ** 2) - sp.log(3 + sp.tan(X / 2) ** 2), sp.pi, "-"),
        (sp.atan(sp.tan(X)) + sp.exp(-sp.tan(X) ** 2), sp.pi / 2, "-"),
        (sp.Ei(2 * X) - sp.log(X), 0, "+"),
        (sp.Ei(-X / 2) - sp.log(X), 0, "+"),
        (sp.Ei(X) - sp.log(-X), 0, "-"),
        (sp.Ci(3 * X) - sp.log(X), 0, "+"),
        (sp.Chi(X) - sp.log(X) + X, 0, "+"),
        (sp.exp(X) * sp.log(X) - sp.Ei(X), 0, "+"),
    ]
    for e, p, d in cases:
        got = to_sympy(v.limit(from_sympy(pool, e, {"x": x}), x, from_sympy(pool, sp.sympify(p), {"x": x}), d).value,
                       {"x": X})
        h = mpmath.mpf(10) ** -25 * (1 if d == "+" else -1)
        want = sp.lambdify(X, e, "mpmath")(mpmath.mpf(str(sp.N(p, 40))) + h)
        assert abs(sp.N(got, 30) - want) < 1e-14, (e, got, want)


def test_rational_multiples_of_logarithms_combine_at_infinity():
    """log x − ½·log(x² + 1) → 0 and kin: values against SymPy; the improper
    integral whose antiderivative needs it against mpmath."""
    pool = v.ExprPool()
    x = pool.symbol("x")
    for e in [sp.log(X) - sp.log(X**2 + 1) / 2, sp.log(2 * X + 1) / 3 - sp.log(X) / 3,
              sp.log(X**3 + 1) / 3 - sp.log(X) + 1 / X, sp.log(X) / 2 - sp.log(X + 1)]:
        got, want = to_sympy(v.limit(from_sympy(pool, e, {"x": x}), x, pool.pos_infinity()).value, {"x": X}), sp.limit(e, X, sp.oo)
        assert got == want or sp.simplify(sp.expand_log(got - want, force=True)) == 0, (e, got)
    got = v.integrate_definite(v.atan(x) / x**2, x, pool.integer(1), pool.pos_infinity()).value
    assert sp.simplify(to_sympy(got, {"x": X}) - sp.log(2) / 2 - sp.pi / 4) == 0


def test_two_logarithms_singular_at_the_point_are_not_read_as_one():
    """log(2x) and log x both read log 0 at 0: their difference is log 2,
    never the 0 a shared unknown would give."""
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = v.exp(2 * x) * v.log(x) - v.log(2 * x)
    try:
        got = v.limit(f, x, pool.integer(0), "+").value
    except v.LimitError:
        return
    assert sp.simplify(to_sympy(got, {"x": X}) + sp.log(2)) == 0


def test_radicals_that_do_not_branch_at_the_point_are_not_substituted_for():
    """√(x − 4) at 0: the radical has no branch point there, so x = t² is no
    help — each substitution asked for another of twice the degree, and the
    call ran for minutes. Under a step budget it must refuse as a limit
    (complex on both sides), never as a budget stop."""
    pool = v.ExprPool()
    x, zero = pool.symbol("x"), pool.integer(0)
    v.push_budget(max_steps=2_000_000)
    try:
        for d in ("+", None):
            with pytest.raises(v.LimitError) as err:
                v.limit(v.sqrt(x - 4), x, zero, d)
            assert "E-LIMIT-005" in str(err.value)
        assert v.limit((v.sqrt(1 + x) - 1) / x, x, zero).value == pool.rational(1, 2)
    finally:
        v.pop_budget()


def test_perfect_rational_powers_are_zero_where_they_cancel():
    """64^(1/3) − 4 is 0: the 0/0 test folds perfect rational powers at the
    point, so these quotients answer instead of being refused as poles; a
    root that is not rational (28^(1/3) − 3) stays a true pole."""
    pool = v.ExprPool()
    x, R = pool.symbol("x"), pool.rational
    cases = [((x ** R(1, 3) - 4) / (x - 64), pool.integer(64), 1 / 48),
             ((x ** R(2, 3) - 16) / (x - 64), pool.integer(64), 1 / 6),
             ((x ** R(3, 2) - 8) / (x - 4), pool.integer(4), 3.0),
             ((x ** R(1, 3) - R(1, 2)) / (x - R(1, 8)), R(1, 8), 4 / 3)]
    for f, p, expected in cases:
        r = v.limit(f, x, p)
        assert abs(v.evaluate(r.value, {}, mode="f64").value - expected) < 1e-12, (f, r.value)
    with pytest.raises(v.LimitError) as err:
        v.limit((x ** R(1, 3) - 3) / (x - 28), x, pool.integer(28))
    assert "E-LIMIT-003" in str(err.value)
