#include "core/runtime/host_math.hpp"

#include <array>
#include <cmath>

namespace vantorel::runtime {

double sign_f64(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }
double round_f64(double x) { return std::round(x); }
double atanh_f64(double x) { return 0.5 * std::log1p((2.0 * x) / (1.0 - x)); }

namespace {

// Plain functions with C-compatible signatures, so their addresses can be
// called from generated code in the host's default calling convention.
double h_sin(double x) { return std::sin(x); }
double h_cos(double x) { return std::cos(x); }
double h_exp(double x) { return std::exp(x); }
double h_log(double x) { return std::log(x); }
double h_sqrt(double x) { return std::sqrt(x); }
double h_tan(double x) { return std::tan(x); }
double h_abs(double x) { return std::fabs(x); }
double h_pow(double x, double y) { return std::pow(x, y); }
double h_sinh(double x) { return std::sinh(x); }
double h_cosh(double x) { return std::cosh(x); }
double h_tanh(double x) { return std::tanh(x); }
double h_asin(double x) { return std::asin(x); }
double h_acos(double x) { return std::acos(x); }
double h_atan(double x) { return std::atan(x); }
double h_asinh(double x) { return std::asinh(x); }
double h_acosh(double x) { return std::acosh(x); }
double h_floor(double x) { return std::floor(x); }
double h_ceil(double x) { return std::ceil(x); }

template <class F>
std::uintptr_t addr(F* f) {
  return reinterpret_cast<std::uintptr_t>(f);
}

const std::array<HostMathSymbol, 21> kSymbols = {{
    {"vantorel_sin", "sin", 1, addr(&h_sin)},
    {"vantorel_cos", "cos", 1, addr(&h_cos)},
    {"vantorel_exp", "exp", 1, addr(&h_exp)},
    {"vantorel_log", "log", 1, addr(&h_log)},
    {"vantorel_sqrt", "sqrt", 1, addr(&h_sqrt)},
    {"vantorel_tan", "tan", 1, addr(&h_tan)},
    {"vantorel_abs", "abs", 1, addr(&h_abs)},
    {"vantorel_pow", "", 2, addr(&h_pow)},  // Pow nodes only; a Func "pow" has no rule
    {"vantorel_sinh", "sinh", 1, addr(&h_sinh)},
    {"vantorel_cosh", "cosh", 1, addr(&h_cosh)},
    {"vantorel_tanh", "tanh", 1, addr(&h_tanh)},
    {"vantorel_asin", "asin", 1, addr(&h_asin)},
    {"vantorel_acos", "acos", 1, addr(&h_acos)},
    {"vantorel_atan", "atan", 1, addr(&h_atan)},
    {"vantorel_asinh", "asinh", 1, addr(&h_asinh)},
    {"vantorel_acosh", "acosh", 1, addr(&h_acosh)},
    {"vantorel_atanh", "atanh", 1, addr(&atanh_f64)},
    {"vantorel_floor", "floor", 1, addr(&h_floor)},
    {"vantorel_ceil", "ceil", 1, addr(&h_ceil)},
    {"vantorel_round", "round", 1, addr(&round_f64)},
    {"vantorel_sign", "sign", 1, addr(&sign_f64)},
}};

}  // namespace

std::span<const HostMathSymbol> host_math_symbols() { return kSymbols; }

const HostMathSymbol* host_math_for_func(std::string_view name) {
  if (name.empty()) return nullptr;
  for (const HostMathSymbol& s : kSymbols) {
    if (s.func == name) return &s;
  }
  return nullptr;
}

}  // namespace vantorel::runtime
