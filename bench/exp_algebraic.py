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
import random
import sys
import time

import sympy
from sympy.core.cache import clear_cache

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
import vantorel as v  # noqa: E402
from oracles import from_sympy, to_sympy  # noqa: E402
from timing import best_of, within  # noqa: E402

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


def sympy_integrate(g):
    """SymPy's antiderivative of g, or None past the limit or unevaluated."""
    r = within(SYMPY_LIMIT, lambda: sympy.integrate(g, X))
    return None if r is None or r.has(sympy.Integral) else r


def check(F, f):
    residual = sympy.diff(to_sympy(F, {"x": X}), X) - to_sympy(f, {"x": X})
    for point in (sympy.Rational(3, 7), sympy.Rational(9, 5)):
        assert abs(residual.subs(X, point).evalf(30)) < 1e-15, (F, f, point)


def main():
    print(f"{'row':32} {'vantorel':>12} {'solved':>7} {'SymPy':>12} {'solved':>7} {'ratio':>9}")
    for name, make in ROWS:
        rng = random.Random(name)
        cases = [make(rng) for _ in range(BATCH)]

        def build():
            pool = v.ExprPool()
            x = pool.symbol("x")
            return x, [from_sympy(pool, R, {"x": x}) * v.exp(from_sympy(pool, b, {"x": x})) for R, b in cases]

        def ours():
            x, fs = build()
            out = []
            for f in fs:
                try:
                    out.append((f, v.integrate(f, x).value))
                except v.IntegrationError:
                    out.append((f, None))
            return out

        solved_ours = 0
        for f, F in ours():
            if F is not None:
                check(F, f)
                solved_ours += 1
        t_ours = best_of(3, ours)
        t_peer = 0.0
        solved_peer = 0
        for R, b in cases:
            clear_cache()
            t0 = time.perf_counter()
            solved_peer += sympy_integrate(R * sympy.exp(b)) is not None
            t_peer += time.perf_counter() - t0
        print(f"{name:32} {t_ours * 1e3:10.2f}ms {solved_ours:4}/{BATCH} {t_peer * 1e3:10.1f}ms {solved_peer:4}/{BATCH}"
              f" {t_peer / t_ours:8.1f}x")


if __name__ == "__main__":
    main()
