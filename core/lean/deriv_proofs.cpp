// Proofs of differentiation steps "deriv (fun x => B) x = B'" from Mathlib's
// HasDerivAt lemmas, chosen by the rule the differentiation engine recorded
// and the shape of B.
#include "core/diff/rule_names.hpp"
#include "core/lean/lean.hpp"
#include "core/lean/shapes.hpp"

namespace vantorel::lean {
namespace {

using detail::call_of;
using detail::fill;
using detail::is_numeric;
using detail::plain;
using detail::small_integer;
using detail::two_factors;
using detail::two_terms;

// ---- the fixed texts -------------------------------------------------------------
// {0} is the variable's name wherever a template repeats it.
namespace deriv_proofs_text {
// Wherever this term is embedded in a larger one the outer template supplies the parentheses, so
// it has none of its own; nesting it bare would make Lean read the dot of `.mul_const` as
// belonging to the argument.
constexpr std::string_view id_term = "hasDerivAt_id' {}";
constexpr std::string_view pow_term = "hasDerivAt_pow {} {}";
// `mul_const` proves a derivative for g·c and `const_mul` for c·g. The side has to match the
// printed product, because `rw` looks for the function as written and does not commute factors.
constexpr std::string_view mul_const = "({}).mul_const {}";
constexpr std::string_view const_mul = "({}).const_mul {}";
constexpr std::string_view add_const = "({}).add_const {}";
constexpr std::string_view const_add = "({}).const_add {}";
constexpr std::string_view fun_lemma = "Real.hasDerivAt_{} {}";
// The lemma without its point, for the templates that put the variable in through a separate
// placeholder.
constexpr std::string_view fun_lemma_name = "Real.hasDerivAt_{}";

// The proofs refer to the hypothesis as `hx`, so the name is fixed. The text of this line and the
// next must also stay equal to the copies in antiderivative_theorem.cpp: `citation` compares
// binders as strings and refuses a step whose binders it does not recognise.
constexpr std::string_view nonzero_binders = "({0} : ℝ) (hx : {0} ≠ 0)";
constexpr std::string_view positive_binders = "({0} : ℝ) (hx : 0 < {0})";
// The hypothesis is about the function's value, such as Real.cos x ≠ 0, and not about x.
// `citation` does not accept this form, so an antiderivative theorem cannot cite a step that
// carries it.
constexpr std::string_view fun_nonzero_binders = "({0} : ℝ) (hne : Real.{1} {0} ≠ 0)";

// deriv_add, deriv_mul and deriv_pow each leave differentiability side goals, which nest as deep
// as the sum or product does; the raised discharge depth lets simp follow them. `try` guards
// `ring` because simp may already have closed the goal, and a bare `ring` would then fail.
constexpr std::string_view s1 =
    "by\n    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, deriv_const, "
    "deriv_id'', Real.deriv_sin, Real.deriv_cos, Real.deriv_exp, Real.deriv_sinh, Real.deriv_cosh, "
    "differentiableAt_pow, differentiableAt_id', differentiableAt_const, Real.differentiableAt_sin, "
    "Real.differentiableAt_cos, Real.differentiableAt_exp, Real.differentiableAt_sinh, "
    "Real.differentiableAt_cosh, DifferentiableAt.add, DifferentiableAt.mul, DifferentiableAt.pow]\n"
    "    try ring";
// The variant for negative powers: deriv_inv covers x⁻¹, and differentiability of the inverse is
// discharged from `hx`, so this text only works under nonzero_binders. field_simp then clears the
// denominators that ring cannot cancel by itself.
constexpr std::string_view s2 =
    "by\n    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, deriv_pow'', "
    "deriv_const, deriv_id'', deriv_inv, differentiableAt_pow, differentiableAt_id', differentiableAt_const, "
    "DifferentiableAt.add, DifferentiableAt.mul, DifferentiableAt.pow, differentiableAt_inv.mpr hx]\n"
    "    field_simp [hx]\n    try ring";
// The variant for sqrt and log. `hx` is 0 < x here, and `hx.ne'` turns it into the x ≠ 0 that both
// lemmas ask for, so it belongs with positive_binders.
constexpr std::string_view s3 =
    "by\n    simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul, deriv_pow, deriv_const, "
    "deriv_id'', Real.deriv_sin, Real.deriv_cos, Real.deriv_exp, Real.deriv_sinh, Real.deriv_cosh, "
    "(Real.hasDerivAt_log hx.ne').deriv, (Real.hasDerivAt_sqrt hx.ne').deriv, differentiableAt_pow, "
    "differentiableAt_id', differentiableAt_const, Real.differentiableAt_sin, Real.differentiableAt_cos, "
    "Real.differentiableAt_exp, Real.differentiableAt_sinh, Real.differentiableAt_cosh, "
    "Real.differentiableAt_log hx.ne', (Real.hasDerivAt_sqrt hx.ne').differentiableAt, "
    "DifferentiableAt.add, DifferentiableAt.mul, DifferentiableAt.pow]\n"
    "    try field_simp [hx.ne']\n    try ring\n    try tauto";

constexpr std::string_view simp_direct = "by simp [Real.deriv_{}, one_mul, mul_one]";
// `hg` is the HasDerivAt term of the inner function, and `hg.sin` and its like apply the chain
// rule to it. push_cast simplifies the cast exponent that hasDerivAt_pow introduces, so that ring
// sees plain numerals.
constexpr std::string_view chain =
    "by\n    have hg := {}\n    rw [(hg.{}).deriv]\n    try push_cast\n    ring";
constexpr std::string_view sqrt =
    "by\n    have h := (Real.hasDerivAt_sqrt hx.ne').deriv\n    rw [h]\n    ring";
constexpr std::string_view power_natural = "by simp [deriv_pow, deriv_mul]; try ring";
constexpr std::string_view constant = "by simp [deriv_const]";
constexpr std::string_view identity = "by simp [deriv_id]";
constexpr std::string_view inv_pow_one =
    "by\n    have h := (hasDerivAt_inv hx).deriv\n    rw [h]\n    field_simp [hx]\n    try ring";
// This differentiates (x⁻¹)^n, with n the magnitude of the negative exponent, instead of using a
// lemma for integer powers.
constexpr std::string_view inv_pow_n =
    "by\n    have hinv := hasDerivAt_inv hx\n    rw [(hinv.pow {}).deriv]\n    field_simp [hx]\n    try ring";
constexpr std::string_view fun_pow =
    "by\n    have hf := {} {}\n    rw [(hf.pow {}).deriv]\n    push_cast\n    ring";
constexpr std::string_view fun_inv = "by\n    have hf := {} {}\n    rw [(hf.inv hne).deriv]\n    ring";
// The quotient is treated as a product of f and g⁻¹. The fifth placeholder takes numerator_first
// or numerator_second, so that the product has its factors in the order of the printed term.
constexpr std::string_view quotient =
    "by\n    have hf := {} {}\n    have hg := ({} {}).inv hne\n    rw [({}).deriv]\n    field_simp [hne]\n"
    "    try ring";
constexpr std::string_view scaled_chain =
    "by\n    have hg := {}\n    rw [((hg.{}).{}).deriv]\n    try push_cast\n    ring";
constexpr std::string_view scale_first = "const_mul {}";
constexpr std::string_view scale_second = "mul_const {}";
constexpr std::string_view numerator_first = "hf.mul hg";
constexpr std::string_view numerator_second = "hg.mul hf";

// The registry's functions of one argument, by name; {0} is the variable.
struct RegistryRow {
  FnId fn;
  std::string_view binders;  // empty: none
  std::string_view proof;
};
// Each proof refers to its hypothesis by the name its own binders give it. For tan, `hsq` rewrites
// 1 + tan x ^ 2 in the claim to (cos x ^ 2)⁻¹, the form that Mathlib's derivative takes after
// one_div. For asin, the open interval yields both x ≠ -1 and x ≠ 1.
constexpr RegistryRow registry[] = {
    {FnId::tan, "({0} : ℝ) (hne : Real.cos {0} ≠ 0)",
     "by\n    have hderiv := (Real.hasDerivAt_tan hne).deriv\n"
     "    have hinv : (1 + Real.tan {0} ^ 2)⁻¹ = Real.cos {0} ^ 2 := Real.inv_one_add_tan_sq hne\n"
     "    have hsq : 1 + Real.tan {0} ^ 2 = (Real.cos {0} ^ 2)⁻¹ := by rw [← hinv, inv_inv]\n"
     "    rw [hderiv, one_div, hsq]\n    ring"},
    {FnId::sinh, "", "by simp [Real.deriv_sinh, one_mul, mul_one]"},
    {FnId::cosh, "", "by simp [Real.deriv_cosh, one_mul, mul_one]"},
    {FnId::atan, "", "by\n    rw [(Real.hasDerivAt_arctan' {0}).deriv]\n    ring"},
    {FnId::asin, "({0} : ℝ) (hx : -1 < {0} ∧ {0} < 1)",
     "by\n    have hderiv := (Real.hasDerivAt_arcsin hx.1.ne' hx.2.ne).deriv\n    rw [hderiv, one_div]\n    ring"},
    {FnId::tanh, "",
     "by\n    have hne : Real.cosh {0} ≠ 0 := (Real.cosh_pos {0}).ne'\n"
     "    simp only [Real.tanh_eq_sinh_div_cosh]\n"
     "    have hderiv := ((Real.hasDerivAt_sinh {0}).div (Real.hasDerivAt_cosh {0}) hne).deriv\n"
     "    rw [hderiv]\n    field_simp [hne]\n    simp [pow_two, sub_eq_add_neg, Real.cosh_sq_sub_sinh_sq]"},
};
}  // namespace deriv_proofs_text

// For proofs that need a hypothesis: append_example prints the binders between the head and the
// claim, and the tactic may use the names they introduce.
Proof bound(std::string binders, std::string tactic) { return Proof{std::move(binders), std::move(tactic)}; }

// The exponent n ≥ 2 of u = v^n.
std::optional<std::int64_t> natural_power_of(const ExprPool& pool, ExprId u, ExprId v, std::int64_t least) {
  // `least` is the smallest exponent accepted: has_deriv_pow passes 2, the other callers 0. With
  // 2, x^3 gives 3 and x^1 gives nothing. The base has to be v itself, so (2·x)^3 does not match.
  const auto* p = pool.node(u).get_if<node::Pow>();
  if (!p || p->base != v) return std::nullopt;
  auto n = small_integer(pool, p->exp);
  if (!n || *n < least) return std::nullopt;
  return n;
}

// The HasDerivAt term of t when t is v or a linear product c·v / v·c.
MaybeTerm linear_or_identity(ExprId t, ExprId v, Printer& p) {
  // A bare v is not a product, so it needs its own case; without it x + 3 would find no inner term
  // in has_deriv_affine.
  if (t == v) return fill(deriv_proofs_text::id_term, p.var_name(v));
  if (auto f = two_factors(p.pool(), t)) return has_deriv_linear(f->first, f->second, v, p);
  return std::nullopt;
}

// Symbols, numbers, sums and products of them, natural powers of v and the
// listed functions of v; sqrt and log of v only with `roots_and_logs`.
bool simple_differentiable(ExprId e, ExprId v, const ExprPool& pool, bool roots_and_logs) {
  // The visitor returns true to stop at the first node outside the allowed set, hence the
  // negation. Only sums and products are entered; powers and calls are judged whole, because their
  // base or argument must be v itself.
  return !kernel::walk_dag(pool, e, [&](ExprId id, const ExprData& n, auto enter) {
    switch (n.kind()) {
      case ExprKind::Symbol:
      case ExprKind::Integer:
      case ExprKind::Rational:
      case ExprKind::Float: return false;
      case ExprKind::Add:
      case ExprKind::Mul: n.for_each_child(enter); return false;
      case ExprKind::Pow: return !natural_power_of(pool, id, v, 0);
      case ExprKind::Func: {
        const node::Func* f = call_of(pool, id, v);
        if (!f) return true;
        switch (f->id) {
          case FnId::sin: case FnId::cos: case FnId::exp: case FnId::sinh: case FnId::cosh: return false;
          // log and sqrt need x ≠ 0, which s1 has no hypothesis for. The caller allows them only
          // when it pairs the result with s3 and its 0 < x.
          case FnId::sqrt: case FnId::log: return !roots_and_logs;
          default: return true;
        }
      }
      default: return true;
    }
  });
}

// Symbols, numbers, sums and products of them and negative integer powers
// of v; `seen` tells whether such a power occurs.
bool negative_power_form(ExprId e, ExprId v, const ExprPool& pool, bool& seen) {
  // As above, true from the visitor means a disallowed node. `seen` may already be set when the
  // walk then fails, so it means something only together with a true result. x + x^-2 passes and
  // sets it; x^2 + x^-1 fails because of the positive power.
  return !kernel::walk_dag(pool, e, [&](ExprId, const ExprData& n, auto enter) {
    switch (n.kind()) {
      case ExprKind::Symbol:
      case ExprKind::Integer:
      case ExprKind::Rational:
      case ExprKind::Float: return false;
      case ExprKind::Add:
      case ExprKind::Mul: n.for_each_child(enter); return false;
      case ExprKind::Pow: {
        const auto& pw = n.as<node::Pow>();
        auto k = small_integer(pool, pw.exp);
        if (pw.base != v || !k || *k >= 0) return true;
        seen = true;
        return false;
      }
      default: return true;
    }
  });
}

// A k-th power as Lean's natural number text (k may be 2^63, the magnitude
// of the smallest 64-bit integer).
std::string magnitude(std::int64_t k) {
  // Negating the smallest 64-bit integer would overflow, so 1 is added before negating and again
  // after the move to unsigned. For k = -3: -(-3 + 1) = 2, then 2 + 1 = 3.
  const auto m = k < 0 ? static_cast<std::uint64_t>(-(k + 1)) + 1 : static_cast<std::uint64_t>(k);
  return std::to_string(m);
}

// sin, cos or exp of u with u a term we have a HasDerivAt term for, the
// chain rule through it.
MaybeProof elementary_chain(const RewriteStep& step, ExprId v, Printer& p) {
  const ExprPool& pool = p.pool();
  const node::Func* f = detail::unary(pool, step.before);
  if (!f) return std::nullopt;
  // substr(5) drops a prefix of the length of "diff_", leaving the function name that completes
  // Real.deriv_ here and the `hg.` projection below. deriv_proof calls this only for the sin, cos
  // and exp rules.
  if (f->args[0] == v) return plain(fill(deriv_proofs_text::simp_direct, std::string_view(step.rule).substr(5)));
  const ExprId u = f->args[0];
  // Powers are tried separately because has_deriv_term does not take a bare v^n. For sin(x^2) the
  // inner term is `hasDerivAt_pow 2 x`, and the proof rewrites with (hg.sin).deriv.
  MaybeTerm inner = has_deriv_pow(u, v, p);
  if (!inner) inner = has_deriv_term(u, v, p);
  if (!inner) return std::nullopt;
  return plain(fill(deriv_proofs_text::chain, *inner, std::string_view(step.rule).substr(5)));
}

MaybeProof registry_proof(ExprId b, ExprId v, Printer& p) {
  const node::Func* f = call_of(p.pool(), b, v);
  if (!f) return std::nullopt;
  // A function without a row falls out of the loop with no proof, so supporting a new one under
  // this rule takes only a new row.
  for (const deriv_proofs_text::RegistryRow& row : deriv_proofs_text::registry) {
    if (row.fn != f->id) continue;
    const std::string x = p.var_name(v);
    std::string tactic = fill(row.proof, x);
    if (row.binders.empty()) return plain(std::move(tactic));
    return bound(fill(row.binders, x), std::move(tactic));
  }
  return std::nullopt;
}

// f(v)·g(v)⁻¹ (either order) with f, g among sin, cos and exp.
MaybeProof quotient_proof(ExprId b, ExprId v, Printer& p) {
  const ExprPool& pool = p.pool();
  auto fs = two_factors(pool, b);
  if (!fs) return std::nullopt;
  auto inverse_base = [&](ExprId id) -> std::optional<ExprId> {
    const auto* pw = pool.node(id).get_if<node::Pow>();
    // small_integer gives an optional, and an empty one never equals -1, so symbolic or fractional
    // exponents are turned down here too.
    if (pw && small_integer(pool, pw->exp) == -1) return pw->base;
    return std::nullopt;
  };
  ExprId num = fs->first;
  std::optional<ExprId> den = inverse_base(fs->second);
  std::string_view comb = deriv_proofs_text::numerator_first;
  // The second factor is tried as the inverse first. sin x · (cos x)⁻¹ keeps `hf.mul hg`; (cos
  // x)⁻¹ · sin x takes this branch and uses `hg.mul hf`. If both factors are inverses, the
  // numerator is a power and not a call, and the check below rejects it.
  if (!den) {
    den = inverse_base(fs->first);
    num = fs->second;
    comb = deriv_proofs_text::numerator_second;
  }
  if (!den) return std::nullopt;
  const node::Func* f = call_of(pool, num, v);
  const node::Func* g = call_of(pool, *den, v);
  if (!f || !g || !detail::sin_cos_exp(f->id) || !detail::sin_cos_exp(g->id)) return std::nullopt;
  const std::string x = p.var_name(v);
  const std::string lf = fill(deriv_proofs_text::fun_lemma_name, f->name), lg = fill(deriv_proofs_text::fun_lemma_name, g->name);
  // The binder names the denominator's function, since `inv hne` needs exactly that value to be
  // nonzero.
  return bound(fill(deriv_proofs_text::fun_nonzero_binders, x, g->name), fill(deriv_proofs_text::quotient, lf, x, lg, x, comb));
}

// c·h(u) or h(u)·c with h among sin, cos and exp and u ≠ v linear or affine.
MaybeProof scaled_chain_proof(ExprId b, ExprId v, Printer& p) {
  const ExprPool& pool = p.pool();
  auto fs = two_factors(pool, b);
  if (!fs) return std::nullopt;
  const bool number_first = is_numeric(pool, fs->first);
  if (!number_first && !is_numeric(pool, fs->second)) return std::nullopt;
  const ExprId c = number_first ? fs->first : fs->second;
  const ExprId other = number_first ? fs->second : fs->first;
  const node::Func* h = detail::unary(pool, other);
  // An argument equal to v is left to deriv_simp_proof, whose s1 covers products such as 2·sin x
  // without a chain rule.
  if (!h || !detail::sin_cos_exp(h->id) || h->args[0] == v) return std::nullopt;
  MaybeTerm inner = has_deriv_inner(h->args[0], v, p);
  if (!inner) return std::nullopt;
  const std::string scaling = fill(number_first ? deriv_proofs_text::scale_first : deriv_proofs_text::scale_second, p.term(c));
  // For 2·sin(3·x), `hg` is (hasDerivAt_id' x).const_mul 3 and the rewrite uses
  // ((hg.sin).const_mul 2).deriv. With the number second, the outer step is mul_const.
  return plain(fill(deriv_proofs_text::scaled_chain, *inner, h->name, scaling));
}

// Exponents 0 and 1 count here, unlike in has_deriv_pow, because the simp proofs behind the power
// rules handle them.
bool natural_power_step(ExprId b, ExprId v, const ExprPool& pool) {
  return natural_power_of(pool, b, v, 0).has_value();
}

}  // namespace

// ---- HasDerivAt terms ----------------------------------------------------------------

MaybeTerm has_deriv_pow(ExprId u, ExprId v, Printer& p) {
  // Exponents 0 and 1 give no term, so callers that may meet v itself must handle it separately,
  // as has_deriv_scaled does through has_deriv_linear.
  auto n = natural_power_of(p.pool(), u, v, 2);
  if (!n) return std::nullopt;
  return fill(deriv_proofs_text::pow_term, *n, p.var_name(v));
}

MaybeTerm has_deriv_linear(ExprId f1, ExprId f2, ExprId v, Printer& p) {
  // One factor must be v and the other a number. For v·v the first counts as v and the second then
  // fails the number test, so no term results.
  const bool v_first = f1 == v;
  if (!v_first && f2 != v) return std::nullopt;
  const ExprId c = v_first ? f2 : f1;
  if (!is_numeric(p.pool(), c)) return std::nullopt;
  return fill(v_first ? deriv_proofs_text::mul_const : deriv_proofs_text::const_mul, fill(deriv_proofs_text::id_term, p.var_name(v)), p.term(c));
}

namespace {
// The term `inner` gives for one of a and b, combined with the number that
// the other is: b a number first (template `number_second`), then a.
template <class Inner>
MaybeTerm with_number(ExprId a, ExprId b, Printer& p, Inner&& inner, std::string_view number_second,
                      std::string_view number_first) {
  // A number in b does not settle the matter: when `inner` has no term for a, the roles are
  // swapped and tried again. Both templates take the inner term first and the number second,
  // whichever side the number is printed on.
  if (is_numeric(p.pool(), b)) {
    if (MaybeTerm t = inner(a)) return fill(number_second, *t, p.term(b));
  }
  if (is_numeric(p.pool(), a)) {
    if (MaybeTerm t = inner(b)) return fill(number_first, *t, p.term(a));
  }
  return std::nullopt;
}
}  // namespace

MaybeTerm has_deriv_affine(ExprId t1, ExprId t2, ExprId v, Printer& p) {
  return with_number(t1, t2, p, [&](ExprId t) { return linear_or_identity(t, v, p); }, deriv_proofs_text::add_const,
                     deriv_proofs_text::const_add);
}

MaybeTerm has_deriv_scaled(ExprId f1, ExprId f2, ExprId v, Printer& p) {
  // Linear products go first because has_deriv_pow needs an exponent of at least 2. 3·x is settled
  // here, while 3·x^2 goes on to (hasDerivAt_pow 2 x).const_mul 3.
  if (MaybeTerm linear = has_deriv_linear(f1, f2, v, p)) return linear;
  return with_number(f1, f2, p, [&](ExprId f) { return has_deriv_pow(f, v, p); }, deriv_proofs_text::mul_const,
                     deriv_proofs_text::const_mul);
}

MaybeTerm has_deriv_term(ExprId u, ExprId v, Printer& p) {
  const ExprPool& pool = p.pool();
  // The shape decides alone: a sum that is not affine or a product that is not scaled returns
  // empty, with no later case tried. A bare v and a bare power give nothing, so callers check
  // those first.
  if (auto ts = two_terms(pool, u)) return has_deriv_affine(ts->first, ts->second, v, p);
  if (auto fs = two_factors(pool, u)) return has_deriv_scaled(fs->first, fs->second, v, p);
  if (const node::Func* f = call_of(pool, u, v); f && detail::sin_cos_exp(f->id)) {
    return fill(deriv_proofs_text::fun_lemma, f->name, p.var_name(v));
  }
  return std::nullopt;
}

// Narrower than has_deriv_term: v, a number times v, or one of these plus a number. Powers and
// calls of v are left out, so scaled_chain_proof has no proof for 2·sin(x^2).
MaybeTerm has_deriv_inner(ExprId u, ExprId v, Printer& p) {
  const ExprPool& pool = p.pool();
  if (u == v) return fill(deriv_proofs_text::id_term, p.var_name(v));
  if (auto fs = two_factors(pool, u)) {
    if (MaybeTerm linear = has_deriv_linear(fs->first, fs->second, v, p)) return linear;
  }
  if (auto ts = two_terms(pool, u)) return has_deriv_affine(ts->first, ts->second, v, p);
  return std::nullopt;
}

// ---- proofs ----------------------------------------------------------------------------

MaybeProof deriv_simp_proof(ExprId e, ExprId v, Printer& p) {
  const ExprPool& pool = p.pool();
  // The cases run from the weakest hypothesis to the strongest: x·sin x needs none, x + x^-2 needs
  // x ≠ 0, and x·log x needs 0 < x. The forms do not mix, so x^2 + x^-1 and log x + x^-1 end
  // without a proof.
  if (simple_differentiable(e, v, pool, false)) return plain(std::string(deriv_proofs_text::s1));
  bool seen = false;
  if (negative_power_form(e, v, pool, seen) && seen) {
    return bound(fill(deriv_proofs_text::nonzero_binders, p.var_name(v)), std::string(deriv_proofs_text::s2));
  }
  if (simple_differentiable(e, v, pool, true)) {
    return bound(fill(deriv_proofs_text::positive_binders, p.var_name(v)), std::string(deriv_proofs_text::s3));
  }
  return std::nullopt;
}

MaybeProof inv_pow_proof(ExprId e, ExprId v, Printer& p) {
  const ExprPool& pool = p.pool();
  const auto* pw = pool.node(e).get_if<node::Pow>();
  if (!pw || pw->base != v) return std::nullopt;
  auto k = small_integer(pool, pw->exp);
  if (!k || *k >= 0) return std::nullopt;
  std::string binders = fill(deriv_proofs_text::nonzero_binders, p.var_name(v));
  if (*k == -1) return bound(std::move(binders), std::string(deriv_proofs_text::inv_pow_one));
  // magnitude avoids the overflow that -*k would have at the smallest integer. For x^-3 the proof
  // uses `hinv.pow 3`, which is about (x⁻¹)^3.
  return bound(std::move(binders), fill(deriv_proofs_text::inv_pow_n, magnitude(*k)));
}

MaybeProof fun_pow_proof(ExprId e, ExprId v, Printer& p) {
  const ExprPool& pool = p.pool();
  const auto* pw = pool.node(e).get_if<node::Pow>();
  if (!pw) return std::nullopt;
  auto k = small_integer(pool, pw->exp);
  const node::Func* f = call_of(pool, pw->base, v);
  if (!k || !f || !detail::sin_cos_exp(f->id)) return std::nullopt;
  const std::string x = p.var_name(v);
  const std::string lemma = fill(deriv_proofs_text::fun_lemma_name, f->name);
  // Exponents of 2 and more need no hypothesis, while -1 needs the function's value to be nonzero.
  // Other exponents, such as 0, 1 or -2, have no proof here.
  if (*k >= 2) return plain(fill(deriv_proofs_text::fun_pow, lemma, x, *k));
  if (*k == -1) return bound(fill(deriv_proofs_text::fun_nonzero_binders, x, f->name), fill(deriv_proofs_text::fun_inv, lemma, x));
  return std::nullopt;
}

MaybeProof deriv_proof(const RewriteStep& step, ExprId v, Printer& p) {
  const ExprPool& pool = p.pool();
  const std::string_view rule = step.rule;
  const ExprId b = step.before;
  // The recorded rule picks the branch, and the shape of the expression then decides whether that
  // branch has a proof. An empty result is a normal outcome: step_certificate_proof passes it on,
  // and rewrite_certificate then returns an empty text for the whole log.
  if (rule == diff::rule::sin || rule == diff::rule::cos || rule == diff::rule::exp) {
    return elementary_chain(step, v, p);
  }
  if (rule == diff::rule::log) {
    if (!call_of(pool, b, v)) return std::nullopt;
    // No x ≠ 0 is needed: Mathlib's Real.deriv_log holds for every real x, since log is not
    // differentiable at 0 and both the derivative and 0⁻¹ are 0 there.
    return plain(fill(deriv_proofs_text::simp_direct, rule.substr(5)));
  }
  if (rule == diff::rule::sqrt) {
    if (!call_of(pool, b, v)) return std::nullopt;
    return bound(fill(deriv_proofs_text::positive_binders, p.var_name(v)), std::string(deriv_proofs_text::sqrt));
  }
  if (rule == diff::rule::sum || rule == diff::rule::univariate_poly) return deriv_simp_proof(b, v, p);
  if (rule == diff::rule::power || rule == diff::rule::power_n1) {
    // Both rules share the simp proof for natural powers. Only the general power rule goes on,
    // first to negative powers of v and then to powers of sin, cos or exp.
    if (natural_power_step(b, v, pool)) return plain(std::string(deriv_proofs_text::power_natural));
    if (rule == diff::rule::power_n1) return std::nullopt;
    if (MaybeProof inv = inv_pow_proof(b, v, p)) return inv;
    return fun_pow_proof(b, v, p);
  }
  if (rule == diff::rule::power_n0) {
    if (!natural_power_step(b, v, pool)) return std::nullopt;
    // simp reduces x^0 to 1 by itself, after which the constant's derivative closes the goal.
    return plain(std::string(deriv_proofs_text::constant));
  }
  if (rule == diff::rule::constant) return plain(std::string(deriv_proofs_text::constant));
  if (rule == diff::rule::identity) return plain(std::string(deriv_proofs_text::identity));
  if (rule == diff::rule::primitive_registry) return registry_proof(b, v, p);
  if (rule == diff::rule::product) {
    // The two specific shapes come before the general simp proof, whose forms admit neither an
    // inverse of sin, cos or exp nor a call with an argument other than v. A product such as 3·x^2
    // matches neither and is settled by the last line.
    if (MaybeProof q = quotient_proof(b, v, p)) return q;
    if (MaybeProof s = scaled_chain_proof(b, v, p)) return s;
    return deriv_simp_proof(b, v, p);
  }
  // is_deriv_rule accepts every name with the "diff_" prefix, so a rule can count as a derivative
  // rule and still have no branch here; its step then has no proof.
  return std::nullopt;
}

MaybeProof deriv_proof(const RewriteStep& step, ExprId v, const ExprPool& pool) {
  Printer p(pool);
  return deriv_proof(step, v, p);
}

}  // namespace vantorel::lean
