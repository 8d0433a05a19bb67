#include "core/runtime/host_math.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "core/common/panic.hpp"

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

// The host function of each function whose row names a host symbol.
struct HostFunction {
  FnId func;
  double (*f)(double);
};
constexpr HostFunction kHostFunctions[] = {
    {FnId::sin, h_sin},     {FnId::cos, h_cos},     {FnId::exp, h_exp},
    {FnId::log, h_log},     {FnId::sqrt, h_sqrt},   {FnId::tan, h_tan},
    {FnId::abs, h_abs},     {FnId::sinh, h_sinh},   {FnId::cosh, h_cosh},
    {FnId::tanh, h_tanh},   {FnId::asin, h_asin},   {FnId::acos, h_acos},
    {FnId::atan, h_atan},   {FnId::asinh, h_asinh}, {FnId::acosh, h_acosh},
    {FnId::atanh, atanh_f64}, {FnId::floor, h_floor}, {FnId::ceil, h_ceil},
    {FnId::round, round_f64}, {FnId::sign, sign_f64},
};

struct Table {
  std::vector<HostMathSymbol> symbols;
  std::array<const HostMathSymbol*, kFunctionCount> by_func{};
};

const Table& table() {
  static const Table t = [] {
    Table t;
    t.symbols.push_back({"vantorel_pow", FnId::none, 2, addr(&h_pow)});  // Pow nodes only
    for (FnId id : known_functions()) {
      const std::string_view symbol = function_info(id).jit;
      if (symbol.empty()) continue;
      const HostFunction* h = nullptr;
      for (const HostFunction& c : kHostFunctions)
        if (c.func == id) h = &c;
      if (!h) panic("host math: a function row names a host symbol with no host function");
      t.symbols.push_back({symbol, id, 1, addr(h->f)});
    }
    for (const HostMathSymbol& s : t.symbols)
      if (s.func != FnId::none) t.by_func[static_cast<std::size_t>(s.func)] = &s;
    return t;
  }();
  return t;
}

}  // namespace

std::span<const HostMathSymbol> host_math_symbols() { return table().symbols; }

const HostMathSymbol* host_math_for_func(FnId func) {
  return func == FnId::none ? nullptr : table().by_func[static_cast<std::size_t>(func)];
}

const HostMathSymbol* host_math_for_func(std::string_view name) {
  return host_math_for_func(function_id(name));
}

}  // namespace vantorel::runtime
