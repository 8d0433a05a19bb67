#pragma once
// A rational square matrix A as B/d with B integral and d > 0, for exact
// Krylov work and polynomial evaluation in integers (FLINT) instead of
// rationals: no canonicalising gcd per operation, no allocation for small
// entries.
#include <cstddef>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/flint/integer.hpp"
#include "core/flint/poly.hpp"
#include "core/matrix/linear_algebra.hpp"

namespace vantorel::linear_algebra {

using IntegerColumn = std::vector<flint::Fmpz>;

class IntegralForm {
 public:
  explicit IntegralForm(const RationalRows& a);
  std::size_t size() const { return n_; }

  // The Krylov chain v, A·v, …, A^(length−1)·v: column k is the integer
  // vector e·d^k·A^k·v (e clears v's denominators), a positive multiple of
  // A^k·v, and dens[k] = e·d^k turns it back. A budget stop between steps
  // leaves the later columns and dens zero, with the stop parked
  // (budget::trip_slot()); callers check it before reading them.
  void chain(const std::vector<BigRat>& v, std::size_t length, std::vector<IntegerColumn>& columns,
             std::vector<flint::Fmpz>& dens) const;
  // Whether some unit vector's Krylov space is all of ℚⁿ, so that the
  // minimal polynomial is the characteristic one; false on a budget stop,
  // which is parked.
  bool cyclic() const;
  // Whether g(A) = 0 for a non-zero integer polynomial g.
  bool annihilated_by(const fmpz_poly_struct* g) const;

 private:
  // Whether d^(deg g)·g(A)·e_col = 0; scale[k] = d^(deg g − k).
  bool column_vanishes(const fmpz_poly_struct* g, const std::vector<flint::Fmpz>& scale, std::size_t col) const;
  void apply(const IntegerColumn& w, IntegerColumn& out) const;  // out = B·w

  std::size_t n_;
  std::vector<flint::Fmpz> b_;  // row-major
  flint::Fmpz d_{1};
};

// Whether the columns of both lists together are linearly independent in ℚⁿ.
bool columns_independent(const std::vector<IntegerColumn>& first, const std::vector<IntegerColumn>& second,
                         std::size_t n);

// A column back as rationals: w / den, canonical.
std::vector<BigRat> rational_column(const IntegerColumn& w, const flint::Fmpz& den);

}  // namespace vantorel::linear_algebra
