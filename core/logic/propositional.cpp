// Conversion, folding, clause encoding and the least-model search of the
// propositional route. Recursion depth is bounded by the 4096 node visits.
#include "core/logic/propositional.hpp"

#include <utility>

namespace vantorel::logic {

std::optional<PropFormula> to_propositional(ExprId id, const ExprPool& pool, PropSymbols& symbols) {
  // The count is tested before the node is read, so an expression whose shared parts would unfold
  // into a huge tree stops after 4096 visits instead of being copied in full.
  if (++symbols.visited > kMaxVisitedNodes) return std::nullopt;
  const ExprData& n = pool.node(id);
  if (const auto* s = n.get_if<node::Symbol>()) {
    if (auto it = symbols.number.find(id); it != symbols.number.end())
      return PropFormula{PropFormula::Kind::Var, it->second, false, {}};
    // The map above is keyed by expression id, so two symbols with one name but different ids both
    // miss it. The scan over at most 64 names catches the second, which would otherwise give the
    // witness two entries under one name.
    for (const std::string& name : symbols.names)
      if (name == s->name) return std::nullopt;  // another symbol of the same name
    if (symbols.names.size() >= kMaxPropSymbols) return std::nullopt;
    symbols.names.push_back(s->name);
    // Taken after the push, so the first symbol gets 1. Zero must stay unused because a literal
    // carries negation in its sign, and 0 has no negative.
    const auto k = static_cast<std::uint32_t>(symbols.names.size());
    symbols.number.emplace(id, k);
    return PropFormula{PropFormula::Kind::Var, k, false, {}};
  }
  const auto* p = n.get_if<node::Predicate>();
  if (!p) return std::nullopt;
  switch (p->kind) {
    case PredicateKind::True: return PropFormula{PropFormula::Kind::Const, 0, true, {}};
    case PredicateKind::False: return PropFormula{PropFormula::Kind::Const, 0, false, {}};
    case PredicateKind::Not: {
      if (p->args.size() != 1) return std::nullopt;
      auto inner = to_propositional(p->args[0], pool, symbols);
      if (!inner) return std::nullopt;
      PropFormula f{PropFormula::Kind::Not, 0, false, {}};
      f.children.push_back(std::move(*inner));
      return f;
    }
    case PredicateKind::And:
    case PredicateKind::Or: {
      PropFormula f{p->kind == PredicateKind::And ? PropFormula::Kind::And : PropFormula::Kind::Or, 0, false, {}};
      f.children.reserve(p->args.size());
      for (ExprId a : p->args) {
        auto c = to_propositional(a, pool, symbols);
        if (!c) return std::nullopt;
        f.children.push_back(std::move(*c));
      }
      return f;
    }
    default: return std::nullopt;  // relations
  }
}

PropFormula fold_propositional(PropFormula f) {
  using K = PropFormula::Kind;
  switch (f.kind) {
    case K::Not: {
      // The child is moved out, folded and put back below, so f.children[0] is moved-from in
      // between and must not be read there.
      PropFormula inner = fold_propositional(std::move(f.children[0]));
      if (inner.kind == K::Const) return PropFormula{K::Const, 0, !inner.value, {}};
      f.children[0] = std::move(inner);
      return f;
    }
    case K::And:
    case K::Or: {
      // And: a false child decides, true children drop out; Or dually.
      const bool decisive = f.kind == K::Or;
      std::vector<PropFormula> kept;
      for (PropFormula& c : f.children) {
        PropFormula g = fold_propositional(std::move(c));
        if (g.kind == K::Const) {
          // The remaining children are dropped unfolded, since one deciding constant settles the
          // node: And(x, false, y) becomes false.
          if (g.value == decisive) return PropFormula{K::Const, 0, decisive, {}};
          continue;
        }
        kept.push_back(std::move(g));
      }
      // Reached when the node had no children or when every child was the neutral constant, so an
      // empty And is true and an empty Or false.
      if (kept.empty()) return PropFormula{K::Const, 0, !decisive, {}};
      if (kept.size() == 1) return std::move(kept[0]);
      f.children = std::move(kept);
      return f;
    }
    default: return f;
  }
}

// Children are encoded before their parent, so a gate's variable is larger than those of the gates
// below it. With x1, x2 and counter 2, And(x1, Not x2) takes v = 3 and appends {-3, 1}, {-3, -2}
// and {3, -1, 2}; Or would flip the signs to {3, -1}, {3, 2} and {-3, 1, -2}.
std::optional<std::int32_t> tseitin_encode(const PropFormula& f, std::vector<std::vector<std::int32_t>>& clauses,
                                           std::uint32_t& counter) {
  using K = PropFormula::Kind;
  switch (f.kind) {
    case K::Var: return static_cast<std::int32_t>(f.var);
    case K::Const: return std::nullopt;
    case K::Not: {
      auto l = tseitin_encode(f.children[0], clauses, counter);
      if (!l) return std::nullopt;
      // Negation costs neither a clause nor a variable; it flips the sign of the child's literal.
      return -*l;
    }
    case K::And:
    case K::Or: {
      std::vector<std::int32_t> lits;
      lits.reserve(f.children.size());
      for (const PropFormula& c : f.children) {
        auto l = tseitin_encode(c, clauses, counter);
        if (!l) return std::nullopt;
        lits.push_back(*l);
      }
      // On this exit the clauses and counter steps of the children remain, so after a failure the
      // caller has to discard both.
      if (counter + 1 > kMaxPropVariables) return std::nullopt;
      const auto v = static_cast<std::int32_t>(++counter);
      // And: v → each child, all children → v. Or: each child → v, v → some child.
      const std::int32_t s = f.kind == K::And ? 1 : -1;
      for (std::int32_t l : lits) clauses.push_back({-s * v, s * l});
      std::vector<std::int32_t> back{s * v};
      for (std::int32_t l : lits) back.push_back(-s * l);
      clauses.push_back(std::move(back));
      return v;
    }
  }
  return std::nullopt;
}

// Gate variables do not occur in the formula, so `values` needs to cover the symbols alone. It
// must reach the highest symbol number used, because the index is unchecked.
bool eval_assignment(const PropFormula& f, const std::vector<bool>& values) {
  using K = PropFormula::Kind;
  switch (f.kind) {
    case K::Var: return values[f.var - 1];
    case K::Const: return f.value;
    case K::Not: return !eval_assignment(f.children[0], values);
    case K::And:
      for (const PropFormula& c : f.children)
        if (!eval_assignment(c, values)) return false;
      return true;
    case K::Or:
      for (const PropFormula& c : f.children)
        if (eval_assignment(c, values)) return true;
      return false;
  }
  return false;
}

LeastModel least_model(const std::vector<std::vector<std::int32_t>>& clauses, std::uint32_t num_vars,
                       std::uint32_t num_symbols, std::uint64_t decision_limit) {
  CdclSolver solver(num_vars, decision_limit);
  for (const auto& c : clauses) solver.add_clause(c);
  LeastModel out;
  // Used for Unsatisfiable as well as Stopped: both leave `values` empty, and the status tells
  // them apart.
  auto stopped = [&](SolveStatus s) {
    out.status = s;
    out.budget_stop = solver.budget_stop();
    out.values.clear();
    return out;
  };
  SolveStatus s = solver.solve();
  if (s != SolveStatus::Satisfiable) return stopped(s);
  // Fix the symbols one by one at the smallest value that still has a model,
  // keeping the last model found: it agrees with every value fixed so far.
  std::vector<bool> model(num_symbols);
  for (std::uint32_t v = 1; v <= num_symbols; ++v) model[v - 1] = solver.model_value(v);
  std::vector<std::int32_t> fixed;
  for (std::uint32_t v = 1; v <= num_symbols; ++v) {
    const auto lit = static_cast<std::int32_t>(v);
    // The current model already gives v the smaller value and agrees with everything fixed before,
    // so no further solve is needed.
    if (!model[v - 1]) {
      fixed.push_back(-lit);
      continue;
    }
    fixed.push_back(-lit);
    s = solver.solve(fixed);
    if (s == SolveStatus::Stopped) return stopped(s);
    if (s == SolveStatus::Satisfiable) {
      // Variables below v are held by the assumptions and cannot have changed, so copying starts
      // at v. For the single clause {1, 2} and a first model (true, true), assuming -1 may give
      // (false, true), which replaces it.
      for (std::uint32_t w = v; w <= num_symbols; ++w) model[w - 1] = solver.model_value(w);
    } else {
      // No model has v false beside the earlier choices, so v is fixed true and the old model
      // still fits. In the example above, assuming -1 and -2 fails, and (false, true) is the
      // answer.
      fixed.back() = lit;
    }
  }
  out.status = SolveStatus::Satisfiable;
  out.values = std::move(model);
  return out;
}

}  // namespace vantorel::logic
