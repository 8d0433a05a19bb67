#pragma once
// Differential-algebraic systems g(t, variables, derivatives) = 0 and their
// structural index reduction.
//
// Each variable is paired by position with the symbol that stands for its
// time derivative; nothing parses the names. Only the common prefix of the
// two lists is paired, so a shorter derivative list is never read past.
//
// Index reduction follows Pantelides: the unknowns of a round are the highest
// derivatives present (per derivative chain: the derivative entry when some
// active equation mentions it, else the variable), equations are matched to
// them by augmenting paths, and the equations of every failed search are
// differentiated and replace their sources in the next round, so a purely
// algebraic constraint on differential states is differentiated until the
// matching is perfect. The number of rounds is the structural index. Only
// the structure is read: a system whose structure matches but whose Jacobian
// in the matched unknowns is singular (a loop of ideal voltage sources with
// its flow balances) passes as index 0.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/common/error_family.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {
class DiffError;
}

namespace vantorel::dae {

namespace dae_error {
struct IndexTooHigh {};
struct StructurallyInconsistent {};
struct Differentiation {
  std::string text;
  auto fields() const { return std::tie(text); }
};
struct Underdetermined {
  std::uint64_t n_equations, n_unknowns;
  auto fields() const { return std::tuple(n_equations, n_unknowns); }
};
}  // namespace dae_error

#define VANTOREL_ERROR_TYPE DaeError
#define VANTOREL_ERROR_ROWS "core/common/errors_dae.def"
#define VANTOREL_ERROR_NS dae_error
#include "core/common/error_family_type.inc"
};

struct DAE {
  std::optional<std::uint64_t> index;  // set by a reduction
  IdList equations;                    // each g = 0
  IdList variables;
  IdList derivatives;  // entry i stands for d(variables[i])/dt
  ExprId time_var;

  // "  {g} = 0" per equation, joined by "\n".
  std::string fmt_display(const ExprPool& pool) const;
  std::size_t paired() const { return std::min(variables.size(), derivatives.size()); }
};

// The jet standing for the time derivative of a derivative symbol named N:
// the real symbol "d{N}/dt", or "d?/dt" when the entry is not a symbol.
ExprId jet_symbol(ExprPool& pool, ExprId derivative);

// Whether e is s or has it below it (Add and Mul terms, Pow base and
// exponent, Func arguments, the operand of BigO; nothing else is searched).
bool depends_on(const ExprPool& pool, ExprId e, ExprId s);

// dg/dt along the system: ∂g/∂t, then per pair (∂g/∂x_i)·dx_i and, unless
// dx_i is itself a variable, (∂g/∂dx_i)·J(dx_i); the default simplification
// of their sum.
std::expected<ExprId, DiffError> total_derivative(ExprId g, const IdList& variables, const IdList& derivatives,
                                                  ExprId t, ExprPool& pool);

// Promotes to variables the derivative entries that g mentions (itself or its
// jet) and that are not variables yet, each with its jet as derivative.
void promote_derivatives(IdList& variables, IdList& derivatives, ExprId g, ExprPool& pool);

// Why the DAE cannot be differentiated along its pairs: a variable or a
// derivative entry that is not a symbol (x + 1), whose partial derivative
// would read 0 and drop its terms from every differentiated equation. None
// when every entry is a symbol.
std::optional<std::string> non_symbol_entry(const DAE& dae, const ExprPool& pool);

struct PantelidesResult {
  DAE reduced;                           // inputs, then the differentiated equations
  std::vector<std::uint32_t> diff_counts;  // per equation: 0 for an input, 1 + its source's
  std::uint64_t n_differentiated = 0;    // equation differentiations over all rounds
  std::vector<std::uint32_t> active;     // the equations of the final, perfect matching
};

inline constexpr std::uint32_t kMaxRounds = 10;

// An equation mentions what its simplified form mentions, so that a term
// that cancels (v − v) fixes nothing. StructurallyInconsistent when the
// equations cannot be matched to distinct derivative chains (each chain taken
// with all its members), so that no number of rounds matches them: more
// equations than chains, or an equation that mentions no unknown such as the
// constant 1. Otherwise Underdetermined, before any work, when there are
// fewer equations than chains: some unknown is then fixed by no equation
// whatever the rounds do (they keep both counts), so no index describes the
// system. IndexTooHigh when ten rounds leave an equation unmatched otherwise;
// Differentiation with the differentiation error's text (or that of
// non_symbol_entry); a budget stop is parked in the budget's trip slot and
// reported as Differentiation with its text.
std::expected<PantelidesResult, DaeError> pantelides(const DAE& dae, ExprPool& pool);

}  // namespace vantorel::dae
