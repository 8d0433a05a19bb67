"""Rational functions over a quadratic whose discriminant holds parameters:
the antiderivative is an arctangent, a logarithm or a reciprocal as that
discriminant is positive, negative or zero. An assumption in scope picks the
form and is stated as the answer's condition; without one the answer is the
form of one sign under that sign as its condition. Each answer is
differentiated back with SymPy at random parameter values where its stated
conditions hold, parameters of both signs drawn."""
import random

import pytest
import sympy

import vantorel as v
from oracles import to_sympy

X, A, B = sympy.symbols("x a b")
NAMES = {"x": X, "a": A, "b": B}


def conditions(result):
    return {c for step in result.steps for c in step["side_conditions"]}


def parsed(texts):
    """The stated conditions as (SymPy expression, "≠" or ">"); a condition of
    another form fails the test, since the sampler could not honour it."""
    out = []
    for c in texts:
        op = next(op for op in (" ≠ 0", " > 0") if c.endswith(op))
        out.append((sympy.sympify(c[: -len(op)].replace("^", "**"), locals=NAMES), op[1]))
    return out


def admissible(conds, at):
    for e, op in conds:
        value = e.subs(at)
        if value == 0 or (op == ">" and not value > 0):
            return False
    return True


def check(result, f, rng, extra=()):
    """d/dx F = f at three admissible parameter assignments, each at a random
    point; `extra` are conditions the assignments must satisfy besides the
    stated ones (the assumption in scope)."""
    F, sf = to_sympy(result.value, dict(NAMES)), to_sympy(f, dict(NAMES))
    residual = sympy.diff(F, X) - sf
    conds = parsed(conditions(result)) + list(extra)
    checked = 0
    for _ in range(400):
        at = {p: sympy.Rational(rng.choice([-1, 1]) * rng.randint(1, 60), rng.randint(7, 17)) for p in (A, B)}
        at[X] = sympy.Rational(rng.randint(-80, 80), 23)
        if not admissible(conds, at):
            continue
        scale = complex(sf.subs(at).evalf(30))
        if scale != scale or abs(scale) > 1e12:
            continue
        value = complex(residual.subs(at).evalf(30))
        assert abs(value) < 1e-18 * (1 + abs(scale)), (str(result.value), str(f), at, value)
        checked += 1
        if checked == 3:
            return
    raise AssertionError(f"no admissible assignment for {f} under {conditions(result)}")


def quadratic(pool, x, rng):
    a, b = pool.symbol("a"), pool.symbol("b")
    k = pool.integer(rng.randint(1, 5))
    m = pool.integer(rng.randint(1, 5))
    return rng.choice([
        x**2 + k * a, x**2 - k * a, k * x**2 + a, a * x**2 + k, a * x**2 - k, a * x**2 + b,
        x**2 - 2 * b * x + a, m * x**2 + 2 * a * x + b, x**2 + k * a * x + b,
    ])


def numerator(pool, x, rng):
    c, e = pool.integer(rng.randint(1, 6)), pool.integer(rng.randint(-4, 4))
    return rng.choice([c, c * x + e, x, c * x**2 + e])


def test_generated_family_answers_and_differentiates_back():
    rng = random.Random(88)
    pool = v.ExprPool()
    x = pool.symbol("x")
    forms = set()
    for _ in range(24):
        f = numerator(pool, x, rng) / quadratic(pool, x, rng) ** rng.randint(1, 3)
        r = v.integrate(f, x)
        check(r, f, rng)
        forms.add("atan" in str(r.value))
    assert forms == {True, False}  # both forms were met


def signed_cases(pool, x):
    a, b = pool.symbol("a"), pool.symbol("b")
    return [  # integrand, the parameter an assumption fixes
        (1 / (x**2 + a), a),
        (1 / (x**2 + a) ** 2, a),
        ((2 * x + 1) / (x**2 + 3 * a) ** 3, a),
        (1 / (b * x**2 + 5), b),
        (x**2 / (x**2 - a) ** 2, a),
    ]


@pytest.mark.parametrize("case", range(5))
def test_an_assumption_picks_the_form_and_is_stated(case):
    rng = random.Random(case)
    pool = v.ExprPool()
    x = pool.symbol("x")
    f, p = signed_cases(pool, x)[case]
    P = NAMES[str(p)]
    forms = set()
    for predicate, sign in ((pool.gt(p, pool.integer(0)), 1), (pool.lt(p, pool.integer(0)), -1)):
        ctx = v.Assumptions(pool)
        ctx.refine(predicate)
        with v.context(assumptions=ctx):
            r = v.integrate(f, x)
        forms.add("atan" in str(r.value))
        check(r, f, rng, extra=[(sign * P, ">")])
        # The sign it used is among its stated conditions: one of them holds
        # on the assumed side and fails on the other.
        one_sided = [e for e, op in parsed(conditions(r))
                     if op == ">" and e.free_symbols == {P} and e.subs(P, 2 * sign) > 0 and not e.subs(P, -2 * sign) > 0]
        assert one_sided, (str(f), sign, conditions(r))
    assert forms == {True, False}, str(f)


def test_sign_free_integrals_need_no_sign_condition():
    pool = v.ExprPool()
    x, a = pool.symbol("x"), pool.symbol("a")
    for f in (x / (x**2 + a) ** 2, x / (x**2 + a) ** 3, x**3 / (x**2 + a)):
        r = v.integrate(f, x)
        assert not any(c.endswith("> 0") for c in conditions(r)), (str(f), conditions(r))
        assert "atan" not in str(r.value)
        check(r, f, random.Random(3))


def test_unknown_sign_answers_under_the_sign_it_reads():
    pool = v.ExprPool()
    x, a, b = pool.symbol("x"), pool.symbol("a"), pool.symbol("b")
    cases = [  # integrand, the form, the condition stated
        (1 / (x**2 + a), "atan", "a > 0"),
        (1 / (x**2 - a), "log", "a > 0"),
        (1 / (a * x**2 + b), "atan", None),
    ]
    for f, form, needed in cases:
        r = v.integrate(f, x)
        assert form in str(r.value), str(r.value)
        if needed:
            assert needed in conditions(r), conditions(r)
        # The condition excludes the other sign: a value of it is refused.
        other = {A: -2, B: 3} if form == "atan" else {A: -2}
        assert not admissible(parsed(conditions(r)), other), (str(f), conditions(r))
