/*
 * Builds one table of callable host addresses on first use and answers lookups from it by function
 * id or name. The list keeps registration order, while an array indexed by id points into that
 * list. Both are unchanged once built, so returned pointers and spans stay valid until static
 * destruction.
 */
#include "core/primitive/host_math.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "core/common/panic.hpp"
#include "core/primitive/registry.hpp"

namespace vantorel {
namespace {

// A captureless lambda converts to a plain function with a C-compatible
// signature, so its address can be called from generated code in the host's
// default calling convention.
using Binary = double (*)(double, double);
constexpr Binary kPow = [](double x, double y) { return std::pow(x, y); };

std::uintptr_t address_of(Binary f) { return reinterpret_cast<std::uintptr_t>(f); }
std::uintptr_t address_of(double (*f)(double)) { return reinterpret_cast<std::uintptr_t>(f); }

struct Table {
  std::vector<HostMathSymbol> symbols;
  // Null marks a function without a host symbol.
  std::array<const HostMathSymbol*, kFunctionCount> by_func{};
};

const Table& table() {
  static const Table t = [] {
    Table t;
    t.symbols.push_back({"vantorel_pow", FnId::none, 2, address_of(kPow)});  // Pow nodes only
    const PrimitiveRegistry& registry = PrimitiveRegistry::lookup();
    for (FnId id : known_functions()) {
      const std::string_view symbol = function_info(id).jit;
      if (symbol.empty()) continue;
      const PrimitiveEntry* e = registry.find(id);
      double (*f)(double) = e ? e->primitive->unary_f64().total : nullptr;
      if (!f) panic("host math: a function row names a host symbol but its primitive has no total double kernel");
      t.symbols.push_back({symbol, id, 1, address_of(f)});
    }
    // Pointers are taken only after the last push_back, because growth of the vector would move
    // the elements and leave earlier pointers dangling.
    for (const HostMathSymbol& s : t.symbols)
      if (s.func != FnId::none) t.by_func[static_cast<std::size_t>(s.func)] = &s;
    return t;
  }();
  return t;
}

}  // namespace

std::span<const HostMathSymbol> host_math_symbols() { return table().symbols; }

const HostMathSymbol* host_math_for_func(FnId func) {
  // FnId::none is pow's id in the list, so it is answered here and never reaches the array.
  return func == FnId::none ? nullptr : table().by_func[static_cast<std::size_t>(func)];
}

const HostMathSymbol* host_math_for_func(std::string_view name) {
  return host_math_for_func(function_id(name));
}

double (*host_unary(FnId func))(double) {
  const HostMathSymbol* s = host_math_for_func(func);
  // The cast back is valid because indexed entries were all stored from double(double) functions.
  return s ? reinterpret_cast<double (*)(double)>(s->address) : nullptr;
}

}  // namespace vantorel
