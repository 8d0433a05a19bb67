"""Differentiation benchmark: vantorel (bench/diff.cpp) against SymPy.

Shared DAG: e(0) = x, e(k+1) = sin(e(k))·e(k) + x. vantorel visits each of
its 4k nodes once; SymPy's diff follows the tree of about 2^k leaves, so it
is timed only for small k and the figures are compared where both ran.
Gradient: f = Σ sin(x_i·x_(i+1))·exp(x_i) + (x_1 + … + x_n)^2 over n = 100
variables; vantorel's reverse sweep against one and n symbolic derivatives,
SymPy's n derivatives against one. A measurement only; it never fails on a
figure.
"""
import json
import os
import subprocess
import sys
import time

import sympy

N = int(sys.argv[1]) if len(sys.argv) > 1 else 100
SYMPY_KS = [4, 6, 8, 10]
OUR_KS = SYMPY_KS + [50, 100, 200, 400, 600, 800]
HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"), "bench", "bench_diff")


def best_of(f, reps=3):
    best = float("inf")
    for _ in range(reps):
        t0 = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - t0)
    return best


def sympy_dag(k):
    x = sympy.Symbol("x")
    e = x
    for _ in range(k):
        e = sympy.sin(e) * e + x
    # SymPy caches derivatives; clear it so every repetition does the work.
    def run():
        sympy.core.cache.clear_cache()
        sympy.diff(e, x)
    return best_of(run, reps=1 if k >= 10 else 3)


def sympy_grad(n):
    xs = sympy.symbols(f"x1:{n + 1}")
    f = sum(sympy.sin(xs[i] * xs[(i + 1) % n]) * sympy.exp(xs[i]) for i in range(n)) + sum(xs) ** 2

    def one():
        sympy.core.cache.clear_cache()
        sympy.diff(f, xs[0])

    def all_():
        sympy.core.cache.clear_cache()
        for x in xs:
            sympy.diff(f, x)
    return best_of(one), best_of(all_, reps=1)


def python_dag(k):
    """Python's diff on the shared DAG: a fresh pool, the DAG built, diff."""
    import vantorel as vt

    def run():
        pool = vt.ExprPool()
        x = pool.symbol("x")
        e = x
        for _ in range(k):
            e = pool.add([pool.mul([pool.func("sin", [e]), e]), x])
        vt.diff(e, x)
    return best_of(run)


NESTED_FS = ["sinh", "erf", "gamma"]
NESTED_NS = [5, 10, 25, 200, 2000]
# SymPy runs the sizes in order, each in a child process stopped after this
# many seconds; the larger sizes are then skipped (its nested sinh grows
# exponentially: n = 15 already takes seconds).
SYMPY_NESTED_LIMIT_S = 20.0


def nested_rows(f):
    out = subprocess.check_output([BINARY, "nested", f, *map(str, NESTED_NS)], text=True)
    return {r["n"]: r["seconds"] for r in map(json.loads, out.splitlines())}


def sympy_nested(f, n):
    x = sympy.Symbol("x")
    g = getattr(sympy, f)
    e = x
    for _ in range(n):
        e = g(e)

    def run():
        sympy.core.cache.clear_cache()
        sympy.diff(e, x)
    return best_of(run, reps=1)


def _sympy_nested_child(f, n, queue):
    try:
        queue.put(sympy_nested(f, n))
    except RecursionError:
        queue.put("recursion limit")


def sympy_nested_limited(f, n):
    """SymPy's time, "recursion limit", or None when it ran out of time."""
    import multiprocessing
    queue = multiprocessing.Queue()
    child = multiprocessing.Process(target=_sympy_nested_child, args=(f, n, queue))
    child.start()
    child.join(SYMPY_NESTED_LIMIT_S)
    if child.is_alive():
        child.kill()
        child.join()
        return None
    return queue.get() if not queue.empty() else None


def nested_report():
    print("nested special functions f(f(...f(x)...)), diff (ms); growth = time(n) / time(previous n):")
    for f in NESTED_FS:
        ours = nested_rows(f)
        cells, prev = [], None
        for n in NESTED_NS:
            t = ours[n]
            growth = f" x{t / ours[prev]:.0f}" if prev else ""
            cells.append(f"n={n}: {t * 1e3:.3f}{growth}")
            prev = n
        print(f"  {f:6s} vantorel " + ", ".join(cells))
        for n in NESTED_NS:
            s = sympy_nested_limited(f, n)
            if s is None:
                print(f"  {f:6s} SymPy n={n}: not done in {SYMPY_NESTED_LIMIT_S:.0f} s; larger n skipped")
                break
            if isinstance(s, str):
                print(f"  {f:6s} SymPy n={n}: {s}")
                break
            print(f"  {f:6s} SymPy n={n}: {s * 1e3:.3f} ms (ratio SymPy/vantorel {s / ours[n]:.1f})")


def main():
    rows = [json.loads(l) for l in
            subprocess.check_output([BINARY, str(N), *map(str, OUR_KS)], text=True).splitlines()]
    dag = {(r["mode"], r["k"]): r for r in rows if r["shape"] == "dag"}
    grad = next(r for r in rows if r["shape"] == "grad")
    print(f"SymPy {sympy.__version__}")

    print("shared DAG, vantorel diff / diff_forward / grad (ms), and per level (µs):")
    for k in OUR_KS:
        d, f, g = (dag[(m, k)]["seconds"] for m in ("diff", "diff_forward", "grad"))
        print(f"  k={k:4d}: {d * 1e3:8.3f} / {f * 1e3:8.3f} / {g * 1e3:8.3f}   "
              f"{d / k * 1e6:6.2f} / {f / k * 1e6:6.2f} / {g / k * 1e6:6.2f}")
    print("shared DAG, diff against SymPy:")
    for k in SYMPY_KS:
        s = sympy_dag(k)
        d = dag[("diff", k)]["seconds"]
        print(f"  k={k:4d}: vantorel {d * 1e3:8.3f} ms, SymPy {s * 1e3:10.3f} ms ({s / d:,.0f}x as long)")
    print(f"  SymPy's time grows by about 2^k; at k=200 it is out of reach (vantorel: "
          f"{dag[('diff', 200)]['seconds'] * 1e3:.3f} ms).")

    print("shared DAG, Python diff (fresh pool, DAG built, diff, DerivedResult) against the core:")
    for k in [50, 100, 200, 400, 600]:
        py = python_dag(k)
        d = dag[("diff", k)]["seconds"]
        print(f"  k={k:4d}: Python {py * 1e3:8.3f} ms, core {d * 1e3:8.3f} ms, "
              f"Python / core = {py / d:5.2f}")

    s_one, s_all = sympy_grad(N)
    g, one, all_ = grad["grad_seconds"], grad["one_diff_seconds"], grad["all_diff_seconds"]
    print(f"gradient over {N} variables:")
    print(f"  vantorel grad {g * 1e3:.3f} ms = {g / one:.1f} single diffs; {N} diffs {all_ * 1e3:.3f} ms "
          f"({all_ / g:.1f}x the sweep)")
    print(f"  SymPy one diff {s_one * 1e3:.3f} ms, {N} diffs {s_all * 1e3:.3f} ms "
          f"({s_all / g:.0f}x vantorel's grad)")


if __name__ == "__main__":
    main()
    nested_report()
