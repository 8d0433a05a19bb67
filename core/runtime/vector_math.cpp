#include "core/runtime/vector_math.hpp"

#include <array>
#include <vector>

#include "core/runtime/vector_math_list.hpp"

namespace vantorel::runtime {
namespace {

constexpr FnId kUnaryFuncs[] = {
#define VANTOREL_ID(f) FnId::f,
    VANTOREL_VECTOR_UNARY(VANTOREL_ID)
#undef VANTOREL_ID
};

struct Table {
  vector_isa::Isa isa{};
  std::array<UnaryBlock, kFunctionCount> unary{};
  std::vector<VectorMathSymbol> symbols;  // pow first
  std::array<const VectorMathSymbol*, kFunctionCount> by_func{};
};

const Table& table() {
  static const Table t = [] {
    Table t;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
      vector_isa::fill_avx2(t.isa);
    } else {
      vector_isa::fill_sse2(t.isa);
    }
#endif
    if (t.isa.lanes == 0) return t;
    t.symbols.push_back({t.isa.pow_symbol, FnId::none, 2, t.isa.pow_address});
    for (std::size_t k = 0; k < std::size(kUnaryFuncs); ++k) {
      const auto at = static_cast<std::size_t>(kUnaryFuncs[k]);
      t.unary[at] = t.isa.unary[k];
      t.symbols.push_back({t.isa.unary_symbol[k], kUnaryFuncs[k], 1, t.isa.unary_address[k]});
    }
    for (const VectorMathSymbol& s : t.symbols)
      if (s.func != FnId::none) t.by_func[static_cast<std::size_t>(s.func)] = &s;
    return t;
  }();
  return t;
}

}  // namespace

unsigned vector_lanes() { return table().isa.lanes; }

UnaryBlock vector_unary(FnId func) {
  return func == FnId::none ? nullptr : table().unary[static_cast<std::size_t>(func)];
}

BinaryBlock vector_pow() { return table().isa.pow; }
UnaryBlock vector_sqrt() { return table().isa.sqrt; }

std::span<const VectorMathSymbol> vector_math_symbols() { return table().symbols; }

const VectorMathSymbol* vector_math_for_func(FnId func) {
  return func == FnId::none ? nullptr : table().by_func[static_cast<std::size_t>(func)];
}

const VectorMathSymbol* vector_math_pow() {
  const Table& t = table();
  return t.symbols.empty() ? nullptr : &t.symbols.front();
}

}  // namespace vantorel::runtime
