"""diff, diff_forward, grad and jacobian from Python: results, traces, errors.

The oracle is SymPy's diff on the same random expressions, compared at
random rational points.
"""
import random
from fractions import Fraction

import pytest

import vantorel as v

sympy = pytest.importorskip("sympy")
mpmath = pytest.importorskip("mpmath")


@pytest.fixture
def pool():
    return v.ExprPool()


def rules(result):
    return [s["rule"] for s in result.steps]


# ---- results and traces ---------------------------------------------------------

def test_diff_returns_a_derived_result_with_the_rule_trace(pool):
    x = pool.symbol("x")
    r = v.diff(v.sin(x ** 2), x)
    assert type(r) is v.DerivedResult
    assert rules(r)[:2] == ["diff_univariate_poly", "diff_sin"]
    assert r.steps[0]["before"] == "x^2" and r.steps[1]["before"] == "sin(x^2)"
    assert r.value == v.simplify(2 * x * v.cos(x ** 2)).value

    p = v.diff(x ** 3 + 2 * x + 1, x)
    assert [s for s in rules(p) if not s.startswith("diff_") or s == "diff_univariate_poly"][0] \
        == "diff_univariate_poly"
    assert "sum_rule" not in rules(p) and "power_rule" not in rules(p)

    one = v.diff(x, x)
    assert rules(one)[0] == "diff_identity" and str(one.value) == "1"
    assert rules(v.diff(pool.symbol("y"), x))[0] == "diff_const"


def test_shared_subterms_are_differentiated_once(pool):
    x = pool.symbol("x")
    s = v.sin(x)
    r = v.diff(s * s + s, x)
    assert rules(r).count("diff_sin") == 1


def test_diff_forward_log_starts_with_one_step(pool):
    x = pool.symbol("x")
    r = v.diff_forward(x * x, x)
    assert r.steps[0]["rule"] == "diff_forward"
    assert r.steps[0]["before"] == "(x * x)"
    assert r.steps[0]["after"] == str(r.value)
    assert r.value == v.simplify(2 * x).value
    assert v.diff_forward(x ** 0, x).value == pool.integer(0)
    assert v.diff_forward(x ** 1, x).value == pool.integer(1)
    # A Piecewise is differentiated branch by branch, not taken as a constant.
    pw = v.piecewise([(pool.lt(x, pool.integer(0)), x * x)], v.sin(x))
    d = v.diff_forward(pw, x).value
    assert d.node()[0] == "piecewise"
    assert d == v.diff(pw, x).value


def test_grad(pool):
    x, y, z = (pool.symbol(n) for n in "xyz")
    g = v.grad(x * y + x, [x, y, z])
    assert g == [v.simplify(y + 1).value, x, pool.integer(0)]
    assert v.grad(x * y, []) == []
    assert v.grad(x * y, (y, y)) == [x, x]
    t = v.grad(v.tan(x), [x])[0]
    assert str(t) != "0"


# ---- errors ------------------------------------------------------------------------

@pytest.mark.parametrize("build, code, message", [
    (lambda p, x, y: p.func("f", [x]), "E-DIFF-001", "cannot differentiate unknown function 'f'"),
    (lambda p, x, y: v.sin(p.func("g", [x, y])), "E-DIFF-001",
     "cannot differentiate unknown function 'g'"),
    (lambda p, x, y: x.pow_expr(x), "E-DIFF-002", "cannot differentiate power with non-integer exponent"),
    (lambda p, x, y: x.pow_expr(y), "E-DIFF-002", "cannot differentiate power with non-integer exponent"),
    (lambda p, x, y: x ** 2.5, "E-DIFF-002", "cannot differentiate power with non-integer exponent"),
])
def test_diff_errors(pool, build, code, message):
    x, y = pool.symbol("x"), pool.symbol("y")
    with pytest.raises(v.DiffError) as info:
        v.diff(build(pool, x, y), x)
    assert info.value.code == code
    assert str(info.value).startswith(f"[{code}] {message}\nRemediation: ")
    assert info.value.remediation


@pytest.mark.parametrize("build, code, message", [
    (lambda p, x, y: v.tan(x), "E-DIFF-003", "diff_forward: unknown function 'tan'"),
    (lambda p, x, y: p.func("max", [x, y]), "E-DIFF-003", "diff_forward: unknown function 'max'"),
    (lambda p, x, y: x.pow_expr(y), "E-DIFF-004", "diff_forward: non-integer exponent"),
])
def test_diff_forward_errors(pool, build, code, message):
    x, y = pool.symbol("x"), pool.symbol("y")
    with pytest.raises(v.DiffError) as info:
        v.diff_forward(build(pool, x, y), x)
    assert info.value.code == code
    assert str(info.value).startswith(f"[{code}] {message}")


def test_grad_fails_rather_than_answering_zero(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    with pytest.raises(v.DiffError, match="unknown function 'f'") as info:
        v.grad(pool.func("f", [x]), [x])
    assert info.value.code == "E-DIFF-001"
    with pytest.raises(v.DiffError) as info:
        v.grad(x.pow_expr(y), [x, y])
    assert info.value.code == "E-DIFF-002"


def test_argument_checks(pool):
    x = pool.symbol("x")
    other = v.ExprPool().symbol("x")
    for fn in (v.diff, v.diff_forward):
        with pytest.raises(TypeError, match="var"):
            fn(x, 5)
        with pytest.raises(TypeError, match="expr"):
            fn(v.diff(x, x), x)
        with pytest.raises(v.PoolError):
            fn(x, other)
    with pytest.raises(TypeError, match="vars"):
        v.grad(x, "x")
    with pytest.raises(TypeError, match="vars"):
        v.grad(x, [x, 1])
    with pytest.raises(v.PoolError):
        v.grad(x, [other])


def test_depth_guard(pool):
    x = pool.symbol("x")
    deep = x
    for _ in range(2100):
        deep = v.sin(deep)
    for call in (lambda: v.diff(deep, x), lambda: v.diff_forward(deep, x),
                 lambda: v.grad(deep, [x]), lambda: v.jacobian([deep], [x])):
        with pytest.raises(v.DepthLimitError) as info:
            call()
        assert info.value.code == "E-DEPTH-001"


def test_jacobian_checks(pool):
    x = pool.symbol("x")
    with pytest.raises(ValueError, match="^f_vec and x_vec must be non-empty$"):
        v.jacobian([], [x])
    with pytest.raises(ValueError, match="^f_vec and x_vec must be non-empty$"):
        v.jacobian([x], [])
    with pytest.raises(ValueError) as info:
        v.jacobian([x, pool.func("f", [x])], [x])
    assert type(info.value) is ValueError
    assert str(info.value) == "cannot differentiate unknown function 'f'"


# ---- the SymPy oracle ---------------------------------------------------------------

FUNCS = {"sin": (v.sin, sympy.sin), "cos": (v.cos, sympy.cos), "exp": (v.exp, sympy.exp),
         "log": (v.log, sympy.log), "sqrt": (v.sqrt, sympy.sqrt)}


def random_pair(rng, pool, syms, depth):
    """The same random expression built in vantorel and in SymPy."""
    pick = rng.randrange(3 if depth <= 0 else 10)
    if pick < 2:
        name = rng.choice("xy")
        return syms[name]
    if pick == 2:
        if rng.random() < 0.3:
            q = Fraction(rng.randint(1, 5), rng.randint(2, 4))
            return pool.rational(q.numerator, q.denominator), sympy.Rational(q.numerator, q.denominator)
        n = rng.randint(-3, 4)
        return pool.integer(n), sympy.Integer(n)
    if pick in (3, 4):
        (a, sa), (b, sb) = random_pair(rng, pool, syms, depth - 1), random_pair(rng, pool, syms, depth - 1)
        return a + b, sa + sb
    if pick in (5, 6):
        (a, sa), (b, sb) = random_pair(rng, pool, syms, depth - 1), random_pair(rng, pool, syms, depth - 1)
        return a * b, sa * sb
    if pick == 7:
        a, sa = random_pair(rng, pool, syms, depth - 1)
        k = rng.choice([-2, -1, 2, 3, Fraction(1, 2), Fraction(-3, 2)])
        if isinstance(k, Fraction) or k < 0:
            # Positive bases keep half-integer powers real and never divide by 0.
            a, sa = a * a + 1, sa * sa + 1
            return a ** k, sa ** sympy.Rational(k.numerator, k.denominator)
        return a ** k, sa ** k
    name = rng.choice(sorted(FUNCS))
    a, sa = random_pair(rng, pool, syms, depth - 1)
    if name in ("log", "sqrt"):
        a, sa = a * a + 2, sa * sa + 2
    vf, sf = FUNCS[name]
    return vf(a), sf(sa)


def to_sympy(e, table):
    kind, *parts = e.node()
    if kind == "symbol":
        return table[parts[0]]
    if kind == "integer":
        return sympy.Integer(int(parts[0]))
    if kind == "rational":
        return sympy.Rational(int(parts[0]), int(parts[1]))
    if kind == "add":
        return sympy.Add(*[to_sympy(t, table) for t in parts[0]])
    if kind == "mul":
        return sympy.Mul(*[to_sympy(t, table) for t in parts[0]])
    if kind == "pow":
        return sympy.Pow(to_sympy(parts[0], table), to_sympy(parts[1], table))
    if kind == "func":
        return FUNCS[parts[0]][1](*[to_sympy(a, table) for a in parts[1]])
    raise AssertionError(f"unexpected node {kind} in {e}")


def close(a, b):
    return abs(a - b) <= mpmath.mpf("1e-20") * (1 + abs(a) + abs(b))


def test_diff_agrees_with_sympy_on_random_expressions():
    rng = random.Random(20240607)
    pool = v.ExprPool()
    sx, sy = sympy.symbols("x y")
    syms = {"x": (pool.symbol("x"), sx), "y": (pool.symbol("y"), sy)}
    table = {"x": sx, "y": sy}
    compared = 0
    with mpmath.workdps(40):
        for _ in range(300):
            e, se = random_pair(rng, pool, syms, 4)
            g = v.grad(e, [syms["x"][0], syms["y"][0]])
            for k, var in enumerate("xy"):
                vx, svar = syms[var]
                exact = sympy.lambdify([sx, sy], sympy.diff(se, svar), "mpmath")
                ours = {"diff": v.diff(e, vx).value, "diff_forward": v.diff_forward(e, vx).value,
                        "grad": g[k]}
                ours = {m: sympy.lambdify([sx, sy], to_sympy(d, table), "mpmath") for m, d in ours.items()}
                for _ in range(2):
                    point = [mpmath.mpf(rng.randint(3, 17)) / rng.randint(5, 9) for _ in "xy"]
                    want = exact(*point)
                    if not mpmath.isfinite(want) or abs(want) > 1e8:
                        continue
                    for mode, got in ours.items():
                        assert close(got(*point), want), (mode, str(e), var, point)
                    compared += 1
    assert compared > 800
