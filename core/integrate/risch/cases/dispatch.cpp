// The Risch dispatcher: special routes, the choice of the level, the two
// cases, and the term split of a mixed tower.
#include <fmt/format.h>

#include "core/integrate/risch/cases/cases.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {

namespace risch {
namespace {

// A special route: an answer, or none when it does not apply.
using SpecialRoute = std::optional<IntegrateOutcome> (*)(ExprId f, ExprId x, ExprPool& pool,
                                                          const Integrator& integrator);

// These four wrappers give the routes one common signature, so that a single table can hold them.
// Two of the routes have no use for the integrator and leave that parameter unnamed.
std::optional<IntegrateOutcome> radical_over_transcendental_route(ExprId f, ExprId x, ExprPool& pool,
                                                                   const Integrator& integrator) {
  return tower_integrate::radical_over_transcendental(f, x, pool, integrator);
}

std::optional<IntegrateOutcome> exp_times_radical_route(ExprId f, ExprId x, ExprPool& pool, const Integrator&) {
  return tower_integrate::exp_times_radical(f, x, pool);
}

std::optional<IntegrateOutcome> radical_over_exp_route(ExprId f, ExprId x, ExprPool& pool,
                                                        const Integrator& integrator) {
  if (auto d = radical_subst::radical_over_exp(f, x, pool, integrator)) return IntegrateOutcome(std::move(*d));
  return std::nullopt;
}

std::optional<IntegrateOutcome> exp_of_algebraic_route(ExprId f, ExprId x, ExprPool& pool, const Integrator&) {
  return exp_algebraic::integrate(f, x, pool);
}

// In this order: radical over a transcendental level, exponential times a
// radical, exponential of an algebraic function, radical over an exponential.
constexpr SpecialRoute kSpecialRoutes[] = {radical_over_transcendental_route, exp_times_radical_route,
                                           exp_of_algebraic_route, radical_over_exp_route};

// The first exponential generator that occurs in no other one's argument
// (the first one when every one does).
TowerGen top_exponential(const std::vector<TowerGen>& E, const ExprPool& pool) {
  // For exp(x) and exp(exp(x)), exp(x) occurs in the other's argument and is passed over, so
  // exp(exp(x)) becomes the level. The node comparison keeps a generator from being tested against
  // itself. E must not be empty, because the fallback reads its front.
  for (const TowerGen& g : E) {
    const bool inner = std::any_of(E.begin(), E.end(), [&](const TowerGen& h) {
      return h.node != g.node && radical_ext::contains_subexpr(h.arg, g.node, pool);
    });
    if (!inner) return g;
  }
  return E.front();
}

// The integration steps come first and the simplifier's steps follow, so the trace reads in the
// order in which the result arose.
IntegrateOutcome finish(ExprId F, std::vector<RewriteStep> steps, ExprPool& pool) {
  SimplifyResult s = rules::simplify(F, pool);
  steps.insert(steps.end(), std::make_move_iterator(s.steps.begin()), std::make_move_iterator(s.steps.end()));
  return Derivation{std::move(steps), s.value};
}

// A decline leaves the integral undecided. It makes no claim that the integrand is non-elementary.
IntegrateOutcome decline(const std::vector<TowerGen>& gens, const ExprPool& pool) {
  return std::unexpected(IntegrateError::not_implemented(generators_message(gens, pool)));
}

// On failure the steps gathered so far are dropped and only the error travels on.
IntegrateOutcome from_case(RischResult r, std::vector<RewriteStep> steps, ExprPool& pool) {
  if (!r) return std::unexpected(std::move(r.error()));
  return finish(*r, std::move(steps), pool);
}

}  // namespace

std::string generators_message(const std::vector<TowerGen>& gens, const ExprPool& pool) {
  std::string list = "[";
  for (std::size_t i = 0; i < gens.size(); ++i) {
    if (i) list += ", ";
    list += quoted(message_text(pool, gens[i].node));
  }
  list += "]";
  return fmt::format("Risch: generators {} involve interactions not yet supported (Bronstein 2005, §5.8–5.9, §8)",
                     list);
}

// The shape tests run before the generators are collected. The last test accepts an integrand with
// both kinds of generator, such as exp(x)·log(x), without looking at its shape. Every kind other
// than Exp counts as logarithmic here, and dispatch splits the generators the same way.
bool is_applicable(ExprId f, ExprId x, const ExprPool& pool) {
  if (exp_case::is_exp_poly(f, x, pool) || log_case::is_log_poly(f, x, pool)) return true;
  if (tower_integrate::single_tower_radical(f, x, pool)) return true;
  const std::vector<TowerGen> gens = tower::generators(f, x, pool);
  const bool has_exp = std::any_of(gens.begin(), gens.end(), [](const TowerGen& g) { return g.kind == TowerGen::Exp; });
  const bool has_log = std::any_of(gens.begin(), gens.end(), [](const TowerGen& g) { return g.kind != TowerGen::Exp; });
  return has_exp && has_log;
}

IntegrateOutcome dispatch(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  // The test is on the optional, not on the outcome inside it. A route that applies but reports an
  // error therefore ends the dispatch with that error, and later routes are not tried.
  for (SpecialRoute route : kSpecialRoutes)
    if (auto r = route(f, x, pool, integrator)) return std::move(*r);
  const std::vector<TowerGen> gens = tower::generators(f, x, pool);
  std::vector<TowerGen> E, L;
  for (const TowerGen& g : gens) (g.kind == TowerGen::Exp ? E : L).push_back(g);
  // With no generators there is no level to choose, and both top_exponential and L.front() need a
  // non-empty list.
  if (E.empty() && L.empty()) return decline(gens, pool);
  if (L.empty()) {
    std::vector<RewriteStep> steps;
    RischResult r = integrate_exp_tower(f, top_exponential(E, pool), x, pool, steps, integrator);
    return from_case(std::move(r), std::move(steps), pool);
  }
  if (E.empty()) {
    std::vector<RewriteStep> steps;
    RischResult r = integrate_log_tower(f, L.front(), x, pool, steps, integrator);
    return from_case(std::move(r), std::move(steps), pool);
  }
  {
    // The steps of this attempt live in their own block, so nothing from a declined attempt leaks
    // into the term-by-term trace below.
    std::vector<RewriteStep> steps;
    RischResult r = integrate_exp_tower(f, top_exponential(E, pool), x, pool, steps, integrator);
    // Success is final, and so is an error that is not a plain decline. Only a plain decline
    // leaves room for the split into terms.
    if (r || !r.error().is_plain_decline()) return from_case(std::move(r), std::move(steps), pool);
  }
  // Mixed tower, plain decline: term by term.
  const auto* sum = pool.node(f).get_if<node::Add>();
  if (!sum) return decline(gens, pool);
  // The terms are copied because the loop adds nodes to the pool while it walks them.
  const IdList terms = sum->terms;
  std::vector<RewriteStep> steps;
  IdList parts;
  for (ExprId t : terms) {
    if (is_applicable(t, x, pool)) {
      IntegrateOutcome r = dispatch(t, x, pool, integrator);
      // The term's own error is replaced by a decline of the whole. A term without an elementary
      // antiderivative proves nothing about the sum: exp(x)·log(x) and exp(x)/x have none apart,
      // yet together they are the derivative of exp(x)·log(x). The recursion ends because each
      // call receives a term of the sum.
      if (!r) return decline(gens, pool);
      steps.insert(steps.end(), std::make_move_iterator(r->steps.begin()), std::make_move_iterator(r->steps.end()));
      parts.push_back(r->value);
    } else {
      std::vector<RewriteStep> term_steps;
      // A term outside the Risch shapes, such as a plain power of x, goes to the ordinary rules.
      // Its steps are kept only if it succeeds.
      auto F = engine::integrate_by_rules(t, x, pool, term_steps, integrator);
      if (!F) return decline(gens, pool);
      steps.insert(steps.end(), std::make_move_iterator(term_steps.begin()), std::make_move_iterator(term_steps.end()));
      parts.push_back(*F);
    }
  }
  const ExprId F = parts.empty() ? pool.integer(0) : parts.size() == 1 ? parts[0] : pool.add(parts);
  return finish(F, std::move(steps), pool);
}

bool tier_applies(ExprId f, ExprId x, const ExprPool& pool, const Integrator&) { return is_applicable(f, x, pool); }

TierOutcome tier(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  return dispatch(f, x, pool, integrator);
}

}  // namespace risch
}  // namespace vantorel
