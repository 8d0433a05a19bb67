#pragma once
// Integer polynomials in x (ZxPoly) and in y over Z[x] (ZxyPoly), on which
// every gcd of the rational-function tower is taken.
//
// Both are dense and trimmed (zero is empty). The gcds follow the primitive
// subresultant sequence. With the work guard not armed they go straight to
// FLINT's gcds, whose answers coincide with the sequence's up to the sign of
// the bivariate gcd (a unit for every caller); armed, they run the sequence
// step by step so that each entry, iteration and pseudo-remainder step is
// probed with the sizes of its operands.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/flint/poly.hpp"

namespace vantorel {

struct ZxPoly {
  FmpzPoly f;  // FLINT keeps it trimmed

  static ZxPoly from_integers(std::span<const BigInt> coefficients);
  static ZxPoly constant(const BigInt& c);
  std::vector<BigInt> integers() const;
  bool is_zero() const { return f.is_zero(); }
  // −1 for zero.
  std::int64_t degree() const { return f.degree(); }
  std::int64_t length() const { return f.length(); }
  BigInt coeff(std::int64_t i) const;
  BigInt leading() const;  // 0 for zero
  // Sum over the coefficients of (significant bits + 1); see the guard.
  std::uint64_t size() const;
  friend bool operator==(const ZxPoly& a, const ZxPoly& b) { return a.f == b.f; }

  static ZxPoly mul(const ZxPoly& a, const ZxPoly& b);
  static ZxPoly sub(const ZxPoly& a, const ZxPoly& b);
  static ZxPoly scale(const ZxPoly& a, const BigInt& c);
  // None when c = 0 or c does not divide every coefficient.
  static std::optional<ZxPoly> exact_div_scalar(const ZxPoly& a, const BigInt& c);
  // a over its content carrying the sign of the leading coefficient.
  static ZxPoly primitive_part(const ZxPoly& a);
  // The quotient when b divides a in Z[x]; none otherwise (b = 0 included).
  static std::optional<ZxPoly> exact_div(const ZxPoly& a, const ZxPoly& b);
  // p^e; armed, a probe before every multiplication, and a trip returns the
  // partial power.
  static ZxPoly pow(const ZxPoly& p, std::uint64_t e);
  // The gcd with a positive leading coefficient (zero for two zeros).
  static ZxPoly gcd(const ZxPoly& a, const ZxPoly& b);
};

struct ZxyPoly {
  std::vector<ZxPoly> rows;  // row j: the coefficient of y^j

  static ZxyPoly one();
  bool is_zero() const { return rows.empty(); }
  // −1 for zero (rows are kept trimmed by every operation).
  std::int64_t degree() const { return static_cast<std::int64_t>(rows.size()) - 1; }
  std::uint64_t size() const;
  friend bool operator==(const ZxyPoly& a, const ZxyPoly& b) { return a.rows == b.rows; }

  static void trim(ZxyPoly& a);
  // Every row times c; the caller trims.
  static ZxyPoly scale(const ZxyPoly& a, const ZxPoly& c);
  // The gcd of the rows with a positive leading coefficient; zero for zero.
  static ZxPoly content(const ZxyPoly& a);
  static std::optional<ZxyPoly> exact_div_rows(const ZxyPoly& a, const ZxPoly& c);
  static ZxyPoly primitive_part(const ZxyPoly& a);
  // The quotient when b divides a in Z[x][y]; none otherwise.
  static std::optional<ZxyPoly> exact_div(const ZxyPoly& a, const ZxyPoly& b);
  // A gcd in Z[x][y]: the gcd of the contents times the primitive gcd. A zero
  // operand gives the other one unchanged.
  static ZxyPoly gcd(const ZxyPoly& a, const ZxyPoly& b);
};

}  // namespace vantorel
