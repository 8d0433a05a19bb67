"""Sums of squares through the PSD Gram stage: vantorel.sos_decompose (numeric
projections, exact rounding, certificate verified by exact re-expansion)
against python3-cvxopt's interior-point SDP solver on the same Gram families
(numeric only, no certificate), in one run.

The family: 50 non-negative forms — sums of 4–8 squares of random integer
quadratic forms in 3 and 4 variables, and six classical non-negative forms (Motzkin, Choi–Lam,
Robinson) that are sums of squares only after multiplication by Σxᵢ². cvxopt solves the feasibility SDP
p = zᵀQz, Q ⪰ 0 (σ·p for the Motzkin forms) over the monomials of half the
degree, minimising trace Q. Printed: success rates, the time per form of
each, and the ratio peer / ours. A measurement only; it never fails on a
figure. Usage: sos_psd.py
"""
import itertools
import os
import random
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
sys.path.insert(0, HERE)
import vantorel  # noqa: E402
from sos_dd import add_poly, cvxopt, cvxopt_gram, square, timed_certificate, to_expr  # noqa: E402


def forms_of_degree(n, d):
    return [e for e in itertools.product(range(d + 1), repeat=n) if sum(e) == d]


def mul(p, q):
    out = {}
    for (a, ca), (b, cb) in itertools.product(p.items(), q.items()):
        add_poly(out, {tuple(x + y for x, y in zip(a, b)): ca * cb})
    return out


def random_squares(n, rng):
    mons = forms_of_degree(n, 2)
    p = {}
    for _ in range(rng.randint(4, 8)):
        q = {m: rng.randint(-3, 3) for m in rng.sample(mons, rng.randint(2, len(mons)))}
        q = {m: c for m, c in q.items() if c}
        add_poly(p, square(q))
    return p


# Non-negative forms that are not sums of squares, but are after one
# multiplication by Σxᵢ²: Motzkin (three placements), Choi–Lam S and Q, and
# Robinson.
MULTIPLIER_FORMS = [
    (3, {(4, 2, 0): 1, (2, 4, 0): 1, (2, 2, 2): -3, (0, 0, 6): 1}),
    (3, {(0, 4, 2): 1, (0, 2, 4): 1, (2, 2, 2): -3, (6, 0, 0): 1}),
    (3, {(4, 2, 0): 16, (2, 4, 0): 4, (2, 2, 2): -12, (0, 0, 6): 1}),
    (3, {(4, 2, 0): 1, (0, 4, 2): 1, (2, 0, 4): 1, (2, 2, 2): -3}),
    (3, {(6, 0, 0): 1, (0, 6, 0): 1, (0, 0, 6): 1, (4, 2, 0): -1, (2, 4, 0): -1, (4, 0, 2): -1, (2, 0, 4): -1,
         (0, 4, 2): -1, (0, 2, 4): -1, (2, 2, 2): 3}),
    (4, {(2, 2, 0, 0): 1, (0, 2, 2, 0): 1, (2, 0, 2, 0): 1, (0, 0, 0, 4): 1, (1, 1, 1, 1): -4}),
]


def cases(rng):
    out = [("squares", 3, random_squares(3, rng)) for _ in range(24)]
    out += [("squares", 4, random_squares(4, rng)) for _ in range(20)]
    out += [("multiplier", n, p) for n, p in MULTIPLIER_FORMS]
    return out


def main():
    rng = random.Random(2027)
    all_cases = cases(rng)
    print(f"sos_psd: {len(all_cases)} forms; time per form in ms; ratio = peer / ours")
    for kind in ("squares", "multiplier"):
        group = [(n, p) for k, n, p in all_cases if k == kind]
        ours, ok_times, through_psd = [], [], 0
        for n, p in group:
            pool = vantorel.ExprPool()
            xs = [pool.symbol(f"x{i}") for i in range(n)]
            cert, dt = timed_certificate(to_expr(pool, xs, p), xs)
            ours.append(dt)
            if cert:
                ok_times.append(dt)
                through_psd += any("PSD Gram search succeeded" in line or "multiplier search succeeded" in line
                                   for line in cert.log)
        count = len(group)
        mean = sum(ours) / count
        line = (f"  {kind}: vantorel certified {len(ok_times)}/{count} ({through_psd} through the PSD stage), "
                f"{1e3 * mean:.1f} ms/form")
        if cvxopt:
            t0 = time.perf_counter()
            solved = 0
            for n, p in group:
                target = p
                if kind == "multiplier":
                    target = mul(p, {tuple(2 * (i == j) for j in range(n)): 1 for i in range(n)})
                solved += cvxopt_gram(n, target, forms_of_degree(n, sum(next(iter(target))) // 2))
            peer = (time.perf_counter() - t0) / count
            line += (f"; cvxopt SDP solved {solved}/{count}, {1e3 * peer:.1f} ms/form (numeric, no certificate)"
                     f"; ratio {peer / mean:.2f}")
        else:
            line += "; python3-cvxopt is not installed, no peer measured"
        print(line, flush=True)


if __name__ == "__main__":
    main()
