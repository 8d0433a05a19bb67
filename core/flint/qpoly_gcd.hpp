#pragma once
// The monic gcd over Q with a stop test between its pieces. FLINT's
// fmpq_poly_gcd is one call that cannot be interrupted: on a degree-2,400
// product of powers of linear factors it runs for seconds. Large inputs are
// therefore solved prime by prime (a caller's stop test between primes), and
// the candidate is proved before it is returned; small ones go to FLINT at
// once, where the call is shorter than the bookkeeping.
#include <optional>

#include "core/flint/qpoly.hpp"

namespace vantorel::flint {

// The monic gcd of a and b (gcd(0, 0) = 0, gcd(a, 0) = monic(a)), exactly
// fmpq_poly_gcd's answer; nothing when keep_going, called between primes,
// returns false.
std::optional<FmpqPoly> gcd_checked(const FmpqPoly& a, const FmpqPoly& b, bool (*keep_going)());

// The same, always prime by prime (whatever the size): what the tests of
// the modular route call on small inputs.
std::optional<FmpqPoly> gcd_modular(const FmpqPoly& a, const FmpqPoly& b, bool (*keep_going)());

}  // namespace vantorel::flint
