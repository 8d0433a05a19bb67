// The interpreter's functions are the primitives of the process-wide
// registry built with probing: each registered name evaluates as its
// primitive's double-precision slot does, and a primitive that declines
// gives nothing.
//
// Bridge: until the built-in primitives are registered, a name the registry
// does not know is looked up in the table below, which follows the
// elementary primitives' double-precision rules exactly. Once they are
// registered the registry answers for every one of them and the table is
// never reached; it goes then.
#include "core/jit/func_f64.hpp"

#include <cmath>

#include "core/jit/host_math.hpp"
#include "core/primitive/registry.hpp"

namespace vantorel::jit {
namespace {

using Unary = double (*)(double);
using Binary = double (*)(double, double);

double heaviside(double x) { return x < 0.0 ? 0.0 : (x > 0.0 ? 1.0 : 0.5); }
// The other value when exactly one is NaN; NaN only when both are.
double min2(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}
double max2(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b > a ? b : a;
}
double atan2_yx(double y, double x) { return std::atan2(y, x); }

struct UnaryRow {
  std::string_view name;
  Unary f;
};
struct BinaryRow {
  std::string_view name;
  Binary f;
};

const UnaryRow kUnary[] = {
    {"sin", [](double x) { return std::sin(x); }},
    {"cos", [](double x) { return std::cos(x); }},
    {"exp", [](double x) { return std::exp(x); }},
    {"log", [](double x) { return std::log(x); }},
    {"sqrt", [](double x) { return std::sqrt(x); }},
    {"tan", [](double x) { return std::tan(x); }},
    {"sinh", [](double x) { return std::sinh(x); }},
    {"cosh", [](double x) { return std::cosh(x); }},
    {"tanh", [](double x) { return std::tanh(x); }},
    {"asin", [](double x) { return std::asin(x); }},
    {"acos", [](double x) { return std::acos(x); }},
    {"atan", [](double x) { return std::atan(x); }},
    {"asinh", [](double x) { return std::asinh(x); }},
    {"acosh", [](double x) { return std::acosh(x); }},
    {"atanh", &atanh_f64},
    {"abs", [](double x) { return std::fabs(x); }},
    {"sign", &sign_f64},
    {"heaviside", &heaviside},
    {"floor", [](double x) { return std::floor(x); }},
    {"ceil", [](double x) { return std::ceil(x); }},
    {"round", &round_f64},
};

const BinaryRow kBinary[] = {
    {"atan2", &atan2_yx},
    {"min", &min2},
    {"max", &max2},
};

}  // namespace

namespace {

std::optional<double> elementary(std::string_view name, std::span<const double> values) {
  if (values.size() == 1) {
    for (const UnaryRow& r : kUnary) {
      if (r.name == name) return r.f(values[0]);
    }
  } else if (values.size() == 2) {
    for (const BinaryRow& r : kBinary) {
      if (r.name == name) return r.f(values[0], values[1]);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> func_f64(std::string_view name, std::span<const double> values) {
  const PrimitiveRegistry& registry = PrimitiveRegistry::probed();
  if (registry.contains(name)) return registry.numeric_f64(name, values);
  return elementary(name, values);
}

}  // namespace vantorel::jit
