"""Limits and coefficient asymptotics that once came back false: the
reproducers as a regression table, a generated family judged by mpmath at
80 digits (refusals allowed, wrong values never), parameters checked at
admissible instances, truthful refusal texts, and exact constants of
rational generating functions whose dominant pole is a quadratic
irrational, against exact coefficients."""
from fractions import Fraction

import mpmath
import pytest
import sympy as sp

import vantorel as v
import limit_family
from oracles import from_sympy, to_sympy, value_to_sympy

X = limit_family.X


@pytest.fixture
def env():
    pool = v.ExprPool()
    x = pool.symbol("x")
    return pool, x, (lambda name, *a: pool.func(name, list(a)))


def as_sympy(pool, value):
    return value_to_sympy(pool, value, {"x": X})


def point_of(pool, x, p):
    if p == sp.oo:
        return pool.pos_infinity()
    if p == -sp.oo:
        return -1 * pool.pos_infinity()
    return from_sympy(pool, p, {"x": x})


def test_reproducers(env):
    """Every false limit of the report, with the value it must have now (a
    refusal is allowed only where marked)."""
    pool, x, f = env
    oo, zero = pool.pos_infinity(), pool.integer(0)
    sqrt2 = f("sqrt", pool.integer(2))
    sh = f("sinh", 1 / x)
    a = pool.symbol("a")
    ap = pool.symbol("ap", v.Domain.Positive)
    table = [
        # (√2)² − 2 is 0 at the algebraic point, so this is 0/0 (not 0·(1/0))
        ((x**2 - 2) / f("sin", x**2 - 2), sqrt2, None, 1, False),
        (f("sin", x**2 - 2) / (x**2 - 2), sqrt2, "+", 1, False),
        ((x - sqrt2) / (x**2 - 2), sqrt2, None, 1 / sp.sqrt(8), False),
        # tanh vanishes with its argument
        (x / f("tanh", x)**2, zero, "+", sp.oo, False),
        (x / f("tanh", x)**2, zero, "-", -sp.oo, False),
        (f("tanh", x) / x, zero, None, 1, False),
        (1 / f("tanh", x), zero, "+", sp.oo, False),
        ((f("tanh", x) - x) / x**3, zero, None, sp.Rational(-1, 3), False),
        (f("sin", x) / f("tanh", 3 * x), zero, None, sp.Rational(1, 3), False),
        (f("tanh", x**2) / (1 - f("cos", x)), zero, None, 2, False),
        # a random composition at ∞: e², never the 1 it used to give (the
        # limit of √t at 0 was the unreduced 0^(1/2))
        ((1 + sh * f("exp", sh)) ** (1 / (f("cosh", f("sqrt", 1 / x)) - 1)), oo, None, sp.exp(2), False),
        (f("sqrt", x) / (f("cosh", f("sqrt", x)) - 1), zero, "+", sp.oo, False),
        # ∞/∞ at a finite point, as at +∞
        (f("log", x**3) / f("log", x), zero, "+", 3, False),
        (f("log", x**3) / f("log", x), oo, None, 3, False),
        # signs that the structure decides
        ((a**2 + 1) * x, oo, None, sp.oo, False),
        ((ap + 1) ** x, oo, None, sp.oo, False),
        (-(a**2 + 1) * x, oo, None, -sp.oo, False),
        (f("log", 2 + ap) * x, -1 * oo, None, -sp.oo, False),
        # Euler's constant stays exact (it was the float 0.5772…)
        (f("Ei", x) - f("log", x), zero, "+", sp.EulerGamma, False),
        (f("Ci", 2 * x) - f("log", x), zero, "+", sp.EulerGamma + sp.log(2), False),
        (3 * f("li", x) - 3 * f("log", f("log", x)), pool.integer(1), "+", 3 * sp.EulerGamma, False),
        # the singular logarithm cancels: read with log 0 as an unknown
        # constant, never by taking log(0) − log(0) for 0
        (f("exp", x) * f("log", x) - f("log", x), zero, "+", 0, False),
        (f("log", x) - f("log", x) + x * f("log", x), zero, "+", 0, False),
        ((1 + x) * f("log", x) - f("log", x) + 5, zero, "+", 5, False),
        (f("log", 2 * x) - f("log", x), zero, "+", sp.log(2), True),
    ]
    for e, p, d, want, may_refuse in table:
        try:
            got = as_sympy(pool, v.limit(e, x, p, d).value)
        except v.LimitError as err:
            assert may_refuse, (e, p, d, err.code, str(err))
            continue
        assert not getattr(got, "atoms", lambda _: ())(sp.Float), (e, p, d, got)
        if want in (sp.oo, -sp.oo):
            assert got == want, (e, p, d, got)
        else:
            assert abs(sp.N(got - want, 40)) < 1e-30, (e, p, d, got)
    # a log(0) of the expression's own has no value anywhere
    with pytest.raises(v.LimitError):
        v.limit(f("log", x) - f("log", x) + f("log", zero), x, zero, "+")


# Eighty cases run as two tests of forty (alternate cases), each with most of its cases answered.
@pytest.mark.parametrize("seed", [3])
@pytest.mark.parametrize("half", [0, 1])
def test_generated_family_has_no_wrong_value(seed, half):
    """Random compositions of exp, log, sin, tanh, sinh, cosh and powers at
    0±, ±∞ and algebraic points: every value given agrees with mpmath at 80
    digits; refusals are allowed, but most limits are answered."""
    pool = v.ExprPool()
    x = pool.symbol("x")
    wrong, answered, judged_ok = [], 0, 0
    cases = limit_family.generate(seed, 80)[half::2]
    for e, p, d in cases:
        try:
            value = v.limit(from_sympy(pool, e, {"x": x}), x, point_of(pool, x, p), d).value
        except v.LimitError:
            continue
        answered += 1
        verdict = limit_family.judge(e, p, d, as_sympy(pool, value))
        judged_ok += verdict == "ok"
        if verdict == "wrong":
            wrong.append((str(e), str(p), d, str(value)))
    assert not wrong
    assert answered >= 0.7 * len(cases) and judged_ok >= 0.6 * len(cases)


def test_unconfirmed_values_are_refused_with_a_true_text(env):
    """A value that no run of samples can test (exp(exp(x)) overflows every
    ball past x = 16) is refused, and the text says so rather than claiming
    nothing was found; an unknown sign that decides the limit is still
    reported with the parameter it concerns."""
    pool, x, f = env
    with pytest.raises(v.LimitError) as info:
        v.limit(f("exp", f("exp", x)), x, pool.pos_infinity())
    assert info.value.code == "E-LIMIT-005"
    assert "could not be confirmed by high-precision samples" in str(info.value)
    a = pool.symbol("a")
    with pytest.raises(v.LimitError) as info:
        v.limit(a * x, x, pool.pos_infinity())
    assert info.value.code == "E-LIMIT-006" and "`a`" in str(info.value)
    # 1 + a² is positive whatever a is: no sign is asked for
    assert v.limit((1 + a**2) / x**2, x, pool.integer(0)).value == pool.pos_infinity()


def test_parametric_values_hold_at_admissible_instances(env):
    """A value with a parameter is checked at instances of the parameter
    that satisfy its domain and the ambient facts, so facts that restrict it
    do not turn a true value into a refusal."""
    pool, x, f = env
    a = pool.symbol("a")
    assert as_sympy(pool, v.limit(f("sin", a * x) / x, x, pool.integer(0)).value) == sp.Symbol("a")
    b = pool.symbol("b")
    ctx = v.Assumptions(pool)
    ctx.refine(pool.gt(b - 7, pool.integer(0)))
    with v.context(assumptions=ctx):
        r = v.limit(x ** (b - 7), x, pool.integer(0), "+")
    assert r.value == pool.integer(0)
    assert r.verification["status"] == "numerically_checked"


def test_generated_parametric_family_holds_at_every_instance():
    """Random compositions in x and two parameters (a real, ap positive): a
    value given holds at each admissible instance of the parameters, judged
    by mpmath at 80 digits; refusals are allowed."""
    pool = v.ExprPool()
    names = {"x": pool.symbol("x"), "a": pool.symbol("a"), "ap": pool.symbol("ap", v.Domain.Positive)}
    x, wrong, answered = names["x"], [], 0
    for e, p, d in limit_family.generate_parametric(5, 40):
        try:
            value = as_sympy(pool, v.limit(from_sympy(pool, e, names), x, point_of(pool, x, p), d).value)
        except v.LimitError:
            continue
        answered += 1
        for at in limit_family.INSTANCES:
            instance = value if value in (sp.oo, -sp.oo) else value.subs(at)
            if limit_family.judge(e.subs(at), p, d, instance) == "wrong":
                wrong.append((str(e), str(p), d, str(value), at))
    assert not wrong
    assert answered >= 20


def _symbolic_exponent_cases(seed, count):
    """x^(c·ap + q) times a factor vanishing or bounded at the point, at 0⁺
    and at +∞, with ap positive: whether the power or its partner wins
    depends on ap, so a value must hold at every positive ap."""
    import random
    rng = random.Random(seed)
    AP = limit_family.AP
    partners = [sp.sin(X), X, X**2, sp.exp(X) - 1, sp.log(1 + X), sp.tan(X), 1 / X, sp.atan(X), sp.sqrt(X),
                1 + X, sp.exp(-X), sp.log(X)]
    out = []
    for _ in range(count):
        c, q = rng.choice([1, -1, 2]), sp.Rational(rng.choice([-3, -2, -1, 1, 2]), rng.choice([1, 2]))
        e = X ** (c * AP + q) * rng.choice(partners) ** rng.choice([1, 1, 2])
        out.append((e, rng.choice([sp.Integer(0), sp.Integer(0), sp.oo]), "+"))
    return out


def test_symbolic_exponents_hold_for_every_positive_parameter():
    """x·x^(ap − 2) at 0⁺ was 0: substituting the point folded 0·0^(ap − 2)
    to 0, though 0^(ap − 2) is a pole for ap < 2. Each value must hold at
    instances on both sides of the exponents' zeros (judged by mpmath at 80
    digits), with the table first and then a generated family."""
    pool = v.ExprPool()
    names = {"x": pool.symbol("x"), "ap": pool.symbol("ap", v.Domain.Positive)}
    AP = limit_family.AP
    table = [(X * X ** (AP - 2), sp.Integer(0), "+"), (X ** (AP - 2) * sp.sin(X), sp.Integer(0), "+"),
             (X ** (AP - 3) * sp.sin(X) ** 2, sp.Integer(0), "+"), (X * X ** (-AP), sp.Integer(0), "+"),
             (X ** (AP - 2) * sp.log(1 + X), sp.Integer(0), "+"), (X ** 2 * X ** (AP - 3), sp.Integer(0), "+")]
    instances = [{AP: sp.Rational(1, 3)}, {AP: 1}, {AP: sp.Rational(3, 2)}, {AP: 2}, {AP: sp.Rational(7, 2)}]
    wrong = []
    for e, p, d in table + _symbolic_exponent_cases(11, 40):
        try:
            value = as_sympy(pool, v.limit(from_sympy(pool, e, names), names["x"], point_of(pool, names["x"], p),
                                           d).value)
        except v.LimitError:
            continue
        for at in instances:
            instance = value if value in (sp.oo, -sp.oo) else value.subs(at)
            if limit_family.judge(e.subs(at), p, d, instance) == "wrong":
                wrong.append((str(e), str(p), str(value), at))
    assert not wrong


# ---- coefficient asymptotics with quadratic-irrational poles ---------------------------------

Z = sp.Symbol("z")


def exact_coefficients(num, den, count):
    """a_0 … a_(count−1) of num/den from the linear recurrence, in Fractions."""
    p = [Fraction(int(c.p), int(c.q)) for c in sp.Poly(num, Z).all_coeffs()[::-1]]
    q = [Fraction(int(c.p), int(c.q)) for c in sp.Poly(den, Z).all_coeffs()[::-1]]
    a = []
    for i in range(count):
        s = p[i] if i < len(p) else Fraction(0)
        s -= sum(q[j] * a[i - j] for j in range(1, min(i, len(q) - 1) + 1))
        a.append(s / q[0])
    return a


@pytest.mark.parametrize(
    "gf",
    [
        sp.Rational(2, 3) / ((1 + Z + Z**2) * (1 - 3 * Z + Z**2) * (1 - 2 * Z - Z**2)),
        1 / (1 - Z - Z**2),
        (1 + Z) / ((1 - 2 * Z - Z**2) * (1 - Z / 3)),
        (2 - Z**2) / ((1 - 4 * Z + 2 * Z**2) * (1 + Z**2)),
    ],
)
def test_quadratic_pole_constants_are_exact(gf):
    """K·ρⁿ from the residue in the pole's quadratic field: a_n/(K·ρⁿ) − 1
    shrinks like the ratio of the two smallest pole moduli to the power n,
    with no floating-point constant in the law."""
    pool = v.ExprPool()
    z, n = pool.symbol("z"), pool.symbol("n")
    r = v.coefficient_asymptotics(from_sympy(pool, gf, {"z": z}), z, n)
    term = to_sympy(r.leading, {"n": sp.Symbol("n")})
    assert not term.atoms(sp.Float)
    num, den = sp.fraction(sp.together(gf))
    roots = sorted((complex(t) for t in sp.Poly(den, Z).all_roots()), key=abs)
    ratio = abs(roots[0]) / abs(roots[1])
    a = exact_coefficients(num, den, 161)
    with mpmath.workdps(60):
        for k in (40, 80, 160):
            rel = abs(mpmath.mpf(a[k].numerator) / a[k].denominator / mpmath.mpf(sp.N(term.subs("n", k), 80)) - 1)
            assert rel < 10 * ratio**k, (gf, k, rel)


def test_irrational_poles_beyond_quadratic_are_refused():
    """A dominant pole of a cubic factor has no exact constant here: the
    call refuses rather than fitting one in floating point."""
    pool = v.ExprPool()
    z, n = pool.symbol("z"), pool.symbol("n")
    with pytest.raises(v.AsymptoticError) as info:
        v.coefficient_asymptotics(1 / (1 - 3 * z + z**3), z, n)
    assert info.value.code == "E-ASYMPT-005"


# ---- signs of parameter coefficients: proved, or refused naming what is unknown -----------------

A = sp.Symbol("a")


@pytest.mark.parametrize("seed", range(3))
def test_polynomial_coefficient_signs_against_sympy_roots(seed):
    """lim P(a)·x at ∞ for random P in one parameter: ±∞ exactly when P
    keeps one sign on the parameter's domain (SymPy's real roots decide),
    otherwise E-LIMIT-006; a sign is never read from a P that vanishes."""
    import random

    rng = random.Random(seed)
    pool = v.ExprPool()
    x = pool.symbol("x")
    domains = {"a": (v.Domain.Real, lambda r: True), "ap": (v.Domain.Positive, lambda r: r > 0)}
    for _ in range(12):
        name = rng.choice(list(domains))
        domain, admits = domains[name]
        a = pool.symbol(name, domain)
        deg = rng.choice([2, 2, 3, 4])
        P = sum(sp.Rational(rng.randint(-4, 4), rng.randint(1, 3)) * A**j for j in range(deg)) + rng.choice([1, -2]) * A**deg
        if rng.random() < 0.5:  # shift far enough to be rootless, often
            P += rng.choice([1, -1]) * rng.randint(3, 30)
        roots = [r for r in sp.Poly(P, A).real_roots() if admits(r)]
        lead = sp.Poly(P, A).LC()
        expected = None if roots else (sp.oo if lead > 0 else -sp.oo)
        e = from_sympy(pool, P, {"a": a}) * x
        try:
            got = as_sympy(pool, v.limit(e, x, pool.pos_infinity()).value)
        except v.LimitError as err:
            assert err.code == "E-LIMIT-006", (P, name, str(err))
            assert expected is None, (P, name, "refused a provable sign")
            continue
        assert got == expected, (P, name, got)


def test_refusal_texts_name_the_quantity_whose_sign_is_unknown(env):
    """A declared-positive parameter's sign is known: the text names log(ap)
    (or ap − 1) and the assumption that settles it, never "the sign of `ap`"."""
    pool, x, f = env
    oo = pool.pos_infinity()
    ap = pool.symbol("ap", v.Domain.Positive)
    a = pool.symbol("a")
    for e, named, hint in [
        (ap**x, "`log(ap)`", "assume `ap > 1` or `ap < 1`"),
        ((ap - 1) * x, "`(ap + -1)`", "facts about `ap`"),
        ((a**2 - a) * x, "`(a^2 + (a * -1))`", "facts about `a`"),
        (-3 * a * x, "`a`", "(the sign of `(a * -3)` decides it); assume `a > 0` or `a < 0`"),
    ]:
        with pytest.raises(v.LimitError) as info:
            v.limit(e, x, oo)
        text = str(info.value)
        assert info.value.code == "E-LIMIT-006" and f"the sign of {named} is unknown" in text and hint in text, text
    # the signs that root counting proves are answered
    for e, want in [((a**2 + a + 1) * x, oo), ((a**2 + a + 2) ** x, oo), ((ap**2 - ap + 1) * x, oo),
                    ((2 * a - 2 * a**2 - 1) / x**2, -1 * oo)]:
        point = pool.integer(0) if want != oo else oo
        assert v.limit(e, x, point).value == want, e


@pytest.mark.parametrize("seed", range(2))
def test_random_quadratic_pole_constants_against_exact_coefficients(seed):
    """1 − a·z − b·z² with an irrational real root, times a factor whose poles
    lie farther out, over a random numerator: the law K·ρⁿ has no float and
    matches the exact coefficients at n = 160 to 10⁻²⁰; a refusal is the
    engine's own (E-ASYMPT-005)."""
    import random

    rng = random.Random(seed)
    answered = 0
    for _ in range(10):
        while True:
            a, b = rng.randint(-4, 4), rng.randint(-3, 3)
            if b and a * a + 4 * b > 0 and sp.sqrt(a * a + 4 * b).is_irrational:
                break
        other = rng.choice([1 + Z**2, 1 - Z / 3, 1 + Z + Z**2, (1 - Z / 2) ** 2, 1])
        num = sum(sp.Rational(rng.randint(-3, 3), rng.randint(1, 3)) * Z**j for j in range(rng.randint(1, 3))) or 1
        gf = num / ((1 - a * Z - b * Z**2) * other)
        pool = v.ExprPool()
        z, n = pool.symbol("z"), pool.symbol("n")
        try:
            r = v.coefficient_asymptotics(from_sympy(pool, gf, {"z": z}), z, n)
        except v.AsymptoticError as err:
            assert err.code == "E-ASYMPT-005", (gf, str(err))
            continue
        answered += 1
        term = to_sympy(r.leading, {"n": sp.Symbol("n")})
        assert not term.atoms(sp.Float), (gf, term)
        p, q = sp.fraction(sp.together(gf))
        a160 = exact_coefficients(p, q, 161)[160]
        with mpmath.workdps(60):
            rel = abs(mpmath.mpf(a160.numerator) / a160.denominator / mpmath.mpf(sp.N(term.subs("n", 160), 80)) - 1)
        assert rel < 1e-20, (gf, term, rel)
    assert answered >= 6
