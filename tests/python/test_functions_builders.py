"""The function builders, piecewise and subs: which node each builds, the
argument checks, and substitution followed by condition folding."""
import fractions

import pytest

import vantorel as v

# Python builder -> the primitive name stored in the node, for every builder
# of one Expr argument.
UNARY = {
    "sin": "sin", "cos": "cos", "exp": "exp", "log": "log", "sqrt": "sqrt",
    "conjugate": "conjugate", "re": "re", "im": "im", "arg": "arg", "tan": "tan",
    "sinh": "sinh", "cosh": "cosh", "tanh": "tanh", "asin": "asin", "acos": "acos",
    "atan": "atan", "asinh": "asinh", "acosh": "acosh", "atanh": "atanh", "erf": "erf",
    "erfc": "erfc", "exp_integral_ei": "Ei", "log_integral": "li", "sin_integral": "Si",
    "cos_integral": "Ci", "sinh_integral": "Shi", "cosh_integral": "Chi", "abs": "abs",
    "sign": "sign", "floor": "floor", "ceil": "ceil", "round": "round", "gamma": "gamma",
    "lambert_w": "lambert_w", "digamma": "digamma", "bessel_j0": "bessel_j0",
    "bessel_j1": "bessel_j1", "trigamma": "trigamma", "fresnels": "fresnels",
    "fresnelc": "fresnelc", "dilog": "dilog", "heaviside": "heaviside",
    "dirac_delta": "diracdelta", "elliptic_k": "EllipticK",
}
MULTI = {"elliptic_f": ("EllipticF", 2), "elliptic_pi": ("EllipticPi", 3),
         "atan2": ("atan2", 2), "min": ("min", 2), "max": ("max", 2)}

# The fifty built-in primitives of the registry.
PRIMITIVES = set("""sin cos exp log sqrt tan sinh cosh tanh asin acos atan asinh acosh atanh
    erf erfc EllipticK EllipticE EllipticF EllipticPi abs sign heaviside diracdelta floor ceil
    round atan2 gamma lambert_w digamma bessel_j0 bessel_j1 min max conjugate re im arg Ei li
    Si Ci Shi Chi fresnels fresnelc dilog trigamma""".split())


@pytest.fixture
def pool():
    return v.ExprPool()


def test_builders_cover_exactly_the_primitives():
    stored = set(UNARY.values()) | {name for name, _ in MULTI.values()} | {"EllipticE"}
    assert stored == PRIMITIVES


@pytest.mark.parametrize("name", sorted(UNARY))
def test_unary_builders(pool, name):
    x = pool.symbol("x")
    fn = getattr(v, name)
    e = fn(x)
    assert e.node() == ["func", UNARY[name], [x]]
    assert fn(x) == e  # interned: the same node
    # Python numbers are refused, naming the parameter.
    param = "m" if name == "elliptic_k" else "expr"
    with pytest.raises(TypeError, match=f"argument '{param}'"):
        fn(0)
    assert fn(**{param: x}) == e


@pytest.mark.parametrize("name", sorted(MULTI))
def test_multi_argument_builders_keep_argument_order(pool, name):
    stored, arity = MULTI[name]
    syms = [pool.symbol(s) for s in "abc"[:arity]]
    fn = getattr(v, name)
    assert fn(*syms).node() == ["func", stored, syms]
    # The last argument is checked too.
    with pytest.raises(TypeError):
        fn(*syms[:-1], 1.5)
    other = v.ExprPool().symbol("z")
    with pytest.raises(v.PoolError):
        fn(*syms[:-1], other)
    # Every argument is converted before the pools are compared: a foreign
    # first argument and a non-Expr last one is the last one's TypeError.
    with pytest.raises(TypeError, match="cannot be converted to 'Expr'"):
        fn(other, *syms[1:-1], 1.5)
    with pytest.raises(v.PoolError):
        fn(other, *syms[1:])


def test_elliptic_e_one_or_two_arguments(pool):
    m, phi = pool.symbol("m"), pool.symbol("phi")
    assert v.elliptic_e(m).node() == ["func", "EllipticE", [m]]
    assert v.elliptic_e(m, None) == v.elliptic_e(m)
    assert v.elliptic_e(phi, m).node() == ["func", "EllipticE", [phi, m]]
    assert v.elliptic_e(arg1=phi, arg2=m) == v.elliptic_e(phi, m)
    with pytest.raises(TypeError, match="argument 'arg2'"):
        v.elliptic_e(phi, 2)
    assert str(v.atan2(phi, m)) == "atan2(phi, m)"


def test_builders_do_not_evaluate(pool):
    zero = pool.integer(0)
    assert v.sin(zero).node() == ["func", "sin", [zero]]
    assert v.gamma(pool.integer(5)).node()[0] == "func"


def test_piecewise(pool):
    x, d = pool.symbol("x"), pool.integer(3)
    assert v.piecewise([], d).node() == ["piecewise", [], d]
    cond = pool.lt(x, pool.integer(0))
    pw = v.piecewise(((cond, pool.integer(-1)),), d)
    assert pw.node()[0] == "piecewise"
    assert v.piecewise([(cond, pool.integer(-1))], d) == pw
    for bad in ["ab", 5, [(cond,)], [(cond, 1)], [[cond, d]]]:
        with pytest.raises(TypeError, match="argument 'branches'"):
            v.piecewise(bad, d)
    with pytest.raises(TypeError, match="argument 'default'"):
        v.piecewise([], 3)
    with pytest.raises(v.PoolError):
        v.piecewise([(cond, d)], v.ExprPool().integer(1))


def test_subs(pool):
    x, y, z, w = (pool.symbol(s) for s in "xyzw")
    # Replacement without collection; a flattened sum has no x + y node.
    assert v.subs(x + y, {y: x}) == pool.add([x, x])
    assert v.subs(x + y + z, {x + y: w}) == x + y + z
    # Numbers on both sides: 2 and pool.integer(2) are one key, the later wins.
    e = x * pool.integer(2) + pool.integer(2)
    assert v.subs(e, {2: 3}) == x * pool.integer(3) + pool.integer(3)
    assert v.subs(x, {2: 5, pool.integer(2): 7, x: 2}) == pool.integer(2)
    assert v.subs(x, {x: 0.5}).node() == ["float", "5.0000000000000000e-1"]
    assert v.subs(x, {x: fractions.Fraction(1, 3)}) == pool.rational(1, 3)
    # Subclasses of dict are accepted; anything else is refused.
    class D(dict):
        pass
    assert v.subs(x, D({x: y})) == y
    with pytest.raises(TypeError, match="argument 'mapping'"):
        v.subs(x, [(x, y)])
    with pytest.raises(TypeError, match="argument 'expr'"):
        v.subs(1, {})
    with pytest.raises(v.PoolError):
        v.subs(x, {v.ExprPool().symbol("x"): 1})


def test_subs_folds_conditions(pool):
    x = pool.symbol("x")
    pw = v.piecewise([(pool.lt(x, pool.integer(0)), pool.integer(-1)),
                      (pool.gt(x, pool.integer(10)), pool.integer(1))], pool.integer(0))
    assert v.subs(pw, {x: -5}) == pool.integer(-1)
    assert v.subs(pw, {x: 5}) == pool.integer(0)  # every condition false: the default
    decidable = v.piecewise([(pool.lt(pool.integer(1), pool.integer(2)), x)], pool.integer(0))
    assert v.subs(decidable, {}) == x


def test_subs_refuses_deep_expressions(pool):
    x = pool.symbol("x")
    e = x
    for _ in range(2100):
        e = v.sin(e)
    with pytest.raises(v.DepthLimitError):
        v.subs(e, {x: 1})


def test_every_built_name_is_a_registered_primitive(pool):
    reg = v.PrimitiveRegistry()
    assert {row["name"] for row in reg.coverage_report()} == PRIMITIVES
    x = pool.symbol("x")
    for name, stored in UNARY.items():
        assert reg.is_registered(getattr(v, name)(x).node()[1])
    caps = reg.capabilities("sin")
    assert [k for k, on in caps.items() if on and k != "taylor_model"] == [
        "diff_forward", "diff_reverse", "numeric_f64", "numeric_ball", "lower_llvm", "lean_theorem"]
