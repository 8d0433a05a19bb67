// The radical tests the driver classifies integrands with.
#include "core/integrate/driver/structure.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel::algebraic {

// Both walk each shared node once.
bool contains_sqrt(ExprId e, const ExprPool& pool) {
  return kernel::walk_dag(pool, e, [&](ExprId, const ExprData& n, auto enter) {
    if (const auto* call = n.get_if<node::Func>()) {
      if (call->name == fn::sqrt) return true;
      for (ExprId a : call->args) enter(a);
    } else if (const auto* p = n.get_if<node::Pow>()) {
      // Any Rational node as exponent counts, whatever its denominator and whether or not the base
      // holds a variable. An exponent of another kind is not searched itself; the walk goes on
      // into the base.
      if (pool.node(p->exp).is<node::Rational>()) return true;
      enter(p->base);
    } else if (n.is<node::Add>() || n.is<node::Mul>()) {
      n.for_each_child(enter);
    }
    return false;
  });
}

// Unlike contains_sqrt, this depends on x: cbrt(x + 1) is a hit, while for cbrt(2) the walk only
// goes on into the argument. A power is never a hit itself, and calls without exactly one argument
// are not entered.
bool contains_higher_radical(ExprId e, ExprId x, const ExprPool& pool) {
  return kernel::walk_dag(pool, e, [&](ExprId, const ExprData& n, auto enter) {
    if (const auto* call = n.get_if<node::Func>()) {
      if (call->args.size() != 1) return false;
      if (call->name == fn::cbrt && occurs_in(pool, call->args[0], x)) return true;
      enter(call->args[0]);
    } else if (const auto* p = n.get_if<node::Pow>()) {
      enter(p->base);
    } else if (n.is<node::Add>() || n.is<node::Mul>()) {
      n.for_each_child(enter);
    }
    return false;
  });
}

}  // namespace vantorel::algebraic
