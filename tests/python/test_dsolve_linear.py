"""dsolve for linear equations of order two and more: textbook equations
(constant coefficients with polynomial, exponential and trigonometric
forcing, Euler–Cauchy, reduction of order) whose every answer passes SymPy's
checkodesol with as many constants as the order; the root order, exact
irrational roots, the symbolic road's side conditions and notes, resonance,
the refusals, budget stops, and a random family checked by substitution."""
import random

import pytest
import sympy

import vantorel as v
from oracles import from_sympy, to_sympy

X = sympy.Symbol("x")
YF = sympy.Function("y")
NAMES = ["yp", "ypp", "yppp", "ypppp"]
SAMPLED = "numerically_consistent: the residual was checked by sampling, not proved zero"


def _order(text):
    return max((k + 1 for k, n in enumerate(NAMES) if sympy.Symbol(n) in sympy.sympify(text).free_symbols), default=0)


def _solve(text, assumptions=None, pool=None, order=None):
    pool = pool or v.ExprPool()
    F = sympy.sympify(text)
    n = order or _order(text)
    names = {s.name: pool.symbol(s.name) for s in F.free_symbols}
    for k in ["x", "y"] + NAMES[:n]:
        names.setdefault(k, pool.symbol(k))
    (answer,) = v.dsolve(from_sympy(pool, F, names), names["x"], names["y"], [names[k] for k in NAMES[:n]],
                         assumptions=assumptions)
    return answer


def _sympy_solution(answer):
    return to_sympy(answer["y_of_x"], {"x": X, **{str(c): sympy.Symbol(str(c)) for c in answer["constants"]}})


def _sympy_equation(text):
    F = sympy.sympify(text)
    for k in range(len(NAMES), 0, -1):
        F = F.subs(sympy.Symbol(NAMES[k - 1]), YF(X).diff(X, k))
    return F.subs(sympy.Symbol("y"), YF(X))


def _check(text, answer, symbolic=True):
    """checkodesol, with a numeric look at what it leaves; without
    `symbolic`, the residual of the substituted solution at random points."""
    solution = _sympy_solution(answer)
    if symbolic:
        ok, residual = sympy.checkodesol(_sympy_equation(text), sympy.Eq(YF(X), solution))
        if ok:
            return True
    else:
        residual = _sympy_equation(text).subs(YF(X), solution).doit()
    constants = sorted(solution.free_symbols - {X}, key=str)
    f = sympy.lambdify([X] + constants, residual, "mpmath")
    rng = random.Random(3)
    for _ in range(6):
        point = [rng.uniform(0.3, 1.3)] + [rng.uniform(0.5, 2.0) for _ in constants]
        assert abs(complex(f(*point))) < 1e-9, (text, solution, residual)
    return True


# (F in y, yp, ypp, …; method): read as F = 0.
TEXTBOOK = [
    ("ypp + y", "constant_coefficient"), ("ypp - y", "constant_coefficient"),
    ("ypp - 3*yp + 2*y", "constant_coefficient"), ("ypp + 2*yp + y", "constant_coefficient"),
    ("ypp + 4*yp + 13*y", "constant_coefficient"), ("ypp - 2*yp - y", "constant_coefficient"),
    ("yppp - 6*ypp + 11*yp - 6*y", "constant_coefficient"), ("yppp - y", "constant_coefficient"),
    ("ypppp - y", "constant_coefficient"), ("ypppp + 2*ypp + y", "constant_coefficient"),
    ("yppp - 3*ypp + 3*yp - y", "constant_coefficient"), ("2*ypp + 3*yp + y", "constant_coefficient"),
    ("4*ypp + y", "constant_coefficient"), ("ypp + yp + y", "constant_coefficient"),
    # polynomial forcing, with and without the zero root
    ("ypp + y - x**2", "constant_coefficient"), ("ypp - yp - x", "constant_coefficient"),
    ("yppp - x", "constant_coefficient"), ("ypp + 3*yp + 2*y - 4*x**2", "constant_coefficient"),
    # exponential forcing, simple and double resonance
    ("ypp - y - exp(x)", "constant_coefficient"), ("ypp - 2*yp + y - exp(x)", "constant_coefficient"),
    ("ypp + y - exp(2*x)", "constant_coefficient"), ("ypp - 3*yp + 2*y - x*exp(3*x)", "constant_coefficient"),
    # trigonometric forcing
    ("ypp + y - sin(x)", "constant_coefficient"), ("ypp + 4*y - cos(2*x)", "constant_coefficient"),
    ("ypp + 4*y - sin(x)", "constant_coefficient"), ("ypp + 2*yp + 5*y - exp(-x)*sin(2*x)", "constant_coefficient"),
    ("ypp + yp - cos(x)", "constant_coefficient"), ("ypp - y - x*sin(x)", "constant_coefficient"),
    ("yppp + yp - 1", "constant_coefficient"),
    # variation of parameters
    ("ypp + y - tan(x)", "constant_coefficient"), ("ypp - 2*yp + y - exp(x)/x", "constant_coefficient"),
    # Euler–Cauchy
    ("x**2*ypp + x*yp - y", "euler_cauchy"), ("x**2*ypp - x*yp + y", "euler_cauchy"),
    ("x**2*ypp + x*yp + y", "euler_cauchy"), ("2*x**2*ypp + 3*x*yp - y", "euler_cauchy"),
    ("x**2*ypp - 2*y", "euler_cauchy"), ("x**2*ypp + 3*x*yp + y", "euler_cauchy"),
    ("x**2*ypp - 3*x*yp + 5*y", "euler_cauchy"), ("x**2*ypp + x*yp - 4*y - x", "euler_cauchy"),
    # reduction of order
    ("x*ypp + yp", "reduction_of_order"), ("x*ypp - (x + 1)*yp + y", "reduction_of_order"),
    ("(1 - x**2)*ypp - 2*x*yp + 2*y", "reduction_of_order"),
]


@pytest.mark.parametrize("text,method", TEXTBOOK)
def test_textbook_equations_against_sympy(text, method):
    answer = _solve(text)
    assert answer["method"] == method
    assert len(answer["constants"]) == _order(text)
    assert _check(text, answer)
    assert "Float" not in sympy.srepr(_sympy_solution(answer))


def _functions(answer):
    """The fundamental functions: the coefficient of each constant."""
    y = _sympy_solution(answer)
    return [sympy.simplify(sympy.diff(y, sympy.Symbol(str(c)))) for c in answer["constants"]]


@pytest.mark.parametrize("text,expected", [
    # the rational-root search finds 1 first; λ² − 5λ + 6 then gives 3, 2
    ("yppp - 6*ypp + 11*yp - 6*y", ["exp(x)", "exp(3*x)", "exp(2*x)"]),
    ("ypp - 2*yp + y", ["exp(x)", "x*exp(x)"]),
    ("ypp + y", ["cos(x)", "sin(x)"]),
    # exact roots: no Float, and the gate proves them
    ("ypp + 2*y", ["cos(sqrt(2)*x)", "sin(sqrt(2)*x)"]),
    ("ypp - 2*yp - y", ["exp((1 + sqrt(2))*x)", "exp((1 - sqrt(2))*x)"]),
    ("x**2*ypp - 2*y", ["x**2", "1/x"]),
    ("x**2*ypp + x*yp - 2*y", ["x**sqrt(2)", "x**(-sqrt(2))"]),
    ("2*x**2*ypp + 3*x*yp - y", ["sqrt(x)", "1/x"]),
])
def test_fundamental_sets_in_order_and_exact(text, expected):
    answer = _solve(text)
    got = _functions(answer)
    assert all(sympy.simplify(g - sympy.sympify(e)) == 0 for g, e in zip(got, expected)), got
    assert "Float" not in sympy.srepr(_sympy_solution(answer))
    if text != "2*x**2*ypp + 3*x*yp - y":
        assert answer["notes"] == [] and answer["side_conditions"] == []


def test_resonant_ansatz_and_variation_of_parameters():
    # y'' + y = sin x: the ansatz is x·cos x, x·sin x and gives −x·cos(x)/2.
    answer = _solve("ypp + y - sin(x)")
    particular = _sympy_solution(answer).subs({sympy.Symbol("C1"): 0, sympy.Symbol("C2"): 0})
    assert sympy.simplify(particular + X * sympy.cos(X) / 2) == 0
    # y'' − y = eˣ: x·eˣ/2.
    answer = _solve("ypp - y - exp(x)")
    particular = _sympy_solution(answer).subs({sympy.Symbol("C1"): 0, sympy.Symbol("C2"): 0})
    assert sympy.simplify(particular - X * sympy.exp(X) / 2) == 0


def test_symbolic_road_side_conditions_and_notes():
    pool = v.ExprPool()
    z, w, a = (pool.symbol(n) for n in "zwa")
    plain = _solve("ypp + 2*z*w*yp + w**2*y", pool=pool)
    assert plain["method"] == "constant_coefficient_symbolic"
    (condition,) = plain["side_conditions"]
    D = 4 * z**2 * w**2 - 4 * w**2
    assert condition.endswith(" ≠ 0")
    assert any(n.startswith("the two exponentials coincide where the characteristic discriminant ")
               for n in plain["notes"])
    assert _check("ypp + 2*z*w*yp + w**2*y", plain)
    for fact, method in [(pool.pred_ne(D, pool.integer(0)), "constant_coefficient_symbolic_distinct_roots"),
                         (pool.gt(D / 4, pool.integer(0)), "constant_coefficient_symbolic_distinct_roots"),
                         (pool.gt(-D, pool.integer(0)), "constant_coefficient_symbolic_oscillatory")]:
        facts = v.Assumptions(pool)
        facts.refine(fact)
        under = _solve("ypp + 2*z*w*yp + w**2*y", assumptions=facts, pool=pool)
        assert under["method"] == method
        assert under["side_conditions"] == []
        assert not any(n.startswith("the two exponentials") for n in under["notes"])
    third = _solve("a*yppp + ypp", pool=pool)
    assert third["side_conditions"] == ["a ≠ 0"] and len(third["constants"]) == 3
    assert _check("a*yppp + ypp", third)
    repeated = _solve("ypp - 2*a*yp + a**2*y", pool=pool)
    assert repeated["method"] == "constant_coefficient_symbolic_repeated_root"
    assert _check("ypp - 2*a*yp + a**2*y", repeated)


@pytest.mark.parametrize("text,code,fragment", [
    ("ypppp + y", "E-ODE-010", "characteristic polynomial has an irreducible factor of degree ≥ 3"),
    ("yppp + x*y", "E-ODE-010", "higher-order non-constant-coefficient equations are not supported"),
    ("ypp + y**2", "E-ODE-010", "equation is not linear in y and its derivatives"),
    ("a*yppp + b*ypp + c*yp + y", "E-ODE-010", "degree 3 after factoring out λ^0"),
    ("ypp + exp(x)*yp + x**3*y", "E-ODE-010", "second-order equation is neither constant-coefficient nor Euler"),
    # Euler–Cauchy with a symbolic coefficient is refused as that, not as "neither"
    ("x**2*ypp + a*x*yp + y", "E-ODE-010", "Euler–Cauchy equation with non-numeric coefficients is not supported"),
    # given with the symbols of y' and y'' that it does not contain
    ("a*y - 1", "E-ODE-010", "every derivative coefficient vanishes"),
])
def test_refusals(text, code, fragment):
    with pytest.raises(v.OdeError) as info:
        _solve(text, order=max(2, _order(text)))
    assert info.value.code == code and fragment in str(info.value)


def test_budget_stops_and_pools():
    pool = v.ExprPool()
    x, y, yp, ypp = (pool.symbol(n) for n in ("x", "y", "yp", "ypp"))
    with v.context(max_steps=1):
        with pytest.raises(v.BudgetExceededError) as info:
            v.dsolve(ypp + 3 * yp + 2 * y - x**2, x, y, [yp, ypp])
    assert info.value.code == "E-BUDGET-002"
    v.request_cancel()
    try:
        with pytest.raises(v.BudgetExceededError):
            v.dsolve(ypp + y, x, y, [yp, ypp])
    finally:
        v.clear_cancel()
    assert v.dsolve(ypp + y, x, y, [yp, ypp])[0]["method"] == "constant_coefficient"
    with pytest.raises(v.PoolError):
        v.dsolve(ypp + y, x, y, [yp, v.ExprPool().symbol("ypp")])


def _random_equation(rng):
    """A product of (D − r) and (D² − 2aD + a² + b²) factors with small
    integer data, and a forcing of the undetermined-coefficient shapes."""
    D = sympy.Symbol("D")
    op = sympy.Integer(1)
    for _ in range(rng.randint(1, 2)):
        if rng.random() < 0.5:
            op *= D - rng.randint(-2, 2)
        else:
            a, b = rng.randint(-1, 1), rng.randint(1, 2)
            op *= D**2 - 2 * a * D + a**2 + b**2
    op = sympy.Poly(sympy.expand(op), D)
    if op.degree() < 2:
        op = sympy.Poly(op.as_expr() * (D + 3), D)
    forcing = rng.choice([0, X, X**2 + 1, sympy.exp(rng.randint(-1, 2) * X),
                          sympy.cos(rng.randint(1, 2) * X), X * sympy.exp(X)])
    lhs = sum(c * sympy.Symbol(NAMES[k - 1] if k else "y") for (k,), c in op.terms())
    return str(lhs - forcing)


@pytest.mark.parametrize("seed", range(16))
def test_random_constant_coefficient_family(seed):
    text = _random_equation(random.Random(620 + seed))
    answer = _solve(text)
    assert len(answer["constants"]) == _order(text)
    assert _check(text, answer, symbolic=False)
    assert "Float" not in sympy.srepr(_sympy_solution(answer)) and answer["notes"] == [], answer


def test_float_coefficients_are_never_presented_as_proved():
    """A Float in the input leaves Floats in the answer: it passes the gate by
    sampling and says so."""
    pool = v.ExprPool()
    x, y, yp, ypp = (pool.symbol(n) for n in ("x", "y", "yp", "ypp"))
    for equation, method in [(ypp + pool.float(2.0) * y, "constant_coefficient"),
                             (x**2 * ypp + pool.float(0.5) * x * yp - y, "euler_cauchy")]:
        (answer,) = v.dsolve(equation, x, y, [yp, ypp])
        assert answer["method"] == method and answer["notes"] == [SAMPLED]


@pytest.mark.parametrize("scale", [sympy.Integer(10) ** 30, sympy.Integer(457) / sympy.Integer(10) ** 320])
def test_exact_characteristic_roots_of_larger_scaled_polynomials(scale):
    """Characteristic polynomials of degree 5 to 8 built from rational roots
    i/q (repeated or not) and irreducible quadratic factors, their
    coefficients scaled by 10^30 (past what a double holds exactly) or by
    about 10^-318 (below the normal doubles, where rounding errs absolutely):
    every root is found exactly, so the fundamental set has as many members
    as the order, exact exponentials only, and SymPy's substitution leaves 0."""
    D = sympy.Symbol("D")
    rng = random.Random(1112)
    names = ["y"] + [f"y{k}" for k in range(1, 9)]
    for _ in range(5):
        op = scale
        while sympy.degree(op, D) < 5:
            if rng.random() < 0.6:
                op *= D - sympy.Rational(rng.randint(-12, 12), rng.randint(1, 6))
            else:
                op *= D**2 + rng.randint(-3, 3) * D + rng.randint(4, 9)
        poly = sympy.Poly(sympy.expand(op), D)
        n = poly.degree()
        pool = v.ExprPool()
        syms = {s: pool.symbol(s) for s in names[: n + 1] + ["x"]}
        lhs = sum(c * sympy.Symbol(names[k]) for (k,), c in poly.terms())
        (answer,) = v.dsolve(from_sympy(pool, lhs, syms), syms["x"], syms["y"], [syms[s] for s in names[1: n + 1]])
        assert len(answer["constants"]) == n and answer["notes"] == [], (poly, answer)
        solution = _sympy_solution(answer)
        assert "Float" not in sympy.srepr(solution), (poly, solution)
        residual = sum(c * solution.diff(X, k) for (k,), c in poly.terms())
        assert sympy.simplify(residual) == 0, poly


def _operator_answer(poly):
    """dsolve's answer for the operator with characteristic polynomial `poly`
    (a SymPy Poly in D) and no forcing."""
    n = poly.degree()
    names = ["y"] + [f"y{k}" for k in range(1, n + 1)]
    pool = v.ExprPool()
    syms = {s: pool.symbol(s) for s in names + ["x"]}
    lhs = sum(c * sympy.Symbol(names[k]) for (k,), c in poly.terms())
    (answer,) = v.dsolve(from_sympy(pool, lhs, syms), syms["x"], syms["y"], [syms[s] for s in names[1:]])
    return answer


def _assert_general_solution(poly, answer):
    """As many constants as the order, exact, killed by the operator, and the
    constants' functions independent (their Wronskian is not 0 at x = 1/3)."""
    n = poly.degree()
    assert len(answer["constants"]) == n, (poly, answer)
    solution = _sympy_solution(answer)
    assert "Float" not in sympy.srepr(solution), (poly, solution)
    residual = sum(c * solution.diff(X, k) for (k,), c in poly.terms())
    assert sympy.simplify(residual) == 0, (poly, solution)
    basis = [solution.diff(sympy.Symbol(str(c))) for c in answer["constants"]]
    wronskian = sympy.Matrix(n, n, lambda i, j: basis[j].diff(X, i)).subs(X, sympy.Rational(1, 3))
    assert abs(complex(wronskian.evalf(40).det())) > 1e-20, (poly, solution)


D = sympy.Symbol("D")


@pytest.mark.parametrize("factors", [
    (D - 13) * (D - 14) * (D - 15),              # integer roots past the search box
    (7 * D - 1) * (D**2 + 1) * (D - 2),          # a root 1/7
    (4 * D**2 - 12 * D + 45) * (D - 2) * (3 * D + 4) * (D**2 + 4 * D + 13),  # λ² − 3λ + 45/4
    (D**2 + 13 * D + 1) * (D - 1) * (D + 1),     # an integer quadratic past the box
    (2 * D**2 + 2 * D + 1)**2 * (D - 20),        # repeated rational quadratic
    (D**2 - 30) * (D**2 + 50) * (D - 1),         # surds past the box
])
def test_characteristic_factors_the_small_search_misses(factors):
    """These polynomials split over ℚ into factors of degree ≤ 2 that a
    search over small integers and i/q does not meet: they are solved, not
    refused as having an irreducible factor of degree ≥ 3."""
    poly = sympy.Poly(sympy.expand(factors), D)
    _assert_general_solution(poly, _operator_answer(poly))


def test_random_splitting_characteristic_polynomials():
    """Products of (qD − p) with |p| ≤ 40, q ≤ 9 and quadratics with rational
    coefficients, orders 3 to 6: the general solution every time, and a
    refusal only when SymPy finds an irreducible factor of degree ≥ 3 (never
    here)."""
    rng = random.Random(4411)
    for _ in range(10):
        op = sympy.Integer(1)
        while sympy.degree(op, D) < rng.randint(3, 6):
            if rng.random() < 0.5:
                op *= rng.randint(1, 9) * D - rng.randint(-40, 40)
            else:
                op *= D**2 + sympy.Rational(rng.randint(-30, 30), rng.randint(1, 5)) * D \
                    + sympy.Rational(rng.randint(-60, 60), rng.randint(1, 5))
        poly = sympy.Poly(sympy.expand(op), D)
        _assert_general_solution(poly, _operator_answer(poly))
