"""telescope2d and telescope_md: every certificate re-checked with SymPy at
random integer points, every "vanishes" boundary checked against exact box
sums, the refusals of the term reader and of validation, the probe ceilings
and the budget stop."""
import math
import random
from fractions import Fraction

import pytest
import sympy

import vantorel as v
from vantorel.experimental import telescope2d, telescope_md
from oracles import to_sympy

NAMES = "njkl"
SYM = {s: sympy.Symbol(s) for s in NAMES}


@pytest.fixture
def env():
    p = v.ExprPool()
    return (p, *[p.symbol(s) for s in NAMES])


def heads(p):
    lift = lambda a: p.integer(a) if isinstance(a, int) else a
    return (lambda a, b: p.func("binomial", [lift(a), lift(b)]), lambda a: p.func("factorial", [lift(a)]))


def as_fn(expr, names):
    e = to_sympy(expr, SYM)
    syms = [SYM[s] for s in names]
    return lambda *vals: e.subs(dict(zip(syms, vals)))


def check_identity(cert_coeffs, certs, term, names, rng, points=6):
    """Σ a_i(n) F(n+i, x) = Σ_t [c_t F](x + e_t) − [c_t F](x) at random points."""
    F = as_fn(term, names)
    a = [as_fn(c, names) for c in cert_coeffs]
    c = [as_fn(ct, names) for ct in certs]
    m = len(names) - 1
    done = 0
    for _ in range(200):
        if done == points:
            break
        N = rng.randint(6, 12)
        x = [rng.randint(0, 2) for _ in range(m)]
        lhs = sum(ai(N, *x) * F(N + i, *x) for i, ai in enumerate(a))
        try:
            rhs = 0
            for t in range(m):
                up = list(x)
                up[t] += 1
                rhs += c[t](N, *up) * F(N, *up) - c[t](N, *x) * F(N, *x)
        except ZeroDivisionError:
            continue
        if any(val.has(sympy.zoo, sympy.nan) for val in (sympy.sympify(lhs), sympy.sympify(rhs))):
            continue
        assert sympy.simplify(lhs - rhs) == 0, (N, x)
        done += 1
    assert done == points


def two_index(p, n, j, k, l):
    b, f = heads(p)
    return [
        b(j + k, j) * b(n, j + k),
        b(n, j) * b(j, k) * p.integer(2) ** k,
        1 / (f(j) * f(k) * f(n - j - k)),
        b(n, j) * b(n, k),
        b(3, j) * b(2, k) * (n + j + k),
        b(3, j) * b(2, k) * p.integer(3) ** n * (n + j),
    ]


@pytest.mark.parametrize("index", range(6))
def test_two_index_certificates_verify(env, index):
    p, n, j, k, l = env
    term = two_index(p, n, j, k, l)[index]
    cert = telescope2d(term, n, j, k)
    assert len(cert.coeffs) == cert.order + 1
    check_identity(cert.coeffs, [cert.cert1, cert.cert2], term, "njk", random.Random(index))
    md = telescope_md(term, n, [j, k], max_cert_degree=3)
    assert [str(c) for c in md.coeffs()] == [str(c) for c in cert.coeffs]
    assert [str(c) for c in md.certs()] == [str(cert.cert1), str(cert.cert2)]
    swapped = telescope_md(term, n, [k, j], max_cert_degree=3)
    assert str(swapped.certs()[0]) != str(md.certs()[0]) or str(cert.cert1) == str(cert.cert2)


def test_one_and_three_indices(env):
    p, n, j, k, l = env
    b, f = heads(p)
    one = telescope_md(b(n, j) ** 2, n, [j], max_cert_degree=5)
    assert len(one.certs()) == 1
    check_identity(one.coeffs(), one.certs(), b(n, j) ** 2, "nj", random.Random(1))
    three = f(n) / (f(j) * f(k) * f(l) * f(n - j - k - l))
    cert = telescope_md(three, n, [j, k, l], max_order=1, max_a_degree=0, max_cert_degree=2)
    assert len(cert.certs()) == 3
    check_identity(cert.coeffs(), cert.certs(), three, "njkl", random.Random(2), points=3)
    assert repr(cert).startswith(f"TelescopingMdCertificate(order={cert.order}, coeffs=[")


# ---- the boundary: every "vanishes" checked against exact box sums -----------------
def comb(a, b):
    if b < 0 or (a >= 0 and b > a):
        return 0
    return math.comb(a, b) if a >= 0 else sympy.binomial(a, b)


def exact_fn(expr, names):
    """The summand as an exact function of integers (binomials from their definition)."""
    e = to_sympy(expr, SYM)
    return sympy.lambdify([SYM[s] for s in names], e, modules=[{"binomial": comb}, "sympy"])


def box_sum(F, N, box):
    total = 0
    def walk(t, x):
        nonlocal total
        if t == len(box):
            total += F(N, *x)
            return
        for val in range(box[t][0], box[t][1] + 1):
            walk(t + 1, x + [val])
    walk(0, [])
    return total


def recurrence_holds(coeffs, F, box, names):
    a = [as_fn(c, names) for c in coeffs]
    sums = [box_sum(F, N, box) for N in range(11 + len(a))]
    return all(sum(ai(N) * sums[N + i] for i, ai in enumerate(a)) == 0 for N in range(11))


def test_vanishing_boundaries_imply_the_recurrence(env):
    p, n, j, k, l = env
    b, f = heads(p)
    rng = random.Random(7)
    summands = [
        b(3, j) * b(2, k) * (n + j + k),
        b(3, j) * b(2, k) * p.integer(3) ** n * (n + j),
        b(2, j) * b(3, k) * (n + 2 * j + k),
        b(3, j) * b(3, k) * p.integer(2) ** n * (n + k),
        b(4, j) * b(j, k) * p.integer(2) ** n,
    ]
    vanished = 0
    for term in summands:
        cert = telescope2d(term, n, j, k)
        F = exact_fn(term, "njk")
        for _ in range(4):
            box = [(rng.choice([0, 0, -1, 1]), rng.randint(2, 6)) for _ in range(2)]
            verdict = cert.boundary_status(box[0][0], box[0][1], box[1][0], box[1][1])
            assert verdict["status"] in ("vanishes", "unknown")
            assert verdict["implies_sum_recurrence"] == (verdict["status"] == "vanishes")
            assert len(verdict["side_conditions"]) == 1
            if verdict["status"] == "vanishes":
                vanished += 1
                assert recurrence_holds(cert.coeffs, F, box, "njk"), (str(term), box)
    assert vanished >= 4
    three = b(2, j) * b(1, k) * b(2, l) * p.integer(2) ** n * (j + k + l + 1)
    md = telescope_md(three, n, [j, k, l], max_order=1, max_a_degree=0, max_cert_degree=0)
    box = [(0, 2), (0, 1), (0, 2)]
    verdict = md.boundary_status(box)
    assert verdict["status"] == "vanishes"
    assert verdict["side_conditions"][0].startswith("all 6 boundary faces for j = 0..2, k = 0..1, l = 0..2")
    assert recurrence_holds(md.coeffs(), exact_fn(three, "njkl"), box, "njkl")


def test_boundary_reasons(env):
    p, n, j, k, l = env
    b, f = heads(p)
    cert = telescope2d(b(j + k, j) * b(n, j + k), n, j, k)
    cases = [
        ((0, n, 0, 5), "limit n depends on n or on a bound index"),
        ((0, p.rational(1, 2), 0, 5), "limit 1/2 is not an integer"),
        ((0, v.sin(n), 0, 5), "is not an integer-affine expression in n and the bound indices"),
        ((0, 5, 0, 5), "its factor gamma(n + 1)^1 has a non-positive integer argument"),
    ]
    for box, text in cases:
        verdict = cert.boundary_status(*box)
        assert verdict["status"] == "unknown" and not verdict["implies_sum_recurrence"]
        assert text in verdict["side_conditions"][0], verdict
        assert verdict["side_conditions"][0].startswith("the 2-D boundary for j = ")
    # binomial(n, j + k) is a polynomial in n on the box, defined at every integer n: only its gamma
    # form gamma(n + 1)/... has none at negative n (the reason said "S(n) has no value at such a point")
    why = cert.boundary_status(0, 5, 0, 5)["side_conditions"][0]
    assert "S(n) has no value" not in why and "The summand as read here (binomials and factorials as gamma quotients) has no value" in why
    gam = telescope_md(p.func("gamma", [j - 3]) / f(j + 2), n, [j])
    why = gam.boundary_status([(0, 5)])["side_conditions"][0]
    assert "and its 2 boundary faces: its factor gamma(x1 + -3)^1 has a non-positive integer argument" in why
    pole = telescope_md(b(3, j) / (n - j), n, [j], max_cert_degree=5)
    why = pole.boundary_status([(0, 3)])["side_conditions"][0]
    assert "its rational prefactor's denominator at x1 = 0 still depends on n" in why
    with pytest.raises(ValueError, match=r"expected 1 \(lo, hi\) limit pairs, one per bound index, got 2"):
        pole.boundary_status([(0, 1), (0, 1)])
    with pytest.raises(TypeError, match=r"limits\[0\]\[1\]"):
        pole.boundary_status([(0, 1.5)])
    with pytest.raises(TypeError, match="j_lo"):
        cert.boundary_status(0.5, 1, 0, 1)


# ---- refusals ------------------------------------------------------------------------
def refusal(call):
    with pytest.raises(v.HolonomicError) as e:
        call()
    return e.value.code, str(e.value).split("\n")[0]


@pytest.mark.parametrize("build,code,text", [
    (lambda p, n, j, k: v.sin(k), "E-HOLO-040",
     "function `sin/1` is not part of the proper hypergeometric class"),
    (lambda p, n, j, k: p.func("binomial", [n]), "E-HOLO-040", "function `binomial/1`"),
    (lambda p, n, j, k: p.func("gamma", [n / 2]), "E-HOLO-040", "is not integer-affine in the bound indices"),
    (lambda p, n, j, k: p.integer(2) ** (k + p.rational(1, 2)), "E-HOLO-040",
     "constant part of an exponential exponent must be an integer"),
    (lambda p, n, j, k: p.integer(2) ** (1025 * k), "E-HOLO-041",
     "exponential factor exponent exceeds the supported limit"),
    (lambda p, n, j, k: p.integer(0) ** k, "E-HOLO-040", "0 raised to a symbolic power"),
    (lambda p, n, j, k: p.symbol("a") ** k, "E-HOLO-040", "power with symbolic exponent needs a rational base, got a"),
    (lambda p, n, j, k: (n + 1) ** 40, "E-HOLO-040", "exponent 40 is outside the supported range (|e| <= 32)"),
    (lambda p, n, j, k: p.func("gamma", [600 * k]), "E-HOLO-041",
     "gamma argument shift 600 exceeds the supported limit of 512"),
])
def test_term_reader_refusals(env, build, code, text):
    p, n, j, k, l = env
    got_code, got = refusal(lambda: telescope_md(build(p, n, j, k), n, [j, k]))
    assert got_code == code and text in got, got


def test_validation_precedes_parsing(env):
    p, n, j, k, l = env
    bad = v.sin(k)
    for indices, text in [([k, k], "n and every bound index must be pairwise distinct symbols"),
                          ([n, k], "n and every bound index must be pairwise distinct symbols"),
                          ([], "at least one bound index is required")]:
        assert refusal(lambda: telescope_md(bad, n, indices)) == ("E-HOLO-042", f"[E-HOLO-042] telescoping2d: invalid input: {text}")
    assert refusal(lambda: telescope2d(bad, n, j, k, max_order=0))[1].endswith("max_order must be at least 1")
    with pytest.raises(TypeError):
        telescope_md(bad, n, "jk")
    with pytest.raises(v.PoolError):
        telescope_md(bad, n, [v.ExprPool().symbol("j")])


def test_probe_ceilings(env):
    p, n, j, k, l = env
    b, f = heads(p)
    term = p.integer(2) ** j / (f(j) * f(k) * f(l) * f(n - j - k - l))
    # (J, d_a, d_c) = (1, 0, 2) has 2 + 3·3⁴ = 245 unknowns and runs: no suffix.
    _, text = refusal(lambda: telescope_md(term, n, [j, k, l], max_order=1, max_a_degree=0, max_cert_degree=2))
    assert text.endswith("within a_degree <= 0 and certificate degree <= 2")
    # (1, 1, 2) with 247 would bring the large-probe total to 492 > 300: refused.
    _, text = refusal(lambda: telescope_md(term, n, [j, k, l], max_order=1, max_a_degree=1, max_cert_degree=2))
    assert "certificate degree <= 2 (at least one (order, a_degree, cert_degree) combination" in text
    assert "MAX_ANSATZ_UNKNOWNS = 400" in text and "= 300 total across every probe at or above 150 unknowns" in text


def test_step_limit_raises_the_budget_error(env):
    p, n, j, k, l = env
    b, f = heads(p)
    term = b(j + k, j) * b(n, j + k)
    with pytest.raises(v.BudgetExceededError) as e:
        with v.context(max_steps=5):
            telescope2d(term, n, j, k)
    assert e.value.code == "E-BUDGET-002"
    assert telescope2d(term, n, j, k).order == 1  # the stop does not leak into the next call


def test_a_random_family_against_sympy_and_exact_sums(env):
    p, n, j, k, l = env
    b, f = heads(p)
    rng = random.Random(11)
    vanished = 0
    for _ in range(3):
        c1, c2, w = rng.randint(1, 3), rng.randint(1, 3), rng.randint(1, 3)
        alpha, beta, gamma = rng.randint(0, 2), rng.randint(0, 2), rng.randint(1, 3)
        term = b(c1, j) * b(c2, k) * p.integer(w) ** n * (n + alpha * j + beta * k + gamma)
        cert = telescope2d(term, n, j, k)
        check_identity(cert.coeffs, [cert.cert1, cert.cert2], term, "njk", rng, points=4)
        box = [(0, c1 + rng.randint(0, 2)), (0, c2 + rng.randint(0, 2))]
        verdict = cert.boundary_status(box[0][0], box[0][1], box[1][0], box[1][1])
        if verdict["status"] == "vanishes":
            vanished += 1
            assert recurrence_holds(cert.coeffs, exact_fn(term, "njk"), box, "njk"), str(term)
    assert vanished >= 1


def test_shared_subexpressions_are_read_once(env):
    # Each DAG below unfolds into 2^60 nodes; the reader visits its 60 nodes
    # and refuses when the term outgrows the supported sizes.
    p, n, j, k, l = env
    chains = [(p.func("gamma", [j + 1]), "the term has more than 256 gamma factors"),
              (p.integer(2) ** j, "an exponential base exceeds the supported size of 2^20 bits")]
    for start, text in chains:
        e = start
        for _ in range(60):
            e = p.mul([e, e])
        code, got = refusal(lambda: telescope_md(e, n, [j], max_order=1))
        assert code == "E-HOLO-041" and text in got
    c = p.integer(3)
    for _ in range(60):
        c = p.add([c, c])
    assert telescope_md(c**j * p.func("binomial", [n, j]), n, [j]).order == 1  # (3·2^60)^j: a constant base
