"""Compiled functions against NumPy, SymPy's lambdify and the interpreter.

Three workloads at N points (10^6 by default), each side by side in one run:
  * the small expression sin(x)e^(-y) + log(1+xy) + x^3 - sqrt(x+y), and each
    of its kinds of operation alone (sin, exp, log, x*y + x), through
    vantorel's buffer batch, serially and on the task pool (8 workers unless
    VANTOREL_THREADS says otherwise), against NumPy with plain ufuncs (a new
    result array per call, as a user writes it; ours allocates its output
    with np.empty in the timed call too);
  * one expression of about fifty operations over x and y (sines,
    exponentials, logarithms, roots, powers, products and sums) by native
    code, NumPy, SymPy's lambdify over the math module (one Python call per
    point, timed on N/10 points and scaled), and, from the core (the
    bench_jit binary, on the same pool file), the interpreter and native
    code once more.
Each side is timed cold (its first call, before any warm-up) and warm (the
best of several calls, the sides taking turns). Ratios are NumPy's time /
ours (> 1: we are faster). It also prints the compile time per function and
the largest difference between the routes. A measurement only; it never
fails on a figure.
"""
import ctypes
import json
import math
import os
import subprocess
import sys
import tempfile
import time
from fractions import Fraction

import numpy as np
import sympy

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
# "8 workers": the task pool reads its size once, at first use.
os.environ.setdefault("VANTOREL_THREADS", "8")
import vantorel as vt  # noqa: E402
from timing import best_interleaved

N = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
BINARY = os.path.join(BUILD, "bench", "bench_jit")

# The expression as a tree: ("op", args...), "x", "y", ints and Fractions.
X, Y = "x", "y"
R = Fraction
TREE = ("add",
        ("mul", ("sin", ("mul", 3, X)), ("cos", ("add", Y, R(1, 2)))),
        ("exp", ("mul", R(-1, 4), ("pow", X, 2))),
        ("mul", R(3, 7), ("log", ("add", 1, ("pow", Y, 2)))),
        ("sqrt", ("add", ("pow", X, 2), ("pow", Y, 2), 1)),
        ("mul", ("atan", ("mul", X, Y)), ("tanh", ("add", X, ("mul", -1, Y)))),
        ("pow", ("add", 2, ("sin", Y)), R(3, 2)),
        ("mul", -2, X, Y, ("cos", ("mul", X, Y))),
        ("pow", ("add", 1, ("pow", X, 4)), -1),
        ("mul", ("sinh", ("mul", R(1, 5), X)), ("cosh", ("mul", R(1, 6), Y))),
        ("mul", 5, ("pow", ("add", 3, ("cos", ("add", X, Y))), -2)),
        ("mul", ("exp", ("sin", X)), ("log", ("add", 2, ("cos", Y)))),
        ("pow", ("add", ("pow", X, 2), 3), R(1, 3)),
        ("mul", R(1, 10), ("pow", Y, 3), ("sin", ("mul", X, Y, Y))))

# The small expression sin(x)*exp(-y) + log(1+x*y) + x**3 - sqrt(x+y): few
# enough nodes that compile_expr interprets it.
SMALL = ("add",
         ("mul", ("sin", X), ("exp", ("mul", -1, Y))),
         ("log", ("add", 1, ("mul", X, Y))),
         ("pow", X, 3),
         ("mul", -1, ("pow", ("add", X, Y), R(1, 2))))

FUNCS = ["sin", "cos", "exp", "log", "sqrt", "atan", "tanh", "sinh", "cosh"]


def to_vantorel(t, pool, env):
    if isinstance(t, str):
        return env[t]
    if isinstance(t, int):
        return pool.integer(t)
    if isinstance(t, Fraction):
        return pool.rational(t.numerator, t.denominator)
    op, args = t[0], [to_vantorel(a, pool, env) for a in t[1:]]
    if op == "add":
        return pool.add(args)
    if op == "mul":
        return pool.mul(args)
    if op == "pow":
        return args[0].pow_expr(args[1])
    return pool.func(op, args)


def to_sympy(t, env):
    if isinstance(t, str):
        return env[t]
    if isinstance(t, (int, Fraction)):
        return sympy.Rational(t.numerator, t.denominator) if isinstance(t, Fraction) else sympy.Integer(t)
    op, args = t[0], [to_sympy(a, env) for a in t[1:]]
    if op == "add":
        return sympy.Add(*args, evaluate=False)
    if op == "mul":
        return sympy.Mul(*args, evaluate=False)
    if op == "pow":
        return sympy.Pow(*args, evaluate=False)
    return getattr(sympy, op)(*args, evaluate=False)


def to_numpy(t, env):
    if isinstance(t, str):
        return env[t]
    if isinstance(t, (int, Fraction)):
        return float(t)
    op, args = t[0], [to_numpy(a, env) for a in t[1:]]
    if op == "add":
        out = args[0]
        for a in args[1:]:
            out = out + a
        return out
    if op == "mul":
        out = args[0]
        for a in args[1:]:
            out = out * a
        return out
    if op == "pow":
        # As a user writes it: a square root as np.sqrt, an integer power
        # with an integer exponent (x**3), others with a float one.
        e = t[2]
        if e == Fraction(1, 2):
            return np.sqrt(args[0])
        return args[0] ** (int(e) if isinstance(e, int) or e.denominator == 1 else float(e))
    return getattr(np, {"atan": "arctan"}.get(op, op))(args[0])


try:
    _LIBC = ctypes.CDLL("libc.so.6")
except OSError:
    _LIBC = None


def first_call(fn):
    """Seconds of one call: the cold figure, before any warm-up. The C heap
    first gives its free memory back to the system, so each side's first call
    faults in its result pages as a fresh process would, whichever ran
    before it."""
    if _LIBC is not None:
        _LIBC.malloc_trim(0)
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def count_ops(t):
    return 0 if not isinstance(t, tuple) else 1 + sum(count_ops(a) for a in t[1:])


def distinct_nodes(e):
    seen, stack = set(), [e]
    while stack:
        n = stack.pop()
        if n in seen:
            continue
        seen.add(n)

        def children(obj):
            if isinstance(obj, vt.Expr):
                yield obj
            elif isinstance(obj, (list, tuple)):
                for o in obj:
                    yield from children(o)
        stack.extend(children(n.node()[1:]))
    return len(seen)


def side_by_side(name, f, cols, numpy_fn, repeat):
    """Our buffer batch (serial and parallel) against NumPy's plain ufuncs;
    every timed call allocates its result, on both sides."""
    n = len(cols[0])
    cold_ours = first_call(lambda: f.call_batch_buffer(cols, np.empty(n)))
    cold_np = first_call(numpy_fn)
    cold_par = first_call(lambda: f.call_batch_buffer_par(cols, np.empty(n)))
    # The parallel call is timed right after an untimed one, as in a loop of
    # calls: after a long serial stretch the pool's idle workers must first
    # be woken, which on a virtual machine alone can take milliseconds.
    t_ours, _, t_par, t_np = best_interleaved([
        lambda: f.call_batch_buffer(cols, np.empty(n)),
        lambda: f.call_batch_buffer_par(cols, np.empty(n)),
        lambda: f.call_batch_buffer_par(cols, np.empty(n)),
        numpy_fn], repeat)
    print(f"  {name:22s} warm: serial {t_np / t_ours:5.2f}  {vt_threads()} workers {t_np / t_par:5.2f}"
          f"   cold: serial {cold_np / cold_ours:5.2f}  parallel {cold_np / cold_par:5.2f}"
          f"   (ours {1e3 * t_ours:7.3f} / {1e3 * t_par:6.3f} ms, NumPy {1e3 * t_np:7.3f} ms)")
    return t_np / t_ours, t_np / t_par


def vt_threads():
    return os.environ.get("VANTOREL_THREADS")


def small_expression(pool, x, y, xs, ys):
    """The small expression and its operations alone against NumPy and
    lambdify; returns nothing, prints the rows."""
    # Positive points keep the logarithm and the root real.
    xs, ys = np.abs(xs) + 0.1, np.abs(ys) + 0.1
    e = to_vantorel(SMALL, pool, {"x": x, "y": y})
    f = vt.compile_expr(e, [x, y])
    print(f"small expression: {distinct_nodes(e)} distinct nodes, kind "
          f"{'interpreted' if distinct_nodes(e) <= 64 else 'native'}; {len(xs)} points; "
          f"NumPy / vantorel")
    side_by_side("whole expression", f, [xs, ys], lambda: to_numpy(SMALL, {"x": xs, "y": ys}), 9)
    ops = [("sin(x)", pool.func("sin", [x]), lambda: np.sin(xs)),
           ("exp(x)", pool.func("exp", [x]), lambda: np.exp(xs)),
           ("log(x)", pool.func("log", [x]), lambda: np.log(xs)),
           ("x*y + x", x * y + x, lambda: xs * ys + xs)]
    for name, op, numpy_fn in ops:
        side_by_side(name, vt.compile_expr(op, [x, y]), [xs, ys], numpy_fn, 40)
    out, out_par = np.empty(len(xs)), np.empty(len(xs))
    f.call_batch_buffer([xs, ys], out)
    f.call_batch_buffer_par([xs, ys], out_par)
    sx, sy = sympy.symbols("x y")
    lam = sympy.lambdify((sx, sy), to_sympy(SMALL, {"x": sx, "y": sy}), modules="math")
    pts = list(zip(xs[:20000].tolist(), ys[:20000].tolist()))
    rows = [list(p) for p in pts]
    t_call, t_lam = (t / len(rows) for t in best_interleaved([
        lambda: [f(r) for r in rows], lambda: [lam(a, b) for a, b in pts]], 7))
    same = bool(np.array_equal(out.view(np.uint64), out_par.view(np.uint64)))
    diff = float(np.max(np.abs(out - to_numpy(SMALL, {"x": xs, "y": ys}))))
    print(f"  one-point call         {1e6 * t_call:9.3f} us  lambdify(math) / vantorel = {t_lam / t_call:6.2f}"
          f"  (lambdify {1e6 * t_lam:.3f} us)")
    print(f"  parallel == serial bit for bit: {same}; largest difference to NumPy {diff:.1e}")


def main():
    pool = vt.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    expr = to_vantorel(TREE, pool, {"x": x, "y": y})
    # The core bench reads the expression as the pool's last node: save now.
    tmp = tempfile.TemporaryDirectory()
    pool_path = os.path.join(tmp.name, "bench.vtrp")
    pool.save_to(pool_path)
    rng = np.random.default_rng(12345)
    xs, ys = rng.uniform(-2.0, 2.0, N), rng.uniform(-2.0, 2.0, N)

    small_expression(pool, x, y, xs, ys)

    # Compile time per function: distinct functions, so nothing is shared.
    compile_times = []
    for k in range(5):
        e_k = expr + pool.integer(1000 + k)
        t0 = time.perf_counter()
        vt.compile_expr(e_k, [x, y])
        compile_times.append(time.perf_counter() - t0)
    f = vt.compile_expr(expr, [x, y])

    out, out_par = np.empty(N), np.empty(N)
    print(f"expression: {count_ops(TREE)} operations, {distinct_nodes(expr)} distinct nodes; "
          f"{N} points over x, y in [-2, 2]; NumPy / vantorel")
    side_by_side("native code", f, [xs, ys], lambda: to_numpy(TREE, {"x": xs, "y": ys}), 5)
    t_native, t_native_par, t_numpy = best_interleaved([
        lambda: f.call_batch_buffer([xs, ys], out),
        lambda: f.call_batch_buffer_par([xs, ys], out_par),
        lambda: to_numpy(TREE, {"x": xs, "y": ys})], 3)
    ref = to_numpy(TREE, {"x": xs, "y": ys})

    sx, sy = sympy.symbols("x y")
    lam = sympy.lambdify((sx, sy), to_sympy(TREE, {"x": sx, "y": sy}), modules="math")
    m = max(N // 10, 1)
    xl, yl = xs[:m].tolist(), ys[:m].tolist()
    t0 = time.perf_counter()
    lam_vals = [lam(a, b) for a, b in zip(xl, yl)]
    t_lambdify = (time.perf_counter() - t0) * N / m

    core = None
    if os.path.exists(BINARY):
        run = subprocess.run([BINARY, pool_path, str(N)], capture_output=True, text=True, check=True)
        core = json.loads(run.stdout)
    tmp.cleanup()

    diff_numpy = float(np.max(np.abs(out - ref) / np.maximum(1.0, np.abs(ref))))
    diff_lambdify = max(abs(a - b) / max(1.0, abs(b)) for a, b in zip(out[:m], lam_vals))
    print(f"compile time per function: {1e3 * min(compile_times):.2f} ms "
          f"(median {1e3 * sorted(compile_times)[2]:.2f} ms)")
    rows = [("vantorel native, buffer batch", t_native),
            ("vantorel native, parallel buffer batch", t_native_par),
            ("NumPy vectorised", t_numpy),
            ("SymPy lambdify (math), scaled from N/10", t_lambdify)]
    if core:
        rows += [("core: native bulk", core["native_bulk_s"]),
                 ("core: native parallel", core["native_par_s"]),
                 ("core: interpreter, scaled from N/10", core["interpreter_s"])]
    for name, t in rows:
        print(f"  {name:44s} {t:9.4f} s   {t / t_numpy:8.3f} x NumPy")
    print(f"largest relative difference: native vs NumPy {diff_numpy:.2e}, "
          f"native vs lambdify {diff_lambdify:.2e}, parallel vs serial "
          f"{float(np.max(np.abs(out - out_par))):.1e}")
    if core:
        print(f"core: vector functions {core['vector_isa']}; "
              f"native vs interpreter differ at {core['mismatches']} of {core['checked']} points; "
              f"native compile {1e3 * core['compile_native_s']:.2f} ms, "
              f"interpreted build {1e3 * core['compile_interpreted_s']:.3f} ms")


if __name__ == "__main__":
    main()
