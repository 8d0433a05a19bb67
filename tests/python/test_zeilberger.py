"""zeilberger and ZeilbergerCertificate: every certificate checked as an identity
by SymPy, the boundary verdicts checked against exact sums, the refusals, and
the stops of the search."""
import random
import threading
from fractions import Fraction

import pytest
import sympy

import vantorel as v
from oracles import to_sympy


@pytest.fixture
def env():
    p = v.ExprPool()
    return p, p.symbol("n"), p.symbol("k")


def B(p, a, b):
    return p.func("binomial", [a, b])


def summands(p, n, k):
    """(name, summand, minimal order from the literature)."""
    b = B(p, n, k)
    return [
        ("binomial", b, 1),
        ("binomial^2", b**2, 1),
        ("franel", b**3, 2),
        ("2^k binomial", p.integer(2) ** k * b, 1),
        ("binomial*central", b * B(p, 2 * k, k), 2),
        ("apery", b**2 * B(p, n + k, k) ** 2, 2),
        ("pochhammer", b * p.func("pochhammer", [n + 1, k]) / p.func("factorial", [k]), 2),
        ("gamma", p.func("gamma", [n + k + 1]) / (p.func("gamma", [k + 1]) ** 2 * p.func("gamma", [n - k + 1])), 2),
        ("over k+1", b / (k + 1), 1),
        ("alternating", p.integer(-1) ** k * b, 1),
        ("even", B(p, n, 2 * k), 1),
    ]


def sym(expr, names):
    return to_sympy(expr, names)


def check_identity(cert, term, n, k):
    """Σ a_i F(n+i,k) − (G(n,k+1) − G(n,k)) = 0 with G = R·F, divided by F."""
    names = {}
    F = sym(term, names)
    sn, sk = names["n"], names["k"]
    R = sym(cert.certificate, names)
    a = [sym(c, names) for c in cert.coeffs]
    ratio = lambda e: sympy.combsimp(e / F)
    total = sum(ai * ratio(F.subs(sn, sn + i)) for i, ai in enumerate(a))
    total -= R.subs(sk, sk + 1) * ratio(F.subs(sk, sk + 1)) - R
    assert sympy.cancel(sympy.together(total)) == 0


def check_identity_at_points(cert, term, count=12, seed=0):
    """The same identity at integer points (n, k) in exact arithmetic: SymPy's
    binomials of integers, the certificate evaluated where it is defined."""
    names = {}
    F = sym(term, names)
    sn, sk = names["n"], names["k"]
    R = sym(cert.certificate, names)
    a = [sym(c, names) for c in cert.coeffs]
    rng = random.Random(seed)
    checked = 0
    while checked < count:
        at_n = rng.randint(8, 30)
        at_k = rng.randint(0, at_n)
        r0, r1 = (sympy.cancel(R.subs({sn: at_n, sk: at_k + j})) for j in (0, 1))
        if not (r0.is_Rational and r1.is_Rational):
            continue  # a pole of the certificate
        f = lambda i, j: F.subs({sn: at_n + i, sk: at_k + j})
        lhs = sum(ai.subs(sn, at_n) * f(i, 0) for i, ai in enumerate(a))
        assert lhs == r1 * f(0, 1) - r0 * f(0, 0), (at_n, at_k)
        checked += 1


def exact_sum(F, sn, sk, lo, hi, at):
    lo_v, hi_v = int(lo.subs(sn, at)), int(hi.subs(sn, at))
    return sum((Fraction(str(F.subs({sn: at, sk: j}))) for j in range(lo_v, hi_v + 1)), Fraction(0))


def check_sum_recurrence(cert, term, verdict, lo, hi):
    """For "vanishes" and "nonzero": Σ a_i(n)·S(n+i) = b(n) on exact sums."""
    names = {}
    F = sym(term, names)
    sn, sk = names["n"], names.setdefault("k", sympy.Symbol("k"))
    lo_s, hi_s = sympy.sympify(sym(lo, names)), sympy.sympify(sym(hi, names))
    a = [sym(c, names) for c in cert.coeffs]
    rhs = 0 if verdict["boundary"] == "vanishes" else sym(verdict["rhs"], names)
    # from the first n the verdict claims: S(n+1) = 2·S(n) fails at n = −1 for
    # binomial(n, k) over k = 0..n, where the range is empty and S(0) = 1
    start = verdict["valid_from"] if verdict["valid_from"] is not None else 1
    for m in range(start, start + 11):
        lhs = sum(Fraction(str(ai.subs(sn, m))) * exact_sum(F, sn, sk, lo_s, hi_s, m + i) for i, ai in enumerate(a))
        assert lhs == Fraction(str(sympy.nsimplify(sympy.sympify(rhs).subs(sn, m)))), (m, lhs)


def test_certificates_of_the_suite_verify_and_minimal_orders_agree(env):
    p, n, k = env
    for name, term, order in summands(p, n, k):
        cert = v.zeilberger(term, n, k, minimal=True)
        check_identity(cert, term, n, k)
        assert cert.order == order, name
        assert cert.order_is_minimal
        assert len(cert.coeffs) == cert.order + 1
        # the default plan finds a verified relation too
        check_identity(v.zeilberger(term, n, k), term, n, k)


def test_every_decided_boundary_gives_the_sum_recurrence(env):
    p, n, k = env
    ranges = [(0, n), (3, n - 3), (1, n), (0, 2 * n), (2, 7)]
    for name, term, _ in summands(p, n, k):
        cert = v.zeilberger(term, n, k)
        for lo, hi in ranges:
            lo_e, hi_e = [x if isinstance(x, v.Expr) else p.integer(x) for x in (lo, hi)]
            verdict = cert.boundary_at(lo, hi)
            assert (verdict["rhs"] is not None) == (verdict["boundary"] == "nonzero")
            if verdict["boundary"] != "unknown":
                check_sum_recurrence(cert, term, verdict, lo_e, hi_e)


def test_a_nonzero_boundary_is_claimed_only_where_its_closed_form_has_a_value(env):
    # b(n) comes out with 1/Γ(−n) over n(n − 1): a removable singularity at
    # n = 1, so the claim and the witness start at n = 2
    p, n, k = env
    term = B(p, n + 1, k) * B(p, 2 * n, k)
    hi = 2 * n - 1
    verdict = v.zeilberger(term, n, k, max_order=3, max_degree=6).boundary_at(1, hi)
    assert verdict["boundary"] == "nonzero" and verdict["valid_from"] == 2
    assert "has no value at n = 1 as written" in verdict["side_conditions"][1]
    check_sum_recurrence(v.zeilberger(term, n, k, max_order=3, max_degree=6), term, verdict, p.integer(1), hi)


def test_random_products_of_binomials_give_verified_certificates(env):
    p, n, k = env
    rng = random.Random(65)
    for _ in range(6):
        term = p.integer(rng.choice([1, 2, -3])) ** k
        for top in rng.sample([n, n + k, 2 * n, n + 1], 2):
            term = term * B(p, top, k) ** rng.randint(1, 2)
        try:
            cert = v.zeilberger(term, n, k, max_order=3, max_degree=8)
        except v.HolonomicError as e:
            assert e.code == "E-HOLO-002"
            continue
        check_identity_at_points(cert, term)


def test_getters_and_boundary_at_agree(env):
    p, n, k = env
    cert = v.zeilberger(B(p, n, k) / (k + 1), n, k)
    assert cert.limits == (p.integer(0), n)
    assert cert.n == n
    assert cert.boundary == "nonzero" and cert.implies_sum_recurrence
    assert cert.boundary_rhs is not None
    assert cert.boundary_reason.endswith(" in exact arithmetic")
    same = cert.boundary_at(0, n)
    assert list(same) == ["boundary", "rhs", "reason", "valid_from", "certificate_poles", "side_conditions"]
    assert same["boundary"] == cert.boundary and same["rhs"] == cert.boundary_rhs
    assert cert.boundary_reason == same["reason"] + " in exact arithmetic"
    # the range 0..n runs backwards below −1, but the boundary values hold from n = 1
    assert same["valid_from"] == cert.boundary_valid_from == 1
    assert same["side_conditions"] == cert.side_conditions
    assert "this verdict is claimed for integers n >= 1 only" in cert.side_conditions[1]
    assert "(it runs backwards below n = -1)" in cert.side_conditions[1]
    # another range leaves the getters alone
    other = cert.boundary_at(3, n - 3)
    assert other["valid_from"] == 5
    assert cert.boundary_valid_from == 1
    assert cert.derivation.startswith("step 1: zeilberger_certificate")
    assert repr(cert).startswith("ZeilbergerCertificate(order=1 [minimal], boundary=nonzero, coeffs=[")
    g = sym(cert.boundary_term, {})
    assert sympy.combsimp(g / (sym(cert.certificate, {}) * sym(B(p, n, k) / (k + 1), {}))) == 1


def test_unknown_verdicts_say_why(env):
    p, n, k = env
    cert = v.zeilberger(B(p, n, k) ** 3, n, k)
    cases = [
        ((5, 3), "the range is empty at every n: the declared summation range runs backwards"),
        ((0, -n), "the range is empty for every sufficiently large n: "),
        ((k, n), "lower limit k_lo: `k` depends on the summation index k"),
        ((0, 200 * n), "need 400 correction terms, past the supported limit of 256"),
    ]
    for (lo, hi), reason in cases:
        d = cert.boundary_at(lo, hi)
        assert d["boundary"] == "unknown" and d["rhs"] is None
        assert reason in d["reason"], d["reason"]
        assert d["reason"] in d["side_conditions"][0]
    assert cert.boundary_at(5, 4)["valid_from"] is None  # the empty range is admissible
    made = v.zeilberger(B(p, n, k) ** 3, n, k, limits=(5, 3))
    assert made.boundary == "unknown" and not made.implies_sum_recurrence and made.boundary_rhs is None
    assert made.side_conditions[0].startswith("the boundary difference for k = 5..3 could not be decided (")


def test_a_pochhammer_of_minus_n_is_not_called_undefined(env):
    # pochhammer(-n, k) reads as gamma(k - n)/gamma(-n): on k = n - 64 a pole with n free, but
    # gamma(-n)^-1 is zero at every integer n, and the pochhammer itself is a finite product there.
    # The range was refused as "the summand is undefined ... a division by zero", which is false.
    p, n, k = env
    P = lambda a, b: p.func("pochhammer", [a, b])
    term = P(-n, k) * P(p.integer(2), k) / (P(p.integer(5), k) * p.func("factorial", [k]))
    d = v.zeilberger(term, n, k, max_order=2, max_degree=6).boundary_at(0, n)
    assert d["boundary"] == "unknown"
    assert "undefined" not in d["reason"] and "division by zero" not in d["reason"]
    assert "times the factor gamma(-1*n)^-1, which is zero at some integers n" in d["reason"], d["reason"]


def test_refusals_and_argument_errors(env):
    p, n, k = env
    b = B(p, n, k)
    with pytest.raises(v.HolonomicError) as e:
        v.zeilberger(b, n, k, max_order=0)
    assert e.value.code == "E-HOLO-004"
    assert "holonomic: invalid input: max_order and max_degree must both be at least 1" in str(e.value)
    with pytest.raises(v.HolonomicError) as e:
        v.zeilberger(b, n, n, max_order=0)
    assert "the outer index n and the summation index k must be distinct symbols" in str(e.value)
    with pytest.raises(v.HolonomicError) as e:
        v.zeilberger(p.func("sin", [k]), n, k)
    assert e.value.code == "E-HOLO-001"
    with pytest.raises(v.HolonomicError) as e:
        v.zeilberger(b**3, n, k, max_order=1, max_degree=1)
    assert e.value.code == "E-HOLO-002"
    assert "order <= 1 with certificate degree <= 1 in k was found for" in str(e.value)
    with pytest.raises(TypeError):
        v.zeilberger(b, n, k, limits=[0, n])
    with pytest.raises(TypeError):
        v.zeilberger(b, n, k, limits=(0, n, 1))
    with pytest.raises(TypeError, match=r"^limits\[1\]\) must be an vantorel Expr or an int, got <class 'float'>$"):
        v.zeilberger(b, n, k, limits=(0, 1.5))
    with pytest.raises(TypeError, match=r"^k_lo\) must be an vantorel Expr or an int, got <class 'int'>$"):
        v.zeilberger(b, n, k).boundary_at(2**70, n)
    with pytest.raises(OverflowError):
        v.zeilberger(b, n, k, max_degree=-1)
    with pytest.raises(TypeError):
        v.zeilberger(b, n, k, minimal=1)
    q = v.ExprPool()
    for args, kwargs in [((B(q, q.symbol("n"), q.symbol("k")), n, k), {}), ((b, n, k), {"limits": (0, q.symbol("n"))})]:
        with pytest.raises(v.PoolError):
            v.zeilberger(*args, **kwargs)


def test_a_step_budget_stops_the_search(env):
    p, n, k = env
    with pytest.raises(v.BudgetExceededError) as e:
        with v.context(max_steps=20):
            v.zeilberger(B(p, n, k) ** 2 * B(p, n + k, k) ** 2, n, k)
    assert e.value.code == "E-BUDGET-002"


def test_cancellation_from_another_thread_stops_a_long_search(env, cancel_soon):
    p, n, k = env
    # order 3 is needed and never probed: the degrees of orders 1 and 2 run on for minutes
    cancel_soon(0.2)
    with pytest.raises(v.BudgetExceededError) as e:
        v.zeilberger(B(p, n, k) ** 5, n, k, max_order=2, max_degree=5000, minimal=True)
    assert e.value.code == "E-BUDGET-003"


def test_minimal_sweeps_every_degree_of_the_lower_orders(env):
    p, n, k = env
    term = B(p, n, k) / (k + 1) ** 2
    cheap = v.zeilberger(term, n, k)
    full = v.zeilberger(term, n, k, minimal=True)
    # the cheap-first plan reaches order 2 before order 1 ran through its degrees
    assert (cheap.order, cheap.order_is_minimal) == (2, False)
    assert (full.order, full.order_is_minimal) == (2, True)
    assert repr(full).startswith("ZeilbergerCertificate(order=2 [minimal], ")
    assert repr(cheap).startswith("ZeilbergerCertificate(order=2, ")
    check_identity(cheap, term, n, k)
