"""integrate with algebraic functions inside the exponential case: exp of an
algebraic function, and coefficients in a radical, a compositum of two
square roots or a nested square root. Every antiderivative is checked by
differentiating it with SymPy; non-elementary verdicts are given only where
SymPy, after substituting u = the radical, needs Ei, erf or an incomplete
gamma function."""
import random
from fractions import Fraction

import pytest
import sympy

import vantorel as v
import oracles
from oracles import from_sympy

X = sympy.Symbol("x", positive=True)
U = sympy.Symbol("u", positive=True)
NON_ELEMENTARY = (sympy.Ei, sympy.erf, sympy.erfi, sympy.uppergamma, sympy.lowergamma, sympy.expint)


@pytest.fixture
def pool():
    return v.ExprPool()


def rules(result):
    return [s["rule"] for s in result.steps]


def differentiates_back(F, f):
    oracles.differentiates_back(F, f, (sympy.Rational(3, 7), sympy.Rational(5, 4), sympy.Rational(9, 5), 3),
                                digits=40, tolerance=1e-25, symbol=X)


def sx(x):
    return v.sqrt(x)


def cb(e):
    return e ** Fraction(1, 3)


# (name, integrand, the step that must be recorded)
ELEMENTARY = [
    ("exp_sqrt", lambda x: v.exp(sx(x)), "risch_exp_of_algebraic"),
    ("exp_sqrt_times", lambda x: v.exp(sx(x)) * (1 + sx(x) / 2), "risch_exp_of_algebraic"),
    ("exp_cbrt", lambda x: v.exp(cb(x)) / x ** Fraction(2, 3), "risch_exp_of_algebraic"),
    ("sqrt_coeff", lambda x: (sx(x) + 1 / (2 * sx(x))) * v.exp(x), "risch_exp_sqrt_poly"),
    ("radical_coeff", lambda x: (cb(x) + x ** Fraction(-2, 3) / 3) * v.exp(x), "risch_exp_radical_poly"),
    ("compositum_coeff",
     lambda x: (sx(x) - v.sqrt(x + 2) + 1 / (2 * sx(x)) - 1 / (2 * v.sqrt(x + 2))) * v.exp(x),
     "risch_exp_compositum_poly"),
    ("nested_coeff",
     lambda x: (v.sqrt(x + sx(x)) + (1 + 1 / (2 * sx(x))) / (2 * v.sqrt(x + sx(x)))) * v.exp(x),
     "risch_exp_nested_radical_poly"),
]


@pytest.mark.parametrize("name,build,step", ELEMENTARY, ids=[c[0] for c in ELEMENTARY])
def test_elementary(pool, name, build, step):
    x = pool.symbol("x")
    f = build(x)
    result = v.integrate(f, x)
    differentiates_back(result.value, f)
    assert step in rules(result), rules(result)


# (name, integrand, its form after u = radical, x = φ(u), for SymPy)
NON_ELEMENTARY_ROWS = [
    ("exp_sqrt_over_x32", lambda x: v.exp(sx(x)) / x ** Fraction(3, 2), sympy.exp(U) / U**3 * 2 * U),
    ("exp_sqrt_over_x", lambda x: v.exp(sx(x)) / x, sympy.exp(U) / U**2 * 2 * U),
    ("cbrt_times_exp_x2", lambda x: cb(x) * v.exp(x**2), U * sympy.exp(U**6) * 3 * U**2),
    ("sqrt_times_exp_x2", lambda x: sx(x) * v.exp(x**2), U * sympy.exp(U**4) * 2 * U),
]


@pytest.mark.parametrize("name,build,substituted", NON_ELEMENTARY_ROWS, ids=[c[0] for c in NON_ELEMENTARY_ROWS])
def test_non_elementary(pool, name, build, substituted):
    assert sympy.integrate(substituted, U).has(*NON_ELEMENTARY)
    x = pool.symbol("x")
    with pytest.raises(v.IntegrationError) as info:
        v.integrate(build(x), x)
    assert "E-INT-004" in str(info.value)


# Undecided, never a proof: fields whose defining polynomial may factor
# (√(4x) = 2√x; a² − b = x² in the nested radical), the square radicand
# √(x²) = ±x, and a radical index past the cap.
UNDECIDED = [
    ("compositum_flag", lambda x: (sx(x) + v.sqrt(4 * x)) * v.exp(x)),
    ("nested_flag", lambda x: v.sqrt(x + 1 + v.sqrt(2 * x + 1)) * v.exp(x)),
    ("square_radicand", lambda x: (1 - v.sqrt(x**2) / x) * v.exp(x**2)),
    ("index_cap", lambda x: x ** Fraction(1, 17) * v.exp(x**2)),
]


@pytest.mark.parametrize("name,build", UNDECIDED, ids=[c[0] for c in UNDECIDED])
def test_undecided(pool, name, build):
    x = pool.symbol("x")
    with pytest.raises(v.IntegrationError) as info:
        v.integrate(build(x), x)
    assert "E-INT-001" in str(info.value), str(info.value)


def random_element(rng, radical):
    """a + b·r (+ c·r² for a cube root) with small rational function coefficients."""
    def coeff():
        num = rng.randint(-3, 3) + rng.randint(-2, 2) * X
        return num / (X + rng.randint(1, 3)) if rng.random() < 0.3 else num
    terms = [coeff(), coeff() * radical]
    if radical == sympy.cbrt(X):
        terms.append(coeff() * radical**2)
    return sum(terms)


FAMILIES = [("sqrt", sympy.sqrt(X)), ("cbrt", sympy.cbrt(X))]


@pytest.mark.parametrize("name,radical", FAMILIES, ids=[f[0] for f in FAMILIES])
def test_random_exp_of_algebraic(pool, name, radical):
    """R·exp(β) = d/dx(w·exp(β)) for random w, β in Q(x)(radical)."""
    rng = random.Random(52 + len(name))
    x = pool.symbol("x")
    solved = 0
    for _ in range(6):
        w = random_element(rng, radical)
        beta = rng.randint(-2, 2) * X + rng.choice([1, -1, 2]) * radical
        R = sympy.together(sympy.diff(w, X) + sympy.diff(beta, X) * w)
        f = from_sympy(pool, R, {"x": x}) * v.exp(from_sympy(pool, beta, {"x": x}))
        result = v.integrate(f, x)
        differentiates_back(result.value, f)
        solved += "risch_exp_of_algebraic" in rules(result)
    assert solved >= 4


COEFF_FAMILIES = [
    ("sqrt", lambda: sympy.sqrt(X), "risch_exp_sqrt_poly"),
    ("cbrt", lambda: sympy.cbrt(X + 1), "risch_exp_radical_poly"),
    ("compositum", lambda: sympy.sqrt(X) + sympy.sqrt(X + 3), "risch_exp_compositum_poly"),
    ("nested", lambda: sympy.sqrt(X + sympy.sqrt(X)), "risch_exp_nested_radical_poly"),
]


@pytest.mark.parametrize("name,radical,step", COEFF_FAMILIES, ids=[f[0] for f in COEFF_FAMILIES])
def test_random_coefficients(pool, name, radical, step):
    """c·e^(k·x) with c = w′ + k·w for random w over the extension."""
    rng = random.Random(520 + len(name))
    x = pool.symbol("x")
    for _ in range(3):
        k = rng.choice([1, 2, -1])
        w = (rng.randint(1, 3) + rng.randint(-2, 2) * X) * radical() + rng.randint(-2, 2)
        c = sympy.diff(w, X) + k * w
        f = from_sympy(pool, c, {"x": x}) * v.exp(k * x)
        result = v.integrate(f, x)
        differentiates_back(result.value, f)
        assert step in rules(result), (str(f), rules(result))


def test_verdicts_agree_with_risch_after_substitution(pool):
    """Random R·exp(β) with R, β in Q(x)(x^(1/k)), k = 2, 3: after x = u^k the
    integrand is rational in u times exp of a polynomial, which SymPy's
    risch_integrate decides. A proof here must match a proof there, and an
    antiderivative an elementary integral."""
    from sympy.integrals.risch import NonElementaryIntegral, risch_integrate

    rng = random.Random(7)
    x = pool.symbol("x")
    seen = set()
    for _ in range(24):
        k = rng.choice([2, 3])
        a = X ** sympy.Rational(1, k)
        beta = rng.choice([1, -1, 2]) * a + rng.randint(-1, 1) * X
        R = (rng.randint(-2, 2) + rng.randint(-2, 2) * a + rng.randint(0, 1) * X) / rng.choice(
            [1, X, X + 1, a + 1, X**2 + 1, a])
        if R == 0:
            continue
        substituted = sympy.powsimp(sympy.powdenest((R * sympy.exp(beta)).subs(X, U**k) * k * U ** (k - 1),
                                                    force=True), force=True)
        reference = risch_integrate(substituted, U)
        non_elementary = reference.has(NonElementaryIntegral)
        f = from_sympy(pool, R, {"x": x}) * v.exp(from_sympy(pool, beta, {"x": x}))
        try:
            differentiates_back(v.integrate(f, x).value, f)
            ours = "antiderivative"
        except v.IntegrationError as e:
            ours = "proof" if "E-INT-004" in str(e) else "undecided"
        assert (non_elementary, ours) not in {(True, "antiderivative"), (False, "proof")}, (str(R), str(beta))
        seen.add((non_elementary, ours))
    assert {(True, "proof"), (False, "antiderivative")} <= seen
