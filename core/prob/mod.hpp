#pragma once
// Probability: the error type, the per-thread side-condition channel, the
// three-valued sign of a parameter, and ball evaluation at a parameter point.
//
// Every verified operation of the module returns its answer or refuses with a
// ProbError; nothing is returned with a caveat. Hypotheses an answer had to
// assume (a parameter constraint nobody could decide) travel on a per-thread
// list that the last verified operation published: entry points reset it on
// entry, publish the de-duplicated conditions of their derivation on success
// and leave it empty on a refusal, so a stale list is never attributed to a
// call that failed. A budget stop is not a ProbError: it ends the call as the
// budget error (ProbFailure).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/ball/arb_ball.hpp"
#include "core/budget/budget.hpp"
#include "core/common/bignum.hpp"
#include "core/common/error_catalogue.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel {

class ExprPool;

// Why a computed closed form was not returned.
struct WithheldReason {
  // Undecided: the check ran but could neither confirm nor refute the form.
  enum Kind : std::uint8_t { Disagrees, NotEvaluable, NotConverged, NoAdmissiblePoint, Undecided };
  Kind kind = NotEvaluable;
  std::string text;  // the failed comparison (Disagrees), or what left the check undecided
};

namespace prob_error {
struct ParameterViolation {
  const char* name;
  const char* constraint;
};
struct Unsupported {
  std::string text;
};
struct ReductionIntegral {
  std::string text;
};
struct NoClosedForm {
  const char* what;
  const char* needs;
};
struct Withheld {
  WithheldReason reason;
};
struct DoesNotExist {
  std::string text;
};
}  // namespace prob_error

// E-PROB-001 … 006, in this variant order (the catalogue rows follow it).
class ProbError {
 public:
  using Variant = std::variant<prob_error::ParameterViolation, prob_error::Unsupported,
                               prob_error::ReductionIntegral, prob_error::NoClosedForm,
                               prob_error::Withheld, prob_error::DoesNotExist>;
  static constexpr errors::Family kFamily = errors::Family::Probability;

  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, ProbError> && std::is_constructible_v<Variant, T>)
  ProbError(T&& alt) : v_(std::forward<T>(alt)) {}  // NOLINT(implicit)
  static ProbError parameter(const char* name, const char* constraint) {
    return prob_error::ParameterViolation{name, constraint};
  }
  static ProbError unsupported(std::string text) { return prob_error::Unsupported{std::move(text)}; }
  static ProbError withheld(WithheldReason::Kind kind, std::string text = {}) {
    return prob_error::Withheld{WithheldReason{kind, std::move(text)}};
  }
  static ProbError does_not_exist(std::string text) { return prob_error::DoesNotExist{std::move(text)}; }

  const Variant& variant() const { return v_; }
  std::size_t index() const { return v_.index(); }
  std::string message() const;
  std::string_view code() const;
  std::string_view remediation() const;
  template <class T> const T* get_if() const { return std::get_if<T>(&v_); }

 private:
  Variant v_;
};

// What ends a verified operation: its refusal, or a budget stop passed through.
using ProbFailure = std::variant<ProbError, BudgetExceeded>;
template <class T>
using ProbResult = std::expected<T, ProbFailure>;

enum class BallSign : std::uint8_t { Positive, Negative, Zero, Undecided };

// A parameter point: symbols bound to exact floats, later bindings win.
using AdmissiblePoint = std::vector<std::pair<ExprId, BigFloat>>;

namespace verify {
// The working precision of every numeric decision and check.
inline constexpr std::uint32_t VERIFY_PREC = 192;
// π rounded to nearest, radius 2^(4 − prec).
ArbBall pi_ball(std::uint32_t prec);
// Midpoint x as it stands, radius 0, working precision VERIFY_PREC.
ArbBall from_float_exact(const BigFloat& x);
// The ball of expr with the point's symbols bound (and pi); none when it
// cannot be evaluated or is not finite.
std::optional<ArbBall> eval_ball(ExprId expr, const AdmissiblePoint& point, ExprPool& pool,
                                 std::uint32_t prec = VERIFY_PREC);
}  // namespace verify

namespace prob {

// The exact value of sums, products and integer powers (|n| ≤ 64) of
// Integer and Rational literals and of the point's symbols (their floats are
// exact dyadic rationals); none for anything else. Balls of such
// expressions carry rounding slack, so an exact zero or a difference of huge
// nearby integers is decided here instead.
std::optional<BigRat> exact_value(ExprId expr, const AdmissiblePoint& point, const ExprPool& pool);
// The sign of the exact value when there is one, else of the ball at 192
// bits without bindings, read three-valued.
BallSign decide_sign(ExprId expr, ExprPool& pool);
// Where a difference (an argument or a kink against an end of a support)
// lies against zero: its sign, or at least which side of zero it cannot
// leave (−x² ≤ 0 for a real x, whose strict sign is open).
struct Placement {
  BallSign sign = BallSign::Undecided;
  bool at_most_zero = false, at_least_zero = false;
  bool non_positive() const { return sign == BallSign::Negative || sign == BallSign::Zero || at_most_zero; }
  bool non_negative() const { return sign == BallSign::Positive || sign == BallSign::Zero || at_least_zero; }
};
// decide_sign of the simplified difference (x − a is 0 at x = a); an
// undecided ball falls back on the symbols' domains and this thread's
// assumptions, and a weak sign on the structure.
Placement place(ExprId difference, ExprPool& pool);
// a − b and a / b as nodes, without simplification.
ExprId sub(ExprId a, ExprId b, ExprPool& pool);
ExprId div(ExprId a, ExprId b, ExprPool& pool);

// The side-condition channel of the calling thread.
void set_side_conditions(std::vector<SideCondition> list);
// Takes the list, leaving an empty one.
std::vector<SideCondition> side_conditions();
// The conditions of the steps in order without repeats, with e ∈ NonNegative
// dropped where e > 0 is also present.
std::vector<SideCondition> dedup_conditions(const std::vector<RewriteStep>& steps);

}  // namespace prob
}  // namespace vantorel
