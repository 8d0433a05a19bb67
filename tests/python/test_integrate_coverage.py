"""Textbook integrands of the classes the rewrites and routes open up:
exponents free of x, rational functions with parameters, products of
exponentials and constant powers, hyperbolic functions, trigonometric
quotients, rational functions of eˣ, several roots of one linear radicand
and root sums with expressible roots. Each class is a generated family with
random coefficients; every member must integrate, and the answer is
differentiated back with SymPy at random points and random parameter values."""
import random

import pytest
import sympy

import vantorel as v
from oracles import to_sympy

X, A, B = sympy.symbols("x a b")


def q(pool, rng, lo=1, hi=5):
    return pool.integer(rng.choice([-1, 1]) * rng.randint(lo, hi))


def pos(pool, rng, hi=5):
    return pool.integer(rng.randint(1, hi))


def exponents(pool, x, a, rng):
    c = rng.choice([v.sqrt(pool.integer(rng.choice([2, 3, 5]))), a, a / 2, a + pool.rational(1, 3)])
    return (pos(pool, rng) * x + q(pool, rng)) ** c * q(pool, rng)


def parameters(pool, x, a, rng):
    k = rng.randint(1, 4)
    return rng.choice([
        1 / (a**2 + b_sym(pool) ** 2 * x**2),
        pos(pool, rng) / ((x - a) * (x - pos(pool, rng) * b_sym(pool))),
        1 / (x**2 - k * a**2),
        1 / (k * x**2 + a**2),
        x / (a + b_sym(pool) * x**2),
        (pos(pool, rng) * x + q(pool, rng)) / ((x - a) * (x + pos(pool, rng) * b_sym(pool))),
        # g(a·x): integrated in u = a·x.
        v.tanh(a * x), v.cos(k * a * x) ** 2, v.exp(a * x) / (1 + v.exp(2 * a * x)),
        x**a * v.log(x), v.exp(a * x) * v.sin(b_sym(pool) * x), 1 / (x**2 + 2 * a * x + a**2 + b_sym(pool) ** 2),
    ])


def b_sym(pool):
    return pool.symbol("b")


def exp_products(pool, x, a, rng):
    c = pool.integer(rng.choice([2, 3, 5, 7]))
    return rng.choice([
        v.exp(pos(pool, rng) * x) * v.exp(a * x),
        c**x * v.cos(pos(pool, rng) * x),
        c**x * x ** rng.randint(1, 3),
        c**x * v.exp(q(pool, rng) * x),
        c ** (pos(pool, rng) * x + q(pool, rng)),
    ])


def hyperbolic(pool, x, a, rng):
    k = pos(pool, rng, 3)
    return rng.choice([
        v.tanh(k * x), 1 / v.cosh(k * x), 1 / v.sinh(k * x), x * v.cosh(x) ** 2 / v.sinh(x) ** 2,
        v.sinh(k * x) ** rng.randint(2, 4), v.cosh(k * x) ** rng.randint(2, 3) * v.sinh(x), v.tanh(x) ** 2,
    ])


def trig_quotients(pool, x, a, rng):
    m, n = rng.randint(1, 4), rng.randint(1, 5)
    return rng.choice([
        v.tan(x) ** m / v.cos(x) ** n, v.sin(x) / v.cos(2 * x), v.sin(x) ** m / v.cos(x) ** n,
        v.cos(x) ** m / v.sin(x) ** n, v.sin(2 * x) / (pos(pool, rng) + v.cos(x)),
    ])


def exp_rational(pool, x, a, rng):
    p, r = pos(pool, rng), pos(pool, rng)
    return rng.choice([
        v.exp(x) / (p * v.exp(2 * x) + r), 1 / (p + v.exp(x)) ** 2, v.exp(2 * x) / (v.exp(x) + r),
        1 / (p * v.exp(x) + r * v.exp(-x)), (v.exp(3 * x) - p) / (v.exp(x) + r),
        # With parameters: u = eˣ and the rule engine's parametric fractions.
        v.exp(x) / (v.exp(2 * x) + a**2), p / (a + b_sym(pool) * v.exp(x)), v.exp(2 * x) / (v.exp(x) + a),
    ])


def rational_parametric(pool, x, a, rng):
    # Repeated factors and improper fractions over Q(a, b): Hermite reduction
    # and the polynomial part with parameter coefficients.
    b, k, n = b_sym(pool), pos(pool, rng, 3), rng.randint(2, 4)
    return rng.choice([
        q(pool, rng) / (x**2 * (x + k * a)), (pos(pool, rng) * x**2 + q(pool, rng)) / (x + a),
        x**3 / (x**2 + k * a), q(pool, rng) / (x + k * a) ** n,
        (pos(pool, rng) * x + q(pool, rng)) / ((x - a) ** 2 * (x + k * b)),
        x ** rng.randint(0, 4) / (x + a) ** rng.randint(1, 3), 1 / (x * (x + a) ** 2 * (x + k * b)),
        (x + q(pool, rng)) / (x**2 + k * a**2) ** 2, x / (x**2 + a) ** n, (x**2 + b) / (x - a) ** 3,
        1 / (a * x + b) ** n * x, 1 / (x**2 - (a + b) * x + a * b) ** 2,
    ])


def exp_rational_parametric(pool, x, a, rng):
    # Rational functions of eˣ with parametric roots, repeated ones included.
    b, E, k, p = b_sym(pool), v.exp, pos(pool, rng, 3), pos(pool, rng)
    return rng.choice([
        E(x) / ((E(x) - a) * (E(x) - b)), p * E(x) / (E(x) + a) ** 2, E(2 * x) / ((E(x) + a) * (E(x) + k * b)),
        1 / ((E(x) + a) * (E(x) - b)), E(x) / ((E(x) - a) ** 2 * (E(x) + b)), E(k * x) / (E(k * x) + a) ** 2,
        1 / (E(x) + k * a) ** 2,
    ])


def several_radicals(pool, x, a, rng):
    m, n = rng.choice([(2, 3), (3, 2), (2, 4), (4, 2), (3, 6)])
    s = pos(pool, rng, 3) * x + pos(pool, rng, 3)
    return rng.choice([
        s ** pool.rational(1, m) / (1 + s ** pool.rational(1, n)),
        1 / (s ** pool.rational(1, m) + s ** pool.rational(1, n)),
        x / (1 + s ** pool.rational(1, m)) * s ** pool.rational(1, n),
    ])


def root_sums(pool, x, a, rng):
    k = pool.integer(rng.randint(1, 3))
    return rng.choice([1 / (x**4 + k**4), x**2 / (x**4 + 4 * k**4), 1 / (x**4 + k**2 * x**2 + k**4), x / (x**4 + 1)])


FAMILIES = {
    "exponents": exponents, "parameters": parameters, "exp_products": exp_products, "hyperbolic": hyperbolic,
    "trig_quotients": trig_quotients, "exp_rational": exp_rational, "several_radicals": several_radicals,
    "root_sums": root_sums, "rational_parametric": rational_parametric,
    "exp_rational_parametric": exp_rational_parametric,
}


def stated(conditions):
    """The recorded side conditions as (SymPy expression, "≠" or ">")."""
    out = []
    for c in conditions:
        for op in (" ≠ 0", " > 0"):
            if c.endswith(op):
                out.append((sympy.sympify(c[: -len(op)].replace("^", "**"), locals={"a": A, "b": B, "x": X}), op[1]))
    return out


def holds(conditions, at):
    for e, op in conditions:
        value = e.subs(at)
        if (op == "≠" and value == 0) or (op == ">" and value.is_number and not value > 0):
            return False
    return True


def assert_differentiates_back(F, f, rng, *, positive_x, conditions=()):
    """d/dx F = f at random points and parameter values where the answer's
    recorded conditions hold (an assignment they exclude is redrawn)."""
    sF, sf = to_sympy(F, {"x": X, "a": A, "b": B}), to_sympy(f, {"x": X, "a": A, "b": B})
    assert not sF.has(sympy.Function("RootSum")), str(F)
    residual = sympy.diff(sF, X) - sf
    needed = stated(conditions)
    checked = 0
    for _ in range(24):
        at = {X: sympy.Rational(2 * rng.randint(3, 40) + 1, 34) * (1 if positive_x or rng.random() < 0.5 else -1),
              A: sympy.Rational(rng.randint(5, 40), 13), B: sympy.Rational(rng.randint(5, 40), 11)}
        if needed and rng.random() < 0.5:  # parameters of either sign where the answer allows them
            at[A], at[B] = -at[A], at[B] * rng.choice([-1, 1])
        if not holds(needed, at):
            continue
        scale = complex(sf.subs(at).evalf(30))
        if scale != scale:  # a pole or branch point of f itself
            continue
        value = complex(residual.subs(at).evalf(30))
        assert abs(value) < 1e-18 * (1 + abs(scale)), (str(F), str(f), at, value)
        checked += 1
        if checked == 3:
            return
    raise AssertionError(f"no point to check {f}")


@pytest.mark.parametrize("name", sorted(FAMILIES))
def test_generated_family_integrates_and_differentiates_back(name):
    rng = random.Random(sum(map(ord, name)))
    pool = v.ExprPool()
    x, a = pool.symbol("x"), pool.symbol("a")
    for _ in range(8):
        f = FAMILIES[name](pool, x, a, rng)
        r = v.integrate(f, x)
        assert_differentiates_back(r.value, f, rng, positive_x=name in ("exponents", "several_radicals"),
                                   conditions=conditions(r))


def conditions(result):
    return {c for step in result.steps for c in step["side_conditions"]}


def test_parameter_values_that_break_a_formula_are_excluded_by_its_conditions():
    # At b = −a, a = b, a = 0 the partial fractions over Q(a, b) change
    # shape: the general formula has no value there, and one of its
    # recorded conditions is violated exactly there.
    pool = v.ExprPool()
    x, a, b = pool.symbol("x"), pool.symbol("a"), pool.symbol("b")
    E = v.exp
    cases = [
        (x / ((x - a) ** 2 * (x + b)), {B: -A}),
        (1 / (x**2 * (x + a)), {A: 0}),
        (E(x) / ((E(x) - a) * (E(x) - b)), {B: A}),
        (1 / ((x - a) ** 2 * (x - b) ** 2), {B: A}),
        (1 / (a * x + b) ** 3, {A: 0}),
    ]
    for f, degenerate in cases:
        r = v.integrate(f, x)
        F = to_sympy(r.value, {"x": X, "a": A, "b": B})
        assert not holds(stated(conditions(r)), degenerate), (str(f), conditions(r))
        at = {X: sympy.Rational(7, 3), A: sympy.Rational(5, 2), B: sympy.Rational(-3, 7)}
        at.update({k: sympy.sympify(e).subs(at) for k, e in degenerate.items()})
        value = F.subs(at)
        assert value.has(sympy.zoo, sympy.nan) or not value.is_finite, (str(f), value)


def test_sign_of_a_parametric_quadratic_decides_the_answer():
    pool = v.ExprPool()
    x, a = pool.symbol("x"), pool.symbol("a")
    p = pool.symbol("p", "positive")
    # No arctangent needed: answered for either sign of a.
    assert "atan" not in str(v.integrate(x**3 / (x**2 + a), x).value)
    # An arctangent for p > 0; for a of unknown sign a logarithm or an
    # arctangent, so the repeated factor is answered only under a stated sign.
    assert "atan" in str(v.integrate(1 / (x**2 + p) ** 2, x).value)
    assert "a > 0" in conditions(v.integrate(1 / (x**2 + a) ** 2, x))


def test_every_route_states_the_parameters_it_divides_by():
    # Linear arguments through the rule table, the substitution search and the
    # trigonometric rewrite: each answer divides by a parameter expression and
    # holds only where it is not zero, whichever route produced it.
    pool = v.ExprPool()
    x, a = pool.symbol("x"), pool.symbol("a")
    cases = [
        (v.exp((a + 3) * x), "(a + 3) ≠ 0"),
        (v.cosh(a * x), "a ≠ 0"),
        (v.sin(a * x), "a ≠ 0"),
        (v.cos(a * x + 1) * v.sin(a * x + 1) ** 2, "a ≠ 0"),
    ]
    for f, needed in cases:
        assert needed in conditions(v.integrate(f, x)), f
    # A positive parameter needs no condition.
    ap = pool.symbol("ap", v.Domain.Positive)
    assert conditions(v.integrate(v.sin(ap * x), x)) == set()


def test_answers_record_the_conditions_they_need():
    pool = v.ExprPool()
    x, a, b = pool.symbol("x"), pool.symbol("a"), pool.symbol("b")
    # x^a: the power rule needs a ≠ −1 (∫ x^(−1) is a logarithm).
    assert "(a + 1) ≠ 0" in conditions(v.integrate(x**a, x))
    # A known exponent needs none.
    assert conditions(v.integrate(x ** v.sqrt(pool.integer(3)), x)) == set()
    # The arctangent of 1/(a² + b²x²) holds where b ≠ 0 and ab ≠ 0.
    assert len(conditions(v.integrate(1 / (a**2 + b**2 * x**2), x))) == 2
    # Distinct roots for the partial fractions of 1/((x − a)(x − b)).
    assert any("≠ 0" in c for c in conditions(v.integrate(1 / ((x - a) * (x - b)), x)))


def test_parameter_of_unknown_sign_is_answered_under_that_sign():
    # 1/(x² + a): an arctangent or a logarithm as a is positive or negative;
    # the answer states the sign it took, a known sign needs no statement.
    pool = v.ExprPool()
    x, a = pool.symbol("x"), pool.symbol("a")
    r = v.integrate(1 / (x**2 + a), x)
    assert "atan" in str(r.value) and "a > 0" in conditions(r)
    b = pool.symbol("b", "positive")
    r = v.integrate(1 / (x**2 + b), x)
    assert "atan" in str(r.value) and not any(c.endswith("> 0") for c in conditions(r))


def test_root_sum_with_roots_beyond_square_roots_stays_a_root_sum():
    pool = v.ExprPool()
    x = pool.symbol("x")
    F = v.integrate(1 / (x**3 + 2), x).value
    assert "RootSum" in str(F)
    G = v.integrate(1 / (x**4 + 1), x).value
    assert "RootSum" not in str(G) and "atan" in str(G)


def test_a_step_budget_stops_a_parametric_integral_or_leaves_a_checked_answer():
    # Every budget either stops the integral with the budget error or lets a
    # correct answer through; never another refusal in between.
    pool = v.ExprPool()
    x, a, b = pool.symbol("x"), pool.symbol("a"), pool.symbol("b")
    f = (x**4 + b) / ((x - a) ** 3 * (x + b) ** 2)
    rng = random.Random(7)
    outcomes = set()
    for steps in (1, 10, 100, 1000, 10**6):
        v.push_budget(max_steps=steps)
        try:
            r = v.integrate(f, x)
            assert_differentiates_back(r.value, f, rng, positive_x=False, conditions=conditions(r))
            outcomes.add("answer")
        except v.BudgetExceededError:
            outcomes.add("stop")
        finally:
            v.pop_budget()
    assert outcomes == {"stop", "answer"}


def test_a_budget_stop_is_not_carried_into_the_next_integral():
    # A stop parked by a budgeted call that nobody took must not end the next,
    # unbudgeted call with the earlier call's budget error.
    pool = v.ExprPool()
    x, a, b = pool.symbol("x"), pool.symbol("a"), pool.symbol("b")
    f = (x**4 + b) / ((x - a) ** 3 * (x + b) ** 2)
    for steps in (10, 100):
        v.push_budget(max_steps=steps)
        try:
            with pytest.raises(v.BudgetExceededError):
                v.integrate(f, x)
        finally:
            v.pop_budget()
        s = pool.symbol("cos")  # a name the certificate writer must rename
        r = v.integrate(v.cos(s) + s**2, s)
        assert r.value == v.sin(s) + s**3 * pool.rational(1, 3)
        assert r.certificate is not None  # written on first access, after the call
        assert v.integrate_definite(s**2, s, 0, 3).value == pool.integer(9)
