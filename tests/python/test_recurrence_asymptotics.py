"""asymptotics_from_recurrence and RecurrenceAsymptotics.

Oracles: exact terms computed here from closed forms (Catalan, Motzkin,
Schröder, Apéry), mpmath at 60 digits for u(N)/(ρ^N·N^α) and its Richardson
extrapolation in 1/N, and SymPy for the exact dominant root and exponent."""
from fractions import Fraction
from math import comb

import mpmath as mp
import pytest
import sympy as sp

import vantorel as vt


@pytest.fixture
def pool():
    return vt.ExprPool()


def catalan(m):
    return comb(2 * m, m) // (m + 1)


def motzkin(m):
    return sum(comb(m, 2 * j) * catalan(j) for j in range(m // 2 + 1))


def schroeder(m):
    # Large Schröder numbers: Σ_k C(m+k, 2k)·Catalan(k).
    return sum(comb(m + k, 2 * k) * catalan(k) for k in range(m + 1))


def apery(m):
    return sum(comb(m, k) ** 2 * comb(m + k, k) ** 2 for k in range(m + 1))


# (name, coefficient lists p_0 … p_J ascending in n, terms, χ as a SymPy polynomial in t)
t = sp.Symbol("t")
SEQUENCES = [
    ("catalan", [[-2, -4], [2, 1]], catalan, t - 4),
    ("motzkin", [[-3, -3], [-5, -2], [4, 1]], motzkin, t**2 - 2 * t - 3),
    ("schroeder", [[0, 1], [-9, -6], [3, 1]], schroeder, t**2 - 6 * t + 1),
    ("apery", [[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]], apery, t**2 - 34 * t + 1),
]


def richardson(values, points):
    """The value at 1/N = 0 of the polynomial in 1/N through the samples (Neville)."""
    h = [mp.mpf(1) / mp.mpf(n) for n in points]
    p = list(values)
    for j in range(1, len(p)):
        for i in range(len(p) - j):
            p[i] = (h[i] * p[i + 1] - h[i + j] * p[i]) / (h[i] - h[i + j])
    return p[0]


@pytest.mark.parametrize("name,coeffs,terms_of,chi", SEQUENCES, ids=[s[0] for s in SEQUENCES])
def test_growth_law_and_fitted_constant_against_mpmath(pool, name, coeffs, terms_of, chi):
    n = pool.symbol("n")
    J = len(coeffs) - 1
    u = [terms_of(m) for m in range(40)]
    # The terms computed here satisfy the recurrence (the oracle checks itself).
    for m in range(40 - J):
        assert sum(sum(c * m**j for j, c in enumerate(p)) * u[m + i] for i, p in enumerate(coeffs)) == 0
    r = vt.asymptotics_from_recurrence(coeffs, n, terms=u[:J])
    assert r.verdict == "single_dominant_root"
    rho = max(sp.Poly(chi, t).all_roots(), key=lambda z: abs(sp.N(z)))
    assert r.growth_rate == pytest.approx(float(rho), rel=1e-14)
    if rho.is_Rational:
        assert str(r.growth_rate_exact) == str(rho)
        assert r.polynomial_exponent_exact is not None
    else:
        assert r.growth_rate_exact is None and r.polynomial_exponent_exact is None
    assert r.polynomial_exponent == pytest.approx(-1.5, abs=1e-12)
    assert r.follows_dominant_root is True
    assert r.connection_constant_converged is True
    # mpmath: u(N)/(ρ^N·N^α) on the same exact terms, extrapolated in 1/N.
    mp.mp.dps = 60
    rho_mp = mp.mpf(str(sp.N(rho, 70)))
    points = [640, 704, 768, 832, 896, 960, 1024]
    values = [mp.mpf(terms_of(N)) / (rho_mp**N * mp.mpf(N) ** mp.mpf(-1.5)) for N in points]
    c_ref = richardson(values, points)
    assert abs(r.connection_constant - float(c_ref)) <= 1e-6 * abs(float(c_ref))
    assert r.leading_term is not None and r.report().leading is not None
    # The fitted constant is a Float in the leading term, never an exact rational.
    head, factors = r.leading_term.node()
    kinds = [f.node()[0] for f in factors]
    assert head == "mul" and "float" in kinds and "rational" not in kinds, kinds
    assert r.max_relative_error is not None and r.max_relative_error < 0.05


VERDICTS = [
    # coeffs, terms, start, verdict, growth rate
    ([[2], [-3], [1]], None, 0, "single_dominant_root", 2.0),
    ([[-1], [-1], [1]], None, 0, "single_dominant_root", 1.618033988749895),
    ([[-1], [0], [1]], None, 0, "equal_modulus_roots", None),
    ([[1], [-2], [1]], None, 0, "repeated_dominant_root", None),
    ([[0, 1], [1]], None, 0, "degenerate_leading_coefficient", None),
    ([[-3, 1], [-1, -1]], [1], 0, "eventually_zero", None),
    # u(n+1) = 0 alone: zero from n = 1 on, with or without terms (it was refused as an unsupported scale).
    ([[0], [1]], None, 0, "eventually_zero", None),
    # χ = t·(t − 2)(t − 3): u(0) = 7 enters no later term, and 1, 2, … is 2^(n−1).
    ([[0], [6], [-5], [1]], [7, 1, 2], 0, "single_dominant_root", 2.0),
    ([[0], [6], [-5], [1]], [7, 1, 2], 3, "single_dominant_root", 2.0),
    # (n − 5)·u(n+1) = 2n·u(n) from u(0) = 1 gives u(1) = … = u(5) = 0, but u(6) is free: the
    # leading coefficient vanishes at n = 5, and the zeros do not make the sequence eventually zero
    ([[0, -2], [-5, 1]], [1], 0, "single_dominant_root", 2.0),
    # n·u(n+1) = 0: every root of χ = t is 0 and the terms vanish from n = 2 on
    # (it was refused as an unsupported exp/log scale).
    ([[0, 0], [0, 1]], None, 0, "eventually_zero", None),
    ([[0], [0], [-6, 1]], [1, 2], 0, "eventually_zero", None),
]


# p_J(n)·u(n + J) = 0 alone: u(m) is free where m < start + J or p_J(m − J) = 0,
# and zero everywhere after the last such m.
@pytest.mark.parametrize("coeffs,start,first_zero", [
    ([[0, 0], [0, 1]], 0, 2),  # 0·u(1) = 0 leaves u(1) free
    ([[0, 0], [0, 1]], 1, 2),
    ([[0, 0], [3, 1]], 0, 1),  # n + 3 has no zero at n ≥ 0
    ([[0], [0], [-6, 1]], 0, 9),
    ([[0], [0], [-6, 1]], 7, 9),
    ([[0], [0], [0], [2]], 4, 7),
])
def test_a_recurrence_of_one_term_is_eventually_zero_from_the_right_index(pool, coeffs, start, first_zero):
    r = vt.asymptotics_from_recurrence(coeffs, pool.symbol("n"), start=start)
    assert r.verdict == "eventually_zero" and r.growth_rate is None
    assert f"zero for every index from {first_zero} on" in r.verdict_reason


@pytest.mark.parametrize("coeffs,terms,start,verdict,rate", VERDICTS)
def test_verdicts(pool, coeffs, terms, start, verdict, rate):
    n = pool.symbol("n")
    r = vt.asymptotics_from_recurrence(coeffs, n, terms=terms, start=start)
    assert r.verdict == verdict
    assert r.growth_rate == (pytest.approx(rate) if rate is not None else None)
    if rate is None:
        assert repr(r) == f'RecurrenceAsymptotics(verdict="{verdict}", no growth law)'
        assert r.polynomial_exponent is None and r.leading_term is None
    assert r.verdict_reason and r.report().rigor == "numerically_consistent"


def constant_recurrence(chi):
    """The coefficient lists of the constant recurrence whose characteristic
    polynomial is chi, scaled to integers."""
    c = sp.Poly(sp.expand(chi), t).all_coeffs()[::-1]
    scale = sp.ilcm(*[sp.fraction(x)[1] for x in c])
    return [[int(x * scale)] for x in c]


@pytest.mark.parametrize("chi,dominant", [
    ((t - 10**7) * (t + 10**7 + 1), -(10**7 + 1)),
    ((t - 2) * (t - sp.Rational(19999999, 10**7)), 2),
    ((t - 2) * (t - sp.Rational(199, 100)), 2),  # the double-precision root finder gives up here
    ((t - 3) * (t**2 + 9 - sp.Rational(1, 10**9)), 3),
    ((t + 3 + sp.Rational(1, 10**9)) * (t**2 + 9), -3 - sp.Rational(1, 10**9)),
    ((t - 2) * (t + 2), None),
    ((t - 2) * (t**2 + 4), None),
    # the rational root 1/2 lies within 1e-6 of the dominant 0.500000675…, which is irrational
    ((2 * t - 1) * (100000000 * t**2 - 60000070 * t + 5000008),
     (60000070 + sp.sqrt(60000070**2 - 4 * 100000000 * 5000008)) / 200000000),
])
def test_roots_of_nearly_equal_modulus_are_told_apart_exactly(pool, chi, dominant):
    # moduli within a relative 1e-6 are not thereby equal: 10^7 and -(10^7 + 1)
    # were reported as sharing the largest modulus
    r = vt.asymptotics_from_recurrence(constant_recurrence(chi), pool.symbol("n"))
    if dominant is None:
        assert r.verdict == "equal_modulus_roots" and r.growth_rate is None
        return
    assert r.verdict == "single_dominant_root", r.verdict_reason
    assert r.growth_rate == pytest.approx(float(dominant), rel=1e-15)
    assert r.growth_rate_exact is None or str(r.growth_rate_exact) == str(dominant)


@pytest.mark.parametrize("chi", [
    (t - 2) * ((t - 2) ** 2 - sp.Rational(1, 10**14)),
    (t - 2) * ((t - 2) ** 2 - sp.Rational(1, 10**10)),
    (t + 1) * ((t - 3) ** 3 - sp.Rational(1, 10**15)),
    (t - 1) * ((t - 1) ** 2 + sp.Rational(1, 10**12)),
])
def test_clustered_roots_are_located_to_double_precision(pool, chi):
    # three simple roots within 1e-5 of each other: the double-precision finder
    # and its Newton polish put the dominant root of the first at 2.00798
    # (it is 2 + 1e-7) and that of the third at 3.000019 (it is 3 + 1e-5)
    r = vt.asymptotics_from_recurrence(constant_recurrence(chi), pool.symbol("n"))
    want = sorted((complex(sp.N(z, 40)) for z in sp.Poly(chi, t).all_roots()), key=lambda z: (-abs(z), -z.imag))
    got = sorted((complex(re, im) for re, im, _, _ in r.roots()), key=lambda z: (-abs(z), -z.imag))
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert abs(g - w) <= 1e-14 * abs(w), (g, w)
    if r.verdict == "single_dominant_root":
        assert r.growth_rate == pytest.approx(want[0].real, rel=1e-15)
    else:
        assert r.verdict == "equal_modulus_roots" and r.growth_rate is None


@pytest.mark.parametrize("gap", [Fraction(1, 10**9), Fraction(1, 10**7), Fraction(1, 10**5), Fraction(1, 10**3),
                                 Fraction(1, 50)])
def test_a_zero_component_next_to_a_close_root_is_not_taken_for_the_dominant_one(pool, gap):
    # u(n) = r^n with r = 2(1 - gap) solves the recurrence with roots 2 and r, and has no
    # component along 2: u(N)/2^N → 0. A fit over N ≤ 1024 saw it "settle" near 1 and
    # emitted u(n) ~ 0.99999·2^n. With constant coefficients the terms decide it exactly.
    r = 2 * (1 - gap)
    chi = sp.expand((t - 2) * (t - sp.Rational(r.numerator, r.denominator)))
    result = vt.asymptotics_from_recurrence(constant_recurrence(chi), pool.symbol("n"),
                                            terms=[1, (r.numerator, r.denominator)])
    assert result.verdict == "single_dominant_root"
    assert str(result.growth_rate_exact) == str(sp.Rational(r.numerator, r.denominator))
    assert result.follows_dominant_root is True
    assert result.connection_constant is None or result.connection_constant == pytest.approx(1, rel=1e-9)


def test_exact_values_singular_indices_and_evidence(pool):
    n = pool.symbol("n")
    r = vt.asymptotics_from_recurrence([[2], [-3], [1]], n)
    assert str(r.growth_rate_exact) == "2" and str(r.polynomial_exponent_exact) == "0"
    assert [(pytest.approx(a, rel=1e-14), b, pytest.approx(c, rel=1e-14), m) for a, b, c, m in r.roots()] == [
        (2.0, 0.0, 2.0, 1), (1.0, 0.0, 1.0, 1)]
    # the root 2 is located exactly, and 2.0 prints as 2
    assert r.growth_rate == 2.0
    assert repr(r) == ('RecurrenceAsymptotics(verdict="single_dominant_root", growth_rate=2, polynomial_exponent=0, '
                       'connection_constant=None [fitted])')
    ev = r.evidence()
    assert list(ev) == ["derived", "fitted", "follows_dominant_root", "max_relative_error"]
    assert list(ev["derived"]) == ["order", "verdict", "growth_rate", "polynomial_exponent", "roots",
                                   "singular_indices"]
    assert ev["fitted"] == {"connection_constant": None, "converged": False, "relative_drift": None,
                            "fitted_at": None, "refit_at": None}
    assert ev["follows_dominant_root"] is None and r.max_relative_error is None
    assert r.report().terms == [] and r.report().leading is None
    # Singular indices of a leading coefficient n − 3, from start 0 and 5.
    assert vt.asymptotics_from_recurrence([[-1, -2], [-3, 1]], n).singular_indices() == [3]
    later = vt.asymptotics_from_recurrence([[-1, -2], [-3, 1]], n, start=5)
    assert later.singular_indices() == [] and later.singular_indices_complete
    # The constant solution of u(n+2) = 3u(n+1) − 2u(n) has no component along ρ = 2: with constant
    # coefficients the terms show that exactly, and its growth rate is 1.
    flat = vt.asymptotics_from_recurrence([[2], [-3], [1]], n, terms=[1, 1])
    assert str(flat.growth_rate_exact) == "1" and flat.follows_dominant_root is True
    # With coefficients in n (roots 2 and 1 again, u = 1 a solution) finitely many terms do not prove
    # it: it is reported as not checked, with the reason.
    flat = vt.asymptotics_from_recurrence([[1, 2], [-2, -3], [1, 1]], n, terms=[1, 1])
    assert flat.follows_dominant_root is None and flat.connection_constant is None
    assert ("assumed", "the sequence's component along the dominant characteristic root is non-zero; Poincaré's "
            "conclusion is only that u(n+1)/u(n) tends to *some* root, and this was not checked — u(N)/(ρ^N·N^α) was "
            "computed from the exact terms up to N = 1024 and did not settle, which a zero component and a slowly "
            "converging non-zero one both produce") in flat.report().hypotheses


def test_no_constant_is_fitted_where_a_later_term_is_free(pool):
    # (n − 3000)·u(n+1) = 2(n − 3000)·u(n): u(n) = 2^n up to n = 3000, but u(3001) is free, so the
    # terms read (N ≤ 1024) fix nothing about the growth; u ~ 1.0·2^n was emitted
    n = pool.symbol("n")
    r = vt.asymptotics_from_recurrence([[6000, -2], [-3000, 1]], n, terms=[1])
    assert r.verdict == "single_dominant_root" and r.growth_rate == 2.0
    assert r.connection_constant is None and r.leading_term is None and r.follows_dominant_root is None
    assert any(status == "assumed" and "u(3001) is not determined by the recurrence and the supplied terms" in text
               for status, text in r.report().hypotheses)
    # supplying the terms through u(3001) fixes the sequence again
    given = [2**m for m in range(3002)]
    later = vt.asymptotics_from_recurrence([[6000, -2], [-3000, 1]], n, terms=given)
    assert later.connection_constant == pytest.approx(1.0, rel=1e-9) and later.leading_term is not None
    # zeros of a leading coefficient with a constant term past the divisor search are still all found:
    # n + 10^12 has none from 0 on, n − 10^12 has one
    B = 10**12
    past = vt.asymptotics_from_recurrence([[-2 * B, -2], [B, 1]], n, terms=[1])
    assert past.singular_indices() == [] and past.singular_indices_complete
    assert past.connection_constant == pytest.approx(1.0, rel=1e-9)
    ahead = vt.asymptotics_from_recurrence([[2 * B, -2], [-B, 1]], n, terms=[1])
    assert ahead.singular_indices() == [B] and ahead.singular_indices_complete
    assert ahead.connection_constant is None


def test_terms_far_below_zero_or_near_the_top_index_are_not_run_forward(pool):
    # the forward run kept every term from start = -2^63 up to n = 1024 and ran out of memory;
    # start = 2^63 - 1 overflowed the fit's last index
    n = pool.symbol("n")
    with vt.context(max_steps=100_000):  # a regression stops on the budget, not on the machine's memory
        for start in (-2**63, -10**6, 2**63 - 1):
            r = vt.asymptotics_from_recurrence([[1], [1]], n, terms=[1], start=start)
            assert r.verdict == "single_dominant_root" and r.connection_constant is None
            assert any(status == "assumed" and f"n = {start}" in text for status, text in r.report().hypotheses)
        # a start within reach still runs
        near = vt.asymptotics_from_recurrence([[-1], [1]], n, terms=[3], start=-5000)
        assert near.connection_constant == pytest.approx(3.0, rel=1e-9)


def test_coefficient_forms_and_refusals(pool):
    n = pool.symbol("n")
    mixed = vt.asymptotics_from_recurrence([n + 1, [0, 0], ["12"]], n)  # an Expr, the zero list, a decimal text
    assert mixed.order == 2
    assert vt.asymptotics_from_recurrence([[0], [0, 1]], n).verdict == "eventually_zero"
    with pytest.raises(vt.AsymptoticError) as info:
        vt.asymptotics_from_recurrence([1 / (n + 1), [1]], n)
    assert info.value.code == "E-ASYMPT-005"
    with pytest.raises(vt.AsymptoticError) as info:
        vt.asymptotics_from_recurrence([[1]], n)
    assert info.value.code == "E-ASYMPT-001"
    with pytest.raises(TypeError, match=r"coeffs\[0\]\[0\] is a float"):
        vt.asymptotics_from_recurrence([[1.0], [1]], n)
    with pytest.raises(TypeError, match=r"terms\[1\] is a float"):
        vt.asymptotics_from_recurrence([[1], [1]], n, terms=[1, 2.5])
    with pytest.raises(ZeroDivisionError, match=r"terms\[0\] has a zero denominator"):
        vt.asymptotics_from_recurrence([[1], [1]], n, terms=[(1, 0)])
    with pytest.raises(TypeError, match=r"^terms\[0\] must be an int or a \(numerator, denominator\) pair, got builtins.list$"):
        vt.asymptotics_from_recurrence([[1], [1]], n, terms=[[1, 2]])
    with pytest.raises(OverflowError, match="x$"):
        vt.asymptotics_from_recurrence([[1], ["x"]], n)
    with pytest.raises(TypeError, match=r"coeffs\[1\] must be an vantorel Expr or a sequence of integers"):
        vt.asymptotics_from_recurrence([[1], "12"], n)
    with pytest.raises(TypeError):
        vt.asymptotics_from_recurrence("12", n)
    with pytest.raises(vt.PoolError):
        vt.asymptotics_from_recurrence([vt.ExprPool().symbol("n"), [1]], n)
    # Fractions as (numerator, denominator) pairs are exact terms.
    half = vt.asymptotics_from_recurrence([[-2, -4], [2, 1]], n, terms=[(1, 2)])
    assert half.connection_constant == pytest.approx(0.5 / float(mp.sqrt(mp.pi)), rel=1e-6)


def test_a_step_budget_stops_the_forward_run(pool):
    n = pool.symbol("n")
    vt.push_budget(max_steps=10)
    try:
        with pytest.raises(vt.BudgetExceededError):
            vt.asymptotics_from_recurrence([[-2, -4], [2, 1]], n, terms=[1])
    finally:
        vt.pop_budget()


def exact_terms(p, u0, u1, last):
    """u(0) … u(last) of p_0(n)·u(n) + p_1(n)·u(n+1) + p_2(n)·u(n+2) = 0, p_i(n) = a_i + b_i·n, as
    (numerator, denominator) pairs: exact rational arithmetic without a gcd at every step."""
    ev = lambda c, m: c[0] + c[1] * m
    num = [u0.numerator * u1.denominator, u1.numerator * u0.denominator]
    den = [u0.denominator * u1.denominator] * 2
    for k in range(2, last + 1):
        m = k - 2
        # den(m+1) = den(m)·p_2(m−1), so u(m) = num(m)·p_2(m−1)/den(m+1).
        prev = ev(p[2], m - 1) if m >= 1 else 1
        num.append(-(ev(p[0], m) * num[m] * prev + ev(p[1], m) * num[m + 1]))
        den.append(den[k - 1] * ev(p[2], m))
    return list(zip(num, den))


def random_order2(rng):
    """p_i = a_i + b_i·n with rational characteristic roots of distinct moduli (ratio at most 9/10), a leading
    coefficient without a zero at n ≥ 0, and |α| ≤ 20."""
    while True:
        b2 = rng.choice([1, 2, 3])
        r1, r2 = (Fraction(rng.randint(-9, 9), rng.randint(1, 3)) for _ in range(2))
        rho, other = (r1, r2) if abs(r1) > abs(r2) else (r2, r1)
        if rho == 0 or abs(other) > Fraction(9, 10) * abs(rho):
            continue
        d = rho.denominator * other.denominator
        b = [int(b2 * rho * other * d), int(-b2 * (rho + other) * d), b2 * d]
        a = [rng.randint(-30, 30) for _ in range(3)]
        if a[2] % b[2] == 0 and -a[2] // b[2] >= 0:
            continue
        alpha = -(a[0] + a[1] * rho + a[2] * rho**2) / (rho * (b[1] + 2 * b[2] * rho))
        if abs(alpha) <= 20:
            return [(a[i], b[i]) for i in range(3)], rho, alpha


def test_generated_order2_family_claims_only_what_the_exact_terms_show(pool):
    # A fit that has not settled by N = 1024 (large |α|, so large corrections in 1/N) is not a proved zero
    # component; a constant reported as converged is the one the exact terms extrapolate to far beyond the
    # fitted indices (N = 3000 … 4000, Richardson in 1/N at 60 digits).
    n = pool.symbol("n")
    rng = __import__("random").Random(7)
    cases = [([(-2, -1), (3, -3), (-1, -2)], Fraction(-1), Fraction(-6), Fraction(2), Fraction(3))]
    while len(cases) < 60:
        p, rho, alpha = random_order2(rng)
        u0, u1 = Fraction(rng.randint(-5, 5)), Fraction(rng.randint(-5, 5))
        cases.append((p, rho, alpha, u0, u1 if (u0, u1) != (0, 0) else Fraction(1)))
    mp.mp.dps = 60
    seen = set()
    for i, (p, rho, alpha, u0, u1) in enumerate(cases):
        u = exact_terms(p, u0, u1, 4000)
        # Every other case starts at n = 1: with ρ < 0 the fitted indices are then odd, and C keeps its sign.
        start = i % 2
        r = vt.asymptotics_from_recurrence([list(c) for c in p], n, terms=u[start:start + 2], start=start)
        assert r.verdict == "single_dominant_root" and r.growth_rate == pytest.approx(float(rho), rel=1e-12)
        assert r.polynomial_exponent == pytest.approx(float(alpha), rel=1e-12, abs=1e-12)
        points = list(range(3000, 4001, 100))
        rho_mp, alpha_mp = mp.mpf(rho.numerator) / rho.denominator, mp.mpf(alpha.numerator) / alpha.denominator
        values = [mp.mpf(u[N][0]) / u[N][1] / (rho_mp**N * mp.mpf(N) ** alpha_mp) for N in points]
        c_ref = richardson(values, points)
        # The oracle converged, so every generated sequence has a non-zero dominant component.
        assert abs(c_ref - richardson(values[::2], points[::2])) <= 1e-4 * abs(c_ref)
        statuses = dict((text.split(";")[0].split(":")[0], flag) for flag, text in r.report().hypotheses)
        assert r.follows_dominant_root is not False, p
        assert "the sequence's component along the dominant characteristic root is zero — it grows more slowly " \
            "than the recurrence's generic solution, so ρ is not its growth rate" not in statuses
        if r.follows_dominant_root is None:
            assert r.connection_constant is None and r.leading_term is None
        if r.connection_constant_converged:
            assert abs(r.connection_constant - float(c_ref)) <= 1e-3 * abs(float(c_ref)), (p, c_ref)
        seen.add((r.follows_dominant_root, r.leading_term is not None))
    # The family reaches both outcomes: constants checked and fits left unsettled.
    assert (True, True) in seen and (None, False) in seen


def test_constant_coefficients_growth_is_the_one_of_the_initial_terms(pool):
    # u(n) = Σ a_i·r_iⁿ with some a_i = 0: the growth rate is the largest |r_i| with a_i ≠ 0, which
    # SymPy's rsolve reads off the closed form; [[6], [-5], [1]] with u = 2ⁿ was reported to grow like 3ⁿ.
    n = pool.symbol("n")
    N = sp.Symbol("n", integer=True)
    y = sp.Function("y")
    rng = __import__("random").Random(29)
    choices = [sp.Integer(k) for k in (-3, -2, 2, 3, 5)] + [sp.Rational(1, 2), sp.Rational(3, 2)]
    cases = [((sp.Integer(2), sp.Integer(3)), (1, 0))]
    while len(cases) < 14:
        roots = tuple(rng.sample(choices, rng.choice([2, 3])))
        a = [rng.choice([0, 0, 1, -2, 3]) for _ in roots]
        if any(a):
            cases.append((roots, tuple(a)))
    for roots, a in cases:
        J = len(roots)
        chi = sp.Poly(sp.prod(t - r for r in roots), t)
        coeffs = constant_recurrence(chi.as_expr())
        u = [sum(ai * r**k for ai, r in zip(a, roots)) for k in range(J)]
        closed = sp.rsolve(sum(sp.Integer(c[0]) * y(N + i) for i, c in enumerate(coeffs)), y(N),
                           {y(k): u[k] for k in range(J)})
        present = {p.base ** sp.diff(p.exp, N) for p in sp.expand(closed).atoms(sp.Pow) if p.exp.has(N)}
        present |= {sp.Integer(1)} if any(not term.has(N) for term in sp.Add.make_args(sp.expand(closed))) else set()
        top = max(abs(b) for b in present)
        leaders = [b for b in present if abs(b) == top]
        r = vt.asymptotics_from_recurrence(coeffs, n, terms=[(sp.fraction(x)[0], sp.fraction(x)[1]) for x in u])
        if len(leaders) > 1:
            assert r.verdict == "equal_modulus_roots", (roots, a, closed)
            continue
        assert r.verdict == "single_dominant_root", (roots, a, closed, r.verdict_reason)
        assert str(r.growth_rate_exact) == str(leaders[0]), (roots, a, closed)
        assert r.follows_dominant_root is True
