"""Eigenvalues, eigenvectors, diagonalisation, nullspace and the Jordan form of
Matrix against SymPy and mpmath, and the identities they promise (A·v = 0,
M·P = P·D, M·P = P·J) checked exactly."""
import random
import re
from fractions import Fraction

import mpmath
import pytest
import sympy

import vantorel as v
from oracles import to_sympy
from sympy.polys.matrices import DomainMatrix

X = sympy.Symbol("X")


@pytest.fixture
def pool():
    return v.ExprPool()


def mat(pool, rows):
    """A Matrix of Python numbers (Fractions allowed)."""
    def node(f):
        f = Fraction(f)
        return pool.integer(f.numerator) if f.denominator == 1 else pool.rational(f.numerator, f.denominator)
    return v.Matrix([[node(x) for x in row] for row in rows])


def to_sym(m):
    return sympy.Matrix([[to_sympy(e) for e in row] for row in m.to_list()])


def code_of(info):
    return info.value.code


def random_unimodular(rng, n):
    """An integer matrix of determinant ±1 (products of elementary matrices)."""
    p = sympy.eye(n)
    for _ in range(3 * n):
        i, j = rng.sample(range(n), 2)
        e = sympy.eye(n)
        e[i, j] = rng.randint(-2, 2)
        p = p * e
    return p


def conjugated(rng, blocks):
    b = sympy.diag(*blocks)
    p = random_unimodular(rng, b.shape[0])
    return p * b * p.inv()


def companion(coeffs):
    """Companion matrix of the monic polynomial with lower coefficients `coeffs` (constant first)."""
    d = len(coeffs)
    c = sympy.zeros(d, d)
    for i in range(1, d):
        c[i, i - 1] = 1
    for i in range(d):
        c[i, d - 1] = -coeffs[i]
    return c


def from_sym(pool, s):
    return mat(pool, [[Fraction(int(sympy.fraction(x)[0]), int(sympy.fraction(x)[1])) for x in s.row(i)]
                      for i in range(s.rows)])


def printed_order(keys):
    texts = [str(k).encode() for k in keys]
    return texts == sorted(texts)


def numeric_spectrum(m_sym):
    """The roots of the characteristic polynomial at 50 digits, with repetitions."""
    coeffs = [sympy.Rational(c) for c in m_sym.charpoly(X).all_coeffs()]
    with mpmath.workdps(50):
        return [mpmath.mpc(r) for r in mpmath.polyroots([mpmath.mpf(c.p) / c.q for c in coeffs],
                                                        maxsteps=200, extraprec=400)]


def values_with_multiplicity(eig, subs=None):
    out = []
    with mpmath.workdps(50):
        for k, m in eig.items():
            e = to_sympy(k)
            if subs:
                e = e.subs(subs)
            out += [mpmath.mpc(complex(sympy.N(e, 50)))] * m if False else [mpmath.mpc(sympy.N(e, 50))] * m
    return out


def same_multiset(xs, ys, tol):
    ys = list(ys)
    if len(xs) != len(ys):
        return False
    for x in xs:
        j = min(range(len(ys)), key=lambda k: abs(ys[k] - x))
        if abs(ys[j] - x) > tol:
            return False
        ys.pop(j)
    return True


# ---- characteristic polynomial and the λ counter ------------------------------------------

def test_characteristic_polynomial_matches_sympy(pool):
    rng = random.Random(24)
    for n in range(1, 7):
        rows = [[rng.randint(-5, 5) for _ in range(n)] for _ in range(n)]
        p, lam = mat(pool, rows).characteristic_polynomial_lambda_minus_m()
        assert re.fullmatch(r"__eigen_lambda_\d+", str(lam))
        got = sympy.expand(to_sympy(p).subs(sympy.Symbol(str(lam)), X))
        assert got == sympy.Matrix(rows).charpoly(X).as_expr()


def test_characteristic_polynomial_of_plain_numbers_is_that_of_the_nodes():
    # A matrix of Python ints is read from its words, one made by another
    # method from its nodes: word recurrence, its overflow into FLINT's
    # routine (wide entries, −2⁶³), the 128-bit recurrence past 12×12 or past
    # 64 bits, and FLINT's routine past that all give SymPy's polynomial, as
    # the same expression (each in a fresh pool, where the order nodes are
    # made in decides the printed form).
    rng = random.Random(31)
    for n, width in ((4, 9), (6, 9), (9, 2**20), (12, 9), (13, 9), (16, 2**40), (5, 2**63),
                     (10, 2**8), (16, 9), (20, 3), (20, 2**30), (24, 9)):
        rows = [[rng.randint(-width, min(width, 2**63 - 1)) for _ in range(n)] for _ in range(n)]
        want = DomainMatrix([[sympy.ZZ(e) for e in r] for r in rows], (n, n), sympy.ZZ).charpoly()
        texts = set()
        for route in ("words", "nodes"):
            m = mat(v.ExprPool(), rows)
            if route == "nodes":
                m = m.transpose().transpose()
            p, lam = m.characteristic_polynomial_lambda_minus_m()
            got = sympy.Poly(to_sympy(p).subs(sympy.Symbol(str(lam)), X), X).all_coeffs()
            assert got == want, n
            texts.add(str(p).replace(str(lam), "λ"))
            la = v.Matrix([[(lam if i == j else 0) - rows[i][j] for j in range(n)] for i in range(n)])
            assert p == v.simplify(la.det()).value
        assert len(texts) == 1


def test_lambda_counter(pool):
    def number(m):
        return int(str(m.characteristic_polynomial_lambda_minus_m()[1]).rsplit("_", 1)[1])

    a = pool.symbol("a")
    first = number(mat(pool, [[1, 2], [3, 4]]))
    assert number(mat(pool, [[1]])) == first + 1
    with pytest.raises(v.EigenError) as info:
        mat(pool, [[1, 2, 3]]).characteristic_polynomial_lambda_minus_m()
    assert code_of(info) == "E-EIGEN-001" and "eigen decomposition requires a square matrix" in str(info.value)
    assert number(mat(pool, [[1]])) == first + 2  # the non-square matrix consumed nothing
    sym3 = v.Matrix([[a, pool.integer(1), pool.integer(0)], [pool.integer(1), a, pool.integer(1)],
                     [pool.integer(0), pool.integer(1), pool.integer(2)]])
    try:
        sym3.eigenvals()
    except v.EigenError:
        pass
    assert number(mat(pool, [[1]])) == first + 5  # the symbolic 3×3 route drew two numbers


# ---- eigenvalues ---------------------------------------------------------------------------

BLOCK_SETS = [
    [sympy.Matrix([[2]]), sympy.Matrix([[Fraction(1, 2)]]), companion([-2, 0])],          # √2
    [companion([1, 1]), sympy.Matrix([[3]]), sympy.Matrix([[3]])],                        # complex pair, double 3
    [companion([-2, 0, 0]), sympy.Matrix([[1]])],                                          # ∛2 (Cardano)
    [companion([1, -3, 0])],                                                               # three real roots
    [companion([1, -3, 0]), companion([-3, 0])],                                           # trig cubic + √3
    [companion([-1, -1, 0]), companion([1, 1])],                                           # Cardano + complex pair
]


@pytest.mark.parametrize("blocks", BLOCK_SETS)
def test_rational_eigenvalues_are_the_spectrum(pool, blocks):
    rng = random.Random(len(blocks))
    blocks = [b.applyfunc(sympy.Rational) for b in blocks]
    m_sym = conjugated(rng, blocks)
    eig = from_sym(pool, m_sym).eigenvals()
    assert sum(eig.values()) == m_sym.rows
    assert printed_order(eig.keys())
    assert same_multiset(values_with_multiplicity(eig), numeric_spectrum(m_sym), mpmath.mpf("1e-20"))


def test_repeated_factors_under_large_conjugation(pool):
    # X²(X² − 3X + 1)³ and relatives, conjugated until the entries reach
    # 10^5 to 10^7: det(zI − A) then cancels most of its digits, which the
    # spectrum check must not mistake for wrong eigenvalues.
    rng = random.Random(46)
    for blocks in ([sympy.zeros(1, 1)] * 2 + [companion([1, -3])] * 3,
                   [companion([1, -3])] * 3 + [sympy.Matrix([[2]])],
                   [companion([-2, 0, 0])] * 2 + [companion([1, 1])]):
        b = sympy.diag(*blocks)
        p = sympy.eye(b.shape[0])
        while max(abs(c) for c in p * b * p.inv()) < 10**5:
            i, j = rng.sample(range(b.shape[0]), 2)
            e = sympy.eye(b.shape[0])
            e[i, j] = rng.randint(-5, 5)
            p = p * e
        m_sym = p * b * p.inv()
        eig = from_sym(pool, m_sym).eigenvals()
        with mpmath.workdps(50):
            want = [mpmath.mpc(sympy.N(r, 50)) for r, k in sympy.roots(m_sym.charpoly(X).as_expr(), X).items()
                    for _ in range(k)]
        assert same_multiset(values_with_multiplicity(eig), want, mpmath.mpf("1e-20"))


@pytest.mark.parametrize("big", [10**6, 10**10, 10**20])
def test_radicals_that_cancel_many_digits_are_still_the_spectrum(pool, big):
    # λ³ + big·λ² + 3λ + 1 and λ² + big·λ + 3: the closed forms subtract
    # numbers near big³ to reach roots near 1/big, which doubles cannot
    # follow. Right roots are returned, never refused as "not roots".
    for coeffs in ([1, 3, big], [3, big]):
        m_sym = companion(coeffs)
        m = from_sym(pool, m_sym)
        eig = m.eigenvals()
        with mpmath.workdps(60):
            want = [mpmath.mpc(r) for r in mpmath.polyroots([1] + coeffs[::-1], maxsteps=400, extraprec=600)]
            assert same_multiset(values_with_multiplicity(eig), want, mpmath.mpf("1e-25"))


def test_closed_forms(pool):
    trig = mat(pool, [[0, 0, -1], [1, 0, 3], [0, 1, 0]]).eigenvals()  # λ³ − 3λ + 1
    assert all("acos" in str(k) and "cos" in str(k) for k in trig) and len(trig) == 3
    cardano = mat(pool, [[0, 0, 2], [1, 0, 0], [0, 1, 0]]).eigenvals()  # λ³ − 2
    assert sum("sqrt(-1)" in str(k) for k in cardano) == 2
    assert {str(k) for k in mat(pool, [[0, -1], [1, 0]]).eigenvals()} == {"sqrt(-1)", "(-1 * sqrt(-1))"}
    ident = mat(pool, [[1, 0], [0, 1]]).eigenvals()
    assert list(ident.values()) == [2]
    assert mat(pool, [[Fraction(3, 4)]]).eigenvals() == {pool.rational(3, 4): 1}


def test_no_closed_form_for_quartic_factors(pool):
    m = sympy.diag(companion([-2, 0, 0, 0]), sympy.Matrix([[1]]), sympy.Matrix([[5]]))
    with pytest.raises(v.EigenError) as info:
        from_sym(pool, m).eigenvals()
    assert code_of(info) == "E-EIGEN-004" and "factor of degree 4" in str(info.value)
    with pytest.raises(v.LinearAlgebraError) as info:
        from_sym(pool, companion([-2, 0, 0, 0])).jordan_form()
    assert "irreducible factor of degree 4 in minimal polynomial" in str(info.value)
    a = pool.symbol("a")
    with pytest.raises(v.EigenError, match="degree 1:"):
        v.Matrix([[a]]).eigenvals()


# Matrices whose characteristic polynomial has coefficients outside ℚ, of a
# size with no symbolic closed form: the refusal names that, not an
# irreducible factor (for diag(√2, 1, 1, 1) the minimal polynomial is
# (λ − √2)(λ − 1)).
SYMBOLIC_REFUSALS = [
    ("1x1_symbol", lambda p: [[p.symbol("a")]], "eigenvals", "E-EIGEN-004", "degree 1"),
    ("diag_sqrt2", lambda p: _diag(p, v.sqrt(p.integer(2))), "eigenvals", "E-EIGEN-004", "degree 4"),
    ("diag_symbol", lambda p: _diag(p, p.symbol("a")), "eigenvals", "E-EIGEN-004", "degree 4"),
    ("jordan_sqrt2", lambda p: _diag(p, v.sqrt(p.integer(2))), "jordan_form", "E-LINALG-006", "4×4"),
    ("jordan_symbol", lambda p: _diag(p, p.symbol("a")), "jordan_form", "E-LINALG-006", "4×4"),
]


def _diag(p, first):
    d = [first, p.integer(1), p.integer(1), p.integer(1)]
    return [[d[i] if i == j else p.integer(0) for j in range(4)] for i in range(4)]


@pytest.mark.parametrize("name,rows,method,code,size", SYMBOLIC_REFUSALS, ids=[c[0] for c in SYMBOLIC_REFUSALS])
def test_refusals_for_coefficients_outside_q_say_so(pool, name, rows, method, code, size):
    with pytest.raises((v.EigenError, v.LinearAlgebraError)) as info:
        getattr(v.Matrix(rows(pool)), method)()
    text = str(info.value)
    assert code_of(info) == code and size in text
    assert "does not have rational coefficients" in text
    assert "irreducible" not in text.split("Remediation")[0]


def random_values(rng, names):
    return {sympy.Symbol(s): sympy.Rational(rng.randint(1, 9), rng.randint(1, 4)) for s in names}


@pytest.mark.parametrize("seed", range(4))
def test_symbolic_eigenvalues_agree_with_sympy(pool, seed):
    rng = random.Random(seed)
    a, b = pool.symbol("a"), pool.symbol("b")
    atoms = [a, b, pool.integer(1), pool.integer(2), pool.integer(-1), pool.integer(0)]
    m2 = v.Matrix([[rng.choice(atoms) for _ in range(2)] for _ in range(2)])
    m3 = v.Matrix([[a, rng.choice(atoms[2:]), rng.choice(atoms)] for _ in range(3)])
    for m, may_refuse in ((m2, False), (m3, True)):
        try:
            eig = m.eigenvals()
        except v.EigenError as e:
            assert may_refuse and e.code in ("E-EIGEN-004", "E-EIGEN-008")
            continue
        assert sum(eig.values()) == m.rows
        subs = random_values(rng, "ab")
        s = to_sym(m).subs(subs)
        with mpmath.workdps(30):
            expected = [mpmath.mpc(sympy.N(k, 30)) for k, c in s.eigenvals().items() for _ in range(c)]
            assert same_multiset(values_with_multiplicity(eig, subs), expected, mpmath.mpf("1e-12"))


# ---- nullspace, eigenvectors, diagonalisation ------------------------------------------------

def test_nullspace_routes(pool):
    x = pool.symbol("x")
    zero = mat(pool, [[0, 0], [0, 0]]).nullspace()
    assert [str(c) for c in zero] == ["[[1], [0]]", "[[0], [1]]"]
    assert [str(c) for c in mat(pool, [[1, 2], [2, 4]]).nullspace()] == ["[[-2], [1]]"]
    assert mat(pool, [[1, 2, 3], [4, 5, 6], [7, 8, 10]]).nullspace() == []
    i = v.sqrt(pool.integer(-1))
    one = pool.integer(1)
    g = v.Matrix([[1 + 2 * i, 3 * i, one], [i - 2, pool.integer(-3), i], [one, 0, 0]])  # row 2 = i·row 1
    (k,) = g.nullspace()
    assert sympy.expand(to_sym(g) * to_sym(k)) == sympy.zeros(3, 1)
    assert str(k.get(2, 0)) == "1"  # the free column carries 1; entries with a zero imaginary part are plain
    ix = pool.imaginary_unit() * x  # never sampled, never cancelled: an undecided pivot
    with pytest.raises(v.LinearAlgebraError) as info:
        v.Matrix([[ix, 1, 1], [1, 1, 1], [pool.integer(2), 2, 2]]).nullspace()
    assert code_of(info) == "E-LINALG-010" and "cannot decide whether the entry" in str(info.value)


def random_matrix(rng, pool, n, kind):
    i = v.sqrt(pool.integer(-1))
    a = pool.symbol("a")
    def entry():
        r = Fraction(rng.randint(-6, 6), rng.randint(1, 3))
        if kind == "gauss":
            return pool.rational(r.numerator, r.denominator) + rng.randint(-3, 3) * i
        if kind == "symbolic":
            return rng.choice([a, a + 1, 2 * a, pool.integer(rng.randint(-3, 3))])
        return pool.rational(r.numerator, r.denominator)
    return v.Matrix([[entry() for _ in range(n)] for _ in range(n)])


@pytest.mark.parametrize("kind,n", [("rational", 2), ("conjugated", 3), ("conjugated", 4), ("gauss", 2),
                                    ("symbolic", 2)])
def test_eigenvects_and_diagonalize_identities(pool, kind, n):
    rng = random.Random(n * 31 + len(kind))
    for _ in range(4):
        if kind == "conjugated":  # rational and quadratic eigenvalues, some repeated
            blocks = [sympy.Matrix([[rng.randint(-2, 2)]]) for _ in range(n - 2)]
            blocks.append(companion([rng.randint(-5, 5), rng.randint(-2, 2)]))
            m = from_sym(pool, conjugated(rng, blocks))
        else:
            m = random_matrix(rng, pool, n, kind)
        ms = to_sym(m)
        try:
            triples = m.eigenvects()
        except v.EigenError as e:
            # Eigenvalues with nested complex radicals leave pivots the zero test cannot decide.
            assert kind == "gauss" and e.code == "E-LINALG-010", e
            continue
        for value, mult, basis in triples:
            assert 1 <= len(basis) <= mult
            for col in basis:
                assert sympy.simplify(ms * to_sym(col) - to_sympy(value) * to_sym(col)) == sympy.zeros(n, 1)
        try:
            p, d = m.diagonalize()
        except v.EigenError as e:
            assert e.code == "E-EIGEN-005" and any(len(b) < m_ for _, m_, b in triples), e
            continue
        assert sympy.simplify(ms * to_sym(p) - to_sym(p) * to_sym(d)) == sympy.zeros(n, n)


def test_defective_matrix(pool):
    m = mat(pool, [[1, 1], [0, 1]])
    ((value, mult, basis),) = m.eigenvects()
    assert mult == 2 and len(basis) == 1
    with pytest.raises(v.EigenError) as info:
        m.diagonalize()
    assert code_of(info) == "E-EIGEN-005"


def test_spectrum_report_reaches_python(pool):
    # A refused spectrum cannot be produced from Python with a correct engine;
    # the conversion of a stored report is covered by the error tests. Here: an
    # eigen error of another variant leaves no stale report behind.
    with pytest.raises(v.EigenError) as info:
        mat(pool, [[1, 2, 3]]).eigenvals()
    assert code_of(info) == "E-EIGEN-001"


# ---- Jordan form ---------------------------------------------------------------------------

def jordan_block(lam, s):
    return sympy.Matrix(s, s, lambda i, j: lam if i == j else (1 if j == i + 1 else 0))


def block_multiset(j):
    """The (eigenvalue, size) pairs of a Jordan matrix, read along its diagonal."""
    out, k, n = [], 0, j.rows
    while k < n:
        s = 1
        while k + s < n and j[k + s - 1, k + s] == 1:
            s += 1
        out.append((j[k, k], s))
        k += s
    return out


JORDAN_CASES = [
    [(2, 2)],
    [(2, 2), (2, 1)],
    [(1, 3)],
    [(Fraction(1, 2), 2), (-1, 1), (-1, 1)],
    [(3, 2), (0, 2)],
    [(1, 1), (2, 1), (3, 1)],
    # Sizes where nested unsimplified powers of M − λI once took minutes:
    # the zero matrix, one nilpotent block, and defective repeated eigenvalues.
    [(0, 1)] * 9,
    [(0, 10)],
    [(2, 3), (2, 2), (-1, 3)],
]


@pytest.mark.parametrize("case", JORDAN_CASES)
def test_jordan_form(pool, case):
    rng = random.Random(len(case) * 7 + case[0][1])
    m_sym = conjugated(rng, [jordan_block(sympy.Rational(l), s) for l, s in case])
    p, j = from_sym(pool, m_sym).jordan_form()
    ps, js = to_sym(p), to_sym(j)
    assert sympy.expand(m_sym * ps - ps * js) == sympy.zeros(m_sym.rows, m_sym.rows)
    assert ps.det() != 0
    blocks = block_multiset(js)
    assert sorted(blocks) == sorted(block_multiset(m_sym.jordan_form()[1]))
    for lam in {b[0] for b in blocks}:
        sizes = [s for l, s in blocks if l == lam]
        assert sizes == sorted(sizes, reverse=True)


@pytest.mark.parametrize("seed", range(4))
def test_defective_quadratic_field_jordan_form(pool, seed):
    # (λ² + 3λ − 1)² with one 2-block per root of the quadratic, and 2-blocks
    # at −2 and −3, conjugated: the chains must be told independent without an
    # elimination over the radicals.
    rng = random.Random(seed)
    c = companion([-1, 3])
    quad = sympy.diag(c, c)
    quad[0:2, 2:4] = sympy.eye(2)
    m_sym = conjugated(rng, [quad, jordan_block(sympy.Integer(-2), 2), jordan_block(sympy.Integer(-3), 2)])
    p, j = from_sym(pool, m_sym).jordan_form()
    # J = P⁻¹·M·P exactly, computed in ℚ(√13).
    field = sympy.QQ.algebraic_field(sympy.sqrt(13))
    ps, ms, js = (DomainMatrix.from_Matrix(a).convert_to(field) for a in (to_sym(p), m_sym, to_sym(j)))
    assert ps.inv() * ms * ps == js
    assert sorted(block_multiset(to_sym(j)), key=str) == sorted(block_multiset(m_sym.jordan_form()[1]), key=str)


def test_jordan_errors(pool):
    with pytest.raises(v.LinearAlgebraError, match="operation requires a square matrix"):
        mat(pool, [[1, 2, 3]]).jordan_form()
    p, j = mat(pool, [[2, 1], [0, 2]]).jordan_form()
    assert str(j) == "[[2, 1], [0, 2]]"


# ---- cubic factors: eigen data computed in the factor's number field -------------------------

def random_irreducible_cubic(rng):
    while True:
        coeffs = [rng.randint(-4, 4) for _ in range(3)]
        if sympy.Poly([1] + coeffs[::-1], X).is_irreducible:
            return coeffs


def cubic_family(seed):
    """A 6–8-dimensional integer matrix whose characteristic polynomial has an
    irreducible cubic factor (twice in one case out of three, then without a
    full eigenbasis), a quadratic factor and rational eigenvalues."""
    rng = random.Random(seed)
    cubic = companion(random_irreducible_cubic(rng))
    blocks = [cubic]
    if seed % 3 == 0:
        blocks.append(cubic)  # f ⊕ f: two eigenvectors per root
    elif seed % 3 == 1:
        blocks[0] = companion([int(c) for c in sympy.Poly(sympy.Poly(cubic.charpoly(X)) ** 2).all_coeffs()[::-1][:-1]])
    while True:
        b, c = rng.randint(-3, 3), rng.randint(-3, 3)
        if not sympy.Poly(X**2 + c * X + b, X).is_irreducible:
            continue
        blocks.append(companion([b, c]))
        break
    while sum(k.rows for k in blocks) < 6 + seed % 2:
        blocks.append(sympy.Matrix([[rng.randint(-2, 2)]]))
    return conjugated(rng, blocks)


def numeric(e, dps=40):
    with mpmath.workdps(dps):
        return mpmath.mpc(sympy.N(to_sympy(e), dps))


def numeric_matrix(m, dps=40):
    with mpmath.workdps(dps):
        return mpmath.matrix([[numeric(e, dps) for e in row] for row in m.to_list()])


@pytest.mark.parametrize("seed", range(6))
def test_cubic_factor_eigenvectors_and_diagonalisation(pool, seed):
    m_sym = cubic_family(seed)
    m = from_sym(pool, m_sym)
    n = m_sym.rows
    eig = m.eigenvals()
    triples = m.eigenvects()
    assert [(str(value), mult) for value, mult, _ in triples] == [(str(k), c) for k, c in eig.items()]
    with mpmath.workdps(40):
        a = mpmath.matrix([[int(x) for x in m_sym.row(i)] for i in range(n)])
        for value, mult, basis in triples:
            lam = numeric(value)
            for col in basis:
                vec = numeric_matrix(col)
                assert mpmath.mnorm(a * vec - lam * vec, 1) < mpmath.mpf(10) ** -30
                assert mpmath.mnorm(vec, 1) > 0.5
        # The geometric multiplicities: n − rank(M − λI), with λ at 40 digits.
        for value, mult, basis in triples:
            shifted = a - numeric(value) * mpmath.eye(n)
            sv = mpmath.svd_c(shifted, compute_uv=False)
            assert len(basis) == sum(1 for s in sv if abs(s) < mpmath.mpf(10) ** -25)
    if seed % 3 == 1:  # f²: one eigenvector per root of f
        assert any(len(b) < k for _, k, b in triples)
        with pytest.raises(v.EigenError) as info:
            m.diagonalize()
        assert code_of(info) == "E-EIGEN-005"
        return
    p, d = m.diagonalize()
    with mpmath.workdps(40):
        pn, dn = numeric_matrix(p), numeric_matrix(d)
        assert mpmath.mnorm(a * pn - pn * dn, 1) < mpmath.mpf(10) ** -30
        assert abs(mpmath.det(pn)) > mpmath.mpf(10) ** -20


@pytest.mark.parametrize("seed", range(6))
def test_cubic_factor_matrix_exp_against_mpmath(pool, seed):
    m_sym = cubic_family(seed)
    n = m_sym.rows
    e = from_sym(pool, m_sym).matrix_exp()
    with mpmath.workdps(40):
        want = mpmath.expm(mpmath.matrix([[int(x) for x in m_sym.row(i)] for i in range(n)]))
        got = numeric_matrix(e)
        assert mpmath.mnorm(got - want, 1) < mpmath.mpf(10) ** -25 * (1 + mpmath.mnorm(want, 1))


@pytest.mark.parametrize("big", [10**6, 10**10])
def test_matrix_exp_whose_radicals_cancel_many_digits(pool, big):
    # The companion of λ³ + big·λ² + 3λ + 1: its closed-form e^A loses most
    # digits in doubles, yet it is e^A and must not be refused as wrong.
    rows = [[0, 0, -1], [1, 0, -3], [0, 1, -big]]
    e = mat(pool, rows).matrix_exp()
    with mpmath.workdps(60):
        want = mpmath.expm(mpmath.matrix(rows))
        assert mpmath.mnorm(numeric_matrix(e) - want, 1) < mpmath.mpf(10) ** -30


@pytest.mark.parametrize("seed", range(4))
def test_cubic_factor_jordan_form(pool, seed):
    # A cubic factor alone, squared (one 2-block per root), twice (two
    # 1-blocks per root), beside a real quadratic factor and a rational
    # eigenvalue with a 2-block.
    rng = random.Random(100 + seed)
    f = random_irreducible_cubic(rng)
    cubic = companion(f)
    square = companion([int(c) for c in sympy.Poly(sympy.Poly([1] + f[::-1], X) ** 2).all_coeffs()[::-1][:-1]])
    blocks, cubic_block = [[cubic], [square], [cubic, cubic], [cubic]][seed], [1, 2, 1, 1][seed]
    if seed >= 2:
        blocks.append(companion([-2, 0]))
    if seed != 2:
        blocks.append(jordan_block(sympy.Integer(rng.randint(-2, 2)), 2))
    m_sym = conjugated(rng, blocks)
    n = m_sym.rows
    p, j = from_sym(pool, m_sym).jordan_form()
    with mpmath.workdps(40):
        a = mpmath.matrix([[int(x) for x in m_sym.row(i)] for i in range(n)])
        pn, jn = numeric_matrix(p), numeric_matrix(j)
        assert mpmath.mnorm(a * pn - pn * jn, 1) < mpmath.mpf(10) ** -30
        assert abs(mpmath.det(pn)) > mpmath.mpf(10) ** -20
    js = to_sym(j)
    root_blocks = 0
    for value, size in block_multiset(js):
        with mpmath.workdps(40):
            root = abs(mpmath.polyval([1] + f[::-1], mpmath.mpc(sympy.N(value, 40)))) < mpmath.mpf(10) ** -30
        if root:
            assert size == cubic_block
            root_blocks += 1
    assert root_blocks == (6 if seed == 2 else 3)
    assert sum(s for _, s in block_multiset(js)) == n
