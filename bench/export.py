"""C emission and SVG plots against their peers, in one run.

1. emit_c_expr of 200 random expressions over x, y, z (50 to 5,000 distinct
   nodes, log-uniform, with shared subexpressions: every new node takes its
   operands from all earlier ones) against SymPy's ccode after cse, the way
   a SymPy user gets C for an expression with repeated parts. The same
   expressions are built in both systems outside the timing; SymPy's cache
   is emptied before its run.
2. plot_svg at 10^6 points against NumPy: the same samples, the expression
   evaluated with vectorised ufuncs, the finite values scaled and the points
   formatted to two decimals in Python ("{:.2f},{:.2f}" per point).

Reported: each time and the ratio peer / vantorel. A measurement only; it
never fails on a figure.
"""
import math
import os
import random
import sys

import numpy as np
import sympy
from sympy.core.cache import clear_cache

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vantorel as v  # noqa: E402
from timing import best_interleaved, best_of  # noqa: E402

N_EXPRS = int(os.environ.get("EXPORT_EXPRS", "200"))
N_POINTS = int(os.environ.get("EXPORT_POINTS", "1000000"))


def random_pair(rng, p, n_nodes):
    """One expression in both systems: n_nodes operations over x, y, z and
    small constants; the root sums the nodes that nothing else uses."""
    X, Y, Z = sympy.symbols("x y z")
    ours = [p.symbol("x"), p.symbol("y"), p.symbol("z")] + [p.integer(k) for k in (2, 3, 5)]
    theirs = [X, Y, Z, sympy.Integer(2), sympy.Integer(3), sympy.Integer(5)]
    used = [False] * len(ours)
    for _ in range(n_nodes):
        i, j = rng.randrange(len(ours)), rng.randrange(len(ours))
        used[i] = used[j] = True
        a, b, A, B = ours[i], ours[j], theirs[i], theirs[j]
        k = rng.randrange(9)
        if k == 0:
            e, E = a + b, A + B
        elif k == 1:
            e, E = a * b, A * B
        elif k == 2:
            e, E = a - b, A - B
        elif k == 3:
            e, E = a**2, A**2
        elif k == 4:
            e, E = v.sin(a), sympy.sin(A)
        elif k == 5:
            e, E = v.cos(b), sympy.cos(B)
        elif k == 6:
            e, E = v.exp(a / 7), sympy.exp(A / 7)
        elif k == 7:
            e, E = v.sqrt(1 + a**2), sympy.sqrt(1 + A**2)
        else:
            e, E = v.atan(a * b), sympy.atan(A * B)
        ours.append(e)
        theirs.append(E)
        used.append(False)
    sinks = [k for k in range(6, len(ours)) if not used[k]]
    return p.add([ours[k] for k in sinks]), sympy.Add(*[theirs[k] for k in sinks])


def sympy_c(expr, syms):
    replacements, reduced = sympy.cse(expr)
    lines = [f"    double {s} = {sympy.ccode(r)};" for s, r in replacements]
    args = ", ".join(f"double {s}" for s in syms)
    return "double f(" + args + ") {\n" + "\n".join(lines) + f"\n    return {sympy.ccode(reduced[0])};\n}}\n"


def bench_c():
    rng = random.Random(17)
    p = v.ExprPool()
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    pairs = [random_pair(rng, p, int(math.exp(rng.uniform(math.log(50), math.log(5000))))) for _ in range(N_EXPRS)]
    syms = sympy.symbols("x y z")

    def ours():
        return [v.emit_c_expr(e, [x, y, z]) for e, _ in pairs]

    def theirs():
        clear_cache()
        return [sympy_c(E, syms) for _, E in pairs]

    t_ours = best_of(3, ours)
    t_theirs = best_of(1, theirs)
    size_ours = sum(map(len, ours()))
    print(f"emit_c_expr, {N_EXPRS} expressions of 50-5000 nodes: vantorel {t_ours * 1e3:.1f} ms "
          f"({size_ours / 1e6:.1f} MB of C), SymPy cse+ccode {t_theirs * 1e3:.0f} ms, "
          f"ratio SymPy/vantorel {t_theirs / t_ours:.1f}")


def bench_svg():
    p = v.ExprPool()
    x = p.symbol("x")
    e = v.sin(3 * x) * v.exp(-x / 5) + x**2 / 10 + v.log(1 + x**2)
    lo, hi, n = -10.0, 10.0, N_POINTS

    def ours():
        return v.plot_svg(e, x, lo, hi, n_pts=n)

    def numpy_svg():
        i = np.arange(n, dtype=float)
        xs = lo + ((hi - lo) * i) / (n - 1)
        ys = np.sin(3 * xs) * np.exp(-xs / 5) + xs**2 / 10 + np.log(1 + xs**2)
        keep = np.isfinite(ys)
        xs, ys = xs[keep], ys[keep]
        y_min, y_max = ys.min(), ys.max()
        px = 10 + ((xs - lo) / (hi - lo)) * 620.0
        py = 10 + ((y_max - ys) / (y_max - y_min)) * 380.0
        points = " ".join(map("{:.2f},{:.2f}".format, px.tolist(), py.tolist()))
        return ('<svg xmlns="http://www.w3.org/2000/svg" width="640" height="400" viewBox="0 0 640 400">\n'
                '  <rect width="640" height="400" fill="#ffffff"/>\n'
                f'  <polyline points="{points}" fill="none" stroke="#1f77b4" stroke-width="1.5" '
                'stroke-linejoin="round" stroke-linecap="round"/>\n</svg>')

    t_ours, t_numpy = best_interleaved([ours, numpy_svg], repeat=3)
    a, b = ours(), numpy_svg()
    same = sum(s == t for s, t in zip(a.split(" "), b.split(" "))) / len(a.split(" "))
    print(f"plot_svg, {n} points: vantorel {t_ours * 1e3:.0f} ms, NumPy + formatting {t_numpy * 1e3:.0f} ms, "
          f"ratio NumPy/vantorel {t_numpy / t_ours:.1f} ({same:.1%} of the texts identical)")


if __name__ == "__main__":
    bench_c()
    bench_svg()
