#pragma once
// The derivatives of the functions of one argument that the three
// differentiation modes know by heart, as one table.
#include <optional>
#include <string_view>

#include "core/kernel/pool.hpp"

namespace vantorel::diff::detail {

enum class Mode { Symbolic, Forward, Reverse };

struct LocalRule {
  std::string_view name;
  const char* step;  // the symbolic mode's rule name
  ExprId (*derivative)(ExprId u, ExprPool& pool);  // d f(u) / du
  bool symbolic, forward, reverse;                 // which modes know it
};

// The rule of `name` in `mode`, or null.
const LocalRule* local_rule(std::string_view name, Mode mode);

}  // namespace vantorel::diff::detail
