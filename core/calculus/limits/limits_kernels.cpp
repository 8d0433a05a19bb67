// Finite-point rules that read the expression through one of its parts: a
// part that tends to ±∞ (the limit becomes one at infinity), and the
// logarithmic singularity of the exponential-integral family at 0.
#include <string>
#include <unordered_set>

#include "core/ball/expint.hpp"
#include "core/calculus/limits/limits.hpp"

namespace vantorel::limits {
namespace {

// At most this many distinct function applications are tried as the part the
// expression is read through: each try costs one nested limit.
constexpr std::size_t kMaxKernels = 12;

// The function applications of e that depend on var, outermost first, each
// once, e itself excluded.
IdList dependent_applications(ExprId e, ExprId var, const ExprPool& pool) {
  IdList out;
  std::unordered_set<ExprId> seen;
  auto walk = [&](auto& self, ExprId id) -> void {
    if (out.size() >= kMaxKernels || !seen.insert(id).second || !depends_on(id, var, pool)) return;
    if (id != e && pool.node(id).is<node::Func>()) out.push_back(id);
    for (ExprId c : children(id, pool)) self(self, c);
  };
  walk(walk, e);
  return out;
}

}  // namespace

// Composition with an infinite inner limit needs no condition on how g
// approaches it: g(x) → +∞ and f(t) → L as t → +∞ give f(g(x)) → L.
// log(1 + tan(x/2)²) − log(3 + tan(x/2)²) at π⁻ is log(1 + t²) − log(3 + t²)
// at +∞, which the rules at infinity settle at once.
Tried infinite_kernel_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                           std::uint32_t depth) {
  // One name per depth: a nested call reads its own expression, whose
  // variable may be the symbol an outer call introduced.
  const ExprId t = pool.symbol("__lt_kernel" + std::to_string(depth), Domain::Real);
  for (ExprId g : dependent_applications(expr, var, pool)) {
    const ExprId h = pool.subs(expr, {{g, t}});
    if (depends_on(h, var, pool)) continue;
    auto rg = limit_at(g, var, point, dir, pool, depth + 1);
    if (!rg) continue;
    const bool pos = is_pos_infinity(*rg, pool);
    if (!pos && !is_neg_infinity(*rg, pool)) continue;
    auto r = limit_at(simp(h, pool), t, pos ? pool.pos_infinity() : neg_infinity(pool), std::nullopt, pool,
                      depth + 1);
    if (r && !depends_on(*r, t, pool)) return *r;
  }
  return std::nullopt;
}

namespace {

// Ei(u) = γ + log|u| + Σ uᵏ/(k·k!), Ci(u) = γ + log u + Σ (−1)ᵏu²ᵏ/(2k·(2k)!),
// Chi(u) = γ + log u + Σ u²ᵏ/(2k·(2k)!): the sums are entire and vanish at 0.
// Ci and Chi are real for u > 0 only. li(w) = Ei(log w).
struct LogSingular {
  ExprId arg;      // u
  bool both_signs; // log|u| (Ei) rather than log u for u > 0 only
};

std::optional<LogSingular> log_singular_head(ExprId f, ExprPool& pool) {
  const auto* fn = pool.node(f).get_if<node::Func>();
  if (!fn || fn->args.size() != 1) return std::nullopt;
  const ExprId a = fn->args[0];
  if (fn->name == fn::Ei) return LogSingular{a, true};
  if (fn->name == fn::Ci || fn->name == fn::Chi) return LogSingular{a, false};
  if (fn->name == fn::li) return LogSingular{pool.func(fn::log, {a}), true};
  return std::nullopt;
}

// A term c·f(u) with c free of var and f one of the heads above: (c, f).
std::optional<std::pair<ExprId, ExprId>> constant_multiple(ExprId term, ExprId var, ExprPool& pool) {
  auto [constant, dependent] = partition_by_dependence(mul_factors(term, pool), var, pool);
  if (dependent.size() != 1 || !log_singular_head(dependent[0], pool)) return std::nullopt;
  const ExprId c = constant.empty() ? pool.integer(1) : pool.mul(std::move(constant));
  return std::pair{c, dependent[0]};
}

// Euler's constant, exact as −ψ(1) (the pool has no node of its own for
// it; a Float would put a rounded constant into an exact limit).
ExprId euler_gamma(ExprPool& pool) {
  return pool.mul({pool.integer(-1), pool.func(fn::digamma, {pool.integer(1)})});
}

// u as k·w with k the product of its numeric factors (1 when none).
std::pair<ExprId, ExprId> numeric_factor(ExprId u, ExprPool& pool) {
  IdList numbers, others;
  for (ExprId f : mul_factors(u, pool))
    (pool.kind(f) == ExprKind::Integer || pool.kind(f) == ExprKind::Rational ? numbers : others).push_back(f);
  const ExprId k = numbers.empty()       ? pool.integer(1)
                   : numbers.size() == 1 ? numbers[0]
                                         : simp(pool.mul(std::move(numbers)), pool);
  if (others.empty() || !pool.as_rational(k)) return {pool.integer(1), u};
  return {k, others.size() == 1 ? others[0] : pool.mul(std::move(others))};
}

}  // namespace

// Each such term whose argument tends to 0 becomes c·log(±u) plus the
// constant c·γ; the entire remainder tends to 0, so the sum's limit is the
// limit of what is left plus the constants (an infinite limit stays so).
Tried log_singular_special_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                                std::uint32_t depth) {
  const IdList terms = pool.kind(expr) == ExprKind::Add ? pool.node(expr).as<node::Add>().terms : IdList{expr};
  bool any = false;
  for (ExprId t : terms) any = any || constant_multiple(t, var, pool).has_value();
  if (!any) return std::nullopt;
  if (!dir) {
    // The logarithm is read with the sign u has on each side: two limits.
    auto plus = log_singular_special_rule(expr, var, point, LimitDirection::Plus, pool, depth);
    auto minus = log_singular_special_rule(expr, var, point, LimitDirection::Minus, pool, depth);
    if (!plus || !minus || !*plus || !*minus) return std::nullopt;
    if (simp(**plus, pool) == simp(**minus, pool)) return *plus;
    return std::unexpected(sides_differ(**plus, **minus, pool));
  }
  IdList rest, gammas;
  for (ExprId t : terms) {
    auto cm = constant_multiple(t, var, pool);
    std::optional<LogSingular> head = cm ? log_singular_head(cm->second, pool) : std::nullopt;
    if (head) {
      auto ru = limit_at(head->arg, var, point, dir, pool, depth + 1);
      if (!ru || !is_zero(*ru, pool)) head.reset();
    }
    if (!head) {
      rest.push_back(t);
      continue;
    }
    const int s = side_sign(head->arg, var, point, dir, pool, depth);
    if (s == 0 || (s < 0 && !head->both_signs)) return std::nullopt;
    // log|u| = log|k| + log|w| for u = k·w with k a number; log|k| joins the
    // constants, where the simplifier cannot fold it back into log(k·w).
    auto [k, w] = numeric_factor(head->arg, pool);
    const bool negative_k = pool.as_rational(k)->sign() < 0;
    const bool flip = (s < 0) != negative_k;  // the sign of w on the side
    rest.push_back(pool.mul({cm->first, pool.func(fn::log, {flip ? pool.mul({pool.integer(-1), w}) : w})}));
    const ExprId size = negative_k ? simp(pool.mul({pool.integer(-1), k}), pool) : k;
    gammas.push_back(pool.mul({cm->first, pool.func(fn::log, {size})}));
    gammas.push_back(pool.mul({cm->first, euler_gamma(pool)}));
  }
  auto r = limit_at(simp(pool.add(std::move(rest)), pool), var, point, dir, pool, depth + 1);
  if (!r || depends_on(*r, var, pool)) return std::nullopt;
  if (is_pos_infinity(*r, pool) || is_neg_infinity(*r, pool)) return *r;
  if (!is_finite_form(*r, pool)) return std::nullopt;
  gammas.push_back(*r);
  return fold_special_values(simp(pool.add(std::move(gammas)), pool), pool);
}

}  // namespace vantorel::limits
