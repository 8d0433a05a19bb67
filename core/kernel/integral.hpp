#pragma once
// The integer a number node stands for: an Integer, or a Rational whose
// denominator is 1 (pool.rational(4, 2) is the Rational 2/1, a node apart
// from the Integer 2), so that readers of exponents take both spellings.
#include <optional>

#include "core/kernel/pool.hpp"

namespace vantorel {

inline std::optional<BigInt> integral_value(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (const auto* i = n.get_if<node::Integer>()) return i->value;
  if (const auto* r = n.get_if<node::Rational>(); r && r->value.den_is_one()) return r->value.num();
  return std::nullopt;
}

}  // namespace vantorel
