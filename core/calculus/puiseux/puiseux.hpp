#pragma once
// Puiseux expansions: truncated series in rational powers of h = var − point.
//
// - puiseux::puiseux_series: the entry. It expands, truncates, computes the
//   ramification index from the exponents that came out, and returns the
//   expansion only after it was verified: numerically by the decay of the
//   truncation residual at points approaching the expansion point, and, when
//   the ramification index is at least 2, exactly by comparing the series
//   raised to that index with an independent expansion of the same power.
//   An expansion that cannot be confirmed is withheld (PuiseuxError).
// - PuiseuxSeries and its exact arithmetic (sum, product, binomial power),
//   the recursive expander and the verification steps, exposed for tests.
//
// Work bounds: NODE_CEILING (intern calls, set by the entry), the thread's
// Budget and cancellation flag (every work check), the depth limit 25, at
// most 96 binomial or composition terms and 256 Taylor coefficients.
// Logarithmic terms, essential singularities and ramification indices above
// MAX_RAMIFICATION are refused rather than approximated.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/calculus/series/series.hpp"
#include "core/common/bignum.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::puiseux {

inline constexpr std::uint64_t MAX_RAMIFICATION = 8;
// Intern calls (found or new) one expansion may make.
inline constexpr std::uint64_t kInternAllowance = 200000;
inline constexpr std::uint32_t kMaxDepth = 25;
inline constexpr std::uint64_t kMaxBinomialTerms = 96;
inline constexpr std::uint32_t kMaxTaylorCoefficients = 256;
inline constexpr int kTaylorAttempts = 4;
inline constexpr int kRefinementPasses = 3;
inline constexpr const char* kExpansionSymbol = "__pxi";
inline constexpr const char* kCompositionSymbol = "__pcomp";

enum class NoExpansionReason : std::uint8_t {
  LogarithmicTerm,
  PoleUnderHead,
  RamificationTooLarge,
  UnsupportedShape,
  IndeterminateCoefficient,
};
// NoRateMeasured: samples were taken, but the residual was zero or under its
// noise floor at every one of them, so no rate was seen.
enum class UnverifiedReason : std::uint8_t { ResidualDecay, NothingMeasured, PowerCheckDisagreed, NoRateMeasured };

class PuiseuxError {
 public:
  enum class Kind : std::uint8_t { BadOrder, Diff, NoExpansion, Stopped, Unverified };

  static PuiseuxError bad_order() { return PuiseuxError(Kind::BadOrder); }
  static PuiseuxError diff(std::string text) {
    PuiseuxError e(Kind::Diff);
    e.text_ = std::move(text);
    return e;
  }
  static PuiseuxError no_expansion(NoExpansionReason r) {
    PuiseuxError e(Kind::NoExpansion);
    e.no_expansion_ = r;
    return e;
  }
  static PuiseuxError stopped(series::StopReason r) {
    PuiseuxError e(Kind::Stopped);
    e.stop_ = std::move(r);
    return e;
  }
  static PuiseuxError ceiling() { return stopped(series::StopReason{}); }
  static PuiseuxError unverified(UnverifiedReason r) {
    PuiseuxError e(Kind::Unverified);
    e.unverified_ = r;
    return e;
  }

  Kind kind() const { return kind_; }
  NoExpansionReason no_expansion_reason() const { return no_expansion_; }
  UnverifiedReason unverified_reason() const { return unverified_; }
  const series::StopReason& stop_reason() const { return stop_; }
  // The budget error of a budget stop; null for every other error.
  const BudgetExceeded* budget_stop() const {
    return kind_ == Kind::Stopped && stop_.budget ? &*stop_.budget : nullptr;
  }
  // The row of the series error family this error is raised with
  // (E-SERIES-001 … 006 are rows 0 … 5).
  std::size_t code_row() const;
  std::string message() const;
  bool operator==(const PuiseuxError&) const = default;

 private:
  explicit PuiseuxError(Kind k) : kind_(k) {}
  Kind kind_;
  std::string text_;
  NoExpansionReason no_expansion_ = NoExpansionReason::LogarithmicTerm;
  UnverifiedReason unverified_ = UnverifiedReason::ResidualDecay;
  series::StopReason stop_;
};

// The remediation of a stop under the internal ceiling (its code is the
// series family's work-ceiling code).
inline constexpr const char* kStoppedRemediation =
    "ask for a lower order, raise the budget, or rewrite the expression so its expansion closes";
// The order of a Puiseux expansion is an exponent of h, not a degree in x.
inline constexpr const char* kBadOrderRemediation = "pass order >= 1 (exclusive truncation exponent in h)";

template <class T>
using Result = std::expected<T, PuiseuxError>;

// Σ c·h^q + O(h^order); no stored coefficient is the literal 0.
struct PuiseuxSeries {
  std::map<BigRat, ExprId> terms;
  BigRat order;

  BigRat valuation() const { return terms.empty() ? order : terms.begin()->first; }
  static PuiseuxSeries constant(ExprId c, const BigRat& order, const ExprPool& pool);
  static PuiseuxSeries empty(const BigRat& order) { return PuiseuxSeries{{}, order}; }
  // order := min(order, bound), then every term at or above it dropped.
  void truncate(const BigRat& bound);
};

// ---- exact rationals --------------------------------------------------------------
BigRat rational(std::int64_t num, std::int64_t den = 1);
BigInt rational_ceil(const BigRat& q);
inline const BigRat& rational_min(const BigRat& a, const BigRat& b) { return a < b ? a : b; }
inline BigRat rational_zero() { return BigRat(); }
// The exact value of an Integer, Rational or finite Float node.
std::optional<BigRat> exact_rational_value(ExprId id, const ExprPool& pool);
// The value of rules::simplify.
ExprId simplified_id(ExprId id, ExprPool& pool);

// ---- per-thread ceiling and the work check --------------------------------------------
std::uint64_t& NODE_CEILING();
// Cancellation, one budget step, then the node ceiling.
Result<void> work_check(const ExprPool& pool);

// ---- series arithmetic ------------------------------------------------------------------
void add_term(std::map<BigRat, ExprId>& terms, const BigRat& q, ExprId c, ExprPool& pool);
PuiseuxSeries series_add(const PuiseuxSeries& a, const PuiseuxSeries& b, ExprPool& pool);
PuiseuxSeries series_mul(const PuiseuxSeries& a, const PuiseuxSeries& b, ExprPool& pool);
// s^r to the target order `target` by the generalized binomial series.
Result<PuiseuxSeries> series_pow(const PuiseuxSeries& s, const BigRat& r, const BigRat& target,
                                 ExprPool& pool);
std::vector<BigRat> valuations(const std::vector<PuiseuxSeries>& list);

// ---- the expander -------------------------------------------------------------------------
bool occurs(ExprId a, ExprId t, const ExprPool& pool);
Result<PuiseuxSeries> expand(ExprId a, ExprId x, const BigRat& n, std::uint32_t depth, ExprPool& pool);
// The series engine's coefficients as they are; nullopt: the route declines.
Result<std::optional<PuiseuxSeries>> taylor_route(ExprId a, ExprId x, const BigRat& n, ExprPool& pool);

// ---- verification -------------------------------------------------------------------------
using Terms = std::vector<std::pair<BigRat, ExprId>>;
struct RungEvidence {
  std::uint64_t rungs = 0;
  std::uint64_t conclusive_rungs = 0;
  double worst_margin = 0.0;
};
enum class PowerCheck : std::uint8_t { NotApplicable, Passed };
Result<PowerCheck> power_check(const PuiseuxSeries& s, std::uint64_t e, const BigRat& n, ExprId expr,
                               ExprId var, ExprId point, ExprPool& pool);
Result<RungEvidence> rung_test(ExprId expr, ExprId var, ExprId point, const Terms& terms, const BigRat& n,
                               std::uint64_t e, ExprPool& pool);
// What one rung measured from its samples (h, residual, noise floor), given
// the claimed decay rate p.
struct Sample {
  double h, r, noise;
};
enum class RungKind : std::uint8_t { NoSlope, Slope, TooFewSamples, NoiseThenSignal };
struct RungOutcome {
  RungKind kind;
  double rate = 0.0;
};
RungOutcome rung_outcome(const std::vector<Sample>& samples, double p);
// The offsets at which a rung with claimed rate p samples.
std::vector<double> rung_offsets(double p);
ExprId raise_to(ExprId a, const BigRat& r, ExprPool& pool);
ExprId power_node(ExprId b, const BigRat& r, ExprPool& pool);
bool collect_parameters(ExprId expr, ExprId var, IdList& out, const ExprPool& pool);

// ---- the entry ------------------------------------------------------------------------------
struct PuiseuxExpansion {
  Terms terms;
  std::uint64_t rungs = 0;
  std::uint64_t conclusive_rungs = 0;
  double worst_margin = 0.0;
  bool power_check_passed = false;
  BigRat remainder_order;
  std::uint64_t ramification = 1;
  ExprId h;
  ExprId expr;
};

// 1 for q = 0, h for q = 1, else Pow(h, q).
ExprId h_power(ExprId h, const BigRat& q, ExprPool& pool);
Result<PuiseuxExpansion> puiseux_series(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                        ExprPool& pool);
// The series engine's branch-point hook (series::branch_point_hook): the
// verified expansion when its powers below the order are all integers.
std::expected<series::BranchExpansion, series::BranchRefusal> series_at_branch_point(ExprId expr, ExprId var,
                                                                                    ExprId point,
                                                                                    std::uint32_t order,
                                                                                    ExprPool& pool);

}  // namespace vantorel::puiseux

namespace vantorel::diff {
// A series engine error as a Puiseux error: OrderUnreachable is a stop
// (cancellation first, then one more budget step, else the internal
// ceiling); Diff carries the differentiation error's text.
puiseux::PuiseuxError diff_error_into_step_error(const series::SeriesError& e);
}  // namespace vantorel::diff
