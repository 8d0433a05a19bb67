// TEMPORARY: the conditional rewriting pass belongs to the assumptions module,
// which has not landed yet. Until it does, the pass rewrites nothing: the
// value stays as the unconditional rules left it, which is equal to the input
// but less simplified than it will be under the facts.
#include "core/simplify/conditional.hpp"

namespace vantorel::rules {

SimplifyResult colored_rebuild(ExprId root, ExprPool&, const std::vector<SideCondition>&) {
  return SimplifyResult{{}, root};
}

}  // namespace vantorel::rules
