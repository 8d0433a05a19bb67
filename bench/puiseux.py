"""Puiseux benchmark: puiseux_series against SymPy's series (which returns
fractional powers) in one run, on a table of roots of analytic functions
vanishing at the point, at orders 5, 10 and 20; and the wall time of
multilimit per call on a few two-variable limits. SymPy runs in a subprocess
with a time cap; a peer that does not finish is reported as such. Ratios are
peer time / our time. A measurement only.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timing import best_of  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CAP = float(os.environ.get("PUISEUX_BENCH_CAP", "120"))

# name: (SymPy text, point)
TABLE = {
    "sqrt(sin x)": ("sqrt(sin(x))", 0),
    "sin(x)^(1/3)": ("sin(x)**Rational(1, 3)", 0),
    "sqrt(x)*exp(x)": ("sqrt(x)*exp(x)", 0),
    "(exp(x)-1)^(2/3)": ("(exp(x) - 1)**Rational(2, 3)", 0),
    "cos(x)/sqrt(sin x)": ("cos(x)/sqrt(sin(x))", 0),
    "sqrt(log x) at 1": ("sqrt(log(x))", 1),
}

SYMPY_JOB = r"""
import sys, time
import sympy
from sympy import *
x, h = Symbol("x"), Symbol("h")
text, point, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
f = sympify(text, locals={"x": x}).subs(x, point + h)
best = float("inf")
for _ in range(3):
    sympy.core.cache.clear_cache()
    t0 = time.perf_counter(); series(f, h, 0, n); best = min(best, time.perf_counter() - t0)
print(best)
"""


def sympy_time(text, point, n):
    try:
        out = subprocess.run([sys.executable, "-c", SYMPY_JOB, text, str(point), str(n)], capture_output=True,
                             text=True, timeout=CAP, check=True)
        return float(out.stdout.strip())
    except subprocess.TimeoutExpired:
        return None


def build(v, pool, x, text):
    names = {"sqrt": v.sqrt, "sin": v.sin, "cos": v.cos, "exp": v.exp, "log": v.log,
             "Rational": pool.rational, "x": x}
    return eval(text, {"__builtins__": {}}, names)  # noqa: S307 — our own table


def main():
    sys.path.insert(0, os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"), "python"))
    import vantorel as v

    print("puiseux_series against SymPy series (best of 3; ratio = SymPy / ours)")
    for n in (5, 10, 20):
        for name, (text, point) in TABLE.items():
            def ours_call():
                pool = v.ExprPool()
                x = pool.symbol("x")
                v.puiseux_series(build(v, pool, x, text), x, point, n)

            try:
                ours = best_of(3, ours_call)
            except v.SeriesError as err:
                print(f"  n={n:2d} {name:22s} ours refused ({err.code})")
                continue
            peer = sympy_time(text, point, n)
            peer_text = f"{peer:9.4f}s" if peer is not None else f"> {CAP:.0f}s"
            ratio = f"{peer / ours:9.1f}" if peer is not None else "  (> cap)"
            print(f"  n={n:2d} {name:22s} ours {ours:9.4f}s  sympy {peer_text}  ratio {ratio}")

    print("multilimit wall time per call (best of 5)")
    pool = v.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    zero = pool.integer(0)
    cases = {
        "x*y/(x^2+y^2) (dne)": (x * y / (x**2 + y**2), zero, zero),
        "x^2*y/(x^4+y^2) (dne, curve)": (x**2 * y / (x**4 + y**2), zero, zero),
        "x^2*y^2/(x^2+y^2) (polar)": (x**2 * y**2 / (x**2 + y**2), zero, zero),
        "cos x + cos y (continuity)": (v.cos(x) + v.cos(y), zero, zero),
        "x + y at (1, 2) (polar)": (x + y, pool.integer(1), pool.integer(2)),
    }
    for name, (f, a, b) in cases.items():
        t = best_of(5, lambda: v.multilimit(f, x, y, a, b))
        print(f"  {name:32s} {t * 1e3:9.3f} ms")


if __name__ == "__main__":
    main()
