"""Verified integrals: vantorel's verified_integral against Arb's
acb_calc_integrate (rigorous, the program bench/peers/verified_integral_arb.cpp)
at the same precision and absolute tolerance (53 bits, 1e-10), and
mpmath.quad (an estimate, 15 digits), in one run.

The integrands: exp(-x^2) on [0, 3] and [0, 1], 1/(1 + x^2) on [0, 1],
log(1 + x) on [0, 1], sin(10x)·exp(-x) on [0, 3] and [0, 1], (exp(x) - 1)/x
on [-1, 1] (a removable singularity) and sqrt(x) on [0, 1] (an endpoint
without a Taylor model). Each line gives the time and the enclosure width;
the ratios are the peer's time over ours (> 1: we are faster). Both sides
are timed warm, best of the same number of runs (REPS); ours is the user's
call from Python. A measurement only; it never fails on a figure.
"""
import os
import subprocess
import sys

import mpmath

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_of  # noqa: E402

PREC, TOL = 53, 1e-10
REPS = 20  # as many as the peer program takes

def gaussian(x):
    return vantorel.exp(-x * x)


def damped_sine(x):
    return vantorel.sin(10 * x) * vantorel.exp(-x)


def mp_damped_sine(t):
    return mpmath.sin(10 * t) * mpmath.exp(-t)


CASES = [
    ("gaussian", gaussian, lambda t: mpmath.exp(-t * t), 0.0, 3.0),
    ("gaussian_01", gaussian, lambda t: mpmath.exp(-t * t), 0.0, 1.0),
    ("lorentzian", lambda x: 1 / (1 + x * x), lambda t: 1 / (1 + t * t), 0.0, 1.0),
    ("log1p", lambda x: vantorel.log(1 + x), mpmath.log1p, 0.0, 1.0),
    ("damped_sine", damped_sine, mp_damped_sine, 0.0, 3.0),
    ("damped_sine_01", damped_sine, mp_damped_sine, 0.0, 1.0),
    ("expm1_over_x", lambda x: (vantorel.exp(x) - 1) / x, lambda t: mpmath.expm1(t) / t if t else 1, -1.0, 1.0),
    ("sqrt", lambda x: vantorel.sqrt(x), mpmath.sqrt, 0.0, 1.0),
]


def arb_results():
    program = os.path.join(BUILD, "bench", "bench_verified_integral_arb")
    if not os.path.exists(program):
        return {}
    out = subprocess.run([program, str(PREC), repr(TOL)], capture_output=True, text=True, check=True).stdout
    rows = (line.split() for line in out.splitlines())
    return {name: (float(t), float(lo), float(hi)) for name, t, lo, hi in rows}


def main():
    arb = arb_results()
    if not arb:
        print("  (Arb peer not built: install libflint-arb-dev and rebuild)")
    print(f"verified_integral ({PREC} bits, tol {TOL:g}) vs Arb acb_calc_integrate (rigorous) "
          "and mpmath.quad (estimate)")
    ratios = []
    for name, build, oracle, a, b in CASES:
        pool = vantorel.ExprPool()
        x = pool.symbol("x")
        f = build(x)
        result = {}

        def ours():
            try:
                result["e"] = vantorel.verified_integral(f, x, a, b, prec=PREC, tol=TOL)
            except vantorel.ValidatedError as err:
                result["e"] = err

        t_ours = best_of(REPS, ours)
        e = result["e"]
        t_mp = best_of(3, lambda: mpmath.quad(oracle, [a, 0.0, b] if a < 0 < b else [a, b]))
        if isinstance(e, Exception):
            print(f"  {name:14s} vantorel {t_ours * 1e3:9.3f} ms  refused: {str(e)[:60]}")
        else:
            print(f"  {name:14s} vantorel {t_ours * 1e3:9.3f} ms  width {e.upper - e.lower:.3g}"
                  f"  ({e.subdivisions} subdivisions{', budget exhausted' if e.budget_exhausted else ''})")
        if name in arb:
            t_arb, lo, hi = arb[name]
            ratios.append(t_arb / t_ours)
            # Two true enclosures of one number always meet.
            agree = "" if isinstance(e, Exception) else (
                "  enclosures meet" if max(lo, e.lower) <= min(hi, e.upper) else "  ENCLOSURES DISJOINT")
            print(f"  {'':14s} Arb      {t_arb * 1e3:9.3f} ms  width {hi - lo:.3g}  ratio {t_arb / t_ours:.3g}x{agree}")
        print(f"  {'':14s} mpmath   {t_mp * 1e3:9.3f} ms  (no bound)  ratio {t_mp / t_ours:.3g}x")
    if ratios:
        print(f"  Arb / vantorel: {min(ratios):.3g}x – {max(ratios):.3g}x")


if __name__ == "__main__":
    main()
