#pragma once
// Places with their residues, as the tables of the algebraic-integration
// suites write them.
#include <utility>

#include "core/integrate/algebraic/curve.hpp"

namespace vantorel::testing {

// The unramified place (x, y) with residue r.
inline residues::PlaceResidue finite(BigRat x, BigRat y, BigRat r) {
  return {std::move(y), std::move(x), std::move(r), 0, 1, false};
}
// The place over x = ∞ on the + branch, ramified of index 2, with residue r.
inline residues::PlaceResidue at_inf(BigRat r) { return {BigRat(), BigRat(), std::move(r), 0, 2, true}; }

}  // namespace vantorel::testing
