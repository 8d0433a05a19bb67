"""Multi-index telescoping and cyclotomic polynomials, in one run.

telescope2d on four two-index summands (binomial(j+k,j)*binomial(n,j+k) and
three more): best-of-three time, the order found, and the winning probe
(J, deg a, deg c) with its unknown count, read back from the certificate's
degrees (the plan is ascending, so the first verified probe has exactly
those bounds) and the number of probes run up to it. No Debian package offers multi-index creative telescoping, so
these are absolute times.

cyclotomic_polynomial for every d <= 512 into one fresh pool per round
(every node interned anew), against
PARI/GP's polcyclo for the same orders timed inside one gp session with its
own gettime (start-up not counted); gp is left out when it is not installed.
Prints the times and the ratio (gp time / vantorel time, > 1 means vantorel
is faster). A measurement only; it never fails on a figure.
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
import sympy  # noqa: E402
import vantorel  # noqa: E402
from vantorel.experimental import telescope2d  # noqa: E402
from oracles import to_sympy  # noqa: E402
from timing import best_of  # noqa: E402

ORDERS = range(1, 513)
REPS = 5


def summands(p, n, j, k):
    b = lambda a, c: p.func("binomial", [p.integer(a) if isinstance(a, int) else a, c])
    f = lambda a: p.func("factorial", [a])
    return [
        ("binomial(j+k,j)*binomial(n,j+k)", b(j + k, j) * b(n, j + k)),
        ("binomial(n,j)*binomial(j,k)*2^k", b(n, j) * b(j, k) * p.integer(2) ** k),
        ("n!/(j!*k!*(n-j-k)!)", f(n) / (f(j) * f(k) * f(n - j - k))),
        ("binomial(n,j)*binomial(n,k)", b(n, j) * b(n, k)),
    ]


def winning_probe(cert, names):
    syms = [sympy.Symbol(s) for s in names]
    da = max(sympy.Poly(to_sympy(a), syms[0]).degree() for a in cert.coeffs)
    dc = 0
    for c in (cert.cert1, cert.cert2):
        num = sympy.fraction(sympy.together(to_sympy(c)))[0]
        if num != 0:
            dc = max([dc] + [sympy.Poly(num, *syms).degree(s) for s in syms])
    J, m = cert.order, 2
    return J, da, dc, (J + 1) * (da + 1) + m * (dc + 1) ** (m + 1)


def telescoping():
    print("telescope2d (defaults max_order=2, max_a_degree=2, max_cert_degree=3):")
    p = vantorel.ExprPool()
    n, j, k = (p.symbol(s) for s in "njk")
    for name, term in summands(p, n, j, k):
        cert = telescope2d(term, n, j, k)
        t = best_of(3, lambda: telescope2d(term, n, j, k))
        J, da, dc, U = winning_probe(cert, "njk")
        # The plan's position of that probe: no two-index probe within the
        # defaults reaches a ceiling, so every earlier one ran.
        probes = (J - 1) * 3 * 4 + da * 4 + dc + 1
        print(f"  {name:34s} {t:8.3f}s  order {cert.order}  {probes} probes, the last (J={J}, deg a={da}, "
              f"deg c={dc}) with {U} unknowns")


def cyclotomic():
    def ours():
        pool = vantorel.ExprPool()
        for d in ORDERS:
            vantorel.cyclotomic_polynomial(pool, d)
    t_ours = best_of(REPS, ours)
    line = f"cyclotomic_polynomial, d = 1..512: vantorel {t_ours * 1e3:8.2f} ms"
    if shutil.which("gp") is None:
        print(line + "  (PARI/GP is not installed: Debian package pari-gp)")
        return
    script = (f"best=10^9;for(r=1,{REPS},t=getabstime();for(d=1,512,polcyclo(d));best=min(best,getabstime()-t));"
              "print(best)\n")
    ms = float(subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True,
                              check=True).stdout.strip())
    # gp's clock counts whole milliseconds: repeat the loop when it reads 0.
    if ms == 0:
        script = (f"t=getabstime();for(r=1,100,for(d=1,512,polcyclo(d)));print((getabstime()-t)/100.)\n")
        ms = float(subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True,
                                  check=True).stdout.strip())
    print(line + f"   PARI/GP polcyclo {ms:8.2f} ms   ratio {ms / (t_ours * 1e3):6.2f}")


if __name__ == "__main__":
    telescoping()
    cyclotomic()
