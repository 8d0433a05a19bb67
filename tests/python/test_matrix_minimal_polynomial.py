"""The minimal polynomial of Matrix: g(A) = 0, g divides det(λI − A), no proper
divisor annihilates A, coprime integer coefficients; checked with SymPy."""
import random

import pytest
import sympy

import vantorel as v
from oracles import to_sympy
from test_matrix_eigen import conjugated, from_sym, jordan_block, mat


@pytest.fixture
def pool():
    return v.ExprPool()


def as_poly(g):
    e = to_sympy(g)
    (lam,) = e.free_symbols
    return sympy.Poly(e, lam)


def at_matrix(p, a):
    z = sympy.zeros(a.rows, a.rows)
    for c in p.all_coeffs():
        z = z * a + c * sympy.eye(a.rows)
    return sympy.expand(z)


# Jordan structures (eigenvalue, block size), conjugated by a random unimodular matrix.
CASES = [
    [(2, 2), (2, 1)],
    [(1, 3)],
    [(sympy.Rational(1, 2), 2), (-1, 1), (-1, 1)],
    [(3, 2), (0, 2)],
    [(1, 1), (2, 1), (3, 1)],
    [(5, 1), (5, 1), (5, 1)],
    [(-2, 2), (-2, 2)],
]


@pytest.mark.parametrize("case", CASES)
def test_minimal_polynomial_against_sympy(pool, case):
    rng = random.Random(sum(s for _, s in case) * 13 + len(case))
    a = conjugated(rng, [jordan_block(sympy.Rational(l), s) for l, s in case])
    p = as_poly(from_sym(pool, a).minimal_polynomial())
    assert all(c.is_integer for c in p.all_coeffs()) and p.content() == 1
    assert at_matrix(p, a) == sympy.zeros(a.rows, a.rows)
    lam = p.gens[0]
    charpoly = sympy.Poly(a.charpoly(lam).as_expr(), lam)
    assert charpoly.rem(p.monic()).is_zero
    for f, _ in p.factor_list()[1]:
        assert at_matrix(p.quo(f), a) != sympy.zeros(a.rows, a.rows)
    # the degree is the sum over eigenvalues of the largest block size
    largest = {}
    for l, s in case:
        largest[l] = max(largest.get(l, 0), s)
    assert p.degree() == sum(largest.values())


def test_minimal_polynomial_of_random_rational_matrices(pool):
    # Random matrices have the characteristic polynomial as minimal
    # polynomial; the answer is its primitive integer multiple.
    rng = random.Random(208)
    for n in (1, 3, 6):
        a = sympy.Matrix(n, n, lambda i, j: sympy.Rational(rng.randint(-6, 6), rng.randint(1, 4)))
        p = as_poly(from_sym(pool, a).minimal_polynomial())
        charpoly = sympy.Poly(a.charpoly(p.gens[0]).as_expr(), p.gens[0])
        assert sympy.expand(p.as_expr() - charpoly.primitive()[1].as_expr()) == 0
        assert p.LC() > 0 and p.content() == 1


@pytest.mark.parametrize("rows, expected", [
    ([[sympy.Rational(1, 2)]], lambda x: 2 * x - 1),
    ([[1, 0, 0], [0, 1, 0], [0, 0, 1]], lambda x: x - 1),
    ([[0, 1], [0, 0]], lambda x: x**2),
    ([[1, 0], [0, 2]], lambda x: (x - 1) * (x - 2)),
])
def test_minimal_polynomial_table(pool, rows, expected):
    p = as_poly(mat(pool, rows).minimal_polynomial())
    lam = p.gens[0]
    assert sympy.expand(p.as_expr() - expected(lam)) == 0 or sympy.expand(p.as_expr() + expected(lam)) == 0


def test_minimal_polynomial_errors(pool):
    with pytest.raises(v.LinearAlgebraError) as info:
        mat(pool, [[1, 2, 3]]).minimal_polynomial()
    assert info.value.code == "E-LINALG-001"
    with pytest.raises(v.LinearAlgebraError) as info:
        v.Matrix([[pool.symbol("a"), pool.integer(1)], [pool.integer(0), pool.integer(1)]]).minimal_polynomial()
    assert info.value.code == "E-LINALG-004"


def test_fresh_lambda_per_call(pool):
    m = mat(pool, [[1, 1], [0, 1]])
    assert to_sympy(m.minimal_polynomial()).free_symbols != to_sympy(m.minimal_polynomial()).free_symbols
