// Ring elements, the derivation and the small polynomial operations the
// construction, the conversion and the ansatz share.
#include <fmt/format.h>

#include "core/integrate/norman/ring.hpp"

namespace vantorel::norman {

namespace {

// Equal monomials must have equal keys, so trailing zero exponents go: [1, 0] becomes [1], and the
// constant monomial becomes the empty vector that poly_lcm tests for. With untrimmed keys,
// add_term would keep like terms apart and the map comparison in same_up_to_sign would miss equal
// polynomials.
void trim(Exponents& e) {
  while (!e.empty() && e.back() == 0) e.pop_back();
}

// Adds c at key into m, removing the entry when the sum is zero.
void add_term(TermMap& m, const Exponents& key, const BigInt& c) {
  // A fresh key stores c untested, so c must not be zero, or the map would hold a zero term;
  // mul_monomial returns early on a zero factor for this reason.
  auto [it, fresh] = m.try_emplace(key, c);
  if (fresh) return;
  mpz_add(it->second.get(), it->second.get(), c.get());
  if (it->second.is_zero()) m.erase(it);
}

}  // namespace

std::string NormanError::fmt() const {
  switch (kind) {
    case Kind::OutsideRing: return fmt::format("integrand is outside the exp/log ring: {}", payload);
    case Kind::NotIndependent: return fmt::format("generators are not certifiably independent: {}", payload);
    case Kind::AnsatzDidNotClose:
      return "the Risch–Norman ansatz did not close (this is not a non-elementarity result)";
    case Kind::SolverGaveUp: return "the linear solver gave up (this is not a statement about the integrand)";
    case Kind::SizeCap: return fmt::format("{} exceeded the size cap", payload);
    case Kind::ExactArithmeticFailed: return "exact ring arithmetic failed";
    case Kind::GateFailed: return "the candidate antiderivative failed the d/dx F = f gate";
  }
  return {};
}

// Turns the sense of the check round: a value means stop and carries the error, so callers write
// `if (auto stop = budget_stop())`.
std::optional<BudgetExceeded> budget_stop() {
  if (auto s = budget::check(); !s) return s.error();
  return std::nullopt;
}

// Any failure of the rational-function arithmetic becomes the one arithmetic error; the original
// reason is dropped.
Result<Element> lift(RationalFunction::Result r) {
  if (!r) return std::unexpected(NormanError::arithmetic());
  return std::move(*r);
}

Element NormanRing::one() const { return RationalFunction::from_integer(1, generators); }

Element NormanRing::from_poly(MultiPoly p) const {
  return RationalFunction{std::move(p), MultiPoly::constant_like(generators, 1)};
}

MultiPoly NormanRing::monomial(Exponents e) const {
  trim(e);
  MultiPoly p{generators, {}};
  p.terms.emplace(std::move(e), BigInt::from_i64(1));
  return p;
}

// Multiplies |n| times, so the range test comes first: it bounds the loop and keeps -n from
// overflowing. n = 0 gives one, also for a zero a; n = -3 swaps numerator and denominator, then
// multiplies three times.
Result<Element> NormanRing::pow(const Element& a, std::int64_t n) const {
  if (n > kMaxPower || n < -kMaxPower) return std::unexpected(NormanError::cap("exponent magnitude"));
  Element base = a;
  if (n < 0) {
    // The inverse has a.numer as its denominator, so zero is refused before the swap.
    if (a.is_zero()) return std::unexpected(NormanError::arithmetic());
    auto inv = lift(RationalFunction::make(a.denom, a.numer));
    if (!inv) return inv;
    base = std::move(*inv);
  }
  Element acc = one();
  for (std::int64_t k = 0; k < (n < 0 ? -n : n); ++k) {
    auto next = lift(RationalFunction::mul(std::move(acc), base));
    if (!next) return next;
    acc = std::move(*next);
  }
  return acc;
}

// The chain rule: the sum of ∂p/∂g_i · deriv_numerators[i] over the generators g_i.
// deriv_numerators is indexed by generator slot, so both lists must keep the same order and
// length.
MultiPoly NormanRing::derivation_numerator(const MultiPoly& p) const {
  MultiPoly acc{generators, {}};
  for (std::size_t i = 0; i < generators.size(); ++i) {
    MultiPoly d = partial_derivative(p, i);
    if (!d.is_zero()) acc = MultiPoly::add(std::move(acc), MultiPoly::mul(std::move(d), deriv_numerators[i]));
  }
  return acc;
}

MultiPoly partial_derivative(const MultiPoly& p, std::size_t slot) {
  MultiPoly out{p.vars, {}};
  for (const auto& [key, c] : p.terms) {
    // Keys are trimmed, so one that ends before the slot has exponent 0 there and its term
    // vanishes.
    if (key.size() <= slot || key[slot] == 0) continue;
    Exponents e = key;
    BigInt k;
    // The old exponent is the factor, so this comes before the decrement. For slot 1, 3·[2, 1]
    // gives coefficient 3 and key [2, 0], which trim shortens to [2].
    mpz_mul_ui(k.get(), c.get(), e[slot]);
    e[slot] -= 1;
    trim(e);
    add_term(out.terms, e, k);
  }
  return out;
}

MultiPoly mul_monomial(const MultiPoly& p, const Exponents& e, const BigInt& c) {
  MultiPoly out{p.vars, {}};
  if (c.is_zero()) return out;
  for (const auto& [key, ct] : p.terms) {
    // Keys differ in length, so the shorter one counts as padded with zeros: [1] times [0, 2] is
    // [1, 2].
    Exponents s(std::max(key.size(), e.size()), 0);
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = (i < key.size() ? key[i] : 0) + (i < e.size() ? e[i] : 0);
    trim(s);
    BigInt k;
    mpz_mul(k.get(), ct.get(), c.get());
    add_term(out.terms, s, k);
  }
  return out;
}

bool same_up_to_sign(const MultiPoly& a, const MultiPoly& b) {
  if (a.vars != b.vars) return false;
  if (a.terms == b.terms) return true;
  return a.terms == MultiPoly::neg(b).terms;
}

// Computes a·(b / gcd): for x·y and x·z the gcd is x and the result x·y·z. When no gcd is
// obtained, the plain product is returned, a common multiple but perhaps not the least, so callers
// must not rely on minimality. None comes from a failed exact division.
std::optional<MultiPoly> poly_lcm(const MultiPoly& a, const MultiPoly& b) {
  const auto is_one = [](const MultiPoly& p) {
    return p.terms.size() == 1 && p.terms.begin()->first.empty() && mpz_cmp_ui(p.terms.begin()->second.get(), 1) == 0;
  };
  if (is_one(a)) return b;
  if (is_one(b)) return a;
  if (a == b) return a;
  auto g = MultiPoly::gcd(a, b);
  if (!g) return MultiPoly::mul(a, b);
  auto q = MultiPoly::exact_div(b, *g);
  if (!q) return std::nullopt;
  return MultiPoly::mul(a, std::move(*q));
}

}  // namespace vantorel::norman
