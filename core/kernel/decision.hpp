#pragma once
// The three-valued answer of every predicate fold (literal relations, double
// and ball evaluation, the JIT interpreter): true, false, or unknown when the
// fold cannot tell. One enum, so a decision passes between folds unchanged.
#include <cstdint>

namespace vantorel::eval_const {

enum class Decision : std::uint8_t { False = 0, True = 1, Unknown = 2 };

// Not of a decision: Unknown stays Unknown.
constexpr Decision negate(Decision d) {
  return d == Decision::True ? Decision::False : d == Decision::False ? Decision::True : Decision::Unknown;
}

}  // namespace vantorel::eval_const
