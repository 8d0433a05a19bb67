#pragma once
// Scalar ODE solving: the context every class solver shares.
//
// One equation F(x, y, y', …, y^(n)) = 0 is given as an expression with its
// independent variable, its unknown and the symbols standing for the
// derivatives (entry k for the (k+1)-th). This header holds the equation
// record, the integration constants with their roll-back, the side-condition
// and note context with its assumption test, the solution record, quadrature
// through the integrator with fallback forms, the expression walkers, the
// thin wrappers over differentiation, substitution and simplification, and
// the error DsolveError. verify.hpp holds the substitution gate every answer
// passes before it is returned.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/common/error_family.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {
class Integrator;
}

namespace vantorel::dsolve {

// ---- errors ------------------------------------------------------------------------
inline constexpr std::string_view kQuadraturePrefix = "required quadrature did not close: ";
inline constexpr std::string_view kNoParticularPrefix = "no particular solution available: ";

namespace dsolve_error {
struct Unsupported {
  std::string text;
  auto fields() const { return std::tie(text); }
};
struct VerificationFailed {
  std::string text;
  auto fields() const { return std::tie(text); }
};
struct Differentiation {
  std::string text;
  auto fields() const { return std::tie(text); }
};
}  // namespace dsolve_error

#define VANTOREL_ERROR_TYPE DsolveError
#define VANTOREL_ERROR_ROWS "core/common/errors_dsolve.def"
#define VANTOREL_ERROR_NS dsolve_error
#define VANTOREL_ERROR_FAMILY Dsolve
#include "core/common/error_family_type.inc"

  // The variant's own message.
  const std::string& detail() const;
  // "dsolve: {}" for an Unsupported detail with the quadrature or the
  // particular-solution prefix, else the row's template filled.
  std::string message() const;
  // E-ODE-013 / E-ODE-014 for those two details, else the variant's code.
  std::string_view code() const;
  std::string_view remediation() const;
};

template <class T>
using Result = std::expected<T, DsolveError>;

// ---- records -----------------------------------------------------------------------
struct ScalarOde {
  IdList derivs;  // entry k stands for the (k+1)-th derivative of y
  ExprId x;
  ExprId y;
  ExprId equation;  // F; the equation is F = 0
  std::size_t order() const { return derivs.size(); }
};

// The integration constants of one solve call.
struct ConstantSupply {
  std::vector<std::string> names;        // issued, in order
  std::unordered_set<std::string> used;  // names a new constant must avoid
  std::uint32_t next = 1;

  // A supply that avoids the names of every symbol of the equation.
  static ConstantSupply for_equation(ExprId equation, const ExprPool& pool);
};

// "C{next}" skipping used names; the Real symbol of that name.
ExprId fresh_constant(ConstantSupply& supply, ExprPool& pool);
// Rolls the supply back to a recorded state: the names after `saved_len`
// are forgotten and `next` is reset. A length beyond the current one is a
// programming error and panics.
void truncate_attempt(ConstantSupply& supply, std::uint32_t saved_next, std::size_t saved_len);

enum class AssumedSign : std::uint8_t { Positive = 0, Negative = 1, NonZero = 2, Unknown = 3 };

struct DsolveContext {
  std::vector<SideCondition> side_conditions;  // only NonZero is added here
  std::vector<std::string> notes;
  // The caller's facts: NonZero and Positive are read, other kinds ignored.
  std::span<const SideCondition> assumptions;

  void add_nonzero(ExprId id);
  void add_note(std::string text);
  // The sign of e as the facts give it up to a non-zero numeric factor.
  AssumedSign assumed_sign(ExprId e, ExprPool& pool) const;
};

struct DsolveSolution {
  struct Explicit {
    ExprId y;
  };
  struct Implicit {
    ExprId relation;  // G with G(x, y) = 0 on every solution curve
  };
  IdList constants;  // in creation order
  std::variant<Explicit, Implicit> form;
  std::string method;
  // False when the gate accepted the answer by sampling only (the driver
  // then says so in the call's notes).
  bool proved = true;
};

// ---- shared operations ---------------------------------------------------------------
// k with a = k·b for a non-zero number k, when proved.
std::optional<double> multiple_of(ExprId a, ExprId b, ExprPool& pool);
bool known_nonzero(ExprId e, ExprPool& pool);

// An antiderivative (expanded-simplified) of the first integrand the
// integrator can do: every entry in order, then each entry's candidate forms;
// an id is tried once. Unsupported "required integral did not close: {}"
// with the first integration error's text ("no candidate form" when nothing
// was tried).
Result<ExprId> integrate_quadrature(std::span<const ExprId> integrands, ExprId var, ExprPool& pool,
                                    const Integrator& integrator);

// [a, its expanded form, its log/exp form, …] without repeats.
IdList candidate_forms(ExprId a, ExprPool& pool);
ExprId last_candidate_form(ExprId a, ExprPool& pool);
// e^b with the logarithms among the terms of b folded into powers.
ExprId exp_fold_logs(ExprId b, ExprPool& pool);

// Walkers through Add and Mul children, Func arguments and Pow base and
// exponent only (every other kind is a leaf).
bool contains(ExprId e, ExprId target, const ExprPool& pool);  // e is target or has it below
bool has_symbol(ExprId e, const ExprPool& pool);                // "pi" and "I" count
bool has_sin_or_cos(ExprId e, const ExprPool& pool);
void collect_symbol_names(ExprId e, std::unordered_set<std::string>& names, const ExprPool& pool);

// Thin wrappers; the derivation logs are dropped.
Result<ExprId> diff(ExprId e, ExprId v, ExprPool& pool);
ExprId quotient(ExprId a, ExprId b, ExprPool& pool);    // a·b^(−1), expanded-simplified
ExprId difference(ExprId a, ExprId b, ExprPool& pool);  // a + (−1)·b, expanded-simplified
ExprId simplify_light(ExprId e, ExprPool& pool);        // the expanded rule set
ExprId simplify_full(ExprId e, ExprPool& pool);         // the default rule set
ExprId substitute(ExprId e, ExprId symbol, ExprId value, ExprPool& pool);
// The expanded simplification is a numeric literal equal to zero.
bool simplifies_to_zero(ExprId e, ExprPool& pool);

}  // namespace vantorel::dsolve
