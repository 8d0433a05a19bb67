"""Radicals over an exponential or logarithmic level: vantorel.integrate
against SymPy's integrate, in one run, on three families:
  - e^(kx)/√(e^(kx) + c) for small k and c,
  - log(x)^(p/q)/x for small p/q,
  - exponential times a radical, d/dx(exp(η)·w·√(e^x + c)) with a random
    polynomial η and a small w (seeded), so every one is elementary.

vantorel's batch is timed as the best of a few runs, the integrands built in
a fresh pool for each run (the building included). SymPy integrates each
integrand once, its cache emptied first, under a time limit per integrand
(an alarm stops it; a stopped or unevaluated integral counts as unsolved and
at the limit in its time). Every vantorel answer is checked once by
differentiation with SymPy at points where the radicand is positive
(outside the timing). Reported per family: the times, the ratio
SymPy / vantorel and how many integrands each system solved. A measurement
only; it never fails on a figure.
"""
import os
import sys

import sympy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from family_rows import run_rows  # noqa: E402
from oracles import from_sympy  # noqa: E402

X = sympy.Symbol("x", positive=True)
BATCH = 6
SYMPY_LIMIT = 10.0  # seconds per integrand


def exp_over_sqrt(rng):
    k, c = rng.randint(1, 3), rng.randint(1, 5)
    return sympy.exp(k * X) / sympy.sqrt(sympy.exp(k * X) + c)


def log_power_over_x(rng):
    q = rng.choice([2, 3, 4])
    p = rng.choice([j for j in range(1, 2 * q) if j % q])
    return sympy.log(X) ** sympy.Rational(p, q) / X


def exp_times_radical(rng):
    eta = rng.choice([1, -1, 2]) * X**2 + rng.randint(-2, 2) * X
    w = rng.randint(1, 3) + rng.randint(0, 2) * X
    return sympy.diff(sympy.exp(eta) * w * sympy.sqrt(sympy.exp(X) + rng.randint(1, 4)), X)


ROWS = [("e^(kx)/√(e^(kx) + c)", exp_over_sqrt), ("log(x)^(p/q)/x", log_power_over_x),
        ("exp(η)·radical over e^x", exp_times_radical)]


def main():
    run_rows(ROWS, BATCH, lambda pool, x, g: from_sympy(pool, g, {"x": x}), lambda g: g,
             symbol=X, points=(sympy.Rational(13, 10), sympy.Rational(21, 10)), limit=SYMPY_LIMIT, width=28)


if __name__ == "__main__":
    main()
