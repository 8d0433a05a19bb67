"""Real quantifier elimination: vantorel.decide against z3 (nonlinear real
arithmetic, quantified) in one run.

200 generated sentences in one or two real variables: one to three atoms
(quadratic and cubic polynomials with small integer coefficients, every
relation) under And/Or, behind every quantifier prefix of length one or two.
Both decide the same sentences; the verdicts are compared where both answer
(vantorel may refuse with CadError, z3 may answer unknown), then the time
per sentence is printed with the ratio (z3 / ours). A measurement only; it
never fails on a figure.
Usage: cad.py [sentences]
"""
import os
import random
import sys

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 200
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_interleaved  # noqa: E402

try:
    import z3
except ImportError:
    z3 = None

RELATIONS = ["lt", "le", "gt", "ge", "pred_eq", "pred_ne"]
Z3_RELATIONS = {"lt": lambda a: a < 0, "le": lambda a: a <= 0, "gt": lambda a: a > 0,
                "ge": lambda a: a >= 0, "pred_eq": lambda a: a == 0, "pred_ne": lambda a: a != 0}


def sentences():
    """(prefix, atoms, junctions): atoms are ({(i, j): c}, relation)."""
    rng = random.Random(2026)
    out = []
    for _ in range(COUNT):
        nvars = rng.choice([1, 2, 2])
        prefix = [rng.choice("EA") for _ in range(nvars)]
        atoms = []
        for _ in range(rng.randint(1, 3)):
            degree = rng.choice([2, 3])
            terms = {}
            for _ in range(rng.randint(2, 4)):
                i = rng.randint(0, degree)
                j = rng.randint(0, degree - i) if nvars == 2 else 0
                terms[(i, j)] = rng.choice([-3, -2, -1, 1, 2, 3])
            atoms.append((terms, rng.choice(RELATIONS)))
        out.append((prefix, atoms, [rng.choice(["and", "or"]) for _ in atoms[1:]]))
    return out


def poly(terms, x, y, zero):
    acc = zero
    for (i, j), c in terms.items():
        t = c
        if i:
            t = t * x**i
        if j:
            t = t * y**j
        acc = acc + t
    return acc


def build_ours(pool, sentence):
    prefix, atoms, junctions = sentence
    x, y = pool.symbol("x"), pool.symbol("y")
    body = None
    for k, (terms, rel) in enumerate(atoms):
        a = getattr(pool, rel)(poly(terms, x, y, pool.integer(0)), pool.integer(0))
        body = a if body is None else (vantorel.And if junctions[k - 1] == "and" else vantorel.Or)(body, a)
    for q, v in reversed(list(zip(prefix, [x, y]))):
        body = (vantorel.Forall if q == "A" else vantorel.Exists)(v, body)
    return body


def build_z3(sentence):
    prefix, atoms, junctions = sentence
    x, y = z3.Reals("x y")
    body = None
    for k, (terms, rel) in enumerate(atoms):
        a = Z3_RELATIONS[rel](poly(terms, x, y, 0))
        body = a if body is None else (z3.And if junctions[k - 1] == "and" else z3.Or)(body, a)
    for q, v in reversed(list(zip(prefix, [x, y]))):
        body = (z3.ForAll if q == "A" else z3.Exists)([v], body)
    return body


def ours_verdict(f):
    try:
        return vantorel.decide(f)[0]
    except vantorel.CadError:
        return None


def z3_verdict(f):
    s = z3.Solver()
    s.set("timeout", 20000)
    s.add(f)
    r = s.check()
    return None if r == z3.unknown else r == z3.sat


def main():
    cases = sentences()
    pool = vantorel.ExprPool()
    ours = [build_ours(pool, c) for c in cases]
    verdicts = [ours_verdict(f) for f in ours]
    refused = sum(v is None for v in verdicts)
    if not z3:
        print("z3: python3-z3 is not installed, skipped")
        return
    zs = [build_z3(c) for c in cases]
    theirs = [z3_verdict(f) for f in zs]
    both = [(a, b) for a, b in zip(verdicts, theirs) if a is not None and b is not None]
    assert all(a == b for a, b in both), "verdicts differ from z3"
    times = [t / COUNT for t in best_interleaved([lambda: [ours_verdict(f) for f in ours],
                                                  lambda: [z3_verdict(f) for f in zs]], repeat=3)]
    print(f"real sentences in 1-2 variables, quadratic and cubic atoms, {COUNT} sentences; "
          f"vantorel refused {refused}, z3 unknown {sum(v is None for v in theirs)}, "
          f"{len(both)} compared and all agree; seconds per sentence, ratio = peer / ours")
    print(f"  vantorel.decide   {times[0]:.6f}")
    print(f"  z3 Solver.check   {times[1]:.6f}   ratio {times[1] / times[0]:.1f}")


if __name__ == "__main__":
    main()
