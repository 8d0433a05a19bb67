"""Pell benchmark: diophantine(x**2 - D*y**2 - 1, [x, y]) for every non-square
D ≤ 10⁴ against PARI/GP's quadunit (squared when its norm is −1) and SymPy's
diop_DN, in one run; the fundamental units are compared. SymPy takes minutes
for the whole range, so it runs on D ≤ SYMPY_LIMIT (default 2000) and its
ratio is taken against vantorel's time on the same equations. A measurement
only.
"""
import math
import os
import subprocess
import sys
import time

from sympy.solvers.diophantine.diophantine import diop_DN

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402

LIMIT = int(os.environ.get("PELL_LIMIT", "10000"))
SYMPY_LIMIT = int(os.environ.get("SYMPY_LIMIT", "2000"))


def main():
    ds = [d for d in range(2, LIMIT + 1) if math.isqrt(d) ** 2 != d]
    pool = vantorel.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    eqs = [x**2 - d * y**2 - 1 for d in ds]
    t0 = time.perf_counter()
    sols = [vantorel.diophantine(e, [x, y]) for e in eqs]
    t_ours = time.perf_counter() - t0
    ours = [tuple(int(str(c)) for c in s.fundamental) for s in sols]

    # PARI/GP times itself (gettime) so that start-up is not counted.
    script = ("my(t0=getabstime());my(v=vector(%d));my(ds=%s);"
              "for(k=1,#ds,my(u=quadunit(4*ds[k]));if(norm(u)==-1,u=u^2);v[k]=[real(u),imag(u)]);"
              "my(t=getabstime()-t0);for(k=1,#v,print(v[k][1],\" \",v[k][2]));print(\"ms \",t)"
              % (len(ds), str(ds).replace(" ", "")))
    out = subprocess.run(["gp", "-q", "-f", "-D", "parisizemax=2000000000"], input=script, capture_output=True,
                         text=True, check=True).stdout.split("\n")
    lines = [line for line in out if line.strip()]
    t_pari = int(lines[-1].split()[1]) / 1e3
    pari = [tuple(int(t) for t in line.split()) for line in lines[:-1]]

    small = [d for d in ds if d <= SYMPY_LIMIT]
    small_eqs = eqs[:len(small)]
    t0 = time.perf_counter()
    for e in small_eqs:
        vantorel.diophantine(e, [x, y])
    t_ours_small = time.perf_counter() - t0
    t0 = time.perf_counter()
    sym = [diop_DN(d, 1)[0] for d in small]
    t_sympy = time.perf_counter() - t0
    sym = [tuple(int(t) for t in s) for s in sym]

    agree = ours == pari and ours[:len(small)] == sym
    print(f"pell, {len(ds)} equations x^2 - D*y^2 = 1 (D <= {LIMIT}): vantorel {t_ours * 1e3:.1f} ms, "
          f"PARI/GP quadunit {t_pari * 1e3:.1f} ms (ratio {t_pari / t_ours:.2f}); "
          f"D <= {SYMPY_LIMIT}: vantorel {t_ours_small * 1e3:.1f} ms, SymPy diop_DN {t_sympy * 1e3:.1f} ms "
          f"(ratio {t_sympy / t_ours_small:.1f}); {'all agree' if agree else 'DISAGREE'}")


if __name__ == "__main__":
    main()
