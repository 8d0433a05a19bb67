"""Factoring, primality proofs and LLL against PARI/GP and FLINT, in one run.

nt_factorint by size and shape: balanced semiprimes of 30 to 60 digits and
the unbalanced shapes 12 x 33, 18 x 18, 8 x 16 x 22, 10 x 40 and 15 x 45
digits, against PARI `factor`; nt_isprime of 100-, 150- and 200-digit primes (a proof) against
PARI `isprime`. PARI runs in one gp process per row and times itself with
`gettime`, which counts processor time, so its start-up is not counted;
ours is timed the same way (processor time of this process and of the
children a large proof runs in), and by the wall clock as well, which on a
busy machine runs ahead of it. Each side factors one number of the row
untimed first. LLL: bench_lll_fmpz times lll::lll_reduce against
FLINT's fmpz_lll on knapsack lattices n = 10 ... 40 at delta 3/4 and 99/100
(wall clock, best of ten taking turns, both sides in one process) and reports log2 of the first row's length on both sides (the quality);
lat_lll_reduce_rows is timed here on the same rows, as the one call from
Python ints a user makes. Prints times and ratios peer time / ours (> 1: we
are faster). A measurement only; it never fails on a figure.
Usage: nt_factor.py [scale]   (scale multiplies the sample counts)
NT_FACTOR_ROWS=word,word runs only the factoring rows whose name holds one
of the words at its start, and nothing else (for iterating on one size).
"""
import json
import os
import random
import subprocess
import sys
import time

import sympy

SCALE = float(sys.argv[1]) if len(sys.argv) > 1 else 1.0
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_of, gp_seconds  # noqa: E402

RNG = random.Random(89)
ROWS = [w for w in os.environ.get("NT_FACTOR_ROWS", "").split(",") if w]

# (digits of each prime factor, numbers timed)
SHAPES = [
    ("balanced 30", (15, 15), 48), ("balanced 40", (20, 20), 24), ("balanced 50", (25, 25), 8),
    ("balanced 60", (30, 30), 3),
    ("unbalanced 12 x 33", (12, 33), 16), ("unbalanced 18 x 18", (18, 18), 32),
    ("unbalanced 8 x 16 x 22", (8, 16, 22), 16), ("unbalanced 10 x 40", (10, 40), 16),
    ("unbalanced 15 x 45", (15, 45), 6),
]


def prime(digits):
    return int(sympy.nextprime(RNG.randrange(10**(digits - 1), 10**digits)))


def report(name, ours, peer_name, peer, extra=""):
    if peer is None:
        print(f"{name:<44} vantorel {ours * 1e3:10.3f} ms | {peer_name}: skipped{extra}", flush=True)
    else:
        print(f"{name:<44} vantorel {ours * 1e3:10.3f} ms | {peer_name} {peer * 1e3:10.3f} ms"
              f" (ratio {peer / ours:6.2f}){extra}", flush=True)


def cpu_seconds():
    t = os.times()
    return t.user + t.system + t.children_user + t.children_system


def timed(fn, items):
    """Mean wall-clock and processor seconds of fn over the items."""
    wall, cpu = time.perf_counter(), cpu_seconds()
    for item in items:
        fn(item)
    return (time.perf_counter() - wall) / len(items), (cpu_seconds() - cpu) / len(items)


def product(ps):
    out = 1
    for p in ps:
        out *= p
    return out


def bench_factorint():
    for name, shape, count in SHAPES:
        count = max(1, round(count * SCALE))
        warm, *ns = [product(prime(d) for d in shape) for _ in range(count + 1)]
        if ROWS and not any(name.startswith(w) for w in ROWS):
            continue  # drawn all the same, so each row keeps its numbers
        vantorel.nt_factorint(warm)
        wall, cpu = timed(vantorel.nt_factorint, ns)
        pari = gp_seconds(f"v=[{','.join(map(str, ns))}]; factor({warm})", "for(i=1,#v,factor(v[i]))", 1)
        report(f"nt_factorint {name} ({len(ns)})", cpu, "PARI factor", None if pari is None else pari / len(ns),
               f"  (wall {wall * 1e3:.3f} ms)")


def bench_isprime():
    for digits, count in ((100, 10), (150, 4), (200, 2)):
        count = max(1, round(count * SCALE))
        warm, *ps = [prime(digits) for _ in range(count + 1)]
        vantorel.nt_isprime(warm)
        wall, cpu = timed(vantorel.nt_isprime, ps)
        pari = gp_seconds(f"v=[{','.join(map(str, ps))}]; isprime({warm})", "for(i=1,#v,isprime(v[i]))", 1)
        report(f"nt_isprime {digits}-digit primes ({len(ps)})", cpu, "PARI isprime",
               None if pari is None else pari / len(ps), f"  (wall {wall * 1e3:.3f} ms)")


def bench_lll():
    driver = os.path.join(BUILD, "bench", "bench_lll_fmpz")
    count = max(1, round(3 * SCALE))
    out = subprocess.run([driver, str(count), "10"], capture_output=True, text=True, check=True).stdout
    cases = [json.loads(line) for line in out.splitlines() if line.strip()]
    for delta in sorted({tuple(c["delta"]) for c in cases}):
        for n in sorted({c["n"] for c in cases}):
            group = [c for c in cases if c["n"] == n and tuple(c["delta"]) == delta]
            mean = lambda key: sum(c[key] for c in group) / len(group)  # noqa: E731
            reps = max(3, 300 // n)  # small lattices take a fraction of a millisecond: more turns
            python = sum(best_of(reps, lambda: vantorel.lat_lll_reduce_rows(c["rows"], *delta)) for c in group) / len(group)
            quality = f"  log2|b1| {mean('b1_ours'):.2f} vs {mean('b1_flint'):.2f}"
            label = f"LLL n={n} delta={delta[0]}/{delta[1]}"
            report(f"{label} core", mean("ours"), "FLINT fmpz_lll", mean("flint"), quality)
            report(f"{label} from Python", python, "FLINT fmpz_lll", mean("flint"))


def main():
    bench_factorint()
    if not ROWS:
        bench_isprime()
        bench_lll()


if __name__ == "__main__":
    main()
