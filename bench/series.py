"""Series benchmark: vantorel against SymPy and FLINT in one run.

series(tan(x), x, 0, n) and series(1/cos(x), x, 0, n) for n = 10, 20, 40,
from Python, against SymPy's series; 200 and 1,000 coefficients of
Fps.log1p_series().revert() and Fps.exp_series().compose(Fps.atan_series()),
from Python, against FLINT's fmpq_poly_revert_series / compose_series called
directly in C (bench/series.cpp, which also times the core alone) and against
SymPy's truncated power-series ring (its `series` cannot reach these orders);
series(tan(x)) and series(exp(sin(x))) for n = 10 … 1000 from Python (a
fresh pool per call, as a user's call pays it) against FLINT's
fmpq_poly_tan_series and sin_series + exp_series (C, bench/series.cpp).
`--head` runs only that last family (a minute instead of several).
The nested-limit family is in bench/limit.py.
SymPy runs in a subprocess with a time cap; a peer that does not finish is
reported as such. Ratios are peer time / our time. A measurement only.
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timing import best_of as timed  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"), "bench", "bench_series")
CAP = float(os.environ.get("SERIES_BENCH_CAP", "120"))


def best_of(f, reps=3):
    """The best of at least `reps` calls, and of more while they total under
    0.2 s (at most 200): sub-millisecond calls are otherwise timed with
    first-use costs in them, as bench_series times its own."""
    best, total, i = float("inf"), 0.0, 0
    while i < 200 and (i < reps or total < 0.2):
        t = timed(1, f)
        best, total, i = min(best, t), total + t, i + 1
    return best


SYMPY_JOB = r"""
import sys, time
import sympy
from sympy.polys.domains import QQ
from sympy.polys.rings import ring
from sympy.polys.ring_series import rs_atan, rs_exp, rs_log, rs_series_reversion
kind, n = sys.argv[1], int(sys.argv[2])
x = sympy.Symbol("x")
def run():
    sympy.core.cache.clear_cache()
    if kind == "tan":
        sympy.series(sympy.tan(x), x, 0, n)
    elif kind == "sec":
        sympy.series(1 / sympy.cos(x), x, 0, n)
    else:
        R, t, y = ring("t, y", QQ)
        if kind == "revert":
            rs_series_reversion(rs_log(1 + t, t, n), t, n, y)
        else:
            rs_exp(rs_atan(t, t, n), t, n)
best = float("inf")
for _ in range(3 if n <= 40 else 1):
    t0 = time.perf_counter(); run(); best = min(best, time.perf_counter() - t0)
print(best)
"""


def sympy_time(kind, n):
    try:
        out = subprocess.run([sys.executable, "-c", SYMPY_JOB, kind, str(n)], capture_output=True,
                             text=True, timeout=CAP, check=True)
        return float(out.stdout.strip())
    except subprocess.TimeoutExpired:
        return None


def main():
    sys.path.insert(0, os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"), "python"))
    import vantorel as v

    head_only = "--head" in sys.argv[1:]

    def run_core(args):
        return json.loads(subprocess.run([BINARY] + args, capture_output=True, text=True, check=True).stdout)

    core = run_core(["head"] if head_only else [])
    rows = []

    def row(label, ours, peer_name, peer):
        ratio = f"{peer / ours:8.2f}" if peer is not None else "  (> cap)"
        peer_text = f"{peer * 1e3:10.4f}ms" if peer is not None else f"  > {CAP:.0f}s"
        rows.append(f"{label:34s} ours {ours * 1e3:10.4f}ms  {peer_name:6s} {peer_text}  ratio {ratio}")

    for n in () if head_only else (10, 20, 40):
        for kind in ("tan", "sec"):
            def ours_call():
                pool = v.ExprPool()
                x = pool.symbol("x")
                v.series(v.tan(x) if kind == "tan" else 1 / v.cos(x), x, 0, n)
            ours = best_of(ours_call)
            row(f"series {kind}(x) n={n}", ours, "sympy", sympy_time(kind, n))
            rows.append(f"{'':34s} core alone {core[f'series_{kind}_{n}'] * 1e3:.4f}ms")
    for n in () if head_only else (200, 1000):
        for kind, make in (("revert", lambda: v.Fps.log1p_series().revert()),
                           ("compose", lambda: v.Fps.exp_series().compose(v.Fps.atan_series()))):
            ours = best_of(lambda: make().coeffs(n), 1 if n == 1000 else 3)
            row(f"Fps {kind} {n} coefficients", ours, "flint", core[f"flint_{kind}_{n}"])
            row(f"Fps {kind} {n} coefficients", ours, "sympy", sympy_time(kind, n))
            rows.append(f"{'':34s} core alone {core[f'fps_{kind}_{n}'] * 1e3:.4f}ms")
    # Microsecond calls on a shared machine: a slow stretch that falls on
    # one side only would decide the ratio. Both sides are timed in two
    # passes, a fresh run of the C++ side before each, and each keeps its
    # best.
    cases = [(n, kind) for n in (10, 20, 40, 80, 160, 500, 1000) for kind in ("tan", "expsin")]
    ours_head = {}
    for rerun in (False, True):
        if rerun:
            again = run_core(["head"])
            core.update({k: min(t, core.get(k, t)) for k, t in again.items()})
        for n, kind in cases:
            def ours_call():
                pool = v.ExprPool()
                x = pool.symbol("x")
                v.series(v.tan(x) if kind == "tan" else v.exp(v.sin(x)), x, 0, n)
            ours_head[(n, kind)] = min(best_of(ours_call), ours_head.get((n, kind), float("inf")))
    for n, kind in cases:
        row(f"series {kind} n={n}", ours_head[(n, kind)], "flint", core[f"flint_{kind}_{n}"])
        rows.append(f"{'':34s} core alone {core[f'core_{kind}_{n}'] * 1e3:.4f}ms  ratio "
                    f"{core[f'flint_{kind}_{n}'] / core[f'core_{kind}_{n}']:.2f}")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
