"""Proving a sign over an interval: vantorel's verified_sign (Taylor models
with branch and bound, 128 bits) against bisection with mpmath's interval
arithmetic (mpmath.iv), which proves f > 0 once every piece's enclosure is
positive, in one run.

The cases are positive on their interval with a small margin, so both
methods must refine: exp(x) − x, x·log x and x² − sin x, each shifted to
just above its minimum (mpmath.iv's Gamma of an interval is not an
enclosure, so Gamma is left out). The ratio is mpmath's time over ours (> 1: we
are faster). A measurement only; it never fails on a figure.
Usage: verified_sign.py [max_pieces]
"""
import os
import sys

import mpmath

MAX_PIECES = int(sys.argv[1]) if len(sys.argv) > 1 else 4096
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_interleaved  # noqa: E402

iv = mpmath.iv


# (label, builder of f over a pool symbol, the same over mpmath.iv, interval)
CASES = [
    ("exp(x) - x - 0.99", lambda x: vantorel.exp(x) - x - 0.99, lambda t: iv.exp(t) - t - 0.99, (-1.0, 1.0)),
    ("x log x + 0.37", lambda x: x * vantorel.log(x) + 0.37, lambda t: t * iv.log(t) + 0.37, (0.1, 1.0)),
    ("x^2 - sin(x) + 0.24", lambda x: x * x - vantorel.sin(x) + 0.24, lambda t: t * t - iv.sin(t) + 0.24,
     (0.0, 1.0)),
]


def bisection_proves_positive(f, lo, hi):
    """True once every piece of [lo, hi] has a positive iv enclosure, False
    when a piece's enclosure is negative, None past MAX_PIECES pieces."""
    work, pieces = [(mpmath.mpf(lo), mpmath.mpf(hi))], 0
    while work:
        a, b = work.pop()
        r = f(iv.mpf([a, b]))
        if r.a > 0:
            continue
        if r.b < 0:
            return False
        pieces += 1
        if pieces > MAX_PIECES:
            return None
        m = (a + b) / 2
        work += [(a, m), (m, b)]
    return True


def main():
    print(f"verified_sign positive (order 6, 128 bits) vs mpmath.iv bisection (at most {MAX_PIECES} pieces)")
    for label, build, mp_f, (lo, hi) in CASES:
        pool = vantorel.ExprPool()
        x = pool.symbol("x")
        f = build(x)
        got = {}

        def run_ours():
            got["ours"] = vantorel.verified_sign(f, [(x, lo, hi)], "positive")

        def run_iv():
            got["iv"] = bisection_proves_positive(mp_f, lo, hi)

        t_ours, t_iv = best_interleaved([run_ours, run_iv], repeat=3)
        print(f"  {label:22s} [{lo}, {hi}]  vantorel {t_ours * 1e3:8.1f} ms ({got['ours']})"
              f"  mpmath.iv {t_iv * 1e3:8.1f} ms ({got['iv']})  ratio {t_iv / t_ours:.2f}x")


if __name__ == "__main__":
    main()
