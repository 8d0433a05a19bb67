/*
 * Lets an expression within the limit pass on its depth alone, and searches deeper ones for domain
 * facts.
 */
#include "core/simplify/depth_guard.hpp"

namespace vantorel {

std::expected<void, DepthLimitError> depth_guard(const ExprPool& pool, ExprId id) {
  const std::uint32_t d = pool.depth(id);
  if (d <= DepthLimitError::kLimit) return {};
  if (collect_domain_facts(pool, id).empty()) return {};
  return std::unexpected(DepthLimitError{d, DepthLimitError::kLimit});
}

}  // namespace vantorel
