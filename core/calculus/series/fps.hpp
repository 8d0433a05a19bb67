#pragma once
// Formal power series over Q with lazily computed, exact, memoised
// coefficients: what the module offers.
//
// An Fps is a coefficient rule (a shared generator) and a shared append-only
// memo. Copies share both, so a coefficient computed through one copy is
// known to all; every constructor and operation returns a series with a new
// rule that holds its operands (which keep their own memos), so series form
// an acyclic graph. Coefficient n is computed once, after every coefficient
// below it, in increasing order.
//
// Failure channel. Series built from coefficient lists, rational functions,
// the built-in series and arithmetic on such series never fail. A series
// backed by an expression can meet a coefficient that is not rational, or a
// Taylor expansion that fails or stops at a larger order; it then enters a
// failed state: every request for a coefficient not yet in its memo returns
// the same FpsError, and so does every series that needs that coefficient.
// No coefficient is ever made up.
//
// Series, their copies and everything derived from them belong to the thread
// that created them (the memo has no lock). An expression-backed series holds
// a reference to its pool and must not outlive it.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/common/bignum.hpp"
#include "core/common/error_catalogue.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::fps {

class FpsError {
 public:
  static constexpr errors::Family kFamily = errors::Family::Fps;
  // In the order of the error codes E-FPS-001 … 007.
  enum class Kind : std::uint8_t {
    DenominatorVanishes,
    NotAnalytic,
    NonRationalCoefficient,
    RequiresZeroConstant,
    RequiresUnitConstant,
    RequiresNonzeroConstant,
    SeriesFailed,
  };

  explicit FpsError(Kind kind) : kind_(kind) {}
  // The Taylor expansion failed; `text` is the series error or the work
  // report, `stop` the budget stop behind it when a budget ended it.
  static FpsError series_failed(std::string text, std::optional<BudgetExceeded> stop = std::nullopt) {
    FpsError e(Kind::SeriesFailed);
    e.text_ = std::move(text);
    e.stop_ = std::move(stop);
    return e;
  }
  // The expansion stopped before its order (the work ceiling, a budget):
  // nothing is known about the series beyond the coefficients reached.
  static FpsError expansion_stopped(std::string text, std::optional<BudgetExceeded> stop) {
    FpsError e = series_failed(std::move(text), std::move(stop));
    e.stopped_ = true;
    return e;
  }

  Kind kind() const { return kind_; }
  // The budget stop that ended the expansion (SeriesFailed only).
  const std::optional<BudgetExceeded>& budget_stop() const { return stop_; }
  bool stopped() const { return stopped_; }
  std::string message() const;
  bool operator==(const FpsError&) const = default;

 private:
  Kind kind_;
  std::string text_;
  std::optional<BudgetExceeded> stop_;
  bool stopped_ = false;
};

using Coeff = std::expected<BigRat, FpsError>;
// Coefficient n from n and the coefficients 0 … n−1 of the same series.
using CoeffGenerator = std::function<Coeff(std::uint64_t n, std::span<const BigRat> known)>;

class Fps {
 public:
  Fps();  // the series 0

  // ---- constructors ----------------------------------------------------------------
  static Fps zero();
  static Fps x();
  static Fps constant(BigRat c);
  static Fps from_coeffs(std::vector<BigRat> coeffs);
  // p/q with ascending coefficient lists; DenominatorVanishes when q(0) = 0.
  static std::expected<Fps, FpsError> from_rational(std::vector<BigRat> num, std::vector<BigRat> den);
  static Fps exp_series();
  static Fps sin_series();
  static Fps cos_series();
  static Fps atan_series();
  static Fps log1p_series();
  static Fps binomial_series(BigRat alpha);  // (1 + x)^alpha
  // (n + r)·c_n, (n + r)(n + r − 1)·c_n and (2(n + r) − 1)·c_n, c_n = 0 past the list.
  static Fps euler_theta(std::vector<BigRat> c, BigRat r);
  static Fps euler_theta2(std::vector<BigRat> c, BigRat r);
  static Fps euler_theta2_dr(std::vector<BigRat> c, BigRat r);
  // The Taylor series of expr in var at 0, re-expanded at doubling orders as
  // coefficients are read. The constant term is checked now (NotAnalytic,
  // NonRationalCoefficient, SeriesFailed); later failures put the series in
  // its failed state.
  static std::expected<Fps, FpsError> from_expr(ExprPool& pool, ExprId expr, ExprId var);
  // A series from a rule, for callers that build their own.
  static Fps from_generator(CoeffGenerator generator);

  // ---- reading -----------------------------------------------------------------------
  Coeff coeff(std::uint64_t n) const;
  std::expected<std::vector<BigRat>, FpsError> coeffs(std::uint64_t n) const;
  // Σ_{j<order} a_j var^j + O(var^order), nothing simplified.
  std::expected<ExprId, FpsError> to_expr(ExprPool& pool, ExprId var, std::uint32_t order) const;

  // ---- operations ----------------------------------------------------------------------
  Fps add(const Fps& g) const;
  Fps sub(const Fps& g) const;
  Fps mul(const Fps& g) const;
  Fps scale(BigRat c) const;
  // The preconditions read coefficients 0 (and 1) of the operand now; a
  // failed operand returns its error.
  std::expected<Fps, FpsError> div(const Fps& g) const;      // RequiresNonzeroConstant
  std::expected<Fps, FpsError> inverse() const;              // RequiresNonzeroConstant
  std::expected<Fps, FpsError> compose(const Fps& g) const;  // RequiresZeroConstant
  std::expected<Fps, FpsError> revert() const;  // RequiresZeroConstant, RequiresNonzeroConstant
  Fps derivative() const;
  Fps integral() const;
  Fps shifted(std::uint64_t k) const;  // x^k · f

  // Coefficients computed so far (for tests of the memo).
  std::size_t memo_length() const;

 private:
  struct Memo {
    std::vector<BigRat> coeffs;
    std::optional<FpsError> failed;
  };
  explicit Fps(std::shared_ptr<const CoeffGenerator> generator);

  std::shared_ptr<const CoeffGenerator> generator_;
  std::shared_ptr<Memo> memo_;
};

// Exactly `order` rational Taylor coefficients of expr in var at 0, under the
// series work ceiling (a stop raises SeriesFailed with the report's text and
// its budget stop).
std::expected<std::vector<BigRat>, FpsError> exact_taylor(ExprId expr, ExprId var, std::uint32_t order,
                                                          ExprPool& pool);
// The exact rational value of a simplified coefficient, or nullopt.
std::optional<BigRat> rational_coeff(ExprId id, const ExprPool& pool);

}  // namespace vantorel::fps

namespace vantorel {
using fps::Fps;
using fps::FpsError;
}  // namespace vantorel
