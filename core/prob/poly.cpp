// Coefficient lists in one variable, product expansion and the split of a
// term into its constant and dependent factors: the structural steps the
// expectation engine and the affine decomposition share. Each gives up
// (no list, or its input unchanged) past its limits instead of growing.
#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"
#include "core/prob/expect.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::expect {
namespace {

// The coefficients of a·b; none past `ceiling` entries (0: no ceiling).
std::optional<IdList> convolve(const IdList& a, const IdList& b, std::size_t ceiling, ExprPool& pool) {
  // Both lists must hold at least one entry, as those built by poly_coeffs do; two coefficients by
  // three give 2 + 3 − 1 = 4.
  const std::size_t n = a.size() + b.size() - 1;
  if (ceiling != 0 && n > ceiling) return std::nullopt;
  IdList out(n, pool.integer(0));
  // Positions are powers, so a[i]·b[j] lands at i + j: [1, 1] by [2, 1], that is (1 + x)(2 + x),
  // gives [2, 3, 1].
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) out[i + j] = pool.add({out[i + j], pool.mul({a[i], b[j]})});
  return out;
}

// The exponent of a power read as a polynomial: 0 … 12.
std::optional<unsigned long> small_exponent(ExprId e, const ExprPool& pool) {
  const auto* n = pool.node(e).get_if<node::Integer>();
  // mpz_get_ui drops the sign and keeps only the low bits, so negative and multi-limb values must
  // be refused before the conversion.
  if (!n || n->value.sign() < 0 || mpz_size(n->value.get()) > 1) return std::nullopt;
  unsigned long v = mpz_get_ui(n->value.get());
  if (v > MAX_MOMENT_ORDER) return std::nullopt;
  return v;
}

}  // namespace

// The empty sum is 0, and a single term comes back as itself, without a one-term sum around it.
ExprId sum_of(IdList terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

ExprId product_of(IdList factors, ExprPool& pool) {
  if (factors.empty()) return pool.integer(1);
  if (factors.size() == 1) return factors[0];
  return pool.mul(std::move(factors));
}

// Peels nested sums and products of one child until a node has another shape or another child
// count.
ExprId unwrapped(ExprId e, const ExprPool& pool) {
  for (;;) {
    const ExprData& n = pool.node(e);
    const IdList* kids = n.is<node::Add>()   ? &n.as<node::Add>().terms
                         : n.is<node::Mul>() ? &n.as<node::Mul>().factors
                                             : nullptr;
    if (!kids || kids->size() != 1) return e;
    e = (*kids)[0];
  }
}

// Entry i is the coefficient of var^i. Leading coefficients that cancel are not trimmed, so the
// length less one is an upper bound on the degree.
std::optional<IdList> poly_coeffs(ExprId e, ExprId var, ExprPool& pool, std::uint32_t depth) {
  if (depth > POLY_MAX_DEPTH) return std::nullopt;
  // Testing this first lets a subtree of any shape, even a call or a root, count as a constant
  // when var is absent from it.
  if (!dists::occurs(e, var, pool)) return IdList{e};
  if (e == var) return IdList{pool.integer(0), pool.integer(1)};
  // Held by value, because the recursion adds nodes to the pool while a, m and p still point into
  // n.
  const ExprData n = pool.node(e);
  if (const auto* a = n.get_if<node::Add>()) {
    IdList out{pool.integer(0)};
    for (ExprId c : a->terms) {
      auto child = poly_coeffs(c, var, pool, depth + 1);
      if (!child) return std::nullopt;
      while (out.size() < child->size()) out.push_back(pool.integer(0));
      for (std::size_t i = 0; i < child->size(); ++i) out[i] = pool.add({out[i], (*child)[i]});
    }
    return out;
  }
  if (const auto* m = n.get_if<node::Mul>()) {
    IdList out{pool.integer(1)};
    for (ExprId c : m->factors) {
      auto factor = poly_coeffs(c, var, pool, depth + 1);
      if (!factor) return std::nullopt;
      auto next = convolve(out, *factor, POLY_MAX_ENTRIES, pool);
      if (!next) return std::nullopt;
      out = std::move(*next);
    }
    return out;
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    auto k = small_exponent(p->exp, pool);
    if (!k) return std::nullopt;
    auto base = poly_coeffs(p->base, var, pool, depth + 1);
    if (!base) return std::nullopt;
    IdList out{pool.integer(1)};
    // With ceiling 0 convolve cannot return none, so the dereference holds. Exponent 0 leaves [1];
    // a base of three entries cubed grows 1, 3, 5, 7.
    for (unsigned long i = 0; i < *k; ++i) out = *convolve(out, *base, 0, pool);
    return out;
  }
  // What remains depends on var through something other than a sum, product or power, such as a
  // call.
  return std::nullopt;
}

// Distributes products over sums from the inside out. Powers and calls are returned as they are,
// so (a + b)^2 held as a power stays closed.
ExprId expand_products(ExprId e, ExprPool& pool, std::uint32_t depth) {
  if (depth > EXPAND_MAX_DEPTH) return e;
  const ExprData n = pool.node(e);
  if (const auto* a = n.get_if<node::Add>()) {
    IdList kids;
    for (ExprId c : a->terms) kids.push_back(expand_products(c, pool, depth + 1));
    return pool.add(std::move(kids));
  }
  const auto* m = n.get_if<node::Mul>();
  if (!m) return e;
  // The seed is one empty product, not an empty list, which would leave nothing to extend. For (a
  // + b)·c·(d + e) the count runs 1, 2, 2, 4.
  std::vector<IdList> products{IdList{}};
  for (ExprId c : m->factors) {
    ExprId x = expand_products(c, pool, depth + 1);
    IdList terms;
    if (const auto* s = pool.node(x).get_if<node::Add>()) terms = s->terms;
    else terms = {x};
    // Checked before the new lists are built; giving up returns the whole original product, never
    // a half-expanded one.
    if (products.size() * terms.size() > EXPAND_MAX_PRODUCTS) return e;
    std::vector<IdList> next;
    next.reserve(products.size() * terms.size());
    for (const IdList& p : products)
      for (ExprId t : terms) {
        IdList q = p;
        q.push_back(t);
        next.push_back(std::move(q));
      }
    products = std::move(next);
  }
  IdList sum;
  for (IdList& p : products) sum.push_back(pool.mul(std::move(p)));
  return pool.add(std::move(sum));
}

// The product of the two results equals t: for t = 2·a·x·exp(x)·exp(−x²) the first is 2·a and the
// second x·exp(x − x²). Only the constant part is simplified; a side with no factors becomes 1.
std::pair<ExprId, ExprId> split_constant_factor(ExprId t, ExprId var, ExprPool& pool) {
  IdList factors = pool.node(t).is<node::Mul>() ? pool.node(t).as<node::Mul>().factors : IdList{t};
  IdList constant, exponents, dependent;
  for (ExprId f : factors) {
    if (!dists::occurs(f, var, pool)) {
      constant.push_back(f);
      continue;
    }
    const auto* call = pool.node(f).get_if<node::Func>();
    // Exponentials that depend on var are set aside so that their arguments can be added into one
    // exp, appended after the other dependent factors.
    if (call && call->name == fn::exp && call->args.size() == 1) exponents.push_back(call->args[0]);
    else dependent.push_back(f);
  }
  if (!exponents.empty()) dependent.push_back(pool.func(fn::exp, {sum_of(std::move(exponents), pool)}));
  ExprId c = rules::simplify(product_of(std::move(constant), pool), pool).value;
  ExprId d = product_of(std::move(dependent), pool);
  return {c, d};
}

}  // namespace vantorel::expect
