"""UniPoly, MultiPoly, their factorisations, and factor_univariate_mod_p."""
import pytest

import vantorel as v

E = v.ConversionError if hasattr(v, "ConversionError") else ValueError


@pytest.fixture
def pool():
    return v.ExprPool()


@pytest.fixture
def xy(pool):
    return pool.symbol("x"), pool.symbol("y")


def I(pool, n):
    return pool.integer(n)


# ---- UniPoly ------------------------------------------------------------------------------

def test_from_coefficients_and_accessors(pool, xy):
    x, _ = xy
    p = v.UniPoly.from_coefficients([-1, 0, 1], x)
    assert (p.degree, p.coefficients(), p.leading_coeff, p.is_zero) == (2, [-1, 0, 1], 1, False)
    assert str(p) == "x^2-1" and repr(p) == "UniPoly(x^2-1)"
    z = v.UniPoly.from_coefficients([], x)
    assert (z.degree, z.leading_coeff, z.coefficients(), z.is_zero, str(z)) == (-1, 0, [], True, "0")
    assert v.UniPoly.from_coefficients([1, 0, 0], x).degree == 0
    assert v.UniPoly.from_coefficients([0, 0], x).is_zero
    assert v.UniPoly.from_coefficients([True, I(pool, 2)], x).coefficients() == [1, 2]
    # Keywords work too.
    assert v.UniPoly.from_coefficients(coefficients=[3], var=x).coefficients() == [3]


def test_from_coefficients_errors(pool, xy):
    x, y = xy
    for big in (2 ** 63, -2 ** 63 - 1, 2 ** 70):
        with pytest.raises(OverflowError, match=r"^UniPoly.from_coefficients: coefficient at index 0 is outside "
                                                r"the accepted range -2\*\*63 \.\. 2\*\*63 - 1 \(use MultiPoly"):
            v.UniPoly.from_coefficients([big, 1], x)
    assert v.UniPoly.from_coefficients([2 ** 63 - 1, -2 ** 63], x).coefficients() == [2 ** 63 - 1, -2 ** 63]
    with pytest.raises(TypeError, match="index 0 must be int or integer Expr"):
        v.UniPoly.from_coefficients([1.5], x)
    with pytest.raises(OverflowError, match=r"^UniPoly.from_coefficients: coefficient at index 1 is outside the accepted range"):
        v.UniPoly.from_coefficients([0, I(pool, 2 ** 70)], x)
    with pytest.raises(TypeError, match=r"^UniPoly.from_coefficients: coefficient at index 1 is not an integer expression$"):
        v.UniPoly.from_coefficients([1, y], x)
    with pytest.raises(TypeError, match="^argument 'coefficients': Can't extract `str` to `Vec`$"):
        v.UniPoly.from_coefficients("12", x)
    with pytest.raises(TypeError, match="^argument 'var': "):
        v.UniPoly.from_coefficients([1], 5)
    other = v.ExprPool()
    with pytest.raises(v.PoolError):
        v.UniPoly.from_coefficients([other.integer(1)], x)


def test_exact_big_coefficients(pool, xy):
    x, _ = xy
    p = v.UniPoly.from_coefficients([2 ** 62 + 7, -(2 ** 63), 2 ** 63 - 1], x)
    q = p ** 10
    expected = [0] * 21
    base = [2 ** 62 + 7, -(2 ** 63), 2 ** 63 - 1]
    acc = [1]
    for _ in range(10):
        acc = [sum(acc[i] * base[k - i] for i in range(len(acc)) if 0 <= k - i < 3) for k in range(len(acc) + 2)]
    expected = acc
    assert q.coefficients() == expected
    assert q.leading_coeff == (2 ** 63 - 1) ** 10
    # Beyond the interpreter's limit on decimal digits, still exact.
    big = v.UniPoly.from_coefficients([7, 1], x) ** 6000
    assert big.coefficients()[0] == 7 ** 6000


def test_from_symbolic_and_errors(pool, xy):
    x, y = xy
    e = pool.add([pool.mul([I(pool, 3), x ** 2]), pool.mul([I(pool, -1), x]), I(pool, 5)])
    assert v.UniPoly.from_symbolic(e, x).coefficients() == [5, -1, 3]
    assert str(v.UniPoly.from_symbolic(pool.add([y, I(pool, 1)]), y)) == "x+1"  # always written in x
    cases = [
        (pool.add([x, y]), "E-POLY-001", "unexpected free symbol 'y' in polynomial expression"),
        (x ** -1, "E-POLY-003", "negative exponent yields a rational function, not a polynomial"),
        (x ** (2 ** 32), "E-POLY-004", "exponent exceeds u32::MAX"),
        (x.pow_expr(y), "E-POLY-005", "exponent is not a constant integer"),
        (pool.func("sin", [x]), "E-POLY-006", "function 'sin' cannot appear in a polynomial"),
    ]
    for expr, code, message in cases:
        with pytest.raises(v.ConversionError) as info:
            v.UniPoly.from_symbolic(expr, x)
        assert info.value.code == code
        assert str(info.value).startswith(f"[{code}] {message}")
    # A huge dense degree is refused before anything is allocated.
    with pytest.raises(v.ConversionError) as info:
        v.UniPoly.from_symbolic(x ** (2 ** 32 - 1), x)
    assert info.value.code == "E-POLY-004"
    # A power refused for the size of its expansion says so, not that an
    # exponent left 32 bits (its exponents here are 150).
    wide = pool.add([pool.mul([I(pool, 10 ** 300), x]), y, I(pool, 3)]) ** 150
    with pytest.raises(v.ConversionError) as info:
        v.MultiPoly.from_symbolic(wide, [x, y])
    assert info.value.code == "E-POLY-004"
    assert "size cap" in str(info.value) and "u32::MAX" not in str(info.value).split("Remediation")[0]
    other = v.ExprPool()
    with pytest.raises(v.PoolError):
        v.UniPoly.from_symbolic(x, other.symbol("x"))
    with pytest.raises(TypeError, match="^argument 'var': "):
        v.UniPoly.from_symbolic(x, 1)


def test_rational_coefficients_when_the_pool_builds_them(pool, xy):
    x, _ = xy
    try:
        half = pool.rational(1, 2)
    except NotImplementedError:
        pytest.skip("ExprPool.rational has not landed")
    with pytest.raises(v.ConversionError) as info:
        v.UniPoly.from_symbolic(pool.mul([half, x]), x)
    assert info.value.code == "E-POLY-002"


def test_depth_guard(pool, xy):
    x, _ = xy
    deep = x
    for _ in range(3000):
        deep = deep ** 1
    with pytest.raises(v.DepthLimitError):
        v.UniPoly.from_symbolic(deep, x)
    with pytest.raises(v.DepthLimitError):
        v.MultiPoly.from_symbolic(deep)


def test_unipoly_operators(pool, xy):
    x, y = xy
    P = lambda c, var=x: v.UniPoly.from_coefficients(c, var)
    a, b = P([1, 2, 3, 4, 5]), P([-1, 0, 3])
    assert (a + b).coefficients() == [0, 2, 6, 4, 5]
    assert (a - a).is_zero
    assert (b * b).coefficients() == [1, 0, -6, 0, 9]
    q, r = a // b, a % b
    assert r.degree < b.degree
    # lc(b)^d · a = q·b + r for FLINT's d ≤ deg a - deg b + 1.
    assert any((q * b + r).coefficients() == (P([3 ** d]) * a).coefficients() for d in range(4))
    # Over a monic divisor the pseudo-division is the division over Q.
    assert (P([-1, 0, 1]) // P([-1, 1])).coefficients() == [1, 1]
    assert (P([1, 1]) ** 0).coefficients() == [1]
    assert pow(P([1, 1]), 3, 99).coefficients() == [1, 3, 3, 1]
    assert P([-2, -2]).gcd(P([4, 4])).coefficients() == [2, 2]
    assert P([]).gcd(P([])).is_zero
    ya = P([0, 1], y)
    for op, message in [(lambda: a + ya, "UniPoly arithmetic requires both operands to share the same variable"),
                        (lambda: a * ya, "UniPoly arithmetic requires both operands to share the same variable"),
                        (lambda: a % ya, "%: variable mismatch"), (lambda: a // ya, "//: variable mismatch"),
                        (lambda: a.gcd(ya), "gcd: variable mismatch")]:
        with pytest.raises(ValueError, match=f"^{message}$"):
            op()
    for bad in (lambda: a + 1, lambda: 1 + a, lambda: a ** -1, lambda: a ** 2 ** 32, lambda: a ** 1.5):
        with pytest.raises(TypeError):
            bad()
    with pytest.raises(TypeError, match="^argument 'other': "):
        a.gcd(1)


def test_guards_against_process_aborts(pool, xy):
    x, _ = xy
    a, zero = v.UniPoly.from_coefficients([1, 1], x), v.UniPoly.from_coefficients([], x)
    with pytest.raises(ZeroDivisionError):
        a % zero
    with pytest.raises(ZeroDivisionError):
        a // zero
    with pytest.raises(ZeroDivisionError):
        zero // zero
    with pytest.raises(ValueError, match="dense size limit"):
        a ** (2 ** 32 - 1)
    with pytest.raises(v.FactorError) as info:
        zero.factor_z()
    assert info.value.code == "E-POLY-008"
    assert "cannot factor the zero polynomial" in str(info.value)


def test_unipoly_factorisation_results(pool, xy):
    x, _ = xy
    f = v.UniPoly.from_coefficients([-4, -6], x).factor_z()
    assert isinstance(f, v.UniPolyFactorization)
    assert f.unit == "-2"
    [(g, e)] = f.factor_list()
    assert (g.coefficients(), e) == ([2, 3], 1)
    assert f.verification == {"status": "exactly_verified", "evidence": "factor_product",
                              "method": "in_kernel_exact_reconstruction", "lean_checked": False}
    assert type(f).verification.__doc__ == "Exact in-kernel reconstruction evidence for this factorization."
    g = v.UniPoly.from_coefficients([1, 2, 1], x).factor_z()
    assert g.unit == "1" and [(h.coefficients(), e) for h, e in g.factor_list()] == [([1, 1], 2)]
    with pytest.raises(TypeError, match="^No constructor defined$"):
        v.UniPolyFactorization()


# ---- factor_univariate_mod_p ----------------------------------------------------------------

def test_factor_mod_p():
    f = v.factor_univariate_mod_p([1, 0, 1], 2)
    assert isinstance(f, v.UniPolyFactorModP)
    assert f.modulus == 2 and f.factor_list() == [([1, 1], 2)]
    assert v.factor_univariate_mod_p([-1], 5).factor_list() == []
    assert v.factor_univariate_mod_p([2, 2], 5).factor_list() == [([1, 1], 1)]
    assert v.factor_univariate_mod_p(coeffs=[-1, 1], modulus=5).factor_list() == [([4, 1], 1)]
    big = 2 ** 64 - 59  # the largest prime below 2^64
    assert v.factor_univariate_mod_p([-(2 ** 63), 2 ** 63 - 1], big).modulus == big
    for m in (0, 1):
        with pytest.raises(v.FactorError) as info:
            v.factor_univariate_mod_p([1, 1], m)
        assert info.value.code == "E-POLY-009"
        assert "modulus must be at least 2" in str(info.value)
    # Values outside 64 bits are refused with what to do, not an untyped overflow.
    for modulus in (-1, 2 ** 64):
        with pytest.raises(ValueError, match="the modulus must be a prime below 2\\*\\*64"):
            v.factor_univariate_mod_p([1], modulus)
    with pytest.raises(ValueError, match="coefficient 0 does not fit in 64 bits"):
        v.factor_univariate_mod_p([2 ** 63], 5)
    with pytest.raises(TypeError, match="^argument 'coeffs': "):
        v.factor_univariate_mod_p([1.5], 5)
    with pytest.raises(TypeError, match="^argument 'coeffs': Can't extract `str` to `Vec`$"):
        v.factor_univariate_mod_p("11", 5)
    # A composite modulus would abort the process inside FLINT: refused first.
    with pytest.raises(ValueError, match="must be prime"):
        v.factor_univariate_mod_p([1, 0, 1], 6)


@pytest.mark.parametrize("coeffs,modulus", [([], 7), ([0], 7), ([5, 10], 5), ([0, 0, 5], 5), ([3, -6, 9], 3)])
def test_factor_mod_p_of_a_polynomial_that_vanishes_modulo_p(coeffs, modulus):
    # No factors at all is the answer for a non-zero constant; the zero
    # polynomial has no factorisation.
    with pytest.raises(v.FactorError, match="cannot factor the zero polynomial"):
        v.factor_univariate_mod_p(coeffs, modulus)


# ---- MultiPoly ----------------------------------------------------------------------------

def test_multipoly_variables_and_text(pool, xy):
    x, y = xy
    e = pool.add([pool.mul([x, y]), I(pool, 1)])
    a = v.MultiPoly.from_symbolic(e)
    b = v.MultiPoly.from_symbolic(e, [y, x])
    assert str(a) == "1 + xy" and repr(a) == "MultiPoly(1 + x0x1)"
    assert str(b) == "1 + yx"
    with pytest.raises(ValueError, match="^MultiPoly arithmetic requires matching variable lists$"):
        a + b
    c = v.MultiPoly.from_symbolic(pool.add([pool.mul([I(pool, 3), x ** 2, y]), I(pool, -1)]))
    assert str(c) == "-1 + 3x^2y"
    assert c.total_degree == 3 and not c.is_zero
    z = v.MultiPoly.from_symbolic(pool.add([x, pool.mul([I(pool, -1), x])]), [x])
    assert z.is_zero and str(z) == "0" and z.total_degree == 0 and z.integer_content() == "0"
    assert v.MultiPoly.from_symbolic(I(pool, 5), []).total_degree == 0
    with pytest.raises(TypeError, match="^argument 'vars': "):
        v.MultiPoly.from_symbolic(e, "xy")
    with pytest.raises(TypeError, match="^argument 'vars': "):
        v.MultiPoly.from_symbolic(e, [1])
    other = v.ExprPool()
    with pytest.raises(v.PoolError):
        v.MultiPoly.from_symbolic(e, [other.symbol("x")])


def test_multipoly_conversion_errors(pool, xy):
    x, y = xy
    for expr, vars_, code in [(pool.add([x, y]), [x], "E-POLY-001"),
                              (x ** -1, [x], "E-POLY-003"),
                              (pool.func("sin", [x]), [x], "E-POLY-006")]:
        with pytest.raises(v.ConversionError) as info:
            v.MultiPoly.from_symbolic(expr, vars_)
        assert info.value.code == code


def test_multipoly_arithmetic_content_and_gcd(pool, xy):
    x, y = xy
    M = lambda e, vs=None: v.MultiPoly.from_symbolic(e, vs)
    a, b = M(pool.add([x, y])), M(pool.add([x, pool.mul([I(pool, -1), y])]))
    assert str(a * b) == "-y^2 + x^2" and str(a + b) == "2x" and str(a - b) == "2y"
    r = M(pool.add([pool.mul([I(pool, -6), x]), I(pool, -4)]), [x])
    assert r.integer_content() == "2" and str(r.primitive_part()) == "-2 - 3x"
    assert M(pool.add([pool.mul([I(pool, 6), x]), I(pool, 4)]), [x]).integer_content() == "2"
    g = M(pool.mul([I(pool, -2), pool.add([x, y])])).gcd(M(pool.mul([I(pool, 4), pool.add([x, y]), y])))
    assert str(g) == "2y + 2x"
    zero = M(I(pool, 0), [x, y])
    with pytest.raises(ValueError, match="^gcd: incompatible variable lists or zero polynomial$"):
        a.gcd(zero)
    with pytest.raises(ValueError, match="^gcd: incompatible variable lists or zero polynomial$"):
        a.gcd(M(pool.add([x, y]), [y, x]))
    for bad in (lambda: a + 1, lambda: a * x):
        with pytest.raises(TypeError):
            bad()
    # Exponent sums that leave 32 bits are an error, never a wrap-around.
    big = M(x ** (2 ** 32 - 1), [x])
    with pytest.raises(v.ConversionError) as info:
        big * M(x, [x])
    assert info.value.code == "E-POLY-004"
    assert (a == a) and not (a == M(pool.add([x, y])))  # identity equality


def test_multipoly_factorisation(pool, xy):
    x, y = xy
    f = v.MultiPoly.from_symbolic(pool.add([pool.mul([I(pool, 6), x ** 2]), I(pool, -6)]))
    r = f.factor_z()
    assert isinstance(r, v.MultiPolyFactorization)
    assert r.unit == "6"
    assert sorted((str(g), e) for g, e in r.factor_list()) == [("-1 + x0", 1), ("1 + x0", 1)]
    assert r.verification["status"] == "exactly_verified"
    with pytest.raises(v.FactorError):
        v.MultiPoly.from_symbolic(I(pool, 0), [x]).factor_z()
    # FLINT would try to expand these densely and abort the process: refused.
    huge = v.MultiPoly.from_symbolic(pool.add([x ** (2 ** 32 - 1), I(pool, -1)]), [x])
    cube = v.MultiPoly.from_symbolic(pool.add([x ** 3, I(pool, -1)]), [x])
    with pytest.raises(ValueError, match="beyond what FLINT can expand densely"):
        huge.gcd(cube)
    with pytest.raises(ValueError, match="beyond what FLINT can expand densely"):
        huge.factor_z()
    c = v.MultiPoly.from_symbolic(I(pool, -7), [x]).factor_z()
    assert c.unit == "-7" and c.factor_list() == []
