"""series_solve: power-series and Frobenius solutions of p·y'' + q·y' + r·y = 0.

SymPy is the oracle: every returned series, substituted into the equation,
leaves a residual whose expansion vanishes through the working order, and the
ordinary-point solutions agree with SymPy's own power-series solutions."""
import random
from fractions import Fraction

import pytest
import sympy as sp

import vantorel as vt

X = sp.Symbol("x")
T = sp.Symbol("t")
LOG_T = sp.Symbol("L")


@pytest.fixture
def pool():
    return vt.ExprPool()


def to_vt(pool, x, e):
    """A SymPy polynomial/rational expression in X rebuilt in the pool."""
    e = sp.sympify(e)
    if e.is_Integer:
        return pool.integer(int(e))
    if e.is_Rational:
        return pool.integer(int(e.p)) / pool.integer(int(e.q))
    if e == X:
        return x
    if e.is_Add:
        out = to_vt(pool, x, e.args[0])
        for a in e.args[1:]:
            out = out + to_vt(pool, x, a)
        return out
    if e.is_Mul:
        out = to_vt(pool, x, e.args[0])
        for a in e.args[1:]:
            out = out * to_vt(pool, x, a)
        return out
    if e.is_Pow:
        return to_vt(pool, x, e.args[0]) ** int(e.args[1])
    raise AssertionError(f"unexpected {e}")


def solve(pool, p, q, r, x0, order):
    x = pool.symbol("x")
    return vt.series_solve(x, to_vt(pool, x, p), to_vt(pool, x, q), to_vt(pool, x, r), to_vt(pool, x, x0), order)


def sympy_solution(sol, first):
    """t^s·Σ c_k t^k (+ κ·L·y1), with L standing for log(t)."""
    s = sp.Rational(Fraction(sol["exponent"]))
    y = sum(sp.Rational(Fraction(c)) * T ** (k + s) for k, c in enumerate(sol["coeffs"]))
    if sol["log_coeff"] is not None:
        y += sp.Rational(Fraction(sol["log_coeff"])) * LOG_T * first
    return y


def assert_residual_vanishes(result, p, q, r, x0):
    """p·y'' + q·y' + r·y at x = x0 + t, times t^(2 − s), has no term of
    order below the working order plus the order v to which p vanishes at x0
    (in the plain and in the log part): where p vanishes, residual order m
    holds the coefficients up to m − v only, so this proves all of them."""
    pt, qt, rt = (sp.expand(sp.sympify(f).subs(X, x0 + T)) for f in (p, q, r))
    order = result["order"] + min(k for (k,) in sp.Poly(pt, T).monoms())
    first = sympy_solution(result["solutions"][0], None)
    for sol in result["solutions"]:
        y = sympy_solution(sol, first)
        # d/dt with L = log(t): dL/dt = 1/t.
        d = lambda f: sp.diff(f, T) + sp.diff(f, LOG_T) / T
        res = sp.expand((pt * d(d(y)) + qt * d(y) + rt * y) * T ** (2 - sp.Rational(Fraction(sol["exponent"]))))
        assert not res.has(LOG_T**2)
        for part in (res.coeff(LOG_T, 0), res.coeff(LOG_T, 1)):
            if part == 0:
                continue
            low = min(k for (k,) in sp.Poly(part, T).monoms())
            assert low >= order, (sol, part)

ORDINARY = [
    # (p, q, r, x0): Airy at 0 and 1, Hermite (λ = 3), Legendre (l = 2), a damped oscillator
    (1, 0, -X, 0),
    (1, 0, -X, 1),
    (1, -2 * X, 6, 0),
    (1 - X**2, -2 * X, 6, 0),
    (1 - X**2, -2 * X, 6, sp.Rational(1, 2)),
    (1, 1, 1, -2),
]

SINGULAR = [
    # Bessel of order 0 (equal roots, log), 1 (gap 2, log), 1/2 (gap 1, no log), 1/3
    (X**2, X, X**2, 0),
    (X**2, X, X**2 - 1, 0),
    (X**2, X, X**2 - sp.Rational(1, 4), 0),
    (X**2, X, X**2 - sp.Rational(1, 9), 0),
    (X, 1, 0, 0),                       # y2 = log(x)
    (2 * X, 1, 1, 0),                   # exponents 1/2 and 0
    (X, 0, -1, 0),                      # roots 1 and 0 with a log term
    (X * (1 - X), 1 - 3 * X, -1, 0),    # the hypergeometric equation 2F1(1,1;1;x)
]


@pytest.mark.parametrize("p,q,r,x0", ORDINARY + SINGULAR)
def test_every_returned_series_satisfies_the_equation(pool, p, q, r, x0):
    result = solve(pool, p, q, r, x0, 8)
    assert result["kind"] == ("ordinary" if sp.sympify(p).subs(X, x0) != 0 else "regular_singular")
    assert len(result["solutions"]) == 2
    assert_residual_vanishes(result, p, q, r, x0)


@pytest.mark.parametrize("p,q,r", [(1, 0, -X), (1, -2 * X, 6), (1 - X**2, -2 * X, 6), (1, X, 1)])
def test_ordinary_points_agree_with_sympy(pool, p, q, r):
    order = 8
    result = solve(pool, p, q, r, 0, order)
    f = sp.Function("f")
    eq = sp.sympify(p) * f(X).diff(X, 2) + sp.sympify(q) * f(X).diff(X) + sp.sympify(r) * f(X)
    sol = sp.dsolve(eq, f(X), hint="2nd_power_series_ordinary", n=order).rhs.removeO()
    ours = [sum(sp.Rational(Fraction(c)) * X**k for k, c in enumerate(s["coeffs"])) for s in result["solutions"]]
    for const in sorted(sol.free_symbols - {X}, key=str):
        part = sp.expand(sol.coeff(const))
        mine = ours[0] if part.subs(X, 0) != 0 else ours[1]
        # SymPy's truncation can fall short of the O() it prints: compare
        # through the degree it wrote out.
        for k in range(sp.Poly(part, X).degree() + 1):
            assert sp.expand(mine).coeff(X, k) == part.coeff(X, k), (k, mine, part)

def test_random_family_against_sympy_residuals(pool):
    rng = random.Random(93)
    for _ in range(12):
        a, b, c, d, e, g = (rng.randint(-3, 3) for _ in range(6))
        if rng.random() < 0.5:
            p, q, r = 1 + a * X + b * X**2, c + d * X, e + g * X           # ordinary at 0
        else:
            p, q, r = X * (1 + a * X), rng.randint(-2, 3) + d * X, e * X + g * X**2  # regular singular
        try:
            result = solve(pool, p, q, r, 0, 7)
        except vt.OdeError as err:
            # Only an irrational pair of exponents may be refused here.
            assert err.code == "E-ODE-042"
            a0 = sp.sympify(q).subs(X, 0)
            disc = (a0 - 1) ** 2 - 4 * sp.limit(sp.sympify(r) * X**2 / sp.sympify(p), X, 0)
            assert disc < 0 or not sp.sqrt(disc).is_Rational
            continue
        assert_residual_vanishes(result, p, q, r, 0)


def test_result_dict_and_expressions(pool):
    x = pool.symbol("x")
    one, zero = pool.integer(1), pool.integer(0)
    r = vt.series_solve(x, one, zero, one, zero, 6)
    assert list(r) == ["kind", "order", "x0", "solutions"]
    assert r["kind"] == "ordinary" and r["order"] == 6 and str(r["x0"]) == "0"
    y1, y2 = r["solutions"]
    assert list(y1) == ["exponent", "coeffs", "log_coeff", "expr"]
    assert y1["coeffs"] == [1, 0, Fraction(-1, 2), 0, Fraction(1, 24), 0]
    assert y2["coeffs"] == [0, 1, 0, Fraction(-1, 6), 0, Fraction(1, 120)]
    assert type(y1["coeffs"][0]) is int and y1["log_coeff"] is None and y1["exponent"] == 0
    assert str(y1["expr"]).endswith("O(x^6)))")
    # Orders 0, 1, 2 all work at order 2.
    for order in (0, 1, 2):
        r = vt.series_solve(x, one, x, one, zero, order)
        assert r["order"] == 2
        assert [s["coeffs"] for s in r["solutions"]] == [[1, 0], [0, 1]]
    # Another point: expressions in x − x0.
    r = vt.series_solve(x, one, zero, -x, one, 4)
    assert "O((x + (1 * -1))^4)" in str(r["solutions"][0]["expr"])
    # y2 = log(x) for x·y'' + y' = 0.
    r = vt.series_solve(x, x, one, zero, zero, 4)
    assert r["kind"] == "regular_singular"
    assert r["solutions"][1]["log_coeff"] == 1 and r["solutions"][1]["coeffs"] == [0, 0, 0, 0]
    assert "log(x)" in str(r["solutions"][1]["expr"])


@pytest.mark.parametrize("p,q,r,x0,code", [
    (0, 1, 1, 0, "E-ODE-043"),
    (1, 1 / (X - 1), 1, 1, "E-ODE-040"),
    (X**2, 0, 1, 0, "E-ODE-042"),
    (X**3, 0, 1, 0, "E-ODE-041"),
    (X**2, X, -2, 0, "E-ODE-042"),
])
def test_refusals_are_ode_errors_with_codes(pool, p, q, r, x0, code):
    x = pool.symbol("x")
    q_vt = (x - 1) ** -1 if code == "E-ODE-040" else to_vt(pool, x, q)
    with pytest.raises(vt.OdeError) as info:
        vt.series_solve(x, to_vt(pool, x, p), q_vt, to_vt(pool, x, r), to_vt(pool, x, x0), 6)
    assert info.value.code == code
    assert str(info.value).startswith(f"[{code}] series_solve: ")


def test_a_p_vanishing_to_a_high_order_is_not_called_zero(pool):
    # x^20 has O + 8 = 13 zero Taylor coefficients at order 5, and was refused
    # as "identically zero". x^20·y'' + x^19·y' − x^18·y/4... is of Euler type
    # with exponents ±1/2; x^200 is beyond the orders searched.
    x = pool.symbol("x")
    zero = pool.integer(0)
    quarter = pool.rational(-1, 4)
    r = vt.series_solve(x, x**20, x**19, quarter * x**18 + x**19, zero, 5)
    assert r["kind"] == "regular_singular"
    assert sorted(Fraction(s["exponent"]) for s in r["solutions"]) == [Fraction(-1, 2), Fraction(1, 2)]
    assert_residual_vanishes(r, X**20, X**19, -X**18 / 4 + X**19, 0)
    with pytest.raises(vt.OdeError) as info:
        vt.series_solve(x, x**200, zero, zero, zero, 5)
    assert info.value.code == "E-ODE-048" and "vanish through order 51" in str(info.value)
    # Zero functions that are not the literal 0 are still proved zero.
    for p in [x - x, (x - 1) * (x + 1) - x**2 + 1, vt.sin(x) ** 2 + vt.cos(x) ** 2 - 1]:
        with pytest.raises(vt.OdeError) as info:
            vt.series_solve(x, p, zero, pool.integer(1), zero, 5)
        assert info.value.code == "E-ODE-043"


def test_coefficients_that_are_not_rational_are_not_called_not_analytic(pool):
    # r = a, r = √2 and p = exp(1/x) about 1 are analytic at x0: the refusal
    # names the rational coefficients it needs, not a singularity.
    x, a = pool.symbol("x"), pool.symbol("a")
    one, zero = pool.integer(1), pool.integer(0)
    for p, r, x0 in [(one, a, zero), (one, vt.sqrt(pool.integer(2)), zero), (vt.exp(one / x), one, one)]:
        with pytest.raises(vt.OdeError) as info:
            vt.series_solve(x, p, zero, r, x0, 6)
        assert info.value.code == "E-ODE-047"
        assert "not analytic" not in str(info.value) and "rational" in str(info.value)
    # A constant named like the solver's own variable for x − x0 is not x − x0
    # (y'' + c·y = 0 was solved as y'' + x·y = 0).
    with pytest.raises(vt.OdeError, match="·t_series·") as info:
        vt.series_solve(x, one, zero, pool.symbol("·t_series·"), zero, 6)
    assert info.value.code == "E-ODE-047"


def test_arguments_are_checked_before_any_work(pool):
    x = pool.symbol("x")
    one = pool.integer(1)
    with pytest.raises(OverflowError):
        vt.series_solve(x, one, one, one, one, -1)
    with pytest.raises(TypeError, match="must be a symbol"):
        vt.series_solve(x + 1, one, one, one, one, 4)
    other = vt.ExprPool()
    with pytest.raises(vt.PoolError):
        vt.series_solve(x, other.integer(1), one, one, one, 4)


def test_a_step_budget_stops_a_long_expansion(pool):
    x = pool.symbol("x")
    one = pool.integer(1)
    vt.push_budget(max_steps=50)
    try:
        with pytest.raises(vt.BudgetExceededError):
            vt.series_solve(x, one, x, one, pool.integer(0), 500)
    finally:
        vt.pop_budget()


def test_a_common_power_of_x_does_not_change_the_frobenius_series(pool):
    # x⁵·((x² + x³)·y'' + x²·y' − 2·y) = 0 has the solutions of the bracket;
    # p then vanishes to order 7 and the normalised series need longer Taylor data.
    low = solve(pool, X**2 + X**3, X**2, -2, 0, 10)
    high = solve(pool, X**7 + X**8, X**7, -2 * X**5, 0, 10)
    assert [s["coeffs"] for s in high["solutions"]] == [s["coeffs"] for s in low["solutions"]]
    assert [s["log_coeff"] for s in high["solutions"]] == [s["log_coeff"] for s in low["solutions"]]
    assert_residual_vanishes(low, X**2 + X**3, X**2, -2, 0)


@pytest.mark.parametrize("p,q,r", [(2 * X, 1, 1), (X**2, X, X**2 - sp.Rational(1, 9)), (3 * X, 2, X)])
def test_frobenius_series_agree_with_sympy(pool, p, q, r):
    # Exponents that differ by a non-integer: two plain series, leading coefficient 1 in both systems.
    order = 6
    result = solve(pool, p, q, r, 0, order)
    f = sp.Function("f")
    eq = sp.sympify(p) * f(X).diff(X, 2) + sp.sympify(q) * f(X).diff(X) + sp.sympify(r) * f(X)
    sol = sp.dsolve(eq, f(X), hint="2nd_power_series_regular", n=order).rhs.removeO()
    parts = [sp.expand(sol.coeff(c)) for c in sorted(sol.free_symbols - {X}, key=str)]
    assert len(parts) == 2
    for ours in result["solutions"]:
        s = sp.Rational(Fraction(ours["exponent"]))
        matching = [sp.expand(part / X**s) for part in parts if sp.expand(part / X**s).is_polynomial(X)]
        assert len(matching) == 1, (s, parts)
        for k in range(sp.Poly(matching[0], X).degree() + 1):
            assert sp.Rational(Fraction(ours["coeffs"][k])) == matching[0].coeff(X, k), (s, k)
