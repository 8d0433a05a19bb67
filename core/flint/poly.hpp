#pragma once
// FmpzPoly: the owning wrapper of one FLINT fmpz_poly (dense, coefficients
// ascending, kept normalised by FLINT: the zero polynomial has length 0 and
// degree -1), with the few operations other modules call directly.
#include <flint/fmpz_poly.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/flint/integer.hpp"

namespace vantorel {

class FmpzPoly {
 public:
  FmpzPoly() noexcept { fmpz_poly_init(p_); }
  FmpzPoly(const FmpzPoly& o) { fmpz_poly_init(p_); fmpz_poly_set(p_, o.p_); }
  FmpzPoly(FmpzPoly&& o) noexcept { fmpz_poly_init(p_); fmpz_poly_swap(p_, o.p_); }
  FmpzPoly& operator=(const FmpzPoly& o) { fmpz_poly_set(p_, o.p_); return *this; }
  FmpzPoly& operator=(FmpzPoly&& o) noexcept { fmpz_poly_swap(p_, o.p_); return *this; }
  ~FmpzPoly() { fmpz_poly_clear(p_); }

  fmpz_poly_struct* get() noexcept { return p_; }
  const fmpz_poly_struct* get() const noexcept { return p_; }

  std::int64_t length() const noexcept { return fmpz_poly_length(p_); }
  std::int64_t degree() const noexcept { return fmpz_poly_degree(p_); }
  bool is_zero() const noexcept { return fmpz_poly_is_zero(p_); }
  friend bool operator==(const FmpzPoly& a, const FmpzPoly& b) noexcept {
    return fmpz_poly_equal(a.p_, b.p_);
  }

  // Appends FLINT's pretty form in the variable "x" ("0" for zero).
  void to_pretty_string(std::string& out) const;
  std::string to_pretty_string() const;

  FmpzPoly derivative() const;

  // fmpz_poly_factor's answer: the constant (content with the sign of the
  // leading coefficient) and the primitive irreducible factors with positive
  // leading coefficients and their multiplicities, in FLINT's order.
  struct Factors {
    flint::Fmpz constant;
    std::vector<std::pair<FmpzPoly, std::uint32_t>> factors;
  };
  // Absent for the zero polynomial.
  std::optional<Factors> factor() const;

  // The coefficient of x^i (0 beyond the length).
  flint::Fmpz coeff(std::uint64_t i) const;
  // Coefficients given constant term first.
  static FmpzPoly from_integers(std::span<const BigInt> coefficients);

  static FmpzPoly gcd(const FmpzPoly& a, const FmpzPoly& b);
  // Quotient of the division over Z (fmpz_poly_div). A zero divisor stops
  // the call with the panic "division by zero" instead of reaching FLINT,
  // which would abort the process.
  static FmpzPoly div(const FmpzPoly& a, const FmpzPoly& b);

 private:
  fmpz_poly_t p_;
};

}  // namespace vantorel
