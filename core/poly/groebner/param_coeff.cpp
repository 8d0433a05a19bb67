// Integer polynomials in the parameters and the reduced fractions of Q(params).
#include "core/poly/groebner/param_coeff.hpp"

#include <gmp.h>

#include <utility>

#include "core/budget/budget.hpp"
#include "core/common/panic.hpp"

namespace vantorel::parametric {

namespace {

// The parameter slots: unnamed, so only their number tells two lists apart.
IdList slots(std::size_t n) { return IdList(n, ExprId()); }

IntPoly wrap(MultiPoly p) { return IntPoly{std::move(p)}; }

// Canonical keys carry no trailing zeros, so the monomial 1 is the empty vector. A key of explicit
// zeros would not be recognised here, which is why from_terms trims before it stores.
bool is_constant_key(const Exponents& e) { return e.empty(); }

BigInt big_gcd(const BigInt& a, const BigInt& b) {
  BigInt g;
  mpz_gcd(g.get(), a.get(), b.get());
  return g;
}

// Zero has sign 0 and passes through unchanged.
IntPoly positive_lead(IntPoly p) {
  if (p.leading_sign() < 0) p = IntPoly::neg(p);
  return p;
}

}  // namespace

// Zero coefficients are skipped and each key is cut back to its last nonzero slot: {2,0,3,0}
// becomes {2,0,3} and {0,0} becomes the empty key. Trimming does not upset the lexicographic order
// of the source map, so the end of the output is the right insertion hint.
IntPoly IntPoly::from_terms(const TermMap& terms, std::size_t n) {
  TermMap out;
  for (const auto& [e, c] : terms) {
    if (c.is_zero()) continue;
    std::size_t used = e.size();
    while (used > 0 && e[used - 1] == 0) --used;
    out.emplace_hint(out.end(), Exponents(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(used)), c);
  }
  return wrap(MultiPoly{slots(n), TermStore(std::move(out))});
}

IntPoly IntPoly::constant(const BigInt& c, std::size_t n) { return wrap(MultiPoly::constant_from_bigint(slots(n), c)); }

// The key stops at slot i: i = 1 with n = 3 gives {0,1}, not {0,1,0}. For i at or beyond n it
// stays empty, the key of the constant term.
IntPoly IntPoly::variable(std::size_t i, std::size_t n) {
  Exponents e;
  if (i < n) {
    e.assign(i + 1, 0);
    e[i] = 1;
  }
  MultiPoly out{slots(n), {}};
  out.terms.emplace(std::move(e), BigInt(1));
  return wrap(std::move(out));
}

// A FLINT-held polynomial answers these without building its term map.
bool IntPoly::is_constant() const {
  if (const FmpzMPoly* f = poly.terms.flint()) return f->is_constant();
  return poly.terms.empty() || (poly.terms.size() == 1 && is_constant_key(poly.terms.begin()->first));
}

bool IntPoly::is_one() const {
  if (const FmpzMPoly* f = poly.terms.flint()) return f->is_one();
  return poly.terms.size() == 1 && is_constant_key(poly.terms.begin()->first) &&
         mpz_cmp_ui(poly.terms.begin()->second.get(), 1) == 0;
}

int IntPoly::leading_sign() const {
  if (const FmpzMPoly* f = poly.terms.flint()) return f->leading_sign();
  // The zero test must come first, since leading_coeff reads the last entry of the map.
  return is_zero() ? 0 : leading_coeff().sign();
}

IntPoly IntPoly::add(const IntPoly& a, const IntPoly& b) {
  // The sum is formed in a copy of a alone: b's terms are only read.
  if (b.is_zero()) return a;
  if (a.is_zero()) return b;
  if (a.n() != b.n()) return wrap(MultiPoly::add(a.poly, b.poly));  // MultiPoly's list mismatch stop
  IntPoly out = a;
  TermMap& acc = out.poly.terms.map();
  for (const auto& [e, c] : b.terms()) {
    // One lookup serves both cases: a new exponent takes b's coefficient, an existing one is
    // summed in place. A sum of zero is erased, so 3x plus -3x leaves no entry and the emptiness
    // and single-term tests stay valid.
    auto [it, fresh] = acc.try_emplace(e, c);
    if (fresh) continue;
    mpz_add(it->second.get(), it->second.get(), c.get());
    if (it->second.is_zero()) acc.erase(it);
  }
  return out;
}

IntPoly IntPoly::neg(const IntPoly& a) { return wrap(MultiPoly::neg(a.poly)); }

IntPoly IntPoly::mul(const IntPoly& a, const IntPoly& b) {
  // is_constant also accepts zero, which has no first term, so zero operands must leave before the
  // constant branch reads one.
  if (a.is_zero() || b.is_zero()) return IntPoly{MultiPoly{a.poly.vars, {}}};
  // A constant factor scales the other operand's coefficients in place of
  // a product of term maps.
  if (a.is_constant() || b.is_constant()) {
    // With two constants the left one is the factor and the right one is scaled. The factor is
    // nonzero here, so no product vanishes and no key has to be erased.
    const bool left = a.is_constant();
    const BigInt& c = (left ? a : b).terms().begin()->second;
    IntPoly out = left ? b : a;
    if (mpz_cmp_ui(c.get(), 1) != 0)
      for (auto& [e, x] : out.poly.terms) mpz_mul(x.get(), x.get(), c.get());
    return out;
  }
  // checked_mul reads its operands where MultiPoly::mul would copy both.
  auto r = MultiPoly::checked_mul(a.poly, b.poly);
  if (!r) panic("IntPoly product has an exponent beyond u32::MAX");
  return wrap(std::move(*r));
}

// Starting from 0 works because gcd(0, c) is |c|. For 6x - 9 the constant term comes first: 9,
// then gcd(9, 6) = 3. Once the gcd is 1 no later coefficient can change it, so the scan ends.
BigInt IntPoly::content(const IntPoly& a) {
  BigInt g(0);
  for (const auto& [e, c] : a.terms()) {
    mpz_gcd(g.get(), g.get(), c.get());
    if (mpz_cmp_ui(g.get(), 1) == 0) break;
  }
  return g;
}

IntPoly IntPoly::primitive_part(const IntPoly& a) {
  if (a.is_zero()) return a;
  // The content divides each coefficient, which mpz_divexact requires. For -6x + 9 the content is
  // 3, the quotient -2x + 3, and the sign step gives 2x - 3.
  const BigInt g = content(a);
  IntPoly out = a;
  if (mpz_cmp_ui(g.get(), 1) != 0)
    for (auto& [e, c] : out.poly.terms) mpz_divexact(c.get(), c.get(), g.get());
  return positive_lead(std::move(out));
}

IntPoly IntPoly::gcd(const IntPoly& a, const IntPoly& b) {
  if (a.is_zero()) return primitive_part(b);
  if (b.is_zero()) return primitive_part(a);
  // Constants, or a constant against a polynomial: only the contents can
  // share a factor.
  if (a.is_constant() || b.is_constant() || a.n() == 0) return constant(big_gcd(content(a), content(b)), a.n());
  // A pending stop skips FLINT; the unit gcd it then stands for is still correct.
  if (budget::parked_stop()) return constant(BigInt(1), a.n());
  // Large operands go to a child process that a stop ends (the stop stays
  // parked for the caller).
  auto g = MultiPoly::gcd_stoppable(a.poly, b.poly);
  // Two nonzero polynomials cannot have gcd zero, so a zero result is treated like a missing one.
  if (!g || g->is_zero()) return constant(BigInt(1), a.n());
  return wrap(std::move(*g));
}

std::optional<IntPoly> IntPoly::exact_div(const IntPoly& a, const IntPoly& b) {
  if (b.is_zero()) return std::nullopt;
  if (a.is_zero()) return IntPoly{MultiPoly{a.poly.vars, {}}};
  if (b.is_constant()) {
    const BigInt& c = b.terms().begin()->second;
    if (mpz_cmp_ui(c.get(), 1) == 0) return a;
    // The division runs in a copy, so a failure part way leaves a untouched. For 6x + 4 over 4,
    // the 4 divides but the 6 does not, and the partly divided copy is dropped.
    IntPoly out = a;
    for (auto& [e, x] : out.poly.terms) {
      if (!mpz_divisible_p(x.get(), c.get())) return std::nullopt;
      mpz_divexact(x.get(), x.get(), c.get());
    }
    return out;
  }
  if (a.n() == 0 || budget::parked_stop()) return std::nullopt;
  auto q = MultiPoly::exact_div_stoppable(a.poly, b.poly);
  // The outer level is empty when the division failed or was stopped, the inner one when b does
  // not divide a. Both become nothing, so only the trip slot tells a caller that a stop was the
  // cause.
  if (!q || !*q) return std::nullopt;
  return wrap(std::move(**q));
}

std::vector<IntPoly> IntPoly::factor(const IntPoly& a) {
  auto f = factor_stoppable(a);
  return f ? std::move(*f) : std::vector<IntPoly>{primitive_part(a)};
}

std::expected<std::vector<IntPoly>, FactorError> IntPoly::factor_stoppable(const IntPoly& a) {
  if (a.is_constant() || a.n() == 0) return std::vector<IntPoly>{};
  if (budget::parked_stop()) return std::unexpected(FactorError::Stopped);
  auto f = a.poly.factor_z();
  // Only a stop is passed on as an error. Another failure falls back to the primitive part, which
  // vanishes at the same points as a.
  if (!f && f.error() == FactorError::Stopped) return std::unexpected(f.error());
  if (!f) return std::vector<IntPoly>{primitive_part(a)};
  std::vector<IntPoly> out;
  for (auto& [base, mult] : f->factor_list) {
    // Normalising before the comparison makes factors that differ by sign or content equal: x - 1
    // and 1 - x both become x - 1 and are kept once.
    IntPoly p = primitive_part(wrap(std::move(base)));
    if (p.is_constant()) continue;
    bool seen = false;
    for (const IntPoly& q : out) seen = seen || q == p;
    if (!seen) out.push_back(std::move(p));
  }
  // A non-constant input never yields an empty list, which would read as having no factors.
  if (out.empty()) out.push_back(primitive_part(a));
  return out;
}

BigRat IntPoly::eval_at(const IntPoly& a, const std::vector<BigRat>& point) {
  BigRat sum(BigInt(0), BigInt(1));
  for (const auto& [e, c] : a.terms()) {
    BigRat v(c, BigInt(1));
    bool zero = false;
    for (std::size_t i = 0; i < e.size() && !zero; ++i) {
      if (e[i] == 0) continue;
      // The exponent is positive here, so a zero or missing coordinate makes the whole term zero.
      // For 3·x0^2·x1, the point (2, 5) gives 3·2·2·5 = 60, while (2) alone gives 0.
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

// The first differing term decides: x + 1 sorts before x because its first key is the empty
// vector. Comparing n last keeps equal terms over different slot counts distinct, so the order
// agrees with == and suits a std::set.
bool operator<(const IntPoly& a, const IntPoly& b) {
  const TermStore &ta = a.terms(), &tb = b.terms();
  auto x = ta.begin(), y = tb.begin();
  for (; x != ta.end() && y != tb.end(); ++x, ++y) {
    if (x->first != y->first) return x->first < y->first;
    if (x->second != y->second) return x->second < y->second;
  }
  if (x == ta.end() && y != tb.end()) return true;
  if (x != ta.end()) return false;
  return a.n() < b.n();
}

// ---- ParamCoeff ------------------------------------------------------------------

}  // namespace vantorel::parametric

// An explicit instantiation has to stand in a namespace that encloses the template, so the
// parametric namespace is closed around it.
template struct vantorel::quotient::Fraction<vantorel::parametric::IntPolyQuotientRing,
                                             vantorel::parametric::ParamCoeff>;

namespace vantorel::parametric {

quotient::Result<IntPolyQuotientRing> IntPolyQuotientRing::reduce(IntPoly n, IntPoly d) {
  if (n.is_zero()) return quotient::Parts<IntPoly>{std::move(n), one_like(d)};
  (void)quotient::cancel_gcd<IntPolyQuotientRing>(n, d);
  // For 6/(-4) the gcd of the constants is 2, leaving 3/(-2), and the sign rule then gives -3/2.
  // The result of the cancelling step can be ignored because this ring reports no errors.
  quotient::normalise_sign<IntPolyQuotientRing>(n, d);
  return quotient::Parts<IntPoly>{std::move(n), std::move(d)};
}

// No gcd or sign step runs here, so q must already be in lowest terms with a positive denominator.
ParamCoeff ParamCoeff::from_rational(const BigRat& q, std::size_t n) {
  return ParamCoeff{IntPoly::constant(q.num(), n), IntPoly::constant(q.den(), n)};
}

ParamCoeff ParamCoeff::one(std::size_t n) { return ParamCoeff{IntPoly::constant(BigInt(1), n), IntPoly::constant(BigInt(1), n)}; }

ParamCoeff ParamCoeff::zero(std::size_t n) { return ParamCoeff{IntPoly::constant(BigInt(0), n), IntPoly::constant(BigInt(1), n)}; }

ParamCoeff ParamCoeff::from_intpoly(IntPoly p) {
  // The slot count is read before p is moved from.
  const std::size_t n = p.n();
  return ParamCoeff{std::move(p), IntPoly::constant(BigInt(1), n)};
}

ParamCoeff ParamCoeff::from_parts(IntPoly numer, IntPoly denom) {
  quotient::normalise_sign<IntPolyQuotientRing>(numer, denom);
  return ParamCoeff{std::move(numer), std::move(denom)};
}

std::optional<BigRat> ParamCoeff::eval_at(const ParamCoeff& x, const std::vector<BigRat>& point) {
  const BigRat d = IntPoly::eval_at(x.denom, point);
  if (d.sign() == 0) return std::nullopt;
  return IntPoly::eval_at(x.numer, point) / d;
}

}  // namespace vantorel::parametric
