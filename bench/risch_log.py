"""The Risch logarithmic case, nested exponentials and number-field
coefficients: vantorel.integrate against SymPy's integrate and, where it
applies, risch_integrate, in one run.

- ∫ x⁵·log(x)⁸ dx: the polynomial part in one logarithm, eight levels of
  integration by parts.
- ∫ (eˣ)ᵏ·exp(eˣ) dx for k = 3 … 20: the Laurent cascade over the inner
  exponential (answer a polynomial of degree k − 1 in eˣ times exp(eˣ)),
  timed as the whole sweep.
- ∫ (√2·q′ + 2x·√2·q)·exp(x²) dx for a random q of degree 50: the polynomial
  Risch equation over Q(√2) (answer √2·q·exp(x²)). SymPy's risch_integrate
  does not take algebraic constants; its integrate is the peer.

Both systems run in this process, each timed as the best of a few runs
(SymPy's cache emptied before each). Reported: each time and the ratio
SymPy / vantorel. A measurement only; it never fails on a figure.
"""
import os
import random
import sys

import sympy
from sympy.core.cache import clear_cache
from sympy.integrals.risch import risch_integrate

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vantorel as v  # noqa: E402
from timing import best_of  # noqa: E402

X = sympy.Symbol("x")


def uncached(reps, f):
    """best_of for SymPy with its cache emptied before each run (outside the
    timing), so a repeat is not a cache lookup."""
    best = float("inf")
    for _ in range(reps):
        clear_cache()
        best = min(best, best_of(1, f))
    return best


def main():
    pool = v.ExprPool()
    x = pool.symbol("x")
    ks = range(3, 21)

    f_log = x**5 * v.log(x) ** 8
    sf_log = X**5 * sympy.log(X) ** 8

    f_nested = [v.exp(x) ** k * v.exp(v.exp(x)) for k in ks]
    sf_nested = [sympy.exp(X) ** k * sympy.exp(sympy.exp(X)) for k in ks]

    rng = random.Random(50)
    q = [rng.randint(-1000, 1000) for _ in range(51)]
    dq = [i * c for i, c in enumerate(q)][1:]
    s2 = v.sqrt(pool.integer(2))
    q_expr = sum(c * x**i for i, c in enumerate(q) if c)
    dq_expr = sum(c * x**i for i, c in enumerate(dq) if c)
    f_k = (s2 * dq_expr + 2 * x * s2 * q_expr) * v.exp(x**2)
    sq = sum(c * X**i for i, c in enumerate(q))
    sf_k = sympy.expand(sympy.sqrt(2) * sympy.diff(sq, X) + 2 * X * sympy.sqrt(2) * sq) * sympy.exp(X**2)

    rows = [
        ("x⁵·log(x)⁸ (integrate)", lambda: v.integrate(f_log, x), lambda: sympy.integrate(sf_log, X), 3),
        ("x⁵·log(x)⁸ (risch_integrate)", lambda: v.integrate(f_log, x), lambda: risch_integrate(sf_log, X), 3),
        ("(eˣ)ᵏ·exp(eˣ), k = 3…20 (integrate)", lambda: [v.integrate(f, x) for f in f_nested],
         lambda: [sympy.integrate(f, X) for f in sf_nested], 1),
        ("(eˣ)ᵏ·exp(eˣ), k = 3…20 (risch_integrate)", lambda: [v.integrate(f, x) for f in f_nested],
         lambda: [risch_integrate(f, X) for f in sf_nested], 1),
        ("(√2·q′ + 2x·√2·q)·exp(x²), deg q = 50", lambda: v.integrate(f_k, x), lambda: sympy.integrate(sf_k, X), 1),
    ]
    print(f"{'case':44} {'vantorel':>12} {'SymPy':>12} {'ratio':>10}")
    for name, ours, peer, reps in rows:
        t_ours = best_of(3, ours)
        t_peer = uncached(reps, peer)
        print(f"{name:44} {t_ours * 1e3:10.2f}ms {t_peer * 1e3:10.1f}ms {t_peer / t_ours:9.1f}x")


if __name__ == "__main__":
    main()
