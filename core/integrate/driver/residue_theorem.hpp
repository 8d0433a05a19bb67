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
#include <tuple>
#include <variant>

#include "core/common/error_family.hpp"
#include "core/poly/gauss.hpp"
#include "core/poly/qpoly.hpp"
#include "core/kernel/pool.hpp"
#include "core/real/routh/routh.hpp"

namespace vantorel {

namespace residue_error {
struct PoleOrderTooHigh {
  std::uint32_t order;
  auto fields() const { return std::tuple(order); }
  bool operator==(const PoleOrderTooHigh&) const = default;
};
}  // namespace residue_error

#define VANTOREL_ERROR_TYPE ResidueError
#define VANTOREL_ERROR_ROWS "core/common/errors_residue.def"
#define VANTOREL_ERROR_NS residue_error
#define VANTOREL_ERROR_FAMILY Residue
#include "core/common/error_family_type.inc"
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
