// Symbolic differentiation with a rule trace.
#include "core/diff/diff.hpp"

#include <algorithm>

#include "core/diff/differ.hpp"
#include "core/diff/local_rules.hpp"
#include "core/diff/rule_names.hpp"
#include "core/poly/unipoly.hpp"
#include "core/primitive/registry.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::diff {
namespace detail {

// Starts out at 1 and then overwrites it with n − out, so no second temporary is needed; n = 1/2
// gives 1/2 − 1 = −1/2.
BigRat minus_one(const BigRat& n) {
  BigRat out;
  mpq_set_si(out.get(), 1, 1);
  mpq_sub(out.get(), n.get(), out.get());
  return out;
}

// A node counts as dependent when it is one of vars_ itself or when some child is. The search goes
// no deeper after a hit, and both outcomes are kept, so a shared subterm is scanned once.
bool Dependence::depends(ExprId e) {
  if (auto it = memo_.find(e); it != memo_.end()) return it->second;
  bool found = std::find(vars_.begin(), vars_.end(), e) != vars_.end();
  if (!found) pool_.node(e).for_each_child([&](ExprId c) { found = found || depends(c); });
  memo_.emplace(e, found);
  return found;
}

ExprId Differ::record(const char* rule, ExprId before, ExprId after) {
  steps_.push_back(RewriteStep{rule, before, after, {}});
  return after;
}

// Tries the cheapest answer first: the memo, then zero for a node free of the variable, then the
// polynomial route, and the per-kind rules last. The per-kind helpers come back here for their
// subterms, which gain the same shortcuts.
std::expected<ExprId, DiffError> Differ::rec(ExprId e) {
  if (auto it = memo_.find(e); it != memo_.end()) return it->second;
  const ExprData& n = pool_.node(e);

  if (budget_stop()) return std::unexpected(DiffError::stopped());
  if (!dependence_.depends(e)) {
    const ExprId zero = record(rule::constant, e, pool_.integer(0));
    memo_.emplace(e, zero);
    return zero;
  }
  std::expected<ExprId, DiffError> result;
  const ExprKind k = n.kind();
  const bool leaf = k == ExprKind::Symbol || k == ExprKind::Integer || k == ExprKind::Rational ||
                    k == ExprKind::Float;
  std::optional<UniPoly> poly;
  if (!leaf && may_be_polynomial(e)) {
    if (auto p = UniPoly::from_symbolic(e, var_, pool_)) poly = std::move(*p);
  }
  // The whole subtree becomes one step: x² + 3·x is logged once with 2·x + 3. Nodes below e get no
  // memo entry from this route and are worked out separately if they are met elsewhere.
  if (poly) {
    UniPoly d(poly->poly.derivative(), var_);
    result = record(rule::univariate_poly, e, d.to_expr(pool_));
  } else {
    result = by_kind(e, n);
  }
  // A failure is not stored; it ends the walk through the callers' early returns.
  // simplified_derivative relies on this entry being present after a success.
  if (result) memo_.emplace(e, *result);
  return result;
}

// x² + 3·x passes, while x² + y fails on the foreign symbol and x⁻¹ on its negative exponent. A
// shared subtree is judged once, whichever way it turns out.
bool Differ::may_be_polynomial(ExprId e) {
  if (auto it = shape_.find(e); it != shape_.end()) return it->second;
  const ExprData& n = pool_.node(e);
  bool ok = false;
  switch (n.kind()) {
    case ExprKind::Symbol: ok = e == var_; break;
    case ExprKind::Integer:
    case ExprKind::Rational: ok = true; break;
    case ExprKind::Add:
    case ExprKind::Mul: {
      ok = true;
      n.for_each_child([&](ExprId c) { ok = ok && may_be_polynomial(c); });
      break;
    }
    case ExprKind::Pow: {
      const auto& p = n.as<node::Pow>();
      const auto* exp = pool_.node(p.exp).get_if<node::Integer>();
      ok = exp && exp->value.sign() >= 0 && may_be_polynomial(p.base);
      break;
    }
    default: ok = false;
  }
  shape_.emplace(e, ok);
  return ok;
}

std::expected<ExprId, DiffError> Differ::by_kind(ExprId e, const ExprData& n) {
  switch (n.kind()) {
    case ExprKind::Symbol:
      if (e == var_) return record(rule::identity, e, pool_.integer(1));
      return record(rule::constant, e, pool_.integer(0));
    case ExprKind::Integer:
    case ExprKind::Rational:
    case ExprKind::Float:
    case ExprKind::Predicate:
    case ExprKind::Forall:
    case ExprKind::Exists:
    case ExprKind::BigO:
      return record(rule::constant, e, pool_.integer(0));
    case ExprKind::Add: {
      IdList ds;
      for (ExprId t : n.as<node::Add>().terms) {
        auto d = rec(t);
        if (!d) return d;
        ds.push_back(*d);
      }
      return record(rule::sum, e, pool_.add(std::move(ds)));
    }
    case ExprKind::Mul: return product(e, n.as<node::Mul>());
    case ExprKind::Pow: return power(e, n.as<node::Pow>());
    case ExprKind::Func: return func(e, n.as<node::Func>());
    case ExprKind::Piecewise: {
      const auto& pw = n.as<node::Piecewise>();
      std::vector<std::pair<ExprId, ExprId>> branches;
      for (auto [cond, value] : pw.branches) {
        auto d = rec(value);
        if (!d) return d;
        branches.emplace_back(cond, *d);
      }
      auto dd = rec(pw.default_value);
      if (!dd) return dd;
      return record(rule::piecewise, e,
                    pool_.intern(node::Piecewise{std::move(branches), *dd}));
    }
    case ExprKind::RootSum: {
      const auto& rs = n.as<node::RootSum>();
      auto d = rec(rs.body);
      if (!d) return d;
      return record(rule::root_sum, e, pool_.intern(node::RootSum{rs.poly, rs.var, *d}));
    }
  }
  return record(rule::constant, e, pool_.integer(0));
}

// Builds the sum over i of fᵢ′ times the other factors. For x·sin(x) the derivatives are 1 and
// cos(x), and the terms are 1·sin(x) and cos(x)·x. All factors are differentiated before the first
// term is built, so a failure in the last one builds no terms.
std::expected<ExprId, DiffError> Differ::product(ExprId e, const node::Mul& m) {
  const IdList& fs = m.factors;
  IdList ds;
  for (ExprId f : fs) {
    auto d = rec(f);
    if (!d) return d;
    ds.push_back(*d);
  }
  IdList terms;
  for (std::size_t i = 0; i < fs.size(); ++i) {
    if (budget_stop()) return std::unexpected(DiffError::stopped());  // each term costs O(n)
    IdList others;
    for (std::size_t j = 0; j < fs.size(); ++j)
      if (j != i) others.push_back(fs[j]);
    if (others.empty()) terms.push_back(ds[i]);
    else if (others.size() == 1) terms.push_back(pool_.mul({ds[i], others[0]}));
    else terms.push_back(pool_.mul({ds[i], pool_.mul(std::move(others))}));
  }
  // No factors means the empty product 1, whose derivative is 0.
  ExprId result = terms.empty()       ? pool_.integer(0)
                  : terms.size() == 1 ? terms[0]
                                      : pool_.add(std::move(terms));
  return record(rule::product, e, result);
}

// Applies n·b^(n−1)·b′ for a rational n, fractions included: x^(1/2) gives 1/2 · x^(−1/2) · 1.
std::expected<ExprId, DiffError> Differ::power(ExprId e, const node::Pow& p) {
  // Only exact exponents: b^y needs exp(y·log b), which must be written so.
  const std::optional<BigRat> n = pool_.as_rational(p.exp);
  if (!n) return std::unexpected(DiffError::non_integer_exponent());
  // Settled before the base is touched, so a base that has no derivative rule does not fail here;
  // the general rule would also build b^(−1).
  if (n->sign() == 0) return record(rule::power_n0, e, pool_.integer(0));
  auto db = rec(p.base);
  if (!db) return db;
  if (mpq_cmp_si(n->get(), 1, 1) == 0) return record(rule::power_n1, e, *db);
  const ExprId c = pool_.from_big_rational(*n);
  const ExprId m = pool_.from_big_rational(minus_one(*n));
  const ExprId pw = pool_.intern(node::Pow{p.base, m});
  return record(rule::power, e, pool_.mul({c, pw, *db}));
}

// func calls this after its argument loop; at() would throw std::out_of_range for an argument with
// no derivative in the memo.
ExprId Differ::simplified_derivative(ExprId arg) {
  if (auto it = simplified_.find(arg); it != simplified_.end()) return it->second;
  // The caller has differentiated every argument, so the memo holds it.
  const ExprId s = simplify(memo_.at(arg)).value;
  simplified_.emplace(arg, s);
  return s;
}

SimplifyResult Differ::simplify(ExprId value) { return rules::simplify_remembering(value, pool_, normal_); }

// Two routes: a local rule chains the raw argument derivative, while the registry gets simplified
// ones. Only the registry route takes more than one argument.
std::expected<ExprId, DiffError> Differ::func(ExprId e, const node::Func& f) {
  // Arguments first: an unknown function inside an argument is reported
  // even where the registry would have handled the outer function.
  std::optional<ExprId> du;
  for (ExprId a : f.args) {
    auto d = rec(a);
    if (!d) return d;
    du = *d;
  }
  if (f.args.size() == 1) {
    if (const LocalRule* r = local_rule(f.id, Mode::Symbolic)) {
      return record(r->step, e, chain(*r, f.args[0], *du, pool_));
    }
  }
  // The registry combines ∂f/∂u with the arguments' derivatives; those are
  // taken from the memo, simplified once per node for the whole call.
  if (!PrimitiveRegistry::lookup().contains(f)) {
    return std::unexpected(DiffError::unknown_function(f.name));
  }
  IdList arg_derivs;
  arg_derivs.reserve(f.args.size());
  for (ExprId a : f.args) arg_derivs.push_back(simplified_derivative(a));
  auto d = PrimitiveRegistry::lookup().diff_forward(f, f.args, arg_derivs, pool_);
  // Having the function registered is not enough: the registry may still give no derivative, and
  // that is reported under the same kind.
  if (!d) return std::unexpected(DiffError::unknown_function(f.name));
  return record(rule::primitive_registry, e, *d);
}

}  // namespace detail

// The memo is the caller's and must have been filled for the same var, since its keys carry no
// variable. On failure the steps are lost, but derivatives finished before it stay in the memo.
std::expected<Derivation, DiffError> diff_rec(ExprId expr, ExprId var, ExprPool& pool,
                                              DiffMemo& memo) {
  Derivation out;
  detail::Differ walk(var, pool, memo, out.steps);
  auto value = walk.rec(expr);
  if (!value) return std::unexpected(std::move(value.error()));
  out.value = *value;
  return out;
}

Derivation simplify_derived(Derivation d, ExprPool& pool) {
  SimplifyResult s = rules::simplify(d.value, pool);
  d.steps.insert(d.steps.end(), std::make_move_iterator(s.steps.begin()),
                 std::make_move_iterator(s.steps.end()));
  d.value = s.value;
  return d;
}

std::expected<Derivation, DiffError> diff(ExprId expr, ExprId var, ExprPool& pool) {
  DiffMemo memo;
  Derivation out;
  detail::Differ walk(var, pool, memo, out.steps);
  auto value = walk.rec(expr);
  if (!value) return std::unexpected(std::move(value.error()));
  // The final simplification shares what the argument derivatives' runs
  // found already simplified.
  SimplifyResult s = walk.simplify(*value);
  out.steps.insert(out.steps.end(), std::make_move_iterator(s.steps.begin()),
                   std::make_move_iterator(s.steps.end()));
  out.value = s.value;
  return detail::unless_stopped(std::move(out));
}

// For x³ and order 3 the list is 3·x², 6·x, 6; order 0 gives an empty list and never looks at
// expr. The memo can serve all orders because it maps a node to its derivative, whatever order the
// node came from.
std::expected<IdList, DiffError> successive_derivatives(ExprId expr, ExprId var, std::size_t order, ExprPool& pool) {
  DiffMemo memo;
  std::vector<RewriteStep> steps;
  detail::Differ walk(var, pool, memo, steps);
  IdList out;
  ExprId current = expr;
  for (std::size_t k = 0; k < order; ++k) {
    auto value = walk.rec(current);
    if (!value) return std::unexpected(std::move(value.error()));
    current = walk.simplify(*value).value;
    // Checked before the push, because a simplification cut short by the budget still returns a
    // value, and the next round would differentiate it.
    if (detail::budget_stop()) return std::unexpected(DiffError::stopped());
    steps.clear();
    out.push_back(current);
  }
  return out;
}

std::expected<ExprId, std::string> diff_value_or_message(ExprId expr, ExprId var, ExprPool& pool) {
  auto d = diff(expr, var, pool);
  if (!d) return std::unexpected(d.error().message());
  return d->value;
}

}  // namespace vantorel::diff
