// DAE values, total derivatives and Pantelides index reduction.
#include "core/dae/dae.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::dae {

std::string DAE::fmt_display(const ExprPool& pool) const {
  std::string out;
  for (std::size_t i = 0; i < equations.size(); ++i) {
    if (i) out += '\n';
    out += fmt::format("  {} = 0", to_text(pool, equations[i]));
  }
  return out;
}

ExprId jet_symbol(ExprPool& pool, ExprId derivative) {
  if (const auto* s = pool.node(derivative).get_if<node::Symbol>())
    return pool.symbol(fmt::format("d{}/dt", s->name), Domain::Real);
  return pool.symbol("d?/dt", Domain::Real);
}

namespace {

// The nodes the dependence test looks through.
template <class F>
void for_each_dependence_child(const ExprData& n, F&& f) {
  if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>() || n.is<node::Func>() || n.is<node::BigO>())
    n.for_each_child(f);
}

// Every node the dependence test reaches from e, each once.
std::unordered_set<ExprId> reachable(const ExprPool& pool, ExprId e) {
  std::unordered_set<ExprId> seen{e};
  IdList stack{e};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    for_each_dependence_child(pool.node(id), [&](ExprId c) {
      if (seen.insert(c).second) stack.push_back(c);
    });
  }
  return seen;
}

bool is_variable(const IdList& variables, ExprId e) {
  return std::find(variables.begin(), variables.end(), e) != variables.end();
}

}  // namespace

bool depends_on(const ExprPool& pool, ExprId e, ExprId s) { return reachable(pool, e).contains(s); }

std::expected<ExprId, DiffError> total_derivative(ExprId g, const IdList& variables, const IdList& derivatives,
                                                  ExprId t, ExprPool& pool) {
  const ExprId zero = pool.integer(0);
  IdList terms;
  auto partial = [&](ExprId v) -> std::expected<ExprId, DiffError> {
    auto d = diff::diff(g, v, pool);
    if (!d) return std::unexpected(d.error());
    return d->value;
  };
  auto dt = partial(t);
  if (!dt) return std::unexpected(dt.error());
  if (*dt != zero) terms.push_back(*dt);
  const std::size_t n = std::min(variables.size(), derivatives.size());
  for (std::size_t i = 0; i < n; ++i) {
    const ExprId dx = derivatives[i];
    auto by_x = partial(variables[i]);
    if (!by_x) return std::unexpected(by_x.error());
    if (*by_x != zero) terms.push_back(pool.mul({*by_x, dx}));
    if (is_variable(variables, dx)) continue;
    auto by_dx = partial(dx);
    if (!by_dx) return std::unexpected(by_dx.error());
    if (*by_dx != zero) terms.push_back(pool.mul({*by_dx, jet_symbol(pool, dx)}));
  }
  const ExprId sum = terms.empty() ? zero : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  return rules::simplify(sum, pool).value;
}

void promote_derivatives(IdList& variables, IdList& derivatives, ExprId g, ExprPool& pool) {
  const auto seen = reachable(pool, g);
  const std::size_t n = std::min(variables.size(), derivatives.size());
  for (std::size_t i = 0; i < n; ++i) {
    const ExprId b = derivatives[i];
    if (is_variable(variables, b)) continue;
    const ExprId jet = jet_symbol(pool, b);
    if (!seen.contains(b) && !seen.contains(jet)) continue;
    // At the end of the paired prefix, so that unpaired entries of the
    // longer list stay unpaired and every pair keeps its position.
    const std::size_t at = std::min(variables.size(), derivatives.size());
    variables.insert(variables.begin() + static_cast<std::ptrdiff_t>(at), b);
    derivatives.insert(derivatives.begin() + static_cast<std::ptrdiff_t>(at), jet);
  }
}

namespace {

// One round's bipartite graph: active equations against the highest
// derivatives present, and a maximum matching by augmenting paths.
class Matching {
 public:
  using Incidence = std::vector<std::vector<std::uint32_t>>;  // per equation, unknown positions
  Matching(const Incidence& incidence, std::size_t n_unknowns)
      : incidence_(incidence), match_(n_unknowns, kNone) {}

  // Tries to match equation e; the equations and unknowns the search visits
  // are recorded.
  bool augment(std::size_t e, std::vector<bool>& seen_unknown, std::vector<std::size_t>& seen_eqs) {
    seen_eqs.push_back(e);
    for (std::uint32_t v : incidence_[e]) {
      if (seen_unknown[v]) continue;
      seen_unknown[v] = true;
      if (match_[v] == kNone || augment(match_[v], seen_unknown, seen_eqs)) {
        match_[v] = e;
        return true;
      }
    }
    return false;
  }
  bool try_match(std::size_t e, std::vector<std::size_t>& seen_eqs) {
    std::vector<bool> seen(match_.size(), false);
    return augment(e, seen, seen_eqs);
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const Incidence& incidence_;
  std::vector<std::size_t> match_;
};

// The unknowns of a round: per derivative chain (a paired variable whose
// derivative is not itself a variable) the derivative when an active
// equation mentions it, else the variable.
IdList round_unknowns(const DAE& d, const std::vector<std::unordered_set<ExprId>>& symbols) {
  // Sets, so that a round costs what its equations and variables hold, not
  // their product.
  const std::unordered_set<ExprId> variables(d.variables.begin(), d.variables.end());
  std::unordered_set<ExprId> mentioned;
  for (const auto& s : symbols) mentioned.insert(s.begin(), s.end());
  IdList unknowns;
  for (std::size_t i = 0; i < d.paired(); ++i) {
    const ExprId dx = d.derivatives[i];
    if (variables.contains(dx)) continue;
    unknowns.push_back(mentioned.contains(dx) ? dx : d.variables[i]);
  }
  return unknowns;
}

// Whether the active equations can be matched to distinct derivative
// chains at all (an equation meets a chain when it mentions any member: the
// variable, its derivative or a later jet). Each round's unknowns are one
// member per chain, and an equation's derivative mentions only chains the
// equation did, so without such a matching no round ever matches every
// equation: the system is structurally singular, whatever its index.
bool chains_can_match(const DAE& d, const std::vector<std::unordered_set<ExprId>>& symbols) {
  // The members of a chain: the classes of "is paired with".
  std::unordered_map<ExprId, ExprId> parent;
  auto find = [&](ExprId e) {
    while (true) {
      auto it = parent.find(e);
      if (it == parent.end() || it->second == e) return e;
      e = it->second;
    }
  };
  for (std::size_t i = 0; i < d.paired(); ++i) {
    const ExprId a = find(d.variables[i]), b = find(d.derivatives[i]);
    parent.try_emplace(a, a);
    parent.try_emplace(b, b);
    if (a != b) parent[a] = b;
  }
  // One place per unknown of a round, as round_unknowns counts them.
  std::unordered_map<ExprId, std::vector<std::uint32_t>> places;
  std::uint32_t n_places = 0;
  const std::unordered_set<ExprId> variables(d.variables.begin(), d.variables.end());
  for (std::size_t i = 0; i < d.paired(); ++i)
    if (!variables.contains(d.derivatives[i])) places[find(d.derivatives[i])].push_back(n_places++);
  Matching::Incidence incidence(symbols.size());
  for (std::size_t k = 0; k < symbols.size(); ++k) {
    std::unordered_set<ExprId> met;
    for (ExprId s : symbols[k]) {
      if (!parent.contains(s)) continue;
      const ExprId root = find(s);
      if (!met.insert(root).second) continue;
      if (auto it = places.find(root); it != places.end())
        incidence[k].insert(incidence[k].end(), it->second.begin(), it->second.end());
    }
  }
  Matching matching(incidence, n_places);
  std::vector<std::size_t> scratch;
  for (std::size_t k = 0; k < symbols.size(); ++k)
    if (!matching.try_match(k, scratch)) return false;
  return true;
}

DaeError stopped(const BudgetExceeded& stop) {
  budget::store_trip(stop);
  return dae_error::Differentiation{stop.message()};
}

}  // namespace

std::optional<std::string> non_symbol_entry(const DAE& dae, const ExprPool& pool) {
  for (const IdList* list : {&dae.variables, &dae.derivatives})
    for (ExprId e : *list)
      if (!pool.node(e).get_if<node::Symbol>())
        return fmt::format("cannot differentiate with respect to {}: a DAE variable or derivative must be a symbol",
                           to_text(pool, e));
  return std::nullopt;
}

std::expected<PantelidesResult, DaeError> pantelides(const DAE& input, ExprPool& pool) {
  if (auto fault = non_symbol_entry(input, pool)) return std::unexpected(DaeError(dae_error::Differentiation{*fault}));
  // A round has one unknown per chain and one per active equation, and a
  // round keeps both counts (a promotion ends one chain where it starts the
  // next), so a matching of every equation would still leave an unknown that
  // no equation fixes: no index describes such a system.
  const std::unordered_set<ExprId> input_variables(input.variables.begin(), input.variables.end());
  const std::uint64_t n_chains = static_cast<std::uint64_t>(std::count_if(
      input.derivatives.begin(), input.derivatives.begin() + static_cast<std::ptrdiff_t>(input.paired()),
      [&](ExprId dx) { return !input_variables.contains(dx); }));
  // The incidence is read from each equation's simplified form, so that a
  // term that cancels (v − v, 0·y) does not pass for a dependence and match
  // an unknown that the equation does not fix; the equations themselves are
  // kept and differentiated as given. A derivative comes out simplified.
  IdList form;
  for (ExprId e : input.equations) form.push_back(rules::simplify(e, pool).value);
  if (input.equations.size() < n_chains) {
    // An equation that no chain can take is the graver fault and is named first.
    std::vector<std::unordered_set<ExprId>> symbols;
    for (ExprId e : form) symbols.push_back(reachable(pool, e));
    if (!chains_can_match(input, symbols)) return std::unexpected(DaeError(dae_error::StructurallyInconsistent{}));
    return std::unexpected(DaeError(dae_error::Underdetermined{input.equations.size(), n_chains}));
  }
  PantelidesResult out{input, std::vector<std::uint32_t>(input.equations.size(), 0), 0, {}};
  DAE& d = out.reduced;
  for (std::uint32_t e = 0; e < d.equations.size(); ++e) out.active.push_back(e);
  for (std::uint32_t round = 0;; ++round) {
    if (auto ok = budget::check(); !ok) return std::unexpected(stopped(ok.error()));
    std::vector<std::unordered_set<ExprId>> symbols;
    for (std::uint32_t e : out.active) symbols.push_back(reachable(pool, form[e]));
    const IdList unknowns = round_unknowns(d, symbols);
    // Per equation the positions of the unknowns it mentions, ascending as
    // the search tries them.
    std::unordered_map<ExprId, std::vector<std::uint32_t>> position;
    for (std::uint32_t u = 0; u < unknowns.size(); ++u) position[unknowns[u]].push_back(u);
    Matching::Incidence incidence(out.active.size());
    for (std::size_t k = 0; k < out.active.size(); ++k) {
      for (ExprId sym : symbols[k])
        if (auto it = position.find(sym); it != position.end())
          incidence[k].insert(incidence[k].end(), it->second.begin(), it->second.end());
      std::sort(incidence[k].begin(), incidence[k].end());
    }
    Matching matching(incidence, unknowns.size());
    std::vector<std::size_t> unmatched, scratch;
    for (std::size_t k = 0; k < out.active.size(); ++k)
      if (!matching.try_match(k, scratch)) unmatched.push_back(k);
    if (unmatched.empty()) {
      d.index = round;
      return out;
    }
    if (!chains_can_match(d, symbols)) return std::unexpected(DaeError(dae_error::StructurallyInconsistent{}));
    if (round == kMaxRounds) return std::unexpected(DaeError(dae_error::IndexTooHigh{}));
    // Every equation of a failed search belongs to the structurally singular
    // subset and is differentiated, as in the standard method.
    std::vector<bool> colour(out.active.size(), false);
    for (std::size_t k : unmatched) {
      std::vector<std::size_t> seen_eqs;
      matching.try_match(k, seen_eqs);
      for (std::size_t s : seen_eqs) colour[s] = true;
    }
    for (std::size_t k = 0; k < out.active.size(); ++k) {
      if (!colour[k]) continue;
      const std::uint32_t source = out.active[k];
      auto g = total_derivative(d.equations[source], d.variables, d.derivatives, d.time_var, pool);
      if (!g) {
        if (auto stop = budget::take_pending_error()) return std::unexpected(stopped(*stop));
        return std::unexpected(DaeError(dae_error::Differentiation{g.error().message()}));
      }
      d.equations.push_back(*g);
      form.push_back(*g);
      out.diff_counts.push_back(out.diff_counts[source] + 1);
      promote_derivatives(d.variables, d.derivatives, *g, pool);
      out.active[k] = static_cast<std::uint32_t>(d.equations.size() - 1);
      ++out.n_differentiated;
    }
  }
}

}  // namespace vantorel::dae
