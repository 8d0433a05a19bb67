"""Quaternions, checked against SymPy's Quaternion and mpmath."""
import random

import mpmath
import pytest
import sympy
from sympy.algebras.quaternion import Quaternion as SQ

import vantorel as v
from oracles import to_sympy

Q = v.Quaternion


@pytest.fixture
def pool():
    return v.ExprPool()


def sym(e, table=None):
    return to_sympy(e, {} if table is None else table)


def test_hamilton_table(pool):
    one, i, j, k = Q(1, 0, 0, 0, pool=pool), Q(0, 1, 0, 0, pool=pool), Q(0, 0, 1, 0, pool=pool), Q(0, 0, 0, 1, pool=pool)
    units = {"1": one, "i": i, "j": j, "k": k}
    sunits = {"1": SQ(1, 0, 0, 0), "i": SQ(0, 1, 0, 0), "j": SQ(0, 0, 1, 0), "k": SQ(0, 0, 0, 1)}
    for a in units:
        for b in units:
            ours = [sym(c) for c in (units[a] * units[b]).components()]
            p = sunits[a] * sunits[b]
            assert ours == [p.a, p.b, p.c, p.d]
    assert i * j == k and j * i == -k and not (j * i == k)
    a = pool.symbol("a")
    q = Q(a + a, 1, 0, 0)
    s = q.simplify()
    assert (q == s) is (repr(q) == repr(s)) and s == s.simplify()


def test_symbolic_inverse_and_norms(pool):
    a, b, c, d = (pool.symbol(n) for n in "abcd")
    table = {}
    q = Q(a, b, c, d)
    prod = q * q.inverse()
    rng = random.Random(1)
    for _ in range(3):
        at = {sympy.Symbol(n): rng.uniform(-2, 2) for n in "abcd"}
        vals = [complex(sym(x, table).subs(at)) for x in prod.components()]
        assert abs(vals[0] - 1) < 1e-12 and all(abs(x) < 1e-12 for x in vals[1:])
    assert sympy.expand(sym(q.norm_squared()) - (sympy.Symbol("a") ** 2 + sympy.Symbol("b") ** 2 +
                                                 sympy.Symbol("c") ** 2 + sympy.Symbol("d") ** 2)) == 0
    assert [sym(x) for x in (Q(1, 2, 3, 4, pool=pool) * Q(1, 2, 3, 4, pool=pool).inverse()).components()] == [1, 0, 0, 0]


def numeric(q):
    return [float(sym(x)) for x in q]


def test_rotations_agree_with_matrices(pool):
    rng = random.Random(7)
    for _ in range(4):
        q1 = Q(*[rng.randint(-4, 4) for _ in range(4)], pool=pool) + Q(1, 0, 0, 0, pool=pool)
        q2 = Q(*[rng.randint(-4, 4) for _ in range(4)], pool=pool) + Q(0, 0, 1, 0, pool=pool)
        vec = [rng.randint(-3, 3) for _ in range(3)]
        m1 = sympy.Matrix([[sym(e) for e in row] for row in q1.to_rotation_matrix().to_list()])
        m2 = sympy.Matrix([[sym(e) for e in row] for row in q2.to_rotation_matrix().to_list()])
        m12 = sympy.Matrix([[sym(e) for e in row] for row in (q1 * q2).to_rotation_matrix().to_list()])
        assert sympy.simplify(m12 - m1 * m2) == sympy.zeros(3, 3)
        assert [sym(c) for c in q1.rotate(vec)] == list(m1 * sympy.Matrix(vec))
        sq = SQ(*[sym(c) for c in q1.components()])
        assert sympy.simplify(sq.to_rotation_matrix() - m1) == sympy.zeros(3, 3)
    q = Q(1, 0, 0, 1, pool=pool)
    assert [str(c) for c in q.rotate([1, 0, 0])] == ["0", "1", "0"]
    assert [str(c) for c in Q(5, 0, 0, 5, pool=pool).rotate([1, 0, 0])] == ["0", "1", "0"]


def test_axis_angle_round_trip_against_sympy_and_mpmath(pool):
    rng = random.Random(3)
    t = pool.symbol("t")
    for _ in range(4):
        axis = [rng.randint(-3, 3) for _ in range(2)] + [rng.randint(1, 3)]
        angle = rng.uniform(0.1, 3.0)
        q = Q.from_axis_angle(axis, t)
        sq = SQ.from_axis_angle(axis, sympy.Symbol("t"))
        at = {sympy.Symbol("t"): angle}
        ours = [complex(sym(c).subs(at)) for c in q.components()]
        theirs = [complex(x.subs(at)) for x in (sq.a, sq.b, sq.c, sq.d)]
        assert all(abs(x - y) < 1e-12 for x, y in zip(ours, theirs))
        n = mpmath.sqrt(sum(c * c for c in axis))
        assert abs(ours[0] - mpmath.cos(angle / 2)) < 1e-12
        qn = Q(*[float(x.real) for x in ours], pool=pool)
        back_axis, back_angle = qn.to_axis_angle()
        assert abs(float(sym(back_angle)) - angle) < 1e-9
        for c, a in zip(back_axis, axis):
            assert abs(float(sym(c)) - a / n) < 1e-9
    unit = Q.from_axis_angle([0, 0, 1], t)
    assert sym(unit.z) == sympy.sin(sympy.Symbol("t") / 2) and sym(unit.x) == 0
    assert [str(c) for c in Q(0, 0, 0, 1, pool=pool).to_axis_angle()[0]] == ["0", "0", "1"]


def random_rotation(rng):
    q = [mpmath.mpf(rng.gauss(0, 1)) for _ in range(4)]
    n = mpmath.sqrt(sum(x * x for x in q))
    w, x, y, z = (c / n for c in q)
    return [[w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y)],
            [2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x)],
            [2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z]]


def test_from_rotation_matrix_reproduces_random_rotations(pool):
    rng = random.Random(11)
    one = pool.integer(1)
    cases = [random_rotation(rng) for _ in range(20)]
    cases += [[[1, 0, 0], [0, -1, 0], [0, 0, -1]], [[-1, 0, 0], [0, 1, 0], [0, 0, -1]],
              [[-1, 0, 0], [0, -1, 0], [0, 0, 1]], [[1, 0, 0], [0, 1, 0], [0, 0, 1]]]
    branches = set()
    for r in cases:
        m = v.Matrix.from_rows([[pool.float(float(e)) for e in row] for row in r])
        q = Q.from_rotation_matrix(m)
        back = [[float(sym(e)) for e in row] for row in q.to_rotation_matrix().to_list()]
        assert max(abs(back[i][j] - float(r[i][j])) for i in range(3) for j in range(3)) < 1e-9
        t = sum(float(r[i][i]) for i in range(3))
        d = [float(r[i][i]) for i in range(3)]
        branches.add(0 if t > 0 else 1 if d[0] > d[1] and d[0] > d[2] else 2 if d[1] > d[2] else 3)
    assert branches == {0, 1, 2, 3}
    ident = Q.from_rotation_matrix(v.Matrix.from_rows([[one, 0, 0], [0, 1, 0], [0, 0, 1]]))
    assert [float(sym(c)) for c in ident.components()] == [1.0, 0.0, 0.0, 0.0]


def test_error_texts(pool):
    one, t = pool.integer(1), pool.symbol("t")
    M = v.Matrix.from_rows
    cases = [
        (lambda: Q(0, 0, 0, 0, pool=pool).inverse(), "E-QUAT-001",
         "quaternion has zero norm (|q|² = `0`); it has no inverse"),
        (lambda: Q(0, 0, 0, 0, pool=pool).rotate([1, 0, 0]), "E-QUAT-001", "zero norm"),
        (lambda: Q(0, 0, 0, 0, pool=pool).to_rotation_matrix(), "E-QUAT-001", "zero norm"),
        (lambda: Q(0, 0, 0, 0, pool=pool).normalize(), "E-QUAT-001", "zero norm"),
        (lambda: Q.from_axis_angle([0, 0, 0], t), "E-QUAT-001", "zero norm"),
        (lambda: Q(3, 0, 0, 0, pool=pool).to_axis_angle(), "E-QUAT-002",
         "`3 + 0i + 0j + 0k` has zero vector part: "),
        (lambda: Q.from_rotation_matrix(M([[one, 0, 0], [0, 1, 0], [0, 0, -1]])), "E-QUAT-003",
         "det R = -1.000000, not +1"),
        (lambda: Q.from_rotation_matrix(M([[one, 0], [0, 1]])), "E-QUAT-003", "expected a 3×3 matrix, got 2×2"),
        (lambda: Q.from_rotation_matrix(M([[one, 0, 0], [0, t, 0], [0, 0, 1]])), "E-QUAT-003",
         "entry (1,1) = `t` is not a finite number"),
        (lambda: Q.from_rotation_matrix(M([[pool.rational(1001, 1000), 0, 0], [0, 1, 0], [0, 0, 1]])), "E-QUAT-003",
         "worst |RᵀR − I| entry is 2.001e-3 (tolerance 1e-9)"),
    ]
    for call, code, text in cases:
        with pytest.raises(v.QuaternionError) as info:
            call()
        assert str(info.value).startswith(f"[{code}]") and text in str(info.value), str(info.value)


def test_argument_handling(pool):
    other = v.ExprPool()
    x = pool.symbol("x")
    q = Q(x, 0, 0, 0)
    cases = [
        (lambda: Q(1, 2, 3, 4), TypeError,
         "Quaternion could not determine an ExprPool: pass at least one Expr component, or the pool= keyword"),
        (lambda: Q(1, 2, 3, other.symbol("y"), pool=pool), v.PoolError, "different ExprPool"),
        (lambda: Q(x, other.symbol("y"), 0, 0), v.PoolError, "different ExprPool"),
        (lambda: q + Q(1, 0, 0, 0, pool=other), v.PoolError, "different ExprPool"),
        (lambda: q * 2, TypeError, ""),
        (lambda: 2 * q, TypeError, ""),
        (lambda: q < q, TypeError, ""),
        (lambda: q.rotate([1, 2]), TypeError, "Quaternion.rotate(v) takes exactly 3 components, got 2"),
        (lambda: q.rotate([other.symbol("y"), 0, 0]), v.PoolError, "different ExprPool"),
        (lambda: Q.from_axis_angle([1, 2, 3], 4), TypeError,
         "Quaternion.from_axis_angle could not determine an ExprPool: the axis or the angle must contain an Expr"),
        (lambda: Q.from_axis_angle([1, 2], x), TypeError,
         "Quaternion.from_axis_angle(axis) takes exactly 3 components, got 2"),
        (lambda: Q.from_rotation_matrix([[1]]), TypeError, "m"),
        (lambda: Q.identity(3), TypeError, "pool"),
        (lambda: Q(1, 2, 3, 4, pool=3), TypeError, "pool"),
    ]
    for call, exc, text in cases:
        with pytest.raises(exc) as info:
            call()
        assert text in str(info.value)
    assert repr(Q(1, 2, 3, 4, pool=pool)) == "Quaternion(1, 2, 3, 4)"
    assert Q.identity(pool) == Q(1, 0, 0, 0, pool=pool)
    assert q != Q(1, 0, 0, 0, pool=pool) and (q == 3) is False
    assert [str(c) for c in (q - q).components()] == ["0", "0", "0", "0"]
