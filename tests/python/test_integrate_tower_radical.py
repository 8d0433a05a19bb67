"""integrate with one radical over an exponential or logarithmic level: the
radical-over-transcendental route, the exponential-times-radical route and
the residue criterion. Antiderivatives are checked by differentiating them
with SymPy at points where the radicand is positive; the random families are
built as derivatives of known members of the field."""
import random
from fractions import Fraction

import pytest
import sympy

import vantorel as v
import oracles

X = sympy.Symbol("x", positive=True)
POINTS = (sympy.Rational(13, 10), sympy.Rational(21, 10), sympy.Rational(17, 5))


@pytest.fixture
def x():
    return v.ExprPool().symbol("x")


def rules(result):
    return [s["rule"] for s in result.steps]


def differentiates_back(F, f):
    oracles.differentiates_back(F, f, POINTS, digits=40, tolerance=1e-25, symbol=X)


# (name, integrand, step)
KNOWN = [
    ("exp2x_over_sqrt", lambda x: v.exp(2 * x) / v.sqrt(v.exp(2 * x) + 3), "risch_radical_over_transcendental"),
    ("sqrt_log_over_x", lambda x: v.sqrt(v.log(x)) / x, "risch_radical_over_transcendental"),
    ("cbrt_log_over_x", lambda x: v.log(x) ** Fraction(1, 3) / x, "risch_radical_over_transcendental"),
    ("exp_times_radical",
     lambda x: v.exp(x**2) * (2 * x * v.sqrt(v.exp(x) + 1) + v.exp(x) / (2 * v.sqrt(v.exp(x) + 1))),
     "risch_exp_times_radical_over_tower"),
    ("exp_times_root_of_exp", lambda x: (2 * x + Fraction(1, 2)) * v.exp(x**2) * v.sqrt(v.exp(x)),
     "risch_exp_times_radical_over_tower"),
]


@pytest.mark.parametrize("name,build,step", KNOWN, ids=[c[0] for c in KNOWN])
def test_known_integrands(x, name, build, step):
    f = build(x)
    result = v.integrate(f, x)
    differentiates_back(result.value, f)
    assert rules(result)[0] == step, rules(result)


# Shapes the two routes do not take: they pass on, and whatever the later
# tiers say, the radical routes never turn them into a non-elementary proof.
NOT_APPLICABLE = [
    ("sqrt_alone", lambda x: v.sqrt(v.exp(x) + 1)),
    ("two_radicals", lambda x: v.sqrt(v.exp(x) + 1) * (v.exp(x) + 1) ** Fraction(1, 3)),
    ("two_generators", lambda x: v.sqrt(v.exp(x) * v.log(x) + 1) * v.exp(x**2)),
    ("exp_of_non_polynomial", lambda x: v.exp(1 / x) * v.sqrt(v.exp(x) + 1)),
    ("no_solution_in_level", lambda x: v.exp(x**2) * v.sqrt(v.exp(x))),
]


@pytest.mark.parametrize("name,build", NOT_APPLICABLE, ids=[c[0] for c in NOT_APPLICABLE])
def test_not_applicable_never_non_elementary(x, name, build):
    f = build(x)
    try:
        result = v.integrate(f, x)
    except v.IntegrationError as e:
        assert "E-INT-004" not in str(e), str(e)
        return
    steps = rules(result)
    assert "risch_radical_over_transcendental" not in steps and "risch_exp_times_radical_over_tower" not in steps
    differentiates_back(result.value, f)


def test_residue_criterion_proves_non_elementary(x):
    # The residue at the pole e^x = −x is ±1/√(1 − x): not constant.
    with pytest.raises(v.IntegrationError) as e:
        v.integrate(v.sqrt(v.exp(x) + 1) / (v.exp(x) + x), x)
    assert "E-INT-004" in str(e.value) and "residue criterion" in str(e.value)
    # Constant residues (±1/√2 at e^x = 1): elementary, found by substitution.
    f = v.sqrt(v.exp(x) + 1) / (v.exp(x) - 1)
    differentiates_back(v.integrate(f, x).value, f)


def random_level_element(rng, theta, x):
    """A small w in Q(x)[θ] (polynomial in θ, constant or linear coefficients)."""
    w = 0
    for k in range(rng.randint(0, 2) + 1):
        c = Fraction(rng.randint(-3, 3), rng.randint(1, 3))
        if rng.random() < 0.3:
            c = c * x
        w = w + (c if k == 0 else c * theta**k)
    return w if w != 0 else 1 + theta


def radicand(rng, theta):
    a, b = rng.randint(1, 4), rng.randint(1, 3)
    return a + b * theta if rng.random() < 0.5 else a + b * theta + theta**2


@pytest.mark.parametrize("level", ["exp", "exp2", "log"])
def test_random_derivative_built_members(x, level):
    """f = d/dx(w·A^(j/n)), A linear or quadratic in the level's generator."""
    rng = random.Random({"exp": 531, "exp2": 532, "log": 533}[level])
    theta = {"exp": v.exp(x), "exp2": v.exp(2 * x), "log": v.log(x)}[level]
    for _ in range(5):
        w = random_level_element(rng, theta, x)
        A = radicand(rng, theta) if level != "log" else rng.randint(1, 3) + theta
        n = rng.choice([2, 3])
        # j < n: w itself is the unknown of the power-j equation, whose
        # ansatz reaches θ-degree 3.
        j = rng.randint(1, n - 1)
        F0 = w * A ** Fraction(j, n)
        f = v.diff(F0, x).value
        result = v.integrate(f, x)
        differentiates_back(result.value, f)
        assert rules(result)[0] == "risch_radical_over_transcendental", (str(f), rules(result))


def test_random_exp_times_radical(x):
    """f = d/dx(exp(η)·w·A^(1/2)) with η a polynomial and A over e^x."""
    rng = random.Random(534)
    theta = v.exp(x)
    for _ in range(4):
        eta = rng.choice([1, -1, 2]) * x**2 + rng.randint(-2, 2) * x
        w = rng.randint(1, 3) + rng.randint(0, 2) * x
        A = rng.randint(1, 4) + rng.randint(1, 3) * theta
        f = v.diff(v.exp(eta) * w * v.sqrt(A), x).value
        result = v.integrate(f, x)
        differentiates_back(result.value, f)
        assert "risch_exp_times_radical_over_tower" in rules(result), (str(f), rules(result))
