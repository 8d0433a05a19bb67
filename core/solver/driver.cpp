// The polynomial-system solve driver.
#include "core/solver/driver.hpp"

#include "core/poly/groebner/buchberger.hpp"
#include "core/solver/back_substitute.hpp"
#include "core/solver/gbpoly_convert.hpp"
#include "core/solver/parametric_check.hpp"
#include "core/solver/rational.hpp"
#include "core/solver/regular_chains.hpp"
#include "core/solver/verify.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::solver {
namespace {

struct System {
  IdList equations, vars;
  std::size_t n;
  std::vector<GbPoly> numerators, cleared;
  // The basis polynomials in the parameters alone: the solutions exist only
  // where they vanish.
  std::vector<GbPoly> conditions;
};

bool is_unit_basis(const std::vector<GbPoly>& b) {
  if (b.size() != 1 || b[0].terms.size() != 1) return false;
  for (auto e : b[0].terms.begin()->first)
    if (e != 0) return false;
  return true;
}

// Back-substitution and verification over `polys`: tuples when they were
// decided, nothing to fall back, or the inconsistency when `inconsistent`
// counts as an answer.
SolveResult<std::optional<SolveOutcome>> attempt(const std::vector<GbPoly>& polys, const System& s, ExprPool& pool,
                                                 bool inconsistent_is_answer) {
  auto bs = back_substitute(polys, s.vars, s.n, pool);
  if (!bs) return std::unexpected(bs.error());
  if (std::holds_alternative<BackSubstitution::Inconsistent>(bs->value)) {
    if (inconsistent_is_answer) return SolveOutcome{SolveOutcome::NoSolutions{}};
    return std::optional<SolveOutcome>{};
  }
  auto* t = std::get_if<BackSubstitution::Tuples>(&bs->value);
  if (!t) return std::optional<SolveOutcome>{};
  auto v = verify_solutions(t->tuples, s.numerators, s.cleared, s.equations, s.vars, s.n, s.conditions, pool);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<SolveOutcome>{};
  if (!(*v)->empty())
    for (const GbPoly& c : s.conditions)
      if (auto e = gbpoly_to_expr(c, s.vars, pool)) record_parameter_condition(rules::simplify(*e, pool).value);
  return SolveOutcome{SolveOutcome::Solutions{std::move(**v)}};
}

}  // namespace

SolveResult<SolveOutcome> solve_polynomial_system(const IdList& equations, const IdList& unknowns, ExprPool& pool) {
  reset_side_conditions();
  take_parameter_conditions();
  take_undefined_equation();
  System s{equations, unknowns, unknowns.size(), {}, {}, {}};
  const IdList params = split_parameters(equations, unknowns, pool);
  s.vars.insert(s.vars.end(), params.begin(), params.end());

  for (ExprId eq : equations) {
    if (auto st = budget::check(); !st) return std::unexpected(st.error());
    auto parts = rational::equation_to_numerator(eq, s.vars, s.vars.size(), pool);
    if (!parts) return std::unexpected(parts.error());
    s.numerators.push_back(std::move(parts->numerator));
    if (!rational::is_one(parts->cleared)) s.cleared.push_back(std::move(parts->cleared));
  }

  auto basis = buchberger::groebner_basis(s.numerators, MonomialOrder::Lex);
  if (!basis) return std::unexpected(basis.error());
  if (is_unit_basis(*basis)) return SolveOutcome{SolveOutcome::NoSolutions{}};
  s.conditions = parameter_conditions(*basis, s.n);

  auto first = attempt(*basis, s, pool, true);
  if (!first) return std::unexpected(first.error());
  if (*first) return std::move(**first);

  RegularChain chain = regular_chains::extract_triangular_sets(*basis, s.vars.size(), MonomialOrder::Lex);
  if (!chain.polys.empty()) {
    auto second = attempt(chain.polys, s, pool, false);
    if (!second) return std::unexpected(second.error());
    if (*second) return std::move(**second);
  }

  // No finite list: the basis, with every cleared denominator assumed nonzero.
  for (const GbPoly& q : s.cleared)
    if (auto e = gbpoly_to_expr(q, s.vars, pool)) record_side_condition(*e);
  return SolveOutcome{SolveOutcome::Basis{GroebnerBasis{std::move(*basis), MonomialOrder::Lex}}};
}

}  // namespace vantorel::solver
