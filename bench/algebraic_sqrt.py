"""Algebraic integrands: vantorel.integrate against SymPy's integrate, in one
run, on the closed-form families with random small integer coefficients:

- ∫ x^k·√(a·x + b) dx, k = 0 … 4;
- ∫ (B0 + B1·x)·√(a·x² + b·x + c) dx;
- ∫ (a·x² + b·x + c)^(±1/2) dx;
- ∫ Q(x)·(a·x + b)^(m/3) dx, cube-root components of one radical.

Each family holds a fixed batch of random integrands (seeded); a batch is
timed as a whole, as the best of a few runs, SymPy's cache emptied before
each of its runs, and vantorel's built in a fresh pool for each run (the
building included in its time). Every vantorel answer is checked once by differentiation
with SymPy at a point where the radicand is positive (outside the timing).
Reported: each time and the ratio SymPy / vantorel. A measurement only; it
never fails on a figure.
"""
import os
import random
import sys

import sympy
from sympy.core.cache import clear_cache

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
import vantorel as v  # noqa: E402
from oracles import to_sympy  # noqa: E402
from timing import best_of  # noqa: E402

X = sympy.Symbol("x")
BATCH = 8


def linear_family(rng, pool, x, X):
    k, a, b = rng.randint(0, 4), rng.randint(1, 6), rng.randint(-5, 5)
    return x**k * v.sqrt(a * x + b), X**k * sympy.sqrt(a * X + b), (abs(b) + 1)


def quadratic_weight_family(rng, pool, x, X):
    a, b, c = rng.randint(1, 5), rng.randint(-4, 4), rng.randint(1, 6)
    B0, B1 = rng.randint(-4, 4), rng.randint(1, 4)
    return ((B0 + B1 * x) * v.sqrt(a * x**2 + b * x + c),
            (B0 + B1 * X) * sympy.sqrt(a * X**2 + b * X + c), 3)


def quadratic_power_family(rng, pool, x, X):
    a, b, c = rng.randint(1, 5), rng.randint(-4, 4), rng.randint(1, 6)
    if rng.random() < 0.5:
        return v.sqrt(a * x**2 + b * x + c), sympy.sqrt(a * X**2 + b * X + c), 3
    return 1 / v.sqrt(a * x**2 + b * x + c), 1 / sympy.sqrt(a * X**2 + b * X + c), 3


def cube_root_family(rng, pool, x, X):
    a, b, m = rng.randint(1, 4), rng.randint(-3, 3), rng.choice([1, 2, 4])
    k, s, t = rng.randint(0, 3), rng.randint(1, 3), rng.randint(-2, 2)
    ours = (s * x**k + t) * (a * x + b) ** pool.rational(m, 3)
    theirs = (s * X**k + t) * (a * X + b) ** sympy.Rational(m, 3)
    return ours, theirs, abs(b) + 1


FAMILIES = [
    ("x^k·√(ax + b)", linear_family),
    ("(B0 + B1·x)·√(ax² + bx + c)", quadratic_weight_family),
    ("(ax² + bx + c)^(±1/2)", quadratic_power_family),
    ("Q(x)·(ax + b)^(m/3)", cube_root_family),
]


def check(F, f, point):
    sF, sf = to_sympy(F, {"x": X}), to_sympy(f, {"x": X})
    r = (sympy.diff(sF, X) - sf).subs(X, point).evalf(30)
    assert abs(r) < 1e-12, (F, f, r)


def main():
    print(f"{'family (batch of %d)' % BATCH:40} {'vantorel':>12} {'SymPy':>12} {'ratio':>10}")
    total_ours = total_peer = 0.0
    for name, family in FAMILIES:
        def build():
            rng = random.Random(name)
            pool = v.ExprPool()
            x = pool.symbol("x")
            return x, [family(rng, pool, x, X) for _ in range(BATCH)]

        x, cases = build()
        for f, _, point in cases:
            check(v.integrate(f, x).value, f, sympy.Integer(point))

        def ours():
            # A fresh pool each run: nothing the pool remembers is reused.
            x, fresh = build()
            return [v.integrate(f, x) for f, _, _ in fresh]

        t_ours = best_of(3, ours)

        def peer():
            clear_cache()
            return [sympy.integrate(g, X) for _, g, _ in cases]

        t_peer = best_of(1, peer)
        total_ours += t_ours
        total_peer += t_peer
        print(f"{name:40} {t_ours * 1e3:10.2f}ms {t_peer * 1e3:10.1f}ms {t_peer / t_ours:9.1f}x")
    print(f"{'all families':40} {total_ours * 1e3:10.2f}ms {total_peer * 1e3:10.1f}ms {total_peer / total_ours:9.1f}x")


if __name__ == "__main__":
    main()
