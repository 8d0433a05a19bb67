"""Linear dsolve benchmark: the textbook equations of order two and more of
the linear test set (constant coefficients with polynomial, exponential and
trigonometric forcing, Euler–Cauchy, reduction of order) through vantorel's
dsolve, against SymPy's dsolve on the same equations in the same run. Reports
how many each solves, the total time of each and the ratio peer / ours.
SymPy gets at most LIMIT seconds per equation; an equation stopped there
counts as unsolved, with LIMIT in its time."""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import sympy  # noqa: E402

import vantorel as v  # noqa: E402
import test_dsolve_linear as cases  # noqa: E402

LIMIT = 10


class OverLimit(Exception):
    pass


def over_limit(*_):
    raise OverLimit


def main():
    signal.signal(signal.SIGALRM, over_limit)
    ours = peer = 0.0
    solved_ours = solved_peer = 0
    texts = [text for text, _ in cases.TEXTBOOK]
    for text in texts:
        t0 = time.perf_counter()
        try:
            solved_ours += bool(cases._solve(text))  # a fresh pool per equation
        except v.OdeError:
            pass
        ours += time.perf_counter() - t0
        equation = cases._sympy_equation(text)
        t0 = time.perf_counter()
        signal.alarm(LIMIT)
        try:
            solved_peer += sympy.dsolve(equation, cases.YF(cases.X)) is not None
        except (NotImplementedError, ValueError, OverLimit):
            pass
        finally:
            signal.alarm(0)
        peer += time.perf_counter() - t0
    print(f"dsolve: {len(texts)} linear equations of order 2 to 4; vantorel solves {solved_ours} in "
          f"{ours * 1e3:.1f} ms, sympy.dsolve solves {solved_peer} in {peer * 1e3:.1f} ms (at most {LIMIT} s each), "
          f"ratio {peer / ours:.1f}x")


if __name__ == "__main__":
    main()
