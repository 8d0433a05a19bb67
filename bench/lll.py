"""LLL from Python against FLINT's fmpz_lll, in one run: random knapsack
lattices (rows e_i followed by a weight of 10·n bits), n = 10, 20, 30 and
40, δ = 3/4 and 99/100, η = 0.51 for FLINT.

bench_lll_fmpz makes the lattices, times fmpz_lll on them (with the copy of
the rows into FLINT's matrix) and hands them over; this script times
lat_lll_reduce_rows on the same rows, the one call from Python ints a user
makes, whose result meets the size-reduction (|μ| ≤ 1/2) and Lovász
conditions exactly. Three rounds, the driver and this process taking turns,
the best of each side (the driver also times the core's lll_reduce beside
FLINT, printed as "core"). Every result is checked: the same lattice (the rows
of each basis are integer combinations of the other's) and log2 of the
first row's length beside FLINT's (the quality). Prints times and ratios
peer time / ours (> 1: we are faster). A measurement only; it never fails
on a figure.

A second table times dependent rows: k rows of 300-bit entries in dimension
d < k (the driver's "dependent" mode), against FLINT's floating-point loop
fmpz_lll_d_heuristic (FLINT 2.9's fmpz_lll aborts on dependent rows) and
PARI's qflll (on the transposed matrix: PARI reduces columns, timed inside
gp). Each result is checked: k − rank zero rows first and the same Hermite
normal form (PARI's mathnf) as the input.
A third table times dense square bases of random entries, whose reduced
rows keep nearly their input size (the driver's "dense" mode: 16 rows of
4000 bits, 40 of 600, 64 of 150, 50 lower triangular of 100), δ = 3/4,
against fmpz_lll. Each result is checked for the same |determinant| (a
full exact lattice test of 64 rows would outlast the benchmark).
Usage: lll.py [count]
"""
import json
import math
import os
import subprocess
import sys

from sympy import QQ, ZZ
from sympy.polys.matrices import DomainMatrix

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 3
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_of, rounds  # noqa: E402


def driver():
    out = subprocess.run([os.path.join(BUILD, "bench", "bench_lll_fmpz"), str(COUNT), "5"], capture_output=True,
                         text=True, check=True).stdout
    cases = [json.loads(line) for line in out.splitlines() if line.strip()]
    groups = {}
    for c in cases:
        groups.setdefault((tuple(c["delta"]), c["n"]), []).append(c)
    return groups


def dependent_driver():
    out = subprocess.run([os.path.join(BUILD, "bench", "bench_lll_fmpz"), str(COUNT), "5", "dependent"],
                         capture_output=True, text=True, check=True).stdout
    groups = {}
    for c in (json.loads(line) for line in out.splitlines() if line.strip()):
        groups.setdefault((c["n"], c["dim"]), []).append(c)
    return groups


def pari_mat(rows):
    return "Mat(" + str([list(c) for c in zip(*rows)]).replace("], [", "; ").replace("[[", "[").replace("]]", "]") + ")"


def gp(script):
    return subprocess.run(["gp", "-q", "-f", "--default", "parisizemax=512000000"], input=script + "quit;\n",
                          capture_output=True, text=True, timeout=600, check=True).stdout.splitlines()


def dependent_rows():
    groups = dependent_driver()
    cases = [c for key in sorted(groups) for c in groups[key]]
    outs = [vantorel.lat_lll_reduce_rows(c["rows"]) for c in cases]
    hnf = gp("".join(f"print(mathnf({pari_mat(m)}));\n" for m in [c["rows"] for c in cases] + outs))
    ranks = gp("".join(f"print(matrank({pari_mat(c['rows'])}));\n" for c in cases))
    for c, o, h_in, h_out, rank in zip(cases, outs, hnf, hnf[len(cases):], ranks):
        zeros = c["n"] - int(rank)
        assert h_in == h_out and not any(any(r) for r in o[:zeros]) and all(any(r) for r in o[zeros:])
    # qflll, best of 5 inside one gp process per round (gettime() in ms)
    pari_script = "".join(f"M={pari_mat(c['rows'])}; b=10^9; for(i=1,5,gettime(); qflll(M); b=min(b,gettime())); "
                          f"print(b);\n" for c in cases)

    def peer():
        times = {}
        for key, cs in dependent_driver().items():
            times[key] = mean([c["flint"] for c in cs])
            times[key + ("core",)] = mean([c["ours"] for c in cs])
        ms = [float(t) / 1e3 for t in gp(pari_script)]
        for key in groups:
            times[key + ("pari",)] = mean([t for c, t in zip(cases, ms) if (c["n"], c["dim"]) == key])
        return times

    def ours():
        return {key: mean([best_of(3, lambda c=c: vantorel.lat_lll_reduce_rows(c["rows"])) for c in cs])
                for key, cs in groups.items()}
    peers, us = rounds(3, peer, ours)
    print(f"LLL on dependent rows (300-bit entries, delta=3/4), {COUNT} sets per row, best of 3 rounds; "
          "ratio = peer time / vantorel time")
    for key in sorted(groups):
        k, d = key
        pari = peers[key + ("pari",)]
        print(f"  LLL {k:2d} rows in dim {d:2d}  lat_lll_reduce_rows {us[key] * 1e3:9.3f} ms | fmpz_lll_d_heuristic "
              f"{peers[key] * 1e3:9.3f} ms  ratio {peers[key] / us[key]:5.2f} | qflll {pari * 1e3:7.1f} ms  ratio "
              f"{pari / us[key]:5.2f}   (core {peers[key + ('core',)] * 1e3:9.3f} ms)")


def dense_driver():
    out = subprocess.run([os.path.join(BUILD, "bench", "bench_lll_fmpz"), str(COUNT), "5", "dense"],
                         capture_output=True, text=True, check=True).stdout
    groups = {}
    for c in (json.loads(line) for line in out.splitlines() if line.strip()):
        groups.setdefault((c["n"], c["bits"], c["triangular"]), []).append(c)
    return groups


def dense_rows():
    groups = dense_driver()
    for cs in groups.values():
        for c in cs:
            det = [DomainMatrix([[ZZ(x) for x in r] for r in m], (len(m), len(m)), ZZ).det()
                   for m in (c["rows"], vantorel.lat_lll_reduce_rows(c["rows"]))]
            assert abs(det[0]) == abs(det[1]) != 0

    def peer():
        times = {}
        for key, cs in dense_driver().items():
            times[key] = mean([c["flint"] for c in cs])
            times[key + ("core",)] = mean([c["ours"] for c in cs])
        return times

    def ours():
        return {key: mean([best_of(3, lambda c=c: vantorel.lat_lll_reduce_rows(c["rows"])) for c in cs])
                for key, cs in groups.items()}
    peers, us = rounds(3, peer, ours)
    print(f"LLL on dense bases (delta=3/4), {COUNT} sets per row, best of 3 rounds; ratio = FLINT time / vantorel time")
    for key in sorted(groups):
        n, bits, tri = key
        shape = f"{n}x{n}{' lower' if tri else ''} {bits}-bit"
        print(f"  LLL {shape:20s} lat_lll_reduce_rows {us[key] * 1e3:9.3f} ms | fmpz_lll {peers[key] * 1e3:9.3f} ms  "
              f"ratio {peers[key] / us[key]:5.2f}   (core {peers[key + ('core',)] * 1e3:9.3f} ms)")


def mean(xs):
    return sum(xs) / len(xs)


def same_lattice(a, b):
    # b = X·a with X = b·aᵀ·(a·aᵀ)⁻¹ integral, and Gram determinants equal
    # (the rows are independent): then X is unimodular.
    A = DomainMatrix([[QQ(x) for x in r] for r in a], (len(a), len(a[0])), QQ)
    B = DomainMatrix([[QQ(x) for x in r] for r in b], (len(b), len(b[0])), QQ)
    gram = A * A.transpose()
    X = (B * A.transpose()) * gram.inv()
    return all(x.denominator == 1 for row in X.to_list() for x in row) and \
        gram.det() == (B * B.transpose()).det()


def main():
    groups = driver()
    results = {}
    for key, cases in groups.items():
        delta = key[0]
        outs = [vantorel.lat_lll_reduce_rows(c["rows"], *delta) for c in cases]
        assert all(same_lattice(c["rows"], o) for c, o in zip(cases, outs))
        results[key] = mean([math.log2(math.sqrt(sum(v * v for v in o[0]))) for o in outs])

    def peer():  # FLINT, and the core's lll_reduce timed beside it in the driver
        times = {}
        for key, cases in driver().items():
            times[key] = mean([c["flint"] for c in cases])
            times[key + ("core",)] = mean([c["ours"] for c in cases])
        return times

    def ours():
        # Small lattices take a fraction of a millisecond: more calls.
        return {key: mean([best_of(max(3, 300 // key[1]), lambda c=c: vantorel.lat_lll_reduce_rows(c["rows"], *key[0]))
                           for c in cases]) for key, cases in groups.items()}
    flint, us = rounds(3, peer, ours)
    print(f"LLL from Python, {COUNT} lattices per row, best of 3 rounds; ratio = FLINT time / vantorel time")
    for key in sorted(groups):
        (num, den), n = key
        quality = mean([c["b1_flint"] for c in groups[key]])
        core = flint[key + ("core",)]
        print(f"  LLL n={n:2d} delta={num}/{den:<3d}  lat_lll_reduce_rows {us[key] * 1e3:9.3f} ms | fmpz_lll "
              f"{flint[key] * 1e3:9.3f} ms  ratio {flint[key] / us[key]:5.2f}   (core {core * 1e3:9.3f} ms, ratio "
              f"{flint[key] / core:5.2f})  log2|b1| {results[key]:.2f} vs {quality:.2f}")
    dependent_rows()
    dense_rows()


if __name__ == "__main__":
    main()
