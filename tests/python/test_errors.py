"""Exception classes and the translation of core errors into them.

The private module `_errors_probe` lives in the same shared object as the
extension; it raises any catalogued error without an engine behind it.
"""
import importlib.machinery
import importlib.util
import re

import pytest

import vantorel
import vantorel.vantorel as ext


def _load_probe():
    loader = importlib.machinery.ExtensionFileLoader("_errors_probe", ext.__file__)
    spec = importlib.util.spec_from_loader("_errors_probe", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


probe = _load_probe()
FAMILIES = probe.families()
FAMILY = {name: i for i, (name, *_rest) in enumerate(FAMILIES)}
# Report slots, in the catalogue's order.
SPECTRUM, ZERO_TEST, EXP_GATE, DECOMPOSITION = range(4)

ORDER = [
    "VectorError", "QuaternionError", "VantorelError", "ConversionError", "DomainError",
    "DiffError", "PoolError", "AssumptionError", "DepthLimitError", "IntegrationError",
    "SeriesError", "LimitError", "MatrixError", "EigenError", "LinearAlgebraError",
    "ModularError", "OdeError", "DaeError", "JitError", "SolverError", "HomotopyError",
    "CudaError", "IoError", "ParseError", "TransformError", "AsymptoticError", "FpsError",
    "FactorError", "ResultantError", "SparseInterpError", "SparseGcdError", "RealRootError",
    "LatticeError", "PslqError", "CadError", "ValidatedError", "SosError", "SumError",
    "ProductError", "HolonomicError", "ProbabilityError", "NumberTheoryError",
    "LinearRecurrenceError", "RsolveError", "DiophantineError", "ParamGroebnerError",
    "BudgetExceededError",
]


def cls(name):
    return getattr(probe, name)


def row(family, index):
    return FAMILIES[FAMILY[family]][4][index]


def check_instance(exc, klass, code, remediation, message):
    assert type(exc) is klass
    assert exc.code == code
    assert exc.remediation == remediation
    assert exc.span is None
    text = f"[{code}] {message}" if remediation is None else f"[{code}] {message}\nRemediation: {remediation}"
    assert exc.args == (text,)
    assert str(exc) == text
    assert list(vars(exc)) == ["code", "remediation", "span"]


@pytest.fixture(autouse=True)
def no_leftover_reports():
    yield
    leftovers = [probe.take_report(slot) for slot in range(4)] + [probe.budget_exceeded()]
    assert leftovers == [None] * 5


# ---- classes -------------------------------------------------------------------------------

def test_classes_in_order_with_their_names_and_bases():
    assert probe.class_names == ORDER
    for name in ORDER:
        klass = cls(name)
        assert klass.__name__ == klass.__qualname__ == "Py" + name
        assert klass.__module__ == "vantorel"
        assert klass.__doc__ is None
        assert issubclass(klass, cls("VantorelError")) and issubclass(klass, ValueError)
        expected_base = {"VantorelError": ValueError, "EigenError": cls("MatrixError"),
                         "LinearAlgebraError": cls("MatrixError")}.get(name, cls("VantorelError"))
        assert klass.__bases__ == (expected_base,)


def test_module_exports_the_same_class_objects():
    exported = [n for n in ORDER if hasattr(ext, n)]
    if not exported:
        pytest.skip("the module body does not add the exception classes yet")
    assert exported == ORDER
    for name in ORDER:
        assert getattr(ext, name) is cls(name) is getattr(vantorel, name)
        assert name in ext.__all__
    names = [n for n in ext.__all__ if n in ORDER]
    assert names[2:] == ORDER[2:]


@pytest.mark.parametrize("name", ["DaeError", "JitError", "CudaError", "ParseError"])
def test_never_raised_classes_can_be_subclassed_and_caught(name):
    sub = type("Mine", (cls(name),), {})
    with pytest.raises(cls("VantorelError")):
        raise sub("x")
    e = cls(name)("text")
    e.extra = 1
    assert e.extra == 1


def test_every_family_raises_one_of_the_module_classes():
    for name, exception, *_ in FAMILIES:
        assert exception == "" or exception in ORDER, name


# ---- one row per variant ----------------------------------------------------------------

def _variant_cases():
    for index, (name, exception, variants, budget_first, rows) in enumerate(FAMILIES):
        if not exception or name == "homotopy continuation":
            continue
        for v in range(variants):
            code, remediation, wraps = rows[v]
            if wraps is None:
                yield pytest.param(index, v, exception, code, remediation, id=code)


@pytest.mark.parametrize("family,variant,exception,code,remediation", list(_variant_cases()))
def test_each_variant_raises_its_code_and_remediation(family, variant, exception, code, remediation):
    exc = probe.family_error(family, variant, "what went wrong")
    check_instance(exc, cls(exception), code, remediation, "what went wrong")


@pytest.mark.parametrize("variant", range(9))
def test_pool_file_errors_from_the_core_type(variant):
    exc, message = probe.pool_file_error(variant)
    code, remediation, _ = row("pool files", variant)
    check_instance(exc, cls("IoError"), code, remediation, message)
    # BadMagic, UnsupportedVersion and Truncated are the only ones with a remediation.
    assert (remediation is not None) == (variant in (1, 2, 3))


def test_codes_are_well_formed():
    for name, _, _, _, rows in FAMILIES:
        for code, remediation, wraps in rows:
            assert wraps is not None or re.fullmatch(r"E-[A-Z]+-\d{3}", code), (name, code)


def test_short_form_and_caught_by_every_base():
    exc = probe.family_error(FAMILY["pool files"], 0, "disk full")
    assert str(exc) == "[E-IO-001] disk full" and exc.remediation is None
    for catcher in (cls("IoError"), cls("VantorelError"), ValueError):
        with pytest.raises(catcher):
            raise exc


def test_caller_class_replaces_the_family_class():
    exc = probe.family_error(FAMILY["budget"], 1, "steps", None, cls("SeriesError"))
    assert type(exc) is cls("SeriesError") and exc.code == "E-BUDGET-002"


def test_a_variant_past_the_table_is_an_internal_fault():
    with pytest.raises(RuntimeError):
        probe.family_error(FAMILY["differentiation"], 4, "x")


# ---- wrapped errors ----------------------------------------------------------------------

def test_cad_wrapped_variants_take_the_inner_row_but_stay_cad_errors():
    for variant, family, inner in [(0, "polynomial conversion", 6), (1, "differentiation", 2),
                                   (2, "resultants", 1), (3, "real roots", 0)]:
        code, remediation, _ = row(family, inner)
        exc = probe.family_error(FAMILY["cylindrical algebraic decomposition"], variant, "inner text", inner)
        check_instance(exc, cls("CadError"), code, remediation, "inner text")
    exc = probe.family_error(FAMILY["cylindrical algebraic decomposition"], 4, "bad formula")
    check_instance(exc, cls("CadError"), "E-LOGIC-001", None, "bad formula")


def test_homotopy_wrapping_a_solver_error_raises_solver_error():
    exc = probe.homotopy(0, "not a polynomial: sin(x)", 0)
    code, remediation, _ = row("equation solving", 0)
    check_instance(exc, cls("SolverError"), code, remediation, "not a polynomial: sin(x)")
    exc = probe.homotopy(2, "singular")
    code, remediation, _ = row("homotopy continuation", 2)
    check_instance(exc, cls("HomotopyError"), "E-HOMOTOPY-003", remediation, "singular")


# ---- budget -------------------------------------------------------------------------------

def test_budget_exceeded_takes_the_pending_stop_once():
    assert probe.budget_exceeded() is None
    for kind in range(5):
        probe.store_budget_trip(kind)
        exc = probe.budget_exceeded()
        code, remediation, _ = row("budget", kind)
        assert type(exc) is cls("BudgetExceededError")
        assert exc.code == code == f"E-BUDGET-00{kind + 1}" and exc.remediation == remediation
        assert probe.budget_exceeded() is None


@pytest.mark.parametrize("family", ["sums of squares", "q-holonomic summation", "multivariate telescoping"])
def test_pending_budget_stop_wins_over_the_family_error_once(family):
    probe.store_budget_trip(1)
    exc = probe.family_error(FAMILY[family], 0, "x")
    assert type(exc) is cls("BudgetExceededError") and exc.code == "E-BUDGET-002"
    exc = probe.family_error(FAMILY[family], 0, "x")
    assert exc.code == row(family, 0)[0]
    assert type(exc) is not cls("BudgetExceededError")


def test_other_families_leave_a_pending_budget_stop_alone():
    probe.store_budget_trip(0)
    assert probe.family_error(FAMILY["sums"], 0, "x").code == "E-SUM-001"
    assert probe.budget_exceeded().code == "E-BUDGET-001"


@pytest.mark.parametrize("message,klass,code,budget_row", [
    ("[[budget]][E-BUDGET-001] wall", "BudgetExceededError", "E-BUDGET-001", 0),
    ("[[budget]][E-BUDGET-002] steps", "BudgetExceededError", "E-BUDGET-002", 1),
    ("[[budget]][E-BUDGET-003] cancelled", "BudgetExceededError", "E-BUDGET-003", 2),
    ("[[budget]][E-BUDGET-004] memory", "BudgetExceededError", "E-BUDGET-004", 3),
    ("[[budget]][E-BUDGET-005] address space", "BudgetExceededError", "E-BUDGET-005", 4),
    ("[[budget]] stop without a code", "BudgetExceededError", "E-INT-001", None),
    ("no rule for f", "IntegrationError", "E-INT-001", None),
])
def test_integration_budget_prefix(message, klass, code, budget_row):
    exc = probe.integration(0, message)
    remediation = row("budget", budget_row)[1] if budget_row is not None else row("integration", 0)[1]
    check_instance(exc, cls(klass), code, remediation, message)


def test_integration_short_form_and_caller_class():
    check_instance(probe.integration(1, "division by zero"), cls("IntegrationError"),
                   "E-INT-002", None, "division by zero")
    exc = probe.integration(0, "[[budget]][E-BUDGET-002] x", cls("IntegrationError"))
    assert type(exc) is cls("IntegrationError") and exc.code == "E-BUDGET-002"


# ---- transforms --------------------------------------------------------------------------

def test_laplace_unilateral_hypothesis_and_fourier_order():
    laplace = FAMILY["Laplace transform"]
    assert probe.family_error(laplace, 1, "unilateral hypothesis refuted: edge at -2").code == "E-TRANSFORM-004"
    assert probe.family_error(laplace, 2, "unilateral hypothesis refuted: x").code == "E-TRANSFORM-003"
    assert probe.family_error(laplace, 0, "no rule").code == "E-TRANSFORM-001"
    assert probe.fourier(True, "convergence hypothesis refuted: a").code == "E-TRANSFORM-012"
    assert probe.fourier(False, "convergence hypothesis refuted: a").code == "E-TRANSFORM-013"
    exc = probe.fourier(False, "no rule")
    assert exc.code == "E-TRANSFORM-011" and type(exc) is cls("TransformError")


# ---- reports -------------------------------------------------------------------------------

def test_singular_matrix_with_a_zero_test_refusal():
    matrices = FAMILY["matrices"]
    probe.leave_report(ZERO_TEST, "cannot decide det = a*d - b*c", 0)
    exc = probe.family_error(matrices, 2, "singular")
    check_instance(exc, cls("MatrixError"), "E-MAT-004", row("zero-test refusal", 0)[1],
                   "cannot decide det = a*d - b*c")
    probe.leave_report(ZERO_TEST, "cannot decide entry", 1)
    exc = probe.family_error(matrices, 2, "singular")
    check_instance(exc, cls("MatrixError"), "E-LINALG-010", row("zero-test refusal", 1)[1],
                   "cannot decide entry")
    assert probe.family_error(matrices, 2, "singular").code == "E-MAT-003"


def test_spectrum_report_is_taken_only_by_its_variant():
    eigen = FAMILY["eigen decomposition"]
    probe.leave_report(SPECTRUM, "eigenvalues failed the check", 0)
    assert probe.family_error(eigen, 4, "no diagonalisation").code == "E-EIGEN-005"
    assert probe.has_report(SPECTRUM)
    exc = probe.family_error(eigen, 3, "no closed form")
    check_instance(exc, cls("EigenError"), "E-EIGEN-008", row("spectrum report", 0)[1],
                   "eigenvalues failed the check")
    assert not probe.has_report(SPECTRUM)
    probe.leave_report(SPECTRUM, "again", 0)
    exc = probe.family_error(FAMILY["linear algebra"], 5, "irreducible factor")
    assert type(exc) is cls("LinearAlgebraError") and exc.code == "E-EIGEN-008"


def test_exp_gate_report_comes_before_the_zero_test():
    linalg = FAMILY["linear algebra"]
    probe.leave_report(ZERO_TEST, "entry undecidable", 1)
    probe.leave_report(EXP_GATE, "no verified similarity transform", 0)
    exc = probe.family_error(linalg, 6, "cannot answer")
    check_instance(exc, cls("LinearAlgebraError"), "E-LINALG-011", row("exp-gate report", 0)[1],
                   "no verified similarity transform")
    exc = probe.family_error(linalg, 6, "cannot answer")
    assert (exc.code, str(exc).splitlines()[0]) == ("E-LINALG-010", "[E-LINALG-010] entry undecidable")
    assert probe.family_error(linalg, 6, "cannot answer").code == "E-LINALG-007"


def test_ideal_refusals():
    ideals = FAMILY["ideals"]
    exc = probe.family_error(ideals, 3, "refused: x^2*y")
    check_instance(exc, cls("VantorelError"), "E-IDEAL-004", row("ideals", 3)[1], "refused: x^2*y")
    probe.leave_report(DECOMPOSITION, "radical not certified", 0)
    assert probe.family_error(ideals, 3, "refused").code == "E-IDEAL-005"
    probe.leave_report(DECOMPOSITION, "primary decomposition not certified", 1)
    exc = probe.family_error(ideals, 3, "refused")
    check_instance(exc, cls("VantorelError"), "E-IDEAL-006", row("decomposition refusal", 1)[1],
                   "primary decomposition not certified")


# ---- the fixed converters ----------------------------------------------------------------

def test_depth_pool_and_base_class_converters():
    exc = probe.depth(3000, 2048)
    check_instance(exc, cls("DepthLimitError"), "E-DEPTH-001", row("nesting depth", 0)[1],
                   "expression nesting depth 3000 exceeds the limit of 2048; recursing over it "
                   "would overflow the stack")
    exc = probe.pool_mismatch()
    assert type(exc) is cls("PoolError")
    assert str(exc) == ("expressions belong to different ExprPool instances; combine only symbols "
                        "and values created from the same pool")
    assert not any(hasattr(exc, a) for a in ("code", "remediation", "span"))
    exc = probe.vantorel_error("E-RESIDUE-001", "pole of order 3", "expand first")
    check_instance(exc, cls("VantorelError"), "E-RESIDUE-001", "expand first", "pole of order 3")


@pytest.mark.parametrize("variant,tag,code", [
    (0, "", "E-EVAL-001"), (4, "", "E-EVAL-005"), (5, "RootSum", "E-EVAL-006"),
    (5, "branch_cut", "E-EVAL-011"), (5, "branch", "E-EVAL-006"),
    (5, "exact_pow_overflow", "E-EVAL-012"), (5, "unrepresentable_exponent", "E-EVAL-012"),
    (6, "", "E-EVAL-007"), (8, "", "E-EVAL-009"), (9, "", "E-EVAL-010"),
])
def test_eval_error_codes(variant, tag, code):
    assert probe.eval_code(variant, tag) == code
