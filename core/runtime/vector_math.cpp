/*
 * Chooses the vector functions for this processor and answers lookups about them. The first lookup
 * builds a static table: a level is chosen, the fill function for that level writes its entry
 * points into `isa`, and these are indexed again by function id. Later lookups only read the
 * table.
 */
#include "core/runtime/vector_math.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/runtime/vector_math_list.hpp"

namespace vantorel::runtime {
namespace {

// Expanded from the same list as the arrays in `Isa`, so position k here names the function at
// position k there.
constexpr FnId kUnaryFuncs[] = {
#define VANTOREL_ID(f, lib) FnId::f,
    VANTOREL_VECTOR_UNARY(VANTOREL_ID)
#undef VANTOREL_ID
};

// The widest instruction set the processor has, or a narrower one that
// VANTOREL_VECTOR_ISA asks for (never a wider one).
int chosen_level() {
  int level = 0;
#if defined(__x86_64__)
  __builtin_cpu_init();
  level = 1;  // SSE2 is the x86-64 baseline
  if (__builtin_cpu_supports("avx2")) level = 2;
  if (__builtin_cpu_supports("avx512f")) level = 3;
#endif
  if (const char* text = std::getenv(kVectorIsaEnv)) {
    // An unknown name matches nothing and leaves the level alone. Asking for "avx512" on an AVX2
    // processor gives min(2, 3) = 2.
    for (int k = 0; k < 4; ++k)
      if (std::string_view(text) == kVectorIsaNames[k]) level = std::min(level, k);
  }
  return level;
}

struct Table {
  int level = 0;
  vector_isa::Isa isa{};
  std::array<UnaryBlock, kFunctionCount> unary{};
  std::vector<VectorMathSymbol> symbols;  // pow first
  std::array<const VectorMathSymbol*, kFunctionCount> by_func{};
};

const Table& table() {
  static const Table t = [] {
    Table t;
    t.level = chosen_level();
#if defined(__x86_64__)
    if (t.level == 3) vector_isa::fill_avx512(t.isa);
    if (t.level == 2) vector_isa::fill_avx2(t.isa);
    if (t.level == 1) vector_isa::fill_sse2(t.isa);
#endif
    // At level 0 no fill function runs and `isa` stays zeroed, so the null pointers and the empty
    // symbol list are the answer.
    if (t.isa.lanes == 0) return t;
    t.symbols.push_back({t.isa.pow_symbol, FnId::none, 2, t.isa.pow_address});
    for (std::size_t k = 0; k < std::size(kUnaryFuncs); ++k) {
      const auto at = static_cast<std::size_t>(kUnaryFuncs[k]);
      t.unary[at] = t.isa.unary[k];
      t.symbols.push_back({t.isa.unary_symbol[k], kUnaryFuncs[k], 1, t.isa.unary_address[k]});
    }
    // Pointers into `symbols` are taken only after the last push_back, which could move the
    // elements. Returning `t` keeps the vector's buffer, so they stay valid.
    for (const VectorMathSymbol& s : t.symbols)
      if (s.func != FnId::none) t.by_func[static_cast<std::size_t>(s.func)] = &s;
    return t;
  }();
  return t;
}

}  // namespace

unsigned vector_lanes() { return table().isa.lanes; }

std::string_view vector_isa_name() { return kVectorIsaNames[table().level]; }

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
