"""Answers with a free parameter say which parameter values they cover.

A limit whose value changes where a coefficient vanishes carries the side
condition that excludes that value, is decided by the parameter's declared
domain, or is refused; elsewhere its value is judged by mpmath at 80 digits.
A definite integral of a symbolic power states its convergence condition,
checked by mpmath quadrature at 40 digits inside it and by a growing
truncated integral outside it."""
import random

import mpmath
import pytest
import sympy as sp

import vantorel as v
import limit_family
from oracles import from_sympy, to_sympy

X, A, AP = limit_family.X, sp.Symbol("a"), sp.Symbol("ap")


@pytest.fixture
def env():
    pool = v.ExprPool()
    names = {"x": pool.symbol("x"), "a": pool.symbol("a"), "ap": pool.symbol("ap", v.Domain.Positive)}
    return pool, names


def conditions(result):
    """The side conditions as SymPy relations of a and ap."""
    out = []
    for text in result.verification["side_conditions"]:
        for sign, rel in ((" ≠ 0", sp.Ne), (" > 0", sp.Gt)):
            if text.endswith(sign):
                g = sp.sympify(text[: -len(sign)].replace("^", "**"), locals={"a": A, "ap": AP})
                out.append(rel(g, 0))
    assert len(out) == len(result.verification["side_conditions"])
    return out


def holds(conds, at):
    return all(bool(c.subs(at)) for c in conds)


def as_value(pool, value):
    if value == pool.pos_infinity():
        return sp.oo
    if value == -1 * pool.pos_infinity():
        return -sp.oo
    return to_sympy(value, {"x": X, "a": A, "ap": AP})


def point_of(pool, x, p):
    if p == sp.oo:
        return pool.pos_infinity()
    return from_sympy(pool, p, {"x": x})


# ---- limits whose value changes at one parameter value --------------------------------------------


def _poly(rng, h, lo, hi):
    return sum(rng.choice([-3, -2, -1, 1, 2, 3]) * h**i for i in range(lo, hi + 1))


def generate_limits(seed, count):
    """(expression, point, direction, r, symbol): the limit at the point
    changes where symbol = r, or (symbol ap) r is outside ap's domain."""
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        r = sp.Rational(rng.choice([-3, -1, 0, 1, 2, 5]), rng.choice([1, 2, 3]))
        c = A - r
        shape = rng.randrange(7)
        if shape == 0:  # at ∞: the denominator's leading coefficient vanishes
            m = rng.choice([1, 2, 3])
            num = _poly(rng, X, 0, m - rng.choice([0, 1]))
            den = c * X**m + _poly(rng, X, max(m - 2, 0), m - 1)
            out.append((num / den, sp.oo, None, r, A))
        elif shape == 1:  # at ∞: both leading coefficients vanish together
            n1, d1 = rng.sample([-3, -2, -1, 1, 2, 3], 2)
            if rng.random() < 0.5:
                out.append(((c * X + n1) / (c * X + d1), sp.oo, None, r, A))
            else:
                out.append(((c * X**2 + n1 * X + 1) / (c * X**2 + d1 * X + 2), sp.oo, None, r, A))
        elif shape == 2:  # at a finite point: the constant terms vanish
            p = rng.choice([sp.Integer(0), sp.Integer(1)])
            h = X - p
            k1, k2 = rng.sample([-2, -1, 1, 2, 3], 2)
            i, j = rng.choice([(1, 2), (2, 1), (1, 1), (2, 3)])
            n, d = rng.choice([-2, -1, 1, 3]), rng.choice([-1, 1, 2])
            if i == j and n * k2 == d * k1:
                n = -n  # at a = r the quotient n/d must differ from k1/k2
            num, den = k1 * c + n * h**i, k2 * c + d * h**j
            out.append((num / den, p, rng.choice(["+", "-"]), r, A))
        elif shape == 3:  # a transcendental numerator over a vanishing linear term
            k = rng.choice([1, 2, 3])
            head = rng.choice([sp.sin(k * X), sp.exp(k * X) - 1, sp.atan(k * X), sp.log(1 + k * X)])
            out.append((head / (c * X + rng.choice([1, 2, -1]) * X**2), sp.Integer(0), "+", r, A))
        elif shape == 4:  # at ∞ through a radical or a function of 1/x
            k = rng.choice([1, 2, -3])
            head = rng.choice([sp.sqrt(X**2 + 1), X**2 * sp.sin(1 / X), X**2 * (sp.exp(1 / X) - 1), sp.tanh(X) * X])
            out.append((head / (c * X + k), sp.oo, None, r, A))
        elif shape == 6:  # at ∞: a radical cancels the linear term where a = r
            k, m = rng.sample([1, 2, 3, 5], 2)
            b = c - 1
            out.append(((b * X + sp.sqrt(X**2 + k)) / (b * X + sp.sqrt(X**2 + m)), sp.oo, None, r, A))
        else:  # the vanishing value lies outside ap's declared domain
            s = sp.Rational(rng.choice([0, 1, 2, 7]), rng.choice([1, 2, 3]))
            cp = AP + s
            e, p = rng.choice([(X / (cp * X + 1), sp.oo), ((cp + X) / (cp + X**2), sp.Integer(0)),
                               (sp.sin(X) / (cp * X + X**2), sp.Integer(0))])
            out.append((e, p, None if p == sp.oo else "+", -s, AP))
    return out


def test_generated_parametric_limits_exclude_the_value_where_they_change(env):
    pool, names = env
    x = names["x"]
    excluded = decided = refused = 0
    wrong = []
    for e, p, d, r, sym in generate_limits(11, 100):
        try:
            res = v.limit(from_sympy(pool, e, names), x, point_of(pool, x, p), d)
        except v.LimitError:
            refused += 1
            continue
        value, conds = as_value(pool, res.value), conditions(res)
        if sym == AP:
            decided += 1  # ap = r ≤ 0 is outside the domain: no condition is needed there
        elif not holds(conds, {A: r}):
            excluded += 1
        else:
            wrong.append(("covers the value where it changes", str(e), str(p), d, str(value), r))
            continue
        # Elsewhere the value must be right: instances that satisfy the conditions.
        for t in (sp.Rational(7, 3), sp.Rational(-5, 4), sp.Rational(13, 2)):
            at = {sym: r + t}
            if sym == AP and r + t <= 0 or not holds(conds, at):
                continue
            inst = value if value in (sp.oo, -sp.oo) else value.subs(at)
            if limit_family.judge(e.subs(at), p, d, inst) == "wrong":
                wrong.append(("wrong at an instance", str(e), str(p), d, str(value), at))
    assert not wrong
    # Most are answered; every answer either excluded the value or was decided.
    assert excluded + decided >= 70, (excluded, decided, refused)


def test_reproducers_record_the_condition(env):
    pool, names = env
    x, a = names["x"], names["a"]
    r = v.limit(x / (a * x + 1), x, pool.pos_infinity())
    assert as_value(pool, r.value) == 1 / A and r.verification["side_conditions"] == ["a ≠ 0"]
    r = v.limit((a - x) / (2 * x**2 + a), x, pool.integer(0), "+")
    assert r.value == pool.integer(1) and r.verification["side_conditions"] == ["a ≠ 0"]
    assert r.certificate is None  # a Tendsto statement would drop the condition
    # a divisor of the whole expression: at a = 0 there is nothing to take the limit of
    r = v.limit(v.atan(x) / a, x, pool.integer(0))
    assert r.value == pool.integer(0) and r.verification["side_conditions"] == ["a ≠ 0"]
    # a coefficient whose zero does not change the limit needs no condition
    assert v.limit(v.sin(a * x) / x, x, pool.integer(0)).verification["side_conditions"] == []
    # declared facts decide: a > 0 keeps a away from 0
    ctx = v.Assumptions(pool)
    ctx.refine(pool.gt(a, pool.integer(0)))
    with v.context(assumptions=ctx):
        r = v.limit(x / (a * x + 1), x, pool.pos_infinity())
    assert as_value(pool, r.value) == 1 / A and r.verification["side_conditions"] == []


# ---- definite integrals of symbolic powers ---------------------------------------------------------


def generate_powers(seed, count):
    """(integrand, lower, upper, lowest exponent at the singular end, which
    end): the integral converges exactly where that exponent is > −1 at 0
    or 1, and < −1 at ∞."""
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        k = rng.choice([1, 2, -1, sp.Rational(1, 2)])
        s = k * A + sp.Rational(rng.choice([-1, 0, 1, 2]), rng.choice([1, 2]))
        shape = rng.randrange(5)
        if shape == 0:  # x^s·P(x) on [0, 1]
            j = rng.choice([0, 1])
            P = _poly(rng, X, j, j + rng.choice([0, 1, 2]))
            out.append((X**s * P, 0, 1, s + j, "0"))
        elif shape == 1:  # c·(1 − x)^s on [0, 1]
            out.append((rng.choice([1, 2, -3]) * (1 - X) ** s, 0, 1, s, "1"))
        elif shape == 2:  # x^s·(c0 + c1/x) on [1, ∞)
            c0, c1 = rng.choice([1, 2, -1]), rng.choice([0, 1, -2])
            out.append((X**s * (c0 + c1 / X), 1, sp.oo, s, "oo"))
        elif shape == 3:  # (x + 1)^s on [0, ∞)
            out.append(((X + 1) ** s, 0, sp.oo, s, "oo"))
        else:  # x^s·log x on [0, 1]: the logarithm does not move the condition
            out.append((X**s * sp.log(X), 0, 1, s, "0"))
    return out


SAMPLES = [sp.Rational(n, 10) for n in (-37, -26, -17, -9, -4, 3, 12, 27)]


def converges(lowest, end, at):
    t = lowest.subs(at)
    return t > -1 if end in ("0", "1") else t < -1


U = sp.Symbol("u")


def quad_regularised(f, lo, hi, e, end):
    """∫ f over [lo, hi] (f rational in x with the parameter fixed) by mpmath
    at 40 digits, after x = φ(u) makes the singular end smooth: the leading
    power x^e (or (1 − x)^e) becomes u^(n(e + 1) − 1) with exponent ≥ 3. The
    substitution is made exactly in SymPy, so 1 − x at x near 1 is no
    cancellation."""
    n = int(sp.ceiling(4 / abs(e + 1)))
    phi = {"0": U**n, "1": 1 - U**n, "oo": U ** (-n)}[end]
    g = sp.lambdify(U, f.subs(X, phi) * sp.diff(phi, U), "mpmath")
    with mpmath.workdps(40):
        part = mpmath.quad(g, [0, 1]) * (1 if end == "0" else -1)  # φ runs from 1 down to 0
        if end == "oo" and lo == 0:
            part += mpmath.quad(sp.lambdify(X, f, "mpmath"), [0, 1])
    return part


T = sp.Symbol("t")


def tail(f, end):
    """∫ f over the stretch from 10^-8 to 10^-16 away from the singular end
    (from 10^8 to 10^16 at ∞), in double precision after x = e^-t (1 − e^-t,
    e^t), made exactly in SymPy: a convergent integral has a tail below 1
    there, a divergent one of these shapes grows far beyond it."""
    phi = {"0": sp.exp(-T), "1": 1 - sp.exp(-T), "oo": sp.exp(T)}[end]
    g = sp.lambdify(T, f.subs(X, phi) * sp.Abs(sp.diff(phi, T)), "mpmath")
    with mpmath.workdps(15):
        return mpmath.quad(g, [8 * mpmath.log(10), 16 * mpmath.log(10)])


def test_generated_power_integrals_state_their_convergence_condition(env):
    pool, names = env
    x = names["x"]
    answered, wrong = 0, []
    for f, lo, hi, lowest, end in generate_powers(5, 50):
        bound = pool.pos_infinity() if hi == sp.oo else pool.integer(hi)
        try:
            res = v.integrate_definite(from_sympy(pool, f, names), x, pool.integer(lo), bound)
        except v.IntegrationError:
            continue
        answered += 1
        value, conds = as_value(pool, res.value), conditions(res)
        inside_checked = outside_checked = 0
        for t in SAMPLES:
            at = {A: t}
            if abs(lowest.subs(at) + 1) < sp.Rational(1, 5):
                continue  # too near the boundary for the quadrature to tell
            inside = holds(conds, at)
            if inside != converges(lowest, end, at):
                wrong.append(("condition", str(f), lo, str(hi), t, res.verification["side_conditions"]))
                continue
            if inside:
                if inside_checked == 3:
                    continue
                inside_checked += 1
                q = quad_regularised(f.subs(at), lo, hi, lowest.subs(at), end)
                with mpmath.workdps(40):
                    exact = mpmath.mpf(sp.N(value.subs(at), 50))
                    if abs(q - exact) > mpmath.mpf(10) ** -30 * (1 + abs(exact)):
                        wrong.append(("value", str(f), lo, str(hi), t, str(value), q))
            elif outside_checked < 2:
                # Outside the condition the truncated integral keeps growing.
                outside_checked += 1
                if abs(tail(f.subs(at), end)) < 1:
                    wrong.append(("converges outside", str(f), lo, str(hi), t))
    assert not wrong
    assert answered >= 45


def test_power_integral_reproducers(env):
    pool, names = env
    x, a, ap = names["x"], names["a"], names["ap"]
    one, zero = pool.integer(1), pool.integer(0)
    r = v.integrate_definite(x**a, x, zero, one)
    assert sp.simplify(as_value(pool, r.value) - 1 / (A + 1)) == 0
    assert "(a + 1) > 0" in r.verification["side_conditions"]
    # x^a over [0, ∞) needs a + 1 > 0 at 0 and a + 1 < 0 at ∞: divergent for every a
    with pytest.raises(v.IntegrationError, match="divergent integral"):
        v.integrate_definite(x**a, x, zero, pool.pos_infinity())
    # a declared-positive parameter is never probed where it is not positive
    r = v.integrate_definite(1 / (x + ap), x, zero, one)
    for t in (sp.Rational(1, 7), 3):
        assert abs(sp.N((as_value(pool, r.value) - sp.log((AP + 1) / AP)).subs(AP, t), 50)) < 1e-45
    # nor one the facts in force keep positive
    ctx = v.Assumptions(pool)
    ctx.refine(pool.gt(a, zero))
    with v.context(assumptions=ctx):
        r = v.integrate_definite(1 / (x + a) ** 2, x, zero, one)
    assert sp.simplify(as_value(pool, r.value) - (1 / A - 1 / (A + 1))) == 0


def test_log_integrals_up_to_a_symbolic_end_state_the_conditions_of_their_value(env):
    # ∫₀^ap c/(x − k) is c·log(1 − ap/k) for ap < k and diverges for ap ≥ k:
    # the answer used to carry k − ap > 0 and ap − k > 0 together (the second
    # for log(ap − k) to be real), which hold for no ap.
    pool, names = env
    x, ap = names["x"], names["ap"]
    rng = random.Random(13)
    for _ in range(6):
        k = sp.Rational(rng.randint(1, 9), rng.randint(1, 3))
        f = rng.choice([1, 2, -3]) / (rng.choice([1, 2]) * (X - k))
        res = v.integrate_definite(from_sympy(pool, f, names), x, pool.integer(0), ap)
        value, conds = as_value(pool, res.value), conditions(res)
        for t in (k / 3, k * sp.Rational(9, 10), k * sp.Rational(11, 10), 2 * k):
            assert holds(conds, {AP: t}) == (t < k), (f, t, res.verification["side_conditions"])
            if t < k:
                with mpmath.workdps(30):
                    want = mpmath.quad(sp.lambdify(X, f, "mpmath"), [0, t])
                    got = mpmath.mpf(sp.N(value.subs(AP, t), 40))
                    assert abs(got - want) < mpmath.mpf(10) ** -25 * (1 + abs(want)), (f, t, value)
