#pragma once
// Pattern matching: every place in an expression where a pattern matches, with
// what the pattern's wildcards stand for there.
//
// Patterns are expressions of the same pool. A symbol whose name starts with a
// lower-case letter is a wildcard (when wildcards are on); integers, symbols,
// powers and calls match structurally; sums and products match up to the order
// of their terms, and a wildcard that is the last pattern term takes all terms
// left over (as a new sum or product of the pool). Any other node kind matches
// only itself. Callers run the pool's depth guard on both ids first.
//
// Matching sums and products tries orderings, up to n! of them, so every
// ordering, placement and visited node charges one budget step and checks the
// cancellation flag: a budget or a cancellation stops the search with the
// budget error.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::pattern {

// Wildcard name → the id it stands for. A name is bound at most once; binding
// it again succeeds only with the same id. Entries keep the order in which
// their names were first bound.
class PatternBindings {
 public:
  using Entry = std::pair<std::string, ExprId>;

  std::optional<ExprId> get(std::string_view name) const;
  // Binds name to id; false when the name is already bound to another id.
  bool bind(std::string_view name, ExprId id);
  PatternBindings clone() const { return *this; }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  bool operator==(const PatternBindings&) const = default;

 private:
  std::vector<Entry> entries_;
};

using MatchList = std::vector<PatternBindings>;
using MatchResult = std::expected<MatchList, BudgetExceeded>;

// Every match of the pattern at `expr` and below it, in pre-order (a node
// before its children, children in stored order); a subexpression reached
// along several paths is tried and reported once per path. Only sums,
// products, calls and powers are entered.
MatchResult match_pattern(ExprId pattern, ExprId expr, ExprPool& pool, bool wildcards = true);

// The match of the pattern at `expr` itself, extending `bindings`; nullopt
// when it does not match.
std::expected<std::optional<PatternBindings>, BudgetExceeded> match_expr(
    ExprId pattern, ExprId expr, PatternBindings bindings, ExprPool& pool, bool wildcards = true);

// True when the symbol name starts with a lower-case letter (Unicode
// Lowercase property of its first code point).
bool is_wildcard_name(std::string_view name);

}  // namespace vantorel::pattern
