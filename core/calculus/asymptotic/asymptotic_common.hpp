#pragma once
// The common base of the asymptotics family (asymptotic expansion at
// infinity, Euler–Maclaurin sums, singularity analysis, and the recurrence
// asymptotics of the summation engines):
//
// - AsymptoticError, the family's error (codes E-ASYMPT-001 … 005);
// - AsymptoticReport, the answer of the report-returning engines;
// - the numeric o()-gate that decides how many leading terms of a claimed
//   expansion survive, and the verification rows that document it;
// - a Durand–Kerner root finder for real polynomials, a three-point
//   constant fit, exact numbers from fitted doubles, Bernoulli numbers;
// - dense ℚ[x] polynomials and rational functions (QxPoly, QxRatFn).
//
// Everything here is deterministic and keeps no per-thread state; the
// floating-point parts use IEEE double precision. Failures are empty results
// or counts; the engines decide which error they mean.
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/common/bignum.hpp"
#include "core/common/error_catalogue.hpp"
#include "core/diff/diff.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel {

class AsymptoticError {
 public:
  static constexpr errors::Family kFamily = errors::Family::Asymptotic;
  // In the order of the codes E-ASYMPT-001 … 005.
  enum class Kind : std::uint8_t { InvalidArgument, NoSeriesAtInfinity, Diff, GateRejected, UnsupportedScale };

  // The n_terms refusal of asymptotic_expand: "n_terms must be >= 1".
  static AsymptoticError invalid_argument() { return AsymptoticError(Kind::InvalidArgument, {}); }
  // Another argument refusal, with a text that names the argument and the
  // advice that fits it (the family's row speaks of n_terms).
  static AsymptoticError invalid_argument(std::string text, std::string remediation) {
    AsymptoticError e(Kind::InvalidArgument, std::move(text));
    e.remediation_ = std::move(remediation);
    return e;
  }
  static AsymptoticError no_series_at_infinity() { return AsymptoticError(Kind::NoSeriesAtInfinity, {}); }
  static AsymptoticError diff(DiffError e) { return AsymptoticError(Kind::Diff, std::move(e)); }
  static AsymptoticError gate_rejected() { return AsymptoticError(Kind::GateRejected, {}); }
  // A refusal of that family whose true reason is not the gate's verdict
  // (there was nothing to gate), with its own text and advice.
  static AsymptoticError gate_rejected(std::string text, std::string remediation) {
    AsymptoticError e(Kind::GateRejected, std::move(text));
    e.remediation_ = std::move(remediation);
    return e;
  }
  static AsymptoticError unsupported_scale() { return AsymptoticError(Kind::UnsupportedScale, {}); }

  Kind kind() const { return kind_; }
  std::string message() const;
  // The advice of an argument refusal with a text of its own; empty: the row's.
  const std::string& own_remediation() const { return remediation_; }
  bool operator==(const AsymptoticError&) const = default;

 private:
  AsymptoticError(Kind k, std::variant<std::monostate, std::string, DiffError> d) : kind_(k), detail_(std::move(d)) {}
  Kind kind_;
  std::variant<std::monostate, std::string, DiffError> detail_;
  std::string remediation_;
};

// An engine that honours budgets answers a report, its own error, or the
// budget stop that ended it.
using AsymptoticFailure = std::variant<AsymptoticError, BudgetExceeded>;

enum class HypothesisStatus : std::uint8_t { Checked, Assumed };
enum class Rigor : std::uint8_t { ProvedUnderHypotheses, NumericallyConsistent };
// "checked" / "assumed"; "proved_under_hypotheses" / "numerically_consistent".
const char* status_text(HypothesisStatus s);
const char* rigor_text(Rigor r);

struct Hypothesis {
  std::string statement;
  HypothesisStatus status;
  bool operator==(const Hypothesis&) const = default;
};

struct VerificationRow {
  double at, reference, approximation, relative_error;
};

struct AsymptoticReport {
  IdList terms;  // most significant first
  std::vector<Hypothesis> hypotheses;
  std::vector<VerificationRow> verification;
  std::vector<std::string> derivation;
  const char* method = "";
  ExprId variable{};
  Rigor rigor = Rigor::NumericallyConsistent;
};

// QPoly as the family writes it: no trailing zero coefficient, never empty;
// zero is [0] (the helpers below keep that form).
using QxPoly = QPoly;
// RatFn's pair as RatFn::from_expr reads it, both sides in the form above:
// common factors are kept and the denominator is not made monic.
using QxRatFn = RatFn;

namespace asymptotic_common {

using Complex = std::complex<double>;

// How many leading terms pass the o()-gate. reference[i] is the expanded
// quantity at point i, terms[j][i] term j there; the points run towards
// infinity. Each accepted term must be smaller than the one before it, with a
// ratio that does not grow along the points, and leave a remainder within
// slack·|term| that shrinks (relatively) by at least 1% from the first to
// the last point.
std::size_t o_gate_prefix(const std::vector<double>& reference, const std::vector<std::vector<double>>& terms,
                          double slack);

// One row per point comparing the sum of the first n terms with the reference.
std::vector<VerificationRow> verification_rows(const std::vector<double>& points, const std::vector<double>& reference,
                                               const std::vector<std::vector<double>>& terms, std::size_t n);

// The complex roots of Σ c_i·x^i (Durand–Kerner, at most 2000 sweeps); none
// without coefficients or without convergence, empty for a constant.
std::optional<std::vector<Complex>> poly_roots_f64(const std::vector<double>& coefficients);

// The exact number nearest to x on the grid 1/10^12, reduced; Integer 0 for
// a non-finite x.
ExprId f64_to_expr(double x, ExprPool& pool);
// x rounded to the grid 1/scale (halves away from zero), reduced; 0 for a
// non-finite x.
BigRat round_to_scale(double x, const BigInt& scale);
// B_0 … B_m (B_1 = −1/2).
std::vector<BigRat> bernoulli_numbers(std::uint32_t m);

// ---- ℚ[x] ----------------------------------------------------------------------------------
QxPoly trim_trailing_zeros(QxPoly a);
QxPoly poly_add(const QxPoly& a, const QxPoly& b);
QxPoly poly_mul(const QxPoly& a, const QxPoly& b);
QxPoly poly_pow(const QxPoly& a, std::uint32_t e);
// Index of the last non-zero coefficient; 0 for the zero polynomial.
std::size_t poly_degree(const QxPoly& a);
bool is_zero_poly(const QxPoly& a);
QxRatFn ratfn_const(const BigRat& q);
// (n^e, d^e), or (d^|e|, n^|e|) for e < 0; none for a negative power of 0.
std::optional<QxRatFn> ratfn_pow(const QxRatFn& r, std::int32_t e);
// e as a rational function of x over ℚ: x, exact numbers, sums, products and
// powers with Integer exponents of magnitude at most 64; none otherwise.
std::optional<QxRatFn> expr_to_ratfn(ExprId e, ExprId x, const ExprPool& pool);

// The Taylor coefficients a_0 … a_(count−1) of num/den at 0 by exact
// power-series division; none when den(0) = 0.
std::optional<std::vector<BigRat>> ratfn_taylor(const QxPoly& num, const QxPoly& den, std::size_t count);

// ---- numeric helpers -----------------------------------------------------------------------
// e at each point with the single binding x ↦ point; none when an
// evaluation fails or is not finite.
std::optional<std::vector<double>> eval_at_points(ExprId e, ExprId x, const std::vector<double>& points,
                                                  const ExprPool& pool);
// c0 of v(N) = c0 + c1/N + c2/N² through the first three (N, v) samples.
std::optional<double> fit_constant_3pt(const std::vector<std::pair<double, double>>& samples);

// A double in plain decimal display (shortest text that reads back, no
// exponent; 2.0 prints as 2).
std::string plain_decimal(double x);

}  // namespace asymptotic_common
}  // namespace vantorel
