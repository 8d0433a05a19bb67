"""compile_expr, CompiledFn and eval_expr, against Python's math module."""
import array
import math
import os
import random
import subprocess
import sys
import threading

import numpy as np
import pytest

import vantorel as vt


@pytest.fixture
def pool():
    return vt.ExprPool()


def syms(pool, *names):
    return [pool.symbol(n) for n in names]


def big_sum(pool, x, n):
    """A sum of n distinct terms k*x^k: more than 64 distinct nodes for n >= 22."""
    return pool.add([pool.integer(k) * x ** k for k in range(1, n + 1)])


def test_features_report_the_backend():
    feats = vt._build_features()
    assert feats["jit"] and feats["llvm_jit"] and feats["llvm"] and feats["orc"]
    assert vt.jit_is_available() is True


def test_call_small_and_large(pool):
    x, y = syms(pool, "x", "y")
    f = vt.compile_expr(x ** 2 + y, [x, y])
    assert repr(f) == "<CompiledFn n_inputs=2>"
    assert f.n_inputs == 2
    r = f([1.5, 2.0])
    assert isinstance(r, float) and r == 4.25
    g = vt.compile_expr(big_sum(pool, x, 30), [x])
    assert g([0.5]) == pytest.approx(sum(k * 0.5 ** k for k in range(1, 31)), rel=1e-15)
    # No inputs: an empty list.
    c = vt.compile_expr(pool.integer(2) + pool.symbol("pi"), [])
    assert c([]) == 2 + math.pi
    assert c.call_batch_raw([], 0, 5) == [2 + math.pi] * 5


def test_call_errors(pool):
    x, y = syms(pool, "x", "y")
    f = vt.compile_expr(x + y, [x, y])
    with pytest.raises(TypeError, match=r"^CompiledFn takes one argument: the 2 input value\(s\).*got 2 positional"):
        f(1.0, 2.0)
    with pytest.raises(TypeError, match=r"got 0 positional arguments"):
        f()
    with pytest.raises(TypeError, match=r"^CompiledFn takes the 2 input value\(s\) as a single sequence.*got builtins.str"):
        f("12")
    with pytest.raises(TypeError, match="single sequence"):
        f([1.0, "a"])
    with pytest.raises(ValueError, match=r"^expected 2 inputs, got 1; CompiledFn evaluates one point per call"):
        f([1.0])
    assert f((1, 2)) == 3.0  # any sequence of numbers
    assert f(np.array([1.0, 2.5])) == 3.5


def test_compile_argument_checks(pool):
    x, y = syms(pool, "x", "y")
    with pytest.raises(TypeError, match="inputs"):
        vt.compile_expr(x + y, (x, y))
    with pytest.raises(TypeError, match="inputs"):
        vt.compile_expr(x + y, [x, 1.0])
    with pytest.raises(TypeError, match="expr"):
        vt.compile_expr(1.0, [x])
    # Inputs are symbols: a subexpression is refused, never bound by one
    # variant and ignored by the other.
    with pytest.raises(ValueError, match=r"compile_expr: inputs must be symbols, but element 1 of `inputs` is sin\(x\)"):
        vt.compile_expr(x + y, [x, pool.func("sin", [x])])
    # Symbols of another pool are refused rather than read as ids of this one.
    other = vt.ExprPool()
    with pytest.raises(vt.PoolError):
        vt.compile_expr(x + y, [other.symbol("x"), y])
    # Duplicates and the list subclass are accepted; the later value wins.
    class L(list):
        pass
    f = vt.compile_expr(x * 2, L([x, x]))
    assert f.n_inputs == 2 and f([1.0, 5.0]) == 10.0


def test_missing_symbol_is_nan_and_pi_is_pi(pool):
    x, y = syms(pool, "x", "y")
    for e in (x + y, big_sum(pool, x, 30) + y):
        assert math.isnan(vt.compile_expr(e, [x])([0.5]))
    for e in (x + pool.symbol("pi"), big_sum(pool, x, 30) + pool.symbol("pi")):
        f = vt.compile_expr(e, [x])
        assert f([0.0]) == pytest.approx(math.pi)


def test_depth_limit(pool):
    x = pool.symbol("x")
    e = x
    for _ in range(2100):
        e = pool.func("sin", [e])
    with pytest.raises(vt.DepthLimitError):
        vt.compile_expr(e, [x])
    with pytest.raises(vt.DepthLimitError):
        vt.eval_expr(e, {x: 1.0})


def test_eval_expr(pool):
    x, y = syms(pool, "x", "y")
    assert vt.eval_expr(x * y + 1, {x: 2.0, y: 3}) == 7.0
    with pytest.raises(vt.DomainError) as info:
        vt.eval_expr(1 / x, {x: 0.0})
    assert info.value.code == "E-EVAL-009"
    assert info.value.remediation == "result is not finite"
    assert info.value.span is None
    assert str(info.value).startswith("[E-EVAL-009] expression is undefined at this point")
    with pytest.raises(ValueError, match=r"^expression could not be evaluated \(unbound variable or unsupported node\)$"):
        vt.eval_expr(x + y, {x: 1.0})
    with pytest.raises(TypeError, match="bindings"):
        vt.eval_expr(x, [(x, 1.0)])
    with pytest.raises(TypeError, match="bindings"):
        vt.eval_expr(x, {"x": 1.0})
    with pytest.raises(TypeError):
        vt.eval_expr(x, {x: "one"})
    with pytest.raises(vt.PoolError):
        vt.eval_expr(x, {vt.ExprPool().symbol("x"): 1.0})
    # The interpreter knows piecewise expressions and predicates.
    pw = vt.piecewise([(pool.lt(x, pool.integer(0)), -x)], x)
    assert vt.eval_expr(pw, {x: -2.5}) == 2.5


def test_eval_expr_accepts_a_derived_result(pool):
    x = pool.symbol("x")
    try:
        d = vt.diff(x ** 3, x)
    except NotImplementedError:
        pytest.skip("diff is not built yet")
    assert vt.eval_expr(d, {x: 2.0}) == 12.0


def test_flat_batches(pool):
    x, y = syms(pool, "x", "y")
    for e in (x * pool.func("sin", [y]), big_sum(pool, x, 30) * pool.func("sin", [y])):
        f = vt.compile_expr(e, [x, y])
        xs, ys = [0.1, 0.2, 0.3], [1.0, 2.0, 3.0]
        want = [f([a, b]) for a, b in zip(xs, ys)]
        # A batch computes sin with the vector function: a few ulp from one point.
        batch = f.call_batch_raw(xs + ys, 2, 3)
        assert batch == pytest.approx(want, rel=1e-14)
        assert f.call_batch_raw_par(xs + ys, 2, 3) == batch
        assert f.call_batch_raw([], 2, 0) == []
    f = vt.compile_expr(x + y, [x, y])
    with pytest.raises(ValueError, match=r"^inputs_flat length 3 != n_vars\(2\) \* n_points\(2\)$"):
        f.call_batch_raw([1.0, 2.0, 3.0], 2, 2)
    with pytest.raises(ValueError, match=r"^expected 2 variables, got 1$"):
        f.call_batch_raw([1.0, 2.0, 3.0, 4.0], 1, 4)
    with pytest.raises(ValueError, match=r"inputs_flat length 0 != n_vars\(2\)"):
        f.call_batch_raw([], 2, 2 ** 63)  # the product overflows 64 bits
    with pytest.raises(OverflowError):
        f.call_batch_raw([], 2, -1)
    with pytest.raises(TypeError, match="inputs_flat"):
        f.call_batch_raw("12", 2, 1)
    # A point count whose output cannot be built is refused before allocating.
    c = vt.compile_expr(pool.integer(1), [])
    with pytest.raises(ValueError, match=r"^n_points 18446744073709551615 exceeds the flat-batch limit"):
        c.call_batch_raw([], 0, 2 ** 64 - 1)
    with pytest.raises(ValueError, match="flat-batch limit"):
        c.call_batch_raw_par([], 0, 2 ** 27 + 1)


def test_buffer_batches(pool):
    x, y = syms(pool, "x", "y")
    n = 1000
    xs = np.linspace(-2.0, 2.0, n)
    ys = np.cos(np.arange(n, dtype=float))
    for e in (x * y + pool.func("exp", [x]), big_sum(pool, x, 30) + pool.func("exp", [y])):
        f = vt.compile_expr(e, [x, y])
        want = np.array(f.call_batch_raw(list(xs) + list(ys), 2, n))
        for method in (f.call_batch_buffer, f.call_batch_buffer_par):
            out = np.zeros(n)
            assert method([xs, ys], out) is None
            assert np.array_equal(out, want)
        # array('d') and memoryviews work too; a 2-D output counts its items.
        for method in (f.call_batch_buffer, f.call_batch_buffer_par):
            out = array.array("d", [0.0] * n)
            method([array.array("d", xs), memoryview(ys)], out)
            assert list(out) == list(want)
        out2 = np.zeros((10, 100))
        f.call_batch_buffer([xs, ys], out2)
        assert np.array_equal(out2.ravel(), want)
    # Batches longer than one serial chunk, ending on a partial one, with three
    # inputs and points without a value: the same bits as the flat batch.
    z = pool.symbol("z")
    g = vt.compile_expr(pool.func("log", [x * y - z]) + pool.func("sin", [z]), [x, y, z])
    m = 2 * 65536 + 5
    rng = np.random.default_rng(3)
    cols = [rng.uniform(-2.0, 2.0, m) for _ in range(3)]
    want = np.array(g.call_batch_raw([v for c in cols for v in c.tolist()], 3, m))
    assert np.isnan(want).any() and not np.isnan(want).all()
    for method in (g.call_batch_buffer, g.call_batch_buffer_par):
        out = np.empty(m)
        method(cols, out)
        assert np.array_equal(out.view(np.uint64), want.view(np.uint64))
    # Outputs that overlap inputs: every input is read before it is overwritten.
    h = vt.compile_expr(x + y, [x, y])
    for method in (h.call_batch_buffer, h.call_batch_buffer_par):
        buf = np.arange(m + 1, dtype=float)
        ys = rng.uniform(1.0, 2.0, m)
        want = buf[:-1] + ys
        method([buf[:-1], ys], buf[1:])  # out[i] is input i + 1
        assert np.array_equal(buf[1:], want)
        buf = np.arange(m + 1, dtype=float)
        want = buf[1:] + ys
        method([buf[1:], ys], buf[:-1])  # out[i + 1] is input i
        assert np.array_equal(buf[:-1], want)
        same = np.arange(m, dtype=float)
        method([same, same], same)  # point for point
        assert np.array_equal(same, 2 * np.arange(m, dtype=float))
    # Point for point again, into the second input, which the root's sum
    # reads after its first term: interpreted and native alike.
    for e in (x + y, big_sum(pool, x, 30) + y):
        k = vt.compile_expr(e, [x, y])
        for method in (k.call_batch_buffer, k.call_batch_buffer_par):
            xs, ys = rng.uniform(1.0, 2.0, 1000), rng.uniform(1.0, 2.0, 1000)
            want = np.empty(1000)
            method([xs, ys], want)
            method([xs, ys], ys)
            assert np.array_equal(ys, want)
    f = vt.compile_expr(x + y, [x, y])
    out = np.zeros(4)
    with pytest.raises(ValueError, match=r"^expected 2 input array\(s\), got 1$"):
        f.call_batch_buffer([np.zeros(4)], out)
    for method in (f.call_batch_buffer, f.call_batch_buffer_par):
        with pytest.raises(ValueError, match=r"^all input arrays must have length 4, got 3$"):
            method([np.zeros(4), np.zeros(3)], out)
        with pytest.raises(ValueError, match=r"^input arrays must be C-contiguous \(use np.ascontiguousarray\)$"):
            method([np.zeros(8), np.arange(16.0)[::2]], np.zeros(8))
        # The first failing buffer decides.
        with pytest.raises(ValueError, match=r"^all input arrays must have length 8, got 3$"):
            method([np.zeros(3), np.arange(16.0)[::2]], np.zeros(8))
    with pytest.raises(TypeError, match="inputs"):
        f.call_batch_buffer([np.zeros(4, dtype=np.float32), np.zeros(4)], out)
    with pytest.raises(TypeError, match="output"):
        f.call_batch_buffer([np.zeros(4), np.zeros(4)], np.zeros(4, dtype=np.int64))
    with pytest.raises(TypeError, match="inputs"):
        f.call_batch_buffer("ab", out)
    ro = np.zeros(4)
    ro.setflags(write=False)
    with pytest.raises(ValueError, match=r"^failed to write output buffer: "):
        f.call_batch_buffer([np.ones(4), np.ones(4)], ro)
    # Nothing was written into an output whose call failed early.
    out[:] = 7.0
    with pytest.raises(ValueError):
        f.call_batch_buffer([np.zeros(4)], out)
    assert list(out) == [7.0] * 4


def test_parallel_agrees_with_serial_on_many_points(pool):
    x, y = syms(pool, "x", "y")
    e = big_sum(pool, x, 30) * pool.func("cos", [y]) + pool.func("atan", [x * y])
    f = vt.compile_expr(e, [x, y])
    n = 100_000
    rng = np.random.default_rng(7)
    xs, ys = rng.uniform(-1, 1, n), rng.uniform(-5, 5, n)
    a, b = np.empty(n), np.empty(n)
    f.call_batch_buffer([xs, ys], a)
    f.call_batch_buffer_par([xs, ys], b)
    assert np.array_equal(a, b)
    assert f.call_batch_raw_par(list(xs) + list(ys), 2, n) == list(a)


def test_thread_bound(pool):
    x = pool.symbol("x")
    f = vt.compile_expr(x + 1, [x])
    caught = []

    def use():
        try:
            f([1.0])
        except BaseException as e:  # the panic exception derives from BaseException
            caught.append(e)

    t = threading.Thread(target=use)
    t.start()
    t.join()
    assert caught and "unsendable" in str(caught[0])


# (builder over x and y, the same function in Python's math, domain of x, of y)
ORACLES = [
    (lambda p, x, y: p.func("sin", [x]) * p.func("cos", [y]) + p.func("exp", [x * y / 10]),
     lambda x, y: math.sin(x) * math.cos(y) + math.exp(x * y / 10), (-5, 5), (-5, 5)),
    (lambda p, x, y: p.func("sqrt", [x ** 2 + y ** 2]) - p.func("log", [p.func("abs", [x]) + 1]),
     lambda x, y: math.hypot(x, y) - math.log(abs(x) + 1), (-9, 9), (-9, 9)),
    (lambda p, x, y: p.func("tan", [x]) + p.func("tanh", [y]) + p.func("sinh", [x / 3]) + p.func("cosh", [y / 3]),
     lambda x, y: math.tan(x) + math.tanh(y) + math.sinh(x / 3) + math.cosh(y / 3), (-1.2, 1.2), (-4, 4)),
    (lambda p, x, y: p.func("asin", [x]) + p.func("acos", [y]) + p.func("atan", [x * y]) + p.func("atanh", [y]),
     lambda x, y: math.asin(x) + math.acos(y) + math.atan(x * y) + math.atanh(y), (-0.99, 0.99), (-0.99, 0.99)),
    (lambda p, x, y: p.func("asinh", [x]) + p.func("acosh", [1 + y ** 2]),
     lambda x, y: math.asinh(x) + math.acosh(1 + y ** 2), (-50, 50), (-3, 3)),
    (lambda p, x, y: p.func("floor", [x]) * p.func("ceil", [y]) + p.func("sign", [x - y]) + p.func("round", [x]),
     lambda x, y: math.floor(x) * math.ceil(y) + (x > y) - (x < y) + math.floor(abs(x) + 0.5) * math.copysign(1, x),
     (-7, 7), (-7, 7)),
    (lambda p, x, y: x ** p.rational(1, 3) + p.func("abs", [y]) ** 2.5 + y ** -2,
     lambda x, y: x ** (1 / 3) + abs(y) ** 2.5 + y ** -2, (0.01, 30), (0.5, 4)),
    (lambda p, x, y: p.func("exp", [p.func("sin", [x + p.func("cos", [y + p.func("log", [x])])])]),
     lambda x, y: math.exp(math.sin(x + math.cos(y + math.log(x)))), (0.01, 20), (-10, 10)),
    (lambda p, x, y: p.func("atan2", [y, x]) + p.func("max", [x, y]) - p.func("min", [x, y]),
     lambda x, y: math.atan2(y, x) + max(x, y) - min(x, y), (-3, 3), (-3, 3)),
]


@pytest.mark.parametrize("k", range(len(ORACLES)))
def test_interpreter_and_native_code_against_math(pool, k):
    build, ref, (xa, xb), (ya, yb) = ORACLES[k]
    x, y = syms(pool, "x", "y")
    e = build(pool, x, y)
    # The same expression padded past the native threshold: s + (-1)*s is an
    # exact zero, so the value only gains a +0.0 term.
    s = big_sum(pool, x, 30)
    padded = pool.add([e, s, -s])
    small, large = vt.compile_expr(e, [x, y]), vt.compile_expr(padded, [x, y])
    rng = random.Random(1000 + k)
    for _ in range(200):
        a, b = rng.uniform(xa, xb), rng.uniform(ya, yb)
        want = ref(a, b)
        got = small([a, b])
        assert got == vt.eval_expr(e, {x: a, y: b})
        assert got == pytest.approx(want, rel=1e-12, abs=1e-12), (a, b)
        if abs(a) < 1.0:  # keeps the padding's powers from swamping the value
            native = large([a, b])
            assert native == vt.eval_expr(padded, {x: a, y: b})
            assert native == pytest.approx(want, rel=1e-9, abs=1e-9), (a, b)


def test_batch_functions_against_mpmath(pool):
    """A batch computes the elementary functions with vector functions: within
    4 ulp of the true value (mpmath at 60 digits), NaN, infinities and zeros
    where the one-point call has them, and within 5 ulp of that call."""
    mpmath = pytest.importorskip("mpmath")
    with mpmath.workdps(60):
        check_batch_functions(pool, mpmath, mpmath.mp)


def check_batch_functions(pool, mpmath, mp):
    x = pool.symbol("x")
    rng = random.Random(44)
    edges = [0.0, -0.0, math.inf, -math.inf, math.nan, 5e-324, -5e-324, 1e-310, 2.2250738585072014e-308,
             1e-200, 1.0, -1.0, 0.5, -0.5, 1e22, -1e22, 1e300, -1e300, 700.0, -700.0, 1e-8]
    wide = [rng.choice((-1, 1)) * 2.0 ** rng.uniform(-40, 40) for _ in range(250)]
    unit = [rng.uniform(-1.0, 1.0) for _ in range(100)]
    trig_large = [rng.uniform(-1e6, 1e6) for _ in range(50)] + [rng.uniform(-1e18, 1e18) for _ in range(20)]
    # The whole finite range of exp, subnormal results and the edge of overflow included.
    exp_range = [rng.uniform(-745.2, 709.8) for _ in range(300)] + [rng.uniform(-745.2, -708.0) for _ in range(100)]
    rows = [
        ("sin", mp.sin, wide + trig_large), ("cos", mp.cos, wide + trig_large),
        ("tan", mp.tan, wide + trig_large), ("exp", mp.exp, [v / 100 for v in wide] + [-745.1, 709.7] + exp_range),
        ("log", mp.log, wide), ("sinh", mp.sinh, [v / 100 for v in wide]),
        ("cosh", mp.cosh, [v / 100 for v in wide]), ("tanh", mp.tanh, wide),
        ("asin", mp.asin, unit), ("acos", mp.acos, unit), ("atan", mp.atan, wide),
        ("asinh", mp.asinh, wide), ("acosh", mp.acosh, [abs(v) + 1.0 for v in wide] + [1.0, 1.0000001]),
        ("atanh", mp.atanh, unit), ("sqrt", mp.sqrt, wide),
    ]
    def truth(fn, v):
        if math.isnan(v) or math.isinf(v):
            return None
        try:
            r = fn(mp.mpf(v))
        except (ValueError, ZeroDivisionError):
            return None
        return None if isinstance(r, mpmath.mpc) else r
    for name, exact, sample in rows:
        pts = np.array(edges + sample)
        f = vt.compile_expr(pool.func(name, [x]), [x])
        out = np.empty(len(pts))
        f.call_batch_buffer([pts], out)
        for v, got in zip(pts.tolist(), out.tolist()):
            point = f([v])
            if os.environ.get("VANTOREL_VECTOR_ISA") == "none":
                # No vector functions: a batch repeats the one-point values.
                assert repr(got) == repr(point), (name, v, got, point)
                continue
            if math.isnan(point) or math.isinf(point) or point == 0.0:
                # The scalar function's NaN, infinities and zeros, signs included.
                assert repr(got) == repr(point), (name, v, got, point)
                continue
            # One point of atanh computes 0.5*log1p(2x/(1 - x)), off by up to a
            # few hundred ulp near -1; the batch is compared with the truth only.
            if name != "atanh":
                assert abs(got - point) <= 5 * math.ulp(point), (name, v, got, point)
            t = truth(exact, v)
            if t is not None and t != 0 and abs(t) < 1.7e308:
                want = float(t)
                assert abs(mp.mpf(got) - t) <= 4 * math.ulp(want), (name, v, got, want)


def test_batch_sine_near_its_reduction_limits(pool):
    """The batch sine reduces its argument by multiples of pi: near them (where
    the reduced argument nearly cancels), at odd multiples of pi/2, across the
    2^20 limit of the fast reduction and among far lanes in one group, every
    value is within 4 ulp of mpmath at 60 digits and the same as when its
    point is evaluated alone."""
    mpmath = pytest.importorskip("mpmath")
    x = pool.symbol("x")
    f = vt.compile_expr(pool.func("sin", [x]), [x])
    rng = random.Random(71)
    pts = []
    with mpmath.workdps(60):
        for k in list(range(1, 200)) + [rng.randrange(200, 333_000) for _ in range(300)]:
            for c in (float(k * mpmath.pi), float((k + 0.5) * mpmath.pi)):
                pts += [c, math.nextafter(c, 0.0), math.nextafter(c, math.inf), -c]
        lim = 2.0 ** 20
        pts += [lim, -lim, math.nextafter(lim, 0.0), math.nextafter(lim, math.inf), 1e300, math.inf, math.nan]
        rng.shuffle(pts)  # far and near lanes share groups
        out = np.empty(len(pts))
        f.call_batch_buffer([np.array(pts)], out)
        for v, got in zip(pts, out.tolist()):
            alone = np.empty(1)
            f.call_batch_buffer([np.array([v])], alone)
            assert repr(alone[0]) == repr(got), (v, got, alone[0])
            if not math.isfinite(v):
                assert math.isnan(got), v
                continue
            t = mpmath.sin(mpmath.mpf(v))
            assert abs(mpmath.mpf(got) - t) <= 4 * math.ulp(float(t)), (v, got, float(t))


@pytest.mark.parametrize("isa", ["avx2", "sse2", "none"])
def test_batches_with_narrower_vector_functions(isa):
    """A processor without the widest vector functions gets a narrower set,
    chosen at run time; VANTOREL_VECTOR_ISA asks for it on this one. The
    batch checks above run again in a fresh process with that set."""
    pytest.importorskip("mpmath")
    here = os.path.abspath(__file__)
    env = dict(os.environ, VANTOREL_VECTOR_ISA=isa)
    tests = [f"{here}::{t}" for t in ("test_batch_functions_against_mpmath", "test_batch_sine_near_its_reduction_limits",
                                      "test_buffer_batches",
                                      "test_parallel_agrees_with_serial_on_many_points",
                                      "test_random_expressions_batch_against_one_point")]
    run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-n", "0", *tests],
                         env=env, capture_output=True, text=True)
    assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-2000:]


def random_expression(rng, pool, x, y, depth):
    """A random expression over x and y whose only raw log and sqrt take x or
    y itself (so the batch and the one-point call see the same argument and
    must agree on its domain), all else kept well conditioned."""
    if depth == 0:
        return rng.choice([x, y, pool.rational(1, 2), pool.integer(-3)])
    kind = rng.randrange(11)
    sub = lambda: random_expression(rng, pool, x, y, depth - 1)  # noqa: E731
    if kind == 0:
        return sub() + sub()
    if kind == 1:
        return sub() * sub()
    if kind in (2, 3, 4, 5):
        return pool.func(("sin", "cos", "atan", "tanh")[kind - 2], [sub()])
    if kind == 6:
        return pool.func("exp", [pool.func("sin", [sub()])])
    if kind == 7:
        u = sub()
        return pool.func(rng.choice(["log", "sqrt"]), [1 + u * u])
    if kind == 8:
        return sub() ** rng.choice([2, 3, -1])
    return pool.func(rng.choice(["log", "sqrt"]), [rng.choice([x, y])]) + sub()


def test_random_expressions_batch_against_one_point(pool):
    """Batches (serial and parallel, the same bits) against the one-point call
    on a family of random expressions, at random points and edge values:
    NaN and infinities exactly where the one-point call has them (negative
    and zero arguments of log and sqrt among them), values within the
    vector functions' few ulp carried through the expression."""
    x, y = syms(pool, "x", "y")
    rng = random.Random(2027)
    edges = [math.nan, math.inf, -math.inf, 0.0, -0.0, 1e-300, -1e-300, 1e300, -1e300, 2.0, -2.0, 1.0]
    xs = [rng.uniform(-2.0, 2.0) for _ in range(1500)] + [a for a in edges for _ in edges]
    ys = [rng.uniform(-2.0, 2.0) for _ in range(1500)] + [b for _ in edges for b in edges]
    cols = [np.array(xs), np.array(ys)]
    for _ in range(40):
        e = random_expression(rng, pool, x, y, rng.randrange(1, 5))
        f = vt.compile_expr(e, [x, y])
        out, out_par = np.empty(len(xs)), np.empty(len(xs))
        f.call_batch_buffer(cols, out)
        f.call_batch_buffer_par(cols, out_par)
        assert np.array_equal(out.view(np.uint64), out_par.view(np.uint64)), e
        for a, b, got in zip(xs, ys, out.tolist()):
            point = f([a, b])
            if math.isnan(point) or math.isinf(point):
                assert repr(got) == repr(point), (e, a, b, got, point)
            else:
                assert abs(got - point) <= 1e-10 * (1 + abs(point)), (e, a, b, got, point)


def test_conditions_and_overflow_edges_against_mpmath(pool):
    """A condition against a rational literal is decided at the input's exact
    value, and Ei, Shi, Chi stay finite past the overflow of exp: every
    compiled variant, one point and batch, agrees with mpmath at 60 digits
    and with eval_expr."""
    mpmath = pytest.importorskip("mpmath")
    x, z = syms(pool, "x", "z")
    pad = pool.add([pool.integer(k) * z ** k for k in range(1, 40)])  # zero at z = 0: native code
    third = 1.0 / 3.0
    pick = vt.piecewise([(pool.lt(x, pool.rational(1, 3)), pool.integer(1))], pool.integer(0))
    with mpmath.workdps(60):
        cases = [(pick, v, 1.0 if mpmath.mpf(v) < mpmath.mpf(1) / 3 else 0.0)
                 for v in (third, math.nextafter(third, 1.0), math.nextafter(third, 0.0))]
        for name, fn in (("Ei", mpmath.ei), ("Shi", mpmath.shi), ("Chi", mpmath.chi)):
            for v in (709.9, 712.0, 716.0):
                cases.append((pool.func(name, [x]), v, float(fn(v))))
        for e, v, want in cases:
            got = vt.eval_expr(e, {x: v})
            assert abs(got - want) <= 4 * math.ulp(want), (str(e), v, got, want)
            for f, point in ((vt.compile_expr(e, [x]), [v]), (vt.compile_expr(e + pad, [x, z]), [v, 0.0])):
                assert f(point) == got, (str(e), v)
                out = np.empty(3)
                f.call_batch_buffer([np.full(3, c) for c in point], out)
                assert list(out) == [got] * 3, (str(e), v)
