"""The member tables of the 61 classes: every member present, the counts whole."""
import inspect

import pytest

import vantorel

CLASSES = [getattr(vantorel, n) for n in vantorel.__all__
           if isinstance(getattr(vantorel, n), type) and not issubclass(getattr(vantorel, n), BaseException)]

# Python operations and the interpreter slot that serves them.
SLOTS = {"__repr__": "repr", "__str__": "str", "__neg__": "negative", "__int__": "int",
         "__iter__": "iter", "__add__": "add", "__sub__": "subtract", "__mul__": "multiply",
         "__truediv__": "true_divide", "__floordiv__": "floor_divide", "__mod__": "remainder",
         "__matmul__": "matrix_multiply", "__getitem__": "subscript", "__pow__": "power",
         "__call__": "call", "__eq__": "richcompare", "__bool__": "truth", "__len__": "length"}


def members(cls):
    out = {"methods": [], "static": [], "properties": [], "attributes": [], "slots": []}
    for name, value in cls.__dict__.items():
        kind = type(value).__name__
        if kind == "method_descriptor" and (not name.startswith("__") or name in ("__enter__", "__exit__")):
            out["methods"].append((name, value.__text_signature__))
        elif kind == "staticmethod":
            out["static"].append((name, value.__func__.__text_signature__))
        elif kind == "getset_descriptor":
            out["properties"].append(name)
        elif name in SLOTS:
            out["slots"].append(SLOTS[name])
        elif not name.startswith("__"):
            out["attributes"].append(name)
    if cls.__dict__.get("__hash__") is not None:
        out["slots"].append("hash")
    return out


def test_totals():
    assert len(CLASSES) == 61
    all_members = [members(c) for c in CLASSES]
    methods = [m for ms in all_members for m in ms["methods"]]
    static = [m for ms in all_members for m in ms["static"]]
    assert len(methods) == 231
    assert sum(sig == "($self)" for _, sig in methods) == 135
    assert len(static) == 34 and sum(sig == "()" for _, sig in static) == 8
    assert sum(len(ms["properties"]) for ms in all_members) == 215  # with OdeTrajectory.n_evaluations and QZeilbergerCertificate.boundary_valid_from
    assert sum(len(ms["attributes"]) for ms in all_members) == 8
    # slot entries: the slots above, 13 constructors, and Domain's repr given by both tables
    constructible = sum(c.__text_signature__ is not None for c in CLASSES)
    assert constructible == 13
    assert sum(len(ms["slots"]) for ms in all_members) + constructible + 1 == 125


@pytest.mark.parametrize("name,expected", [
    ("Expr", {"methods": {"display_latex", "display_unicode", "pow_expr", "node_tag", "node"},
              "slots": {"hash", "repr", "str", "negative", "add", "subtract", "multiply",
                        "true_divide", "power", "richcompare"}}),
    ("DerivedResult", {"methods": {"to_dict", "to_json"},
                       "properties": {"value", "derivation", "steps", "certificate",
                                      "certificate_status", "verification"},
                       "attributes": {"SCHEMA_VERSION", "STEPS_SCHEMA_VERSION"},
                       "slots": {"repr", "truth", "richcompare"}}),
    ("Domain", {"attributes": {"Real", "Complex", "Integer", "Positive", "NonNegative", "NonZero"},
                "slots": {"repr", "int", "richcompare", "str"}}),
    ("Quaternion", {"static": {"identity", "from_axis_angle", "from_rotation_matrix"},
                    "properties": {"w", "x", "y", "z"},
                    "slots": {"negative", "repr", "add", "subtract", "multiply", "richcompare"}}),
    ("GroebnerBasis", {"slots": {"length", "subscript", "iter", "repr"}}),
    ("CompiledFn", {"properties": {"n_inputs"}, "slots": {"call", "repr"}}),
    ("BoundsSupport", {"methods": {"as_dict"}, "slots": {"truth", "repr"}}),
    ("RewriteRule", {"methods": set(), "static": set(), "properties": set(), "slots": set()}),
])
def test_class_tables(name, expected):
    got = members(getattr(vantorel, name))
    for key, want in expected.items():
        names = {m[0] if isinstance(m, tuple) else m for m in got[key]}
        assert names == want, key


def test_expr_pool_table():
    got = dict(members(vantorel.ExprPool)["methods"])
    assert len(got) == 26
    assert got["symbol"] == "($self, name, domain=None, commutative=None)"
    assert got["__exit__"] == "($self, _exc_type, _exc_val, _exc_tb)"
    assert dict(members(vantorel.ExprPool)["static"]) == {"load_from": "(path)"}
    for bare in ("__enter__", "__exit__", "integer", "float", "lt", "pred_and", "pred_true"):
        doc = getattr(vantorel.ExprPool, bare).__doc__
        assert doc is None or doc.strip() == ""


def test_pending_members_refuse_honestly():
    # No module function is pending any more: the last one built checks its
    # arguments like every other.
    with pytest.raises(TypeError, match="argument 'pool'"):
        vantorel.cyclotomic_polynomial(None, None)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'alpha'"):
        vantorel.Fps.binomial_series()  # the binder refuses before any implementation
    sig = inspect.signature(vantorel.Distribution.entropy)
    assert list(sig.parameters) == ["self", "base"] and sig.parameters["base"].default is None


@pytest.mark.parametrize("name", ["Domain", "DerivedResult", "Quaternion"])
def test_comparison_without_hash_is_unhashable(name):
    assert getattr(vantorel, name).__hash__ is None
