// The interpreter's functions are the primitives of the process-wide
// registry built with probing: each registered name evaluates as its
// primitive's double-precision slot does, and a primitive that declines, or
// a name that is not registered, gives nothing.
#include "core/jit/func_f64.hpp"

#include "core/primitive/registry.hpp"

namespace vantorel::jit {

std::optional<double> func_f64(std::string_view name, std::span<const double> values) {
  return PrimitiveRegistry::probed().numeric_f64(name, values);
}

const Primitive* func_f64_kernel(std::string_view name) {
  const PrimitiveEntry* e = PrimitiveRegistry::probed().find(name);
  return e ? e->primitive.get() : nullptr;
}

}  // namespace vantorel::jit
