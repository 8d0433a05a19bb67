#pragma once
// Limits of one variable: what the module offers.
//
// - core_limit: the driver. It opens a limit computation on the thread (the
//   work baseline and the two diagnostic slots), substitutes the ambient
//   equalities of the pool, runs the recursive rules, vets the value,
//   cross-checks it in double precision near a finite numeric point and, on
//   the outermost call, has it confirmed by high-precision samples
//   (confirm_limit): a value they do not bear out is refused as unconfirmed.
// - limits::limit_at: the recursive rule engine (depth limit 48).
// - the predicates, normalisers and sampling primitives the rules share.
// - gruntz::gruntz_limit: the exp/log limit at +∞ (one of the point rules).
//
// A computation is bounded by the depth, by the thread's Budget (steps,
// clock, cancellation) and by 1,000,000 intern calls per outermost call.
// Internal symbols of the rules all start with "__lt_"; none reaches a caller.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/calculus/puiseux/puiseux.hpp"
#include "core/calculus/series/series.hpp"
#include "core/common/error_catalogue.hpp"
#include "core/diff/diff.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/assumptions.hpp"

namespace vantorel {

enum class LimitDirection : std::uint8_t { Plus = 1, Minus = 2 };
using OptDirection = std::optional<LimitDirection>;

namespace limits {

using assumptions::SignClass;
using assumptions::known_sign;

class LimitError {
 public:
  static constexpr errors::Family kFamily = errors::Family::Limit;
  // In the order of the codes E-LIMIT-001 … 005.
  enum class Kind : std::uint8_t { Expansion, Diff, TwoSidedPole, RefinementDepth, CouldNotCompute };

  static LimitError expansion(series::SeriesError e) { return LimitError(Kind::Expansion, std::move(e)); }
  static LimitError diff(DiffError e) { return LimitError(Kind::Diff, std::move(e)); }
  static LimitError two_sided_pole() { return LimitError(Kind::TwoSidedPole, std::monostate{}); }
  static LimitError refinement_depth() { return LimitError(Kind::RefinementDepth, std::monostate{}); }
  static LimitError could_not_compute() { return LimitError(Kind::CouldNotCompute, std::monostate{}); }
  // A value the rules found that the high-precision samples do not bear out
  // (they did not settle on it, or could not test it): refused, and the text
  // says which, never that the value is wrong.
  static LimitError unconfirmed(std::string why) { return LimitError(Kind::CouldNotCompute, std::move(why)); }

  Kind kind() const { return kind_; }
  std::string message() const;
  bool operator==(const LimitError&) const = default;

 private:
  LimitError(Kind k, std::variant<std::monostate, series::SeriesError, DiffError, std::string> d)
      : kind_(k), detail_(std::move(d)) {}
  Kind kind_;
  std::variant<std::monostate, series::SeriesError, DiffError, std::string> detail_;
};

using LimitResult = std::expected<ExprId, LimitError>;
// The strategy protocol: a value, nothing (does not apply), or an error.
using Tried = std::expected<std::optional<ExprId>, LimitError>;

// An unknown sign that decided a failure: the parameter and the coefficient
// whose sign was needed. `hint` is empty when the coefficient is a number
// times the parameter (its sign is the parameter's); otherwise it holds the
// assumption that would settle the coefficient's own sign, and the text names
// the coefficient, not the parameter (a declared-positive `ap` has a known
// sign even where log(ap) has not).
struct SignDependence {
  std::string parameter;
  std::string coefficient;
  std::string hint;
  std::string message() const;
  bool operator==(const SignDependence&) const = default;
};

inline constexpr std::uint64_t WORK_ALLOWANCE = 100000;
// The same allowance in intern calls (found or new: up to about seven per new node).
inline constexpr std::uint64_t WORK_INTERNS = 10 * WORK_ALLOWANCE;
inline constexpr std::uint32_t MAX_DEPTH = 48;

// ---- per-thread state ------------------------------------------------------------
struct WorkBaseline {
  bool active = false;
  std::uint64_t baseline = 0;  // intern calls of the thread at the start
};
WorkBaseline& WORK_BASELINE();
std::optional<BudgetExceeded>& BUDGET_STOP();
std::optional<SignDependence>& SIGN_DEPENDENCE();

// The side conditions of the last outermost value on this thread: the
// coefficients whose zero the value does not cover (parameter_conditions).
std::vector<SideCondition>& SIDE_CONDITIONS();

// Copies of the slots; readers never clear them.
std::optional<BudgetExceeded> last_budget_stop();
std::optional<SignDependence> last_sign_dependence();
std::vector<SideCondition> last_side_conditions();

// Cancellation, one budget step, then the work allowance. False: stop.
bool budget_stop_check(const ExprPool& pool);
// Cancellation and one budget step only, the stop kept for the caller: true
// when the budget ends the computation. Between long steps that used to run
// on after an exhausted allowance.
bool budget_stopped();
// Whether the work allowance of the running computation is used up.
bool allowance_exhausted(const ExprPool& pool);

// ---- rules -------------------------------------------------------------------------
LimitResult limit_at(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                     std::uint32_t depth);

// ---- predicates and normalisers ------------------------------------------------------
bool depends_on(ExprId e, ExprId var, const ExprPool& pool);
// Whether two closed values are proved different: their balls are disjoint
// at one of a few growing precisions. Doubles that differ may not
// (cancellation), and a claim that two values differ (a jump, no limit) must
// be a proof. A value with a parameter is never proved apart.
bool proved_apart(ExprId a, ExprId b, const ExprPool& pool);
IdList mul_factors(ExprId e, const ExprPool& pool);
bool is_one(ExprId e, ExprPool& pool);
bool is_zero(ExprId e, ExprPool& pool);
ExprId neg_infinity(ExprPool& pool);
ExprId half_pi(ExprPool& pool);
bool is_pos_infinity(ExprId e, const ExprPool& pool);
bool is_neg_infinity(ExprId e, const ExprPool& pool);
// A Mul of exactly two factors, the integer −1 and a node `infinity` accepts,
// in either order (the two negative-infinity recognisers differ only there).
bool is_minus_one_times(ExprId e, const ExprPool& pool, bool (*infinity)(ExprId, const ExprPool&));
bool is_closed_number(ExprId e, const ExprPool& pool);
bool has_parameter(ExprId e, ExprId var, const ExprPool& pool);
bool is_numeric_polynomial(ExprId e, ExprId var, const ExprPool& pool);
bool has_zero_power_pole(ExprId e, const ExprPool& pool);
bool has_reciprocal_zero(ExprId e, ExprPool& pool);
bool is_finite_form(ExprId e, const ExprPool& pool);
bool is_usable_value(ExprId w, ExprPool& pool);
bool is_structurally_positive(ExprId e, const ExprPool& pool);
bool has_special_function(ExprId e, const ExprPool& pool);
bool is_log_of(ExprId h, ExprId var, const ExprPool& pool);
// Mentions a symbol whose name starts with "__lt_".
bool has_internal_symbol(ExprId e, const ExprPool& pool);
std::pair<IdList, IdList> partition_by_dependence(const IdList& ids, ExprId var, const ExprPool& pool);
std::optional<double> linear_coefficient(ExprId u, ExprId var, const ExprPool& pool);
std::pair<ExprId, ExprId> split_fraction(ExprId e, ExprPool& pool);
ExprId fold_special_values(ExprId e, ExprPool& pool);
ExprId substitute_point(ExprId e, ExprId var, ExprId point, ExprPool& pool);
ExprId quotient(ExprId a, ExprId b, ExprPool& pool);
// The exact value of an Integer, a Rational or a finite Float (its binary
// value, reduced); nothing for NaN, an infinity or any other node. One
// function with the Puiseux expansion's.
using puiseux::exact_rational_value;
ExprId simp(ExprId e, ExprPool& pool);  // the value of rules::simplify
// Every 1^u as 1 (true for every exponent); a substitution leaves them.
ExprId fold_unit_powers(ExprId e, ExprPool& pool);
// Children in the order the rules visit them: the terms of an Add, the
// factors of a Mul, the arguments of a Func, base then exponent of a Pow;
// no children for any other node.
IdList children(ExprId e, const ExprPool& pool);
template <class F>
bool any_child(ExprId e, const ExprPool& pool, F&& f) {
  for (ExprId c : children(e, pool))
    if (f(c)) return true;
  return false;
}
template <class F>
bool all_children(ExprId e, const ExprPool& pool, F&& f) {
  for (ExprId c : children(e, pool))
    if (!f(c)) return false;
  return true;
}

// ---- numeric primitives ---------------------------------------------------------------
std::optional<double> finite_f64(ExprId e, const ExprPool& pool);
// Whether a closed number is finite and real. A double overflows past 2^1024
// (2^2000 is finite all the same), so a number without a finite double is
// judged by its ball.
bool is_finite_number(ExprId e, const ExprPool& pool);
// Whether a closed number is finite and above lo: proved by its ball, or (a
// ball too wide to decide) by its double as before.
bool finite_number_above(ExprId e, double lo, const ExprPool& pool);
// The sign of a closed number when its ball proves it (balls at 128 and 1024
// bits exclude 0, or the number is exactly 0); none otherwise. A double says
// 0 for 2^-2000 and nothing for 2^2000.
std::optional<int> proved_sign(ExprId e, const ExprPool& pool);
bool probe_side(ExprId f, ExprId var, double p, std::optional<double> v, double s, const ExprPool& pool);
struct Estimate {
  double value, spread;
};
std::optional<Estimate> side_estimate(ExprId f, ExprId var, double p, double s, const ExprPool& pool);
bool side_outside_domain(ExprId f, ExprId var, ExprId point, OptDirection dir, const ExprPool& pool);

// ---- finite-point strategies -----------------------------------------------------------
std::optional<ExprId> direct_substitution(ExprId expr, ExprId var, ExprId point, ExprPool& pool);
Tried log_product_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                       std::uint32_t depth);
Tried lhopital(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool, std::uint32_t depth);
Tried taylor_route(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool);
// The limit of a quotient whose numerator and denominator expand over Q by
// power-series arithmetic at a rational point, read from its Laurent
// coefficients at a cost linear in the expression (L'Hôpital's derivatives of
// nested heads swell); nullopt for anything else, and where the coefficients
// decide nothing.
Tried rational_series_limit(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool);
Tried constant_factor_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                           std::uint32_t depth);
// `zero_at_point`: the caller knows the expression to be a true zero at the
// point, so a leading coefficient without a value still gives the limit 0.
// `one_singular_log`: the coefficients come from an expression with exactly
// one logarithm singular at the point, and every log 0 in them is that
// logarithm's, an unknown constant: a coefficient that is 0 whatever that
// constant is counts as zero.
// The refusal when the one-sided limits differ: a two-sided pole when one of
// them is infinite, a jump (E-LIMIT-005, saying so) when both are finite.
LimitError sides_differ(ExprId plus, ExprId minus, const ExprPool& pool);
Tried laurent_limit(const IdList& coefficients, std::int32_t valuation, ExprId var, OptDirection dir,
                    ExprPool& pool, bool zero_at_point = false, bool one_singular_log = false);
// Whether the last laurent_limit on this thread decided its value exactly:
// every coefficient before the leading one a literal zero, and the leading
// one a rational number (or past the constant term, where the value is 0).
bool laurent_was_exact();
// Whether the value of the last outermost limit_at on this thread came from
// the exact Taylor or rational-series route, read off exact coefficients.
bool last_route_exact();
bool has_singular_special_argument(ExprId expr, ExprId var, ExprId point, ExprPool& pool);
// A radical whose radicand vanishes or has a pole at the point: a branch
// point there, where derivatives have no value and the Puiseux route
// takes over. One test with the series entry's.
using series::has_branch_point;
// The sign u keeps on one side of the point (no side: the right): from its
// limit when that is not 0, else from its leading Taylor coefficient c·h^k
// (h = var − point), whose sign flips on the left for odd k. 0: not decided.
int side_sign(ExprId u, ExprId var, ExprId point, OptDirection side, ExprPool& pool, std::uint32_t depth);
// The expression reaches var only through one function g that tends to ±∞
// at the point: the limit of the expression in g's place as that tends to ±∞.
Tried infinite_kernel_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                           std::uint32_t depth);
// Terms c·Ei(u), c·Ci(u), c·Chi(u) or c·li(w) whose argument tends to the
// logarithmic singularity: c·(γ + log|u|) and a part that vanishes there.
Tried log_singular_special_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                                std::uint32_t depth);
SignClass sign_class(ExprId g, const ExprPool& pool);
void record_sign_dependence(ExprId g, ExprId var, const ExprPool& pool);
std::optional<std::string> first_parameter(ExprId g, ExprId var, const ExprPool& pool);

// ---- substitution routes --------------------------------------------------------------
Tried puiseux_side_limits(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                          std::uint32_t depth);
Tried puiseux_side_limit(ExprId expr, ExprId var, ExprId point, std::uint32_t e, std::uint32_t depth,
                         LimitDirection side, ExprPool& pool);
bool ramification_index(ExprId e, ExprId var, std::uint32_t& index, const ExprPool& pool);
LimitResult reflect_limit(ExprId expr, ExprId var, OptDirection dir, ExprPool& pool, std::uint32_t depth);
Tried radical_series_at_infinity(ExprId expr, ExprId var, bool positive, ExprPool& pool);
bool has_radical(ExprId e, const ExprPool& pool);
LimitResult clear_denominator_powers(ExprId e, ExprId t, ExprPool& pool);
ExprId flatten_integer_powers(ExprId e, ExprPool& pool);
// e is the Integer node v.
inline bool is_integer(ExprId e, int v, const ExprPool& pool) {
  const auto* i = pool.node(e).get_if<node::Integer>();
  return i && i->value == BigInt(v);
}

}  // namespace limits

// The limit of `expr` as `var` tends to `point` (finite, ∞ or −1·∞), from
// one side or (no direction) from both.
limits::LimitResult core_limit(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool);

namespace limits {
// What high-precision samples of expr approaching the point (from the side
// of dir, or from both) say of a candidate value: they settle on it
// (Confirmed), they reach far and do not settle on it (Inconsistent: not a
// proof that the value is wrong, as the function may be far from its limit at
// every sample), or no run of samples could be evaluated (Unchecked). The
// samples use 2^-k offsets (2^k abscissas at ±∞) for k up to 1024 in ball
// arithmetic, moved past the sizes of literals of many bits (2^2000·x + 1
// nears its value at 0 only below 2^-2000), with errors judged relative to
// |value| plus the smallest literal; a finite value is confirmed by an
// error that becomes negligible or shrinks at a steady rate, an infinite one
// by a magnitude of its sign that grows past 1e12 or with increments that do
// not shrink. Free symbols other than var are parameters: the value must hold
// at a few instances that satisfy their domains and the ambient facts.
enum class Confirmation : std::uint8_t { Confirmed, Inconsistent, Unchecked };
Confirmation confirm_limit(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprId value, ExprPool& pool);
bool numerically_confirmed(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprId value, ExprPool& pool);
// Whether the value of the last outermost core_limit on this thread was
// confirmed by those samples (false after a failure, and for the values that
// need no check or could not be checked).
bool last_value_confirmed();
// Whether that value came from an exact route (last_route_exact at the
// outermost call): a proof, not a sample.
bool last_value_exact();
// The conditions `g ≠ 0` on the parameters under which `value` is the limit:
// every coefficient whose zero may change the limit (the leading
// coefficient of a sum at the point, a parameter factor of a product, a
// symbolic exponent, a denominator of the value) that the domains and the
// ambient facts do not keep away from 0 and at whose rational zeros the
// limit is not the value anyway. Empty without parameters.
std::vector<SideCondition> parameter_conditions(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprId value,
                                                ExprPool& pool);
}  // namespace limits

namespace gruntz {
std::uint32_t& DEPTH();
// The limit at +∞ of an exponential-driven expression: a value, nothing
// (does not apply), or an error of a nested limit or a stop.
limits::Tried gruntz_limit(ExprId expr, ExprId var, ExprPool& pool);
bool is_infinity_symbol(ExprId id, const ExprPool& pool);
bool is_minus_infinity(ExprId id, const ExprPool& pool);
bool is_zero_number(ExprId id, const ExprPool& pool);
}  // namespace gruntz

}  // namespace vantorel
