"""Simplification benchmark: vantorel's default rule engine against SymPy.

Two shapes (see bench/simplify.cpp): a sum of N random monomials in five
symbols with repeated terms, and a chain g(... g(x + 0) + 0 ...) of depth
2*M. SymPy gets the same expressions, built unevaluated, and is timed on
doit() (its automatic canonicalisation: like terms and factors collected,
numbers folded, the work the default rules do), and the sum also on
simplify(). (SymPy's simplify does not survive the 10,000-deep chain.) A measurement only; it never fails on a figure.
"""
import json
import os
import subprocess
import sys
import threading
import time

import sympy

N = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
M = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"), "bench", "bench_simplify")


class Lcg:
    def __init__(self):
        self.state = 20240611

    def next(self, bound):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % 2**64
        return (self.state >> 33) % bound


def build_sum(n):
    xs = sympy.symbols("x1:6")
    rng = Lcg()
    terms = []
    for _ in range(n):
        factors = [sympy.Integer(1 + rng.next(9))]
        for v in xs:
            e = rng.next(4)
            if e > 0:
                factors.append(sympy.Pow(v, sympy.Integer(e), evaluate=False))
        terms.append(sympy.Mul(*factors, evaluate=False))
    return sympy.Add(*terms, evaluate=False)


def build_chain(m):
    g = sympy.Function("g")
    e = sympy.Symbol("x")
    for _ in range(m):
        e = g(sympy.Add(e, sympy.Integer(0), evaluate=False), evaluate=False)
    return e


def best_of(f, reps=3):
    best, result = float("inf"), None
    for _ in range(reps):
        t0 = time.perf_counter()
        result = f()
        best = min(best, time.perf_counter() - t0)
    return best, result


def with_big_stack(f):
    """Runs f on a thread with a large stack: SymPy recurses per level."""
    out = {}
    sys.setrecursionlimit(1_000_000)
    threading.stack_size(1 << 30)
    t = threading.Thread(target=lambda: out.setdefault("r", f()))
    t.start()
    t.join()
    threading.stack_size(0)
    return out["r"]


def size(e):
    return len(e.args) if isinstance(e, sympy.Add) else 1


def trig_pairs(n):
    """simplify_trig of sin(t_i)^2 + cos(t_i)^2 over n symbols t_i: (seconds, value text, steps)."""
    sys.path.insert(0, os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"), "python"))
    import vantorel as vt
    pool = vt.ExprPool()
    two = pool.integer(2)
    terms = []
    for i in range(n):
        t = pool.symbol(f"t{i}")
        terms += [pool.func("sin", [t]).pow_expr(two), pool.func("cos", [t]).pow_expr(two)]
    e = pool.add(terms)
    t0 = time.perf_counter()
    r = vt.simplify_trig(e)
    seconds = time.perf_counter() - t0
    text = str(r.value)
    return seconds, text if len(text) < 40 else text[:37] + "...", len(r.steps)


def main():
    ours = {r["shape"]: r for r in
            (json.loads(l) for l in subprocess.check_output([BINARY, str(N), str(M)], text=True).splitlines())}
    print(f"SymPy {sympy.__version__}")

    s = build_sum(N)
    t_doit, r = best_of(s.doit)
    t_simp, _ = best_of(lambda: sympy.simplify(s), reps=1)  # seconds at 10,000 terms
    o = ours["sum"]
    print(f"sum of {N} monomials: vantorel {o['seconds'] * 1e3:.1f} ms ({o['result_terms']} terms); "
          f"SymPy doit {t_doit * 1e3:.1f} ms ({size(r)} terms, {t_doit / o['seconds']:.1f}x as long), "
          f"simplify {t_simp * 1e3:.1f} ms ({t_simp / o['seconds']:.1f}x as long)")

    for n in (2000, 10000):
        seconds, value, steps = trig_pairs(n)
        print(f"simplify_trig of {n} pairs sin(t)^2 + cos(t)^2: {seconds * 1e3:.1f} ms, value {value}, "
              f"{steps} steps")

    c = with_big_stack(lambda: build_chain(M))
    t_doit, _ = with_big_stack(lambda: best_of(c.doit))
    o = ours["chain"]
    print(f"chain of depth {2 * M}: vantorel {o['seconds'] * 1e3:.1f} ms ({o['steps']} steps); "
          f"SymPy doit {t_doit * 1e3:.1f} ms ({t_doit / o['seconds']:.1f}x as long)")


if __name__ == "__main__":
    main()
