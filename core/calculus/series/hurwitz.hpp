#pragma once
// Taylor coefficients about 0 kept as the integers k!·c_k: see hurwitz.cpp.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::series {

// Past this order the quadratic integer loops lose to FLINT's Newton
// iterations over Q (exp of a full series first; tan much later).
inline constexpr std::uint32_t kMaxHurwitzOrder = 1024;

// The first `count` Taylor coefficients of f in s at 0, canonical, when f is
// built from s, integers, sums, products, non-negative integer powers and
// exp, sin, cos, sinh, cosh and tan of series without a constant term (all
// k!·c_k are then integers); nullopt otherwise or past kMaxHurwitzOrder.
// Under a work ceiling a budget stop or a cancellation (looked at between
// nodes and every few coefficients of each loop) makes it decline too, and
// sets `stopped` when given.
std::optional<std::vector<BigRat>> hurwitz_taylor(ExprId f, ExprId s, std::uint32_t count, const ExprPool& pool,
                                                  bool* stopped = nullptr);

// Whether every node of f is one those recurrences take, so that a declined
// expression costs a walk and no arithmetic.
bool hurwitz_admissible(ExprId f, ExprId s, const ExprPool& pool);

// A Taylor coefficient in lowest terms, den > 0.
struct WordFraction {
  std::int64_t num = 0, den = 1;
  bool operator==(const WordFraction&) const = default;
};

// Up to this many coefficients k! fits in a signed word.
inline constexpr std::uint32_t kMaxWordOrder = 21;

// hurwitz_taylor's coefficients computed in machine words, for count <=
// kMaxWordOrder; nullopt where it declines or where an intermediate integer
// overflows a word (hurwitz_taylor then gives the answer). A budget stop or
// cancellation under a work ceiling, looked at between nodes, declines too
// and sets `stopped`.
std::optional<std::vector<WordFraction>> hurwitz_taylor_words(ExprId f, ExprId s, std::uint32_t count,
                                                               const ExprPool& pool, bool* stopped = nullptr);

}  // namespace vantorel::series
