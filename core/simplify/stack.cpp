#include "core/simplify/stack.hpp"

#include <vector>

#include "core/runtime/stack.hpp"
#include "core/simplify/engine_internal.hpp"

namespace vantorel::rules {

ExprId simplify_node_guarded(RunContext& ctx, ExprId id) {
  return runtime::guarded([&] { return node_step(ctx, id); },
                          [&] {
                            clear_expand_pow_limit_notes();  // the thread may have served an aborted job
                            const ExprId result = node_step(ctx, id);
                            // Notes recorded on the segment travel back with its steps.
                            std::vector<RewriteStep> notes = take_expand_pow_limit_notes();
                            ctx.steps->insert(ctx.steps->end(), notes.begin(), notes.end());
                            return result;
                          });
}

}  // namespace vantorel::rules
