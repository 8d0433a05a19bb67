"""integrate_definite: values against mpmath's quad (30 digits) and SymPy's
exact integrals, the refusals with their texts, the residue route with a
rigorous enclosure provider of validated numerics, deep input and mixed pools."""
import random

import mpmath
import pytest
import sympy

import vantorel as v
from oracles import from_sympy, to_sympy

X = sympy.Symbol("x")
hook = v.vantorel._frame_test_hook
mpmath.mp.dps = 30


@pytest.fixture
def env():
    pool = v.ExprPool()
    x = pool.symbol("x")
    oo = pool.pos_infinity()
    return pool, x, oo


@pytest.fixture
def enclosures():
    hook("sampled_enclosures", True)
    yield
    hook("sampled_enclosures", False)


def as_sympy(e):
    return to_sympy(e, {"x": X})


def quad(f, a, b):
    g = sympy.lambdify(X, f, "mpmath")
    lo = -mpmath.inf if a == -sympy.oo else mpmath.mpf(str(sympy.N(a, 40)))
    hi = mpmath.inf if b == sympy.oo else mpmath.mpf(str(sympy.N(b, 40)))
    return mpmath.quad(g, [lo, hi])


FTC = [
    (X**3 - 2 * X + 1, 0, 2),
    (sympy.exp(2 * X), -1, 1),
    (sympy.sin(3 * X), 0, 1),
    (sympy.cos(X / 2), 0, sympy.pi),
    (X * sympy.exp(X**2), 0, 1),
    (2 * X * sympy.cos(X**2), 0, 1),
    (X**2, 2, 0),
    (sympy.exp(X), 1, 1),
    (sympy.exp(-2 * X), 0, sympy.oo),
    (X**-3, 1, sympy.oo),
    (X * sympy.exp(-X**2), 0, sympy.oo),
    (sympy.exp(3 * X), -sympy.oo, 0),
]


@pytest.mark.parametrize("f, a, b", FTC)
def test_fundamental_theorem_values(env, f, a, b):
    pool, x, oo = env
    a, b = sympy.sympify(a), sympy.sympify(b)
    lower = from_sympy(pool, a, {"x": x}) if a != -sympy.oo else -1 * oo
    result = v.integrate_definite(from_sympy(pool, f, {"x": x}), x, lower, from_sympy(pool, b, {"x": x}))
    steps = [s["rule"] for s in result.steps]
    assert "fundamental_theorem_of_calculus" in steps
    got = as_sympy(result.value)
    assert abs(sympy.N(got, 35) - quad(f, a, b)) < mpmath.mpf(10) ** -25
    exact = sympy.integrate(f, (X, a, b))
    assert sympy.simplify(got - exact) == 0


def refusal(pool, x, f, a, b):
    with pytest.raises(v.IntegrationError) as info:
        v.integrate_definite(f, x, a, b)
    assert info.value.code == "E-INT-001"
    return str(info.value).split("\nRemediation:")[0]


def test_refusals(env):
    pool, x, oo = env
    a = pool.symbol("a")
    text = refusal(pool, x, 1 / x, pool.integer(1), oo)
    assert "improper integral with an infinite bound: lim_{x→∞} log(x)" in text
    assert text.endswith("is not finite (the improper integral may diverge)")
    text = refusal(pool, x, v.exp(-1 * a * x), pool.integer(0), oo)
    assert "improper integral with an infinite bound: lim_{x→∞}" in text
    assert " — the sign of `a` is unknown, and the limit depends on it" in text
    text = refusal(pool, x, x**2, pool.integer(0), x)
    assert "the fundamental-theorem difference F(b) - F(a) = " in text
    assert text.endswith("still depends on x, so the endpoint values were not established; declining rather than "
                         "returning it")
    text = refusal(pool, x, 1 / x, pool.integer(0), pool.integer(1))
    assert text.endswith("the integrand has a pole at x = 0, inside the interval of integration [0, 1]. The integral "
                         "does not converge (or converges only as a principal value), so the fundamental-theorem "
                         "difference F(b) - F(a) is not its value")
    text = refusal(pool, x, 1 / (v.exp(x) - 3), pool.integer(0), pool.integer(2))
    at = float(text.split("x ≈ ")[1].split(",")[0])
    assert abs(at - float(mpmath.log(3))) < 1e-6
    k = pool.symbol("k")
    text = refusal(pool, x, 1 / (x**2 - k), pool.integer(0), pool.integer(1))
    assert text.startswith("[E-INT-001] integrate: not implemented: improper integral for some values of k: at "
                           "k = 0.137, a value the assumptions in force allow, the integrand blows up at x ≈ ")
    assert ". Other values of k may keep the singularity outside [0, 1]" in text
    # A positive p: the pole lies inside [0, 1] for p ≤ 1 only, so nothing is
    # said of every positive p, and "exceeds inf" is no bound.
    p = pool.symbol("p", v.Domain.Positive)
    text = refusal(pool, x, 1 / (x - p), pool.integer(0), pool.integer(1))
    assert "for some values of p: at p = 0.137, a value the assumptions in force allow" in text
    assert "exceeds inf" not in text and "the integrand has no finite value there" in text


def test_a_refusal_claims_no_list_of_methods(env):
    # The E-INT-001 remediation is shared by every refusal of the code: it
    # must not claim the integrator has only a few rules (it has Risch,
    # rational and special-function routes) nor give a reason of its own.
    pool, x, _ = env
    with pytest.raises(v.IntegrationError) as info:
        v.integrate_definite(1 / (x - pool.symbol("a")), x, pool.integer(0), pool.integer(1))
    assert info.value.code == "E-INT-001"
    assert "only power, linearity" not in info.value.remediation
    assert info.value.remediation.startswith("the message gives the reason")


def test_bounds_are_numbers_or_expr_of_one_pool(env):
    pool, x, oo = env
    assert v.integrate_definite(x, x, 0, 1).value == pool.rational(1, 2)
    with pytest.raises((TypeError, OverflowError)):  # coerced as every other point is
        v.integrate_definite(x, x, object(), 1)
    other = v.ExprPool()
    with pytest.raises(v.PoolError):
        v.integrate_definite(x, x, pool.integer(0), other.integer(1))
    with pytest.raises(v.PoolError):
        v.integrate_definite(x, other.symbol("x"), pool.integer(0), pool.integer(1))


def test_result_records_the_definite_integral(env):
    pool, x, oo = env
    r = v.integrate_definite(x, x, pool.integer(0), pool.integer(1))
    assert as_sympy(r.value) == sympy.Rational(1, 2)


def whole_line(pool, x, oo, f):
    return v.integrate_definite(f, x, -1 * oo, oo)


def random_products(rng, n):
    out = []
    for _ in range(n):
        # Squares: the spectral factors of degree 6 and more are then rational.
        cs = rng.sample(range(1, 9), rng.randint(1, 4))
        den = sympy.Integer(1)
        for c in cs:
            den *= X**2 + sympy.Rational(c, rng.choice([1, 2, 3])) ** 2
        top = sympy.Integer(rng.randint(1, 5)) + (rng.randint(0, 3) * X**2 if len(cs) > 1 else 0)
        out.append(top / den)
    return out


WHOLE_LINE = [1 / (X**2 + 4), 1 / (X**4 + 4), (X**2 + 2) / (X**6 + 1), 1 / (4 * X**2 + 4 * X + 5),
              X / (X**4 + 1), (X**2 + X) / ((X**2 + 1) ** 2 * (X**2 + 4))]


def test_residue_route_values(env):
    # The exact value is cross-checked against verified integrals.
    pool, x, oo = env
    for f in WHOLE_LINE + random_products(random.Random(7), 5):
        den_degree = sympy.degree(sympy.denom(sympy.together(f)), X)
        assert den_degree <= 24
        r = whole_line(pool, x, oo, from_sympy(pool, f, {"x": x}))
        assert [s["rule"] for s in r.steps] == ["residue_theorem"], f
        got = as_sympy(r.value)
        g = sympy.lambdify(X, f, "mpmath")
        assert abs(sympy.N(got, 30) - mpmath.quad(g, [-mpmath.inf, 0, mpmath.inf])) < mpmath.mpf(10) ** -20, f
        assert sympy.simplify(got - sympy.integrate(f, (X, -sympy.oo, sympy.oo))) == 0, f


def test_residue_route_divergence_and_decline(env, enclosures):
    pool, x, oo = env
    with pytest.raises(v.IntegrationError) as info:
        whole_line(pool, x, oo, x / (x**2 + 1))
    assert "divergent integral: ∫_{-∞}^{∞} of a rational function converges only when deg(denominator) ≥ " \
           "deg(numerator) + 2, but here deg = 2 and 1: the integrand decays like x^(-1) at infinity" in str(info.value)
    with pytest.raises(v.IntegrationError) as info:
        whole_line(pool, x, oo, 1 / ((x**2 - 1) * (x - 3)))
    assert "divergent integral: the denominator has a real root (isolated in [-1, -1] and 2 more)" in str(info.value)
    # Without the sampled providers the verified integral of validated
    # numerics is the cross-check.
    hook("sampled_enclosures", False)
    r = whole_line(pool, x, oo, 1 / (x**2 + 1))
    assert [s["rule"] for s in r.steps] == ["residue_theorem"]
    assert sympy.simplify(as_sympy(r.value) - sympy.pi) == 0


def test_declined_reason_is_appended(env):
    pool, x, oo = env
    with pytest.raises(v.IntegrationError) as info:
        whole_line(pool, x, oo, 1 / (x**4 + 1) + v.exp(-x**2))
    assert "(the residue-theorem route did not apply: the integrand is not a rational function of the " \
           "integration variable)" in str(info.value)


def test_deep_input_reaches_the_engine_on_a_segment(env):
    """Input deeper than the pool's limit reaches the engine (on a large-stack
    segment) and ends in a result or an exception; beyond what a segment can
    traverse it is refused before the engine runs."""
    pool, x, oo = env
    deep_bound = x
    for _ in range(3000):
        deep_bound = v.sin(deep_bound)
    with pytest.raises(v.IntegrationError, match="still depends on x"):
        v.integrate_definite(x, x, pool.integer(0), deep_bound)
    deep = x
    for i in range(1400):  # depth 2101
        deep = (deep + 1) ** 2 if i % 2 else deep * x
    try:
        assert v.integrate_definite(deep, x, pool.integer(0), pool.integer(1)).value is not None
    except (v.IntegrationError, v.DepthLimitError):
        pass
    deeper = x
    for _ in range(9000):
        deeper = v.sin(deeper)
    with pytest.raises(v.DepthLimitError, match="exceeds the limit of 8192"):
        v.integrate_definite(deeper, x, pool.integer(0), pool.integer(1))


def test_budget_stops_pass_through(env):
    pool, x, oo = env
    v.push_budget(max_steps=0)
    try:
        with pytest.raises(v.BudgetExceededError) as info:
            v.integrate_definite(x, x, pool.integer(0), pool.integer(1))
        assert info.value.code == "E-BUDGET-002"
    finally:
        v.pop_budget()
    v.request_cancel()
    try:
        # On the whole line the declined residue route's reason is appended
        # behind the stop, which keeps its code. (A rational integrand would
        # take the residue route: its cross-check still holds with the wider
        # enclosure a cancelled verified integral returns.)
        with pytest.raises(v.BudgetExceededError) as info:
            whole_line(pool, x, oo, 1 / (x**4 + 1) + v.exp(-x**2))
        assert info.value.code == "E-BUDGET-003"
        assert "(the residue-theorem route did not apply: " in str(info.value)
    finally:
        v.clear_cancel()


def test_a_pole_placed_by_a_parameter_is_kept_off_the_interval(env):
    # The pole of 1/(x + 10a)² lies on [1, 2] for a in [−0.2, −0.1], of
    # eˣ/(eˣ + a)² for a in [−e², −e], of x/(x² − 10a)² for a in [0.1, 0.4]:
    # places no fixed probe of a meets. The
    # answer holds under a condition that fails exactly there, and its value
    # agrees with quadrature wherever the condition holds.
    pool, x, _ = env
    a = pool.symbol("a")
    A = sympy.Symbol("a")
    one = pool.integer(1)
    cases = [(1 / (x + 10 * a) ** 2, [-0.15, -0.11]), (v.exp(x) / (v.exp(x) + a) ** 2, [-5, -3]),
             (x / (x + 10 * a) ** 3, [-0.19]), (x / (x**2 - 10 * a) ** 2, [0.2, 0.35])]
    for f, inside in cases:
        r = v.integrate_definite(f, x, one, one + 1)
        positive = [sympy.sympify(c[:-4].replace("^", "**"), locals={"a": A})
                    for s in r.steps for c in s["side_conditions"] if c.endswith(" > 0")]
        for value in inside:
            assert any(not (p.subs(A, value) > 0) for p in positive), (str(f), positive, value)
        sf, sF = to_sympy(f, {"x": X, "a": A}), to_sympy(r.value, {"a": A})
        for value in (sympy.Rational(3, 2), sympy.Rational(-7, 2), sympy.Rational(-1, 20)):
            if all(p.subs(A, value) > 0 for p in positive):
                expected = quad(sf.subs(A, value), 1, 2)
                assert abs(complex(sF.subs(A, value).evalf(30)) - complex(expected)) < 1e-20, (str(f), value)
