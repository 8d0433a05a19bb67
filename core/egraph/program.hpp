#pragma once
// Declarations of a program (sorts, constructors, globals, rules) and the
// compiled forms of patterns and terms.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/egraph/egraph.hpp"
#include "core/egraph/graph.hpp"
#include "core/egraph/sexpr.hpp"

namespace vantorel::egraph::detail {

// Sorts: the two primitive ones, then one per declared datatype.
using Sort = std::uint32_t;
inline constexpr Sort kI64 = 0;
inline constexpr Sort kString = 1;
inline constexpr Sort kAnySort = 0xFFFFFFFFu;  // "not yet known" while compiling
inline bool is_datatype(Sort s) { return s >= 2 && s != kAnySort; }

struct Ctor {
  std::string name;
  std::vector<Sort> args;
  Sort result;
};

struct Value {
  Sort sort;
  std::uint64_t bits;  // class id, i64 bits or string number
};

// A pattern node. Patterns of a rule share one array; a Node's children are
// pat_kids[first, first + count).
struct PatNode {
  enum Kind : std::uint8_t { Var, Lit, Global, Node };
  Kind kind;
  std::uint32_t id = 0;    // Var: variable; Node: constructor
  std::uint64_t bits = 0;  // Lit: value; Global: class id (compared after find)
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// A term node, stored in post-order: children precede their parent, so one
// forward pass evaluates a whole term array.
struct TermNode {
  enum Kind : std::uint8_t { Lit, Var, Call, Prim };
  Kind kind;
  Sort sort;
  std::uint32_t id = 0;    // Var: variable; Call: constructor; Prim: primitive
  std::uint64_t bits = 0;  // Lit
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

struct TermList {
  std::vector<TermNode> nodes;
  std::vector<std::uint32_t> kids;
  bool has_prims = false;
};

// One query fact: variable `var` is the class of a match of pattern `pat`.
struct Atom {
  std::uint32_t var;
  std::uint32_t pat;
};

struct Action {
  bool is_union;
  std::uint32_t a;  // term index
  std::uint32_t b;  // term index (union only)
};

struct Rule {
  std::uint32_t line = 0;
  std::vector<Sort> var_sorts;
  std::vector<PatNode> pats;
  std::vector<std::uint32_t> pat_kids;
  std::vector<Atom> atoms;
  TermList terms;
  std::vector<Action> actions;
};

struct Program {
  Program();

  std::vector<std::string> sort_names;
  std::unordered_map<std::string, Sort> sorts;
  std::vector<Ctor> ctors;
  std::unordered_map<std::string, std::uint32_t> ctor_ids;
  std::vector<std::string> strings;
  std::unordered_map<std::string, std::uint32_t> string_ids;
  std::unordered_map<std::string, Value> globals;
  std::vector<Rule> rules;
  std::vector<std::string> ruleset_names;
  std::unordered_map<std::string, std::uint32_t> rulesets;
  std::vector<std::vector<std::uint32_t>> ruleset_rules;

  std::uint32_t intern_string(const std::string& s);
};

// ---- primitives ----------------------------------------------------------------
struct Primitive {
  std::string_view name;
  bool (*apply)(std::int64_t, std::int64_t, std::int64_t*);  // false on overflow
};
std::span<const Primitive> primitives();
// Index into primitives(), or -1.
int find_primitive(std::string_view name);

// ---- compiling -------------------------------------------------------------------
// Variables of a rule while it is compiled; nullptr for ground terms.
struct VarScope {
  std::unordered_map<std::string, std::uint32_t> ids;
  std::vector<Sort>* sorts;
};

// Compiles the term at `sx` into `out` (post-order) and returns its index.
// `expected` is the required sort or kAnySort.
std::expected<std::uint32_t, Error> compile_term(Program& prog, const SxTree& tree, std::uint32_t sx, Sort expected,
                                                 const VarScope* scope, TermList& out);

std::expected<Rule, Error> compile_rewrite(Program& prog, const SxTree& tree, std::uint32_t lhs, std::uint32_t rhs);
std::expected<Rule, Error> compile_rule(Program& prog, const SxTree& tree, std::uint32_t facts,
                                        std::uint32_t actions);

// ---- running -------------------------------------------------------------------
// Evaluates every node of `terms` into `vals` under `binding`. With
// prims_only, only literals, variables and primitives are evaluated (nothing
// is added to the graph). Returns false when a primitive overflows.
bool eval_terms(EGraph& g, const TermList& terms, const std::uint64_t* binding, std::vector<std::uint64_t>& vals,
                bool prims_only);

// Appends the bindings of every match of `rule` (var_sorts.size() values per
// match) to `out` and counts them in `matches`. Returns false, leaving the
// search unfinished, when `matches` would exceed `max_matches` or when the
// budget stops it (the stop is parked in the budget's trip slot).
bool search_rule(EGraph& g, const Rule& rule, std::vector<std::uint64_t>& out, std::size_t& matches,
                 std::size_t max_matches);

// The printed cheapest term of class `cls` (see egraph.hpp).
std::expected<std::string, Error> extract_term(EGraph& g, const Program& prog, std::uint32_t cls,
                                               std::size_t max_size);
// The printed form of a primitive value.
std::string print_value(const Program& prog, Value v);

}  // namespace vantorel::egraph::detail
