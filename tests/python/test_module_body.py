"""The module body: the names `import vantorel` adds, in order, and the
module-information functions."""
import subprocess
import sys
import textwrap

import pytest

import vantorel

EXPECTED_ALL = [
    'version', '_derived_result_context_simplify', 'simplify', 'simplify_egraph',
    'simplify_egraph_with', 'EgraphConfig', 'simplify_with', 'simplify_expanded',
    'simplify_trig', 'simplify_trig_normal_form', 'simplify_log_exp', 'evaluate', 'diff',
    'diff_forward', 'integrate', 'integrate_definite', 'ParallelRischResult',
    'integrate_parallel_risch', 'apart', 'residue', 'series', 'limit', 'sum_indefinite',
    'sum_definite', 'product_indefinite', 'product_definite',
    'solve_linear_recurrence_homogeneous', 'rsolve', 'verify_wz_pair', 'AsymptoticReport',
    'PuiseuxExpansion', 'Coordinates', 'Quaternion', 'VectorError', 'QuaternionError',
    'gradient', 'divergence', 'curl', 'laplacian', 'vector_laplacian', 'dot', 'cross', 'norm',
    'euler_maclaurin', 'coefficient_asymptotics', 'ZeilbergerCertificate', 'zeilberger',
    'QZeilbergerCertificate', 'QRootOfUnitySpecialization', 'q_zeilberger',
    'cyclotomic_polynomial', 'Telescoping2dCertificate', 'telescope2d',
    'TelescopingMdCertificate', 'telescope_md', 'ModularRecurrence', 'ModularEvaluation',
    'binomial_mod', 'RecurrenceAsymptotics', 'asymptotics_from_recurrence', 'match_pattern',
    'make_rule', 'subs', 'sin', 'cos', 'exp', 'log', 'sqrt', 'conjugate', 're', 'im', 'arg',
    'tan', 'sinh', 'cosh', 'tanh', 'asin', 'acos', 'atan', 'asinh', 'acosh', 'atanh', 'erf',
    'erfc', 'exp_integral_ei', 'log_integral', 'sin_integral', 'cos_integral', 'sinh_integral',
    'cosh_integral', 'abs', 'sign', 'floor', 'ceil', 'round', 'gamma', 'lambert_w', 'digamma',
    'bessel_j0', 'bessel_j1', 'trigamma', 'fresnels', 'fresnelc', 'dilog', 'heaviside',
    'dirac_delta', 'dsolve', 'dsolve_system', 'laplace_transform', 'inverse_laplace_transform',
    'fourier_transform', 'inverse_fourier_transform', 'z_transform', 'inverse_z_transform',
    'transform_side_conditions', 'apart_side_conditions', 'multilimit', 'asymptotic_expand',
    'puiseux_series', 'Normal', 'LogNormal', 'Uniform', 'Exponential', 'Gamma', 'Beta',
    'Bernoulli', 'Binomial', 'Poisson', 'prob_side_conditions', 'expectation',
    'expectation_affine', 'variance_affine_independent', 'Distribution', 'kl_divergence',
    'cross_entropy', 'mutual_information_independent', 'series_solve', 'Fps', 'atan2', 'min',
    'max', 'elliptic_k', 'elliptic_e', 'elliptic_f', 'elliptic_pi', 'Domain', 'ExprPool',
    'Expr', 'EvaluationResult', 'Assumptions', 'DerivedResult', 'Series', 'UniPoly',
    'MultiPoly', 'UniPolyFactorization', 'MultiPolyFactorization', 'UniPolyFactorModP',
    'RationalFunction', 'RewriteRule', 'grad', 'jacobian', 'Matrix',
    'matrix_exp_side_conditions', 'matrix_inverse_side_conditions', 'ODE',
    'lower_to_first_order', 'OdeTrajectory', 'ode_integrate_rk4', 'ode_integrate_rk45', 'DAE',
    'pantelides', 'Port', 'Component', 'AcausalSystem', 'resistor', 'capacitor',
    'voltage_source', 'SensitivitySystem', 'sensitivity_system', 'adjoint_system', 'Event',
    'HybridODE', 'compile_expr', 'eval_expr', 'jit_is_available', '_build_features',
    'CompiledFn', 'CompileCache', 'ArbBall', 'interval_eval', 'simplify_par', 'simplify_redex',
    'simplify_auto', 'simplify_strategy', 'horner', 'emit_c', 'emit_c_expr', 'emit_c_vec',
    'collect_like_terms', 'simplify_pauli', 'simplify_clifford_orthogonal', 'poly_normal',
    'cancel', 'together', 'PrimitiveRegistry', 'piecewise', 'satisfiable', 'And', 'Or', 'Not',
    'Forall', 'Exists', 'decide', 'cad_project', 'Enclosure', 'BoundsSupport',
    'bounds_supported', 'bound_on_box', 'verified_integral', 'verified_no_roots',
    'verified_sign', 'PositivityCertificate', 'sos_decompose', 'prove_nonneg', 'cad_lift',
    'routh_hurwitz', 'to_lean', 'to_smtlib', 'to_stablehlo', 'GbPoly', 'GroebnerBasis',
    'ParametricGbPoly', 'ParametricGroebnerBasis', 'RosenfeldGroebnerResult',
    'ParametricRosenfeldGroebnerResult', 'DaeIndexReduction', 'PrimaryComponent',
    'RegularChain', 'CertifiedSolution', 'DiophantineSolution', 'solve_numerical',
    'diophantine', 'solve', 'solve_side_conditions', 'triangularize', 'primary_decomposition',
    'radical', 'rosenfeld_groebner', 'dae_index_reduce', 'expr_to_gbpoly', 'resultant',
    'subresultant_prs', 'sparse_interp_univariate', 'sparse_interp', 'gcd_sparse',
    'RootInterval', 'real_roots', 'refine_root', 'factor_univariate_mod_p',
    'lat_lll_reduce_rows', 'guess_relation', 'MultiPolyFp', 'modular_reduce',
    'modular_lift_crt', 'modular_rational_reconstruction', 'modular_mignotte_bound',
    'modular_select_lucky_prime', 'DirichletChi', 'nt_isprime', 'nt_factorint', 'nt_nextprime',
    'nt_totient', 'nt_jacobi', 'nt_nthroot_mod', 'nt_discrete_log', 'plot_svg', 'plot_dot',
    'VantorelError', 'ConversionError', 'DomainError', 'DiffError', 'PoolError',
    'AssumptionError', 'DepthLimitError', 'IntegrationError', 'SeriesError', 'LimitError',
    'MatrixError', 'EigenError', 'LinearAlgebraError', 'ModularError', 'OdeError', 'DaeError',
    'JitError', 'SolverError', 'HomotopyError', 'CudaError', 'IoError', 'ParseError',
    'TransformError', 'AsymptoticError', 'FpsError', 'FactorError', 'ResultantError',
    'SparseInterpError', 'SparseGcdError', 'RealRootError', 'LatticeError', 'PslqError',
    'CadError', 'ValidatedError', 'SosError', 'SumError', 'ProductError', 'HolonomicError',
    'ProbabilityError', 'NumberTheoryError', 'LinearRecurrenceError', 'RsolveError',
    'DiophantineError', 'ParamGroebnerError', 'BudgetExceededError', 'push_assumptions',
    'pop_assumptions', 'push_budget', '_note_context_push', '_note_context_pop', 'pop_budget',
    'is_budget_active', 'budget_seed', 'budget_bytes_used', 'gmp_live_bytes', 'request_cancel',
    'clear_cancel', 'is_cancelled', 'HAS_EGRAPH', 'RESULT_SCHEMA_VERSION',
    'STEPS_SCHEMA_VERSION',
]

EXCEPTIONS = EXPECTED_ALL[EXPECTED_ALL.index("VantorelError"):EXPECTED_ALL.index("push_assumptions")]
EXCEPTIONS += ["VectorError", "QuaternionError"]


def test_all_lists_every_name_in_order():
    assert len(EXPECTED_ALL) == 338
    assert vantorel.__all__ == EXPECTED_ALL
    assert vantorel.__all__[0] == "version"
    assert vantorel.__all__[-1] == "STEPS_SCHEMA_VERSION"
    for name in EXPECTED_ALL:
        assert hasattr(vantorel, name), name


def test_vector_exceptions_sit_with_the_vector_group():
    i = vantorel.__all__.index("Quaternion")
    assert vantorel.__all__[i + 1:i + 4] == ["VectorError", "QuaternionError", "gradient"]


def test_counts_by_kind():
    kinds = {"function": 0, "class": 0, "exception": 0, "constant": 0}
    for name in vantorel.__all__:
        obj = getattr(vantorel, name)
        if isinstance(obj, type) and issubclass(obj, BaseException):
            kinds["exception"] += 1
        elif isinstance(obj, type):
            kinds["class"] += 1
        elif callable(obj):
            kinds["function"] += 1
        else:
            kinds["constant"] += 1
    assert kinds == {"function": 227, "class": 61, "exception": 47, "constant": 3}


def test_exception_classes_are_exported_under_vantorel_error():
    assert len(set(EXCEPTIONS)) == 47
    for name in EXCEPTIONS:
        cls = getattr(vantorel, name)
        assert issubclass(cls, vantorel.VantorelError), name
        assert issubclass(cls, ValueError), name


def test_version():
    assert vantorel.version() == "3.11.0"
    with pytest.raises(TypeError):
        vantorel.version(1)


def test_build_features_is_truthful():
    features = vantorel._build_features()
    assert sorted(features) == sorted(
        ["egraph", "groebner", "jit", "llvm", "llvm_jit", "orc", "parallel", "cuda"])
    assert all(type(v) is bool for v in features.values())
    assert features is not vantorel._build_features()
    # The answers of the other reporters follow the same table.
    assert vantorel.jit_is_available() is features["jit"]
    assert vantorel.HAS_EGRAPH is features["egraph"]
    assert features["cuda"] is False


def test_constants():
    assert type(vantorel.HAS_EGRAPH) is bool
    assert type(vantorel.RESULT_SCHEMA_VERSION) is int and vantorel.RESULT_SCHEMA_VERSION == 1
    assert type(vantorel.STEPS_SCHEMA_VERSION) is int and vantorel.STEPS_SCHEMA_VERSION == 1


def test_module_doc_is_empty_string():
    ext = sys.modules["vantorel.vantorel"]
    assert ext.__doc__ == ""


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=60)


def test_second_import_returns_the_same_module():
    r = run_python("""
        import importlib.util, sys
        import vantorel
        first = sys.modules["vantorel.vantorel"]
        spec = importlib.util.find_spec("vantorel.vantorel")
        again = importlib.util.module_from_spec(spec)
        assert again is first, (again, first)
        assert first.version() == "3.11.0"
        print("ok")
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "ok"


def test_sub_interpreter_is_refused():
    r = run_python("""
        import _xxsubinterpreters as interpreters
        import vantorel
        sub = interpreters.create()
        try:
            interpreters.run_string(sub, "import vantorel")
        except interpreters.RunFailedError as e:
            print("refused:", e)
        else:
            print("imported")
        pool = vantorel.ExprPool()
        print(pool.symbol("x"))
    """)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.strip().splitlines()
    assert lines[0].startswith("refused:")
    assert "ImportError" in lines[0] and "sub-interpreters" in lines[0]
    assert lines[1] == "x"
