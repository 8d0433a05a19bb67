// Definite and indefinite products as gamma quotients.
#include "core/sum/product/product.hpp"

#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "core/common/function.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/unipoly.hpp"
#include "core/simplify/rules.hpp"
#include "core/sum/gosper/terms.hpp"

namespace vantorel::product {
namespace {

// A polynomial term of higher degree is refused before its dense form is built.
constexpr std::uint32_t kMaxTermDegree = 4096;

// Gives exact rationals from small constants, so the shifts, signs and comparisons below stay in
// BigRat arithmetic.
BigRat rat(long v) { return BigRat(BigInt(v), BigInt(1)); }

ProductError shape(std::string text) { return ProductError::shape(std::move(text)); }

// The trip is parked before the error is built, because the error carries only text: a reader of
// the ProductError sees an ordinary UnsupportedTermShape.
ProductError stopped(const BudgetExceeded& stop) {
  budget::store_trip(stop);
  return shape("the computation was stopped: " + stop.message());
}

ExprId simp(ExprPool& pool, ExprId e) { return rules::simplify(e, pool).value; }

// simp returns an expression and no error, so a budget that ran out while it worked shows only in
// the check made after it.
std::expected<ExprId, ProductError> simplified(ExprPool& pool, ExprId e) {
  const ExprId v = simp(pool, e);
  if (auto s = budget::check(); !s) return std::unexpected(stopped(s.error()));
  return v;
}

std::optional<std::int64_t> i64_node(const ExprPool& pool, ExprId e) {
  const auto i = pool.as_integer(e);
  if (!i || !i->fits_i64()) return std::nullopt;
  return i->to_i64();
}

// Builds the rational function bottom-up from the node kinds. The test against k comes first,
// since k would otherwise be refused as a free symbol. Sums are read only as polynomials, so 1 +
// 1/k is refused here, while the product (k + 1)·k^(−1) is accepted.
std::expected<UniRatFn, ProductError> read(ExprPool& pool, ExprId t, ExprId k) {
  if (t == k) return UniRatFn::from_poly(RatUniPoly::x());
  const ExprData& n = pool.node(t);
  switch (n.kind()) {
    case ExprKind::Symbol:
      return std::unexpected(
          shape(fmt::format("free symbol `{}` — term must be unary rational in k", n.as<node::Symbol>().name)));
    case ExprKind::Integer:
    case ExprKind::Rational:
      return UniRatFn::from_rational(*pool.as_rational(t));
    case ExprKind::Add: {
      auto terms = UniPoly::expr_to_rational_terms(t, k, pool);
      if (!terms) return std::unexpected(shape(fmt::format("polynomial expected in k: {}", terms.error().message())));
      // The last entry of terms holds the highest exponent. A sum such as k^1000000 + 1 has two
      // terms but would need 1000001 dense coefficients, so the cap must come before assign.
      if (!terms->empty() && terms->rbegin()->first > kMaxTermDegree)
        return std::unexpected(shape(fmt::format("polynomial degree {} exceeds the supported size {}",
                                                 terms->rbegin()->first, kMaxTermDegree)));
      RatUniPoly p;
      if (!terms->empty()) p.assign(terms->rbegin()->first + 1, BigRat());
      for (const auto& [e, c] : *terms) p[e] = c;
      return UniRatFn::from_poly(RatUniPoly::trim(std::move(p)));
    }
    case ExprKind::Mul:
      return kernel::fold_children(n.as<node::Mul>().factors, UniRatFn::one(),
                                   [&](ExprId f) { return read(pool, f, k); }, [](const UniRatFn& a, const UniRatFn& b) { return UniRatFn::mul(a, b); });
    case ExprKind::Pow: {
      const auto& p = n.as<node::Pow>();
      // An exponent such as n stops here, while an integer beyond 64 bits passes, comes back empty
      // from i64_node and is reported as out of range.
      if (!pool.as_integer(p.exp)) return std::unexpected(shape("non-constant exponent"));
      const auto e = i64_node(pool, p.exp);
      // −2^31 too: its magnitude does not fit 32 bits.
      if (!e || *e <= INT32_MIN || *e > INT32_MAX) return std::unexpected(shape("exponent out of range"));
      if (*e < -gosper::kMaxFactorCount || *e > gosper::kMaxFactorCount)
        return std::unexpected(
            shape(fmt::format("exponent {} exceeds the supported size {}", *e, gosper::kMaxFactorCount)));
      auto s = read(pool, p.base, k);
      if (!s) return s;
      // A negative exponent becomes a positive power of the inverse: (2·k)^(−3) is read as
      // (1/(2·k))^3. The zero function has no inverse and is refused.
      if (*e < 0) {
        auto inv = gosper::inverse(*s);
        if (!inv) return std::unexpected(shape("invert zero"));
        s = std::move(*inv);
      }
      auto r = gosper::checked_pow(*s, *e < 0 ? -*e : *e);
      if (!r) return std::unexpected(stopped(r.error()));
      return std::move(*r);
    }
    default:
      return std::unexpected(shape("expression is not a rational function of k with integer poly factors"));
  }
}

// The integer polynomial L·p with L the lcm of the coefficient denominators.
struct Cleared {
  UniPoly poly;
  BigInt lcm;
};

// For k/2 + 1/3 the lcm is 6 and the polynomial 3·k + 2. After the scaling v is an integer, so
// num() is its whole value.
Cleared clear_denominators(const RatUniPoly& p, ExprId k) {
  BigInt l(1);
  for (const BigRat& c : p)
    if (c.sign() != 0) mpz_lcm(l.get(), l.get(), mpq_denref(c.get()));
  std::vector<BigInt> coeffs;
  for (const BigRat& c : p) {
    const BigRat v = c * BigRat(l, BigInt(1));
    coeffs.push_back(v.num());
  }
  return Cleared{UniPoly(FmpzPoly::from_integers(coeffs), k), std::move(l)};
}

// Factors the cleared polynomial, not p, and hands back the lcm: closed_form must divide it out
// again, while zero_in can ignore it because a constant does not move a zero. A stop by the budget
// is told apart from a factorisation that failed.
std::expected<UniPolyFactorization, ProductError> factor(const RatUniPoly& p, ExprId k, BigInt& lcm) {
  Cleared c = clear_denominators(p, k);
  lcm = std::move(c.lcm);
  auto f = c.poly.factor_z();
  if (!f) {
    if (f.error() == FactorError::Stopped) {
      auto stop = budget::take_pending_error();
      if (stop) return std::unexpected(stopped(*stop));
    }
    return std::unexpected(ProductError::FactorisationFailed{});
  }
  return std::move(*f);
}

// The pieces of one side (numerator or denominator): `power(x, e)` builds
// the contribution x^(count·e) and `gamma(σ)` the gamma part of a linear factor.
template <class Power, class Gamma>
std::expected<ExprId, ProductError> from_factors(ExprPool& pool, const UniPolyFactorization& f, Power&& power,
                                                 Gamma&& gamma) {
  IdList parts;
  if (f.unit != BigInt(1)) parts.push_back(power(pool.integer_big(f.unit), 1));
  for (const auto& [poly, e] : f.factors) {
    const std::vector<BigInt> c = poly.coefficients();
    if (poly.degree() <= 0) {
      const BigInt v = c.empty() ? BigInt(1) : c[0];
      if (v == BigInt(1)) continue;
      // For an integer count, (−1)^(count·e) depends only on the parity of e: an even e adds
      // nothing and an odd one adds (−1)^count.
      if (v == BigInt(-1)) {
        if (e % 2 == 1) parts.push_back(power(pool.integer(-1), 1));
        continue;
      }
      parts.push_back(power(pool.integer_big(v), e));
      continue;
    }
    // A factor such as k² + 1 has no rational zero to give a shift σ, so the whole product is
    // refused, not returned in part.
    if (poly.degree() >= 2) return std::unexpected(ProductError::NonLinearFactor{});
    if (c[1].is_zero()) return std::unexpected(shape("degenerate linear"));
    // α·k + β = α·(k + σ): for 3·k + 2, σ is 2/3, the 3 goes to the power part and k + 2/3 to the
    // gamma callback.
    const BigRat sigma(c[0], c[1]);
    parts.push_back(power(pool.integer_big(c[1]), e));
    if (e == 0) continue;
    auto g = gamma(sigma, poly);
    if (!g) return g;
    // The exponent is e and not count·e, because the gamma part already accounts for the whole
    // range, whereas α has to be repeated once per term.
    parts.push_back(pool.pow(*g, pool.integer_i64(e)));
  }
  if (parts.empty()) return pool.integer(1);
  if (parts.size() == 1) return simp(pool, parts[0]);
  return simp(pool, pool.mul(parts));
}

// A gamma argument that simplifies to a non-positive integer.
bool is_pole(const ExprPool& pool, ExprId g) {
  // Only an Integer node is recognised, so the argument must be simplified first: 2 − 2 left as a
  // sum would be missed. Symbolic arguments such as n + 1 are not reported.
  const auto* i = pool.node(g).get_if<node::Integer>();
  return i && i->value.sign() <= 0;
}

// γ^count · N / D simplified, with γ = L_d/L_n from clearing the
// denominators of q and N, D built from the factors of its numerator and
// denominator: a factor c contributes c^(count·e), a linear factor also
// gamma(σ)^e.
template <class Gamma>
std::expected<ExprId, ProductError> closed_form(ExprPool& pool, const UniRatFn& q, ExprId k, ExprId count,
                                                Gamma&& gamma) {
  BigInt ln, ld;
  auto fn_ = factor(q.num, k, ln);
  if (!fn_) return std::unexpected(fn_.error());
  auto fd = factor(q.den, k, ld);
  if (!fd) return std::unexpected(fd.error());
  auto power = [&](ExprId base, std::uint32_t e) {
    return pool.pow(base, e == 1 ? count : simp(pool, pool.mul({count, pool.integer_i64(e)})));
  };
  auto num = from_factors(pool, *fn_, power, gamma);
  if (!num) return std::unexpected(num.error());
  auto den = from_factors(pool, *fd, power, gamma);
  if (!den) return std::unexpected(den.error());
  // q = (N/L_n)/(D/L_d) = (L_d/L_n)·N/D. For the term k/2 + 1/3 the ratio is 1/6, and with α = 3
  // the powers combine to (3/6)^count = (1/2)^count, as the leading coefficient 1/2 requires.
  const BigRat ratio(ld, ln);
  IdList parts;
  if (ratio != rat(1)) parts.push_back(pool.pow(gosper::rational_to_expr(pool, ratio), count));
  parts.push_back(*num);
  parts.push_back(pool.pow(*den, pool.integer(-1)));
  return simplified(pool, pool.mul(parts));
}

// A linear factor of p over ℤ with an integer zero in [lo, hi], and that zero.
struct Zero {
  UniPoly factor;
  std::int64_t at;
};

// Factors p and tests the roots, so the cost does not grow with the length of the range. The zero
// returned is the first in factor order, not the smallest. Factors of higher degree are skipped:
// irreducible over ℤ, they have no integer zero.
std::expected<std::optional<Zero>, ProductError> zero_in(const RatUniPoly& p, ExprId k, std::int64_t lo,
                                                          std::int64_t hi) {
  BigInt lcm;
  auto f = factor(p, k, lcm);
  if (!f) return std::unexpected(f.error());
  for (const auto& [poly, e] : f->factors) {
    if (poly.degree() != 1 || e == 0) continue;
    const std::vector<BigInt> c = poly.coefficients();
    const BigRat root = BigRat(c[0], c[1]) * rat(-1);
    // 2·k − 5 vanishes at 5/2, which an integer k does not take, while 2·k − 6 gives 3. A root
    // outside 64 bits cannot lie between lo and hi.
    if (!root.den_is_one() || !root.num().fits_i64()) continue;
    const std::int64_t r = root.num().to_i64();
    if (lo <= r && r <= hi) return Zero{poly, r};
  }
  return std::nullopt;
}

}  // namespace

std::expected<UniRatFn, ProductError> analyze_term(ExprPool& pool, ExprId term, ExprId k) {
  return read(pool, simp(pool, term), k);
}

// Descends through nested products only; sums and function arguments come back unchanged. A power
// 1^n is recognised by its base, whatever the exponent. A product left with no factor becomes 1,
// and a single survivor is returned bare.
ExprId drop_unit_factors(ExprPool& pool, ExprId e) {
  const ExprData& n = pool.node(e);
  if (const auto* p = n.get_if<node::Pow>()) {
    const auto* b = pool.node(p->base).get_if<node::Integer>();
    return b && b->value == BigInt(1) ? pool.integer(1) : e;
  }
  if (!n.is<node::Mul>()) return e;
  IdList kept;
  for (ExprId f : pool.operands(e)) {
    const ExprId c = drop_unit_factors(pool, f);
    const auto* i = pool.node(c).get_if<node::Integer>();
    if (!i || i->value != BigInt(1)) kept.push_back(c);
  }
  if (kept.empty()) return pool.integer(1);
  if (kept.size() == 1) return kept[0];
  return pool.mul(std::move(kept));
}

std::expected<Derivation, ProductError> product_definite(ExprPool& pool, ExprId term, ExprId k, ExprId lo,
                                                         ExprId hi) {
  auto q = analyze_term(pool, term, k);
  if (!q) return std::unexpected(q.error());
  auto one_step = [&](const char* rule, ExprId value) {
    return Derivation{{RewriteStep{rule, term, value, {}}}, value};
  };
  // A symbolic bound such as n leaves l or h empty; the empty-range, pole and zero checks are then
  // skipped, and refusal is up to the gamma callback.
  const auto l = i64_node(pool, lo), h = i64_node(pool, hi);
  // This precedes the test for a zero term because an empty product is 1 even when the term is 0.
  // It follows analyze_term, so an unreadable term is refused for an empty range too.
  if (l && h && *h < *l) return one_step("product_definite_empty", simp(pool, pool.integer(1)));
  if (q->is_zero()) return one_step("product_definite_zero", simp(pool, pool.integer(0)));
  // A range of integers that meets a zero of the term and no pole of it: one
  // factor of the product is 0, so the product is, though the gamma quotient
  // has a pole there. A pole in the range is left to the refusal below.
  if (l && h) {
    // Poles are sought before zeros, so that a zero elsewhere in the range cannot hide an
    // undefined term: (k − 1)/(k − 2) from 1 to 3 is refused although k = 1 gives 0.
    auto pole = zero_in(q->den, k, *l, *h);
    if (!pole) return std::unexpected(pole.error());
    if (*pole)
      return std::unexpected(ProductError::BoundSubstitution{fmt::format(
          "the factor {} of the term's denominator vanishes at k = {}, inside the range from {} to {}: that term of "
          "the product has no value",
          message_text(pool, (*pole)->factor.to_expr(pool)), (*pole)->at, *l, *h)});
    auto zero = zero_in(q->num, k, *l, *h);
    if (!zero) return std::unexpected(zero.error());
    // k·(k² + 1) from 0 to 5 ends here with 0, though closed_form would refuse the factor k² + 1.
    if (*zero) return one_step("product_definite_zero_factor", simp(pool, pool.integer(0)));
  }
  auto count = simplified(pool, pool.add({hi, pool.mul({lo, pool.integer(-1)}), pool.integer(1)}));
  if (!count) return std::unexpected(count.error());
  auto gamma = [&](const BigRat& sigma, const UniPoly& f) -> std::expected<ExprId, ProductError> {
    const ExprId g1 = simp(pool, pool.add({hi, gosper::rational_to_expr(pool, sigma + rat(1))}));
    const ExprId g0 = simp(pool, pool.add({lo, gosper::rational_to_expr(pool, sigma)}));
    // The whole range below the factor's zero (k + σ < 0 throughout, as
    // hi + 1 + σ ≤ 0 however low lo is): Γ(hi + 1 + σ) is a pole, but
    // Π (k + σ) = (−1)^count·Π (−k − σ) is the quotient
    // Γ(1 − lo − σ)/Γ(−hi − σ), whose bottom argument is positive.
    if (is_pole(pool, g1)) {
      // For the term k from −3 to −1, σ = 0 and g1 = 0. Then count = 3, top = 4 and bottom = 1,
      // which gives (−1)^3·Γ(4)/Γ(1) = −6 = (−3)·(−2)·(−1).
      const ExprId minus_sigma = gosper::rational_to_expr(pool, -sigma);
      const ExprId top = simp(pool, pool.add({pool.integer(1), minus_sigma, pool.mul({pool.integer(-1), lo})}));
      const ExprId bottom = simp(pool, pool.add({minus_sigma, pool.mul({pool.integer(-1), hi})}));
      return pool.mul({pool.pow(pool.integer(-1), *count), pool.func(fn::gamma, {top}),
                       pool.pow(pool.func(fn::gamma, {bottom}), pool.integer(-1))});
    }
    // The term k from 0 to n is refused here, since g0 is 0 and the symbolic n kept the zero check
    // from running.
    for (ExprId g : {g0, g1})
      if (is_pole(pool, g))
        return std::unexpected(ProductError::BoundSubstitution{fmt::format(
            "the factor {} vanishes at k = {}, which the range from {} reaches: the gamma argument {} is a pole, so "
            "the gamma quotient has no value there",
            message_text(pool, f.to_expr(pool)), (-sigma).to_string(), message_text(pool, lo), message_text(pool, g))});
    // Γ(x + 1) = x·Γ(x) makes the quotient telescope over the range: the term k from 1 to n gives
    // Γ(n + 1)/Γ(1) = n!.
    return pool.mul({pool.func(fn::gamma, {g1}), pool.pow(pool.func(fn::gamma, {g0}), pool.integer(-1))});
  };
  auto value = closed_form(pool, *q, k, *count, gamma);
  if (!value) return std::unexpected(value.error());
  return one_step("product_definite", drop_unit_factors(pool, *value));
}

// The result F satisfies F(k + 1)/F(k) = q(k), which is why k itself is passed as the count: 2·k +
// 3 gives 2^k·Γ(k + 3/2). F is fixed only up to a constant factor.
std::expected<Derivation, ProductError> product_indefinite(ExprPool& pool, ExprId term, ExprId k) {
  auto q = analyze_term(pool, term, k);
  if (!q) return std::unexpected(q.error());
  if (q->is_zero()) return std::unexpected(shape("indefinite product of zero unsupported"));
  auto gamma = [&](const BigRat& sigma, const UniPoly&) -> std::expected<ExprId, ProductError> {
    return pool.func(fn::gamma, {simp(pool, pool.add({k, gosper::rational_to_expr(pool, sigma)}))});
  };
  auto value = closed_form(pool, *q, k, k, gamma);
  if (!value) return std::unexpected(value.error());
  return Derivation{{RewriteStep{"product_indefinite", term, *value, {}}}, *value};
}

}  // namespace vantorel::product
