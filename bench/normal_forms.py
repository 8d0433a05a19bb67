"""Normal-forms benchmark: vantorel against PARI/GP and SymPy in one run.

rational_canonical_form and minimal_polynomial of random 8×8 integer
matrices against PARI's matfrobenius (with its transform) and minpoly, and
matrix_exp of random 4×4 rational matrices against SymPy's Matrix.exp. The
4×4 matrices are conjugated from Jordan forms with rational eigenvalues,
half of them defective, so that both engines answer in closed form (a
random 4×4 rational matrix usually has an irreducible quartic spectrum,
which both refuse or answer only with root objects). PARI times come from
one gp process timing its own loop, so process start-up is not counted.
Prints average times per input and the ratio (peer time / our time). A
measurement only; it never fails on a figure.
Usage: normal_forms.py [count]
"""
import os
import random
import shutil
import subprocess
import sys

import sympy

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 4
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from matrix_cases import random_unimodular  # noqa: E402
from timing import best_of  # noqa: E402

PARI_REPS = 20


def integer_matrix(rng, n):
    return [[rng.randint(-5, 5) for _ in range(n)] for _ in range(n)]


def ours_matrix(pool, rows):
    return vantorel.Matrix([[pool.integer(int(x)) if sympy.Rational(x).q == 1 else
                             pool.rational(int(sympy.Rational(x).p), int(sympy.Rational(x).q)) for x in row]
                            for row in rows])


def pari_times(mats):
    """Average seconds per matrix of matfrobenius(M, 2) and minpoly(M), timed inside one gp."""
    if shutil.which("gp") is None:
        return None
    lines = ['default(colors,"");', f"R={PARI_REPS};", "tf=0;tm=0;"]
    for m in mats:
        body = ";".join(",".join(str(x) for x in row) for row in m)
        lines.append(f"M=[{body}];t0=getabstime();for(k=1,R,matfrobenius(M,2));tf+=getabstime()-t0;"
                     f"t0=getabstime();for(k=1,R,minpoly(M));tm+=getabstime()-t0;")
    lines.append(f"print(tf/(R*{len(mats)}.));print(tm/(R*{len(mats)}.));")
    out = subprocess.run(["gp", "-q", "-f"], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         check=True).stdout.split()
    return float(out[0]) / 1e3, float(out[1]) / 1e3


def jordan_case(rng, n, defective):
    values = [sympy.Rational(rng.randint(-4, 4), rng.randint(1, 2)) for _ in range(n)]
    if defective:
        values[1] = values[0]
    blocks = []
    k = 0
    while k < n:
        if defective and k == 0:
            blocks.append(sympy.Matrix([[values[0], 1], [0, values[0]]]))
            k += 2
        else:
            blocks.append(sympy.Matrix([[values[k]]]))
            k += 1
    p = random_unimodular(rng, n)
    return p * sympy.diag(*blocks) * p.inv()


def report(name, peer, t_ours, t_peer):
    ratio = f"{t_peer / t_ours:8.2f}" if t_peer is not None else "     n/a"
    peer_ms = f"{t_peer * 1e3:9.3f}" if t_peer is not None else "      n/a"
    print(f"{name:34s} ours {t_ours * 1e3:9.3f} ms   {peer:5s} {peer_ms} ms   ratio {ratio}")


def main():
    rng = random.Random(2025)
    pool = vantorel.ExprPool()
    mats = [integer_matrix(rng, 8) for _ in range(COUNT)]
    ours = [ours_matrix(pool, m) for m in mats]
    t_frob = sum(best_of(3, lambda: m.rational_canonical_form()) for m in ours) / COUNT
    t_min = sum(best_of(3, lambda: m.minimal_polynomial()) for m in ours) / COUNT
    pari = pari_times(mats)
    report("rational_canonical_form 8x8 int", "pari", t_frob, pari[0] if pari else None)
    report("minimal_polynomial 8x8 int", "pari", t_min, pari[1] if pari else None)

    cases = [jordan_case(rng, 4, defective=(k % 2 == 1)) for k in range(COUNT)]
    pairs = [(ours_matrix(pool, c.tolist()), c) for c in cases]
    t_ours = sum(best_of(3, lambda: p[0].matrix_exp()) for p in pairs) / COUNT
    t_peer = sum(best_of(1, lambda: p[1].exp()) for p in pairs) / COUNT
    report("matrix_exp 4x4 rational", "sympy", t_ours, t_peer)


if __name__ == "__main__":
    main()
