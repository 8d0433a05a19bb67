#pragma once
// Determinants and characteristic polynomials of integer matrices by a
// multimodular loop: one word-size prime at a time, combined by the Chinese
// remainder theorem until the product of the primes exceeds twice a proved
// bound on the result. `go` is asked between primes; when it answers false
// the loop stops and the call returns false, leaving the output undefined.
// FLINT's single calls run without such points, so a large matrix under a
// time budget goes through here.
#include <flint/fmpq_mat.h>
#include <flint/fmpq_poly.h>
#include <flint/fmpz_mat.h>
#include <flint/fmpz_poly.h>

#include <cstdint>
#include <functional>

namespace vantorel::flint {

using KeepGoing = std::function<bool()>;

// Bits b with |det a| < 2^b (Hadamard's bound on the rows).
std::uint64_t det_bound_bits(const fmpz_mat_struct* a);
// Bits b with every coefficient of det(λ − a) below 2^b in absolute value.
std::uint64_t charpoly_bound_bits(const fmpz_mat_struct* a);

// A coarse count of word operations the multimodular loop needs for a
// result of `bits` bits from the n×n matrix a; below kSingleCallWork FLINT's
// own call (which costs no more) finishes well inside any budget worth
// setting, so callers keep it there.
std::uint64_t multimodular_work(const fmpz_mat_struct* a, std::uint64_t bits, int cube_factor);
inline constexpr std::uint64_t kSingleCallWork = std::uint64_t{20'000'000};

bool det_multimodular(fmpz_t out, const fmpz_mat_struct* a, const KeepGoing& go);
bool charpoly_multimodular(fmpz_poly_struct* out, const fmpz_mat_struct* a, const KeepGoing& go);

// det a and det(λ − a) by FLINT's call when the work is small, otherwise by
// the loops above.
bool det_stoppable(fmpz_t out, const fmpz_mat_struct* a, const KeepGoing& go);
bool charpoly_stoppable(fmpz_poly_struct* out, const fmpz_mat_struct* a, const KeepGoing& go);
// det(λ − a) of a rational matrix: that of its numerator D·a rescaled,
// D the common denominator.
bool rational_charpoly_stoppable(fmpq_poly_struct* out, const fmpq_mat_struct* a, const KeepGoing& go);

enum class Inverted { Done, Singular, Stopped };
// adj b and det b of an integer matrix (det first, stoppably; then the
// adjugate from b⁻¹ mod primes not dividing det, combined up to Hadamard's
// bound, which holds for every cofactor as for the determinant).
Inverted inverse_multimodular(fmpz_mat_struct* adj, fmpz_t det, const fmpz_mat_struct* b, const KeepGoing& go);
// a⁻¹ of a rational matrix into `out` (which may not alias a): FLINT's call
// when the work is small, otherwise the adjugate of the rows scaled to
// integers by the loop above.
Inverted rational_inverse_stoppable(fmpq_mat_struct* out, const fmpq_mat_struct* a, const KeepGoing& go);

}  // namespace vantorel::flint
