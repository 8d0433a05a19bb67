"""The module-function table: text signatures, docstrings, argument binding
and the placeholder answer of functions whose engines have not landed."""
import inspect

import pytest

import vantorel

SIGNATURES = {
    'version': '()',
    '_derived_result_context_simplify': '(dr)',
    'simplify': '(expr)',
    'simplify_egraph': '(expr)',
    'simplify_egraph_with': '(expr, config)',
    'simplify_with': '(expr, rules)',
    'simplify_expanded': '(expr)',
    'simplify_trig': '(expr)',
    'simplify_trig_normal_form': '(expr)',
    'simplify_log_exp': '(expr, assumptions=None)',
    'evaluate': '(expr, bindings, *, mode="auto", precision_bits=None)',
    'diff': '(expr, var)',
    'diff_forward': '(expr, var)',
    'integrate': '(expr, var)',
    'integrate_definite': '(expr, var, lower, upper)',
    'integrate_parallel_risch': '(expr, var)',
    'apart': '(expr, var)',
    'residue': '(expr, var, point)',
    'series': '(expr, var, point, order)',
    'limit': '(expr, var, point, dir=None)',
    'sum_indefinite': '(expr, k)',
    'sum_definite': '(expr, k, lo, hi)',
    'product_indefinite': '(expr, k)',
    'product_definite': '(expr, k, lo, hi)',
    'solve_linear_recurrence_homogeneous': '(n, coeffs, initials)',
    'rsolve': '(equation, n, seq_name, initials=None)',
    'verify_wz_pair': '(f, g, n, k)',
    'gradient': '(f, coords)',
    'divergence': '(field, coords)',
    'curl': '(field, coords)',
    'laplacian': '(f, coords)',
    'vector_laplacian': '(field, coords)',
    'dot': '(a, b)',
    'cross': '(a, b)',
    'norm': '(a)',
    'euler_maclaurin': '(summand, k, a, n, *, corrections=2)',
    'coefficient_asymptotics': '(gf, z, n)',
    'zeilberger': '(term, n, k, *, limits=None, max_order=4, max_degree=16, minimal=False)',
    'q_zeilberger': '(term, q, n, k, *, max_order=3, max_degree=6, minimal=False, n_min=0)',
    'cyclotomic_polynomial': '(pool, d, var=None)',
    'telescope2d': '(term, n, j, k, *, max_order=2, max_a_degree=2, max_cert_degree=3)',
    'telescope_md': '(term, n, indices, *, max_order=2, max_a_degree=2, max_cert_degree=2)',
    'binomial_mod': '(a, b, p, k)',
    'asymptotics_from_recurrence': '(coeffs, n, *, terms=None, start=0)',
    'match_pattern': '(pattern_expr, expr, *, wildcards=True)',
    'make_rule': '(lhs, rhs)',
    'subs': '(expr, mapping)',
    'sin': '(expr)',
    'cos': '(expr)',
    'exp': '(expr)',
    'log': '(expr)',
    'sqrt': '(expr)',
    'conjugate': '(expr)',
    're': '(expr)',
    'im': '(expr)',
    'arg': '(expr)',
    'tan': '(expr)',
    'sinh': '(expr)',
    'cosh': '(expr)',
    'tanh': '(expr)',
    'asin': '(expr)',
    'acos': '(expr)',
    'atan': '(expr)',
    'asinh': '(expr)',
    'acosh': '(expr)',
    'atanh': '(expr)',
    'erf': '(expr)',
    'erfc': '(expr)',
    'exp_integral_ei': '(expr)',
    'log_integral': '(expr)',
    'sin_integral': '(expr)',
    'cos_integral': '(expr)',
    'sinh_integral': '(expr)',
    'cosh_integral': '(expr)',
    'abs': '(expr)',
    'sign': '(expr)',
    'floor': '(expr)',
    'ceil': '(expr)',
    'round': '(expr)',
    'gamma': '(expr)',
    'lambert_w': '(expr)',
    'digamma': '(expr)',
    'bessel_j0': '(expr)',
    'bessel_j1': '(expr)',
    'trigamma': '(expr)',
    'fresnels': '(expr)',
    'fresnelc': '(expr)',
    'dilog': '(expr)',
    'heaviside': '(expr)',
    'dirac_delta': '(expr)',
    'dsolve': '(equation, x, y, derivs, assumptions=None)',
    'dsolve_system': '(ode, assumptions=None)',
    'laplace_transform': '(f, t, s)',
    'inverse_laplace_transform': '(big_f, s, t)',
    'fourier_transform': '(f, x, xi)',
    'inverse_fourier_transform': '(g, xi, x)',
    'z_transform': '(a, n, z)',
    'inverse_z_transform': '(big_x, z, n)',
    'transform_side_conditions': '()',
    'apart_side_conditions': '()',
    'multilimit': '(f, x, y, a, b)',
    'asymptotic_expand': '(f, var, n_terms)',
    'puiseux_series': '(expr, var, point, order)',
    'Normal': '(mu, sigma)',
    'LogNormal': '(mu, sigma)',
    'Uniform': '(a, b)',
    'Exponential': '(lam)',
    'Gamma': '(k, theta)',
    'Beta': '(alpha, beta)',
    'Bernoulli': '(prob)',
    'Binomial': '(n, prob)',
    'Poisson': '(lam)',
    'prob_side_conditions': '()',
    'expectation': '(f, var, dist)',
    'expectation_affine': '(expr, variates)',
    'variance_affine_independent': '(expr, variates)',
    'kl_divergence': '(p, q, base=None)',
    'cross_entropy': '(p, q, base=None)',
    'mutual_information_independent': '(x, y, base=None)',
    'series_solve': '(x, p, q, r, x0, order)',
    'atan2': '(y, x)',
    'min': '(a, b)',
    'max': '(a, b)',
    'elliptic_k': '(m)',
    'elliptic_e': '(arg1, arg2=None)',
    'elliptic_f': '(phi, m)',
    'elliptic_pi': '(n, phi, m)',
    'grad': '(expr, vars)',
    'jacobian': '(f_vec, x_vec)',
    'matrix_exp_side_conditions': '()',
    'matrix_inverse_side_conditions': '()',
    'lower_to_first_order': '(var, rhs, order, time_var)',
    'ode_integrate_rk4': '(ode, y0, t_start, t_end, h=0.01, max_steps=1000000)',
    'ode_integrate_rk45': '(ode, y0, t_start, t_end, h_init=0.01, h_min=1e-12, h_max=1.0, rtol=1e-6, atol=1e-9, max_steps=1000000)',
    'pantelides': '(dae)',
    'resistor': '(name, resistance)',
    'capacitor': '(name, capacitance)',
    'voltage_source': '(name, voltage)',
    'sensitivity_system': '(ode, params)',
    'adjoint_system': '(ode, objective_grad)',
    'compile_expr': '(expr, inputs)',
    'eval_expr': '(expr, bindings)',
    'jit_is_available': '()',
    '_build_features': '()',
    'interval_eval': '(expr, bindings, prec=None)',
    'simplify_par': '(expr)',
    'simplify_redex': '(expr)',
    'simplify_auto': '(expr)',
    'simplify_strategy': '(expr)',
    'horner': '(expr, var)',
    'emit_c': '(expr, var, var_name="x", fn_name="eval_poly")',
    'emit_c_expr': '(expr, vars, var_names=None, fn_name="f")',
    'emit_c_vec': '(exprs, vars, var_names=None, fn_name="eval_vec")',
    'collect_like_terms': '(expr)',
    'simplify_pauli': '(expr)',
    'simplify_clifford_orthogonal': '(expr)',
    'poly_normal': '(expr, vars)',
    'cancel': '(expr, vars=None)',
    'together': '(expr, vars=None)',
    'piecewise': '(branches, default)',
    'satisfiable': '(formula)',
    'And': '(a, b)',
    'Or': '(a, b)',
    'Not': '(a)',
    'Forall': '(var, body)',
    'Exists': '(var, body)',
    'decide': '(formula)',
    'cad_project': '(polys, elim_var)',
    'bounds_supported': '(expr)',
    'bound_on_box': '(expr, box, *, order=6, prec=128, tol=1e-9, max_subdivisions=2048)',
    'verified_integral': '(expr, var, a, b, *, order=8, prec=128, tol=1e-9, max_subdivisions=4096)',
    'verified_no_roots': '(expr, box, *, order=6, prec=128, tol=1e-9, max_subdivisions=2048)',
    'verified_sign': '(expr, box, predicate, *, order=6, prec=128, tol=1e-9, max_subdivisions=2048)',
    'sos_decompose': '(expr, vars, *, basis_degree=None)',
    'prove_nonneg': '(expr, vars, *, constraints=None, basis_degree=None, level=2)',
    'cad_lift': '(polys, main_var)',
    'routh_hurwitz': '(poly, var)',
    'to_lean': '(arg)',
    'to_smtlib': '(formula, logic="auto", *, check_sat=True, get_model=True)',
    'to_stablehlo': '(expr, inputs, fn_name="vantorel_fn")',
    'solve_numerical': '(equations, vars, *, max_bezout_paths=None, certify_prec_bits=None)',
    'diophantine': '(equation, vars)',
    'solve': '(equations, vars, *, numeric=False, method="groebner")',
    'solve_side_conditions': '()',
    'triangularize': '(equations, vars)',
    'primary_decomposition': '(polys, vars)',
    'radical': '(polys, vars=None)',
    'rosenfeld_groebner': '(dae, order=None, max_prolong_rounds=None, params=None, eliminate=None, minimal=False)',
    'dae_index_reduce': '(dae, order=None)',
    'expr_to_gbpoly': '(expr, vars)',
    'resultant': '(p, q, var)',
    'subresultant_prs': '(p, q, var)',
    'sparse_interp_univariate': '(eval, term_bound, prime)',
    'sparse_interp': '(eval, vars, term_bound, degree_bound, prime, seed=0)',
    'gcd_sparse': '(f, g, term_bound, degree_bound, seed=0)',
    'real_roots': '(poly, var)',
    'refine_root': '(poly, interval, var)',
    'factor_univariate_mod_p': '(coeffs, modulus)',
    'lat_lll_reduce_rows': '(rows, delta_num=None, delta_den=None)',
    'guess_relation': '(constants, precision_bits=664, max_abs_coeff=None)',
    'modular_reduce': '(poly, p)',
    'modular_lift_crt': '(polys, primes)',
    'modular_rational_reconstruction': '(n_str, m_str)',
    'modular_mignotte_bound': '(poly)',
    'modular_select_lucky_prime': '(avoid_divisor_str, used)',
    'nt_isprime': '(n)',
    'nt_factorint': '(n)',
    'nt_nextprime': '(n, proved=True)',
    'nt_totient': '(n)',
    'nt_jacobi': '(a, n)',
    'nt_nthroot_mod': '(a, k, p)',
    'nt_discrete_log': '(residue, base, modulus)',
    'plot_svg': '(expr, var, lo, hi, width=640, height=400, n_pts=300, padding=10)',
    'plot_dot': '(expr)',
    'push_assumptions': '(assumptions)',
    'pop_assumptions': '()',
    'push_budget': '(wall_ms=None, max_steps=None, seed=None, max_bytes=None)',
    '_note_context_push': '()',
    '_note_context_pop': '()',
    'pop_budget': '()',
    'is_budget_active': '()',
    'budget_seed': '()',
    'budget_bytes_used': '()',
    'gmp_live_bytes': '()',
    'request_cancel': '()',
    'clear_cancel': '()',
    'is_cancelled': '()',
}

# Functions whose docstring has a signature and no body.
EMPTY_DOC = set("""
    simplify simplify_egraph evaluate diff diff_forward apart
    solve_linear_recurrence_homogeneous rsolve sin cos exp log sqrt tan sinh cosh
    tanh asin acos atan asinh acosh atanh erf erfc abs sign floor ceil round gamma atan2 min max
    cad_lift dae_index_reduce plot_svg plot_dot
""".split())

# Functions with an implementation; every other one answers NotImplementedError
# until its engine lands (add a function here when you plug it in).
IMPLEMENTED = {
    '_derived_result_context_simplify',
    # the asymptotics family
    "asymptotic_expand", "euler_maclaurin", "coefficient_asymptotics", "asymptotics_from_recurrence",
    # creative telescoping
    "zeilberger", "q_zeilberger", "cyclotomic_polynomial", "telescope2d", "telescope_md",
    # sums and products
    "sum_indefinite", "sum_definite", "product_indefinite", "product_definite", "verify_wz_pair", "binomial_mod",
    "rsolve", "solve_linear_recurrence_homogeneous",
    "expr_to_gbpoly",
    # differential elimination
    "rosenfeld_groebner", "dae_index_reduce",
    # exact equation solving
    "solve", "triangularize", "solve_numerical", "diophantine",
    # ideals
    "primary_decomposition", "radical",
    # differential-equation objects and acausal models
    "lower_to_first_order", "pantelides", "resistor", "capacitor", "voltage_source", "dsolve", "dsolve_system",
    "series_solve",
    "ode_integrate_rk4", "ode_integrate_rk45", "sensitivity_system", "adjoint_system",
    "diff", "diff_forward", "grad", "jacobian", "gradient", "divergence", "curl", "laplacian",
    "vector_laplacian", "dot", "cross", "norm", "integrate", "integrate_parallel_risch", "series", "limit", "puiseux_series",
    "multilimit", "integrate_definite", "residue", "bound_on_box", "verified_integral", "verified_no_roots", "verified_sign", "bounds_supported",
    "sos_decompose", "prove_nonneg",
    "version", "_build_features", "jit_is_available", "match_pattern", "plot_dot",
    "solve_side_conditions", "apart_side_conditions", "prob_side_conditions",
    "transform_side_conditions", "matrix_exp_side_conditions", "matrix_inverse_side_conditions",
    "factor_univariate_mod_p",
    "z_transform", "inverse_z_transform", "fourier_transform", "inverse_fourier_transform",
    # polynomial normal forms, cancellation and resultants
    "poly_normal", "cancel", "together", "resultant", "subresultant_prs",
    # partial fractions and real roots
    "apart", "real_roots", "refine_root",
    # real algebra: decision, CAD steps, Routh–Hurwitz
    "decide", "cad_project", "cad_lift", "routh_hurwitz",
    # the integer and modular toolbox
    *"""nt_isprime nt_factorint nt_nextprime nt_totient nt_jacobi nt_nthroot_mod
    nt_discrete_log""".split(),
    *"""modular_reduce modular_lift_crt modular_rational_reconstruction modular_mignotte_bound
    modular_select_lucky_prime sparse_interp_univariate sparse_interp gcd_sparse lat_lll_reduce_rows
    guess_relation""".split(),
    # the context group (push_assumptions checks its argument first)
    "push_assumptions", "pop_assumptions", "push_budget", "_note_context_push",
    "_note_context_pop", "pop_budget", "is_budget_active", "budget_seed", "budget_bytes_used",
    "gmp_live_bytes", "request_cancel", "clear_cancel", "is_cancelled",
    # the function builders, piecewise and subs
    *"""sin cos exp log sqrt conjugate re im arg tan sinh cosh tanh asin acos atan asinh acosh
    atanh erf erfc exp_integral_ei log_integral sin_integral cos_integral sinh_integral
    cosh_integral abs sign floor ceil round gamma lambert_w digamma bessel_j0 bessel_j1 trigamma
    fresnels fresnelc dilog heaviside dirac_delta elliptic_k elliptic_e elliptic_f elliptic_pi
    atan2 min max piecewise subs""".split(),
    "simplify", "evaluate", "interval_eval", "simplify_egraph", "simplify_egraph_with",
    # the integral transforms
    "laplace_transform", "inverse_laplace_transform",
    # compilation
    "compile_expr", "eval_expr",
    # the simplification variants and parallel schedules
    *"""simplify_with simplify_expanded simplify_trig simplify_trig_normal_form simplify_log_exp
    make_rule simplify_par simplify_redex simplify_auto simplify_strategy collect_like_terms
    simplify_pauli simplify_clifford_orthogonal""".split(),
    # predicate builders, satisfiability and the SMT-LIB export
    "And", "Or", "Not", "Forall", "Exists", "satisfiable", "to_smtlib",
    # Horner form and the C, StableHLO and SVG exports
    "horner", "emit_c", "emit_c_expr", "emit_c_vec", "to_stablehlo", "plot_svg",
    # the probability laws
    "Normal", "LogNormal", "Uniform", "Exponential", "Gamma", "Beta", "Bernoulli", "Binomial", "Poisson",
    "expectation", "expectation_affine", "variance_affine_independent",
    # the information measures
    "kl_divergence", "cross_entropy", "mutual_information_independent",
    # the Lean 4 export
    "to_lean",
}


def test_table_covers_every_function():
    assert len(SIGNATURES) == 227
    assert len(EMPTY_DOC) == 38
    names = [n for n in vantorel.__all__ if n in SIGNATURES]
    assert names == list(SIGNATURES)


@pytest.mark.parametrize("name", list(SIGNATURES))
def test_text_signature_and_docstring(name):
    fn = getattr(vantorel, name)
    assert fn.__text_signature__ == SIGNATURES[name]
    assert fn.__name__ == name
    assert fn.__self__ is vantorel.vantorel  # bound to the module
    # The interpreter reads the text signature: same names, kinds and defaults
    # as a Python function declared with it.
    expected = inspect.signature(eval(f"lambda {SIGNATURES[name][1:-1]}: None"))
    assert inspect.signature(fn) == expected
    if name in EMPTY_DOC:
        assert fn.__doc__ is None
    else:
        assert fn.__doc__ and fn.__doc__.strip()


def call_args(sig):
    """Arguments satisfying every required parameter: positional ints."""
    required = [p for p in sig.parameters.values()
                if p.default is inspect.Parameter.empty]
    return [0] * len(required)


@pytest.mark.parametrize("name", sorted(set(SIGNATURES) - IMPLEMENTED))
def test_placeholders_bind_then_refuse(name):
    fn = getattr(vantorel, name)
    sig = inspect.signature(fn)
    with pytest.raises(NotImplementedError, match=f"^{name} is not implemented yet$"):
        fn(*call_args(sig))
    if sig.parameters:
        with pytest.raises(TypeError, match="unexpected keyword argument 'no_such_parameter'"):
            fn(*call_args(sig), no_such_parameter=1)
    else:
        with pytest.raises(TypeError):
            fn(1)


BINDER_ERRORS = [
    # (function, args, kwargs, message)
    ("diff", (1, 2, 3), {}, "diff() takes 2 positional arguments but 3 were given"),
    ("norm", (1, 2), {}, "norm() takes 1 positional arguments but 2 were given"),
    ("limit", (1, 2, 3, 4, 5), {}, "limit() takes from 3 to 4 positional arguments but 5 were given"),
    ("together", (), {}, "together() missing 1 required positional argument: 'expr'"),
    ("diff", (), {}, "diff() missing 2 required positional arguments: 'expr' and 'var'"),
    ("integrate_definite", (1,), {},
     "integrate_definite() missing 3 required positional arguments: 'var', 'lower', and 'upper'"),
    ("diff", (1,), {"expr": 2}, "diff() got multiple values for argument 'expr'"),
    ("diff", (1, 2), {"wrt": 2}, "diff() got an unexpected keyword argument 'wrt'"),
    ("evaluate", (1, 2, "auto"), {},
     "evaluate() takes 2 positional arguments but 3 were given"),
    ("push_budget", (1, 2, 3, 4, 5), {},
     "push_budget() takes from 0 to 4 positional arguments but 5 were given"),
]


@pytest.mark.parametrize("name,args,kwargs,message", BINDER_ERRORS)
def test_binder_messages(name, args, kwargs, message):
    with pytest.raises(TypeError) as info:
        getattr(vantorel, name)(*args, **kwargs)
    assert str(info.value) == message


def test_keyword_only_and_keywords_for_positional_parameters():
    # mode is keyword-only: accepted by keyword, reaches the implementation.
    with pytest.raises(TypeError, match="^argument 'expr': 'int' object"):
        vantorel.evaluate(1, 2, mode="exact")
    # Keywords bind positional parameters: the value given as expr is the one refused.
    with pytest.raises(TypeError, match="^argument 'expr': 'int' object"):
        vantorel.diff(var=1, expr=2)
    with pytest.raises(TypeError, match="^argument 'ode': 'int' object"):
        vantorel.ode_integrate_rk45(1, 2, 3, 4)


def test_noargs_functions_refuse_arguments():
    for name in ["version", "_build_features", "jit_is_available", "is_cancelled"]:
        with pytest.raises(TypeError):
            getattr(vantorel, name)(1)
        with pytest.raises(TypeError):
            getattr(vantorel, name)(x=1)
