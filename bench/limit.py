"""Limit benchmark: a table of limits (finite points, one side, ±∞,
exponentials, radicals, random rational functions), median and worst wall
time per limit, against SymPy's limit in the same run."""
import os
import random
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import sympy as sp  # noqa: E402

import vantorel as v  # noqa: E402
from oracles import to_sympy  # noqa: E402

X = sp.Symbol("x")


def cases(pool, x):
    f = lambda name, *a: pool.func(name, list(a))  # noqa: E731
    oo, zero = pool.pos_infinity(), pool.integer(0)
    out = [(f("sin", x) / x, zero, None), ((1 - f("cos", x)) / x**2, zero, None),
           ((f("exp", x) - 1) / x, zero, None), (x * f("log", x), zero, "+"), (x**x, zero, "+"),
           ((1 + 1 / x)**x, oo, None), (f("exp", x) / x**5, oo, None), (x**5 / f("exp", x), oo, None),
           (f("exp", x**2) - f("exp", x), oo, None), (f("sqrt", x), oo, None), (f("atan", x), oo, None),
           (f("erf", 2 * x), -1 * oo, None), (f("sqrt", x) * f("log", x), zero, "+"),
           (f("log", x) / x, oo, None), (1 / (x - 2)**3, pool.integer(2), "+")]
    rng = random.Random(29)
    for _ in range(25):
        num = sum(pool.integer(rng.randint(-4, 4)) * x**k for k in range(rng.randint(1, 4)))
        den = sum(pool.integer(rng.randint(-4, 4)) * x**k for k in range(1, rng.randint(2, 4))) + 1
        out.append((num / den, rng.choice([oo, -1 * oo, pool.integer(rng.randint(-2, 2))]), "+"))
    return out


def main():
    pool = v.ExprPool()
    x = pool.symbol("x")
    ours, peer = [], []
    for e, p, d in cases(pool, x):
        t0 = time.perf_counter()
        try:
            v.limit(e, x, p, d)
        except v.LimitError:
            pass
        ours.append(time.perf_counter() - t0)
        se = to_sympy(e, {"x": X})
        sp_p = sp.oo if p == pool.pos_infinity() else -sp.oo if p == -1 * pool.pos_infinity() else to_sympy(p)
        t0 = time.perf_counter()
        try:
            sp.limit(se, X, sp_p, "+" if sp_p not in (sp.oo, -sp.oo) else ("-" if sp_p is sp.oo else "+"))
        except Exception:  # noqa: BLE001 - the peer's failures are timed too
            pass
        peer.append(time.perf_counter() - t0)
    mo, mp = statistics.median(ours), statistics.median(peer)
    print(f"limit: {len(ours)} limits; ours median {mo * 1e3:.3f} ms worst {max(ours) * 1e3:.3f} ms, "
          f"sympy median {mp * 1e3:.3f} ms worst "
          f"{max(peer) * 1e3:.3f} ms; ratio (sympy/ours) median {mp / mo:.1f}x total {sum(peer) / sum(ours):.1f}x")


if __name__ == "__main__":
    main()
