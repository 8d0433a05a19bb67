"""q-Zeilberger benchmark: vantorel's q_zeilberger (parse, probe search,
exact verification and the verdict on the sum) on five q-summands, next to
Maxima's zeilberger package on their q → 1 analogues, in one run.

q-Vandermonde qbinomial(n,k)^2*q^(k^2), the Galois summand qbinomial(n,k),
a shifted Vandermonde, the q-binomial theorem and a quotient of
q-Pochhammer symbols. Maxima runs the ordinary summand (q → 1), the closest
task it offers, best of five inside its own session (start-up and the loading
of the package not counted), under a time limit, and is left out when it is
not installed. Prints times, orders, probes and the ratios (peer time / vantorel time). A measurement only; it
never fails on a figure. Target: about 2 s or less for each summand.
Usage: qzeil.py [limit_seconds]
"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from zeilberger import LIMIT, maxima  # noqa: E402  (also puts the build on the path)
import vantorel  # noqa: E402
from vantorel.experimental import q_zeilberger  # noqa: E402
from timing import best_of  # noqa: E402


def qb(p, a, b):
    return p.func("qbinomial", [a, b])


def qp(p, u, d, m):
    lift = lambda x: p.integer(x) if isinstance(x, int) else x
    return p.func("qpochhammer", [lift(u), lift(d), lift(m)])


# (name, q → 1 summand in Maxima's syntax, builder of the q-summand)
SUMMANDS = [
    ("q-vandermonde", "binomial(n,k)^2", lambda p, q, n, k: qb(p, n, k) ** 2 * q ** (k**2)),
    ("galois", "binomial(n,k)", lambda p, q, n, k: qb(p, n, k)),
    ("shifted", "binomial(n,k)*binomial(n,k+1)", lambda p, q, n, k: qb(p, n, k) * qb(p, n, k + 1) * q ** (k * (k + 1))),
    ("q-binomial", "binomial(n,k)*2^k", lambda p, q, n, k: qb(p, n, k) * q ** (k * (k - 1) / 2) * p.integer(2) ** k),
    ("pochhammer", "(-1)^k*binomial(n,k)*binomial(n+k,k)",
     lambda p, q, n, k: qp(p, -n, 1, k) * qp(p, n + 1, 1, k) * q**k / qp(p, 1, 1, k) ** 2),
]


def ours(build):
    p = vantorel.ExprPool()
    q, n, k = p.symbol("q"), p.symbol("n"), p.symbol("k")
    term = build(p, q, n, k)
    cert = q_zeilberger(term, q, n, k)
    return best_of(5, lambda: q_zeilberger(term, q, n, k)), cert


def main():
    have_maxima = shutil.which("maxima") is not None
    if not have_maxima:
        print("Maxima is not installed (Debian package maxima): its column is left out")
    for name, text, build in SUMMANDS:
        t, cert = ours(build)
        line = f"{name:14s} vantorel {t:9.4f}s (order {cert.order}, probes {cert.probes})"
        if have_maxima:
            r = maxima(text)
            if r is None:
                line += f"   maxima > {LIMIT:.0f}s  ratio > {LIMIT / t:.0f}x"
            else:
                line += f"   maxima {r[0]:9.4f}s (order {r[1]})  ratio {r[0] / t:8.1f}x"
        print(line)


if __name__ == "__main__":
    main()
