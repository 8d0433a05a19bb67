// Logarithm pairs of a fundamental-theorem difference under a condition
// that their arguments have one sign.
#include "core/integrate/driver/definite.hpp"
#include "core/logic/sign.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/multipoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::engine {
namespace {

ExprId simp(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

// term = c·log(p): (c, p); none for any other term.
std::optional<std::pair<ExprId, ExprId>> log_term(ExprId term, ExprPool& pool) {
  auto log_arg = [&](ExprId e) -> std::optional<ExprId> {
    const auto* c = pool.node(e).get_if<node::Func>();
    if (!c || c->name != fn::log || c->args.size() != 1) return std::nullopt;
    return c->args[0];
  };
  if (auto p = log_arg(term)) return std::pair{pool.integer(1), *p};
  const auto* m = pool.node(term).get_if<node::Mul>();
  if (!m) return std::nullopt;
  std::optional<ExprId> arg;
  IdList rest;
  for (ExprId f : IdList(m->factors)) {
    if (auto p = log_arg(f); p && !arg) arg = p;
    else rest.push_back(f);
  }
  if (!arg) return std::nullopt;
  return std::pair{rest.size() == 1 ? rest[0] : pool.mul(std::move(rest)), *arg};
}

}  // namespace

std::optional<ExprId> combine_same_sign_logs(ExprId d, const std::vector<SideCondition>& same_sign, ExprPool& pool) {
  const auto* sum = pool.node(d).get_if<node::Add>();
  if (!sum || same_sign.empty()) return std::nullopt;
  IdList terms(sum->terms);
  auto is_zero = [&](ExprId e) {
    const auto r = pool.as_rational(simp(e, pool));
    return r && r->sign() == 0;
  };
  // p·q a positive multiple of a condition's expression: p and q have one
  // sign, and log p − log q = log(p/q) for both signs.
  auto one_sign = [&](ExprId p, ExprId q) {
    // Non-real p, q may have a positive product and arguments that do not cancel.
    if (!logic::is_real_expr(p, pool) || !logic::is_real_expr(q, pool)) return false;
    const ExprId product = simp(pool.mul({p, q}), pool);
    return std::any_of(same_sign.begin(), same_sign.end(), [&](const SideCondition& c) {
      if (c.kind != SideCondition::Positive) return false;
      const ExprId ratio = pool.mul({product, pool.pow(c.expr, pool.integer(-1))});
      auto r = pool.as_rational(simp(ratio, pool));
      if (!r)
        if (auto q = cancel::cancel(ratio, poly::free_symbols_sorted(ratio, pool), pool)) r = pool.as_rational(*q);
      return r && r->sign() > 0;
    });
  };
  auto combine_one = [&] {
    for (std::size_t i = 0; i < terms.size(); ++i) {
      const auto ti = log_term(terms[i], pool);
      // The term with a positive coefficient keeps its argument upstairs.
      if (!ti) continue;
      if (const auto c = pool.as_rational(ti->first); c && c->sign() < 0) continue;
      for (std::size_t j = 0; j < terms.size(); ++j) {
        if (j == i) continue;
        const auto tj = log_term(terms[j], pool);
        if (!tj || !is_zero(pool.add({ti->first, tj->first})) || !one_sign(ti->second, tj->second)) continue;
        const ExprId quotient = simp(pool.mul({ti->second, pool.pow(tj->second, pool.integer(-1))}), pool);
        terms[i] = pool.mul({ti->first, pool.func(fn::log, {quotient})});
        terms.erase(terms.begin() + static_cast<std::ptrdiff_t>(j));
        return true;
      }
    }
    return false;
  };
  bool changed = false;
  while (combine_one()) changed = true;
  if (!changed) return std::nullopt;
  return simp(terms.size() == 1 ? terms[0] : pool.add(std::move(terms)), pool);
}

}  // namespace vantorel::engine
