#pragma once
// Elliptic-integral output of genus-one integrands ∫ B(x)·√P(x) dx, deg P = 3
// or 4, and the numeric tools it rests on.
//
// The output is built in double precision: the roots of P are found
// numerically, P is brought to Legendre's normal form g·F(φ(x) | m) by one of
// five substitutions chosen from its real-root configuration, and fitted
// coefficients are turned back into exact constants by recognize_constant.
// Nothing numeric here is trusted: every candidate antiderivative is returned
// only after the verification gate has checked its derivative against the
// integrand at sample points of the real window where the formula holds.
//
// The numeric tools (complex_roots, split_roots, recognize_constant) are
// shared with the substitution routes, which also round fitted constants.
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vantorel::elliptic_output {

// ---- numeric roots -------------------------------------------------------------------
using Complex = std::complex<double>;

// The n complex roots of Σ c_i·x^i (c lowest degree first, n = c.size() − 1)
// by the simultaneous Weierstrass (Durand–Kerner) iteration from
// (0.4 + 0.9i)^k, stopped after a sweep whose largest correction is below
// 1e-14 or after 500 sweeps. None for an empty slice; the empty list for a
// constant. Nothing is checked: a zero leading coefficient or a repeated root
// gives approximations that may be inexact or not numbers at all, and the
// callers' own tests reject them.
std::optional<std::vector<Complex>> complex_roots(std::span<const double> c);

struct RootSplit {
  std::vector<double> reals;                     // in the order of the roots
  std::vector<std::pair<double, double>> pairs;  // (re, im > 0), one per conjugate pair
};
// Roots with |im| < 1e-7 are real; another root is paired with the later
// unused root nearest to its conjugate (distance |Δre| + |im + im'| below
// 1e-5) and is left out when there is none. A double-precision decision on
// purpose: the configuration only chooses a substitution, which the gate
// checks afterwards.
RootSplit split_roots(std::span<const Complex> roots);

// The real roots of P that are numbers, ascending; approximations that are
// not finite are dropped. None when the roots cannot be computed.
std::optional<std::vector<double>> real_roots_ascending(std::span<const double> c);

// ---- exact constants from doubles ----------------------------------------------------
// The simplest exact constant the double b is recognised as, first match:
// an integer; 0 for infinity and NaN; p/q (q ≤ 4096); (p/q)·√t (q ≤ 256) and
// (p/q)·t^(±1/4) (q ≤ 64) for small squarefree or fourth-power-free t; u/o +
// (j/o)·√t; (u/o)·√c + (k/o)·√d; otherwise the exact binary value of b. The
// tolerance of a match is about 1e-11 relative, so the answer is a guess that
// the caller must certify.
ExprId recognize_constant(ExprPool& pool, double b);
// e, −e or (p/q)·e as a node (q ≠ 0).
ExprId scaled(std::int64_t p, std::int64_t q, ExprId e, ExprPool& pool);
// The best rational approximation p/q of x > 0 by continued fractions with
// 1 ≤ q ≤ max_den, accepted within (x + 1)·1e-11; none otherwise.
std::optional<std::pair<std::int64_t, std::int64_t>> continued_fraction(double x, std::int64_t max_den);

}  // namespace vantorel::elliptic_output
