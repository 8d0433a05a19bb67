// The built-in primitives and the order in which registries register them.
//
// The rows of core/common/functions.def marked primitive, in row order;
// builtin_set.hpp makes the instances. Names differ; every listing sorts by
// name, so the order has no visible effect.
#include "core/primitive/builtin_set.hpp"
#include "core/primitive/registry.hpp"

namespace vantorel {

std::vector<std::unique_ptr<const Primitive>> builtin_primitives() {
  std::vector<std::unique_ptr<const Primitive>> out;
  for (FnId id : known_functions())
    if (function_info(id).primitive) out.push_back(primitive::make_builtin(id));
  return out;
}

}  // namespace vantorel
