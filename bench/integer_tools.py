"""Integer-tools benchmark: vantorel against PARI/GP and FLINT in one run.

nt_factorint of 20- to 60-digit semiprimes (several dozen per size below
50 digits) and of numbers with mixed factor sizes, each side warmed up on
one number of the size first, and nt_isprime of 100-digit primes
against PARI `factor` and `isprime`; lat_lll_reduce_rows on 20 x 21 to
60 x 61 knapsack lattices against PARI `qflll` and FLINT `fmpz_lll` (the C++
driver bench_integer_tools times the core and FLINT); gcd_sparse against
FLINT's fmpz_mpoly_gcd (MultiPoly.gcd). Prints average times and the
ratios peer time / our time. A measurement only; it never fails on a
figure. PARI is skipped when `gp` is not installed.
Usage: integer_tools.py [count]
"""
import json
import os
import random
import shutil
import subprocess
import sys
import time

import sympy

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 5
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_of, gp_seconds  # noqa: E402

RNG = random.Random(40)
HAVE_GP = shutil.which("gp") is not None



def per_item(total, items):
    return None if total is None else total / len(items)


def report(name, ours, peers):
    line = f"{name:<40} vantorel {ours * 1e3:10.3f} ms"
    for peer, t in peers:
        if t is None:
            line += f" | {peer}: skipped"
        else:
            line += f" | {peer} {t * 1e3:10.3f} ms (ratio {t / ours:8.3f})"
    print(line, flush=True)


# Numbers per size of nt_factorint: enough that one slow number or a busy
# moment does not decide the figure, fewer where each takes seconds.
FACTOR_SAMPLES = {20: 48, 30: 48, 40: 24, 50: 8, 60: 3}


def bench_factorint():
    def prime(digits):
        return int(sympy.nextprime(RNG.randrange(10**(digits - 1), 10**digits)))

    def semiprime(d):
        return prime(d // 2) * prime(d - d // 2)
    sets = [(f"{d}-digit semiprimes", [semiprime(d) for _ in range(k + 1)]) for d, k in FACTOR_SAMPLES.items()]
    sets.append(("mixed factor sizes (6 to 22 digits)",
                 [prime(6) * prime(9) * prime(12) * prime(15) * prime(22) for _ in range(25)]))
    for name, (warm, *ns) in sets:
        # Both sides factor one number of the size untimed first, so neither
        # pays its first call's set-up (tables, lazily bound symbols) in the figure.
        vantorel.nt_factorint(warm)
        ours = sum(best_of(1, lambda: vantorel.nt_factorint(n)) for n in ns) / len(ns)
        reps = 3 if len(ns) > 8 else 1
        pari = gp_seconds(f"v=[{','.join(map(str, ns))}]; factor({warm})", "for(i=1,#v,factor(v[i]))", reps)
        report(f"nt_factorint ({name}, {len(ns)})", ours, [("PARI factor", per_item(pari, ns))])


def bench_isprime():
    ps = [int(sympy.nextprime(RNG.randrange(10**99, 10**100))) for _ in range(COUNT)]
    ours = sum(best_of(1, lambda: vantorel.nt_isprime(p)) for p in ps) / len(ps)
    pari = gp_seconds(f"v=[{','.join(map(str, ps))}]", "for(i=1,#v,isprime(v[i]))", 10)
    report("nt_isprime (100-digit primes)", ours, [("PARI isprime", per_item(pari, ps))])


def bench_lll():
    driver = os.path.join(BUILD, "bench", "bench_integer_tools")
    out = subprocess.run([driver, str(max(1, COUNT // 2))], capture_output=True, text=True, check=True).stdout
    every = [json.loads(line) for line in out.splitlines() if line.strip()]
    for n in sorted({c["n"] for c in every}):
        cases = [c for c in every if c["n"] == n]
        ours_py = sum(best_of(3, lambda: vantorel.lat_lll_reduce_rows(c["rows"])) for c in cases) / len(cases)
        ours_core = sum(c["ours"] for c in cases) / len(cases)
        flint = sum(c["flint"] for c in cases) / len(cases)
        pari_total = 0.0
        for c in cases:
            cols = [list(col) for col in zip(*c["rows"])]
            text = "[" + ";".join(",".join(map(str, r)) for r in cols) + "]"
            t = gp_seconds(f"M={text}", "qflll(M)", max(10, 10000 // (n * n) * 5))
            pari_total = None if t is None or pari_total is None else pari_total + t
        pari = pari_total / len(cases) if pari_total is not None else None
        report(f"lat_lll_reduce_rows ({n}x{n + 1} knapsack)", ours_py,
               [("PARI qflll", pari), ("FLINT fmpz_lll", flint)])
        report("  core lll::lll_reduce_default", ours_core, [("FLINT fmpz_lll", flint)])


def bench_gcd_sparse():
    pool = vantorel.ExprPool()
    xs = [pool.symbol(n) for n in "xyz"]
    x, y, z = gens = sympy.symbols("x y z")

    def poly(e):
        terms = sympy.Poly(sympy.expand(e), *gens).terms()
        parts = [pool.mul([pool.integer(int(c))] + [v ** k for v, k in zip(xs, m) if k]) for m, c in terms]
        return vantorel.MultiPoly.from_symbolic(pool.add(parts), xs)

    def rand(deg, nterms):
        return x**deg + sum(RNG.randint(-50, 50) * x**RNG.randrange(deg) * y**RNG.randrange(6) * z**RNG.randrange(6)
                            for _ in range(nterms))
    pairs = []
    for _ in range(COUNT):
        h = rand(4, 8)
        pairs.append((poly(h * rand(5, 8)), poly(h * rand(5, 8))))
    ours = sum(best_of(3, lambda: vantorel.gcd_sparse(a, b, 10, 6)) for a, b in pairs) / len(pairs)
    flint = sum(best_of(3, lambda: a.gcd(b)) for a, b in pairs) / len(pairs)
    report("gcd_sparse (trivariate, planted factor)", ours, [("FLINT fmpz_mpoly_gcd", flint)])


def main():
    if not HAVE_GP:
        print("gp not found: PARI timings skipped")
    bench_factorint()
    bench_isprime()
    bench_lll()
    bench_gcd_sparse()


if __name__ == "__main__":
    main()
