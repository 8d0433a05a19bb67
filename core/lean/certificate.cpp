// A derivation log as one Lean 4 file: a header, then one `example` per
// step with its proof, or nothing when any step has none.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/diff/rule_names.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/jit/interp.hpp"
#include "core/lean/lean.hpp"
#include "core/lean/shapes.hpp"

namespace vantorel::lean {
namespace {

using detail::fill;

// ---- the fixed texts -------------------------------------------------------------
namespace certificate_text {
constexpr std::string_view plain_header =
    "import Mathlib.Tactic\n"
    "import Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic\n"
    "import Mathlib.Analysis.SpecialFunctions.Log.Basic\n"
    "import Mathlib.Analysis.SpecialFunctions.Gamma.Basic\n"
    "import Mathlib.Algebra.Order.Group.Abs\n"
    "\n"
    "open Real\n"
    "\n";
constexpr std::string_view derivative_header =
    "import Mathlib.Tactic\n"
    "import Mathlib.Analysis.Calculus.Deriv.Basic\n"
    "import Mathlib.Analysis.Calculus.Deriv.Add\n"
    "import Mathlib.Analysis.Calculus.Deriv.Pow\n"
    "import Mathlib.Analysis.Calculus.Deriv.Mul\n"
    "import Mathlib.Analysis.Calculus.Deriv.Inv\n"
    "import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\n"
    "import Mathlib.Analysis.SpecialFunctions.Trigonometric.ArctanDeriv\n"
    "import Mathlib.Analysis.SpecialFunctions.Trigonometric.InverseDeriv\n"
    "import Mathlib.Analysis.SpecialFunctions.ExpDeriv\n"
    "import Mathlib.Analysis.SpecialFunctions.Log.Deriv\n"
    "import Mathlib.Analysis.SpecialFunctions.Sqrt\n"
    "\n"
    "open Real\n"
    "\n";
constexpr std::string_view empty_log = "-- No rewrite steps recorded.\nexample : {0} = {0} :=\n  rfl\n";
constexpr std::string_view step_line = "-- Step {}: {}\n";
constexpr std::string_view example_bound = "{} {} : {} :=\n  {}";
constexpr std::string_view example_plain = "{} : {} :=\n  {}";
constexpr std::string_view anonymous = "example";
constexpr std::string_view named = "theorem {}";
constexpr std::string_view side_conditions = "\n  -- Side conditions: ";
constexpr std::string_view side_condition_separator = ", ";
constexpr std::string_view step_end = "\n\n";
constexpr std::string_view equation = "{} = {}";
constexpr std::string_view deriv_claim = "deriv (fun ({} : ℝ) => {}) {} = {}";
constexpr std::string_view unused_binder = "_{}";
constexpr std::string_view no_proof = "by sorry";

// Rules whose steps relate an expression to what an engine computed from
// it (an integral, a sum, a product, a resultant), never an equation.
constexpr std::string_view evaluation_prefixes[] = {"int_", "risch_"};
constexpr std::string_view evaluation_rules[] = {
    "log_rule", "residue_theorem", "basel_zeta_even", "product_definite", "product_definite_zero",
    "product_definite_empty", "product_indefinite", "gosper_indefinite", "gosper_definite_telescope",
    "fundamental_theorem_of_calculus",
    // Further engines whose results reach the certificate through their log.
    "geometric_symbolic_ratio", "Resultant", "SubresultantPRS",
};
// The derivative rules beyond the names beginning "diff_".
constexpr std::string_view derivative_rules[] = {
    diff::rule::sum, "chain_rule", diff::rule::power, diff::rule::product, "quotient_rule",
    diff::rule::power_n0, diff::rule::power_n1,
};
constexpr std::string_view derivative_prefix = "diff_";
}  // namespace certificate_text

// Files above this size are withheld: no reader can check them.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 27;
// Side conditions are displayed as a tree; larger ones withhold the step.
constexpr std::uint64_t kMaxConditionTree = std::uint64_t{1} << 16;

// Sample values of free symbols for the equation test: positive (so that
// steps valid for positive symbols hold there) and far from small integers,
// where unrelated expressions may meet.
constexpr std::pair<long, long> kSamples[] = {
    {7236, 10000}, {13507, 10000}, {5413, 10000}, {18121, 10000},
    {9377, 10000}, {11619, 10000}, {4291, 10000}, {15553, 10000},
};
constexpr std::uint32_t kSamplePrecision = 128;
// Values beyond this magnitude anywhere in a step leave the test undecided.
constexpr double kModerate = 1e12;

bool evaluation_rule(std::string_view rule) {
  for (std::string_view prefix : certificate_text::evaluation_prefixes)
    if (rule.starts_with(prefix)) return true;
  return std::ranges::find(certificate_text::evaluation_rules, rule) != std::end(certificate_text::evaluation_rules);
}

bool too_deep(const ExprPool& pool, ExprId id) { return pool.depth(id) > DepthLimitError::kLimit; }

bool has_line_break(std::string_view s) { return s.find_first_of("\n\r") != std::string_view::npos; }

// The comment that lists the step's side conditions, or nullopt when one of
// them cannot be written on one comment line.
std::optional<std::string> side_condition_comment(const RewriteStep& step, const ExprPool& pool) {
  if (step.side_conditions.empty()) return std::string();
  std::string conditions;
  ExprPool::TreeSizeMemo sizes;
  for (const SideCondition& c : step.side_conditions) {
    if (too_deep(pool, c.expr) || pool.tree_size(c.expr, sizes) > kMaxConditionTree) return std::nullopt;
    if (!conditions.empty()) conditions += certificate_text::side_condition_separator;
    c.fmt(pool, conditions);
  }
  // A line break would end the comment and let the rest be read as Lean.
  if (has_line_break(conditions)) return std::nullopt;
  return std::string(certificate_text::side_conditions) + conditions;
}

bool mentions(const ExprPool& pool, ExprId e, ExprId var) {
  return kernel::walk_dag(pool, e, [var](ExprId id, const ExprData& n, auto enter) {
    if (id == var) return true;
    n.for_each_child(enter);
    return false;
  });
}

// The statement and proof of one step, given its proof (none: "by sorry").
void append_example(const RewriteStep& step, std::optional<ExprId> var, const MaybeProof& proof, Printer& p,
                    std::string& out, std::string_view head = certificate_text::anonymous) {
  const std::string claim = var && is_deriv_rule(step.rule)
                                ? deriv_claim(step.before, step.after, *var, p)
                                : fill(certificate_text::equation, p.term(step.before), p.term(step.after));
  const std::string_view tactic = proof ? std::string_view(proof->tactic) : certificate_text::no_proof;
  if (proof && proof->binders) {
    out += fill(certificate_text::example_bound, head, *proof->binders, claim, tactic);
  } else {
    out += fill(certificate_text::example_plain, head, claim, tactic);
  }
  // A step without a comment has no proof either, so the file is withheld.
  out += side_condition_comment(step, p.pool()).value_or(std::string(kSorry));
}

}  // namespace

std::string_view plain_header() { return certificate_text::plain_header; }
std::string_view derivative_header() { return certificate_text::derivative_header; }

bool is_deriv_rule(std::string_view rule) {
  return rule.starts_with(certificate_text::derivative_prefix) ||
         std::ranges::find(certificate_text::derivative_rules, rule) != std::end(certificate_text::derivative_rules);
}

bool refuted_as_equation(const RewriteStep& step, const ExprPool& pool) {
  // Every free symbol gets a sample value; π and i keep theirs, and names
  // Lean cannot print (∞) withhold the step anyway.
  std::vector<std::pair<ExprId, BigRat>> samples;
  jit::Bindings doubles;
  for (ExprId side : {step.before, step.after}) {
    kernel::walk_dag(pool, side, [&](ExprId id, const ExprData& n, auto enter) {
      const auto* s = n.get_if<node::Symbol>();
      if (s && is_identifier(s->name) && !pool.is_pi(id) && !pool.is_imaginary_unit(id) && !doubles.contains(id)) {
        const std::size_t i = samples.size();
        const auto [num, den] = kSamples[i % std::size(kSamples)];
        BigRat value(BigInt(num + den * static_cast<long>(i / std::size(kSamples))), BigInt(den));
        doubles.emplace(id, value.to_double());
        samples.emplace_back(id, std::move(value));
      }
      n.for_each_child(enter);
      return false;
    });
  }
  // Doubles first: sides that agree are no evidence either way, and sides
  // whose values (or whose parts' values) are not moderate are left
  // undecided, since balls around huge arguments of sin or exp cost without
  // bound.
  jit::Memo memo;
  const std::optional<double> l = jit::eval_f64_node(step.before, doubles, pool, memo);
  const std::optional<double> r = jit::eval_f64_node(step.after, doubles, pool, memo);
  if (!l || !r) return false;
  for (const auto& [id, value] : memo)
    if (!std::isfinite(value) || std::abs(value) > kModerate) return false;
  if (std::abs(*l - *r) <= 1e-9 * (1 + std::abs(*l) + std::abs(*r))) return false;
  // Then the proof that they differ: balls that do not meet.
  BallEnv env(kSamplePrecision);
  for (const auto& [id, value] : samples) env.bind(id, ArbBall::from_rational(value, kSamplePrecision));
  const std::optional<ArbBall> before = env.eval(step.before, pool);
  if (!before) return false;
  const std::optional<ArbBall> after = env.eval(step.after, pool);
  if (!after) return false;
  const ArbBall difference = ArbBall::sub(*before, *after);
  return !difference.is_whole_line() && !difference.contains_zero();
}

MaybeProof step_certificate_proof(const RewriteStep& step, std::optional<ExprId> var, Printer& p) {
  const ExprPool& pool = p.pool();
  const std::string_view rule = step.rule;
  if (evaluation_rule(rule) || has_line_break(rule)) return std::nullopt;
  if (too_deep(pool, step.before) || too_deep(pool, step.after)) return std::nullopt;
  if (!side_condition_comment(step, pool)) return std::nullopt;
  if (is_deriv_rule(rule)) {
    // Without the variable a derivative step relates f and f', which no
    // equation of the two states.
    if (!var) return std::nullopt;
    return deriv_proof(step, *var, p);
  }
  if (refuted_as_equation(step, pool)) return std::nullopt;
  return rewrite_tactic(step, p);
}

bool step_proof(const RewriteStep& step, std::optional<ExprId> var, Printer& p) {
  return step_certificate_proof(step, var, p).has_value();
}

bool step_proof(const RewriteStep& step, std::optional<ExprId> var, const ExprPool& pool) {
  Printer p(pool);
  return step_proof(step, var, p);
}

std::string deriv_claim(ExprId before, ExprId after, ExprId var, Printer& p) {
  const std::string x = p.var_name(var);
  const std::string binder = mentions(p.pool(), before, var) ? x : fill(certificate_text::unused_binder, x);
  return fill(certificate_text::deriv_claim, binder, p.term(before), x, p.term(after));
}

std::string step_example(const RewriteStep& step, std::optional<ExprId> var, Printer& p) {
  std::string out;
  append_example(step, var, step_certificate_proof(step, var, p), p, out);
  return out;
}

std::string step_example(const RewriteStep& step, const ExprPool& pool, std::optional<ExprId> var) {
  Printer p(pool);
  return step_example(step, var, p);
}

Text rewrite_certificate(const Derivation& log, const ExprPool& pool, std::optional<ExprId> var, bool named_steps) {
  Printer p(pool);
  // Every step is tested before any text is built: a withheld certificate
  // costs no assembly.
  std::vector<Proof> proofs;
  proofs.reserve(log.steps.size());
  for (const RewriteStep& step : log.steps) {
    if (!p.charge()) return std::unexpected(*p.stop());
    MaybeProof proof = step_certificate_proof(step, var, p);
    if (p.stop()) return std::unexpected(*p.stop());
    if (!proof) return std::string();
    proofs.push_back(std::move(*proof));
  }
  std::string out(var ? certificate_text::derivative_header : certificate_text::plain_header);
  if (log.steps.empty()) {
    out += fill(certificate_text::empty_log, p.term(log.value));
  }
  for (std::size_t i = 0; i < log.steps.size(); ++i) {
    const RewriteStep& step = log.steps[i];
    out += fill(certificate_text::step_line, i + 1, step.rule);
    const std::string head =
        named_steps ? fill(certificate_text::named, step_name(i)) : std::string(certificate_text::anonymous);
    append_example(step, var, proofs[i], p, out, head);
    out += certificate_text::step_end;
    if (out.size() > kMaxFileBytes || p.stop()) break;
  }
  if (p.stop()) return std::unexpected(*p.stop());
  if (out.size() > kMaxFileBytes || has_gap(out)) return std::string();
  return out;
}

std::string step_name(std::size_t index) { return std::string(kStepPrefix) + std::to_string(index + 1); }

Text to_lean_expr(const Derivation& log, const ExprPool& pool) { return rewrite_certificate(log, pool, std::nullopt); }

}  // namespace vantorel::lean
