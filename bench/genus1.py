"""Integrals on genus-one curves y² = P: vantorel.integrate against SymPy's
integrate, in one run:

- ∫ dx/(x·√(x³ + c²)) for c = 2…20, a torsion residue divisor of order 3:
  the answer is one logarithm;
- the verdicts on ∫ dx/((x − a)·√(x³ + b)) for random integers a, b with
  a³ + b a nonzero square (seeded): a logarithm, or a proof that no
  elementary antiderivative exists, or an honest refusal; the proofs are
  checked against PARI/GP's ellorder (non-torsion exactly when the point
  2·(a, √(a³ + b)) has order 0).

Each row is timed as a whole, as the best of a few runs for vantorel (a
fresh pool each run) and one run for SymPy (its cache emptied). Every
vantorel antiderivative is checked once by differentiation with SymPy
(outside the timing). Reported: the times, the ratio SymPy / vantorel and
how many integrals each answered (for vantorel an antiderivative or a
non-elementarity proof; for SymPy a result free of Integral). A measurement
only; it never fails on a figure.
"""
import os
import random
import shutil
import subprocess
import sys

import sympy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from oracles import to_sympy  # noqa: E402
from curve_rows import over_line_times_root, run_rows  # noqa: E402

X = sympy.Symbol("x")


def torsion_row():
    return [(0, c * c) for c in range(2, 21)]


def verdict_row(count=10):
    rng = random.Random(54)
    out = []
    while len(out) < count:
        a, s = rng.randint(-9, 9), rng.randint(1, 12)
        b = s * s - a**3
        if b != 0 and (a, b) not in out:
            out.append((a, b))
    return out


def pari_orders(cases):
    if shutil.which("gp") is None:
        return None
    script = "".join(
        f"print(my(E=ellinit([0,0,0,0,{b}]));ellorder(E,ellmul(E,[{a},{sympy.sqrt(a**3 + b)}],2)));\n"
        for a, b in cases) + "quit;\n"
    out = subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True, timeout=120).stdout
    return [int(t) for t in out.split()]


def check(F, f, case):
    a, b = case
    sF, sf = to_sympy(F, {"x": X}), to_sympy(f, {"x": X})
    point = sympy.Rational(max(a, 0) + 2) + sympy.ceiling(abs(b) ** sympy.Rational(1, 3))
    r = (sympy.diff(sF, X) - sf).subs(X, point).evalf(30)
    assert abs(r) < 1e-12 * (1 + abs(sf.subs(X, point).evalf(30))), (F, f, r)


def main():
    verdicts = verdict_row()
    orders = pari_orders(verdicts)
    run_rows([("dx/(x·√(x³ + c²)), c = 2…20", torsion_row(), None, check),
              ("dx/((x − a)·√(x³ + b)), a³ + b = s²", verdicts, orders and [o == 0 for o in orders], check)],
             over_line_times_root(3))


if __name__ == "__main__":
    main()
