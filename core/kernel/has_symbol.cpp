#include "core/kernel/has_symbol.hpp"

#include "core/kernel/pool.hpp"

namespace vantorel::kernel {

bool has_symbol(const ExprPool& pool, ExprId e) {
  const ExprData& n = pool.node(e);
  if (n.is<node::Symbol>()) return true;
  if (!(n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>() || n.is<node::Func>())) return false;
  for (ExprId c : pool.operands(e))
    if (has_symbol(pool, c)) return true;
  return false;
}

}  // namespace vantorel::kernel
