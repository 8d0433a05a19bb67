#pragma once
// Real-root isolation of univariate integer polynomials, exact throughout,
// and refinement of an isolating interval into a ball.
//
// isolate_real_roots takes the square-free part and isolates its positive
// and negative roots by continued-fraction subdivision (Descartes' rule of
// signs on Möbius-transformed polynomials, with a shift search that skips
// long chains of unit steps for large roots); rational roots come back as
// zero-width intervals. The isolation gives up after kMaxWorkItems work
// items and then says so (IsolationIncomplete) rather than return a list
// that may miss roots.
//
// Callers: the Python real_roots / refine_root, the residue route of
// definite integration and cylindrical decomposition.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "core/ball/arb_ball.hpp"
#include "core/common/bignum.hpp"
#include "core/kernel/expr.hpp"
#include "core/poly/errors.hpp"
#include "core/poly/unipoly.hpp"

namespace vantorel {

class ExprPool;

// A closed interval holding exactly one real root of the square-free part of
// the polynomial it came from; lo == hi for a rational root. The endpoints
// of a non-degenerate interval are never roots.
struct RootInterval {
  BigRat lo, hi;

  bool is_exact() const { return lo == hi; }
  // The endpoints as doubles rounded toward zero (GMP's conversion).
  double lo_f64() const;
  double hi_f64() const;
  // (numerator, positive denominator) as decimal texts.
  std::pair<std::string, std::string> lo_exact() const;
  std::pair<std::string, std::string> hi_exact() const;
  bool operator==(const RootInterval&) const = default;
};

class RealRootError {
 public:
  static constexpr errors::Family kFamily = errors::Family::RealRoot;
  enum class Kind : std::uint8_t {
    NotPolynomial,        // inner(): the conversion error
    ZeroPolynomial,
    IsolationIncomplete,  // the work-item limit was reached
  };
  static RealRootError not_polynomial(PolyConversionError e) { return RealRootError(Kind::NotPolynomial, std::move(e)); }
  static RealRootError zero_polynomial() { return RealRootError(Kind::ZeroPolynomial); }
  static RealRootError isolation_incomplete() { return RealRootError(Kind::IsolationIncomplete); }

  Kind kind() const { return kind_; }
  const PolyConversionError& inner() const { return inner_; }
  std::string message() const;

 private:
  explicit RealRootError(Kind k, PolyConversionError inner = PolyConversionError::Kind::ZeroDenominator)
      : kind_(k), inner_(std::move(inner)) {}
  Kind kind_;
  PolyConversionError inner_;
};

namespace real_roots {

inline constexpr std::uint64_t kMaxWorkItems = 500000;

using Intervals = std::vector<RootInterval>;

// Converts `expr` with rational coefficients allowed (denominators cleared)
// and isolates its real roots.
std::expected<Intervals, RealRootError> real_roots_entry(const ExprPool& pool, ExprId expr, ExprId var);
// Sorted by lo; ZeroPolynomial for zero, empty for a non-zero constant.
std::expected<Intervals, RealRootError> isolate_real_roots(const UniPoly& p);
// `max_items` bounds the work items of each half-line search.
std::expected<Intervals, RealRootError> isolate_real_roots(std::vector<BigInt> coefficients,
                                                           std::uint64_t max_items = kMaxWorkItems);

// True when `interval` isolates a real root of p's square-free part: p's
// square-free part vanishes at lo = hi, or changes sign between the ends of
// a non-degenerate interval. Callers that take intervals from outside check
// this before refine_root.
bool isolates_root(const UniPoly& p, const RootInterval& interval);

// A ball of precision max(prec, 53) holding the root in `interval`, by
// bisection on the sign of p (exact rational evaluation). Without a sign
// change at the ends (a root of even multiplicity) the ball of the interval
// itself.
ArbBall refine_root(const UniPoly& p, const RootInterval& interval, std::uint32_t prec);

// The ball of [lo, hi]: midpoint (lo + hi)/2 as a double rounded toward
// zero, radius the larger distance to the ends rounded up to a double.
ArbBall interval_ball(const BigRat& lo, const BigRat& hi, std::uint32_t prec);

}  // namespace real_roots
}  // namespace vantorel
