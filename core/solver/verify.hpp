#pragma once
// Verification of solution tuples with exact arithmetic and rigorous complex
// balls at 192 bits, and the ball evaluator back-substitution uses to decide
// whether a leading coefficient is nonzero.
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/ball/complex.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/gbpoly.hpp"
#include "core/solver/errors.hpp"

namespace vantorel::solver {

inline constexpr std::uint32_t kBallPrec = 192;

using ComplexBall = ::vantorel::ComplexBall;

// Why a ball evaluation has no value: the expression is not a number the
// evaluator handles (a symbol, a non-integer power, a function other than
// sqrt at a non-real argument or one the primitive registry has no ball value
// for), or a numeric step had no enclosure.
enum class BallEvalFailure : unsigned char { Unsupported, Failed };
using BallValue = std::variant<ComplexBall, BallEvalFailure>;
using BallCache = std::unordered_map<ExprId, BallValue>;
// One ball per working variable; a missing coordinate is an unassigned one.
using BallPoint = std::vector<std::optional<ComplexBall>>;

namespace ball {
ComplexBall complex_from_rational(const BigRat& q);
ComplexBall complex_add(const ComplexBall& a, const ComplexBall& b);
ComplexBall complex_mul(const ComplexBall& a, const ComplexBall& b);
std::optional<ComplexBall> complex_recip(const ComplexBall& z);
std::optional<ComplexBall> complex_powi(const ComplexBall& z, std::int64_t k);
// Principal branch.
std::optional<ComplexBall> complex_sqrt(const ComplexBall& z);
}  // namespace ball

BallValue ball_eval(BallCache& cache, ExprId expr, const ExprPool& pool);
// The polynomial at the point; nothing when a term needs a missing coordinate.
std::optional<ComplexBall> poly_ball_at(const GbPoly& p, const BallPoint& point);
// True when some polynomial's ball at the (complete) point excludes 0.
bool poly_refuted_at(const std::vector<GbPoly>& polys, const BallPoint& point);
// Whether the points may be one: every coordinate difference's ball holds 0
// in both parts (a ball that excludes 0 proves two points distinct).
bool same_point(const BallPoint& a, const BallPoint& b);

// `expr` with the node unknowns[i] replaced by values[i]; plain constructors.
ExprId substitute_vars(ExprId expr, const IdList& unknowns, const IdList& values, ExprPool& pool,
                       std::unordered_map<ExprId, ExprId>& cache);

// The tuples (n values each) that survive: ones proved equal
// once, none that a ball or exact arithmetic proves to violate a numerator,
// make a cleared denominator vanish or violate an equation as written.
// Nothing when no decision could be made (the driver then falls back).
// A tuple of numbers, or one with parameters, is kept only when every
// numerator at it is proved zero exactly, wherever the parameter
// `conditions` (polynomials over `vars` in the parameters alone) vanish
// (parametric_check.hpp); a ball only refutes.
// Undecidable denominators of accepted parametric tuples are recorded as
// side conditions. Charges the budget per tuple.
SolveResult<std::optional<std::vector<IdList>>> verify_solutions(const std::vector<IdList>& tuples,
                                                                 const std::vector<GbPoly>& numerators,
                                                                 const std::vector<GbPoly>& cleared,
                                                                 const IdList& equations, const IdList& vars,
                                                                 std::size_t n, const std::vector<GbPoly>& conditions,
                                                                 ExprPool& pool);

}  // namespace vantorel::solver
