/*
 * Reads a pool expression into an exact polynomial over ℚ and writes one back. Reading recurses
 * through the tree and combines the children's expansions with SparsePoly arithmetic, while a node
 * without a polynomial reading becomes an error value that its parents pass up. Degrees are tested
 * before a product or a non-negative power is formed, so an oversized exponent is reported as
 * ExponentTooLarge and not as the panic SparsePoly raises. Writing turns each stored term into a
 * product of coefficient and variable powers.
 */
#include "core/poly/sparse_poly_convert.hpp"

#include <limits>
#include <utility>

#include "core/common/panic.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel {

// Matches the extern template declaration in sparse_poly.hpp; without it, code relying on that
// declaration has no definitions to link to.
template class SparsePoly<QField>;

namespace sparse_convert {
namespace {

using Read = std::expected<SparseQPoly, SparseReadError>;
using ReadKind = SparseReadError::Kind;

// The kind word of a node that has no polynomial reading.
std::string_view non_polynomial_word(ExprKind k) {
  switch (k) {
    case ExprKind::Func: return "function application";
    case ExprKind::Piecewise: return "piecewise";
    case ExprKind::Predicate: return "predicate";
    case ExprKind::Forall:
    case ExprKind::Exists: return "quantifier";
    case ExprKind::BigO: return "big-O";
    case ExprKind::RootSum: return "root sum";
    default: return expr_kind_name(k);
  }
}

std::unexpected<SparseReadError> fail(ReadKind k, std::string detail = {}) {
  return std::unexpected(SparseReadError{k, std::move(detail)});
}

// Exponents are 32-bit words, and a product or power past that range would
// wrap silently into another polynomial; it is refused instead. The test is
// exact: in a term order with the slot first, the leading terms of the
// factors multiply to a term of the product that nothing cancels, so the
// sum of the factors' degrees in the slot does occur.
bool product_fits(const SparseQPoly& a, const SparseQPoly& b) {
  if (a.is_zero() || b.is_zero()) return true;
  for (std::size_t s = 0; s < a.nvars(); ++s)
    if (std::uint64_t{a.degree_in(s)} + b.degree_in(s) > std::numeric_limits<std::uint32_t>::max()) return false;
  return true;
}
// The k-th power multiplies each slot's degree by k: degree 3 with k = 2147483647 gives
// 6442450941, past 4294967295, and is refused. SparsePoly::pow forms no intermediate power above
// the k-th, so this one test covers its squarings too.
bool power_fits(const SparseQPoly& a, std::uint32_t k) {
  if (a.is_zero()) return true;
  for (std::size_t s = 0; s < a.nvars(); ++s)
    if (std::uint64_t{a.degree_in(s)} * k > std::numeric_limits<std::uint32_t>::max()) return false;
  return true;
}

Read convert(const ExprPool& pool, ExprId id, const IdList& vars) {
  const std::size_t n = vars.size();
  const QField q;
  const ExprData& node = pool.node(id);
  auto read = [&](ExprId c) { return convert(pool, c, vars); };
  switch (node.kind()) {
    case ExprKind::Symbol:
      // Symbols match by node id, not by name, and the first matching entry of vars gives the
      // slot.
      for (std::size_t i = 0; i < n; ++i)
        if (vars[i] == id) return SparseQPoly::variable(n, i);
      return fail(ReadKind::UndeclaredSymbol, node.as<node::Symbol>().name);
    case ExprKind::Integer: return SparseQPoly::constant(n, BigRat(node.as<node::Integer>().value, BigInt(1)));
    case ExprKind::Rational: return SparseQPoly::constant(n, node.as<node::Rational>().value);
    case ExprKind::Float: return fail(ReadKind::Float);
    case ExprKind::Add:
      // A sum cannot raise a degree, so no range test is needed here.
      return kernel::fold_children(node.as<node::Add>().terms, SparseQPoly(n), read,
                                   [](const SparseQPoly& a, const SparseQPoly& b) { return a.add(b); });
    case ExprKind::Mul: {
      SparseQPoly acc = SparseQPoly::constant(n, q.one());
      for (ExprId c : node.as<node::Mul>().factors) {
        // Later factors are still read once acc is zero, so 0·sin(x) is refused, not read as 0.
        auto r = read(c);
        if (!r) return r;
        if (!product_fits(acc, *r)) return fail(ReadKind::ExponentTooLarge);
        acc = acc.mul(*r);
      }
      return acc;
    }
    case ExprKind::Pow: {
      const auto& pw = node.as<node::Pow>();
      const ExprData& exp = pool.node(pw.exp);
      if (!exp.is<node::Integer>()) return fail(ReadKind::NonIntegerExponent);
      if (!exp.as<node::Integer>().value.fits_i64()) return fail(ReadKind::ExponentTooLarge);
      const std::int64_t k = exp.as<node::Integer>().value.to_i64();
      if (k < std::numeric_limits<std::int32_t>::min() || k > std::numeric_limits<std::int32_t>::max())
        return fail(ReadKind::ExponentTooLarge);
      // The base is read before the exponent's sign matters, so even a zeroth power needs a
      // polynomial base.
      auto base = convert(pool, pw.base, vars);
      if (!base) return base;
      if (k >= 0) {
        if (!power_fits(*base, static_cast<std::uint32_t>(k))) return fail(ReadKind::ExponentTooLarge);
        return base->pow(static_cast<std::uint32_t>(k));
      }
      // Constancy is judged after expansion: (x − x + 2)^(−1) reads as 1/2, while x^(−1) is
      // refused.
      auto c = base->constant_value();
      if (!c) return fail(ReadKind::NegativePowerOfNonConstant);
      if (c->sign() == 0) return fail(ReadKind::DivisionByZero);
      // For k = −3 this gives 2 + 1 = 3; the lower limit −2^31 gives 2^31, which still fits the
      // unsigned word.
      const auto magnitude = static_cast<std::uint32_t>(-(k + 1)) + 1u;
      return SparseQPoly::constant(n, *q.inv(sparse_detail::power(q, *c, magnitude)));
    }
    default: return fail(ReadKind::NotPolynomial, std::string(non_polynomial_word(node.kind())));
  }
}

ExprId term_expr(const SparseExponents& e, const BigRat& c, const IdList& vars, ExprPool& pool) {
  // A coefficient of 1 is left out only beside a variable. The constant term 1 keeps it, so
  // factors is never empty and factors[0] below exists.
  const bool monic = mpq_cmp_ui(c.get(), 1, 1) == 0 &&
                     std::any_of(e.begin(), e.end(), [](std::uint32_t x) { return x != 0; });
  IdList factors;
  if (!monic) factors.push_back(pool.from_big_rational(c));
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (e[i] == 0) continue;
    if (i >= vars.size()) panic("SparsePoly: no variable given for an occurring slot");
    factors.push_back(e[i] == 1 ? vars[i] : pool.pow(vars[i], pool.integer_i64(e[i])));
  }
  return factors.size() == 1 ? factors[0] : pool.mul(std::move(factors));
}

}  // namespace
}  // namespace sparse_convert

std::expected<SparseQPoly, SparseReadError> sparse_from_expr(const ExprPool& pool, ExprId id, const IdList& vars) {
  return sparse_convert::convert(pool, id, vars);
}

ExprId sparse_to_expr(const SparseQPoly& p, const IdList& vars, ExprPool& pool, TermWalk walk) {
  if (p.is_zero()) return pool.integer(0);
  IdList sum;
  sum.reserve(p.size());
  if (walk == TermWalk::Descending)
    for (auto it = p.terms().rbegin(); it != p.terms().rend(); ++it) sum.push_back(sparse_convert::term_expr(it->first, it->second, vars, pool));
  else
    for (const auto& [e, c] : p.terms()) sum.push_back(sparse_convert::term_expr(e, c, vars, pool));
  return sum.size() == 1 ? sum[0] : pool.add(std::move(sum));
}

}  // namespace vantorel
