"""Wrong answers that solving, Routh–Hurwitz, symbolic eigenvectors, integer
relations, QR, the two-variable CAD search and GbPoly conversion once
returned as successes: a regression table of the reproducers, then a
generated family per class against an independent oracle (SymPy's Gröbner
bases for parametric systems, NumPy's roots for Hurwitz tests of either
sign, SymPy at random points for symbolic matrices, mpmath for relations)."""
import math
import random

import numpy
import pytest
import sympy

import vantorel as v
from oracles import from_sympy, to_sympy


@pytest.fixture
def pool():
    return v.ExprPool()


def _sym_matrix(m):
    return sympy.Matrix([[to_sympy(e) for e in row] for row in m.to_list()])


def _condition_holds(cond, values=None):
    """The truth of a Routh condition at a point of its parameters."""
    c = to_sympy(cond)
    if values:
        c = c.subs(values)
    return bool(sympy.simplify(c))


def _zero_conditions():
    """The "{} = 0" entries of solve_side_conditions() as SymPy expressions."""
    return [sympy.sympify(c[:-4].replace("^", "**")) for c in v.solve_side_conditions() if c.endswith(" = 0")]


# ---- the regression table ---------------------------------------------------------------------------

def _overdetermined(p):
    x, a, b = (p.symbol(n) for n in "xab")
    sols = v.solve([x - a, x - b], [x])
    # The solution holds only where a = b: the condition is returned with it.
    assert sols == [{x: b}]
    (cond,) = _zero_conditions()
    assert sympy.expand(cond - (sympy.Symbol("a") - sympy.Symbol("b"))) == 0 or sympy.expand(
        cond + sympy.Symbol("a") - sympy.Symbol("b")) == 0


def _close_roots(p):
    x = p.symbol("x")
    sols = v.solve([x ** 2 - p.integer(1) / p.integer(10) ** 40], [x])
    values = sorted(sympy.N(to_sympy(d[x]), 30) for d in sols)
    assert len(values) == 2 and abs(values[0] + sympy.Rational(1, 10 ** 20)) < sympy.Rational(1, 10 ** 45)
    assert abs(values[1] - sympy.Rational(1, 10 ** 20)) < sympy.Rational(1, 10 ** 45)


def _numeric_types(p):
    x, a, b = (p.symbol(n) for n in "xab")
    sols = v.solve([x ** 2 + 1], [x], numeric=True)
    assert sorted((d[x] for d in sols), key=lambda z: z.imag) == [-1j, 1j]
    assert all(type(d[x]) is complex for d in sols)
    sols = v.solve([x ** 2 - 2], [x], numeric=True)
    assert all(type(d[x]) is float for d in sols)
    (d,) = v.solve([a * x - b], [x], numeric=True)
    assert type(d[x]) is float and math.isnan(d[x])


def _routh_negative_leading(p):
    x = p.symbol("x")
    r = v.routh_hurwitz(-x ** 2 - x - 1, x)
    assert _condition_holds(r["condition"])
    assert [to_sympy(e) for e in r["first_column"]] == [-1, -1, -1]


def _routh_zero_pivot(p):
    s = p.symbol("s")
    r = v.routh_hurwitz(s ** 4 + s ** 3 + 2 * s ** 2 + 2 * s + 1, s)
    assert str(r["condition"]) == "False"
    text = " ".join(str(e) for e in r["first_column"])
    assert "^-1" not in text and "zoo" not in text and to_sympy(r["first_column"][-1]) == 0


def _eigenvectors_of_diagonal(p):
    a = p.symbol("a")
    m = v.Matrix([[p.integer(3), 0], [0, a]])
    triples = m.eigenvects()
    assert sorted(str(t[0]) for t in triples) == ["3", "a"]
    for value, mult, basis in triples:
        for col in basis:
            vec = _sym_matrix(col)
            assert vec != sympy.zeros(2, 1)
            for point in (-2, 0, 3, 5):
                assert vec.subs(sympy.Symbol("a"), point) != sympy.zeros(2, 1)
    P, D = m.diagonalize()
    assert sympy.simplify(_sym_matrix(P).det()) != 0


def _relation_across_scales(p):
    assert v.guess_relation([1e20, math.sqrt(2)]) is None


def _qr_wide(p):
    Q, R = v.Matrix([[p.integer(2), -1, 5]]).qr()
    assert (Q.rows, Q.cols, R.rows, R.cols) == (1, 1, 1, 3)
    q = _sym_matrix(Q)
    assert sympy.simplify(q.T * q) == sympy.eye(1)
    assert sympy.simplify(q * _sym_matrix(R)) == sympy.Matrix([[2, -1, 5]])


def _cad_inner_refusal(p):
    x, y = p.symbol("x"), p.symbol("y")
    truth, witness = v.decide(v.Exists(x, v.Exists(y, v.And(p.pred_eq(x ** 2 + y ** 2, p.integer(2)),
                                                             p.pred_eq(x, y)))))
    assert truth is True
    X, Y = (sympy.Rational(witness[k]) for k in "xy")
    assert X ** 2 + Y ** 2 == 2 and X == Y


def _gbpoly_rational_coefficient(p):
    x = p.symbol("x")
    assert sympy.simplify(to_sympy(v.expr_to_gbpoly(x / 2, [x]).to_expr()) - sympy.Symbol("x") / 2) == 0
    basis = v.GroebnerBasis.compute([x / 2 - 1], [x])
    assert [sympy.expand(to_sympy(e)) for e in basis.to_exprs()] == [sympy.Symbol("x") - 2]


REPRODUCERS = {
    "solve drops a = b": _overdetermined,
    "solve merges roots ±1e-20": _close_roots,
    "solve(numeric=True) value types": _numeric_types,
    "Routh: -x^2 - x - 1 is stable": _routh_negative_leading,
    "Routh: zero pivot": _routh_zero_pivot,
    "eigenvects of [[3, 0], [0, a]]": _eigenvectors_of_diagonal,
    "guess_relation([1e20, sqrt 2])": _relation_across_scales,
    "QR of a 1x3 matrix": _qr_wide,
    "decide: inner refusal at one sample": _cad_inner_refusal,
    "expr_to_gbpoly(x/2)": _gbpoly_rational_coefficient,
}


@pytest.mark.parametrize("name", list(REPRODUCERS))
def test_wrong_answer_regressions(pool, name):
    REPRODUCERS[name](pool)


# ---- parametric over-determined systems against SymPy -----------------------------------------------

def _random_linear(rng, syms, params):
    return sum(rng.randint(-3, 3) * s for s in syms) + sum(rng.randint(-2, 2) * q for q in params) + rng.randint(-3, 3)


@pytest.mark.parametrize("seed", range(24))
def test_overdetermined_parametric_systems_against_sympy(pool, seed):
    """One more equation than unknowns, parameters in the right-hand sides
    (a product a·b in some, a square of an unknown in others): every
    returned tuple must satisfy the system exactly on the variety of the
    returned conditions, and the conditions must be the elimination ideal
    that SymPy's lex basis gives."""
    rng = random.Random(seed)
    n = 1 + seed % 2
    X = sympy.symbols("x0:%d" % n)
    A, B = sympy.symbols("a b")
    eqs = []
    for i in range(n + 1):
        lhs = sum(rng.randint(-3, 3) * s for s in X) or X[0]
        if seed >= 16 and i == 0:
            lhs = X[0] ** 2 + rng.randint(-2, 2) * X[0]
        rhs = rng.randint(-2, 2) * A + rng.randint(-2, 2) * B + rng.randint(0, 1) * A * B + rng.randint(-3, 3)
        eqs.append(sympy.expand(lhs - rhs))
    names = {str(s): pool.symbol(str(s)) for s in (*X, A, B)}
    ours = v.solve([from_sympy(pool, e, names) for e in eqs], [names[str(s)] for s in X])
    G = sympy.groebner(eqs, *X, A, B, order="lex", domain="QQ")
    elim = [g for g in G.exprs if not (g.free_symbols & set(X))]
    if isinstance(ours, v.GroebnerBasis):
        return  # undecided: the basis itself, no claim
    conditions = _zero_conditions()
    if ours == [] or G.exprs == [1]:
        assert ours == [] and G.exprs == [1]
        return
    # Same elimination ideal.
    if elim:
        mine, theirs = sympy.groebner(conditions, A, B, order="lex", domain="QQ"), sympy.groebner(elim, A, B, order="lex", domain="QQ")
        assert all(mine.reduce(g)[1] == 0 for g in theirs.exprs)
        assert all(theirs.reduce(g)[1] == 0 for g in mine.exprs)
    else:
        assert conditions == []
    CG = sympy.groebner(conditions, A, B, order="lex", domain="QQ") if conditions else None
    for d in ours:
        point = {s: to_sympy(d[names[str(s)]]) for s in X}
        for e in eqs:
            num = sympy.numer(sympy.together(e.subs(point)))
            rem = CG.reduce(sympy.expand(num))[1] if CG else sympy.expand(num)
            assert rem == 0, (eqs, d)


def test_denominators_that_vanish_at_the_tuple(pool):
    # x = b makes the denominator x − b vanish for every a: no solution, not
    # a solution under the hypothesis 0 ≠ 0.
    x, a, b = (pool.symbol(n) for n in "xab")
    assert v.solve([(x - a) / (x - b), x - b], [x]) == []
    assert v.solve([(x - a) / (x - b)], [x]) == [{x: a}]
    (cond,) = v.solve_side_conditions()
    lhs = sympy.sympify(cond[:-4].replace("^", "**"))
    assert cond.endswith(" ≠ 0") and sympy.expand(lhs ** 2 - (sympy.Symbol("a") - sympy.Symbol("b")) ** 2) == 0


# ---- Hurwitz tests of either sign against NumPy roots ----------------------------------------------

def _stable(coeffs):
    """Coefficients highest first; None when a root is too near the axis to call."""
    roots = numpy.roots([float(c) for c in coeffs])
    top = max(r.real for r in roots) if len(roots) else -1.0
    if abs(top) < 1e-7:
        return False if any(abs(r.real) < 1e-12 for r in roots) else None
    return top < 0


@pytest.mark.parametrize("seed", range(6))
def test_numeric_routh_of_either_sign_against_numpy(pool, seed):
    rng = random.Random(seed)
    s = pool.symbol("s")
    S = sympy.Symbol("s")
    checked = 0
    for trial in range(60):
        if trial % 5 == 0:
            # Roots on the imaginary axis make a zero row or a zero pivot.
            k, m = rng.randint(1, 4), rng.randint(1, 3)
            poly = sympy.expand((S ** 2 + k) * (S ** 2 + rng.randint(0, 3) * S + m) * rng.choice([1, -1]))
        else:
            deg = rng.randint(1, 6)
            roots = [rng.choice([-1, 1]) * rng.randint(1, 4) if rng.random() < 0.3 else -rng.randint(1, 4)
                     for _ in range(deg)]
            poly = sympy.expand(rng.choice([1, -1, 2, -3]) * sympy.prod([S - r for r in roots]))
            if rng.random() < 0.5:
                poly = sympy.expand(poly + rng.randint(-2, 2) * S ** rng.randint(0, deg - 1))
        coeffs = sympy.Poly(poly, S).all_coeffs()
        want = _stable(coeffs)
        if want is None:
            continue
        r = v.routh_hurwitz(from_sympy(pool, poly, {"s": s}), s)
        text = " ".join(str(e) for e in r["first_column"])
        assert "^-1" not in text
        assert _condition_holds(r["condition"]) == want, poly
        checked += 1
    assert checked > 40


@pytest.mark.parametrize("seed", range(4))
def test_parametric_routh_of_either_sign_against_numpy(pool, seed):
    """A parameter in the leading or another coefficient: the condition at
    random values of it against the roots there."""
    rng = random.Random(50 + seed)
    s, a = pool.symbol("s"), pool.symbol("a")
    S, A = sympy.symbols("s a")
    for _ in range(6):
        deg = rng.randint(2, 4)
        coeffs = [rng.randint(1, 5) for _ in range(deg + 1)]
        where = rng.randint(0, deg)
        sym_coeffs = list(coeffs)
        sym_coeffs[where] = A * rng.choice([1, -1]) + rng.randint(-2, 2)
        sign = rng.choice([1, -1])
        poly = sympy.expand(sign * sum(c * S ** (deg - i) for i, c in enumerate(sym_coeffs)))
        r = v.routh_hurwitz(from_sympy(pool, poly, {"s": s, "a": a}), s)
        for value in [sympy.Rational(rng.randint(-40, 40), rng.randint(1, 4)) for _ in range(8)]:
            at = sympy.Poly(poly.subs(A, value), S)
            if at.degree() != deg:
                continue
            want = _stable(at.all_coeffs())
            if want is None:
                continue
            assert _condition_holds(r["condition"], {A: value}) == want, (poly, value)


@pytest.mark.parametrize("seed", range(3))
def test_parametric_routh_where_leading_coefficients_vanish(pool, seed):
    """The condition holds exactly where the polynomial is Hurwitz, also at
    the parameter values that drop its degree (a·s² + s + 1 at a = 0 is
    s + 1, stable) or make it the zero polynomial (a·s + a at a = 0, no
    Hurwitz polynomial)."""
    rng = random.Random(70 + seed)
    s, a = pool.symbol("s"), pool.symbol("a")
    S, A = sympy.symbols("s a")
    fixed = [(A * S ** 2 + S + 1), A, A * S + A, A * S + 1, (A - 1) * S ** 3 + (A - 1) * S ** 2 + S + 2]
    for trial in range(12):
        if trial < len(fixed):
            poly = sympy.expand(fixed[trial])
        else:
            deg = rng.randint(1, 4)
            coeffs = [rng.randint(1, 5) * rng.choice([1, 1, -1]) for _ in range(deg + 1)]
            k = rng.randint(-2, 2)
            for i in range(rng.randint(1, min(3, deg + 1))):  # the top coefficients vanish at a = k
                coeffs[i] = rng.choice([1, -1, 2]) * (A - k) if rng.random() < 0.7 else (A - k) ** 2
            poly = sympy.expand(sum(c * S ** (deg - i) for i, c in enumerate(coeffs)))
        r = v.routh_hurwitz(from_sympy(pool, poly, {"s": s, "a": a}), s)
        for value in [sympy.Integer(k) for k in range(-2, 3)] + [sympy.Rational(rng.randint(-40, 40), 7)]:
            at = sympy.Poly(poly.subs(A, value), S)
            want = False if at.is_zero else _stable(at.all_coeffs())
            if want is None:
                continue
            assert _condition_holds(r["condition"], {A: value}) == want, (poly, value)


# ---- symbolic 2×2 matrices at random points ----------------------------------------------------------

@pytest.mark.parametrize("shape", ["lower", "upper", "diagonal"])
def test_symbolic_triangular_eigenvectors_at_random_points(pool, shape):
    rng = random.Random(len(shape))
    a = pool.symbol("a")
    A = sympy.Symbol("a")
    for _ in range(6):
        d0 = rng.choice([rng.randint(-4, 4), "a"])
        d1 = rng.choice([rng.randint(-4, 4), "a", "2a"])
        off = rng.choice([rng.randint(1, 3), "a"]) if shape != "diagonal" else 0
        entry = {"a": a, "2a": 2 * a}
        e = lambda t: entry[t] if isinstance(t, str) else pool.integer(t)  # noqa: E731
        rows = [[e(d0), e(off) if shape == "upper" else pool.integer(0)],
                [e(off) if shape == "lower" else pool.integer(0), e(d1)]]
        m = v.Matrix(rows)
        ms = _sym_matrix(m)
        try:
            triples = m.eigenvects()
        except v.EigenError:
            continue
        values = [to_sympy(t[0]) for t in triples]
        points = [sympy.Rational(rng.randint(-30, 30), rng.randint(1, 3)) for _ in range(5)]
        for value, mult, basis in triples:
            lam = to_sympy(value)
            for col in basis:
                vec = _sym_matrix(col)
                assert sympy.simplify(ms * vec - lam * vec) == sympy.zeros(2, 1)
                # Never the zero vector where the eigenvalues are apart
                # (where they meet, a generic eigenvector may degenerate).
                for point in points:
                    if len(values) == 2 and values[0].subs(A, point) == values[1].subs(A, point):
                        continue
                    assert vec.subs(A, point) != sympy.zeros(2, 1), (rows, value, point)
        try:
            P, D = m.diagonalize()
        except v.EigenError:
            continue
        ps = _sym_matrix(P)
        assert sympy.simplify(ms * ps - ps * _sym_matrix(D)) == sympy.zeros(2, 2)
        det = sympy.simplify(ps.det())
        assert det != 0
        # Singular only where the eigenvalues meet (then M may not be diagonalisable).
        for point in [sympy.Rational(rng.randint(-30, 30), 7) for _ in range(5)]:
            vals = [sympy.simplify(to_sympy(x).subs(A, point)) for x in (D.get(0, 0), D.get(1, 1))]
            if vals[0] != vals[1]:
                assert det.subs(A, point) != 0


# ---- distinct close roots, decided exactly --------------------------------------------------------------

@pytest.mark.parametrize("k", [10, 20, 33, 60])
def test_close_roots_stay_distinct(pool, k):
    x, y = pool.symbol("x"), pool.symbol("y")
    eps = pool.integer(1) / pool.integer(10) ** k
    assert len(v.solve([x ** 2 - eps ** 2], [x])) == 2
    # Two rational roots 10^-k apart, and a square system around them.
    assert len(v.solve([(x - 1) * (x - 1 - eps)], [x])) == 2
    sols = v.solve([(x - 1) * (x - 1 - eps), y - x], [x, y])
    X = sympy.Symbol("x")
    want = sympy.solve((X - 1) * (X - 1 - sympy.Rational(1, 10 ** k)), X)
    assert sorted(sympy.simplify(to_sympy(d[x])) for d in sols) == sorted(want)
    # A true double root is still one solution.
    assert len(v.solve([(x - eps) ** 2], [x])) == 1


# ---- numeric values: floats and complex numbers against NumPy ------------------------------------------

@pytest.mark.parametrize("seed", range(4))
def test_numeric_value_types_against_numpy(pool, seed):
    rng = random.Random(seed)
    x = pool.symbol("x")
    for _ in range(10):
        b, c = rng.randint(-6, 6), rng.randint(-6, 6)
        sols = v.solve([x ** 2 + b * x + c], [x], numeric=True)
        want = sorted(numpy.roots([1, b, c]), key=lambda z: (z.real, z.imag))
        got = sorted((complex(d[x]) for d in sols), key=lambda z: (z.real, z.imag))
        assert len(got) == len(set(numpy.round(want, 9))) or b * b == 4 * c
        for d in sols:
            val = d[x]
            assert type(val) in (float, complex) and not (type(val) is float and math.isnan(val))
            if type(val) is complex:
                assert val.imag != 0 and b * b < 4 * c
        for g in got:
            assert min(abs(g - w) for w in want) < 1e-9


# ---- integer relations across scales ---------------------------------------------------------------------

@pytest.mark.parametrize("k", [5, 12, 20, 40])
def test_relations_across_scales(k):
    import mpmath
    with mpmath.workdps(80):
        big = mpmath.mpf(10) ** k
        texts = lambda *xs: [mpmath.nstr(z, 70) for z in xs]  # noqa: E731
        # Unrelated constants of very different size: no relation.
        assert v.guess_relation(texts(big, mpmath.sqrt(2))) is None
        assert v.guess_relation([float(big), math.sqrt(3)]) is None
        assert v.guess_relation(texts(mpmath.sqrt(2), 1 / big)) is None
        # A true relation at any scale is still found.
        found = v.guess_relation(texts(big * mpmath.sqrt(2), big * mpmath.sqrt(8)))
        assert found is not None and found[1] != 0 and found[0] == -2 * found[1]


# ---- the two-variable search against the real solutions ---------------------------------------------

@pytest.mark.parametrize("seed", range(3))
def test_exists_exists_on_a_line_and_a_circle(pool, seed):
    """∃x ∃y (x² + y² = c ∧ x = m·y): true exactly when c ≥ 0. An answer must
    be that truth with a witness that satisfies the body; a refusal must be
    the CAD refusal."""
    rng = random.Random(seed)
    x, y = pool.symbol("x"), pool.symbol("y")
    answered = 0
    for _ in range(8):
        m = sympy.Rational(rng.randint(-4, 4), rng.randint(1, 3))
        # Mostly rational points on the circle (c = (m² + 1)·q²), else any c.
        q = sympy.Rational(rng.randint(0, 3), rng.randint(1, 2))
        c = (m ** 2 + 1) * q ** 2 if rng.random() < 0.7 else sympy.Rational(rng.randint(-3, 12), rng.randint(1, 3))
        mm, cc = from_sympy(pool, m, {}), from_sympy(pool, c, {})
        sentence = v.Exists(x, v.Exists(y, v.And(pool.pred_eq(x ** 2 + y ** 2, cc), pool.pred_eq(x, mm * y))))
        try:
            truth, witness = v.decide(sentence)
        except v.CadError as e:
            assert e.code == "E-CAD-001" and "irrational" in str(e)
            continue
        answered += 1
        assert truth == (c >= 0), (m, c)
        if truth and witness and "y" in witness:
            X, Y = sympy.Rational(witness["x"]), sympy.Rational(witness["y"])
            assert X ** 2 + Y ** 2 == c and X == m * Y
    assert answered >= 3


# ---- rational coefficients in GbPoly, against SymPy ----------------------------------------------------

@pytest.mark.parametrize("seed", range(4))
def test_rational_coefficient_bases_against_sympy(pool, seed):
    rng = random.Random(seed)
    X, Y = sympy.symbols("x y")
    names = {"x": pool.symbol("x"), "y": pool.symbol("y")}
    polys = []
    for _ in range(2):
        terms = [sympy.Rational(rng.randint(-5, 5), rng.randint(1, 4)) * X ** rng.randint(0, 2) * Y ** rng.randint(0, 2)
                 for _ in range(3)]
        polys.append(sympy.Add(*terms))
    # Built as quotients (x/3, not (1/3)·x) so the division reaches the conversion.
    ours = [from_sympy(pool, sympy.numer(sympy.together(p)), names) / int(sympy.denom(sympy.together(p)))
            for p in polys]
    basis = v.GroebnerBasis.compute(ours, [names["x"], names["y"]])
    want = sympy.groebner(polys, X, Y, order="lex", domain="QQ")
    got = sympy.groebner([to_sympy(e) for e in basis.to_exprs()] or [0], X, Y, order="lex", domain="QQ")
    assert got.exprs == want.exprs


# ---- QR of random matrices of every rank, against SymPy ------------------------------------------------

@pytest.mark.parametrize("seed", range(2))
def test_qr_is_rank_sized_for_random_ranks(pool, seed):
    """A = Q·R with Q m×r, QᵀQ = I_r and R r×n, r = rank A (SymPy's), for
    sums of r random rank-one integer matrices, r = 0 included."""
    rng = random.Random(seed)
    for _ in range(20):
        m, n = rng.randint(1, 4), rng.randint(1, 4)
        A = sympy.zeros(m, n)
        for _ in range(rng.randint(0, min(m, n))):
            A += sympy.Matrix([rng.randint(-3, 3) for _ in range(m)]) * sympy.Matrix([[rng.randint(-3, 3) for _ in range(n)]])
        r = A.rank()
        Q, R = v.Matrix([[pool.integer(int(A[i, j])) for j in range(n)] for i in range(m)]).qr()
        assert (Q.rows, Q.cols, R.rows, R.cols) == (m, r, r, n), (A, r)
        if r:
            q, rr = _sym_matrix(Q), _sym_matrix(R)
            assert sympy.simplify(q.T * q - sympy.eye(r)) == sympy.zeros(r, r), A
            assert sympy.simplify(q * rr - A) == sympy.zeros(m, n), A


# ---- the domains of the unknowns ---------------------------------------------------------------------

_DOMAIN_TEST = {
    "Positive": lambda z: z.is_real and z > 0,
    "NonNegative": lambda z: z.is_real and z >= 0,
    "NonZero": lambda z: z != 0,
    "Integer": lambda z: bool(z.is_integer),
    "Real": lambda z: True,  # the default domain keeps complex roots too
}


def _points(tuples):
    return sorted(set(tuples), key=lambda t: [(round(z.real, 9), round(z.imag, 9)) for z in t])


def _solution_set(pool, eqs, unknowns, numeric=False):
    sols = v.solve(eqs, unknowns, numeric=numeric)
    return _points(tuple(complex(sympy.N(to_sympy(s[u]) if not numeric else s[u], 30)) for u in unknowns) for s in sols)


def _same_points(got, want):
    assert len(got) == len(want), (got, want)
    for a, b in zip(got, want):
        assert all(abs(x - y) < 1e-9 for x, y in zip(a, b)), (got, want)


def test_solutions_keep_to_the_domains_of_their_unknowns(pool):
    """q + 1 = 0 has no Positive solution; each road (exact, numeric, homotopy)
    returns only the roots proved to lie in the unknown's domain."""
    Q = sympy.Symbol("q")
    cases = [Q + 1, Q**2 - 4, Q**2 - 2, Q**2 + 1, Q**2 - Q, 4 * Q**2 - 1, Q**3 - 8, Q**3 - Q, Q**3 - 3 * Q + 1,
             sympy.exp(Q) - 2, sympy.exp(Q) - sympy.Rational(1, 2)]
    for name, admits in _DOMAIN_TEST.items():
        q = pool.symbol("q", getattr(v.Domain, name))
        for e in cases:
            eq = from_sympy(pool, e, {"q": q})
            roots = sympy.solve(e, Q) if e.has(sympy.exp) else sympy.Poly(e, Q).all_roots()
            want = _points((complex(sympy.N(z, 30)),) for z in roots if admits(z))
            exact = True
            try:
                got = _solution_set(pool, [eq], [q])
            except v.SolverError as err:
                assert err.code == "E-SOLVE-002" and sympy.degree(e, Q) > 2, (name, e, str(err))
                exact = False
            else:
                _same_points(got, want)
            if name != "Real" and not e.has(sympy.exp):
                # homotopy continuation finds the real roots; numeric=True
                # takes the exact values where the exact road has them
                real_want = [w for w in want if w[0].imag == 0]
                for kw in ({"numeric": True}, {"method": "homotopy"}):
                    got = _points((complex(s[q]),) for s in v.solve([eq], [q], **kw))
                    _same_points(got, want if exact and "numeric" in kw else real_want)


def test_solve_numerical_keeps_to_the_domains_of_its_unknowns(pool):
    """solve_numerical returns the real roots that SymPy finds inside the
    unknown's domain, judged by their certified balls."""
    Q = sympy.Symbol("q")
    cases = [Q + 1, Q - 3, Q**2 - 4, Q**2 - 2, Q**2 - Q, 4 * Q**2 - 1, Q**3 - 8, Q**3 - Q, Q**3 - 3 * Q + 1,
             (Q - 2) * (Q + 5) * (2 * Q - 7)]
    for name, admits in _DOMAIN_TEST.items():
        q = pool.symbol("q", getattr(v.Domain, name))
        for e in cases:
            eq = from_sympy(pool, e, {"q": q})
            want = _points((complex(sympy.N(z, 30)),) for z in sympy.Poly(e, Q).real_roots() if admits(z))
            got = _points((complex(s.to_dict()[q]),) for s in v.solve_numerical([eq], [q]))
            _same_points(got, want)
    # a system: (1, 2) and (−2, −1) solve it; only (1, 2) has x > 0
    x, y = pool.symbol("x", v.Domain.Positive), pool.symbol("y")
    sols = v.solve_numerical([x**2 + y**2 - 5, y - x - 1], [x, y])
    assert [tuple(round(c, 9) for c in s.coordinates) for s in sols] == [(1.0, 2.0)]
    # a double root has no certified ball: its place in the domain is undecided
    q = pool.symbol("q", v.Domain.Positive)
    with pytest.raises(v.SolverError) as info:
        v.solve_numerical([(q - 1) ** 2], [q])
    assert info.value.code == "E-SOLVE-006"


def test_a_system_keeps_the_points_inside_every_domain(pool):
    x, y = pool.symbol("x", v.Domain.Positive), pool.symbol("y", v.Domain.Integer)
    # x² + y² = 5, y = x + 1: (1, 2) and (−2, −1); only (1, 2) has x > 0
    eqs = [x**2 + y**2 - 5, y - x - 1]
    for kw in ({}, {"numeric": True}, {"method": "homotopy"}):
        sols = v.solve(eqs, [x, y], **kw)
        assert [(float(complex(to_sympy(s[x]) if not kw else s[x]).real), float(complex(to_sympy(s[y]) if not kw else s[y]).real)) for s in sols] == [(1.0, 2.0)], kw
    # x = y/2 with y ∈ {±1}: x = 1/2 needs no integer, y = 1 is one
    sols = v.solve([y**2 - 1, 2 * x - y], [x, y])
    assert [(to_sympy(s[x]), to_sympy(s[y])) for s in sols] == [(sympy.Rational(1, 2), 1)]


def test_parametric_roots_carry_the_condition_their_domain_needs(pool):
    a, ap = pool.symbol("a"), pool.symbol("ap", v.Domain.Positive)
    for name, text in [("Positive", "a > 0"), ("NonNegative", "a ∈ NonNegative"), ("NonZero", "a ≠ 0"),
                       ("Integer", "a ∈ Integer")]:
        q = pool.symbol("q", getattr(v.Domain, name))
        assert v.solve([q - a], [q]) == [{q: a}] and v.solve_side_conditions() == [text], name
    q = pool.symbol("q", v.Domain.Positive)
    # the parameter's own domain decides: q = ap holds, q = −ap never does
    assert v.solve([q - ap], [q]) == [{q: ap}] and v.solve_side_conditions() == []
    assert v.solve([q + ap], [q]) == [] and v.solve_side_conditions() == []
    # the default domain restricts nothing
    r = pool.symbol("r")
    assert v.solve([r + 1], [r]) == [{r: pool.integer(-1)}]


@pytest.mark.parametrize("seed", [7, 8])
def test_generated_products_against_sympy_roots_in_each_domain(pool, seed):
    rng = random.Random(seed)
    Q = sympy.Symbol("q")
    factors = [Q - 2, Q + 3, Q, Q - 1, 2 * Q - 1, 3 * Q + 2, Q**2 - 2, Q**2 + 1, Q**2 - 9, Q**2 + Q - 1, 4 * Q**2 - 9]
    compared = 0
    for _ in range(40):
        e = sympy.expand(sympy.Mul(*rng.sample(factors, rng.randint(1, 2))))
        name = rng.choice(list(_DOMAIN_TEST))
        q = pool.symbol("q", getattr(v.Domain, name))
        want = _points((complex(sympy.N(z, 30)),) for z in sympy.Poly(e, Q).all_roots() if _DOMAIN_TEST[name](z))
        try:
            got = _solution_set(pool, [from_sympy(pool, e, {"q": q})], [q])
        except v.SolverError as err:
            assert err.code == "E-SOLVE-002", (name, e, str(err))
            continue
        _same_points(got, want)
        compared += 1
    assert compared >= 25


@pytest.mark.parametrize("seed", [0, 1])
def test_facts_in_force_on_the_unknown_restrict_its_solutions(pool, seed):
    # q ≠ c, q > c, q ≥ c, q < c, q ≤ c, q = c, ¬(q = c) (c ≠ q, inside an
    # And, or one of two in an Or) drop the roots they exclude, on the exact
    # road and on the numeric and homotopy ones; SymPy's roots filtered by
    # the fact are the oracle.
    rng = random.Random(seed)
    Q = sympy.Symbol("q")
    q, y = pool.symbol("q"), pool.symbol("y")
    factors = [Q - 2, Q + 3, Q, Q - 1, 2 * Q - 1, Q**2 - 2, Q**2 + 1, Q**2 - 9, Q**2 + Q - 1]
    relations = {
        "ne": (pool.pred_ne, lambda z, c: z != c), "gt": (pool.gt, lambda z, c: z.is_real and z > c),
        "ge": (pool.ge, lambda z, c: z.is_real and z >= c), "lt": (pool.lt, lambda z, c: z.is_real and z < c),
        "le": (pool.le, lambda z, c: z.is_real and z <= c), "eq": (pool.pred_eq, lambda z, c: z == c),
        "not_eq": (lambda a, b: pool.pred_not(pool.pred_eq(a, b)), lambda z, c: z != c),
    }
    for _ in range(30):
        e = sympy.expand(sympy.Mul(*rng.sample(factors, rng.randint(1, 3))))
        name = rng.choice(sorted(relations))
        make, admits = relations[name]
        c = rng.choice([0, 1, -3, sympy.Rational(1, 2), 2])
        ce = from_sympy(pool, sympy.sympify(c), {})
        fact = make(q, ce) if rng.random() < 0.7 else (pool.pred_ne(ce, q) if name == "ne" else make(q, ce))
        if rng.random() < 0.3:
            fact = pool.pred_and([pool.gt(y, pool.integer(0)), fact])
        elif rng.random() < 0.3:  # or q > 2, read as one fact
            fact, first = pool.pred_or([fact, pool.gt(q, pool.integer(2))]), admits
            admits = lambda z, c: first(z, c) or (z.is_real and z > 2)  # noqa: E731
        ctx = v.Assumptions(pool)
        ctx.refine(fact)
        roots = sympy.Poly(e, Q).all_roots()
        want = _points((complex(sympy.N(z, 30)),) for z in roots if admits(z, c))
        with v.context(assumptions=ctx):
            _same_points(_solution_set(pool, [from_sympy(pool, e, {"q": q})], [q]), want)
            real = _points((complex(sympy.N(z, 30)),) for z in roots if z.is_real and admits(z, c))
            # A repeated root is not certified by the homotopy: not judged here.
            squarefree = sympy.degree(sympy.sqf_part(e), Q) == sympy.degree(e, Q)
            for kw in ({"numeric": True}, {"method": "homotopy"}) if squarefree else ():
                got = _points((complex(s[q]),) for s in v.solve([from_sympy(pool, e, {"q": q})], [q], **kw))
                # The numeric roads list the complex roots only on the univariate numeric road.
                _same_points([g for g in got if abs(g[0].imag) < 1e-12], real)
    # A value with parameters carries what the fact needs of it; an Or left
    # open in two places cannot be stated as a need and refuses.
    a, zero = pool.symbol("a"), pool.integer(0)
    for fact, want, needs in [(pool.pred_ne(q, zero), [{q: a}], ["a ≠ 0"]),
                              (pool.pred_eq(q, zero), [{q: zero}, {q: a}], ["a = 0"]),
                              (pool.pred_or([pool.lt(q, zero), pool.gt(q, pool.integer(9))]), None, None)]:
        ctx = v.Assumptions(pool)
        ctx.refine(fact)
        with v.context(assumptions=ctx):
            if want is None:
                with pytest.raises(v.SolverError) as err:
                    v.solve([q - a], [q])
                assert err.value.code == "E-SOLVE-006" and "could not be decided" in str(err.value)
            else:
                assert v.solve([q * q - a * q], [q]) == want
                assert v.solve_side_conditions() == needs


def test_an_assumed_sign_of_the_unknown_restricts_as_its_domain_does(pool):
    q, a = pool.symbol("q"), pool.symbol("a")
    for rel, sign in ((pool.gt(q, pool.integer(0)), 1), (pool.lt(q, pool.integer(0)), -1)):
        ctx = v.Assumptions(pool)
        ctx.refine(rel)
        with v.context(assumptions=ctx):
            assert v.solve([q + sign], [q]) == []
            assert v.solve([q * q - 4], [q]) == [{q: pool.integer(2 * sign)}]
            for kw in ({"numeric": True}, {"method": "homotopy"}):
                assert [s[q] for s in v.solve([q**3 - q], [q], **kw)] == [float(sign)], kw
            assert v.solve([q - a], [q]) == [{q: a}]
            assert v.solve_side_conditions() == (["a > 0"] if sign > 0 else ["(a * -1) > 0"])
    assert v.solve([q + 1], [q]) == [{q: pool.integer(-1)}]
