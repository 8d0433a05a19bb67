"""multilimit: the status dict, paths against mpmath evaluation along them,
polynomials against direct substitution, and foreign pools."""
import random

import mpmath
import pytest
import sympy as sp

import vantorel as v
from oracles import to_sympy

X, Y = sp.symbols("x y")

PATHS = {  # description -> t ↦ (u, v)
    "v = 0 (the u-axis)": lambda t: (t, 0), "u = 0 (the v-axis)": lambda t: (0, t),
    "v = u": lambda t: (t, t), "v = -u": lambda t: (t, -t), "v = 2·u": lambda t: (t, 2 * t),
    "v = 3·u": lambda t: (t, 3 * t), "v = u²": lambda t: (t, t**2), "v = u³": lambda t: (t, t**3),
    "u = v²": lambda t: (t**2, t), "u = v³": lambda t: (t**3, t),
}


@pytest.fixture
def env():
    pool = v.ExprPool()
    return pool, pool.symbol("x"), pool.symbol("y")


def along(f, a, b, description):
    """f at (a, b) + path(t) for a tiny t, in 50 digits."""
    mpmath.mp.dps = 50
    fn = sp.lambdify((X, Y), f, "mpmath")
    u, w = PATHS[description](mpmath.mpf("1e-12"))
    return fn(a + u, b + w)


def test_paths_that_disagree(env):
    pool, x, y = env
    cases = [
        (x * y / (x**2 + y**2), 0, 0, "v = 0 (the u-axis)", "v = u"),
        (x**2 * y / (x**4 + y**2), 0, 0, "v = 0 (the u-axis)", "v = u²"),
        ((x**2 - y**2) / (x**2 + y**2), 0, 0, "v = 0 (the u-axis)", "u = 0 (the v-axis)"),
        ((x - 1) * (y - 2) / ((x - 1) ** 2 + (y - 2) ** 2), 1, 2, "v = 0 (the u-axis)", "v = u"),
        (x * y**2 / (x**2 + y**4), 0, 0, "v = 0 (the u-axis)", "u = v²"),
    ]
    for f, a, b, desc_a, desc_b in cases:
        r = v.multilimit(f, x, y, pool.integer(a), pool.integer(b))
        assert list(r) == ["status", "path_a", "path_b"] and r["status"] == "dne", (f, r)
        sf = to_sympy(f, {"x": X, "y": Y})
        for key, desc in (("path_a", desc_a), ("path_b", desc_b)):
            path = r[key]
            assert list(path) == ["description", "value", "value_numeric"]
            assert path["description"] == desc
            assert isinstance(path["value"], v.Expr) and isinstance(path["value_numeric"], float)
            assert abs(path["value_numeric"] - float(along(sf, a, b, desc))) < 1e-9
            assert abs(float(to_sympy(path["value"])) - path["value_numeric"]) < 1e-12
        assert abs(r["path_a"]["value_numeric"] - r["path_b"]["value_numeric"]) > 1e-4


def test_values_and_undecided(env):
    pool, x, y = env
    zero = pool.integer(0)
    for f, a, b, want in [
        (v.cos(x) + v.cos(y), zero, zero, 2),
        (x + y, pool.integer(1), pool.integer(2), 3),
        (x**2 * y**2 / (x**2 + y**2), zero, zero, 0),
        (v.sin(x * y) / (1 + x), zero, zero, 0),
        # Rational coefficients from a rational point still make a rational function.
        (x + y, pool.rational(1, 2), pool.rational(1, 3), sp.Rational(5, 6)),
    ]:
        r = v.multilimit(f, x, y, a, b)
        assert list(r) == ["status", "value"] and r["status"] == "value", (f, r)
        assert sp.simplify(to_sympy(r["value"]) - want) == 0
    assert v.multilimit(v.sin(x) + y, x, y, zero, zero) == {"status": "value", "value": zero}
    for f, xx, yy in [(x, x, x), (v.sin(1 / x) * y / y, x, y)]:
        assert v.multilimit(f, xx, yy, zero, zero) == {"status": "undecided"}


def test_random_polynomials_equal_substitution(env):
    # A polynomial is continuous: always a value, the substituted one.
    pool, x, y = env
    rng = random.Random(7)
    for _ in range(15):
        f, sf = pool.integer(0), sp.Integer(0)
        for _ in range(rng.randint(1, 5)):
            c, i, j = rng.randint(-2, 2), rng.randint(0, 2), rng.randint(0, 3)
            f, sf = f + c * x**i * y**j, sf + c * X**i * Y**j
        pa = sp.Rational(rng.randint(-2, 2), rng.randint(1, 3))
        pb = sp.Rational(rng.randint(-2, 2), rng.randint(1, 3))
        a, b = pool.rational(int(pa.p), int(pa.q)), pool.rational(int(pb.p), int(pb.q))
        r = v.multilimit(f, x, y, a, b)
        assert r["status"] == "value", (sf, pa, pb, r)
        assert sp.simplify(to_sympy(r["value"]) - sf.subs({X: pa, Y: pb})) == 0, (sf, pa, pb)


def test_pools_and_arguments(env):
    pool, x, y = env
    other = v.ExprPool()
    zero, foreign = pool.integer(0), other.integer(0)
    for args in [(x, x, y, foreign, zero), (x, other.symbol("x"), y, zero, zero), (x, x, y, zero, foreign)]:
        with pytest.raises(v.PoolError):
            v.multilimit(*args)
    with pytest.raises(TypeError):
        v.multilimit(x, x, y, 0, zero)
    assert v.multilimit(f=x * y, x=x, y=y, a=zero, b=zero)["status"] == "value"


def test_agreeing_paths_prove_no_value(env):
    """Every path of the family agrees, yet the limit does not exist (or is
    not proven): the answer is never a value. Those that are proven answer."""
    pool, x, y = env
    zero = pool.integer(0)
    for f in (x**2 * y / (x**2 - y), x**3 / (x**2 + y), x * y / (x + y**2)):
        assert v.multilimit(f, x, y, zero, zero)["status"] in ("undecided", "dne"), f
    for f in (v.exp(-1 / (x**2 + y**2)), x * y / v.sqrt(x**2 + y**2), x**2 * y**2 / (x**2 + y**2) ** pool.rational(3, 2),
              1 + x**2 * y / (x**2 + y**2)):
        r = v.multilimit(f, x, y, zero, zero)
        assert r["status"] == "value", (f, r)
        want = 1 if f.node()[0] == "add" else 0
        assert sp.simplify(to_sympy(r["value"]) - want) == 0
    assert v.multilimit(v.atan(y / x), x, y, zero, zero)["status"] == "dne"


def test_generated_quotients_against_the_exponent_criterion(env):
    """x^a·y^b/(x^(2p) + y^(2q)) tends to 0 exactly when a/(2p) + b/(2q) > 1,
    and has no limit otherwise; a value must be 0 and only where the
    criterion holds, and it must match mpmath along random curves y = c·x^s."""
    pool, x, y = env
    zero = pool.integer(0)
    rng = random.Random(72)
    values = 0
    for _ in range(40):
        a, b, p, q = rng.randint(0, 4), rng.randint(0, 4), rng.randint(1, 2), rng.randint(1, 2)
        if a + b == 0:
            continue
        f = x**a * y**b / (x ** (2 * p) + y ** (2 * q))
        r = v.multilimit(f, x, y, zero, zero)
        exists = sp.Rational(a, 2 * p) + sp.Rational(b, 2 * q) > 1
        if r["status"] == "value":
            values += 1
            assert exists and to_sympy(r["value"]) == 0, (a, b, p, q, r)
            for _ in range(4):
                c, s_ = rng.uniform(-2, 2), rng.choice([0.5, 1, 1.5, 2, 3])
                with mpmath.workdps(40):
                    t = mpmath.mpf(10) ** -8
                    yy = c * t**s_
                    assert abs(t**a * yy**b / (t ** (2 * p) + yy ** (2 * q))) < 1e-3
        elif r["status"] == "dne":
            assert not exists, (a, b, p, q)
    assert values >= 5


def test_a_deep_expression_is_refused_before_any_work(env):
    pool, x, y = env
    e = x
    for _ in range(3000):
        e = v.sin(e + y)
    with pytest.raises(v.DepthLimitError) as info:
        v.multilimit(e, x, y, pool.integer(0), pool.integer(0))
    assert info.value.code == "E-DEPTH-001"
