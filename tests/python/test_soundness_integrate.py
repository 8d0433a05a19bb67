"""Integration answers that are only returned when they are true.

Reproducers of wrong answers (by parts through a root sum, elliptic formulas
outside their window, parametric integrals divided by a parameter, Euler's
constant as a float, a false refusal text) and generated families checked
against independent oracles: antiderivatives differentiated back in mpmath
(root sums summed over mpmath's roots), 1/√P on every real component
against mpmath's quadrature, parametric integrals at random parameter
values against quadrature. A refusal is acceptable; a false value is not.
"""
import random
from fractions import Fraction

import mpmath
import pytest
import sympy as sp

import vantorel as v
from oracles import from_sympy, to_sympy

X, A = sp.symbols("x a")

ELLIPTIC = {"EllipticF": lambda phi, m: mpmath.ellipf(phi, m), "EllipticE": lambda phi, m: mpmath.ellipe(phi, m),
            "EllipticPi": lambda n, phi, m: mpmath.ellippi(n, phi, m)}


def mp_value(expr, env):
    """An Expr valued in mpmath (complex where it must be), root sums summed
    over the roots mpmath finds for their polynomials; env maps names to numbers."""
    node = expr.node()
    kind = node[0]
    if kind == "root_sum":
        name = str(node[2])
        coeffs = sp.Poly(to_sympy(node[1], {name: sp.Symbol("t")}), sp.Symbol("t")).all_coeffs()
        roots = mpmath.polyroots([mpmath.mpf(sp.Rational(c).p) / sp.Rational(c).q for c in coeffs],
                                 maxsteps=400, extraprec=400)
        return mpmath.fsum(mp_value(node[3], {**env, name: r}) for r in roots)
    if kind == "add":
        return mpmath.fsum(mp_value(t, env) for t in node[1])
    if kind == "mul":
        out = mpmath.mpf(1)
        for f in node[1]:
            out *= mp_value(f, env)
        return out
    if kind == "pow":
        base, exp = mp_value(node[1], env), mp_value(node[2], env)
        return mpmath.power(mpmath.mpc(base), exp)
    if kind == "func" and node[1] in ELLIPTIC:
        return ELLIPTIC[node[1]](*[mp_value(a, env) for a in node[2]])
    if kind == "symbol" and str(node[1]) in env:
        return env[str(node[1])]
    if kind == "func":
        inner = [mp_value(a, env) for a in node[2]]
        fn = {"log": mpmath.log, "atan": mpmath.atan, "sqrt": mpmath.sqrt, "asin": mpmath.asin, "acos": mpmath.acos,
              "exp": mpmath.exp, "sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan,
              "digamma": mpmath.digamma}[node[1]]
        return fn(*inner)
    return mpmath.mpf(sp.N(to_sympy(expr), 60))


def derivative_agrees(F, f, points):
    with mpmath.workdps(60):
        for t in points:
            got = mpmath.diff(lambda s: mp_value(F, {"x": s}), mpmath.mpf(t))
            want = mp_value(f, {"x": mpmath.mpf(t)})
            assert abs(got - want) < mpmath.mpf(10) ** -20 * (1 + abs(want)), (F, t, got, want)


@pytest.fixture
def env():
    pool = v.ExprPool()
    return pool, pool.symbol("x"), pool.symbol("a")


def outcome(call):
    try:
        return call()
    except v.IntegrationError:
        return None


# ---- the reproducers ----------------------------------------------------------------------

def test_by_parts_through_a_root_sum_keeps_the_remaining_integral(env):
    """∫ log(x)·r(x) with ∫ r a root sum: by parts leaves ∫ R/x, which is not
    R·log(x) (the root sum's body holds x). 0 was returned."""
    pool, x, _ = env
    for f in (v.log(x) * (x**3 + 1) / (x**4 + 2), v.log(x) / (x**4 + 2)):
        r = outcome(lambda: v.integrate(f, x))
        if r is not None:
            derivative_agrees(r.value, f, ["0.7", "1.9", "3.1"])


def test_root_sum_times_a_function_of_x_is_not_a_constant_multiple(env):
    pool, x, _ = env
    R = v.integrate(1 / (x**3 + x + 1), x).value
    assert "RootSum" in str(R)
    r = outcome(lambda: v.integrate(R / x, x))
    if r is not None:
        derivative_agrees(r.value, R / x, ["0.7", "2.3"])


def test_elliptic_antiderivative_states_its_window(env):
    """F(x) = −√2·F(asin √(2/(x+1)) | 1/2) holds for x > 1 only: the result
    says so, and is checked there."""
    pool, x, _ = env
    r = v.integrate(1 / v.sqrt(x**3 - x), x)
    assert r.verification["side_conditions"] == ["(x + -1) > 0"]
    assert r.verification["status"] == "numerically_checked"


@pytest.mark.parametrize("P,a,b", [
    (X**3 - X, Fraction(-9, 10), Fraction(-1, 10)),  # was −1.530, true +1.530
    ((X - 1) * (X - 2) * (X - 3) * (X - 4), Fraction(9, 2), 6),  # was −1.288, true 0.2758
    (X**3 - X, 2, 3),
])
def test_elliptic_formulas_only_inside_their_window(env, P, a, b):
    pool, x, _ = env
    f = 1 / v.sqrt(from_sympy(pool, P, {"x": x}))
    want = mpmath.quad(lambda t: 1 / mpmath.sqrt(sp.lambdify(X, P, "mpmath")(t)), [a, b])
    # Outside the window the formula of the interval's own component is
    # reached through a rational root of P.
    r = v.integrate_definite(f, x, pool.rational(a.numerator, a.denominator) if isinstance(a, Fraction) else a, b)
    got = mp_value(r.value, {})
    assert abs(got - want) < 1e-10, (P, a, b, r.value, got, want)


def test_elliptic_window_refusal_says_why(env):
    """An end that is no rational number leaves no root substitution: the
    window refuses, and says so."""
    pool, x, _ = env
    pi = from_sympy(pool, sp.pi, {})
    with pytest.raises(v.IntegrationError, match="window of its formula"):
        v.integrate_definite(1 / v.sqrt(x**3 - x), x, pool.rational(-9, 10), -1 / pi)


def test_parametric_definite_integrals_state_the_parameter_they_divide_by(env):
    pool, x, a = env
    pi = from_sympy(pool, sp.pi, {})
    for f, lo, hi in [(v.sin(a * x), 0, pi), (v.exp(a * x), 0, 1)]:
        r = v.integrate_definite(f, x, lo, hi)
        assert "a ≠ 0" in r.verification["side_conditions"], r.value


def test_euler_gamma_stays_exact(env):
    pool, x, _ = env
    r = v.integrate_definite(v.exp(-x) * v.log(x), x, 0, pool.pos_infinity())
    assert "e-" not in str(r.value) and "." not in str(r.value), r.value
    with mpmath.workdps(50):
        assert abs(mp_value(r.value, {}) + mpmath.euler) < 1e-45


def test_inverse_square_sum_with_a_parameter_is_answered(env):
    """a² ≥ 0 for real a: no refusal saying a² may be negative."""
    pool, x, a = env
    f = 1 / (x**2 + a**2)
    r = v.integrate(f, x)
    assert any("a^2" in c and "≠ 0" in c for c in r.verification["side_conditions"]), r.verification
    F = to_sympy(r.value, {"x": X, "a": A})
    for a0 in (sp.Rational(-7, 3), sp.Rational(1, 5), 3):
        assert abs(sp.N((sp.diff(F, X) - 1 / (X**2 + A**2)).subs({A: a0, X: sp.Rational(2, 7)}), 30)) < 1e-25


# ---- generated families -----------------------------------------------------------------

def random_irreducible(rng, degree):
    while True:
        q = sp.Poly([1] + [rng.randint(-3, 3) for _ in range(degree - 1)] + [rng.choice([1, 2, 3, 5])], X)
        if q.is_irreducible:
            return q.as_expr()


@pytest.mark.parametrize("seed", range(3))
def test_root_sum_answers_differentiate_back(seed):
    """Rational integrands whose logarithmic part is a root sum, alone or
    times log(x) (by parts through the root sum), and sums with an
    elementary part: each answer differentiates back in mpmath."""
    rng = random.Random(seed)
    for _ in range(6):
        pool = v.ExprPool()
        x = pool.symbol("x")
        q = random_irreducible(rng, rng.choice([3, 4]))
        p = sum(rng.randint(-3, 3) * X**k for k in range(rng.randint(1, 3))) + 1
        shape = rng.choice(["plain", "log", "sum"])
        g = p / q * (sp.log(X) if shape == "log" else 1) + (X * sp.log(X) if shape == "sum" else 0)
        f = from_sympy(pool, g, {"x": x})
        r = outcome(lambda: v.integrate(f, x))
        if shape != "log":
            assert r is not None, g
        if r is not None:
            derivative_agrees(r.value, f, ["0.61", "1.37", "2.9"])


def real_components(roots, lead):
    """The intervals where lead·∏(x − r) > 0, as (lo, hi) with ±∞ ends."""
    ends = [-mpmath.inf] + sorted(roots) + [mpmath.inf]
    out = []
    for lo, hi in zip(ends, ends[1:]):
        t = (lo + 1 if hi == mpmath.inf else hi - 1) if mpmath.inf in (abs(lo), abs(hi)) else (lo + hi) / 2
        if lead * mpmath.fprod(t - r for r in roots) > 0:
            out.append((lo, hi))
    return out


@pytest.mark.parametrize("seed", range(3))
def test_inverse_square_roots_of_cubics_and_quartics_on_every_component(seed):
    rng = random.Random(100 + seed)
    checked = 0
    for _ in range(5):
        n = rng.choice([3, 4])
        roots = sorted(rng.sample(range(-4, 5), n))
        lead = rng.choice([1, -1, 2])
        P = lead * sp.prod([X - r for r in roots])
        pool = v.ExprPool()
        x = pool.symbol("x")
        f = 1 / v.sqrt(from_sympy(pool, sp.expand(P), {"x": x}))
        for lo, hi in real_components(roots, lead):
            a = Fraction(int(lo) if lo != -mpmath.inf else int(hi) - 3) + Fraction(1, 4)
            b = Fraction(int(hi) if hi != mpmath.inf else int(lo) + 3) - Fraction(1, 3)
            if a >= b:
                continue
            r = outcome(lambda: v.integrate_definite(f, x, pool.rational(a.numerator, a.denominator),
                                                     pool.rational(b.numerator, b.denominator)))
            if r is None:
                continue
            want = mpmath.quad(lambda t: 1 / mpmath.sqrt(sp.lambdify(X, P, "mpmath")(t)), [a, b])
            got = mp_value(r.value, {})
            assert abs(got - want) < 1e-10, (P, a, b, r.value, got, want)
            checked += 1
    # Every component is reached (a formula of its own or through a root).
    assert checked >= 5


PARAMETRIC = [
    (sp.sin(A * X), 0, sp.pi), (sp.cos(A * X), 0, 1), (sp.exp(A * X), 0, 1), (X * sp.exp(A * X), 0, 2),
    (1 / (X + A**2 + 1), 0, 1), (sp.sin(A * X) * sp.cos(X), 0, 1), (1 / (A * X + 3), 0, 1),
]


@pytest.mark.parametrize("g,lo,hi", PARAMETRIC)
def test_parametric_values_hold_wherever_their_conditions_do(g, lo, hi):
    """At random parameter values, 0 among them: the value (where its side
    conditions allow that value) agrees with quadrature of the instance."""
    rng = random.Random(str(g))
    pool = v.ExprPool()
    x, a = pool.symbol("x"), pool.symbol("a")
    names = {"x": x, "a": a}
    r = outcome(lambda: v.integrate_definite(from_sympy(pool, g, names), x, from_sympy(pool, sp.sympify(lo), {}),
                                             from_sympy(pool, sp.sympify(hi), {})))
    if r is None:
        return
    value = to_sympy(r.value, {"x": X, "a": A})
    def read(c, sep):
        return sp.sympify(c.replace("^", "**").split(sep)[0], locals={"a": A})
    nonzero = [read(c, " ≠ ") for c in r.verification["side_conditions"] if " ≠ " in c]
    positive = [read(c, " > ") for c in r.verification["side_conditions"] if " > " in c]
    for a0 in [0] + [sp.Rational(rng.randint(-30, 30), 7) for _ in range(5)]:
        if any(c.subs(A, a0) == 0 for c in nonzero) or any(not c.subs(A, a0) > 0 for c in positive):
            continue
        instance = sp.lambdify(X, g.subs(A, a0), "mpmath")
        want = mpmath.quad(instance, [sp.N(lo, 30), sp.N(hi, 30)])
        got = sp.N(value.subs(A, a0), 30)
        assert got.is_finite and abs(complex(got) - complex(want)) < 1e-12, (g, a0, r.value, got, want)


# ---- parameters that may vanish -----------------------------------------------------------

SPECIAL_MP = ["mpmath", {"Ei": mpmath.ei, "Ci": mpmath.ci, "Chi": mpmath.chi, "Si": mpmath.si, "Shi": mpmath.shi,
                         "li": mpmath.li}]


def special_derivative_agrees(F, g, a0):
    """F' = g at a = a0, in mpmath at 40 digits, at three points of x > 0."""
    Fa, ga = sp.lambdify(X, F.subs(A, a0), SPECIAL_MP), sp.lambdify(X, g.subs(A, a0), SPECIAL_MP)
    with mpmath.workdps(40):
        for t in ("0.37", "1.3", "2.9"):
            got = mpmath.diff(lambda s: mpmath.mpc(Fa(s)), mpmath.mpf(t))
            want = ga(mpmath.mpf(t))
            assert abs(got - want) < mpmath.mpf(10) ** -25 * (1 + abs(want)), (F, a0, t, got, want)


@pytest.mark.parametrize("g", [
    sp.exp(A * X) / (X**2 + 1),  # a = 0: atan(x)
    sp.cos(A * X) / (X + 1)**2,  # a = 0: −1/(x + 1)
    sp.exp(A * X + 1) / (X - 1),  # a = 0: e·log(x − 1)
    1 / (X * sp.log(A * X)),  # log(log(a·x)) for every a ≠ 0
], ids=str)
def test_no_false_non_elementarity_claim_for_a_parameter_coefficient(env, g):
    """These were refused as having no elementary antiderivative, which is
    false where a = 0 (and for 1/(x·log(a·x)) false for every a)."""
    pool, x, a = env
    try:
        r = v.integrate(from_sympy(pool, g, {"x": x, "a": a}), x)
    except v.IntegrationError as e:
        assert e.code != "E-INT-004", str(e)
        return
    F = to_sympy(r.value, {"x": X, "a": A})
    for a0 in (sp.Rational(7, 5), sp.Rational(-2, 3)):
        special_derivative_agrees(F, g, a0)


@pytest.mark.parametrize("seed", range(3))
def test_special_function_answers_state_that_the_coefficient_is_nonzero(seed):
    """g(a·x + b)/p(x)^k with g in exp, sin, cos, sinh, cosh: Ei(a·x), Ci(a·x)
    and Chi(a·x) are undefined at a = 0, where the integrand is rational, so
    an answer holding one states a ≠ 0; no refusal claims non-elementarity;
    every answer differentiates back at nonzero a."""
    rng = random.Random(seed)
    funcs = [sp.exp, sp.sin, sp.cos, sp.sinh, sp.cosh]
    for _ in range(8):
        pool = v.ExprPool()
        x, a = pool.symbol("x"), pool.symbol("a")
        b = rng.choice([0, 0, 1, -2])
        root = rng.choice([0, 0, -1, 2])
        g = rng.choice(funcs)(A * X + b) / (X - root)**rng.choice([1, 1, 2])
        try:
            r = v.integrate(from_sympy(pool, g, {"x": x, "a": a}), x)
        except v.IntegrationError as e:
            assert e.code != "E-INT-004", (g, str(e))
            continue
        F = to_sympy(r.value, {"x": X, "a": A})
        if F.has(sp.Ei, sp.Ci, sp.Chi):
            assert "a ≠ 0" in r.verification["side_conditions"], (g, r.value, r.verification)
        for a0 in (sp.Rational(3, 4), sp.Rational(-5, 3)):
            if root == 2:  # the points of x stay on one side of the pole
                continue
            special_derivative_agrees(F, g, a0)


def test_integrands_without_a_value_are_refused(env):
    """log(0)·x checked exactly against its 'antiderivative' log(0)·x²/2 and
    was returned: an integrand with a part that has no value is no function."""
    pool, x, _ = env
    zero = pool.integer(0)
    for f in (v.log(zero) * x, x + v.log(zero), v.log(zero) * x**2 + v.sin(x)):
        with pytest.raises(v.IntegrationError) as info:
            v.integrate(f, x)
        assert info.value.code == "E-INT-001"
    assert outcome(lambda: v.integrate(v.log(x) * x, x)) is not None


@pytest.mark.parametrize("seed", range(2))
def test_ends_beside_an_irrational_pole(seed):
    """∫ (p/q)′ over an interval with an end a few digits from a real root of
    q: the root's isolating interval holds the end, and ∫ 2x/(x² − 2)² over
    [7071/5000, 2] was returned as −50000959/1918 although √2 lies inside.
    Each interval holding a root is refused; the others give F(b) − F(a)."""
    rng = random.Random(seed)
    refused = answered = 0
    pool = v.ExprPool()
    x = pool.symbol("x")
    with pytest.raises(v.IntegrationError, match="pole"):
        v.integrate_definite(2 * x / (x**2 - 2) ** 2, x, pool.rational(7071, 5000), 2)
    for _ in range(6):
        q = random_irreducible(rng, rng.choice([2, 3]))
        roots = [r for r in sp.Poly(q, X).nroots(n=30) if r.is_real]
        if not roots:
            continue
        Fs = rng.choice([1, X, X**2 - 1]) / q
        g = sp.together(sp.diff(Fs, X))
        r0 = sp.Rational(str(roots[0]))
        digits = 10 ** rng.randint(3, 6)
        near = sp.Rational(sp.floor(r0 * digits) + rng.choice([0, 1]), digits)
        far = near + rng.choice([-1, 1]) * sp.Rational(rng.randint(1, 9), 4)
        lo, hi = sorted((near, far))
        pool = v.ExprPool()
        x = pool.symbol("x")
        f = from_sympy(pool, g, {"x": x})
        ends = [from_sympy(pool, e, {}) for e in (lo, hi)]
        if any(lo <= r <= hi for r in roots):
            with pytest.raises(v.IntegrationError):
                v.integrate_definite(f, x, *ends)
            refused += 1
        else:
            r = v.integrate_definite(f, x, *ends)
            assert sp.simplify(to_sympy(r.value) - (Fs.subs(X, hi) - Fs.subs(X, lo))) == 0, (g, lo, hi, r.value)
            answered += 1
    assert refused and answered


@pytest.mark.parametrize("seed", range(2))
def test_poles_beside_an_end_with_a_transcendental_denominator(seed):
    """∫ g′/(g − c)² = −1/(g − c) with g = exp, sin or log and the pole a few
    digits from an end, inside the margin the main grid of the blow-up scan
    keeps from the ends: ∫ eˣ/(eˣ − 2)² over [0.6931, 2] was −10598.02
    although log 2 lies inside. Intervals holding the pole are refused; the
    others agree with F(b) − F(a) in mpmath."""
    rng = random.Random(seed)
    refused = answered = 0
    pool = v.ExprPool()
    x = pool.symbol("x")
    inf = pool.pos_infinity()
    # Over infinite intervals too: 0..∞ gave −1, −∞..∞ gave −1/2.
    for lo, hi in ((pool.rational(6931, 10000), 2), (0, inf), (-1 * inf, inf)):
        with pytest.raises(v.IntegrationError, match="blows up"):
            v.integrate_definite(v.exp(x) / (v.exp(x) - 2) ** 2, x, lo, hi)
    past = v.integrate_definite(v.exp(x) / (v.exp(x) - 2) ** 2, x, 1, inf).value
    assert abs(mp_value(past, {}) - 1 / (mpmath.e - 2)) < 1e-12
    for _ in range(8):
        g, c = rng.choice([(sp.exp(X), rng.choice([2, 3, 5])), (sp.sin(X), sp.Rational(rng.randint(1, 9), 10)),
                           (sp.log(X), rng.choice([-1, 1, 2]))])
        pole = sp.N(sp.solve(sp.Eq(g, c), X)[0], 30)
        digits = 10 ** rng.randint(3, 6)
        near = sp.Rational(sp.floor(pole * digits) + rng.choice([0, 1]), digits)
        far = near + rng.choice([-1, 1]) * sp.Rational(rng.randint(1, 5), 10)
        lo, hi = sorted((near, far))
        if lo <= 0 and g == sp.log(X):
            continue
        Fs = -1 / (g - c)
        pool = v.ExprPool()
        x = pool.symbol("x")
        f = from_sympy(pool, sp.diff(g, X) / (g - c) ** 2, {"x": x})
        ends = [from_sympy(pool, e, {}) for e in (lo, hi)]
        if lo <= pole <= hi:
            with pytest.raises(v.IntegrationError):
                v.integrate_definite(f, x, *ends)
            refused += 1
            continue
        r = outcome(lambda: v.integrate_definite(f, x, *ends))
        if r is None:
            continue
        with mpmath.workdps(40):
            want = sp.N(Fs.subs(X, hi) - Fs.subs(X, lo), 40)
            assert abs(mp_value(r.value, {}) - mpmath.mpf(str(want))) < 1e-25 * (1 + abs(want)), (g, c, lo, hi)
        answered += 1
    assert refused and answered


def test_an_integrable_singularity_inside_is_not_called_a_divergence(env):
    """|x|^(-1/2) on [−1, 1] and x/√(x(x − 2)(x − 4)) on [0, 18/5] converge:
    a refusal may not say they diverge; a value must be the integral's."""
    pool, x, _ = env
    cases = [((x**2) ** pool.rational(-1, 4), -1, 1, 4)]
    for f, lo, hi, want in cases + [(x / v.sqrt(x**3 - 6 * x**2 + 8 * x), 0, pool.rational(18, 5), None)]:
        try:
            r = v.integrate_definite(f, x, lo, hi)
        except v.IntegrationError as e:
            assert "diverges" not in str(e), str(e)
            continue
        if want is not None:
            assert abs(mp_value(r.value, {}) - want) < 1e-20


def holds(conditions, at):
    """Whether every stated condition ("e > 0", "e ≠ 0") holds at the assignment."""
    for c in conditions:
        expr, op = (c[:-4], ">") if c.endswith(" > 0") else (c[:-4], "≠")
        value = sp.sympify(expr.replace("^", "**")).subs(at)
        if value == 0 or (op == ">" and not value > 0):
            return False
    return True


@pytest.mark.parametrize("g", [sp.exp(X) / (sp.exp(X) - A) ** 2, 1 / (X - A) ** 2, 2 * X / (X**2 - A) ** 2,
                               sp.exp(-X) / (sp.exp(-X) + A) ** 2, 1 / (X + A) ** 3])
def test_parametric_poles_on_infinite_intervals(g):
    """∫₀^∞ 1/(x − a)² was −1/a and ∫₀^∞ eˣ/(eˣ − a)² was 1/(1 − a) under
    a ≠ 1 only, though the pole lies inside for a > 0 (a > 1). Wherever the
    stated conditions hold the value is the integral's, and they fail at
    every value of a that puts the pole inside [0, ∞)."""
    pool = v.ExprPool()
    x, a = pool.symbol("x"), pool.symbol("a")
    r = outcome(lambda: v.integrate_definite(from_sympy(pool, g, {"x": x, "a": a}), x, 0, pool.pos_infinity()))
    if r is None:
        return
    conds = r.verification["side_conditions"]
    for a0 in (sp.Rational(-7, 3), sp.Rational(-1, 2), sp.Rational(1, 3), sp.Rational(5, 2)):
        inside = any(s.is_real and s >= 0 for s in [p.subs(A, a0) for p in sp.solve(1 / g, X)])
        if inside:
            assert not holds(conds, {A: a0}), (g, a0, conds)
        elif holds(conds, {A: a0}):
            fl = sp.lambdify(X, g.subs(A, a0), "mpmath")
            want = mpmath.quad(fl, [0, mpmath.inf])
            assert abs(complex(sp.N(to_sympy(r.value, {"a": A}).subs(A, a0), 30)) - want) < 1e-12 * (1 + abs(want))


@pytest.mark.parametrize("g", [1 / (X - 1) ** 2, sp.exp(X) / (sp.exp(X) - 2) ** 2, X / (X**2 - 2) ** 2, 1 / X**2,
                               sp.tan(X), 1 / (X + 1) ** 2, X**2 + 1, 1 / sp.sqrt(X + 1)])
def test_a_symbolic_end_keeps_the_poles_between_the_ends_in_view(g):
    """∫₀^a 1/(x − 1)² was −1 − 1/(a − 1) under a ≠ 1 only, ∫₀^a tan x was
    −log(cos a) under cos a > 0 (false for a in (3π/2, 5π/2)) and ∫₋₁^a 1/x²
    was −1 − 1/a for positive a. Wherever the stated conditions hold the value
    is the integral's; they fail wherever a pole lies between the ends."""
    pool = v.ExprPool()
    x, a = pool.symbol("x"), pool.symbol("a", "positive")
    lo = -1 if g == 1 / X**2 else 0
    r = outcome(lambda: v.integrate_definite(from_sympy(pool, g, {"x": x, "a": a}), x, lo, a))
    if r is None:
        assert g not in (1 / (X + 1) ** 2, X**2 + 1, 1 / sp.sqrt(X + 1))
        return
    conds = r.verification["side_conditions"]
    poles = [p for p in sp.solve(1 / g, X) if p.is_real] if g != sp.tan(X) else [sp.pi / 2]
    for a0 in (sp.Rational(1, 3), sp.Rational(7, 5), sp.Rational(5, 2), 5, sp.Rational(13, 2)):
        if any(lo <= p <= a0 for p in poles):
            assert not holds(conds, {A: a0}), (g, a0, conds)
        elif holds(conds, {A: a0}):
            want = mpmath.quad(sp.lambdify(X, g, "mpmath"), [lo, mpmath.mpf(a0.p) / a0.q if hasattr(a0, "p") else a0])
            got = complex(sp.N(to_sympy(r.value, {"a": A}).subs(A, a0), 30))
            assert abs(got - want) < 1e-12 * (1 + abs(want)), (g, a0)


def test_products_of_roots_negative_together_keep_their_sign(env):
    """√(x − 1)·√(x + 1) is −√(x² − 1) for x < −1, where the integrand is real:
    ∫ 1/(√(x − 1)·√(x + 1)) came back as log(2x + 2√(x² − 1)), whose
    derivative has the wrong sign there. An answer must hold on both sides."""
    pool, x, _ = env
    for f in (1 / (v.sqrt(x - 1) * v.sqrt(x + 1)), x / (v.sqrt(x - 1) * v.sqrt(x + 1)),
              1 / (v.sqrt(x) * v.sqrt(x + 1)), v.sqrt(x - 2) ** -1 * v.sqrt(x + 3) ** -1):
        r = outcome(lambda: v.integrate(f, x))
        if r is not None:
            derivative_agrees(r.value, f, ["-7.3", "-4.1", "3.7", "6.2"])
