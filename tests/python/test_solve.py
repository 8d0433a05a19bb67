"""solve, solve_side_conditions, triangularize and RegularChain from Python.

Oracles: every returned tuple is substituted back (SymPy, or mpmath at 50
digits for surds), the solution sets are compared with SymPy's solve on
random systems built from chosen roots, and the chains of triangularize
are solved chain by chain against SymPy's solution set of the input."""
import itertools
import math
import random
import threading

import mpmath
import pytest
import sympy

import vantorel as v


@pytest.fixture
def pool():
    return v.ExprPool()


def _syms(pool, names):
    return [pool.symbol(n) for n in names]


def _sym(e):
    """An Expr as a SymPy expression (through its plain text)."""
    text = str(e).replace("^", "**").replace("√", "sqrt")
    return sympy.sympify(text, locals={"lambert_w": sympy.LambertW, "log": sympy.log, "_k": sympy.Symbol("_k"),
                                       "pi": sympy.pi, "I": sympy.I, "E": sympy.E})


def _solution_set(sols, names):
    return {tuple(sympy.nsimplify(sympy.simplify(_sym(d[n])), rational=False) for n in names) for d in sols}


def _numeric_point(sols, syms):
    out = []
    for d in sols:
        out.append(tuple(complex(sympy.N(_sym(d[s]), 30)) for s in syms))
    return out


def _same_points(a, b, tol=1e-12):
    if len(a) != len(b):
        return False
    rest = list(b)
    for p in a:
        hit = next((q for q in rest if all(abs(x - y) < tol for x, y in zip(p, q))), None)
        if hit is None:
            return False
        rest.remove(hit)
    return True


# ---- driver outcomes and the side-condition list ------------------------------------------------

def test_driver_outcomes(pool):
    x, y, a, b = _syms(pool, "xyab")
    assert v.solve([x + y - 1, x - y], [x, y]) == [{x: pool.rational(1, 2), y: pool.rational(1, 2)}]
    assert v.solve_side_conditions() == []
    assert v.solve([x ** 2 + 1, x - 1], [x]) == []
    basis = v.solve([x * y - 1], [x, y])
    assert isinstance(basis, v.GroebnerBasis) and basis.order == "lex" and basis.variables() == [x, y]
    with pytest.raises(v.SolverError) as info:
        v.solve([x ** 3 - 2, y - 1], [x, y])
    assert info.value.code == "E-SOLVE-002" and "degree-3 univariate" in str(info.value)
    # A parametric solution with its hypothesis; reading does not consume it.
    assert v.solve([a * x - b], [x]) == [{x: b / a}]
    assert v.solve_side_conditions() == ["a ≠ 0"] == v.solve_side_conditions()
    # A positive-dimensional system keeps its parameters in the basis variables.
    basis = v.solve([x * y - a], [x, y])
    assert isinstance(basis, v.GroebnerBasis) and basis.variables() == [x, y, a]


def test_non_finite_coefficients_are_refused(pool):
    """x² − NaN = 0 and x² − ∞ = 0 have no solutions to give: reading the
    float as 0 would answer x = 0."""
    x = pool.symbol("x")
    for bad in (float("nan"), float("inf"), -float("inf")):
        for call in (lambda e: v.solve([e], [x]), lambda e: v.solve_numerical([e], [x]),
                     lambda e: v.triangularize([e], [x])):
            with pytest.raises(v.SolverError) as info:
                call(x ** 2 - pool.float(bad))
            assert info.value.code == "E-SOLVE-001"


def test_rational_equations(pool):
    x, y, r, u, s, k = _syms(pool, "xyrusk")
    # The only root of the numerator makes the cleared denominator vanish.
    assert v.solve([x / (x - 1) - 1 / (x - 1)], [x]) == []
    with pytest.raises(v.SolverError) as info:
        v.solve([1 / (x - x)], [x])
    assert info.value.code == "E-SOLVE-005"
    assert "equation is undefined everywhere: a denominator is identically zero" in str(info.value)
    # Rational system: 1/x + 1/y = 3/2, x − y = 1 has the roots (1, 0)? no: x = 2, y = 1 and x = −1/3 … checked.
    sols = v.solve([1 / x + 1 / y - pool.rational(3, 2), x - y - 1], [x, y])
    X, Y = sympy.symbols("x y")
    want = sympy.solve([1 / X + 1 / Y - sympy.Rational(3, 2), X - Y - 1], [X, Y], dict=True)
    assert _same_points(_numeric_point(sols, [x, y]), [(complex(w[X]), complex(w[Y])) for w in want])
    # A parameter denominator that cannot be decided is recorded; a Positive one is not.
    v.solve([(x - u) / r + x * s * k], [x])
    assert "r ≠ 0" in v.solve_side_conditions()
    rp = pool.symbol("rp", "positive")
    v.solve([(x - u) / rp + x * s * k], [x])
    assert not any(c.startswith("rp ") for c in v.solve_side_conditions())


def test_argument_errors_and_side_condition_list(pool):
    x, a, b = _syms(pool, "xab")
    v.solve([a * x - b], [x])
    with pytest.raises(ValueError, match="solve requires at least one equation and one variable"):
        v.solve([], [x])
    assert v.solve_side_conditions() == ["a ≠ 0"]  # a refused call leaves the list alone
    with pytest.raises(ValueError) as info:
        v.solve([x], [x], method="Homotopy")
    assert str(info.value) == "unknown solve method: \"Homotopy\" (expected 'groebner' or 'homotopy')"
    assert v.solve_side_conditions() == []
    with pytest.raises(TypeError):
        v.solve([x], [x], numeric=None)
    with pytest.raises(v.PoolError):
        v.solve([x], [v.ExprPool().symbol("x")])
    assert len(v.solve([x ** 2 - 2], [x], method="homotopy")) == 2
    # The numeric retry after a cubic: the numerical solver admits no
    # parameter (E-SOLVE-001).
    y = pool.symbol("y")
    with pytest.raises(v.SolverError) as info:
        v.solve([x ** 3 - a, a * y - 1], [x, y], numeric=True)
    assert info.value.code == "E-SOLVE-001"
    # No tuple was verified, so nothing was assumed.
    assert v.solve_side_conditions() == []


def test_side_conditions_are_per_thread(pool):
    x, a, b = _syms(pool, "xab")
    v.solve([a * x - b], [x])
    seen = []
    t = threading.Thread(target=lambda: seen.append((v.solve_side_conditions(), v.solve([b * x - a], [x]),
                                                     v.solve_side_conditions())))
    t.start()
    t.join()
    assert seen[0][0] == [] and seen[0][2] == ["b ≠ 0"]
    assert v.solve_side_conditions() == ["a ≠ 0"]


def test_numeric_values(pool):
    x, y, a, b = _syms(pool, "xyab")
    sols = v.solve([x ** 2 - 2, y - x], [x, y], numeric=True)
    assert sorted(d[x] for d in sols) == pytest.approx([-2 ** 0.5, 2 ** 0.5])
    # A parameter left in the value has no number: NaN. Non-real roots are
    # Python complex numbers, real ones floats.
    (d,) = v.solve([a * x - b], [x], numeric=True)
    assert type(d[x]) is float and math.isnan(d[x])
    sols = v.solve([x ** 2 + 4], [x], numeric=True)
    assert sorted((d[x] for d in sols), key=lambda z: z.imag) == [-2j, 2j]
    assert all(type(d[x]) is complex for d in sols)


def test_screening(pool):
    x, y = _syms(pool, "xy")
    # Complex roots are solutions too.
    sols = v.solve([x ** 2 + 1], [x])
    assert _same_points(_numeric_point(sols, [x]), [(1j,), (-1j,)])
    # A double root is one tuple.
    assert v.solve([x ** 2 - 2 * x + 1], [x]) == [{x: pool.integer(1)}]
    # Equal-valued tuples built by different expressions come back once:
    # y² − 2xy + 2 = (y − x)² at x = ±√2, a discriminant with no exact value.
    sols = v.solve([x ** 2 - 2, y ** 2 - 2 * x * y + 2], [y, x])
    assert _same_points(_numeric_point(sols, [y, x]), [(2 ** 0.5, 2 ** 0.5), (-2 ** 0.5, -2 ** 0.5)], 1e-9)


# ---- random systems against SymPy ----------------------------------------------------------------

def _random_system(rng, n, surd):
    """A square system of degree ≤ 2 in n unknowns with chosen roots: the
    first unknown solves a quadratic with rational or √d roots, the others
    are affine in the earlier ones, then the equations are mixed."""
    X = sympy.symbols("x0:%d" % n)
    r1, r2 = rng.randint(-4, 4), rng.randint(-4, 4)
    if surd:
        d = rng.choice([2, 3, 5, 7])
        first = X[0] ** 2 - 2 * r1 * X[0] + r1 ** 2 - d
    else:
        first = (X[0] - r1) * (X[0] - r2)
    eqs = [sympy.expand(first)]
    for i in range(1, n):
        eqs.append(X[i] - sum(rng.randint(-3, 3) * X[j] for j in range(i)) - rng.randint(-5, 5))
    mixed = [eqs[0]]
    for i in range(1, n):
        mixed.append(sympy.expand(eqs[i] + rng.randint(-2, 2) * eqs[i - 1] * (1 if i > 1 else 0)
                                  + rng.randint(0, 1) * eqs[i] * X[0]))
    return X, mixed


def _to_pool(pool, e, names):
    return eval(str(e).replace("^", "**"), {}, dict(names))


@pytest.mark.parametrize("seed", range(12))
def test_random_square_systems_match_sympy(pool, seed):
    rng = random.Random(seed)
    n = 2 + seed % 2
    X, eqs = _random_system(rng, n, surd=seed % 3 == 0)
    syms = _syms(pool, [str(s) for s in X])
    names = {str(s): p for s, p in zip(X, syms)}
    ours = v.solve([_to_pool(pool, e, names) for e in eqs], syms)
    assert isinstance(ours, list)
    want = sympy.solve(eqs, X, dict=True)
    ref = [tuple(complex(w[s]) for s in X) for w in want]
    assert _same_points(_numeric_point(ours, syms), ref)
    # Every tuple substitutes to zero at 50 digits.
    mpmath.mp.dps = 50
    for d in ours:
        point = {s: _sym(d[p]) for s, p in zip(X, syms)}
        for e in eqs:
            assert abs(sympy.N(e.subs(point), 50)) < 1e-40


@pytest.mark.parametrize("seed", range(6))
def test_random_parametric_systems(pool, seed):
    rng = random.Random(100 + seed)
    X, Y, A = sympy.symbols("x y a")
    c = [rng.randint(1, 4) for _ in range(3)]
    eqs = [c[0] * X + A * Y - c[1], X - c[2] * Y - A]
    x, y, a = _syms(pool, "xya")
    names = {"x": x, "y": y, "a": a}
    ours = v.solve([_to_pool(pool, e, names) for e in eqs], [x, y])
    (d,) = ours
    for e in eqs:
        assert sympy.simplify(e.subs({X: _sym(d[x]), Y: _sym(d[y])})) == 0
    assert len(v.solve_side_conditions()) >= 1


# ---- one-unknown transcendental equations ----------------------------------------------------------

def test_transcendental_table(pool):
    x = pool.symbol("x")
    (d,) = v.solve([x * v.exp(x) - 1], [x])
    assert d[x] == pool.func("lambert_w", [pool.integer(1)])
    assert v.solve([2 * v.cos(3 * x + 1) + 5], [x]) == []
    assert v.solve([v.exp(x) + 1], [x]) == []
    assert v.solve([x * v.exp(x) + 1], [x]) == []
    (d,) = v.solve([v.log(x) - 2], [x])
    assert d[x] == v.exp(pool.integer(2))
    sols = v.solve([v.exp(x) ** 2 - 3 * v.exp(x) + 2], [x])
    assert sorted(float(sympy.N(_sym(d[x]))) for d in sols) == pytest.approx([0.0, float(sympy.log(2))])
    assert v.solve_side_conditions() == []
    # These fall through to the polynomial route, which refuses them.
    for eq in (v.exp(x) ** 2 - 2, v.sin(x) + v.cos(x), v.exp(x) - v.exp(x) + x * 0 + v.exp(x) * 0):
        with pytest.raises(v.SolverError) as info:
            v.solve([eq], [x])
        assert info.value.code == "E-SOLVE-001"


def _check_roots(eq_sym, values, k_range=range(-2, 3)):
    X, K = sympy.Symbol("x"), sympy.Symbol("_k")
    for val in values:
        for kk in k_range:
            pt = sympy.N(val.subs(K, kk), 50)
            assert abs(sympy.N(eq_sym.subs(X, pt), 50)) < 1e-40, (val, kk)


@pytest.mark.parametrize("case", [
    ("sin", lambda x, p: v.sin(x) - p.rational(1, 2), 2),
    ("sin_unit", lambda x, p: v.sin(2 * x + 1) - 1, 1),
    ("cos", lambda x, p: 3 * v.cos(2 * x - 1) + 1, 2),
    ("cos_unit", lambda x, p: v.cos(x) + 1, 1),
    ("tan", lambda x, p: v.tan(3 * x) - 2, 1),
])
def test_trigonometric_families_are_complete(pool, case):
    name, build, n_families = case
    x = pool.symbol("x")
    eq = build(x, pool)
    sols = v.solve([eq], [x])
    assert len(sols) == n_families
    values = [_sym(d[x]) for d in sols]
    assert all(sympy.Symbol("_k") in val.free_symbols for val in values)
    _check_roots(_sym(eq), values)
    # Every real root in [−10, 10] is reached by some family at some _k.
    f = sympy.lambdify(sympy.Symbol("x"), _sym(eq), "mpmath")
    grid = [i / 50 for i in range(-500, 501)]
    roots = set()
    for lo, hi in zip(grid, grid[1:]):
        if f(lo) * f(hi) < 0:
            r = mpmath.findroot(f, (lo, hi), solver="bisect", verify=False)
            if abs(f(r)) < 1e-8:  # not a pole of the tangent
                roots.add(round(float(r), 6))
    reached = {round(float(sympy.N(val.subs(sympy.Symbol("_k"), kk))), 6)
               for val in values for kk in range(-40, 41)}
    assert roots <= reached


def test_trigonometric_values_without_real_roots(pool):
    """sin(x) = h and cos(x) = h have real roots only for −1 ≤ h ≤ 1, decided
    exactly: a value that rounds to ±1 as a double, or an irrational one
    above 1, has none; a value not decided is refused, never solved."""
    x, a = pool.symbol("x"), pool.symbol("a")
    big = 10 ** 30
    no_root = [v.sin(x) - pool.rational(big + 1, big), v.cos(x) + pool.rational(big + 1, big),
               v.sin(x) - v.sqrt(pool.integer(2)), v.cos(x) - v.exp(pool.integer(1)),
               v.sin(x) + v.sqrt(pool.integer(5)) / 2]
    for eq in no_root:
        assert v.solve([eq], [x]) == []
    z = pool.symbol("z", "complex")
    # A real x gives a real tan(x): a value proved not real has no root, one
    # not known to be real is refused.
    assert v.solve([v.tan(x) - v.sqrt(pool.integer(-4))], [x]) == []
    for eq in (v.sin(x) - a, v.cos(x) - a ** 2 - 1, v.tan(x) - pool.imaginary_unit(), v.tan(x) - z):
        with pytest.raises(v.SolverError):
            v.solve([eq], [x])
    (d,) = v.solve([v.tan(x) - a], [x])
    assert _sym(d[x]) == sympy.Symbol("_k") * sympy.pi + sympy.atan(sympy.Symbol("a"))
    rng = random.Random(20261229)
    cases = []
    for _ in range(40):
        den = rng.choice([7, 10 ** 6, 10 ** 30])
        num = den + rng.choice([-2, -1, 0, 1, 2])
        cases.append((pool.rational(num, den) if num != den else pool.integer(1), sympy.Rational(num, den)))
        n, m = rng.randint(1, 30), rng.randint(1, 6)
        if sympy.sqrt(sympy.Rational(n, m * m)) != 1:
            cases.append((v.sqrt(pool.integer(n)) / m, sympy.sqrt(n) / m))
    X = sympy.Symbol("x")
    for h, hs in cases:
        for fn, sfn in ((v.sin, sympy.sin), (v.cos, sympy.cos)):
            for sign in (1, -1):
                sols = v.solve([fn(x) - sign * h], [x])
                assert (sols != []) == (abs(hs) <= 1), (fn, hs, sign)
                _check_roots(sfn(X) - sign * hs, [_sym(d[x]) for d in sols], k_range=range(-1, 2))


def test_transcendental_divisors(pool):
    """The values divide by the kernel's coefficient and the argument's slope:
    one that is the zero function in disguise has no values (the equation is
    a constant), and one holding a parameter is a recorded hypothesis."""
    x, a = pool.symbol("x"), pool.symbol("a")
    zero = (a + 1) ** 2 - a ** 2 - 2 * a - 1
    for eq in (zero * v.tan(x) - 1, v.sin(zero * x) - pool.rational(1, 2), v.exp(zero * x) - 2,
               v.tan(zero * x + 1) - 3, zero * x * v.exp(x) - 1):
        with pytest.raises(v.SolverError):
            v.solve([eq], [x])
    X, A, K = sympy.Symbol("x"), sympy.Symbol("a"), sympy.Symbol("_k")
    for eq, sym in ((a * v.tan(x) - 1, A * sympy.tan(X) - 1), (v.sin(a * x) - pool.rational(1, 2),
                                                               sympy.sin(A * X) - sympy.Rational(1, 2)),
                    (v.exp(a * x + 1) - 2, sympy.exp(A * X + 1) - 2), (v.log(a * x) - 1, sympy.log(A * X) - 1)):
        sols = v.solve([eq], [x])
        assert sols and v.solve_side_conditions() == ["a ≠ 0"]
        for d in sols:
            val = _sym(d[x])
            assert abs(sympy.N(sym.subs({X: val}).subs({A: sympy.Rational(7, 3), K: 2}), 40)) < 1e-30


def test_family_parameter_is_fresh(pool):
    """The family's integer parameter is none of the equation's symbols:
    tan(x) = _k has the roots atan(_k) + m·π for every integer m."""
    x = pool.symbol("x")
    for k in (pool.symbol("_k", "integer"), pool.symbol("_k")):
        for eq in (v.tan(x) - k, v.sin(x + k) - pool.rational(1, 2)):
            for d in v.solve([eq], [x]):
                names = {str(s) for s in _sym(d[x]).free_symbols}
                assert "_k" in names and len(names - {"_k"}) == 1, d
    # The kernel's stand-in symbols likewise: one already in the equation is
    # a parameter, and these are refused rather than solved with it merged.
    for name, eq in (("__u_trig__", lambda s: v.sin(x) + s - pool.rational(1, 2)),
                     ("__u_kernel__", lambda s: v.exp(x) + s - 2)):
        with pytest.raises(v.SolverError):
            v.solve([eq(pool.symbol(name))], [x])


def test_transcendental_complex_unknown(pool):
    """For a complex unknown sin(z) = 2 and exp(z) = −1 have roots and exp(z) = 2
    has a whole family: the real verdicts do not apply, so these are refused;
    the trigonometric families stay, being whole over the complex numbers."""
    z = pool.symbol("z", "complex")
    for eq in (v.sin(z) - 2, v.cos(z) + 3, v.exp(z) + 1, v.exp(z) - 2, v.tan(z) - v.sqrt(pool.integer(-4)),
               z * v.exp(z) - 1, v.log(z) ** 2 + 1):
        with pytest.raises(v.SolverError):
            v.solve([eq], [z])
    assert len(v.solve([v.sin(z) - pool.rational(1, 2)], [z])) == 2
    assert len(v.solve([v.tan(z) - 2], [z])) == 1


def test_lambert_branches(pool):
    x, a = pool.symbol("x"), pool.symbol("a")
    # Two real roots (−1/e < h < 0): the principal branch alone would be
    # half an answer, so the shape does not apply and the equation is refused.
    with pytest.raises(v.SolverError):
        v.solve([x * v.exp(x) + pool.rational(1, 4)], [x])
    # A parameter not known to be ≥ 0 likewise.
    with pytest.raises(v.SolverError):
        v.solve([x * v.exp(x) - a], [x])
    p = pool.symbol("p", "positive")
    (d,) = v.solve([x * v.exp(x) - p], [x])
    (d2,) = v.solve([(2 * x + 1) * v.exp(2 * x + 1) - 3], [x])
    val = _sym(d2[x])
    X = sympy.Symbol("x")
    assert abs(sympy.N(((2 * X + 1) * sympy.exp(2 * X + 1) - 3).subs(X, val), 50)) < 1e-40


# ---- triangularize --------------------------------------------------------------------------------

def test_triangularize_splits_and_refuses(pool):
    x, y = _syms(pool, "xy")
    chains = v.triangularize([x ** 2 - 3 * x + 2], [x])
    # One chain per integer factor.
    assert len(chains) == 2
    roots = [-dict(c.polys()[0].terms())[(0,)] for c in chains]
    assert sorted(roots) == [1, 2]
    assert all(isinstance(c, v.RegularChain) and len(c) == 1 and c.n_vars == 1 for c in chains)
    assert repr(chains[0]) == "RegularChain(n_vars=1, n_polys=1)" and chains[0].variables() == [x]
    assert isinstance(chains[0].polys()[0], v.GbPoly)
    assert v.triangularize([x - 1, x - 2], [x]) == []
    assert len(v.triangularize([x ** 2 - 2], [x])) == 1
    # The pivot x·y has the initial y, which vanishes on y² = 0: the split
    # leaves the chain [x², y] of the same point.
    chains = v.triangularize([x ** 2 - y, x * y, y ** 2], [x, y])
    assert [[str(p) for p in c.to_exprs()] for c in chains] == [["x^2", "y"]]
    with pytest.raises(v.SolverError) as info:
        v.triangularize([v.sin(x)], [x])
    assert info.value.code == "E-SOLVE-001"
    with pytest.raises(ValueError, match="triangularize requires at least one equation and one variable"):
        v.triangularize([], [x])


def test_triangularize_splits_on_factors_of_high_degree(pool):
    # Past degree 64 the factorisation runs where a stop can end it; the
    # chains are still one per irreducible factor over the integers.
    x = pool.symbol("x")
    X = sympy.Symbol("x")
    parts = [X**2 - 2, X**70 - 3 * X**35 + 2 * X + 7, 3 * X**65 + X + 1]
    product = sympy.expand(sympy.prod(parts) * (X**2 - 2))
    chains = v.triangularize([_to_pool(pool, product, {"x": x})], [x])
    got = {sympy.expand(_sym(c.to_exprs()[0])) for c in chains}
    want = {sympy.expand(sympy.Poly(f, X).monic().as_expr()) for f, _ in sympy.factor_list(product)[1]}
    assert len(want) == 3 and got == want


@pytest.mark.parametrize("seed", range(8))
def test_random_chains_union_to_the_solution_set(pool, seed):
    rng = random.Random(500 + seed)
    X = sympy.symbols("x0:2")
    roots = [rng.randint(-3, 3) for _ in range(3)]
    eli = sympy.expand(sympy.prod([X[1] - r for r in set(roots)]))
    eqs = [sympy.expand(X[0] - rng.randint(-2, 2) * X[1] - rng.randint(-3, 3)), eli]
    syms = _syms(pool, ["x0", "x1"])
    names = dict(zip(["x0", "x1"], syms))
    chains = v.triangularize([_to_pool(pool, e, names) for e in eqs], syms)
    union = set()
    for c in chains:
        polys = [_sym(e) for e in c.to_exprs()]
        for s in sympy.solve(polys, X, dict=True):
            union.add(tuple(s[x] for x in X))
    want = {tuple(s[x] for x in X) for s in sympy.solve(eqs, X, dict=True)}
    assert union == want


# ---- budgets --------------------------------------------------------------------------------------

def test_cancellation_stops_solve(pool):
    x, y, a = _syms(pool, "xya")
    v.solve([a * x - 1], [x])
    v.request_cancel()
    try:
        with pytest.raises(v.BudgetExceededError) as info:
            v.solve([x ** 2 + y ** 2 - 1, x - y], [x, y])
        assert info.value.code == "E-BUDGET-003"
        assert v.solve_side_conditions() == []
        with pytest.raises(v.BudgetExceededError):
            v.triangularize([x ** 2 - 1], [x])
    finally:
        v.clear_cancel()
    with pytest.raises(v.BudgetExceededError):
        with v.context(max_steps=5):
            v.solve([x ** 2 + y ** 2 - 1, x ** 2 - y ** 2 + x * y - 2], [x, y])
