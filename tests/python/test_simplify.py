"""The Python function `simplify`: its result, its log, its argument and depth
checks, and soundness against SymPy on random polynomial and rational
expressions."""
import random

import pytest

import vantorel as v

try:
    import sympy
except ImportError:  # only the oracle test needs it
    sympy = None


def test_simplify_returns_value_and_steps():
    pool = v.ExprPool()
    x = pool.symbol("x")
    r = v.simplify(pool.add([x, pool.integer(0)]))
    assert isinstance(r, v.DerivedResult)
    assert str(r.value) == "x"
    assert [s["rule"] for s in r.steps] == ["add_zero"]
    assert r.steps[0]["before"] == "(x + 0)"
    assert r.steps[0]["after"] == "x"


def test_simplify_of_a_simple_expression_has_no_steps():
    pool = v.ExprPool()
    e = pool.func("sin", [pool.symbol("x")])
    r = v.simplify(expr=e)
    assert str(r.value) == str(e)
    assert r.steps == []


def test_side_conditions_are_reported():
    pool = v.ExprPool()
    x = pool.symbol("x")
    r = v.simplify(x.pow_expr(pool.integer(0)))
    assert str(r.value) == "1"
    assert r.steps[0]["rule"] == "pow_zero"
    assert r.steps[0]["side_conditions"] == ["x ≠ 0"]


def test_simplify_wants_an_expr():
    with pytest.raises(TypeError, match="expr"):
        v.simplify(3)
    with pytest.raises(TypeError):
        v.simplify()


def test_depth_guard():
    pool = v.ExprPool()
    e = pool.symbol("x")
    for _ in range(3000):
        e = pool.func("f", [e])
    # Any depth simplifies (on stack segments) ...
    r = v.simplify(pool.add([pool.func("g", [pool.add([e, pool.integer(0)])]), pool.integer(0)]))
    assert [s["rule"] for s in r.steps] == ["add_zero", "add_zero"]
    assert r.value == pool.func("g", [e])
    # ... unless a Positive or NonZero symbol is in it.
    u = pool.symbol("u", domain="positive")
    with pytest.raises(v.DepthLimitError) as info:
        v.simplify(pool.add([e, u]))
    assert info.value.code == "E-DEPTH-001"


def test_cancellation_returns_the_input_unchanged():
    pool = v.ExprPool()
    e = pool.add([pool.symbol("x"), pool.integer(0)])
    v.request_cancel()
    try:
        r = v.simplify(e)
    finally:
        v.clear_cancel()
    assert str(r.value) == str(e)
    assert r.steps == []


# ---- soundness against SymPy -------------------------------------------------------

NAMES = ("x", "y", "z")
SYMS = sympy.symbols(NAMES) if sympy else ()


class Both:
    """Builds the same random expression in a pool and in SymPy."""

    def __init__(self, pool, seed):
        self.pool = pool
        self.rng = random.Random(seed)
        self.vars = [pool.symbol(n) for n in NAMES]

    def leaf(self):
        if self.rng.random() < 0.6:
            i = self.rng.randrange(3)
            return self.vars[i], SYMS[i]
        n = self.rng.randint(-3, 3)
        return self.pool.integer(n), sympy.Integer(n)

    def expr(self, depth):
        pick = self.rng.randint(0, 1 if depth <= 0 else 6)
        if pick <= 1:
            return self.leaf()
        if pick <= 3:
            parts = [self.expr(depth - 1) for _ in range(self.rng.randint(2, 4))]
            if self.rng.random() < 0.5:
                parts.append(parts[0])  # like terms
            return self.pool.add([p for p, _ in parts]), sympy.Add(*[s for _, s in parts])
        if pick <= 5:
            parts = [self.expr(depth - 1) for _ in range(self.rng.randint(2, 3))]
            if self.rng.random() < 0.5:
                parts.append(parts[0])  # like factors
            return self.pool.mul([p for p, _ in parts]), sympy.Mul(*[s for _, s in parts])
        base, sbase = self.expr(depth - 1)
        k = self.rng.choice([-2, -1, 2, 3])
        return base.pow_expr(self.pool.integer(k)), sympy.Pow(sbase, k)


def to_sympy(text):
    return sympy.sympify(text.replace("^", "**"), locals={n: s for n, s in zip(NAMES, SYMS)})


@pytest.mark.skipif(sympy is None, reason="needs SymPy")
def test_simplify_agrees_with_sympy_on_random_rational_expressions():
    pool = v.ExprPool()
    both = Both(pool, 2024)
    rng = random.Random(5)
    checked = 0
    for _ in range(300):
        e, se = both.expr(3)
        if se.has(sympy.zoo, sympy.nan):
            continue  # undefined everywhere: nothing to compare
        got = to_sympy(str(v.simplify(e).value))
        assert sympy.cancel(sympy.together(got - se)) == 0, (str(e), got, se)
        # And at a random rational point where the input is defined.
        point = {s: sympy.Rational(rng.randint(1, 9) * rng.choice([-1, 1]), rng.randint(1, 5)) for s in SYMS}
        want = se.subs(point)
        if want.is_finite:
            assert got.subs(point) == want
            checked += 1
    assert checked > 200


def test_context_simplify_appends_to_the_log():
    pool = v.ExprPool()
    x = pool.symbol("x")
    d = v.diff(x * x + x, x)  # some log and a value
    e = v.simplify(x + 0)
    again = v._derived_result_context_simplify(e)
    # Already simplified: a copy with the same value and log.
    assert again.value == e.value and again.derivation == e.derivation
    assert again.steps == e.steps
    raw = v._derived_result_context_simplify(d)
    assert raw.value == v.simplify(d.value).value
    with pytest.raises(TypeError):
        v._derived_result_context_simplify(x)
