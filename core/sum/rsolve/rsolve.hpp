#pragma once
// Linear recurrences with constant rational coefficients.
//
//   rsolve::rsolve  reads one expression equal to zero, written with
//     applications f(n + s) of a named sequence, into the normalized
//     recurrence c0·f(n) + c1·f(n−1) + … + cd·f(n−d) = P(n) (P a polynomial),
//     and returns its closed form in n and the constants C0, C1, …, or in n
//     alone once initial values fix the constants. Orders 1 and 2 take a
//     polynomial right-hand side (a polynomial particular solution) and
//     initial values; order 2 takes real characteristic roots (rational or
//     quadratic surds); orders 0 and 3 and above take homogeneous
//     recurrences whose characteristic roots are all rational.
//   sum::solve_linear_recurrence_homogeneous  solves c0·a(n) + … +
//     cd·a(n+d) = 0 of order 1 or 2 from its coefficient list and a(0), a(1).
//
// Neither touches the budget: the work is bounded by the order, by the
// degree caps of the particular solution and by FLINT's factorisation of the
// characteristic polynomial.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/common/error_family.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/normal_form.hpp"

namespace vantorel {

#define VANTOREL_ERROR_TYPE RsolveError
#define VANTOREL_ERROR_ROWS "core/common/errors_rsolve.def"
#define VANTOREL_ERROR_NS rsolve_error
#define VANTOREL_ERROR_FAMILY Rsolve
#include "core/common/error_family_type.inc"
};

namespace linear_recurrence_error {
struct UnsupportedOrder {
  std::uint64_t order;
  auto fields() const { return std::tuple(order); }
  bool operator==(const UnsupportedOrder&) const = default;
};
struct InitialCount {
  std::uint64_t expected, got;
  auto fields() const { return std::tuple(expected, got); }
  bool operator==(const InitialCount&) const = default;
};
// An order-2 recurrence whose characteristic roots the solver forms no
// closed form for: complex ones, or the double root 0.
struct UnsolvedRoots {
  std::string roots;
  auto fields() const { return std::tuple(roots); }
  bool operator==(const UnsolvedRoots&) const = default;
};
}  // namespace linear_recurrence_error

#define VANTOREL_ERROR_TYPE LinearRecurrenceError
#define VANTOREL_ERROR_ROWS "core/common/errors_linear_recurrence.def"
#define VANTOREL_ERROR_NS linear_recurrence_error
#define VANTOREL_ERROR_FAMILY LinearRecurrence
#include "core/common/error_family_type.inc"
};

namespace rsolve {

// f(k) = value for each index k.
using InitialMap = std::map<std::int64_t, ExprId>;

// The normalized recurrence c0·f(n) + c1·f(n−1) + … + cd·f(n−d) = rhs(n).
struct RecurrenceShape {
  std::uint64_t order = 0;
  std::vector<BigRat> coeffs;  // c0 … cd, c0 ≠ 0
  RatUniPoly rhs;
};

// The closed form of the recurrence `equation` = 0 in the sequence named
// `seq_name`, with the constants fixed by `initials` when given.
std::expected<ExprId, RsolveError> rsolve(ExprPool& pool, ExprId equation, ExprId n, std::string_view seq_name,
                                          const std::optional<InitialMap>& initials);

// The reading half of rsolve.
std::expected<RecurrenceShape, RsolveError> read_recurrence(ExprPool& pool, ExprId equation, ExprId n,
                                                            std::string_view seq_name);

// A polynomial y with y(n) + c′1·y(n−1) + … + c′d·y(n−d) = rhs(n) for a monic
// recurrence (c′0 = 1) of order 1 or 2 and a non-zero rhs; otherwise the
// message of an Unsupported refusal.
std::expected<RatUniPoly, std::string> particular_solution(std::uint64_t order, const std::vector<BigRat>& monic,
                                                           const RatUniPoly& rhs);

}  // namespace rsolve

namespace sum {

// The closed form of c0·a(n) + c1·a(n+1) [+ c2·a(n+2)] = 0 with a(0), a(1)
// given by `initials`.
std::expected<ExprId, LinearRecurrenceError> solve_linear_recurrence_homogeneous(ExprPool& pool, ExprId n,
                                                                                 const std::vector<BigRat>& coeffs,
                                                                                 const IdList& initials);

}  // namespace sum

}  // namespace vantorel
