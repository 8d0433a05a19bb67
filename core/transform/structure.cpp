// Structural readers and builders of the Z and Fourier tables.
#include "core/transform/structure.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "core/kernel/display.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel::transform::shape {

// Reads expressions by node kind and id, without simplifying them, so an answer depends on how the
// expression is written and not only on its value. The list readers treat a node that is not a
// product or sum as a list of one, which spares callers a separate case. The degree bound walks
// the whole expression and saturates, so it stays cheap on input that would be costly to expand.
bool depends_on(const ExprPool& pool, ExprId e, ExprId v) { return !is_free_of_var(e, v, pool); }

bool is_int(ExprPool& pool, ExprId e, std::int32_t value) {
  if (e == pool.integer(value)) return true;
  // The Rational node value/1 (pool.rational(4, 2)) is the same integer.
  const auto* r = pool.node(e).get_if<node::Rational>();
  return r && r->value.den_is_one() && mpz_cmp_si(mpq_numref(r->value.get()), value) == 0;
}

std::optional<ExprId> unary_func(const ExprPool& pool, ExprId e, std::string_view name) {
  const auto* f = pool.node(e).get_if<node::Func>();
  if (!f || f->name != name || f->args.size() != 1) return std::nullopt;
  return f->args[0];
}

IdList factors(const ExprPool& pool, ExprId e) {
  if (const auto* m = pool.node(e).get_if<node::Mul>()) return m->factors;
  return {e};
}

IdList terms(const ExprPool& pool, ExprId e) {
  if (const auto* a = pool.node(e).get_if<node::Add>()) return a->terms;
  return {e};
}

Split split_factors(const ExprPool& pool, const IdList& items, ExprId v) {
  Split out;
  for (ExprId f : items) (depends_on(pool, f, v) ? out.dependent : out.free).push_back(f);
  return out;
}

std::optional<ExprId> monomial_coefficient(ExprPool& pool, ExprId e, ExprId x, ExprId free_of) {
  if (e == x) return pool.integer(1);
  const auto* m = pool.node(e).get_if<node::Mul>();
  if (!m) return std::nullopt;
  const IdList fs = m->factors;
  std::optional<std::size_t> at;
  // Only the first x is taken out; a second one goes through the dependence test like any other
  // factor. With x = z² and free_of = z, 3·a·z² gives 3·a, while z²·z gives none.
  for (std::size_t k = 0; k < fs.size(); ++k) {
    if (!at && fs[k] == x) {
      at = k;
      continue;
    }
    if (depends_on(pool, fs[k], free_of)) return std::nullopt;
  }
  if (!at) return std::nullopt;
  return product_except(fs, *at, pool);
}

namespace {

std::uint64_t degree_bound_rec(const ExprPool& pool, ExprId e, ExprId v, std::uint64_t over,
                               std::unordered_map<ExprId, std::uint64_t>& memo) {
  if (e == v) return 1;
  if (!depends_on(pool, e, v)) return 0;
  // Subexpressions are shared between parents, so the memo keeps a heavily shared expression from
  // being walked once per path.
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const ExprData& node = pool.node(e);
  std::uint64_t d = 1;
  if (const auto* s = node.get_if<node::Add>()) {
    d = 0;
    for (ExprId t : s->terms) d = std::max(d, degree_bound_rec(pool, t, v, over, memo));
  } else if (const auto* m = node.get_if<node::Mul>()) {
    d = 0;
    for (ExprId f : m->factors) d = std::min(over, d + degree_bound_rec(pool, f, v, over, memo));
  } else if (const auto* p = node.get_if<node::Pow>()) {
    if (const auto* k = pool.node(p->exp).get_if<node::Integer>()) {
      const std::uint64_t base = degree_bound_rec(pool, p->base, v, over, memo);
      const auto limit = static_cast<std::int64_t>(over);
      // Exponents this large are settled before the multiplication below, which keeps the product
      // small. With limit 64, over is 65: (z + 1)^30000 gives 65 at once, z^(−3) gives 3, and a
      // base of degree 0 stays 0.
      if (!k->value.fits_i64() || k->value.to_i64() <= -limit || k->value.to_i64() >= limit) {
        d = base == 0 ? 0 : over;
      } else {
        d = std::min(over, base * static_cast<std::uint64_t>(std::abs(k->value.to_i64())));
      }
    }
  }
  memo.emplace(e, d);
  return d;
}

}  // namespace

std::uint64_t degree_bound(const ExprPool& pool, ExprId e, ExprId v, std::uint64_t limit) {
  // The memo holds values capped at this call's limit, so it cannot be carried over to a call with
  // another limit.
  std::unordered_map<ExprId, std::uint64_t> memo;
  return degree_bound_rec(pool, e, v, limit + 1, memo);
}

ExprId sum_of(ExprPool& pool, const IdList& items) {
  if (items.empty()) return pool.integer(0);
  if (items.size() == 1) return items[0];
  return pool.add(items);
}

std::string text(const ExprPool& pool, ExprId e) { return message_text(pool, e); }

}  // namespace vantorel::transform::shape
