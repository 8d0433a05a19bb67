// The Q(q) and Q(q)(y) operations of the q-tower: powers of q and y, the
// q-substitution in y, evaluation at y = q^a and the bounded q-products.
#include <cstdlib>

#include "core/holonomic/qzeil/field.hpp"

namespace vantorel::qzeil {
namespace {

std::uint64_t magnitude(std::int64_t a) { return a < 0 ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a); }

RatUniPoly monomial_poly(std::uint64_t e) {
  RatUniPoly p;
  p.assign(e + 1, BigRat());
  p[e] = BigRat(BigInt(1), BigInt(1));
  return p;
}

UniRatFn inverse(const UniRatFn& x) { return UniRatFn::new_monic(x.den, x.num); }

}  // namespace

UniRatFn var_pow(std::int64_t a) {
  if (a == 0) return UniRatFn::one();
  const RatUniPoly m = monomial_poly(magnitude(a));
  if (a > 0) return UniRatFn::reduce(m, RatUniPoly::constant(BigRat(BigInt(1), BigInt(1))));
  return UniRatFn::new_monic(RatUniPoly::constant(BigRat(BigInt(1), BigInt(1))), m);
}

UniRatFn one_minus_q_pow(std::int64_t a) { return UniRatFn::sub(UniRatFn::one(), var_pow(a)); }

ProductValue q_shifted_product(std::int64_t c, std::int64_t d, std::int64_t m) {
  using K = ProductValue::Kind;
  if (m == 0) return {K::Value, UniRatFn::one()};
  if (m > 4096 || m < -4096) return {K::OutOfRange, {}};
  UniRatFn p = UniRatFn::one();
  const std::int64_t count = m > 0 ? m : -m;
  for (std::int64_t i = 0; i < count; ++i) {
    // m > 0: 1 − q^(c + d·i), i = 0 … m−1; m < 0: 1 − q^(c − d·j), j = 1 … |m|.
    std::int64_t step = 0, e = 0;
    if (__builtin_mul_overflow(d, m > 0 ? i : i + 1, &step)) return {K::OutOfRange, {}};
    if (m > 0 ? __builtin_add_overflow(c, step, &e) : __builtin_sub_overflow(c, step, &e)) return {K::OutOfRange, {}};
    if (e == 0) return m > 0 ? ProductValue{K::Value, UniRatFn::zero()} : ProductValue{K::Pole, {}};
    // A stop (parked for the caller) ends the product as out of range. Each
    // factor is checked: near m = 4096 one product of the growing polynomial
    // takes ~15 ms under load, so sixteen of them overran a stop by 0.25 s.
    if (budget::parked_stop()) return {K::OutOfRange, {}};
    p = UniRatFn::mul(p, one_minus_q_pow(e));
  }
  if (m > 0) return {K::Value, std::move(p)};
  if (p.is_zero()) return {K::OutOfRange, {}};
  return {K::Value, inverse(p)};
}

std::optional<UniRatFn> pow_i64(const UniRatFn& x, std::int64_t n) {
  if (n == 0) return UniRatFn::one();
  if (x.is_zero() || n > 1024 || n < -1024) return std::nullopt;
  const UniRatFn b = n < 0 ? inverse(x) : x;
  UniRatFn r = UniRatFn::one();
  for (std::int64_t i = 0; i < (n < 0 ? -n : n); ++i) r = UniRatFn::mul(r, b);
  return r;
}

UniRatFnPoly q_shift(const UniRatFnPoly& p, std::int64_t a) {
  if (a == 0) return p;
  UniRatFnPoly r;
  for (std::size_t j = 0; j < p.size(); ++j)
    r.push_back(UniRatFn::mul(p[j], var_pow(a * static_cast<std::int64_t>(j))));
  return UniRatFnPoly::trim(std::move(r));
}

UniRatFn eval_at(const UniRatFnPoly& p, std::int64_t a) {
  UniRatFn s = UniRatFn::zero();
  for (std::size_t j = 0; j < p.size(); ++j)
    if (!p[j].is_zero()) s = UniRatFn::add(s, UniRatFn::mul(p[j], var_pow(a * static_cast<std::int64_t>(j))));
  return s;
}

BiRatFn birat_var_pow(std::int64_t a) {
  if (a == 0) return BiRatFn::one();
  UniRatFnPoly y = UniRatFnPoly::monomial(static_cast<std::size_t>(magnitude(a)));
  if (a > 0) return BiRatFn::from_poly(std::move(y));
  return BiRatFn::reduce(UniRatFnPoly::one(), std::move(y));
}

BiRatFn q_shift_n(const BiRatFn& c, std::int64_t a) {
  if (a == 0) return c;
  return BiRatFn::reduce(q_shift(c.num, a), q_shift(c.den, a));
}

std::optional<UniRatFn> eval_at(const BiRatFn& c, std::int64_t a) {
  const UniRatFn d = eval_at(c.den, a);
  if (d.is_zero()) return std::nullopt;
  return UniRatFn::mul(eval_at(c.num, a), inverse(d));
}

std::uint64_t term_count(const BiRatFn& c) {
  std::uint64_t n = 0;
  for (const UniRatFnPoly* p : {&c.num, &c.den})
    for (const UniRatFn& x : *p) n += x.num.size() + x.den.size();
  return n;
}

std::pair<std::vector<UniRatFnPoly>, BiRatFn> clear_denominators(const std::vector<BiRatFn>& c) {
  UniRatFnPoly L = UniRatFnPoly::one();
  for (const BiRatFn& x : c)
    if (!x.is_zero()) L = UniRatFnPoly::lcm(L, x.den);
  std::vector<UniRatFnPoly> out;
  for (const BiRatFn& x : c) {
    if (x.is_zero()) {
      out.emplace_back();
      continue;
    }
    const BiRatFn p = BiRatFn::reduce(UniRatFnPoly::mul(x.num, L), x.den);
    if (UniRatFnPoly::trim(p.den).degree() == 0)
      out.push_back(UniRatFnPoly::scale(p.num, inverse(UniRatFnPoly::leading_coeff(p.den))));
    else
      out.push_back(p.num);  // not reached: L is a multiple of every denominator
  }
  return {std::move(out), BiRatFn::from_poly(std::move(L))};
}

}  // namespace vantorel::qzeil
