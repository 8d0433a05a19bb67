#pragma once
// Residues and the whole-line integral of rational functions.
//
// - residue_theorem::residue: the exact residue of a rational function of one
//   variable at a Gaussian-rational point.
// - residue_theorem::integrate_rational_real_line: ∫_{-∞}^{∞} N/D dx without
//   an antiderivative. Denominators of degree 2 and 4 use closed formulas in
//   square roots, higher even degrees a spectral factorisation over Q and a
//   linear system; every value is cross-checked against a rigorous enclosure
//   of the same integral (bounds.hpp) before it is returned, and the route
//   declines when no enclosure is available.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "core/common/error_catalogue.hpp"
#include "core/poly/gauss.hpp"
#include "core/poly/qpoly.hpp"
#include "core/kernel/pool.hpp"
#include "core/real/routh/routh.hpp"

namespace vantorel {

class ResidueError {
 public:
  static constexpr errors::Family kFamily = errors::Family::Residue;
  // In the order of the codes E-RESIDUE-001 … 004.
  enum class Kind : std::uint8_t { NotRational, ZeroDenominator, PoleOrderTooHigh, DivisionByZero };

  static ResidueError not_rational() { return ResidueError(Kind::NotRational, 0); }
  static ResidueError zero_denominator() { return ResidueError(Kind::ZeroDenominator, 0); }
  static ResidueError pole_order_too_high(std::uint32_t order) { return ResidueError(Kind::PoleOrderTooHigh, order); }
  static ResidueError division_by_zero() { return ResidueError(Kind::DivisionByZero, 0); }

  Kind kind() const { return kind_; }
  std::uint32_t order() const { return order_; }
  // The display text, "residue: pole order 40 too high".
  std::string fmt() const;
  std::string_view code() const;
  std::string_view remediation() const;
  bool operator==(const ResidueError&) const = default;

 private:
  ResidueError(Kind k, std::uint32_t order) : kind_(k), order_(order) {}
  Kind kind_;
  std::uint32_t order_;
};

namespace residue_theorem {

// Poles of higher order are refused.
inline constexpr std::uint32_t kMaxPoleOrder = 32;
// Whole-line denominators above this degree are not handled.
inline constexpr std::int64_t kMaxRealLineDegree = 24;

// The coefficient of (x − p)^-1 in the Laurent expansion of f at p: the
// integer 0 when p is not a pole, else re + im·I (not simplified).
std::expected<ExprId, ResidueError> residue(ExprId f, ExprId x, const GaussRat& p, ExprPool& pool);

struct Value { ExprId value; };
struct Divergent { std::string message; };
struct NotApplicable { std::string reason; };
using RealLineOutcome = std::variant<Value, Divergent, NotApplicable>;

RealLineOutcome integrate_rational_real_line(ExprId f, ExprId x, ExprPool& pool);

// ---- the branches (even numerator and even denominator) ------------------------------
using Reasoned = std::expected<ExprId, std::string>;
Reasoned quadratic_value(const QPoly& num_even, const QPoly& den_even, ExprPool& pool);
Reasoned quartic_value(const QPoly& num_even, const QPoly& den_even, ExprPool& pool);
Reasoned spectral_value(const QPoly& num_even, const QPoly& den_even, ExprPool& pool);

// (s/b)·√m for r = a/b > 0 with m = a·b made square-free by trial division
// up to 100000; none for r ≤ 0.
std::optional<ExprId> exact_sqrt(const BigRat& r, ExprPool& pool);
// Routh–Hurwitz over Q: every root in the open left half-plane.
using routh::is_hurwitz;
// A rigorous enclosure [lo, hi] of ∫_{-∞}^{∞} N/D dx, or none.
std::optional<std::pair<double, double>> enclosure(const QPoly& num, const QPoly& den, ExprId x, ExprPool& pool);
// p(−x).
QPoly mirror(const QPoly& p);
// rules::simplify(pi·e).
ExprId times_pi(ExprId e, ExprPool& pool);

}  // namespace residue_theorem
}  // namespace vantorel
