// The built-in primitives and the order in which registries register them.
//
// One row per primitive: adding a primitive is adding its row here (its
// class lives in a file of its own). Names must differ; every listing sorts
// by name, so the order of the rows has no visible effect.
#include "core/primitive/registry.hpp"

namespace vantorel {
namespace {

using Factory = std::unique_ptr<const Primitive> (*)();

template <class P>
std::unique_ptr<const Primitive> make() {
  return std::make_unique<const P>();
}

const std::vector<Factory>& builtin_table() {
  static const std::vector<Factory> rows = {
      // make<SinPrimitive>, make<CosPrimitive>, ...
  };
  return rows;
}

}  // namespace

std::vector<std::unique_ptr<const Primitive>> builtin_primitives() {
  std::vector<std::unique_ptr<const Primitive>> out;
  for (Factory f : builtin_table()) out.push_back(f());
  return out;
}

}  // namespace vantorel
