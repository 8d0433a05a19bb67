// Until the primitive registry is part of the core, the interpreter knows the
// elementary functions through the table below, which follows their
// primitives' double-precision rules exactly. Once the registry is there,
// func_f64 becomes PrimitiveRegistry::probed().numeric_f64(name, values) and
// this table goes: the special functions (erf, gamma, Bessel, elliptic, …)
// then gain values too. Until then they give nothing, which callers treat as
// "cannot evaluate", never as a number.
#include "core/jit/func_f64.hpp"

#include <cmath>

#include "core/jit/host_math.hpp"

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

std::optional<double> func_f64(std::string_view name, std::span<const double> values) {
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

}  // namespace vantorel::jit
