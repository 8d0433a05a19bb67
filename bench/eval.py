"""eval_expr at 10^6 points against NumPy and SymPy in one run.

One expression of about 50 distinct nodes with the special functions erf,
erfc and gamma is evaluated at N points (default 10^6, EVAL_BENCH_POINTS
overrides): point by point with vantorel.eval_expr (the memoised
interpreter), vectorised with NumPy, and point by point with a SymPy
lambdify over the math module. NumPy has no erf, erfc or gamma of its own: scipy.special serves them when it is installed, otherwise they are
applied element-wise through np.frompyfunc (and the table says so). Prints
the time per point and the ratios; the three results are compared so that a
wrong expression cannot pass for a fast one. A measurement only; it never
fails on a figure.
"""
import math
import os
import time

import numpy as np
import sympy

import vantorel as v

N = int(os.environ.get("EVAL_BENCH_POINTS", "1000000"))


def build_vantorel(pool, x):
    f = lambda name, a: pool.func(name, [a])  # noqa: E731
    return (f("erf", f("sin", x) * x + pool.rational(1, 3)) * f("exp", -(x**2) / 4)
            + f("gamma", x + 1) / (1 + x**2)
            + f("sqrt", f("log", 1 + x)) * f("cos", 3 * x)
            - f("atan", x / 2) * f("tanh", x)
            + x**3 / 7 + x / 11 - f("erfc", x / 3)
            + f("exp", f("sin", 2 * x) / (2 + x)) * f("log", 2 + x))


def build_sympy(x):
    return (sympy.erf(sympy.sin(x) * x + sympy.Rational(1, 3)) * sympy.exp(-x**2 / 4)
            + sympy.gamma(x + 1) / (1 + x**2)
            + sympy.sqrt(sympy.log(1 + x)) * sympy.cos(3 * x)
            - sympy.atan(x / 2) * sympy.tanh(x)
            + x**3 / 7 + x / 11 - sympy.erfc(x / 3)
            + sympy.exp(sympy.sin(2 * x) / (2 + x)) * sympy.log(2 + x))


def numpy_special():
    try:
        import scipy.special as sp
        return sp.erf, sp.erfc, sp.gamma, "scipy.special"
    except ImportError:
        wrap = lambda fn: (lambda a: np.frompyfunc(fn, 1, 1)(a).astype(float))  # noqa: E731
        return wrap(math.erf), wrap(math.erfc), wrap(math.gamma), "np.frompyfunc(math.*)"


def numpy_eval(xs, erf, erfc, gamma):
    return (erf(np.sin(xs) * xs + 1 / 3) * np.exp(-xs**2 / 4)
            + gamma(xs + 1) / (1 + xs**2)
            + np.sqrt(np.log(1 + xs)) * np.cos(3 * xs)
            - np.arctan(xs / 2) * np.tanh(xs)
            + xs**3 / 7 + xs / 11 - erfc(xs / 3)
            + np.exp(np.sin(2 * xs) / (2 + xs)) * np.log(2 + xs))


def distinct_nodes(e):
    seen, stack = set(), [e]
    while stack:
        n = stack.pop()
        if str(n) in seen:
            continue
        seen.add(str(n))
        for part in n.node()[1:]:
            for c in part if isinstance(part, list) else [part]:
                if isinstance(c, v.Expr):
                    stack.append(c)
    return len(seen)


def timed(fn):
    t0 = time.perf_counter()
    out = fn()
    return out, time.perf_counter() - t0


def main():
    pool = v.ExprPool()
    x = pool.symbol("x")
    e = build_vantorel(pool, x)
    xs = np.linspace(0.05, 3.0, N)
    points = xs.tolist()

    ours, t_ours = timed(lambda: [v.eval_expr(e, {x: p}) for p in points])

    erf, erfc, gamma, source = numpy_special()
    vec, t_numpy = timed(lambda: numpy_eval(xs, erf, erfc, gamma))

    sx = sympy.Symbol("x")
    fn = sympy.lambdify(sx, build_sympy(sx), "math")
    theirs, t_sympy = timed(lambda: [fn(p) for p in points])

    ours_a = np.array(ours)
    worst = 0.0
    for other in (np.array(theirs), vec):
        worst = max(worst, float(np.max(np.abs(ours_a - other) / np.maximum(1.0, np.abs(other)))))

    print(f"expression: {distinct_nodes(e)} distinct nodes, {N} points in [0.05, 3]")
    print(f"largest relative difference between the three results: {worst:.1e}")
    print(f"{'route':<52} {'total s':>8} {'us/point':>9} {'vs eval_expr':>13}")
    rows = [("vantorel.eval_expr (interpreter, per point)", t_ours),
            (f"NumPy vectorised (special: {source})", t_numpy),
            ("SymPy lambdify, math module (per point)", t_sympy)]
    for name, t in rows:
        print(f"{name:<52} {t:>8.3f} {t / N * 1e6:>9.3f} {t / t_ours:>12.2f}x")


if __name__ == "__main__":
    main()
