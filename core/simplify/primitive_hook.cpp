// The bridge from the rule `primitive_simplify` to the primitive registry.
//
// It reads the process-wide registry built without probing: probing
// differentiates, differentiation simplifies, and a probed registry here
// would re-enter its own construction on the first simplification.
#include "core/primitive/registry.hpp"
#include "core/simplify/builtin_rules.hpp"

namespace vantorel::rules {

std::optional<ExprId> registered_primitive_simplify(std::string_view name, const IdList& args,
                                                    ExprPool& pool) {
  return PrimitiveRegistry::lookup().simplify(name, args, pool);
}

}  // namespace vantorel::rules
