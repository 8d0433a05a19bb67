"""Verification gates decided in balls: right answers are not withheld for
cancellation a double cannot see, and near misses are not let through on a
tolerance."""
import random

import pytest

import vantorel as v
from oracles import differentiates_back

POINTS = ["3/7", "13/10", "-9/4", "5/2"]


@pytest.fixture
def px():
    pool = v.ExprPool()
    return pool, pool.symbol("x")


@pytest.mark.parametrize("which", ["exp", "sin"])
def test_polynomial_times_exp_or_sin_answers_to_degree_thirty(px, which):
    """∫xⁿ·e^(ax) and ∫xⁿ·sin x: the antiderivative's polynomial is huge
    where the integrand is tiny, which cancels every digit of a double; in
    balls each answer is confirmed and differentiates back at 50 digits."""
    pool, x = px
    rng = random.Random(7 if which == "exp" else 8)
    for n in range(0, 31):
        if which == "exp":
            a = pool.rational(rng.choice([-5, -2, -1, 1, 2, 3]), rng.choice([1, 2, 3]))
            f = x**n * v.exp(a * x)
        else:
            f = x**n * v.sin(x)
        r = v.integrate(f, x)
        assert r.verification["status"] in ("exactly_verified", "numerically_checked"), (n, r.verification)
        differentiates_back(r.value, f, POINTS[:2], digits=60, tolerance=1e-45)


@pytest.mark.parametrize("k", [3, 6, 9, 12, 15])
def test_near_misses_are_answered_exactly_or_refused(px, k):
    """f + ε·g with g non-elementary: an answer that drops ε·g (a by-parts
    remainder, say) differs from the integrand by ε·g' — a double tolerance
    hides that for small ε, balls do not."""
    pool, x = px
    eps = pool.rational(1, 10**k)
    for f in (x**5, v.sin(x), x * v.exp(x)):
        for g in (v.sqrt(x**3 + 1), v.exp(x**2)):
            h = f + eps * g
            try:
                r = v.integrate(h, x)
            except v.IntegrationError:
                continue
            differentiates_back(r.value, h, ["1/3", "7/5"], digits=60, tolerance=1e-45)


def taylor(x, n, pool, kind):
    """Tₙ of exp or sin at 0 as an expression of the pool."""
    from math import factorial
    terms = [x**k / pool.integer(factorial(k)) for k in range(n + 1)
             if kind == "exp" or k % 2 == 1]
    if kind == "sin":
        terms = [t if (k // 2) % 2 == 0 else -t for k, t in zip(range(1, n + 1, 2), terms)]
    return sum(terms[1:], terms[0])


def test_taylor_remainders_answer_exactly_at_every_order(px):
    """(eˣ − Tₙ)/xⁿ⁺¹ and (sin x − Tₙ)/xⁿ⁺² at 0: the leading coefficient lies
    past any fixed expansion order and a double cancels every digit of the
    remainder; the exact route reads it off and says so."""
    from fractions import Fraction
    from math import factorial
    pool, x = px
    zero = pool.integer(0)
    for n in range(0, 41):
        r = v.limit((v.exp(x) - taylor(x, n, pool, "exp")) / x**(n + 1), x, zero)
        assert Fraction(str(r.value)) == Fraction(1, factorial(n + 1)), n
        assert r.verification["status"] == "exactly_verified", (n, r.verification)
    for n in range(1, 41, 2):
        r = v.limit((v.sin(x) - taylor(x, n, pool, "sin")) / x**(n + 2), x, zero)
        expected = Fraction((-1) ** ((n + 1) // 2), factorial(n + 2))
        assert Fraction(str(r.value)) == expected, n
        assert r.verification["status"] == "exactly_verified", (n, r.verification)


def test_products_of_sines_over_powers_answer_exactly(px):
    from fractions import Fraction
    from math import factorial
    pool, x = px
    e = pool.integer(1)
    for m in range(1, 17):
        e = e * v.sin(pool.integer(m) * x)
        r = v.limit(e / x**m, x, pool.integer(0))
        assert Fraction(str(r.value)) == factorial(m), m
        assert r.verification["status"] == "exactly_verified", m


def test_definite_integrals_through_root_sums_are_answered():
    """A rational integrand whose antiderivative is a root sum: F(b) − F(a)
    is a sum over complex roots, valued in complex balls, and the answer
    matches mpmath's quadrature and is checked by a validated enclosure."""
    import mpmath
    import sympy as sp
    from oracles import from_sympy
    X = sp.Symbol("x")
    rng = random.Random(110)
    answered = 0
    for _ in range(24):
        pool = v.ExprPool()
        x = pool.symbol("x")
        while True:
            q = sp.Poly([1] + [rng.randint(-3, 3) for _ in range(rng.choice([2, 3]))] + [rng.choice([1, 2, 3, 5])], X)
            if q.is_irreducible:
                break
        g = (rng.randint(-3, 3) * X + rng.randint(1, 3)) / q.as_expr()
        a, b = sorted(rng.sample(range(-2, 4), 2))
        if any(a <= r <= b for r in sp.Poly(q, X).real_roots()):
            continue
        try:
            r = v.integrate_definite(from_sympy(pool, g, {"x": x}), x, pool.integer(a), pool.integer(b))
        except v.IntegrationError:
            continue
        answered += 1
        value = v.evaluate(r.value, {}, mode="interval", precision_bits=128).value
        mpmath.mp.dps = 40
        expected = mpmath.quad(sp.lambdify(X, g, "mpmath"), [a, b])
        assert value.rad < 1e-30 and abs(value.mid - expected) < 1e-13 * (1 + abs(expected)), (g, a, b)
        assert r.verification["status"] == "numerically_checked", (g, r.verification)
    assert answered >= 12


def test_complex_limits_are_confirmed_in_complex_balls(px):
    """Values with the imaginary unit are sampled in complex balls instead of
    being refused as unconfirmable; a value on a branch cut (atan(2i), the
    direct substitution for atan(x + 2i) at 0⁺) still cannot be confirmed."""
    import mpmath
    pool, x = px
    i, zero = pool.imaginary_unit(), pool.integer(0)
    cases = [((v.exp(i * x) - 1) / x, None, 1j), (v.log(x + i), "+", mpmath.log(1j)),
             (v.sin(i * x) / x, None, 1j), ((x + i) ** 2 / (x - i), None, -1j)]
    for e, d, expected in cases:
        r = v.limit(e, x, zero, d)
        assert r.verification["status"] == "numerically_checked", (e, r.verification)
        got = complex(v.evaluate(r.value, {}, mode="complex").value)
        assert abs(got - complex(expected)) < 1e-12, (e, got)
    with pytest.raises(v.LimitError):
        v.limit(v.atan(x + 2 * i), x, zero, "+")
