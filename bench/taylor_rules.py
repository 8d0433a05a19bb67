"""Taylor models of special functions: vantorel's rigorous models of gamma,
dilog, lambert_w and erf (order 6 and 24, 128 bits, over a narrow and a wide
box; the program bench/taylor_rules.cpp) against mpmath's `taylor` of the
same functions at the box midpoint (the same number of coefficients at 39
digits, no remainder bound) in one run.

Each line gives the time per model and the ratio peer time / our time.
mpmath's coefficients carry no enclosure and no remainder, so it does less
than a model does; the ratio says what the rigour costs. A measurement only;
it never fails on a figure.
"""
import os
import subprocess
import sys

import mpmath

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
from timing import best_of  # noqa: E402

PEERS = {
    "gamma": mpmath.gamma,
    "dilog": lambda t: mpmath.polylog(2, t),
    "lambert_w": lambda t: mpmath.lambertw(t),
    "erf": mpmath.erf,
}


def ours():
    program = os.path.join(BUILD, "bench", "bench_taylor_rules")
    out = subprocess.run([program], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        name, box, order, seconds, remainder = line.split()
        yield name, box, int(order), float(seconds), float(remainder)


BOXES = {
    ("gamma", "narrow"): (2.5, 2.501), ("gamma", "wide"): (2.0, 3.0),
    ("dilog", "narrow"): (0.3, 0.301), ("dilog", "wide"): (-2.0, 0.9),
    ("lambert_w", "narrow"): (1.0, 1.001), ("lambert_w", "wide"): (0.0, 100.0),
    ("erf", "narrow"): (0.5, 0.501), ("erf", "wide"): (-2.0, 3.0),
}


def main():
    mpmath.mp.dps = 39  # 128 bits
    print("Taylor models at 128 bits vs mpmath.taylor at the midpoint (39 digits, no remainder)")
    for name, box, order, t_ours, remainder in ours():
        lo, hi = BOXES[(name, box)]
        mid = mpmath.mpf(lo + hi) / 2
        t_mp = best_of(3, lambda: mpmath.taylor(PEERS[name], mid, order))
        print(f"  {name:9s} {box:6s} order {order:2d}  vantorel {t_ours * 1e3:8.3f} ms (remainder {remainder:.2g})"
              f"  mpmath {t_mp * 1e3:8.3f} ms  ratio {t_mp / t_ours:.3g}x")


if __name__ == "__main__":
    main()
