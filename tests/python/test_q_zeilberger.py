"""q_zeilberger and QZeilbergerCertificate: every certificate checked as an
identity at random rational q against summands evaluated from the definition of
the q-Pochhammer symbol, every "vanishes" verdict checked against exact sums
computed independently with SymPy, the refusals with their codes, and the stops
of the search."""
import random
from fractions import Fraction

import pytest
import sympy

import vantorel as v
from vantorel.experimental import q_zeilberger
from oracles import to_sympy

Q = sympy.Symbol("q")


@pytest.fixture
def env():
    p = v.ExprPool()
    return p, p.symbol("q"), p.symbol("n"), p.symbol("k")


# ---- an independent evaluator of the summands (from the definitions) ------------------
POLE = object()


def qpoch(qv, u, d, m):
    """(q^u; q^d)_m, or POLE when a factor 1 - q^0 sits below the line."""
    out = Fraction(1)
    if m >= 0:
        for i in range(m):
            out *= 1 - qv ** (u + d * i)
        return out
    for j in range(1, -m + 1):
        f = 1 - qv ** (u - d * j)
        if f == 0:
            return POLE
        out *= f
    return 1 / out


def factor_value(qv, u, d, m, e):
    """(q^u; q^d)_m ** e, with 0 for a zero in the numerator or a pole in the
    denominator, and None where the value is infinite."""
    p = qpoch(qv, u, d, m)
    if p is POLE:
        return 0 if e < 0 else None
    if p == 0:
        return 0 if e > 0 else None
    return p**e


def product(*xs):
    if any(x is None for x in xs):
        return None
    out = Fraction(1)
    for x in xs:
        out *= x
    return out


def qbin(qv, a, b):
    return product(factor_value(qv, 1, 1, a, 1), factor_value(qv, 1, 1, b, -1), factor_value(qv, 1, 1, a - b, -1))


def cases(p, q, n, k):
    qb = lambda a, b: p.func("qbinomial", [a, b])
    lift = lambda x: p.integer(x) if isinstance(x, int) else x
    qp = lambda u, d, m: p.func("qpochhammer", [lift(u), lift(d), lift(m)])
    return [
        ("galois", qb(n, k), lambda qv, N, K: qbin(qv, N, K)),
        ("q-vandermonde", qb(n, k) ** 2 * q ** (k**2), lambda qv, N, K: product(qbin(qv, N, K) ** 2 if qbin(qv, N, K) is not None else None, qv ** (K * K))),
        ("q-vandermonde shifted", qb(n, k) * qb(n, k + 1) * q ** (k * (k + 1)),
         lambda qv, N, K: product(qbin(qv, N, K), qbin(qv, N, K + 1), qv ** (K * (K + 1)))),
        ("q-binomial theorem", qb(n, k) * q ** (k * (k - 1) / 2) * p.integer(2) ** k,
         lambda qv, N, K: product(qbin(qv, N, K), qv ** (K * (K - 1) // 2), Fraction(2) ** K)),
        ("alternating", qb(n, k) * p.integer(-1) ** k * q ** (k * (k - 1) / 2),
         lambda qv, N, K: product(qbin(qv, N, K), (-1) ** (K % 2), qv ** (K * (K - 1) // 2))),
        ("q-chu-vandermonde", qp(-n, 1, k) * q**k / qp(1, 1, k) ** 2,
         lambda qv, N, K: product(factor_value(qv, -N, 1, K, 1), qv**K, factor_value(qv, 1, 1, K, -2))),
        ("pochhammer quotient", qp(-n, 1, k) ** 2 * q**k / qp(1, 1, k) ** 2,
         lambda qv, N, K: product(factor_value(qv, -N, 1, K, 2), qv**K, factor_value(qv, 1, 1, K, -2))),
    ]


N_, K_ = sympy.Symbol("n"), sympy.Symbol("k")


def as_fn(expr):
    """The expression as a function of (q, n, k) in exact Fraction arithmetic."""
    e = to_sympy(expr, {"q": Q, "n": N_, "k": K_})
    return sympy.lambdify((Q, N_, K_), e, modules=[{}])


def random_q(rng):
    return Fraction(rng.randint(2, 9), rng.randint(2, 9)) + Fraction(1, 97)


def check_certificate(cert, F, rng, points=10):
    """Σ a_i(q^n) F(n+i, k) − (R(n,k+1) F(n,k+1) − R(n,k) F(n,k)) = 0 at random
    rational q and integer n, k where every value is finite."""
    a = [as_fn(c) for c in cert.coeffs]
    R = as_fn(cert.certificate)
    checked = 0
    for _ in range(400):
        if checked == points:
            break
        qv, N, K = random_q(rng), rng.randint(0, 6), rng.randint(-2, 8)
        Fs = [F(qv, N + i, K) for i in range(len(a))] + [F(qv, N, K + 1)]
        if any(x is None for x in Fs):
            continue
        try:
            r0, r1 = R(qv, N, K), R(qv, N, K + 1)
        except ZeroDivisionError:
            continue
        lhs = sum(ai(qv, N, K) * Fi for ai, Fi in zip(a, Fs))
        assert lhs - (r1 * Fs[-1] - r0 * F(qv, N, K)) == 0, (N, K, qv)
        checked += 1
    assert checked == points


def direct_sum(F, qv, N):
    """S(N) over k = -3 … N + 3, the summand read from its definition."""
    total = 0
    for K in range(-3, N + 4):
        val = F(qv, N, K)
        assert val is not None
        total += val
    return total


@pytest.mark.parametrize("index", range(7))
def test_certificates_and_recurrences_of_the_sums(env, index):
    p, q, n, k = env
    name, term, F = cases(p, q, n, k)[index]
    cert = q_zeilberger(term, q, n, k)
    assert len(cert.coeffs) == cert.order + 1
    assert cert.derivation.count("q_zeilberger_certificate") == 1
    check_certificate(cert, F, random.Random(index))
    assert cert.boundary == "vanishes", cert.boundary_reason
    assert cert.implies_sum_recurrence
    a = [as_fn(c) for c in cert.coeffs]
    rng = random.Random(100 + index)
    for qv in (random_q(rng), random_q(rng), Fraction(3, 10)):
        sums = {}
        for N in range(0, 7 + cert.order):
            got = as_fn(cert.sum_term(N))(qv, 0, 0)
            sums[N] = direct_sum(F, qv, N)
            assert got == sums[N], (name, N, qv)
        for n0 in range(0, 7):
            assert sum(ai(qv, n0, 0) * sums[n0 + i] for i, ai in enumerate(a)) == 0, (name, n0, qv)


def test_verdict_texts(env):
    p, q, n, k = env
    cert = q_zeilberger(p.func("qbinomial", [n, k]), q, n, k)
    assert cert.support == ("0", "n")
    sides = cert.side_conditions
    assert len(sides) == 3
    assert "for every integer n >= 0 at which" in sides[0]
    assert sides[2] == ("the sum over all integer k is the finite sum over 0 <= k <= n, where the summand was "
                        "proved to vanish outside that window")
    assert cert.boundary_reason.endswith("for every n >= 0")
    # (q;q)_n has poles at negative n: from n_min = -3 on nothing is claimed for the sum
    early = q_zeilberger(p.func("qbinomial", [n, k]), q, n, k, n_min=-3)
    assert early.boundary == "unknown" and len(early.side_conditions) == 2
    assert repr(cert).startswith("QZeilbergerCertificate(order=")
    # A summand with no factor bounding k: the identity is proved, the sum is not.
    unbounded = q_zeilberger(q**k * (1 - q ** (n + 1)), q, n, k)
    assert unbounded.boundary == "unknown" and not unbounded.implies_sum_recurrence
    assert unbounded.support is None
    assert len(unbounded.side_conditions) == 2
    assert unbounded.boundary_reason.startswith("at the n-shift 0, no factor forces the summand to vanish")
    with pytest.raises(v.HolonomicError) as e:
        unbounded.sum_term(3)
    assert e.value.code == "E-HOLO-024"


def test_probes_name_the_winning_position_of_the_plan(env):
    p, q, n, k = env
    term = p.func("qbinomial", [n, k])
    cheap = q_zeilberger(term, q, n, k)
    full = q_zeilberger(term, q, n, k, minimal=True)
    # cost order: (1,0) (1,1) (1,2) (1,3) (2,0) …; order major: seven degrees of order 1 first
    assert (cheap.order, cheap.probes, cheap.order_is_minimal) == (2, 5, False)
    assert (full.order, full.probes, full.order_is_minimal) == (2, 8, True)
    assert repr(full).startswith("QZeilbergerCertificate(order=2 [minimal], ")


def refusal(env, build, **kw):
    p, q, n, k = env
    with pytest.raises(v.HolonomicError) as e:
        q_zeilberger(build(p, q, n, k), q, n, k, **kw)
    return e.value.code, str(e.value)


@pytest.mark.parametrize("build,kw,code,detail", [
    (lambda p, q, n, k: q**100 * p.func("qbinomial", [n, k]), {}, "E-HOLO-020",
     "exponent 100 is outside the supported range (|e| <= 32)"),
    (lambda p, q, n, k: q ** (n**3), {}, "E-HOLO-020",
     "needs an exponent that is a polynomial of degree <= 2 in n and k"),
    (lambda p, q, n, k: p.integer(2) ** (2000 * k), {}, "E-HOLO-020", "exponential base overflow"),
    (lambda p, q, n, k: p.integer(0) ** k, {}, "E-HOLO-020", "zero raised to a symbolic power"),
    (lambda p, q, n, k: p.symbol("a") ** k, {}, "E-HOLO-020",
     "a power with a symbolic exponent needs a base in Q(q), got a"),
    (lambda p, q, n, k: p.func("qbinomial", [n, k, p.integer(1)]), {}, "E-HOLO-020",
     "qbinomial/3 is not a q-hypergeometric factor; supported heads are qpochhammer(u, d, v) and qbinomial(N, K)"),
    (lambda p, q, n, k: n * p.func("qbinomial", [n, k]), {}, "E-HOLO-020", "n is not a q-hypergeometric factor"),
    (lambda p, q, n, k: p.func("qpochhammer", [q, p.integer(1), k]), {}, "E-HOLO-020",
     "qpochhammer(u, d, v): u must be integer-affine in n and k"),
    (lambda p, q, n, k: p.func("qpochhammer", [p.integer(1), p.integer(0), k]), {}, "E-HOLO-023",
     "qpochhammer(u, d, v): the base step d must be at least 1"),
    (lambda p, q, n, k: p.func("qpochhammer", [p.integer(1), p.rational(5, 2), k]), {}, "E-HOLO-020",
     "qpochhammer(u, d, v): d must be a positive integer literal"),
    (lambda p, q, n, k: p.func("qpochhammer", [k, p.integer(2), n]), {}, "E-HOLO-024",
     "(q^u; q^2)_v shifts its first argument by 1, which q^2 does not divide"),
    (lambda p, q, n, k: p.func("qbinomial", [n, k]) ** 33, {}, "E-HOLO-020",
     "exponent 33 is outside the supported range (|e| <= 32)"),
    (lambda p, q, n, k: p.func("qbinomial", [n, k]), {"max_order": 0}, "E-HOLO-023",
     "max_order and max_degree must both be at least 1"),
    (lambda p, q, n, k: n * p.func("qbinomial", [n, k]), {"max_degree": 0}, "E-HOLO-020", "n is not"),
])
def test_refusals(env, build, kw, code, detail):
    got_code, text = refusal(env, build, **kw)
    assert got_code == code
    assert detail in text


def test_affine_coefficient_limit(env):
    # 2^20 in a length passes the reader (and is refused later by the shift
    # quotient's factor limit); 2^20 + 1 is refused by the reader itself.
    code, text = refusal(env, lambda p, q, n, k: p.func("qpochhammer", [p.integer(1), p.integer(1), 2**20 * k]))
    assert code == "E-HOLO-024" and "would expand to 1048576 explicit factors (limit 64)" in text
    code, text = refusal(env, lambda p, q, n, k: p.func("qpochhammer", [p.integer(1), p.integer(1), (2**20 + 1) * k]))
    assert code == "E-HOLO-020" and "v must be integer-affine" in text


def test_symbols_must_be_distinct_and_of_one_pool(env):
    p, q, n, k = env
    with pytest.raises(v.HolonomicError) as e:
        q_zeilberger(p.func("sin", [k]), q, n, n)
    assert e.value.code == "E-HOLO-023"
    assert "three distinct symbols" in str(e.value)
    other = v.ExprPool()
    with pytest.raises(v.PoolError):
        q_zeilberger(p.func("qbinomial", [n, k]), other.symbol("q"), n, k)


def test_exhausted_search_says_no_ceiling_fired(env):
    p, q, n, k = env
    # Σ_k qbinomial(n, k)^3 needs order 2; order 1 alone exhausts cleanly.
    code, text = refusal(env, lambda p, q, n, k: p.func("qbinomial", [n, k]) ** 3, max_order=1, max_degree=2)
    assert code == "E-HOLO-021"
    assert text.split("\n")[0].endswith("no verified q-recurrence of order <= 1 with certificate degree <= 2 in q^k was found")


@pytest.mark.parametrize("ctx,budget_code", [({"wall_ms": 0}, "E-BUDGET-001"), ({"max_steps": 5}, "E-BUDGET-002")])
def test_budget_stops_raise_the_budget_error(env, ctx, budget_code):
    p, q, n, k = env
    with pytest.raises(v.BudgetExceededError) as e:
        with v.context(**ctx):
            q_zeilberger(p.func("qbinomial", [n, k]) ** 2 * q ** (k * k), q, n, k)
    assert e.value.code == budget_code
    # the stop does not leak into the next call
    assert q_zeilberger(p.func("qbinomial", [n, k]), q, n, k).order == 2


@pytest.mark.parametrize("build", [
    lambda p, q, n, k: p.func("qbinomial", [n, k]) ** 2 * q ** (k * k),
    lambda p, q, n, k: p.func("qbinomial", [n, k]) * p.func("qbinomial", [n, k + 1]) * q ** (k * (k + 1)),
    lambda p, q, n, k: p.func("qbinomial", [n, k]),
], ids=["vandermonde", "shifted", "galois"])
def test_a_step_budget_ends_the_search_or_lets_it_finish_unchanged(env, build):
    # A stop may land inside any product or gcd of the search, which then
    # discards what it was computing: under every step budget the call either
    # raises the budget error or returns the unbudgeted certificate, never a
    # refusal or another certificate built from a product cut short.
    p, q, n, k = env
    term = build(p, q, n, k)
    ref = q_zeilberger(term, q, n, k)
    want = ([str(c) for c in ref.coeffs], str(ref.certificate))
    rng = random.Random(111)
    steps, finished = 1, False
    while not finished:
        for s in sorted({steps} | {rng.randint(steps, 2 * steps) for _ in range(4)}):
            try:
                with v.context(max_steps=s):
                    got = q_zeilberger(term, q, n, k)
            except v.BudgetExceededError as e:
                assert e.code == "E-BUDGET-002"
                continue
            assert ([str(c) for c in got.coeffs], str(got.certificate)) == want, s
            finished = True
        steps *= 2


def random_q_summand(rng, p, q, n, k):
    """A shifted q-binomial times q^(c1·k(k−1)/2 + c2·n·k + c3·k), z^k and sometimes 1 − q^(n+k+s): the
    expression and its value from the definitions."""
    a, b = rng.choice([(0, 0), (1, 0), (0, 1), (1, 1), (2, 1), (0, -1)])
    c1, c2, c3 = rng.randint(0, 2), rng.randint(-1, 1), rng.randint(-1, 1)
    z = rng.choice([1, -1, 2, -2, Fraction(1, 2)])
    s = rng.choice([None, None, None, 0, 1, 2])
    return q_summand(p, q, n, k, a, b, c1, c2, c3, z, s)


def q_summand(p, q, n, k, a, b, c1, c2, c3, z, s=None):
    z = Fraction(z)
    expr = p.func("qbinomial", [n + a, k + b]) * q ** (c1 * k * (k - 1) / 2 + c2 * n * k + c3 * k)
    expr = expr * p.rational(z.numerator, z.denominator) ** k
    if s is not None:
        expr = expr * (1 - q ** (n + k + s))

    def F(qv, N, K):
        f = product(qbin(qv, N + a, K + b), qv ** (c1 * K * (K - 1) // 2 + c2 * N * K + c3 * K), z**K)
        return f if f is None or s is None else f * (1 - qv ** (N + K + s))
    return expr, F


def test_generated_q_sums_obey_their_recurrence_at_every_claimed_n(env):
    # Thirty certificates whose sum recurrence is claimed: at random rational q the relation holds on
    # sums evaluated here from the definitions at every n from boundary_valid_from on, and every n ≥ 0
    # at which it fails lies below it. The first two summands have a certificate with a pole at n = 0,
    # where the relation is false.
    p, q, n, k = env
    rng = random.Random(2024)
    fixed = [q_summand(p, q, n, k, 0, 0, 1, 1, 0, -1), q_summand(p, q, n, k, 0, 1, 1, 1, 1, -1)]
    checked, raised = 0, 0
    while checked < 30:
        term, F = fixed.pop(0) if fixed else random_q_summand(rng, p, q, n, k)
        try:
            with v.context(max_steps=20_000):  # a step budget keeps the slow searches out, deterministically
                cert = q_zeilberger(term, q, n, k, max_order=2)
        except (v.HolonomicError, v.BudgetExceededError):
            continue
        if cert.boundary != "vanishes":
            assert cert.boundary_valid_from is None and not cert.implies_sum_recurrence
            continue
        start = cert.boundary_valid_from
        assert f"for every integer n >= {start} at which" in cert.side_conditions[0]
        assert cert.boundary_reason.endswith(f"for every n >= {start}")
        a = [as_fn(c) for c in cert.coeffs]
        qv = random_q(rng)
        sums = {}

        def S(N):
            if N not in sums:
                sums[N] = sum(F(qv, N, K) for K in range(-4, N + 6))
            return sums[N]
        for N in range(0, start + 6):
            holds = sum(ai(qv, N, 0) * S(N + i) for i, ai in enumerate(a)) == 0
            assert holds or N < start, (str(term), N, start)
        if start > 0:
            raised += 1
            assert any("the certificate has a pole at n = " in s for s in cert.side_conditions)
        checked += 1
    assert raised >= 2


def test_a_ceiling_in_the_gosper_form_is_reported_as_a_refusal(env):
    # The gcds of the order-1 Gosper form swell past the field-element
    # ceiling: the verdict must not read as a finished search.
    code, text = refusal(env, lambda p, q, n, k: p.integer(-1) ** k * q ** (-n * k - k) * p.func("qbinomial", [n, k])
                         * p.func("qbinomial", [n, k + 1]) ** 2, max_order=1, max_degree=1)
    assert code == "E-HOLO-021"
    assert "refused by this module's resource ceilings" in text and "NOT a statement" in text


def test_a_failing_search_reaches_its_verdict_within_a_step_budget(env):
    # Every probe system of Σ_k qbinomial(n, k)²·q^(−nk) up to order 3 is inconsistent; each is proved so
    # from one modular image of full rank instead of an elimination over Q(q)(q^n), so the refusal (not a
    # budget stop) arrives within the steps (it took tens of seconds before).
    p, q, n, k = env
    with pytest.raises(v.HolonomicError) as e:
        with v.context(max_steps=100_000):
            q_zeilberger(p.func("qbinomial", [n, k]) ** 2 * q ** (-n * k), q, n, k)
    assert e.value.code == "E-HOLO-021"
    assert "no verified q-recurrence of order <= 3 with certificate degree <= 6" in str(e.value)
