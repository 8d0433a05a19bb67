"""evaluate(): route choice, results, reported failures, and the exact,
double and complex routes against fractions, math and mpmath."""
import cmath
import math
import random
from fractions import Fraction

import mpmath
import pytest

import vantorel as v


@pytest.fixture
def pool():
    return v.ExprPool()


def f(pool, name, arg):
    return pool.func(name, [arg])


# ---- routes and result objects -------------------------------------------------------


def test_auto_routes_by_binding_types(pool):
    x = pool.symbol("x")
    r = v.evaluate(x + 1, {x: 2})
    assert (r.status, r.backend, r.value, r.achieved_precision_bits) == ("ok", "exact_rational", 3, None)
    assert type(r.value) is Fraction and r.reason is None and r.requested_mode == "auto"
    r = v.evaluate(x + 1, {x: 2.5})
    assert (r.backend, r.value, r.achieved_precision_bits) == ("interpreter_f64", 3.5, 53)
    assert type(r.value) is float
    r = v.evaluate(x, {x: (1.0, 2.0)})
    assert (r.backend, r.value) == ("interpreter_complex_f64", 1 + 2j)
    r = v.evaluate(x * 2, {x: Fraction(1, 3)})
    assert r.value == Fraction(2, 3)
    # A bool and a huge int are exact; numerator/denominator objects too.
    assert v.evaluate(x + 1, {x: True}).value == 2
    assert v.evaluate(x + 1, {x: 10**400}).value == 10**400 + 1
    assert v.evaluate(x + 1, {x: 10**5000}, mode="exact").value == 10**5000 + 1
    # The ArbBall route is chosen by a ball value, complex by a complex value.
    assert v.evaluate(x, {x: 1j}).backend == "interpreter_complex_f64"


def test_reported_failures_never_raise(pool):
    x = pool.symbol("x")
    sinx = f(pool, "sin", x)
    r = v.evaluate(sinx, {x: 1})
    assert (r.status, r.backend, r.value, r.reason) == ("unsupported", "none", None, "E-EVAL-005")
    assert r.achieved_precision_bits is None and r.enclosure is None and r.is_enclosure is False
    assert v.evaluate(sinx, {x: 1.0}).value == math.sin(1.0)
    assert v.evaluate(x, {}).reason == "E-EVAL-001"
    assert v.evaluate(x, {x: 0.5}, mode="exact").reason == "E-EVAL-002"
    assert v.evaluate(1 / x, {x: 0.0}).reason == "E-EVAL-009"
    assert v.evaluate(1 / x, {x: 0}).reason == "E-EVAL-004"
    assert v.evaluate(pool.symbol("pi"), {}).reason == "E-EVAL-001"  # exact route: pi has no rational value
    assert v.evaluate(pool.symbol("pi"), {}, mode="f64").value == math.pi
    assert v.evaluate(f(pool, "tan", x), {x: 1.0}).reason == "E-EVAL-005"
    assert v.evaluate(pool.big_o(x), {x: 1.0}).reason == "E-EVAL-006"
    assert v.evaluate(f(pool, "log", x), {x: 0j}).reason == "E-EVAL-011"
    assert v.evaluate(x ** (2**40), {x: 3}).reason == "E-EVAL-012"
    assert v.evaluate(x ** (10**30), {x: (2.0, 1.0)}).reason == "E-EVAL-012"
    assert v.evaluate(pool.pred_not(x), {x: 1.0}).reason == "E-EVAL-008"


def test_modes_precision_and_argument_errors(pool):
    x = pool.symbol("x")
    with pytest.raises(ValueError, match="mode must be 'auto', 'exact', 'f64', 'complex', or 'interval'"):
        v.evaluate(x, {}, mode="F64")
    for bad in (0, 16777217):
        for mode in ("auto", "exact", "f64"):
            with pytest.raises(ValueError, match=rf"precision must be between 1 and 16777216 bits \(got {bad}\)"):
                v.evaluate(x, {}, mode=mode, precision_bits=bad)
    # The mode is checked before the precision.
    with pytest.raises(ValueError, match="mode must"):
        v.evaluate(x, {}, mode="nope", precision_bits=0)
    for mode in ("exact", "f64", "complex"):
        assert v.evaluate(x, {x: 1}, mode=mode, precision_bits=77).requested_precision_bits == 77
    assert v.evaluate(x, {x: 1}).requested_precision_bits is None
    with pytest.raises(TypeError, match="bindings"):
        v.evaluate(x, [(x, 1)])
    with pytest.raises(TypeError, match="expr"):
        v.evaluate(1, {})
    with pytest.raises(TypeError, match="interval bindings must be ArbBall values"):
        v.evaluate(x, {x: 2}, precision_bits=200)
    with pytest.raises(TypeError):  # a three-item tuple goes to the double route
        v.evaluate(x, {x: (1.0, 2.0, 3.0)})
    with pytest.raises(TypeError, match="complex bindings must be complex numbers"):
        v.evaluate(x, {x: "1"}, mode="complex")
    with pytest.raises(TypeError):
        v.evaluate(x, {"x": 1.0})
    # Keys of another pool would name other nodes: refused.
    other = v.ExprPool().symbol("x")
    with pytest.raises(v.PoolError):
        v.evaluate(x, {other: 1.0})
    # A dict subclass is a dict; a key that is not a symbol has no effect.
    class D(dict):
        pass
    assert v.evaluate(x + 1, D({x: 1.5, x + 1: 99.0})).value == 2.5


def test_bindings_changed_while_read_stop_the_call(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    bindings = {}

    class Sneaky:
        def __float__(self):
            bindings[pool.symbol("z")] = 1.0
            return 1.0

    bindings[x] = Sneaky()
    bindings[y] = 2.0
    with pytest.raises(BaseException, match="dictionary changed size during iteration"):
        v.evaluate(x + y, bindings, mode="f64")


def test_depth_guard(pool):
    x = pool.symbol("x")
    e = x
    for _ in range(2100):
        e = f(pool, "sin", e)
    with pytest.raises(v.DepthLimitError):
        v.evaluate(e, {x: 1.0})


# ---- exact route against fractions ---------------------------------------------------------


def random_rational_expr(rng, pool, syms, values, depth):
    """An Expr and its Fraction value (None where zero meets a negative power)."""
    if depth == 0 or rng.random() < 0.25:
        if rng.random() < 0.5:
            s = rng.choice(syms)
            return s, values[s]
        q = Fraction(rng.randint(-9, 9), rng.randint(1, 5))
        return pool.rational(q.numerator, q.denominator), q
    kind = rng.choice(["add", "mul", "pow", "sub"])
    a, va = random_rational_expr(rng, pool, syms, values, depth - 1)
    if kind == "pow":
        n = rng.randint(-3, 4)
        if va is None:
            return a**n, None
        if va == 0 and n < 0:
            return a**n, None
        return a**n, va**n
    b, vb = random_rational_expr(rng, pool, syms, values, depth - 1)
    if va is None or vb is None:
        value = None
    else:
        value = {"add": va + vb, "mul": va * vb, "sub": va - vb}[kind]
    return {"add": a + b, "mul": a * b, "sub": a - b}[kind], value


def test_exact_route_matches_fractions():
    rng = random.Random(11)
    for _ in range(300):
        pool = v.ExprPool()
        syms = [pool.symbol("x"), pool.symbol("y")]
        values = {s: Fraction(rng.randint(-20, 20), rng.randint(1, 9)) for s in syms}
        e, want = random_rational_expr(rng, pool, syms, values, 4)
        r = v.evaluate(e, dict(values))
        if want is None:
            assert r.reason == "E-EVAL-004", e
        else:
            assert r.backend == "exact_rational" and r.value == want, e


def test_exact_powers(pool):
    two, zero = pool.integer(2), pool.integer(0)
    assert v.evaluate(two**10, {}).value == 1024
    assert v.evaluate(pool.rational(2, 3) ** -2, {}).value == Fraction(9, 4)
    assert v.evaluate(zero**0, {}).value == 1
    assert v.evaluate(pool.integer(-1) ** (10**30), {}).value == 1
    big = v.evaluate(two ** (2**23), {})
    assert big.value == 2 ** (2**23)
    assert v.evaluate(two ** (2**23 + 1), {}).reason == "E-EVAL-012"
    x = pool.symbol("x")
    assert v.evaluate(x ** pool.rational(1, 2), {x: 4}).reason == "E-EVAL-003"
    assert v.evaluate(pool.float(1.5), {}).reason == "E-EVAL-002"


# ---- double route against math and mpmath ----------------------------------------------------

REAL_FUNCS = {"sin": math.sin, "cos": math.cos, "exp": math.exp, "log": math.log, "sqrt": math.sqrt}


def test_double_route_matches_math_and_mpmath():
    rng = random.Random(5)
    mpmath.mp.prec = 80
    mp_funcs = {"sin": mpmath.sin, "cos": mpmath.cos, "exp": mpmath.exp, "log": mpmath.log,
                "sqrt": mpmath.sqrt}
    for _ in range(400):
        pool = v.ExprPool()
        x, y = pool.symbol("x"), pool.symbol("y")
        a, b = rng.uniform(0.1, 4.0), rng.uniform(-3.0, 3.0)
        g, h = rng.choice(list(REAL_FUNCS)), rng.choice(["sin", "cos", "exp"])
        # g(x·y² + 3) / h(y) + x^(1/3)
        e = f(pool, g, x * y**2 + 3) * f(pool, h, y) ** -1 + x ** pool.rational(1, 3)
        got = v.evaluate(e, {x: a, y: b}).value
        want_math = REAL_FUNCS[g](a * b**2 + 3) / REAL_FUNCS[h](b) + a ** (1 / 3)
        want_mp = mp_funcs[g](a * mpmath.mpf(b) ** 2 + 3) / mp_funcs[h](b) + mpmath.cbrt(a)
        assert got == pytest.approx(want_math, rel=1e-13)
        assert got == pytest.approx(float(want_mp), rel=1e-12)


def test_double_route_huge_integer_exponent_keeps_parity(pool):
    e = pool.integer(-1) ** (2**53 + 1)
    assert v.evaluate(e, {}, mode="f64").value == -1.0
    assert v.evaluate(pool.integer(-2) ** (2**53 + 1), {}, mode="f64").reason == "E-EVAL-009"


def test_piecewise_and_predicates(pool):
    x = pool.symbol("x")
    pw = v.piecewise([(pool.gt(x, pool.integer(0)), pool.integer(1))], pool.integer(2))
    assert v.evaluate(pw, {x: 0.5}).value == 1.0
    assert v.evaluate(pw, {x: float("nan")}).value == 2.0
    assert v.evaluate(pw, {x: Fraction(-1, 2)}).value == 2
    assert v.evaluate(pw, {x: 0.5}, mode="complex").reason == "E-EVAL-006"
    assert v.evaluate(pool.lt(pool.integer(1), pool.integer(2)), {}).value == 1
    assert v.evaluate(pool.pred_eq(x, x), {x: float("nan")}).value == 0.0
    assert v.evaluate(pool.pred_ne(x, x), {x: float("nan")}).value == 1.0
    assert v.evaluate(pool.pred_not(pool.pred_true()), {}).value == 0


# ---- complex route against mpmath ---------------------------------------------------------------

MP_COMPLEX = {"sin": mpmath.sin, "cos": mpmath.cos, "exp": mpmath.exp, "log": mpmath.log,
              "sqrt": mpmath.sqrt, "acos": mpmath.acos}


def close(got, want, tol=1e-12):
    want = complex(want)
    return abs(got - want) <= tol * max(1.0, abs(want))


def test_complex_route_matches_mpmath_on_principal_branches():
    rng = random.Random(7)
    mpmath.mp.prec = 80
    for _ in range(400):
        pool = v.ExprPool()
        z = pool.symbol("z", "complex")
        w = complex(rng.uniform(-3, 3), rng.uniform(-3, 3))
        if rng.random() < 0.3:
            w = complex(w.real, 0.0)  # on the real axis, cuts included
        name = rng.choice(list(MP_COMPLEX))
        got = v.evaluate(f(pool, name, z), {z: w}).value
        assert close(got, MP_COMPLEX[name](mpmath.mpc(w))), (name, w, got)
        # General powers w^u on the principal branch.
        u = complex(rng.uniform(-2, 2), rng.uniform(-2, 2))
        u_sym = pool.symbol("u", "complex")
        got = v.evaluate(z**u_sym, {z: w, u_sym: u}).value
        assert close(got, mpmath.power(mpmath.mpc(w), mpmath.mpc(u)), 1e-11), (w, u, got)


def test_complex_branch_conventions(pool):
    i = pool.imaginary_unit()
    assert v.evaluate(i**2, {}, mode="complex").value == -1
    r = v.evaluate(f(pool, "exp", i * pool.symbol("pi")), {}, mode="complex").value
    assert r.real == -1.0 and abs(r.imag) < 1e-15
    # acos beyond 1 takes the upper lip, unlike cmath.
    assert close(v.evaluate(f(pool, "acos", pool.integer(2)), {}, mode="complex").value,
                 mpmath.acos(2))
    assert cmath.acos(2).imag < 0
    assert close(v.evaluate(f(pool, "acos", pool.integer(-2)), {}, mode="complex").value,
                 mpmath.acos(-2))
    assert v.evaluate(f(pool, "arg", pool.integer(-1)), {}, mode="complex").reason == "E-EVAL-011"
    assert v.evaluate(f(pool, "arg", pool.integer(1)), {}, mode="complex").value == 0
    # Unbound I is the imaginary unit; a bound one is what it is bound to.
    assert v.evaluate(i, {i: 2.0}, mode="complex").value == 2
    assert v.evaluate(pool.integer(0) ** i, {}, mode="complex").reason == "E-EVAL-004"
    assert v.evaluate(pool.integer(0) ** pool.float(0.5), {}, mode="complex").value == 0


# ---- stops of the ball route ----------------------------------------------------------

def many_sines(pool, x, count):
    return sum((f(pool, "sin", pool.integer(k) * x) ** k for k in range(1, count)), pool.integer(0))


def test_ball_route_stops_inside_the_walk(pool, cancel_soon):
    x = pool.symbol("x")
    e = many_sines(pool, x, 400)
    # 400 sines at a million bits: no machine finishes within 50 ms, and
    # none before the cancellation.
    binding = {x: v.ArbBall(0.7, 0.0, 10**6)}
    with pytest.raises(v.BudgetExceededError) as info:
        with v.context(wall_ms=50):
            v.evaluate(e, binding, precision_bits=10**6)
    assert info.value.code == "E-BUDGET-001"
    cancel_soon(0.05)
    with pytest.raises(v.BudgetExceededError) as info:
        v.evaluate(e, binding, precision_bits=10**6)
    assert info.value.code == "E-BUDGET-003"
    v.clear_cancel()
    # With room the same sum evaluates, and the ball holds mpmath's value.
    small = many_sines(pool, x, 12)
    r = v.evaluate(small, {x: v.ArbBall(0.75, 0.0, 200)}, precision_bits=200)
    with mpmath.workdps(60):
        want = sum(mpmath.sin(k * mpmath.mpf(0.75)) ** k for k in range(1, 12))
        assert r.value.lo <= want <= r.value.hi
