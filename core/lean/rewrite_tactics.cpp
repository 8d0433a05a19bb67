// Proofs of rewrite steps "before = after": four shape tests that override
// the rule name, hypotheses of positivity, then a fixed table by rule name.
#include <algorithm>
#include <map>
#include <vector>

#include "core/lean/lean.hpp"
#include "core/lean/shapes.hpp"

namespace vantorel::lean {
namespace {

using detail::fill;
using detail::is_integer;
using detail::plain;
using detail::small_integer;

// ---- the fixed texts -------------------------------------------------------------
namespace rewrite_tactics_text {
constexpr std::string_view double_angle = "by rw [mul_comm ({} : ℝ) (2 : ℝ), Real.sin_two_mul]; ring";
constexpr std::string_view cancel_to_one = "by field_simp [hne]";
constexpr std::string_view cancel = "by\n    field_simp [hne]\n    ring";
constexpr std::string_view symbol_nonzero = "({0} : ℝ) (hne : {0} ≠ 0)";
constexpr std::string_view function_nonzero = "({0} : ℝ) (hne : Real.{1} {0} ≠ 0)";
constexpr std::string_view double_inverse = "by simp [inv_inv]";
constexpr std::string_view variable_binder = "({} : ℝ)";
constexpr std::string_view positive_binder = "(h{0} : 0 < {0})";

// Steps justified by the positivity of symbols: rule, number of symbols, proof
// ({0} and {1} the first and second symbol's names).
struct PositivityRow {
  std::string_view rule;
  std::size_t symbols;
  std::string_view proof;
};
constexpr PositivityRow positivity[] = {
    {"abs_of_positive", 1, "by rw [abs_of_pos h{0}]"},
    {"exp_of_log", 1, "by rw [Real.exp_log h{0}]"},
    {"log_of_quotient", 2,
     "by rw [Real.log_mul (ne_of_gt h{0}) (inv_ne_zero (ne_of_gt h{1})), Real.log_inv]; ring"},
    {"sum_of_logs", 2, "by rw [Real.log_mul (ne_of_gt h{0}) (ne_of_gt h{1})]"},
    {"log_of_product", 2, "by rw [Real.log_mul (ne_of_gt h{0}) (ne_of_gt h{1})]"},
    {"log_of_product_positive", 2, "by rw [Real.log_mul (ne_of_gt h{0}) (ne_of_gt h{1})]"},
};

// Rules with a fixed tactic that cites the rule's own lemma; an empty
// proof means none exists. Every other step is proved only when ring (after
// the catalogue's values) closes it.
struct TableRow {
  std::string_view rule;
  std::string_view proof;
};
constexpr TableRow table[] = {
    {"sin_neg", "by simp [Real.sin_neg]"},
    {"cos_neg", "by simp [Real.cos_neg]"},
    {"log_of_exp", "by simp [Real.log_exp]"},
    {"log_of_pow", "by simp [Real.log_pow]"},
    {"product_of_exps", "by simp only [← Real.exp_add]"},
    {"sin_sq_plus_cos_sq", "by simp [Real.sin_sq_add_cos_sq, Real.cos_sq_add_sin_sq]"},
    {"tan_expand", "by rw [Real.tan_eq_sin_div_cos, div_eq_mul_inv]"},
    {"int_sin", ""},
    {"int_cos", ""},
    {"int_exp", ""},
    {"log_rule", ""},
    {"exp_of_log", ""},
    {"sum_of_logs", ""},
    {"log_of_product", ""},
    {"log_of_quotient", ""},
    {"abs_of_positive", ""},
    {"log_of_product_positive", ""},
};
}  // namespace rewrite_tactics_text


// A factor read as base^k: a power with a 64-bit integer exponent, else f^1.
std::pair<ExprId, std::int64_t> as_power(const ExprPool& pool, ExprId f) {
  if (const auto* p = pool.node(f).get_if<node::Pow>()) {
    if (auto k = small_integer(pool, p->exp)) return {p->base, *k};
  }
  return {f, 1};
}

// after is base^m (base itself when m = 1, the integer 1 when m = 0).
bool is_power_of(const ExprPool& pool, ExprId after, ExprId base, std::int64_t m) {
  if (m == 0) return is_integer(pool, after, 1);
  if (m == 1 && after == base) return true;
  const auto* p = pool.node(after).get_if<node::Pow>();
  return p && p->base == base && is_integer(pool, p->exp, m);
}

MaybeProof double_angle(const RewriteStep& step, Printer& p) {
  const auto* m = p.pool().node(step.before).get_if<node::Mul>();
  if (!m) return std::nullopt;
  for (ExprId f : m->factors) {
    const node::Func* s = detail::unary(p.pool(), f);
    if (s && s->id == FnId::sin) return plain(fill(rewrite_tactics_text::double_angle, p.term(s->args[0])));
  }
  return std::nullopt;
}

// b^k1 · b^k2 → b^(k1+k2) with a negative exponent: true under b ≠ 0.
// Outer nullopt: the shape does not apply; inner nullopt: it applies and
// there is no proof.
std::optional<MaybeProof> cancelled_powers(const RewriteStep& step, Printer& p) {
  const ExprPool& pool = p.pool();
  auto fs = detail::two_factors(pool, step.before);
  if (!fs) return std::nullopt;
  const auto [b1, k1] = as_power(pool, fs->first);
  const auto [b2, k2] = as_power(pool, fs->second);
  if (b1 != b2 || (k1 >= 0 && k2 >= 0)) return std::nullopt;
  std::int64_t m = 0;
  if (__builtin_add_overflow(k1, k2, &m) || !is_power_of(pool, step.after, b1, m)) return std::nullopt;
  const std::string_view tactic = m == 0 ? rewrite_tactics_text::cancel_to_one : rewrite_tactics_text::cancel;
  if (pool.kind(b1) == ExprKind::Symbol) {
    return MaybeProof(Proof{fill(rewrite_tactics_text::symbol_nonzero, p.var_name(b1)), std::string(tactic)});
  }
  const node::Func* f = detail::unary(pool, b1);
  if (f && detail::sin_cos_exp(f->id) && pool.kind(f->args[0]) == ExprKind::Symbol) {
    return MaybeProof(Proof{fill(rewrite_tactics_text::function_nonzero, p.var_name(f->args[0]), f->name), std::string(tactic)});
  }
  return std::optional<MaybeProof>(std::in_place, std::nullopt);
}

// (x⁻¹)⁻¹ → x.
bool double_inverse(const RewriteStep& step, const ExprPool& pool) {
  const auto* outer = pool.node(step.before).get_if<node::Pow>();
  if (!outer || !is_integer(pool, outer->exp, -1)) return false;
  const auto* inner = pool.node(outer->base).get_if<node::Pow>();
  if (!inner || !is_integer(pool, inner->exp, -1)) return false;
  return is_power_of(pool, step.after, inner->base, 1);
}

// Non-numeric base → ascending exponents, over the factors of e.
using ExponentMap = std::map<ExprId, std::vector<std::int64_t>>;
ExponentMap exponent_map(const ExprPool& pool, ExprId e) {
  ExponentMap out;
  for (ExprId f : pool.factors_of(e)) {
    const auto [base, k] = as_power(pool, f);
    const ExprKind kind = pool.kind(base);
    if (kind == ExprKind::Integer || kind == ExprKind::Rational || kind == ExprKind::Float) continue;
    out[base].push_back(k);
  }
  for (auto& [base, ks] : out) std::sort(ks.begin(), ks.end());
  return out;
}

// A product of three or more factors that loses a denominator: the fixed
// tactics cannot supply the non-zero hypothesis that needs.
bool drops_denominator(const RewriteStep& step, const ExprPool& pool) {
  const auto* m = pool.node(step.before).get_if<node::Mul>();
  if (!m || m->factors.size() < 3) return false;
  const ExponentMap before = exponent_map(pool, step.before);
  const ExponentMap after = exponent_map(pool, step.after);
  auto new_denominator = [&] {
    return std::any_of(after.begin(), after.end(), [&](const auto& entry) {
      return !before.contains(entry.first) && entry.second.front() < 0;
    });
  };
  for (const auto& [base, ks] : before) {
    const std::int64_t least = ks.front();
    if (least >= 0) continue;
    if (after.empty()) return true;
    if (auto it = after.find(base); it != after.end()) {
      if (it->second.front() > least) return true;
    } else if (!new_denominator()) {
      return true;
    }
  }
  return false;
}

// Hypotheses 0 < s for the symbols of the step's side conditions when every
// condition is one.
MaybeProof positivity(const RewriteStep& step, Printer& p) {
  if (step.side_conditions.empty()) return std::nullopt;
  std::vector<std::string> names;
  for (const SideCondition& c : step.side_conditions) {
    if (c.kind != SideCondition::Positive || p.pool().kind(c.expr) != ExprKind::Symbol) return std::nullopt;
    names.push_back(p.var_name(c.expr));
  }
  for (const rewrite_tactics_text::PositivityRow& row : rewrite_tactics_text::positivity) {
    if (row.rule != step.rule || row.symbols != names.size()) continue;
    std::string binders;
    for (const std::string& s : names) binders += fill(rewrite_tactics_text::variable_binder, s) + " ";
    for (const std::string& s : names) binders += fill(rewrite_tactics_text::positive_binder, s) + " ";
    binders.pop_back();
    const std::string tactic = names.size() == 1 ? fill(row.proof, names[0]) : fill(row.proof, names[0], names[1]);
    return Proof{std::move(binders), tactic};
  }
  return std::nullopt;
}

MaybeProof by_table(std::string_view rule) {
  for (const rewrite_tactics_text::TableRow& row : rewrite_tactics_text::table) {
    if (row.rule != rule) continue;
    if (row.proof.empty()) return std::nullopt;
    return plain(row.proof);
  }
  return std::nullopt;
}

}  // namespace

MaybeProof rewrite_tactic(const RewriteStep& step, Printer& p) {
  const ExprPool& pool = p.pool();
  if (std::string_view(step.rule) == "sin_double_angle") return double_angle(step, p);
  if (auto cancelled = cancelled_powers(step, p)) return *cancelled;
  if (double_inverse(step, pool)) return plain(rewrite_tactics_text::double_inverse);
  if (drops_denominator(step, pool)) return std::nullopt;
  if (MaybeProof hyp = positivity(step, p)) return hyp;
  if (MaybeProof ring = ring_proof(step, p)) return ring;
  return by_table(step.rule);
}

MaybeProof rewrite_tactic(const RewriteStep& step, const ExprPool& pool) {
  Printer p(pool);
  return rewrite_tactic(step, p);
}

}  // namespace vantorel::lean
