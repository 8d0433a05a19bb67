// The bridge from the rule `primitive_simplify` to the primitive registry.
//
// TEMPORARY: the registry of special-function primitives does not exist yet,
// so this behaves as the empty registry: no function name is registered and
// the rule never applies. Declining is always sound; the registry replaces
// this body when it lands.
#include "core/simplify/builtin_rules.hpp"

namespace vantorel::rules {

std::optional<ExprId> registered_primitive_simplify(std::string_view, const IdList&, ExprPool&) {
  return std::nullopt;
}

}  // namespace vantorel::rules
