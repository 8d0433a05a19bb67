#include "core/kernel/has_symbol.hpp"

#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel::kernel {

bool has_symbol(const ExprPool& pool, ExprId e) {
  // Through Add, Mul, Pow and Func only; every other kind is a leaf here.
  return walk_dag(pool, e, [](ExprId, const ExprData& n, auto enter) {
    if (n.is<node::Symbol>()) return true;
    for_each_arith_child(n, enter);
    return false;
  });
}

}  // namespace vantorel::kernel
