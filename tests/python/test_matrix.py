"""The Matrix class from Python: construction, operators and their errors, and
the algebra methods against SymPy (determinants, echelon forms, inverse) and
against their defining identities (LU, QR, Cholesky)."""
import random
from fractions import Fraction

import mpmath
import pytest
import sympy
from sympy.polys.matrices import DomainMatrix

import vantorel as v
from oracles import to_sympy
from pari_oracle import gp_eval


@pytest.fixture
def pool():
    return v.ExprPool()


@pytest.fixture
def abcd(pool):
    return [pool.symbol(s) for s in "abcd"]


def mat(pool, rows):
    """A Matrix of Python numbers: its first entry is made an Expr so that the pool is known."""
    rows = [list(r) for r in rows]
    f = Fraction(rows[0][0])
    rows[0][0] = pool.integer(f.numerator) if f.denominator == 1 else pool.rational(f.numerator, f.denominator)
    return v.Matrix(rows)


def to_sym(m):
    return sympy.Matrix([[to_sympy(e) for e in row] for row in m.to_list()])


def random_rows(rng, n, m, rational=False, rank=None):
    def entry():
        return Fraction(rng.randint(-9, 9), rng.randint(1, 6)) if rational else rng.randint(-9, 9)
    rows = [[entry() for _ in range(m)] for _ in range(n)]
    if rank is not None:  # later rows are combinations of the first `rank`
        for i in range(rank, n):
            c = [rng.randint(-2, 2) for _ in range(rank)]
            rows[i] = [sum(c[k] * rows[k][j] for k in range(rank)) for j in range(m)]
    return rows


def exact(e):
    node = e.node()
    assert node[0] in ("integer", "rational"), node
    return Fraction(int(node[1])) if node[0] == "integer" else Fraction(int(node[1]), int(node[2]))


def code_of(info):
    return info.value.code


# ---- construction, access and text ----------------------------------------------------

def test_construction_table(pool, abcd):
    a, b, c, d = abcd
    m = v.Matrix([[a, 1], [2.5, b]])
    assert m.get(0, 1).node() == ["integer", "1"] and m.get(1, 0).node()[0] == "float"
    for rows, exc, text in [
        ([[1, 2], [3, 4]], TypeError, "Matrix.from_rows could not determine an ExprPool"),
        ([[]], TypeError, "Matrix.from_rows could not determine an ExprPool"),
        ([], ValueError, "Matrix must have at least one row"),
        ("ab", TypeError, "argument 'rows'"),
    ]:
        with pytest.raises(exc, match=text):
            v.Matrix(rows)
    with pytest.raises(v.MatrixError) as info:
        v.Matrix.from_rows([[a, b], [c]])
    assert info.value.code == "E-MAT-001"
    assert str(info.value).startswith("[E-MAT-001] dimension mismatch: expected 2 columns, got 1\nRemediation: ")
    with pytest.raises(v.PoolError):
        v.Matrix([[a, v.ExprPool().symbol("x")]])
    assert repr(v.Matrix([[a, b], [c, d]])) == str(v.Matrix([[a, b], [c, d]])) == "[[a, b], [c, d]]"

    class Sub(v.Matrix):
        pass
    s = Sub([[a]])
    assert type(s) is Sub and type(Sub.from_rows([[a]])) is v.Matrix and type(s.transpose()) is v.Matrix


def test_access(pool, abcd):
    a, b, c, d = abcd
    m = v.Matrix([[a, b, c], [d, 1, 2]])
    assert (m.rows, m.cols, m.shape()) == (2, 3, (2, 3))
    assert [[str(e) for e in r] for r in m.to_list()] == [["a", "b", "c"], ["d", "1", "2"]]
    with pytest.raises(IndexError, match=r"^matrix index \(2, 0\) out of range for a 2x3 matrix$"):
        m.get(2, 0)
    with pytest.raises(OverflowError):
        m.get(-1, 0)
    with pytest.raises(ValueError, match="^trace\\(\\) requires a square matrix$"):
        m.trace()
    assert v.Matrix([[a]]).trace().node() == ["add", [a]]
    assert str(m.transpose()) == "[[a, d], [b, 1], [c, 2]]"


def test_operators(pool, abcd):
    a, b, c, d = abcd
    m = v.Matrix([[a, b], [c, d]])
    assert str(m * 2) == str(2 * m) == str(m.scalar_mul(2))
    with pytest.raises(TypeError):
        m * "x"
    with pytest.raises(TypeError, match=r"^scalar_mul expects a scalar \(Expr, DerivedResult, int, or float\)$"):
        m.scalar_mul("x")
    assert str(m @ m) == str(m * m) == str(m.multiply(m))
    assert str((m - m).simplify()) == "[[0, 0], [0, 0]]"
    assert str((m + m).simplify()) == str((m * 2).simplify())
    wide = v.Matrix([[a, b, c], [d, a, b]])
    for op, text in [(lambda: m + wide, "2×2 vs 2×3"), (lambda: wide @ wide, "cannot multiply 2×3 by 2×3"),
                     (lambda: m.hadamard(wide), "cannot take Hadamard product of 2×2 and 2×3: shapes must match"),
                     (lambda: wide ** 2, "cannot raise a non-square 2×3 matrix to a power")]:
        with pytest.raises(v.MatrixError) as info:
            op()
        assert info.value.code == "E-MAT-001" and f"dimension mismatch: {text}\n" in str(info.value)
    assert str(m.hadamard(m).simplify()) == "[[a^2, b^2], [c^2, d^2]]"
    for bad in (lambda: m + 1, lambda: 1 - m, lambda: m @ 2, lambda: m ** 2.0, lambda: pow(m, 2, 5)):
        with pytest.raises(TypeError):
            bad()
    with pytest.raises(TypeError, match="non-negative integer exponent"):
        m ** -1


def test_power_and_budget(pool, abcd):
    a, b, c, d = abcd
    m = v.Matrix([[a, b], [c, d]])
    assert str(m ** 0) == "[[1, 0], [0, 1]]" and str(m ** 1) == str(m)
    assert (to_sym(m ** 3) - to_sym(m) ** 3).expand() == sympy.zeros(2, 2)
    v.push_budget(max_steps=50)
    try:
        with pytest.raises(v.BudgetExceededError) as info:
            m ** 10**12
        assert info.value.code == "E-BUDGET-002"
    finally:
        v.pop_budget()


def test_numeric_powers_are_numbers(pool):
    rng = random.Random(7)
    for n in (1, 2, 5, 40):
        size = rng.randint(1, 4)
        rows = random_rows(rng, size, size, rational=n < 40)
        got = mat(pool, rows) ** n
        want = sympy.Matrix(rows) ** n
        # Every entry is one number node, not a tree of products.
        assert [[sympy.Rational(str(e)) for e in row] for row in got.to_list()] == want.tolist()
    fib = mat(pool, [[1, 1], [1, 0]]) ** 1000
    assert int(str(fib.to_list()[0][1])) == sympy.fibonacci(1000)
    v.push_budget(max_steps=50)
    try:
        with pytest.raises(v.BudgetExceededError):
            mat(pool, [[2, 1], [1, 1]]) ** 10**8
    finally:
        v.pop_budget()


def test_pools_never_mix(pool, abcd):
    a = abcd[0]
    other = v.ExprPool()
    m, n = v.Matrix([[a]]), v.Matrix([[other.symbol("x")]])
    for op in (lambda: m + n, lambda: m - n, lambda: m * n, lambda: m @ n, lambda: m.multiply(n),
               lambda: m.hadamard(n), lambda: m * other.symbol("y"), lambda: m.scalar_mul(other.symbol("y"))):
        with pytest.raises(v.PoolError):
            op()


def test_jacobian_returns_a_matrix(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    j = v.jacobian([x * y, v.sin(x) + y], [x, y])
    assert type(j) is v.Matrix and j.shape() == (2, 2)
    X, Y = sympy.symbols("x y")
    assert (to_sym(j) - sympy.Matrix([X * Y, sympy.sin(X) + Y]).jacobian([X, Y])).expand() == sympy.zeros(2, 2)


# ---- determinants -------------------------------------------------------------------------

@pytest.mark.parametrize("rational", [False, True])
def test_det_matches_sympy(pool, rational):
    rng = random.Random(11 + rational)
    for n in range(1, 11):
        rows = random_rows(rng, n, n, rational)
        got = mat(pool, rows).det()
        want = sympy.Matrix(rows).det()
        if n > 1:
            assert got.node()[0] == ("integer" if want.is_integer else "rational")
        assert exact(got) == Fraction(int(want.p), int(want.q))


def test_large_det_matches_sympy_domain_matrix(pool):
    # Sizes where the integer determinant is taken multimodularly; a repeated
    # row must still give exactly 0.
    rng = random.Random(43)
    for n, rational in ((40, False), (24, True), (60, False)):
        rows = random_rows(rng, n, n, rational)
        if n == 60:
            rows[7] = list(rows[3])
        want = DomainMatrix.from_Matrix(sympy.Matrix(rows)).convert_to(sympy.QQ).det()
        assert exact(mat(pool, rows).det()) == Fraction(int(want.numerator), int(want.denominator))


def test_det_matches_pari(pool):
    rng = random.Random(5)
    cases = [random_rows(rng, n, n, rational=n % 2 == 0) for n in range(2, 11)]
    texts = ["matdet([" + ";".join(",".join(str(x) for x in row) for row in rows) + "])" for rows in cases]
    for rows, want in zip(cases, gp_eval(texts)):
        assert exact(mat(pool, rows).det()) == Fraction(want)


def test_symbolic_det_matches_sympy(pool):
    syms = [pool.symbol(f"m{i}") for i in range(16)]
    rng = random.Random(3)
    for n in (3, 4):
        rows = [[syms[i * n + j] if rng.random() < 0.6 else rng.randint(-3, 3) or syms[i] for j in range(n)]
                for i in range(n)]
        rows[0][0] = syms[0]
        m = v.Matrix(rows)
        want = sympy.Matrix([[to_sympy(e) if isinstance(e, v.Expr) else e for e in r] for r in rows]).det().expand()
        normal = v.poly_normal(m.det(), syms)  # a polynomial in the entries, over ℤ
        assert sympy.expand(to_sympy(normal) - want) == 0


def test_elimination_det_and_inverse_match_sympy(pool):
    # From 4×4 on, symbolic determinants and inverses come from fraction-free
    # elimination over the polynomial ring of the entries' atoms (symbols,
    # sin(x), 1/a, …). SymPy's own determinant is the oracle for the value,
    # M⁻¹·M = I at a rational point (to 40 digits) for the inverse.
    rng = random.Random(17)
    a, b, c, x = (pool.symbol(s) for s in "abcx")
    atoms = [a, b, c, v.sin(x), 1 / a, x**2 - b, pool.rational(1, 3) * c, a * b + 2]
    for n in (4, 4, 5, 6):
        rows = [[rng.choice(atoms) if rng.random() < 0.6 else pool.integer(rng.randint(-3, 3)) for _ in range(n)]
                for _ in range(n)]
        M = v.Matrix(rows)
        S = to_sym(M)
        want = S.det(method="berkowitz")
        assert sympy.expand(to_sympy(M.det()) - want) == 0
        if n > 5 or sympy.expand(want) == 0:
            continue
        inv = to_sym(M.inverse())
        point = {s: sympy.Rational(rng.randint(2, 9), rng.randint(1, 5)) for s in S.free_symbols}
        product = (inv.subs(point) * S.subs(point)).evalf(50)
        assert all(abs(product[i, j] - int(i == j)) < 1e-40 for i in range(n) for j in range(n))
    # Dependent rows: the determinant is exactly 0 and the inverse refused.
    rows = [[a, b, 1, v.sin(x)], [2 * a, 2 * b, 2, 2 * v.sin(x)], [1, c, x, 0], [b, 0, 1, a]]
    assert v.Matrix(rows).det() == pool.integer(0)
    with pytest.raises(v.MatrixError) as info:
        v.Matrix(rows).inverse()
    assert code_of(info) == "E-MAT-003"


def test_det_of_x_minus_a_and_characteristic_polynomial(pool):
    # det(x·I − A) for integer A against SymPy; the characteristic polynomial
    # of a rational matrix (taken from FLINT's coefficients) is the very node
    # that elimination over ℚ[λ] gives for det(λ·I − A), simplified.
    rng = random.Random(29)
    x = pool.symbol("x")
    X = sympy.Symbol("x")
    for n in (4, 5, 7, 12):
        A = random_rows(rng, n, n, rational=n == 7)
        if n == 5:  # entries of many machine words
            A = [[rng.randint(-2**80, 2**80) for _ in range(n)] for _ in range(n)]
        xa = v.Matrix([[(x if i == j else 0) - A[i][j] for j in range(n)] for i in range(n)])
        assert sympy.expand(to_sympy(xa.det()) - sympy.Matrix(A).charpoly(X).as_expr()) == 0
        p, lam = mat(pool, A).characteristic_polynomial_lambda_minus_m()
        la = v.Matrix([[(lam if i == j else 0) - A[i][j] for j in range(n)] for i in range(n)])
        assert p == v.simplify(la.det()).value and str(p) == str(v.simplify(la.det()).value)


def test_det_errors(pool, abcd):
    with pytest.raises(v.MatrixError) as info:
        v.Matrix([[abcd[0], 1, 2]]).det()
    assert info.value.code == "E-MAT-002"


# ---- echelon forms and factorisations ----------------------------------------------------

SHAPES = [(4, 4, None), (5, 5, 3), (3, 5, None), (5, 3, None), (6, 4, 2)]


@pytest.mark.parametrize("n,m,rank", SHAPES)
def test_rref_rank_and_spaces(pool, n, m, rank):
    rng = random.Random(n * 100 + m)
    rows = random_rows(rng, n, m, rational=True, rank=rank)
    M = mat(pool, rows)
    S = sympy.Matrix(rows)
    reduced, pivots = S.rref()
    assert [[exact(e) for e in r] for r in M.rref().to_list()] == [[Fraction(int(e.p), int(e.q)) for e in reduced.row(i)]
                                                                    for i in range(n)]
    assert M.rank() == S.rank() == len(pivots)
    cols = M.column_space()
    assert [[exact(c.get(i, 0)) for i in range(n)] for c in cols] == [[Fraction(rows[i][j]) for i in range(n)] for j in pivots]
    assert len(M.row_space()) == len(pivots)


@pytest.mark.parametrize("seed", range(4))
def test_inverse_matches_sympy(pool, seed):
    rng = random.Random(seed)
    n = 2 + seed
    while True:
        rows = random_rows(rng, n, n, rational=True)
        if sympy.Matrix(rows).det() != 0:
            break
    inv = mat(pool, rows).inverse()
    want = sympy.Matrix(rows).inv()
    assert [[exact(e) for e in r] for r in inv.to_list()] == [[Fraction(int(want[i, j].p), int(want[i, j].q))
                                                               for j in range(n)] for i in range(n)]
    assert v.matrix_inverse_side_conditions() == []


def check_lu(pool, rows):
    n, m = len(rows), len(rows[0])
    L, U, perm = mat(pool, rows).lu()
    assert sorted(perm) == list(range(n)) and all(type(p) is int for p in perm)
    Ls, Us = to_sym(L), to_sym(U)
    P = sympy.Matrix([rows[p] for p in perm])
    assert P == Ls * Us
    assert all(Ls[i, i] == 1 and all(Ls[i, j] == 0 for j in range(i + 1, n)) for i in range(n))
    assert all(Us[i, j] == 0 for i in range(n) for j in range(min(i, m)))
    # Each pivot has the largest magnitude in its column below the diagonal.
    assert all(abs(Ls[i, k]) <= 1 for i in range(n) for k in range(i))


@pytest.mark.parametrize("n,m,rank", SHAPES)
def test_lu_identity_and_pivots(pool, n, m, rank):
    rng = random.Random(7 * n + m)
    check_lu(pool, random_rows(rng, n, m, rational=True, rank=rank))


def test_lu_of_entries_past_one_machine_word(pool):
    # Working entries and results cross from one word to many and back (a
    # zero column and a dependent row included).
    rng = random.Random(43)
    big = lambda: Fraction(rng.randint(-2**70, 2**70), rng.randint(1, 2**40))  # noqa: E731
    rows = [[big() for _ in range(7)] for _ in range(6)]
    rows[3] = [3 * q for q in rows[1]]
    for r in rows:
        r[2] = Fraction(0)
    check_lu(pool, rows)


def test_lu_of_distinct_big_denominators(pool):
    # Every entry has its own 64-bit denominator: scaled by one lcm of all of
    # them the working minors were 26 times longer than with a scale per row.
    # The elimination charges a step per column.
    rng = random.Random(5)
    rows = [[Fraction(rng.getrandbits(64) - 2**63, rng.getrandbits(64) | 1) for _ in range(26)] for _ in range(26)]
    check_lu(pool, rows)
    with pytest.raises(v.BudgetExceededError) as info:
        with v.context(max_steps=3):
            mat(pool, rows).lu()
    assert code_of(info) == "E-BUDGET-002"


def test_lu_is_partial_pivoting_over_fractions():
    # Against elimination over Fractions: the largest magnitude pivots and
    # the topmost row wins a tie, also when every row has its own scale
    # (wide denominators) or words give way to FLINT integers.
    def oracle(rows):
        n, m = len(rows), len(rows[0])
        a, perm = [[Fraction(e) for e in r] for r in rows], list(range(n))
        low = [[Fraction(int(i == j)) for j in range(n)] for i in range(n)]
        for k in range(min(n, m)):
            best = max(range(k, n), key=lambda i: (abs(a[i][k]), -i))
            if a[best][k] and best != k:
                for t in (a, perm):
                    t[k], t[best] = t[best], t[k]
                low[k][:k], low[best][:k] = low[best][:k], low[k][:k]
            for i in range(k + 1, n):
                if a[k][k]:
                    low[i][k] = a[i][k] / a[k][k]
                    a[i] = [x - low[i][k] * y for x, y in zip(a[i], a[k])]
        return low, [[a[i][j] if j >= i else 0 for j in range(m)] for i in range(n)], perm

    rng = random.Random(97)
    kinds = [lambda: rng.choice([0, 0, 1, -1, 2, -2, Fraction(1, 2), Fraction(-1, 2)]),
             lambda: Fraction(rng.randint(-2**40, 2**40), rng.randint(1, 2**30)),
             lambda: rng.randint(-2**70, 2**70) if rng.random() < 0.3 else rng.randint(-3, 3)]
    for trial in range(24):
        n, m = rng.randint(2, 9), rng.randint(2, 9)
        rows = [[kinds[trial % 3]() for _ in range(m)] for _ in range(n)]
        L, U, perm = mat(v.ExprPool(), rows).lu()
        want = oracle(rows)
        assert ([[exact(e) for e in r] for r in L.to_list()], [[exact(e) for e in r] for r in U.to_list()], perm) == want


def test_lu_factors_read_late_in_either_order(pool):
    # L and U are read from the elimination's fraction-free form when a
    # method first needs them: U before L, from a matrix of plain numbers or
    # of nodes, in words or past them (16×16), they are one factorisation.
    rng = random.Random(11)
    for n, m, rank in SHAPES + [(9, 9, None), (16, 16, None), (12, 7, 5)]:
        for rational in (False, True):
            rows = random_rows(rng, n, m, rational=rational, rank=rank)
            check_lu(pool, rows)
            held = v.Matrix([[pool.add([pool.rational(Fraction(q).numerator, Fraction(q).denominator), pool.integer(0)])
                              for q in r] for r in rows])
            L, U, perm = held.lu()
            late_u, late_l = str(U), str(L)
            assert [late_l, late_u, perm] == [str(x) if i < 2 else x for i, x in enumerate(mat(pool, rows).lu())]


def test_sums_of_rationals_take_the_exact_path(pool):
    # Entries left as sums and products of rationals are read by value: the
    # results are those of the matrix of their values.
    rng = random.Random(8)
    for n, m in ((3, 3), (4, 5), (5, 3)):
        rows = random_rows(rng, n, m, rational=True, rank=min(n, m) - 1)
        held = [[pool.add([pool.rational(q.numerator, q.denominator), pool.integer(1)]) for q in r] for r in rows]
        held = v.Matrix([[pool.add([e, pool.integer(-1)]) for e in r] for r in held])
        plain = mat(pool, rows)
        assert held.get(0, 0).node()[0] == "add"
        assert str(held.rref()) == str(plain.rref()) and held.rank() == plain.rank()
        assert [str(x) for x in held.lu()] == [str(x) for x in plain.lu()]
        if n == m:
            assert str(held.det()) == str(plain.det()) == "0"
            with pytest.raises(v.MatrixError):
                held.inverse()


def test_exact_results_stop_at_the_memory_limit(pool):
    # A 16×16 matrix of 60-digit entries: its inverse and LU factors hold
    # entries of about a thousand digits, and even its determinant needs more
    # than the limit below, whatever the arithmetic's own caches hold already.
    # Under that limit each routine stops with the memory stop before its
    # result is built; with room the inverse checks out.
    n = 16
    rng = random.Random(45)
    rows = [[Fraction(rng.randint(-10**60, 10**60), rng.choice([1, 7])) for _ in range(n)] for _ in range(n)]
    M = mat(pool, rows)
    for call in (M.det, M.inverse, M.lu, M.rref, M.rank):
        with pytest.raises(v.BudgetExceededError) as info:
            with v.context(max_bytes=1 << 9):
                call()
        assert code_of(info) == "E-BUDGET-004"
    with v.context(max_bytes=1 << 30):
        inv = M.inverse()
    product = [[sum(Fraction(rows[i][k]) * exact(inv.get(k, j)) for k in range(n)) for j in range(n)] for i in range(n)]
    assert product == [[int(i == j) for j in range(n)] for i in range(n)]


@pytest.mark.parametrize("n,m", [(3, 3), (4, 2), (3, 3)])
def test_qr_identity(pool, n, m):
    rng = random.Random(n + 10 * m)
    rows = random_rows(rng, n, m)
    rows[0][0] = rows[0][0] or 1
    Q, R = mat(pool, rows).qr()
    Qn = mpmath.matrix([[mpmath.mpf(complex(to_sympy(e).evalf(30)).real) for e in r] for r in Q.to_list()])
    Rn = mpmath.matrix([[mpmath.mpf(complex(to_sympy(e).evalf(30)).real) for e in r] for r in R.to_list()])
    assert mpmath.mnorm(Qn * Rn - mpmath.matrix(rows), 1) < 1e-12
    assert all(Rn[i, j] == 0 for i in range(m) for j in range(i))
    assert mpmath.mnorm(Qn.T * Qn - mpmath.eye(m), 1) < 1e-12


def test_qr_dependent_column(pool):
    # Q has as many columns as the rank: a dependent column adds none.
    Q, R = mat(pool, [[1, 2], [1, 2]]).qr()
    assert (Q.rows, Q.cols, R.rows, R.cols) == (2, 1, 1, 2)
    assert [float(to_sympy(Q.get(i, 0)).evalf()) for i in range(2)] == pytest.approx([2 ** -0.5] * 2)
    assert [float(to_sympy(R.get(0, j)).evalf()) for j in range(2)] == pytest.approx([2 ** 0.5, 2 * 2 ** 0.5])


@pytest.mark.parametrize("n,m", [(1, 2), (1, 4), (2, 3), (3, 3), (4, 2), (5, 5), (8, 8), (6, 6)])
def test_rational_qr_against_mpmath_and_sympy(pool, n, m):
    # Rational matrices of every shape, rows wider than tall and dependent
    # columns included: Q·R = A with Q's r = rank A columns orthonormal and R
    # (r × m) in echelon form with positive pivots.
    rng = random.Random(46 + 10 * n + m)
    for trial in range(3):
        rows = random_rows(rng, n, m, rational=True)
        if trial == 1 and m > 1:
            for row in rows:
                row[m - 1] = 2 * row[0] - row[m - 2]
        Q, R = mat(pool, rows).qr()
        with mpmath.workdps(50):
            num = lambda e: mpmath.mpf(sympy.N(to_sympy(e), 60))
            Qn = mpmath.matrix([[num(e) for e in r] for r in Q.to_list()])
            Rn = mpmath.matrix([[num(e) for e in r] for r in R.to_list()])
            A = mpmath.matrix([[mpmath.mpf(x.numerator) / x.denominator for x in r] for r in rows])
            r = sympy.Matrix(rows).rank()
            assert (Q.rows, Q.cols, R.rows, R.cols) == (n, r, r, m)
            assert mpmath.mnorm(Qn * Rn - A, 1) < mpmath.mpf(10) ** -40
            pivots = [next(j for j in range(m) if Rn[i, j] != 0) for i in range(r)]
            assert pivots == sorted(set(pivots)) and all(Rn[i, pivots[i]] > 0 for i in range(r))
            assert mpmath.mnorm(Qn.T * Qn - mpmath.eye(r), 1) < mpmath.mpf(10) ** -40
            full = sympy.Matrix(rows)
            if n >= m and full.rank() == m and m <= 3:
                qs, rs = full.QRdecomposition()
                ref = mpmath.matrix([[mpmath.mpf(sympy.N(e, 60)) for e in rs.row(i)] for i in range(m)])
                assert mpmath.mnorm(Rn - ref, 1) < mpmath.mpf(10) ** -40


def test_cholesky(pool):
    rng = random.Random(5)
    for n in (2, 3, 4):
        A = sympy.Matrix(random_rows(rng, n, n, rational=True))
        spd = A * A.T + sympy.eye(n)
        L = mat(pool, spd.tolist()).cholesky()
        Ls = to_sym(L)
        assert sympy.simplify(Ls * Ls.T - spd) == sympy.zeros(n, n)
    assert str(mat(pool, [[4, 2], [2, 3]]).cholesky()) == "[[2, 0], [1, sqrt(2)]]"
    for rows in ([[1, 2], [2, 1]], [[1, 0], [0, 0]], [[1, 2], [3, 4]]):
        with pytest.raises(v.LinearAlgebraError) as info:
            mat(pool, rows).cholesky()
        assert code_of(info) == "E-LINALG-003"


# ---- symbolic paths -------------------------------------------------------------------------

def test_symbolic_inverse_and_side_conditions(pool, abcd):
    a, b, c, d = abcd
    inv = v.Matrix([[a, b], [c, d]]).inverse()
    A, B, C, D = sympy.symbols("a b c d")
    assert sympy.simplify(to_sym(inv) - sympy.Matrix([[A, B], [C, D]]).inv()) == sympy.zeros(2, 2)
    first = v.matrix_inverse_side_conditions()
    assert len(first) == 1 and first[0].endswith(" ≠ 0") and v.matrix_inverse_side_conditions() == first
    x = pool.symbol("x")
    v.Matrix([[x, x + 1], [1, 1]]).inverse()  # determinant -1: nothing to assume
    assert v.matrix_inverse_side_conditions() == []
    v.Matrix([[a, b], [c, d]]).inverse()
    with pytest.raises(v.MatrixError) as info:
        v.Matrix([[a, a], [a, a]]).inverse()
    assert code_of(info) == "E-MAT-003" and v.matrix_inverse_side_conditions() == []


def test_undecidable_entries_are_refused(pool):
    x = pool.symbol("x")
    ix = pool.imaginary_unit() * x  # never sampled, never cancelled
    with pytest.raises(v.LinearAlgebraError) as info:
        v.Matrix([[ix, 1], [0, 1]]).rank()
    assert code_of(info) == "E-LINALG-010"
    assert str(info.value).startswith(f"[E-LINALG-010] cannot decide whether the entry `{v.simplify(ix).value}` is zero")
    with pytest.raises(v.MatrixError) as info:
        v.Matrix([[ix, 0], [0, 1]]).inverse()
    assert code_of(info) == "E-MAT-004" and "the determinant" in str(info.value)
    # The refusal was taken with the exception: a later proven-singular inverse is plain.
    with pytest.raises(v.MatrixError) as info:
        mat(pool, [[1, 2], [2, 4]]).inverse()
    assert code_of(info) == "E-MAT-003"
    with pytest.raises(v.LinearAlgebraError) as info:
        v.Matrix([[ix, 1], [0, 1]]).lu()
    assert code_of(info) == "E-LINALG-010"
    # Entries with the pool's infinity are never decided: exp(−∞) and 1/∞
    # are 0, so neither rank 1 nor an inverse may be reported for them.
    inf = pool.pos_infinity()
    for e in (v.exp(-inf), 1 / inf, inf - inf, x / inf):
        with pytest.raises(v.LinearAlgebraError) as info:
            v.Matrix([[e]]).rank()
        assert code_of(info) == "E-LINALG-010"
        with pytest.raises(v.MatrixError) as info:
            v.Matrix([[e, 1], [1, 1]]).inverse()
        assert code_of(info) == "E-MAT-004"


def test_symbolic_cholesky(pool, abcd):
    a, b = abcd[:2]
    assert str(v.Matrix([[a, 0], [0, b]]).cholesky()) == "[[sqrt(a), 0], [0, sqrt(b)]]"
    # L₂₂ = √(1 − 1) = 0 would be divided by: refused, not "factored".
    with pytest.raises(v.LinearAlgebraError) as info:
        v.Matrix([[pool.integer(1), 1, 0], [1, 1, 1], [0, 1, b]]).cholesky()
    assert code_of(info) == "E-LINALG-003"
    # The simplifier leaves L₂₂ = √(a − a²·√a⁻²): undecided, so refused and named.
    with pytest.raises(v.LinearAlgebraError) as info:
        v.Matrix([[a, a, 0], [a, a, 1], [0, 1, b]]).cholesky()
    assert code_of(info) == "E-LINALG-010" and "the entry `sqrt(" in str(info.value)


def test_symbolic_rref_and_lu(pool, abcd):
    a, b, c, d = abcd
    m = v.Matrix([[a, b], [c, d]])
    assert str(m.rref()) == "[[1, 0], [0, 1]]"
    L, U, perm = v.Matrix([[a, 1], [1, 1]]).lu()
    assert perm == [0, 1] and str(U.get(0, 0)) == "a"
    assert sympy.simplify(to_sym(L) * to_sym(U) - to_sym(v.Matrix([[a, 1], [1, 1]]))) == sympy.zeros(2, 2)


def test_deep_entries_are_refused_not_crashed(pool):
    x = pool.symbol("x")
    deep = x
    for _ in range(2100):
        deep = v.sin(deep)
    with pytest.raises(v.LinearAlgebraError) as info:
        v.Matrix([[deep, 1], [0, 1]]).rank()  # too deep to sample: undecided
    assert code_of(info) == "E-LINALG-010"


def test_rational_cholesky_scales(pool):
    assert str(mat(pool, [[Fraction(1, 4)]]).cholesky()) == "[[1/2]]"
    assert str(mat(pool, [[Fraction(2, 9)]]).cholesky()) == str(v.Matrix([[v.simplify(v.sqrt(pool.rational(2, 9))).value]]))


def test_det_and_rref_of_wide_and_mixed_entries_match_sympy(pool):
    # Entries past one machine word, negative, Fractions and bools side by
    # side: the word route and the big-number route must agree with SymPy.
    rng = random.Random(8989)
    for n in (3, 5, 8, 12):
        rows = [[rng.choice([rng.randint(-9, 9), rng.randint(-2**70, 2**70), True,
                             Fraction(rng.randint(-2**65, 2**65), rng.randint(1, 2**40)),
                             Fraction(rng.randint(-9, 9), rng.randint(1, 9))])
                 for _ in range(n)] for _ in range(n)]
        sym = sympy.Matrix([[sympy.Rational(Fraction(e).numerator, Fraction(e).denominator) for e in r]
                            for r in rows])
        m = mat(pool, rows)
        want = sym.det()
        assert exact(m.det()) == Fraction(int(want.p), int(want.q))
        assert to_sym(m.rref()) == sym.rref()[0]


def test_matrices_of_plain_numbers_answer_as_their_nodes_do(pool):
    # A matrix of ints and Fractions keeps them as words until a method needs
    # nodes; det and rref read the words. The same matrix with its nodes made
    # first (to_list) must give the identical answer node, and SymPy's value.
    rng = random.Random(5101)
    wide = 2**61 + rng.randint(0, 2**60)
    for n, m in ((1, 1), (2, 2), (3, 3), (6, 6), (12, 12), (17, 17), (4, 7), (7, 4)):
        for rational in (False, True):
            rows = random_rows(rng, n, m, rational)
            if n == 6:
                rows[1][0] = wide  # past what the word elimination takes: the node route
            lazy, eager = mat(pool, rows), mat(pool, rows)
            eager.to_list()
            sym = sympy.Matrix([[sympy.Rational(Fraction(e).numerator, Fraction(e).denominator) for e in r]
                                for r in rows])
            dm = DomainMatrix.from_Matrix(sym).convert_to(sympy.QQ)
            assert lazy.rref().to_list() == eager.rref().to_list()
            assert to_sym(lazy.rref()) == dm.rref()[0].to_Matrix()
            if n == m:
                assert lazy.det().node() == eager.det().node()
                d = dm.det()
                assert exact(lazy.det()) == Fraction(int(d.numerator), int(d.denominator))
            else:
                with pytest.raises(v.MatrixError) as info:
                    lazy.det()
                assert info.value.code == "E-MAT-002"
            assert lazy.to_list() == eager.to_list() and lazy.shape() == (n, m)


def low_rank_symbolic(pool, rng, n, rank):
    """An n×n product B·C of n×rank and rank×n matrices of small polynomials
    in a, b, c: of rank `rank` with no row or column visibly dependent."""
    a, b, c = (pool.symbol(s) for s in "abc")
    atoms = [a, b, c, pool.integer(1)]

    def entry():
        return sum((pool.integer(rng.randint(-3, 3)) * rng.choice(atoms) * rng.choice(atoms) for _ in range(2)),
                   pool.integer(0))

    left = [[entry() for _ in range(rank)] for _ in range(n)]
    right = [[entry() for _ in range(n)] for _ in range(rank)]
    return v.Matrix([[sum((left[i][k] * right[k][j] for k in range(rank)), pool.integer(0)) for j in range(n)]
                     for i in range(n)])


@pytest.mark.parametrize("seed", range(4))
def test_symbolic_rank_rref_nullspace_match_sympy(pool, seed):
    # Eliminating with quotients of expressions took minutes and gigabytes
    # on these: every entry repeated the rows above it. The reduced form R is
    # checked without a second elimination: R is in reduced echelon form,
    # the nullspace built from it is annihilated by M over ℚ(a, b, c), and a
    # non-zero minor of the rank's size shows the rank; then M and R have
    # the same nullspace, so the same row space and the same reduced form.
    rng = random.Random(seed)
    n = 5 if seed < 3 else 4
    m = low_rank_symbolic(pool, rng, n, n - 1)
    a, b, c = sympy.symbols("a b c")
    sym = to_sym(m)
    field = sympy.QQ.frac_field(a, b, c)
    rank = m.rank()
    assert rank == n - 1
    r = to_sym(m.rref())
    pivots = [next(j for j in range(n) if r[i, j] != 0) for i in range(rank)]
    assert pivots == sorted(pivots) and all(r[i, j] == 0 for i in range(rank, n) for j in range(n))
    assert all(r[i, p] == int(i == k) for k, p in enumerate(pivots) for i in range(n))
    minor = sym.extract(list(range(n)), pivots)
    assert any(DomainMatrix.from_Matrix(minor.extract([i for i in range(n) if i != skip], list(range(rank))))
               .convert_to(sympy.ZZ[a, b, c]).det() != 0 for skip in range(n))
    basis = m.nullspace()
    assert len(basis) == n - rank
    dm = DomainMatrix.from_Matrix(sym).convert_to(field)
    for vec in basis:
        col = to_sym(vec)
        assert [col[j] for j in range(n) if j not in pivots] in ([1], [sympy.Integer(1)])
        assert [col[p] for p in pivots] == [-r[i, j] for i, p in enumerate(pivots) for j in range(n)
                                            if j not in pivots]
        assert (dm * DomainMatrix.from_Matrix(col).convert_to(field)).is_zero_matrix


def test_symbolic_elimination_stops(pool):
    m = low_rank_symbolic(pool, random.Random(9), 5, 4)
    for call in (m.rank, m.rref, m.nullspace):
        with pytest.raises(v.BudgetExceededError) as info:
            with v.context(max_steps=2):
                call()
        assert code_of(info) == "E-BUDGET-002"
        v.request_cancel()
        try:
            with pytest.raises(v.BudgetExceededError) as info:
                call()
            assert code_of(info) == "E-BUDGET-003"
        finally:
            v.clear_cancel()
