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
