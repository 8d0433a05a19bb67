// Forward-mode differentiation: (value, derivative) pairs up the DAG.
#include "core/diff/diff.hpp"
#include "core/diff/differ.hpp"
#include "core/diff/local_rules.hpp"
#include "core/diff/rule_names.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::diff {
namespace {

using Result = std::expected<Dual, DiffError>;

Result fwd(ExprId expr, ExprId var, ExprPool& pool, ForwardMemo& memo, detail::Dependence& dep);

// Turns the base's pair (u, u′) into (uⁿ, n·uⁿ⁻¹·u′); for x³ that is (x³, 3·x²·1). Once the
// exponent is known to be rational, the base is worked out before n is compared with 0, so its
// failure is reported even for n = 0.
Result forward_pow(const node::Pow& p, ExprId var, ExprPool& pool, ForwardMemo& memo, detail::Dependence& dep) {
  const std::optional<BigRat> n = pool.as_rational(p.exp);
  if (!n) return std::unexpected(DiffError::forward_non_integer_exponent());
  auto b = fwd(p.base, var, pool, memo, dep);
  if (!b) return b;
  const auto [u, du] = *b;
  // u⁰ gives the pair (1, 0) and u¹ the base's own pair; without these exits the general form
  // would build 0·u⁻¹ or 1·u⁰.
  if (n->den_is_one()) {
    if (n->sign() == 0) return Dual{pool.integer(1), pool.integer(0)};
    if (mpq_cmp_si(n->get(), 1, 1) == 0) return *b;
  }
  const ExprId c = pool.from_big_rational(*n);
  const ExprId m = pool.from_big_rational(detail::minus_one(*n));
  return Dual{pool.intern(node::Pow{u, c}),
              pool.mul({c, pool.intern(node::Pow{u, m}), du})};
}

// fwd sends only nodes that depend on var here, and the cases go back to fwd for their children,
// so that the memo, the budget and the constant shortcut apply to those too.
Result forward_kind(ExprId e, ExprId var, ExprPool& pool, ForwardMemo& memo, detail::Dependence& dep) {
  const ExprData& n = pool.node(e);
  switch (n.kind()) {
    case ExprKind::Symbol: return Dual{e, pool.integer(e == var ? 1 : 0)};
    case ExprKind::Add: {
      ExprId v = pool.integer(0), d = pool.integer(0);
      for (ExprId t : n.as<node::Add>().terms) {
        auto p = fwd(t, var, pool, memo, dep);
        if (!p) return p;
        v = pool.add({v, p->value});
        d = pool.add({d, p->deriv});
      }
      return Dual{v, d};
    }
    case ExprKind::Mul: {
      // Folds the product rule over the factors from (1, 0): with v and d for the factors so far,
      // a factor (p, p′) gives d = v·p′ + p·d. For x·sin(x) that ends, zeros and ones left out, at
      // x·cos(x) + sin(x).
      ExprId v = pool.integer(1), d = pool.integer(0);
      for (ExprId f : n.as<node::Mul>().factors) {
        auto p = fwd(f, var, pool, memo, dep);
        if (!p) return p;
        const ExprId nv = pool.mul({v, p->value});
        d = pool.add({pool.mul({v, p->deriv}), pool.mul({p->value, d})});
        // Only now, since d above needed the product without this factor.
        v = nv;
      }
      return Dual{v, d};
    }
    case ExprKind::Pow: return forward_pow(n.as<node::Pow>(), var, pool, memo, dep);
    case ExprKind::Func: {
      const auto& f = n.as<node::Func>();
      // Refused before its arguments are visited. For one argument the order is reversed, so with
      // f(g(x)) and no rule for either, the error names g.
      if (f.args.size() != 1) return std::unexpected(DiffError::forward_unknown_function(f.name));
      auto a = fwd(f.args[0], var, pool, memo, dep);
      if (!a) return a;
      const detail::LocalRule* r = detail::local_rule(f.id, detail::Mode::Forward);
      if (!r) return std::unexpected(DiffError::forward_unknown_function(f.name));
      return Dual{pool.func(f.name, {a->value}),
                  detail::chain(*r, a->value, a->deriv, pool)};
    }
    case ExprKind::Piecewise: {
      // The conditions stay; each value and the default are differentiated.
      const auto& pw = n.as<node::Piecewise>();
      // Two lists with the same conditions in the same order, so the value and the derivative stay
      // split at the same places.
      std::vector<std::pair<ExprId, ExprId>> values, derivs;
      for (auto [cond, value] : pw.branches) {
        auto p = fwd(value, var, pool, memo, dep);
        if (!p) return p;
        values.emplace_back(cond, p->value);
        derivs.emplace_back(cond, p->deriv);
      }
      auto dflt = fwd(pw.default_value, var, pool, memo, dep);
      if (!dflt) return dflt;
      return Dual{pool.intern(node::Piecewise{std::move(values), dflt->value}),
                  pool.intern(node::Piecewise{std::move(derivs), dflt->deriv})};
    }
    case ExprKind::RootSum: {
      const auto& rs = n.as<node::RootSum>();
      auto b = fwd(rs.body, var, pool, memo, dep);
      if (!b) return b;
      return Dual{pool.intern(node::RootSum{rs.poly, rs.var, b->value}),
                  pool.intern(node::RootSum{rs.poly, rs.var, b->deriv})};
    }
    default:  // numbers, predicates, quantifiers, O(.)
      return Dual{e, pool.integer(0)};
  }
}

Result fwd(ExprId expr, ExprId var, ExprPool& pool, ForwardMemo& memo, detail::Dependence& dep) {
  if (auto it = memo.find(expr); it != memo.end()) return it->second;
  if (detail::budget_stop()) return std::unexpected(DiffError::stopped());
  // A node free of the variable is a constant: its own value, derivative 0.
  if (!dep.depends(expr)) {
    memo.emplace(expr, Dual{expr, pool.integer(0)});
    return memo.at(expr);
  }
  auto r = forward_kind(expr, var, pool, memo, dep);
  if (r) memo.emplace(expr, *r);
  return r;
}

}  // namespace

// The dependence table lives for one call, while the memo is the caller's and holds only for the
// var it was filled with.
Result forward_rec(ExprId expr, ExprId var, ExprPool& pool, ForwardMemo& memo) {
  detail::Dependence dep(pool, {var});
  return fwd(expr, var, pool, memo, dep);
}

// The summary step is logged first although the simplifier has already run, as its `after` is the
// simplified value. The walk itself logs nothing.
std::expected<Derivation, DiffError> diff_forward(ExprId expr, ExprId var, ExprPool& pool) {
  ForwardMemo memo;
  auto pair = forward_rec(expr, var, pool, memo);
  if (!pair) return std::unexpected(std::move(pair.error()));
  SimplifyResult s = rules::simplify(pair->deriv, pool);
  Derivation out;
  out.value = s.value;
  out.steps.reserve(s.steps.size() + 1);
  out.steps.push_back(RewriteStep{rule::forward, expr, s.value, {}});
  out.steps.insert(out.steps.end(), std::make_move_iterator(s.steps.begin()),
                   std::make_move_iterator(s.steps.end()));
  return detail::unless_stopped(std::move(out));
}

}  // namespace vantorel::diff
