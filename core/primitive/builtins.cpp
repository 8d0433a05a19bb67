// The built-in primitives and the order in which registries register them.
//
// builtin_set.hpp lists the names and makes the instances. Names differ;
// every listing sorts by name, so the order has no visible effect.
#include "core/primitive/builtin_set.hpp"
#include "core/primitive/registry.hpp"

namespace vantorel {

std::vector<std::unique_ptr<const Primitive>> builtin_primitives() {
  std::vector<std::unique_ptr<const Primitive>> out;
  for (std::string_view name : primitive::builtin_names()) out.push_back(primitive::make_builtin(name));
  return out;
}

}  // namespace vantorel
