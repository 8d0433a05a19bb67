// Certificates of integrals: ∫ f dx = F through the derivative relation
// F' = f, whose derivation the rewrite-log certificate proves; ∫_a^b f dx
// through the second fundamental theorem for interval integrals.
#include <algorithm>
#include <map>

#include "core/diff/diff.hpp"
#include "core/lean/records.hpp"
#include "core/lean/shapes.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::lean {
namespace {

using detail::withheld;

namespace integrals_text {
constexpr std::string_view general_imports =
    "import Mathlib.Tactic\n"
    "import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\n"
    "import Mathlib.Analysis.SpecialFunctions.Trigonometric.ArctanDeriv\n"
    "import Mathlib.Analysis.SpecialFunctions.ExpDeriv\n"
    "import Mathlib.Analysis.Calculus.Deriv.Pow\n"
    "import Mathlib.MeasureTheory.Integral.IntervalIntegral\n"
    "import Mathlib.MeasureTheory.Integral.FundThmCalculus\n"
    "\n"
    "open Real\n"
    "\n";
// NegMulLog supplies hasDerivAt_mul_log and Integrals supplies intervalIntegrable_log, the two
// lemmas the log proof cites. `open Real` lets hasDerivAt_mul_log be written without its
// namespace.
constexpr std::string_view log_imports =
    "import Mathlib.Tactic\n"
    "import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\n"
    "import Mathlib.Analysis.SpecialFunctions.ExpDeriv\n"
    "import Mathlib.Analysis.Calculus.Deriv.Pow\n"
    "import Mathlib.MeasureTheory.Integral.IntervalIntegral\n"
    "import Mathlib.MeasureTheory.Integral.FundThmCalculus\n"
    "import Mathlib.Analysis.SpecialFunctions.Integrals\n"
    "import Mathlib.Analysis.SpecialFunctions.Log.NegMulLog\n"
    "\n"
    "open Real\n"
    "\n";

constexpr std::string_view ftc_header =
    "-- ∫ {0} d{1} = {2}\n"
    "-- certified via the FTC derivative relation: deriv (fun {1} => {2}) {1} = {0}\n";
// integral_certificate searches the rewrite log for this text to find where its header goes, so it
// has to match the comment that opens the first step there.
constexpr std::string_view first_step = "-- Step 1";

// {0} x, {1} a, {2} b, {3} f, {4} F at x.
constexpr std::string_view definite_title = "-- ∫ {0} in {1}..{2}, {3} = F {2} - F {1}   (F = fun {0} => {4})\n";
constexpr std::string_view general_comment =
    "-- certified via the second FTC for interval integrals:\n"
    "--   intervalIntegral.integral_eq_sub_of_hasDerivAt (deriv F = f on uIcc) (IntervalIntegrable f)\n";
constexpr std::string_view log_comment =
    "-- certified via the second FTC for interval integrals, under 0 < a and 0 < b:\n"
    "--   intervalIntegral.integral_eq_sub_of_hasDerivAt (deriv F = f on uIcc) (IntervalIntegrable f)\n"
    "-- IntervalIntegrable log needs 0 ∉ uIcc a b (intervalIntegrable_log + Set.not_mem_uIcc_of_lt).\n";
// {0} binders, {1} x, {2} a, {3} b, {4} f, {5} value.
constexpr std::string_view statement = "example {0}: ∫ {1} in ({2})..({3}), {4} = {5} := by\n";
// Numbering starts at {1} because example_line passes one argument list to both templates; slot
// {0}, the binders, is empty when this one is chosen.
constexpr std::string_view bare_statement = "example : ∫ {1} in ({2})..({3}), {4} = {5} := by\n";
// {0} x, {1} a, {2} b, {3} F at x, {4} f.
constexpr std::string_view hderiv =
    "  have hderiv : ∀ {0} ∈ Set.uIcc ({1}) ({2}),\n"
    "      HasDerivAt (fun ({0} : ℝ) => {3}) ({4}) {0} := by\n";
// The membership hypothesis is dropped with `_`: the combinator's proof term holds at every real
// x, so the interval plays no part.
constexpr std::string_view general_deriv_proof = "    intro {0} _\n    simpa using {1}\n";
// uIcc a b runs from min a b to max a b, so hx.1 reads min a b ≤ x and works for reversed bounds
// too: from 3 to 2 it gives 2 ≤ x, hence 0 < x. The derivative of x·log x is log x + 1 and needs x
// ≠ 0; subtracting that of x leaves log x. {1} names the positivity hypothesis of the upper bound.
constexpr std::string_view log_deriv_proof =
    "    intro {0} hx\n"
    "    have hxpos : (0 : ℝ) < {0} := lt_of_lt_of_le (lt_min ha {1}) hx.1\n"
    "    simpa using (hasDerivAt_mul_log hxpos.ne').sub (hasDerivAt_id {0})\n";
// {0} x, {1} f, {2} a, {3} b.
constexpr std::string_view hint =
    "  have hint : IntervalIntegrable (fun ({0} : ℝ) => {1}) MeasureTheory.volume ({2}) ({3}) :=\n";
constexpr std::string_view general_integrable = "    {}\n";
constexpr std::string_view log_integrable = "    intervalIntegral.intervalIntegrable_log (Set.not_mem_uIcc_of_lt ha {})\n";
constexpr std::string_view conclusion = "  exact intervalIntegral.integral_eq_sub_of_hasDerivAt hderiv hint\n";

// Both sides are parenthesised so that a sum in F(a) is subtracted as a whole.
constexpr std::string_view difference = "({}) - ({})";
constexpr std::string_view log_antiderivative = "({0}) * Real.log ({0}) - ({0})";
// {0} is the lower bound and {1} the upper, so the upper one is written first. The text has to
// stay log_antiderivative at b minus log_antiderivative at a, or the conclusion no longer matches
// the statement.
constexpr std::string_view log_value = "(({1}) * Real.log ({1}) - ({1})) - (({0}) * Real.log ({0}) - ({0}))";
constexpr std::string_view positive = "  have {} : (0 : ℝ) < {} := by norm_num\n";
constexpr std::string_view real_binder = "({} : ℝ) ";
constexpr std::string_view one_positive_binder = "({0} : ℝ) (ha : 0 < {0}) ";
// The hypothesis names ha and hb are the ones log_deriv_proof and log_integrable cite, so they
// must change together.
constexpr std::string_view two_positive_binders = "({0} : ℝ) ({1} : ℝ) (ha : 0 < {0}) (hb : 0 < {1}) ";

// The names the proofs bind next to the bounds' own.
constexpr std::string_view proof_names[] = {"ha", "hb", "hx", "hxpos", "hderiv", "hint"};
}  // namespace integrals_text

// The variable's name may be bound by the statement (a non-symbol prints "x").
bool variable_ok(ExprId x, Printer& p) {
  return p.pool().kind(x) != ExprKind::Symbol || detail::bindable(p.var_name(x));
}

// Tells whether F lies in the fragment integral_certificate attempts. Products may nest, but a sum
// below a product is refused: x·exp(2·x) passes, x·(x + 1) does not. Powers need the variable
// itself as base and an integer exponent, so x^(1/2) fails.
bool ftc_shape_ok(ExprPool& pool, ExprId e, ExprId x, bool in_product, Printer& p) {
  const ExprData& n = pool.node(e);
  switch (n.kind()) {
    case ExprKind::Symbol:
    case ExprKind::Integer:
    case ExprKind::Rational:
    case ExprKind::Float: return true;
    case ExprKind::Mul:
      return std::ranges::all_of(n.as<node::Mul>().factors,
                                 [&](ExprId f) { return ftc_shape_ok(pool, f, x, true, p); });
    case ExprKind::Add:
      return !in_product && std::ranges::all_of(n.as<node::Add>().terms,
                                                [&](ExprId t) { return ftc_shape_ok(pool, t, x, false, p); });
    case ExprKind::Pow: {
      const auto& pw = n.as<node::Pow>();
      return pw.base == x && pool.kind(pw.exp) == ExprKind::Integer;
    }
    case ExprKind::Func: {
      const auto* f = detail::unary(pool, e);
      if (!f) return false;
      // atan and log are accepted of the bare variable alone, while sin, cos and exp may take
      // whatever inner argument has_deriv_inner can prove, such as 2·x + 1.
      if (f->id == FnId::atan || f->id == FnId::log) return f->args[0] == x;
      return detail::sin_cos_exp(f->id) && has_deriv_inner(f->args[0], x, p).has_value();
    }
    default: return false;
  }
}

// The free symbols of the bounds, by name, as "(s : ℝ) " binders; none when
// one of them cannot be bound (π is Mathlib's own and stays free).
std::optional<std::string> bound_binders(ExprPool& pool, ExprId a, ExprId b, Printer& p) {
  // Keyed by printed name, so a symbol found in both bounds is bound once and the binders come out
  // in name order. Two different symbols sharing a name would merge here;
  // definite_integral_certificate calls names_distinct beforehand.
  std::map<std::string, ExprId> symbols;
  bool ok = true;
  for (ExprId root : {a, b}) {
    kernel::walk_dag(pool, root, [&](ExprId id, const ExprData& n, auto enter) {
      if (n.kind() == ExprKind::Symbol) {
        // The statement is over ℝ, so a bound holding the imaginary unit has no valid binder and
        // the whole result becomes nullopt.
        if (pool.is_imaginary_unit(id)) ok = false;
        else if (!pool.is_pi(id)) symbols.emplace(p.symbol_name(id), id);
      }
      n.for_each_child(enter);
      return !ok;
    });
  }
  if (!ok) return std::nullopt;
  std::string out;
  for (const auto& [name, id] : symbols) {
    // A bound named like a proof hypothesis, say hint, would be shadowed inside the proof, so the
    // certificate is given up instead.
    if (!detail::bindable(name, integrals_text::proof_names)) return std::nullopt;
    out += detail::fill(integrals_text::real_binder, name);
  }
  return out;
}

std::string example_line(std::string_view binders, std::string_view x, std::string_view a, std::string_view b,
                         std::string_view f, std::string_view value) {
  return detail::fill(binders.empty() ? integrals_text::bare_statement : integrals_text::statement, binders, x, a, b, f, value);
}

// F(b) − F(a) is the claimed value: their difference, simplified, is a zero
// rational function (calls as generators). Undecided is no.
std::expected<bool, budget::BudgetExceeded> states_claimed(ExprId F, ExprId x, ExprId a, ExprId b,
                                                           std::optional<ExprId> claimed, ExprPool& pool) {
  // Without a claimed value there is nothing to compare, and the statement stands on F(b) − F(a)
  // alone.
  if (!claimed) return true;
  const ExprId at_b = pool.subs(F, {{x, b}}), at_a = pool.subs(F, {{x, a}});
  const ExprId minus_one = pool.integer(-1);
  // For F = x²/2 from 1 to 3 and a claimed value of 4 this is 9/2 − 1/2 − 4, which simplifies to 0
  // and is accepted.
  const ExprId difference = pool.add({at_b, pool.mul({minus_one, at_a}), pool.mul({minus_one, *claimed})});
  const ExprId simplified = rules::simplify(difference, pool).value;
  // The stop is checked before the comparison: a simplification cut short could leave a nonzero
  // form, and a budget error would then pass for a wrong claim.
  if (auto stop = detail::stop_behind_failure()) return std::unexpected(*stop);
  return detail::same_value(simplified, pool.integer(0), pool);
}

// Takes F, its derivative proof and its integrability proof from has_deriv_combinator, then fills
// the templates in the order Lean needs: statement, hderiv, hint, conclusion. An integrand outside
// the fragment, a claim not shown equal, or a bound that cannot be bound yields the withheld
// result before any file text is built.
Text general_route(ExprId f, ExprId x, ExprId a, ExprId b, std::optional<ExprId> claimed, ExprPool& pool,
                   Printer& p) {
  const std::string name = p.var_name(x);
  auto k = has_deriv_combinator(f, x, name, pool, p);
  if (!k) return withheld();
  auto stated = states_claimed(k->antiderivative, x, a, b, claimed, pool);
  if (!stated) return std::unexpected(stated.error());
  if (!*stated) return withheld();
  auto binders = bound_binders(pool, a, b, p);
  if (!binders) return withheld();
  // References suffice here because the printer keeps each term for as long as it lives, even
  // while further terms are printed.
  const std::string &ft = p.term(f), &at = p.term(a), &bt = p.term(b);
  const std::string fx = k->builder(name);
  std::string out(integrals_text::general_imports);
  out += detail::fill(integrals_text::definite_title, name, at, bt, ft, fx);
  out += integrals_text::general_comment;
  // The same builder writes F in the statement and in hderiv, so the theorem's F b − F a agrees
  // with the stated value once the function is applied.
  out += example_line(*binders, name, at, bt, ft, detail::fill(integrals_text::difference, k->builder(bt), k->builder(at)));
  out += detail::fill(integrals_text::hderiv, name, at, bt, fx, ft);
  out += detail::fill(integrals_text::general_deriv_proof, name, k->proof);
  out += detail::fill(integrals_text::hint, name, ft, at, bt);
  out += detail::fill(integrals_text::general_integrable, k->integrability);
  out += integrals_text::conclusion;
  return detail::finished(p, std::move(out));
}

// F(x) = x·log x − x, on bounds both positive numbers or both symbols
// (assumed positive by hypotheses the statement binds).
Text log_route(ExprId f, ExprId x, ExprId a, ExprId b, std::optional<ExprId> claimed, ExprPool& pool,
               Printer& p) {
  const std::string name = p.var_name(x);
  // f is log x itself, so x·f is the x·log x part. The node serves the comparison with the claim;
  // the Lean text of F comes from log_antiderivative and has to describe the same function.
  const ExprId F = pool.add({pool.mul({x, f}), pool.mul({pool.integer(-1), x})});
  auto stated = states_claimed(F, x, a, b, claimed, pool);
  if (!stated) return std::unexpected(stated.error());
  if (!*stated) return withheld();
  const std::string &ft = p.term(f), &at = p.term(a), &bt = p.term(b);
  std::string binders, hypotheses;
  std::string_view upper_hypothesis = "hb";
  // Numeric bounds such as 1 and 2 need no binders: ha and hb are proved inside the proof by
  // norm_num, and the bare statement is used.
  if (detail::is_positive_number(pool, a) && detail::is_positive_number(pool, b)) {
    hypotheses = detail::fill(integrals_text::positive, "ha", at) + detail::fill(integrals_text::positive, "hb", bt);
  } else {
    // Mixed bounds, such as 1 and s, end here: this route handles two numbers or two symbols.
    if (pool.kind(a) != ExprKind::Symbol || pool.kind(b) != ExprKind::Symbol) return withheld();
    const std::string na = p.symbol_name(a), nb = p.symbol_name(b);
    // A bound printing the same name as the integration variable would be captured by the
    // integral's binder, which changes what the statement says.
    if (na == name || nb == name || !detail::bindable(na, integrals_text::proof_names) ||
        !detail::bindable(nb, integrals_text::proof_names)) {
      return withheld();
    }
    // Binding one symbol twice would declare two variables, the later hiding the earlier. With s
    // as both bounds there is a single binder and ha, and the proof cites ha for the upper bound
    // as well.
    if (a == b) {
      binders = detail::fill(integrals_text::one_positive_binder, na);
      upper_hypothesis = "ha";
    } else {
      binders = detail::fill(integrals_text::two_positive_binders, na, nb);
    }
  }
  const std::string fx = detail::fill(integrals_text::log_antiderivative, name);
  std::string out(integrals_text::log_imports);
  out += detail::fill(integrals_text::definite_title, name, at, bt, ft, fx);
  out += integrals_text::log_comment;
  out += example_line(binders, name, at, bt, ft, detail::fill(integrals_text::log_value, at, bt));
  // These lines sit directly after `by` and ahead of hderiv, whose proof already uses ha and hb.
  out += hypotheses;
  out += detail::fill(integrals_text::hderiv, name, at, bt, fx, ft);
  out += detail::fill(integrals_text::log_deriv_proof, name, upper_hypothesis);
  out += detail::fill(integrals_text::hint, name, ft, at, bt);
  out += detail::fill(integrals_text::log_integrable, upper_hypothesis);
  out += integrals_text::conclusion;
  return detail::finished(p, std::move(out));
}

}  // namespace

// Differentiates F, checks that the result is the simplified f, and turns the derivative's own log
// into the proof. The finished text is the log with a header inserted and the closing theorem
// appended.
Text integral_certificate(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  Printer p(pool);
  if (!variable_ok(x, p) || !detail::names_distinct(pool, {F, f, x}) || !ftc_shape_ok(pool, F, x, false, p)) {
    return withheld();
  }
  auto derivative = diff::diff(F, x, pool);
  if (!derivative) {
    // A failed derivative has two meanings: a budget stop is returned as an error, while an F the
    // engine cannot differentiate just withholds the certificate.
    if (auto stop = detail::stop_behind_failure()) return std::unexpected(*stop);
    return withheld();
  }
  const ExprId simplified = rules::simplify(f, pool).value;
  // The simplifier ends a run the budget stops with what it reached.
  if (auto stop = detail::stop_behind_failure()) return std::unexpected(*stop);
  // This compares node ids, not mathematical equality: an f equal to F' but simplified to a
  // different form is withheld.
  if (simplified != derivative->value) return withheld();
  // The steps must be named theorems, since the closing theorem is proved by citing them.
  Text log = rewrite_certificate(*derivative, pool, x, /*named_steps=*/true);
  // A budget error and an empty, withheld log are both passed on unchanged; adding a header to an
  // empty log would produce a file without a proof.
  if (!log || log->empty()) return log;
  // The file ends in the result itself, proved from the steps.
  std::optional<std::string> result = detail::antiderivative_theorem(*derivative, F, f, x, p);
  // The stop is tested before the missing result, so that running out of budget is not reported as
  // a withheld certificate.
  if (p.stop()) return std::unexpected(*p.stop());
  if (!result) return withheld();
  const std::string name = p.var_name(x);
  const std::string header = detail::fill(integrals_text::ftc_header, p.term(f), name, p.term(F));
  std::string out = std::move(*log);
  const std::size_t at = out.find(integrals_text::first_step);
  // The header belongs between the imports and the first step. If the marker is absent it goes at
  // the end, since inserting at npos would throw.
  out.insert(at == std::string::npos ? out.size() : at, header);
  out += *result;
  return detail::finished(p, std::move(out));
}

// Rejects bounds and names the Lean statement cannot express, then picks the route. Both routes
// rely on these checks having run, since they print the names and bounds straight into binders.
Text definite_integral_certificate(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                                   std::optional<ExprId> claimed) {
  // An interval integral in Mathlib runs between two real numbers, so an infinite end cannot be
  // written in this statement.
  if (detail::is_infinite_bound(pool, a) || detail::is_infinite_bound(pool, b)) return withheld();
  // A bound in terms of the variable would be captured by its binder.
  if (detail::occurs(pool, a, x) || detail::occurs(pool, b, x)) return withheld();
  if (!detail::names_distinct(pool, {f, x, a, b})) return withheld();
  Printer p(pool);
  if (!variable_ok(x, p)) return withheld();
  const auto* log = detail::call_of(pool, f, x);
  // log x has its own route because its antiderivative needs positive bounds, while the general
  // proofs ask nothing of theirs.
  if (log && log->id == FnId::log) return log_route(f, x, a, b, claimed, pool, p);
  return general_route(f, x, a, b, claimed, pool, p);
}

}  // namespace vantorel::lean
