"""Integrals on genus-two curves y² = P: vantorel.integrate against SymPy's
integrate, in one run:

- ∫ dx/(x·√(x⁵ + c²)) for c = 2…10: the divisor (0, c) − (0, −c) has order
  5 and the answer is one logarithm, built by the Coates construction;
- the verdicts on ∫ dx/((x − a)·√(x⁵ + b)) for random integers 2 ≤ a ≤ 20
  and b with a⁵ + b a nonzero square (seeded): a proof that no elementary
  antiderivative exists, or an honest refusal. Each proof is checked with
  PARI/GP: the orders of 2·(a, √(a⁵ + b)) in J(F_p), p ≤ 31, by a Cantor
  written in GP, must divide #J(F_p) from hyperellcharpoly and must not all
  agree (a torsion divisor has one order at every good odd prime).

Rows are timed and reported by curve_rows.run_rows (every antiderivative
differentiated back with SymPy). A measurement only; it never fails on a
figure.
"""
import os
import random
import shutil
import subprocess
import sys

import sympy

# The benchmark helpers and the test oracles.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from oracles import differentiates_back  # noqa: E402
from curve_rows import over_line_times_root, run_rows  # noqa: E402

X = sympy.Symbol("x")

GP_CANTOR = (
    "cantor(f,g,A,B)={my(r=gcdext(A[1],B[1]),e1=r[1],e2=r[2],d1=r[3],s=gcdext(d1,A[2]+B[2]),c1=s[1],c2=s[2],d=s[3],"
    "u=A[1]*B[1]/d^2,v=((c1*e1*A[1]*B[2]+c1*e2*B[1]*A[2]+c2*(A[2]*B[2]+f))/d)%u);"
    "while(poldegree(u)>g,u=(f-v^2)/u;v=(-v)%u);u=u/pollead(u);[u,v%u]};\n"
    "lorder(f,D)={my(E=D,k=1);while(poldegree(E[1])>0,E=cantor(f,2,E,D);k++);k};\n"
    "check(a,b,s)={my(o=List());forprime(p=3,31,my(F=Mod(1,p)*(x^5+b));if(poldegree(gcd(F,F'))==0,"
    "my(P=[x-Mod(a,p),Mod(s,p)+0*x],k=lorder(F,cantor(F,2,P,P)));"
    "if(subst(hyperellcharpoly(F),x,1)%k,return(-1));listput(o,k)));#Set(Vec(o))>1};\n")


def torsion_row():
    return [(0, c * c) for c in range(2, 11)]


def verdict_row(count=10):
    rng = random.Random(55)
    out = []
    while len(out) < count:
        a, s = rng.randint(2, 20), rng.randint(1, 60)
        b = s * s - a**5
        if b != 0 and (a, b) not in out:
            out.append((a, b))
    return out


def pari_proofs(cases):
    """1 when PARI's local orders prove 2·(a, s) non-torsion, 0 when they do
    not, −1 when a local order does not divide #J(F_p); None without gp."""
    if shutil.which("gp") is None:
        return None
    script = GP_CANTOR + "".join(f"print(check({a},{b},{sympy.sqrt(a**5 + b)}));\n" for a, b in cases) + "quit;\n"
    out = subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True, timeout=300).stdout
    return [int(t) for t in out.split()]


def check(F, f, case):
    a, b = case
    differentiates_back(F, f, [sympy.Rational(3, 2) + max(a, 0), 4 + max(a, 0)])


def main():
    verdicts = verdict_row()
    proofs = pari_proofs(verdicts)
    run_rows([("dx/(x·√(x⁵ + c²)), c = 2…10", torsion_row(), None, check),
              ("dx/((x − a)·√(x⁵ + b)), a⁵ + b = s²", verdicts, proofs and [p == 1 for p in proofs], check)],
             over_line_times_root(5))


if __name__ == "__main__":
    main()
