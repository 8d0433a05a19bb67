"""Sums of squares: vantorel.sos_decompose (exact diagonally dominant Gram
search, certificate verified by exact re-expansion) against python3-cvxopt's
SDP solver on the same Gram families (numeric only, no certificate), in one
run.

The family: non-negative quartic forms in 3 and 4 variables, each the sum of
4–8 squares of random integer quadratic forms. cvxopt solves the feasibility
SDP  p = zᵀQz, Q ⪰ 0  over the quadratic monomials z (minimising trace Q);
vantorel searches its exact LP and returns a verified certificate or an
honest "undecided". Printed: success rates, the time per form of each
(vantorel over all forms, and over the ones it certified), and the ratio
peer / ours. A measurement only; it never fails on a figure.
Usage: sos_dd.py [forms per size]
"""
import itertools
import os
import random
import sys
import time

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 12
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402

try:
    import cvxopt
    from cvxopt import solvers
except ImportError:
    cvxopt = None


def quadratic_monomials(n):
    return [e for e in itertools.product(range(3), repeat=n) if sum(e) == 2]


def add_poly(p, q, scale=1):
    for e, c in q.items():
        p[e] = p.get(e, 0) + scale * c
        if p[e] == 0:
            del p[e]


def square(q):
    out = {}
    for (a, ca), (b, cb) in itertools.product(q.items(), repeat=2):
        e = tuple(x + y for x, y in zip(a, b))
        out[e] = out.get(e, 0) + ca * cb
    return {e: c for e, c in out.items() if c}


def family(n, rng):
    mons = quadratic_monomials(n)
    forms = []
    for _ in range(COUNT):
        p = {}
        for _ in range(rng.randint(4, 8)):
            q = {m: rng.randint(-3, 3) for m in rng.sample(mons, rng.randint(2, len(mons)))}
            add_poly(p, square({m: c for m, c in q.items() if c}))
        forms.append(p)
    return forms


def to_expr(pool, xs, p):
    e = pool.integer(0)
    for exps, c in p.items():
        t = pool.integer(c)
        for x, k in zip(xs, exps):
            if k:
                t = t * x**k
        e = e + t
    return e


def cvxopt_gram(n, p, z=None):
    """The SDP p = zᵀQz, Q ⪰ 0 (z the quadratic monomials unless given),
    minimise trace Q; True when cvxopt reports optimal."""
    z = z or quadratic_monomials(n)
    m = len(z)
    pairs = [(i, j) for i in range(m) for j in range(i, m)]
    rows = {}
    for k, (i, j) in enumerate(pairs):
        e = tuple(a + b for a, b in zip(z[i], z[j]))
        rows.setdefault(e, []).append((k, 1.0 if i == j else 2.0))
    keys = sorted(set(rows) | set(p))
    A = cvxopt.matrix(0.0, (len(keys), len(pairs)))
    b = cvxopt.matrix([float(p.get(e, 0)) for e in keys])
    for r, e in enumerate(keys):
        for k, w in rows.get(e, []):
            A[r, k] = w
    c = cvxopt.matrix([1.0 if i == j else 0.0 for i, j in pairs])
    G = cvxopt.matrix(0.0, (m * m, len(pairs)))
    for k, (i, j) in enumerate(pairs):
        G[i * m + j, k] = -1.0
        G[j * m + i, k] = -1.0
    h = cvxopt.matrix(0.0, (m, m))
    solvers.options["show_progress"] = False
    try:
        return solvers.sdp(c, Gs=[G], hs=[h], A=A, b=b)["status"] == "optimal"
    except (ValueError, ArithmeticError):
        return False


def timed_certificate(e, xs):
    """(the verified certificate or None, seconds to it)."""
    t0 = time.perf_counter()
    try:
        cert = vantorel.sos_decompose(e, xs)
        cert.verify()
    except vantorel.SosError:
        cert = None
    return cert, time.perf_counter() - t0


def main():
    rng = random.Random(2026)
    print(f"sos_dd: {COUNT} forms per size; time per form in ms; ratio = peer / ours")
    for n in (3, 4):
        forms = family(n, rng)
        pool = vantorel.ExprPool()
        xs = [pool.symbol(f"x{i}") for i in range(n)]
        exprs = [to_expr(pool, xs, p) for p in forms]
        ours, ok_times = [], []
        for e in exprs:
            cert, dt = timed_certificate(e, xs)
            ours.append(dt)
            if cert:
                ok_times.append(dt)
        line = (f"  n={n}: vantorel certified {len(ok_times)}/{COUNT}, "
                f"{1e3 * sum(ours) / COUNT:.1f} ms/form overall")
        if ok_times:
            line += f", {1e3 * sum(ok_times) / len(ok_times):.1f} ms per certified form"
        if cvxopt:
            t0 = time.perf_counter()
            solved = sum(cvxopt_gram(n, p) for p in forms)
            peer = (time.perf_counter() - t0) / COUNT
            line += f"; cvxopt SDP solved {solved}/{COUNT}, {1e3 * peer:.1f} ms/form (numeric, no certificate)"
            line += f"; ratio overall {peer / (sum(ours) / COUNT):.2f}"
            if ok_times:
                line += f", certified forms {peer / (sum(ok_times) / len(ok_times)):.2f}"
        else:
            line += "; python3-cvxopt is not installed, no peer measured"
        print(line, flush=True)


if __name__ == "__main__":
    main()
