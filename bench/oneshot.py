"""One-shot benchmark: the user's single call from Python, construction
included, against the peer a user would pick instead, side by side in one run.

Rows (peer time / ours, > 1 = we are faster), each also timed warm:
  det of a 12×12 rational matrix given as Python Fractions: vantorel builds
    the Matrix in a fresh pool and calls det; FLINT (bench_oneshot_flint)
    fills an fmpq_mat from the same fractions and calls fmpq_mat_det.
  rref of a 30×30 integer matrix given as Python ints (fmpq_mat_rref).
  UniPoly.factor_z of random dense polynomials of length < 100: a new
    UniPoly from the coefficient list, then factor_z (fmpz_poly_factor on a
    poly filled from the same list); "cold" is each side's first call in a
    fresh process (the best of three processes).
  MultiPoly of (x+y+z+1)^10 from its expression in a fresh pool
    (fmpz_mpoly_pow_ui, the context and the sum built inside the timing).
  the sum over i < N of x^i·y^(i mod 7) built from Python with the
    operators, in a fresh pool, against GiNaC's constructors in C++
    (bench_intern_ginac, built when libginac-dev is installed).
Warm: the same call again on the object already built (ours), the best of
several runs (both). Times are the best of several runs; the two sides take
turns per input. A measurement only; it never fails on a figure.
Usage: oneshot.py [reps]
"""
import os
import random
import subprocess
import sys
import time
from fractions import Fraction

REPS = int(sys.argv[1]) if len(sys.argv) > 1 else 20
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
sys.path.insert(0, HERE)
import vantorel  # noqa: E402
from timing import best_of  # noqa: E402

PEER = os.path.join(BUILD, "bench", "bench_oneshot_flint")
GINAC = os.path.join(BUILD, "bench", "bench_intern_ginac")


class Flint:
    """The FLINT peer process: one request line, one answer line."""

    def __init__(self):
        self.proc = subprocess.Popen([PEER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, *words):
        self.proc.stdin.write(" ".join(map(str, words)) + "\n")
        self.proc.stdin.flush()
        best, first = map(float, self.proc.stdout.readline().split())
        return best, first

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def first_call_of_a_peer(*words):
    peer = Flint()
    try:
        return peer.ask(*words)[1]
    finally:
        peer.close()


def matrix_rows(pool, grid):
    """The rows as a user passes them: numbers, with one Expr naming the pool."""
    rows = [list(r) for r in grid]
    rows[0][0] = pool.integer(rows[0][0]) if isinstance(rows[0][0], int) else \
        pool.rational(rows[0][0].numerator, rows[0][0].denominator)
    return rows


def one_shot(make_input, call, reps):
    """Best of `reps`: a fresh pool outside the timing, then construction and call inside."""
    best = float("inf")
    for _ in range(reps):
        pool = vantorel.ExprPool()
        args = make_input(pool)
        t0 = time.perf_counter()
        call(*args)
        best = min(best, time.perf_counter() - t0)
    return best


def ratio_line(name, peer, ours, warm_peer, warm_ours, extra=""):
    print(f"  {name:34s} peer {peer * 1e6:10.1f} us  ours {ours * 1e6:10.1f} us  one-shot {peer / ours:6.2f}"
          f"   warm: peer {warm_peer * 1e6:9.1f} us ours {warm_ours * 1e6:9.1f} us  {warm_peer / warm_ours:6.2f}{extra}")


def matrices(flint, rng):
    print("Matrix from Python numbers, construction and call (FLINT fmpq_mat builds its matrix too):")
    for name, n, rational, method, count in (("det", 12, True, "det", 5), ("rref", 30, False, "rref", 5)):
        peer = ours = warm_peer = warm_ours = 0.0
        for _ in range(count):
            if rational:
                grid = [[Fraction(rng.randint(-9, 9), rng.randint(1, 9)) for _ in range(n)] for _ in range(n)]
                words = [w for row in grid for q in row for w in (q.numerator, q.denominator)]
            else:
                grid = [[rng.randint(-9, 9) for _ in range(n)] for _ in range(n)]
                words = [v for row in grid for v in row]
            p, _ = flint.ask(name, REPS, n, *words)
            o = one_shot(lambda pool: (matrix_rows(pool, grid),),
                         lambda rows: getattr(vantorel.Matrix(rows), method)(), REPS)
            pool = vantorel.ExprPool()
            m = vantorel.Matrix(matrix_rows(pool, grid))
            getattr(m, method)()
            w = best_of(REPS, getattr(m, method))
            peer, ours, warm_peer, warm_ours = peer + p, ours + o, warm_peer + p, warm_ours + w
        kind = "rational" if rational else "integer"
        # FLINT has no warm state to reuse: its warm figure is its one-shot figure.
        ratio_line(f"{name} {n}×{n} {kind}", peer / count, ours / count, warm_peer / count, warm_ours / count)


COLD_RUNS = 3
COLD_SCRIPT = """
import sys, time
sys.path.insert(0, {path!r})
import vantorel
pool = vantorel.ExprPool(); x = pool.symbol("x")
c = {coeffs!r}
t0 = time.perf_counter()
vantorel.UniPoly.from_coefficients(c, x).factor_z()
print(time.perf_counter() - t0)
"""


def factoring(flint, rng):
    print("UniPoly.factor_z of a new UniPoly from a coefficient list (random dense, coefficients −9…9):")
    pool = vantorel.ExprPool()
    x = pool.symbol("x")
    for length in (10, 20, 40, 60, 70, 80, 99):
        c = [rng.randint(-9, 9) for _ in range(length)]
        c[0] = c[0] or 1
        c[-1] = 1 + rng.randint(0, 4)
        # The first call of a fresh process on each side, the best of COLD_RUNS processes.
        cold_ours = min(float(subprocess.check_output(
            [sys.executable, "-c", COLD_SCRIPT.format(path=os.path.join(BUILD, "python"), coeffs=c)], text=True))
            for _ in range(COLD_RUNS))
        cold_peer = min(first_call_of_a_peer("factor", 1, length, *c) for _ in range(COLD_RUNS))
        p, _ = flint.ask("factor", REPS, length, *c)
        o = best_of(REPS, lambda: vantorel.UniPoly.from_coefficients(c, x).factor_z())
        u = vantorel.UniPoly.from_coefficients(c, x)
        w = best_of(REPS, u.factor_z)
        ratio_line(f"length {length:3d}", p, o, p, w,
                   f"   cold (first call of a process): peer {cold_peer * 1e6:9.1f} us ours {cold_ours * 1e6:9.1f} us"
                   f"  {cold_peer / cold_ours:6.2f}")


MPOW_COLD_SCRIPT = """
import sys, time
sys.path.insert(0, {path!r})
import vantorel
pool = vantorel.ExprPool(); x, y, z = (pool.symbol(n) for n in "xyz")
t0 = time.perf_counter()
vantorel.MultiPoly.from_symbolic((x + y + z + 1) ** 10, [x, y, z])
print(time.perf_counter() - t0)
"""


def multipoly(flint):
    print("MultiPoly (x+y+z+1)^10 from its expression in a fresh pool (fmpz_mpoly_pow_ui):")

    def make(pool):
        x, y, z = (pool.symbol(n) for n in "xyz")
        return (pool, [x, y, z])

    def call(pool, vs):
        x, y, z = vs
        vantorel.MultiPoly.from_symbolic((x + y + z + 1) ** 10, vs)
    pool, vs = make(vantorel.ExprPool())
    e = (vs[0] + vs[1] + vs[2] + 1) ** 10
    vantorel.MultiPoly.from_symbolic(e, vs)
    # A few tens of microseconds each: many rounds, the two sides (and the
    # warm call) taking turns in every one, so a slow stretch of a shared
    # machine falls on all of them alike; each side runs a few times per
    # turn (the first call after the other side ran finds cold caches), and
    # the best of each is kept.
    p = o = w = float("inf")
    for _ in range(5 * REPS):
        p = min(p, flint.ask("mpow", 4, 10)[0])
        o = min(o, one_shot(make, call, 4))
        w = min(w, best_of(4, lambda: vantorel.MultiPoly.from_symbolic(e, vs)))
    # Cold: each side's first call in a fresh process, the best of COLD_RUNS processes.
    cold_ours = min(float(subprocess.check_output(
        [sys.executable, "-c", MPOW_COLD_SCRIPT.format(path=os.path.join(BUILD, "python"))], text=True))
        for _ in range(COLD_RUNS))
    cold_peer = min(first_call_of_a_peer("mpow", 1, 10) for _ in range(COLD_RUNS))
    ratio_line("(x+y+z+1)^10", p, o, p, w,
               f"   cold (first call of a process): peer {cold_peer * 1e6:9.1f} us ours {cold_ours * 1e6:9.1f} us"
               f"  {cold_peer / cold_ours:6.2f}")


def construction():
    if not os.path.exists(GINAC):
        print("construction: bench_intern_ginac was not built (libginac-dev missing); skipped")
        return
    print("the sum over i < N of x^i·y^(i mod 7) built from Python, fresh pool, vs GiNaC in C++:")

    def build(n):
        pool = vantorel.ExprPool()
        x, y = pool.symbol("x"), pool.symbol("y")
        t0 = time.perf_counter()
        pool.add([x ** i * y ** (i % 7) for i in range(n)])
        return time.perf_counter() - t0

    for n in (1000, 10000, 100000):
        import json
        g = json.loads(subprocess.check_output([GINAC, str(n)], text=True))["build_s"]
        reps = max(3, 20000 // n)
        o = min(build(n) for _ in range(reps))
        print(f"  N = {n:6d}: GiNaC {g * 1e3:8.3f} ms  ours {o * 1e3:8.3f} ms  GiNaC / ours {g / o:6.2f}")


def main():
    rng = random.Random(20261219)
    if not os.path.exists(PEER):
        print("bench_oneshot_flint was not built; the FLINT rows are skipped")
    else:
        flint = Flint()
        matrices(flint, rng)
        factoring(flint, rng)
        multipoly(flint)
    construction()


if __name__ == "__main__":
    main()
