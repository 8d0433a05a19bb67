"""diophantine and DiophantineSolution: the shape table, Pell units against
PARI/GP and SymPy, sums of two squares against brute force."""
import math
import random
import shutil
import subprocess

import pytest
from sympy.solvers.diophantine.diophantine import diop_DN

import vantorel as v


@pytest.fixture
def pxy():
    p = v.ExprPool()
    return p, p.symbol("x"), p.symbol("y")


def ints(exprs):
    return [int(str(e)) for e in exprs]


def test_linear_families(pxy):
    p, x, y = pxy
    t = None
    for eq in (x + 2 * y - 5, -2 * x + 4 * y - 6, 3 * x - 7 * y + 11):
        s = v.diophantine(eq, [x, y])
        assert s.kind == "parametric_linear" and repr(s) == 'DiophantineSolution(kind="parametric_linear")'
        t = s.parameter
        assert str(t) == "_t"
        assert s.points is s.pell_d is s.fundamental is s.pell_n is s.pell_particular is s.pell_unit is None
        xt, yt = s.parametric
        for k in range(-3, 4):
            # The family satisfies the equation for every integer t.
            xv = v.subs(xt, {t: p.integer(k)})
            yv = v.subs(yt, {t: p.integer(k)})
            assert str(v.simplify(v.subs(eq, {x: xv, y: yv})).value) == "0"
    s = v.diophantine(x + 2 * y - 5, [x, y])
    assert [str(e) for e in s.parametric] == ["5 + 2*_t", "-_t"] or \
        [v.simplify(e) for e in s.parametric] == [v.simplify(5 + 2 * t), v.simplify(-t)]


@pytest.mark.parametrize("make,kind", [
    (lambda p, x, y: 2 * x + 4 * y - 3, "no_solution"),
    (lambda p, x, y: p.integer(7) + 0 * x, "no_solution"),
    (lambda p, x, y: 2 * x**2 - 2 * y**2 - 3, "no_solution"),
    (lambda p, x, y: x**2 + y**2 + 1, "no_solution"),
])
def test_no_solution_kinds(pxy, make, kind):
    p, x, y = pxy
    assert v.diophantine(make(p, x, y), [x, y]).kind == kind


@pytest.mark.parametrize("make,code,text", [
    (lambda p, x, y: x / 2 + y - 1, "E-DIOPH-002", "coefficients must be rational integers"),
    (lambda p, x, y: x**3 + y - 1, "E-DIOPH-003", "degree > 2 is not supported"),
    (lambda p, x, y: x * y + 1, "E-DIOPH-003", "quadratic with linear or xy terms is not implemented"),
    (lambda p, x, y: x**2 - 4, "E-DIOPH-003", "unrecognized binary quadratic shape"),
    (lambda p, x, y: x**2 + 2 * y**2 - 3, "E-DIOPH-003", "equal coefficients for the ellipse case"),
    (lambda p, x, y: 4 * x**2 - 4 * y**2 - 8, "E-DIOPH-003", "no fundamental unit (D may be a perfect square)"),
    (lambda p, x, y: 2 * x**2 - 3 * y**2 - 1, "E-DIOPH-003", "leading x² coefficient 1 after gcd"),
    (lambda p, x, y: x - x, "E-DIOPH-003", "zero polynomial"),
    (lambda p, x, y: x + p.symbol("z"), "E-DIOPH-001", "not a polynomial: free symbol 'z' not in variable list"),
    (lambda p, x, y: x**2 - 3 * y**2 + 1, "E-DIOPH-004", "no integer solution"),
])
def test_refusals(pxy, make, code, text):
    p, x, y = pxy
    with pytest.raises(v.DiophantineError) as info:
        v.diophantine(make(p, x, y), [x, y])
    assert info.value.code == code and text in str(info.value)
    assert info.value.code == code and text in str(info.value)


def test_argument_errors(pxy):
    p, x, y = pxy
    for vars_ in ([x], [x, y, p.symbol("z")], []):
        with pytest.raises(ValueError, match="diophantine requires exactly two Expr variables"):
            v.diophantine(x + y, vars_)
    with pytest.raises(TypeError):
        v.diophantine(x + y, "xy")
    # [x, x] names one unknown: x - 1 came back as the family (1, -t).
    for eq in (x - 1, x**2 - 2 * y**2 - 1):
        with pytest.raises(v.DiophantineError) as info:
            v.diophantine(eq, [x, x])
        assert info.value.code == "E-DIOPH-003" and "exactly two variables are required" in str(info.value)
    with pytest.raises(v.PoolError):
        q = v.ExprPool()
        v.diophantine(x + y, [q.symbol("x"), q.symbol("y")])
    with pytest.raises(TypeError):
        v.DiophantineSolution()


@pytest.mark.parametrize("make,points", [
    (lambda p, x, y: x**2 + y**2 - 25, [(3, 4), (4, 3), (0, 5), (5, 0)]),
    (lambda p, x, y: 2 * x**2 + 2 * y**2 - 50, [(3, 4), (4, 3), (0, 5), (5, 0)]),
    (lambda p, x, y: -x**2 - y**2 + 25, [(3, 4), (4, 3), (0, 5), (5, 0)]),
    (lambda p, x, y: x**2 + y**2 - 65, [(4, 7), (7, 4), (1, 8), (8, 1)]),
    (lambda p, x, y: x**2 + y**2 - 8, [(2, 2)]),
    (lambda p, x, y: x**2 + y**2 - 4, [(0, 2), (2, 0)]),
    (lambda p, x, y: x**2 + y**2 - 1, [(0, 1), (1, 0)]),
    (lambda p, x, y: x**2 + y**2 - 9, [(0, 3), (3, 0)]),
    (lambda p, x, y: x**2 + y**2, [(0, 0)]),
    (lambda p, x, y: x**2 - 2 * y**2, [(0, 0)]),
])
def test_circles(pxy, make, points):
    p, x, y = pxy
    s = v.diophantine(make(p, x, y), [x, y])
    assert s.kind == "finite" and repr(s) == 'DiophantineSolution(kind="finite")'
    assert [tuple(ints(pt)) for pt in s.points] == points
    assert s.parametric is None and s.parameter is None


@pytest.mark.parametrize("n", [3, 21, -1, -25])
def test_circles_without_points(pxy, n):
    p, x, y = pxy
    assert v.diophantine(x**2 + y**2 - n, [x, y]).kind == "no_solution"


def _brute(n):
    out = set()
    for a in range(math.isqrt(n) + 1):
        b = math.isqrt(n - a * a)
        if a * a + b * b == n:
            out.add((a, b))
    return out


def test_sums_of_two_squares_against_brute_force(pxy):
    p, x, y = pxy
    rng = random.Random(7)
    for n in [rng.randrange(1, 10**6) for _ in range(150)] + [5**3 * 13**2 * 17, 2 * 5 * 13 * 17 * 29]:
        s = v.diophantine(x**2 + y**2 - n, [x, y])
        want = _brute(n)
        if not want:
            assert s.kind == "no_solution", n
            continue
        got = [tuple(ints(pt)) for pt in s.points]
        assert len(got) == len(set(got)) and set(got) == want, n
        # After the first product: by smaller coordinate, (a, b) before (b, a).
        lead = 2 if got[0][0] != got[0][1] else 1
        rest = [min(pt) for pt in got[lead:]]
        assert rest == sorted(rest), n


def test_pell_table(pxy):
    p, x, y = pxy
    s = v.diophantine(x**2 - 2 * y**2 - 1, [x, y])
    assert s.kind == "pell_fundamental" and ints([s.pell_d]) == [2] and ints(s.fundamental) == [3, 2]
    assert s.pell_n is s.pell_particular is s.pell_unit is None
    s = v.diophantine(x**2 - 2 * y**2 + 1, [x, y])
    assert s.kind == "pell_generalized" and s.fundamental is None
    assert ints([s.pell_d, s.pell_n]) == [2, -1]
    assert ints(s.pell_particular) == [1, 1] and ints(s.pell_unit) == [3, 2]
    s = v.diophantine(x**2 - 7 * y**2 - 2, [x, y])
    assert ints(s.pell_particular) == [3, 1] and ints(s.pell_unit) == [8, 3]
    # The positive square on y: the pair is (y, x).
    s = v.diophantine(-2 * x**2 + y**2 - 1, [x, y])
    assert ints(s.fundamental) == [3, 2]
    # A particular solution found only by the search (no convergent meets N).
    s = v.diophantine(x**2 - 6 * y**2 - 10, [x, y])
    a, b = ints(s.pell_particular)
    assert a * a - 6 * b * b == 10


@pytest.mark.parametrize("a,b", [(1, 2), (2, 1), (2, 3), (1, 1)])
def test_homogeneous_lines_are_refused(pxy, a, b):
    # a²·x² = b²·y² holds on the two lines a·x = ±b·y; one parametric family
    # would miss one of them (x² − 4y² = 0 has (2, 1) and (−2, 1)), and the
    # positive square on y must not swap the roles of x and y.
    p, x, y = pxy
    for eq in (a * a * x**2 - b * b * y**2, b * b * y**2 - a * a * x**2):
        with pytest.raises(v.DiophantineError) as info:
            v.diophantine(eq, [x, y])
        assert info.value.code == "E-DIOPH-003" and "two lines" in str(info.value)


def test_homogeneous_without_lines(pxy):
    p, x, y = pxy
    for eq in (x**2 - 2 * y**2, 4 * x**2 - 3 * y**2, -x**2 + 12 * y**2):
        s = v.diophantine(eq, [x, y])
        assert s.kind == "finite" and [ints(pt) for pt in s.points] == [[0, 0]]


def _quadunit_fundamental(ds):
    script = "\n".join(f"u=quadunit(4*{d}); if(norm(u)==-1,u=u^2); print(real(u),\" \",imag(u))" for d in ds)
    out = subprocess.run(["gp", "-q", "-f", "-D", "parisizemax=200000000"], input=script,
                         capture_output=True, text=True, check=True, timeout=120).stdout.split("\n")
    return [tuple(int(t) for t in line.split()) for line in out if line.strip()]


def test_pell_units_against_pari_and_sympy(pxy):
    p, x, y = pxy
    ds = [d for d in range(2, 2001) if math.isqrt(d) ** 2 != d]
    got = []
    for d in ds:
        s = v.diophantine(x**2 - d * y**2 - 1, [x, y])
        assert s.kind == "pell_fundamental"
        got.append(tuple(ints(s.fundamental)))
    # SymPy on a sample; PARI/GP on all of them when it is installed.
    for d, pair in list(zip(ds, got))[::37]:
        assert pair == tuple(int(t) for t in diop_DN(d, 1)[0]), d
    if shutil.which("gp"):
        assert got == _quadunit_fundamental(ds)


def test_generalized_pell_against_sympy(pxy):
    p, x, y = pxy
    rng = random.Random(3)
    for _ in range(40):
        d = rng.choice([k for k in range(2, 60) if math.isqrt(k) ** 2 != k])
        n = rng.choice([k for k in range(-30, 31) if k not in (0, 1)])
        want = diop_DN(d, n)
        try:
            s = v.diophantine(x**2 - d * y**2 - n, [x, y])
        except v.DiophantineError as e:
            # Proved: Nagell's bound is small for these D.
            assert e.code == "E-DIOPH-004" and want == [], (d, n)
            continue
        if s.kind == "no_solution":
            assert want == [], (d, n)
            continue
        a, b = ints(s.pell_particular)
        assert a * a - d * b * b == n and want != [], (d, n)


def test_sums_of_two_squares_above_256_bits_are_complete(pxy):
    # No brute force reaches these sizes; the count of non-negative ordered
    # pairs is Π(e + 1) over the primes ≡ 1 (mod 4) (n not a square), and
    # SymPy's factorint supplies the exponents.
    import sympy
    p, x, y = pxy
    q = sympy.nextprime(2**300)
    while q % 4 != 1:
        q = sympy.nextprime(q)
    for n in (q * 25 * 9 * 13**3 * 2**5, q**3 * 5 * 17, 3 * q * 5):
        want = 1
        for pr, e in sympy.factorint(n).items():
            if pr % 4 == 3 and e % 2:
                want = 0
                break
            if pr % 4 == 1:
                want *= e + 1
        s = v.diophantine(x**2 + y**2 - n, [x, y])
        if want == 0:
            assert s.kind == "no_solution"
            continue
        got = [tuple(ints(pt)) for pt in s.points]
        assert len(set(got)) == len(got) == want and all(a * a + b * b == n for a, b in got)
