"""Elliptic-integral answers on genus-one curves y² = P: vantorel.integrate
against SymPy's integrate, in one run:

- ∫ dx/√P and ∫ x·dx/√P for random cubics and quartics with distinct real
  integer roots (seeded), P the product of its linear factors.

Rows are timed and reported by curve_rows.run_rows, with the form SymPy
returns. Every vantorel answer is spot-checked outside the timing: F(b) −
F(a) against mpmath's quad of the integrand over a stretch [a, b] of its
real window, at 30 digits. A measurement only; it never fails on a figure.
"""
import os
import random
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from curve_rows import run_rows  # noqa: E402
from test_integrate_elliptic import mp_function  # noqa: E402


def roots_row(degree, count=6, seed=75):
    rng = random.Random(seed + degree)
    out = []
    while len(out) < count:
        e = sorted(rng.sample(range(-3, 5), degree))
        if e not in out:
            out.append(e)
    return out


def product(x, roots):
    p = 1
    for r in roots:
        p = p * (x - r)
    return p


def window(roots):
    """A stretch where P > 0: right of the largest root of a cubic, between
    the middle roots of a quartic."""
    if len(roots) == 3:
        return roots[-1] + 0.5, roots[-1] + 3.5
    return roots[1] + 0.2, roots[2] - 0.2


def spot_check(F, f, roots):
    a, b = window(roots)
    with mp.workdps(30):
        Fm, fm = mp_function(F), mp_function(f)
        exact = mp.quad(fm, [a, b])
        got = Fm(mp.mpf(b)) - Fm(mp.mpf(a))
        assert abs(got - exact) < mp.mpf(10) ** -20 * (1 + abs(exact)), (str(F), a, b, got, exact)


def main():
    rows = [("dx/√P, P cubic, 3 real roots", 3, 0), ("dx/√P, P quartic, 4 real roots", 4, 0),
            ("x·dx/√P, P cubic, 3 real roots", 3, 1), ("x·dx/√P, P quartic, 4 real roots", 4, 1)]
    run_rows([(name, [(power, roots) for roots in roots_row(degree)], None,
               lambda F, f, case: spot_check(F, f, case[1])) for name, degree, power in rows],
             lambda x, sqrt, case: x**case[0] / sqrt(product(x, case[1])), show_form=True)


if __name__ == "__main__":
    main()
