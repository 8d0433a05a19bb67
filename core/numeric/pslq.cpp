#include "core/numeric/pslq.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vantorel {

std::string PslqError::message() const {
  struct Text {
    std::string operator()(const LatticeError& e) const { return e.message(); }
    std::string operator()(const TooFewConstants&) const {
      return "guess_integer_relation needs at least two floating scalars";
    }
    std::string operator()(const Vanished&) const { return "scaled magnitudes vanished (check precision or literals)"; }
    std::string operator()(const PrecisionTooLow& e) const {
      return fmt::format("precision_bits ({}); require ≥64 MPFR bits", e.bits);
    }
    std::string operator()(const CoefficientTooLarge&) const {
      return "the relation found has a coefficient beyond the signed 64-bit range";
    }
  };
  return std::visit(Text{}, v_);
}

namespace pslq {
namespace {

// |c| > bound for a 128-bit bound.
bool exceeds(const BigInt& c, unsigned __int128 bound) {
  BigInt b = BigInt::from_u64(static_cast<std::uint64_t>(bound >> 64));
  mpz_mul_2exp(b.get(), b.get(), 64);
  mpz_add(b.get(), b.get(), BigInt::from_u64(static_cast<std::uint64_t>(bound)).get());
  return mpz_cmpabs(c.get(), b.get()) > 0;
}

// |Σ a_i·c_i| / Σ |a_i·c_i| over the constants as given, every product
// exact and the sums rounded at 64 bits beyond the widest product; +∞ when
// the terms are all zero or a constant is not a number.
BigFloat relative_residual(std::span<const BigFloat> constants, const lll::Row& row) {
  mpfr_prec_t prec = 64;
  for (std::size_t i = 0; i < constants.size(); ++i)
    prec = std::max<mpfr_prec_t>(prec, constants[i].prec() + static_cast<mpfr_prec_t>(mpz_sizeinbase(row[i].get(), 2)));
  prec += 64;
  BigFloat sum(static_cast<std::uint32_t>(prec)), size(static_cast<std::uint32_t>(prec)),
      term(static_cast<std::uint32_t>(prec));
  mpfr_set_zero(sum.get(), 1);
  mpfr_set_zero(size.get(), 1);
  for (std::size_t i = 0; i < constants.size(); ++i) {
    mpfr_mul_z(term.get(), constants[i].get(), row[i].get(), MPFR_RNDN);
    mpfr_add(sum.get(), sum.get(), term.get(), MPFR_RNDN);
    mpfr_abs(term.get(), term.get(), MPFR_RNDN);
    mpfr_add(size.get(), size.get(), term.get(), MPFR_RNDU);
  }
  BigFloat out(static_cast<std::uint32_t>(prec));
  if (!mpfr_number_p(sum.get()) || !mpfr_number_p(size.get()) || mpfr_zero_p(size.get())) {
    mpfr_set_inf(out.get(), 1);
    return out;
  }
  mpfr_abs(sum.get(), sum.get(), MPFR_RNDU);
  mpfr_div(out.get(), sum.get(), size.get(), MPFR_RNDU);
  return out;
}

}  // namespace

std::expected<std::optional<std::vector<BigInt>>, PslqError> guess_integer_relation(
    std::span<const BigFloat> constants, std::uint32_t precision_bits,
    std::optional<unsigned __int128> max_abs_coeff) {
  const std::size_t n = constants.size();
  if (n < 2) return std::unexpected(PslqError(PslqError::TooFewConstants{}));
  if (precision_bits < 64) return std::unexpected(PslqError(PslqError::PrecisionTooLow{precision_bits}));
  // No more bits than the least precise constant carries: beyond them the
  // lattice would find relations among the rounding errors (three doubles
  // near log 2, log 3, log 6 satisfy exact relations with 8-digit
  // coefficients).
  std::uint32_t p = std::min(precision_bits, kMaxPrecision);
  for (const BigFloat& c : constants) p = std::min(p, c.prec());
  std::vector<BigFloat> x;
  x.reserve(n);
  for (const BigFloat& c : constants) {
    x.emplace_back(p);
    mpfr_set(x.back().get(), c.get(), MPFR_RNDN);
  }
  BigFloat largest(p);
  mpfr_set_zero(largest.get(), 1);
  for (const BigFloat& v : x) {
    if (v.is_nan()) continue;
    if (mpfr_cmpabs(v.get(), largest.get()) > 0) mpfr_abs(largest.get(), v.get(), MPFR_RNDN);
  }
  if (largest.is_zero()) return std::unexpected(PslqError(PslqError::Vanished{}));
  for (BigFloat& v : x) mpfr_div(v.get(), v.get(), largest.get(), MPFR_RNDN);

  const std::uint32_t s = std::min<std::uint32_t>(3 * p / 4, kMaxScaleBits);
  lll::Basis rows(n, lll::Row(n + 1));
  BigFloat scaled(p);
  for (std::size_t k = 0; k < n; ++k) {
    rows[k][k] = BigInt(1);
    mpfr_mul_2ui(scaled.get(), x[k].get(), s, MPFR_RNDN);
    if (!mpfr_number_p(scaled.get())) return std::unexpected(PslqError(PslqError::Vanished{}));
    mpfr_get_z(rows[k][n].get(), scaled.get(), MPFR_RNDN);
  }
  auto reduced = lll::lll_reduce_default(rows);
  if (!reduced) return std::unexpected(PslqError(reduced.error()));

  // Tolerance n·2^-e with e = max(floor(0.75 p), 1).
  BigFloat tolerance(p);
  mpfr_set_ui(tolerance.get(), n, MPFR_RNDN);
  mpfr_div_2ui(tolerance.get(), tolerance.get(), std::max<std::uint32_t>(3 * p / 4, 1), MPFR_RNDN);

  // The relation is the candidate of least residual (constants scaled by
  // the largest) among those that also pass on the constants as given, at a
  // precision that holds every product a_i·x_i exactly, with their residual
  // relative to the size
  // Σ|a_i·x_i| of its terms: each x_i is known only to its relative
  // precision, so a relation is a cancellation among terms, and a term that
  // is merely small next to the largest constant (1e20 beside √2) proves
  // nothing about that constant.
  std::optional<std::size_t> best;
  BigFloat best_residual(p), residual(p), term(p), coeff(p);
  for (std::size_t r = 0; r < reduced->size(); ++r) {
    const lll::Row& row = (*reduced)[r];
    if (std::all_of(row.begin(), row.begin() + static_cast<long>(n), [](const BigInt& c) { return c.is_zero(); }))
      continue;
    if (max_abs_coeff &&
        std::any_of(row.begin(), row.begin() + static_cast<long>(n), [&](const BigInt& c) { return exceeds(c, *max_abs_coeff); }))
      continue;
    if (mpfr_greater_p(relative_residual(constants, row).get(), tolerance.get())) continue;
    mpfr_set_zero(residual.get(), 1);
    for (std::size_t i = 0; i < n; ++i) {
      mpfr_set_z(coeff.get(), row[i].get(), MPFR_RNDN);
      mpfr_mul(term.get(), coeff.get(), x[i].get(), MPFR_RNDN);
      mpfr_add(residual.get(), residual.get(), term.get(), MPFR_RNDN);
    }
    mpfr_abs(residual.get(), residual.get(), MPFR_RNDN);
    if (!best || mpfr_less_p(residual.get(), best_residual.get())) {
      best = r;
      mpfr_set(best_residual.get(), residual.get(), MPFR_RNDN);
    }
  }
  if (!best || mpfr_greater_p(best_residual.get(), tolerance.get())) return std::optional<std::vector<BigInt>>();
  const lll::Row& row = (*reduced)[*best];
  // Unrelated constants known to s bits have about 2^((n-1)·b - s) chance
  // of a spurious relation with coefficients below 2^b inside the
  // tolerance; a relation is believed only when that chance is below
  // 2^-kCertifyMarginBits.
  std::size_t b = 0;
  for (std::size_t i = 0; i < n; ++i) b = std::max(b, mpz_sizeinbase(row[i].get(), 2));
  if (static_cast<std::uint64_t>(n - 1) * b + kCertifyMarginBits > s) return std::optional<std::vector<BigInt>>();
  return std::optional<std::vector<BigInt>>(std::vector<BigInt>(row.begin(), row.begin() + static_cast<long>(n)));
}

}  // namespace pslq
}  // namespace vantorel
