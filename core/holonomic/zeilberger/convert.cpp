// Expressions to and from the coefficient tower, and the exact constants of
// the term reader.
#include <utility>

#include "core/holonomic/zeilberger/hyper_term.hpp"

namespace vantorel::zeilberger {
namespace {

const BigRat kOne(BigInt(1), BigInt(1));

// Numerator and denominator must each fit the limit. rational_value asks this after every step of
// a sum or product, so an oversized accumulator ends the evaluation before further operands can
// make it grow.
bool within_bits(const BigRat& v) {
  return mpz_sizeinbase(mpq_numref(v.get()), 2) <= kMaxConstantBits &&
         mpz_sizeinbase(mpq_denref(v.get()), 2) <= kMaxConstantBits;
}

// A negative exponent swaps numerator and denominator, so the longer of the two is what bounds a
// power of either sign.
std::uint64_t larger_bits(const BigRat& v) {
  return std::max(mpz_sizeinbase(mpq_numref(v.get()), 2), mpz_sizeinbase(mpq_denref(v.get()), 2));
}

// The integer of a constant UniRatFn that fits 64 bits.
std::optional<std::int64_t> integer_of(const UniRatFn& f) {
  // Zero is answered first, so the degree tests and num[0] below see only a non-zero numerator.
  if (f.is_zero()) return 0;
  if (f.num.degree() != 0 || f.den.degree() != 0) return std::nullopt;
  // Both parts are constants here, so 6/3 gives 2, while 1/2 is turned away by the next test.
  const BigRat v = f.num[0] / f.den[0];
  if (!v.den_is_one()) return std::nullopt;
  const BigInt i = v.num();
  if (!i.fits_i64()) return std::nullopt;
  return i.to_i64();
}

ExprId number(ExprPool& pool, const BigRat& c) {
  if (c.den_is_one()) return pool.integer_big(c.num());
  return pool.rational_big(c.num(), c.den());
}

ExprId over(ExprPool& pool, ExprId num, ExprId den) { return pool.mul({num, pool.pow(den, pool.integer(-1))}); }

// Σ term(i)·v^i over the non-zero coefficients, lowest degree first.
template <class Coeff, class Write>
ExprId power_sum(ExprPool& pool, ExprId var, const std::vector<Coeff>& cs, Write&& write) {
  IdList terms;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    // A zero coefficient leaves no term: 3 + 0·v + 2·v^2 becomes the sum of 3 and 2·v^2.
    if (cs[i].is_zero()) continue;
    const ExprId c = write(cs[i]);
    if (i == 0)
      terms.push_back(c);
    else if (i == 1)
      terms.push_back(pool.mul({c, var}));
    else
      terms.push_back(pool.mul({c, pool.pow(var, pool.integer_i64(static_cast<std::int64_t>(i)))}));
  }
  if (terms.empty()) return pool.integer(0);
  // A lone term is returned as it is, without a one-operand sum around it.
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

// Gives a BigRat the is_zero that power_sum asks of its coefficients. It holds a reference, so the
// polynomial must outlive the wrapper.
struct RatCoeff {
  const BigRat& v;
  bool is_zero() const { return v.sign() == 0; }
};

}  // namespace

// Accepts a literal node only and evaluates nothing. Most callers treat an empty result as a
// refusal, but parse_term takes it as the sign of a symbolic exponent.
std::optional<std::int32_t> small_integer(ExprId expr, const ExprPool& pool) {
  const auto* i = pool.node(expr).get_if<node::Integer>();
  if (!i || !i->value.fits_i64()) return std::nullopt;
  const std::int64_t v = i->value.to_i64();
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::expected<BigRat, HolonomicError> parse_exponential(const BigRat& v, std::int64_t e) {
  // Tested before the base, so zero to the power 0 gives 1.
  if (e == 0) return kOne;
  if (e > kMaxExponentialExponent || e < -kMaxExponentialExponent)
    return std::unexpected(HolonomicError::search_exhausted("exponential factor exponent exceeds the supported limit"));
  if (v.sign() == 0) {
    if (e < 0) return std::unexpected(HolonomicError::not_proper("zero base raised to a negative power"));
    return BigRat();
  }
  // The limit on |e| above makes both the negation and the conversion exact.
  const auto m = static_cast<unsigned long>(e < 0 ? -e : e);
  BigRat r;
  // Powers of a reduced fraction stay reduced.
  mpz_pow_ui(mpq_numref(r.get()), mpq_numref(v.get()), m);
  mpz_pow_ui(mpq_denref(r.get()), mpq_denref(v.get()), m);
  // (2/3)^(−2) is first raised to 4/9 and then inverted to 9/4. A zero base has already returned,
  // so the inversion never divides by zero.
  if (e < 0) mpq_inv(r.get(), r.get());
  return r;
}

std::optional<BigRat> rational_value(ExprId expr, const ExprPool& pool, std::uint32_t depth) {
  if (depth > kMaxDepth) return std::nullopt;
  const ExprData& d = pool.node(expr);
  if (const auto* i = d.get_if<node::Integer>()) return BigRat(i->value, BigInt(1));
  if (const auto* r = d.get_if<node::Rational>()) return r->value;
  const bool is_add = d.is<node::Add>();
  if (is_add || d.is<node::Mul>()) {
    BigRat acc = is_add ? BigRat() : kOne;
    for (ExprId c : is_add ? d.as<node::Add>().terms : d.as<node::Mul>().factors) {
      auto v = rational_value(c, pool, depth + 1);
      if (!v) return std::nullopt;
      acc = is_add ? acc + *v : acc * *v;
      if (!within_bits(acc)) return std::nullopt;
    }
    return acc;
  }
  if (const auto* p = d.get_if<node::Pow>()) {
    const auto e = small_integer(p->exp, pool);
    if (!e || *e > kMaxRationalExponent || *e < -kMaxRationalExponent) return std::nullopt;
    auto v = rational_value(p->base, pool, depth + 1);
    if (!v) return std::nullopt;
    // A number of b bits raised to the power e has at most b·e bits, so an oversized result is
    // refused before it is computed: a 200-bit base with exponent 32 could reach 6400 bits, above
    // the limit of 4096.
    if (static_cast<std::uint64_t>(*e < 0 ? -*e : *e) * larger_bits(*v) > kMaxConstantBits) return std::nullopt;
    auto r = parse_exponential(*v, *e);
    if (!r || !within_bits(*r)) return std::nullopt;
    return *r;
  }
  return std::nullopt;
}

std::optional<BiRatFn> birat_from_expr(ExprId expr, ExprId n, ExprId k, const ExprPool& pool, std::uint32_t depth) {
  if (depth > kMaxDepth) return std::nullopt;
  // The indices are matched before the node is inspected. k becomes the variable of the outer
  // polynomial, n an element of its coefficient field Q(n).
  if (expr == k) return BiRatFn::from_poly(UniRatFnPoly::var());
  if (expr == n) return BiRatFn::from_uni(UniRatFn::from_poly(RatUniPoly::x()));
  const ExprData& d = pool.node(expr);
  if (const auto* i = d.get_if<node::Integer>()) return BiRatFn::from_uni(UniRatFn::from_rational(BigRat(i->value, BigInt(1))));
  if (const auto* r = d.get_if<node::Rational>()) return BiRatFn::from_uni(UniRatFn::from_rational(r->value));
  const bool is_add = d.is<node::Add>();
  if (is_add || d.is<node::Mul>()) {
    BiRatFn acc = is_add ? BiRatFn::zero() : BiRatFn::one();
    for (ExprId c : is_add ? d.as<node::Add>().terms : d.as<node::Mul>().factors) {
      auto v = birat_from_expr(c, n, k, pool, depth + 1);
      if (!v) return std::nullopt;
      acc = is_add ? BiRatFn::add(acc, *v) : BiRatFn::mul(acc, *v);
    }
    return acc;
  }
  if (const auto* p = d.get_if<node::Pow>()) {
    const auto e = small_integer(p->exp, pool);
    if (!e || *e > kMaxRationalExponent || *e < -kMaxRationalExponent) return std::nullopt;
    auto base = birat_from_expr(p->base, n, k, pool, depth + 1);
    if (!base) return std::nullopt;
    return BiRatFn::pow(*base, *e);
  }
  return std::nullopt;
}

// Reads the argument as an element of Q(n)(k) and then checks its shape, so unsimplified forms
// pass too. (2·n + 4·k + 1)/2 gives a = 1, b = 2, c = 1/2; n·k fails because the coefficient of k
// is not constant, and n/2 because a is not an integer.
std::optional<Affine> parse_affine_arg(ExprId expr, ExprId n, ExprId k, const ExprPool& pool) {
  const auto f = birat_from_expr(expr, n, k, pool);
  if (!f) return std::nullopt;
  const UniRatFnPoly den = UniRatFnPoly::trim(f->den);
  if (den.degree() != 0) return std::nullopt;
  // den[0] lies in Q(n). Swapping its numerator and denominator gives its inverse, and scaling by
  // that leaves a plain polynomial in k.
  const UniRatFnPoly q = UniRatFnPoly::scale(f->num, UniRatFn::new_monic(den[0].den, den[0].num));
  if (q.degree() > 1) return std::nullopt;
  const auto b = integer_of(UniRatFnPoly::coeff(q, 1));
  if (!b) return std::nullopt;
  const UniRatFn c0 = UniRatFnPoly::coeff(q, 0);
  if (c0.den.degree() != 0 || c0.num.degree() > 1) return std::nullopt;
  const BigRat delta = c0.den[0];
  const auto a = integer_of(UniRatFn::from_rational(RatUniPoly::coeff_or_zero(c0.num, 1) / delta));
  if (!a) return std::nullopt;
  return Affine{*a, *b, RatUniPoly::coeff_or_zero(c0.num, 0) / delta};
}

ExprId to_expr(ExprPool& pool, ExprId var, const RatUniPoly& p) {
  std::vector<RatCoeff> cs;
  cs.reserve(p.size());
  for (const BigRat& c : p) cs.push_back(RatCoeff{c});
  return power_sum(pool, var, cs, [&](const RatCoeff& c) { return number(pool, c.v); });
}

ExprId to_expr(ExprPool& pool, ExprId var, const UniRatFn& f) {
  const ExprId num = to_expr(pool, var, f.num);
  // Only a denominator of exactly 1 is dropped; any other constant is still written as a quotient.
  if (f.den.size() == 1 && f.den[0] == kOne) return num;
  return over(pool, num, to_expr(pool, var, f.den));
}

ExprId to_expr(ExprPool& pool, ExprId n, ExprId k, const UniRatFnPoly& p) {
  return power_sum(pool, k, p, [&](const UniRatFn& c) { return to_expr(pool, n, c); });
}

ExprId to_expr(ExprPool& pool, ExprId n, ExprId k, const BiRatFn& f) {
  const ExprId num = to_expr(pool, n, k, f.num);
  // Trimming serves the test for 1. The untrimmed denominator can be written below because
  // power_sum skips zero coefficients.
  const UniRatFnPoly den = UniRatFnPoly::trim(f.den);
  if (den.degree() == 0 && den[0].is_one()) return num;
  return over(pool, num, to_expr(pool, n, k, f.den));
}

}  // namespace vantorel::zeilberger
