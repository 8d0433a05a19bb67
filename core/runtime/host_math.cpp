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

// Captureless lambdas convert to plain functions with C-compatible
// signatures, so their addresses can be called from generated code in the
// host's default calling convention.
template <class F>
std::uintptr_t addr(F* f) {
  return reinterpret_cast<std::uintptr_t>(f);
}

using Unary = double (*)(double);
using Binary = double (*)(double, double);

constexpr Binary kPow = [](double x, double y) { return std::pow(x, y); };

// The host function of each function whose row names a host symbol.
struct HostFunction {
  FnId func;
  Unary f;
};
constexpr HostFunction kHostFunctions[] = {
    {FnId::sin, [](double x) { return std::sin(x); }},
    {FnId::cos, [](double x) { return std::cos(x); }},
    {FnId::exp, [](double x) { return std::exp(x); }},
    {FnId::log, [](double x) { return std::log(x); }},
    {FnId::sqrt, [](double x) { return std::sqrt(x); }},
    {FnId::tan, [](double x) { return std::tan(x); }},
    {FnId::abs, [](double x) { return std::fabs(x); }},
    {FnId::sinh, [](double x) { return std::sinh(x); }},
    {FnId::cosh, [](double x) { return std::cosh(x); }},
    {FnId::tanh, [](double x) { return std::tanh(x); }},
    {FnId::asin, [](double x) { return std::asin(x); }},
    {FnId::acos, [](double x) { return std::acos(x); }},
    {FnId::atan, [](double x) { return std::atan(x); }},
    {FnId::asinh, [](double x) { return std::asinh(x); }},
    {FnId::acosh, [](double x) { return std::acosh(x); }},
    {FnId::atanh, atanh_f64},
    {FnId::floor, [](double x) { return std::floor(x); }},
    {FnId::ceil, [](double x) { return std::ceil(x); }},
    {FnId::round, round_f64},
    {FnId::sign, sign_f64},
};

struct Table {
  std::vector<HostMathSymbol> symbols;
  std::array<const HostMathSymbol*, kFunctionCount> by_func{};
};

const Table& table() {
  static const Table t = [] {
    Table t;
    t.symbols.push_back({"vantorel_pow", FnId::none, 2, addr(kPow)});  // Pow nodes only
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

double (*host_unary(FnId func))(double) {
  const HostMathSymbol* s = host_math_for_func(func);
  return s ? reinterpret_cast<Unary>(s->address) : nullptr;
}

}  // namespace vantorel::runtime
