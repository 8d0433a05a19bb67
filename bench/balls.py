"""Ball functions against mpmath in one run, at 128 and 512 bits.

Runs build/bench/bench_balls (time per call and radius of the result ball of
each function on a point ball) and times mpmath's value of the same function
at the same precision, then prints one table. A measurement only; it never
fails on a figure.
"""
import json
import os
import subprocess
import timeit

import mpmath
from mpmath import mp, mpf

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"), "bench", "bench_balls")

MPMATH = {
    "sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "exp": mpmath.exp,
    "log": mpmath.log, "sqrt": mpmath.sqrt, "sinh": mpmath.sinh, "cosh": mpmath.cosh,
    "tanh": mpmath.tanh, "asin": mpmath.asin, "acos": mpmath.acos, "atan": mpmath.atan,
    "asinh": mpmath.asinh, "acosh": mpmath.acosh, "atanh": mpmath.atanh, "erf": mpmath.erf,
    "erfc": mpmath.erfc, "abs": mpmath.fabs, "floor": mpmath.floor, "ceil": mpmath.ceil,
    "gamma": mpmath.gamma, "digamma": mpmath.digamma, "trigamma": lambda x: mpmath.psi(1, x),
    "bessel_j0": lambda x: mpmath.besselj(0, x), "bessel_j1": lambda x: mpmath.besselj(1, x),
    "fresnels": mpmath.fresnels, "fresnelc": mpmath.fresnelc,
    "dilog": lambda x: mpmath.polylog(2, x),
}


def mpmath_us(name, x, prec):
    mp.prec = prec
    f, arg = MPMATH[name], mpf(x)
    f(arg)  # warm caches as the C++ side does
    number, total = 1, 0.0
    while True:
        total = timeit.timeit(lambda: f(arg), number=number)
        if total > 0.05:
            break
        number *= 4
    return total / number * 1e6


def main():
    rows = [json.loads(line) for line in subprocess.check_output([BINARY], text=True).splitlines()]
    print(f"mpmath {mpmath.__version__} (backend {mpmath.libmp.BACKEND})")
    print(f"{'function':<10} {'bits':>4} {'ball us':>10} {'radius':>10} {'mpmath us':>10} {'ratio':>7}")
    for r in rows:
        m = mpmath_us(r["name"], r["x"], r["prec"])
        print(f"{r['name']:<10} {r['prec']:>4} {r['us_per_call']:>10.2f} {r['rad']:>10.2e} "
              f"{m:>10.2f} {m / r['us_per_call']:>6.1f}x")


if __name__ == "__main__":
    main()
