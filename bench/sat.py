"""Propositional satisfiability: vantorel.satisfiable against z3 and SymPy's
satisfiable in one run.

Random 3-SAT with 60 variables at the clause ratio 4.26 (256 clauses), where
about half the instances are satisfiable and the search is hardest. Every
solver gets the same formulas; each decides them all (vantorel also returns
the least model of a satisfiable one). The verdicts are compared, then the
times per formula are printed with the ratios (peer / ours). A measurement
only; it never fails on a figure. z3 is skipped when python3-z3 is missing.
Usage: sat.py [instances]
"""
import os
import random
import sys

import sympy
from sympy.logic.inference import satisfiable as sympy_satisfiable

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 20
VARIABLES, CLAUSES = 60, 256
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_interleaved  # noqa: E402

try:
    import z3
except ImportError:
    z3 = None


def instances():
    rng = random.Random(426)
    out = []
    for _ in range(COUNT):
        out.append([[rng.randrange(VARIABLES) * 2 + rng.randrange(2) for _ in range(3)]
                    for _ in range(CLAUSES)])
    return out


def build_ours(cnf):
    pool = vantorel.ExprPool()
    syms = [pool.symbol(f"v{k}") for k in range(VARIABLES)]
    lit = lambda l: pool.pred_not(syms[l // 2]) if l % 2 else syms[l // 2]
    return pool.pred_and([pool.pred_or([lit(l) for l in c]) for c in cnf])


def build_sympy(cnf):
    syms = sympy.symbols(f"v0:{VARIABLES}")
    lit = lambda l: ~syms[l // 2] if l % 2 else syms[l // 2]
    return sympy.And(*[sympy.Or(*[lit(l) for l in c]) for c in cnf])


def build_z3(cnf):
    syms = [z3.Bool(f"v{k}") for k in range(VARIABLES)]
    lit = lambda l: z3.Not(syms[l // 2]) if l % 2 else syms[l // 2]
    return z3.And([z3.Or([lit(l) for l in c]) for c in cnf])


def z3_check(formula):
    s = z3.Solver()
    s.add(formula)
    return s.check() == z3.sat


def main():
    cnfs = instances()
    ours = [build_ours(c) for c in cnfs]
    theirs = [build_sympy(c) for c in cnfs]
    zs = [build_z3(c) for c in cnfs] if z3 else []

    verdicts = [vantorel.satisfiable(f) for f in ours]
    assert all(v is not None for v in verdicts)
    sat = [v is not False for v in verdicts]
    assert sat == [sympy_satisfiable(f) is not False for f in theirs], "verdicts differ from SymPy"
    if z3:
        assert sat == [z3_check(f) for f in zs], "verdicts differ from z3"

    fns = [lambda: [vantorel.satisfiable(f) for f in ours],
           lambda: [sympy_satisfiable(f) for f in theirs]]
    if z3:
        fns.append(lambda: [z3_check(f) for f in zs])
    times = [t / COUNT for t in best_interleaved(fns, repeat=3)]
    print(f"random 3-SAT, {VARIABLES} variables, {CLAUSES} clauses, {COUNT} instances "
          f"({sum(sat)} satisfiable); seconds per formula, ratio = peer / ours")
    print(f"  vantorel.satisfiable  {times[0]:.6f}")
    print(f"  sympy satisfiable     {times[1]:.6f}   ratio {times[1] / times[0]:.1f}")
    if z3:
        print(f"  z3 Solver.check       {times[2]:.6f}   ratio {times[2] / times[0]:.1f}")
    else:
        print("  z3: python3-z3 is not installed, skipped")


if __name__ == "__main__":
    main()
