#pragma once
// Truncated power-series and Frobenius solutions of p·y'' + q·y' + r·y = 0
// about x0, with exact rational coefficients: what the module offers.
//
// The point is moved to the origin (t = x − x0) and p, q, r are read as
// exact Taylor series in t. At an ordinary point (p(x0) ≠ 0) the two
// solutions with (y, y') = (1, 0) and (0, 1) come from the recurrence of the
// normalised equation; at a regular singular point the indicial equation
// gives the exponents and the second solution is a plain Frobenius series, the
// equal-root logarithmic one, or the integer-gap one whose logarithmic
// coefficient is fixed from the exact residual. Every candidate must make the
// exact residual vanish through the working order before it is returned; a
// second solution that cannot be built is an error, never a one-solution
// answer, since a lone series is not a basis of the solutions.
//
// Work is charged to the calling thread's budget once per coefficient; a stop
// is returned as the budget error.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/calculus/series/fps.hpp"
#include "core/common/bignum.hpp"
#include "core/common/error_family.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::series_solve {

#define VANTOREL_ERROR_TYPE SeriesSolveError
#define VANTOREL_ERROR_ROWS "core/common/errors_series_solve.def"
#define VANTOREL_ERROR_NS series_solve_error
#define VANTOREL_ERROR_FAMILY SeriesSolve
#include "core/common/error_family_type.inc"
};

using Failure = std::variant<SeriesSolveError, BudgetExceeded>;
template <class T>
using Result = std::expected<T, Failure>;
using Coeffs = std::vector<BigRat>;

// t^s·Σ c_k t^k (+ κ·ln(t)·t^r1·Σ c'_k t^k when log_coeff is set), t = x − x0.
struct SeriesSolution {
  BigRat exponent{};                 // s
  Coeffs coeffs{};                   // exactly `order` entries
  std::optional<BigRat> log_coeff{}; // κ
  BigRat log_exponent{};             // r1, with log_coeff only
  Coeffs log_coeffs{};               // c', the first solution's, with log_coeff only
};

struct SeriesSolveResult {
  std::vector<SeriesSolution> solutions{};  // two: a basis
  std::uint64_t order = 2;                // O = max(requested, 2)
  ExprId x0{};
  bool regular_singular = false;
};

// The logarithmic part of a candidate: κ, the first solution's exponent r1 and
// coefficients.
struct LogPart {
  BigRat kappa, r1;
  const Coeffs* first = nullptr;
};

// ---- entry ------------------------------------------------------------------------------------
Result<SeriesSolveResult> series_solve(ExprPool& pool, ExprId x, ExprId p, ExprId q, ExprId r, ExprId x0,
                                       std::uint64_t order);

// The first n Taylor coefficients of expr in t; NotAnalytic with the series
// layer's text, or the budget stop that ended the expansion.
Result<Coeffs> taylor_coeffs(ExprPool& pool, ExprId expr, ExprId t, std::uint64_t n);
Failure from_fps_error(const FpsError& e);

// ---- ordinary points --------------------------------------------------------------------------
Result<SeriesSolveResult> ordinary_point(const Coeffs& p, const Coeffs& q, const Coeffs& r, ExprId x0,
                                         std::uint64_t order);
// y'' + a·y' + b·y = 0 from y(0) = c0, y'(0) = c1: O coefficients.
Result<Coeffs> ordinary_coeffs(const Coeffs& a, const Coeffs& b, const BigRat& c0, const BigRat& c1,
                               std::uint64_t order);

// ---- the exact residual -----------------------------------------------------------------------
// t^(2−s)·(p·y'' + q·y' + r·y) for y = t^s·Σ coeffs + the log part, built by
// series arithmetic (independently of the recurrences that made the candidate).
Fps residual_series(const Fps& P, const Fps& Q, const Fps& R, const BigRat& s, const Coeffs& coeffs,
                    const std::optional<LogPart>& log);
// ResidualFailed at the first non-zero residual coefficient of order < O + v,
// v the order to which p vanishes (0 at an ordinary point): the orders that
// hold every one of the O coefficients.
Result<void> residual_check(const Coeffs& p, const Coeffs& q, const Coeffs& r, const SeriesSolution& y,
                            std::uint64_t order);
// Coefficient m of the same residual, by a direct convolution.
BigRat residual_at(const Coeffs& p, const Coeffs& q, const Coeffs& r, const BigRat& s, const Coeffs& coeffs,
                   const std::optional<LogPart>& log, std::uint64_t m);

// ---- regular singular points ------------------------------------------------------------------
Result<SeriesSolveResult> frobenius(const Coeffs& p, const Coeffs& q, const Coeffs& r, ExprId x0,
                                    std::uint64_t order);
// num/p normalised past p's leading zeros: n coefficients, or IrregularSingular,
// LeadingZero, NotAnalytic.
Result<Coeffs> normalized_quotient(const Coeffs& num, const Coeffs& p, std::uint64_t n);
BigRat indicial_value(const BigRat& root, std::uint64_t n, const BigRat& a0, const BigRat& b0);
Result<Coeffs> frobenius_coeffs(const Coeffs& a, const Coeffs& b, const BigRat& root, std::uint64_t order);
Result<SeriesSolution> equal_root_log(const Coeffs& a, const Coeffs& b, const BigRat& root, const Coeffs& first,
                                      std::uint64_t order);
Result<SeriesSolution> integer_gap(const Coeffs& p, const Coeffs& q, const Coeffs& r, const BigRat& r1,
                                   const BigRat& r2, const Coeffs& first, std::uint64_t order);
// [y1, y2] once y2 passes the residual check; the error that stopped y2
// otherwise (a declined logarithmic solution included).
Result<std::vector<SeriesSolution>> frobenius_basis(const Coeffs& p, const Coeffs& q, const Coeffs& r,
                                                    SeriesSolution y1, Result<SeriesSolution> y2,
                                                    std::uint64_t order);

// ---- expressions --------------------------------------------------------------------------------
// The truncated solution in x − x0 (in x itself when x0 is the integer 0),
// with the order term O((x − x0)^n); nothing simplified. With equal roots the
// series multiplying ln(x − x0) carries the order term too, since its
// remainder is not O((x − x0)^n) there.
ExprId solution_expr(ExprPool& pool, const SeriesSolution& y, ExprId x, ExprId x0, std::uint64_t n);
ExprId truncated_sum(ExprPool& pool, const Coeffs& coeffs, ExprId u, std::uint64_t n, bool with_order_term);
ExprId power_of(ExprPool& pool, ExprId u, const BigRat& s);
ExprId rational_expr(ExprPool& pool, const BigRat& v);

}  // namespace vantorel::series_solve
