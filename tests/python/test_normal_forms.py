"""Rational canonical form and matrix exponential of Matrix: A·P = P·F
exactly with the invariant factors of PARI's matfrobenius, e^A against
mpmath expm and SymPy, the exp gate's refusals and the side-condition list."""
import random
import shutil
import subprocess
import threading
from fractions import Fraction

import mpmath
import pytest
import sympy

import vantorel as v
from oracles import to_sympy
from test_matrix_eigen import conjugated, companion, jordan_block, mat, to_sym


@pytest.fixture
def pool():
    return v.ExprPool()


def pari_invariant_factors(a):
    """matfrobenius(A, 1): the invariant factors, largest first, as coefficient lists (leading first)."""
    rows = ";".join(",".join(str(x) for x in a.row(i)) for i in range(a.rows))
    script = f'default(colors,"");print(apply(p->Vec(p),matfrobenius([{rows}],1)))\n'
    out = subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True, check=True).stdout
    return [[sympy.Rational(c) for c in p] for p in sympy.sympify(out.strip())]


def random_rational_matrix(rng, n):
    return sympy.Matrix(n, n, lambda i, j: sympy.Rational(rng.randint(-4, 4), rng.randint(1, 3)))


FROBENIUS_CASES = [
    lambda rng: random_rational_matrix(rng, 3),
    lambda rng: random_rational_matrix(rng, 4),
    lambda rng: conjugated(rng, [jordan_block(2, 2), jordan_block(2, 1)]),
    lambda rng: conjugated(rng, [jordan_block(1, 1)] * 3),
    lambda rng: conjugated(rng, [companion([1, 0]), companion([1, 0]), jordan_block(-1, 1)]),
    lambda rng: conjugated(rng, [jordan_block(sympy.Rational(1, 2), 2), jordan_block(3, 2), jordan_block(3, 1)]),
    lambda rng: sympy.Matrix(8, 8, lambda i, j: rng.randint(-5, 5)),
    # No unit vector and no sum of two spans a chain of the largest factor.
    lambda rng: sympy.diag(1, 2, sympy.Rational(-1, 3)),
    lambda rng: sympy.diag(companion([1, 0]), companion([1, 0]), jordan_block(2, 2), 2, 5),
]


@pytest.mark.skipif(shutil.which("gp") is None, reason="PARI/GP is not installed")
@pytest.mark.parametrize("k", range(len(FROBENIUS_CASES)))
def test_rational_canonical_form_against_pari(pool, k):
    a = FROBENIUS_CASES[k](random.Random(207 + k))
    p, f = (to_sym(m) for m in mat(pool, a.tolist()).rational_canonical_form())
    assert a * p == p * f
    assert p.det() != 0
    blocks = [companion([c / coeffs[0] for c in reversed(coeffs[1:])]) for coeffs in pari_invariant_factors(a)]
    # The blocks run in divisibility order, the minimal polynomial last.
    assert f == sympy.diag(*reversed(blocks))


@pytest.mark.parametrize("rows, p, f", [
    ([[1, 0], [0, 1]], [[1, 0], [0, 1]], [[1, 0], [0, 1]]),
    ([[0, 1], [0, 0]], [[0, 1], [1, 0]], [[0, 0], [1, 0]]),
    ([[1, 0], [0, 2]], None, [[0, -2], [1, 3]]),
])
def test_rational_canonical_form_table(pool, rows, p, f):
    got_p, got_f = mat(pool, rows).rational_canonical_form()
    assert to_sym(got_f) == sympy.Matrix(f)
    if p is not None:
        assert to_sym(got_p) == sympy.Matrix(p)


def test_rational_canonical_form_errors(pool):
    x = pool.symbol("x")
    cases = [
        (mat(pool, [[1, 2, 3]]), "E-LINALG-001"),
        (v.Matrix([[pool.float(0.5), pool.integer(1)], [pool.integer(0), pool.integer(1)]]), "E-LINALG-009"),
        (v.Matrix([[x, pool.integer(1)], [pool.integer(0), pool.integer(1)]]), "E-LINALG-009"),
    ]
    for m, code in cases:
        with pytest.raises(v.LinearAlgebraError) as info:
            m.rational_canonical_form()
        assert info.value.code == code
    two_three = v.Matrix([[pool.rational(1, 2), pool.integer(2) * pool.integer(3)], [pool.integer(0), pool.integer(1)]])
    p, f = two_three.rational_canonical_form()
    assert to_sym(two_three) * to_sym(p) == to_sym(p) * to_sym(f)


def test_concurrent_calls_share_the_pool(pool):
    a = conjugated(random.Random(3), [jordan_block(2, 2), jordan_block(2, 1)])
    m = mat(pool, a.tolist())
    results, errors = [], []

    def work():
        try:
            for _ in range(3):
                results.append(tuple(str(to_sym(x)) for x in m.rational_canonical_form()))
        except Exception as e:  # reported below
            errors.append(e)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors and len(set(results)) == 1


# ---- matrix exponential ---------------------------------------------------------

def expm_30(a):
    with mpmath.workdps(30):
        return mpmath.expm(mpmath.matrix([[mpmath.mpf(x.p) / x.q for x in a.row(i)] for i in range(a.rows)]))


def numeric(e):
    with mpmath.workdps(30):
        return mpmath.mpc(sympy.N(to_sympy(e), 40))


EXP_CASES = [
    lambda rng: sympy.diag(*[sympy.Rational(rng.randint(-3, 3), rng.randint(1, 2)) for _ in range(3)]),
    lambda rng: conjugated(rng, [jordan_block(1, 1), jordan_block(-1, 1), jordan_block(2, 1)]),
    lambda rng: conjugated(rng, [jordan_block(1, 2), jordan_block(-1, 1)]),
    lambda rng: conjugated(rng, [jordan_block(sympy.Rational(1, 2), 3), jordan_block(0, 1)]),
    lambda rng: conjugated(rng, [jordan_block(2, 2), jordan_block(2, 2)]),
    lambda rng: sympy.Matrix([[1, 2, 0], [0, 1, 0], [0, 0, 3]]),
]


@pytest.mark.parametrize("k", range(len(EXP_CASES)))
def test_matrix_exp_against_mpmath_and_sympy(pool, k):
    a = EXP_CASES[k](random.Random(209 + k))
    e = mat(pool, a.tolist()).matrix_exp()
    ref = expm_30(a)
    n = a.rows
    with mpmath.workdps(30):
        for i in range(n):
            for j in range(n):
                got = numeric(e.get(i, j))
                assert abs(got - ref[i, j]) <= mpmath.mpf("1e-25") * max(1, abs(ref[i, j])), (i, j)
    assert sympy.simplify(to_sym(e) - a.exp()) == sympy.zeros(n, n)
    assert v.matrix_exp_side_conditions() == []


def test_matrix_exp_of_large_entries_with_small_exponential(pool):
    # Entries of 10^4 and more whose exponential is modest: scaling and
    # squaring in doubles cancels its way past the tolerance, the closed form
    # is right (80-digit mpmath agrees) and must not be refused.
    rng = random.Random(46)
    cases = [sympy.Matrix([[8020, -2975], [21623, -8021]])]
    for _ in range(4):
        u = sympy.Matrix([[1, rng.randint(50, 200)], [0, 1]]) * sympy.Matrix([[1, 0], [rng.randint(50, 200), 1]])
        cases.append(u * companion([rng.randint(1, 9), rng.randint(-2, 2)]) * u.inv())
    for a in cases:
        e = mat(pool, a.tolist()).matrix_exp()
        with mpmath.workdps(80):
            ref = mpmath.expm(mpmath.matrix([[int(x) for x in a.row(i)] for i in range(a.rows)]))
            for i in range(a.rows):
                for j in range(a.rows):
                    got = mpmath.mpc(sympy.N(to_sympy(e.get(i, j)), 60))
                    assert abs(got - ref[i, j]) <= mpmath.mpf("1e-30") * max(1, abs(ref[i, j])), (a, i, j)


def test_matrix_exp_symbolic_putzer(pool):
    a, b = pool.symbol("a"), pool.symbol("b")
    one, zero = pool.integer(1), pool.integer(0)
    e = v.Matrix([[a, one], [zero, b]]).matrix_exp()
    conds = v.matrix_exp_side_conditions()
    assert len(conds) == 1 and conds[0].endswith(" ≠ 0")
    assert v.matrix_exp_side_conditions() == conds
    sa, sb = sympy.symbols("a b")
    ref = sympy.Matrix([[sa, 1], [0, sb]]).exp()
    rng = random.Random(5)
    got = to_sym(e)
    for _ in range(3):
        vals = {sympy.Symbol("a"): sympy.Rational(rng.randint(-9, 9), 7), sympy.Symbol("b"): sympy.Rational(rng.randint(10, 19), 7)}
        diff = (got - ref).subs(vals).evalf(30)
        assert all(abs(x) < 1e-20 for x in diff)
    # A 3×3 defective matrix with one parameter: each gap once.
    c = pool.symbol("c")
    m = v.Matrix([[c, one, zero], [zero, c, one], [zero, zero, one]])
    got = to_sym(m.matrix_exp())
    conds = v.matrix_exp_side_conditions()
    assert len(conds) == len(set(conds)) >= 1
    sc = sympy.Symbol("c")
    ref = sympy.Matrix([[sc, 1, 0], [0, sc, 1], [0, 0, 1]]).exp()
    for val in (sympy.Rational(3, 7), sympy.Rational(-5, 3)):
        diff = (got - ref).subs({sc: val}).evalf(30)
        assert all(abs(x) < 1e-20 for x in diff)


def test_matrix_exp_table(pool):
    a, b = pool.symbol("a"), pool.symbol("b")
    one, zero = pool.integer(1), pool.integer(0)
    assert to_sym(mat(pool, [[0, 1], [0, 0]]).matrix_exp()) == sympy.Matrix([[1, 1], [0, 1]])
    assert v.matrix_exp_side_conditions() == []
    d = to_sym(v.Matrix([[a, zero], [zero, b]]).matrix_exp())
    assert d == sympy.diag(sympy.exp(sympy.Symbol("a")), sympy.exp(sympy.Symbol("b")))
    with pytest.raises(v.LinearAlgebraError) as info:
        mat(pool, [[1, 2, 3]]).matrix_exp()
    assert info.value.code == "E-LINALG-001"


def test_side_conditions_slots(pool):
    a, b = pool.symbol("a"), pool.symbol("b")
    one, zero = pool.integer(1), pool.integer(0)
    v.Matrix([[a, one], [zero, b]]).matrix_exp()
    assert len(v.matrix_exp_side_conditions()) == 1
    seen = []
    t = threading.Thread(target=lambda: seen.append(v.matrix_exp_side_conditions()))
    t.start()
    t.join()
    assert seen == [[]]
    assert len(v.matrix_exp_side_conditions()) == 1
    # A failing call empties the list.
    with pytest.raises(v.LinearAlgebraError):
        mat(pool, [[1, 2, 3]]).matrix_exp()
    assert v.matrix_exp_side_conditions() == []
    v.Matrix([[a, one], [zero, b]]).matrix_exp()
    mat(pool, [[0, 1], [0, 0]]).matrix_exp()
    assert v.matrix_exp_side_conditions() == []


def test_unevaluable_spectrum_is_refused(pool):
    # f(a) cannot be evaluated, so nothing confirms the eigenvalues of this
    # defective triangular matrix.
    fa = pool.func("f", [pool.symbol("a")]) if hasattr(pool, "func") else None
    if fa is None:
        pytest.skip("no undefined-function constructor")
    one, zero = pool.integer(1), pool.integer(0)
    with pytest.raises(v.LinearAlgebraError) as info:
        v.Matrix([[fa, one], [zero, fa]]).matrix_exp()
    assert info.value.code == "E-LINALG-011"
    assert "could not be evaluated at any sample" in str(info.value)
    assert v.matrix_exp_side_conditions() == []
