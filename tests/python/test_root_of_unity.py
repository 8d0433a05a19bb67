"""cyclotomic_polynomial against PARI/GP's polcyclo, and the root-of-unity
specialisation of q-Zeilberger certificates against exact sums computed
independently with SymPy: every value is the image of S(n+i) in
Q[q]/(Phi_d), every valuation the multiplicity of Phi_d, and the specialised
recurrence holds modulo Phi_d."""
import shutil
import subprocess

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


def as_poly(expr):
    return sympy.Poly(to_sympy(expr, {"q": Q}), Q, domain="QQ")


@pytest.mark.skipif(shutil.which("gp") is None, reason="PARI/GP is not installed")
def test_every_order_up_to_512_matches_pari():
    out = subprocess.run(["gp", "-q", "-f"], input="for(d=1,512,print(Vecrev(polcyclo(d))))\n",
                         capture_output=True, text=True, check=True).stdout.split("\n")
    p = v.ExprPool()
    q = p.symbol("q")
    for d in range(1, 513):
        want = [int(c) for c in out[d - 1].strip("[]").split(",")]
        got = as_poly(v.cyclotomic_polynomial(p, d, q)).all_coeffs()[::-1]
        assert got == want, d
        assert len(got) - 1 == sympy.totient(d)


def test_default_symbol_and_refusals():
    p = v.ExprPool()
    assert to_sympy(v.cyclotomic_polynomial(p, 1)) == sympy.Symbol("q") - 1
    x = p.symbol("x")
    assert sympy.expand(to_sympy(v.cyclotomic_polynomial(p, 12, x))) == sympy.Symbol("x") ** 4 - sympy.Symbol("x") ** 2 + 1
    for d, text in [(0, "the order of a root of unity must be at least 1"), (513, "the order must be at most 512, got 513")]:
        with pytest.raises(ValueError, match=text):
            v.cyclotomic_polynomial(p, d)
    with pytest.raises(v.PoolError):
        v.cyclotomic_polynomial(p, 3, v.ExprPool().symbol("q"))
    with pytest.raises(TypeError):
        v.cyclotomic_polynomial(None, 3)


# ---- an independent evaluator of the summands, exact in Q[q] ----------------------
def P(expr):
    return sympy.Poly(expr, Q, domain="QQ")


ONE = P(1)


def qbin(N, K):
    """The Gaussian binomial as a polynomial, from its product definition."""
    if K < 0 or K > N:
        return P(0)
    num, den = ONE, ONE
    for i in range(K):
        num, den = num * P(1 - Q ** (N - i)), den * P(1 - Q ** (i + 1))
    return num.exquo(den)


# (name, term, G, (fn, fd)): F(N, K) = G(N, K)·fn/fd with G a polynomial in q.
def summands(p, q, n, k):
    qb = lambda a, b: p.func("qbinomial", [a, b])
    return [
        ("galois", qb(n, k), qbin, (ONE, ONE)),
        ("q-vandermonde", qb(n, k) ** 2 * q ** (k**2), lambda N, K: qbin(N, K) ** 2 * P(Q ** (K * K)), (ONE, ONE)),
        ("q-binomial theorem", qb(n, k) * q ** (k * (k - 1) / 2) * p.integer(2) ** k,
         lambda N, K: qbin(N, K) * P(Q ** (K * (K - 1) // 2) * 2**K), (ONE, ONE)),
        ("alternating", qb(n, k) * p.integer(-1) ** k * q ** (k * (k - 1) / 2),
         lambda N, K: qbin(N, K) * P((-1) ** K * Q ** (K * (K - 1) // 2)), (ONE, ONE)),
        ("pole at -1", qb(n, k) / (1 + q), qbin, (ONE, P(1 + Q))),
        ("double zero at 1", qb(n, k) * (1 - q) ** 2, qbin, (P((1 - Q) ** 2), ONE)),
    ]


def multiplicity(phi, f):
    v = 0
    while not f.is_zero:
        quo, rem = f.div(phi)
        if not rem.is_zero:
            break
        f, v = quo, v + 1
    return v


def valuation(phi, num, den):
    return None if num.is_zero else multiplicity(phi, num) - multiplicity(phi, den)


def image(phi, num, den):
    """num/den at zeta_d as a remainder modulo phi (no pole there)."""
    vn, vd = multiplicity(phi, num), multiplicity(phi, den)
    if num.is_zero or vn > vd:
        return P(0)
    num, den = num.exquo(phi**vn), den.exquo(phi**vd)
    return (num * den.rem(phi).invert(phi)).rem(phi)


@pytest.mark.parametrize("index", range(6))
def test_specialisations_agree_with_exact_sums(env, index):
    p, q, n, k = env
    name, term, G, (fn, fd) = summands(p, q, n, k)[index]
    cert = q_zeilberger(term, q, n, k)
    J = cert.order
    sums = [sum((G(N, K) for K in range(N + 1)), P(0)) * fn for N in range(7 + J)]
    outcomes = set()
    for d in (1, 2, 3, 4, 6):
        phi = P(sympy.cyclotomic_poly(d, Q))
        for N in range(7):
            S = sums[N:N + J + 1]
            s = cert.specialize_at_root_of_unity(d, N)
            assert as_poly(s.modulus()) == phi
            assert [s.sum_valuation(i) for i in range(J + 1)] == [valuation(phi, x, fd) for x in S], (name, d, N)
            outcomes.add(s.status)
            if not s.specializes:
                assert s.status == "obstructed" and any(valuation(phi, x, fd) < 0 for x in S)
                assert "(< 0), i.e. a pole at a primitive" in s.reason
                with pytest.raises(ValueError, match='the specialisation is "obstructed"'):
                    s.sum_value(0)
                continue
            values = [as_poly(s.sum_value(i)) for i in range(J + 1)]
            assert values == [image(phi, x, fd) for x in S], (name, d, N)
            assert all(val.degree() < phi.degree() for val in values)
            rec = sum((as_poly(s.coefficient(i)) * values[i] for i in range(J + 1)), P(0))
            assert rec.rem(phi).is_zero
            with pytest.raises(IndexError, match=f"shift index {J + 1} is out of range for a recurrence of order {J}"):
                s.sum_value(J + 1)
            support = [K for K in range(N + 1) if not image(phi, G(N, K) * fn, fd).is_zero]
            assert s.effective_support == support
            assert s.support_shrinks == (len(support) < N + 1)
    if name == "pole at -1":
        assert "obstructed" in outcomes


def test_caveats_of_the_special_cases(env):
    p, q, n, k = env
    qb = lambda a, b: p.func("qbinomial", [a, b])
    vander = q_zeilberger(qb(n, k) ** 2 * q ** (k**2), q, n, k)
    vac = vander.specialize_at_root_of_unity(1, 3)  # every coefficient vanishes at q = 1
    assert vac.is_vacuous and not vac.leading_coefficient_survives and repr(vac).endswith(", vacuous)")
    assert any("VACUOUS" in c for c in vac.side_conditions)
    assert not any("leading coefficient a_J" in c for c in vac.side_conditions)
    lucas = q_zeilberger(qb(n, k), q, n, k).specialize_at_root_of_unity(2, 2)  # [2;1] = 1 + q
    assert lucas.support_shrinks and lucas.effective_support == [0, 2]
    assert any(c.startswith("the support shrank under specialisation: 1 of the 3 terms") for c in lucas.side_conditions)
    assert lucas.side_conditions[-1].startswith("zeta_d is any primitive d-th root of unity")
    zero = q_zeilberger(qb(n, k) * (1 - q) ** 2, q, n, k).specialize_at_root_of_unity(1, 2)
    assert zero.sum_valuation(0) == 2 and to_sympy(zero.sum_value(0)) == 0
    assert to_sympy(zero.modulus()) == Q - 1


def test_refusals_and_the_unknown_verdict(env):
    p, q, n, k = env
    cert = q_zeilberger(p.func("qbinomial", [n, k]), q, n, k, n_min=2)
    for d in (0, 513):
        with pytest.raises(v.HolonomicError, match=f"between 1 and 512, got {d}") as e:
            cert.specialize_at_root_of_unity(d, 3)
        assert e.value.code == "E-HOLO-023"
    with pytest.raises(v.HolonomicError, match="covers n >= 2, so it cannot be specialised at n = 1"):
        cert.specialize_at_root_of_unity(2, 1)
    assert cert.specialize_at_root_of_unity(512, 2).specializes
    unknown = q_zeilberger(q**k * (1 - q ** (n + 1)), q, n, k)
    for d, N in [(1, -5), (7, 0), (512, 10**12)]:
        s = unknown.specialize_at_root_of_unity(d, N)
        assert (s.status, s.window, s.effective_support, s.is_termwise_regular) == ("unknown", None, [], False)
        assert s.reason.startswith('the generic boundary verdict is already "unknown"')
        assert len(s.side_conditions) == 1 and not s.leading_coefficient_survives
        with pytest.raises(IndexError, match="^shift index 0 is out of range$"):
            s.sum_valuation(0)
        with pytest.raises(ValueError, match='"unknown", so no specialised value exists'):
            s.coefficient(0)


def test_a_step_limit_stops_the_specialisation(env):
    p, q, n, k = env
    cert = q_zeilberger(p.func("qbinomial", [n, k]), q, n, k)
    with pytest.raises(v.BudgetExceededError) as e:
        with v.context(max_steps=10):
            cert.specialize_at_root_of_unity(3, 14)
    assert e.value.code == "E-BUDGET-002"
    assert cert.specialize_at_root_of_unity(3, 14).specializes  # the stop does not leak
