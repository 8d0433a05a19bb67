"""Gröbner benchmark: vantorel against SymPy's groebner (Buchberger and F5B)
and Maxima's poly_reduced_grobner, in one run.

Cyclic-5, katsura-5 and katsura-6, each in grevlex and in lex (vantorel
reaches lex through grevlex and FGLM; the peers compute lex directly), then
the elimination of e0, e1 from a positive-dimensional system in four
variables (ours from its grevlex basis, SymPy through its lex basis), then
katsura-7 and cyclic-6 in grevlex against SymPy's Buchberger alone, which
needs minutes on them (its limit is the second argument, 600 s by default;
--no-big-peer leaves SymPy out on these two). Each peer runs in a child
process with a time limit, so a computation that does not finish in it is
reported as "> limit" instead of stalling the run.
Maxima is timed inside its own session (its start-up is not counted) and is
left out when it is not installed. Prints times and ratios (peer time /
vantorel time). A measurement only; it never fails on a figure.
The Singular table times katsura-5 … katsura-8, cyclic-5 and cyclic-6 in
grevlex against Singular's std (over Q, ordering dp) when Singular is
installed, best of several runs each (as many as our own timing takes, see
repetitions), timed inside Singular, and says whether
Singular's reduced basis (redSB, untimed) and ours are the same set of monic
polynomials; --singular-only prints that table alone.
Usage: groebner.py [limit_seconds [big_limit_seconds]] [--no-big-peer] [--singular-only]
"""
import multiprocessing
from fractions import Fraction
import os
import re
import shutil
import subprocess
import sys
import tempfile

import sympy

ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
LIMIT = float(ARGS[0]) if ARGS else 120.0
BIG_LIMIT = float(ARGS[1]) if len(ARGS) > 1 else 600.0
BIG_PEER = "--no-big-peer" not in sys.argv
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_of, maxima_session  # noqa: E402


def cyclic(n):
    x = sympy.symbols(f"x0:{n}")
    eqs = [sum(sympy.Mul(*[x[(i + k) % n] for k in range(d)]) for i in range(n)) for d in range(1, n)]
    return list(x), eqs + [sympy.Mul(*x) - 1]


def katsura(n):
    u = sympy.symbols(f"u0:{n + 1}")

    def at(i):
        i = abs(i)
        return u[i] if i <= n else 0

    eqs = [sympy.expand(sum(at(l) * at(m - l) for l in range(-n, n + 1)) - u[m]) for m in range(n)]
    eqs.append(u[0] + 2 * sum(u[1:]) - 1)
    return list(u), eqs


SYSTEMS = [("cyclic-5", cyclic(5)), ("katsura-5", katsura(5)), ("katsura-6", katsura(6))]
ORDERS = ["grevlex", "lex"]


def to_pool(gens, eqs):
    """The integer polynomials `eqs` in a new pool, and the symbols of `gens`."""
    pool = vantorel.ExprPool()
    syms = [pool.symbol(str(g)) for g in gens]
    exprs = []
    for e in eqs:
        terms = []
        for exps, c in sympy.Poly(e, *gens).terms():
            factors = [pool.integer(int(c))] + [s.pow_expr(pool.integer(k)) for s, k in zip(syms, exps) if k]
            terms.append(pool.mul(factors))
        exprs.append(pool.add(terms))
    return exprs, syms


def ours(gens, eqs, order):
    exprs, syms = to_pool(gens, eqs)
    basis = vantorel.GroebnerBasis.compute(exprs, syms, order)
    first = best_of(1, lambda: vantorel.GroebnerBasis.compute(exprs, syms, order))
    return best_of(repetitions(first), lambda: vantorel.GroebnerBasis.compute(exprs, syms, order)), len(basis)


def repetitions(seconds):
    """Runs for a best-of timing of a computation that took `seconds`: three,
    one past 5 s, and for short ones as many as fit in about half a second (at
    most 50), since on a loaded machine the best of three millisecond runs
    still varies by half."""
    if seconds >= 5:
        return 1
    return max(3, min(50, int(0.5 / max(seconds, 1e-6))))


def _sympy_child(queue, gens, eqs, order, method):
    import time
    t0 = time.perf_counter()
    g = sympy.groebner(eqs, *gens, order=order, method=method)
    queue.put((time.perf_counter() - t0, len(g.exprs)))


def in_child(target, *args, limit=None):
    queue = multiprocessing.Queue()
    proc = multiprocessing.Process(target=target, args=(queue, *args))
    proc.start()
    proc.join(LIMIT if limit is None else limit)
    if proc.is_alive():
        proc.kill()
        proc.join()
        return None
    return queue.get() if not queue.empty() else None


def maxima(gens, eqs, order):
    names = [str(g) for g in gens]
    polys = ", ".join(str(e).replace("**", "^") for e in eqs)
    script = (f"load(grobner)$ poly_monomial_order: {order}$ "
              f"t0: elapsed_real_time()$ g: poly_reduced_grobner([{polys}], [{', '.join(names)}])$ "
              f"print(\"TIME\", elapsed_real_time() - t0, \"N\", length(g))$")
    out = maxima_session(script, LIMIT)
    if out is None:
        return None
    m = re.search(r"TIME\s+([0-9.eE+-]+)\s+N\s+(\d+)", out)
    return (float(m.group(1)), int(m.group(2))) if m else None


def show(t, limit=None):
    return f"> {LIMIT if limit is None else limit:.0f}s" if t is None else f"{t:9.4f}s"


def print_peer(peer, r, t, limit=None):
    """One peer's line under our row: its time and generators, or the time it
    did not finish in (r is None), with the ratio to our time t."""
    if r is None:
        print(f"{'':20s}{peer:17s}{show(None, limit)}  ratio > {(LIMIT if limit is None else limit) / t:.0f}x")
    else:
        print(f"{'':20s}{peer:17s}{show(r[0])}  ratio {r[0] / t:8.2f}x ({r[1]} generators)")


BIG_SYSTEMS = [("katsura-7", katsura(7)), ("cyclic-6", cyclic(6))]


def _sympy_eliminate_child(queue, gens, eqs, drop):
    import time
    t0 = time.perf_counter()
    g = sympy.groebner(eqs, *gens, order="lex")
    kept = [p for p in g.exprs if not any(p.has(d) for d in drop)]
    queue.put((time.perf_counter() - t0, len(kept)))


def eliminate_row():
    """e0, e1 out of a positive-dimensional system: ours from a grevlex basis,
    SymPy through its lex basis (the eliminated variables first)."""
    gens = sympy.symbols("e0:4")
    e0, e1, e2, e3 = gens
    eqs = [e0**2 * e1 - e2 * e3 + 1, e1**2 * e2 - e3 * e0 - 2, e2**2 * e3 - e0 * e1 + 3]
    exprs, syms = to_pool(gens, eqs)
    basis = vantorel.GroebnerBasis.compute(exprs, syms, "grevlex")
    n = len(basis.eliminate(syms[:2]))
    t = best_of(5, lambda: basis.eliminate(syms[:2]))
    print(f"{'eliminate':10s} {'grevlex':8s} vantorel {t:9.4f}s ({n} generators)")
    print_peer("sympy lex", in_child(_sympy_eliminate_child, gens, eqs, (e0, e1)), t)


def big_rows():
    """The two systems SymPy needs minutes for: grevlex only, one SymPy run each."""
    for name, (gens, eqs) in BIG_SYSTEMS:
        t, n = ours(gens, eqs, "grevlex")
        print(f"{name:10s} {'grevlex':8s} vantorel {t:9.4f}s ({n} generators)")
        if not BIG_PEER:
            continue
        r = in_child(_sympy_child, gens, eqs, "grevlex", "buchberger", limit=BIG_LIMIT)
        print_peer("sympy buchberger", r, t, BIG_LIMIT)


SINGULAR_SYSTEMS = [(f"katsura-{n}", katsura(n)) for n in (5, 6, 7, 8)] + [("cyclic-5", cyclic(5)), ("cyclic-6", cyclic(6))]


def singular(gens, eqs, reps=3, limit=600.0):
    """Best time of Singular's std over Q in dp (grevlex), the size of its
    basis and its reduced basis (computed after the timing with redSB, as
    monic polynomials over the generators), or None when it did not finish
    in the limit."""
    names = ",".join(str(g) for g in gens)
    ideal = ",".join(str(sympy.expand(e)).replace("**", "^") for e in eqs)
    with tempfile.TemporaryDirectory() as tmp:
        script_path, basis_path = os.path.join(tmp, "run.sing"), os.path.join(tmp, "basis.txt")
        script = (f'system("--ticks-per-sec",1000000); ring r = 0,({names}),dp; ideal i = {ideal};'
                  f'int best = -1; int k; ideal g; for (k = 0; k < {reps}; k++) {{ int t0 = rtimer; g = std(i);'
                  f'int dt = rtimer - t0; if (best < 0 || dt < best) {{ best = dt; }} kill t0, dt; }}'
                  f'print("BEST " + string(best) + " " + string(size(g)));'
                  f'option(redSB); ideal red = std(i); write(":w {basis_path}", red); quit;')
        with open(script_path, "w") as f:
            f.write(script)
        try:
            out = subprocess.run(["Singular", "-q", "--no-warn", script_path], capture_output=True, text=True,
                                 timeout=limit).stdout
        except subprocess.TimeoutExpired:
            return None
        m = re.search(r"BEST (\d+) (\d+)", out)
        if not m:
            return None
        basis = None
        if os.path.exists(basis_path):
            with open(basis_path) as f:
                text = f.read().replace("^", "**").replace("\n", "")
            basis = {monic_terms(sympy.Poly(sympy.sympify(t), *gens).terms(order="grevlex"))
                     for t in text.split(",") if t.strip()}
        return int(m.group(1)) / 1e6, int(m.group(2)), basis


def monic_terms(terms):
    """A polynomial given by (exponents, coefficient) pairs, greatest term
    first, divided by its leading coefficient, as a hashable value."""
    lead = Fraction(terms[0][1])
    return frozenset((tuple(e), Fraction(c) / lead) for e, c in terms)


def our_reduced_basis(gens, eqs):
    exprs, syms = to_pool(gens, eqs)
    out = set()
    for g in vantorel.GroebnerBasis.compute(exprs, syms, "grevlex"):
        poly = sympy.Poly.from_dict({tuple(e): sympy.Rational(Fraction(c).numerator, Fraction(c).denominator)
                                     for e, c in g.terms()}, *gens)
        out.add(monic_terms(poly.terms(order="grevlex")))
    return out


def singular_rows():
    """Grevlex against Singular's std, with the peer time / our time ratio,
    and whether the two reduced bases are the same set of monic polynomials."""
    if shutil.which("Singular") is None:
        print("Singular is not installed (Debian package singular): its table is left out")
        return
    for name, (gens, eqs) in SINGULAR_SYSTEMS:
        t, n = ours(gens, eqs, "grevlex")
        print(f"{name:10s} {'grevlex':8s} vantorel {t:9.4f}s ({n} generators)")
        r = singular(gens, eqs, reps=repetitions(t))
        print_peer("singular std", None if r is None else r[:2], t, 600.0)
        if r is not None and r[2] is not None:
            same = our_reduced_basis(gens, eqs) == r[2]
            print(f"{'':20s}reduced bases {'agree' if same else 'DIFFER'}")


def main():
    if "--singular-only" in sys.argv:
        singular_rows()
        return
    have_maxima = shutil.which("maxima") is not None
    if not have_maxima:
        print("Maxima is not installed (Debian package maxima): its column is left out")
    peers = [("sympy buchberger", lambda g, e, o: in_child(_sympy_child, g, e, o, "buchberger")),
             ("sympy f5b", lambda g, e, o: in_child(_sympy_child, g, e, o, "f5b"))]
    if have_maxima:
        peers.append(("maxima", maxima))
    for name, (gens, eqs) in SYSTEMS:
        for order in ORDERS:
            t, n = ours(gens, eqs, order)
            print(f"{name:10s} {order:8s} vantorel {t:9.4f}s ({n} generators)")
            for peer, run in peers:
                print_peer(peer, run(gens, eqs, order), t)
    eliminate_row()
    big_rows()
    singular_rows()


if __name__ == "__main__":
    main()
