// The walks of subst.hpp.
#include "core/integrate/algebraic/subst.hpp"

#include "core/poly/qpoly.hpp"

namespace vantorel::subst {
namespace {

// Rewrites an expression so that the roots of one radicand l become integer powers of a new symbol
// u. A first walk gathers the roots that depend on x, from which a caller can choose l and n. The
// second rebuilds the tree bottom-up, calling itself through substitute_all for sums and products
// and turning numeric powers of l into powers of u with power_of_radicand. One part that cannot be
// rewritten fails the whole expression, since a result mixing x and u would be useless.
bool fits_i32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// u^k.
ExprId u_power(ExprId u, std::int64_t k, ExprPool& pool) { return pool.pow(u, pool.integer_i64(k)); }

// l^E under u^n = l: u^(E·n) when E is an integer or a rational whose
// product with n is an integer of 32 bits.
std::optional<ExprId> power_of_radicand(ExprId E, std::int64_t n, ExprId u, ExprPool& pool) {
  const ExprData& en = pool.node(E);
  if (!en.is<node::Integer>() && !en.is<node::Rational>()) return std::nullopt;
  auto r = pool.as_rational(E);
  if (!r) return std::nullopt;
  // With n = 6, E = 3/2 gives k = 9 and so u^9, and E = −1/3 gives u^(−2). With n = 2, E = 1/3
  // gives 2/3, which is no integer power of u, so the rewriting fails.
  const BigRat k = *r * BigRat(BigInt::from_i64(n), BigInt(1));
  if (!k.den_is_one()) return std::nullopt;
  const BigInt kn = k.num();
  if (!kn.fits_i64() || !fits_i32(kn.to_i64())) return std::nullopt;
  return u_power(u, kn.to_i64(), pool);
}

}  // namespace

void collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<Radical>& list) {
  const ExprData& n = pool.node(e);
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    for (ExprId c : pool.arith_children(e)) collect_radicals(c, x, pool, list);
  } else if (const auto* p = n.get_if<node::Pow>()) {
    const auto* r = pool.node(p->exp).get_if<node::Rational>();
    if (r && !r->value.den_is_one() && !is_free_of_var(p->base, x, pool)) {
      const BigInt q = r->value.den();
      // A denominator too large for 64 bits is not listed; the walk then goes on into the base as
      // for any other power.
      if (q.fits_i64() && q.to_i64() > 1) {
        list.push_back({q.to_i64(), p->base});
        // Stopping here keeps inner roots off the list: for (x + x^(1/3))^(1/2) only the outer
        // root, of index 2, is appended.
        return;
      }
    }
    collect_radicals(p->base, x, pool, list);
  } else if (const auto* call = n.get_if<node::Func>()) {
    if (call->args.size() == 1 && !is_free_of_var(call->args[0], x, pool)) {
      if (call->name == fn::sqrt) return list.push_back({2, call->args[0]});
      if (call->name == fn::cbrt) return list.push_back({3, call->args[0]});
    }
    for (ExprId a : IdList(call->args)) collect_radicals(a, x, pool, list);
  }
}

std::optional<IdList> substitute_all(const IdList& ids, ExprId x, ExprId l, std::int64_t n, ExprId u,
                                     ExprPool& pool, std::optional<ExprId> x_image) {
  IdList out;
  out.reserve(ids.size());
  for (ExprId c : ids) {
    auto s = substitute_radicals(c, x, l, n, u, pool, x_image);
    if (!s) return std::nullopt;
    out.push_back(*s);
  }
  return out;
}

std::optional<ExprId> substitute_radicals(ExprId e, ExprId x, ExprId l, std::int64_t n, ExprId u, ExprPool& pool,
                                          std::optional<ExprId> x_image) {
  // This must come before the other tests: when l is x itself, x becomes u^n and x_image is not
  // consulted. The match is on the id of a whole node, so l is not recognised as part of a longer
  // sum or product.
  if (e == l) return u_power(u, n, pool);
  if (is_free_of_var(e, x, pool)) return e;
  if (e == x) return x_image;
  const ExprData& node = pool.node(e);
  if (node.is<node::Add>() || node.is<node::Mul>()) {
    // Read before the recursion adds nodes to the pool, so node is not needed afterwards.
    const bool add = node.is<node::Add>();
    auto parts = substitute_all(pool.arith_children(e), x, l, n, u, pool, x_image);
    if (!parts) return std::nullopt;
    return add ? pool.add(std::move(*parts)) : pool.mul(std::move(*parts));
  }
  if (const auto* p = node.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    // Handled before the general case so that the exponents combine into one integer power. A
    // symbolic exponent fails here instead of leaving (u^n)^E.
    if (pw.base == l) return power_of_radicand(pw.exp, n, u, pool);
    if (!is_free_of_var(pw.exp, x, pool)) return std::nullopt;
    auto base = substitute_radicals(pw.base, x, l, n, u, pool, x_image);
    if (!base) return std::nullopt;
    // The exponent is free of x at this point and stays as it is, so (sqrt(l) + 1)^2 under u^2 = l
    // becomes (u + 1)^2.
    return pool.pow(*base, pw.exp);
  }
  if (const auto* call = node.get_if<node::Func>(); call && call->args.size() == 1 && call->args[0] == l) {
    // For n = 6, sqrt(l) is u^3 and cbrt(l) is u^2. If n is not a multiple of the index the root
    // has no integer power of u, and control falls through to the failure below.
    if (call->name == fn::sqrt && n % 2 == 0) return u_power(u, n / 2, pool);
    if (call->name == fn::cbrt && n % 3 == 0) return u_power(u, n / 3, pool);
  }
  return std::nullopt;
}

}  // namespace vantorel::subst
