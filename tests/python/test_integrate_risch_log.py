"""integrate through the Risch logarithmic case, the nested-exponential case
and the number-field coefficient routes. Every antiderivative is checked by
differentiating it with SymPy; a proof of non-elementarity (E-INT-004) is
asserted only where SymPy's Risch algorithm (or, for coefficients with
constant radicals, SymPy's answer in erf, Ei or the dilogarithm) agrees."""
import random
from fractions import Fraction

import pytest
import sympy
from sympy.integrals.risch import NonElementaryIntegral, risch_integrate

import vantorel as v
import oracles
from oracles import to_sympy

X = sympy.Symbol("x")


@pytest.fixture(autouse=True)
def clean_context():
    yield
    v.clear_cancel()
    while v.is_budget_active():
        v.pop_budget()


@pytest.fixture
def px():
    pool = v.ExprPool()
    return pool, pool.symbol("x")


def rules(result):
    return [s["rule"] for s in result.steps]


def differentiates_back(F, f):
    oracles.differentiates_back(F, f, (sympy.Rational(13, 7), sympy.Rational(9, 4), sympy.Rational(17, 5)),
                                digits=40, tolerance=1e-25, symbol=X)


def root(pool, n, q=2):
    return v.sqrt(pool.integer(n)) if q == 2 else pool.integer(n) ** Fraction(1, q)


# (name, builder(pool, x), a step name the answer records or None, SymPy form of a known antiderivative or None)
ELEMENTARY = [
    ("x3_log2", lambda p, x: x**3 * v.log(x) ** 2, "risch_log_ibp", None),
    ("log_over_x2", lambda p, x: v.log(x) / x**2, "risch_log_ibp", None),
    ("log_over_x", lambda p, x: v.log(x) ** 3 / x, "risch_log_deriv_poly", sympy.log(X) ** 4 / 4),
    ("mixed_split", lambda p, x: (1 / x + x) * v.log(x), None, None),
    ("log_of_quadratic", lambda p, x: (2 * x + 1) * v.log(x**2 + x + 1), "risch_log_ibp", None),
    # The lower coefficient −2u′ + 2u′/u hides a multiple of θ′ = u′/u in a
    # product: its integral −2u + 2θ raises the degree instead.
    ("log_of_quadratic_squared", lambda p, x: (2 * x + 1) * v.log(x**2 + x + 1) ** 2, "risch_log_ibp", None),
    ("log_over_x_x_plus_1", lambda p, x: v.log(x) / (x * (x + 1)), "risch_log_ibp", None),
    ("nested_v1", lambda p, x: v.exp(x) * v.exp(v.exp(x)), "risch_exp_nested_v1", sympy.exp(sympy.exp(X))),
    ("lower_tower", lambda p, x: v.exp(x) ** 3 * v.exp(v.exp(x)), "risch_exp_lower_tower",
     (sympy.exp(2 * X) - 2 * sympy.exp(X) + 2) * sympy.exp(sympy.exp(X))),
    ("lower_tower_negative", lambda p, x: (v.exp(x) - 1 / v.exp(x)) * v.exp(v.exp(x) + v.exp(-x)),
     None, None),
    ("sqrt5", lambda p, x: (root(p, 5) * x + 2 * x) * v.exp(x**2), "risch_exp_rde_algebraic",
     (2 + sympy.sqrt(5)) / 2 * sympy.exp(X**2)),
    ("sqrt2_sqrt3", lambda p, x: (root(p, 2) * x + root(p, 3) * x) * v.exp(x**2), "risch_exp_rde_algebraic_ext",
     (sympy.sqrt(2) + sympy.sqrt(3)) / 2 * sympy.exp(X**2)),
    ("cbrt2", lambda p, x: (2 * root(p, 2, 3) * x**2 + root(p, 2, 3) + 2 * x) * v.exp(x**2),
     "risch_exp_rde_algebraic_ext", (sympy.cbrt(2) * X + 1) * sympy.exp(X**2)),
    ("sqrt2_rational", lambda p, x: (2 * x / (x - root(p, 2)) - 1 / (x - root(p, 2)) ** 2) * v.exp(x**2),
     "risch_exp_rde_algebraic_rational", sympy.exp(X**2) / (X - sympy.sqrt(2))),
    ("k_log_rational_part", lambda p, x: -v.log(x) / (x - root(p, 2)) ** 2, "risch_log_ibp", None),
]


@pytest.mark.parametrize("name,build,step,known", ELEMENTARY, ids=[c[0] for c in ELEMENTARY])
def test_elementary_integrands(px, name, build, step, known):
    pool, x = px
    f = build(pool, x)
    result = v.integrate(f, x)
    differentiates_back(result.value, f)
    if step:
        assert step in rules(result), rules(result)
    if known is not None:
        assert sympy.simplify(sympy.diff(to_sympy(result.value, {"x": X}) - known, X)) == 0


def test_dilogarithm_after_the_pole_test(px):
    """log(x)/(x − √2): the pole test proves the polynomial part non-elementary
    and the special-function fallback answers with the dilogarithm."""
    pool, x = px
    f = v.log(x) / (x - root(pool, 2))
    result = v.integrate(f, x)
    assert "dilog(" in str(result.value)
    differentiates_back(result.value, f)


NON_ELEMENTARY = [
    ("exp_exp", lambda p, x: v.exp(v.exp(x)), sympy.exp(sympy.exp(X))),
    ("simple_pole", lambda p, x: v.exp(v.exp(x)) / (2 + v.exp(x)), sympy.exp(sympy.exp(X)) / (2 + sympy.exp(X))),
]


@pytest.mark.parametrize("name,build,oracle", NON_ELEMENTARY, ids=[c[0] for c in NON_ELEMENTARY])
def test_non_elementary_proofs(px, name, build, oracle):
    pool, x = px
    assert isinstance(risch_integrate(oracle, X), NonElementaryIntegral)
    with pytest.raises(v.IntegrationError) as info:
        v.integrate(build(pool, x), x)
    assert info.value.code == "E-INT-004"


def test_number_field_proof_agrees_with_sympy(px):
    """(√2·x + 1)·exp(x²): SymPy's answer needs erf; ours is a proof."""
    pool, x = px
    answer = sympy.integrate((sympy.sqrt(2) * X + 1) * sympy.exp(X**2), X)
    assert answer.has(sympy.erfi) or answer.has(sympy.erf)
    with pytest.raises(v.IntegrationError) as info:
        v.integrate((root(pool, 2) * x + 1) * v.exp(x**2), x)
    assert info.value.code == "E-INT-004"


def never_a_proof(f, x):
    """An answer that differentiates back, or an undecided verdict; never E-INT-004."""
    try:
        result = v.integrate(f, x)
    except v.IntegrationError as e:
        assert e.code != "E-INT-004", str(e)
        return None
    differentiates_back(result.value, f)
    return result


def test_mended_rows_are_never_proofs(px):
    pool, x = px
    # e^(3x) = (eˣ)³ (the answer is (e^(2x) − 2eˣ + 2)·exp(eˣ)); e^(x/2) is
    # free of the node eˣ but not in Q(x).
    assert "risch_exp_lower_tower" in rules(never_a_proof(v.exp(v.exp(x)) * v.exp(3 * x), x))
    never_a_proof(v.exp(v.exp(x)) * v.exp(x / 2), x)
    # Reducible fields: √8 with √2 (the integral is √2·exp(x²)), 4^(1/4) = √2.
    s2, s8 = root(pool, 2), root(pool, 8)
    never_a_proof((s8 - 2 * s2 + 2 * s2 * x) * v.exp(x**2), x)
    never_a_proof((root(pool, 4, 4) * x + x) * v.exp(x**2), x)
    never_a_proof((root(pool, 8, 6) * x + 1) * v.exp(x**2), x)


def test_budget_stops_in_the_number_field_are_not_proofs(px):
    """The integrand is elementary (g′ + 2x·g)·exp(x²) with g rational over
    Q(√2): a step budget that runs out anywhere, the number-field solver of
    the rational route included, gives a budget stop or an undecided verdict,
    never a proof."""
    pool, x = px
    s2 = root(pool, 2)
    den = 1
    for i in range(1, 6):
        den = den * (x + i * s2)
    g = (s2 * x + 1) / den
    f = (v.diff(g, x).value + 2 * x * g) * v.exp(x**2)
    assert "risch_exp_rde_algebraic_rational" in rules(v.integrate(f, x))
    # Every limit from the first gates to past the solver's gcds.
    for steps in range(40, 120, 2):
        v.push_budget(max_steps=steps)
        try:
            v.integrate(f, x)
        except v.BudgetExceededError:
            pass
        except v.IntegrationError as e:
            assert e.code != "E-INT-004", (steps, str(e))
        finally:
            v.pop_budget()
    v.request_cancel()
    with pytest.raises(v.BudgetExceededError) as info:
        v.integrate(f, x)
    assert info.value.code == "E-BUDGET-003"


def test_random_number_field_coefficients(px):
    """(√n·q′ + 2x·√n·q)·exp(x²) and its sum with another radical integrate
    to √n·q·exp(x²)."""
    pool, x = px
    rng = random.Random(51)
    for trial in range(8):
        q = sum(rng.randint(-4, 4) * x**i for i in range(rng.randint(1, 5))) + x**5
        r = root(pool, rng.choice([2, 3, 5, 7])) if trial % 2 else root(pool, 2) + root(pool, 3)
        f = (r * v.diff(q, x).value + 2 * x * r * q + x * rng.randint(1, 3) * 2) * v.exp(x**2)
        result = v.integrate(f, x)
        differentiates_back(result.value, f)


def test_random_polynomials_in_a_logarithm(px):
    pool, x = px
    rng = random.Random(5151)
    for _ in range(8):
        f = 0
        for k in range(rng.randint(1, 3) + 1):
            f = f + sum(rng.randint(-3, 3) * x**i for i in range(3)) * v.log(x) ** k
        f = f + rng.randint(1, 3) * x * v.log(x) ** 3
        differentiates_back(v.integrate(f, x).value, f)
