#pragma once
// Proofs of simple roots: the Krawczyk test in complex ball arithmetic.
//
// For a box X around a point m and any matrix Y, the Krawczyk image
//   K(X) = m − Y·F(m) + (I − Y·J(X))·(X − m)
// lies inside the interior of X only when X holds exactly one zero of F,
// and that zero then lies in K(X). F and J are evaluated with the exact
// rational coefficients in ball arithmetic, so the inclusion is a proof;
// Y is any approximate inverse of the Jacobian (doubles suffice). The
// midpoint is first polished at the working precision by the chord
// iteration m ← m − Y·F(m), so the enclosure is as narrow as the precision
// allows rather than as wide as a double's rounding.
//
// A real approximation is tested in a box symmetric about the real axis:
// F has real coefficients, so the conjugate of a zero in such a box is a
// zero in it too, and the one zero is real.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/ball/arb_ball.hpp"
#include "core/poly/gbpoly.hpp"
#include "core/solver/homotopy.hpp"

namespace vantorel::solver::homotopy {

// F and its first partials, exact, for ball evaluation.
struct BallSystem {
  std::size_t n = 0;
  std::vector<GbPoly> f;
  std::vector<GbPoly> df;  // row-major n × n: ∂f_i/∂x_j
  explicit BallSystem(const std::vector<GbPoly>& polys);
};

// One proved simple root: per coordinate the balls of its real and
// imaginary parts. `real` when the root is proved real (its imaginary
// balls are then not needed).
struct ProvedRoot {
  std::vector<ArbBall> re, im;
  bool real = false;
  std::uint32_t prec = 0;  // the precision the proof succeeded at
};

// Tries to prove a simple zero near `approx` (doubles): the Krawczyk test
// at `prec_bits` and, when it fails, at twice that (at least 64 bits, at
// most 1024). `real` asks for a real root: the point's
// imaginary parts are dropped and the box is symmetric about the real axis.
// Nothing when no precision proves one (a singular or clustered root, or a
// point too far from any root).
std::optional<ProvedRoot> prove_root(const BallSystem& sys, const std::vector<Complex>& approx, bool real,
                                     std::uint32_t prec_bits);

// Two proved roots are the same unless some coordinate's balls are disjoint
// (disjoint enclosures hold different zeros).
bool may_coincide(const ProvedRoot& a, const ProvedRoot& b);

// The ball `b` re-expressed at `prec` bits: the midpoint rounded to
// nearest, the radius grown by the rounding and rounded upward.
ArbBall at_precision(const ArbBall& b, std::uint32_t prec);

// Every distinct complex root of a polynomial in one slot, each proved
// simple root of its squarefree part (balls at 128 bits or more), pairwise
// disjoint; nothing when a proof fails, the degree is 0 or above 400.
std::optional<std::vector<ProvedRoot>> isolate_complex_roots(const GbPoly& poly);

}  // namespace vantorel::solver::homotopy
