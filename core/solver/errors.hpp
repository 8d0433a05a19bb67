#pragma once
// SolverError, the error of polynomial-system solving, and the solver's
// per-thread cells: the side-condition list (expressions an exact solve had
// to assume nonzero), the parameter conditions (expressions the solutions
// need to be zero) and the undefined-equation note (an equation whose
// denominator is identically zero), and the domain conditions (what a value
// with parameters needs to lie in its unknown's domain).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/common/error_family.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel::solver {

namespace solver_error {
struct NotPolynomial { std::string text; auto fields() const { return std::tie(text); } };
struct HighDegree { std::uint64_t degree; auto fields() const { return std::tie(degree); } };
struct NotSquare {};
struct Incomplete { std::string text; auto fields() const { return std::tie(text); } };
}  // namespace solver_error

#define VANTOREL_ERROR_TYPE SolverError
#define VANTOREL_ERROR_ROWS "core/common/errors_solver.def"
#define VANTOREL_ERROR_NS solver_error
#define VANTOREL_ERROR_FAMILY Solver
#include "core/common/error_family_type.inc"
};

// Why a solve stopped: the solver's own refusal, or a budget stop passed on
// unchanged.
using SolveFailure = std::variant<SolverError, BudgetExceeded>;
template <class T>
using SolveResult = std::expected<T, SolveFailure>;

// ---- per-thread cells -----------------------------------------------------------
// Takes this thread's side-condition list, leaving it empty.
IdList reset_side_conditions();
// Appends an id unless the list already holds it.
void record_side_condition(ExprId id);
// The third cell: conditions on the parameters alone that the returned
// solutions need, each meaning "this expression = 0" (the polynomials in
// the parameters alone of the lex basis: [x − a, x − b] in [x] has x = b
// only where a − b = 0). Takes this thread's list, leaving it empty.
IdList take_parameter_conditions();
// Appends an id unless the list already holds it.
void record_parameter_condition(ExprId id);
// The fourth cell: conditions a returned value with parameters needs to lie
// in the domain of its unknown (q = a for a Positive q needs a > 0). Takes
// this thread's list, leaving it empty.
std::vector<SideCondition> take_domain_conditions();
// Appends a condition unless the list already holds it.
void record_domain_condition(const SideCondition& c);
// Stores the note "a denominator is identically zero" (replacing an earlier
// one) and returns the failure text "equation is undefined everywhere: {}".
std::string record_undefined_equation();
// Takes this thread's note, leaving the cell empty.
std::optional<std::string> take_undefined_equation();
// "equation is undefined everywhere: {}" with the note.
std::string undefined_equation_fmt(const std::string& note);

}  // namespace vantorel::solver
