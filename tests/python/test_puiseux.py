"""puiseux_series and PuiseuxExpansion: terms against SymPy's fractional-power
series, refusals with their codes and reasons, budgets, the per-thread
ceilings, and the class's members."""
import fractions

import pytest
import sympy as sp

import vantorel as v
from oracles import to_sympy

X = sp.Symbol("x")
H = sp.Symbol("h")
A = sp.Symbol("a", positive=True)
hook = v.vantorel._frame_test_hook


def sympy_terms(expr, point, order):
    """{exponent: coefficient} of SymPy's series of expr(point + h) in h."""
    ref = sp.series(expr.subs(X, point + H), H, 0, order).removeO()
    out = {}
    for term in sp.Add.make_args(sp.expand(ref)):
        c, q = term.as_coeff_exponent(H)
        out[q] = out.get(q, 0) + c
    return {q: c for q, c in out.items() if sp.simplify(c) != 0}


def our_terms(expansion):
    out = {}
    for q, c in expansion.terms:
        assert isinstance(q, int) or (isinstance(q, fractions.Fraction) and q.denominator > 1)
        out[sp.Rational(q.numerator, q.denominator)] = to_sympy(c, {"a": A})
    return out


def table(pool, x, a):
    """(Expr, SymPy expression, point, orders, whether the exact power check applies)."""
    third = pool.rational(1, 3)
    return [
        (v.sqrt(v.sin(x)), sp.sqrt(sp.sin(X)), 0, (2, 5, 12), True),
        (v.sin(x) ** third, sp.sin(X) ** sp.Rational(1, 3), 0, (2, 5, 9), True),
        # A square root that disappears: ramification 1.
        (v.sqrt(x**2 + x**3), sp.sqrt(X**2 + X**3), 0, (3, 6), False),
        (v.sqrt(1 - v.cos(x)), sp.sqrt(1 - sp.cos(X)), 0, (3, 7), False),
        (v.sqrt(x) * v.exp(x), sp.sqrt(X) * sp.exp(X), 0, (2, 6), True),
        ((v.exp(x) - 1) ** pool.rational(2, 3), (sp.exp(X) - 1) ** sp.Rational(2, 3), 0, (3, 8), True),
        (v.sqrt(x + x**3) / (1 + x), sp.sqrt(X + X**3) / (1 + X), 0, (4, 10), True),
        # Laurent: a pole times a root.
        (v.cos(x) / v.sqrt(v.sin(x)), sp.cos(X) / sp.sqrt(sp.sin(X)), 0, (2, 6), False),
        (v.sqrt(v.sin(x)) / x**2, sp.sqrt(sp.sin(X)) / X**2, 0, (2, 5), True),
        (1 / v.sqrt(x), 1 / sp.sqrt(X), 0, (3,), False),
        # Nonzero points.
        (v.sqrt(x - 1), sp.sqrt(X - 1), 1, (4,), True),
        (v.sqrt(v.log(x)), sp.sqrt(sp.log(X)), 1, (3, 7), True),
        ((x**2 - 4) ** third * v.exp(x), (X**2 - 4) ** sp.Rational(1, 3) * sp.exp(X), 2, (3,), True),
        # A symbolic parameter (positive in the oracle, sampled positive here).
        (v.sqrt(a * x + x**2), sp.sqrt(A * X + X**2), 0, (2, 6), False),
    ]


def test_against_sympy_fractional_series():
    pool = v.ExprPool()
    x, a = pool.symbol("x"), pool.symbol("a")
    for e, se, point, orders, exact in table(pool, x, a):
        for order in orders:
            r = v.puiseux_series(e, x, point, order)
            got, want = our_terms(r), sympy_terms(se, point, order)
            assert set(got) == set(want), (se, order, got, want)
            for q in got:
                assert sp.simplify(got[q] - want[q]) == 0, (se, order, q)
            dens = [q.q for q in got] or [1]
            assert r.ramification == sp.ilcm(*dens) if len(dens) > 1 else dens[0]
            assert r.remainder_order == order and isinstance(r.remainder_order, int)
            ev = r.evidence
            assert list(ev) == ["rungs", "conclusive_rungs", "worst_margin", "power_check_passed"]
            assert ev["conclusive_rungs"] >= 1 and ev["rungs"] >= ev["conclusive_rungs"]
            if exact:
                assert ev["power_check_passed"] is True, (se, order)
            if r.ramification == 1:
                assert ev["power_check_passed"] is False



def test_heads_of_radicals_at_their_branch_point():
    """A head of c·x^(p/q) to low orders: the value at the point says nothing
    about the leading power (sin(x^(2/3)) starts with x^(2/3), not with
    sin(0^(2/3))); a generated family against SymPy."""
    import random

    rng = random.Random(47)
    pool = v.ExprPool()
    x = pool.symbol("x")
    heads = [(v.sin, sp.sin), (v.cos, sp.cos), (v.exp, sp.exp), (v.atan, sp.atan),
             (lambda e: v.log(1 + e), lambda e: sp.log(1 + e))]
    for _ in range(14):
        ours, theirs = rng.choice(heads)
        p, q = rng.choice([(1, 2), (2, 3), (1, 3), (3, 4), (3, 2)])
        c = rng.choice([1, 2, -1])
        order = rng.randint(1, 3)
        e = ours(c * x ** pool.rational(p, q))
        se = theirs(c * X ** sp.Rational(p, q))
        got, want = our_terms(v.puiseux_series(e, x, 0, order)), sympy_terms(se, 0, order)
        assert set(got) == set(want), (se, order, got, want)
        for k in got:
            assert sp.simplify(got[k] - want[k]) == 0, (se, order, k)
    with pytest.raises(v.SeriesError):
        v.series(v.sin(x ** pool.rational(2, 3)), x, 0, 1)

def test_roots_of_radicands_that_start_at_or_past_the_order():
    """A radicand with no term below the requested order still has a root
    with terms below it (sqrt(x^4 + 2x^3) to order 2 starts at √2·x^(3/2)),
    or none at all (sqrt(x^2 + 2x^4) to order 1); these were refused as
    running out of work. A generated family of roots of x^j·(c0 + c1·x) at
    orders near j·r, against SymPy."""
    import random

    rng = random.Random(5)
    pool = v.ExprPool()
    x = pool.symbol("x")
    cases = [(v.sqrt(x**4 + 2 * x**3), sp.sqrt(X**4 + 2 * X**3), 2),
             (v.sqrt(x**2 + 2 * x**4), sp.sqrt(X**2 + 2 * X**4), 1)]
    for _ in range(10):
        j, (p, q) = rng.randint(1, 4), rng.choice([(1, 2), (1, 3), (2, 3), (3, 4), (3, 2)])
        c0, c1 = rng.randint(1, 3), rng.randint(-3, 3)
        order = max(1, (j * p) // q + rng.randint(0, 1))
        cases.append(((x**j * (c0 + c1 * x)) ** pool.rational(p, q),
                      (X**j * (c0 + c1 * X)) ** sp.Rational(p, q), order))
    for e, se, order in cases:
        got, want = our_terms(v.puiseux_series(e, x, 0, order)), sympy_terms(se, 0, order)
        assert set(got) == set(want), (se, order, got, want)
        for k in got:
            assert sp.simplify(got[k] - want[k]) == 0, (se, order, k)


def test_members_shape_and_repr():
    pool = v.ExprPool()
    x = pool.symbol("x")
    r = v.puiseux_series(v.sqrt(v.sin(x)), x, 0, 5)
    assert r.valuation == fractions.Fraction(1, 2) and r.ramification == 2
    assert [q for q, _ in r.terms] == [fractions.Fraction(1, 2), fractions.Fraction(5, 2), fractions.Fraction(9, 2)]
    assert repr(r) == f"PuiseuxExpansion({r.expr}, ramification=2)"
    assert type(r).__module__ == "vantorel.experimental"
    assert isinstance(r.evidence["worst_margin"], float)
    assert sum(1 for t in r.expr.node()[1] if t.node()[0] == "big_o") == 1
    with pytest.raises(TypeError):
        type(r)()
    # Every term, the O term included, is in h = x + (−1)·1 as built.
    shifted = v.puiseux_series(v.sqrt(x - 1), x, 1, 3)
    text = str(shifted.expr)
    assert text.count("(x + (-1 * 1))") + text.count("(x + (1 * -1))") == 2, text
    # Everything beyond the order: no term, valuation None.
    none = v.puiseux_series(x**3, x, 0, 2)
    assert none.terms == [] and none.valuation is None and none.ramification == 1
    # A constant: one term at 0.
    const = v.puiseux_series(pool.integer(3) + pool.integer(4), x, 0, 3)
    assert [(q, str(c)) for q, c in const.terms] == [(0, "7")]


def test_refusals():
    pool = v.ExprPool()
    x = pool.symbol("x")
    b, c, d, e = (pool.symbol(n) for n in "bcde")
    no_expansion = "no Puiseux expansion at this point: "
    cases = [
        (v.sin(x), 0, "E-SERIES-002", "puiseux order must be >= 1"),
        (v.log(x), 3, "E-SERIES-005", no_expansion + "the expansion contains a logarithm"),
        (v.sqrt(x) * v.log(x), 3, "E-SERIES-005", no_expansion + "the expansion contains a logarithm"),
        (v.exp(1 / x), 3, "E-SERIES-005", no_expansion + "a function head is applied to something with a pole"),
        (v.sin(1 / x), 3, "E-SERIES-005", no_expansion + "a function head is applied to something with a pole"),
        (x ** pool.rational(1, 9), 2, "E-SERIES-005", no_expansion + "the ramification index exceeds"),
        # A binary float exponent is 6004799503160661/18014398509481984, not 1/3.
        (v.sin(x) ** (1 / 3), 3, "E-SERIES-005", no_expansion + "the ramification index exceeds"),
        (x**x, 3, "E-SERIES-005", no_expansion + "the expression contains a shape"),
        # The residual is 0 at every sample: evaluated, but no rate to see.
        (pool.integer(0), 3, "E-SERIES-006", "a Puiseux expansion was computed and withheld because it could not "
         "be verified: the function and the series were evaluated near the expansion point, but the residual was "
         "zero"),
        (x - x, 3, "E-SERIES-006", "a Puiseux expansion was computed and withheld"),
        # Four free parameters cannot be sampled.
        (v.sqrt(b * c * d * e * x), 2, "E-SERIES-006", "a Puiseux expansion was computed and withheld"),
    ]
    for expr, order, code, start in cases:
        before = hook("expansion_ceilings")
        with pytest.raises(v.SeriesError) as info:
            v.puiseux_series(expr, x, 0, order)
        assert info.value.code == code, (expr, str(info.value))
        assert str(info.value).startswith(f"[{code}] {start}"), str(info.value)
        assert hook("expansion_ceilings") == before
    with pytest.raises(v.SeriesError) as info:
        v.puiseux_series(v.log(x), x, 0, 3)
    assert "Fraction" in info.value.remediation


def test_a_withheld_expansion_claims_only_what_was_sampled():
    # 2/x + x^(-1/3) − 4 + 2x + …: the residual after 2/x is x^(-1/3) − 4 + …,
    # which changes sign near the sampled offsets and measures a rate below
    # −1/3. The expansion is right; a refusal may only report the samples.
    pool = v.ExprPool()
    x = pool.symbol("x")
    X = sp.Symbol("x", positive=True)
    f = x ** pool.rational(-1, 3) - 2 + 2 / (x**2 + x)
    try:
        got = v.puiseux_series(f, x, 0, 1)
    except v.SeriesError as err:
        assert err.code == "E-SERIES-006"
        assert "at the offsets sampled near the point" in str(err), str(err)
    else:
        want = sp.series(X ** sp.Rational(-1, 3) - 2 + 2 / (X**2 + X), X, 0, 1).removeO()
        assert sp.simplify(sum(to_sympy(c) * X ** sp.Rational(q.numerator, q.denominator) for q, c in got.terms) - want) == 0


def test_unreachable_order_budget_and_ceilings():
    pool = v.ExprPool()
    x = pool.symbol("x")
    # Ten nested roots at a high order outgrow the node ceiling.
    deep = x
    for _ in range(10):
        deep = v.sqrt(1 + deep)
    old = hook("expansion_ceilings")  # read first: a call with values returns the new ones
    hook("expansion_ceilings", 12345, 678)
    try:
        with pytest.raises(v.SeriesError) as info:
            v.puiseux_series(deep, x, 0, 60)
        assert info.value.code == "E-SERIES-003"
        assert info.value.remediation == (
            "ask for a lower order, raise the budget, or rewrite the expression so its expansion closes")
        assert hook("expansion_ceilings") == (12345, 678)
        v.puiseux_series(v.sqrt(v.sin(x)), x, 0, 4)
        assert hook("expansion_ceilings") == (12345, 678)
        v.push_budget(max_steps=5)
        try:
            with pytest.raises(v.BudgetExceededError):
                v.puiseux_series(v.sqrt(v.sin(x)), x, 0, 8)
        finally:
            v.pop_budget()
        assert hook("expansion_ceilings") == (12345, 678)
    finally:
        hook("expansion_ceilings", -1 if old[0] is None else old[0], old[1])


def test_arguments_and_pools():
    pool, other = v.ExprPool(), v.ExprPool()
    x, y = pool.symbol("x"), other.symbol("x")
    e = v.sqrt(x)
    for point in [0, fractions.Fraction(1, 2), pool.integer(2), 0.5]:
        v.puiseux_series(e + 1, x, point, 2)
    with pytest.raises(ValueError) as info:
        v.puiseux_series(e, x, 0, 2000000)
    assert str(info.value) == "puiseux order must be at most 1048576 (got 2000000)"
    with pytest.raises(OverflowError):
        v.puiseux_series(e, x, 0, 2**32)
    with pytest.raises(v.SeriesError) as info:  # a negative order is the order error
        v.puiseux_series(e, x, 0, -1)
    assert info.value.code == "E-SERIES-002"
    with pytest.raises(TypeError):
        v.puiseux_series(e, x, 0, "3")
    for args in [(e, x, other.integer(1), 2), (e, y, 0, 2), (v.sqrt(y), x, 0, 2)]:
        with pytest.raises(v.PoolError):
            v.puiseux_series(*args)


def test_cancellation_reaches_the_running_expansion(cancel_soon):
    # The lock is released during the call, so another thread can request
    # the cancellation; every work check reads it.
    pool = v.ExprPool()
    x = pool.symbol("x")
    e = v.sqrt(v.sin(x) + v.sin(x) ** 2) * v.exp(v.sqrt(x))

    cancel_soon(0.05)
    with pytest.raises(v.BudgetExceededError) as info:
        for _ in range(10000):
            v.puiseux_series(e, x, 0, 6)
    assert info.value.code == "E-BUDGET-003"


def test_rational_powers_times_analytic_factors_against_sympy():
    # x^(p/q)·f(x) for f analytic at 0, at low orders too: the residual of a
    # short series may sink below double rounding at once (x^(3/2)·log(1 + x)
    # to order 1 is O(x), with x^(5/2) left), and double rounding of
    # log(1 + h) at tiny h buried the residual of x^(-3/2)·log(1 + x). Every
    # answer is SymPy's series; nothing is refused.
    pool = v.ExprPool()
    x = pool.symbol("x")
    heads = [(lambda: v.log(1 + x), sp.log(1 + X)), (lambda: v.sin(x), sp.sin(X)), (lambda: v.exp(x), sp.exp(X)),
             (lambda: 1 / (1 - x), 1 / (1 - X)), (lambda: v.cos(x) - 1, sp.cos(X) - 1)]
    exponents = [(1, 2), (3, 2), (-1, 2), (1, 3), (2, 3), (-3, 2), (5, 2), (-1, 3), (4, 3)]
    for p, q in exponents:
        for ours, theirs in heads:
            for order in (1, 2, 3, 4):
                f = x ** pool.rational(p, q) * ours()
                want = {k: c for k, c in sympy_terms(X ** sp.Rational(p, q) * theirs, 0, order).items() if k < order}
                got = our_terms(v.puiseux_series(f, x, 0, order))
                assert set(got) == set(want), (p, q, theirs, order, got, want)
                assert all(sp.simplify(got[k] - want[k]) == 0 for k in got), (p, q, theirs, order)


def test_roots_of_binomials_against_sympy():
    # (x^a + c·x^b)^r for a < b at orders 1 to 4: the base may show no term at
    # the first order asked ((x^3 + x^4)^(1/3) to order 2 read x^3 + O(x^(10/3))
    # and was withheld as out of work); nothing is refused.
    import random

    rng = random.Random(5303)
    pool = v.ExprPool()
    x = pool.symbol("x")
    for _ in range(40):
        a = rng.randint(1, 3)
        b = a + rng.randint(1, 2)
        c = rng.choice([1, -2, 3])
        p, q = rng.choice([(1, 2), (1, 3), (2, 3), (3, 2), (-1, 2), (5, 3)])
        order = rng.randint(1, 4)
        f = (x**a + c * x**b) ** pool.rational(p, q)
        want = {k: w for k, w in sympy_terms((X**a + c * X**b) ** sp.Rational(p, q), 0, order).items() if k < order}
        got = our_terms(v.puiseux_series(f, x, 0, order))
        assert set(got) == set(want), (a, b, c, p, q, order, got, want)
        assert all(sp.simplify(got[k] - want[k]) == 0 for k in got), (a, b, c, p, q, order)
