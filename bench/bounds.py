"""Range enclosures over boxes: vantorel's bound_on_box (Taylor models with
branch and bound, tol 1e-9) against uniform subdivision with mpmath's interval
arithmetic (mpmath.iv) in one run.

The functions: the six-hump camel on [-3, 3]x[-2, 2], Rosenbrock on [-2, 2]^2
and exp(-x^2 - y^2)(x + y) + log(2 + x^2) on [-2, 2]^2. Uniform subdivision
cannot reach 1e-9 (its overestimation shrinks only linearly with the box
width), so it runs on a GRID x GRID grid and both methods report their time and
the width of the final enclosure; the ratio is mpmath's time over ours.
A measurement only; it never fails on a figure.
Usage: bounds.py [grid]
"""
import os
import sys

import mpmath

GRID = int(sys.argv[1]) if len(sys.argv) > 1 else 64
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_of  # noqa: E402

iv = mpmath.iv


def camel(x, y, exp, log):
    return (4 - 2.1 * x**2 + x**4 / 3) * x**2 + x * y + (-4 + 4 * y**2) * y**2


def rosenbrock(x, y, exp, log):
    return 100 * (y - x**2) ** 2 + (1 - x) ** 2


def bump(x, y, exp, log):
    return exp(-x**2 - y**2) * (x + y) + log(2 + x**2)


CASES = [
    ("six-hump camel", camel, (-3, 3), (-2, 2)),
    ("rosenbrock", rosenbrock, (-2, 2), (-2, 2)),
    ("exp-log bump", bump, (-2, 2), (-2, 2)),
]


def ours(f, xr, yr):
    pool = vantorel.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    expr = f(x, y, vantorel.exp, vantorel.log)
    box = [(x, float(xr[0]), float(xr[1])), (y, float(yr[0]), float(yr[1]))]
    result = {}

    def run():
        result["e"] = vantorel.bound_on_box(expr, box, tol=1e-9)

    seconds = best_of(3, run)
    e = result["e"]
    return seconds, e.lower, e.upper, e.budget_exhausted, e.subdivisions


def uniform(f, xr, yr):
    result = {}

    def run():
        lo, hi = mpmath.inf, -mpmath.inf
        hx = mpmath.mpf(xr[1] - xr[0]) / GRID
        hy = mpmath.mpf(yr[1] - yr[0]) / GRID
        for i in range(GRID):
            X = iv.mpf([xr[0] + i * hx, xr[0] + (i + 1) * hx])
            for j in range(GRID):
                Y = iv.mpf([yr[0] + j * hy, yr[0] + (j + 1) * hy])
                r = f(X, Y, iv.exp, iv.log)
                lo, hi = min(lo, r.a), max(hi, r.b)
        result["r"] = (lo, hi)

    seconds = best_of(1, run)
    lo, hi = result["r"]
    return seconds, float(lo), float(hi)


def main():
    print(f"bound_on_box (tol 1e-9) vs mpmath.iv uniform subdivision ({GRID}x{GRID} boxes)")
    for name, f, xr, yr in CASES:
        t_ours, lo, hi, exhausted, subdivisions = ours(f, xr, yr)
        t_iv, ilo, ihi = uniform(f, xr, yr)
        print(f"  {name:16s} vantorel {t_ours * 1e3:9.1f} ms  [{lo:.12g}, {hi:.12g}] width {hi - lo:.12g}"
              f"  ({subdivisions} subdivisions{', budget exhausted' if exhausted else ''})")
        print(f"  {'':16s} mpmath.iv {t_iv * 1e3:8.1f} ms  [{ilo:.12g}, {ihi:.12g}] width {ihi - ilo:.12g}"
              f"  ratio {t_iv / t_ours:.1f}x")


if __name__ == "__main__":
    main()
