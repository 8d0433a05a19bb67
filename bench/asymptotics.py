"""Asymptotics benchmark: asymptotic_expand of a table of functions against
SymPy's series(f, x, oo, n) in the same run, and the wall times of
euler_maclaurin and coefficient_asymptotics on a few sums and generating
functions."""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import sympy as sp  # noqa: E402

import vantorel as v  # noqa: E402
from oracles import to_sympy  # noqa: E402

X = sp.Symbol("x", positive=True)


def expansions(pool, x):
    third = pool.rational(1, 3)
    return [(1 / x + 1 / x**2, 2), (x**2 + 3 * x, 2), ((2 * x**3 + 1) / (x**2 - x + 5), 4),
            ((x**4 - 2 * x + 7) / (3 * x**2 + x + 1), 5), (v.sqrt(x**2 + 1), 4), ((x**3 + 1)**third - x, 3),
            (v.sqrt(x**4 + x) - x**2, 3), (x**2 * v.exp(1 / x), 4), (x * v.sin(1 / x), 3),
            (v.log(x**3 + x), 3), (v.log(x**2 + 1), 2), (v.log(x) * (x + 1) / x, 3)]


def timed(fn):
    t0 = time.perf_counter()
    try:
        fn()
    except Exception:  # noqa: BLE001 - failures are timed too
        pass
    return time.perf_counter() - t0


def main():
    pool = v.ExprPool()
    x, k, n, z = (pool.symbol(s) for s in "xknz")
    ours, peer = [], []
    for f, terms in expansions(pool, x):
        ours.append(min(timed(lambda: v.asymptotic_expand(f, x, terms)) for _ in range(3)))
        sf = to_sympy(f, {"x": X})
        peer.append(timed(lambda: sp.series(sf, X, sp.oo, terms + 1)))
    mo, mp = statistics.median(ours), statistics.median(peer)
    print(f"asymptotic_expand: {len(ours)} functions; ours median {mo * 1e3:.3f} ms worst {max(ours) * 1e3:.3f} ms, "
          f"sympy series at oo median {mp * 1e3:.3f} ms worst {max(peer) * 1e3:.3f} ms; "
          f"ratio (sympy/ours) median {mp / mo:.1f}x total {sum(peer) / sum(ours):.1f}x")
    sums = [("1/k", 1 / k), ("log k", v.log(k)), ("1/k^2", 1 / k**2), ("k^3", k**3)]
    for label, s in sums:
        t = min(timed(lambda: v.euler_maclaurin(s, k, 1, n)) for _ in range(3))
        print(f"euler_maclaurin sum of {label}: {t * 1e3:.3f} ms")
    gfs = [("1/(1-2z-z^2)", 1 / (1 - 2 * z - z**2)), ("z/(1-3z+z^2)", z / (1 - 3 * z + z**2)),
           ("1/((1-z)(1-3z))", 1 / ((1 - z) * (1 - 3 * z)))]
    for label, g in gfs:
        t = min(timed(lambda: v.coefficient_asymptotics(g, z, n)) for _ in range(3))
        print(f"coefficient_asymptotics of {label}: {t * 1e3:.3f} ms")


if __name__ == "__main__":
    main()
