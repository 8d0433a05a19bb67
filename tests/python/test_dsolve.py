"""dsolve from Python: first-order textbook equations against SymPy (every
explicit answer through checkodesol, every implicit relation G through
G_x + G_y·y' = 0 at random points), the method the attempt order picks,
the shape of the result dicts, and the refusals."""
import random

import mpmath
import pytest
import sympy

import vantorel as v
import ode_cases
from oracles import from_sympy, to_sympy

X, C = sympy.symbols("x C1")
YF = sympy.Function("y")


def _sympy_equation(text):
    F = sympy.sympify(text)
    return F.subs(sympy.Symbol("yp"), YF(X).diff(X)).subs(sympy.Symbol("y"), YF(X))


def _vanishes_at_random_points(expr, symbols, ranges, seed, tries=12):
    """expr is zero (within 1e-9, complex values allowed) at random points of
    the box, and finite at no fewer than half of them."""
    f = sympy.lambdify(symbols, expr, "mpmath")
    rng = random.Random(seed)
    agreed = 0
    for _ in range(tries):
        point = [mpmath.mpf(rng.uniform(lo, hi)) for lo, hi in ranges]
        try:
            value = complex(f(*point))
        except (ZeroDivisionError, ValueError):
            continue
        assert abs(value) < 1e-9, (expr, point, value)
        agreed += 1
    return agreed >= tries // 2


def _implicit_holds(text, G):
    """G_x + G_y·y' vanishes on the slope field of F = 0."""
    y, yp = sympy.symbols("y yp")
    slope = sympy.solve(sympy.sympify(text), yp)[0]
    check = sympy.diff(G, X) + sympy.diff(G, y) * slope
    return _vanishes_at_random_points(check, (X, y), [(0.3, 1.6), (0.2, 1.4)], 61)


@pytest.mark.parametrize("text,method", ode_cases.FIRST_ORDER)
def test_first_order_textbook_equations(text, method):
    pool = v.ExprPool()
    (answer,) = v.dsolve(*ode_cases.first_order(pool, text))
    assert answer["method"] == method
    assert [str(c) for c in answer["constants"]] == ["C1"]
    if answer["form"] == "explicit":
        solution = to_sympy(answer["y_of_x"], {"x": X, "C1": C})
        ok, residual = sympy.checkodesol(_sympy_equation(text), sympy.Eq(YF(X), solution))
        assert ok or sympy.simplify(residual) == 0, (text, solution, residual)
    else:
        G = to_sympy(answer["implicit_relation"], {"x": X, "C1": C, "y": sympy.Symbol("y")})
        assert _implicit_holds(text, G)


@pytest.mark.parametrize("text", ["yp - I*exp(-x**2)*y**3", "yp - I*y**3*sin(x)/x"])
def test_bernoulli_answers_in_special_functions_pass_the_complex_gate(text):
    """The imaginary unit sends the gate to complex sampling, where erf and
    Si are evaluated through the primitive registry; the explicit Bernoulli
    answer is checked against the equation in mpmath at complex constants."""
    pool = v.ExprPool()
    (answer,) = v.dsolve(*ode_cases.first_order(pool, text))
    assert (answer["method"], answer["form"]) == ("bernoulli", "explicit")
    assert answer["notes"] == ["numerically_consistent: the residual was checked by sampling, not proved zero"]
    solution = to_sympy(answer["y_of_x"], {"x": X, "C1": C})
    assert solution.has(sympy.erf) or solution.has(sympy.Si)
    residual = _sympy_equation(text).subs(YF(X), solution).doit()
    for c in (sympy.Rational(7, 3) + sympy.I / 2, 3 - 2 * sympy.I):
        assert _vanishes_at_random_points(residual.subs(C, c), (X,), [(0.2, 1.5)], 87)


def test_result_dict_shape_and_assumptions():
    pool = v.ExprPool()
    x, y, dy = pool.symbol("x"), pool.symbol("y"), pool.symbol("dy")
    (answer,) = v.dsolve(dy + y, x, y, [dy])
    assert list(answer) == ["y_of_x", "implicit_relation", "form", "constants", "method", "side_conditions", "notes"]
    (c,) = answer["constants"]
    assert answer["y_of_x"] == c * v.exp(-x)
    assert (answer["implicit_relation"], answer["form"], answer["method"]) == (None, "explicit", "separable")
    assert answer["side_conditions"] == [] and answer["notes"] == []
    facts = v.Assumptions(pool)
    facts.refine(pool.gt(x, pool.integer(0)))
    (under,) = v.dsolve(dy + y, x, y, [dy], assumptions=facts)
    assert under["side_conditions"] == [] and under["y_of_x"] == answer["y_of_x"]
    # An implicit answer, and one that passed the gate by sampling only.
    (implicit,) = v.dsolve(2 * x * y + (x**2 + 3 * y**2) * dy, x, y, [dy])
    assert implicit["y_of_x"] is None and implicit["form"] == "implicit"
    (sampled,) = v.dsolve(dy - (x**2 + 1) / y, x, y, [dy])
    assert sampled["notes"] == ["numerically_consistent: the residual was checked by sampling, not proved zero"]


def test_refusals():
    pool, other = v.ExprPool(), v.ExprPool()
    x, y, dy = (pool.symbol(n) for n in ("x", "y", "dy"))
    with pytest.raises(v.OdeError) as info:
        v.dsolve(dy - x**2 - y**2, x, y, [dy])
    assert info.value.code == "E-ODE-014"
    assert str(info.value).startswith("[E-ODE-014] dsolve: no particular solution available: ")
    with pytest.raises(v.OdeError) as info:
        v.dsolve(y - x, x, y, [])
    assert info.value.code == "E-ODE-010" and "order 0 ODE" in str(info.value)
    with pytest.raises(v.OdeError, match="not linear in y'"):
        v.dsolve(dy**2 - y, x, y, [dy])
    with pytest.raises(v.PoolError):
        v.dsolve(dy + y, other.symbol("x"), y, [dy])
    with pytest.raises(v.PoolError):
        v.dsolve(dy + y, x, y, [other.symbol("dy")])
    with pytest.raises(v.PoolError):
        v.dsolve(dy + y, x, y, [dy], assumptions=v.Assumptions(other))
    with pytest.raises(TypeError):
        v.dsolve(dy + y, x, y, "dy")


def test_budget_stops_are_budget_errors():
    pool = v.ExprPool()
    x, y, dy = pool.symbol("x"), pool.symbol("y"), pool.symbol("dy")
    v.request_cancel()
    try:
        with pytest.raises(v.BudgetExceededError) as info:
            v.dsolve(dy - x**2 - y**2, x, y, [dy])
        assert info.value.code == "E-BUDGET-003"
    finally:
        v.clear_cancel()
    # The Riccati search charges a step per candidate: stopped inside it.
    with v.context(max_steps=40):
        with pytest.raises(v.BudgetExceededError) as info:
            v.dsolve(dy - x**2 - y**2, x, y, [dy])
    assert info.value.code == "E-BUDGET-002"
    assert v.dsolve(dy + y, x, y, [dy])[0]["method"] == "separable"


def _family(count, seed=6161):
    """Random first-order equations of the classes, small integer data."""
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        a, b, m = rng.randint(1, 4), rng.randint(1, 3), rng.randint(0, 2)
        kind = len(out) % 4
        if kind == 0:
            out.append(f"yp + {a}*y - {b}*x**{m}")
        elif kind == 1:
            out.append(f"yp - x**{m}*(y**2 + {b**2})")
        elif kind == 2:
            out.append(f"yp + {a}*y - {b}*y**{rng.randint(2, 3)}")
        else:
            c0 = rng.randint(-2, 2)
            out.append(f"yp - (y - ({c0} + {b}*x))**2 - {b}")
    return out


def _residual_vanishes(text, solution):
    """F(x, y, y') with y the candidate, at random x and constants."""
    y, yp = sympy.symbols("y yp")
    residual = sympy.sympify(text).subs(yp, sympy.diff(solution, X)).subs(y, solution)
    return _vanishes_at_random_points(residual, (X, C), [(0.3, 1.2), (0.5, 1.5)], 7)


@pytest.mark.parametrize("text", _family(24))
def test_generated_family_against_substitution(text):
    pool = v.ExprPool()
    (answer,) = v.dsolve(*ode_cases.first_order(pool, text))
    assert answer["form"] == "explicit", answer
    assert _residual_vanishes(text, to_sympy(answer["y_of_x"], {"x": X, "C1": C}))


def test_second_order_helpers_against_sympy():
    probe = ode_cases.probe()
    pool = v.ExprPool()
    x = pool.symbol("x")
    one = pool.integer(1)
    # y'' − y = 0: e^x is the eighth trial function; reduction of order of
    # e^x for y'' − 2y' + y = 0 gives x·e^x; a dependent pair gives none.
    assert probe.trial_solution(pool.integer(0), -one, x) == v.exp(x)
    assert probe.reduction_of_order(v.exp(x), pool.integer(-2), x) == x * v.exp(x)
    assert probe.particular_solution([v.exp(x), 3 * v.exp(x)], x, x) is None
    rng = random.Random(206)
    for _ in range(6):
        r1, r2 = rng.sample([-2, -1, 0, 1, 2], 2)
        forcing = rng.choice([X, X**2, sympy.exp(3 * X), sympy.Integer(5)])
        g = from_sympy(pool, forcing, {"x": x})
        # n = 1: y' − r1·y = g; n = 2: (D − r1)(D − r2) y = g.
        for roots in ([r1], [r1, r2]):
            fundamental = [v.exp(pool.integer(r) * x) for r in roots]
            yp = probe.particular_solution(fundamental, g, x)
            assert yp is not None
            operator = sympy.Poly(sympy.prod([sympy.Symbol("D") - r for r in roots]), sympy.Symbol("D"))
            lhs = sum(c * sympy.diff(to_sympy(yp, {"x": X}), X, k)
                      for (k,), c in operator.terms())
            assert sympy.simplify(lhs - forcing) == 0, (roots, forcing, yp)


def _parameter_answer(text):
    """dsolve's first answer for the equation in x, y, yp, ypp and the
    parameters a, b, as (SymPy solution, side conditions as SymPy
    expressions that must not vanish)."""
    F = sympy.sympify(text)
    pool = v.ExprPool()
    names = {n: pool.symbol(n) for n in ("x", "y", "yp", "ypp", "a", "b")}
    derivs = [names["yp"], names["ypp"]][: 2 if sympy.Symbol("ypp") in F.free_symbols else 1]
    answer = v.dsolve(from_sympy(pool, F, names), names["x"], names["y"], derivs)[0]
    consts = {str(c): sympy.Symbol(str(c)) for c in answer["constants"]}
    solution = to_sympy(answer["y_of_x"], {"x": X, **consts})
    conditions = [sympy.sympify(c.removesuffix(" ≠ 0").replace("^", "**")) for c in answer["side_conditions"]]
    return solution, conditions


@pytest.mark.parametrize("text", [
    "yp - a*y - x", "yp + a*y - exp(b*x)", "yp - exp(a*x)", "yp - y/(a + 1)",
    "yp - a*y - x*exp(x)", "yp + (a - b)*y - 1", "ypp - a*y - exp(x)", "ypp + yp - (a + 2)*x",
])
def test_parameter_divisors_are_side_conditions(text):
    """An answer that divides by an expression in the parameters holds only
    where it is not 0 (y' = a·y + x has −x/a − 1/a² + C·e^(ax), and x²/2 + C
    at a = 0): at every parameter value that zeroes a denominator of the
    answer free of x, one of the listed side conditions vanishes too; away
    from them the answer satisfies the equation."""
    solution, conditions = _parameter_answer(text)
    a, b = sympy.symbols("a b")
    bases = {node.base for node in sympy.preorder_traversal(solution)
             if node.is_Pow and node.exp.is_negative and not node.base.has(X) and node.base.free_symbols & {a, b}
             and not any(str(s).startswith("C") for s in node.base.free_symbols)}
    for base in bases:
        unknown = sorted(base.free_symbols & {a, b}, key=str)[0]
        for root in sympy.solve(base, unknown):
            point = {a: sympy.Rational(3, 7), b: sympy.Rational(3, 7)}
            point[unknown] = root.subs(point)
            assert any(sympy.simplify(c.subs(point)) == 0 for c in conditions), (text, base, conditions)
    if not bases:
        assert conditions == [], (text, solution)
    values = {a: sympy.Rational(7, 3), b: sympy.Rational(-5, 2)}
    F = sympy.sympify(text).subs(values).subs(sympy.Symbol("ypp"), YF(X).diff(X, 2))
    F = F.subs(sympy.Symbol("yp"), YF(X).diff(X)).subs(sympy.Symbol("y"), YF(X))
    residual = F.subs(YF(X), solution.subs(values)).doit()
    residual = residual.subs({s: sympy.Rational(5, 4) for s in residual.free_symbols - {X}})
    assert _vanishes_at_random_points(residual, (X,), [(0.2, 1.5)], 31)
