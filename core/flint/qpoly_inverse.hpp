#pragma once
// The inverse of a modulo m in Q[x], computed prime by prime so that a
// caller's stop test runs between the pieces: FLINT's extended gcd is one
// call that cannot be interrupted, and on swollen inputs of degree ~200 it
// runs for seconds.
#include <optional>

#include "core/flint/qpoly.hpp"

namespace vantorel::flint {

enum class InverseStatus { found, not_invertible, stopped };

struct InverseResult {
  InverseStatus status;
  FmpqPoly inverse;  // t with a·t ≡ 1 (mod m), deg t < deg m, when found
};

// keep_going is called between primes; it returning false ends the search
// with `stopped`. m has degree at least 1.
InverseResult inverse_mod(const FmpqPoly& a, const FmpqPoly& m, bool (*keep_going)());

}  // namespace vantorel::flint
