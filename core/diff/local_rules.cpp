#include "core/diff/local_rules.hpp"

namespace vantorel::diff::detail {
namespace {

ExprId f1(ExprPool& pool, std::string_view name, ExprId u) { return pool.func(name, {u}); }

ExprId d_sin(ExprId u, ExprPool& pool) { return f1(pool, "cos", u); }
ExprId d_cos(ExprId u, ExprPool& pool) { return pool.mul({pool.integer(-1), f1(pool, "sin", u)}); }
ExprId d_exp(ExprId u, ExprPool& pool) { return f1(pool, "exp", u); }
ExprId d_log(ExprId u, ExprPool& pool) { return pool.intern(node::Pow{u, pool.integer(-1)}); }
ExprId d_sqrt(ExprId u, ExprPool& pool) {
  const ExprId twice = pool.mul({pool.integer(2), f1(pool, "sqrt", u)});
  return pool.intern(node::Pow{twice, pool.integer(-1)});
}
ExprId d_atan(ExprId u, ExprPool& pool) {
  const ExprId sum = pool.add({pool.integer(1), pool.intern(node::Pow{u, pool.integer(2)})});
  return pool.intern(node::Pow{sum, pool.integer(-1)});
}
ExprId d_tan(ExprId u, ExprPool& pool) {
  return pool.intern(node::Pow{f1(pool, "cos", u), pool.integer(-2)});
}

constexpr LocalRule kRules[] = {
    {"sin", "diff_sin", &d_sin, true, true, true},
    {"cos", "diff_cos", &d_cos, true, true, true},
    {"exp", "diff_exp", &d_exp, true, true, true},
    {"log", "diff_log", &d_log, true, true, true},
    {"sqrt", "diff_sqrt", &d_sqrt, true, true, true},
    {"atan", "", &d_atan, false, true, true},
    {"tan", "", &d_tan, false, false, true},
};

}  // namespace

const LocalRule* local_rule(std::string_view name, Mode mode) {
  for (const LocalRule& r : kRules) {
    if (r.name != name) continue;
    const bool known = mode == Mode::Symbolic ? r.symbolic : mode == Mode::Forward ? r.forward : r.reverse;
    return known ? &r : nullptr;
  }
  return nullptr;
}

}  // namespace vantorel::diff::detail
