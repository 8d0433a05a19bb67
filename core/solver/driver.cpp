// The polynomial-system solve driver.
#include "core/solver/driver.hpp"

#include <algorithm>

#include "core/poly/groebner/buchberger.hpp"
#include "core/solver/back_substitute.hpp"
#include "core/solver/completeness.hpp"
#include "core/solver/components.hpp"
#include "core/solver/gbpoly_convert.hpp"
#include "core/solver/parametric_check.hpp"
#include "core/solver/rational.hpp"
#include "core/solver/verify.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::solver {
namespace {

// vars holds the unknowns first and the parameters after them, so an index below n is an unknown
// and n == vars.size() means there are no parameters. numerators has one entry per equation, while
// cleared skips denominators equal to 1 and may be shorter.
struct System {
  IdList equations, vars;
  std::size_t n;
  std::vector<GbPoly> numerators, cleared;
};

// True for a basis that is one nonzero constant, a single term with every exponent 0. Such
// equations have no common root, as x = 0 and x = 1 reduce to 1. An empty basis gives false.
bool is_unit_basis(const std::vector<GbPoly>& b) {
  if (b.size() != 1 || b[0].terms.size() != 1) return false;
  for (auto e : b[0].terms.begin()->first)
    if (e != 0) return false;
  return true;
}

// One component with its conditions on the parameters and its candidates.
struct Part {
  components::Basis basis;
  std::vector<GbPoly> conditions;
  std::vector<ChainTuple> tuples;
};

// The verified tuples of the parts (the hypotheses of each survivor
// recorded), or nothing when verification could not decide.
SolveResult<std::optional<std::vector<IdList>>> verify_parts(const std::vector<Part>& parts, const System& s,
                                                             ExprPool& pool) {
  using Out = std::optional<std::vector<IdList>>;
  // Without parameters the conditions are empty and one call sees every
  // tuple, so a point found by two components is returned once.
  std::vector<std::vector<const Part*>> groups;
  if (s.n == s.vars.size()) {
    groups.emplace_back();
    for (const Part& p : parts) groups.back().push_back(&p);
  } else {
    // Each part has its own conditions and verify_solutions takes one set per call, so parts are
    // verified separately.
    for (const Part& p : parts) groups.push_back({&p});
  }
  std::vector<IdList> out;
  for (const auto& group : groups) {
    std::vector<IdList> values;
    // Runs parallel to values, so that a verified tuple can be traced back to its hypotheses.
    std::vector<const ChainTuple*> origin;
    for (const Part* p : group)
      for (const ChainTuple& t : p->tuples) {
        values.push_back(t.values);
        origin.push_back(&t);
      }
    // Also guards group[0] below, since the group is empty when there are no parts.
    if (values.empty()) continue;
    auto v = verify_solutions(values, s.numerators, s.cleared, s.equations, s.vars, s.n, group[0]->conditions, pool);
    if (!v) return std::unexpected(v.error());
    // An empty optional means undecided; an engaged empty list means that no candidate survived.
    if (!*v) return Out{};
    for (IdList& t : **v) {
      if (std::find(out.begin(), out.end(), t) != out.end()) continue;
      for (std::size_t k = 0; k < values.size(); ++k)
        if (values[k] == t) {
          for (ExprId h : origin[k]->hypotheses) record_side_condition(h);
          break;
        }
      out.push_back(std::move(t));
    }
  }
  return Out{std::move(out)};
}

SolverError incomplete(std::string text) { return SolverError(SolverError::Incomplete{std::move(text)}); }

}  // namespace

// Reduces the equations to a Lex basis, splits it into components, solves each by chain
// substitution, then verifies and counts the tuples. Where no finite list can be established, the
// basis itself is the answer, though some undecided cases are refused as Incomplete.
SolveResult<SolveOutcome> solve_polynomial_system(const IdList& equations, const IdList& unknowns, ExprPool& pool) {
  // The results of these three calls are dropped: they clear what an earlier solve left behind,
  // which would otherwise mix with this one's conditions.
  reset_side_conditions();
  take_parameter_conditions();
  take_undefined_equation();
  System s{equations, unknowns, unknowns.size(), {}, {}};
  const IdList params = split_parameters(equations, unknowns, pool);
  s.vars.insert(s.vars.end(), params.begin(), params.end());

  for (ExprId eq : equations) {
    if (auto st = budget::check(); !st) return std::unexpected(st.error());
    auto parts = rational::equation_to_numerator(eq, s.vars, s.vars.size(), pool);
    if (!parts) return std::unexpected(parts.error());
    s.numerators.push_back(std::move(parts->numerator));
    // Clearing a denominator can admit roots at which it is 0, so it is kept for the verification,
    // the count and the fallback's assumptions.
    if (!rational::is_one(parts->cleared)) s.cleared.push_back(std::move(parts->cleared));
  }

  auto basis = buchberger::groebner_basis(s.numerators, MonomialOrder::Lex);
  if (!basis) return std::unexpected(basis.error());
  if (is_unit_basis(*basis)) return SolveOutcome{SolveOutcome::NoSolutions{}};
  auto comps = components::split(*basis, s.n, true);
  if (!comps) return std::unexpected(comps.error());
  const bool plain = s.n == s.vars.size();
  std::vector<Part> parts;
  bool finite = comps->has_value();
  for (components::Basis& c : finite ? **comps : std::vector<components::Basis>{}) {
    // Computed before c is moved into the part, which leaves c unusable.
    std::vector<GbPoly> conditions = parameter_conditions(c, s.n);
    parts.push_back({std::move(c), std::move(conditions), {}});
  }
  if (!plain) {
    // Components that exist only for special parameter values are left out
    // under the assumption that excludes them, when others hold generically;
    // without generic ones they stand only when all need the same values.
    std::vector<Part> generic;
    for (Part& p : parts)
      if (p.conditions.empty()) generic.push_back(p);
    if (!generic.empty()) {
      // A special component needs all its conditions to vanish, so assuming the first one nonzero
      // excludes it: one that needs a = 0 and b = 0 is ruled out by a ≠ 0 alone.
      for (const Part& p : parts)
        if (!p.conditions.empty())
          if (auto e = gbpoly_to_expr(p.conditions[0], s.vars, pool))
            record_side_condition(rules::simplify(*e, pool).value);
      parts = std::move(generic);
    } else {
      for (const Part& p : parts)
        if (!components::same_basis(p.conditions, parts[0].conditions)) finite = false;
    }
  }
  for (Part& p : parts) {
    if (!finite) break;
    auto t = chain_substitute(p.basis, s.vars, s.n, pool);
    if (!t) return std::unexpected(t.error());
    // One component without a tuple list makes the whole list incomplete, so the other parts'
    // tuples are given up too.
    if (!*t) finite = false;
    else p.tuples = std::move(**t);
  }
  SolveResult<std::optional<std::vector<IdList>>> v = std::optional<std::vector<IdList>>{};
  if (finite) {
    v = verify_parts(parts, s, pool);
    if (!v) return std::unexpected(v.error());
    // With parameters, an undecided verification falls through to the basis instead of refusing.
    if (!*v && plain) return std::unexpected(incomplete("the solutions found could not be verified"));
  }
  if (finite && *v) {
    // The hypotheses recorded so far are what the count may assume.
    const IdList hypotheses = reset_side_conditions();
    // Reading the hypotheses emptied the list, so they are put back for the caller.
    for (ExprId h : hypotheses) record_side_condition(h);
    // The parts left here share the same conditions or have none, so the first speaks for all.
    const bool conditioned = !parts.empty() && !parts[0].conditions.empty();
    if (!conditioned) {
      auto gap = shortfall(**v, s.numerators, s.cleared, s.vars, s.n, hypotheses, pool);
      if (!gap) return std::unexpected(gap.error());
      if (*gap) return std::unexpected(incomplete(std::move(**gap)));
    }
    // These conditions must equal 0 for the tuples to hold, as x = 0 and x = a need a = 0. With no
    // tuples left there is nothing to qualify.
    if (conditioned && !(*v)->empty())
      for (const GbPoly& c : parts[0].conditions)
        if (auto e = gbpoly_to_expr(c, s.vars, pool)) record_parameter_condition(rules::simplify(*e, pool).value);
    return SolveOutcome{SolveOutcome::Solutions{std::move(**v)}};
  }

  // No finite list: the basis, with every cleared denominator assumed nonzero.
  for (const GbPoly& q : s.cleared)
    if (auto e = gbpoly_to_expr(q, s.vars, pool)) record_side_condition(*e);
  return SolveOutcome{SolveOutcome::Basis{GroebnerBasis{std::move(*basis), MonomialOrder::Lex}}};
}

}  // namespace vantorel::solver
