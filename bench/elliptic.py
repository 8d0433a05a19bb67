"""Elliptic-integral answers on genus-one curves y² = P: vantorel.integrate
against SymPy's integrate, in one run:

- ∫ dx/√P and ∫ x·dx/√P for random cubics and quartics with distinct real
  integer roots (seeded), P the product of its linear factors.

Each row is timed as a whole, as the best of a few runs for vantorel (a
fresh pool each run) and one run for SymPy (its cache emptied). Every
vantorel answer is spot-checked outside the timing: F(b) − F(a) against
mpmath's quad of the integrand over a stretch [a, b] of its real window, at
30 digits. Reported: the times, the ratio SymPy / vantorel, how many
integrals each answered (for SymPy a result free of Integral) and the form
SymPy returns. A measurement only; it never fails on a figure.
"""
import os
import random
import sys

import mpmath as mp
import sympy
from sympy.core.cache import clear_cache

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
import vantorel as v  # noqa: E402
from test_integrate_elliptic import mp_function  # noqa: E402
from timing import best_of  # noqa: E402

X = sympy.Symbol("x")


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


def answer(f, x):
    try:
        return v.integrate(f, x)
    except v.IntegrationError as err:
        return err


def main():
    print(f"{'row':36} {'vantorel':>12} {'SymPy':>12} {'ratio':>9} {'answered':>12}  SymPy's form")
    total_ours = total_peer = 0.0
    rows = [("dx/√P, P cubic, 3 real roots", 3, 0), ("dx/√P, P quartic, 4 real roots", 4, 0),
            ("x·dx/√P, P cubic, 3 real roots", 3, 1), ("x·dx/√P, P quartic, 4 real roots", 4, 1)]
    for name, degree, power in rows:
        cases = roots_row(degree)

        def build():
            pool = v.ExprPool()
            x = pool.symbol("x")
            return x, [x**power / v.sqrt(product(x, e)) for e in cases]

        x, fs = build()
        ours_answered = 0
        for f, e in zip(fs, cases):
            r = answer(f, x)
            if not isinstance(r, v.IntegrationError):
                spot_check(r.value, f, e)
                ours_answered += 1

        def ours():
            x, fresh = build()
            return [answer(f, x) for f in fresh]

        t_ours = best_of(3, ours)
        theirs = [X**power / sympy.sqrt(product(X, e)) for e in cases]
        peer_answered = 0
        form = ""

        def peer():
            nonlocal peer_answered, form
            clear_cache()
            results = [sympy.integrate(g, X) for g in theirs]
            peer_answered = sum(1 for r in results if not r.has(sympy.Integral))
            form = "unevaluated Integral" if results[0].has(sympy.Integral) else str(results[0])[:40]

        t_peer = best_of(1, peer)
        total_ours += t_ours
        total_peer += t_peer
        counts = f"{ours_answered}/{peer_answered} of {len(cases)}"
        print(f"{name:36} {t_ours * 1e3:10.2f}ms {t_peer * 1e3:10.1f}ms {t_peer / t_ours:8.1f}x {counts:>12}  {form}")
    print(f"{'all rows':36} {total_ours * 1e3:10.2f}ms {total_peer * 1e3:10.1f}ms {total_peer / total_ours:8.1f}x")


if __name__ == "__main__":
    main()
