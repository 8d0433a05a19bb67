// THE MODULE TABLE: every function, class, exception class and constant of
// `vantorel`, in the order `import vantorel` adds them (and so the order of
// `__all__`). The module body (module.cpp) walks this table and nothing
// else; the class registry reads its class rows.
//
// How to plug in an implementation:
//   * A module function: write
//         PyResult py_<name>(PyObject* module, const Args& args) { ... }
//     (args are already bound to the row's text signature: args[i] is the
//     i-th parameter, its default when not given; convert with
//     args.argument_error(i, e) so a TypeError names the parameter),
//     declare it in your family's header as `PyArgsFn py_<name>;` (a new
//     family folder also gets its line in python/src/LAYERS), include that
//     header below, and
//     replace `nullptr` in the function's row by `py_<name>`. Keep the text
//     signature as it is; replace the docstring body by the full
//     documentation if you have it.
//   * A class: give its binding record (classes/pending.hpp until then) its
//     value and member tables (frame/members.hpp explains them) in a header
//     of its own, include that header below instead of the placeholder, and
//     leave its row here unchanged. A constructor is the record's
//     kConstruct; the row's third field is its text signature.
// Rows whose implementation is nullptr raise
// NotImplementedError("<name> is not implemented yet") after binding their
// arguments.
#include "frame/module_table.hpp"
#include "module_rows.hpp"

#include <array>
#include <utility>

#include "assumptions/assumptions.hpp"
#include "classes/derived_result.hpp"
#include "classes/domain.hpp"
#include "calculus/calculus.hpp"
#include "calculus/fps.hpp"
#include "calculus/parallel_risch.hpp"
#include "calculus/series.hpp"
#include "calculus/puiseux.hpp"
#include "calculus/asymptotic.hpp"
#include "calculus/limit.hpp"
#include "dsolve/py_dsolve.hpp"
#include "transform/py_transform.hpp"
#include "solve/py_homotopy.hpp"
#include "solve/py_solve.hpp"
#include "classes/expr_pool.hpp"
#include "classes/pending.hpp"
#include "matrix/py_matrix.hpp"
#include "transform/z_fourier.hpp"
#include "vector/quaternion.hpp"
#include "vector/py_vector.hpp"
#include "poly/py_rational_function.hpp"
#include "poly/roots.hpp"
#include "context/context.hpp"
#include "display/display.hpp"
#include "egraph/py_egraph.hpp"
#include "export/py_export.hpp"
#include "eval/arb_ball.hpp"
#include "eval/evaluate.hpp"
#include "eval/evaluation_result.hpp"
#include "jit/jit.hpp"
#include "functions/builders.hpp"
#include "groebner/groebner.hpp"
#include "groebner/ideal.hpp"
#include "groebner/parametric.hpp"
#include "diffalg/py_diffalg.hpp"
#include "lean/py_lean.hpp"
#include "holonomic/py_q_zeilberger.hpp"
#include "holonomic/py_q_specialization.hpp"
#include "holonomic/py_recurrence_asymptotics.hpp"
#include "holonomic/py_telescoping.hpp"
#include "holonomic/py_zeilberger.hpp"
#include "logic/py_logic.hpp"
#include "primitive/primitive_registry.hpp"
#include "real/py_real.hpp"
#include "sums/py_modular.hpp"
#include "sums/py_sums.hpp"
#include "module_info.hpp"
#include "prob/py_prob.hpp"
#include "ode/py_numeric.hpp"
#include "ode/py_ode.hpp"
#include "poly/integer_tools.hpp"
#include "poly/poly_classes.hpp"
#include "simplify/py_simplify.hpp"
#include "simplify_variants/simplify_variants.hpp"
#include "binding_classes.hpp"
#include "validated/validated.hpp"
#include "sos/py_sos.hpp"

namespace vantorel::py {

// Expands, for one class T, the shared class machinery with `extern template` in front. An
// explicit instantiation declaration tells the compiler that the code is instantiated in another
// translation unit, so this one does not generate its own copy of the non-inline members. The
// price is a link-time duty: whatever is used from here needs one matching explicit instantiation
// definition somewhere in the module, or the link ends with undefined symbols. The macro is only a
// callback for the class list and is undefined straight after it, so the name does not leak into
// the table below.
#define VANTOREL_DECLARE_MACHINERY(T) VANTOREL_CLASS_MACHINERY(extern template, T)
// Runs the callback over the shared list of binding classes, giving a set of `extern template`
// declarations per class. It has to stand above kRows: the `class_row<T>` entries there name the
// binding classes, and a declaration that came after a template had already been instantiated
// implicitly would no longer save that work. A class missing from the list gets no declaration
// here, so a new class row and a new list entry belong together.
VANTOREL_BINDING_CLASSES(VANTOREL_DECLARE_MACHINERY)
#undef VANTOREL_DECLARE_MACHINERY

namespace {

// Py_True is a singleton that the interpreter owns, so it goes through Ref::borrow. The other
// wrapper used in these files, checked, is put around calls such as PyLong_FromLong, which hand
// over a new reference and can return null. Swapping the two would upset the reference count.
// Nothing here can fail, so the result always holds an object.
PyResult py_true() { return Ref::borrow(Py_True); }
// The counterpart of py_true for the other singleton, with the same ownership rule. The two are
// kept as separate functions without parameters, so that either also has the shape a constant row
// takes as its value maker.
PyResult py_false() { return Ref::borrow(Py_False); }
// PyLong_FromLong returns a new reference, or null with a Python exception set when it fails;
// checked takes both cases and turns the null into a failed PyResult. Two constants share this
// function, RESULT_SCHEMA_VERSION and STEPS_SCHEMA_VERSION, so editing the number moves both of
// them. To raise just one, write a second function and name it in that constant's row.
PyResult py_one() { return checked(PyLong_FromLong(1)); }
// Asks the feature table through feature_built, the same table that _build_features() reports, so
// HAS_EGRAPH and the "egraph" key cannot disagree. With that row's `built` set to true,
// feature_built returns true and the constant is True. The constant row holds this function and
// not a finished value because kRows is constexpr: a Python object cannot be made at compile time,
// so the table stores how to make it.
PyResult has_egraph() { return feature_built(Feature::Egraph) ? py_true() : py_false(); }

// clang-format off
constexpr ModuleRow kRows[] = {
    function("version", "()", py_version,
             "Returns the vantorel-core version string."),
    function("_derived_result_context_simplify", "(dr)", py_derived_result_context_simplify,
             "Re-simplifies the value of a DerivedResult under the active context and returns the new result."),
    function("simplify", "(expr)", py_simplify,
             ""),
    function("simplify_egraph", "(expr)", py_simplify_egraph,
             ""),
    function("simplify_egraph_with", "(expr, config)", py_simplify_egraph_with,
             "Simplifies `expr` through the e-graph route with the options of an `EgraphConfig`."),
    class_row<PyEgraphConfig>("EgraphConfig", nullptr, "(shrink_iters=5, explore_iters=3, const_fold_iters=3, node_limit=None, iter_limit=None, include_trig_rules=True, include_log_exp_rules=True, disjoint_schedule=True)",
                     "Python-visible configuration for the e-graph simplifier.\n\nAll arguments may be given by keyword, with the same defaults as the core's\ne-graph configuration record."),
    function("simplify_with", "(expr, rules)", py_simplify_with,
             "Simplifies `expr` with the given rewrite rules (from `make_rule`)."),
    function("simplify_expanded", "(expr)", py_simplify_expanded,
             "Simplifies `expr` with products and integer powers expanded."),
    function("simplify_trig", "(expr)", py_simplify_trig,
             "Simplifies `expr` with the trigonometric and hyperbolic rules."),
    function("simplify_trig_normal_form", "(expr)", py_simplify_trig_normal_form,
             "Rewrites `expr` in the trigonometric normal form."),
    function("simplify_log_exp", "(expr, assumptions=None)", py_simplify_log_exp,
             "Simplifies logarithms and exponentials in `expr`, using `assumptions` where they justify a rewrite."),
    function("evaluate", "(expr, bindings, *, mode=\"auto\", precision_bits=None)", py_evaluate,
             ""),
    function("diff", "(expr, var)", py_diff,
             ""),
    function("diff_forward", "(expr, var)", py_diff_forward,
             ""),
    function("integrate", "(expr, var)", py_integrate,
             "Indefinite integral of `expr` with respect to `var`, as a DerivedResult whose `verification`\n"
             "differentiates the antiderivative again to check it. Refused by design (README, \"What it does not do\"):\n"
             "parameters in radicands or cubic denominators, a^x (write exp(x*log(a))), several distinct or nested\n"
             "radicals, special functions beyond erf/Ei/li/Si/Ci/Fresnel/dilog/elliptic (E-INT-004 where no elementary\n"
             "antiderivative is proved to exist), and long trigonometric products; E-INT-001 otherwise."),
    function("integrate_definite", "(expr, var, lower, upper)", py_integrate_definite,
             "Definite integral of `expr` over `var` from `lower` to `upper` (Expr bounds; -oo and oo allowed), as a\n"
             "DerivedResult; refuses with IntegrationError rather than return a value it cannot justify. An improper\n"
             "integral of a parameter power states its convergence condition among the side conditions\n"
             "(\"(a + 1) > 0\" for x^a on [0, 1])."),
    class_row<PyParallelRischResult>("ParallelRischResult", nullptr, nullptr,
                     "The result of a Risch–Norman (parallel Risch) attempt, returned by\n:func:`vantorel.experimental.integrate_parallel_risch`."),
    function("integrate_parallel_risch", "(expr, var)", py_integrate_parallel_risch,
             "Returns a `ParallelRischResult`: a Risch–Norman (parallel Risch) attempt at the antiderivative of `expr`."),
    function("apart", "(expr, var)", py_apart,
             ""),
    function("residue", "(expr, var, point)", py_residue,
             "The residue of the rational function `expr` of `var` at `point`, an exact constant of ℚ(i): an int,\n"
             "a fractions.Fraction, a complex with integral parts, or a (re, im) pair of rationals."),
    function("series", "(expr, var, point, order)", py_series,
             "Returns a `Series`: the expansion of `expr` in `var` around `point` up to `order`."),
    function("limit", "(expr, var, point, dir=None)", py_limit,
             "Limit of `expr` as `var` tends to `point`, from the direction `dir` (\"+\" or \"-\") when given. A value\n"
             "that holds only where some parameter coefficients do not vanish lists them in\n"
             "`verification[\"side_conditions\"]` (\"a ≠ 0\").\n"
             "Refused by design: a two-sided pole (E-LIMIT-003; pass dir), a parameter of unknown sign (E-LIMIT-006;\n"
             "assume its sign), and jumps, oscillation, branch cuts and gamma-type growth (E-LIMIT-005)."),
    function("sum_indefinite", "(expr, k)", py_sum_indefinite,
             "An antidifference S of the hypergeometric `expr` in `k` (S(k+1) - S(k) = expr) by Gosper's algorithm,\n"
             "as a DerivedResult carrying the indefinite Gosper-sum record; a term that is not Gosper-summable, such as\n"
             "1/k (a harmonic number), is refused with E-SUM-002."),
    function("sum_definite", "(expr, k, lo, hi)", py_sum_definite,
             "The sum of `expr` for `k` from `lo` to `hi` (Expr bounds; `hi` may be pool.pos_infinity() for the even\n"
             "p-series), refused with SumError when a term of the range is undefined. Other infinite sums (E-SUM-002,\n"
             "geometric ones E-SUM-003), harmonic numbers (E-SUM-002) and symbolic exponents (E-SUM-001) are refused."),
    function("product_indefinite", "(expr, k)", py_product_indefinite,
             "P(k) with P(k+1)/P(k) = expr, for `expr` rational in `k` with linear factors over the integers."),
    function("product_definite", "(expr, k, lo, hi)", py_product_definite,
             "The product of `expr` for `k` from `lo` to `hi` as powers and gamma quotients."),
    function("solve_linear_recurrence_homogeneous", "(n, coeffs, initials)", py_solve_linear_recurrence_homogeneous,
             ""),
    function("rsolve", "(equation, n, seq_name, initials=None)", py_rsolve,
             ""),
    function("verify_wz_pair", "(f, g, n, k)", py_verify_wz_pair,
             "True when F(n+1,k) - F(n,k) = G(n,k+1) - G(n,k) is shown exactly; False when it cannot be shown."),
    class_row<PyAsymptoticReport>("AsymptoticReport", nullptr, nullptr,
                     "An asymptotic expansion together with the evidence for it."),
    class_row<PyPuiseuxExpansion>("PuiseuxExpansion", kModExperimental, nullptr,
                     "A verified Puiseux expansion — the result of\n:func:`vantorel.experimental.puiseux_series`."),
    class_row<PyCoordinates>("Coordinates", kModExperimental, nullptr,
                     "An orthogonal coordinate system — three coordinate symbols and their scale\nfactors."),
    class_row<PyQuaternion>("Quaternion", kModExperimental, "(w, x, y, z, pool=None)",
                     "A Hamilton quaternion ``w + xi + yj + zk``."),
    exception("VectorError"),
    exception("QuaternionError"),
    function("gradient", "(f, coords)", py_gradient,
             "Gradient of the scalar field `f` in the orthogonal coordinate system `coords`."),
    function("divergence", "(field, coords)", py_divergence,
             "Divergence of the vector field `field` in the orthogonal coordinate system `coords`."),
    function("curl", "(field, coords)", py_curl,
             "Curl of the vector field `field` in the orthogonal coordinate system `coords`."),
    function("laplacian", "(f, coords)", py_laplacian,
             "Laplacian of the scalar field `f` in the orthogonal coordinate system `coords`."),
    function("vector_laplacian", "(field, coords)", py_vector_laplacian,
             "Vector Laplacian of `field` in the orthogonal coordinate system `coords`."),
    function("dot", "(a, b)", py_dot,
             "Dot product of two vectors of expressions."),
    function("cross", "(a, b)", py_cross,
             "Cross product of two three-component vectors of expressions."),
    function("norm", "(a)", py_norm,
             "Euclidean norm of a vector of expressions."),
    function("euler_maclaurin", "(summand, k, a, n, *, corrections=2)", py_euler_maclaurin,
             "Returns an `AsymptoticReport`: the Euler–Maclaurin expansion of the sum of `summand` for `k` from `a` to `n`."),
    function("coefficient_asymptotics", "(gf, z, n)", py_coefficient_asymptotics,
             "Returns an `AsymptoticReport`: the asymptotics of the `n`-th coefficient of the generating function `gf` in `z`."),
    class_row<PyZeilbergerCertificate>("ZeilbergerCertificate", nullptr, nullptr,
                     "A **verified** Zeilberger certificate, returned by :func:`vantorel.zeilberger`."),
    function("zeilberger", "(term, n, k, *, limits=None, max_order=4, max_degree=16, minimal=False)", py_zeilberger,
             "Returns a `ZeilbergerCertificate`: a verified recurrence in `n` for the sum over `k` of the hypergeometric `term`."),
    class_row<PyQZeilbergerCertificate>("QZeilbergerCertificate", nullptr, nullptr,
                     "A **verified** ``q``-Zeilberger certificate, from\n:func:`vantorel.experimental.q_zeilberger`."),
    class_row<PyQRootOfUnitySpecialization>("QRootOfUnitySpecialization", nullptr, nullptr,
                     "The verdict on specialising a ``q``-Zeilberger certificate at a primitive\n``d``-th root of unity, from\n:meth:`~vantorel.experimental.QZeilbergerCertificate.specialize_at_root_of_unity`."),
    function("q_zeilberger", "(term, q, n, k, *, max_order=3, max_degree=6, minimal=False, n_min=0)", py_q_zeilberger,
             "Returns a `QZeilbergerCertificate`: a verified q-recurrence in `n` for the sum over `k` of the q-hypergeometric `term`."),
    function("cyclotomic_polynomial", "(pool, d, var=None)", py_cyclotomic_polynomial,
             "Returns an `Expr`: the `d`-th cyclotomic polynomial in `var` (a fresh symbol when omitted), built in `pool`."),
    class_row<PyTelescoping2dCertificate>("Telescoping2dCertificate", nullptr, nullptr,
                     "A **verified** double-sum creative-telescoping certificate, returned by\n:func:`vantorel.experimental.telescope2d`."),
    function("telescope2d", "(term, n, j, k, *, max_order=2, max_a_degree=2, max_cert_degree=3)", py_telescope2d,
             "Returns a `Telescoping2dCertificate`: creative telescoping of a double sum of `term` over `j` and `k`."),
    class_row<PyTelescopingMdCertificate>("TelescopingMdCertificate", nullptr, nullptr,
                     "A **verified** `m`-bound-index creative-telescoping certificate, returned\nby :func:`vantorel.experimental.telescope_md`."),
    function("telescope_md", "(term, n, indices, *, max_order=2, max_a_degree=2, max_cert_degree=2)", py_telescope_md,
             "Returns a `TelescopingMdCertificate`: creative telescoping of `term` over several summation `indices`."),
    class_row<PyModularRecurrence>("ModularRecurrence", nullptr, "(coeffs, initial, *, rhs=None, start=0)",
                     "A P-recursive recurrence prepared for evaluation modulo prime powers."),
    class_row<PyModularEvaluation>("ModularEvaluation", nullptr, nullptr,
                     "The result of evaluating a :class:`vantorel.ModularRecurrence`, with the\nevidence that makes its residues trustworthy."),
    function("binomial_mod", "(a, b, p, k)", py_binomial_mod,
             "The binomial coefficient of `a` over `b` modulo the prime power `p` to the `k`."),
    class_row<PyRecurrenceAsymptotics>("RecurrenceAsymptotics", nullptr, nullptr,
                     "Asymptotics of a P-recursive sequence, read off its recurrence."),
    function("asymptotics_from_recurrence", "(coeffs, n, *, terms=None, start=0)", py_asymptotics_from_recurrence,
             "Returns a `RecurrenceAsymptotics`: the growth of the solutions of the recurrence with coefficients `coeffs` in `n`."),
    function("match_pattern", "(pattern_expr, expr, *, wildcards=True)", py_match_pattern,
             "Returns `list[dict[str, Expr]]`: every binding of the pattern's wildcards under which `pattern_expr` matches `expr`."),
    function("make_rule", "(lhs, rhs)", py_make_rule,
             "A rewrite rule `lhs` → `rhs` for `simplify_with`."),
    function("subs", "(expr, mapping)", py_subs,
             "Substitutes into `expr` the expressions of `mapping` (symbol → expression)."),
    function("sin", "(expr)", py_sin,
             ""),
    function("cos", "(expr)", py_cos,
             ""),
    function("exp", "(expr)", py_exp,
             ""),
    function("log", "(expr)", py_log,
             ""),
    function("sqrt", "(expr)", py_sqrt,
             ""),
    function("conjugate", "(expr)", py_conjugate,
             "The complex conjugate of `expr`."),
    function("re", "(expr)", py_re,
             "The real part of `expr`."),
    function("im", "(expr)", py_im,
             "The imaginary part of `expr`."),
    function("arg", "(expr)", py_arg,
             "The argument (phase) of `expr`, on the principal branch."),
    function("tan", "(expr)", py_tan,
             ""),
    function("sinh", "(expr)", py_sinh,
             ""),
    function("cosh", "(expr)", py_cosh,
             ""),
    function("tanh", "(expr)", py_tanh,
             ""),
    function("asin", "(expr)", py_asin,
             ""),
    function("acos", "(expr)", py_acos,
             ""),
    function("atan", "(expr)", py_atan,
             ""),
    function("asinh", "(expr)", py_asinh,
             ""),
    function("acosh", "(expr)", py_acosh,
             ""),
    function("atanh", "(expr)", py_atanh,
             ""),
    function("erf", "(expr)", py_erf,
             ""),
    function("erfc", "(expr)", py_erfc,
             ""),
    function("exp_integral_ei", "(expr)", py_exp_integral_ei,
             "The exponential integral Ei(`expr`)."),
    function("log_integral", "(expr)", py_log_integral,
             "The logarithmic integral li(`expr`)."),
    function("sin_integral", "(expr)", py_sin_integral,
             "The sine integral Si(`expr`)."),
    function("cos_integral", "(expr)", py_cos_integral,
             "The cosine integral Ci(`expr`)."),
    function("sinh_integral", "(expr)", py_sinh_integral,
             "The hyperbolic sine integral Shi(`expr`)."),
    function("cosh_integral", "(expr)", py_cosh_integral,
             "The hyperbolic cosine integral Chi(`expr`)."),
    function("abs", "(expr)", py_abs,
             ""),
    function("sign", "(expr)", py_sign,
             ""),
    function("floor", "(expr)", py_floor,
             ""),
    function("ceil", "(expr)", py_ceil,
             ""),
    function("round", "(expr)", py_round,
             ""),
    function("gamma", "(expr)", py_gamma,
             ""),
    function("lambert_w", "(expr)", py_lambert_w,
             "The principal branch of the Lambert W function at `expr`."),
    function("digamma", "(expr)", py_digamma,
             "The digamma function ψ(`expr`)."),
    function("bessel_j0", "(expr)", py_bessel_j0,
             "The Bessel function of the first kind J0(`expr`)."),
    function("bessel_j1", "(expr)", py_bessel_j1,
             "The Bessel function of the first kind J1(`expr`)."),
    function("trigamma", "(expr)", py_trigamma,
             "The trigamma function ψ′(`expr`)."),
    function("fresnels", "(expr)", py_fresnels,
             "The Fresnel integral S(`expr`)."),
    function("fresnelc", "(expr)", py_fresnelc,
             "The Fresnel integral C(`expr`)."),
    function("dilog", "(expr)", py_dilog,
             "The dilogarithm Li2(`expr`)."),
    function("heaviside", "(expr)", py_heaviside,
             "The Heaviside step function of `expr`."),
    function("dirac_delta", "(expr)", py_dirac_delta,
             "The Dirac delta distribution at `expr`."),
    function("dsolve", "(equation, x, y, derivs, assumptions=None)", py_dsolve,
             "Solves the scalar ODE `equation` = 0 for `y` as a function of `x`; `derivs` are the symbols standing for y', y'', … (their number is the order). Returns a list of dicts with the keys y_of_x, implicit_relation, form (\"explicit\" or \"implicit\"), constants, method, side_conditions and notes; every solution has passed substitution into the equation, and one that passed by sampling only carries a \"numerically_consistent: …\" note. First-order equations go through the Clairaut, separable, linear, Bernoulli, exact (with integrating factors), homogeneous and Riccati classes, in that order. Raises OdeError (E-ODE-010 to 014) when no class gives a verified answer, Order two and more: linear equations with constant coefficients (exact roots; undetermined coefficients or variation of parameters for the right-hand side), Euler–Cauchy and reduction of order (order two); side_conditions and notes say what a symbolic answer assumes. BudgetExceededError when a budget or request_cancel() stops it. Refused by design with E-ODE-010: nonlinear equations of order two and more, x-dependent coefficients beyond Euler–Cauchy, equations not affine in y', characteristic polynomials with an irreducible factor of degree ≥ 3; a Riccati equation without a polynomial solution of degree ≤ 2 gives E-ODE-014."),
    function("dsolve_system", "(ode, assumptions=None)", py_dsolve_system,
             "Solves the linear system `ode` (y' = A·y + f(t), A free of t) in closed form through e^{At} by Putzer's algorithm, with e^{At}·∫e^{−At}·f dt for the forcing. Returns a dict with the keys state_vars, y_of_t, constants, fundamental_matrix (the rows of e^{At}), method, side_conditions and notes; the answer has passed substitution, and a symbolic eigenvalue gap it divides by is listed in side_conditions with a note. Raises OdeError E-ODE-030 (not affine in the state), 031 (a coefficient depends on t), 032 (no closed-form spectrum), 033 (a forcing integral did not close), 034 (failed verification), BudgetExceededError when a budget or request_cancel() stops it."),
    function("laplace_transform", "(f, t, s)", py_laplace_transform,
             "The unilateral Laplace transform of `f` from `t` to `s`, by table: sums, constant factors, t^n, e^(a·t), sin/cos/sinh/cosh of b·t, Heaviside/Dirac shifts, and products of those with e^(a·t), θ(t − a) or t^n. Raises TransformError (E-TRANSFORM-001 to 004) for what the table does not cover; the facts assumed about symbolic parameters are read with transform_side_conditions()."),
    function("inverse_laplace_transform", "(big_f, s, t)", py_inverse_laplace_transform,
             "The inverse Laplace transform of `big_f` from `s` to `t`: a proper rational function of `s` (linear poles, irreducible quadratic poles of order ≤ 2), optionally times delays e^(−a·s). Raises TransformError (E-TRANSFORM-002 to 004) otherwise; the facts assumed about symbolic parameters are read with transform_side_conditions()."),
    function("fourier_transform", "(f, x, xi)", py_fourier_transform,
             "Returns `Expr`: the Fourier transform ∫ f(x)·e^(−2πi·x·xi) dx of `f` from `x` to `xi` (unitary, ordinary frequency), from a table of constants, Dirac deltas, Gaussians, two-sided and one-sided exponentials, Lorentzians and modulations e^(2πi·c·x), linear over sums and constant factors. A rate the entry needs positive that the input does not settle is assumed positive and listed by transform_side_conditions(). Raises TransformError: E-TRANSFORM-011 (no rule), E-TRANSFORM-012 (`x` is `xi`), E-TRANSFORM-013 (a rate that is not positive)."),
    function("inverse_fourier_transform", "(g, xi, x)", py_inverse_fourier_transform,
             "Returns `Expr`: the inverse Fourier transform ∫ g(xi)·e^(2πi·x·xi) dxi of `g` from `xi` to `x`, the forward table taken at −x with the signs δ, |·| and even powers ignore removed. Side conditions and errors as fourier_transform."),
    function("z_transform", "(a, n, z)", py_z_transform,
             "Returns `Expr`: the unilateral Z transform Σ_{n≥0} a[n]·z^(−n) of the sequence `a` in the index `n`, from a table of constants, n, n², bⁿ and sin/cos of ω·n, linear over sums and constant factors, with bⁿ·x[n] ↦ X(z/b) and n^k·x[n] ↦ (−z·d/dz)^k X (at most 32 differentiations per transform). Assumes nothing and leaves transform_side_conditions() as it was. Raises TransformError: E-TRANSFORM-101 (no rule), E-TRANSFORM-103 (`n` is `z`); BudgetExceededError when a budget stops the differentiation."),
    function("inverse_z_transform", "(big_x, z, n)", py_inverse_z_transform,
             "Returns `Expr`: the causal sequence x[n] whose Z transform is the rational function `big_x` of `z`, from the partial fractions of big_x/z: simple and double linear poles and a simple complex-conjugate pair with a numeric discriminant. A symbolic double pole a is assumed non-zero and listed by transform_side_conditions(). Raises TransformError: E-TRANSFORM-102 (cannot invert; a constant term would be the Kronecker delta), E-TRANSFORM-103 (`z` is `n`)."),
    function("transform_side_conditions", "()", py_transform_side_conditions,
             "Returns `list[str]`: the side conditions (\"a ≠ 0\", \"a > 0\", \"a ∈ NonNegative\") that the last laplace_transform, inverse_laplace_transform, fourier_transform, inverse_fourier_transform or inverse_z_transform on this thread assumed about symbolic parameters; empty after a failing call, and when every branch taken was forced by the input. z_transform records nothing and leaves the list as it was, so after it the previous transform's conditions are still reported. Reading does not clear the list."),
    function("apart_side_conditions", "()", py_apart_side_conditions,
             "Returns `list[str]`: the side conditions assumed by the last partial-fraction decomposition on this thread."),
    function("multilimit", "(f, x, y, a, b)", py_multilimit,
             "The limit of `f` as (`x`, `y`) tends to (`a`, `b`), as a dict: {\"status\": \"value\", \"value\": …},\n"
             "{\"status\": \"dne\", \"path_a\": …, \"path_b\": …} (two paths whose limits differ, each a dict of\n"
             "\"description\", \"value\" and \"value_numeric\"), or {\"status\": \"undecided\"}. A value is returned only\n"
             "when the function is continuous there or its path limits agree and a polar sampling confirms them."),
    function("asymptotic_expand", "(f, var, n_terms)", py_asymptotic_expand,
             "The first `n_terms` terms of the asymptotic expansion of `f` as `var` tends to infinity."),
    function("puiseux_series", "(expr, var, point, order)", py_puiseux_series,
             "Returns a `PuiseuxExpansion`: the verified Puiseux expansion of `expr` in `var` around `point` up to `order`.\n\n"
             "Every term with an exponent below `order` is present; the expansion is returned only after the decay of\n"
             "its truncation residual was measured near the point (and, for a ramification index of 2 or more, its\n"
             "power compared exactly where that applies). An expression that simplifies to 0 has nothing to measure\n"
             "and is refused with E-SERIES-006; logarithmic terms, essential singularities and ramification indices\n"
             "above 8 are refused with E-SERIES-005."),
    function("Normal", "(mu, sigma)", py_Normal,
             "The normal distribution with mean `mu` and standard deviation `sigma`."),
    function("LogNormal", "(mu, sigma)", py_LogNormal,
             "The log-normal distribution whose logarithm has mean `mu` and standard deviation `sigma`."),
    function("Uniform", "(a, b)", py_Uniform,
             "The continuous uniform distribution on [`a`, `b`]."),
    function("Exponential", "(lam)", py_Exponential,
             "The exponential distribution with rate `lam`."),
    function("Gamma", "(k, theta)", py_Gamma,
             "The gamma distribution with shape `k` and scale `theta`."),
    function("Beta", "(alpha, beta)", py_Beta,
             "The beta distribution with shapes `alpha` and `beta`."),
    function("Bernoulli", "(prob)", py_Bernoulli,
             "The Bernoulli distribution with success probability `prob`."),
    function("Binomial", "(n, prob)", py_Binomial,
             "The binomial distribution of `n` trials with success probability `prob`."),
    function("Poisson", "(lam)", py_Poisson,
             "The Poisson distribution with mean `lam`."),
    function("prob_side_conditions", "()", py_prob_side_conditions,
             "Returns `list[str]`: the side conditions assumed by the last probability computation on this thread."),
    function("expectation", "(f, var, dist)", py_expectation,
             "E[f(X)] where `var` follows `dist`, exact: a finite sum, raw moments, or definite integrals in the\n"
             "law's standardised variable after cutting the support at the kinks of max and min, then checked\n"
             "against quadrature of f(x)·p(x) before it is returned. E-PROB-006 when that integral diverges,\n"
             "E-PROB-003 naming an integral the integrator could not close, E-PROB-005 when the check fails; a\n"
             "kink that cannot be placed inside the support publishes its condition (prob_side_conditions)."),
    function("expectation_affine", "(expr, variates)", py_expectation_affine,
             "E[sum a_i X_i + c] = sum a_i E[X_i] + c for `variates`, a sequence of (var, dist) tuples; it holds\n"
             "for any joint law. A product of two variates (E-PROB-002) needs a joint law, a non-linear term\n"
             "needs `expectation`."),
    function("variance_affine_independent", "(expr, variates)", py_variance_affine_independent,
             "Var[sum a_i X_i + c] = sum a_i**2 Var[X_i], assuming the `variates` ((var, dist) tuples)\n"
             "independent: under dependence the answer is short by 2 sum_{i<j} a_i a_j Cov(X_i, X_j)."),
    class_row<PyDistribution>("Distribution", kModExperimental, nullptr,
                     "A distribution with symbolic parameters —\n:class:`vantorel.experimental.Distribution`."),
    function("kl_divergence", "(p, q, base=None)", py_kl_divergence,
             "D(p ‖ q) = ∫ p log(p/q) for two laws of one family, in the logarithm `base` (natural when omitted), verified against quadrature of its defining integral or sum. Not symmetric. Supports decidably not nested raise E-PROB-006 (the value is +∞); undecided nesting (symbolic endpoints) is published as a side condition; different families raise E-PROB-002, and two Binomials need the same n."),
    function("cross_entropy", "(p, q, base=None)", py_cross_entropy,
             "H(p, q) = −∫ p log q for two laws of one family, assembled as H(p) + D(p ‖ q) and verified against quadrature of −E_p[log q]; in the logarithm `base` (natural when omitted). Refuses wherever `entropy` or `kl_divergence` refuses."),
    function("mutual_information_independent", "(x, y, base=None)", py_mutual_information_independent,
             "I(x; y) = 0, assuming the two laws independent (nothing can test that; there is no joint law). The base is checked as for `entropy`; undecided parameter constraints of both laws are published."),
    function("series_solve", "(x, p, q, r, x0, order)", py_series_solve,
             "Truncated power-series (ordinary point) or Frobenius (regular singular point) solutions of p·y'' + q·y' + r·y = 0 in `x` about `x0`, with exact rational coefficients. Returns a dict with the keys kind (\"ordinary\" or \"regular_singular\"), order (the working order, at least 2), x0 and solutions: two dicts with exponent, coeffs, log_coeff and expr (the series in x − x0 with O((x − x0)^order)); each has passed an exact residual check. Raises OdeError E-ODE-040 … 048 (045 when the logarithmic second solution cannot be built: no one-solution answer is returned; 047 when a Taylor coefficient at x0 is not a rational number; 048 when p, not shown to be zero, vanishes at x0 beyond the orders searched), BudgetExceededError when a budget or request_cancel() stops it."),
    class_row<PyFps>("Fps", nullptr, nullptr,
                     "Lazy formal power series `∑ aₙ xⁿ` over ℚ with memoized coefficients.\n\nExperimental: the interface may change. A series built from an expression is\nsnapshotted to a finite order at construction."),
    function("atan2", "(y, x)", py_atan2,
             ""),
    function("min", "(a, b)", py_min,
             ""),
    function("max", "(a, b)", py_max,
             ""),
    function("elliptic_k", "(m)", py_elliptic_k,
             "The complete elliptic integral of the first kind K(`m`)."),
    function("elliptic_e", "(arg1, arg2=None)", py_elliptic_e,
             "The complete elliptic integral E(`arg1`), or the incomplete one E(`arg1`, `arg2`) when `arg2` is given."),
    function("elliptic_f", "(phi, m)", py_elliptic_f,
             "The incomplete elliptic integral of the first kind F(`phi`, `m`)."),
    function("elliptic_pi", "(n, phi, m)", py_elliptic_pi,
             "The incomplete elliptic integral of the third kind Π(`n`, `phi`, `m`)."),
    class_row<PyDomain>("Domain", nullptr, nullptr,
                     "Python-visible symbol domain (matches :class:`vantorel_core::kernel::Domain`)."),
    class_row<PyExprPool>("ExprPool", nullptr, "()",
                     ""),
    class_row<PyExpr>("Expr", nullptr, nullptr,
                     ""),
    class_row<PyEvaluationResult>("EvaluationResult", nullptr, nullptr,
                     "Structured result returned by the unified evaluator (stable top-level)."),
    class_row<PyAssumptions>("Assumptions", nullptr, "(pool)",
                     "Pool-scoped assumptions for conservative simplification (stable top-level)."),
    class_row<PyDerivedResult>("DerivedResult", nullptr, nullptr,
                     ""),
    class_row<PySeries>("Series", nullptr, nullptr,
                     ""),
    class_row<PyUniPoly>("UniPoly", nullptr, nullptr,
                     ""),
    class_row<PyMultiPoly>("MultiPoly", nullptr, nullptr,
                     ""),
    class_row<PyUniPolyFactorization>("UniPolyFactorization", nullptr, nullptr,
                     ""),
    class_row<PyMultiPolyFactorization>("MultiPolyFactorization", nullptr, nullptr,
                     ""),
    class_row<PyUniPolyFactorModP>("UniPolyFactorModP", nullptr, nullptr,
                     ""),
    class_row<PyRationalFunction>("RationalFunction", nullptr, "(numer, denom)",
                     ""),
    class_row<PyRewriteRule>("RewriteRule", nullptr, nullptr,
                     ""),
    function("grad", "(expr, vars)", py_grad,
             "The gradient of `expr` with respect to the list `vars` (reverse mode)."),
    function("jacobian", "(f_vec, x_vec)", py_jacobian,
             "The Jacobian matrix of the vector `f_vec` with respect to `x_vec`."),
    class_row<PyMatrix>("Matrix", nullptr, "(rows)",
                     ""),
    function("matrix_exp_side_conditions", "()", py_matrix_exp_side_conditions,
             "Returns `list[str]`: the side conditions assumed by the last matrix exponential on this thread."),
    function("matrix_inverse_side_conditions", "()", py_matrix_inverse_side_conditions,
             "The side conditions assumed by the last Matrix.inverse() on this thread, as texts. At most one "
             "lands there: det(M) ≠ 0 for a symbolic M whose determinant is not a rational constant (for "
             "[[a, b], [c, d]] the text \"((a * d) + (b * c * -1)) ≠ 0\"). An empty list means the entries were "
             "rational or the determinant a non-zero rational constant; a failed inverse leaves it empty."),
    class_row<PyODE>("ODE", nullptr, "(state_vars, rhs, time_var)",
                     "Symbolic system of first-order ordinary differential equations."),
    function("lower_to_first_order", "(var, rhs, order, time_var)", py_lower_to_first_order,
             "Lowers the equation of order `order` for `var` with right-hand side `rhs` to a first-order `ODE` in `time_var`."),
    class_row<PyOdeTrajectory>("OdeTrajectory", nullptr, nullptr,
                     "Sampled ODE trajectory returned by :func:`ode_integrate_rk4` and\n:func:`ode_integrate_rk45`."),
    function("ode_integrate_rk4", "(ode, y0, t_start, t_end, h=0.01, max_steps=1000000)", py_ode_integrate_rk4,
             "Integrates `ode` from `y0` over [`t_start`, `t_end`] with the classical Runge–Kutta method of fixed step `h` "
             "(the last step shortened to end at `t_end`) and returns the `OdeTrajectory` of every step. OdeError "
             "E-ODE-020 … 027 when the system (a state listed twice included), `y0` or the interval do not fit or `max_steps` steps end short; "
             "ValueError when `h` is not positive or `y0` holds a NaN or infinity; BudgetExceededError when a budget or request_cancel() stops it."),
    function("ode_integrate_rk45", "(ode, y0, t_start, t_end, h_init=0.01, h_min=1e-12, h_max=1.0, rtol=1e-6, atol=1e-9, max_steps=1000000)", py_ode_integrate_rk45,
             "Integrates `ode` from `y0` over [`t_start`, `t_end`] with the adaptive Dormand–Prince 5(4) method "
             "and returns the `OdeTrajectory` of every accepted step. The step is accepted when the RMS of the "
             "error over atol + rtol·max(|y|, |y_new|) is at most 1, or when it is at most 2·h_min (a UserWarning "
             "then names where, the step and its error estimate, and that the result may be wrong); `max_steps` counts accepted steps. OdeError E-ODE-020 … 027; ValueError for "
             "h_min > h_max, a NaN or infinite step bound, a negative or NaN tolerance, or a NaN or infinite `y0`; BudgetExceededError when "
             "a budget or request_cancel() stops it."),
    class_row<PyDAE>("DAE", nullptr, nullptr,
                     "Symbolic differential-algebraic equation system."),
    function("pantelides", "(dae)", py_pantelides,
             "Index reduction of `dae` by the Pantelides algorithm."),
    class_row<PyPort>("Port", nullptr, nullptr,
                     ""),
    class_row<PyComponent>("Component", nullptr, nullptr,
                     "A physical component (resistor, capacitor, voltage source, …) with named\n:class:`Port` connectors and internal constitutive equations."),
    class_row<PyAcausalSystem>("AcausalSystem", nullptr, "(pool)",
                     "Acausal component-based modelling system."),
    function("resistor", "(name, resistance)", py_resistor,
             "A resistor `Component` named `name` with the given `resistance`."),
    function("capacitor", "(name, capacitance)", py_capacitor,
             "A capacitor `Component` named `name` with the given `capacitance`."),
    function("voltage_source", "(name, voltage)", py_voltage_source,
             "An ideal voltage source `Component` named `name` with the given `voltage`."),
    class_row<PySensitivitySystem>("SensitivitySystem", nullptr, nullptr,
                     ""),
    function("sensitivity_system", "(ode, params)", py_sensitivity_system,
             "The forward sensitivity system of `ode` with respect to `params`."),
    function("adjoint_system", "(ode, objective_grad)", py_adjoint_system,
             "The adjoint system of `ode` for the objective gradient `objective_grad`."),
    class_row<PyEvent>("Event", nullptr, nullptr,
                     ""),
    class_row<PyHybridODE>("HybridODE", nullptr, nullptr,
                     "Ordinary differential equation system with discrete events."),
    function("compile_expr", "(expr, inputs)", py_compile_expr,
             "Compiles `expr` over the symbols `inputs` to a native `CompiledFn`."),
    function("eval_expr", "(expr, bindings)", py_eval_expr,
             "Evaluates `expr` in double precision at the point `bindings` (symbol → number)."),
    function("jit_is_available", "()", py_jit_is_available,
             "Return True if any native JIT backend is available in this build.\n\nWhen it is False, `compile_expr` falls back to the tree-walking interpreter and emits a RuntimeWarning."),
    function("_build_features", "()", py__build_features,
             "The features compiled into the installed module, as a dict of str to bool.\n\nIt reports what this build contains: not the project defaults and not the availability of Python fallbacks. Every key names something a caller can reach; a key is True only when that feature is built in. Do not rely on the order of the keys."),
    class_row<PyCompiledFn>("CompiledFn", nullptr, nullptr,
                     ""),
    class_row<PyCompileCache>("CompileCache", nullptr, "()",
                     "Content-addressed cache of JIT-compiled functions.\n\nIt relies on hash-consing: the same expression always has the same ExprId in its pool, so a repeated (expr, inputs) pair is answered with the function compiled the first time, without compiling again."),
    class_row<PyArbBall>("ArbBall", nullptr, "(mid, rad=0.0, prec=128)",
                     ""),
    function("interval_eval", "(expr, bindings, prec=None)", py_interval_eval,
             "Evaluate a symbolic expression using rigorous interval (ball) arithmetic.\n\n`bindings` is a dict mapping Expr (symbols) to ArbBall values."),
    function("simplify_par", "(expr)", py_simplify_par,
             "Simplifies `expr` with the parallel fork-join schedule (wide sums and products are split across the task pool), releasing the interpreter lock; a cancellation or a spent budget raises BudgetExceededError."),
    function("simplify_redex", "(expr)", py_simplify_redex,
             "Simplifies `expr` with the level-scheduled redex schedule (nodes rewritten level by level, each large level across the task pool), releasing the interpreter lock; a cancellation or a spent budget raises BudgetExceededError."),
    function("simplify_auto", "(expr)", py_simplify_auto,
             "Simplifies `expr` with the schedule chosen from its size and shape (see `simplify_strategy`), releasing the interpreter lock; a cancellation or a spent budget raises BudgetExceededError."),
    function("simplify_strategy", "(expr)", py_simplify_strategy,
             "The name of the schedule that `simplify_auto` would choose for `expr`."),
    function("horner", "(expr, var)", py_horner,
             "Convert a polynomial expression to Horner form."),
    function("emit_c", "(expr, var, var_name=\"x\", fn_name=\"eval_poly\")", py_emit_c,
             "Emit a C function that evaluates the Horner form of a polynomial."),
    function("emit_c_expr", "(expr, vars, var_names=None, fn_name=\"f\")", py_emit_c_expr,
             "Emit a C function `fn_name` evaluating a symbolic expression over `vars`, "
             "transcendental functions included (the emitted code requires math.h)."),
    function("emit_c_vec", "(exprs, vars, var_names=None, fn_name=\"eval_vec\")", py_emit_c_vec,
             "Emit a C function `fn_name` writing the values of several expressions over `vars` "
             "into an output array `out` (the emitted code requires math.h)."),
    function("collect_like_terms", "(expr)", py_collect_like_terms,
             "Collects like terms and like factors of `expr`."),
    function("simplify_pauli", "(expr)", py_simplify_pauli,
             "Simplifies products of Pauli matrices in `expr`."),
    function("simplify_clifford_orthogonal", "(expr)", py_simplify_clifford_orthogonal,
             "Simplifies products of orthogonal Clifford generators in `expr`."),
    function("poly_normal", "(expr, vars)", py_poly_normal,
             "Normalises the polynomial expression `expr` to canonical sum-of-products form by converting "
             "it to a `MultiPoly` in `vars` and back, terms in sorted monomial order. Raises ConversionError "
             "(E-POLY-001 to E-POLY-006) when `expr` is not a polynomial in `vars` with integer "
             "coefficients. Python builds x/2 as x*2**-1, which is refused with E-POLY-003 (negative "
             "exponent); a rational constant written with pool.rational(p, q) is refused with E-POLY-002."),
    function("cancel", "(expr, vars=None)", py_cancel,
             "Combines `expr`, built from +, -, *, / and integer powers, over a common denominator and "
             "divides numerator and denominator by their gcd. Any sub-expression that is not a polynomial "
             "in `vars` (a function call, a symbol not listed, a base with a non-integer exponent) is an "
             "opaque generator, matched structurally. Rational constants and x/2 are accepted. "
             "If *vars* is omitted, free symbols of *expr* are used."),
    function("together", "(expr, vars=None)", py_together,
             "Puts `expr` over a common denominator with the common factors divided out: the same result "
             "as `cancel`, for callers that mean \"put over a common denominator\". "
             "If *vars* is omitted, free symbols of *expr* are used."),
    class_row<PyPrimitiveRegistry>("PrimitiveRegistry", nullptr, "()",
                     "Python-visible wrapper around [`PrimitiveRegistry`]."),
    function("piecewise", "(branches, default)", py_piecewise,
             "A piecewise expression of (condition, value) `branches` with the `default` value."),
    function("satisfiable", "(formula)", py_satisfiable,
             "Decides whether the predicate formula `formula` can hold: False when it provably "
             "cannot, True when it holds whatever its symbols are, a dict of a model (symbol name to "
             "value text) when one was found, None when it is not decided. Propositional formulas "
             "(bare symbols read as Booleans, And, Or, Not) are decided completely up to 64 symbols "
             "and 4096 nodes, the model being the least one with \"false\" before \"true\"; "
             "Boolean combinations of comparisons between one symbol and a rational constant are "
             "decided by intervals, with rational model values in each symbol's domain. None never "
             "means unsatisfiable."),
    function("And", "(a, b)", py_and,
             "The conjunction of the predicates `a` and `b`."),
    function("Or", "(a, b)", py_or,
             "The disjunction of the predicates `a` and `b`."),
    function("Not", "(a)", py_not,
             "The negation of the predicate `a`."),
    function("Forall", "(var, body)", py_forall,
             "The universally quantified formula ∀ `var`. `body`."),
    function("Exists", "(var, body)", py_exists,
             "The existentially quantified formula ∃ `var`. `body`."),
    function("decide", "(formula)", py_decide,
             "Decides the closed real sentence `formula` (quantifiers outermost, at most two bound\n"
             "variables, a polynomial body) by cylindrical algebraic decomposition. Returns\n"
             "``(truth, witness)``: the witness maps each existential variable of a true ∃-sentence to\n"
             "an exact rational text such as \"1/2\" when a rational point was found, else None. Raises\n"
             "CadError when the sentence is outside the fragment or deciding it would need irrational\n"
             "sample points."),
    function("cad_project", "(polys, elim_var)", py_cad_project,
             "Brown-style CAD projection polynomials after eliminating `elim_var`: the resultant of\n"
             "each polynomial with its derivative and the pairwise resultants, normalised in the\n"
             "remaining variables, as a list of Expr."),
    class_row<PyEnclosure>("Enclosure", nullptr, nullptr,
                     "A **rigorous** enclosure: the true value is guaranteed to lie in\n``[lower, upper]``.\n\n"
                     "Returned by `bound_on_box` and `verified_integral`. The bound may be wide but is never wrong;\n"
                     "check `budget_exhausted` to see whether it is as tight as `tol` asked."),
    class_row<PyBoundsSupport>("BoundsSupport", nullptr, nullptr,
                     "Whether the validated-bounds subsystem can bound an expression at all.\n\n"
                     "Returned by `bounds_supported`; truthy exactly when every construct has a rigorous\n"
                     "Taylor-model rule. `supported` is the verdict, `blocker` the first construct without a\n"
                     "rule (or None), `functions` every function without one (sorted), `detail` one sentence."),
    function("bounds_supported", "(expr)", py_bounds_supported,
             "Returns a `BoundsSupport`: whether the validated-bounds subsystem can bound `expr` at all.\n\n"
             "The real Taylor-model evaluator runs on a probe box, so the answer is whether `bound_on_box`,\n"
             "`verified_sign`, `verified_no_roots` and `verified_integral` would refuse `expr` with\n"
             "E-VALIDATED-001. A supported expression may still meet E-VALIDATED-003 (a domain violation on a\n"
             "particular box) or E-VALIDATED-004 (a non-finite enclosure)."),
    function("bound_on_box", "(expr, box, *, order=6, prec=128, tol=1e-9, max_subdivisions=2048)", py_bound_on_box,
             "A rigorous `Enclosure` of the range of `expr` over the axis-aligned `box`, a list of\n"
             "``(variable, lo, hi)`` tuples: Taylor models of order `order` at `prec` bits plus Moore–Skelboe\n"
             "branch and bound, each end refined until it is within `tol` of the true extremum. When the\n"
             "work budget (`max_subdivisions` bisections per end, the budget, a cancellation) runs out the\n"
             "enclosure is returned anyway with ``budget_exhausted=True``: wide but true.\n\n"
             "    >>> e = vantorel.bound_on_box(x * (1 - x), [(x, 0.0, 1.0)])\n"
             "    >>> e.contains(0.25)\n"
             "    True"),
    function("verified_integral", "(expr, var, a, b, *, order=8, prec=128, tol=1e-9, max_subdivisions=4096)",
             py_verified_integral,
             "A rigorous `Enclosure` of the integral of `expr` in `var` from `a` to `b` (finite, ``a <= b``):\n"
             "the true integral lies in ``[lower, upper]``. Adaptive panels carry Taylor expansions whose\n"
             "polynomial is integrated exactly and whose remainder is bounded over the panel; an integrand of the\n"
             "elementary functions is compiled once into a program on binary64 balls (a panel where rounding\n"
             "dominates falls back to Taylor models at `prec`), other integrands use Taylor models throughout.\n"
             "Removable singularities N(x)/D(x) whose halves vanish to equal order at a point (checked\n"
             "symbolically) are enclosed through Cauchy's mean value theorem; a bounded integrand whose Taylor\n"
             "expansion runs out of domain at an end (sqrt or x**(1/3) at 0, asin at 1) is closed there by a\n"
             "width × range bound in interval arithmetic from a reserved part of `tol`. Unless\n"
             "``budget_exhausted``, the width is at most `tol`. An unbounded integrand is refused with a\n"
             "`ValidatedError` naming the Taylor rule that stopped and where.\n\n"
             "    >>> vantorel.verified_integral(x**2, x, 0.0, 1.0).contains(1/3)\n"
             "    True"),
    function("verified_no_roots", "(expr, box, *, order=6, prec=128, tol=1e-9, max_subdivisions=2048)",
             py_verified_no_roots,
             "Whether `expr` has a root in the `box`: \"true\" proves there is none, \"false\" proves one (the\n"
             "box is first shown free of poles and branch cuts, then two rigorously signed points of opposite\n"
             "sign are found, and the segment between them lies in the convex box, or a point is an exact zero),\n"
             "\"undecided\" otherwise, never collapsed into the other two. A root without a sign change (a double\n"
             "root) stays \"undecided\"."),
    function("verified_sign", "(expr, box, predicate, *, order=6, prec=128, tol=1e-9, max_subdivisions=2048)",
             py_verified_sign,
             "Whether `predicate` (\"positive\", \"negative\", \"nonnegative\" or \"nonpositive\") holds for `expr`\n"
             "on the whole `box`: \"true\", \"false\" or \"undecided\". A \"false\" is itself certified: the\n"
             "enclosure fails the predicate everywhere, or a rigorously evaluated point witnesses the failure.\n"
             "Inequalities tight at an end of a one-variable box are decided by an endpoint collar with a\n"
             "Lagrange remainder from exact derivatives, and a box stopping short of 0 is retried with the collar\n"
             "planted at 0. \"undecided\" is a search verdict, not monotone in the box; `tol` bounds enclosure\n"
             "widths, not the verdict: the search is re-run with the sign itself as the stopping rule."),
    class_row<PyPositivityCertificate>("PositivityCertificate", nullptr, nullptr,
                     "An exact, re-checkable proof that a polynomial is non-negative."),
    function("sos_decompose", "(expr, vars, *, basis_degree=None)", py_sos_decompose,
             "Returns a `PositivityCertificate`: a sum-of-squares decomposition of `expr` in `vars`."),
    function("prove_nonneg", "(expr, vars, *, constraints=None, basis_degree=None, level=2)", py_prove_nonneg,
             "A `PositivityCertificate` that `expr` is non-negative in `vars`, under `constraints` when given."),
    function("cad_lift", "(polys, main_var)", py_cad_lift,
             ""),
    function("routh_hurwitz", "(poly, var)", py_routh_hurwitz,
             "Symbolic / parametric Routh–Hurwitz stability analysis of the characteristic polynomial\n"
             "`poly` in `var` (expanded, degree ≤ 24): a dict with \"degree\", \"first_column\" (the\n"
             "Routh array's first column, top to bottom) and \"condition\" (every entry of the leading\n"
             "coefficient's sign; False when an entry is identically zero)."),
    function("to_lean", "(arg)", py_to_lean,
             "Generate a Lean 4 proof certificate from a derivation.\n\n"
             "`vantorel.to_lean(expr_or_result) -> str`\n\n"
             "`arg` is an `Expr`, simplified with the default rules and its rewrite log certified "
             "(\"\" when the simplifier records no step), or a `DerivedResult`, whose first engine "
             "record (an integral, a definite integral, a limit, a Gosper sum or the product "
             "1·2·…·n) or else its derivation log is certified. The result is the whole \".lean\" "
             "source: Mathlib imports and one `example` per rewrite step or per stated identity, or "
             "\"\" when no sound certificate exists."),
    function("to_smtlib", "(formula, logic=\"auto\", *, check_sat=True, get_model=True)", py_to_smtlib,
             "Exports the predicate or quantified `formula` as a complete, runnable SMT-LIB 2 "
             "script (`str`): polynomial (in)equalities over Int and Real symbols, Boolean "
             "structure, quantifiers, piecewise terms and abs. `logic` names the SMT-LIB logic "
             "(\"auto\" infers the weakest that fits); `check_sat` and `get_model` add the "
             "(check-sat) and (get-model) commands. A solver's (/ t 0) is some number while 1/0 "
             "has no value here, so the script asks its question where every evaluated divisor "
             "is non-zero: each symbolic divisor d adds the guard (not (= d 0)). Anything outside "
             "the fragment raises VantorelError E-SMT-002."),
    function("to_stablehlo", "(expr, inputs, fn_name=\"vantorel_fn\")", py_to_stablehlo,
             "Lower a symbolic expression to a StableHLO MLIR text module (ValueError names a node "
             "that has no lowering)."),
    class_row<PyGbPoly>("GbPoly", nullptr, nullptr,
                     "A sparse multivariate polynomial over ℚ, as used by the Gröbner machinery."),
    class_row<PyGroebnerBasis>("GroebnerBasis", nullptr, nullptr,
                     "A computed Gröbner basis for a polynomial ideal."),
    class_row<PyParametricGbPoly>("ParametricGbPoly", nullptr, nullptr,
                     "A polynomial in the ring variables whose coefficients are rational\nfunctions of the parameters."),
    class_row<PyParametricGroebnerBasis>("ParametricGroebnerBasis", nullptr, nullptr,
                     "A Gröbner basis computed with the parameters in the **coefficient field**."),
    class_row<PyRosenfeldGroebnerResult>("RosenfeldGroebnerResult", nullptr, nullptr,
                     "V2-13 — result of Rosenfeld–Gröbner-style differential elimination."),
    class_row<PyParametricRosenfeldGroebnerResult>("ParametricRosenfeldGroebnerResult", nullptr, nullptr,
                     "M9 × V2-13 — result of a **parametric** differential elimination."),
    class_row<PyDaeIndexReduction>("DaeIndexReduction", nullptr, nullptr,
                     ""),
    class_row<PyPrimaryComponent>("PrimaryComponent", nullptr, nullptr,
                     ""),
    class_row<PyRegularChain>("RegularChain", nullptr, nullptr,
                     "One triangular component of a decomposition, as returned by\n:func:`triangularize`."),
    class_row<PyCertifiedSolution>("CertifiedSolution", nullptr, nullptr,
                     "One real homotopy solution with proved or estimated enclosures.\n\n"
                     "A real solution reached by continuation ([`solve_numerical`](py_solve_numerical)).\n"
                     "When smale_certified is True, enclosures() are balls proved (Krawczyk test in ball\n"
                     "arithmetic with the exact coefficients) to hold exactly one root of the system; otherwise\n"
                     "they are estimates that prove nothing. smale_alpha is a floating-point estimate.\n"
                     "Whether the list holds every real solution is said by solve_side_conditions()."),
    class_row<PyDiophantineSolution>("DiophantineSolution", nullptr, nullptr,
                     "Result of [`diophantine`](py_diophantine): a parametric linear family,\na finite list of integer points, or a Pell-type description."),
    function("solve_numerical", "(equations, vars, *, max_bezout_paths=None, certify_prec_bits=None)",
             py_solve_numerical,
             "The real solutions of the square polynomial system `equations` in `vars` by homotopy "
             "continuation, as CertifiedSolution objects sorted by coordinates. Paths that fail or land on "
             "a root already found are tracked again (another gamma, shorter steps, a rescaled system). "
             "An unknown declared Positive, NonNegative, NonZero or Integer keeps only the roots whose "
             "certified ball lies in its domain; a root that cannot be judged so refuses with "
             "E-SOLVE-006. Afterwards solve_side_conditions() is [] when the list is proved complete, else one note "
             "saying how many continuation paths ended at distinct certified roots, at singular or "
             "uncertified points, and failed."),
    function("diophantine", "(equation, vars)", py_diophantine,
             "Solves `equation` = 0 in the two integer unknowns `vars`: a linear equation gives kind "
             "\"parametric_linear\" (x(t), y(t) in the integer parameter _t), x² + y² = n every "
             "non-negative point (\"finite\"), x² − D·y² = 1 or = N the Pell data "
             "(\"pell_fundamental\", \"pell_generalized\"), each pair ordered (u, v) with u the unknown whose "
             "square has the positive coefficient (y² − 2·x² = 1 gives (3, 2): y = 3, x = 2). Raises DiophantineError when the "
             "equation is not a polynomial in `vars`, has non-integer coefficients, is an unsupported "
             "shape or has no integer solution. Example: diophantine(x + 2*y - 5, [x, y]).parametric "
             "is [x(t), y(t)]."),
    function("solve", "(equations, vars, *, numeric=False, method=\"groebner\")", py_solve,
             "Solves `equations` (each e = 0, polynomial or rational in `vars`; other symbols are "
             "parameters) exactly: a list of verified solution dicts (without parameters all of them: a "
             "list that cannot be proved whole raises E-SOLVE-006), [] when there is none, or the lex "
             "GroebnerBasis when no finite list can be formed. One equation in one unknown may also be a "
             "sine, cosine or tangent equation (all solutions, in the integer parameter _k), a Lambert "
             "shape or a quadratic in exp or log (the last two and the no-root verdicts for a real "
             "unknown only). Hypotheses go to solve_side_conditions(). An unknown declared Positive, "
             "NonNegative, NonZero or Integer (or assumed > 0 or < 0) takes only the values proved to lie in "
             "its domain on every "
             "route (a value with parameters comes with the condition it needs, such as 'a > 0', in "
             "solve_side_conditions(); one that cannot be judged raises E-SOLVE-006); the default Real "
             "restricts nothing, so complex roots stay. With numeric=True "
             "a value is a float, a complex when it is not real, and NaN when it holds a parameter. "
             "method=\"homotopy\", and numeric=True when a degree above 2 stops the exact route, return "
             "the real solutions solve_numerical() finds, as floats; solve_side_conditions() then says "
             "whether that list may be partial. numeric=True on one polynomial in one unknown (of an "
             "unrestricted domain) of degree "
             "at most 400 returns each of its distinct complex roots once, every one proved in ball "
             "arithmetic; when such a proof fails, or above degree 400, the routes above apply and the "
             "list holds real solutions only. An exact "
             "answer that needs the roots of an irreducible factor of degree above 2 is refused with E-SOLVE-002."),
    function("solve_side_conditions", "()", py_solve_side_conditions,
             "Returns `list[str]`: the side conditions assumed by the last `solve` on this thread: "
             "\"{} = 0\" for a condition on the parameters alone that the solutions need, then "
             "\"{} ≠ 0\" for each divisor."),
    function("triangularize", "(equations, vars)", py_triangularize,
             "Decomposes the system `equations` in `vars` into regular chains whose zeros together are the "
             "system's; each chain's initials are regular modulo the chain below them."),
    function("primary_decomposition", "(polys, vars)", py_primary_decomposition,
             "The certified primary decomposition of the ideal of `polys` in `vars`: a list of "
             "PrimaryComponent (lex bases of each primary ideal and its associated prime); [] for the unit "
             "ideal. Monomial and principal ideals, saturation and univariate-factor splits of them and "
             "zero-dimensional pieces in shape position are certified; anything else raises VantorelError "
             "E-IDEAL-006 rather than return an unproved component. Honours the active budget and "
             "request_cancel()."),
    function("radical", "(polys, vars=None)", py_radical,
             "The radical of the ideal generated by `polys`, as a lex GroebnerBasis over `vars` (default: "
             "the free symbols of `polys` in increasing id order). Certified directly for zero, unit, monomial, "
             "principal and zero-dimensional ideals, else through a certified primary decomposition; "
             "otherwise VantorelError E-IDEAL-005. Honours the active budget and request_cancel()."),
    function("rosenfeld_groebner", "(dae, order=None, max_prolong_rounds=None, params=None, eliminate=None, minimal=False)", py_rosenfeld_groebner,
             "Differential elimination of `dae` by the Rosenfeld–Gröbner method."),
    function("dae_index_reduce", "(dae, order=None)", py_dae_index_reduce,
             ""),
    function("expr_to_gbpoly", "(expr, vars)", py_expr_to_gbpoly,
             "Converts `expr` to a `GbPoly` in `vars`: a sub-expression that is the very node vars[i] "
             "becomes slot i."),
    function("resultant", "(p, q, var)", py_resultant,
             "The resultant of `p` and `q` with respect to `var`, as a DerivedResult with one \"Resultant\" "
             "step: an integer constant in the univariate case, else a polynomial in the remaining "
             "variables. Raises ResultantError (E-RES-001) when an input is not a polynomial with integer "
             "coefficients: Python builds x/2 as x*2**-1, refused as a negative exponent, and a constant "
             "pool.rational(p, q) is refused as a non-integer coefficient."),
    function("subresultant_prs", "(p, q, var)", py_subresultant_prs,
             "The subresultant polynomial remainder sequence of `p` and `q` in `var`: a list ordered as "
             "the two polynomials (the one of larger degree first, `p` when the degrees are equal) "
             "followed by S2 ... Sk. Raises ResultantError (E-RES-001) for multivariate inputs or "
             "non-integer coefficients (x/2 and pool.rational(p, q) included)."),
    function("sparse_interp_univariate", "(eval, term_bound, prime)", py_sparse_interp_univariate,
             "Recovers a sparse univariate polynomial over F_p from black-box evaluations by the Ben-Or/Tiwari (Prony-style) algorithm. The oracle x ↦ f(x) mod p is called with a single int and must return an int; exactly 2·T oracle calls are made (T = `term_bound`); `prime` must exceed 2·T and the maximum degree. Returns (coefficient, exponent) pairs; for example the oracle of x^100 + 3·x^17 + 5 modulo 997 with term_bound 3 recovers the three terms from 6 evaluations. The first failure of the oracle is raised after the engine returns, and the oracle is not called again."),
    function("sparse_interp", "(eval, vars, term_bound, degree_bound, prime, seed=0)", py_sparse_interp,
             "Recovers a sparse multivariate polynomial over F_p by Zippel's variable-by-variable algorithm. The oracle is called with a list[int], one int per variable in the order of `vars`, and must return an int; `degree_bound` D bounds the degree in each variable (for the dense fallback keep D ≤ T); `prime` must exceed 2·`term_bound` and D; `seed` seeds the random evaluation points (change it to recover from occasional Vandermonde singularities). The result is a MultiPolyFp with coefficients in [0, p)."),
    function("gcd_sparse", "(f, g, term_bound, degree_bound, seed=0)", py_gcd_sparse,
             "The primitive gcd of two MultiPoly over ℤ with the same variable list, with positive leading coefficient, by modular sparse interpolation and the Chinese remainder theorem. `degree_bound` bounds the per-variable degree of the gcd in x₂, …, xₙ, `term_bound` the terms of each coefficient in x₁, whose degree is probed automatically. The result is checked to divide both inputs exactly; otherwise SparseGcdError is raised."),
    class_row<PyRootInterval>("RootInterval", kModVantorel, nullptr,
                     "A closed rational interval `[lo, hi]` isolating exactly one real root."),
    function("real_roots", "(poly, var)", py_real_roots,
             "Isolates all real roots of a polynomial expression: `RootInterval` objects sorted by lower endpoint, each containing exactly one real root of the squarefree part of `poly` (repeated roots appear once each). Raises RealRootError for a non-polynomial or the zero polynomial."),
    function("refine_root", "(poly, interval, var)", py_refine_root,
             "Refines the isolating `interval` of a real root of `poly` in `var` by exact bisection into an `ArbBall` of 53 bits that contains the root; a zero-radius ball for an exact rational root."),
    function("factor_univariate_mod_p", "(coeffs, modulus)", py_factor_univariate_mod_p,
             "Factors the polynomial with coefficients `coeffs` modulo the prime `modulus`."),
    function("lat_lll_reduce_rows", "(rows, delta_num=None, delta_den=None)", py_lat_lll_reduce_rows,
             "LLL-reduces the rows of integers `rows` (one ambient dimension, ints of any size): the result meets the size-reduction and Lovász conditions exactly, decided in exact arithmetic (bases of 8 rows or more are first brought near reduced in floating point), with the Lovász factor δ = `delta_num`/`delta_den` strictly between 1/4 and 1 (3/4 when either is missing or the denominator is 0). Returns the reduced rows as a list of lists of int."),
    function("guess_relation", "(constants, precision_bits=664, max_abs_coeff=None)", py_guess_relation,
             "Searches integers [aᵢ] with Σ aᵢ·constantsᵢ ≈ 0 for a list of floats and decimal strings, by LLL on a scaled integer lattice; `precision_bits` ≈ 664 gives about 200 decimal digits (at most 16384 bits are used). `max_abs_coeff` bounds every |aᵢ|. A float counts as known to 53 bits and a decimal string to its digits (an integer text is exact), and the search uses no more precision than the least precise constant carries. A relation must pass the tolerance both with the constants scaled by the largest and relative to the size Σ|aᵢ·constantsᵢ| of its terms, so a constant merely small beside the others is not taken for zero. Returns the list of coefficients, or None when no relation passes or its coefficients are too large for that precision to tell it from chance; a relation with a coefficient beyond 64 bits raises PslqError (E-PSLQ-004)."),
    class_row<PyMultiPolyFp>("MultiPolyFp", nullptr, nullptr,
                     ""),
    function("modular_reduce", "(poly, p)", py_modular_reduce,
             "Reduces the polynomial `poly` over ℤ to 𝔽_p = ℤ/pℤ: returns a `MultiPolyFp` with coefficients in [0, p); raises `ModularError` if `p` is not prime."),
    function("modular_lift_crt", "(polys, primes)", py_modular_lift_crt,
             "Reconstructs a polynomial over ℤ from the modular images `polys` (each `MultiPolyFp` read modulo the prime of the same index in `primes`) by the Chinese remainder theorem, coefficients in the symmetric range; requires equal lengths, one variable list and distinct primes."),
    function("modular_rational_reconstruction", "(n_str, m_str)", py_modular_rational_reconstruction,
             "Finds a/b ≡ n (mod m) with small |a| and b: returns (a_str, b_str) as decimal strings, or None if no rational with |a|, b ≤ ⌊√(m/2)⌋ exists."),
    function("modular_mignotte_bound", "(poly)", py_modular_mignotte_bound,
             "The Mignotte coefficient bound 2^D·Σ|c| of `poly` as a decimal integer string (use int())."),
    function("modular_select_lucky_prime", "(avoid_divisor_str, used)", py_modular_select_lucky_prime,
             "The smallest lucky prime not in `used` that does not divide `avoid_divisor_str`, a decimal integer string where \"0\" means no constraint."),
    class_row<PyDirichletChi>("DirichletChi", kModVantorel, "(conductor:int)",
                     "Quadratic Dirichlet character modulo an odd square-free conductor \\(q \\ge 3\\)."),
    function("nt_isprime", "(n)", py_nt_isprime,
             "Whether the integer `n` is prime, by a provable primality test (FLINT's `fmpz_is_prime`). Integers pass as `int` or decimal text."),
    function("nt_factorint", "(n)", py_nt_factorint,
             "The factorisation payload of the non-zero integer `n`: (sign, [(prime_decimal, exponent), ...]), primes as decimal `str` in FLINT's order."),
    function("nt_nextprime", "(n, proved=True)", py_nt_nextprime,
             "The next prime strictly after `n`, as decimal text; fully proved when `proved` is True (else possibly a probable prime)."),
    function("nt_totient", "(n)", py_nt_totient,
             "Euler's φ(n) of the positive integer `n`, as decimal text."),
    function("nt_jacobi", "(a, n)", py_nt_jacobi,
             "The Jacobi symbol (a | n) for an odd `n` > 1, as an int (-1, 0 or 1)."),
    function("nt_nthroot_mod", "(a, k, p)", py_nt_nthroot_mod,
             "A `k`-th root of `a` modulo the prime `p`, as decimal text: by the square-root path for k = 2, by inversion of k modulo p−1 when gcd(k, p−1) = 1."),
    function("nt_discrete_log", "(residue, base, modulus)", py_nt_discrete_log,
             "The smallest non-negative e with base^e ≡ residue modulo the prime `modulus`, as decimal text (baby-step giant-step; moduli up to 10^12; honours the budget and cancellation)."),
    function("plot_svg", "(expr, var, lo, hi, width=640, height=400, n_pts=300, padding=10)", py_plot_svg,
             ""),
    function("plot_dot", "(expr)", py_plot_dot,
             ""),
    remaining_exceptions(),
    function("push_assumptions", "(assumptions)", py_push_assumptions,
             "Pushes `assumptions` (an Assumptions object) as the innermost ambient assumption scope of this thread: the engines on this thread see them until pop_assumptions() is called. `vantorel.context(assumptions=...)` calls both around its `with` block."),
    function("pop_assumptions", "()", py_pop_assumptions,
             "Pops the most recently pushed ambient assumption scope of this thread."),
    function("push_budget", "(wall_ms=None, max_steps=None, seed=None, max_bytes=None)", py_push_budget,
             "Pushes a Budget onto this thread's active-budget stack: a wall-clock limit in milliseconds, a step limit, a random seed and a ceiling on exact-arithmetic bytes, each optional. Pair it with pop_budget(); `vantorel.context` with a budget calls both around its `with` block."),
    function("_note_context_push", "()", py__note_context_push,
             "Records that `vantorel._context` pushed a context frame."),
    function("_note_context_pop", "()", py__note_context_pop,
             "Records that `vantorel._context` popped a context frame. The count saturates at zero, so an unbalanced pop cannot wrap it into a permanently non-zero state."),
    function("pop_budget", "()", py_pop_budget,
             "Pops the most recently pushed Budget of this thread, dropping its guard."),
    function("is_budget_active", "()", py_is_budget_active,
             "Whether a budget is active on this thread (the innermost active budget counts)."),
    function("budget_seed", "()", py_budget_seed,
             "The seed of the innermost active budget on this thread, or None when there is no budget or it has no seed."),
    function("budget_bytes_used", "()", py_budget_bytes_used,
             "Bytes counted against the innermost budget of this thread (0 without one): live exact-arithmetic bytes plus the expression-pool nodes this thread added since the budget began. It shows what the memory ceiling `max_bytes` is measured against and is no promise about how exact arithmetic allocates, which is why the package does not export it."),
    function("gmp_live_bytes", "()", py_gmp_live_bytes,
             "The total live exact-arithmetic memory of the process in bytes, or 0 when accounting is not installed."),
    function("request_cancel", "()", py_request_cancel,
             "Requests cancellation of the current cooperative operations, process-wide."),
    function("clear_cancel", "()", py_clear_cancel,
             "Clears a previous cancellation request."),
    function("is_cancelled", "()", py_is_cancelled,
             "True between a cancellation request and its clearing."),
    constant("HAS_EGRAPH", has_egraph),
    constant("RESULT_SCHEMA_VERSION", py_one),
    constant("STEPS_SCHEMA_VERSION", py_one),
};
// clang-format on

constexpr bool takes_no_arguments(const char* params) { return params[0] == '(' && params[1] == ')'; }

// The work of every function's trampoline, out of line and shared: binds the
// arguments to the row's text signature and runs the row's implementation
// (or raises NotImplementedError) through the guarded call. The per-row
// trampolines below only pass their row index, so the table compiles one
// body instead of one per function.
PyObject* call_row(std::size_t index, PyObject* module, PyObject* const* args, std::size_t nargs,
                   PyObject* kwnames) noexcept {
  // Everything that can throw or fail sits inside this lambda: the string and Signature
  // allocations, the binding and the implementation itself. The lambda reports through a PyResult,
  // and guarded_object turns that into the plain PyObject* the interpreter expects. The caller is
  // C code, which C++ exceptions must not cross, and call_row is noexcept, so an exception that
  // got past the guard would end the process through std::terminate. Capturing by reference is
  // fine because the lambda runs before call_row returns; it must not be stored for later.
  return guarded_object([&]() -> PyResult {
    // The index is not checked, because it is a template argument of the trampoline that called:
    // it comes from an index sequence as long as kRows, so it is in range. entry_of takes a
    // trampoline's address only for rows of kind Function, so `params` and `impl` can be read here
    // as those of a function. Moving or inserting rows needs no edit here, since the indexes are
    // worked out again when the table is compiled.
    const ModuleRow& row = kRows[index];
    // One signature per row, built on first use (calls hold the interpreter
    // lock) and never destroyed: its defaults are Python objects, which must
    // not be released after the interpreter has finalised.
    static std::array<const Signature*, std::size(kRows)> signatures{};
    // This has to be a reference to the array slot. With a plain pointer copy, the assignment on
    // the next line would change only the local variable, the slot would stay null, and every call
    // would build and leak another Signature. The array is a single one for all rows, because
    // call_row is not a template, and it starts zeroed, so null means that the row has not been
    // called yet. Slots of classes, exceptions and constants stay null for good.
    const Signature*& sig = signatures[index];
    // The signature gets the name with parentheses and the parameter text of the row: for `diff`
    // that is "diff()" and "(expr, var)". The slot is written only after the constructor has
    // finished, so if that throws, the slot is still null and the next call tries again rather
    // than using a half-built object. Because the test and the assignment have no lock of their
    // own, code that lets go of the interpreter lock must not be added between them.
    if (!sig) sig = new Signature(std::string(row.name) + "()", row.params);
    // The arguments arrive in the interpreter's vector form: `args` holds the `nargs` positional
    // values, followed by the keyword values, whose names are in the tuple `kwnames` (null when
    // there are none). For `simplify_log_exp(e, assumptions=a)` that means nargs = 1, args = [e,
    // a] and kwnames = ("assumptions",). Binding puts them in parameter order, so the
    // implementation finds e at 0 and a at 1 however the caller wrote the call; without the
    // keyword, position 1 holds the default None.
    auto bound = bind_vector(*sig, args, nargs, kwnames);
    // A call that does not fit the signature ends here, before the row is asked for an
    // implementation. So a wrong call to a function that is still a placeholder reports the
    // argument error and not NotImplementedError, and an implementation never sees arguments that
    // failed to bind. The error is moved out because `bound` is not used again on this path.
    if (!bound) return fail(std::move(bound.error()));
    // A row may carry nullptr as its implementation, so the pointer is tested before the call. The
    // implementation receives the module object as the interpreter passed it and a reference to
    // the bound arguments. Those arguments are a local of this lambda and are gone when it
    // returns, so an implementation that wants to keep a value beyond the call must take its own
    // reference to it. Its PyResult is returned unchanged, success or failure, for guarded_object
    // to convert.
    if (row.impl) return row.impl(module, *bound);
    // Reached only when the arguments were fine and the row has no implementation. The bare name
    // is passed here, unlike the "name()" form given to the signature, so the message reads
    // "<name> is not implemented yet". Replacing nullptr in the row is all it takes to stop a
    // function from coming this way.
    return fail(not_implemented(row.name));
  });
}

template <std::size_t I>
PyObject* entry_noargs(PyObject* module, PyObject*) {
  // Hands on an empty argument list: no array, a count of zero and no keyword names. The call
  // still goes through binding, so these functions take the same path as the others and their
  // implementations receive an Args with nothing in it. With a count of zero and no names, the
  // null array has no element that may be read.
  return call_row(I, module, nullptr, 0, nullptr);
}

// The entry point for a row with parameters. Its four parameters are those of the METH_FASTCALL |
// METH_KEYWORDS convention, where positional and keyword values come in one C array and no
// argument tuple or dict has to be built for the call. The method definition that holds this
// pointer must carry exactly those flags; with others the interpreter would call it with a
// different argument list. As in entry_noargs, the row number is part of the instantiation.
template <std::size_t I>
PyObject* entry_keywords(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // `nargs` counts the positional values only; the number of keyword values is the length of
  // `kwnames`. The interpreter passes a count that is zero or more, so the change from signed to
  // unsigned keeps its value. A function whose parameters all have defaults, such as push_budget,
  // may well arrive here with nargs = 0 and `kwnames` null, and binding then fills in every
  // default.
  return call_row(I, module, args, static_cast<std::size_t>(nargs), kwnames);
}

template <std::size_t I>
PyCFunction entry_of() {
  // The kind is tested first for two reasons. A row that is not a function needs no trampoline,
  // and `if constexpr` in a template drops the branches not taken, so none is compiled for it. It
  // also keeps takes_no_arguments away from rows that are not functions: many class rows have
  // nullptr where their text signature would be, and indexing a null pointer is not allowed in a
  // constant expression.
  if constexpr (kRows[I].kind != RowKind::Function) {
    // Classes, exception classes and constants still get a place in the array, filled with null,
    // so that positions match those of kRows. The first rows show it: rows 0 to 4 are functions,
    // row 5 is the class EgraphConfig and row 6 is `simplify_with`. Entry 5 is therefore null and
    // entry 6 is the trampoline that passes 6 to call_row. Leaving the null out would shift every
    // later function onto the row before it.
    return nullptr;
  } else if constexpr (takes_no_arguments(kRows[I].params)) {
    // Taken when the signature text begins with exactly "()", as for `version`; "(expr)" fails at
    // its second character and goes to the branch below. The test looks at the characters and does
    // no parsing, so a signature without parameters must be written with no space between the
    // parentheses. entry_noargs already has the type of a PyCFunction, so its address is returned
    // without a conversion.
    return &entry_noargs<I>;
  } else {
    // entry_keywords has four parameters, while a PyCFunction has two, and the method definition
    // has just one pointer type for every convention, so the address is converted to fit. The
    // interpreter converts it back according to the flags before it calls. C++ code must not call
    // the returned pointer as a PyCFunction, since calling a function through the wrong type is
    // undefined behaviour.
    return as_cfunction(&entry_keywords<I>);
  }
}

// Turns the list of row numbers 0, 1, 2, … into an array with one entry point per number. The
// argument carries no data and so has no name; it exists to let the compiler deduce the pack I.
// The array's length comes from the same pack, so it cannot differ from the number of entries
// written into it.
template <std::size_t... I>
std::array<PyCFunction, sizeof...(I)> make_entries(std::index_sequence<I...>) {
  // The pack expands to entry_of<0>(), entry_of<1>() and so on, in the order of the sequence, so
  // element i belongs to row i. This expansion is what instantiates the trampolines: one small
  // function for each function row, all of them leading to the single body in call_row.
  return {entry_of<I>()...};
}

}  // namespace

// Gives other translation units read access to the table, whose name is local to this one. The
// array has static storage duration, so the span stays valid for the whole run and can be copied
// freely. Its order is the row order, and a position in it is the index that function_entry
// expects. Code that filters or sorts the rows must therefore keep each row's original position to
// find its trampoline.
std::span<const ModuleRow> module_rows() { return kRows; }

// Links a row seen through module_rows() to the C function the interpreter calls for it. The index
// must be smaller than module_rows().size(); it is not checked. For index 0, the row `version`,
// the result is its trampoline without arguments; for index 5, the class EgraphConfig, it is null.
PyCFunction function_entry(std::size_t index) {
  // The array is built once, on the first call, and kept; C++ guarantees that this initialisation
  // runs a single time even if several threads arrive together. It is a run-time static because
  // make_entries is not constexpr. The sequence takes its length from kRows itself, so a new row
  // gets its entry without a second list to maintain. The elements are plain function pointers, so
  // nothing here depends on the interpreter being alive when the process ends.
  static const auto entries = make_entries(std::make_index_sequence<std::size(kRows)>{});
  // Returns a copy of the pointer. Null is a regular answer, meaning that the row is not a
  // function, so a caller that walks all rows has to test the result or the row's kind before it
  // uses the pointer in a method definition. A function without an implementation does not give
  // null: it has a trampoline like the others and raises NotImplementedError when called.
  return entries[index];
}

}  // namespace vantorel::py
