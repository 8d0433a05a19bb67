"""integrate through the Risch dispatcher: exponentials of polynomials and
rational functions, radicals of one exponential, proofs of non-elementarity
(each confirmed by SymPy's risch_integrate) and undecided verdicts. Every
antiderivative is checked by differentiating it with SymPy."""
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
    while v.is_budget_active():
        v.pop_budget()


@pytest.fixture
def x():
    return v.ExprPool().symbol("x")


def rules(result):
    return [s["rule"] for s in result.steps]


def differentiates_back(F, f):
    oracles.differentiates_back(F, f, (sympy.Rational(3, 7), sympy.Rational(5, 4), sympy.Rational(9, 5)),
                                digits=40, tolerance=1e-30, symbol=X, simplify_first=True)


def third(e):
    return e ** Fraction(1, 3)


# (name, integrand, step names the answer records, SymPy form of a known antiderivative or None)
ELEMENTARY = [
    ("poly_coeff", lambda x: (2 * x**2 + 1) * v.exp(x**2), ["risch_exp_rde", "risch_exp"], X * sympy.exp(X**2)),
    ("poly_coeff_k2", lambda x: (4 * x**3 + 2 * x) * v.exp(2 * x**2), ["risch_exp_rde", "risch_exp"],
     X**2 * sympy.exp(2 * X**2)),
    ("rational_coeff", lambda x: (2 - 1 / x**2) * v.exp(x**2), ["risch_exp_rde_rational", "risch_exp"],
     sympy.exp(X**2) / X),
    ("poly_in_log", lambda x: (1 / x + 2 * x * v.log(x)) * v.exp(x**2), ["risch_exp_poly_in_log", "risch_exp"],
     sympy.log(X) * sympy.exp(X**2)),
    ("rational_eta", lambda x: (1 - 1 / x**2) * v.exp(x + 1 / x),
     ["risch_exp_rde_rational_eta_rational_coeff", "risch_exp_rational_eta"], sympy.exp(X + 1 / X)),
    ("rational_eta_poly_coeff", lambda x: (2 * x - 1) * v.exp(1 / x),
     ["risch_exp_rde_rational_eta", "risch_exp_rational_eta"], X**2 * sympy.exp(1 / X)),
    # Radicals over the level: one Risch equation per power of the radical.
    ("radical_sqrt", lambda x: v.exp(x) / v.sqrt(4 + v.exp(x)), ["risch_radical_over_transcendental"],
     2 * sympy.sqrt(4 + sympy.exp(X))),
    ("radical_cbrt", lambda x: v.exp(2 * x) * third(1 + v.exp(2 * x)), ["risch_radical_over_transcendental"],
     sympy.Rational(3, 8) * (1 + sympy.exp(2 * X)) ** sympy.Rational(4, 3)),
    # The answer needs logarithms outside the level: the substitution w = √(eˣ + 1).
    ("radical_subst", lambda x: v.sqrt(1 + v.exp(x)), ["risch_radical_over_exp_subst"], None),
    # θ^0 next to a component: the power 0 is ordinary integrand (was an
    # internal error of the polynomial solver).
    ("theta_power_zero", lambda x: v.exp(x**3) ** 0 + 3 * x**2 * v.exp(x**3), ["risch_exp_rde", "risch_exp"],
     X + sympy.exp(X**3)),
]


@pytest.mark.parametrize("name,build,steps,known", ELEMENTARY, ids=[c[0] for c in ELEMENTARY])
def test_elementary_integrands(x, name, build, steps, known):
    f = build(x)
    result = v.integrate(f, x)
    differentiates_back(result.value, f)
    assert all(s in rules(result) for s in steps), rules(result)
    # The same antiderivative up to a constant.
    if known is not None:
        assert sympy.simplify(sympy.diff(to_sympy(result.value, {"x": X}) - known, X)) == 0


def test_random_exponentials_of_polynomials(x):
    """(q′ + q·η′)·exp(η) for random polynomials q and η integrates to q·exp(η)."""
    rng = random.Random(48)
    for _ in range(12):
        q = sum(rng.randint(-5, 5) * x**i for i in range(rng.randint(0, 6))) + rng.randint(1, 4) * x ** 6
        eta = sum(rng.randint(-3, 3) * x**i for i in range(2)) + rng.choice([-2, 1, 3]) * x ** rng.randint(2, 4)
        f = (v.diff(q, x).value + q * v.diff(eta, x).value) * v.exp(eta)
        result = v.integrate(f, x)
        assert "risch_exp" in rules(result)
        differentiates_back(result.value, f)


def test_random_exponentials_of_rational_functions(x):
    """(q′ + q·η′)·exp(η) with η = a·x + b/x and q rational: elementary, found over Q(x)."""
    rng = random.Random(4848)
    for _ in range(8):
        q = (rng.randint(1, 5) * x**2 + rng.randint(-3, 3)) / (x + rng.randint(1, 4))
        eta = rng.randint(1, 3) * x + rng.choice([-2, -1, 1, 3]) / x
        f = (v.diff(q, x).value + q * v.diff(eta, x).value) * v.exp(eta)
        result = v.integrate(f, x)
        assert "risch_exp_rational_eta" in rules(result)
        differentiates_back(result.value, f)


# Proofs of non-elementarity; SymPy's Risch algorithm agrees on each.
NON_ELEMENTARY = [
    ("exp_cubic", lambda x: v.exp(x**3), sympy.exp(X**3)),
    ("exp_inverse_square", lambda x: v.exp(1 / x**2), sympy.exp(1 / X**2)),
    ("exp_square_over_x", lambda x: v.exp(x**2) / x, sympy.exp(X**2) / X),
    ("x_log_exp_square", lambda x: x * v.log(x) * v.exp(x**2), X * sympy.log(X) * sympy.exp(X**2)),
]


@pytest.mark.parametrize("name,build,oracle", NON_ELEMENTARY, ids=[c[0] for c in NON_ELEMENTARY])
def test_non_elementary_proofs(x, name, build, oracle):
    assert isinstance(risch_integrate(oracle, X), NonElementaryIntegral)
    with pytest.raises(v.IntegrationError) as info:
        v.integrate(build(x), x)
    assert info.value.code == "E-INT-004"


def test_undecided_is_never_a_proof(x):
    # exp(log x) is algebraic (it is x): no rational solution proves nothing.
    f = v.exp(v.log(x)) / x**2
    try:
        differentiates_back(v.integrate(f, x).value, f)
    except v.IntegrationError as e:
        assert e.code == "E-INT-001", str(e)
    # A pole beyond the ansatz cap, a coefficient outside Q(x), a transcendental η′.
    for f in (v.exp(x**2) / x**600, v.exp(x**2) * v.sin(x), v.exp(x**2) * v.exp(v.exp(x))):
        with pytest.raises(v.IntegrationError) as info:
            v.integrate(f, x)
        assert info.value.code == "E-INT-001", str(info.value)


def test_by_parts_still_answers_after_a_proof(x):
    """∫ eˣ·log x is not elementary, but by parts gives eˣ·log x − Ei(x)."""
    f = v.exp(x) * v.log(x)
    result = v.integrate(f, x)
    assert "Ei" in str(result.value)
    differentiates_back(result.value, f)


def test_mixed_tower_declines_with_its_generators(x):
    with pytest.raises(v.IntegrationError) as info:
        v.integrate(v.exp(x) * v.log(x) * v.sin(x), x)
    assert info.value.code == "E-INT-001"
    assert 'Risch: generators ["exp(x)", "log(x)"]' in str(info.value)


def test_step_budget_inside_the_logarithm_decomposition(x):
    v.push_budget(max_steps=1000)
    with pytest.raises(v.BudgetExceededError) as info:
        v.integrate(v.exp(x**2) * v.log(x) ** 100000000, x)
    assert info.value.code == "E-BUDGET-002"


def test_random_verdicts_agree_with_sympy(x):
    """c(x)·exp(η) for random rational c and η a quadratic, a·x + b/x or
    b·log(x) + x²: a proof (E-INT-004) only where SymPy's Risch algorithm
    finds the integral non-elementary; every other trial is built elementary,
    (q′ + q·η′)·exp(η), and must be answered with a result that
    differentiates back."""
    rng = random.Random(4807)

    def poly(var, degree):
        return sum(rng.randint(-3, 3) * var**i for i in range(degree + 1)) + var ** (degree + 1)

    for trial in range(16):
        num_deg, den_deg = rng.randint(0, 2), rng.randint(0, 1)
        c, cs = poly(x, num_deg) / poly(x, den_deg), poly(X, num_deg) / poly(X, den_deg)
        a, b = rng.randint(-3, 3), rng.choice([-2, -1, 1, 2])
        eta, etas = [(poly(x, 1), poly(X, 1)), (a * x + b / x, a * X + sympy.Integer(b) / X),
                     (b * v.log(x) + x**2, b * sympy.log(X) + X**2)][trial % 3]
        if trial % 2:
            f = (v.diff(c, x).value + c * v.diff(eta, x).value) * v.exp(eta)
            differentiates_back(v.integrate(f, x).value, f)
            continue
        f, fs = c * v.exp(eta), cs * sympy.exp(etas)
        try:
            result = v.integrate(f, x)
        except v.IntegrationError as e:
            if e.code == "E-INT-004":
                assert isinstance(risch_integrate(fs, X), NonElementaryIntegral), (fs, str(e))
            continue
        differentiates_back(result.value, f)
