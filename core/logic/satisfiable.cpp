// The satisfiability driver: the propositional route first, then the
// interval route. Every answer other than Unsatisfiable is checked against
// the formula before it is given.
#include <map>
#include <unordered_set>

#include "core/budget/budget.hpp"
#include "core/logic/interval.hpp"
#include "core/logic/logic.hpp"
#include "core/logic/propositional.hpp"

namespace vantorel::logic {

namespace {

SatResult undecided() { return SatResult{SatOutcome::Undecided, {}}; }

// Propositional: none when the formula is outside the fragment.
std::optional<SatResult> propositional_route(ExprId id, const ExprPool& pool) {
  PropSymbols symbols;
  std::optional<PropFormula> prop = to_propositional(id, pool, symbols);
  if (!prop) return std::nullopt;
  PropFormula folded = fold_propositional(std::move(*prop));
  if (folded.kind == PropFormula::Kind::Const)
    return SatResult{folded.value ? SatOutcome::Satisfiable : SatOutcome::Unsatisfiable, {}};
  std::vector<std::vector<std::int32_t>> clauses;
  const auto n = static_cast<std::uint32_t>(symbols.names.size());
  std::uint32_t counter = n;
  const std::optional<std::int32_t> root = tseitin_encode(folded, clauses, counter);
  if (!root) return std::nullopt;
  clauses.push_back({*root});
  LeastModel m = least_model(clauses, counter, n, kMaxDecisions);
  if (m.status == SolveStatus::Unsatisfiable) return SatResult{SatOutcome::Unsatisfiable, {}};
  if (m.status == SolveStatus::Stopped) {
    if (m.budget_stop) budget::store_trip(*m.budget_stop);
    return undecided();
  }
  if (!eval_assignment(folded, m.values)) return undecided();
  SatResult r{SatOutcome::Satisfiable, {}};
  for (std::uint32_t k = 0; k < n; ++k) r.witness.emplace_back(symbols.names[k], m.values[k] ? "true" : "false");
  return r;
}

// Whether the predicate and quantifier nodes of the formula number more than
// `limit` (counted per occurrence), which keeps every walk of the interval
// route short.
bool too_many_nodes(ExprId id, const ExprPool& pool, std::uint32_t limit) {
  std::vector<ExprId> stack{id};
  std::uint32_t seen = 0;
  while (!stack.empty()) {
    const ExprData& n = pool.node(stack.back());
    stack.pop_back();
    if (++seen > limit) return true;
    if (const auto* p = n.get_if<node::Predicate>()) {
      if (!is_relation(p->kind)) stack.insert(stack.end(), p->args.begin(), p->args.end());
    } else if (const auto* q = n.get_if<node::Forall>()) {
      stack.push_back(q->body);
    } else if (const auto* q = n.get_if<node::Exists>()) {
      stack.push_back(q->body);
    }
  }
  return false;
}

SatResult interval_route(ExprId id, const ExprPool& pool) {
  if (too_many_nodes(id, pool, kMaxVisitedNodes)) return undecided();
  auto converted = formula_from_expr(id, pool);
  if (!converted) return undecided();
  const Formula nnf = to_nnf(fold_constants(std::move(*converted)));
  FragmentAnswer a = solve_interval_fragment(nnf, pool);
  if (a.kind == FragmentAnswer::Kind::Unsatisfiable) return SatResult{SatOutcome::Unsatisfiable, {}};
  if (a.kind != FragmentAnswer::Kind::Box) return undecided();
  // One value per symbol, inside its domain; two symbols of one name would
  // share a witness entry, so they are not answered.
  std::map<ExprId, BigRat> values;
  std::unordered_set<std::string> names;
  SatResult r{SatOutcome::Satisfiable, {}};
  for (const auto& [sym, interval] : a.box.intervals) {
    const auto* s = pool.node(sym).get_if<node::Symbol>();
    if (!s || !names.insert(s->name).second) return undecided();
    std::optional<BigRat> v = witness_value(interval, s->domain);
    if (!v) return undecided();
    r.witness.emplace_back(s->name, v->to_string());
    values.emplace(sym, std::move(*v));
  }
  if (evaluate_at(nnf, values, pool) != std::optional<bool>(true)) return undecided();
  return r;
}

}  // namespace

SatResult satisfiable(ExprId formula, ExprPool& pool) {
  if (auto r = propositional_route(formula, pool)) return std::move(*r);
  return interval_route(formula, pool);
}

}  // namespace vantorel::logic
