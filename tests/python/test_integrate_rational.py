"""Rational-function integration through ``integrate``: the shapes of the
logarithmic part, a few hundred random proper and improper fractions checked
by differentiating the answers with SymPy, root sums checked as
F(b) − F(a) against mpmath quadrature or differentiated exactly at
rational points, each root sum as a trace over its roots (1/(xⁿ − 1) and
products of random irreducible and cyclotomic factors), nested users, and cancellation."""
import random
from fractions import Fraction

import mpmath
import pytest
import sympy

import vantorel as v
from oracles import from_sympy, to_sympy
from pari_oracle import gp_eval

X = sympy.Symbol("x")


@pytest.fixture(autouse=True)
def clean_context():
    dps = mpmath.mp.dps
    yield
    mpmath.mp.dps = dps
    v.clear_cancel()
    while v.is_budget_active():
        v.pop_budget()


@pytest.fixture
def px():
    pool = v.ExprPool()
    return pool, pool.symbol("x")


def real_poles(f_sym):
    den = sympy.Poly(sympy.denom(sympy.together(f_sym)), X)
    return [float(a + b) / 2 for (a, b), _ in den.sqf_part().intervals(eps=sympy.Rational(1, 10**6))]


T = sympy.Symbol("t")


def numeric_antiderivative(F):
    """F as an mpmath function of x: a root sum is summed over the roots of
    its polynomial (mpmath polyroots), with principal complex logarithms."""
    node = F.node()
    terms = node[1] if node[0] == "add" else [F]
    parts = []
    for term in terms:
        n = term.node()
        if n[0] == "root_sum":
            names = {"x": X, str(n[2]): T}
            # Exact coefficients: rounded to doubles, the roots of an
            # ill-conditioned polynomial move by 1e-6 relative, past the
            # tolerance of the comparisons.
            coeffs = [mpmath.mpf(c.p) / c.q if c.is_Rational else mpmath.mpmathify(complex(c))
                      for c in sympy.Poly(to_sympy(n[1], names), T).all_coeffs()]
            body = sympy.lambdify((T, X), to_sympy(n[3], names), "mpmath")
            roots = mpmath.polyroots(coeffs, maxsteps=400, extraprec=400)
            parts.append(lambda xv, body=body, roots=roots: sum(body(r, xv) for r in roots))
        else:
            assert "RootSum" not in str(term), term
            g = sympy.lambdify(X, to_sympy(term, {"x": X}), "mpmath")
            parts.append(lambda xv, g=g: g(mpmath.mpc(xv)))
    return lambda xv: sum(p(xv) for p in parts)


def check_by_quadrature(F, f, x, rng, intervals=2):
    """F(b) − F(a) = ∫_a^b f on random intervals clear of the real poles."""
    mpmath.mp.dps = 30  # before the roots of a root sum are found
    f_sym = to_sympy(f, {"x": X})
    Fn = numeric_antiderivative(F)
    poles = real_poles(f_sym)
    fn = sympy.lambdify(X, f_sym, "mpmath")
    done = 0
    while done < intervals:
        a, b = sorted(rng.uniform(-6, 6) for _ in range(2))
        if b - a < 0.2 or any(a - 0.05 < r < b + 0.05 for r in poles):
            continue
        want = mpmath.quad(fn, [a, b])
        got = Fn(mpmath.mpf(b)) - Fn(mpmath.mpf(a))
        assert abs(got - want) <= mpmath.mpf(10) ** -10 * (1 + abs(want)), (F, a, b, got, want)
        done += 1


def check_antiderivative(F, f, x, rng, exact=True):
    """d/dx F = f: by SymPy's cancel when exact, else (and when cancel leaves
    radicals it cannot clear) at random rational points to 40 digits."""
    if "RootSum" in str(F):
        check_by_quadrature(F, f, x, rng)
        return
    sF, sf = to_sympy(F, {"x": X}), to_sympy(f, {"x": X})
    if exact and sympy.cancel(sympy.diff(sF, X) - sf) == 0:
        return
    # mpmath differentiates F numerically at 40 digits (complex logarithms
    # of negative arguments have locally constant imaginary parts).
    mpmath.mp.dps = 40
    Fn, fn = sympy.lambdify(X, sF, "mpmath"), sympy.lambdify(X, sf, "mpmath")
    checked = 0
    for _ in range(12):
        point = mpmath.mpf(rng.randint(-600, 600)) / 97
        try:
            value = mpmath.diff(lambda t: Fn(mpmath.mpc(t)), point) - fn(point)
        except (ZeroDivisionError, ValueError):
            continue
        assert abs(value) < mpmath.mpf(10) ** -20 * (1 + abs(fn(point))), (F, f, point, value)
        checked += 1
        if checked == 3:
            return
    assert checked >= 3, (F, f)


def rules(result):
    return [s["rule"] for s in result.steps]


# (integrand, fragment of the displayed answer, fragment that must be absent)
SHAPES = [
    (lambda x: 1 / (x**2 + 2 * x + 5), "atan", "log"),
    (lambda x: x**2 / (x + 1), "log((x + 1))", "1 * log"),
    (lambda x: x / (x**2 + 1), "log", "atan"),
    (lambda x: 1 / (x**2 - 2), "sqrt", "atan"),
    # Roots that square roots express are written out.
    (lambda x: 1 / (x**4 + 1), "atan", "RootSum"),
    (lambda x: 1 / (x**3 - 2), "RootSum", None),
    (lambda x: 1 / (x * (x + 1) ** 2), "(x + 1)^-1", "RootSum"),
    (lambda x: (x**9 + 3 * x + 1) / ((x**2 + 1) ** 3 * (x**3 - 2) ** 2 * (x - 5)), "RootSum", None),
]


@pytest.mark.parametrize("build,present,absent", SHAPES)
def test_shapes_of_the_logarithmic_part(px, build, present, absent):
    pool, x = px
    f = build(x)
    r = v.integrate(f, x)
    text = str(r.value)
    assert present in text, text
    if absent:
        assert absent not in text, text
    assert "rothstein_trager" in rules(r)
    check_antiderivative(r.value, f, x, random.Random(3))


def test_arctangent_of_a_shifted_quadratic_matches_sympy(px):
    pool, x = px
    r = v.integrate(1 / (x**2 + 2 * x + 5), x)
    want = sympy.atan((X + 1) / 2) / 2
    assert sympy.simplify(to_sympy(r.value, {"x": X}) - want) == 0


def random_factor(rng, x):
    kind = rng.random()
    if kind < 0.45:
        return rng.randint(1, 3) * x + rng.randint(-5, 5)
    if kind < 0.85:
        return x**2 + rng.randint(-4, 4) * x + rng.randint(-5, 6)
    return x**3 + rng.randint(-2, 2) * x**2 + rng.randint(-3, 3) * x + rng.choice([-3, -2, -1, 1, 2, 3])


def random_integrand(rng, x):
    """A proper or improper fraction whose denominator, of degree <= 10, is a
    product of random linear, quadratic and cubic factors with multiplicities."""
    den, degree = 1, 0
    while degree < rng.randint(1, 10):
        f = random_factor(rng, x)
        fd = sympy.degree(to_sympy(f, {"x": X}), X)
        m = rng.choice([1, 1, 1, 2, 3])
        if degree + fd * m > 10:
            m = 1
            if degree + fd > 10:
                break
        den, degree = den * f**m, degree + fd * m
    num = 0
    for k in range(rng.randint(0, degree + 2)):
        num = num + Fraction(rng.randint(-9, 9), rng.randint(1, 4)) * x**k
    num = num + rng.randint(1, 5)
    return num / den


def test_random_rational_functions_differentiate_back(px):
    pool, x = px
    rng = random.Random(37)
    root_sums = 0
    for i in range(220):
        f = random_integrand(rng, x)
        r = v.integrate(f, x)
        root_sums += "RootSum" in str(r.value)
        # SymPy's cancel decides one in twenty exactly; it is slow on the rest.
        check_antiderivative(r.value, f, x, rng, exact=i % 20 == 0)
    assert root_sums > 5


def test_an_ill_conditioned_root_sum_against_quadrature(px):
    # The root sum's cubic has coefficients like 8748/125 and a body with
    # 10-digit fractions: its value is checked from the exact coefficients
    # (rounded to doubles, the roots missed the quadrature by 1e-6 relative).
    pool, x = px
    f = (pool.integer(-4) - 2 * x**2 - x**4 + 2 * x**5 - pool.rational(5, 3) * x**6 - 4 * x**7
         - pool.rational(1, 2) * x**9 - x**10) / ((x**3 - 2 * x**2 - 3 * x - 3) ** 2 * (x**2 - 3 * x - 1) ** 2)
    F = v.integrate(f, x).value
    assert "RootSum" in str(F)
    check_by_quadrature(F, f, x, random.Random(5), intervals=4)


def test_nested_users(px):
    pool, x = px
    # By parts leaves the rational remainder x^4/(4(1 + x^2)).
    f = x**3 * v.atan(x)
    check_antiderivative(v.integrate(f, x).value, f, x, random.Random(1))


def test_weierstrass_substitution_when_its_rule_exists(px):
    pool, x = px
    f = 1 / (5 + 4 * v.cos(x))
    try:
        r = v.integrate(f, x)
    except v.IntegrationError as e:
        pytest.skip(f"the Weierstrass rule is not built yet: {e}")
    sF = to_sympy(r.value, {"x": X})
    residual = sympy.diff(sF, X) - to_sympy(f, {"x": X})
    # Exact points: a float point carries only 15 digits into evalf(30).
    for p in (sympy.Rational(3, 10), sympy.Rational(11, 10), sympy.Integer(2)):
        assert abs(residual.subs(X, p).evalf(30)) < 1e-20


def test_definite_integral_through_the_fundamental_theorem(px):
    pool, x = px
    try:
        r = v.integrate_definite(1 / (x**2 + 2 * x + 2), x, x * 0, x * 0 + 1)
    except NotImplementedError as e:
        pytest.skip(str(e))
    value = to_sympy(r.value, {"x": X})
    assert abs(sympy.N(value - (sympy.atan(2) - sympy.pi / 4), 30)) < 1e-25


def test_cancellation_raises_and_never_answers(px):
    pool, x = px
    v.request_cancel()
    for f in (1 / (x**2 + 3), x**2 / (x + 1), 1 / (x**5 + x + 1)):
        with pytest.raises(v.BudgetExceededError) as info:
            v.integrate(f, x)
        assert "E-BUDGET-003" in str(info.value)


def test_denominators_that_split_over_q_group_their_residues(px):
    # Twelve or more linear factors take the residues at the roots; roots
    # sharing a residue must share one logarithm, as Rothstein–Trager gives.
    pool, x = px
    rng = random.Random(53)
    for n in (12, 17, 24):
        roots = rng.sample(range(-40, 40), n)
        d = pool.integer(1)
        for r in roots:
            d = d * (x - r)
        f = pool.integer(1) / d
        r = v.integrate(f, x)
        assert str(r.value).count("log") == n
        check_antiderivative(r.value, f, x, rng, exact=n == 12)
    # a = d′ gives the residue 1 at every root: a single log(d).
    d = pool.integer(1)
    for r in range(1, 14):
        d = d * (x - r)
    f = v.diff(d, x).value / d
    r = v.integrate(f, x)
    assert str(r.value).count("log") == 1
    check_antiderivative(r.value, f, x, rng)


def body_derivative(body, point):
    """∂body/∂x at a rational point as a list of fractions (n, d) of
    polynomials in t whose sum it is: c(t)·log(S(t, x)) gives c·S_x/S
    directly, any other term goes through SymPy's diff and together."""
    parts = []
    for term in sympy.Add.make_args(body):
        logs = [f for f in sympy.Mul.make_args(term) if isinstance(f, sympy.log)]
        c = term / logs[0] if len(logs) == 1 else None
        if c is not None and not c.has(X):
            S = sympy.Poly(logs[0].args[0], X, T, domain="QQ")
            num = sympy.Poly(c, T, domain="QQ") * S.diff(X).eval(X, point)
            parts.append((num, S.eval(X, point)))
        else:
            g = sympy.together(sympy.diff(term, X).subs(X, point))
            parts.append(tuple(sympy.Poly(e, T, domain="QQ") for e in sympy.fraction(g)))
    return parts


def root_sum_derivatives(root_sums, point):
    """For each root sum, the sum over the roots t of its polynomial P of
    ∂body/∂x (t, point), exactly. At a rational point the differentiated
    body is a sum of rational functions n/d of t, and the sum of n/d over
    the roots of a squarefree P is its trace in Q[t]/(P), which PARI
    computes."""
    def pol(p):
        return f"Pol([{', '.join(str(c) for c in p.all_coeffs())}], t)"

    texts = []
    for n in root_sums:
        names = {"x": X, str(n[2]): T}
        P = pol(sympy.Poly(to_sympy(n[1], names), T, domain="QQ"))
        traces = [f"trace(Mod({pol(num)}, P) / Mod({pol(den)}, P))"
                  for num, den in body_derivative(to_sympy(n[3], names), point)]
        # The sum runs over distinct roots: P must be squarefree.
        texts.append(f"P = {P}; if(poldegree(gcd(P, P')), error(\"not squarefree\"), {' + '.join(traces)})")
    return [sympy.Rational(text) for text in gp_eval(texts)] if texts else []


def derivative_at(F, point):
    """d/dx F at a rational point, exactly: SymPy differentiates each term,
    and each root sum is summed over its roots as a trace."""
    node = F.node()
    terms = node[1] if node[0] == "add" else [F]
    root_sums = [term.node() for term in terms if term.node()[0] == "root_sum"]
    total = sum(root_sum_derivatives(root_sums, point))
    for term in terms:
        if term.node()[0] != "root_sum":
            total += sympy.diff(to_sympy(term, {"x": X}), X).subs(X, point)
    return total


def check_derivative_at_points(F, f, rng, points=2):
    f_sym = to_sympy(f, {"x": X})
    for _ in range(points):
        point = sympy.Rational(rng.randint(-500, 500), 101) + sympy.Rational(1, 7)
        want = f_sym.subs(X, point)
        residual = derivative_at(F, point) - want
        if residual.is_Rational:
            assert residual == 0, (F, point, residual)
        else:
            # Terms outside the root sums may carry radicals.
            assert abs(sympy.N(residual, 60)) < sympy.Rational(1, 10**40) * (1 + abs(sympy.N(want, 60))), (F, point)


@pytest.mark.parametrize("n", [7, 12, 29, 31, 37, 45, 60, 61, 64])
def test_one_over_x_to_the_n_minus_one(px, n):
    # Per factor: the cyclotomic factors of degree up to 60 take root sums
    # whose gcd over the residue field is found by one linear solve.
    pool, x = px
    f = 1 / (x**n - 1)
    r = v.integrate(f, x)
    assert "rothstein_trager" in rules(r)
    check_derivative_at_points(r.value, f, random.Random(n))



def random_irreducible(rng, degree):
    while True:
        p = sympy.Poly([1] + [rng.randint(-4, 4) for _ in range(degree)], X)
        if p.is_irreducible:
            return p.as_expr()


def test_products_of_random_irreducible_and_cyclotomic_factors(px):
    pool, x = px
    rng = random.Random(71)
    root_sums = 0
    for _ in range(16):
        den, degree = sympy.Integer(1), 0
        while degree < rng.randint(4, 32):
            kind = rng.random()
            if kind < 0.35:
                g = sympy.cyclotomic_poly(rng.randint(3, 48), X)
            elif kind < 0.7:
                g = random_irreducible(rng, rng.randint(3, 5))
            else:
                g = random_irreducible(rng, rng.randint(1, 2))
            if den.has(X) and sympy.gcd(den, g) != 1:
                continue
            m = rng.choice([1, 1, 1, 2])
            den, degree = den * g**m, degree + sympy.degree(g, X) * m
        num = sum(rng.randint(-3, 3) * X**k for k in range(rng.randint(0, 3))) + rng.randint(1, 4)
        f = from_sympy(pool, num / den, {"x": x})
        r = v.integrate(f, x)
        root_sums += "RootSum" in str(r.value)
        check_derivative_at_points(r.value, f, rng, points=1)
    assert root_sums > 8


def continuous_family(rng):
    """Integrands without a real pole whose root sums are written out: an even
    numerator over an irreducible x⁴ + P·x² + Q, x·(a·x² + b) over it, and
    x²·(a·x³ + b) over an irreducible x⁶ + p·x³ + q."""
    while True:
        kind = rng.randrange(3)
        if kind == 2:
            den = X**6 + rng.randint(-5, 5) * X**3 + rng.randint(1, 12)
            num = X**2 * (rng.randint(-4, 4) * X**3 + rng.randint(-4, 4))
        else:
            den = X**4 + rng.randint(-6, 6) * X**2 + rng.randint(1, 12)
            num = (X if kind else 1) * (rng.randint(-4, 4) * X**2 + rng.randint(-4, 4))
        p = sympy.Poly(den, X)
        if num != 0 and p.is_irreducible and p.count_roots() == 0:
            return num / den


# (x² + 1)/(x⁴ − x² + 1) = d/dx (atan x + atan x³): the log's argument is
# x² − 1 + i·x, whose arctangent needs the whole Euclidean recursion.
CONTINUOUS = [lambda x: 1 / (x**4 + 1), lambda x: 3 * v.atan(x**2), lambda x: (x**2 + 1) / (x**4 - x**2 + 1)]


def atan_arguments_are_polynomials(sF):
    args = [a.args[0] for a in sF.atoms(sympy.atan)]
    return args and all(a.is_polynomial(X) for a in args)


@pytest.mark.parametrize("build", CONTINUOUS)
def test_written_out_root_sums_are_continuous(px, build):
    # atan(c/(x − r)) has the right derivative but jumps by π at x = r,
    # where the integrand is smooth: F(b) − F(a) across r was refused.
    pool, x = px
    f = build(x)
    sF = to_sympy(v.integrate(f, x).value, {"x": X})
    assert atan_arguments_are_polynomials(sF), sF
    sf = to_sympy(f, {"x": X})
    assert sympy.simplify(sympy.diff(sF, X) - sf) == 0, sF
    value = to_sympy(v.integrate_definite(f, x, -3, 4).value, {"x": X})
    mpmath.mp.dps = 30
    want = mpmath.quad(sympy.lambdify(X, sf, "mpmath"), [-3, 0, 4])
    assert abs(mpmath.mpf(str(sympy.N(value, 40))) - want) < mpmath.mpf(10) ** -28 * (1 + abs(want)), (sF, value)


def test_random_integrands_without_real_poles_have_continuous_antiderivatives(px):
    pool, x = px
    rng = random.Random(2027)
    mpmath.mp.dps = 30
    written = 0
    for _ in range(14):
        sf = continuous_family(rng)
        f = from_sympy(pool, sf, {"x": x})
        F = v.integrate(f, x).value
        if "RootSum" in str(F):
            continue
        written += 1
        sF = to_sympy(F, {"x": X})
        assert atan_arguments_are_polynomials(sF) or not sF.has(sympy.atan), (sf, sF)
        assert sympy.simplify(sympy.diff(sF, X) - sf) == 0, (sf, sF)
        a, b = sorted(rng.sample(range(-5, 6), 2))
        value = to_sympy(v.integrate_definite(f, x, a, b).value, {"x": X})
        want = mpmath.quad(sympy.lambdify(X, sf, "mpmath"), [a, b])
        assert abs(mpmath.mpf(str(sympy.N(value, 40))) - want) < mpmath.mpf(10) ** -28 * (1 + abs(want)), (sf, a, b)
    assert written >= 10


def test_arguments_of_polynomials_of_higher_degree_become_sums_of_arctangents(px):
    # f = c·(A·B′ − A′·B)/(A² + B²) = c·d/dx arg(A + i·B): the logarithm's
    # argument is a polynomial of degree 3 to 5 in x, and the Euclidean
    # recursion gives arctangents of polynomials only.
    pool, x = px
    rng = random.Random(41)
    mpmath.mp.dps = 30
    for _ in range(5):
        A = X ** rng.randint(3, 5) + sum(rng.randint(-3, 3) * X**j for j in range(3))
        B = sum(rng.randint(-3, 3) * X**j for j in range(1, 4))
        sf = sympy.cancel(sympy.Rational(rng.randint(1, 5), rng.randint(1, 3))
                          * (sympy.diff(B, X) * A - B * sympy.diff(A, X)) / (A**2 + B**2))
        f = from_sympy(pool, sf, {"x": x})
        sF = to_sympy(v.integrate(f, x).value, {"x": X})
        assert atan_arguments_are_polynomials(sF), (sf, sF)
        assert sympy.cancel(sympy.diff(sF, X) - sf) == 0, (sf, sF)
        value = to_sympy(v.integrate_definite(f, x, -3, 2).value, {"x": X})
        want = mpmath.quad(sympy.lambdify(X, sf, "mpmath"), mpmath.linspace(-3, 2, 21))
        assert abs(mpmath.mpf(str(sympy.N(value, 40))) - want) < mpmath.mpf(10) ** -25 * (1 + abs(want)), sf
