"""limit with numbers of thousands of bits (2^2000, 10^500, 2^-2000) against
SymPy's exact limit, and the refusals on a random family of such limits:
an answer must equal SymPy's, and a refusal must not call a value wrong or
the sides different unless that is so."""
import random

import pytest
import sympy as sp

import vantorel as v
from oracles import to_sympy, value_to_sympy

X = sp.Symbol("x")


@pytest.fixture
def env():
    pool = v.ExprPool()
    return pool, pool.symbol("x")


def sizes(pool):
    two, ten, three = pool.integer(2), pool.integer(10), pool.integer(3)
    return {"2^2000": two ** 2000, "10^500": ten ** 500, "2^-2000": two ** -2000, "3^-700": three ** -700}


def sympy_limit(pool, e, p, d):
    pt = {"oo": sp.oo, "-oo": -sp.oo}.get(p, p)
    side = "-" if pt is sp.oo else "+" if pt is -sp.oo else {"+": "+", "-": "-", None: "+-"}[d]
    return sp.limit(to_sympy(e, {"x": X}), X, pt, side)


def vantorel_point(pool, p):
    oo = pool.pos_infinity()
    return {"oo": oo, "-oo": -1 * oo}.get(p) or pool.integer(p)


def as_sympy(pool, value):
    return value_to_sympy(pool, value, {"x": X})


def equal(got, want):
    if got in (sp.oo, -sp.oo) or want in (sp.oo, -sp.oo):
        return got == want
    return sp.simplify(got - want) == 0


def test_huge_and_tiny_numbers_give_sympys_limit(env):
    pool, x = env
    s = sizes(pool)
    A, T, t, u = s["2^2000"], s["10^500"], s["2^-2000"], s["3^-700"]
    one = pool.integer(1)
    cases = [
        ((A * x + 1) / (x + 1), 0, None),
        (A + x, 0, None),
        ((A * x + 1) / (x + 1), 1, None),
        ((T * x + 1) / (x + 1), 0, None),
        ((x + A) / (x + 1), "oo", None),
        ((x + T) / (x + 1), "oo", None),
        ((t * x + 1) / (x + 1), "oo", None),
        ((t + x) / (t + 2 * x), 0, None),
        (v.sin(A * x) / x, 0, None),
        (v.sin(t * x) / x, 0, None),
        (v.sin(u * x) / (u * x), 0, None),
        ((v.exp(A * x) - 1) / x, 0, None),
        ((v.exp(t * x) - 1) / x, 0, None),
        (x * v.sin(A / x), 0, None),
        (t * v.exp(x), "oo", None),
        (-t * v.exp(x), "oo", None),
        (x / t, "oo", None),
        (t / x, 0, "+"),
        (v.log(t + x), 0, "+"),
        (v.sqrt(t + x), 0, "+"),
        # sqrt(2^-2001) = 2^-2001·sqrt(2^2001): 0·∞ in doubles, finite in balls
        (v.sqrt(t / 2 + x), 0, "+"),
        ((one + t * x) ** (one / x), 0, None),
        ((T * x * x + x) / (x * x + T), "oo", None),
    ]
    for e, p, d in cases:
        got = v.limit(e, x, vantorel_point(pool, p), d).value
        want = sympy_limit(pool, e, p, d)
        assert equal(as_sympy(pool, got), want), (str(e)[:80], p, d, str(got)[:80], want)


def random_case(rng, pool, x):
    s = list(sizes(pool).values())
    c = lambda: rng.choice(s) if rng.random() < 0.5 else pool.integer(rng.choice([-3, -2, -1, 1, 2, 3]))  # noqa: E731
    kind = rng.randrange(4)
    if kind == 0:
        num = c() * x + c()
        den = x + c() if rng.random() < 0.5 else c() * x * x + c() * x + c()
        return num / den
    if kind == 1:
        return rng.choice([v.sin, v.atan, v.sinh])(c() * x) / x + c()
    if kind == 2:
        return (v.exp(c() * x) - 1) / (c() * x)
    return c() * x / v.sqrt(x * x + c() * c())


def test_refusals_on_a_random_family_claim_nothing_false(env):
    pool, x = env
    rng = random.Random(2026)
    answered = 0
    for _ in range(40):
        e = random_case(rng, pool, x)
        p = rng.choice([0, 1, "oo", "-oo"])
        d = rng.choice([None, "+"]) if p not in ("oo", "-oo") else None
        want = sympy_limit(pool, e, p, d)
        try:
            got = v.limit(e, x, vantorel_point(pool, p), d).value
        except v.VantorelError as err:
            text = str(err)
            # No sample refutes a value; a jump is said only where there is one.
            assert "contradict" not in text, (str(e)[:80], p, d, text)
            if "sides differ" in text or "one-sided limits differ" in text:
                pt = {"oo": sp.oo, "-oo": -sp.oo}.get(p, p)
                f = to_sympy(e, {"x": X})
                assert sp.limit(f, X, pt, "+") != sp.limit(f, X, pt, "-"), (str(e)[:80], p, text)
            continue
        answered += 1
        assert equal(as_sympy(pool, got), want), (str(e)[:80], p, d, str(got)[:80], want)
    assert answered >= 20  # the family is mostly within reach
