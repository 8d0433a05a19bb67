#pragma once
// Where a q-hypergeometric summand vanishes or is infinite, and its exact
// sums.
//
// A q-Pochhammer factor (q^u; q^d)_v contains the linear term 1 − q^0 at the
// integer points described by a window: two affine inequalities form ≤ 0 in n
// and k with rational coefficients (exact Fourier–Motzkin eliminates n or k).
// From the windows of all factors `summand_support` proves, for every
// n ≥ n_min, that F(n+s, k) is finite at every integer k and vanishes outside
// bounds affine in n; `check_finite` turns that into the verdict on the sum
// over all k. `sum_term` evaluates S(n0) = Σ_k F(n0, k) exactly in Q(q) over
// the window at n0 from the definition of the q-Pochhammer symbol, never
// through the shift quotients, so that it checks a recurrence independently.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/holonomic/qzeil/term.hpp"

namespace vantorel::qzeil {

// v as a rational.
inline BigRat big(std::int64_t v) { return BigRat(BigInt::from_i64(v), BigInt(1)); }

// a·n + b·k + c, read as the inequality form ≤ 0.
struct RatLinForm {
  BigRat a, b, c;
  bool operator==(const RatLinForm&) const = default;
};
RatLinForm rat_form(const LinearForm& L);

namespace window {
struct Never {};
struct Window {
  std::vector<RatLinForm> forms;
};
struct Undetermined {};
}  // namespace window
using FactorWindow = std::variant<window::Never, window::Window, window::Undetermined>;

// (slope, intercept) of a bound s·n + t.
struct SlopeBound {
  BigRat slope, intercept;
  bool operator==(const SlopeBound&) const = default;
};

// 0: a vanishing index i* = −u/d affine in n and k; 1: never; 2: a congruence.
int zero_index_class(const LinearForm& u, std::int64_t d);
std::optional<RatLinForm> zero_index_form(const LinearForm& u, std::int64_t d);
// Where the factor, as a product of v ≥ 1 terms, contains 1 − q^0.
FactorWindow vanishing_window(const QPochFactor& f);
// Where the factor, for v ≤ −1, has 1 − q^0 below the line.
FactorWindow singular_window(const QPochFactor& f);
// One exact Fourier–Motzkin step (which: 0 eliminates n, 1 eliminates k);
// none when it would produce more than 64 forms.
std::optional<std::vector<RatLinForm>> eliminate_variable(const std::vector<RatLinForm>& forms, int which);
std::optional<SlopeBound> common_slope_extreme(const std::vector<SlopeBound>& bounds, bool want_max);
SlopeBound better_bound(const std::optional<SlopeBound>& current, const SlopeBound& candidate, bool want_max);

inline constexpr std::int64_t kMaxWindowSpan = 4096;

struct SummandSupport {
  std::string reason;  // empty when nothing failed
  std::optional<SlopeBound> upper;  // zero at every integer k ≥ s·n + t + 1
  std::optional<SlopeBound> lower;  // zero at every integer k ≤ s·n + t − 1
  bool has_upper = false;
  bool has_lower = false;
  bool finite = false;
};

namespace verdict {
struct Vanishes {
  std::optional<std::pair<std::string, std::string>> window;
  // The least n from which the recurrence for the sum is claimed: the
  // option's n_min, raised past the integers in `n_poles`.
  std::int64_t n_min = 0;
  // Integers n ≥ the option's n_min at which the certificate has no value,
  // ascending; there the telescoping identity does not specialise.
  std::vector<std::int64_t> n_poles;
};
struct Unknown {
  std::string reason;
};
}  // namespace verdict
using QSumVerdict = std::variant<verdict::Vanishes, verdict::Unknown>;

SummandSupport summand_support(const QHyperTerm& term, std::int64_t s, std::int64_t n_min);
QSumVerdict check_finite(const QHyperTerm& term, std::uint64_t J, std::int64_t n_min);
std::string affine_text(const SlopeBound& b);
// The integer window [lo, hi] in k at n0 outside of which F(n0, k) = 0.
std::expected<std::pair<std::int64_t, std::int64_t>, QHolonomicError> support_window(const QHyperTerm& term,
                                                                                     std::int64_t n0,
                                                                                     std::int64_t n_min);
std::expected<UniRatFn, QHolonomicError> sum_term(const QHyperTerm& term, std::int64_t n0, std::int64_t n_min);
// F(n0, k); none where it is not finite.
std::optional<UniRatFn> eval_summand(const QHyperTerm& term, std::int64_t n0, std::int64_t k);

}  // namespace vantorel::qzeil
