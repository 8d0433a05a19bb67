"""The PrimitiveRegistry class: membership, capabilities and coverage reports.

The checks hold for whatever primitives are registered; the ones that name
a primitive run once it exists.
"""
import pytest

import vantorel

KEYS = ["simplify", "diff_forward", "diff_reverse", "numeric_f64", "numeric_ball",
        "lower_llvm", "lean_theorem", "taylor_model"]
HEADER = ("| Primitive | simplify | diff_fwd | diff_rev | numeric_f64 | numeric_ball "
          "| lower_llvm | lean | taylor_model |\n|---|---|---|---|---|---|---|---|---|")


@pytest.fixture(scope="module")
def reg():
    return vantorel.PrimitiveRegistry()


def test_construction_and_repr(reg):
    other = vantorel.PrimitiveRegistry.default_registry()
    assert type(other) is vantorel.PrimitiveRegistry and other is not reg
    n = len(reg.coverage_report())
    assert repr(reg) == f"PrimitiveRegistry({n} primitives)"
    assert other.coverage_report() == reg.coverage_report()
    with pytest.raises(TypeError):
        vantorel.PrimitiveRegistry(1)


def test_membership_and_unknown_names(reg):
    assert not reg.is_registered("Sin")
    assert not reg.is_registered("dirac_delta")
    assert not reg.is_registered("")
    assert reg.capabilities("no_such_function") == {k: False for k in KEYS}
    for entry in reg.coverage_report():
        assert reg.is_registered(entry["name"])
    with pytest.raises(TypeError, match="name"):
        reg.is_registered(3)
    with pytest.raises(TypeError, match="name"):
        reg.capabilities(name=b"sin")
    assert reg.is_registered(name="Sin") is False


# The functions compiled functions lower to native calls.
NATIVE = set("""sin cos exp log sqrt tan abs sinh cosh tanh asin acos atan asinh acosh atanh
    floor ceil round sign""".split())


def test_coverage_report_agrees_with_capabilities(reg):
    report = reg.coverage_report()
    names = [e["name"] for e in report]
    assert names == sorted(names, key=lambda s: s.encode())
    for entry in report:
        assert set(entry) == {"name", *KEYS}
        caps = reg.capabilities(entry["name"])
        assert caps == {k: entry[k] for k in KEYS}
        assert caps["lower_llvm"] is (entry["name"] in NATIVE)


def test_markdown_report(reg):
    report = reg.coverage_report()
    text = reg.coverage_report_markdown()
    lines = text.split("\n")
    assert "\n".join(lines[:2]) == HEADER
    assert len(lines) == 2 + len(report) + (0 if report else 1)
    assert not text.endswith("\n") or not report
    for line, entry in zip(lines[2:], report):
        marks = "".join(f" {'✓' if entry[k] else '✗'} |" for k in KEYS)
        assert line == f"| {entry['name']} |{marks}"


@pytest.mark.skipif(not vantorel.PrimitiveRegistry().is_registered("sin"),
                    reason="the elementary primitives are not registered yet")
def test_sine_capabilities(reg):
    caps = reg.capabilities("sin")
    assert [caps[k] for k in KEYS[:7]] == [False, True, True, True, True, True, True]  # lower_llvm: native code lowers sin
    assert reg.is_registered("diracdelta")
    assert len(reg.coverage_report()) == 50
    assert [e["name"] for e in reg.coverage_report()][:10] == [
        "Chi", "Ci", "Ei", "EllipticE", "EllipticF", "EllipticK", "EllipticPi", "Shi", "Si", "abs"]


def test_taylor_model_capability_comes_from_the_rules(reg):
    # The Taylor-model evaluator is asked on a probe box; functions without
    # a rule answer False.
    for name in ("exp", "log", "sqrt", "abs", "sin", "cos", "tan", "atan", "asinh", "acosh", "atanh", "erf"):
        assert reg.capabilities(name)["taylor_model"], name
    for name in ("floor", "atan2", "EllipticK", "sign"):
        assert not reg.capabilities(name)["taylor_model"], name
