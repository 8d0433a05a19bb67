// RationalFunction: reduction, arithmetic, powers and text forms.
#include "core/poly/rational_function.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/budget/budget.hpp"
#include "core/flint/poly.hpp"
#include "core/poly/terms.hpp"
#include "core/poly/walk.hpp"
#include "core/poly/wide_exponents.hpp"

namespace vantorel {

namespace {

using Kind = PolyConversionError::Kind;

void divide_coefficients(MultiPoly& p, const BigInt& g) {
  for (auto& [key, c] : p.terms) mpz_divexact(c.get(), c.get(), g.get());
}

bool is_constant_one(const MultiPoly& p) {
  return p.terms.size() == 1 && p.terms.begin()->first.empty() && mpz_cmp_ui(p.terms.begin()->second.get(), 1) == 0;
}

// Divides out the gcd through the dense univariate form in the first
// variable, when both polynomials have one.
void univariate_reduce(MultiPoly& n, MultiPoly& d) {
  auto fn = n.to_fmpz_poly();
  auto fd = d.to_fmpz_poly();
  if (!fn || !fd) return;
  const FmpzPoly h = FmpzPoly::gcd(*fn, *fd);
  if (h.degree() <= 0) return;
  n = MultiPoly::from_fmpz_poly(FmpzPoly::div(*fn, h), n.vars);
  d = MultiPoly::from_fmpz_poly(FmpzPoly::div(*fd, h), d.vars);
}

// A single constant term +1 or -1.
bool is_unit(const MultiPoly& p) {
  return p.terms.size() == 1 && p.terms.begin()->first.empty() && mpz_cmpabs_ui(p.terms.begin()->second.get(), 1) == 0;
}

std::optional<PolyConversionError> refuse_power(const MultiPoly& p, std::uint64_t n) {
  if (is_unit(p) || p.is_zero()) return std::nullopt;
  if (n > std::numeric_limits<std::uint32_t>::max()) return PolyConversionError(Kind::ExponentOverflow);
  return poly::detail::refuse_large_power(p.terms, static_cast<std::uint32_t>(n));
}

// Past this many terms in numerator and denominator together FLINT's gcd
// may run for seconds, which nothing can interrupt in place: it runs in a
// child process that a budget stop or a cancellation ends.
constexpr std::size_t kStoppableGcdTerms = 4000;
// So does a gcd of few terms but high degree, which FLINT may expand densely
// (x^(2^24) − 1 and x − 1 took most of a second).
constexpr std::uint64_t kStoppableGcdDegree = std::uint64_t{1} << 16;

std::uint64_t largest_exponent(const MultiPoly& p) {
  std::uint64_t m = 0;
  for (std::uint64_t e : p.terms.slot_maxima()) m = std::max(m, e);
  return m;
}

// The gcd of numerator and denominator, none where FLINT has no answer; a
// stop is parked in the budget's trip slot and answers the conversion error
// stopped().
std::expected<std::optional<MultiPoly>, PolyConversionError> dense_reducing_gcd(const MultiPoly& n,
                                                                                 const MultiPoly& d) {
  if (budget::parked_stop()) return std::unexpected(PolyConversionError::unsupported_function("(stopped by the budget)"));
  if (n.terms.size() + d.terms.size() <= kStoppableGcdTerms && largest_exponent(n) <= kStoppableGcdDegree &&
      largest_exponent(d) <= kStoppableGcdDegree)
    return MultiPoly::gcd(n, d);
  auto g = MultiPoly::gcd_stoppable(n, d);
  if (g) return std::optional<MultiPoly>(std::move(*g));
  if (g.error() == FactorError::Stopped) return std::unexpected(PolyConversionError::unsupported_function("(stopped by the budget)"));
  return std::optional<MultiPoly>();
}

// Past the dense limit FLINT is not asked directly (it would give no answer,
// and the pair would stand unreduced): the gcd is taken on the coarsest
// exponent lattice, or refused with its reason.
std::expected<std::optional<MultiPoly>, PolyConversionError> reducing_gcd(const MultiPoly& n, const MultiPoly& d) {
  if (n.vars == d.vars && !n.is_zero() && !d.is_zero() && (!n.fits_dense_limits() || !d.fits_dense_limits())) {
    if (budget::parked_stop())
      return std::unexpected(PolyConversionError::unsupported_function("(stopped by the budget)"));
    return poly::wide_gcd(n, d, &dense_reducing_gcd);
  }
  return dense_reducing_gcd(n, d);
}

}  // namespace

template struct quotient::Fraction<MultiPolyQuotientRing, RationalFunction>;

std::optional<MultiPoly> MultiPolyQuotientRing::exact_div(const MultiPoly& a, const MultiPoly& b) {
  if (a.fits_dense_limits() && b.fits_dense_limits()) return MultiPoly::exact_div(a, b);
  return poly::wide_exact_div(a, b);
}

bool MultiPolyQuotientRing::is_one(const MultiPoly& p) { return is_constant_one(p); }

std::expected<std::optional<MultiPoly>, PolyConversionError> MultiPolyQuotientRing::gcd(const MultiPoly& a,
                                                                                       const MultiPoly& b) {
  return reducing_gcd(a, b);
}

quotient::Result<MultiPolyQuotientRing> MultiPolyQuotientRing::reduce(MultiPoly numer, MultiPoly denom) {
  if (denom.is_zero()) return std::unexpected(zero_divisor());
  if (numer.is_zero()) return quotient::Parts<MultiPoly>{std::move(numer), one_like(denom)};
  // Integer contents.
  BigInt g;
  mpz_gcd(g.get(), numer.integer_content().get(), denom.integer_content().get());
  if (mpz_cmp_ui(g.get(), 1) > 0) {
    divide_coefficients(numer, g);
    divide_coefficients(denom, g);
  }
  // Polynomial gcd. When FLINT answers 1 the pair is already coprime; the
  // dense univariate gcd runs only where FLINT gave no answer.
  auto coprime = quotient::cancel_gcd<MultiPolyQuotientRing>(numer, denom);
  if (!coprime) return std::unexpected(std::move(coprime.error()));
  if (!*coprime) univariate_reduce(numer, denom);
  quotient::normalise_sign<MultiPolyQuotientRing>(numer, denom);
  return quotient::Parts<MultiPoly>{std::move(numer), std::move(denom)};
}

RationalFunction::Result RationalFunction::from_symbolic(ExprId numer, ExprId denom, const IdList& vars,
                                                         const ExprPool& pool) {
  auto n = MultiPoly::from_symbolic(pool, numer, vars);
  if (!n) return std::unexpected(n.error());
  auto d = MultiPoly::from_symbolic(pool, denom, vars);
  if (!d) return std::unexpected(d.error());
  return make(std::move(*n), std::move(*d));
}

RationalFunction RationalFunction::from_integer(std::int64_t n, const IdList& vars) {
  return RationalFunction{MultiPoly::constant_like(vars, n), MultiPoly::constant_like(vars, 1)};
}

namespace {

// p^e by squaring, each product checked for 32-bit exponents. Nothing in a
// product looks at the budget, so a stop is looked for before each one: the
// chain of a large power runs for seconds.
std::expected<MultiPoly, PolyConversionError> power(MultiPoly base, std::uint64_t e) {
  const auto stopped = [] { return PolyConversionError::unsupported_function("(stopped by the budget)"); };
  MultiPoly result = MultiPoly::constant_like(base.vars, 1);
  for (std::uint64_t k = e;;) {
    if (k & 1) {
      if (budget::parked_stop()) return std::unexpected(stopped());
      auto next = MultiPoly::stoppable_mul(result, base);
      if (!next) return next;
      result = std::move(*next);
    }
    k >>= 1;
    if (k == 0) return result;
    if (budget::parked_stop()) return std::unexpected(stopped());
    auto sq = MultiPoly::stoppable_mul(base, base);
    if (!sq) return sq;
    base = std::move(*sq);
  }
}

}  // namespace

RationalFunction::Result RationalFunction::pow(RationalFunction r, std::int64_t n, const IdList& vars) {
  if (n == 0) return from_integer(1, vars);
  if (n < 0) {
    auto i = inv(r);
    if (!i) return i;
    r = std::move(*i);
  }
  const std::uint64_t e = n < 0 ? ~static_cast<std::uint64_t>(n) + 1 : static_cast<std::uint64_t>(n);
  // The first power expands nothing: a size estimate would refuse 1/p for a
  // sparse p of high degree as a power too large to expand.
  if (e == 1) return r;
  if (auto refused = refuse_power(r.numer, e)) return std::unexpected(*refused);
  if (auto refused = refuse_power(r.denom, e)) return std::unexpected(*refused);
  // Powers of coprime polynomials are coprime, and a denominator with a
  // positive leading coefficient keeps it: no gcd is needed.
  auto num = power(std::move(r.numer), e);
  if (!num) return std::unexpected(num.error());
  auto den = power(std::move(r.denom), e);
  if (!den) return std::unexpected(den.error());
  return RationalFunction{std::move(*num), std::move(*den)};
}

namespace {

template <class Text>
std::string render(const RationalFunction& r, Text&& text) {
  if (is_constant_one(r.denom)) return text(r.numer);
  return fmt::format("({}) / ({})", text(r.numer), text(r.denom));
}

}  // namespace

std::string RationalFunction::to_string() const {
  return render(*this, [](const MultiPoly& p) { return p.to_string(); });
}

std::string RationalFunction::to_string_in_pool(const ExprPool& pool) const {
  return render(*this, [&](const MultiPoly& p) { return p.to_string_in_pool(pool); });
}

}  // namespace vantorel
