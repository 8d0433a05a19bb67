#pragma once
// SolverError, the error of polynomial-system solving, and the solver's two
// per-thread cells: the side-condition list (expressions an exact solve had
// to assume nonzero) and the undefined-equation note (an equation whose
// denominator is identically zero).
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/common/error_catalogue.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel::solver {

class SolverError {
 public:
  static constexpr errors::Family kFamily = errors::Family::Solver;

  // The alternative order is the order of the error codes.
  struct NotPolynomial { std::string text; };
  struct HighDegree { std::uint64_t degree; };
  struct NotSquare {};
  using Variant = std::variant<NotPolynomial, HighDegree, NotSquare>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  SolverError(T&& alt) : v_(std::forward<T>(alt)) {}  // NOLINT(implicit)

  const Variant& variant() const { return v_; }
  template <class T> bool is() const { return std::holds_alternative<T>(v_); }
  // "not a polynomial: {}", "back-substitution requires solving a
  // degree-{} univariate polynomial (...)", "number of equations must ...".
  std::string message() const;

 private:
  Variant v_;
};

// ---- per-thread cells -----------------------------------------------------------
// Takes this thread's side-condition list, leaving it empty.
IdList reset_side_conditions();
// Appends an id unless the list already holds it.
void record_side_condition(ExprId id);
// Stores the note "a denominator is identically zero" (replacing an earlier
// one) and returns the failure text "equation is undefined everywhere: {}".
std::string record_undefined_equation();
// Takes this thread's note, leaving the cell empty.
std::optional<std::string> take_undefined_equation();
// "equation is undefined everywhere: {}" with the note.
std::string undefined_equation_fmt(const std::string& note);

}  // namespace vantorel::solver
