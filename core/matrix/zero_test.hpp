#pragma once
// The tri-state zero test: is an expression identically zero as a function
// of its free symbols? Answers Zero, NonZero or Unknown and never guesses.
//
// NonZero means "not the zero function" (a non-zero literal, a structural
// reason, or one sample point whose ball excludes 0), not "non-zero for every
// value of the symbols"; a caller that divides by such an expression for
// symbolic parameters records that hypothesis itself.
//
// A caller that refuses on an Unknown answer records the expression in the
// thread's refusal slot (the zero-test report of core/common/error_reports),
// where the Python error converters find it and name it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/error_reports.hpp"
#include "core/egraph/route.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel {

class ExprPool;

enum class ZeroDecision : std::uint8_t { Zero = 0, NonZero = 1, Unknown = 2 };

namespace zero_test {

// The decision of the simplified expression.
ZeroDecision is_zero(ExprPool& pool, ExprId e);
// The stages in order (literal, structure to depth 8, three ball samples,
// alternative normal forms, cancellation), without the first simplification.
ZeroDecision decide(ExprPool& pool, ExprId e, std::uint32_t depth);

// Zero or NonZero for Integer, Rational and Float nodes; nothing otherwise.
std::optional<ZeroDecision> literal_decision(const ExprPool& pool, ExprId e);
// The unsafe symbols (inf, oo, zoo, nan, NaN, infinity) and node kinds
// (Piecewise, Predicate, Forall, Exists, BigO, RootSum), or depth > 7; the
// two tests it makes at each node.
bool has_unsafe_atom(const ExprPool& pool, ExprId e, std::uint32_t depth = 0);
bool is_unsafe_name(std::string_view name);
bool is_unsafe_kind(ExprKind k);

// The free symbols that sampling binds, each once, and the distinct nodes
// visited. Nothing at the complex unit or an unsafe atom, or once the walk
// passes `max_nodes` nodes or `max_symbols` symbols.
struct SymbolScan {
  IdList symbols;
  std::size_t visited = 0;
};
std::optional<SymbolScan> collect_symbols(const ExprPool& pool, ExprId e, std::size_t max_symbols,
                                          std::size_t max_nodes);

// q when e is sqrt(q) or q^(1/2).
std::optional<ExprId> sqrt_argument(const ExprPool& pool, ExprId e);
// Bottom-up to depth 8: sqrt(q)^n with a rational q ≥ 0 and an integer n
// becomes q^(n/2), q a Rational node.
ExprId merge_sqrt_powers(ExprPool& pool, ExprId e, std::uint32_t depth);
// Whether cancellation over ℚ(symbols) brings e to a literal zero (at most
// 12 symbols and 4,000 nodes).
bool cancel_is_zero(ExprPool& pool, ExprId e);

// This test in the e-graph route's terms; core/startup installs it as the
// route's zero test (core/startup/hooks.hpp).
egraph::ZeroAnswer zero_answer(ExprPool& pool, ExprId id);

// ---- the refusal slot (per thread) ----------------------------------------------
// "cannot decide whether the determinant `{}` is zero; …" or "… the entry `{}` …".
std::string refusal_text(std::string_view expr_text, bool is_determinant);
// Renders e and leaves the refusal, replacing what the slot held.
void record_refusal(const ExprPool& pool, ExprId e, bool is_determinant);
// The slot's refusal (its text, and flag 0 for a determinant, 1 for an entry),
// leaving the slot empty.
std::optional<errors::Report> take_refusal();
void clear_refusal();

}  // namespace zero_test
}  // namespace vantorel
