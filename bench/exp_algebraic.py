"""The exponential of an algebraic function: vantorel.integrate against
SymPy's integrate, in one run, on random integrands R·exp(β) with β and R
in Q(x)(√x) or Q(x)(x^(1/3)), each built as d/dx(w·exp(β)) for a random
small w (seeded), so that every one has an elementary antiderivative.

vantorel's batch is timed as the best of a few runs, the integrands built in
a fresh pool for each run (the building included). SymPy integrates each
integrand once, its cache emptied first, under a time limit per integrand
(an alarm stops it; a stopped or unevaluated integral counts as unsolved and
at the limit in its time). Every vantorel answer is checked once by
differentiation with SymPy at positive points (outside the timing).
Reported per family: the times, the ratio SymPy / vantorel and how many
integrands each system solved. A measurement only; it never fails on a
figure.
"""
import os
import sys

import sympy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
import vantorel as v  # noqa: E402
from family_rows import run_rows  # noqa: E402
from oracles import from_sympy  # noqa: E402

X = sympy.Symbol("x", positive=True)
BATCH = 6
SYMPY_LIMIT = 10.0  # seconds per integrand


def family(radical):
    def make(rng):
        def coeff():
            num = rng.randint(-3, 3) + rng.randint(-2, 2) * X
            return num / (X + rng.randint(1, 3)) if rng.random() < 0.3 else num
        w = coeff() + coeff() * radical
        beta = rng.randint(-2, 2) * X + rng.choice([1, -1, 2]) * radical
        R = sympy.together(sympy.diff(w, X) + sympy.diff(beta, X) * w)
        return R, beta
    return make


ROWS = [("R·exp(β) over Q(x)(√x)", family(sympy.sqrt(X))), ("R·exp(β) over Q(x)(x^(1/3))", family(sympy.cbrt(X)))]


def main():
    run_rows(ROWS, BATCH, lambda pool, x, c: from_sympy(pool, c[0], {"x": x}) * v.exp(from_sympy(pool, c[1], {"x": x})), lambda c: c[0] * sympy.exp(c[1]),
             symbol=X, points=(sympy.Rational(3, 7), sympy.Rational(9, 5)), limit=SYMPY_LIMIT, width=32)


if __name__ == "__main__":
    main()
