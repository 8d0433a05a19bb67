"""The simplification variants against SymPy and mpmath: expansion with its
cap, trigonometric and log/exp identities, user rules, the Pauli and
Clifford tables; the parallel schedules against simplify, the strategy at
pinned pool sizes, and stops by cancellation from another thread."""
import os
import random
import subprocess
import sys
import threading
import time

import mpmath
import pytest
import sympy

import vantorel
from vantorel import Assumptions, ExprPool
from oracles import to_sympy

MIXED = ("expressions belong to different ExprPool instances; combine only symbols and values "
         "created from the same pool")
hook = vantorel.vantorel._frame_test_hook
default = vantorel.simplify


@pytest.fixture
def pool():
    return ExprPool()


@pytest.fixture
def xyz(pool):
    return pool.symbol("x"), pool.symbol("y"), pool.symbol("z")


def rules_of(result):
    return [s["rule"] for s in result.to_dict()["steps"]]


def numerically_equal(a, b, symbols, trials=5, positive=False):
    """a and b agree at random points (mpmath, 30 digits)."""
    sa, sb = to_sympy(a), to_sympy(b)
    names = [sympy.Symbol(str(s)) for s in symbols]
    fa = sympy.lambdify(names, sa, "mpmath")
    fb = sympy.lambdify(names, sb, "mpmath")
    rng = random.Random(1234)
    with mpmath.workdps(30):
        for _ in range(trials):
            pt = [mpmath.mpf(rng.uniform(0.1 if positive else -2, 2)) for _ in names]
            va, vb = fa(*pt), fb(*pt)
            if abs(va - vb) > mpmath.mpf(10) ** -20 * (1 + abs(va)):
                return False
    return True


# ---- expansion ---------------------------------------------------------------------

def random_polynomial(pool, rng, syms, depth):
    if depth == 0 or rng.random() < 0.25:
        return rng.choice(syms) if rng.random() < 0.7 else pool.integer(rng.randint(-3, 3))
    op = rng.randrange(3)
    if op == 0:
        return random_polynomial(pool, rng, syms, depth - 1) + random_polynomial(pool, rng, syms, depth - 1)
    if op == 1:
        return random_polynomial(pool, rng, syms, depth - 1) * random_polynomial(pool, rng, syms, depth - 1)
    return random_polynomial(pool, rng, syms, depth - 1) ** rng.randint(2, 3)


def test_expanded_matches_sympy_expand(pool, xyz):
    rng = random.Random(7)
    for _ in range(25):
        e = random_polynomial(pool, rng, list(xyz), 4)
        r = vantorel.simplify_expanded(e)
        got = to_sympy(r.value)
        assert sympy.expand(got - sympy.expand(to_sympy(e))) == 0, (e, r.value)
        # Fully expanded: SymPy finds nothing left to multiply out.
        assert sympy.expand(got) == got, r.value


@pytest.mark.parametrize("n", [2, 5, 12])
def test_binomial_and_multinomial_coefficients(pool, xyz, n):
    x, y, z = xyz
    r = vantorel.simplify_expanded((x + 1) ** n)
    assert sympy.Poly(to_sympy(r.value), sympy.Symbol("x")).all_coeffs() == \
        [sympy.binomial(n, k) for k in range(n + 1)]
    m = vantorel.simplify_expanded((x + y + z) ** 4)
    assert sympy.expand(to_sympy(m.value) - sympy.expand(to_sympy((x + y + z) ** 4))) == 0
    assert "expand_pow_limit_reached" not in rules_of(m)


def test_expansion_cap_and_its_note(pool, xyz):
    x, y, z = xyz
    # 2^13 and 3^8 products exceed the cap of 4,096: left alone, noted last.
    for e in [(x + y) ** 13, (x + y + z) ** 8]:
        r = vantorel.simplify_expanded(e)
        assert rules_of(r)[-1] == "expand_pow_limit_reached"
        last = r.to_dict()["steps"][-1]
        assert last["before"] == last["after"]
    # The same cap for every exponent: a 1,000-term sum to the 4th power is
    # refused at once (10^12 products) instead of exhausting memory.
    big = pool.add([pool.symbol(f"t{i}") for i in range(1000)])
    with vantorel.context(max_steps=100_000):
        r = vantorel.simplify_expanded(big ** 4)
    assert rules_of(r) == ["expand_pow_limit_reached"]
    assert r.value == big ** 4


# ---- trigonometric and log/exp forms ---------------------------------------------------

def trig_cases(pool, x, y):
    s, c = vantorel.sin, vantorel.cos
    return [
        s(x) ** 2 + c(x) ** 2,
        3 * s(y) ** 2 + 3 * c(y) ** 2 + x,
        2 * s(x) * c(x),
        c(x) ** 2 - s(x) ** 2 + y,
        s(x) * c(y) - c(x) * s(y),
        c(x) * c(y) + s(x) * s(y),
        vantorel.cosh(x) ** 2 - vantorel.sinh(x) ** 2,
        vantorel.tan(x) * c(x),
        s(-1 * x) + s(x),
        c(-1 * x * y),
    ]


def test_trig_identities_against_trigsimp_and_mpmath(pool, xyz):
    x, y, _ = xyz
    for e in trig_cases(pool, x, y):
        r = vantorel.simplify_trig(e)
        assert numerically_equal(e, r.value, [x, y]), (e, r.value)
        assert sympy.simplify(to_sympy(r.value) - sympy.trigsimp(to_sympy(e))) == 0, (e, r.value)
        # Nothing here is left longer than SymPy's own form.
        assert sympy.count_ops(to_sympy(r.value)) <= sympy.count_ops(sympy.trigsimp(to_sympy(e))) + 2


def test_trig_sums_pair_every_term_at_once(pool, xyz):
    # 1,500 sin²+cos² pairs and 1,500 cosh²−sinh² pairs: more than the
    # 1,000 rewrites a node may take one pair at a time. A lonely sin² term
    # made after the pairs stays as it is.
    x, y, z = xyz
    s, c, sh, ch = vantorel.sin, vantorel.cos, vantorel.sinh, vantorel.cosh
    ts = [pool.symbol(f"t{i}") for i in range(1500)]
    terms = []
    for i, t in enumerate(ts):
        k = i % 3 + 1
        terms += [k * s(t) ** 2, k * c(t) ** 2, x * ch(t) ** 2, -1 * x * sh(t) ** 2]
    terms.append(y * s(z) ** 2)
    e = pool.add(terms)
    r = vantorel.simplify_trig(e)
    assert "rewrite_limit_reached" not in rules_of(r)
    text = str(r.value)
    assert "cos" not in text and "sinh" not in text and "sin(z)" in text
    rng = random.Random(3)
    point = {v: rng.uniform(-1, 1) for v in ts + [x, y, z]}
    want = vantorel.eval_expr(e, point)
    assert vantorel.eval_expr(r.value, point) == pytest.approx(want, rel=1e-9)


def test_angle_rules_pair_every_term_at_once(pool, xyz):
    # cos²−sin², sin·cos−cos·sin and cos·cos+sin·sin over 1,100 angles each.
    x, y, _ = xyz
    s, c = vantorel.sin, vantorel.cos
    ts = [pool.symbol(f"t{i}") for i in range(1100)]
    us = [pool.symbol(f"u{i}") for i in range(1100)]
    cases = [
        ([c(t) ** 2 for t in ts] + [-1 * s(t) ** 2 for t in ts], "cos((t"),
        ([y * s(t) * c(u) for t, u in zip(ts, us)] + [-1 * y * c(t) * s(u) for t, u in zip(ts, us)],
         "sin((t"),
        ([c(t) * c(u) for t, u in zip(ts, us)] + [s(u) * s(t) for t, u in zip(ts, us)], "cos((t"),
    ]
    rng = random.Random(5)
    point = {v: rng.uniform(-1, 1) for v in ts + us + [x, y]}
    for terms, shape in cases:
        e = pool.add(terms)
        r = vantorel.simplify_trig(e)
        assert "rewrite_limit_reached" not in rules_of(r)
        text = str(r.value)
        assert text.count(shape) == 1100, text[:200]
        assert vantorel.eval_expr(r.value, point) == pytest.approx(vantorel.eval_expr(e, point), rel=1e-9)


def test_trig_normal_form(pool, xyz):
    x, y, _ = xyz
    s, c = vantorel.sin, vantorel.cos
    assert vantorel.simplify_trig_normal_form((s(x) + c(x)) ** 2 - 2 * s(x) * c(x)).value == pool.integer(1)
    e = s(x) ** 2 * s(y) ** 2 + c(x) ** 2 * s(y) ** 2 + c(y) ** 2
    r = vantorel.simplify_trig_normal_form(e)
    assert r.value == pool.integer(1)
    assert "pythagorean_multi_angle" in rules_of(r)


def test_log_exp_against_expand_log(pool):
    x = pool.symbol("x")
    a, b = pool.symbol("a"), pool.symbol("b")
    zero = pool.integer(0)
    # Unconditional rules.
    assert vantorel.simplify_log_exp(vantorel.log(vantorel.exp(x + 2))).value == x + 2
    e = vantorel.exp(a) * vantorel.exp(b) * vantorel.exp(x) ** 3
    r = vantorel.simplify_log_exp(e)
    assert sympy.simplify(to_sympy(r.value) - sympy.exp(sympy.Symbol("a") + sympy.Symbol("b") +
                                                          3 * sympy.Symbol("x"))) == 0
    assert numerically_equal(e, r.value, [a, b, x])
    # A complex exponent stays.
    w = pool.symbol("w", "complex")
    assert vantorel.simplify_log_exp(vantorel.log(vantorel.exp(w))).value == vantorel.log(vantorel.exp(w))
    # Under assumptions the conditional identities apply, as expand_log does
    # for positive symbols.
    ctx = Assumptions(pool)
    ctx.refine(pool.gt(a, zero))
    ctx.refine(pool.gt(b, zero))
    e = vantorel.log(a * b ** 2)
    r = vantorel.simplify_log_exp(e, ctx)
    sa, sb = sympy.symbols("a b", positive=True)
    want = sympy.expand_log(sympy.log(sa * sb ** 2))
    got = to_sympy(r.value, {"a": sa, "b": sb})
    assert sympy.simplify(got - want) == 0, r.value
    assert numerically_equal(e, r.value, [a, b], positive=True)
    assert vantorel.simplify_log_exp(e, None).value == vantorel.simplify_log_exp(e).value


def test_log_exp_argument_rules(pool):
    other = ExprPool()
    x = pool.symbol("x")
    with pytest.raises(vantorel.PoolError, match=MIXED):
        vantorel.simplify_log_exp(x, Assumptions(other))
    with pytest.raises(TypeError, match="assumptions"):
        vantorel.simplify_log_exp(x, 3)
    with pytest.raises(TypeError, match="expr"):
        vantorel.simplify_log_exp(3)
    # The plain depth check: deep expressions are refused here only.
    deep = x
    for _ in range(2100):
        deep = vantorel.sin(deep)
    with pytest.raises(vantorel.DepthLimitError) as info:
        vantorel.simplify_log_exp(deep)
    assert info.value.code == "E-DEPTH-001"
    assert vantorel.simplify_trig(deep).value == deep


def test_collect_like_terms_is_simplify(pool, xyz):
    x, y, _ = xyz
    e = x + 2 * x + y * y + 0
    a, b = vantorel.collect_like_terms(e), vantorel.simplify(e)
    assert a.value == b.value and rules_of(a) == rules_of(b)


# ---- user rules ------------------------------------------------------------------------

def test_make_rule_and_simplify_with(pool, xyz):
    x, y, _ = xyz
    a = pool.symbol("a")
    rule = vantorel.make_rule(vantorel.sin(a) ** 2, 1 - vantorel.cos(a) ** 2)
    assert type(rule).__name__ == "RewriteRule"
    r = vantorel.simplify_with(vantorel.sin(x + 1) ** 2, [rule])
    assert r.value == 1 - vantorel.cos(x + 1) ** 2
    assert rules_of(r) == ["pattern_rule"]
    # Rules are tried in list order; a tuple works as well.
    f = lambda e: pool.func("f", [e])
    g = lambda e: pool.func("g", [e])
    r = vantorel.simplify_with(f(f(x)), (vantorel.make_rule(f(a), g(a)), vantorel.make_rule(g(a), a)))
    assert r.value == x
    empty = vantorel.simplify_with(x + y, [])
    assert empty.value == x + y and rules_of(empty) == []
    same = vantorel.simplify_with(f(x), [vantorel.make_rule(f(a), f(a))])
    assert same.value == f(x) and rules_of(same) == []


def test_simplify_with_argument_rules(pool, xyz):
    x, _, _ = xyz
    rule = vantorel.make_rule(x, x)
    with pytest.raises(TypeError, match="rules"):
        vantorel.simplify_with(x, "abc")
    with pytest.raises(TypeError, match="rules"):
        vantorel.simplify_with(x, [rule, 3])
    with pytest.raises(TypeError, match="rules"):
        vantorel.simplify_with(x, 5)
    with pytest.raises(TypeError, match="No constructor defined"):
        vantorel.RewriteRule()
    other = ExprPool()
    ox = other.symbol("x")
    # A rule's ids mean nothing in another pool: refused, not misread.
    with pytest.raises(vantorel.PoolError, match=MIXED):
        vantorel.simplify_with(ox, [rule])
    with pytest.raises(vantorel.PoolError, match=MIXED):
        vantorel.make_rule(x, ox)


# ---- operator algebras ---------------------------------------------------------------

def test_pauli_table_uses_the_pools_imaginary_unit(pool):
    s = {n: pool.symbol(n, "complex", commutative=False) for n in ("sx", "sy", "sz")}
    i = pool.imaginary_unit()
    table = {("sx", "sy"): (1, "sz"), ("sy", "sz"): (1, "sx"), ("sz", "sx"): (1, "sy"),
             ("sy", "sx"): (-1, "sz"), ("sz", "sy"): (-1, "sx"), ("sx", "sz"): (-1, "sy")}
    for (a, b), (sign, c) in table.items():
        r = vantorel.simplify_pauli(s[a] * s[b])
        want = pool.mul([i, s[c]]) if sign > 0 else pool.mul([pool.integer(-1), i, s[c]])
        assert r.value == want, (a, b, r.value)
        assert "pauli_algebra" in rules_of(r)
    for n in s:
        assert vantorel.simplify_pauli(s[n] * s[n]).value == pool.integer(1)
    # The unit is the pool's I: the results combine with it.
    assert vantorel.simplify_pauli(s["sx"] * s["sy"] - i * s["sz"]).value == pool.integer(0)


def test_clifford_table(pool):
    e1 = pool.symbol("cliff_e1", commutative=False)
    e2 = pool.symbol("cliff_e2", commutative=False)
    assert vantorel.simplify_clifford_orthogonal(e1 * e1).value == pool.integer(1)
    r = vantorel.simplify_clifford_orthogonal(e1 * e2)
    assert r.value == default(-1 * (e2 * e1)).value
    assert vantorel.simplify_clifford_orthogonal(e2 * e1).value == e2 * e1


# ---- parallel schedules --------------------------------------------------------------------

@pytest.fixture(params=[1, 2, 8])
def arena(request):
    assert hook("arena_threads", request.param) == request.param
    yield request.param
    hook("arena_threads", 0)
    vantorel.clear_cancel()


def random_expr(pool, rng, syms, depth):
    if depth == 0 or rng.random() < 0.2:
        return rng.choice(syms) if rng.random() < 0.7 else pool.integer(rng.randint(-1, 3))
    k = rng.randrange(5)
    kids = [random_expr(pool, rng, syms, depth - 1) for _ in range(rng.randint(2, 5))]
    if k == 0:
        return sum(kids[1:], kids[0])
    if k == 1:
        out = kids[0]
        for c in kids[1:]:
            out = out * c
        return out
    if k == 2:
        return kids[0] ** rng.randint(0, 3)
    if k == 3:
        return rng.choice([vantorel.sin, vantorel.exp, vantorel.log])(kids[0])
    return kids[0] + 0


def test_schedules_agree_with_simplify(pool, xyz, arena):
    rng = random.Random(arena)
    syms = list(xyz) + [pool.symbol("p", "positive")]
    for _ in range(20):
        e = random_expr(pool, rng, syms, 5)
        want = default(e).value
        for f in (vantorel.simplify_par, vantorel.simplify_redex, vantorel.simplify_auto):
            assert f(e).value == want, (f.__name__, e)
    # Wide sums and deep chains.
    wide = pool.add([pool.symbol(f"w{i % 500}") * (i % 7) + 0 for i in range(5000)])
    deep = xyz[0]
    # Deep enough for stack segments; the results' step texts grow with the
    # square of the depth, so not deeper.
    for _ in range(1000):
        deep = pool.func("g", [deep + 0])
    for e in (wide, deep):
        want = default(e).value
        assert vantorel.simplify_par(e).value == want
        assert vantorel.simplify_redex(e).value == want
        assert vantorel.simplify_auto(e).value == want


def test_strategy_at_pinned_sizes(pool, xyz):
    x = xyz[0]
    wide = pool.add([pool.symbol(f"s{i}") for i in range(1000)])
    chain = x
    for _ in range(100):
        chain = vantorel.sin(chain)
    try:
        hook("arena_threads", 2)
        assert {vantorel.simplify_strategy(e) for e in (wide, chain, x)} == {"level_scheduled"}
        hook("arena_threads", 8)
        assert vantorel.simplify_strategy(wide) == "fork_join"
        assert vantorel.simplify_strategy(chain) == "level_scheduled"
        assert vantorel.simplify_strategy(x) == "level_scheduled"
    finally:
        hook("arena_threads", 0)


def test_schedules_release_the_lock_and_stop_on_cancel(pool, arena):
    deep = pool.symbol("x")
    for _ in range(20000):
        deep = pool.func("g", [deep + 0])
    for f in (vantorel.simplify_par, vantorel.simplify_redex):
        ticks = []

        def cancel_later():
            # Runs while the schedule holds no interpreter lock.
            time.sleep(0.01)
            ticks.append(vantorel.is_cancelled())
            vantorel.request_cancel()

        t = threading.Thread(target=cancel_later)
        t.start()
        with pytest.raises(vantorel.BudgetExceededError) as info:
            # A fast run can finish before the other thread cancels: repeat
            # while it has not, then once more, when the call must stop.
            while t.is_alive():
                f(deep)
            f(deep)
        t.join()
        vantorel.clear_cancel()
        assert info.value.code == "E-BUDGET-003"
        assert ticks == [False]


def test_schedule_argument_and_depth_rules(pool):
    for f in (vantorel.simplify_par, vantorel.simplify_redex, vantorel.simplify_auto,
              vantorel.simplify_strategy, vantorel.simplify_expanded, vantorel.simplify_pauli):
        with pytest.raises(TypeError, match="expr"):
            f(1)
    p = pool.symbol("p", "positive")
    deep = p
    for _ in range(2100):
        deep = vantorel.sin(deep)
    for f in (vantorel.simplify_par, vantorel.simplify_strategy, vantorel.simplify_trig):
        with pytest.raises(vantorel.DepthLimitError):
            f(deep)


def test_pool_size_is_read_once_from_the_environment():
    code = ("import vantorel as v; h = v.vantorel._frame_test_hook; p = v.ExprPool(); "
            "w = p.add([p.symbol(f's{i}') for i in range(100)]); "
            "print(h('arena_threads', 0), v.simplify_strategy(w))")
    for threads, strategy in (("8", "fork_join"), ("3", "level_scheduled")):
        env = dict(os.environ, VANTOREL_THREADS=threads, VANTOREL_TEST_HOOKS="1")
        out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                             check=True).stdout.split()
        assert out == [threads, strategy]
