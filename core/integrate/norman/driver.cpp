// The Risch–Norman driver: depth test, simplification, ring, element,
// ansatz and solve, and the d/dx F = f check of the candidate.
#include <unordered_map>

#include "core/diff/diff.hpp"
#include "core/integrate/driver/check.hpp"
#include "core/integrate/norman/ansatz.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::norman {

namespace {

// Deeper than the cap, counted through sums, products, calls and powers,
// without recursion.
bool too_deep(ExprId root, const ExprPool& pool) {
  // Walks in post-order with an explicit stack: a node goes back on it marked as expanded, beneath
  // its children, so each child has its depth by the time the parent is measured. A leaf counts 1,
  // so x gives 1, exp(x) gives 2 and exp(x) + 1 gives 3.
  std::unordered_map<ExprId, int> depth;
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  while (!stack.empty()) {
    auto [e, expanded] = stack.back();
    stack.pop_back();
    // A shared subexpression can be pushed by several parents before it is measured; later pops
    // stop here.
    if (depth.contains(e)) continue;
    const IdList kids = pool.arith_children(e);
    if (!expanded && !kids.empty()) {
      stack.emplace_back(e, true);
      for (ExprId k : kids)
        if (!depth.contains(k)) stack.emplace_back(k, false);
      continue;
    }
    int d = 1;
    for (ExprId k : kids) d = std::max(d, depth.at(k) + 1);
    if (d > kMaxDepth) return true;
    depth.emplace(e, d);
  }
  return false;
}

// An exact zero test inside the ring comes first. A failed differentiation, conversion or
// subtraction, or a nonzero difference, is no verdict yet: the engine's check then decides.
Result<NormanSolution> verify_candidate(const NormanRing& ring, ExprId F, const Element& integrand, ExprId x,
                                        ExprId original, ExprPool& pool) {
  if (auto d = diff::diff(F, x, pool)) {
    auto element = ring.to_element(rules::simplify(d->value, pool).value, pool, 0);
    if (element) {
      auto diff = RationalFunction::add(std::move(*element), RationalFunction::neg(integrand));
      if (diff && diff->is_zero()) return NormanSolution{F, NormanVerification::Exact};
    }
  }
  switch (engine::verify_antiderivative(F, original, x, pool)) {
    case engine::Verdict::Exact: return NormanSolution{F, NormanVerification::Exact};
    case engine::Verdict::Numeric: return NormanSolution{F, NormanVerification::Numeric};
    case engine::Verdict::Failed: break;
  }
  return std::unexpected(NormanError{NormanError::Kind::GateFailed, {}});
}

}  // namespace

Result<NormanSolution> integrate_parallel_risch(ExprId integrand, ExprId var, ExprPool& pool) {
  if (too_deep(integrand, pool)) return std::unexpected(NormanError::cap("expression nesting depth"));
  if (auto stop = budget_stop()) return std::unexpected(*stop);
  const ExprId f = rules::simplify(integrand, pool).value;
  auto ring = build_ring(f, var, pool);
  if (!ring) return std::unexpected(ring.error());
  auto element = ring->to_element(f, pool, 0);
  if (!element) return std::unexpected(element.error());
  // A zero integrand skips the ansatz, but F = 0 still goes through the check below.
  ExprId F = pool.integer(0);
  if (!element->is_zero()) {
    auto solved = solve_ansatz(*ring, *element, pool);
    if (!solved) return std::unexpected(solved.error());
    F = *solved;
  }
  // The ring test compares with the element of the simplified f, the engine's check with the
  // integrand as it was given.
  return verify_candidate(*ring, F, *element, var, integrand, pool);
}

// The verification level is dropped, so a numerically confirmed F comes back just like an exactly
// confirmed one.
std::optional<ExprId> antiderivative_tier(ExprId f, ExprId x, ExprPool& pool) {
  auto r = integrate_parallel_risch(f, x, pool);
  if (!r) return std::nullopt;
  return r->antiderivative;
}

}  // namespace vantorel::norman
