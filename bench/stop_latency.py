"""Stop latency of hard instances: how long after a 1 s wall budget, or a
cancellation requested from another thread after 1 s, each call returns.

Each instance runs in a child process (so a call that never stops cannot hold
the table up) capped at CAP seconds. The table prints, per instance, the
outcome and the latency past the 1 s mark for both kinds of stop, then how
many stopped on budget and on cancel and the worst latency. A measurement
only; it never fails on a figure.
A negative latency is an answer or a refusal before the mark. RUNS=3 runs
each cell three times (each in its own process).
Usage: stop_latency.py [name ...]
"""
import json
from fractions import Fraction
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
PYTHON = "/usr/bin/python3"
CAP = float(os.environ.get("STOP_CAP", "30"))
MARK = 1.0


def instances():
    import vantorel as v
    from vantorel.experimental import q_zeilberger
    p = v.ExprPool()
    x, y, z, t, s, k, n, q, a = (p.symbol(c) for c in "xyztsknqa")
    I = p.integer

    def mat(rows):
        return v.Matrix([[I(c) for c in r] for r in rows])

    shift7 = mat([[int(j == i + 1) for j in range(7)] for i in range(7)])
    zero7 = mat([[0] * 7 for _ in range(7)])
    # Jordan blocks J3(2), J2(2), J3(-1) conjugated by a unimodular matrix.
    jb = [[0] * 8 for _ in range(8)]
    for lo, size, lam in ((0, 3, 2), (3, 2, 2), (5, 3, -1)):
        for i in range(size):
            jb[lo + i][lo + i] = lam
            if i + 1 < size:
                jb[lo + i][lo + i + 1] = 1
    import sympy
    P = sympy.eye(8)
    for i in range(7):
        P[i, i + 1] = (i % 3) + 1
    P = P * P.T
    defective8 = mat((P * sympy.Matrix(jb) * P.inv()).tolist())
    triangular = v.Matrix([[p.symbol(f"t{i}_{j}") if j >= i else I(0) for j in range(40)] for i in range(40)])
    sym_fracs = p.add([p.symbol(f"c{i}") / (x**3 + I(i) * y * x + p.symbol(f"d{i}")) for i in range(60)])
    fractions = p.add([I(i) / (x**7 + I(i) * x + 1) for i in range(1, 40)])
    big_p = p.add([p.mul([p.symbol(f"a{i}"), x**i]) for i in range(40)])
    big_q = p.add([p.mul([p.symbol(f"b{i}"), x**i]) for i in range(40)])
    routh = p.add([p.mul([p.symbol(f"r{i}"), s**i]) for i in range(24)] + [s**24])
    gosper_term = p.mul([p.add([k**300, I(3) * k**7, I(1)]), I(2)**k])
    xs = [p.symbol(f"e{i}") for i in range(4)]
    e0, e1, e2, e3 = xs
    # Positive-dimensional: its elimination ideal needs a basis under an
    # elimination order (a full lex basis swells).
    elim_sys = [e0**2 * e1 - e2 * e3 + 1, e1**2 * e2 - e3 * e0 - 2, e2**2 * e3 - e0 * e1 + 3]
    rows = [
        ("jordan_form_nilpotent", lambda: shift7.jordan_form()),
        ("jordan_form_zero", lambda: zero7.jordan_form()),
        ("jordan_form_defective8", lambda: defective8.jordan_form()),
        ("jordan_form_symbolic", lambda: triangular.jordan_form()),
        ("together", lambda: v.together(sym_fracs)),
        ("cancel", lambda: v.cancel(sym_fracs)),
        ("resultant", lambda: v.resultant(big_p, big_q, x)),
        ("sum_indefinite", lambda: v.sum_indefinite(gosper_term, k)),
        ("routh_hurwitz", lambda: v.routh_hurwitz(routh, s)),
        ("evaluate", lambda: v.evaluate(p.mul([p.add([x, I(j)]) ** 4000 for j in range(1, 400)]), {x: Fraction(1, 3)})),
        ("fourier_transform", lambda: v.fourier_transform(
            p.add([p.integer(j) * v.exp(-I(j) * x**2) for j in range(1, 30000)]), x, y)),
        ("integrate_algebraic", lambda: v.integrate(x**200 / v.sqrt(x**2 + 1), x)),
        ("product_definite", lambda: v.product_definite(p.mul([p.add([k, I(j)]) ** j for j in range(1, 300)]), k, I(1), n)),
        ("series_2500", lambda: v.series(v.exp(v.sin(x)) * v.atan(x), x, I(0), 2500)),
        ("apart", lambda: v.apart(fractions, x)),
        ("limit_tanh", lambda: v.limit(p.add([v.tanh(I(j) * x) for j in range(1, 300)]) / (v.exp(x) - 1 - x), x,
                                       I(0), "+")),
        ("multilimit", lambda: v.multilimit(
            p.add([v.sin(I(j) * x * y) * v.cos(I(j) * x) for j in range(1, 3000)]) / (x**2 + y**2), x, y, I(0),
            I(0))),
        ("q_zeilberger_sum_term", lambda: QZ_CERT(p, n, k, q).sum_term(2000)),
        ("matrix_pow_symbolic", lambda: v.Matrix([[x, y], [y, I(1)]]) ** 10**6),
        ("nt_isprime_carmichael", lambda: v.nt_isprime(CARMICHAEL)),
        ("groebner_eliminate", lambda: v.GroebnerBasis.compute(elim_sys, xs, "grevlex").eliminate([e0, e1])),
        ("bound_on_box_unused", lambda: v.bound_on_box(v.tanh(x - y), [(x, -1, 1), (y, -1, 1), (z, -1, 1)],
                                                        tol=1e-14, max_subdivisions=10**6)),
        ("verified_integral_pole", lambda: v.verified_integral(1 / x, x, -1, 1)),
        ("q_zeilberger", lambda: q_zeilberger(QZ_TERM(p, n, k, q), q, n, k)),
        ("zeilberger", lambda: v.zeilberger(ZEIL_TERM(p, v, n, k), n, k, max_order=8, max_degree=60)),
        # Large exponents: a quotient of 2^22 terms written out, a resultant and a
        # remainder sequence of two binomials of degree 10^6, and a fraction of
        # degree 10^6 read and split.
        ("cancel_long_quotient", lambda: v.cancel((x**2**22 - 1) / (x - 1), [x])),
        ("resultant_high_degree", lambda: v.resultant(x**10**6 - 1, x**333_333 + 2, x)),
        ("subresultant_prs_high_degree", lambda: v.subresultant_prs(x**10**6 - 1, x**333_333 + 2, x)),
        ("apart_high_degree", lambda: v.apart((x**3 + 1) / (x**10**6 - 1), x)),
    ]
    return rows + later_instances(p, v, q_zeilberger)


def later_instances(p, v, q_zeilberger):
    """The hard instances of the later robustness rounds."""
    import random
    from vantorel.experimental import telescope_md
    x, y, z, k, n, q, s = (p.symbol(c) for c in "xyzknqs")
    I = p.integer
    fac = lambda a: p.func("factorial", [a])  # noqa: E731
    qbin = lambda a, b: p.func("qbinomial", [a, b])  # noqa: E731
    binom = lambda a, b: p.func("binomial", [a, b])  # noqa: E731
    tj, tk, tl = (p.symbol(c) for c in ("tj", "tk", "tl"))
    powers = lambda m: p.add([1 / (k + j) ** (j % 5 + 2) for j in range(1, m + 1)])  # noqa: E731
    sines = p.add([v.sin(I(j) * x) ** j for j in range(1, 400)])
    # Symbolic 5x5 of rank 4: the last row a sum of the others.
    rows5 = [[p.symbol(f"m{i}{j}") for j in range(5)] for i in range(4)]
    rows5.append([p.add([rows5[i][j] for i in range(4)]) for j in range(5)])
    rank4 = v.Matrix(rows5)
    rng = random.Random(26)
    lu26 = v.Matrix([[p.rational(rng.getrandbits(96) - 2**95, rng.getrandbits(96) | 1) for _ in range(26)]
                     for _ in range(26)])
    routh16 = p.add([I(j % 7 + 1) * s**j for j in range(17)])
    # Σ (q_i − q_i(x*))² − 10⁻⁴: negative only near x* = (9/7, −11/7, 15/7).
    star = {x: p.rational(9, 7), y: p.rational(-11, 7), z: p.rational(15, 7)}
    quads = [x * y - 2 * z**2 + 3 * x, y * z + x**2 - z]
    negative_quartic = p.add([(qq - v.subs(qq, star)) ** 2 for qq in quads]) - p.rational(1, 10**4)
    w = p.symbol("w")
    # Two products of 300-term polynomials in six parameters with a common
    # factor: the parametric basis of [f·x − 1, g·x − 1] asks for gcd(f, g).
    gs = [p.symbol(f"g{i}") for i in range(6)]
    grng = random.Random(46)
    sparse300 = lambda: p.add([p.mul([I(grng.randint(1, 9))] + [g**grng.randrange(8) for g in gs])  # noqa: E731
                               for _ in range(300)])
    common300 = sparse300()
    pf, pg = p.mul([common300, sparse300()]), p.mul([common300, sparse300()])
    # x⁶, y⁶, z⁶ minus random lower terms, a grevlex basis already: FGLM's
    # dependency solve on 216 standard monomials takes about 25 s.
    frng = random.Random(7)
    flow = lambda: p.add([I(frng.randint(-9, 9)) * x**a * y**b * z**e  # noqa: E731
                          for a in range(6) for b in range(6) for e in range(6) if a + b + e < 6])
    fglm6 = [x**6 - flow(), y**6 - flow(), z**6 - flow()]
    choi_lam = x**2 * (x - w) ** 2 + y**2 * (y - w) ** 2 + z**2 * (z - w) ** 2 + 2 * x * y * z * (x + y + z - 2 * w)
    return [
        ("euler_maclaurin_60", lambda: v.euler_maclaurin(powers(60), k, 1, n)),
        ("euler_maclaurin_150", lambda: v.euler_maclaurin(powers(150), k, 1, n)),
        ("euler_maclaurin_product", lambda: v.euler_maclaurin(
            1 / p.mul([(k + j) ** (j % 5 + 2) for j in range(1, 601)]), k, 1, n)),
        ("zeilberger_b4_b2", lambda: v.zeilberger(binom(n, k) ** 4 * binom(n + k, k) ** 2, n, k, max_order=8,
                                                  max_degree=60)),
        ("evaluate_sines_1e5_bits", lambda: v.evaluate(sines, {x: v.ArbBall(0.7, 0.0, 100_000)},
                                                       precision_bits=100_000)),
        ("verified_no_roots_1e6", lambda: v.verified_no_roots(v.sin(x), [(x, 0.5, 3.0)], prec=10**6)),
        ("telescope_md", lambda: telescope_md(
            I(2) ** tj / (fac(tj) * fac(tk) * fac(tl) * fac(n - tj - tk - tl)), n, [tj, tk, tl],
            max_order=1, max_a_degree=0, max_cert_degree=2)),
        ("integrate_definite_x7", lambda: v.integrate_definite(
            p.add([I(j) / (x**7 + I(j) * x + 1) for j in range(1, 40)]), x, I(0), I(1))),
        ("integrate_algebraic_1000", lambda: v.integrate(x**1000 / v.sqrt(x**2 + 1), x)),
        ("series_tan_exp_1500", lambda: v.series(v.tan(x) * v.exp(x), x, I(0), 1500)),
        ("emit_c_200000", lambda: v.emit_c(x**200000 + 1, x)),
        ("compute_f5_grlex", lambda: v.GroebnerBasis.compute_f5([8 * x * y**2 + 3 * x**2 + x - 3, 5 * x - 5 * y + 1],
                                                                [x, y], "grlex")),
        ("routh_hurwitz_16", lambda: v.routh_hurwitz(routh16, s)),
        ("rank_symbolic_5x5", lambda: rank4.rank()),
        ("rref_symbolic_5x5", lambda: rank4.rref()),
        ("nullspace_symbolic_5x5", lambda: rank4.nullspace()),
        ("lu_26x26", lambda: lu26.lu()),
        ("q_zeilberger_refusal", lambda: q_zeilberger(qbin(n, k) ** 2 * q ** (-n * k), q, n, k)),
        ("q_zeilberger_gosper", lambda: q_zeilberger(
            I(-1) ** k * q ** (-n * k - k) * qbin(n, k) * qbin(n, k + 1) ** 2, q, n, k)),
        ("sos_negative_quartic", lambda: v.sos_decompose(negative_quartic, [x, y, z])),
        ("sos_choi_lam", lambda: v.sos_decompose(choi_lam, [x, y, z, w])),
        ("limit_sqrt_x_minus_4", lambda: v.limit(v.sqrt(x - 4), x, I(0), "+")),
        ("horner_1e7", lambda: v.horner(x ** (10**7), x)),
        # The component split factors the eliminant: about a minute in FLINT.
        ("solve_split_factor", lambda: v.solve([x**10000 - 3 * x**5000 + 2 * x + 7], [x])),
        ("groebner_lex_fglm_216", lambda: v.GroebnerBasis.compute(fglm6, [x, y, z], "lex")),
        ("parametric_groebner_coefficient_gcd", lambda: v.ParametricGroebnerBasis.compute(
            [pf * x - 1, pg * x - 1], [x], gs, "grevlex")),
    ]


# A Carmichael number above 2^64 that is a strong pseudoprime to base 2:
# (6m+1)(12m+1)(18m+1) with all three factors prime.
def _carmichael():
    import sympy
    m = 10**7
    while True:
        m += 1
        f = (6 * m + 1, 12 * m + 1, 18 * m + 1)
        if all(sympy.isprime(c) for c in f):
            c = f[0] * f[1] * f[2]
            d, r = c - 1, 0
            while d % 2 == 0:
                d //= 2
                r += 1
            w = pow(2, d, c)
            if c > 2**64 and (w == 1 or any(pow(w, 2**i, c) == c - 1 for i in range(r))):
                return c


CARMICHAEL = None


def QZ_TERM(p, n, k, q):
    return p.func("qbinomial", [n, k]) ** 4 * q ** (k**2)


def QZ_CERT(p, n, k, q):
    from vantorel.experimental import q_zeilberger
    return q_zeilberger(p.func("qbinomial", [n, k]) ** 2 * q ** (k**2), q, n, k)


def ZEIL_TERM(p, v, n, k):
    return p.func("binomial", [n, k]) ** 6


def run_one(name, mode):
    import threading
    import vantorel as v
    global CARMICHAEL
    CARMICHAEL = int(os.environ.get("CARMICHAEL", "0")) or None
    call = dict(instances())[name]
    start = time.monotonic()
    outcome = "answer"
    try:
        if mode == "budget":
            with v.context(wall_ms=int(MARK * 1000)):
                call()
        else:
            timer = threading.Timer(MARK, v.request_cancel)
            timer.start()
            try:
                call()
            finally:
                timer.cancel()
    except v.BudgetExceededError as e:
        outcome = e.code
    except Exception as e:  # noqa: BLE001 - the table records any outcome
        outcome = getattr(e, "code", None) or f"{type(e).__name__}: {str(e)[:60]}"
    print(json.dumps({"outcome": outcome, "elapsed": time.monotonic() - start}))


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--one":
        run_one(sys.argv[2], sys.argv[3])
        return
    env = dict(os.environ, CARMICHAEL=str(_carmichael()))
    names = sys.argv[1:] or [name for name, _ in instances()]
    stopped = {"budget": 0, "cancel": 0}
    worst = 0.0
    print(f"{'instance':28} {'budget':>34} {'cancel':>34}")
    runs = int(os.environ.get("RUNS", "1"))
    for name in names:
        cells = []
        for mode in ("budget", "cancel"):
            codes, lates = [], []
            for _ in range(runs):
                try:
                    out = subprocess.run([PYTHON, __file__, "--one", name, mode], capture_output=True, text=True,
                                         timeout=CAP, env=env)
                    r = json.loads(out.stdout.strip().splitlines()[-1]) if out.stdout.strip() else {
                        "outcome": f"crash {out.returncode}", "elapsed": float("nan")}
                except subprocess.TimeoutExpired:
                    r = {"outcome": "no stop", "elapsed": CAP}
                codes.append(r["outcome"])
                lates.append(r["elapsed"] - MARK)
                if r["outcome"].startswith("E-BUDGET"):
                    stopped[mode] += 1 / runs
                    worst = max(worst, lates[-1])
            code = "/".join(dict.fromkeys(c[:14] for c in codes))
            cells.append(f"{code:>14} " + "/".join(f"{x:+.2f}" for x in lates) + "s")
        print(f"{name:28} {cells[0]:>34} {cells[1]:>34}", flush=True)
    print(f"stopped on budget: {stopped['budget']:g}/{len(names)}; on cancel: {stopped['cancel']:g}/{len(names)}; "
          f"worst latency past the mark: {worst:.2f}s")


if __name__ == "__main__":
    main()
