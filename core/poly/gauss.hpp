#pragma once
// Exact arithmetic in the Gaussian rationals Q(i) and polynomials over
// them, for the residue of a rational function at a pole z in Q(i): the
// residue theorem of definite integration evaluates the denominator at z,
// takes the order of the pole and asks residue_at_pole.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel {

// re + im·i.
struct GaussRat {
  BigRat re, im;
  bool is_zero() const { return re.sign() == 0 && im.sign() == 0; }
  bool operator==(const GaussRat&) const = default;
};

// Coefficients lowest degree first. Normal form: at least one entry, no
// trailing zero beyond the first, so zero is [0] and has degree 0.
using GaussPoly = std::vector<GaussRat>;

namespace gauss {

GaussRat add(const GaussRat& a, const GaussRat& b);
GaussRat mul(const GaussRat& a, const GaussRat& b);
// None for b = 0.
std::optional<GaussRat> div(const GaussRat& a, const GaussRat& b);

GaussPoly normalize(GaussPoly p);
std::size_t degree(const GaussPoly& p);
GaussPoly from_qpoly(const QPoly& p);

// p(z) for a rational polynomial.
GaussRat eval_at(const QPoly& p, const GaussRat& z);
// The multiplicity of z as a root of p (0 when p(z) != 0; 1 for p = 0).
std::uint32_t root_multiplicity(const QPoly& p, const GaussRat& z);
// The residue of num/den at z, a pole of order m >= 1 of den; none when
// (X - z)^m does not divide den or den/(X - z)^m vanishes at z.
std::optional<GaussRat> residue_at_pole(const GaussPoly& num, const GaussPoly& den, const GaussRat& z,
                                        std::uint32_t m);

}  // namespace gauss
}  // namespace vantorel
