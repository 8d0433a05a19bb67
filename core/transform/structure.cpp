// Structural readers and builders of the Z and Fourier tables.
#include "core/transform/structure.hpp"

#include <gmp.h>

#include "core/kernel/display.hpp"
#include "core/poly/qpoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::transform::shape {

bool depends_on(const ExprPool& pool, ExprId e, ExprId v) { return !is_free_of_var(e, v, pool); }

bool is_int(ExprPool& pool, ExprId e, std::int32_t value) { return e == pool.integer(value); }

std::optional<BigRat> rational_value(const ExprPool& pool, ExprId e) {
  const ExprData& n = pool.node(e);
  if (const auto* i = n.get_if<node::Integer>()) return BigRat(i->value, BigInt(1));
  if (const auto* r = n.get_if<node::Rational>()) return r->value;
  return std::nullopt;
}

std::optional<std::uint64_t> as_u64(const ExprPool& pool, ExprId e) {
  const auto* i = pool.node(e).get_if<node::Integer>();
  if (!i || i->value.sign() < 0 || !mpz_fits_ulong_p(i->value.get())) return std::nullopt;
  return static_cast<std::uint64_t>(mpz_get_ui(i->value.get()));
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
  for (std::size_t k = 0; k < fs.size(); ++k) {
    if (!at && fs[k] == x) {
      at = k;
      continue;
    }
    if (depends_on(pool, fs[k], free_of)) return std::nullopt;
  }
  if (!at) return std::nullopt;
  return product_except(pool, fs, *at);
}

std::optional<std::pair<ExprId, ExprId>> affine_parts(ExprPool& pool, ExprId e, ExprId v) {
  if (e == v) return std::pair{pool.integer(1), pool.integer(0)};
  if (!depends_on(pool, e, v)) return std::pair{pool.integer(0), e};
  const ExprData& n = pool.node(e);
  if (const auto* a = n.get_if<node::Add>()) {
    const IdList ts = a->terms;
    IdList coefficients, constants;
    for (ExprId t : ts) {
      if (!depends_on(pool, t, v)) {
        constants.push_back(t);
      } else if (auto c = monomial_coefficient(pool, t, v, v)) {
        coefficients.push_back(*c);
      } else {
        return std::nullopt;
      }
    }
    return std::pair{sum_of(pool, coefficients), sum_of(pool, constants)};
  }
  if (n.is<node::Mul>())
    if (auto c = monomial_coefficient(pool, e, v, v)) return std::pair{*c, pool.integer(0)};
  return std::nullopt;
}

ExprId product_of(ExprPool& pool, const IdList& items) {
  if (items.empty()) return pool.integer(1);
  if (items.size() == 1) return items[0];
  return pool.mul(items);
}

ExprId sum_of(ExprPool& pool, const IdList& items) {
  if (items.empty()) return pool.integer(0);
  if (items.size() == 1) return items[0];
  return pool.add(items);
}

ExprId product_except(ExprPool& pool, const IdList& items, std::size_t skip) {
  IdList rest;
  rest.reserve(items.size());
  for (std::size_t k = 0; k < items.size(); ++k)
    if (k != skip) rest.push_back(items[k]);
  return product_of(pool, rest);
}

ExprId neg(ExprPool& pool, ExprId x) { return pool.mul({pool.integer(-1), x}); }

ExprId recip(ExprPool& pool, ExprId x) { return pool.pow(x, pool.integer(-1)); }

ExprId simplified(ExprPool& pool, ExprId x) { return rules::simplify(x, pool).value; }

std::string text(const ExprPool& pool, ExprId e) { return to_text(pool, e); }

}  // namespace vantorel::transform::shape
