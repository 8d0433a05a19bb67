"""Homotopy continuation benchmark: vantorel's solve_numerical against SymPy's
solve_poly_system plus numeric evaluation of its real solutions, in one run.

n random dense quadrics in n unknowns for n = 4 … 8 (16 … 256 continuation
paths). For each n it prints vantorel's time, paths per second and the real
and certified solutions; SymPy runs under a time limit (SYMPY_LIMIT seconds)
and its real solutions are compared where it finishes. (How many paths reach
t = 1 is counted by the engine's HomotopyStats, which Python does not see.)
A measurement only.
"""
import os
import random
import sys
import time

import sympy

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import within  # noqa: E402

SYMPY_LIMIT = float(os.environ.get("SYMPY_LIMIT", "60"))


def dense_quadrics(rng, n):
    xs = sympy.symbols(f"x0:{n}")
    monos = [1] + list(xs) + [xs[i] * xs[j] for i in range(n) for j in range(i, n)]
    return list(xs), [sum(rng.randint(-9, 9) * m for m in monos) for _ in range(n)]


def to_pool(pool, xs, eqs):
    names = {str(s): pool.symbol(str(s)) for s in xs}
    return [names[str(s)] for s in xs], [eval(str(e).replace("^", "**"), {}, names) for e in eqs]


def sympy_real_points(xs, eqs):
    sols = sympy.solve_poly_system(eqs, *xs)
    out = []
    for s in sols or []:
        vals = [complex(sympy.N(c, 30)) for c in s]
        if all(abs(z.imag) < 1e-9 for z in vals):
            out.append(tuple(z.real for z in vals))
    return sorted(out)


def main():
    rng = random.Random(2026)
    total_ours = total_peer = 0.0
    for n in range(4, 9):
        xs, eqs = dense_quadrics(rng, n)
        pool = vantorel.ExprPool()
        us, es = to_pool(pool, xs, eqs)
        paths = 2 ** n
        t0 = time.perf_counter()
        sols = vantorel.solve_numerical(es, us)
        t_ours = time.perf_counter() - t0
        certified = sum(s.smale_certified for s in sols)
        line = (f"n={n}: {paths} paths in {t_ours * 1e3:.1f} ms ({paths / t_ours:.0f} paths/s), "
                f"{len(sols)} real solutions, {certified} certified")
        t0 = time.perf_counter()
        ref = within(SYMPY_LIMIT, lambda: sympy_real_points(xs, eqs))
        t_peer = time.perf_counter() - t0
        if ref is None:
            line += f"; SymPy did not finish within {SYMPY_LIMIT:.0f} s (ratio > {SYMPY_LIMIT / t_ours:.0f})"
        else:
            ours = sorted(tuple(s.coordinates) for s in sols)
            same = len(ours) == len(ref) and all(abs(a - b) < 1e-6 for p, q in zip(ours, ref) for a, b in zip(p, q))
            line += f"; SymPy {t_peer * 1e3:.1f} ms, {len(ref)} real, {'agree' if same else 'DISAGREE'}, " \
                    f"ratio {t_peer / t_ours:.1f}"
            total_ours += t_ours
            total_peer += t_peer
        print(line, flush=True)
    if total_ours:
        print(f"homotopy: ratio over the systems SymPy finished {total_peer / total_ours:.1f}")


if __name__ == "__main__":
    main()
