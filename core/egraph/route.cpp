// The e-graph route: guards, printing, the engine run, reading back and the
// post-passes.
#include "core/egraph/route.hpp"

#include "core/budget/budget.hpp"
#include "core/egraph/egraph.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/special_values.hpp"

namespace vantorel {
namespace egraph {
namespace {

// The longest term text handed to the engine (about 200,000 term nodes).
// Longer texts come from heavily shared expressions such as repeated
// squaring; they skip the engine and get only the post-passes.
constexpr std::size_t kMaxTermText = std::size_t{4} << 20;

// Without an installed zero test: numbers, and symbols of a non-zero domain.
ZeroAnswer literal_zero_answer(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (const auto* i = n.get_if<node::Integer>()) return i->value.is_zero() ? ZeroAnswer::Zero : ZeroAnswer::NonZero;
  if (n.is<node::Rational>()) return ZeroAnswer::NonZero;
  if (const auto* f = n.get_if<node::Float>()) {
    if (f->value.is_nan()) return ZeroAnswer::Undecided;
    return f->value.is_zero() ? ZeroAnswer::Zero : ZeroAnswer::NonZero;
  }
  if (const auto* s = n.get_if<node::Symbol>())
    return s->domain == Domain::Positive || s->domain == Domain::NonZero ? ZeroAnswer::NonZero : ZeroAnswer::Undecided;
  return ZeroAnswer::Undecided;
}

bool is_number(const ExprData& n) { return n.is<node::Integer>() || n.is<node::Rational>() || n.is<node::Float>(); }

// The sign of a number node; nothing for other nodes and for NaN.
std::optional<int> number_sign(const ExprData& n) {
  if (const auto* i = n.get_if<node::Integer>()) return i->value.sign();
  if (const auto* q = n.get_if<node::Rational>()) return q->value.sign();
  if (const auto* f = n.get_if<node::Float>()) {
    if (f->value.is_nan()) return std::nullopt;
    return mpfr_sgn(f->value.get());
  }
  return std::nullopt;
}

// The base of a power with a negative exponent that counts as zero: the
// number 0, or a compound expression the zero test calls zero.
bool counts_as_zero(ExprPool& pool, ExprId base) {
  const ExprData& n = pool.node(base);
  if (is_number(n)) return number_sign(n) == 0;
  if (n.is<node::Symbol>()) return false;
  return zero_answer(pool, base) == ZeroAnswer::Zero;
}

// Whether the engine could prove the base zero. Its rules x·x⁻¹ → 1 and
// x·0 → 0 hold only where x is defined and non-zero: a base the engine can
// rewrite to 0 under a power that is or may fold to a negative number would
// merge 0 with 1. Symbols stand for generic values, numbers are known, and
// anything else must be decided non-zero by the zero test.
bool base_may_vanish(ExprPool& pool, ExprId base) {
  const ExprData& n = pool.node(base);
  if (n.is<node::Symbol>()) return false;
  if (is_number(n)) return number_sign(n) != std::optional<int>(1) && number_sign(n) != std::optional<int>(-1);
  return zero_answer(pool, base) != ZeroAnswer::NonZero;
}

// Inputs the rule engine must handle instead.
// The pool's ∞ and the infinite and NaN Floats: the engine's x − x → 0 and
// x·0 → 0 would fold ∞ − ∞ or NaN·0 to numbers; the rule engine leaves them.
bool is_non_finite_atom(const ExprData& n) {
  if (const auto* f = n.get_if<node::Float>()) return mpfr_number_p(f->value.get()) == 0;
  if (const auto* s = n.get_if<node::Symbol>()) return s->name == "∞";
  return false;
}

bool needs_rule_engine(ExprPool& pool, const std::unordered_set<ExprId>& nodes) {
  for (ExprId id : nodes) {
    if (is_non_finite_atom(pool.node(id))) return true;
    // log u with u possibly 0 (log(x − x) is log 0): the engine's x − x → 0
    // and x·0 → 0 would give it a value.
    if (const auto* f = pool.node(id).get_if<node::Func>())
      if (f->name == fn::log && f->args.size() == 1 && base_may_vanish(pool, f->args[0])) return true;
    const auto* p = pool.node(id).get_if<node::Pow>();
    if (!p) continue;
    const auto exp_sign = number_sign(pool.node(p->exp));
    if (exp_sign && *exp_sign < 0 && counts_as_zero(pool, p->base)) return true;
    if ((!exp_sign || *exp_sign < 0) && base_may_vanish(pool, p->base)) return true;
  }
  return false;
}

// A symbol with its commutative flag cleared, anywhere below expr (the bound
// variable of a RootSum is not looked at).
bool has_noncommutative_symbol(const ExprPool& pool, ExprId expr) {
  return kernel::walk_dag(pool, expr, [](ExprId, const ExprData& n, auto enter) {
    if (const auto* s = n.get_if<node::Symbol>(); s && !s->commutative) return true;
    if (const auto* r = n.get_if<node::RootSum>()) {
      enter(r->poly);
      enter(r->body);
    } else {
      n.for_each_child(enter);
    }
    return false;
  });
}

}  // namespace

Hook<ZeroTestFn> zero_test_hook{[](ExprPool& pool, ExprId id) { return literal_zero_answer(pool, id); }};

ZeroAnswer zero_answer(ExprPool& pool, ExprId id) { return zero_test_hook.get()(pool, id); }

std::unordered_set<ExprId> collect_nodes(const ExprPool& pool, ExprId expr) {
  std::unordered_set<ExprId> seen;
  kernel::walk_dag(pool, expr, [&](ExprId id, const ExprData& n, auto enter) {
    seen.insert(id);
    n.for_each_child(enter);
    return false;
  });
  return seen;
}

SimplifyResult simplify_egraph_default(ExprId expr, ExprPool& pool) { return egraph_simplify(expr, pool, {}); }

SimplifyResult simplify_egraph_with(ExprId expr, ExprPool& pool, const EgraphConfig& config) {
  return egraph_simplify(expr, pool, config);
}

}  // namespace egraph

SimplifyResult egraph_simplify(ExprId expr, ExprPool& pool, const EgraphConfig& config) {
  using namespace egraph;
  if (has_noncommutative_symbol(pool, expr)) return rules::simplify(expr, pool);
  const auto nodes = collect_nodes(pool, expr);
  // A part without a value (log 0, Γ(−1), tan(π/2)) would meet the same
  // x − x → 0 and x·0 → 0: log(0) − log(0) is no 0.
  if (needs_rule_engine(pool, nodes) || rules::has_undefined_part(expr, pool)) return rules::simplify(expr, pool);
  if (config.node_limit && nodes.size() > *config.node_limit)
    return SimplifyResult{{RewriteStep{kNodeLimitStep, expr, expr, {}}}, expr};

  TermPrinter printer(pool);
  printer.max_length = kMaxTermText;
  const std::string term = term_printer(printer, expr);
  ExprId candidate = expr;
  // Printing a large term takes a while: a budget already spent (or a
  // cancellation) ends the run before the engine starts.
  if (auto ok = budget::check(); !ok) {
    budget::store_trip(ok.error());
    return SimplifyResult{{}, expr};
  }
  if (!printer.truncated) {
    const std::string program = program_text(config, term);
    Engine engine;
    auto out = engine.run_program(program);
    if (out && !out->empty())
      if (auto read = parse_term(out->back(), pool, printer.ids)) candidate = *read;
    // A run the budget stopped answers nothing: its caller raises the stop.
    if (budget::trip_slot()) return SimplifyResult{{}, expr};
  }
  // Reading the answer back and cleaning it up take a while on a large
  // term: a stop meanwhile is the answer too.
  if (budget::parked_stop()) return SimplifyResult{{}, expr};
  const ExprId value = basic_cleanup(pool, collect_symbol_multiples(pool, fold_integer_powers(pool, candidate)));
  if (budget::parked_stop()) return SimplifyResult{{}, expr};
  if (value == expr) return SimplifyResult{{}, expr};
  return SimplifyResult{{RewriteStep{kSimplifyStep, expr, value, {}}}, value};
}

}  // namespace vantorel
