"""Engines that a budget, a cancellation from another thread or the memory
limit stop promptly with BudgetExceededError; sizes that cannot be held."""
import os
import random
import signal
import threading
import time
from fractions import Fraction

import mpmath
import pytest
import sympy

import vantorel as v
from vantorel.experimental import q_zeilberger, telescope_md
from sanitizers import caps_address_space


def _big_product(p, x):
    # d/dx of a product of n factors builds n products of n − 1 factors: with
    # n = 10⁴ that is 10⁸ factors, which no machine builds within 100 ms
    # (2500 factors did, on a fast idle one).
    return p.mul([v.sin(p.add([x, p.integer(k)])) for k in range(10_000)])


# The product of two 40-digit primes: no method factors it within seconds.
SEMIPRIME = sympy.nextprime(6 * 10**39) * sympy.nextprime(8 * 10**39)


def _egraph_input(p, x, y):
    # Many trigonometric terms: the saturation runs far past 100 ms.
    return p.add([p.mul([v.sin(p.mul([p.integer(k), x])), v.cos(p.mul([p.integer(k), y])),
                         p.add([x, y, p.integer(k)])]) for k in range(1, 12000)])


def _engines():
    p = v.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    big = _big_product(p, x)
    cyclic = v.UniPoly.from_coefficients([-1] + [0] * 2999 + [1], x)
    # Short but with 10⁵-bit coefficients: the lifting takes seconds, so
    # the length alone must not send it to the uninterruptible in-place call.
    wide_rng = random.Random(44)
    wide = v.UniPoly.from_coefficients([1], x)
    for _ in range(2):
        terms = [p.integer(wide_rng.getrandbits(100_000) + 1) * x**k for k in range(21)]
        wide = wide * v.UniPoly.from_symbolic(p.add(terms), x)
    eg = _egraph_input(p, x, y)
    # Cyclic-7: Buchberger runs for minutes.
    c = [p.symbol(f"c{i}") for i in range(7)]
    cyclic7 = [p.add([p.mul([c[(i + k) % 7] for k in range(d)]) for i in range(7)]) for d in range(1, 7)]
    cyclic7.append(p.mul(c) - 1)
    # Laplace expansion of an 11×11 symbolic determinant: 11! leaves.
    dense = v.Matrix([[p.symbol(f"a{i}_{j}") for j in range(11)] for i in range(11)])
    # A 60×60 triangular symbolic matrix: its characteristic polynomial and
    # its inverse grow without end.
    triangular = v.Matrix([[p.symbol(f"t{i}_{j}") if j >= i else p.integer(0) for j in range(60)]
                           for i in range(60)])
    fractions = p.add([p.integer(k) / (x**7 + k * x + 1) for k in range(1, 40)])
    # Random fractions with 30-digit numerators and 20-digit denominators:
    # FLINT's single determinant call ran minutes on 120×120.
    frac_rng = random.Random(46)

    def fraction_matrix(size):
        return v.Matrix([[p.rational(frac_rng.randrange(-10**30, 10**30), frac_rng.randrange(1, 10**20))
                          for _ in range(size)] for _ in range(size)])

    big_fractions = fraction_matrix(120)
    charpoly_fractions = fraction_matrix(40)
    inverse_fractions = fraction_matrix(60)
    minpoly_fractions = fraction_matrix(30)
    frobenius_fractions = fraction_matrix(25)
    rng = random.Random(45)
    xs = [p.symbol(f"x{i}") for i in range(4)]

    def dense_poly(vars_, degree, terms):
        return p.add([p.mul([p.integer(rng.randrange(-99, 100))] + [z**rng.randrange(degree) for z in vars_])
                      for _ in range(terms)])

    # Products of dense multivariate factors: FLINT's factoring and gcd run
    # for minutes and cannot be interrupted, so they run in a child process.
    product = v.MultiPoly.from_symbolic(p.mul([dense_poly(xs, 9, 60) for _ in range(3)]), xs)
    common = dense_poly(xs, 9, 60)
    left = v.MultiPoly.from_symbolic(p.mul([common, dense_poly(xs, 9, 60), dense_poly(xs, 9, 60)]), xs)
    right = v.MultiPoly.from_symbolic(p.mul([common, dense_poly(xs, 9, 60), dense_poly(xs, 9, 60)]), xs)
    # Wilkinson's polynomial of degree 1500: 1500 real roots to isolate.
    wilkinson = p.mul([x - k for k in range(1, 1501)])
    # A knapsack lattice of dimension 80 with 8000-bit weights: exact LLL
    # takes many minutes (60 × 6000 bits ran past a minute).
    knapsack = [[int(i == j) for j in range(80)] + [rng.randrange(2**8000)] for i in range(80)]
    with mpmath.workdps(2800):
        logs = [str(mpmath.log(k)) for k in range(2, 70)]
    big_prime = (1 << 61) - 1
    long_poly = [rng.randrange(big_prime) for _ in range(60001)]
    t, s = p.symbol("t"), p.symbol("s")
    # A sparse polynomial of 10⁴ terms in three variables: each evaluation
    # costs milliseconds and the interpolation asks for tens of thousands.
    sparse_terms = [(rng.randrange(1, big_prime), rng.randrange(400), rng.randrange(400), rng.randrange(400))
                    for _ in range(10_000)]

    def sparse_oracle(point):
        a, b, c = point
        return sum(k * pow(a, i, big_prime) * pow(b, j, big_prime) * pow(c, l, big_prime)
                   for k, i, j, l in sparse_terms) % big_prime

    wavy = p.add([v.sin(p.integer(k) * x) for k in range(1, 301)])
    # A nonlinear DAE whose prolongations keep adding relations: the bases
    # of later rounds grow for minutes.
    z, dx_, dy_, dz_ = p.symbol("z"), p.symbol("dx/dt"), p.symbol("dy/dt"), p.symbol("dz/dt")
    growing_dae = v.DAE.new([dx_ - x**3 - y * z + 1, dy_ - x * y**2 + z, z**2 - x * y - 3], [x, y, z],
                            [dx_, dy_, dz_], t)
    # Three squares of random ternary quintic forms: the diagonally dominant
    # programme is over its ceiling, and the PSD search of a 147-parameter
    # family runs for seconds.
    ternary = [p.symbol(n) for n in ("u", "v", "w")]
    psd_rng = random.Random(1)

    def quintic():
        return p.add([psd_rng.randint(-3, 3) * ternary[0]**i * ternary[1]**j * ternary[2]**(5 - i - j)
                      for i in range(6) for j in range(6 - i)])

    psd_target = p.add([quintic() ** 2 for _ in range(3)])
    # Ten dense quadrics: 1024 continuation paths.
    hx = [p.symbol(f"h{i}") for i in range(10)]
    monos = [p.integer(1)] + hx + [hx[i] * hx[j] for i in range(10) for j in range(i, 10)]
    quadrics = [p.add([p.integer(rng.randint(-9, 9)) * m for m in monos]) for _ in range(10)]
    # Two products with a common factor of 300 terms in six variables, each
    # of degree below 8: the sparse gcd asks for minutes of evaluations.
    gcd_xs = [p.symbol(f"g{i}") for i in range(6)]
    def gcd_factor():
        return p.add([p.mul([p.integer(rng.randint(1, 9))] + [z**rng.randrange(8) for z in gcd_xs])
                      for _ in range(300)])
    gcd_common = gcd_factor()
    gcd_fe, gcd_ge = p.mul([gcd_common, gcd_factor()]), p.mul([gcd_common, gcd_factor()])
    gcd_f, gcd_g = v.MultiPoly.from_symbolic(gcd_fe, gcd_xs), v.MultiPoly.from_symbolic(gcd_ge, gcd_xs)
    tn, tj, tk, tl = (p.symbol(name) for name in ("tn", "tj", "tk", "tl"))
    fac = lambda a: p.func("factorial", [a])
    # Sixty fractions over distinct symbolic trinomials: the common
    # denominator has 3^60 terms.
    sym_fracs = p.add([p.symbol(f"n{i}") / (x**3 + p.integer(i) * y * x + p.symbol(f"m{i}")) for i in range(60)])
    # Two generic polynomials of degree 39 with symbolic coefficients: their
    # resultant is a Sylvester determinant of 78 rows.
    res_p = p.add([p.symbol(f"ra{i}") * x**i for i in range(40)])
    res_q = p.add([p.symbol(f"rb{i}") * x**i for i in range(40)])
    k, n, q = p.symbol("k"), p.symbol("n"), p.symbol("q")
    qbin = lambda a, b: p.func("qbinomial", [a, b])
    q_cert = q_zeilberger(qbin(n, k) ** 2 * q ** (k**2), q, n, k)
    routh = p.add([p.symbol(f"rc{i}") * s**i for i in range(24)] + [s**24])
    sines = p.add([v.sin(p.integer(j) * x) ** j for j in range(1, 400)])
    # Eighty rows of 128-bit fractions, each entry with its own denominator.
    lu_rng = random.Random(46)
    big_fractions = v.Matrix([[p.rational(lu_rng.getrandbits(128) - 2**127, lu_rng.getrandbits(128) | 1)
                               for _ in range(80)] for _ in range(80)])
    sparse_high = x**10_000 - 3 * x**5_000 + 2 * x + 7
    # x⁷, y⁷, z⁷ minus random terms of lower degree: already a grevlex
    # basis, whose 343 standard monomials make FGLM's dependency solve run
    # for minutes.
    fglm_rng, z = random.Random(7), p.symbol("z")
    fglm_low = lambda: p.add([p.integer(fglm_rng.randint(-9, 9)) * x**a * y**b * z**e  # noqa: E731
                              for a in range(7) for b in range(7) for e in range(7) if a + b + e < 7])
    fglm_system = [x**7 - fglm_low(), y**7 - fglm_low(), z**7 - fglm_low()]
    return [
        # 400 sines at 10⁵ bits: each node of the ball walk takes milliseconds.
        ("evaluate_ball", lambda: v.evaluate(sines, {x: v.ArbBall(0.7, 0.0, 100_000)}, precision_bits=100_000)),
        # Fraction-free elimination of an 11×11 matrix of symbols: its last
        # pivot is the determinant, 11! terms.
        ("rank_symbolic", lambda: dense.rank()),
        ("rref_symbolic", lambda: dense.rref()),
        ("nullspace_symbolic", lambda: dense.nullspace()),
        ("lu_rational", lambda: big_fractions.lu()),
        ("solve_numerical", lambda: v.solve_numerical(quadrics, hx)),
        # The component split factors the eliminant first: four terms of
        # degree 10⁴ keep FLINT busy for about a minute.
        ("solve_split_factor", lambda: v.solve([sparse_high], [x])),
        ("triangularize_split_factor", lambda: v.triangularize([sparse_high], [x])),
        ("multipoly_factor_z_sparse", lambda: v.MultiPoly.from_symbolic(sparse_high, [x]).factor_z()),
        ("together", lambda: v.together(sym_fracs)),
        ("cancel", lambda: v.cancel(sym_fracs)),
        # A power by squaring: ten products of up to half a million terms,
        # seconds of FLINT products with no gcd between them.
        ("cancel_power", lambda: v.cancel((x + y + 1) ** 1000, [x, y])),
        # A quotient of 2²² terms, written out as an expression term by term.
        ("cancel_long_quotient", lambda: v.cancel((x**2**22 - 1) / (x - 1), [x])),
        ("resultant", lambda: v.resultant(res_p, res_q, x)),
        # Two binomials of degree 10⁶: seconds inside FLINT, 13 s past a 100 ms
        # limit when few terms were taken for quick work.
        ("resultant_high_degree", lambda: v.resultant(x**10**6 - 1, x**333_333 + 2, x)),
        # The same by pseudo-remainders: 10¹¹ coefficient products in the first one.
        ("subresultant_prs", lambda: v.subresultant_prs(x**10**6 - 1, x**333_333 + 2, x)),
        # Gosper's normal form and degree bound for a degree-300 polynomial times 2^k.
        ("sum_indefinite", lambda: v.sum_indefinite(p.mul([k**300 + 3 * k**7 + 1, p.integer(2)**k]), k)),
        # The parametric Routh table of a generic degree-24 polynomial.
        ("routh_hurwitz", lambda: v.routh_hurwitz(routh, s)),
        # An exact rational value with millions of digits, product by product.
        ("evaluate", lambda: v.evaluate(p.mul([(x + j) ** 4000 for j in range(1, 400)]), {x: Fraction(1, 3)})),
        ("fourier_transform", lambda: v.fourier_transform(
            p.add([p.integer(j) * v.exp(-p.integer(j) * x**2) for j in range(1, 30000)]), x, y)),
        ("integrate_algebraic", lambda: v.integrate(x**200 / v.sqrt(x**2 + 1), x)),
        ("product_definite", lambda: v.product_definite(p.mul([(k + j) ** j for j in range(1, 300)]), k, p.integer(1), n)),
        ("series", lambda: v.series(v.exp(v.sin(x)) * v.atan(x), x, 0, 2500)),
        ("q_zeilberger", lambda: q_zeilberger(qbin(n, k) ** 4 * q ** (k**2), q, n, k)),
        # Swollen field elements in the q-Gosper forms: a refusal after tens of seconds.
        ("q_zeilberger_gosper", lambda: q_zeilberger(
            p.integer(-1) ** k * q ** (-n * k - k) * qbin(n, k) * qbin(n, k + 1) ** 2, q, n, k)),
        # 2000 terms of several powers: each term's antiderivative is quick,
        # all of them and their derivatives take seconds.
        ("euler_maclaurin", lambda: v.euler_maclaurin(
            p.add([1 / (k + j) ** (j % 5 + 2) for j in range(1, 2001)]), k, 1, n)),
        # One product of 600 powers: a rational integration at degree 2400
        # (its product and gcds alone take seconds without their checkpoints).
        ("euler_maclaurin_product", lambda: v.euler_maclaurin(
            1 / p.mul([(k + j) ** (j % 5 + 2) for j in range(1, 601)]), k, 1, n)),
        # The same powers as 600 reciprocals: one sum over a degree-2400
        # denominator, then its partial fractions.
        ("integrate_rational_sum", lambda: v.integrate(
            p.add([1 / (x + j) ** (j % 5 + 2) for j in range(1, 601)]), x)),
        ("q_zeilberger_sum_term", lambda: q_cert.sum_term(2000)),
        # Ten million nested levels, one pool node pair each (4 GB unbudgeted).
        ("horner", lambda: v.horner(x ** (10**7), x)),
        # Orders up to 8 for binomial(n, k)^6: the divisions over Q(n)[k] that
        # build each order's data take seconds, the whole search minutes.
        ("zeilberger", lambda: v.zeilberger(p.func("binomial", [n, k]) ** 6, n, k, max_order=8, max_degree=60)),
        # Three thousand oscillating terms over x² + y²: each path limit is long.
        ("multilimit", lambda: v.multilimit(
            p.add([v.sin(p.integer(j) * x * y) * v.cos(p.integer(j) * x) for j in range(1, 3000)]) / (x**2 + y**2),
            x, y, p.integer(0), p.integer(0))),
        # The continued fraction of √D for D = 10¹¹ + 3 runs through a long
        # period with convergents of hundreds of thousands of digits.
        ("diophantine_pell", lambda: v.diophantine(x**2 - (10**11 + 3) * y**2 - 1, [x, y])),
        ("diff", lambda: v.diff(big, x)),
        ("diff_forward", lambda: v.diff_forward(big, x)),
        ("grad", lambda: v.grad(big, [x, y])),
        ("factor_z", lambda: cyclic.factor_z()),
        ("factor_z_wide", lambda: wide.factor_z()),
        ("simplify_egraph", lambda: v.simplify_egraph(eg)),
        ("groebner", lambda: v.GroebnerBasis.compute(cyclic7, c, "grevlex")),
        ("groebner_lex_fglm", lambda: v.GroebnerBasis.compute(fglm_system, [x, y, z], "lex")),
        ("compute_f5", lambda: v.GroebnerBasis.compute_f5(cyclic7, c, "grevlex")),
        ("parametric_groebner", lambda: v.ParametricGroebnerBasis.compute(cyclic7[:-1] + [p.mul(c) - t], c, [t],
                                                                          "grevlex")),
        ("primary_decomposition", lambda: v.primary_decomposition(cyclic7, c)),
        ("det", lambda: dense.det()),
        ("det_fractions", lambda: big_fractions.det()),
        ("charpoly_fractions", lambda: charpoly_fractions.characteristic_polynomial_lambda_minus_m()),
        ("inverse_fractions", lambda: inverse_fractions.inverse()),
        ("minimal_polynomial_fractions", lambda: minpoly_fractions.minimal_polynomial()),
        ("rational_canonical_form_fractions", lambda: frobenius_fractions.rational_canonical_form()),
        ("eigenvals", lambda: triangular.eigenvals()),
        ("jordan_form", lambda: triangular.jordan_form()),
        ("inverse", lambda: triangular.inverse()),
        ("apart", lambda: v.apart(fractions, x)),
        # Reading x^(10⁶) − 1 as a fraction is a dozen dense passes of tens of
        # milliseconds each, then a partial fraction over 49 cyclotomic factors.
        ("apart_high_degree", lambda: v.apart((x**3 + 1) / (x**10**6 - 1), x)),
        ("matrix_exp", lambda: triangular.matrix_exp()),
        ("multipoly_factor_z", lambda: product.factor_z()),
        # Two terms, but cyclotomic factors of degree up to 2·10⁵ in two variables.
        ("multipoly_factor_z_high_degree", lambda: v.MultiPoly.from_symbolic(x**500_000 - y**500_000, [x, y]).factor_z()),
        ("multipoly_gcd", lambda: left.gcd(right)),
        ("real_roots", lambda: v.real_roots(wilkinson, x)),
        # Each Taylor shift of a degree-12000 polynomial takes seconds: the
        # stop lands inside one (11 s after a 100 ms limit when it did not).
        ("real_roots_long_shift", lambda: v.real_roots(x**12000 - 3 * x + 1, x)),
        ("cad_lift", lambda: v.cad_lift([wilkinson], x)),
        ("lll", lambda: v.lat_lll_reduce_rows(knapsack)),
        ("guess_relation", lambda: v.guess_relation(logs, precision_bits=9000)),
        ("factor_univariate_mod_p", lambda: v.factor_univariate_mod_p(long_poly, big_prime)),
        ("nt_factorint", lambda: v.nt_factorint(SEMIPRIME)),
        ("nt_nextprime", lambda: v.nt_nextprime(10**10000)),
        # The root needs a proof that the 969-digit modulus is prime.
        ("nt_nthroot_mod", lambda: v.nt_nthroot_mod(4, 2, 2**3217 - 1)),
        ("gcd_sparse", lambda: v.gcd_sparse(gcd_f, gcd_g, 400, 20)),
        # The same products as the coefficients of x: the first S-polynomial
        # 1/f − 1/g asks for their gcd over the parameters.
        ("parametric_groebner_coefficient_gcd", lambda: v.ParametricGroebnerBasis.compute(
            [gcd_fe * x - 1, gcd_ge * x - 1], [x], gcd_xs, "grevlex")),
        ("sparse_interp", lambda: v.sparse_interp(sparse_oracle, xs[:3], 10_000, 400, big_prime)),
        ("fps_coeffs", lambda: v.Fps.exp_series().mul(v.Fps.from_rational([1], [1, -1, -1])).coeffs(10**6)),
        ("integrate_definite", lambda: v.integrate_definite(fractions, x, 0, 1)),
        # A polynomial part of degree 10⁶ whose coefficients reach 10⁶! in size.
        ("integrate_definite_power", lambda: v.integrate_definite(x**(10**6) * v.exp(-x), x, 0, p.pos_infinity())),
        ("fps_coeff", lambda: v.Fps.exp_series().coeff(10**6)),
        ("fps_to_expr", lambda: v.Fps.exp_series().mul(v.Fps.from_rational([1], [1, -1, -1])).to_expr(x, 10**6)),
        # A symbolic 2×2 matrix to the millionth power: a million products of
        # growing entries.
        ("matrix_pow_symbolic", lambda: v.Matrix([[x, y], [y, p.integer(1)]]) ** 10**6),
        # Every moment of two laws, each checked by 192-bit quadrature gates:
        # seconds of work, stopped inside a gate.
        ("prob_moments", lambda: [law.moment(n) for law in (v.Gamma(x, y), v.Exponential(x)) for n in range(13)]),
        ("laplace_transform", lambda: v.laplace_transform(
            p.add([p.mul([t**k, v.exp(p.integer(k) * t), v.sin(p.integer(k) * t)]) for k in range(1, 200)]), t, s)),
        ("inverse_laplace_transform", lambda: v.inverse_laplace_transform(
            p.add([p.integer(k) / (s**7 + k * s + 1) for k in range(1, 40)]), s, t)),
        ("rosenfeld_groebner", lambda: v.rosenfeld_groebner(growing_dae, max_prolong_rounds=1000)),
        # 10⁷ samples of 300 sines: minutes of sampling.
        ("plot_svg", lambda: v.plot_svg(wavy, x, 0, 1, n_pts=10**7)),
        ("sos_decompose_psd", lambda: v.sos_decompose(psd_target, ternary)),
        # Bessel's equation to order 3·10⁴: quadratic work on growing rationals.
        ("series_solve", lambda: v.series_solve(x, x**2, x, x**2 - p.rational(1, 9), p.integer(0), 30_000)),
        # The Apéry recurrence run forward from a 10⁵-digit start.
        # Three bound indices: the 245-unknown probe alone is seconds of exact work.
        ("telescope_md", lambda: telescope_md(
            p.integer(2) ** tj / (fac(tj) * fac(tk) * fac(tl) * fac(tn - tj - tk - tl)), tn, [tj, tk, tl],
            max_order=1, max_a_degree=0, max_cert_degree=2)),
        ("asymptotics_from_recurrence", lambda: v.asymptotics_from_recurrence(
            [[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]], t, terms=[10**100_000 + 1, 3])),
    ]


ENGINES = _engines()


@pytest.mark.parametrize("name,call", ENGINES, ids=[n for n, _ in ENGINES])
def test_wall_clock_stops_each_engine_promptly(name, call):
    # Each call is work no machine finishes, so the budget's own code proves
    # the stop; how soon it lands is measured by bench/stop_latency.py.
    with pytest.raises(v.BudgetExceededError) as info:
        with v.context(wall_ms=100):
            call()
    assert info.value.code == "E-BUDGET-001"


@pytest.mark.parametrize("name,call", ENGINES, ids=[n for n, _ in ENGINES])
def test_cancellation_from_another_thread_stops_each_engine(name, call):
    # The engine runs without the interpreter lock, so a second thread gets
    # to request the cancellation while it works.
    timer = threading.Timer(0.1, v.request_cancel)
    timer.start()
    try:
        with pytest.raises(v.BudgetExceededError) as info:
            call()
    finally:
        timer.cancel()
        v.clear_cancel()
    assert info.value.code == "E-BUDGET-003"


def _memory_cases():
    p = v.ExprPool()
    x = p.symbol("x")
    return [
        # Pool nodes: each derivative term is a product of 10⁴ − 1 factors.
        ("diff", 1 << 20, lambda: v.diff(_big_product(p, x), x)),
        # The coefficients of exp(x)/(1 − x − x²) and the memos behind them.
        ("fps_coeffs", 1 << 20, lambda: v.Fps.exp_series().mul(v.Fps.from_rational([1], [1, -1, -1])).coeffs(3000)),
        # The fraction-free elimination of a dense symbolic 9×9 matrix: its
        # polynomials live in FLINT, outside the byte count, and reached
        # gigabytes before their growth was asked for as room.
        ("characteristic_polynomial", 16 << 20, lambda: v.Matrix(
            [[p.symbol(f"a{i}_{j}") for j in range(9)] for i in range(9)]).characteristic_polynomial_lambda_minus_m()),
    ]


MEMORY_CASES = _memory_cases()


@pytest.mark.parametrize("name,limit,call", MEMORY_CASES, ids=[n for n, _, _ in MEMORY_CASES])
def test_memory_limit_stops_each_engine(name, limit, call):
    with pytest.raises(v.BudgetExceededError) as info:
        with v.context(max_bytes=limit):
            call()
    assert info.value.code == "E-BUDGET-004"


def test_a_generous_memory_limit_changes_no_answer():
    def work(p):
        x, y = p.symbol("x"), p.symbol("y")
        e = v.sin(x * y) * v.exp(x) / (1 + x**2)
        m = v.Matrix([[p.integer(2), p.integer(1)], [p.integer(1), p.integer(1)]])
        return [
            str(v.diff(e, x)),
            str(v.integrate(x**3 * v.exp(2 * x), x).value),
            str(v.series(v.exp(v.sin(x)), x, 0, 12)),
            v.Fps.exp_series().mul(v.Fps.from_rational([1], [1, -1, -1])).coeffs(200),
            str(v.Matrix([[x, 1, y], [2, x, 0], [y, 1, 1]]).det()),
            str((m ** 300).get(0, 0)),
            str(v.Matrix([[p.symbol(f"a{i}_{j}") for j in range(5)] for i in range(5)]).inverse()),
            v.ode_integrate_rk4(v.ODE([y], [-y], x), [1.0], 0.0, 10.0, h=1e-3).y[-1],
        ]

    # Fresh pools built alike print alike: the limited run does all the work.
    want = work(v.ExprPool())
    with v.context(max_bytes=64 << 20):
        assert work(v.ExprPool()) == want


def test_memory_limit_stops_a_growing_expansion():
    # Simplification never fails: under the limit it stops iterating and
    # answers what it reached, which is not the whole expansion.
    def expand(limit):
        p = v.ExprPool()
        x = p.symbol("x")
        e = p.add([x, p.integer(10**3000)]).pow_expr(p.integer(12))
        with v.context(max_bytes=limit):
            return str(v.simplify_expanded(e).value)

    assert expand(1 << 16) != expand(1 << 40)


def test_memory_limit_stops_a_big_factorisation():
    # The factorisation runs in a child process; the lifting of a product of
    # two degree-30 factors with 3000-digit coefficients holds megabytes of
    # big integers there, which the limit counts like the caller's own.
    import random
    rng = random.Random(1)
    p = v.ExprPool()
    x = p.symbol("x")

    def factor():
        terms = [p.mul([p.integer(rng.randrange(10**3000)), x.pow_expr(p.integer(k))]) for k in range(30)]
        return v.UniPoly.from_symbolic(p.add(terms + [x.pow_expr(p.integer(30))]), x)

    product = factor() * factor()
    with pytest.raises(v.BudgetExceededError) as info:
        with v.context(max_bytes=1 << 20):
            product.factor_z()
    assert info.value.code == "E-BUDGET-004"
    with v.context(max_bytes=1 << 30):
        assert len(product.factor_z().factor_list()) == 2


def test_factorisations_in_a_child_agree_with_in_place_ones():
    p = v.ExprPool()
    x = p.symbol("x")
    for n in (12, 60, 105):
        u = v.UniPoly.from_coefficients([-1] + [0] * (n - 1) + [1], x)
        f = u.factor_z()
        assert len(f.factor_list()) == len([d for d in range(1, n + 1) if n % d == 0])


def test_sizes_that_cannot_be_held():
    p = v.ExprPool()
    x = p.symbol("x")
    huge = range(10**18)
    for call in (lambda: v.piecewise(huge, x), lambda: v.grad(x, huge), lambda: p.add(huge)):
        with pytest.raises((OverflowError, MemoryError)):
            call()


def test_a_long_reduced_form_is_written_under_the_budget():
    # Writing out the 2^20 terms of (x^(2^20) − 1)/(x − 1) took most of a
    # second with no budget check: it charges steps as it goes, so a step
    # limit the reduction itself meets stops it, and lets a short one through.
    p = v.ExprPool()
    x = p.symbol("x")
    with v.context(max_steps=300):
        short = v.cancel((x**2**10 - 1) / (x - 1), [x])
    assert short == v.cancel(p.add([x**i for i in range(2**10)]), [x])
    with v.context(max_steps=300), pytest.raises(v.BudgetExceededError) as info:
        v.cancel((x**2**20 - 1) / (x - 1), [x])
    assert info.value.code == "E-BUDGET-002"


@pytest.mark.parametrize("build", [
    lambda p, x: v.UniPoly.from_symbolic(x.pow_expr(p.integer(2**25)), x),
    lambda p, x: v.UniPoly.from_coefficients([0] * 2**25 + [1], x),
])
def test_dense_degree_cap_names_itself(build):
    p = v.ExprPool()
    x = p.symbol("x")
    with pytest.raises(v.ConversionError) as info:
        build(p, x)
    assert info.value.code == "E-POLY-004"
    assert "power too large to expand" in str(info.value)
    assert "degree 33554432 asked; dense-degree cap 16777216" in str(info.value)


def _worker_pids():
    """The factorisation workers: this process's children, from every thread."""
    import glob
    pids = set()
    for path in glob.glob(f"/proc/{os.getpid()}/task/*/children"):
        with open(path) as f:
            pids.update(int(t) for t in f.read().split())
    return pids


def _cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def test_worker_answers_match_sympy_in_any_order():
    # Small inputs are factored in place, large ones by a long-lived worker:
    # interleaving them shows that no answer ever goes to the wrong call.
    sympy = pytest.importorskip("sympy")
    import random
    rng = random.Random(7)
    p = v.ExprPool()
    x = p.symbol("x")
    sx = sympy.Symbol("x")
    for degree, size in [(70, 9), (20, 9), (130, 10**18), (90, 3), (30, 10**6), (200, 5), (66, 2**62)]:
        parts = [[rng.randint(-size, size) for _ in range(degree // 2)] + [1] for _ in range(2)]
        parts.append([rng.randint(-size, size) for _ in range(degree - 2 * (degree // 2))] + [1])
        u = v.UniPoly.from_coefficients([1], x)
        for c in parts:
            u = u * v.UniPoly.from_coefficients(c, x)
        got = u.factor_z()
        want = sympy.Poly(list(reversed(u.coefficients())), sx).factor_list()[1]
        assert sorted((f.degree, e) for f, e in got.factor_list()) == sorted((f.degree(), e) for f, e in want)
        assert got.verification["status"] == "exactly_verified"


def test_worker_killed_from_outside():
    p = v.ExprPool()
    x = p.symbol("x")
    big = v.UniPoly.from_coefficients([-1] + [0] * 104 + [1], x)
    assert len(big.factor_z().factor_list()) == 8  # a worker now waits
    # Killed while idle: the next call starts another one.
    for pid in _worker_pids():
        os.kill(pid, signal.SIGKILL)
    assert len(big.factor_z().factor_list()) == 8
    # Killed while it works (x^3000 - 1 takes minutes): a stop, not a failure.
    before = _worker_pids()
    ticks = {pid: _cpu_ticks(pid) for pid in before}
    cyclic = v.UniPoly.from_coefficients([-1] + [0] * 2999 + [1], x)
    outcome = {}

    def run():
        try:
            with v.context(wall_ms=120_000):  # ends the call should the kill miss
                cyclic.factor_z()
        except v.BudgetExceededError as e:
            outcome["code"] = e.code

    t = threading.Thread(target=run)
    t.start()
    busy = None
    deadline = time.monotonic() + 60
    while busy is None and time.monotonic() < deadline:
        time.sleep(0.05)
        for pid in _worker_pids():
            if pid not in ticks or _cpu_ticks(pid) > ticks[pid] + 2:
                busy = pid
    assert busy is not None
    os.kill(busy, signal.SIGKILL)
    t.join()
    assert outcome.get("code") == "E-BUDGET-003"
    assert len(big.factor_z().factor_list()) == 8


def test_large_factorisations_in_a_child_agree_with_sympy():
    # Past a few dozen terms FLINT's multivariate factoring and gcd and the
    # factoring modulo p run in a child process; what comes back through
    # the pipe must be the same polynomials.
    from oracles import parse_nameless
    rng = random.Random(7)
    p = v.ExprPool()
    xs = [p.symbol(f"x{i}") for i in range(3)]
    gens = sympy.symbols("x0:3")

    def dense():
        return p.add([p.mul([p.integer(rng.randrange(-60, 60))] + [z**rng.randrange(5) for z in xs])
                      for _ in range(14)])

    f, g, h = dense(), dense(), dense()
    product = v.MultiPoly.from_symbolic(p.mul([f, g, g, p.integer(-6)]), xs)
    r = product.factor_z()
    assert r.verification["status"] == "exactly_verified"
    content, want = sympy.factor_list(parse_nameless(str(product), gens))
    assert sorted(e for _, e in r.factor_list()) == sorted(e for _, e in want)
    a = v.MultiPoly.from_symbolic(p.mul([f, g]), xs)
    b = v.MultiPoly.from_symbolic(p.mul([f, h]), xs)
    got = parse_nameless(str(a.gcd(b)), gens)
    expected = sympy.gcd(parse_nameless(str(a), gens), parse_nameless(str(b), gens))
    assert got in (expected, -expected)

    prime = 1000003
    coeffs = [rng.randrange(prime) for _ in range(150)] + [1]
    factors = v.factor_univariate_mod_p(coeffs, prime).factor_list()
    X = sympy.Symbol("X")
    _, want = sympy.Poly(list(reversed(coeffs)), X, modulus=prime).factor_list()
    assert sorted((len(c) - 1, e) for c, e in factors) == sorted((q.degree(), e) for q, e in want)
    back = sympy.Poly(1, X, modulus=prime)
    for c, e in factors:
        back *= sympy.Poly(list(reversed(c)), X, modulus=prime) ** e
    assert back == sympy.Poly(list(reversed(coeffs)), X, modulus=prime)


def test_memory_limit_stops_a_matrix_power_before_it_grows():
    # The entries of this power have about 7·10⁷ bits; the squarings reach
    # the limit long before, and the product that would pass it is refused.
    p = v.ExprPool()
    m = v.Matrix([[p.integer(2), p.integer(1)], [p.integer(1), p.integer(1)]])
    with pytest.raises(v.BudgetExceededError) as info:
        with v.context(max_bytes=16 << 20):
            m ** 10**8
    assert info.value.code == "E-BUDGET-004"
    assert (m ** 90).get(0, 0) == p.integer((sympy.Matrix([[2, 1], [1, 1]]) ** 90)[0, 0])


# Memory that grows with the input outside GMP's view: FLINT's polynomial
# terms in the symbolic eliminations, pool nodes of the entries they become,
# the buffers of an ODE trajectory. Each child caps its address space, so a
# call that ignored the limit would die there (an allocation failure aborts
# in FLINT) instead of answering slowly.
_MEMORY_CHILD = r"""
import resource
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
import vantorel as v
p = v.ExprPool()
t, y = p.symbol("t"), p.symbol("y")
def symbolic(n):
    return v.Matrix([[p.symbol(f"a{{i}}_{{j}}") for j in range(n)] for i in range(n)])
try:
    with v.context(max_bytes=16 << 20):
        {call}
    print("answered")
except v.BudgetExceededError as err:
    print(err.code)
"""


@pytest.mark.parametrize("call", [
    "symbolic(12).characteristic_polynomial_lambda_minus_m()",
    # the adjugate's elimination over both halves; unlimited, it passes 6 GB
    "symbolic(8).inverse()",
    # 10⁸ steps of one state: 1.6 GB of trajectory
    "v.ode_integrate_rk4(v.ODE([y], [-y], t), [1.0], 0.0, 1.0, h=1e-8, max_steps=10**9)",
], ids=["charpoly", "inverse", "trajectory"])
@caps_address_space
def test_memory_limit_holds_under_an_address_space_limit(call):
    import subprocess
    import sys
    out = subprocess.run([sys.executable, "-c", _MEMORY_CHILD.format(call=call)],
                         capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.strip() == "E-BUDGET-004", out.stdout + out.stderr[-2000:]
