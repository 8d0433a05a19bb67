// Integer polynomials in the parameters and the reduced fractions of Q(params).
#include "core/poly/groebner/param_coeff.hpp"

#include <gmp.h>

#include <utility>

#include "core/budget/budget.hpp"
#include "core/flint/mpoly.hpp"

namespace vantorel::parametric {

namespace {

bool all_zero(const Exponents& e) {
  for (auto x : e)
    if (x != 0) return false;
  return true;
}

BigInt big_gcd(const BigInt& a, const BigInt& b) {
  BigInt g;
  mpz_gcd(g.get(), a.get(), b.get());
  return g;
}

// FLINT drops trailing zero exponents; an IntPoly keeps n of them. Nothing
// when an exponent does not fit 32 bits.
std::optional<IntPoly> from_flint(const FmpzMPoly& p, std::size_t n) {
  IntPoly out{{}, n};
  auto t = p.to_terms();
  if (!t) return std::nullopt;
  for (auto& [key, c] : *t) {
    Exponents e(n, 0);
    for (std::size_t i = 0; i < key.size() && i < n; ++i) e[i] = key[i];
    out.terms.emplace(std::move(e), c);
  }
  return out;
}

FmpzMPoly to_flint(const IntPoly& p, const FmpzMPolyCtxRef& ctx) {
  return FmpzMPoly::from_terms(p.terms, ctx);
}

IntPoly positive_lead(IntPoly p) {
  if (!p.is_zero() && p.leading_coeff().sign() < 0) p = IntPoly::neg(p);
  return p;
}

IntPoly scaled(const IntPoly& a, const BigInt& c) {
  IntPoly out{{}, a.n};
  for (const auto& [e, x] : a.terms) {
    BigInt v;
    mpz_mul(v.get(), x.get(), c.get());
    out.terms.emplace(e, std::move(v));
  }
  return out;
}

}  // namespace

IntPoly IntPoly::constant(const BigInt& c, std::size_t n) {
  IntPoly out{{}, n};
  if (!c.is_zero()) out.terms.emplace(Exponents(n, 0), c);
  return out;
}

IntPoly IntPoly::variable(std::size_t i, std::size_t n) {
  Exponents e(n, 0);
  if (i < n) e[i] = 1;
  IntPoly out{{}, n};
  out.terms.emplace(std::move(e), BigInt(1));
  return out;
}

bool IntPoly::is_constant() const { return terms.empty() || (terms.size() == 1 && all_zero(terms.begin()->first)); }

bool IntPoly::is_one() const {
  return terms.size() == 1 && all_zero(terms.begin()->first) && mpz_cmp_ui(terms.begin()->second.get(), 1) == 0;
}

IntPoly IntPoly::add(const IntPoly& a, const IntPoly& b) {
  IntPoly out = a;
  for (const auto& [e, c] : b.terms) {
    auto [it, fresh] = out.terms.try_emplace(e, c);
    if (fresh) continue;
    mpz_add(it->second.get(), it->second.get(), c.get());
    if (it->second.is_zero()) out.terms.erase(it);
  }
  return out;
}

IntPoly IntPoly::neg(const IntPoly& a) {
  IntPoly out = a;
  for (auto& [e, c] : out.terms) mpz_neg(c.get(), c.get());
  return out;
}

IntPoly IntPoly::mul(const IntPoly& a, const IntPoly& b) {
  if (a.is_zero() || b.is_zero()) return IntPoly{{}, a.n};
  if (a.is_constant()) return scaled(b, a.terms.begin()->second);
  if (b.is_constant()) return scaled(a, b.terms.begin()->second);
  // Large products go to FLINT's heap multiplication; the map product
  // below is cheaper only for a few terms.
  if (a.terms.size() * b.terms.size() > 64) {
    auto ctx = FmpzMPolyCtx::make(a.n);
    if (auto p = from_flint(FmpzMPoly::mul(to_flint(a, ctx), to_flint(b, ctx)), a.n)) return std::move(*p);
  }
  IntPoly out{{}, a.n};
  for (const auto& [ea, ca] : a.terms)
    for (const auto& [eb, cb] : b.terms) {
      Exponents e = ea;
      for (std::size_t i = 0; i < e.size() && i < eb.size(); ++i) e[i] += eb[i];
      auto [it, fresh] = out.terms.try_emplace(std::move(e));
      mpz_addmul(it->second.get(), ca.get(), cb.get());
    }
  std::erase_if(out.terms, [](const auto& t) { return t.second.is_zero(); });
  return out;
}

BigInt IntPoly::content(const IntPoly& a) {
  BigInt g(0);
  for (const auto& [e, c] : a.terms) {
    mpz_gcd(g.get(), g.get(), c.get());
    if (mpz_cmp_ui(g.get(), 1) == 0) break;
  }
  return g;
}

IntPoly IntPoly::primitive_part(const IntPoly& a) {
  if (a.is_zero()) return a;
  const BigInt g = content(a);
  IntPoly out = a;
  if (mpz_cmp_ui(g.get(), 1) != 0)
    for (auto& [e, c] : out.terms) mpz_divexact(c.get(), c.get(), g.get());
  return positive_lead(std::move(out));
}

IntPoly IntPoly::gcd(const IntPoly& a, const IntPoly& b) {
  if (a.is_zero()) return primitive_part(b);
  if (b.is_zero()) return primitive_part(a);
  const bool ca = a.is_constant(), cb = b.is_constant();
  if ((ca && cb) || a.n == 0) return constant(big_gcd(content(a), content(b)), a.n);
  // A constant against a polynomial: only the contents can share a factor.
  if (ca || cb) return constant(big_gcd(content(a), content(b)), a.n);
  // A pending stop skips FLINT; the unit gcd it then stands for is still correct.
  if (budget::parked_stop()) return constant(BigInt(1), a.n);
  auto ctx = FmpzMPolyCtx::make(a.n);
  auto g = FmpzMPoly::gcd(to_flint(a, ctx), to_flint(b, ctx));
  if (!g) return constant(BigInt(1), a.n);
  auto read = from_flint(*g, a.n);
  if (!read || read->is_zero()) return constant(BigInt(1), a.n);
  return positive_lead(std::move(*read));
}

std::optional<IntPoly> IntPoly::exact_div(const IntPoly& a, const IntPoly& b) {
  if (b.is_zero()) return std::nullopt;
  if (a.is_zero()) return IntPoly{{}, a.n};
  if (b.is_constant()) {
    const BigInt& c = b.terms.begin()->second;
    if (mpz_cmp_ui(c.get(), 1) == 0) return a;
    IntPoly out = a;
    for (auto& [e, x] : out.terms) {
      if (!mpz_divisible_p(x.get(), c.get())) return std::nullopt;
      mpz_divexact(x.get(), x.get(), c.get());
    }
    return out;
  }
  if (a.n == 0) return std::nullopt;
  auto ctx = FmpzMPolyCtx::make(a.n);
  auto q = FmpzMPoly::divides(to_flint(a, ctx), to_flint(b, ctx));
  if (!q) return std::nullopt;
  return from_flint(*q, a.n);  // nothing when it cannot be read back
}

std::vector<IntPoly> IntPoly::factor(const IntPoly& a) {
  if (a.is_constant() || a.n == 0) return {};
  if (budget::parked_stop()) return {primitive_part(a)};
  auto ctx = FmpzMPolyCtx::make(a.n);
  auto f = to_flint(a, ctx).factor();
  if (!f) return {primitive_part(a)};
  std::vector<IntPoly> out;
  for (const auto& [base, mult] : f->factors) {
    auto read = from_flint(base, a.n);
    if (!read) return {primitive_part(a)};
    if (read->is_constant()) continue;
    IntPoly p = primitive_part(*read);
    bool seen = false;
    for (const IntPoly& q : out) seen = seen || q == p;
    if (!seen) out.push_back(std::move(p));
  }
  if (out.empty()) out.push_back(primitive_part(a));
  return out;
}

BigRat IntPoly::eval_at(const IntPoly& a, const std::vector<BigRat>& point) {
  BigRat sum(BigInt(0), BigInt(1));
  for (const auto& [e, c] : a.terms) {
    BigRat v(c, BigInt(1));
    bool zero = false;
    for (std::size_t i = 0; i < e.size() && !zero; ++i) {
      if (e[i] == 0) continue;
      if (i >= point.size() || point[i].sign() == 0) {
        zero = true;
        break;
      }
      for (std::uint32_t k = 0; k < e[i]; ++k) v = v * point[i];
    }
    if (!zero) sum = sum + v;
  }
  return sum;
}

bool operator<(const IntPoly& a, const IntPoly& b) {
  auto x = a.terms.begin(), y = b.terms.begin();
  for (; x != a.terms.end() && y != b.terms.end(); ++x, ++y) {
    if (x->first != y->first) return x->first < y->first;
    if (x->second != y->second) return x->second < y->second;
  }
  if (x == a.terms.end() && y != b.terms.end()) return true;
  if (x != a.terms.end()) return false;
  return a.n < b.n;
}

// ---- ParamCoeff ------------------------------------------------------------------

ParamCoeff ParamCoeff::from_rational(const BigRat& q, std::size_t n) {
  return ParamCoeff{IntPoly::constant(q.num(), n), IntPoly::constant(q.den(), n)};
}

ParamCoeff ParamCoeff::one(std::size_t n) { return ParamCoeff{IntPoly::constant(BigInt(1), n), IntPoly::constant(BigInt(1), n)}; }

ParamCoeff ParamCoeff::zero(std::size_t n) { return ParamCoeff{IntPoly{{}, n}, IntPoly::constant(BigInt(1), n)}; }

ParamCoeff ParamCoeff::from_intpoly(IntPoly p) {
  const std::size_t n = p.n;
  return ParamCoeff{std::move(p), IntPoly::constant(BigInt(1), n)};
}

ParamCoeff ParamCoeff::from_parts(IntPoly num, IntPoly den) {
  if (!den.is_zero() && den.leading_coeff().sign() < 0) {
    num = IntPoly::neg(num);
    den = IntPoly::neg(den);
  }
  return ParamCoeff{std::move(num), std::move(den)};
}

ParamCoeff ParamCoeff::reduce(IntPoly num, IntPoly den) {
  if (num.is_zero()) return zero(den.n);
  const IntPoly g = IntPoly::gcd(num, den);
  if (g.is_one()) return from_parts(std::move(num), std::move(den));
  auto n2 = IntPoly::exact_div(num, g);
  auto d2 = IntPoly::exact_div(den, g);
  if (n2 && d2) return from_parts(std::move(*n2), std::move(*d2));
  return from_parts(std::move(num), std::move(den));
}

namespace {
// Cancels the common factor of a numerator and a denominator taken from two
// different reduced fractions.
std::pair<IntPoly, IntPoly> cross_cancel(const IntPoly& a, const IntPoly& b) {
  if (a.is_one() || b.is_one()) return {a, b};
  const IntPoly g = IntPoly::gcd(a, b);
  if (g.is_one()) return {a, b};
  auto x = IntPoly::exact_div(a, g);
  auto y = IntPoly::exact_div(b, g);
  if (x && y) return {std::move(*x), std::move(*y)};
  return {a, b};
}
}  // namespace

ParamCoeff ParamCoeff::add(const ParamCoeff& x, const ParamCoeff& y) {
  if (x.is_zero()) return y;
  if (y.is_zero()) return x;
  const IntPoly &a = x.num, &b = x.den, &c = y.num, &d = y.den;
  if (b.is_one() && d.is_one()) return from_intpoly(IntPoly::add(a, c));
  if (b == d) return reduce(IntPoly::add(a, c), b);
  const IntPoly g = IntPoly::gcd(b, d);
  if (g.is_one()) {
    IntPoly s = IntPoly::add(IntPoly::mul(a, d), IntPoly::mul(c, b));
    if (s.is_zero()) return zero(a.n);
    return from_parts(std::move(s), IntPoly::mul(b, d));
  }
  auto b1 = IntPoly::exact_div(b, g);
  auto d1 = IntPoly::exact_div(d, g);
  if (!b1 || !d1) return reduce(IntPoly::add(IntPoly::mul(a, d), IntPoly::mul(c, b)), IntPoly::mul(b, d));
  IntPoly s = IntPoly::add(IntPoly::mul(a, *d1), IntPoly::mul(c, *b1));
  if (s.is_zero()) return zero(a.n);
  IntPoly lcm = IntPoly::mul(b, *d1);
  const IntPoly g2 = IntPoly::gcd(s, g);
  if (g2.is_one()) return from_parts(std::move(s), std::move(lcm));
  auto s2 = IntPoly::exact_div(s, g2);
  auto l2 = IntPoly::exact_div(lcm, g2);
  if (s2 && l2) return reduce(std::move(*s2), std::move(*l2));
  return from_parts(std::move(s), std::move(lcm));
}

ParamCoeff ParamCoeff::mul(const ParamCoeff& x, const ParamCoeff& y) {
  if (x.is_zero() || y.is_zero()) return zero(x.num.n);
  if (x.den.is_one() && y.den.is_one()) return from_intpoly(IntPoly::mul(x.num, y.num));
  auto [a1, d1] = cross_cancel(x.num, y.den);
  auto [c1, b1] = cross_cancel(y.num, x.den);
  return from_parts(IntPoly::mul(a1, c1), IntPoly::mul(b1, d1));
}

ParamCoeff ParamCoeff::neg(const ParamCoeff& x) { return ParamCoeff{IntPoly::neg(x.num), x.den}; }

std::optional<ParamCoeff> ParamCoeff::inv(const ParamCoeff& x) {
  if (x.is_zero()) return std::nullopt;
  return from_parts(x.den, x.num);
}

std::optional<ParamCoeff> ParamCoeff::div(const ParamCoeff& x, const ParamCoeff& y) {
  if (y.is_zero()) return std::nullopt;
  return mul(x, from_parts(y.den, y.num));
}

std::optional<BigRat> ParamCoeff::eval_at(const ParamCoeff& x, const std::vector<BigRat>& point) {
  const BigRat d = IntPoly::eval_at(x.den, point);
  if (d.sign() == 0) return std::nullopt;
  return IntPoly::eval_at(x.num, point) / d;
}

}  // namespace vantorel::parametric
