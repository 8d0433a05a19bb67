"""The Risch exponential case: vantorel.integrate against SymPy's
risch_integrate (and its Risch differential-equation solver rischDE), in one
run.

- ∫ (q′ + 2x·q)·exp(x²) dx for a random q of degree 300 with 54-bit
  coefficients: the polynomial Risch differential equation (answer q·exp(x²)).
  The coefficients of q′ + 2x·q then stay in the signed 64-bit range that the
  expression-to-polynomial conversion reads Integer nodes in.
- y′ − 511·y/x = 1, the ansatz at its degree cap, reached by integrating
  exp(−511·log x) (θ = exp(η) with η′ = −511/x; answer −x/510·θ), against
  SymPy's rischDE on the same equation and risch_integrate on the integrand.

Both systems run in this process, each timed as the best of a few runs
(SymPy's cache emptied before each).
Reported: each time and the ratio SymPy / vantorel. A measurement only; it
never fails on a figure.
"""
import os
import random
import sys

import sympy
from sympy import Poly
from sympy.core.cache import clear_cache
from sympy.integrals.rde import rischDE
from sympy.integrals.risch import DifferentialExtension, risch_integrate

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


def sympy_rde():
    DE = DifferentialExtension(extension={"D": [Poly(1, X)]})
    return rischDE(Poly(-511, X), Poly(X, X), Poly(1, X), Poly(1, X), DE)


def poly_expr(coeffs, x):
    return sum(c * x**i for i, c in enumerate(coeffs) if c)


def main():
    rng = random.Random(300)
    q = [rng.randint(-(2**53), 2**53) for _ in range(301)]
    # q′ + 2x·q, expanded.
    g = [0] * 302
    for i, c in enumerate(q):
        if i:
            g[i - 1] += i * c
        g[i + 1] += 2 * c
    pool = v.ExprPool()
    x = pool.symbol("x")
    f_poly = poly_expr(g, x) * v.exp(x**2)
    sf_poly = sum(c * X**i for i, c in enumerate(g)) * sympy.exp(X**2)
    f_cap = v.exp(-511 * v.log(x))
    rows = [
        ("(q′ + 2x·q)·exp(x²), deg q = 300", lambda: v.integrate(f_poly, x), lambda: risch_integrate(sf_poly, X), 1),
        ("exp(−511·log x): y′ − 511y/x = 1 (rischDE)", lambda: v.integrate(f_cap, x), sympy_rde, 3),
        ("exp(−511·log x) (risch_integrate)", lambda: v.integrate(f_cap, x),
         lambda: risch_integrate(sympy.exp(-511 * sympy.log(X)), X), 3),
    ]
    print(f"{'case':48} {'vantorel':>12} {'SymPy':>12} {'ratio':>10}")
    for name, ours, peer, reps in rows:
        t_ours = best_of(3, ours)
        t_peer = uncached(reps, peer)
        print(f"{name:48} {t_ours * 1e3:10.2f}ms {t_peer * 1e3:10.1f}ms {t_peer / t_ours:9.1f}x")


if __name__ == "__main__":
    main()
