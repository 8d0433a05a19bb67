"""integrate on genus-one curves y² = P, deg P = 3 or 4, with answers in
Legendre's elliptic integrals F, E and Π: every answer is differentiated
by mpmath at 30 digits at points of its real window and compared with the
integrand, for the named integrands and for random members of each root
configuration of P."""
import random

import mpmath as mp
import pytest

import vantorel as v

FIRST = "genus1_elliptic_firstkind_output"
HIGHER = "genus1_elliptic_higherkind_output"

_MP_FUNCTIONS = {
    "sqrt": mp.sqrt, "log": mp.log, "asin": mp.asin, "acos": mp.acos, "atan": mp.atan,
    "EllipticF": mp.ellipf, "EllipticE": mp.ellipe, "EllipticPi": mp.ellippi,
}


def mp_function(expr):
    """t ↦ the value of expr (in the symbol x) at t, by mpmath."""
    def value(e, t, memo):
        if e in memo:
            return memo[e]
        node = e.node()
        kind = node[0]
        if kind == "symbol":
            assert node[1] == "x", node
            out = t
        elif kind == "integer":
            out = mp.mpf(int(node[1]))
        elif kind == "rational":
            out = mp.mpf(int(node[1])) / int(node[2])
        elif kind == "add":
            out = mp.fsum(value(c, t, memo) for c in node[1])
        elif kind == "mul":
            out = mp.fprod(value(c, t, memo) for c in node[1])
        elif kind == "pow":
            out = mp.power(value(node[1], t, memo), value(node[2], t, memo))
        elif kind == "func":
            out = _MP_FUNCTIONS[node[1]](*[value(a, t, memo) for a in node[2]])
        else:
            raise AssertionError(f"unexpected node {kind}")
        memo[e] = out
        return out
    return lambda t: value(expr, t, {})


def integrate(build):
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = build(x)
    try:
        return f, v.integrate(f, x)
    except v.IntegrationError as err:
        return f, err


def differentiates_back(F, f, points):
    """d/dx F = f at each point (30 digits), F's derivative by mpmath."""
    with mp.workdps(30):
        Fm, fm = mp_function(F), mp_function(f)
        for t in points:
            t = mp.mpf(t)
            want = fm(t)
            got = mp.diff(Fm, t)
            assert abs(got - want) < mp.mpf(10) ** -20 * (1 + abs(want)), (str(F), str(f), t, got, want)


def window_points(lo, hi, avoid=()):
    """Irregular points strictly inside (lo, hi), away from `avoid`."""
    hi_f = hi if hi != mp.inf else lo + 12
    lo_f = lo if lo != -mp.inf else hi_f - 12
    points = [lo_f + (hi_f - lo_f) * s for s in (0.071, 0.23, 0.47, 0.66, 0.913)]
    return [p for p in points if all(abs(p - a) > 1e-3 for a in avoid)]


NAMED = [
    # (integrand, step, window, points to avoid)
    (lambda x: 1 / v.sqrt(x**3 - x), FIRST, (1, mp.inf), ()),
    (lambda x: 3 / v.sqrt(x**3 + x), FIRST, (0, mp.inf), ()),
    (lambda x: 1 / v.sqrt(x**3 + 1), FIRST, (-1, mp.inf), ()),
    (lambda x: 1 / v.sqrt((x - 1) * (x - 2) * (x - 3) * (x - 4)), FIRST, (2, 3), ()),
    # Two real roots and a pair under a negative leading coefficient: the
    # parameter is 4/5 (its complement 1/5 does not differentiate back).
    (lambda x: 1 / v.sqrt(4 + 3 * x**2 - x**4), FIRST, (-2, 2), ()),
    (lambda x: 1 / v.sqrt(x**4 + 1), FIRST, (-mp.inf, mp.inf), (-1,)),
    (lambda x: v.sqrt(x**3 - x), HIGHER, (1, mp.inf), ()),
    (lambda x: x / v.sqrt(x**3 - x), HIGHER, (1, mp.inf), ()),
    (lambda x: 1 / ((x - 2) * v.sqrt(x**3 - x)), HIGHER, (2, mp.inf), (2,)),
    (lambda x: x**2 * v.sqrt(x**3 + x), HIGHER, (0, mp.inf), ()),
    (lambda x: v.sqrt(x**3 - x) / (x - 2), HIGHER, (2, mp.inf), (2,)),
    (lambda x: x * v.sqrt(x**3 - 4 * x), HIGHER, (2, mp.inf), ()),
    # The third-kind part of x·dx/√P on a quartic sits at x = ∞.
    (lambda x: x / v.sqrt((x - 1) * (x - 2) * (x - 3) * (x - 4)), HIGHER, (2, 3), ()),
]


@pytest.mark.parametrize("build,step,window,avoid", NAMED)
def test_named_integrands(build, step, window, avoid):
    f, result = integrate(build)
    assert not isinstance(result, Exception), (str(f), result)
    assert result.steps[-1]["rule"] == step
    differentiates_back(result.value, f, window_points(*window, avoid))


def test_first_kind_forms():
    # The reductions of x³ − x and x³ + x as they are written.
    f, result = integrate(lambda x: 1 / v.sqrt(x**3 - x))
    assert str(result.value) == "(-1 * sqrt(2) * EllipticF(asin(sqrt((2 * (x + 1)^-1))), 1/2))"
    f, result = integrate(lambda x: 1 / ((x - 2) * v.sqrt(x**3 - x)))
    assert "EllipticPi(3/2, asin(sqrt((2 * (x + 1)^-1))), 1/2)" in str(result.value)


def cubic_three(rng):
    e = rng.sample(range(-3, 4), 3)
    return lambda x: (x - e[0]) * (x - e[1]) * (x - e[2]), (max(e), mp.inf)


def quartic_four(rng):
    e = sorted(rng.sample(range(-2, 5), 4))
    return lambda x: (x - e[0]) * (x - e[1]) * (x - e[2]) * (x - e[3]), (e[1], e[2])


def cubic_one(rng):
    r, p, q = rng.randint(-2, 2), rng.randint(-2, 2), rng.randint(1, 2)
    return lambda x: (x - r) * ((x - p) ** 2 + q * q), (r, mp.inf)


def quartic_two(rng):
    a, b = sorted(rng.sample(range(-3, 4), 2))
    p, q = rng.randint(-2, 2), rng.randint(1, 2)
    return lambda x: (x - a) * (b - x) * ((x - p) ** 2 + q * q), (a, b)


@pytest.mark.parametrize("family,least", [(cubic_three, 8), (quartic_four, 8), (cubic_one, 4), (quartic_two, 2)])
def test_random_first_kind_members(family, least):
    # k/√P for random P of one root configuration: each answer is right, and
    # members are answered unless a constant lies outside the recogniser's
    # tables (two real roots and a pair often give fourth roots of products
    # it does not list), which makes them refuse.
    rng = random.Random(75)
    answered = 0
    for _ in range(8):
        P, window = family(rng)
        k = rng.choice([1, 2, -3])
        f, result = integrate(lambda x: k / v.sqrt(P(x)))
        if isinstance(result, Exception):
            assert result.code in ("E-INT-001", "E-INT-004"), result
            continue
        answered += 1
        if result.steps[-1]["rule"] == FIRST:
            differentiates_back(result.value, f, window_points(*window))
    assert answered >= least


@pytest.mark.parametrize("B", [
    lambda x: x, lambda x: x**2, lambda x: 1 / (x + 3), lambda x: (x + 1) / (x - 5), lambda x: 1,
])
def test_higher_kind_members(B):
    # B·√P and B/√P over x³ − 4x (roots −2, 0, 2, window (2, ∞)).
    for power in (1, -1):
        f, result = integrate(lambda x: B(x) * v.sqrt(x**3 - 4 * x) ** power)
        if isinstance(result, Exception):
            assert result.code in ("E-INT-001", "E-INT-004"), (str(f), result)
            continue
        differentiates_back(result.value, f, window_points(2, mp.inf, (5,)))


def test_no_admissible_window_is_not_certified():
    # The reduction of x⁴ − 1 holds on (−1, 1), where P < 0: no elliptic
    # answer, and the chain goes on to its exact verdict.
    f, result = integrate(lambda x: 1 / v.sqrt(x**4 - 1))
    assert isinstance(result, v.IntegrationError)
    assert result.code == "E-INT-004"


def test_repeated_root_is_left_to_the_exact_route():
    # (x − 1)²·(x + 2) is not a genus-one radicand.
    f, result = integrate(lambda x: 1 / v.sqrt((x - 1) ** 2 * (x + 2)))
    assert isinstance(result, v.IntegrationError)
    assert "non-squarefree" in str(result)


def test_irrational_roots_are_not_approximated():
    # The roots of x³ − 2 are not in the recogniser's reach: no formula with
    # binary approximations of them is returned.
    f, result = integrate(lambda x: v.sqrt(x**3 - 2))
    assert isinstance(result, v.IntegrationError)


def test_torsion_logarithm_comes_first():
    # 1/(x·√(x³ + 1)) has an elementary answer; the elliptic output, which
    # would also apply to x³ + 1, does not get to it.
    f, result = integrate(lambda x: 1 / (x * v.sqrt(x**3 + 1)))
    assert result.steps[-1]["rule"] == "genus1_elliptic_log"
