"""Homotopy continuation from Python: solve_numerical with CertifiedSolution,
solve(method="homotopy") and the numeric=True retry, checked against mpmath
at 50 digits and against exact real-root counts."""
import math
import random
from fractions import Fraction

import mpmath
import pytest
import sympy

import vantorel as v


@pytest.fixture
def pxy():
    p = v.ExprPool()
    return p, p.symbol("x"), p.symbol("y")


def test_square_root_of_two(pxy):
    p, x, _ = pxy
    sols = v.solve_numerical([x**2 - 2], [x])
    assert [s.coordinates for s in sols] == [[pytest.approx(-math.sqrt(2), abs=1e-15)],
                                             [pytest.approx(math.sqrt(2), abs=1e-15)]]
    for s in sols:
        assert s.smale_certified and s.smale_alpha < 0.125
        # The proved ball is far narrower than a double's rounding, and its
        # midpoint rounds to the coordinate.
        (ball,) = s.enclosures()
        assert 0 < ball.rad < 1e-30 and ball.mid == s.coordinates[0]
        assert ball.contains(_fraction(lambda: mpmath.sqrt(2) * (1 if s.coordinates[0] > 0 else -1), 200))
        d = s.to_dict()
        assert list(d) == [x] and d[x] == s.coordinates[0]
        assert repr(s).startswith("CertifiedSolution(residual=") and repr(s).endswith(", certified=true)")


def _fraction(value, bits):
    # An exact rational within 2^-bits (relative) of the value an mpmath
    # expression takes.
    with mpmath.workprec(bits + 20):
        m, e = mpmath.frexp(value())
        return Fraction(int(mpmath.nint(m * 2 ** bits)), 1) * Fraction(2) ** (e - bits)


def test_no_real_solution_is_an_empty_list(pxy):
    p, x, _ = pxy
    assert v.solve_numerical([x**2 + 1], [x]) == []


def test_path_budget(pxy):
    p, x, y = pxy
    system = [x**2 - 1, y**2 - 4]
    with pytest.raises(v.HomotopyError) as info:
        v.solve_numerical(system, [x, y], max_bezout_paths=3)
    assert info.value.code == "E-HOMOTOPY-002"
    assert "Bézout path budget 4 exceeds" in str(info.value)
    assert "polyhedral" not in str(info.value) and "mixed-volume" not in str(info.value)
    sols = v.solve_numerical(system, [x, y], max_bezout_paths=4)
    assert [[round(c) for c in s.coordinates] for s in sols] == [[-1, -2], [-1, 2], [1, -2], [1, 2]]
    # The mixed volume (1), not the Bézout number (4), meets the budget.
    with pytest.raises(v.HomotopyError, match="budget 1 exceeds"):
        v.solve_numerical([x * y - 1, x * y + x - 2], [x, y], max_bezout_paths=0)


def test_refusals(pxy):
    p, x, y = pxy
    z = p.symbol("z")
    with pytest.raises(v.SolverError) as info:
        v.solve_numerical([x + y, x - y], [x, y, z])
    assert info.value.code == "E-SOLVE-003"
    with pytest.raises(v.SolverError) as info:
        v.solve_numerical([v.sin(x)], [x])
    assert info.value.code == "E-SOLVE-001"
    with pytest.raises(ValueError, match="solve_numerical requires at least one equation and one variable"):
        v.solve_numerical([], [x])
    for bad in (0, 16777217):
        with pytest.raises(ValueError, match="precision must be between 1 and 16777216 bits"):
            v.solve_numerical([x**2 - 2], [x], certify_prec_bits=bad)
    with pytest.raises(OverflowError):
        v.solve_numerical([x**2 - 2], [x], max_bezout_paths=-1)
    with pytest.raises(v.PoolError):
        v.solve_numerical([x**2 - 2], [v.ExprPool().symbol("x")])
    with pytest.raises(TypeError):
        v.CertifiedSolution()


def _residual_text(r):
    # Python's repr with the exponent written without padding (2.5e-7).
    if math.isnan(r):
        return "NaN"
    if math.isinf(r):
        return "inf" if r > 0 else "-inf"
    text = repr(r)
    if "e" in text:
        mantissa, exponent = text.split("e")
        return f"{mantissa}e{int(exponent)}"
    return text


def test_repr_and_precision(pxy):
    p, x, y = pxy
    systems = [([x**2 - 2], [x]), ([x**2 - 3], [x]), ([x + y - 3, x - y - 1], [x, y]),
               ([x**2 + y**2 - 5, x * y - 2], [x, y])]
    for eqs, vars_ in systems:
        for s in v.solve_numerical(eqs, vars_, certify_prec_bits=300):
            assert repr(s) == f"CertifiedSolution(residual={_residual_text(s.max_residual)}, " \
                              f"certified={'true' if s.smale_certified else 'false'})"
            assert all(b.mid == c for b, c in zip(s.enclosures(), s.coordinates))


def test_solve_homotopy_routes(pxy):
    p, x, y = pxy
    out = v.solve([x**2 - 2], [x], method="homotopy")
    assert [list(d) for d in out] == [[x], [x]]
    assert all(isinstance(d[x], float) for d in out)
    assert v.solve_side_conditions() == []
    # An irreducible cubic in back-substitution: refused exactly, solved numerically.
    system = [x**3 - 3 * x - 1 + 0 * y, y - x]
    with pytest.raises(v.SolverError) as info:
        v.solve(system, [x, y])
    assert info.value.code == "E-SOLVE-002"
    out = v.solve(system, [x, y], numeric=True)
    roots = sorted(float(r) for r in sympy.real_roots(sympy.Poly([1, 0, -3, -1], sympy.Symbol('t'))))
    assert [d[x] for d in out] == pytest.approx(roots, abs=1e-12)
    assert all(d[x] == pytest.approx(d[y], abs=1e-12) for d in out)


def _random_system(p, xs, rng, perturb):
    """Quadrics f_i = l_i·m_i (+ a small perturbation): products of linear
    forms through a known real point, so real solutions exist."""
    n = len(xs)
    pt = [rng.randint(-3, 3) for _ in range(n)]
    eqs = []
    for _ in range(n):
        forms = []
        for _ in range(2):
            c = [rng.randint(-4, 4) for _ in range(n)]
            const = -sum(ci * ti for ci, ti in zip(c, pt)) + rng.choice([0, rng.randint(-3, 3)])
            forms.append(p.add([p.integer(ci) * xi for ci, xi in zip(c, xs)] + [p.integer(const)]))
        e = forms[0] * forms[1]
        if perturb:
            e = e + p.rational(rng.randint(-9, 9), 10) * xs[rng.randrange(n)] ** 2
        eqs.append(e)
    return eqs


def _sympy(e, names):
    return sympy.sympify(str(e).replace("^", "**"), locals={n: sympy.Symbol(n) for n in names})


@pytest.mark.parametrize("seed", range(12))
def test_random_quadrics_against_mpmath(seed):
    rng = random.Random(seed)
    n = 2 + seed % 3
    p = v.ExprPool()
    xs = [p.symbol(f"x{i}") for i in range(n)]
    names = [f"x{i}" for i in range(n)]
    eqs = _random_system(p, xs, rng, perturb=seed % 2 == 1)
    sols = v.solve_numerical(eqs, xs)
    fs = [sympy.lambdify(names, _sympy(e, names), "mpmath") for e in eqs]
    for s in sols:
        assert s.max_residual < 1e-8
        if s.smale_certified:
            assert s.smale_alpha < 0.125
            with mpmath.workdps(50):
                root = mpmath.findroot(lambda *a: [f(*a) for f in fs], [mpmath.mpf(c) for c in s.coordinates])
                root = [root] if n == 1 else list(root)
            for ball, r in zip(s.enclosures(), root):
                assert ball.lo <= float(r) <= ball.hi, (seed, s.coordinates, r)
    if n == 2:
        # The number of real solutions from the lex eliminant (square-free
        # generic systems): real roots of the last basis element, each
        # lifting to one real point.
        sx = [sympy.Symbol(nm) for nm in names]
        g = sympy.groebner([_sympy(e, names) for e in eqs], *sx, order="lex")
        elim = sympy.Poly(g.exprs[-1], sx[1])
        if g.is_zero_dimensional and len(g.exprs) == 2 and sympy.degree(g.exprs[0], sx[0]) == 1:
            want = len(set(sympy.real_roots(elim)))
            assert len(sols) == want, (seed, [s.coordinates for s in sols])


@pytest.mark.parametrize("a", [150, 300, 700])
def test_roots_at_the_rounding_floor_are_kept(pxy, a):
    # |f| cannot drop below 1e-12 at x ≈ −a − 1/3 in doubles; the point is
    # still the root to working precision and must not be lost.
    p, x, _ = pxy
    sols = v.solve_numerical([(x - a) * (x + a + p.rational(1, 3))], [x])
    assert [s.coordinates[0] for s in sols] == [pytest.approx(-a - 1 / 3, abs=1e-9), pytest.approx(a, abs=1e-9)]
    assert all(s.smale_certified for s in sols)


def test_certified_balls_hold_exact_roots_and_lists_are_complete(pxy):
    # Roots a double rounds, roots far from 1, and roots lost to jumps or
    # failed paths before: each list is complete and every ball proves its
    # exact root (compared as Fractions).
    p, x, y = pxy
    big = 10**8 + Fraction(1, 3)
    cubic = (x + 1) * (x + 2) * (x + 3)
    product = p.integer(1)
    for r in range(1, 9):
        product = product * (x - r)
    cases = [
        ([x - (p.integer(10**6) + p.rational(1, 3))], [x], [[10**6 + Fraction(1, 3)]]),
        ([3 * x - 46150], [x], [[Fraction(46150, 3)]]),
        ([x - p.rational(big.numerator, big.denominator)], [x], [[big]]),
        ([(x - 1) * (x - 5000)], [x], [[1], [5000]]),
        ([product], [x], [[r] for r in range(1, 9)]),
        ([cubic], [x], [[-3], [-2], [-1]]),
        ([x + y, x * x + x * y + 1000 * y * y - 6001 * y + 9003], [x, y],
         [[Fraction(-3001, 1000), Fraction(3001, 1000)], [-3, 3]]),
    ]
    for eqs, vars_, roots in cases:
        sols = v.solve_numerical(eqs, vars_)
        assert v.solve_side_conditions() == []
        assert len(sols) == len(roots)
        for s, root in zip(sols, roots):
            assert s.smale_certified
            assert all(b.contains(Fraction(r)) for b, r in zip(s.enclosures(), root))
            assert all(b.rad < 1e-25 * max(1, abs(r)) for b, r in zip(s.enclosures(), root))


def test_partial_lists_say_so(pxy):
    # A double root is never proved simple, so neither route calls the list
    # complete; the note counts the paths.
    p, x, y = pxy
    for run in (lambda: v.solve_numerical([x**2], [x]), lambda: v.solve([x**2], [x], method="homotopy")):
        run()
        (note,) = v.solve_side_conditions()
        assert "may be partial: of 2 continuation paths, 0 ended at distinct certified roots" in note
    # Paths that diverge are told apart by the exact solution count.
    assert [s.coordinates for s in v.solve_numerical([x * y - 1, x - 2], [x, y])] == [[2.0, 0.5]]
    assert v.solve_side_conditions() == []


def test_residual_without_a_double_value_is_not_zero(pxy):
    # At x ≈ 2·10¹³³ the double value of x³ − 10⁴⁰⁰ is ∞ − ∞: the residual is
    # not known, and reporting the largest of the others (0) would say the
    # point solves the equation exactly.
    p, x, _ = pxy
    sols = v.solve_numerical([x**3 - p.integer(10)**400], [x])
    assert sols and all(math.isnan(s.max_residual) or s.max_residual > 0 for s in sols)


def test_numeric_solve_of_one_polynomial_isolates_all_complex_roots(pxy):
    p, x, _ = pxy
    for poly in (x**4 + 1, x**3 - 2, x**2, (x - 1)**3 * (x**2 + 1), x**5 - x, x * (x - p.rational(1, 10**8)) * (x - 10**8)):
        got = [d[x] for d in v.solve([poly], [x], numeric=True)]
        expected = sympy.Poly(sympy.sympify(str(poly).replace("^", "**")), sympy.Symbol("x")).all_roots()
        distinct = sorted({complex(sympy.N(r, 30)) for r in expected}, key=lambda c: (c.imag != 0, c.real, c.imag))
        assert len(got) == len(distinct)
        for g, e in zip(got, distinct):
            assert isinstance(g, float) == (e.imag == 0)
            assert abs(complex(g) - e) <= 1e-14 * max(1, abs(e))
