"""sos_decompose, prove_nonneg and PositivityCertificate, end to end.

The oracle of every certificate is the identity itself: its `expression`,
expanded by SymPy, must equal the target (times the Reznick multiplier when
the identity carries one), and `verify()` must agree. Refutations are
checked by substituting the witness point with SymPy."""
import random
import re
import threading

import pytest
import sympy

import vantorel as v
from oracles import from_sympy, to_sympy

X = sympy.symbols("x0:4")
PATTERNS = [(1, 1), (1, 2), (2, 1), (1, 3), (3, 1), (2, 3), (3, 2), (1, 4), (4, 1)]


@pytest.fixture(autouse=True)
def no_pending_cancel():
    v.clear_cancel()
    yield
    v.clear_cancel()


def make_vars(n):
    pool = v.ExprPool()
    syms = {str(s): pool.symbol(str(s)) for s in X[:n]}
    return pool, syms, [syms[str(s)] for s in X[:n]]


def assert_certifies(cert, target, n, constraints=()):
    """The certificate verifies and its right-hand side expands to the target."""
    assert cert.verify() is True
    rhs = sympy.expand(to_sympy(cert.expression, {str(s): s for s in X}))
    p = sympy.expand(target)
    if rhs != p:  # only a Reznick multiplier may stand between them
        N = next(N for N in range(1, 5) if sympy.expand(p * sum(s**2 for s in X[:n]) ** N) == rhs)
        assert f") * (" in cert.identity and N >= 1
    assert cert.kind == ("handelman" if constraints else "sos")
    assert repr(cert).startswith(f"PositivityCertificate(kind={cert.kind}, degree={cert.degree}, ")


def witness_of(err, names):
    """The point of an E-SOS-003 message, as a SymPy substitution."""
    text = str(err).split("p(", 1)[1].split(") = ", 1)[0]
    point = dict(part.split(" = ") for part in text.split(", "))
    return {sympy.Symbol(k): sympy.Rational(point[k]) for k in names if k in point}


def random_monomial(rng, n, deg):
    return sympy.Mul(*[s ** rng.randint(0, deg) for s in X[:n]]) if deg else sympy.Integer(1)


def graded_monomials(n, deg):
    return sorted(sympy.itermonomials(X[:n], deg), key=sympy.default_sort_key)


# ---- edge cases of the drivers ---------------------------------------------------------


def test_constant_targets_and_early_refusals():
    pool, syms, xs = make_vars(1)
    x = xs[0]
    seven = v.sos_decompose(pool.integer(7), [x], basis_degree=13)  # the constant test comes first
    assert (seven.num_squares, seven.degree, seven.log) == (1, 0, ["target is the non-negative constant 7"])
    assert seven.identity == "7 = 7*(1)^2" and seven.claim == "0 <= 7  for all real x0"
    zero = v.sos_decompose(pool.integer(0), [x])
    assert zero.num_squares == 0 and zero.identity == "0 = 0" and zero.verify()

    cases = [
        (lambda: v.sos_decompose(pool.rational(-1, 2), [x]), "E-SOS-003", "the target is the negative constant -1/2"),
        (lambda: v.sos_decompose(x**3, [x]), "E-SOS-003", "p(x0 = -1) = -1 < 0"),
        (lambda: v.sos_decompose(x**3 + 100, [x]), "E-SOS-002", "total degree 3 is odd"),
        (lambda: v.sos_decompose(x**2, [x], basis_degree=13), "E-SOS-004", "basis_degree above 12 is refused"),
        (lambda: v.sos_decompose(x**2, []), "E-SOS-004", "at least one variable is required"),
        (lambda: v.prove_nonneg(x, [x], constraints=[x], level=0), "E-SOS-004", "level must be between 1 and 8"),
        (lambda: v.prove_nonneg(x, [x], constraints=[x], level=9), "E-SOS-004", "level must be between 1 and 8"),
        (lambda: v.prove_nonneg(pool.integer(-1), [x], constraints=[x]), "E-SOS-003",
         "p(x0 = 0) = -1 < 0 at a point satisfying every constraint"),
        (lambda: v.sos_decompose(x * pool.symbol("z"), [x]), "E-SOS-001", "symbol `z` is not among the declared"),
        (lambda: v.sos_decompose(pool.float(2.0) * x**2, [x]), "E-SOS-001", "floating-point coefficients"),
        (lambda: v.sos_decompose(v.sin(x) ** 2, [x]), "E-SOS-001", "node: function application"),
        (lambda: v.prove_nonneg(x, [x], constraints=[x ** pool.rational(1, 2)]), "E-SOS-001",
         "only integer exponents"),
    ]
    for call, code, text in cases:
        with pytest.raises(v.SosError) as info:
            call()
        assert info.value.code == code, text
        assert text in str(info.value)
        assert info.value.remediation


def test_levels_are_ignored_without_constraints_and_arguments_are_checked():
    pool, syms, xs = make_vars(2)
    x, y = xs
    p = x**2 - 2 * x * y + 2 * y**2
    base = v.sos_decompose(p, xs)
    assert_certifies(base, sympy.expand(X[0] ** 2 - 2 * X[0] * X[1] + 2 * X[1] ** 2), 2)
    for kwargs in ({}, {"constraints": None}, {"constraints": []}, {"level": 0}, {"level": 9}):
        assert v.prove_nonneg(p, xs, **kwargs).identity == base.identity
    with pytest.raises(TypeError):
        v.sos_decompose(p, xs, 1)
    with pytest.raises(TypeError):
        v.sos_decompose(p, "xy")
    with pytest.raises(OverflowError):
        v.prove_nonneg(p, xs, constraints=[x], level=-1)
    other = v.ExprPool().symbol("x0")
    with pytest.raises(v.PoolError):
        v.sos_decompose(p, [other])
    with pytest.raises(v.PoolError):
        v.prove_nonneg(p, xs, constraints=[other])


def test_handelman_certificate_of_x_on_x_nonnegative():
    pool, syms, xs = make_vars(1)
    cert = v.prove_nonneg(xs[0], xs, constraints=[xs[0]])
    assert (cert.kind, cert.degree, cert.num_squares) == ("handelman", 2, 1)
    assert cert.identity == "x0 = (x0)*(1)^2"
    assert cert.claim == "0 <= x0  ==>  0 <= x0"
    assert cert.log == ["Handelman search over 3 constraint products up to level 2"]


def test_refusals_say_what_ran():
    pool, syms, xs = make_vars(3)
    x, y, z = xs
    # Positive definite, but neither Gram family is small enough to search:
    # every stage that did not run says so.
    s = x**2 + y**2 + z**2
    with pytest.raises(v.SosError) as info:
        v.sos_decompose(s**6 - 100 * x**4 * y**4 * z**4, xs)
    text = str(info.value)
    assert info.value.code == "E-SOS-002" and "undecided, not a refutation" in text
    assert ("PSD Gram search: NOT SEARCHED — the affine Gram family over this 28-monomial basis has at least 315 "
            "free parameters, above the numeric-search ceiling of 200") in text
    assert "multiplier search: trying σ = (Σxᵢ²)^4, searching the full PSD Gram cone" in text
    assert "multiplier search: N=4 produced no certificate" in text
    assert "not built" not in text

    # Five variables at degree 24: the diagonally dominant programme would
    # have millions of generators; it is refused before anything is built.
    pool, syms, xs = make_vars(0)
    ys = [pool.symbol(f"y{i}") for i in range(5)]
    s = ys[0] ** 2
    for y_ in ys[1:]:
        s = s + y_**2
    with pytest.raises(v.SosError) as info:
        v.sos_decompose(s**12, ys)
    text = str(info.value)
    assert "diagonally dominant search: NOT SEARCHED — the degree-12 basis has 6188 monomials" in text
    assert "multiplier search: N=1 NOT SEARCHED" in text


def test_a_nonnegative_quartic_that_is_no_square_sum_is_left_undecided_early():
    """Choi and Lam's quaternary quartic is non-negative but not a sum of
    squares, and times Σxᵢ² no square sum turns up either: its Gram families
    stay apart from the PSD cone, so the search stops there instead of
    running every reduced family (a minute before)."""
    pool, syms, xs = make_vars(4)
    x, y, z, w = xs
    with pytest.raises(v.SosError) as info:
        v.sos_decompose(x**2 * (x - w) ** 2 + y**2 * (y - w) ** 2 + z**2 * (z - w) ** 2
                        + 2 * x * y * z * (x + y + z - 2 * w), xs)
    text = str(info.value)
    assert info.value.code == "E-SOS-002" and "undecided, not a refutation" in text
    assert text.count("away from the PSD cone (the distance a numeric estimate, the miss proved by an exact "
                      "separating matrix)") >= 2
    assert "kernel" not in text


def test_a_family_that_touches_the_cone_is_searched_not_dropped():
    """(3(x − 1)(x + 2)(x + 3)(2x + 3))² + 1 has Gram families that meet the PSD cone only
    at singular matrices, where the numeric gap test settles as if they were
    apart: a family is dropped only with an exact proof that it misses the
    cone, so this one is searched and certified."""
    pool, syms, xs = make_vars(1)
    (x,) = xs
    target = (36 * X[0]**8 + 396 * X[0]**7 + 1593 * X[0]**6 + 2448 * X[0]**5 - 666 * X[0]**4 - 5832 * X[0]**3
              - 3807 * X[0]**2 + 2916 * X[0] + 2917)
    cert = v.sos_decompose(from_sympy(pool, target, syms), xs)
    assert_certifies(cert, target, 1)


def test_motzkin_is_certified_through_the_multiplier():
    """The Motzkin polynomial is non-negative but not a sum of squares; times
    Σxᵢ² it is, and the PSD stage finds that square sum."""
    m = X[0] ** 4 * X[1] ** 2 + X[0] ** 2 * X[1] ** 4
    for n, target in ((2, m - 3 * X[0] ** 2 * X[1] ** 2 + 1), (3, m - 3 * X[0] ** 2 * X[1] ** 2 * X[2] ** 2 + X[2] ** 6)):
        pool, syms, xs = make_vars(n)
        cert = v.sos_decompose(from_sympy(pool, target, syms), xs)
        assert_certifies(cert, target, n)
        assert ") * (" in cert.identity
        assert cert.log[-1] == "multiplier search succeeded at N=1"
        assert "diagonally dominant search failed; trying the full PSD Gram cone directly" in cert.log
        lean = cert.to_lean()
        assert "theorem vantorel_multiplier_factor" in lean and "nlinarith [hid, hrhs, hs0]" in lean


def psd_family(rng, n, count):
    """Sums of 4–8 squares of random integer quadratic forms in n variables."""
    mons = [m for m in graded_monomials(n, 2) if sympy.Poly(m, *X[:n]).total_degree() == 2]
    for _ in range(count):
        yield sympy.expand(sum(sum(rng.randint(-3, 3) * m for m in rng.sample(mons, rng.randint(2, len(mons)))) ** 2
                               for _ in range(rng.randint(4, 8))))


def cvxopt_feasible(p, n):
    """cvxopt's SDP solver on the Gram family p = zᵀQz, Q ⪰ 0, z the quadratic monomials."""
    cvxopt = pytest.importorskip("cvxopt")
    z = [m for m in graded_monomials(n, 2) if sympy.Poly(m, *X[:n]).total_degree() == 2]
    pairs = [(i, j) for i in range(len(z)) for j in range(i, len(z))]
    rows = {}
    for k, (i, j) in enumerate(pairs):
        rows.setdefault(sympy.Poly(z[i] * z[j], *X[:n]).monoms()[0], []).append((k, 1.0 if i == j else 2.0))
    coeffs = dict(zip(sympy.Poly(p, *X[:n]).monoms(), sympy.Poly(p, *X[:n]).coeffs()))
    keys = sorted(set(rows) | set(coeffs))
    A = cvxopt.matrix(0.0, (len(keys), len(pairs)))
    for r, e in enumerate(keys):
        for k, w in rows.get(e, []):
            A[r, k] = w
    b = cvxopt.matrix([float(coeffs.get(e, 0)) for e in keys])
    m = len(z)
    G = cvxopt.matrix(0.0, (m * m, len(pairs)))
    for k, (i, j) in enumerate(pairs):
        G[i * m + j, k] = G[j * m + i, k] = -1.0
    cvxopt.solvers.options["show_progress"] = False
    c = cvxopt.matrix([1.0 if i == j else 0.0 for i, j in pairs])
    return cvxopt.solvers.sdp(c, Gs=[G], hs=[cvxopt.matrix(0.0, (m, m))], A=A, b=b)["status"] == "optimal"


def test_psd_stage_certifies_squares_beyond_the_dd_cone():
    """Random sums of squares: each is certified (the PSD stage for those whose
    Gram matrices are not diagonally dominant), the certificate expands to the
    target, and a refusal is checked against cvxopt's SDP solver on the same
    Gram family, so a missed certificate fails here."""
    rng = random.Random(11)
    through_psd = missed = 0
    for n, count in ((3, 10), (4, 6)):
        for p in psd_family(rng, n, count):
            pool, syms, xs = make_vars(n)
            try:
                cert = v.sos_decompose(from_sympy(pool, p, syms), xs)
            except v.SosError as err:
                assert err.code == "E-SOS-002", str(err)
                missed += cvxopt_feasible(p, n)
                continue
            assert_certifies(cert, p, n)
            through_psd += "full PSD Gram search succeeded (p is SOS but its Gram matrix is not diagonally dominant)" in cert.log
    assert missed == 0
    assert through_psd >= 8


def test_psd_search_is_deterministic():
    rng = random.Random(3)
    p = next(psd_family(rng, 3, 1))
    pool, syms, xs = make_vars(3)
    first = v.sos_decompose(from_sympy(pool, p, syms), xs)
    again = v.sos_decompose(from_sympy(pool, p, syms), xs)
    assert (first.identity, first.log, first.to_lean()) == (again.identity, again.log, again.to_lean())


# ---- Lean text ---------------------------------------------------------------------------

LEAN_PLAIN = """import Mathlib.Tactic

-- Vantorel positivity certificate (sos, degree 1)
-- 0 <= x^2 + 2*x + 1  for all real x

theorem vantorel_sos_identity (x : ℝ) :
    ((x : ℝ) ^ (2 : ℕ) + (2 : ℝ) * (x : ℝ) + (1 : ℝ)) = (((x : ℝ) + (1 : ℝ)) ^ (2 : ℕ)) := by
  ring

theorem vantorel_nonneg (x : ℝ) :
    (0 : ℝ) ≤ ((x : ℝ) ^ (2 : ℕ) + (2 : ℝ) * (x : ℝ) + (1 : ℝ)) := by
  rw [vantorel_sos_identity]
  positivity
"""


def balanced(text):
    stack, closing = [], {")": "(", "]": "[", "⟩": "⟨"}
    for ch in text:
        if ch in "([⟨":
            stack.append(ch)
        elif ch in closing and (not stack or stack.pop() != closing[ch]):
            return False
    return not stack


def test_lean_text_of_each_body():
    pool = v.ExprPool()
    x, y, z, w = (pool.symbol(n) for n in ("x", "y", "z", "w"))
    plain = v.sos_decompose(x**2 + 2 * x + 1, [x])
    assert plain.to_lean() == LEAN_PLAIN
    motzkin = x**4 * y**2 + x**2 * y**4 - 3 * x**2 * y**2 + 1
    cases = [
        (plain, ["theorem vantorel_sos_identity (x : ℝ) :"]),
        # y occurs nowhere: it is left out of the binders of the plain body.
        (v.sos_decompose(x**2, [x, y]), ["theorem vantorel_sos_identity (x : ℝ) :", "theorem vantorel_nonneg (x : ℝ) :"]),
        (v.sos_decompose(pool.integer(3), [x]), ["theorem vantorel_sos_identity :\n", "theorem vantorel_nonneg :\n"]),
        (v.prove_nonneg(x, [x], constraints=[x]),
         ["theorem vantorel_nonneg (x : ℝ) (hg0 : (0 : ℝ) ≤ ((x : ℝ))) :",
          "  nlinarith [mul_nonneg hg0 (sq_nonneg ((1 : ℝ)))]\n"]),
        (v.prove_nonneg(x * y, [x, y], constraints=[x, y]),
         ["(hg0 : (0 : ℝ) ≤ ((x : ℝ))) (hg1 : (0 : ℝ) ≤ ((y : ℝ))) :",
          "nlinarith [mul_nonneg (mul_nonneg hg0 hg1) (sq_nonneg ((1 : ℝ)))]"]),
        (v.sos_decompose(motzkin, [x, y]),
         ["theorem vantorel_multiplier_factor (x : ℝ) (y : ℝ) :\n    (x ^ 2 + y ^ 2) * (",
          "  · have hs0 : (0 : ℝ) < (x ^ 2 + y ^ 2) := by\n"
          "      rcases not_and_or.mp hz with h0 | hz'\n"
          "      · nlinarith [sq_pos_of_ne_zero h0, sq_nonneg y]\n"
          "      · nlinarith [sq_pos_of_ne_zero hz', sq_nonneg x]\n"
          "    nlinarith [hid, hrhs, hs0]\n"]),
        # Three variables: the second bullet stands alone and the next level follows at eight blanks.
        (v.sos_decompose(x**4 * y**2 + x**2 * y**4 - 3 * x**2 * y**2 * z**2 + z**6, [x, y, z]),
         ["  by_cases hz : x = 0 ∧ y = 0 ∧ z = 0\n  · obtain ⟨h1, h2, h3⟩ := hz\n    subst h1\n",
          "      ·\n        rcases not_and_or.mp hz' with h0 | hz'\n"]),
    ]
    for cert, pieces in cases:
        text = cert.to_lean()
        assert text is not None and text == cert.to_lean()
        assert "sorry" not in text and "admit" not in text and balanced(text)
        assert text.startswith("import Mathlib.Tactic\n\n-- Vantorel positivity certificate (")
        assert f"-- {cert.claim}\n" in text
        for piece in pieces:
            assert piece in text, (piece, text)


# The identifier test (1x, x', x+y), the final "sorry" scan (sorry_x), Lean 4
# keywords, and the words of the text itself (tactics, lemmas, hypotheses, ℝ).
LEAN_REFUSED = ["1x", "x'", "x+y", "sorry_x", "fun", "by", "at", "have", "λ", "theorem", "example", "let", "show",
                "from", "ring", "nlinarith", "positivity", "ℝ", "hz", "h1", "hg0", "sq_nonneg"]


def test_lean_text_refuses_names_that_are_not_usable_identifiers():
    pool = v.ExprPool()
    for name in LEAN_REFUSED:
        s = pool.symbol(name)
        cert = v.sos_decompose(s**2 + 1, [s])
        assert cert.verify() and cert.to_lean() is None, name
    for name in ("x1", "α", "x_y", "_t", "hzz"):
        t = pool.symbol(name)
        assert f"theorem vantorel_sos_identity ({name} : ℝ) :" in v.sos_decompose(t**2 + 1, [t]).to_lean()


# ---- generated families against the identity oracle ------------------------------------


def test_squares_in_the_searched_cone_are_always_certified():
    """Sums of weighted squares of single monomials and of a·mᵢ ± b·mⱼ for the
    searched (a, b): these lie in the cone the programme searches, so a
    certificate must come back."""
    rng = random.Random(20240)
    for trial in range(24):
        n = rng.randint(1, 3)
        deg = rng.randint(1, 2)
        mons = graded_monomials(n, deg)
        p = 0
        for _ in range(rng.randint(1, 4)):
            a, b = rng.choice(PATTERNS)
            mi, mj = rng.sample(mons, 2) if len(mons) > 1 else (mons[0], mons[0])
            weight = sympy.Rational(rng.randint(1, 9), rng.randint(1, 4))
            p += weight * (a * mi + rng.choice([-1, 1]) * b * mj) ** 2
        p = sympy.expand(p + sympy.Rational(rng.randint(0, 3)) * rng.choice(mons) ** 2)
        pool, syms, xs = make_vars(n)
        cert = v.sos_decompose(from_sympy(pool, p, syms), xs)
        assert_certifies(cert, p, n)


def test_random_sums_of_squares_are_certified_or_left_undecided():
    rng = random.Random(7)
    found = 0
    for trial in range(12):
        n = rng.randint(2, 4)
        mons = graded_monomials(n, 1 if n > 2 else rng.randint(1, 2))
        p = 0
        for _ in range(rng.randint(n, n + 4)):
            p += sum(rng.randint(-3, 3) * m for m in rng.sample(mons, min(3, len(mons)))) ** 2
        p = sympy.expand(p)
        pool, syms, xs = make_vars(n)
        try:
            cert = v.sos_decompose(from_sympy(pool, p, syms), xs)
        except v.SosError as err:
            assert err.code == "E-SOS-002", str(err)  # never a refutation of a non-negative p
            continue
        assert_certifies(cert, p, n)
        found += 1
    assert found >= 3  # a regression that finds nothing fails here


def test_targets_negative_somewhere_never_get_a_certificate():
    rng = random.Random(99)
    for trial in range(16):
        n = rng.randint(1, 3)
        mons = graded_monomials(n, rng.randint(1, 2))
        q = sympy.expand(sum(sum(rng.randint(-3, 3) * m for m in rng.sample(mons, 2)) ** 2 for _ in range(3)))
        point = {s: sympy.Rational(rng.randint(-6, 6), rng.randint(1, 3)) for s in X[:n]}
        p = sympy.expand(q - q.subs(point) - sympy.Rational(1, rng.randint(1, 5)))  # p(point) < 0
        pool, syms, xs = make_vars(n)
        with pytest.raises(v.SosError) as info:
            v.sos_decompose(from_sympy(pool, p, syms), xs)
        assert info.value.code in ("E-SOS-002", "E-SOS-003")
        if "negative constant" in str(info.value):
            assert p.is_Number and p < 0
        elif info.value.code == "E-SOS-003":
            w = witness_of(info.value, [str(s) for s in X[:n]])
            value = p.subs(w)
            assert value < 0 and f"= {value} < 0" in str(info.value)


def test_negative_regions_off_the_grid_are_refuted():
    # Σ (qᵢ(x) − qᵢ(x*))² − ε with quadratics qᵢ vanishes at x* = (a/7, b/7,
    # c/7) and is negative only near it, off the witness grid: the Gram
    # searches used to run a minute before saying "undecided".
    rng = random.Random(17)
    mons = graded_monomials(3, 2)
    grid = [0, 1, -1, sympy.Rational(1, 2), sympy.Rational(-1, 2)]
    refuted_off_grid = 0
    for trial in range(6):
        star = {s: sympy.Rational(rng.choice([-20, -11, -6, 6, 9, 15]), 7) for s in X[:3]}
        quads = [sum(rng.randint(-3, 3) * m for m in rng.sample(mons, 3)) for _ in range(2)]
        p = sympy.expand(sum((q - q.subs(star)) ** 2 for q in quads) - sympy.Rational(1, 10**4))
        pool, syms, xs = make_vars(3)
        with pytest.raises(v.SosError) as info:
            v.sos_decompose(from_sympy(pool, p, syms), xs)
        assert info.value.code == "E-SOS-003"
        w = witness_of(info.value, [str(s) for s in X[:3]])
        assert p.subs(w) < 0
        refuted_off_grid += any(w[s] not in grid for s in X[:3])
    assert refuted_off_grid >= 3


def test_handelman_family():
    """p = Σ c_α·Π gᵢ^αᵢ with c_α ≥ 0 over random non-negative products is in
    the cone of its level, so a certificate must come back; subtracting more
    than p's value at a feasible grid point must be refuted there."""
    rng = random.Random(5)
    for trial in range(12):
        n = rng.randint(1, 3)
        xs_ = list(X[:n])
        g = xs_ + [1 - sum(xs_)] + ([2 - xs_[0] + xs_[-1]] if rng.random() < 0.5 else [])
        level = rng.randint(1, 3)
        p = 0
        for _ in range(rng.randint(1, 4)):
            factors = [rng.choice(g) for _ in range(rng.randint(0, level))]
            p += sympy.Rational(rng.randint(1, 7), rng.randint(1, 3)) * sympy.Mul(*factors)
        p = sympy.expand(p)
        pool, syms, xs = make_vars(n)
        gx = [from_sympy(pool, sympy.expand(c), syms) for c in g]
        cert = v.prove_nonneg(from_sympy(pool, p, syms), xs, constraints=gx, level=level)
        assert_certifies(cert, p, n, constraints=g)
        assert cert.degree == level and cert.claim.endswith(f"0 <= {cert.identity.split(' = ')[0]}")

        bad = sympy.expand(p - p.subs({s: 0 for s in xs_}) - 1)  # negative at the origin, which is feasible
        with pytest.raises(v.SosError) as info:
            v.prove_nonneg(from_sympy(pool, bad, syms), xs, constraints=gx, level=level)
        assert info.value.code == "E-SOS-003"
        w = witness_of(info.value, [str(s) for s in xs_])
        assert bad.subs(w) < 0 and all(sympy.sympify(c).subs(w) >= 0 for c in g)


# ---- budgets and cancellation ------------------------------------------------------------


def heavy_target(pool):
    """A sum of squares in two variables whose diagonally dominant programme
    takes hundreds of pivots."""
    x, y = pool.symbol("x"), pool.symbol("y")
    rng = random.Random(3)

    def rp(deg):
        e = pool.integer(0)
        for i in range(deg + 1):
            for j in range(deg + 1 - i):
                e = e + rng.randint(-5, 5) * x**i * y**j
        return e

    return rp(6) ** 2 + rp(6) ** 2 + pool.integer(1), [x, y]


def test_a_step_budget_stops_the_search():
    pool = v.ExprPool()
    p, xs = heavy_target(pool)
    with v.context(max_steps=20):
        with pytest.raises(v.BudgetExceededError) as info:
            v.sos_decompose(p, xs)
    assert info.value.code == "E-BUDGET-002"
    # A stop of an earlier call does not leak into the next one.
    pool2, syms, ys = make_vars(1)
    assert v.sos_decompose(ys[0] ** 2 + 1, ys).verify()


def test_cancel_from_another_thread_stops_the_search():
    pool = v.ExprPool()
    p, xs = heavy_target(pool)
    thread = threading.Thread(target=v.request_cancel)
    thread.start()
    thread.join()
    with pytest.raises(v.BudgetExceededError) as info:
        v.sos_decompose(p, xs)
    assert info.value.code == "E-BUDGET-003"
    v.clear_cancel()


def test_a_negative_point_outside_a_declared_domain_is_no_refutation():
    # The searches read every variable as real: xp ≥ 0 holds on Positive xp
    # and n² − n ≥ 0 on the integers, so their real witnesses refute nothing.
    pool = v.ExprPool()
    xp, n, y = pool.symbol("xp", v.Domain.Positive), pool.symbol("n", v.Domain.Integer), pool.symbol("y")
    for target, vs, constraints in [(xp, [xp], None), (xp**3, [xp], None), (n**2 - n, [n], None),
                                    (xp * y**2 + y, [xp, y], None), (xp, [xp], [xp + 1])]:
        with pytest.raises(v.VantorelError) as info:
            v.prove_nonneg(target, vs, constraints=constraints)
        assert info.value.code == "E-SOS-002" and "not a refutation" in str(info.value), target
    with pytest.raises(v.VantorelError) as info:
        v.sos_decompose(y, [y])
    assert info.value.code == "E-SOS-003"
    # Every refutation names a point inside the domains (seeded family).
    rng = random.Random(31)
    domains = [(v.Domain.Real, lambda q: True), (v.Domain.Positive, lambda q: q > 0),
               (v.Domain.NonNegative, lambda q: q >= 0), (v.Domain.Integer, lambda q: q.q == 1)]
    for _ in range(40):
        ds = [rng.choice(domains) for _ in range(2)]
        xs = [pool.symbol(f"x{k}", d) for k, (d, _) in enumerate(ds)]
        target = sum((rng.randint(-2, 2) * xs[0] ** rng.randint(0, 2) * xs[1] ** rng.randint(0, 2)
                      for _ in range(3)), pool.integer(rng.randint(-1, 1)))
        try:
            v.sos_decompose(target, xs)
        except v.VantorelError as err:
            if err.code != "E-SOS-003" or "p(" not in str(err):
                continue
            point = witness_of(err, [f"x{k}" for k in range(2)])
            for k, (_, inside) in enumerate(ds):
                s = sympy.Symbol(f"x{k}")
                if s in point:
                    assert inside(point[s]), (str(target), str(err))
            assert to_sympy(target, {f"x{k}": sympy.Symbol(f"x{k}") for k in range(2)}).subs(point) < 0
