// The radical tests the driver classifies integrands with.
#include "core/integrate/driver/structure.hpp"

namespace vantorel::algebraic {

bool contains_sqrt(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* call = n.get_if<node::Func>()) {
    if (call->name == fn::sqrt) return true;
  } else if (const auto* p = n.get_if<node::Pow>()) {
    return pool.node(p->exp).is<node::Rational>() || contains_sqrt(p->base, pool);
  } else if (!n.is<node::Add>() && !n.is<node::Mul>()) {
    return false;
  }
  for (ExprId c : pool.arith_children(e))
    if (contains_sqrt(c, pool)) return true;
  return false;
}

bool contains_higher_radical(ExprId e, ExprId x, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* call = n.get_if<node::Func>()) {
    if (call->args.size() != 1) return false;
    if (call->name == fn::cbrt && occurs_in(pool, call->args[0], x)) return true;
    return contains_higher_radical(call->args[0], x, pool);
  }
  if (const auto* p = n.get_if<node::Pow>()) return contains_higher_radical(p->base, x, pool);
  if (!n.is<node::Add>() && !n.is<node::Mul>()) return false;
  for (ExprId c : pool.arith_children(e))
    if (contains_higher_radical(c, x, pool)) return true;
  return false;
}

}  // namespace vantorel::algebraic
