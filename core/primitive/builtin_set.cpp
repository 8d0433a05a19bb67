/*
 * Makes a new primitive for a function id. The one-argument tables are searched first, elementary
 * before special, and a matching row is wrapped in a UnaryPrimitive; otherwise a switch calls the
 * function's own factory, and an id found in neither place gives null.
 */
#include "core/primitive/builtin_set.hpp"

#include "core/primitive/unary.hpp"

namespace vantorel::primitive {
namespace {

const UnarySpec* find_spec(std::span<const UnarySpec> specs, FnId id) {
  for (const UnarySpec& s : specs) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<const Primitive> make_builtin(FnId id) {
  const UnarySpec* spec = find_spec(elementary_specs(), id);
  if (!spec) spec = find_spec(special_specs(), id);
  if (spec) return std::make_unique<const UnaryPrimitive>(*spec);
  switch (id) {
    case FnId::atan2: return make_atan2();
    case FnId::min: return make_min();
    case FnId::max: return make_max();
    case FnId::EllipticE: return make_elliptic_e();
    case FnId::EllipticF: return make_elliptic_f();
    case FnId::EllipticPi: return make_elliptic_pi();
    default: return nullptr;
  }
}

}  // namespace vantorel::primitive
