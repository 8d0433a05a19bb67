"""First-order dsolve benchmark: the textbook equations of the first-order
test set (separable, linear, Bernoulli, exact, homogeneous, Riccati with a
polynomial particular solution, Clairaut) through vantorel's dsolve, against
SymPy's dsolve on the same equations in the same run. Reports how many each
solves, the total time of each and the ratio peer / ours. SymPy gets at most
LIMIT seconds per equation (it does not finish some of these within
minutes); an equation stopped there counts as unsolved, with LIMIT in its
time."""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import sympy  # noqa: E402

import vantorel as v  # noqa: E402
import ode_cases  # noqa: E402

LIMIT = 10
X = sympy.Symbol("x")
Y = sympy.Function("y")


def sympy_equation(text):
    F = sympy.sympify(text)
    return F.subs(sympy.Symbol("yp"), Y(X).diff(X)).subs(sympy.Symbol("y"), Y(X))


class OverLimit(Exception):
    pass


def over_limit(*_):
    raise OverLimit


def main():
    signal.signal(signal.SIGALRM, over_limit)
    ours = peer = 0.0
    solved_ours = solved_peer = 0
    texts = [text for text, _ in ode_cases.FIRST_ORDER]
    for text in texts:
        pool = v.ExprPool()  # a fresh pool per equation: nothing carried between them
        args = ode_cases.first_order(pool, text)
        t0 = time.perf_counter()
        try:
            solved_ours += bool(v.dsolve(*args))
        except (v.OdeError, NotImplementedError):
            pass
        ours += time.perf_counter() - t0
        equation = sympy_equation(text)
        t0 = time.perf_counter()
        signal.alarm(LIMIT)
        try:
            solved_peer += sympy.dsolve(equation, Y(X)) is not None
        except (NotImplementedError, ValueError, OverLimit):
            pass
        finally:
            signal.alarm(0)
        peer += time.perf_counter() - t0
    print(f"dsolve1: {len(texts)} first-order equations; vantorel solves {solved_ours} in {ours * 1e3:.1f} ms, "
          f"sympy.dsolve solves {solved_peer} in {peer * 1e3:.1f} ms (at most {LIMIT} s each), "
          f"ratio {peer / ours:.1f}x")


if __name__ == "__main__":
    main()
