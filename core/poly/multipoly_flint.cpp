// MultiPoly through FLINT: gcd, exact division, factorisation and the
// univariate shortcut.
#include <functional>
#include <sstream>

#include "core/poly/multipoly.hpp"
#include "core/poly/terms.hpp"
#include "core/poly/child_terms.hpp"

namespace vantorel {

namespace {

FmpzMPolyCtxRef context_for(const IdList& vars) { return FmpzMPolyCtx::make(std::max<std::size_t>(vars.size(), 1)); }

}  // namespace

bool MultiPoly::fits_dense_limits() const {
  for (std::uint64_t e : terms.slot_maxima())
    if (e > poly::kMaxDenseDegree) return false;
  return true;
}

namespace {

TermStore held(FmpzMPoly p) { return TermStore(std::make_shared<const FmpzMPoly>(std::move(p))); }

}  // namespace

std::optional<MultiPoly> MultiPoly::gcd(const MultiPoly& a, const MultiPoly& b) {
  if (a.vars != b.vars || a.is_zero() || b.is_zero()) return std::nullopt;
  if (!a.fits_dense_limits() || !b.fits_dense_limits()) return std::nullopt;
  auto ctx = context_for(a.vars);
  std::optional<FmpzMPoly> sa, sb;
  auto g = FmpzMPoly::gcd(a.terms.in_context(ctx, sa), b.terms.in_context(ctx, sb));
  if (!g) return std::nullopt;
  // FLINT lists the greatest term first: its coefficient leads.
  if (!g->is_zero() && fmpz_sgn(g->get()->coeffs) < 0) fmpz_mpoly_neg(g->get(), g->get(), g->ctx());
  return MultiPoly{a.vars, held(std::move(*g))};
}

std::optional<MultiPoly> MultiPoly::exact_div(const MultiPoly& dividend, const MultiPoly& divisor) {
  // FLINT aborts on a zero divisor; different lists would mix exponent slots.
  if (divisor.is_zero() || dividend.vars != divisor.vars) return std::nullopt;
  if (!dividend.fits_dense_limits() || !divisor.fits_dense_limits()) return std::nullopt;
  auto ctx = context_for(dividend.vars);
  std::optional<FmpzMPoly> sa, sb;
  auto q = FmpzMPoly::divides(dividend.terms.in_context(ctx, sa), divisor.terms.in_context(ctx, sb));
  if (!q) return std::nullopt;
  return MultiPoly{dividend.vars, held(std::move(*q))};
}

std::optional<MultiPoly::FactorList> MultiPoly::factor_over_z() const {
  if (is_zero() || !fits_dense_limits()) return std::nullopt;
  auto ctx = context_for(vars);
  std::optional<FmpzMPoly> scratch;
  auto fac = terms.in_context(ctx, scratch).factor();
  if (!fac) return std::nullopt;
  FactorList out;
  out.constant = flint::integer_from_fmpz(fac->constant);
  out.factors.reserve(fac->factors.size());
  // Factors divide the polynomial: their exponents fit wherever its do.
  for (auto& [base, e] : fac->factors) out.factors.emplace_back(MultiPoly{vars, held(std::move(base))}, e);
  return out;
}

namespace {

// FLINT's multivariate factoring and gcd cannot be interrupted. Inputs of at
// most this many terms finish within about a millisecond and run in place;
// larger ones run in a child process that a budget stop or a cancellation
// ends (a fork costs about as much).
constexpr std::size_t kInPlaceTerms = 48;
// A gcd or a factorisation of few terms but high degree may be expanded
// densely and take most of a second or much longer (x^(2^24) − 1 and x − 1):
// it runs in the child as well.
constexpr std::uint64_t kInPlaceDegree = std::uint64_t{1} << 16;
// A factorisation grows much faster with the degree than a gcd: four terms
// of degree 10000 (x^10000 − 3x^5000 + 2x + 7) keep FLINT busy for about a
// minute, x^420 − 1 for most of a second, while every degree up to 64
// answers within a few milliseconds, about what the child's fork costs.
constexpr std::uint64_t kInPlaceFactorDegree = 64;

bool low_degree(const MultiPoly& p, std::uint64_t bound = kInPlaceDegree) {
  for (std::uint64_t e : p.terms.slot_maxima())
    if (e > bound) return false;
  return true;
}

using poly::child::in_child;
using poly::child::read_terms;
using poly::child::write_terms;

}  // namespace

std::expected<MultiPolyFactorization, FactorError> MultiPoly::factor_z() const {
  if (is_zero()) return std::unexpected(FactorError::ZeroPolynomial);
  // x^500000 − y^500000 has two terms and its factors take minutes.
  if (terms.size() <= kInPlaceTerms && low_degree(*this, kInPlaceFactorDegree)) {
    auto f = factor_over_z();
    if (!f) return std::unexpected(FactorError::FlintFailure);
    return MultiPolyFactorization{std::move(f->constant), std::move(f->factors)};
  }
  // "none", or "constant-in-hex factor-count (exponent terms)…".
  return in_child<MultiPolyFactorization>(
      [this] {
        auto f = factor_over_z();
        if (!f) return std::string("none");
        std::string out = f->constant.to_string(16) + ' ' + std::to_string(f->factors.size()) + ' ';
        for (const auto& [factor, e] : f->factors) {
          out += std::to_string(e) + ' ';
          write_terms(out, factor);
        }
        return out;
      },
      [this](std::istringstream& in) -> std::optional<MultiPolyFactorization> {
        std::string constant;
        std::size_t count = 0;
        if (!(in >> constant >> count)) return std::nullopt;
        auto unit = BigInt::parse(constant, 16);
        if (!unit) return std::nullopt;
        MultiPolyFactorization out{std::move(*unit), {}};
        for (std::size_t k = 0; k < count; ++k) {
          std::uint32_t e = 0;
          if (!(in >> e)) return std::nullopt;
          auto factor = read_terms(in, vars);
          if (!factor) return std::nullopt;
          out.factor_list.emplace_back(std::move(*factor), e);
        }
        return out;
      });
}

std::expected<MultiPoly, FactorError> MultiPoly::gcd_stoppable(const MultiPoly& a, const MultiPoly& b) {
  if (a.terms.size() <= kInPlaceTerms && b.terms.size() <= kInPlaceTerms && low_degree(a) && low_degree(b)) {
    auto g = gcd(a, b);
    if (!g) return std::unexpected(FactorError::FlintFailure);
    return std::move(*g);
  }
  return in_child<MultiPoly>(
      [&a, &b] {
        auto g = gcd(a, b);
        if (!g) return std::string("none");
        std::string out;
        write_terms(out, *g);
        return out;
      },
      [&a](std::istringstream& in) { return read_terms(in, a.vars); });
}

std::expected<std::optional<MultiPoly>, FactorError> MultiPoly::exact_div_stoppable(const MultiPoly& dividend,
                                                                                    const MultiPoly& divisor) {
  // A heap division costs about the divisor's terms times the quotient's;
  // operands a gcd would keep in place divide within a millisecond too.
  if (dividend.terms.size() <= kInPlaceTerms && divisor.terms.size() <= kInPlaceTerms && low_degree(dividend) &&
      low_degree(divisor))
    return exact_div(dividend, divisor);
  // "none" when the divisor does not divide (or the call is refused),
  // else the quotient's terms.
  return in_child<std::optional<MultiPoly>>(
      [&dividend, &divisor] {
        auto q = exact_div(dividend, divisor);
        if (!q) return std::string("none");
        std::string out = "q ";
        write_terms(out, *q);
        return out;
      },
      [&dividend](std::istringstream& in) -> std::optional<std::optional<MultiPoly>> {
        std::string tag;
        if (!(in >> tag)) return std::nullopt;
        using Answer = std::optional<std::optional<MultiPoly>>;
        if (tag == "none") return Answer(std::in_place);
        if (tag != "q") return std::nullopt;
        auto q = read_terms(in, dividend.vars);
        if (!q) return std::nullopt;
        return Answer(std::in_place, std::move(*q));
      });
}

bool MultiPolyFactorization::verification(const MultiPoly& p) const {
  MultiPoly product = MultiPoly::constant_from_bigint(p.vars, unit);
  for (const auto& [factor, e] : factor_list) {
    if (factor.vars != p.vars) return false;
    MultiPoly power = MultiPoly::constant_like(p.vars, 1);
    for (std::uint32_t k = 0; k < e; ++k) {
      auto next = MultiPoly::checked_mul(power, factor);
      if (!next) return false;
      power = std::move(*next);
    }
    auto next = MultiPoly::checked_mul(product, power);
    if (!next) return false;
    product = std::move(*next);
  }
  return product.terms == p.terms;
}

std::optional<FmpzPoly> MultiPoly::to_fmpz_poly() const {
  std::uint64_t degree = 0;
  for (const auto& [key, c] : terms) {
    if (key.size() > 1) return std::nullopt;
    if (!key.empty()) degree = std::max<std::uint64_t>(degree, key[0]);
  }
  // The dense form allocates degree + 1 coefficients: refuse what cannot be held.
  if (degree > poly::kMaxDenseDegree) return std::nullopt;
  FmpzPoly out;
  flint::Fmpz c;
  for (const auto& [key, coeff] : terms) {
    fmpz_set_mpz(c.get(), coeff.get());
    fmpz_poly_set_coeff_fmpz(out.get(), key.empty() ? 0 : static_cast<slong>(key[0]), c.get());
  }
  return out;
}

MultiPoly MultiPoly::from_fmpz_poly(const FmpzPoly& p, IdList vars) {
  MultiPoly out{std::move(vars), {}};
  for (slong i = 0; i < p.length(); ++i) {
    const fmpz* c = p.get()->coeffs + i;
    if (fmpz_is_zero(c)) continue;
    Exponents key;
    if (i > 0) key.push_back(static_cast<std::uint32_t>(i));
    out.terms.emplace_hint(out.terms.end(), std::move(key), flint::integer_from_fmpz(c));
  }
  return out;
}

}  // namespace vantorel
