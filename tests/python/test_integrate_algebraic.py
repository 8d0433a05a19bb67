"""integrate through the algebraic route: square roots of constant, linear,
quadratic and higher-degree radicands, roots of index 3 and more, and the
route's refusals. Every antiderivative is checked by differentiating it with
SymPy where the radicand is positive; generated families of random small
coefficients run against the same oracle."""
import random

import pytest
import sympy

import vantorel as v
import oracles
from oracles import to_sympy

X = sympy.Symbol("x")


@pytest.fixture(autouse=True)
def clean_context():
    yield
    while v.is_budget_active():
        v.pop_budget()


def rules(result):
    return [s["rule"] for s in result.steps]


def differentiates_back(F, f, points):
    oracles.differentiates_back(F, f, points, tolerance=1e-9, symbol=X, simplify_first=True)


POSITIVE = ["1/3", "7/5", "5/2", "4"]


def third(pool):
    return pool.rational(1, 3)


# Linear radicands are rational curves: once the genus-zero parametrisation
# exists it answers them first, so their rows accept its step list too.
GENUS0 = "algebraic_genus0_parametrize"

# (id, integrand builder, the step that must appear, the route's last step)
ROUTES = [
    ("quadratic_const", lambda p, x: v.sqrt(x**2 + 1), "alg_const_sqrt_quad", "algebraic_risch"),
    ("quadratic_linear_weight", lambda p, x: x * v.sqrt(x**2 + 2 * x + 2), "alg_linear_sqrt_quad", "algebraic_risch"),
    ("quadratic_reciprocal", lambda p, x: 1 / v.sqrt(x**2 + 4 * x + 8), "alg_j0_quad", "algebraic_risch"),
    ("quadratic_p_power", lambda p, x: (x**2 + 3) * v.sqrt(x**2 + 3), "alg_p_3_2_quad", "algebraic_risch"),
    ("linear_sqrt", lambda p, x: v.sqrt(3 * x + 1), "alg_poly_linear", "algebraic_risch"),
    ("linear_poly_weight", lambda p, x: x * v.sqrt(2 * x + 1), "alg_poly_linear", "algebraic_risch"),
    ("linear_power_weight", lambda p, x: 5 * (x + 2) ** 2 * v.sqrt(x + 2), "alg_rational_linear", "algebraic_risch"),
    ("constant_radicand", lambda p, x: v.sqrt(p.integer(2)) * x, "alg_sqrt_const", "algebraic_risch"),
    ("higher_degree_algebraic_part", lambda p, x: (5 * x**4 + 1) / (2 * v.sqrt(x**5 + x)),
     "alg_integral_part_sqrt", "algebraic_risch"),
    ("rule_engine_part", lambda p, x: x**2 + x * v.sqrt(x**2 + 1), "int_power_rule", "algebraic_risch"),
    ("cube_root", lambda p, x: x**2 * (x**3 + 1) ** third(p), None, "simple_radical_risch"),
    ("cube_root_reciprocal", lambda p, x: x / (x**2 + 1) ** third(p), None, "simple_radical_risch"),
    # Roots of linear radicands are the parametrisation's, first in the chain.
    ("cube_root_mixed_components", lambda p, x: x ** third(p) * (x ** p.rational(2, 3) + 1), None, GENUS0),
    ("fifth_root_linear", lambda p, x: x * (2 * x + 1) ** p.rational(3, 5), None, GENUS0),
    ("cube_root_not_squarefree", lambda p, x: (x**4 + x**3) ** third(p), None, "simple_radical_risch_general"),
]


LINEAR_STEPS = ("alg_poly_linear", "alg_rational_linear")


@pytest.mark.parametrize("build,step,last", [r[1:] for r in ROUTES], ids=[r[0] for r in ROUTES])
def test_routes(build, step, last):
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = build(pool, x)
    result = v.integrate(f, x)
    names = rules(result)
    if names[-1] != GENUS0 or step not in LINEAR_STEPS:
        assert names[-1] == last, names
        if step is not None:
            assert step in names, names
    differentiates_back(result.value, f, POSITIVE)


def test_closed_forms_are_the_expected_values():
    pool = v.ExprPool()
    x = pool.symbol("x")
    P = X**2 + 4 * X + 8
    F = to_sympy(v.integrate(1 / v.sqrt(x**2 + 4 * x + 8), x).value, {"x": X})
    assert sympy.simplify(F - sympy.log(2 * sympy.sqrt(P) + 2 * X + 4)) == 0
    G = to_sympy(v.integrate((5 * x**4 + 1) / (2 * v.sqrt(x**5 + x)), x).value, {"x": X})
    assert sympy.simplify(G - sympy.sqrt(X**5 + X)) == 0
    H = to_sympy(v.integrate(x / (x**2 + 1) ** pool.rational(1, 3), x).value, {"x": X})
    assert sympy.simplify(H - sympy.Rational(3, 4) * (X**2 + 1) ** sympy.Rational(2, 3)) == 0


def family_linear(rng, pool, x):
    k, a, b = rng.randint(0, 4), rng.randint(1, 5), rng.randint(-4, 4)
    return x**k * v.sqrt(a * x + b), f"{-b / a + 0.5}"


def family_quadratic_weight(rng, pool, x):
    a, b, c = rng.randint(1, 4), rng.randint(-3, 3), rng.randint(1, 5)
    B0, B1 = rng.randint(-3, 3), rng.randint(-3, 3)
    return (B0 + B1 * x) * v.sqrt(a * x**2 + b * x + c), None


def family_quadratic_power(rng, pool, x):
    a, b, c = rng.randint(1, 4), rng.randint(-3, 3), rng.randint(1, 5)
    P = a * x**2 + b * x + c
    return (v.sqrt(P) if rng.random() < 0.5 else 1 / v.sqrt(P)), None


def family_cube_root(rng, pool, x):
    a, b, m = rng.randint(1, 4), rng.randint(-3, 3), rng.choice([1, 2, 4, -1, -2])
    Q = rng.randint(1, 3) * x ** rng.randint(0, 3) + rng.randint(-2, 2)
    return Q * (a * x + b) ** pool.rational(m, 3), f"{-b / a + 0.5}"


@pytest.mark.parametrize("family", [family_linear, family_quadratic_weight, family_quadratic_power,
                                    family_cube_root])
def test_generated_families(family):
    rng = random.Random(family.__name__)
    for _ in range(6):
        pool = v.ExprPool()
        x = pool.symbol("x")
        f, left = family(rng, pool, x)
        result = v.integrate(f, x)
        start = float(left) if left else 0.5
        differentiates_back(result.value, f, [sympy.nsimplify(start + d) for d in (0.25, 1.5, 3.75)])


def refusal(build):
    pool = v.ExprPool()
    x = pool.symbol("x")
    with pytest.raises(v.IntegrationError) as info:
        v.integrate(build(pool, x), x)
    return info.value


REFUSALS = [
    (lambda p, x: v.sqrt(x) * v.sqrt(x + 1),
     "algebraic integrator requires exactly one sqrt(P(x)) generator; multiple or nested generators are not "
     "supported in v1.1"),
    (lambda p, x: v.sqrt(x + v.sqrt(x)), "radicand P is not a polynomial in the variable"),
    (lambda p, x: 1 / v.sqrt((x - 1) ** 2 * (x + 2)), "non-squarefree radicand at deg ≥ 3"),
    (lambda p, x: 1 / ((x**2 - 2) ** 2 * v.sqrt(x**3 + 1)),
     "residue divisor completeness could not be certified (a place over ∞ or an algebraic branch place is "
     "outside the enumerated scope) — no verdict is safe on a partial divisor"),
]


@pytest.mark.parametrize("build,text", REFUSALS)
def test_refusals(build, text):
    err = refusal(build)
    assert err.code == "E-INT-001"
    assert text in str(err)


def test_simple_radical_non_elementary_is_only_a_decline():
    # SymPy's antiderivative is hypergeometric; this route looks at no
    # logarithmic part, so it may not claim non-elementarity.
    err = refusal(lambda p, x: (x**3 + 1) ** p.rational(1, 3))
    assert err.code == "E-INT-001"
    assert "] integrate: not implemented: simple-radical route: " in str(err)
