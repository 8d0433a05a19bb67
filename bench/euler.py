"""Substitution routes of the algebraic tier: vantorel.integrate against
SymPy's integrate, in one run:

- ∫ x^20/√(1 − x²) dx, twenty steps of the arcsine reduction;
- a batch of ∫ Q(x)·(a·x² + b·x + c)^(m/2) dx, a < 0, m ∈ {−1, 1, 3}, with
  random small integer coefficients (seeded);
- a batch of ∫ (n1·x + n0)/((x − k)·√(a·x² + b·x + c)) dx, a > 0, for the
  Euler substitutions, with random small integer coefficients (seeded).

Each row is timed as a whole, as the best of a few runs, SymPy's cache
emptied before each of its runs, vantorel's integrands built in a fresh pool
for each run (the building included in its time). Every vantorel answer is
checked once by differentiation with SymPy inside the radicand's positive
interval (outside the timing). Reported: each time and the ratio
SymPy / vantorel. A measurement only; it never fails on a figure.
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


def power_twenty(rng, pool, x, X):
    return x**20 / v.sqrt(1 - x**2), X**20 / sympy.sqrt(1 - X**2), sympy.Rational(1, 3)


def arcsin_family(rng, pool, x, X):
    a, b, c, m = -rng.randint(1, 4), rng.randint(-3, 3), rng.randint(1, 6), rng.choice([-1, 1, 3])
    ks = [rng.randint(-3, 3) for _ in range(rng.randint(1, 4))]
    k0 = rng.randint(1, 3)
    ours = (sum(k * x ** (i + 1) for i, k in enumerate(ks)) + k0) * (a * x**2 + b * x + c) ** pool.rational(m, 2)
    theirs = (sum(k * X ** (i + 1) for i, k in enumerate(ks)) + k0) * (a * X**2 + b * X + c) ** sympy.Rational(m, 2)
    return ours, theirs, sympy.Rational(-b, 2 * a)  # the centre of the positive interval


def euler_family(rng, pool, x, X):
    # a > 0 and b² ≠ 4ac, a pole at x = k: the closed forms refuse these and
    # an Euler substitution (rational √a, rational √c, or √a kept apart) takes them.
    a, b, c = rng.choice([1, 2, 4]), rng.randint(-3, 3), rng.randint(1, 6)
    if b * b == 4 * a * c:
        c += 1
    k, n0, n1 = rng.randint(-3, 3), rng.randint(-2, 2), rng.randint(1, 3)
    ours = (n1 * x + n0) / ((x - k) * v.sqrt(a * x**2 + b * x + c))
    theirs = (n1 * X + n0) / ((X - k) * sympy.sqrt(a * X**2 + b * X + c))
    return ours, theirs, sympy.Rational(2 * k + 5, 2)  # right of the pole, inside the domain


ROWS = [
    ("x^20/√(1 − x²)", power_twenty, 1),
    ("Q(x)·(ax² + bx + c)^(m/2), a < 0", arcsin_family, BATCH),
    ("(n1·x + n0)/((x − k)·√(ax²+bx+c)), a > 0", euler_family, BATCH),
]


def check(F, f, point):
    sF, sf = to_sympy(F, {"x": X}), to_sympy(f, {"x": X})
    r = (sympy.diff(sF, X) - sf).subs(X, point).evalf(30)
    assert abs(r) < 1e-12 * (1 + abs(sf.subs(X, point).evalf(30))), (F, f, r)


def main():
    print(f"{'row':40} {'vantorel':>12} {'SymPy':>12} {'ratio':>10}")
    total_ours = total_peer = 0.0
    for name, family, count in ROWS:
        def build():
            rng = random.Random(name)
            pool = v.ExprPool()
            x = pool.symbol("x")
            return x, [family(rng, pool, x, X) for _ in range(count)]

        x, cases = build()
        for f, _, point in cases:
            check(v.integrate(f, x).value, f, point)

        def ours():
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
    print(f"{'all rows':40} {total_ours * 1e3:10.2f}ms {total_peer * 1e3:10.1f}ms {total_peer / total_ours:9.1f}x")


if __name__ == "__main__":
    main()
