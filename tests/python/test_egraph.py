"""The e-graph route from Python: EgraphConfig (defaults, keywords, checks,
immutability), simplify_egraph and simplify_egraph_with (values, logs, node
limit, depth check, argument errors), and results checked against SymPy."""
import random
import threading

import pytest

import vantorel as v

try:
    import sympy
    from oracles import to_sympy
except ImportError:  # only the oracle test needs it
    sympy = None

FIELDS = ("shrink_iters", "explore_iters", "const_fold_iters", "node_limit", "iter_limit",
          "include_trig_rules", "include_log_exp_rules", "disjoint_schedule")
DEFAULTS = (5, 3, 3, None, None, True, True, True)


def fields(c):
    return tuple(getattr(c, f) for f in FIELDS)


# ---- EgraphConfig ----------------------------------------------------------------------

def test_defaults():
    c = v.EgraphConfig()
    assert fields(c) == DEFAULTS
    assert all(type(getattr(c, f)) is int for f in FIELDS[:3])
    assert all(type(getattr(c, f)) is bool for f in FIELDS[5:])


def test_positional_and_keyword_arguments():
    assert fields(v.EgraphConfig(7)) == (7,) + DEFAULTS[1:]
    every = (1, 2, 0, 10, 2**64 - 1, False, False, False)
    assert fields(v.EgraphConfig(*every)) == every
    assert fields(v.EgraphConfig(**dict(zip(FIELDS, every)))) == every
    c = v.EgraphConfig(2, node_limit=0, disjoint_schedule=False)
    assert fields(c) == (2, 3, 3, 0, None, True, True, False)
    # Objects with __index__ count as integers; None keeps an optional absent.
    class Three:
        def __index__(self):
            return 3
    assert v.EgraphConfig(Three(), iter_limit=Three(), node_limit=None).iter_limit == 3


@pytest.mark.parametrize("kwargs, error, name", [
    ({"node_limit": -1}, OverflowError, None),
    ({"shrink_iters": 2**64}, OverflowError, None),
    ({"explore_iters": -5}, OverflowError, None),
    ({"node_limit": "3"}, TypeError, "node_limit"),
    ({"iter_limit": 1.5}, TypeError, "iter_limit"),
    ({"const_fold_iters": None}, TypeError, "const_fold_iters"),
    ({"include_trig_rules": 1}, TypeError, "include_trig_rules"),
    ({"include_log_exp_rules": None}, TypeError, "include_log_exp_rules"),
    ({"disjoint_schedule": "yes"}, TypeError, "disjoint_schedule"),
])
def test_invalid_arguments(kwargs, error, name):
    with pytest.raises(error) as info:
        v.EgraphConfig(**kwargs)
    assert type(info.value) is error
    if name:
        assert f"'{name}'" in str(info.value)


def test_first_failing_argument_is_reported():
    with pytest.raises(TypeError, match="'explore_iters'"):
        v.EgraphConfig(1, "x", "y")
    with pytest.raises(TypeError, match="unexpected keyword"):
        v.EgraphConfig(no_such=1)
    with pytest.raises(TypeError, match="takes from 0 to 8 positional arguments but 9 were given"):
        v.EgraphConfig(1, 2, 3, 4, 5, 6, 7, 8, 9)


def test_numpy_booleans_are_accepted():
    np = pytest.importorskip("numpy")
    c = v.EgraphConfig(include_trig_rules=np.bool_(False), disjoint_schedule=np.bool_(True))
    assert c.include_trig_rules is False and c.disjoint_schedule is True


def test_config_is_read_only():
    c = v.EgraphConfig()
    for f in FIELDS:
        with pytest.raises(AttributeError):
            setattr(c, f, getattr(c, f))
    assert fields(c) == DEFAULTS


# ---- the functions -----------------------------------------------------------------------

@pytest.fixture
def pool():
    return v.ExprPool()


def test_like_terms(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    e = pool.add([pool.mul([pool.integer(3), x]), pool.mul([pool.integer(2), x]), y])
    r = v.simplify_egraph(e)
    assert isinstance(r, v.DerivedResult)
    assert r.value == pool.add([y, pool.mul([pool.integer(5), x])])
    assert [(s["rule"], s["before"], s["after"]) for s in r.steps] == [
        ("egraph_simplify", str(e), str(r.value))]


def test_unchanged_input_has_an_empty_log(pool):
    x = pool.symbol("x")
    for e in (x, pool.func("tan", [x])):
        r = v.simplify_egraph(e)
        assert r.value == e and r.steps == []


def test_trig_rules_follow_the_config(pool):
    x = pool.symbol("x")
    two = pool.integer(2)
    e = pool.add([pool.func("sin", [x]).pow_expr(two), pool.func("cos", [x]).pow_expr(two)])
    assert v.simplify_egraph(e).value == pool.integer(1)
    for disjoint in (True, False):
        on = v.EgraphConfig(disjoint_schedule=disjoint)
        off = v.EgraphConfig(include_trig_rules=False, disjoint_schedule=disjoint)
        assert v.simplify_egraph_with(e, on).value == pool.integer(1)
        r = v.simplify_egraph_with(e, off)
        assert r.value == e and r.steps == []


def test_node_limit(pool):
    x, y, z = (pool.symbol(n) for n in "xyz")
    e = pool.add([x, y, z])
    for limit, refused in ((0, True), (3, True), (4, False)):
        r = v.simplify_egraph_with(e, v.EgraphConfig(node_limit=limit))
        assert r.value == e
        assert [s["rule"] for s in r.steps] == (["egraph_node_limit_exceeded"] if refused else [])
        if refused:
            assert r.steps[0]["before"] == r.steps[0]["after"] == str(e)
    r = v.simplify_egraph_with(x, v.EgraphConfig(node_limit=0))
    assert r.value == x and [s["rule"] for s in r.steps] == ["egraph_node_limit_exceeded"]


def test_exact_big_integers(pool):
    p62 = pool.integer(2**62)
    assert v.simplify_egraph(pool.mul([p62, pool.integer(3)])).value == pool.integer(3 * 2**62)
    assert v.simplify_egraph(pool.integer(3).pow_expr(pool.integer(41))).value == pool.integer(3**41)


def test_default_function_equals_default_config(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    two = pool.integer(2)
    e = pool.add([pool.mul([two, x]), pool.mul([pool.integer(3), x]),
                  pool.func("sin", [y]).pow_expr(two), pool.func("cos", [y]).pow_expr(two)])
    a, b = v.simplify_egraph(e), v.simplify_egraph_with(e, v.EgraphConfig())
    assert a.value == b.value and a.steps == b.steps


def test_argument_errors(pool):
    x = pool.symbol("x")
    r = v.simplify_egraph(x)
    for bad in (3, r, "x"):
        with pytest.raises(TypeError, match="'expr'"):
            v.simplify_egraph(bad)
        with pytest.raises(TypeError, match="'expr'"):
            v.simplify_egraph_with(bad, v.EgraphConfig())
    for bad in (None, {}, v.EgraphConfig):
        with pytest.raises(TypeError, match="'config'"):
            v.simplify_egraph_with(x, bad)
    with pytest.raises(TypeError):
        v.simplify_egraph_with(x)
    assert v.simplify_egraph_with(config=v.EgraphConfig(), expr=x).value == x


def test_depth_check(pool):
    e = pool.symbol("x")
    for _ in range(2047):
        e = pool.func("f", [e])
    assert v.simplify_egraph(e).value == e  # depth 2048 passes
    deep = pool.func("f", [e])
    for call in (lambda: v.simplify_egraph(deep),
                 lambda: v.simplify_egraph_with(deep, v.EgraphConfig())):
        with pytest.raises(v.DepthLimitError) as info:
            call()
        assert info.value.code == "E-DEPTH-001"


def test_feature_flag():
    assert v.HAS_EGRAPH is True
    assert v._build_features()["egraph"] is True


def test_configs_and_calls_from_threads():
    config = v.EgraphConfig(shrink_iters=4)
    results = []

    def work():
        p = v.ExprPool()
        x = p.symbol("x")
        e = p.add([x, x, x])
        results.append(str(v.simplify_egraph_with(e, config).value))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(set(results)) == 1 and len(results) == 4


# ---- soundness against SymPy -------------------------------------------------------

def random_expr(pool, rng, vars_, depth):
    pick = rng.randint(0, 1 if depth <= 0 else 9)
    if pick == 0:
        return pool.integer(rng.randint(-3, 3))
    if pick == 1:
        return rng.choice(vars_)
    sub = lambda: random_expr(pool, rng, vars_, depth - 1)
    if pick <= 3:
        parts = [sub() for _ in range(rng.randint(2, 3))]
        if rng.random() < 0.5:
            parts.append(parts[0])
        return pool.add(parts)
    if pick <= 5:
        return pool.mul([sub() for _ in range(rng.randint(2, 3))])
    if pick == 6:
        return sub().pow_expr(pool.integer(rng.choice([-1, 2, 3])))
    if pick == 7:
        t = sub()
        two = pool.integer(2)
        return pool.add([pool.func("sin", [t]).pow_expr(two), pool.func("cos", [t]).pow_expr(two)])
    if pick == 8:
        t = sub()
        return pool.add([t, pool.mul([pool.integer(-1), t])])
    return pool.func(rng.choice(["sin", "cos", "exp"]), [sub()])


@pytest.mark.skipif(sympy is None, reason="needs SymPy")
def test_results_agree_with_sympy_at_random_points():
    pool = v.ExprPool()
    rng = random.Random(151)
    vars_ = [pool.symbol(n) for n in "xyz"]
    syms = {n: sympy.Symbol(n) for n in "xyz"}
    configs = [None, v.EgraphConfig(disjoint_schedule=False), v.EgraphConfig(include_trig_rules=False),
               v.EgraphConfig(iter_limit=2)]
    compared = changed = 0
    for i in range(200):
        e = random_expr(pool, rng, vars_, 3)
        config = configs[i % len(configs)]
        r = v.simplify_egraph(e) if config is None else v.simplify_egraph_with(e, config)
        if r.value != e:
            changed += 1
        a, b = to_sympy(e, dict(syms)), to_sympy(r.value, dict(syms))
        for _ in range(2):
            point = {s: sympy.Rational(rng.randint(-9, 9), rng.randint(1, 4)) for s in syms.values()}
            want = sympy.N(a.subs(point))
            if not want.is_finite or abs(want) > 1e12:
                continue  # undefined (or huge) at this point
            want, got = complex(want), complex(sympy.N(b.subs(point)))
            assert abs(got - want) <= 1e-9 * (1 + abs(want)), (str(e), str(r.value), point)
            compared += 1
    assert changed > 50 and compared > 250


def test_negative_powers_ask_the_zero_test():
    # The route lets x·x⁻¹ → 1 run only where the zero test proves the base
    # non-zero (x + 1 is, by sampling); a base it proves zero goes to the rule
    # engine, and so does one it cannot decide (i·x is never sampled).
    p = v.ExprPool()
    x = p.symbol("x")
    ix = p.imaginary_unit() * x
    cases = [((x + 1) * (x + 1) ** -1, True), ((x - x) ** -1 * (x - x), False), (ix * ix ** -1, False)]
    for expr, by_egraph in cases:
        rules = [s["rule"] for s in v.simplify_egraph(expr).steps]
        assert (rules == ["egraph_simplify"]) == by_egraph, (expr, rules)


def test_parts_without_a_value_go_to_the_rule_engine():
    # The engine's x − x → 0 and x·0 → 0 hold where x has a value: log(0),
    # Γ(−1), tan(π/2) and log(x − x) have none, so ∞ − ∞ and 0·∞ forms of
    # them are left alone, while the same shapes in a symbol still fold.
    p = v.ExprPool()
    x, z = p.symbol("x"), p.integer(0)
    parts = [v.log(z), p.func("gamma", [p.integer(-1)]), p.func("tan", [p.mul([p.rational(1, 2), p.symbol("pi")])]),
             v.log(x - x)]
    for part in parts:
        for expr in (part - part, z * part, x + 3 * part - 3 * part, (x - x) * part):
            got = v.simplify_egraph(expr).value
            assert got.node()[0] not in ("integer", "rational") and got != x, (str(expr), str(got))
    assert v.simplify_egraph(v.log(x) - v.log(x)).value == z
