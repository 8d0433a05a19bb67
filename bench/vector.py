"""Vector calculus and quaternion benchmark: vantorel against SymPy.

divergence, curl and laplacian of 100 random polynomial-trigonometric fields
in spherical coordinates (SymPy: sympy.vector's curvilinear system), and
10,000 symbolic quaternion products and rotations (SymPy:
sympy.algebras.Quaternion, with the same componentwise simplification that
vantorel does left to SymPy's automatic evaluation). A measurement only; it
prints the ratios (peer time / our time) and never fails on a figure.
"""
import os
import random
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"), "python"))

import sympy  # noqa: E402
from sympy.algebras.quaternion import Quaternion as SQ  # noqa: E402
from sympy.vector import CoordSys3D, curl, divergence, gradient  # noqa: E402

import vantorel as v  # noqa: E402

FIELDS = int(sys.argv[1]) if len(sys.argv) > 1 else 100
QUATS = int(sys.argv[2]) if len(sys.argv) > 2 else 10000


def term(rng, u, sin, cos):
    a, b, c = rng.randint(1, 4), rng.randint(0, 2), rng.randint(0, 2)
    return a * u[b] ** rng.randint(1, 2) * (sin(u[c]) if rng.random() < 0.5 else cos(u[c])) + rng.randint(-3, 3) * u[
        (b + 1) % 3]


def timed(f):
    t0 = time.perf_counter()
    f()
    return time.perf_counter() - t0


def ours_fields():
    pool = v.ExprPool()
    u = [pool.symbol(n) for n in ("r", "theta", "phi")]
    chart = v.Coordinates.spherical(*u)
    rng = random.Random(1)
    fields = [[term(rng, u, v.sin, v.cos) for _ in range(3)] for _ in range(FIELDS)]

    def run():
        for F in fields:
            v.divergence(F, chart)
            v.curl(F, chart)
            v.laplacian(F[0], chart)
    return timed(run)


def sympy_fields():
    S = CoordSys3D("S", transformation="spherical", variable_names=("r", "theta", "phi"))
    u = [S.r, S.theta, S.phi]
    e = [S.i, S.j, S.k]
    rng = random.Random(1)
    fields = [[term(rng, u, sympy.sin, sympy.cos) for _ in range(3)] for _ in range(FIELDS)]

    def run():
        for F in fields:
            vec = F[0] * e[0] + F[1] * e[1] + F[2] * e[2]
            divergence(vec)
            curl(vec)
            divergence(gradient(F[0]))
    return timed(run)


def ours_quaternions():
    pool = v.ExprPool()
    a, b, c, d = (pool.symbol(n) for n in "abcd")
    rng = random.Random(2)
    pairs = [(v.Quaternion(a, rng.randint(1, 5), b, rng.randint(-3, 3)),
              v.Quaternion(rng.randint(1, 5), c, d, 1)) for _ in range(QUATS // 2)]
    vec = [a, 1, c]

    def run():
        for p, q in pairs:
            _ = p * q
            p.rotate(vec)
    return timed(run)


def sympy_quaternions():
    a, b, c, d = sympy.symbols("a b c d")
    rng = random.Random(2)
    pairs = [(SQ(a, rng.randint(1, 5), b, rng.randint(-3, 3)), SQ(rng.randint(1, 5), c, d, 1))
             for _ in range(QUATS // 2)]

    def run():
        for p, q in pairs:
            _ = p * q
            SQ.rotate_point((a, 1, c), p)
    return timed(run)


def main():
    rows = [("vector: div, curl, laplacian of %d spherical fields" % FIELDS, ours_fields(), sympy_fields()),
            ("quaternion: %d products and %d rotations" % (QUATS // 2, QUATS // 2), ours_quaternions(),
             sympy_quaternions())]
    for name, ours, peer in rows:
        print(f"{name}: vantorel {ours:.3f}s, SymPy {peer:.3f}s, ratio {peer / ours:.2f}")


if __name__ == "__main__":
    main()
