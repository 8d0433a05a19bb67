#include "core/primitive/builtin_set.hpp"

#include "core/primitive/unary.hpp"

namespace vantorel::primitive {
namespace {

constexpr std::string_view kNames[] = {
    "sin",       "cos",       "exp",       "log",        "sqrt",       "tan",     "sinh",
    "cosh",      "tanh",      "asin",      "acos",       "atan",       "asinh",   "acosh",
    "atanh",     "erf",       "erfc",      "EllipticK",  "EllipticE",  "EllipticF",
    "EllipticPi", "abs",      "sign",      "heaviside",  "diracdelta", "floor",   "ceil",
    "round",     "atan2",     "gamma",     "lambert_w",  "digamma",    "bessel_j0",
    "bessel_j1", "min",       "max",       "conjugate",  "re",         "im",      "arg",
    "Ei",        "li",        "Si",        "Ci",         "Shi",        "Chi",     "fresnels",
    "fresnelc",  "dilog",     "trigamma",
};

const UnarySpec* find_spec(std::span<const UnarySpec> specs, std::string_view name) {
  for (const UnarySpec& s : specs) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

}  // namespace

std::span<const std::string_view> builtin_names() { return kNames; }

std::unique_ptr<const Primitive> make_builtin(std::string_view name) {
  const UnarySpec* spec = find_spec(elementary_specs(), name);
  if (!spec) spec = find_spec(special_specs(), name);
  if (spec) return std::make_unique<const UnaryPrimitive>(*spec);
  if (name == "atan2") return make_atan2();
  if (name == "min") return make_min();
  if (name == "max") return make_max();
  if (name == "EllipticE") return make_elliptic_e();
  if (name == "EllipticF") return make_elliptic_f();
  if (name == "EllipticPi") return make_elliptic_pi();
  return nullptr;
}

}  // namespace vantorel::primitive
