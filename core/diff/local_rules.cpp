/*
 * Finds the derivative rule of a one-argument function for a given mode and multiplies that
 * derivative into a chain-rule product or an adjoint. The row comes from local_rule, which may
 * return null, so it must be tested before chain or adjoint takes it by reference. Both use the
 * row's own derivative builder if it has one and otherwise go to the primitive registry.
 */
#include "core/diff/local_rules.hpp"

#include <array>

#include "core/diff/rule_names.hpp"
#include "core/primitive/registry.hpp"

namespace vantorel::diff::detail {
namespace {

ExprId f1(ExprPool& pool, std::string_view name, ExprId u) { return pool.func(name, {u}); }

ExprId d_sqrt(ExprId u, ExprPool& pool) {
  const ExprId twice = pool.mul({pool.integer(2), f1(pool, fn::sqrt, u)});
  return pool.intern(node::Pow{twice, pool.integer(-1)});
}
ExprId d_atan(ExprId u, ExprPool& pool) {
  const ExprId sum = pool.add({pool.integer(1), pool.intern(node::Pow{u, pool.integer(2)})});
  return pool.intern(node::Pow{sum, pool.integer(-1)});
}
ExprId d_tan(ExprId u, ExprPool& pool) {
  return pool.intern(node::Pow{f1(pool, fn::cos, u), pool.integer(-2)});
}

// An empty step goes with symbolic false. For tan only reverse is true, so a Forward lookup gives
// null.
constexpr LocalRule kRules[] = {
    {FnId::sin, rule::sin, nullptr, true, true, true},
    {FnId::cos, rule::cos, nullptr, true, true, true},
    {FnId::exp, rule::exp, nullptr, true, true, true},
    {FnId::log, rule::log, nullptr, true, true, true},
    {FnId::sqrt, rule::sqrt, &d_sqrt, true, true, true},
    {FnId::atan, "", &d_atan, false, true, true},
    {FnId::tan, "", &d_tan, false, false, true},
};

}  // namespace

const LocalRule* local_rule(FnId id, Mode mode) {
  for (const LocalRule& r : kRules) {
    if (r.id != id) continue;
    const bool known = mode == Mode::Symbolic ? r.symbolic : mode == Mode::Forward ? r.forward : r.reverse;
    // Each id has one row, so a missing mode ends the search with the same null as an unlisted
    // function.
    return known ? &r : nullptr;
  }
  return nullptr;
}

ExprId chain(const LocalRule& rule, ExprId u, ExprId du, ExprPool& pool) {
  if (rule.own_derivative) return pool.mul({rule.own_derivative(u, pool), du});
  const std::array<ExprId, 1> args{u}, arg_derivs{du};
  // The table holds only built-in names, whose rows always differentiate.
  return *PrimitiveRegistry::lookup().diff_forward(rule.id, args, arg_derivs, pool);
}

ExprId adjoint(const LocalRule& rule, ExprId u, ExprId w, ExprPool& pool) {
  // The factor w stays on the left, whereas chain puts du on the right.
  if (rule.own_derivative) return pool.mul({w, rule.own_derivative(u, pool)});
  const std::array<ExprId, 1> args{u};
  return PrimitiveRegistry::lookup().diff_reverse(rule.id, args, w, pool)->front();
}

}  // namespace vantorel::diff::detail
