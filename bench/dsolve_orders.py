"""dsolve of the constant-coefficient equations ∏_{i=1}^{n}(D − i)·y = x for
n = 2 … 12 (distinct integer roots, a polynomial forcing): vantorel's time per
order, the verification gate included, against SymPy's dsolve on the same
equation in the same run (at most LIMIT seconds each; a stop there is shown
as "> LIMIT")."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import sympy  # noqa: E402

import vantorel as v  # noqa: E402
from oracles import from_sympy  # noqa: E402
from timing import best_of, within  # noqa: E402

LIMIT = 20

X = sympy.Symbol("x")
YF = sympy.Function("y")
NAMES = [f"y{k}" for k in range(13)]  # y0 = y, y_k its k-th derivative


def coefficients(n):
    r = sympy.Symbol("r")
    return sympy.Poly(sympy.prod([r - i for i in range(1, n + 1)]), r).all_coeffs()[::-1]


def ours(n):
    pool = v.ExprPool()
    names = {k: pool.symbol(k) for k in NAMES[: n + 1] + ["x"]}
    F = sum(c * sympy.Symbol(NAMES[k]) for k, c in enumerate(coefficients(n))) - X
    (answer,) = v.dsolve(from_sympy(pool, F, names), names["x"], names["y0"], [names[k] for k in NAMES[1: n + 1]])
    return answer


def sympy_equation(n):
    return sum(c * YF(X).diff(X, k) for k, c in enumerate(coefficients(n))) - X


def main():
    for n in range(2, 13):
        assert ours(n) is not None
        best = best_of(3, lambda: ours(n))
        t0 = time.perf_counter()
        solved = within(LIMIT, lambda: sympy.dsolve(sympy_equation(n), YF(X)))
        peer_time = time.perf_counter() - t0
        peer = (f"{peer_time * 1e3:9.1f} ms (ratio {peer_time / best:7.1f})" if solved is not None
                else f"> {LIMIT} s")
        print(f"order {n:2d}: vantorel {best * 1e3:8.2f} ms | sympy.dsolve {peer}")


if __name__ == "__main__":
    main()
