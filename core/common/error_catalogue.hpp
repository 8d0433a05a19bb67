#pragma once
// The stable error codes and remediation sentences of every error family.
//
// Each family is one table of rows. The first `variant_count` rows belong to
// the variants of the family's core error type, in the order that type
// declares them; rows after those are chosen by a rule (a message prefix, a
// pending report, a tag) rather than by a variant. A row either names its
// code and optional remediation or marks a variant that wraps the error of
// another family, whose row it then takes.
//
// An engine error type joins the catalogue by declaring its family and its
// variant position (see python/src/errors/translate.hpp); codes are never
// spelled out anywhere else.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vantorel::errors {

enum class Family : std::uint8_t {
  // kernel
  Budget,
  Depth,
  PoolFile,
  Diff,
  Eval,
  Simplify,
  // calculus and transforms
  Integration,
  Residue,
  Laplace,
  Fourier,
  ZTransform,
  Series,
  Fps,
  Asymptotic,
  Limit,
  // polynomial algebra
  PolyConversion,
  Factor,
  RealRoot,
  Resultant,
  SparseGcd,
  SparseInterp,
  Modular,
  NumberTheory,
  Lattice,
  Pslq,
  // solving and ideals
  Solver,
  Homotopy,
  Ideal,
  ParamGroebner,
  Diophantine,
  // matrices and vectors
  Matrix,
  Eigen,
  LinearAlgebra,
  Vector,
  Quaternion,
  // real algebra and validated numerics
  Cad,
  Sos,
  Validated,
  Smt,
  // differential equations
  Ode,
  OdeIntegration,
  Dsolve,
  DsolveSystem,
  SeriesSolve,
  // summation
  Sum,
  Product,
  Rsolve,
  LinearRecurrence,
  ModularRecurrence,
  Holonomic,
  QHolonomic,
  Telescoping,
  // probability
  Probability,
  // rows chosen by a pending report; the report's flag is the row
  ZeroTestRefusal,       // 0 determinant, 1 entry
  SpectrumReport,        // 0
  ExpGateReport,         // 0
  DecompositionRefusal,  // 0 radical, 1 primary decomposition
};
inline constexpr std::size_t kFamilyCount = static_cast<std::size_t>(Family::DecompositionRefusal) + 1;

struct Entry {
  std::string_view code;         // "E-DIFF-001"; empty when the variant wraps another family
  std::string_view remediation;  // empty: none, the exception text takes the short form
  std::optional<Family> wraps{};

  constexpr bool has_remediation() const { return !remediation.empty(); }
  constexpr std::optional<std::string_view> remediation_or_none() const {
    if (remediation.empty()) return std::nullopt;
    return remediation;
  }
};

struct FamilyInfo {
  Family family;
  std::string_view name;       // "Differentiation"
  std::string_view exception;  // public name of the class raised, "DiffError"; empty: the caller's
  std::span<const Entry> rows;
  std::size_t variant_count;
  // A pending budget stop on the thread wins over this family's own error.
  bool budget_first = false;
};

// The per-thread reports that replace a family's row for one variant.
enum class ReportSlot : std::uint8_t { Spectrum, ZeroTest, ExpGate, DecompositionRefusal };

struct ReportRule {
  Family family;
  std::size_t variant;
  ReportSlot slot;  // the report's rows are those of report_family(slot)
};

// Rows selected by the beginning of the error's message (the display text).
struct PrefixRule {
  Family family;
  std::size_t variant;
  std::string_view prefix;
  Family target;
  std::size_t row;
};

std::span<const FamilyInfo> families();
const FamilyInfo& family(Family f);
// The row at this position (a variant, or a rule's row). Panics when out of range.
const Entry& row(Family f, std::size_t index);
// The row of a variant, or the row of the wrapped error when it wraps one.
const Entry& entry(Family f, std::size_t variant,
                   std::optional<std::size_t> wrapped_variant = std::nullopt);

// Report rules for (family, variant), in the order they are consulted.
std::span<const ReportRule> report_rules();
Family report_family(ReportSlot slot);

// Engines whose errors carry only text mark a budget stop by starting the
// message with this marker and the stop's code in brackets:
// "[[budget]][E-BUDGET-001] ...".
inline constexpr std::string_view kBudgetMarker = "[[budget]]";

// The row of a variant with its message rules applied: an integration stop
// marked as above takes the budget row of its code (E-BUDGET-001 … 005); a
// refuted unilateral hypothesis of the Laplace transform its own.
std::span<const PrefixRule> prefix_rules();
const Entry& entry_for_message(Family f, std::size_t variant, std::string_view message);

// Fourier errors are not told apart by variant: same variables first, then
// a refuted convergence hypothesis, else the general row.
const Entry& fourier_entry(bool same_variables, std::string_view message);

// The evaluators' code of an EvalError variant; `unsupported_tag` is the tag
// of the Unsupported variant (position 5) and ignored for the others.
std::string_view eval_code(std::size_t variant, std::string_view unsupported_tag = {});

// Named positions of rule-chosen rows.
namespace rows {
inline constexpr std::size_t kLaplaceUnilateral = 3;
// The triangular decomposition's refusal.
inline constexpr std::size_t kSolveChainRefusal = 4;
// A not-a-polynomial solver failure with a pending undefined-equation note.
inline constexpr std::size_t kSolveUndefinedEquation = 5;
// Unsupported ODE messages with a quadrature or a particular-solution prefix.
inline constexpr std::size_t kDsolveQuadrature = 3;
inline constexpr std::size_t kDsolveNoParticular = 4;
inline constexpr std::size_t kFourierGeneral = 0;
inline constexpr std::size_t kFourierSameVariables = 1;
inline constexpr std::size_t kFourierConvergence = 2;
inline constexpr std::size_t kEvalBranchCut = 10;
inline constexpr std::size_t kEvalExponent = 11;
inline constexpr std::size_t kZeroTestDeterminant = 0;
inline constexpr std::size_t kZeroTestEntry = 1;
inline constexpr std::size_t kRefusedRadical = 0;
inline constexpr std::size_t kRefusedPrimary = 1;
}  // namespace rows

}  // namespace vantorel::errors
