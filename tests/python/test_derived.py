"""DerivedResult: rendering at the boundary, views, and the dict/JSON envelope."""
import json

import pytest

import vantorel
from oracles import surface_probe

probe = surface_probe()
NON_ZERO, POSITIVE, IN_DOMAIN = 0, 1, 2
ENVELOPE_KEYS = ["kind", "schema_version", "steps_schema_version", "value", "verification",
                 "certificate_status", "steps", "has_certificate"]


@pytest.fixture
def pool():
    return vantorel.ExprPool()


def deep(pool, depth):
    x = pool.symbol("x")
    e = x
    for _ in range(depth - 1):
        e = x.pow_expr(e)
    return e


def test_empty_derivation(pool):
    x = pool.symbol("x")
    r = probe.derived(x, [])
    assert r.value == x and isinstance(r.value, vantorel.Expr)
    assert r.derivation == "(no steps)"
    assert r.steps == [] and r.certificate is None
    assert r.verification == {"status": "unverified", "evidence": "none",
                              "externally_verified": False, "artifact_format": None,
                              "side_conditions": [], "method": "derivation_log"}
    assert r.certificate_status == {"certifiable": False, "reason": "withheld_no_derivation",
                                    "blocking_steps": []}
    assert repr(r) == "DerivedResult(value=x)"
    assert r.SCHEMA_VERSION == r.STEPS_SCHEMA_VERSION == vantorel.DerivedResult.SCHEMA_VERSION == 1
    assert vantorel.RESULT_SCHEMA_VERSION == vantorel.STEPS_SCHEMA_VERSION == 1


def test_steps_and_derivation_text(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    r = probe.derived(y, [
        ("add_zero", x + 0, x, []),
        ("r", x, y, [(NON_ZERO, x, 0), (POSITIVE, y, 0), (IN_DOMAIN, x, 4)]),
    ])
    assert r.derivation == ("step 1: add_zero applied to (x + 0) → x\n"
                            "step 2: r applied to x → y  [x ≠ 0]  [y > 0]  [x ∈ NonNegative]")
    assert r.steps == [
        {"rule": "add_zero", "before": "(x + 0)", "after": "x", "side_conditions": []},
        {"rule": "r", "before": "x", "after": "y",
         "side_conditions": ["x ≠ 0", "y > 0", "x ∈ NonNegative"]},
    ]
    assert [list(s) for s in r.steps] == [["rule", "before", "after", "side_conditions"]] * 2
    assert r.steps is not r.steps  # a new list on every access
    assert r.verification["side_conditions"] == ["x ≠ 0", "y > 0", "x ∈ NonNegative"]
    status = r.certificate_status
    assert status["reason"] == "withheld_uncertifiable_step" and not status["certifiable"]
    # x + 0 → x is certifiable; x → y is no equation
    assert status["blocking_steps"] == [{"index": 1, "rule": "r", "before": "x", "after": "y"}]


def test_deep_ids_render_as_placeholders(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    too_deep = deep(pool, 2049)
    r = probe.derived(x, [
        ("a", x, y, [(NON_ZERO, x, 0), (POSITIVE, y, 0)]),
        ("b", y, too_deep, []),
        ("c", too_deep, x, [(NON_ZERO, too_deep, 0)]),
    ])
    placeholder = "<expression too deep to render: depth 2049>"
    assert r.derivation.split("\n") == [
        "step 1: a applied to x → y  [x ≠ 0]  [y > 0]",
        f"step 2: b applied to y → {placeholder}",
        f"step 3: c applied to {placeholder} → x  [{placeholder} ≠ 0]",
    ]
    assert r.steps[1]["after"] == placeholder
    assert r.to_dict()["value"] == "x"
    # a deep value: the envelope and repr refuse, the properties do not
    d = probe.derived(too_deep, [("b", y, too_deep, [])])
    for call in (d.to_dict, d.to_json, lambda: repr(d)):
        with pytest.raises(vantorel.DepthLimitError):
            call()
    assert d.value == too_deep and d.steps and d.verification and d.certificate_status
    assert d.certificate is None and "step 1" in d.derivation


def test_envelope_full_and_compact(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    r = probe.derived(x + y, [("r1", x, y, []), ("r2", y, x + y, [(POSITIVE, y, 0)])])
    full = r.to_dict()
    assert list(full) == ENVELOPE_KEYS
    assert full["kind"] == "vantorel.derived_result"
    assert full["schema_version"] == full["steps_schema_version"] == 1
    assert full["value"] == "(x + y)"
    assert full["verification"] == r.verification
    assert full["certificate_status"] == r.certificate_status
    assert full["steps"] == r.steps and full["has_certificate"] is False
    assert r.to_dict("full") == full == r.to_dict(mode="full")
    compact = r.to_dict("compact")
    assert list(compact) == ENVELOPE_KEYS
    assert list(compact["verification"]) == ["status", "externally_verified"]
    assert list(compact["certificate_status"]) == ["certifiable", "reason"]
    assert compact["steps"] == [{"r": "r1"}, {"r": "r2", "s": ["y > 0"]}]


@pytest.mark.parametrize("mode", ["full", "compact"])
def test_json_is_the_envelope(pool, mode):
    x = pool.symbol("x")
    r = probe.derived(x * 2, [("r", x, x * 2, [(NON_ZERO, x, 0)])])
    text = r.to_json(mode)
    assert text == json.dumps(r.to_dict(mode))
    back = json.loads(text)
    assert back == r.to_dict(mode)
    assert list(back) == ENVELOPE_KEYS


@pytest.mark.parametrize("mode,shown", [
    ("Full", '"Full"'), (" full", '" full"'), ("", '""'),
    ('fu"ll', '"fu\\"ll"'), ("a\\b", '"a\\\\b"'), ("t\tn\nr\r0\0", '"t\\tn\\nr\\r0\\0"'),
    ("\x07", '"\\u{7}"'), ("é", '"é"'),
])
def test_bad_modes(pool, mode, shown):
    r = probe.derived(pool.symbol("x"), [])
    message = f"DerivedResult.to_dict/to_json: mode must be 'full' or 'compact', got {shown}"
    for call in (r.to_dict, r.to_json, probe.parse_mode):
        with pytest.raises(ValueError) as info:
            call(mode)
        assert str(info.value) == message
    with pytest.raises(TypeError, match="^argument 'mode': "):
        r.to_dict(1)


def test_records_decide_the_reason(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    step = [("r", x, y, [])]
    cases = {
        "limit": "withheld_tendsto_shape",
        "gosper": "withheld_gosper_shape",
        "product": "withheld_product_shape",
        "integration": "withheld_integration_shape",
        "definite": "withheld_integration_shape",
    }
    for record, reason in cases.items():
        r = probe.derived(y, step, (record, [x, y, x, y]))
        assert r.certificate_status == {"certifiable": False, "reason": reason, "blocking_steps": []}
        assert r.verification["status"] == "unverified" and r.certificate is None
        assert r.to_dict("compact")["certificate_status"] == {"certifiable": False, "reason": reason}


def test_literal_zero_and_truth(pool):
    x = pool.symbol("x")
    cases = [
        (pool.integer(0), True), (pool.rational(0, 3), True), (pool.float(0.0), True),
        (pool.float(-0.0), True), (pool.float(float("nan")), False), (pool.rational(1, 2), False),
        (x - x, False), (pool.float(1e-300), False), (x, False),
    ]
    for e, zero in cases:
        assert probe.literal_zero(e) is zero
        assert bool(probe.derived(e, [])) is not zero


def test_equality_and_hash(pool):
    x = pool.symbol("x")
    zero = pool.integer(0)
    a, b = probe.derived(x, []), probe.derived(x, [("r", x, x, [])])
    assert a == b and not (a != b)
    assert a == x and x == a and a != x + 1
    z = probe.derived(zero, [])
    assert z != 0 and not (z == 0) and z == zero
    assert probe.derived(vantorel.ExprPool().symbol("x"), []) != a  # same id, other pool
    with pytest.raises(TypeError):
        hash(a)
    with pytest.raises(TypeError):
        a < b
    with pytest.raises(TypeError, match="^No constructor defined$"):
        vantorel.DerivedResult()
    with pytest.raises(AttributeError):
        a.value = x


def test_log_of_a_heavily_shared_expression_renders_a_placeholder():
    # e_{k+1} = sin(e_k) + e_k·e_k shares every level: a few hundred nodes in
    # the pool, far more than 2^60 as printed text. Building the result must
    # not try to print it.
    pool = vantorel.ExprPool()
    x = pool.symbol("x")
    e = x
    for _ in range(60):
        e = vantorel.sin(e) + e * e
    result = vantorel.diff(e, x)
    texts = [t for step in result.steps for t in (step["before"], step["after"])]
    assert any(t.startswith("<expression too large to render:") for t in texts)
    assert any(not t.startswith("<") for t in texts)
    assert "too large to render" in result.derivation


def test_texts_are_the_same_whichever_view_renders_them_first(pool):
    # The log is rendered when a view first needs it; neither the order of
    # the views nor nodes added to the pool in between may change a text.
    x, y = pool.symbol("x"), pool.symbol("y")
    log = [("expand", (x + y) * x, x * x + x * y, [(NON_ZERO, x, 0)]),
           ("r", x * x + x * y, deep(pool, 3000), [(POSITIVE, deep(pool, 3000), 0)])]
    first, second = probe.derived(y, log), probe.derived(y, log)
    texts = (first.derivation, first.steps, first.to_json(), first.verification,
             first.certificate_status)
    for k in range(50):  # the pool grows before the second result renders
        pool.symbol(f"z{k}") * x
    assert (second.to_json(), second.certificate_status, second.verification, second.steps,
            second.derivation) == (texts[2], texts[4], texts[3], texts[1], texts[0])
    assert "<expression too deep to render: depth 3000>" in first.derivation
