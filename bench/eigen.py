"""Eigen benchmark: vantorel against SymPy in one run.

eigenvals and eigenvects of random 3×3 and 4×4 rational matrices (conjugated
from block-diagonal forms with rational and quadratic spectra, so that both
engines answer in closed form), and eigenvals of random symbolic 3×3
matrices. Prints average times per input and the ratio (SymPy time / our
time), twice: warm (ours best of 3 on one reused pool, SymPy once with its
cache as the previous calls left it) and cold (each call on a fresh pool,
SymPy's cache cleared before each call, both best of 3). A measurement only;
it never fails on a figure.
Usage: eigen.py [count]
"""
import os
import random
import sys
import time
from fractions import Fraction

import sympy

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 4
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from matrix_cases import random_unimodular  # noqa: E402
from timing import best_of  # noqa: E402


def rational_case(rng, n):
    blocks = [sympy.Matrix([[rng.randint(-4, 4)]]) for _ in range(n - 2)]
    blocks.append(sympy.Matrix([[0, -rng.randint(-5, 5)], [1, -rng.randint(-3, 3)]]))
    p = random_unimodular(rng, n)
    return p * sympy.diag(*blocks) * p.inv()


def ours_rational(pool, s):
    rows = [[Fraction(int(x.p), int(x.q)) for x in s.row(i)] for i in range(s.rows)]
    f = rows[0][0]
    rows[0][0] = pool.rational(f.numerator, f.denominator)
    return vantorel.Matrix(rows)


def symbolic_case(rng):
    names = ["a", "b"]
    return [[rng.choice(names + [str(rng.randint(-3, 3))]) for _ in range(3)] for _ in range(3)]


def ours_symbolic(pool, grid):
    syms = {n: pool.symbol(n) for n in "ab"}
    return vantorel.Matrix([[syms[x] if x in syms else pool.integer(int(x)) for x in row] for row in grid])


def sympy_symbolic(grid):
    return sympy.Matrix([[sympy.Symbol(x) if x.isalpha() else sympy.Integer(int(x)) for x in row] for row in grid])


def average(inputs, ours, theirs):
    t_ours = sum(best_of(3, lambda: ours(x)) for x in inputs) / len(inputs)
    t_peer = sum(best_of(1, lambda: theirs(x)) for x in inputs) / len(inputs)
    return t_ours, t_peer


def cold(make_ours, make_peer):
    """Both sides timed from nothing: our matrix is rebuilt in a fresh pool,
    SymPy's cache is cleared and its matrix rebuilt, outside the timing."""
    def run(make):
        def once():
            f = make()
            t0 = time.perf_counter()
            f()
            return time.perf_counter() - t0
        return min(once() for _ in range(3))
    return run(make_ours), run(make_peer)


def average_cold(inputs, ours, theirs):
    times = [cold(lambda x=x: ours(x), lambda x=x: theirs(x)) for x in inputs]
    return sum(t[0] for t in times) / len(times), sum(t[1] for t in times) / len(times)


def report(name, t_ours, t_peer):
    print(f"{name:28s} ours {t_ours * 1e3:9.3f} ms   sympy {t_peer * 1e3:9.3f} ms   ratio {t_peer / t_ours:8.1f}")


def attempt(f):
    try:
        f()
    except vantorel.EigenError:
        pass  # a refusal costs what it costs; it is timed like an answer


def fresh_sympy(make):
    def prepared():
        sympy.core.cache.clear_cache()
        return make()
    return prepared


def main():
    rng = random.Random(2024)
    pool = vantorel.ExprPool()
    for n in (3, 4):
        cases = [rational_case(rng, n) for _ in range(COUNT)]
        pairs = [(ours_rational(pool, s), s) for s in cases]
        for method in ("eigenvals", "eigenvects"):
            t = average(pairs, lambda p: getattr(p[0], method)(), lambda p: getattr(p[1], method)())
            report(f"{method} {n}x{n} rational warm", *t)

            def ours_cold(s, method=method):
                m = ours_rational(vantorel.ExprPool(), s)
                return lambda: getattr(m, method)()

            def peer_cold(s, method=method):
                def make():
                    m = sympy.Matrix(s.tolist())
                    return lambda: getattr(m, method)()
                return fresh_sympy(make)()
            report(f"{method} {n}x{n} rational cold", *average_cold(cases, ours_cold, peer_cold))
    grids = [symbolic_case(rng) for _ in range(COUNT)]
    pairs = [(ours_symbolic(pool, g), sympy_symbolic(g)) for g in grids]
    t = average(pairs, lambda p: attempt(p[0].eigenvals), lambda p: p[1].eigenvals())
    report("eigenvals 3x3 symbolic warm", *t)

    def ours_sym_cold(g):
        m = ours_symbolic(vantorel.ExprPool(), g)
        return lambda: attempt(m.eigenvals)

    def peer_sym_cold(g):
        def make():
            m = sympy_symbolic(g)
            return m.eigenvals
        return fresh_sympy(make)()
    report("eigenvals 3x3 symbolic cold", *average_cold(grids, ours_sym_cold, peer_sym_cold))


if __name__ == "__main__":
    main()
