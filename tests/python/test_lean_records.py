"""Lean certificates of the engine records of DerivedResult: integrals,
Gosper sums, the factorial product and limits.

Every emitted file is read back: the identity it states, parsed into SymPy
by a small reader of the printed Lean terms, must hold (SymPy simplifies
the difference to zero, or computes the same limit)."""
import random

import pytest
import sympy

import limit_cases
import vantorel as v
from lean_reader import (antiderivative_identity, integral_identity, limit_identity, product_identity,
                         sum_identity)
from oracles import surface_probe

probe = surface_probe()


@pytest.fixture
def pool():
    return v.ExprPool()


def sound(text):
    assert "sorry" not in text and "admit" not in text
    for opening, closing in ("()", "{}", "[]"):
        depth = 0
        for c in text:
            depth += (c == opening) - (c == closing)
            assert depth >= 0
        assert depth == 0
    return text


def zero(e):
    return sympy.simplify(e) == 0


def check(result):
    """The certificate of `result`: "" or a sound file stating a true
    identity. Returns the text."""
    text = v.to_lean(result)
    assert text == v.to_lean(result)  # deterministic
    assert result.certificate == (text or None)
    if not text:
        return text
    sound(text)
    if "Filter.Tendsto" in text:
        f, x, point, value = limit_identity(text)
        # The punctured neighbourhood of 0 is two-sided.
        assert sympy.limit(f, x, point, "+-" if point == 0 else "-") == value, text
    elif "∏ k" in text:
        term, k, lo, hi, value = product_identity(text)
        assert zero(sympy.product(term, (k, lo, hi)) - value), text
    elif "open Finset" in text:
        parts = sum_identity(text)
        if len(parts) == 5:
            F, k, lo, hi, value = parts
            assert zero(sympy.summation(F, (k, lo, hi)) - value), text
        else:
            lhs, rhs, _ = parts
            assert zero(lhs - rhs), text
    elif "certified via the FTC derivative relation" in text:
        f, x, F = antiderivative_identity(text)
        assert zero(sympy.diff(F, x) - f), text
    else:
        f, x, lo, hi, value = integral_identity(text)
        assert zero(sympy.integrate(f, (x, lo, hi)) - value), text
    return text


# ---- random families against SymPy -------------------------------------------------

def random_integrand(rng, pool, x):
    pick = rng.randrange(6)
    c = pool.integer(rng.choice([1, 2, 3, -2, 5]))
    if pick == 0:
        return c * x ** rng.randint(1, 6)
    if pick == 1:
        return c * v.cos(x)
    if pick == 2:
        return v.sin(rng.randint(2, 4) * x + rng.randint(0, 3))
    if pick == 3:
        return c * v.exp(x)
    if pick == 4:
        return 1 / (1 + x ** 2)
    return x


def test_integrals_state_true_identities(pool):
    rng = random.Random(100)
    x = pool.symbol("x")
    emitted = {"indefinite": 0, "definite": 0}
    for _ in range(40):
        f = pool.add([random_integrand(rng, pool, x) for _ in range(rng.randint(1, 3))])
        if check(v.integrate(f, x)):
            emitted["indefinite"] += 1
        lo = rng.randint(-2, 1)
        r = v.integrate_definite(f, x, pool.integer(lo), pool.integer(lo + rng.randint(1, 3)))
        if check(r):
            emitted["definite"] += 1
    for lo, hi in [(1, 2), (1, 5), (2, 3)]:
        text = check(v.integrate_definite(v.log(x), x, pool.integer(lo), pool.integer(hi)))
        assert "Real.log" in text and "(Set.not_mem_uIcc_of_lt ha hb)" in text
    assert emitted["indefinite"] >= 10 and emitted["definite"] >= 20, emitted


def test_integral_refusals(pool):
    x, b = pool.symbol("x"), pool.symbol("b")
    inf = pool.pos_infinity()
    assert check(v.integrate(x, x)).count("-- ∫ (x : ℝ) dx = ") == 1
    for r in [v.integrate_definite(v.log(x), x, pool.integer(1), b),
              v.integrate_definite(v.exp(-x), x, pool.integer(0), inf)]:
        assert check(r) == "" and r.certificate_status["reason"] == "withheld_integration_shape"
    # ∫₀¹ log x: a hand-built record, since the integrator's result has no
    # finite antiderivative at 0 to quote.
    r = probe.derived(pool.integer(-1), [], ("definite", [v.log(x), x, pool.integer(0), pool.integer(1)]))
    assert v.to_lean(r) == "" and r.certificate is None
    # A certificate states the result's own value: a wrong one has none.
    record = ("definite", [v.cos(x), x, pool.integer(0), pool.integer(1)])
    assert check(probe.derived(v.sin(pool.integer(1)), [], record))
    wrong = probe.derived(pool.integer(1), [], record)
    assert v.to_lean(wrong) == "" and wrong.certificate_status["reason"] == "withheld_integration_shape"


def test_sums_and_products_state_true_identities(pool):
    rng = random.Random(101)
    k, n = pool.symbol("k"), pool.symbol("n")
    emitted = 0
    for _ in range(25):
        pick = rng.randrange(3)
        if pick == 0:
            term = pool.add([rng.randint(-3, 3) * k ** d for d in range(rng.randint(1, 4))] + [k])
        elif pick == 1:
            term = rng.choice([1, 2, 3]) * pool.integer(rng.choice([2, -3, 5])) ** k
        else:
            term = 1 / (k * (k + rng.randint(1, 2)))
        lo = rng.randint(1, 3)
        for r in (v.sum_indefinite(term, k), v.sum_definite(term, k, pool.integer(lo), n),
                  v.sum_definite(term, k, pool.integer(lo), pool.integer(lo + rng.randint(0, 7)))):
            emitted += bool(check(r))
    assert emitted >= 30
    for hi in (pool.integer(1), pool.integer(7), n):
        text = check(v.product_definite(k, k, pool.integer(1), hi))
        assert "prod_Ico_id_eq_factorial" in text
    from_zero = probe.derived(pool.integer(0), [], ("product", [k, k, pool.integer(0), pool.integer(5)]))
    for r in (v.product_definite(k, k, pool.integer(2), pool.integer(5)), from_zero):
        assert check(r) == "" and r.certificate_status["reason"] == "withheld_product_shape"
    assert check(v.product_definite(k ** 2, k, pool.integer(1), n)) == ""


def test_limits_state_true_identities(pool):
    x = pool.symbol("x")
    inf, zero_ = pool.pos_infinity(), pool.integer(0)
    cases = [
        (x ** 3 * v.exp(-x), inf, "tendsto_pow_mul_exp_neg_atTop_nhds_zero 3"),
        (x * v.exp(-x), inf, "tendsto_pow_mul_exp_neg_atTop_nhds_zero 1"),
        (v.exp(-x), inf, "tendsto_exp_neg_atTop_nhds_zero"),
        (x ** 4, inf, "tendsto_pow_atTop (Nat.succ_ne_zero 3)"),
        (x, inf, "tendsto_id"),
        (v.exp(x), inf, "tendsto_exp_atTop"),
        (1 / x, inf, "tendsto_inv_atTop_zero"),
        (v.sin(x) / x, zero_, "lim_{x→0}"),
        ((1 + 2 / x) ** x, inf, "tendsto_one_plus_div_rpow_exp (2 : ℝ)"),
        ((1 - 3 / x) ** x, inf, "tendsto_one_plus_div_rpow_exp (-3 : ℝ)"),
    ]
    for f, point, part in cases:
        assert part in check(v.limit(f, x, point)), part
    # Outside the catalogue, or at a point the row does not prove: "" even
    # with a log that has steps.
    for f, point in [(x ** 65 * v.exp(-x), inf), (x ** 2 + 1, pool.integer(1)), (1 / x, -inf),
                     (v.cos(x), zero_)]:
        r = v.limit(f, x, point)
        assert check(r) == "" and r.certificate_status["reason"] == "withheld_tendsto_shape"
    # The limit table of the limit tests: whatever is emitted is true.
    emitted = 0
    for e, point, side, _ in limit_cases.cases(pool, x):
        try:
            r = v.limit(e, x, point, side)
        except v.VantorelError:
            continue
        emitted += bool(check(r))
    assert emitted >= 3
    other_value = probe.derived(pool.integer(1), [], ("limit", [x, x, inf]))
    assert v.to_lean(other_value) == "" and other_value.certificate is None
    logged = probe.derived(pool.integer(2), [("mul_one", x * 1, x, [])], ("limit", [x * 2, x, pool.integer(2)]))
    assert v.to_lean(logged) == "" and logged.certificate_status["reason"] == "withheld_tendsto_shape"


# ---- dispatch --------------------------------------------------------------------------

def test_the_first_record_decides_in_both_getters(pool):
    x, k = pool.symbol("x"), pool.symbol("k")
    inf = pool.pos_infinity()
    good_limit = ("limit", [x, x, inf])
    bad_limit = ("limit", [x, x, pool.integer(3)])
    good_product = ("product", [k, k, pool.integer(1), pool.integer(5)])
    bad_integration = ("integration", [v.log(x) * x, x])
    bad_sum = ("gosper", [pool.symbol("a") ** k, k])
    cases = [
        # records, value, reason
        ([good_limit, bad_sum], inf, "emitted"),
        ([bad_sum, good_limit], inf, "emitted"),  # the order of setting does not matter
        ([bad_limit, good_product], pool.integer(120), "withheld_tendsto_shape"),
        ([good_limit, bad_integration], inf, "withheld_integration_shape"),
        ([good_product, bad_sum], pool.integer(120), "withheld_gosper_shape"),
    ]
    for records, value, reason in cases:
        r = probe.derived(value, [], records)
        status = r.certificate_status
        assert status["reason"] == reason and status["certifiable"] == (r.certificate is not None)
        assert (v.to_lean(r) or None) == r.certificate
        if reason == "emitted":
            assert "tendsto_id" in r.certificate


def test_definite_gosper_record_from_the_probe(pool):
    k = pool.symbol("k")
    r = probe.derived(pool.integer(52), [], ("gosper", [k, k, pool.integer(3), pool.integer(10)]))
    assert "Icc (3 : ℕ) 10" in check(r)
    wrong = probe.derived(pool.integer(51), [], ("gosper", [k, k, pool.integer(3), pool.integer(10)]))
    assert check(wrong) == "" and wrong.certificate_status["reason"] == "withheld_gosper_shape"


def test_names_that_are_no_lean_identifiers_withhold(pool):
    for name in ["x y", "fun", "a)"]:
        s = pool.symbol(name)
        one = pool.integer(1)
        results = [
            v.integrate(v.cos(s), s),
            v.integrate_definite(v.cos(s), s, pool.integer(0), one),
            v.integrate_definite(v.log(pool.symbol("x")), pool.symbol("x"), s, s),
            v.sum_definite(pool.symbol("k"), pool.symbol("k"), one, s),
            v.product_definite(pool.symbol("k"), pool.symbol("k"), one, s),
            v.limit(s, s, pool.pos_infinity()),
        ]
        for r in results:
            assert v.to_lean(r) == "" and r.certificate is None, (name, r)


# ---- runtime -------------------------------------------------------------------------

def test_rebuilding_a_sum_raises_the_budget_stop(pool):
    k = pool.symbol("k")
    r = v.sum_indefinite(pool.add([i * k ** i for i in range(1, 13)]), k)
    assert check(r)
    for read in (lambda: v.to_lean(r), lambda: r.certificate, lambda: r.certificate_status):
        with pytest.raises(v.BudgetExceededError) as info:
            with v.context(max_steps=10):
                read()
        assert info.value.code == "E-BUDGET-002"


def test_record_depth(pool):
    x = pool.symbol("x")
    deep = x
    for _ in range(2048):
        deep = v.sin(deep)
    r = probe.derived(x, [], ("limit", [deep, x, pool.integer(0)]))
    with pytest.raises(v.DepthLimitError):
        v.to_lean(r)
    assert r.certificate is None  # the getters never raise it
