#pragma once
// Taylor and Laurent series: what the module offers.
//
// - series::taylor_coefficients: THE source of Taylor/Laurent coefficients of
//   an expression about a point, in powers of h = var − point. Every other
//   expansion (series entry, limits, Puiseux, formal power series, asymptotic
//   expansions) takes its coefficients from here. Coefficient i is the value
//   at the point of the i-th derivative over i!, computed by power-series
//   arithmetic over Q where the expression allows it; a quotient of integer
//   polynomials in h has its leading power of h divided out exactly, and an
//   expansion whose coefficients come out undefined (0 to a negative power,
//   NaN, infinity) is retried by dividing the series of its numerator and
//   denominator.
// - series::series: the truncated expansion as one expression, the sum of
//   c·h^k plus O(h^order); it refuses, never shortens, an expansion that
//   stopped early or met an undefined coefficient, and leaves a work report.
//
// Work bounds. Three per-thread slots steer the engine: WORK_CEILING (a limit
// on the pool's node count; while it is set every coefficient loop also
// honours the budget and the cancellation flag), IN_SERIES (a stopped loop
// writes the work report) and WORK_REPORT. Callers install the first two
// with the scopes below, which put the old values back on every exit path.
// With no ceiling set the loops run to their count regardless of the budget.
//
// Everything runs on the calling thread and interns into the caller's pool.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/common/error_catalogue.hpp"
#include "core/common/hook.hpp"
#include "core/diff/diff.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/unipoly.hpp"

namespace vantorel::series {

struct WordFraction;  // hurwitz.hpp

// The name of the private expansion symbol (domain Real).
inline constexpr const char* kExpansionSymbol = "__sxp";
// The work ceilings count intern calls of the thread, found or new, so that
// a pool that already holds the nodes of an earlier call gives the same
// answer as a fresh one. An expansion makes about two per new node, so one
// series call may create some 100000 new nodes.
inline constexpr std::uint64_t kInternCeiling = 200000;
// The thread's intern count `interns` calls from now (saturating).
std::uint64_t intern_ceiling(std::uint64_t interns);
// True once the thread's intern count is above `ceiling`.
bool past_intern_ceiling(std::uint64_t ceiling);

// The engine's result: entry i is the coefficient of h^(valuation + i).
struct TaylorCoefficients {
  IdList coefficients;
  std::int32_t valuation = 0;
  ExprId shift;  // h itself (shifted_variable)
};

class SeriesError {
 public:
  static constexpr errors::Family kFamily = errors::Family::Series;
  // In the order of the error codes (E-SERIES-001, 002).
  enum class Kind : std::uint8_t { Diff, OrderUnreachable };

  // The order is 0, or (at the series entry, with a work report) the
  // expansion stopped early or met an undefined coefficient.
  static SeriesError order_unreachable() { return SeriesError(Kind::OrderUnreachable, {}); }
  static SeriesError diff(DiffError e) { return SeriesError(Kind::Diff, std::move(e)); }

  Kind kind() const { return kind_; }
  // The differentiation failure of a Diff error; null otherwise.
  const DiffError* diff_error() const { return diff_ ? &*diff_ : nullptr; }
  // The order text, or the DiffError's text unchanged.
  std::string message() const;
  bool operator==(const SeriesError&) const = default;

 private:
  SeriesError(Kind kind, std::optional<DiffError> e) : kind_(kind), diff_(std::move(e)) {}
  Kind kind_;
  std::optional<DiffError> diff_;
};

// Why a coefficient loop stopped: the internal node ceiling (no budget
// error) or a budget stop (its cancellation variant included).
struct StopReason {
  std::optional<BudgetExceeded> budget;
  bool is_ceiling() const { return !budget; }
  bool operator==(const StopReason&) const = default;
};

struct SeriesWorkReport {
  StopReason reason;
  std::uint32_t requested = 0;  // coefficients asked for (or the list length)
  std::uint32_t done = 0;       // completed (or the index of the undefined one)
  bool singular = false;        // an undefined coefficient, not a stop
  // A branch point's refusal: why its expansion is no Taylor series (empty:
  // the undefined-coefficient text).
  std::string branch;
  std::string message() const;
  bool operator==(const SeriesWorkReport&) const = default;
};

// ---- per-thread slots ------------------------------------------------------------
// The four slots of a thread in one object: reaching thread-local storage
// from a shared library is a call, and a short expansion would otherwise
// make a dozen of them. Code that reads several slots fetches it once.
struct SeriesSlots {
  std::optional<std::uint64_t> ceiling;        // WORK_CEILING
  bool in_series = false;                      // IN_SERIES
  std::optional<SeriesWorkReport> report;      // WORK_REPORT
  std::optional<BudgetExceeded> first_stop;    // FIRST_STOP
};
SeriesSlots& series_slots();
inline std::optional<std::uint64_t>& WORK_CEILING() { return series_slots().ceiling; }
inline bool& IN_SERIES() { return series_slots().in_series; }
inline std::optional<SeriesWorkReport>& WORK_REPORT() { return series_slots().report; }

// The budget as the loops under a ceiling ask it: false when it says stop,
// and the first such stop is kept for the work report. A refused allocation
// frees what the loop built as it unwinds, so asking the budget again when
// the report is written could find room and call the stop a work ceiling.
bool budget_allows();
bool budget_allows_step();
// The kept stop, taken out of its slot (each ceiling starts with it empty).
std::optional<BudgetExceeded> take_first_stop();
inline std::optional<BudgetExceeded>& FIRST_STOP() { return series_slots().first_stop; }

// Sets the ceiling for its lifetime and restores the previous value.
class CeilingScope {
 public:
  explicit CeilingScope(std::optional<std::uint64_t> ceiling) : CeilingScope(series_slots(), ceiling) {}
  CeilingScope(SeriesSlots& slots, std::optional<std::uint64_t> ceiling)
      : slots_(slots), saved_(std::exchange(slots.ceiling, ceiling)) {
    slots.first_stop.reset();
  }
  CeilingScope(const CeilingScope&) = delete;
  CeilingScope& operator=(const CeilingScope&) = delete;
  ~CeilingScope() { slots_.ceiling = saved_; }

 private:
  SeriesSlots& slots_;
  std::optional<std::uint64_t> saved_;
};

// Sets IN_SERIES for its lifetime and restores the previous value.
class InSeriesScope {
 public:
  InSeriesScope() : InSeriesScope(series_slots()) {}
  explicit InSeriesScope(SeriesSlots& slots) : slots_(slots), saved_(std::exchange(slots.in_series, true)) {}
  InSeriesScope(const InSeriesScope&) = delete;
  InSeriesScope& operator=(const InSeriesScope&) = delete;
  ~InSeriesScope() { slots_.in_series = saved_; }

 private:
  SeriesSlots& slots_;
  bool saved_;
};

// What one bounded expansion installs: the report cleared, IN_SERIES set and
// the ceiling kInternCeiling intern calls ahead; both restored on exit.
// Used by series::series and by the exact coefficients of formal power series.
class ExpansionScope {
 public:
  explicit ExpansionScope(const ExprPool& pool) : ExpansionScope(series_slots(), pool) {}
  ExpansionScope(SeriesSlots& slots, const ExprPool& pool);

 private:
  InSeriesScope flag_;
  CeilingScope ceiling_;
};

// Returns this thread's report and leaves the slot empty.
std::optional<SeriesWorkReport> take_work_report();

// ---- the engine ----------------------------------------------------------------
// What the caller does with the coefficients: builds an expression from them
// (whose terms are ordered by node id, so the route keeps interning its nodes
// in the order it always has), or reads their values only (a limit's leading
// term), which lets the engine take its shortest route.
enum class CoefficientUse : std::uint8_t { Expression, Values };

// Coefficients of h^valuation … h^(order−1). Order 0 fails with
// OrderUnreachable before any node is created. A stop under the ceiling gives
// a shorter list (see WORK_REPORT); undefined coefficients the rescue could
// not remove are returned as they are.
std::expected<TaylorCoefficients, SeriesError> taylor_coefficients(ExprId expr, ExprId var,
                                                                    ExprId point, std::uint32_t order,
                                                                    ExprPool& pool,
                                                                    CoefficientUse use = CoefficientUse::Expression);

// A radical (a power with a non-integer rational exponent, sqrt, cbrt) whose
// radicand vanishes or has no value at the point: a branch point, where no
// Taylor series exists and the value of the radicand there says nothing
// about the leading power (sin(x^(2/3)) starts with x^(2/3)).
bool has_branch_point(ExprId expr, ExprId var, ExprId point, ExprPool& pool);

// The expansion at a branch point by the Puiseux engine above this module:
// the coefficients of h^valuation, h^(valuation+1), … below the order when
// every power it finds there is an integer (x^(3/2)·log(1 + x) to order 2 is
// O(x^2)). Otherwise why not, or the stop that ended it. The default has no
// engine and answers an empty reason.
struct BranchExpansion {
  IdList coefficients;
  std::int32_t valuation = 0;
};
struct BranchRefusal {
  std::string why;
  std::optional<BudgetExceeded> stop;
};
using BranchPointFn = std::expected<BranchExpansion, BranchRefusal> (*)(ExprId expr, ExprId var, ExprId point,
                                                                          std::uint32_t order, ExprPool& pool);
extern Hook<BranchPointFn> branch_point_hook;

// The truncated series Σ c·h^k + O(h^order), or OrderUnreachable with a work
// report (stopped, or singular), or OrderUnreachable without one (order 0),
// or Diff.
std::expected<ExprId, SeriesError> series(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                          ExprPool& pool);

// ---- building blocks (also used by the Puiseux and limit code) -------------------
// The first `count` Taylor coefficients of f in s about 0, or fewer when the
// loop stopped under the ceiling: by rational_taylor where it applies, else
// by derivative_coefficients.
std::expected<IdList, DiffError> raw_coefficients(ExprId f, ExprId s, std::uint32_t count,
                                                  ExprPool& pool);
// Exact coefficients, each canonical, interned one by one under the checks of the derivative
// loop: a stop under the ceiling gives a shorter list and writes the report.
IdList intern_coefficients(std::vector<BigRat> exact, ExprPool& pool);
// The same for word-sized fractions (hurwitz.hpp).
IdList intern_coefficients(const std::vector<WordFraction>& exact, ExprPool& pool);
// Σ c_i·h^(valuation+i) over the non-zero c_i, plus O(h^order).
ExprId truncated_sum(const IdList& coefficients, std::int32_t valuation, ExprId h, std::uint32_t order,
                     ExprPool& pool);
// Coefficient i as the folded value of f⁽ⁱ⁾(0)/i!, by repeated differentiation.
std::expected<IdList, DiffError> derivative_coefficients(ExprId f, ExprId s, std::uint32_t count,
                                                         ExprPool& pool);
// The first `count` Taylor coefficients by truncated power-series arithmetic
// over Q, when f is built from s, rational numbers, sums, products, integer
// and rational powers and exp, log, sqrt, sin, cos, tan, sinh, cosh, atan and
// asin, each analytic at 0 with rational coefficients that differentiation
// folds to numbers;
// nullopt otherwise, and past 4096 coefficients or 2^26 bits in one
// intermediate series. Under a work ceiling the budget and a cancellation
// stop it too; `stopped` (when given) then says so.
std::optional<std::vector<BigRat>> rational_taylor(ExprId f, ExprId s, std::uint32_t count,
                                                   const ExprPool& pool, bool* stopped = nullptr);
// Entries start … start+count−1 of f's coefficient list, recomputing `list`
// when it is too short; nullopt when the range overflows or stays short.
std::expected<std::optional<IdList>, DiffError> coefficient_window(const IdList& list, ExprId f,
                                                                   ExprId s, std::uint32_t start,
                                                                   std::uint32_t count,
                                                                   ExprPool& pool);
// With a ceiling set: true past the ceiling, when cancelled, or when one
// charged budget step fails. Always false without a ceiling.
bool work_exhausted(const ExprPool& pool);

// Whether the ball of id holds 0 even at 1024 bits: true for a constant that
// may be 0, false for one shown non-zero, none without a ball (a free
// parameter, a head without ball values, a radical of a ball that straddles
// its cut). A number that is no literal 0 may still be a zero the simplifier
// leaves unfolded ((1/7)^(1/2) − 7^(1/2)/7, exp(log 3) − 3), whose double is a
// rounding error rather than 0.
std::optional<bool> ball_keeps_zero(ExprId id, const ExprPool& pool);
bool has_zero_to_negative_power(ExprId id, const ExprPool& pool);
bool has_non_finite_value(ExprId id, const ExprPool& pool);
// Either test above, or a negative power or log of a constant whose ball
// keeps 0 (a zero the simplifier leaves unfolded).
bool is_undefined_coefficient(ExprId id, const ExprPool& pool);
std::optional<std::size_t> first_bad_coefficient(const IdList& list, const ExprPool& pool);
bool any_bad_coefficient(const IdList& a, const IdList& b, const ExprPool& pool);

// var for point 0, else var + (−1)·point as built.
ExprId shifted_variable(ExprId var, ExprId point, ExprPool& pool);
bool is_literal_zero(ExprId id, const ExprPool& pool);
std::optional<std::size_t> first_nonzero_index(const IdList& list, const ExprPool& pool);
ExprId product_of(const IdList& list, ExprPool& pool);
// 1/q exactly for a number, else simplify(id^−1).
ExprId reciprocal(ExprId id, ExprPool& pool);
// (numerator factors, denominator factors) of one factor; nullopt when it is
// not a symbol, number, function or integer power.
std::optional<std::pair<IdList, IdList>> split_factor(ExprId id, const ExprPool& pool);
std::optional<std::uint32_t> poly_valuation(const UniPoly& p);
UniPoly poly_shift_down(const UniPoly& p, std::uint32_t v);

}  // namespace vantorel::series
