#pragma once
// Partial fractions of a rational function of one variable.
//
// `apart` is the entry of the Python function of the same name: it runs
// apart_param::apart_entry (apart_param.hpp), which tries the route over Q
// here first and falls back to the route over Q(params) for inputs with
// other symbols. The hypotheses the parameter route divides by reach the
// caller through a per-thread slot, emptied by every `apart` and taken by
// the binding right after the call.
//
// Output shape over Q: the polynomial part (if any) first, then for each
// monic irreducible factor f of the denominator, in FLINT's factor order,
// the terms c·f^(-1), ..., c·f^(-m) with deg c < deg f. A digit equal to 1
// keeps its factor: 1/(x + 1)^2 gives 1·(x + 1)^(-2).
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/kernel/expr.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel {

class ExprPool;

// The error of both routes. It has no catalogue row: the binding raises a
// plain ValueError with the display text.
class ApartError {
 public:
  enum class Kind : std::uint8_t {
    NotRational,          // sends apart_entry on to the parameter route
    ZeroDenominator,
    FactorizationFailed,
  };
  static constexpr Kind NotRational = Kind::NotRational;
  static constexpr Kind ZeroDenominator = Kind::ZeroDenominator;
  static constexpr Kind FactorizationFailed = Kind::FactorizationFailed;

  ApartError(Kind kind) : kind_(kind) {}  // NOLINT(implicit): payload-free variants
  Kind kind() const { return kind_; }
  // "apart: input is not a rational function of the variable", ...
  std::string message() const;
  bool operator==(const ApartError&) const = default;
  friend bool operator==(const ApartError& e, Kind k) { return e.kind_ == k; }

 private:
  Kind kind_;
};

namespace partial_fractions {

// The decomposition over Q. NotRational when `expr` is not a rational
// function of `var` with rational coefficients (another symbol, a function
// of var, a fractional power); no side conditions are ever needed here.
std::expected<ExprId, ApartError> apart_over_q(ExprPool& pool, ExprId expr, ExprId var);

// The entry of the Python `apart`: empties this thread's side-condition
// slot, runs apart_param::apart_entry and, on success, stores its
// conditions there. A failure leaves the slot empty.
std::expected<ExprId, ApartError> apart(ExprPool& pool, ExprId expr, ExprId var);
// Moves the slot's conditions out, leaving it empty.
std::vector<SideCondition> take_side_conditions();
// Replaces the slot's contents.
void store_side_conditions(std::vector<SideCondition> conditions);

// Helpers of the route over Q.
QPoly qpoly_rem(const QPoly& a, const QPoly& b);
QPoly qpoly_pow(const QPoly& f, std::uint32_t e);  // e = 0 gives [1]

}  // namespace partial_fractions
}  // namespace vantorel
