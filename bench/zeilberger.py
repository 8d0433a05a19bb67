"""Zeilberger benchmark: vantorel's zeilberger (search, exact verification,
telescoped term and boundary verdict) against Maxima's zeilberger package, in
one run.

The Franel summand binomial(n,k)^3, binomial(n,k)^2*binomial(n+k,k)^2 (the
stress test of the tower's gcds) and two further summands of order 2. Maxima
is timed inside its own session, the best of five runs (its start-up and the
loading of the package are not counted), in a session of its own with a time limit, and is left out
when it is not installed. Prints times, the orders found and the ratios (peer
time / vantorel time). A measurement only; it never fails on a figure.
Usage: zeilberger.py [limit_seconds]
"""
import os
import re
import shutil
import sys

LIMIT = float(sys.argv[1]) if len(sys.argv) > 1 else 120.0
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_of, maxima_session  # noqa: E402

# (name, summand in Maxima's syntax, builder of the vantorel summand)
SUMMANDS = [
    ("franel", "binomial(n,k)^3", lambda p, n, k, B: B(n, k) ** 3),
    ("apery", "binomial(n,k)^2*binomial(n+k,k)^2", lambda p, n, k, B: B(n, k) ** 2 * B(n + k, k) ** 2),
    ("delannoy", "binomial(n,k)*binomial(n+k,k)", lambda p, n, k, B: B(n, k) * B(n + k, k)),
    ("central", "binomial(n,k)*binomial(2*k,k)", lambda p, n, k, B: B(n, k) * B(2 * k, k)),
]


def ours(build):
    p = vantorel.ExprPool()
    n, k = p.symbol("n"), p.symbol("k")
    term = build(p, n, k, lambda a, b: p.func("binomial", [a, b]))
    cert = vantorel.zeilberger(term, n, k)
    return best_of(5, lambda: vantorel.zeilberger(term, n, k)), cert.order


def maxima(summand):
    script = (f"load(zeilberger)$ best: 1.0e9$ "
              f"for i: 1 thru 5 do (t0: elapsed_real_time(), r: Zeilberger({summand}, k, n), "
              f"best: min(best, elapsed_real_time() - t0))$ "
              f"print(\"TIME\", best, \"ORDER\", length(r[1][2]) - 1)$")
    out = maxima_session(script, LIMIT)
    if out is None:
        return None
    m = re.search(r"TIME\s+([0-9.eE+-]+)\s+ORDER\s+(\d+)", out)
    return (float(m.group(1)), int(m.group(2))) if m else None


def main():
    have_maxima = shutil.which("maxima") is not None
    if not have_maxima:
        print("Maxima is not installed (Debian package maxima): its column is left out")
    for name, text, build in SUMMANDS:
        t, order = ours(build)
        line = f"{name:10s} vantorel {t:9.4f}s (order {order})"
        if have_maxima:
            r = maxima(text)
            if r is None:
                line += f"   maxima > {LIMIT:.0f}s  ratio > {LIMIT / t:.0f}x"
            else:
                line += f"   maxima {r[0]:9.4f}s (order {r[1]})  ratio {r[0] / t:8.1f}x"
        print(line)


if __name__ == "__main__":
    main()
