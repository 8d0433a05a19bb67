#pragma once
// The propositional route of satisfiability: formulas whose leaves are bare
// symbols (Boolean variables, whatever their domain) and the two constants,
// under And, Or and Not. They are folded, encoded into clauses by Tseitin's
// transformation and decided completely within fixed limits.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/logic/cdcl.hpp"

namespace vantorel::logic {

inline constexpr std::uint32_t kMaxPropSymbols = 64;
inline constexpr std::uint32_t kMaxVisitedNodes = 4096;
inline constexpr std::uint32_t kMaxPropVariables = 4160;
inline constexpr std::uint64_t kMaxDecisions = 2'000'000;

struct PropFormula {
  enum class Kind : std::uint8_t { Var, Const, And, Or, Not };
  Kind kind = Kind::Const;
  std::uint32_t var = 0;  // Var: 1-based
  bool value = false;     // Const
  std::vector<PropFormula> children;
};

// The symbols of one run, numbered 1, 2, … in order of first appearance.
struct PropSymbols {
  std::vector<std::string> names;
  std::unordered_map<ExprId, std::uint32_t> number;
  std::uint32_t visited = 0;
};

// None when the expression is outside the fragment or beyond the limits:
// more than 4096 node visits (shared nodes count once per occurrence), a
// 65th symbol, or two different symbols with one name.
std::optional<PropFormula> to_propositional(ExprId id, const ExprPool& pool, PropSymbols& symbols);

// Constants folded away; the result is a constant or has none. And/Or keep
// their arity otherwise (a single remaining child stands alone).
PropFormula fold_propositional(PropFormula f);

// Appends the Tseitin clauses of a folded, non-constant formula and returns
// its literal; fresh variables follow `counter`, which is advanced. None
// when a constant is met or a fresh variable would exceed 4160.
std::optional<std::int32_t> tseitin_encode(const PropFormula& f, std::vector<std::vector<std::int32_t>>& clauses,
                                           std::uint32_t& counter);

// The value of the formula when variable v has values[v − 1].
bool eval_assignment(const PropFormula& f, const std::vector<bool>& values);

// The least model of the clauses over variables 1 … num_vars: the one whose
// values of variables 1, 2, … read as a word with false before true come
// first. It is the model a depth-first search that branches on the lowest
// unassigned variable, false first, would meet first; clause learning finds
// it in far fewer steps. Satisfiable fills `values` with the first
// `num_symbols` values.
struct LeastModel {
  SolveStatus status = SolveStatus::Stopped;
  std::vector<bool> values;
  std::optional<BudgetExceeded> budget_stop;
};
LeastModel least_model(const std::vector<std::vector<std::int32_t>>& clauses, std::uint32_t num_vars,
                       std::uint32_t num_symbols, std::uint64_t decision_limit);

}  // namespace vantorel::logic
