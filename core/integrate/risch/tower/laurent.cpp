// The decompositions the Risch cases read an integrand through: Laurent
// components in an exponential, polynomial coefficients in a logarithm.
#include <map>

#include "core/integrate/risch/tower/tower.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel::tower {

namespace {
// An empty list gives 0 and a single term is returned as it is, without a one-term sum.
ExprId sum_of(const IdList& terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(terms);
}
}  // namespace

ExpLaurentSplit exp_laurent_coeffs(ExprId f, ExprId theta, ExprPool& pool) {
  IdList terms;
  if (const auto* sum = pool.node(f).get_if<node::Add>())
    terms = sum->terms;
  else
    terms = {f};
  // The ordered map merges terms with equal k and yields the components in ascending k.
  std::map<std::int64_t, IdList> by_k;
  IdList rest;
  for (ExprId t : terms) {
    // A term that cannot be split goes to rest instead of failing the whole call, so callers must
    // look at that part too.
    if (auto split = exp_laurent_coeffs_rec(t, theta, pool))
      by_k[split->second].push_back(split->first);
    else
      rest.push_back(t);
  }
  ExpLaurentSplit out{sum_of(rest, pool), {}};
  for (auto& [k, coeffs] : by_k) out.components.emplace_back(sum_of(coeffs, pool), k);
  return out;
}

std::optional<std::vector<ExprId>> distribute_int_power(ExprId e, ExprPool& pool) {
  const auto* p = pool.node(e).get_if<node::Pow>();
  if (!p) return std::nullopt;
  // The node and its factor list are held by value while pow_i64 works on the same pool.
  const node::Pow pw = *p;
  const auto* product = pool.node(pw.base).get_if<node::Mul>();
  if (!product) return std::nullopt;
  // Only an integer exponent distributes over a product in general: (a·b)³ gives the list a³, b³.
  auto n = eval_const_i64(pw.exp, pool, 8);
  if (!n) return std::nullopt;
  const IdList factors = product->factors;
  std::vector<ExprId> out;
  out.reserve(factors.size());
  for (ExprId b : factors) out.push_back(pow_i64(b, *n, pool));
  return out;
}

std::optional<std::vector<ExprId>> log_poly_coeffs(ExprId f, ExprId L, ExprPool& pool) {
  trip_slot().reset();
  std::vector<ExprId> coeffs{pool.integer(0)};
  // On failure the partly filled list is dropped, so callers never see it.
  if (!poly_in_generator(f, L, pool, coeffs, pool.integer(1), 20)) return std::nullopt;
  return coeffs;
}

}  // namespace vantorel::tower
