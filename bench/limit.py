"""Limit benchmark: the limit table of the tests (finite points one- and
two-sided, indeterminate forms, special functions, exponentials and
radicals at infinity, fractional powers, refusals, random rational
functions): median and worst wall time and new pool nodes per limit,
against SymPy's limit on the same table in the same run; the ratio of
medians, and the median and worst of the per-limit ratios. Then the limit at
0 of (tan∘…∘tan(x) − sin∘…∘sin(x))/x³ with k-fold nesting, k = 4 … 128: the
time per nesting level is flat when the cost is linear in k. Last the limit
at 0 of (eˣ − Tₙ(x))/xⁿ⁺¹, Tₙ the Taylor polynomial of degree n, for
n = 8 … 256 against SymPy's limit in the same run (in a subprocess with a
time cap): the answer 1/(n+1)! needs n+2 coefficients of a sum of n+2
terms, and the time per n stays flat when the cost is linear in n.
`--remainder` runs only that last family."""
import math
import os
import statistics
import subprocess
import sys
import time

os.environ.setdefault("VANTOREL_TEST_HOOKS", "1")  # the node count of a pool
sys.path.insert(0, os.path.join(os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import sympy as sp  # noqa: E402

import vantorel as v  # noqa: E402
import limit_cases  # noqa: E402
from oracles import to_sympy  # noqa: E402

X = sp.Symbol("x")
pool_len = lambda pool: v.vantorel._frame_test_hook("pool_len", pool)  # noqa: E731


def sympy_point_and_dir(pool, p, d):
    if p == pool.pos_infinity():
        return sp.oo, "-"
    if p == -1 * pool.pos_infinity():
        return -sp.oo, "+"
    return to_sympy(p), {"+": "+", "-": "-", None: "+-"}[d]


def main():
    if "--remainder" in sys.argv[1:]:
        remainder_family()
        return
    # one pool per limit, so the node count is that limit's own work
    probe = v.ExprPool()
    count = len(limit_cases.cases(probe, probe.symbol("x")))
    ours, nodes, peer = [], [], []
    for i in range(count):
        pool = v.ExprPool()
        x = pool.symbol("x")
        e, p, d, _ = limit_cases.cases(pool, x)[i]
        before = pool_len(pool)
        t0 = time.perf_counter()
        try:
            v.limit(e, x, p, d)
        except v.LimitError:
            pass
        ours.append(time.perf_counter() - t0)
        nodes.append(pool_len(pool) - before)
        se = to_sympy(e, {"x": X})
        sp_p, sp_d = sympy_point_and_dir(pool, p, d)
        t0 = time.perf_counter()
        try:
            sp.limit(se, X, sp_p, sp_d)
        except Exception:  # noqa: BLE001 - the peer's failures are timed too
            pass
        peer.append(time.perf_counter() - t0)
    mo, mp = statistics.median(ours), statistics.median(peer)
    print(f"limit: {count} limits; ours median {mo * 1e3:.3f} ms worst {max(ours) * 1e3:.3f} ms, "
          f"nodes median {statistics.median(nodes):.0f} worst {max(nodes)}; "
          f"sympy median {mp * 1e3:.3f} ms worst {max(peer) * 1e3:.3f} ms; "
          f"ratio (sympy/ours) of medians {mp / mo:.1f}x total {sum(peer) / sum(ours):.1f}x")
    # The ratio of each limit, so that one fast case cannot hide a slow one.
    ratios = [p / o for p, o in zip(peer, ours)]
    worst = min(range(count), key=lambda i: ratios[i])
    print(f"limit: per-item ratio (sympy/ours) median {statistics.median(ratios):.1f}x, "
          f"worst {ratios[worst]:.2f}x (case {worst}: ours {ours[worst] * 1e3:.3f} ms, "
          f"sympy {peer[worst] * 1e3:.3f} ms)")

    nested_family()
    remainder_family()


SYMPY_REMAINDER = r"""
import sys, time
import sympy as sp
n = int(sys.argv[1])
x = sp.Symbol("x")
e = (sp.exp(x) - sum(x**k / sp.factorial(k) for k in range(n + 1))) / x**(n + 1)
t0 = time.perf_counter()
value = sp.limit(e, x, 0)
print(time.perf_counter() - t0, value)
"""
REMAINDER_CAP = float(os.environ.get("LIMIT_BENCH_CAP", "60"))


def sympy_remainder(n):
    """(seconds, value) of SymPy's limit, or None past the cap."""
    try:
        out = subprocess.run([sys.executable, "-c", SYMPY_REMAINDER, str(n)], capture_output=True, text=True,
                             timeout=REMAINDER_CAP, check=True).stdout.split()
        return float(out[0]), out[1]
    except subprocess.TimeoutExpired:
        return None


def remainder_family():
    previous = None
    for n in (8, 16, 32, 56, 64, 128, 256):
        outcome = []

        def ours():
            # a fresh pool each time, the expression built outside the timing
            pool = v.ExprPool()
            x = pool.symbol("x")
            taylor = pool.integer(0)
            for k in range(n + 1):
                taylor = taylor + x**k * pool.rational(1, math.factorial(k)) if k else pool.integer(1)
            e = (v.exp(x) - taylor) / x ** (n + 1)
            t0 = time.perf_counter()
            try:
                outcome.append(str(v.limit(e, x, pool.integer(0)).value))
            except v.LimitError as err:
                outcome.append(err.code)
            return time.perf_counter() - t0

        t = min(ours() for _ in range(5 if n <= 64 else 3))
        want = f"1/{math.factorial(n + 1)}"
        peer = sympy_remainder(n)
        peer_text = (f"sympy {peer[0] * 1e3:9.2f} ms ratio {peer[0] / t:7.1f}x{'' if peer[1] == want else ' (differs)'}"
                     if peer else f"sympy > {REMAINDER_CAP:.0f} s")
        growth = f"  ×{t / previous[1]:4.2f} for ×{n / previous[0]:.2f} n" if previous else ""
        print(f"limit: (e^x - T_n)/x^(n+1) n={n:3d} ours {t * 1e3:8.3f} ms  per n {t / n * 1e6:7.1f} us  "
              f"{'= 1/(n+1)!' if outcome[-1] == want else outcome[-1]}  {peer_text}{growth}")
        previous = (n, t)


def nested_family():
    previous = None
    for k in (4, 8, 16, 32, 64, 128):
        outcome = []

        def nested():
            # a fresh pool each time, built outside the timing
            pool = v.ExprPool()
            x = pool.symbol("x")
            a = b = x
            for _ in range(k):
                a, b = v.tan(a), v.sin(b)
            e, zero = (a - b) / x**3, pool.integer(0)
            t0 = time.perf_counter()
            try:
                outcome.append(str(v.limit(e, x, zero).value))
            except v.LimitError as err:
                outcome.append(err.code)
            return time.perf_counter() - t0

        t = min(nested() for _ in range(5 if k <= 32 else 3))
        growth = f"  ×{t / previous:4.2f} for 2× k" if previous else ""
        print(f"limit: nested k={k:3d} ours {t * 1e3:8.3f} ms  per level {t / k * 1e3:6.3f} ms  "
              f"{outcome[-1]}{growth}")
        previous = t


if __name__ == "__main__":
    main()
