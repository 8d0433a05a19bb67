#pragma once
// The e-graph route of the simplifier: print an expression as a term of the
// engine's Expr datatype, run a fixed saturation program on the engine, read
// the cheapest equal term back into the pool and tidy it with three
// bottom-up passes.
//
// The route never fails: an engine error or an unreadable answer keeps the
// input, and inputs the rewrite rules could mistreat (non-commutative
// symbols, powers and logarithms of possibly-zero expressions, parts without
// a value such as log 0) go to the rule engine instead.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/common/hook.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {

// The route's options.
struct EgraphConfig {
  std::uint64_t shrink_iters = 5;      // iterations of every shrink run
  std::uint64_t explore_iters = 3;     // iterations of every explore run
  std::uint64_t const_fold_iters = 3;  // iterations of every const-fold run
  std::optional<std::uint64_t> node_limit;  // refuse inputs with more distinct nodes
  std::optional<std::uint64_t> iter_limit;  // the engine's iteration_limit option
  bool include_trig_rules = true;
  bool include_log_exp_rules = true;  // the explore-log run of the disjoint schedule
  bool disjoint_schedule = true;      // rulesets grouped by root constructor
};

// The route. Emits at most one step: "egraph_simplify" when the value
// differs from the input, or "egraph_node_limit_exceeded" (value = input)
// when the node limit refuses the input.
SimplifyResult egraph_simplify(ExprId expr, ExprPool& pool, const EgraphConfig& config);

namespace egraph {

inline constexpr const char* kSimplifyStep = "egraph_simplify";
inline constexpr const char* kNodeLimitStep = "egraph_node_limit_exceeded";

SimplifyResult simplify_egraph_default(ExprId expr, ExprPool& pool);
SimplifyResult simplify_egraph_with(ExprId expr, ExprPool& pool, const EgraphConfig& config);

// ---- term text -------------------------------------------------------------------
// Printer state of one route call: every opaque node (symbols, big or
// non-integer numbers, other functions and node kinds) becomes a variable
// "a0", "a1", ... in order of first meeting.
struct TermPrinter {
  explicit TermPrinter(const ExprPool& p) : pool(p) {}
  const ExprPool& pool;
  std::unordered_map<ExprId, std::string> names;
  std::unordered_map<std::string, ExprId> ids;
  // Content hashes (never ids) that order the terms of sums and products, so
  // the text, hence the engine's result, depends on the expression alone and
  // not on the order in which the pool interned its nodes.
  std::unordered_map<ExprId, std::uint64_t> shapes;
  // A term is a tree while the pool shares subexpressions, so its text can
  // be exponentially longer than the expression's node count. Printing
  // stops, setting `truncated`, once the text is longer than this.
  std::size_t max_length = static_cast<std::size_t>(-1);
  bool truncated = false;
};

std::string term_printer(TermPrinter& printer, ExprId id);
std::string program_text(const EgraphConfig& config, std::string_view term);

// ---- reading back ----------------------------------------------------------------
// The pool expression of an extracted term; nothing when the text is not a
// term or names a variable `ids` does not know.
std::optional<ExprId> parse_term(std::string_view text, ExprPool& pool,
                                 const std::unordered_map<std::string, ExprId>& ids);
// The terms of a sum, flattened through nested sums; [id] for anything else,
// and (as the pool's flattening) for a sum of more than kFlattenCap leaves.
IdList add_terms(const ExprPool& pool, ExprId id);
// The factors of a product, flattened likewise.
IdList mul_factors(const ExprPool& pool, ExprId id);

// ---- the zero test (a hook) ----------------------------------------------------------
// A power with a negative or non-numeric exponent goes to the engine only when
// its base is proven non-zero (the rules x·x⁻¹ → 1 and x·0 → 0 would merge 0
// with 1 otherwise). The zero test lives above the simplifier, in the matrix
// module, which installs it at start-up; until then only numbers and symbols
// of a non-zero domain are decided.
enum class ZeroAnswer : std::uint8_t { Zero, NonZero, Undecided };
using ZeroTestFn = ZeroAnswer (*)(ExprPool& pool, ExprId id);
extern Hook<ZeroTestFn> zero_test_hook;
ZeroAnswer zero_answer(ExprPool& pool, ExprId id);

// ---- route helpers -------------------------------------------------------------------
// The distinct nodes of the expression, through every child of every kind.
std::unordered_set<ExprId> collect_nodes(const ExprPool& pool, ExprId expr);

// The post-passes, each a bottom-up walk through sums, products, powers and
// functions.
// Integer powers of integers become integers (within the size bound of
// constant folding); sqrt of a perfect square becomes its root.
ExprId fold_integer_powers(ExprPool& pool, ExprId id);
// Integer multiples of the same symbol in a sum are added up exactly.
ExprId collect_symbol_multiples(ExprPool& pool, ExprId id);
// Flattening, then add_zero, mul_zero, mul_one, pow_zero, pow_one and
// const_fold to a local fixed point at every node.
ExprId basic_cleanup(ExprPool& pool, ExprId id);

}  // namespace egraph
}  // namespace vantorel
