"""Real-root isolation and partial fractions: vantorel against PARI/GP and
SymPy in one run.

real_roots of the expanded Wilkinson polynomial of degree 20, the
Mignotte-type x^30 - 2(50x - 1)^2, random dense degree-100 polynomials and a
random family of degrees 10 to 60 (dense, with rational and repeated roots,
with wide coefficients, sparse), against PARI polrootsreal (numeric roots,
certified by PARI) and SymPy Poly.intervals() (exact isolating intervals);
apart of 100 random rational functions over Q against SymPy apart. Both
sides of the PARI comparison are timed by processor time, the mean of a
batch of calls, best of three batches (PARI by gp's own gettime, so its
start-up is not counted; its batch is doubled until it takes 0.1 s, as
gettime counts whole milliseconds, and ours is sized after a first call
that is not timed). Each row also checks that PARI's roots (of the
square-free part, 40 digits) fall one in each of our intervals. Prints
times and ratios (peer / ours). A measurement only; it never fails on a
figure. PARI is skipped when `gp` is not installed.
Usage: real_roots.py [random_count] [family_count]
"""
import math
import os
import random
import shutil
import subprocess
import sys
import time
from fractions import Fraction

import sympy

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 3
FAMILY = int(sys.argv[2]) if len(sys.argv) > 2 else 12
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402

X = sympy.Symbol("x")
BATCH_SECONDS = 0.05


def family_poly(rng, k):
    d = rng.randint(10, 60)
    kind = k % 4
    if kind == 0:
        return sympy.Poly([rng.randint(-1000, 1000) for _ in range(d)] + [rng.choice([1, -3, 7])], X)
    if kind == 1:
        f = sympy.Integer(1)
        while sympy.degree(f, X) < d:
            f *= (rng.randint(1, 9) * X - rng.randint(-30, 30)) ** rng.choice([1, 1, 2]) if rng.random() < 0.7 \
                else X**2 - rng.randint(-5, 20)
        return sympy.Poly(f, X)
    if kind == 2:
        return sympy.Poly([rng.randint(-10**30, 10**30) for _ in range(d)] + [1], X)
    c = [0] * (d + 1)
    c[0] = 1
    for _ in range(4):
        c[rng.randrange(1, d + 1)] = rng.randint(-10**6, 10**6)
    return sympy.Poly(c, X)


def inputs():
    rng = random.Random(100)
    cases = [("wilkinson20", sympy.Poly(sympy.prod([X - k for k in range(1, 21)]), X)),
             ("mignotte30", sympy.Poly(X**30 - 2 * (50 * X - 1) ** 2, X))]
    for k in range(COUNT):
        cases.append((f"dense100_{k}", sympy.Poly([rng.randint(-1000, 1000) for _ in range(100)] + [1], X)))
    frng = random.Random(101)
    for k in range(FAMILY):
        p = family_poly(frng, k)
        cases.append((f"family_d{p.degree()}_{k}", p))
    return cases


def batch_size(fn):
    t0 = time.process_time()
    fn()
    once = max(time.process_time() - t0, 1e-6)
    return max(1, min(2000, int(BATCH_SECONDS / once)))


def ours(poly):
    pool = vantorel.ExprPool()
    x = pool.symbol("x")
    coeffs = [int(c) for c in reversed(poly.all_coeffs())]
    e = pool.add([pool.integer(c) * x**k for k, c in enumerate(coeffs) if c])
    vantorel.real_roots(e, x)  # the first call sets up what later ones share
    reps = batch_size(lambda: vantorel.real_roots(e, x))
    best = math.inf
    for _ in range(3):
        t0 = time.process_time()
        for _ in range(reps):
            vantorel.real_roots(e, x)
        best = min(best, (time.process_time() - t0) / reps)
    return best, reps, vantorel.real_roots(e, x)


def pari(poly, reps):
    """(seconds per call, roots of the square-free part as Fractions), or None."""
    if shutil.which("gp") is None:
        return None
    text = str(poly.as_expr()).replace("**", "^")
    script = (f"default(realprecision, 40);\np={text};\nq=p/gcd(p,p');\nbest=10^9;\nn={reps};\n"
              f"while(1,gettime();for(i=1,n,polrootsreal(p));if(gettime()>=100,break);n*=2);\n"
              f"for(r=1,3,gettime();for(i=1,n,polrootsreal(p));best=min(best,gettime()));\n"
              f"print(best*1./n);\nv=polrootsreal(q);for(i=1,#v,print(v[i]));\nquit;\n")
    out = subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True, timeout=600).stdout
    lines = [line.strip() for line in out.splitlines() if line.strip()]
    roots = [Fraction(sympy.Rational(line.replace(" E", "e").replace("E", "e"))) for line in lines[1:]]
    return float(lines[0]) / 1000.0, roots


def agrees(intervals, roots):
    """Each PARI root in its own interval (within PARI's 40 digits)."""
    if len(intervals) != len(roots):
        return False
    for iv, r in zip(intervals, roots):
        lo, hi = (Fraction(int(n), int(d)) for n, d in (iv.lo_exact(), iv.hi_exact()))
        eps = max(1, abs(r)) * Fraction(1, 10**35)
        if not lo - eps <= r <= hi + eps:
            return False
    return True


def sympy_intervals(poly):
    t0 = time.perf_counter()
    poly.intervals()
    return time.perf_counter() - t0


def real_roots_rows():
    print("real_roots (seconds per call; ratio = peer / ours)")
    ratios = []
    for name, poly in inputs():
        t, reps, ivs = ours(poly)
        peer = pari(poly, reps)
        ts = sympy_intervals(poly)
        if peer is None:
            pari_text = "n/a"
        else:
            tp, roots = peer
            ratios.append((name, tp / t))
            pari_text = f"{tp * 1e3:9.4f} ms ratio {tp / t:5.2f} {'agree' if agrees(ivs, roots) else 'DIFFER'}"
        print(f"  {name:16s} roots {len(ivs):3d}  vantorel {t * 1e3:9.4f} ms  PARI {pari_text}"
              f"  SymPy {ts * 1e3:9.3f} ms ratio {ts / t:6.2f}", flush=True)
    family = [r for n, r in ratios if n.startswith("family")]
    if family:
        geo = math.exp(sum(math.log(r) for r in family) / len(family))
        print(f"  family PARI ratio: min {min(family):.2f}  geometric mean {geo:.2f}  max {max(family):.2f}")


def apart_inputs():
    rng = random.Random(7)
    irreducible = [X + 1, X - 2, 2 * X + 3, X**2 + 1, X**2 + X + 1, 3 * X**2 - 2, X**3 - X - 1, X]
    out = []
    while len(out) < 100:
        den = sympy.Integer(1)
        for f in rng.sample(irreducible, rng.randint(1, 3)):
            den *= f ** rng.randint(1, 3)
        deg = sympy.Poly(den, X).degree() + rng.randint(-3, 2)
        num = sum(rng.randint(-9, 9) * X**k for k in range(max(deg, 0) + 1))
        if num != 0:
            out.append((num, den))
    return out


def main():
    real_roots_rows()
    cases = apart_inputs()
    pool = vantorel.ExprPool()
    x = pool.symbol("x")

    def build(e):
        return sum((pool.integer(int(c)) * x**k for (k,), c in sympy.Poly(e, X).terms()), pool.integer(0))

    exprs = [build(n) / build(d) for n, d in cases]
    t0 = time.perf_counter()
    for e in exprs:
        vantorel.apart(e, x)
    ours_t = time.perf_counter() - t0
    t0 = time.perf_counter()
    for n, d in cases:
        sympy.apart(n / d, X)
    sympy_t = time.perf_counter() - t0
    print(f"apart of 100 inputs: vantorel {ours_t:.3f}s  SymPy {sympy_t:.3f}s  ratio {sympy_t / ours_t:.1f}")


if __name__ == "__main__":
    main()
