"""integrate: the trigonometric rules, the special-function families and the
by-parts tier, every antiderivative differentiated back by SymPy (exactly, or
to 30 digits at random points with mpmath), and the cases that must pass."""
import random

import pytest
import sympy

import vantorel as v
from oracles import to_sympy

X = sympy.Symbol("x")


@pytest.fixture()
def px():
    pool = v.ExprPool()
    return pool, pool.symbol("x")


def rules(result):
    return [s["rule"] for s in result.steps]


def differentiates_back(F, f, points=(0.05, 4.0), digits=30, tolerance=1e-20):
    """d/dx F = f: symbolically, else at random points where both are real."""
    sF, sf = to_sympy(F, {"x": X}), to_sympy(f, {"x": X})
    residual = sympy.diff(sF, X) - sf
    if sympy.simplify(residual) == 0:
        return
    rng = random.Random(str(f))
    checked = 0
    for _ in range(30):
        point = sympy.Rational(rng.randint(int(points[0] * 1000), int(points[1] * 1000)), 1000)
        values = [e.subs(X, point).evalf(digits) for e in (sf, residual)]
        if not all(val.is_real and val.is_finite for val in values):
            continue
        scale = 1 + abs(values[0])
        assert abs(values[1]) < tolerance * scale, (F, f, point, values[1])
        checked += 1
    assert checked >= 5, (F, f)


TRIG = [
    # (name, integrand, step that must appear)
    ("cos(3x-2)^-2", lambda x: v.cos(3 * x - 2) ** -2, "int_trig_reciprocal_sq"),
    ("sin(x/2)^-2", lambda x: v.sin(x / 2) ** -2, "int_trig_reciprocal_sq"),
    ("tan(4x)^2", lambda x: v.tan(4 * x) ** 2, "int_trig_reciprocal_sq"),
    ("sin2x·cos3x·sinx", lambda x: v.sin(2 * x) * v.cos(3 * x) * v.sin(x), "int_trig_linearize"),
    ("cos^4", lambda x: v.cos(x) ** 4, "int_trig_linearize"),
    ("sin^2·cos^3", lambda x: v.sin(x) ** 2 * v.cos(x) ** 3, "int_trig_linearize"),
    ("5·sin(x+1)·cos(x-1)^2", lambda x: 5 * v.sin(x + 1) * v.cos(x - 1) ** 2, "int_trig_linearize"),
    ("sin^8", lambda x: v.sin(x) ** 8, "int_trig_linearize"),
    ("sin(2x+1)^-4", lambda x: v.sin(2 * x + 1) ** -4, "int_reciprocal_trig_power"),
    ("cos^-3", lambda x: v.cos(x) ** -3, "int_reciprocal_trig_power"),
    ("cos(x/3)^-6", lambda x: v.cos(x / 3) ** -6, "int_reciprocal_trig_power"),
    ("sin^-1", lambda x: v.sin(x) ** -1, "int_reciprocal_trig_power"),
    ("sin(3x)^-7", lambda x: v.sin(3 * x) ** -7, "int_reciprocal_trig_power"),
]


@pytest.mark.parametrize("name,build,rule", TRIG, ids=[t[0] for t in TRIG])
def test_trigonometric_rules(px, name, build, rule):
    _, x = px
    f = build(x)
    result = v.integrate(f, x)
    assert rule in rules(result), rules(result)
    if rule == "int_trig_linearize":
        assert rules(result).count(rule) == 1
    # Reciprocal powers are real between the poles: sample near 0.
    differentiates_back(result.value, f, points=(0.05, 1.2))


@pytest.mark.parametrize("build", [lambda x: 1 / (2 + v.cos(x)), lambda x: 3 / (5 + 4 * v.sin(x) + v.cos(x)),
                                   lambda x: v.sin(x) / (1 + v.sin(x))])
def test_weierstrass_substitution(px, build):
    _, x = px
    f = build(x)
    result = v.integrate(f, x)
    assert "int_weierstrass_trig" in rules(result), rules(result)
    # tan(x/2) is continuous on (−π, π).
    differentiates_back(result.value, f, points=(-3.0, 3.0))


def test_trigonometric_rules_that_pass(px):
    _, x = px
    # The Weierstrass trigger holds, but the rewrite fails (argument not
    # exactly x, a bare x): no "int_weierstrass_trig" route is taken.
    for f in (1 / (2 + v.cos(2 * x)), x / (2 + v.cos(x))):
        try:
            result = v.integrate(f, x)
        except v.IntegrationError:
            continue
        assert "int_weierstrass_trig" not in rules(result)
        differentiates_back(result.value, f)


SPECIAL = [
    ("e^(2x+1)/(2x+1)", lambda x, pool: v.exp(2 * x + 1) / (2 * x + 1), "Ei"),
    ("sin(x)/x", lambda x, pool: v.sin(x) / x, "Si"),
    ("cosh(3x)/x", lambda x, pool: v.cosh(3 * x) / x, "Chi"),
    ("3·cos(x+2)/(2x+4)", lambda x, pool: 3 * v.cos(x + 2) / (2 * x + 4), "Ci"),
    ("e^x/x^2", lambda x, pool: v.exp(x) / x**2, "Ei"),
    ("cosh(x)/x^4", lambda x, pool: v.cosh(x) / x**4, "Shi"),
    ("e^(2x-1)/x^3", lambda x, pool: v.exp(2 * x - 1) / x**3, "Ei"),
    ("1/log(3x-1)", lambda x, pool: 1 / v.log(3 * x - 1), "li"),
    ("e^(-3x²+x-1)", lambda x, pool: v.exp(-3 * x**2 + x - 1), "erf"),
    ("e^(-y·x²), y>0", lambda x, pool: v.exp(-pool.symbol("y", "positive") * x**2), "erf"),
    ("x⁴·e^(-x²)", lambda x, pool: x**4 * v.exp(-(x**2)), "erf"),
    ("cos(2x²)", lambda x, pool: v.cos(2 * x**2), "fresnelc"),
    ("sin(5x²)", lambda x, pool: v.sin(5 * x**2), "fresnels"),
    ("sin(-3x²)", lambda x, pool: v.sin(-3 * x**2), "fresnels"),
    ("log(x)/(x-2)", lambda x, pool: v.log(x) / (x - 2), "dilog"),
    ("log(x)/(3x+1)", lambda x, pool: v.log(x) / (3 * x + 1), "dilog"),
]


@pytest.mark.parametrize("name,build,function", SPECIAL, ids=[t[0] for t in SPECIAL])
def test_special_function_families(px, name, build, function):
    pool, x = px
    f = build(x, pool)
    result = v.integrate(f, x)
    # The logarithmic Risch case integrates log(x)/(a·x + b) by parts; its
    # inner integral reaches the special functions.
    assert {"special_function_integral", "risch_log_ibp"} & set(rules(result)), rules(result)
    assert f"{function}(" in str(result.value)
    F = result.value
    if "y" in str(f):
        Y = sympy.Symbol("y", positive=True)
        sF, sf = to_sympy(F, {"x": X, "y": Y}), to_sympy(f, {"x": X, "y": Y})
        residual = (sympy.diff(sF, X) - sf).subs(Y, sympy.Rational(7, 3))
        for point in (sympy.Rational(1, 3), sympy.Rational(5, 4)):
            assert abs(residual.subs(X, point).evalf(30)) < 1e-20
        return
    differentiates_back(F, f, points=(0.05, 4.0))


def test_gaussian_with_a_constant_rate_is_exact(px):
    """π/3 and 2 − √2 are positive constants: the rate is exact, so is the
    answer (a constant found in floating point would not be checked)."""
    pool, x = px
    for rate in (pool.symbol("pi") / 3, 2 - v.sqrt(pool.integer(2))):
        f = v.exp(-rate * x**2)
        result = v.integrate(f, x)
        assert "erf(" in str(result.value) and "." not in str(result.value)
        differentiates_back(result.value, f, digits=30, tolerance=1e-25)


def test_special_function_cases_without_candidate(px):
    pool, x = px
    y = pool.symbol("y")  # domain Real: -y is not provably positive
    for f in (v.exp(-y * x**2), v.sin(x**2 + 1), v.exp(x) / x**200000):
        # Within a step budget: a refusal that searched at length would stop
        # on the budget instead.
        with pytest.raises(v.IntegrationError), v.context(max_steps=100_000):
            v.integrate(f, x)
    # An odd moment is elementary: no erf in whatever answer comes.
    try:
        result = v.integrate(x**3 * v.exp(-(x**2)), x)
        assert "erf" not in str(result.value)
    except v.IntegrationError:
        pass


BY_PARTS = [
    ("log(x)·sin(x)", lambda x: v.log(x) * v.sin(x)),
    ("log(x)·cos(2x)", lambda x: v.log(x) * v.cos(2 * x)),
    ("x·log(x)", lambda x: x * v.log(x)),
    ("log(x)^2", lambda x: v.log(x) ** 2),
    ("x·e^(-x)", lambda x: x * v.exp(-x)),
    ("x·e^x·sin(x)", lambda x: x * v.exp(x) * v.sin(x)),
    ("x·e^x·cos(x)", lambda x: x * v.exp(x) * v.cos(x)),
    ("sin(log(x)) (cyclic)", lambda x: v.sin(v.log(x))),
    ("cos(log(x)) (cyclic)", lambda x: v.cos(v.log(x))),
]


@pytest.mark.parametrize("name,build", BY_PARTS, ids=[t[0] for t in BY_PARTS])
def test_integration_by_parts(px, name, build):
    _, x = px
    f = build(x)
    result = v.integrate(f, x)
    # Integrands of the exp/log ring are taken by the Risch dispatcher or the
    # Risch–Norman tier first.
    assert {"int_by_parts", "risch_norman", "risch_exp_rde", "risch_log_ibp"} & set(rules(result)), rules(result)
    differentiates_back(result.value, f, points=(0.05, 4.0))


def test_two_steps_of_parts_on_x_squared_times_exp_times_trig(px):
    """x²·e^(ax)·sin(bx) and ·cos(bx): the second step's dv, e^(ax) times a
    sum of sines and cosines, is integrated in its expanded form."""
    pool, x = px
    rng = random.Random(131)
    for _ in range(6):
        a, b = rng.choice([-2, -1, 1, 2, 3]), rng.choice([1, 2, 3])
        trig = rng.choice([v.sin, v.cos])
        f = x**2 * v.exp(pool.integer(a) * x) * trig(pool.integer(b) * x)
        result = v.integrate(f, x)
        assert "int_by_parts" in rules(result), rules(result)
        differentiates_back(result.value, f, points=(-2.0, 2.0))
