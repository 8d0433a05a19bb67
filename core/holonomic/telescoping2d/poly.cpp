#include "core/holonomic/telescoping2d/poly.hpp"

#include "core/common/panic.hpp"

namespace vantorel::telescoping2d {
namespace {

BigRat one_rat() { return BigRat(BigInt(1), BigInt(1)); }

void add_into(std::map<Exponents, BigRat>& m, const Exponents& g, const BigRat& c) {
  auto [it, fresh] = m.try_emplace(g, c);
  if (!fresh) mpq_add(it->second.get(), it->second.get(), c.get());
}

void drop_zeros(std::map<Exponents, BigRat>& m) { std::erase_if(m, [](const auto& e) { return e.second.sign() == 0; }); }

ExprId number(ExprPool& pool, const BigRat& c) { return pool.from_big_rational(c); }

}  // namespace

SparseRatPoly SparseRatPoly::constant(const BigRat& c, std::size_t k) {
  SparseRatPoly p;
  if (c.sign() != 0) p.terms.emplace(Exponents(k, 0), c);
  return p;
}

SparseRatPoly SparseRatPoly::variable(std::size_t slot, std::size_t k) {
  if (slot >= k) panic("SparseRatPoly::variable: slot out of range");
  Exponents g(k, 0);
  g[slot] = 1;
  SparseRatPoly p;
  p.terms.emplace(std::move(g), one_rat());
  return p;
}

std::size_t SparseRatPoly::vars(std::size_t fallback) const {
  return terms.empty() ? fallback : terms.begin()->first.size();
}

std::optional<BigRat> SparseRatPoly::as_constant(const SparseRatPoly& p) {
  if (p.terms.empty()) return BigRat();
  if (p.terms.size() != 1) return std::nullopt;
  const auto& [g, c] = *p.terms.begin();
  for (std::uint32_t e : g)
    if (e != 0) return std::nullopt;
  return c;
}

SparseRatPoly SparseRatPoly::add(const SparseRatPoly& p, const SparseRatPoly& q) {
  SparseRatPoly out = p;
  for (const auto& [g, c] : q.terms) add_into(out.terms, g, c);
  drop_zeros(out.terms);
  return out;
}

SparseRatPoly SparseRatPoly::neg(const SparseRatPoly& p) {
  SparseRatPoly out = p;
  for (auto& [g, c] : out.terms) mpq_neg(c.get(), c.get());
  return out;
}

SparseRatPoly SparseRatPoly::scale(const SparseRatPoly& p, const BigRat& c) {
  if (c.sign() == 0) return {};
  SparseRatPoly out = p;
  for (auto& [g, v] : out.terms) mpq_mul(v.get(), v.get(), c.get());
  return out;
}

SparseRatPoly SparseRatPoly::mul(const SparseRatPoly& p, const SparseRatPoly& q) {
  SparseRatPoly out;
  if (p.is_zero() || q.is_zero()) return out;
  BigRat t;
  Exponents s;  // reused: a product that lands on an existing term allocates nothing
  for (const auto& [g, c] : p.terms)
    for (const auto& [h, d] : q.terms) {
      s.resize(std::min(g.size(), h.size()));
      for (std::size_t i = 0; i < s.size(); ++i) s[i] = g[i] + h[i];
      mpq_mul(t.get(), c.get(), d.get());
      auto it = out.terms.find(s);
      if (it == out.terms.end()) out.terms.emplace(s, t);
      else mpq_add(it->second.get(), it->second.get(), t.get());
    }
  drop_zeros(out.terms);
  return out;
}

SparseRatPoly SparseRatPoly::pow(const SparseRatPoly& p, std::uint32_t e) {
  if (p.is_zero()) return {};
  SparseRatPoly result = constant(one_rat(), p.vars()), base = p;
  while (e > 0) {
    if (e & 1) result = mul(result, base);
    e >>= 1;
    if (e > 0) base = mul(base, base);
  }
  return result;
}

SparseRatPoly SparseRatPoly::substitute(const SparseRatPoly& p, std::size_t slot, const SparseRatPoly& q) {
  if (p.is_zero()) return {};
  std::map<std::uint32_t, SparseRatPoly> cache;
  cache.emplace(0, constant(one_rat(), p.vars()));
  SparseRatPoly out;
  for (const auto& [g, c] : p.terms) {
    if (slot >= g.size()) panic("SparseRatPoly::substitute: slot out of range");
    const std::uint32_t t = g[slot];
    auto it = cache.find(t);
    if (it == cache.end()) it = cache.emplace(t, pow(q, t)).first;
    Exponents g0 = g;
    g0[slot] = 0;
    SparseRatPoly mono;
    mono.terms.emplace(std::move(g0), c);
    out = add(out, mul(mono, it->second));
  }
  return out;
}

SparseRatPoly SparseRatPoly::shift(const SparseRatPoly& p, std::size_t slot, std::int64_t a) {
  if (a == 0 || p.is_zero()) return p;
  const std::size_t k = p.vars();
  return substitute(p, slot, add(variable(slot, k), constant(BigRat(BigInt::from_i64(a), BigInt(1)), k)));
}

ExprId SparseRatPoly::to_expr(const SparseRatPoly& p, ExprPool& pool, ExprId n, const std::vector<ExprId>& xs) {
  if (p.is_zero()) return pool.integer(0);
  IdList summands;
  for (const auto& [g, c] : p.terms) {
    if (g.size() < xs.size() + 1) panic("SparseRatPoly::to_expr: exponent vector too short");
    IdList factors;
    bool all_zero = true;
    for (std::uint32_t e : g) all_zero = all_zero && e == 0;
    if (!(c == one_rat()) || all_zero) factors.push_back(number(pool, c));
    for (std::size_t s = 0; s <= xs.size(); ++s) {
      const ExprId v = s == 0 ? n : xs[s - 1];
      if (g[s] == 1) factors.push_back(v);
      else if (g[s] > 1) factors.push_back(pool.pow(v, pool.integer_i64(g[s])));
    }
    summands.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
  }
  return summands.size() == 1 ? summands[0] : pool.add(std::move(summands));
}

SparseRatFrac SparseRatFrac::constant(const BigRat& c, std::size_t k) {
  return {SparseRatPoly::constant(c, k), SparseRatPoly::constant(one_rat(), k)};
}
SparseRatFrac SparseRatFrac::one(std::size_t k) { return constant(one_rat(), k); }

SparseRatFrac SparseRatFrac::add(const SparseRatFrac& a, const SparseRatFrac& b) {
  using P = SparseRatPoly;
  return {P::add(P::mul(a.num, b.den), P::mul(b.num, a.den)), P::mul(a.den, b.den)};
}
SparseRatFrac SparseRatFrac::sub(const SparseRatFrac& a, const SparseRatFrac& b) {
  return add(a, {SparseRatPoly::neg(b.num), b.den});
}
SparseRatFrac SparseRatFrac::mul(const SparseRatFrac& a, const SparseRatFrac& b) {
  return {SparseRatPoly::mul(a.num, b.num), SparseRatPoly::mul(a.den, b.den)};
}
std::optional<SparseRatFrac> SparseRatFrac::div(const SparseRatFrac& a, const SparseRatFrac& b) {
  if (b.num.is_zero()) return std::nullopt;
  return SparseRatFrac{SparseRatPoly::mul(a.num, b.den), SparseRatPoly::mul(a.den, b.num)};
}
std::optional<SparseRatFrac> SparseRatFrac::recip(const SparseRatFrac& a) {
  if (a.num.is_zero()) return std::nullopt;
  return SparseRatFrac{a.den, a.num};
}
bool SparseRatFrac::equals(const SparseRatFrac& a, const SparseRatFrac& b) {
  return SparseRatPoly::sub(SparseRatPoly::mul(a.num, b.den), SparseRatPoly::mul(b.num, a.den)).is_zero();
}
std::optional<SparseRatFrac> SparseRatFrac::pow(const SparseRatFrac& a, std::int32_t e) {
  if (e == 0) return one(a.num.is_zero() ? a.den.vars() : a.num.vars());
  if (e > 0) return SparseRatFrac{SparseRatPoly::pow(a.num, e), SparseRatPoly::pow(a.den, e)};
  if (a.num.is_zero()) return std::nullopt;
  const auto m = static_cast<std::uint32_t>(-static_cast<std::int64_t>(e));
  return SparseRatFrac{SparseRatPoly::pow(a.den, m), SparseRatPoly::pow(a.num, m)};
}

ExprId SparseRatFrac::to_expr(const SparseRatFrac& f, ExprPool& pool, ExprId n, const std::vector<ExprId>& xs) {
  const ExprId num = SparseRatPoly::to_expr(f.num, pool, n, xs);
  if (auto c = SparseRatPoly::as_constant(f.den); c && *c == one_rat() && !f.den.is_zero()) return num;
  return pool.mul({num, pool.pow(SparseRatPoly::to_expr(f.den, pool, n, xs), pool.integer(-1))});
}

}  // namespace vantorel::telescoping2d
