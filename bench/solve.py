"""Exact solving benchmark: vantorel's solve against SymPy's solve, in one run.

100 random square systems of degree 2 in 2 and 3 unknowns with rational or
quadratic-surd solutions (built from chosen roots and then mixed, so every
equation is quadratic). Both solvers return exact solutions; the sets are
checked to agree numerically before the times count. Prints the total times
and the ratio (SymPy time / vantorel time). A measurement only.
"""
import os
import random
import sys

import sympy

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_of  # noqa: E402


def system(rng, n):
    x = sympy.symbols(f"x0:{n}")
    r = rng.randint(-5, 5)
    if rng.random() < 0.5:
        first = (x[0] - r) * (x[0] - rng.randint(-5, 5))
    else:
        first = (x[0] - r) ** 2 - rng.choice([2, 3, 5, 6, 7])
    base = [sympy.expand(first)]
    for i in range(1, n):
        base.append(x[i] - sum(rng.randint(-3, 3) * x[j] for j in range(i)) - rng.randint(-4, 4))
    eqs = [base[0]] + [sympy.expand(base[i] + rng.randint(1, 3) * base[0] + rng.randint(-2, 2) * x[i] * base[i - 1])
                       for i in range(1, n)]
    return list(x), eqs


def to_pool(pool, syms, eqs):
    names = {str(s): pool.symbol(str(s)) for s in syms}
    return [names[str(s)] for s in syms], [eval(str(e).replace("^", "**"), {}, names) for e in eqs]


def _key(point):
    return [(z.real, z.imag) for z in point]


def points_ours(sols, us):
    return sorted((tuple(complex(sympy.N(sympy.sympify(str(d[u]).replace("^", "**").replace("√", "sqrt")), 20))
                        for u in us) for d in sols), key=_key)


def points_sympy(sols, xs):
    return sorted((tuple(complex(sympy.N(s[x], 20)) for x in xs) for s in sols), key=_key)


def agree(a, b):
    return len(a) == len(b) and all(abs(p - q) < 1e-8 for s, t in zip(a, b) for p, q in zip(s, t))


def main():
    rng = random.Random(2026)
    cases = [system(rng, 2 + (k % 2)) for k in range(100)]
    pool = vantorel.ExprPool()
    prepared = [(xs, eqs, *to_pool(pool, xs, eqs)) for xs, eqs in cases]
    for xs, eqs, us, es in prepared:
        ours = vantorel.solve(es, us)
        ref = sympy.solve(eqs, xs, dict=True)
        if not agree(points_ours(ours, us), points_sympy(ref, xs)):
            raise SystemExit(f"disagreement on {eqs}")
    t_ours = best_of(3, lambda: [vantorel.solve(es, us) for _, _, us, es in prepared])
    t_sympy = best_of(1, lambda: [sympy.solve(eqs, xs, dict=True) for xs, eqs, _, _ in prepared])
    print(f"solve, 100 quadratic systems (2x2 and 3x3): vantorel {t_ours * 1e3:.1f} ms, "
          f"SymPy {t_sympy * 1e3:.1f} ms, ratio {t_sympy / t_ours:.1f}")


if __name__ == "__main__":
    main()
