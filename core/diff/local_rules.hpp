#pragma once
// The derivatives of the functions of one argument that the three
// differentiation modes know by heart, as one table.
#include <optional>
#include <string_view>

#include "core/kernel/pool.hpp"

namespace vantorel::diff::detail {

enum class Mode { Symbolic, Forward, Reverse };

struct LocalRule {
  FnId id;
  const char* step;  // the symbolic mode's rule name
  // d f(u) / du where this engine writes it in another form than the
  // function's primitive row (tan: cos(u)^-2, not 1 + tan(u)^2), or where the
  // row puts du first (sqrt, atan) so a non-commuting du would land elsewhere;
  // null where the row's derivative is the same product, which is then used.
  ExprId (*own_derivative)(ExprId u, ExprPool& pool);
  bool symbolic, forward, reverse;  // which modes know it
};

// The rule of the function `id` in `mode`, or null.
const LocalRule* local_rule(FnId id, Mode mode);
// f'(u)·du, the chain-rule product.
ExprId chain(const LocalRule& rule, ExprId u, ExprId du, ExprPool& pool);
// w·f'(u), the adjoint that u receives from f(u).
ExprId adjoint(const LocalRule& rule, ExprId u, ExprId w, ExprPool& pool);

}  // namespace vantorel::diff::detail
