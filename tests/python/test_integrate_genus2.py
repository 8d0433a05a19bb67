"""integrate on curves y² = P of genus two: torsion logarithms built by the
Coates construction (checked by differentiating with SymPy), non-torsion
verdicts on a generated family of ∫ dx/((x − a)·√(x⁵ + b)) checked against
an independent Cantor over F_p written here (two good primes whose local
orders differ prove a divisor non-torsion), and budget stops that never
become a claim of non-elementarity."""
import random

import pytest
import sympy

import vantorel as v
from oracles import differentiates_back, integrate_outcome, to_sympy
from pari_oracle import gp_eval

X = sympy.Symbol("x")
NON_TORSION = "residue divisor is non-torsion (FIND-ORDER): no elementary log part"
TRAGER = "Trager ℚ-basis criterion: a residue component is non-torsion ⇒ no elementary logarithmic part"


# ---- an independent Cantor over F_p (polynomials: lists, constant term first) ----------

def trim(a):
    n = len(a)
    while n and a[n - 1] == 0:
        n -= 1
    return a if n == len(a) else a[:n]


def padd(a, b, p):
    if len(a) < len(b):
        a, b = b, a
    r = list(a)
    for i, c in enumerate(b):
        r[i] = (r[i] + c) % p
    return trim(r)


def pneg(a, p):
    return [(-c) % p for c in a]


def pmul(a, b, p):
    if not a or not b:
        return []
    r = [0] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        if x:
            for j, y in enumerate(b):
                r[i + j] += x * y
    return trim([c % p for c in r])


def pdivmod(a, b, p):
    """Schoolbook division by b (leading coefficient non-zero), in place on
    a copy of a: the quotient's coefficients from the top down."""
    a, db = trim(list(a)), len(b) - 1
    if len(a) <= db:
        return [], a
    inv, q = pow(b[-1], p - 2, p), [0] * (len(a) - db)
    for k in range(len(a) - 1 - db, -1, -1):
        c = a[k + db] * inv % p
        if c:
            q[k] = c
            for i, t in enumerate(b):
                a[k + i] = (a[k + i] - c * t) % p
    return trim(q), trim(a[:db])


def xgcd(a, b, p):
    r0, r1, s0, s1, t0, t1 = a, b, [1], [], [], [1]
    while r1:
        q, r = pdivmod(r0, r1, p)
        r0, r1 = r1, r
        s0, s1 = s1, padd(s0, pneg(pmul(q, s1, p), p), p)
        t0, t1 = t1, padd(t0, pneg(pmul(q, t1, p), p), p)
    return r0, s0, t0


def cantor(f, g, A, B, p):
    (u1, v1), (u2, v2) = A, B
    d1, e1, e2 = xgcd(u1, u2, p)
    d, c1, c2 = xgcd(d1, padd(v1, v2, p), p)
    u = pdivmod(pmul(u1, u2, p), pmul(d, d, p), p)[0]
    num = padd(padd(pmul(pmul(c1, e1, p), pmul(u1, v2, p), p), pmul(pmul(c1, e2, p), pmul(u2, v1, p), p), p),
               pmul(c2, padd(pmul(v1, v2, p), f, p), p), p)
    w = pdivmod(num, d, p)[0]
    v = pdivmod(w, u, p)[1] if len(u) > 1 else []
    while len(u) - 1 > g:
        u = pdivmod(padd(f, pneg(pmul(v, v, p), p), p), u, p)[0]
        v = pdivmod(pneg(v, p), u, p)[1] if len(u) > 1 else []
    inv = pow(u[-1], p - 2, p)
    u = [c * inv % p for c in u]
    return (u, pdivmod(v, u, p)[1] if len(u) > 1 else [])


def order_of_double(f, a, y, p):
    """The order of 2·(a, y) in J(F_p) of Y² = f (f monic over F_p), or None
    when f is not squarefree there."""
    df = trim([i * c % p for i, c in enumerate(f)][1:])
    if len(xgcd(f, df, p)[0]) != 1:
        return None
    P = ([(-a) % p, 1], trim([y % p]))
    D = cantor(f, 2, P, P, p)
    E, k = D, 1
    while len(E[0]) > 1:
        E, k = cantor(f, 2, E, D, p), k + 1
    return k


def local_orders(b, a, y, primes):
    """The orders of 2·(a, y) on y² = x⁵ + b at the primes where all reduces well."""
    out = {}
    for p in primes:
        k = order_of_double(trim([b % p, 0, 0, 0, 0, 1]), a, y, p)
        if k is not None:
            out[p] = k
    return out


def sqrt_mod(v, p):
    return next((t for t in range(1, p) if t * t % p == v % p), None)


def algebraic_local_orders(f, xi_poly, primes):
    """Orders of 2·(ξ, η) on y² = f(x) (f monic quintic with integer
    coefficients), ξ a root of xi_poly (monic, integer coefficients) and
    η² = f(ξ), at the primes where ξ and η exist in F_p (one root chosen):
    the reduction at a prime of degree one of the field of (ξ, η)."""
    out = {}
    for p in primes:
        xis = [r for r in range(p) if sum(c * pow(r, i, p) for i, c in enumerate(xi_poly)) % p == 0]
        if len(xis) != len(xi_poly) - 1:
            continue
        xi = xis[0]
        fv = sum(c * pow(xi, i, p) for i, c in enumerate(f)) % p
        eta = sqrt_mod(fv, p)
        if eta is None:
            continue
        k = order_of_double(trim([c % p for c in f]), xi, eta, p)
        if k is not None:
            out[p] = k
    return out


# ---- integrate ----------------------------------------------------------------------

outcome = integrate_outcome


@pytest.mark.parametrize("k,c", [(1, 1), (1, 2), (1, 3), (1, 4), (1, 7), (2, 3), (3, 2)])
def test_coates_torsion_logarithm(k, c):
    # div(y − c) = 5·(0, c) − 5·∞ on y² = k·x⁵ + c²: (1/(5c))·log((y − c)/(y + c)).
    f, result = outcome(lambda p, x: 1 / (x * v.sqrt(k * x**5 + c * c)))
    assert not isinstance(result, Exception), result
    assert "genus2_coates_torsion_log" in [s["rule"] for s in result.steps]
    differentiates_back(result.value, f, [sympy.Rational(1, 3), 1, sympy.Rational(5, 2), 6])
    y = sympy.sqrt(k * X**5 + c * c)
    difference = to_sympy(result.value, {"x": X}) - sympy.log((y - c) / (y + c)) / (5 * c)
    values = [difference.subs(X, t).evalf(30) for t in (1, 2, 3)]
    assert all(abs(w - values[0]) < 1e-25 for w in values)  # equal up to a constant


def test_coates_logarithm_at_a_shifted_place():
    # (1, ±1) on y² = (x − 1)⁵ + 1, expanded so that no substitution sees the shift.
    f, result = outcome(lambda p, x: 1 / ((x - 1) * v.sqrt(x**5 - 5 * x**4 + 10 * x**3 - 10 * x**2 + 5 * x)))
    assert not isinstance(result, Exception), result
    assert "genus2_coates_torsion_log" in [s["rule"] for s in result.steps]
    differentiates_back(result.value, f, [sympy.Rational(3, 2), 2, sympy.Rational(7, 2)])


def quintic_family(seed, count):
    """(a, b, s) with a⁵ + b = s² ≠ 0, 2 ≤ a ≤ 20."""
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        a, s = rng.randint(2, 20), rng.randint(1, 40)
        b = s * s - a**5
        if b != 0 and (a, b, s) not in out:
            out.append((a, b, s))
    return out


def test_non_torsion_verdicts_against_independent_cantor():
    primes = [p for p in range(3, 60) if all(p % d for d in range(2, p))]
    seen = set()
    for a, b, s in quintic_family(55, 10):
        orders = local_orders(b, a, s, primes)
        seen.add(len(set(orders.values())) > 1)
        _, result = outcome(lambda p, x: 1 / ((x - a) * v.sqrt(x**5 + b)))
        if len(set(orders.values())) > 1:
            assert isinstance(result, v.IntegrationError) and result.code == "E-INT-004", (a, b, orders)
            assert NON_TORSION in str(result)
        else:
            assert not (isinstance(result, v.IntegrationError) and result.code == "E-INT-004"), (a, b)
    assert True in seen


def test_local_orders_divide_the_group_order_from_pari():
    a, b, s = 2, -23, 3
    primes = [p for p in range(3, 32) if all(p % d for d in range(2, p))]
    orders = local_orders(b, a, s, primes)
    counts = gp_eval([f"subst(hyperellcharpoly(Mod(1,{p})*(x^5+({b}))),x,1)" for p in orders])
    for (p, k), n in zip(orders.items(), counts):
        assert int(n) % k == 0, (p, k, n)


def test_algebraic_residues_of_degree_one_against_independent_cantor():
    # A pole at x = a with v = a⁵ + b not a square: the residues ±r·√v span a
    # single Q-direction, whose component divisor is 2·(a, √v) up to sign.
    primes = [p for p in range(3, 80) if all(p % d for d in range(2, p))]
    rng = random.Random(105)
    seen = set()
    for _ in range(8):
        a, b = rng.randint(-6, 6), rng.randint(-30, 30)
        v_ = a**5 + b
        if v_ == 0 or b == 0 or sympy.sqrt(v_).is_rational:
            continue
        orders = algebraic_local_orders([b, 0, 0, 0, 0, 1], [-a, 1], primes)
        proven = len(set(orders.values())) > 1
        seen.add(proven)
        _, result = outcome(lambda p, x: 1 / ((x - a) * v.sqrt(x**5 + b)))
        assert isinstance(result, v.IntegrationError), (a, b)
        if proven:
            assert result.code == "E-INT-004" and TRAGER in str(result), (a, b, orders)
        else:
            assert result.code != "E-INT-004", (a, b, orders)
    assert True in seen


@pytest.mark.parametrize("c,b", [(2, 1), (-1, 3), (3, 5)])
def test_conjugate_poles_non_torsion(c, b):
    # Poles at x² = c: the residues 1/(2ξη) at (ξ, ±η), ξ = ±√c, η² = ξ⁵ + b,
    # are Q-independent over the two roots (β̄/β is not a square in Q(√c)),
    # so 2·(ξ, η) is one component divisor; two good primes with different
    # orders prove it non-torsion.
    primes = [p for p in range(3, 120) if all(p % d for d in range(2, p))]
    orders = algebraic_local_orders([b, 0, 0, 0, 0, 1], [-c, 0, 1], primes)
    assert len(set(orders.values())) > 1, orders
    _, result = outcome(lambda p, x: 1 / ((x**2 - c) * v.sqrt(x**5 + b)))
    assert isinstance(result, v.IntegrationError) and result.code == "E-INT-004", result
    assert TRAGER in str(result)


def test_square_radicand_value_in_the_residue_field_is_undecided():
    # P(√2) = 3 + 2√2 = (1 + √2)²: the tower over Q(√2) is not a field.
    _, result = outcome(lambda p, x: 1 / ((x**2 - 2) * v.sqrt(x**5 - 2 * x + 3)))
    assert isinstance(result, v.IntegrationError) and result.code == "E-INT-001", result
    assert "logarithmic part with algebraic residues" in str(result)


def test_budget_stop_in_the_order_search_is_never_a_verdict():
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = 1 / ((x - 2) * v.sqrt(x**5 - 23))
    for steps in (5, 50, 200, 2000):
        with v.context(max_steps=steps):
            try:
                v.integrate(f, x)
            except v.BudgetExceededError:
                continue
            except v.IntegrationError as err:
                assert err.code != "E-INT-004", steps
