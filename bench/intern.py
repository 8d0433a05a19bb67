"""Interning benchmark: vantorel's pool against SymPy and GiNaC in one run.

Builds the sum over i < N of x^i * y^(i mod 7) node by node (SymPy with
evaluate=False), then re-interns every node, and prints nodes per second of
both systems and their ratio. Then the same construction against GiNaC (the
bench_intern_ginac program, built only when libginac-dev is installed) for
10^3 to 10^5 terms, on one thread and on all, with the ratios GiNaC time /
vantorel time and the rate on all threads over the rate on one: for the
whole construction, for the terms alone (the final sum is one node built on
one thread), and for the terms built with one pool per thread, which shares
nothing between the threads and so shows what the machine allows. Times are
the best of several runs: the machine may be shared with other work. A
measurement only; it never fails on a figure.
"""
import json
import os
import subprocess
import sys
import time

import sympy

N = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"), "bench", "bench_intern")
GINAC = BINARY + "_ginac"


def sympy_run(n):
    x, y = sympy.symbols("x y")
    t0 = time.perf_counter()
    terms = []
    for i in range(n):
        xi = sympy.Pow(x, sympy.Integer(i), evaluate=False)
        yi = sympy.Pow(y, sympy.Integer(i % 7), evaluate=False)
        terms.append(sympy.Mul(xi, yi, evaluate=False))
    total = sympy.Add(*terms, evaluate=False)
    build = time.perf_counter() - t0
    nodes = list(sympy.preorder_traversal(total))
    t0 = time.perf_counter()
    for e in nodes:  # rebuild each node from its args: SymPy's re-interning
        if e.args:
            e.func(*e.args, evaluate=False)
    reintern = time.perf_counter() - t0
    # SymPy does not hash-cons: count nodes as a tree has them.
    return len(nodes), build, reintern


def main():
    ours = [json.loads(line) for line in subprocess.check_output([BINARY, str(N)], text=True).splitlines()]
    s_nodes, s_build, s_reintern = sympy_run(N)
    s_build_rate, s_re_rate = s_nodes / s_build, s_nodes / s_reintern
    print(f"SymPy {sympy.__version__}: {s_nodes} nodes, build {s_build_rate:,.0f} nodes/s, "
          f"re-intern {s_re_rate:,.0f} nodes/s")
    for r in ours:
        print(f"vantorel, {r['threads']} thread(s): {r['nodes']} nodes, "
              f"build {r['build_nodes_per_s']:,.0f} nodes/s "
              f"({r['build_nodes_per_s'] / s_build_rate:.1f}x SymPy), "
              f"re-intern {r['reintern_nodes_per_s']:,.0f} nodes/s "
              f"({r['reintern_nodes_per_s'] / s_re_rate:.1f}x SymPy); "
              f"the same construction takes SymPy {s_build / r['build_s']:.1f}x as long")
    ginac()


def ginac():
    if not os.path.exists(GINAC):
        print("GiNaC: bench_intern_ginac was not built (libginac-dev missing); skipped")
        return
    print("against GiNaC (the same sum, GiNaC's ordinary constructors):")
    for n in (1000, 10000, 100000):
        g = json.loads(subprocess.check_output([GINAC, str(n)], text=True))
        one, all_ = (json.loads(line) for line in subprocess.check_output([BINARY, str(n)], text=True).splitlines())
        print(f"  {n:6d} terms: GiNaC {g['build_s'] * 1e3:8.3f} ms, vantorel 1 thread "
              f"{one['build_s'] * 1e3:8.3f} ms (GiNaC / vantorel = {g['build_s'] / one['build_s']:.2f}), "
              f"{all_['threads']} threads {all_['build_s'] * 1e3:8.3f} ms "
              f"(rate on {all_['threads']} / rate on 1 = {one['build_s'] / all_['build_s']:.2f}; "
              f"terms alone {one['terms_s'] / all_['terms_s']:.2f}, with one pool per thread "
              f"{one['separate_pools_terms_s'] / all_['separate_pools_terms_s']:.2f})")


if __name__ == "__main__":
    main()
