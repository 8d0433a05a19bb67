"""integrate through the substitution routes of the algebraic tier: the
arcsine route of a quadratic radicand with a negative leading coefficient.
Every antiderivative is checked by differentiating it with SymPy at points
where the radicand is positive; a generated family of random small
coefficients runs against the same oracle, and the routes' refusals must
leave no placeholder symbol behind."""
import random

import pytest
import sympy

import vantorel as v
import oracles
from oracles import to_sympy

X = sympy.Symbol("x")
ARCSIN = "algebraic_arcsin_quadratic"


def rules(result):
    return [s["rule"] for s in result.steps]


def differentiates_back(F, f, points):
    oracles.differentiates_back(F, f, points, tolerance=1e-12, symbol=X)


def inside(a, b, c):
    """Four points strictly inside the interval where a·x² + b·x + c > 0 (a < 0)."""
    lo, hi = sorted(float(r) for r in sympy.Poly([a, b, c], X).nroots())
    return [lo + (hi - lo) * t for t in (0.13, 0.4, 0.61, 0.9)]


# (id, integrand builder, radicand coefficients a, b, c)
ARCSIN_ROWS = [
    ("reciprocal_unit", lambda p, x: 1 / v.sqrt(1 - x**2), (-1, 0, 1)),
    ("root_unit", lambda p, x: v.sqrt(1 - x**2), (-1, 0, 1)),
    ("square_over_root", lambda p, x: x**2 / v.sqrt(4 - x**2), (-1, 0, 4)),
    ("shifted_reciprocal", lambda p, x: 1 / v.sqrt(3 + 2 * x - x**2), (-1, 2, 3)),
    ("shifted_root", lambda p, x: v.sqrt(2 * x - x**2), (-1, 2, 0)),
    ("three_halves_power", lambda p, x: (x + 1) * (5 - 2 * x**2) ** p.rational(3, 2), (-2, 0, 5)),
    ("non_square_scale", lambda p, x: (x**3 - x) / v.sqrt(7 + x - 3 * x**2), (-3, 1, 7)),
    ("mixed_powers", lambda p, x: x * v.sqrt(1 - x**2) + 3 / v.sqrt(1 - x**2), (-1, 0, 1)),
]


@pytest.mark.parametrize("build,abc", [r[1:] for r in ARCSIN_ROWS], ids=[r[0] for r in ARCSIN_ROWS])
def test_arcsin_route(build, abc):
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = build(pool, x)
    result = v.integrate(f, x)
    assert rules(result)[-1] == ARCSIN, rules(result)
    differentiates_back(result.value, f, inside(*abc))


def test_arcsin_values():
    pool = v.ExprPool()
    x = pool.symbol("x")
    F = to_sympy(v.integrate(1 / v.sqrt(3 + 2 * x - x**2), x).value, {"x": X})
    assert sympy.simplify(F - sympy.asin((X - 1) / 2)) == 0
    G = to_sympy(v.integrate(1 / v.sqrt(1 - x**2), x).value, {"x": X})
    assert sympy.simplify(G - sympy.asin(X)) == 0


def test_arcsin_generated_family():
    rng = random.Random(50)
    routed = 0
    for _ in range(10):
        pool = v.ExprPool()
        x = pool.symbol("x")
        a, b = -rng.randint(1, 4), rng.randint(-3, 3)
        c = rng.randint(1, 6)
        m = rng.choice([-1, 1, 3])
        weight = sum(rng.randint(-3, 3) * x**k for k in range(1, rng.randint(2, 5))) + rng.randint(1, 3)
        f = weight * (a * x**2 + b * x + c) ** pool.rational(m, 2)
        result = v.integrate(f, x)
        routed += rules(result)[-1] == ARCSIN
        differentiates_back(result.value, f, inside(a, b, c))
    # A weight proportional to the radicand's derivative is u-substitution's.
    assert routed >= 7


# Integrands the arcsine route must not take.
ARCSIN_NEGATIVE = [
    ("positive_leading", lambda p, x: 1 / v.sqrt(x**2 + 1)),
    ("never_positive", lambda p, x: 1 / v.sqrt(-(x**2) - 1)),
    ("even_power", lambda p, x: (1 - x**2) ** p.rational(-3, 2)),
    ("negative_power_of_w", lambda p, x: 1 / (x * v.sqrt(1 - x**2))),
    ("no_radical", lambda p, x: 1 - x**2),
    ("rational_part", lambda p, x: x + v.sqrt(1 - x**2)),
    ("two_radicals", lambda p, x: v.sqrt(1 - x**2) * v.sqrt(2 - x**2)),
    ("transcendental_factor", lambda p, x: v.sin(x) * v.sqrt(1 - x**2)),
    ("cubic_radicand", lambda p, x: v.sqrt(1 - x**3)),
]




# ---- the Euler substitutions and the genus-zero parametrisation ---------------------------

EULER = "algebraic_genus0_euler"
GENERAL = "algebraic_genus0_euler_general"
CONIC = "algebraic_genus0_euler_conic_point"
GENUS0 = "algebraic_genus0_parametrize"

# (id, integrand builder, expected last step, points inside the real domain)
SUBSTITUTION_ROWS = [
    ("square_over_root", lambda p, x: x**2 / v.sqrt(x**2 + 1), EULER, [-2, 0.3, 3]),
    ("square_times_root", lambda p, x: x**2 * v.sqrt(x**2 + 1), EULER, [-2, 0.3, 3]),
    ("shifted_pole", lambda p, x: 1 / ((x + 1) * v.sqrt(x**2 + 1)), EULER, [-0.5, 0.5, 3]),
    ("pole_in_unit_disc", lambda p, x: 1 / (x * v.sqrt(1 - x**2)), EULER, [-0.7, 0.2, 0.9]),
    ("root_three_halves", lambda p, x: (x**2 + 4 * x + 1) ** p.rational(-3, 2) * x**3, EULER, [1, 2, 5]),
    ("non_square_leading", lambda p, x: 1 / (x**2 * v.sqrt(2 * x**2 + 3)), GENERAL, [-2, 0.5, 1.5]),
    ("non_square_pole", lambda p, x: 1 / ((x + 1) * v.sqrt(2 * x**2 + 3)), GENERAL, [-2, 0.5, 1.5]),
    ("conic_point", lambda p, x: 1 / (x * v.sqrt(2 - x**2)), CONIC, [-1.2, 0.3, 1.3]),
    ("quotient_root", lambda p, x: v.sqrt((x + 1) / (x - 1)), GENUS0, [-3, 1.5, 4]),
    ("cube_root_denominator", lambda p, x: 1 / (1 + x ** p.rational(1, 3)), GENUS0, [0.5, 2, 8]),
    ("linear_cube_root", lambda p, x: x / (2 * x + 3) ** p.rational(1, 3), GENUS0, [0, 1, 5]),
    ("linear_square_root", lambda p, x: x * v.sqrt(x + 1), GENUS0, [0, 1, 4]),
    ("three_halves", lambda p, x: x ** p.rational(3, 2), GENUS0, [0.5, 2]),
]


@pytest.mark.parametrize("build,step,points", [r[1:] for r in SUBSTITUTION_ROWS],
                         ids=[r[0] for r in SUBSTITUTION_ROWS])
def test_substitution_routes(build, step, points):
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = build(pool, x)
    result = v.integrate(f, x)
    assert rules(result)[-1] == step, rules(result)
    assert "$" not in str(result.value)
    differentiates_back(result.value, f, points)


def test_expressible_nested_root_sum():
    # The conic route's integral in t has a root sum over t² − 2 (roots ±√2):
    # written out, it carries back to x.
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = 1 / (x * v.sqrt(2 - x**2))
    F = v.integrate(f, x).value
    assert "sqrt(8)" in str(F) or "sqrt(2)" in str(F)
    differentiates_back(F, f, [0.4, 1.1])


def test_euler_generated_family():
    """Q(x)/((x − k)·√(a·x² + b·x + c)) with a > 0, random small integers,
    against differentiation."""
    rng = random.Random(5012)
    for _ in range(10):
        pool = v.ExprPool()
        x = pool.symbol("x")
        a, b, c = rng.choice([1, 2, 3, 4]), rng.randint(-3, 3), rng.randint(1, 6)
        if b * b == 4 * a * c:  # a square: |linear|, two lines rather than a conic
            c += 1
        k = rng.randint(-3, 3)
        num = rng.randint(1, 3) * x ** rng.randint(0, 2) + rng.randint(-2, 2)
        f = num / ((x - k) * v.sqrt(a * x**2 + b * x + c))
        result = v.integrate(f, x)
        assert "$" not in str(result.value)
        points = [p for p in (k - 2.5, k - 0.5, k + 0.5, k + 2.5) if a * p * p + b * p + c > 0]
        differentiates_back(result.value, f, points)


SUBSTITUTION_NEGATIVE = [
    ("two_radicals", lambda p, x: v.sqrt(x) * v.sqrt(x + 1)),
    ("square_and_cube", lambda p, x: v.sqrt(x) + x ** p.rational(1, 3)),
    ("transcendental_factor", lambda p, x: v.sin(x) * v.sqrt(x)),
    ("cube_root_of_quadratic", lambda p, x: (x**2 + 1) ** p.rational(1, 3)),
    ("cubic_radicand", lambda p, x: v.sqrt(x**3 + 1)),
    ("no_rational_point", lambda p, x: 1 / (x * v.sqrt(3 - x**2))),
]


# Whatever the tier answers for these, it is not the named routes' step and
# it holds no placeholder.
DECLINES = [(r, {ARCSIN}) for r in ARCSIN_NEGATIVE] + [(r, {EULER, GENERAL, CONIC, GENUS0})
                                                        for r in SUBSTITUTION_NEGATIVE]


@pytest.mark.parametrize("build,steps", [(r[1], steps) for r, steps in DECLINES], ids=[r[0] for r, _ in DECLINES])
def test_routes_decline(build, steps):
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = build(pool, x)
    try:
        result = v.integrate(f, x)
    except v.IntegrationError as err:
        assert "$" not in str(err)
        return
    names = rules(result)
    if "alg_power_pullback" in names:  # the pullback keeps the steps of its integral in u = x^m
        names = names[names.index("alg_power_pullback") + 1:]
    assert not steps & set(names), rules(result)
    assert "$" not in str(result.value)
