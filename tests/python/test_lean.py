"""to_lean and the Lean certificate views of DerivedResult."""
import pytest

import vantorel as v
from oracles import surface_probe

probe = surface_probe()
NON_ZERO, POSITIVE = 0, 1

PLAIN_HEADER = ("import Mathlib.Tactic\n"
                "import Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic\n"
                "import Mathlib.Analysis.SpecialFunctions.Log.Basic\n"
                "import Mathlib.Analysis.SpecialFunctions.Gamma.Basic\n"
                "import Mathlib.Algebra.Order.Group.Abs\n\nopen Real\n\n")


@pytest.fixture
def pool():
    return v.ExprPool()


def sound_file(text):
    assert "sorry" not in text and "admit" not in text
    depth = 0
    for c in text:
        depth += {"(": 1, ")": -1}.get(c, 0)
        assert depth >= 0
    assert depth == 0
    return text


def test_expr_road(pool):
    x = pool.symbol("x")
    assert v.to_lean(x) == ""  # nothing simplified, nothing to certify
    text = v.to_lean(x * 1 + 0)
    assert text.startswith(PLAIN_HEADER) and "-- Step 1: " in sound_file(text)
    assert text == v.to_lean(x * 1 + 0)
    assert v.to_lean(arg=x * 1 + 0) == text


def test_result_road(pool):
    x = pool.symbol("x")
    empty = v.simplify(x)
    assert v.to_lean(empty) == PLAIN_HEADER + (
        "-- No rewrite steps recorded.\nexample : (x : ℝ) = (x : ℝ) :=\n  rfl\n")
    assert empty.certificate is None  # the property needs a step

    d = v.diff(v.sin(x), x)
    text = sound_file(v.to_lean(d))
    assert text.startswith("import Mathlib.Tactic\nimport Mathlib.Analysis.Calculus.Deriv.Basic\n")
    assert "-- Step 2: diff_sin\nexample : deriv (fun (x : ℝ) => Real.sin ((x : ℝ))) x = " in text
    assert d.certificate == text
    assert d.certificate_status == {"certifiable": True, "reason": "emitted", "blocking_steps": []}
    assert d.verification["status"] == "certificate_available"
    assert d.verification["artifact_format"] == "lean4"
    assert d.to_dict()["has_certificate"] is True

    # An integration record decides: the certificate of F' = f, not of the log.
    i = v.integrate(x, x)
    assert "certified via the FTC derivative relation" in v.to_lean(i) and i.certificate == v.to_lean(i)


def test_refusals(pool):
    for bad in (3, "x", None, [pool.symbol("x")]):
        with pytest.raises(TypeError, match=r"^to_lean\(\) expects an Expr or DerivedResult$"):
            v.to_lean(bad)
    with pytest.raises(TypeError):
        v.to_lean()
    x = pool.symbol("x")
    deep = x
    for _ in range(2048):
        deep = x.pow_expr(deep)
    with pytest.raises(v.DepthLimitError):
        v.to_lean(deep)
    with pytest.raises(v.DepthLimitError):
        v.to_lean(probe.derived(x, [("r", x, deep, [])]))
    with pytest.raises(v.DepthLimitError):
        v.to_lean(probe.derived(deep, []))


# π is Real.pi under the file's `open Real`; hne and hx are the proofs' own hypotheses.
@pytest.mark.parametrize("name", ["x y", "a)", "1x", "fun", "b:c", "q=r", "admittance", "π", "hne", "hx"])
def test_names_lean_would_misread_withhold(pool, name):
    s = pool.symbol(name)
    assert v.to_lean(s * 1) == ""
    r = probe.derived(s, [("mul_one", s * 1, s, [])])
    assert r.certificate is None and v.to_lean(r) == ""


def test_blocking_steps_are_exactly_the_uncertifiable_ones(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    r = probe.derived(y, [
        ("mul_one", x * 1, x, []),
        ("int_sin", v.sin(x), -v.cos(x), []),
        ("canonical_order", x * x**-1, pool.integer(1), [(NON_ZERO, x, 0)]),
        ("made_up", x, y, []),  # x = y is refuted at a sample point
    ])
    status = r.certificate_status
    assert status["reason"] == "withheld_uncertifiable_step" and not status["certifiable"]
    assert [b["index"] for b in status["blocking_steps"]] == [1, 3]
    assert status["blocking_steps"][0]["rule"] == "int_sin"
    assert v.to_lean(r) == "" and r.certificate is None

    good = probe.derived(pool.integer(1), [
        ("canonical_order", x * x**-1, pool.integer(1), [(POSITIVE, x, 0), (NON_ZERO, y, 0)])])
    text = sound_file(good.certificate)
    assert "example (x : ℝ) (hne : x ≠ 0) : " in text
    assert text.endswith("  by field_simp [hne]\n  -- Side conditions: x > 0, y ≠ 0\n\n")


def test_an_evaluated_infinite_sum_is_no_equation(pool):
    k = pool.symbol("k")
    r = v.sum_definite(k**-2, k, pool.integer(1), pool.pos_infinity())
    assert r.steps and v.to_lean(r) == "" and r.certificate is None
    assert r.certificate_status["blocking_steps"]


def test_a_stop_is_an_error_not_a_text(pool):
    x = pool.symbol("x")
    e = pool.add([v.sin(x * k) * k for k in range(1, 400)])
    d = v.diff(e, x)
    with pytest.raises(v.BudgetExceededError) as info:
        with v.context(max_steps=50):
            v.to_lean(d)
    assert info.value.code == "E-BUDGET-002"
    with pytest.raises(v.BudgetExceededError):
        with v.context(max_steps=50):
            d.certificate_status


def test_a_variable_named_like_a_hypothesis_withholds_the_proof_that_binds_it(pool):
    # The power-rule proof binds (hx : x ≠ 0): a variable hx would be shadowed.
    for name, ok in (("hx", False), ("hy", True), ("pi_", True)):
        s = pool.symbol(name)
        d = v.diff(s**-1, s)
        assert (d.certificate is not None) is ok, name
        if ok:
            assert f"({name} : ℝ) (hx : {name} ≠ 0)" in sound_file(d.certificate)


# ---- tactics that close their steps by construction -----------------------------------

import random  # noqa: E402
import re  # noqa: E402

import sympy  # noqa: E402

import lean_reader  # noqa: E402

# The catalogue's values as the opaque reader writes the calls.
CATALOGUE = {
    "Real.exp_zero": ("Real.exp", 0, 1), "Real.log_one": ("Real.log", 1, 0), "Real.sin_zero": ("Real.sin", 0, 0),
    "Real.cos_zero": ("Real.cos", 0, 1), "Real.sqrt_one": ("Real.sqrt", 1, 1), "Real.sqrt_zero": ("Real.sqrt", 0, 0),
    "Real.log_zero": ("Real.log", 0, 0), "Real.arctan_zero": ("Real.arctan", 0, 0),
}
SIMP_THEN_RING = re.compile(r"^by simp only \[(.*)\] <;> ring$")


def ring_identity(statement, lemmas=()):
    """The statement holds as a polynomial identity over ℚ in what ring sees
    as atoms (calls and inverses), once the named lemmas' calls are values."""
    lhs, rhs = lean_reader.equation(statement, opaque=True)
    values = {}
    for lemma in lemmas:
        fn, at, value = CATALOGUE[lemma]
        values[lean_reader._OPAQUE[fn](sympy.Integer(at))] = sympy.Integer(value)
    return sympy.expand((lhs - rhs).xreplace(values)) == 0


def certificate_family():
    """Rewrite logs of expressions that fold catalogued calls next to
    polynomial algebra, derivatives and integrals."""
    p = v.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    z = p.integer
    rng = random.Random(31)
    special = [v.exp(z(0)), v.sin(z(0)), v.cos(z(0)), v.log(z(1)), v.sqrt(z(1)), v.atan(z(0))]
    pieces = [x, y, x * y, x**2, z(3), p.rational(1, 2), v.sin(x), v.exp(y), x * x**-1, x + y]
    texts = []
    for _ in range(60):
        e = p.integer(0)
        for _ in range(rng.randrange(2, 5)):
            term = rng.choice(pieces) * rng.choice(special + pieces)
            e = e + (term if rng.random() < 0.7 else term * z(rng.randrange(1, 4)))
        texts.append(v.to_lean(e))
        texts.append(v.to_lean(v.diff(e, x)))
    return [t for t in texts if t]


def test_ring_closes_only_polynomial_identities_in_its_atoms():
    ring_steps = catalogued = 0
    for text in certificate_family():
        for _, _, statement, tactic in lean_reader.steps(text):
            assert "ring_nf" not in tactic
            if statement.startswith("deriv "):
                continue
            if tactic == "by ring":
                ring_steps += 1
                assert ring_identity(statement), statement
            elif m := SIMP_THEN_RING.match(tactic):
                catalogued += 1
                lemmas = [s.strip() for s in m.group(1).split(",")]
                assert not ring_identity(statement), statement  # the lemmas are needed
                assert ring_identity(statement, lemmas), (statement, lemmas)
            else:
                # Any other tactic is a rule's own lemma, never ring alone.
                assert not tactic.endswith("ring") or "rw [" in tactic or "field_simp" in tactic, tactic
    assert ring_steps > 40 and catalogued > 20


SCOPE_NAMES = ["sin", "exp", "cos", "log", "deriv", "Real", "ring", "simp", "HasDerivAt", "step_1", "antiderivative"]


@pytest.mark.parametrize("name", SCOPE_NAMES)
def test_a_variable_named_like_the_files_scope_is_renamed(pool, name):
    s = pool.symbol(name)
    renamed = name + "ᵥ"
    for text in [v.diff(s**3 + 2 * s, s).certificate, v.integrate(v.cos(s) + s**2, s).certificate,
                 v.to_lean(s * 1 + 0)]:
        assert text is not None
        sound_file(text)
        binders = re.findall(r"\((\S+) : ℝ\)", text)
        assert renamed in binders and name not in binders, text
        for _, _, statement, _ in lean_reader.steps(text):
            # The point a derivative is taken at is the variable too.
            if statement.startswith("deriv (fun ("):
                assert re.search(r"\)\) (\S+) = ", statement).group(1) == renamed, statement


def test_indefinite_integral_certificates_end_in_the_result(pool):
    x = pool.symbol("x")
    z = pool.integer
    rng = random.Random(5)

    def atom():
        c = z(rng.randrange(1, 5))
        return rng.choice([x ** rng.randrange(0, 5), v.sin(c * x), v.cos(x + c), v.exp(c * x), 1 / x,
                           1 / (1 + x**2), c * x ** rng.randrange(1, 4)])

    certified = 0
    for _ in range(60):
        f = atom()
        for _ in range(rng.randrange(0, 3)):
            f = f + atom() * z(rng.randrange(1, 4))
        r = v.integrate(f, x)
        text = r.certificate
        if text is None:
            continue
        certified += 1
        sound_file(text)
        X, F, integrand, proof = lean_reader.final_theorem(text)
        sx = sympy.Symbol("x", positive=True)
        assert X == sx
        # The statement is the result: F is the computed antiderivative, the
        # rate is the integrand, and F' = f holds.
        assert sympy.simplify(sympy.diff(F, sx) - integrand) == 0, text
        assert sympy.simplify(integrand - sympy.sympify(str(f).replace("^", "**"), {"x": sx})) == 0
        assert sympy.simplify(F - sympy.sympify(str(r.value).replace("^", "**"), {"x": sx})) == 0
        # The theorem is the file's last word, and cites only steps above it.
        assert text.rstrip().split("\n")[-1].strip() == proof[-1]
        declared = {name for name, _, _, _ in lean_reader.steps(text)}
        cited = set(re.findall(r"step_\d+", " ".join(proof)))
        assert cited and cited <= declared, (cited, declared)
        assert proof[-1].startswith("exact (") and ".differentiableAt.hasDerivAt.congr_deriv" in proof[-1]
    assert certified >= 20


# ---- sums read with Lean's semantics ----------------------------------------------------


def lean_value(e, **at):
    """The value Lean gives e at integer points: x⁻¹ of 0 is 0."""
    e = e.subs({sympy.Symbol(name, positive=True): sympy.Integer(x) for name, x in at.items()})
    e = e.subs({sympy.Symbol(name, integer=True, nonnegative=True): sympy.Integer(x) for name, x in at.items()})
    return e.replace(lean_reader._INVERSE, lambda a: 0 if a == 0 else 1 / a)


def lean_sum_holds(text, uppers):
    """The emitted sum statement, summed term by term with Lean's x / 0 = 0,
    equals its stated value at every upper bound in `uppers`."""
    reader = lean_reader.Reader(lean_reader._statement_lines(text), opaque=True)
    body, k, lo, hi, value = _opaque_over_icc(reader)
    points = [int(hi)] if hi.is_number else uppers
    for n in points:
        total = sum((lean_value(body, k=i) for i in range(int(lo), n + 1)), sympy.Integer(0))
        if sympy.nsimplify(total - lean_value(value, n=n)) != 0:
            return False
    return True


def _opaque_over_icc(r):
    r.take("∑")
    name = r.take()
    k = sympy.Symbol("k", integer=True, nonnegative=True)
    r.symbols[name] = r.symbols["k"] = k
    r.take("∈")
    r.take("Icc")
    lo, hi = r.atom(), r.atom()
    r.take(",")
    body = r.expr()
    r.take("=")
    return body, k, lo, hi, r.expr()


def test_a_pole_on_the_range_withholds_the_sum_certificate(pool):
    k, n, one = pool.symbol("k"), pool.symbol("n"), pool.integer(1)
    # Valid only for n ≤ 3: Lean would sum the terms at k = 4, 5 as 0.
    r = v.sum_definite(1 / ((k - 5) * (k - 4)), k, one, n)
    assert r.certificate is None and r.certificate_status["reason"] == "withheld_gosper_shape"
    # Poles off the range keep the certificate, and it states a true sum.
    for term in (1 / (k * (k + 1)), 1 / ((k + 2) * (k + 3))):
        text = v.sum_definite(term, k, one, n).certificate
        assert text is not None and lean_sum_holds(text, range(0, 12))


def test_emitted_sum_statements_hold_with_leans_division():
    # Random telescoping and polynomial summands over several ranges: every
    # statement emitted is true when Lean sums it term by term, and a range
    # meeting a pole is never certified.
    rng = random.Random(20261230)
    emitted = 0
    for _ in range(80):
        p = v.ExprPool()
        k, n = p.symbol("k"), p.symbol("n")
        a = rng.randint(-7, 2)
        b = a + rng.randint(1, 3)
        c = rng.randint(1, 3)
        term = rng.choice([p.integer(c) / ((k + a) * (k + b)), p.integer(c) * k * k + a * k,
                           p.integer(c) / ((k + a) * (k + a + 1))])
        lo = rng.choice([0, 1, 2])
        hi = rng.choice([n, p.integer(rng.randint(lo, 9))]) if lo <= 1 else p.integer(rng.randint(lo, 9))
        try:
            r = v.sum_definite(term, k, p.integer(lo), hi)
        except v.SumError:
            continue
        if r.certificate is None:
            continue
        emitted += 1
        assert lean_sum_holds(r.certificate, range(0, 12)), r.certificate
    assert emitted >= 10
