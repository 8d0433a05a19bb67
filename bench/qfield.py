"""Integer polynomial gcd benchmark of the summation tower: vantorel against
raw FLINT and SymPy in one run.

Random dense pairs with a planted common factor, in one variable (degrees 20,
50, 100, 200) and in two (total degrees 20, 50, 100). The C++ driver
(bench_qfield) times ZxPoly::gcd / ZxyPoly::gcd, the rational-coefficient
entries of the tower (gcd_prs over Q[x], UniRatFnPoly::gcd over Q(x)[y]) and
the raw fmpz_poly_gcd / fmpz_mpoly_gcd calls, and hands the inputs over; this
script times SymPy's gcd on them and prints average times per input with the
ratios FLINT/tower and SymPy/tower. A measurement only; it never fails on a
figure.
Usage: qfield.py [count] [sympy_count]
"""
import json
import os
import subprocess
import sys

import sympy

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 5
SYMPY_COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 2
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, HERE)
from timing import best_of  # noqa: E402

X, Y = sympy.symbols("x y")


def sympy_poly(data, bivariate):
    if not bivariate:
        return sympy.Poly(list(reversed(data)) or [0], X)
    terms = {(i, j): c for j, row in enumerate(data) for i, c in enumerate(row) if c}
    return sympy.Poly.from_dict(terms, X, Y)


def sympy_time(case):
    bivariate = case["case"] == "bivariate"
    # SymPy needs minutes for the largest bivariate pairs: one input there.
    limit = 1 if bivariate and case["degree"] >= 100 else SYMPY_COUNT
    pairs = [(sympy_poly(a, bivariate), sympy_poly(b, bivariate)) for a, b in case["inputs"][:limit]]
    total = sum(best_of(1, lambda: sympy.gcd(a, b)) for a, b in pairs)
    return total / len(pairs), len(pairs)


def main():
    out = subprocess.check_output([os.path.join(BUILD, "bench", "bench_qfield"), str(COUNT)], text=True)
    print(f"SymPy {sympy.__version__}; averages per input ({COUNT} inputs per case)", flush=True)
    for line in out.splitlines():
        case = json.loads(line)
        n = case["count"]
        ours, tower, flint = case["ours_s"] / n, case["tower_s"] / n, case["flint_s"] / n
        sy, sy_n = sympy_time(case)
        entry = "gcd_prs" if case["case"] == "univariate" else "UniRatFnPoly::gcd"
        print(f"{case['case']} degree {case['degree']} (SymPy on {sy_n}):")
        print(f"  raw FLINT         {flint * 1e3:10.4f} ms")
        print(f"  Zx gcd            {ours * 1e3:10.4f} ms  (ratio FLINT/tower {flint / ours:.2f}, SymPy/tower {sy / ours:.1f})")
        print(f"  {entry:<17} {tower * 1e3:10.4f} ms  (ratio FLINT/tower {flint / tower:.2f}, SymPy/tower {sy / tower:.1f})")
        print(f"  SymPy             {sy * 1e3:10.4f} ms", flush=True)


if __name__ == "__main__":
    main()
