/*
 * Wraps FLINT's integer polynomials: printing, derivative, factorisation, coefficient access, gcd
 * and quotient. The operations leave their operands alone and build the result in a fresh object.
 * Zero polynomials are caught here before printing, factoring or dividing by them.
 */
#include "core/flint/poly.hpp"

#include <flint/fmpz_poly_factor.h>

#include <limits>

#include "core/common/panic.hpp"

namespace vantorel {

// Appends to out, so text already there stays.
void FmpzPoly::to_pretty_string(std::string& out) const {
  if (is_zero()) {
    out += "0";
    return;
  }
  char* text = fmpz_poly_get_str_pretty(p_, "x");
  if (text == nullptr) {
    out += "0";
    return;
  }
  out += text;
  // FLINT allocated the string, so its own allocator must release it.
  flint_free(text);
}

std::string FmpzPoly::to_pretty_string() const {
  std::string out;
  to_pretty_string(out);
  return out;
}

FmpzPoly FmpzPoly::derivative() const {
  FmpzPoly out;
  fmpz_poly_derivative(out.p_, p_);
  return out;
}

std::optional<FmpzPoly::Factors> FmpzPoly::factor() const {
  if (is_zero()) return std::nullopt;
  // Owns the FLINT factor structure so that it is cleared on every path.
  struct Holder {
    fmpz_poly_factor_t f;
    Holder() { fmpz_poly_factor_init(f); }
    ~Holder() { fmpz_poly_factor_clear(f); }
  } fac;
  fmpz_poly_factor(fac.f, p_);
  Factors out;
  // The constant holds the signed content: −2x² + 2 gives −2 with the factors x − 1 and x + 1.
  fmpz_poly_factor_get_fmpz(out.constant.get(), fac.f);
  out.factors.reserve(static_cast<std::size_t>(fac.f->num));
  for (slong i = 0; i < fac.f->num; ++i) {
    FmpzPoly factor;
    fmpz_poly_factor_get_fmpz_poly(factor.p_, fac.f, i);
    const slong e = fac.f->exp[i];
    // A multiplicity never exceeds the degree, which the callers keep far
    // below 2^32; anything else is a broken FLINT answer.
    if (e < 0 || static_cast<std::uint64_t>(e) > std::numeric_limits<std::uint32_t>::max())
      panic("fmpz_poly_factor returned a multiplicity outside 32 bits");
    out.factors.emplace_back(std::move(factor), static_cast<std::uint32_t>(e));
  }
  return out;
}

flint::Fmpz FmpzPoly::coeff(std::uint64_t i) const {
  flint::Fmpz out;
  // Comparing as unsigned before narrowing keeps a huge index from turning into a negative slong.
  if (i < static_cast<std::uint64_t>(length())) fmpz_poly_get_coeff_fmpz(out.get(), p_, static_cast<slong>(i));
  return out;
}

FmpzPoly FmpzPoly::from_integers(std::span<const BigInt> coefficients) {
  FmpzPoly out;
  // Reserves room once, so the loop need not reallocate.
  fmpz_poly_fit_length(out.p_, static_cast<slong>(coefficients.size()));
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    flint::Fmpz c = flint::fmpz_from_integer(coefficients[i]);
    fmpz_poly_set_coeff_fmpz(out.p_, static_cast<slong>(i), c.get());
  }
  return out;
}

// The content counts too: 4x and 6x give 2x.
FmpzPoly FmpzPoly::gcd(const FmpzPoly& a, const FmpzPoly& b) {
  FmpzPoly out;
  fmpz_poly_gcd(out.p_, a.p_, b.p_);
  return out;
}

FmpzPoly FmpzPoly::div(const FmpzPoly& a, const FmpzPoly& b) {
  if (b.is_zero()) panic(panic_text::kDivisionByZero);
  FmpzPoly out;
  // The remainder is dropped: x² + 1 by x + 1 gives x − 1.
  fmpz_poly_div(out.p_, a.p_, b.p_);
  return out;
}

}  // namespace vantorel
