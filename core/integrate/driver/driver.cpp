// core_integrate: the integrator's tiers in their order.
#include "core/integrate/driver/integrate.hpp"
#include <fmt/format.h>

#include <algorithm>

#include "core/integrate/driver/numbers.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/special_values.hpp"

namespace vantorel {

namespace engine {

Derivation simplified_derivation(const char* rule, ExprId f, ExprId F, ExprPool& pool,
                                 std::vector<RewriteStep> steps) {
  SimplifyResult g = rules::simplify(F, pool);
  if (rule) steps.push_back(RewriteStep{rule, f, g.value, {}});
  steps.insert(steps.end(), std::make_move_iterator(g.steps.begin()), std::make_move_iterator(g.steps.end()));
  return Derivation{std::move(steps), g.value};
}

IntegrateOutcome special_function_tier(IntegrateError err, ExprId f, ExprId x, ExprPool& pool,
                                       const Integrator& integrator) {
  if (err.kind() != IntegrateError::Kind::NonElementary) return std::unexpected(std::move(err));
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  for (const Tier& tier : integrator.tiers()) {
    if (!tier.fallback || !tier.applies_to(f, x, pool, integrator)) continue;
    if (TierOutcome r = tier.run(f, x, pool, integrator); r && *r) return std::move(*r);
  }
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  return std::unexpected(std::move(err));
}

namespace {

// A product with the factor 0 somewhere (x·0 stays in the pool as built, and
// substituting a = 0 into a·x makes one): the rules would take 0 for a
// coefficient and divide by it, and a verdict on the unfolded integrand
// would be about an expression that is not the one meant.
// A constant sum that cancels ((a − a)·x) is such a factor too.
bool has_zero_factor(ExprId e, ExprId x, ExprPool& pool, kernel::NodeMemo<bool>& memo) {
  return memo.get(e, [&](ExprId id) {
    IdList children;
    pool.node(id).for_each_child([&](ExprId c) { children.push_back(c); });
    if (pool.kind(id) == ExprKind::Mul)
      for (ExprId f : children) {
        const ExprKind k = pool.kind(f);
        if (k != ExprKind::Integer && !(k == ExprKind::Add && is_free_of_var_hashed(f, x, pool))) continue;
        const ExprId z = k == ExprKind::Integer ? f : rules::simplify(f, pool).value;
        if (const auto* i = pool.node(z).get_if<node::Integer>(); i && i->value.sign() == 0) return true;
      }
    for (ExprId c : children)
      if (has_zero_factor(c, x, pool, memo)) return true;
    return false;
  });
}

// The factors whose vanishing makes e vanish: numbers dropped, a product
// split, a positive power or square root read through to its base.
void nonzero_factors(ExprId e, const ExprPool& pool, IdList& out) {
  const ExprData& n = pool.node(e);
  if (pool.as_rational(e)) return;
  if (const auto* m = n.get_if<node::Mul>()) {
    for (ExprId f : m->factors) nonzero_factors(f, pool, out);
    return;
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const auto q = pool.as_rational(p->exp);
    if (q && q->sign() > 0) return nonzero_factors(p->base, pool, out);
    if (q) return;  // a negative power is a denominator of its own
  }
  if (const auto* f = n.get_if<node::Func>(); f && f->name == fn::sqrt && f->args.size() == 1)
    return nonzero_factors(f->args[0], pool, out);
  if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
}

// How deep the calling thread is inside core_integrate.
thread_local int t_depth = 0;

class Nested {
 public:
  Nested() { ++t_depth; }
  Nested(const Nested&) = delete;
  Nested& operator=(const Nested&) = delete;
  ~Nested() { --t_depth; }
};

}  // namespace

// The tiers in their order, without the final check.
IntegrateOutcome run_tiers(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);

// The last word on a result before it leaves the integrator: a tier's
// answer is returned only when its derivative is seen to agree with f
// (sampled where the steps' conditions hold, or proved), never on the
// tier's word alone.
std::optional<IntegrateError> gate_result(const Derivation& d, ExprId f, ExprId x, ExprPool& pool) {
  const Assessment a = assess_antiderivative(d.value, f, x, pool, positive_conditions(d.steps),
                                             nonzero_parameter_conditions(d.steps, x, pool));
  if (a.evidence == Evidence::Exact || a.evidence == Evidence::Sampled) return std::nullopt;
  if (auto stop = budget_gate()) return stop;
  if (a.evidence == Evidence::Contradicted)
    return IntegrateError::not_implemented(fmt::format(
        "the candidate antiderivative {} failed its check: its derivative differs from the integrand at {} = {}; "
        "declining rather than returning it",
        ExprDisplay{pool, d.value}, ExprDisplay{pool, x}, fmt_double(a.where)));
  return IntegrateError::not_implemented(fmt::format(
      "the candidate antiderivative {} could not be checked: its derivative could not be evaluated at enough real "
      "points, and its difference from the integrand was not proved zero; declining rather than returning it",
      ExprDisplay{pool, d.value}));
}

}  // namespace engine

IntegrateOutcome core_integrate(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  const bool outermost = engine::t_depth == 0;
  // log(0)·x or 0^0 + x is no function of x: an antiderivative that carries
  // the undefined part along would check exactly and still mean nothing.
  if (outermost && rules::has_undefined_part(f, pool))
    return std::unexpected(IntegrateError::not_implemented(
        fmt::format("the integrand {} has a part without a value (such as log(0), 1/0 or a function of ∞); "
                    "there is no function to integrate",
                    ExprDisplay{pool, f})));
  engine::Nested nested;
  IntegrateOutcome r = engine::run_tiers(f, x, pool, integrator);
  if (!outermost || !r || !integrator.checks_answers()) return r;
  if (auto refusal = engine::gate_result(*r, f, x, pool)) return std::unexpected(std::move(*refusal));
  // Whatever route found it, the answer holds only where the parameter
  // expressions it divides by are not zero (e^((a+3)·x)/(a + 3)): state each
  // factor of them that no step's condition implies yet.
  if (!r->steps.empty()) {
    IdList implied;
    for (const RewriteStep& s : r->steps)
      for (const SideCondition& c : s.side_conditions)
        if (c.kind == SideCondition::NonZero) engine::nonzero_factors(c.expr, pool, implied);
    for (const SideCondition& c : engine::parameter_nonzero_conditions(r->value, x, pool)) {
      if (c.kind != SideCondition::NonZero) continue;
      IdList needed;
      engine::nonzero_factors(c.expr, pool, needed);
      for (ExprId u : needed) {
        if (std::find(implied.begin(), implied.end(), u) != implied.end()) continue;
        implied.push_back(u);
        r->steps.back().side_conditions.push_back(SideCondition::non_zero(u));
      }
    }
  }
  return r;
}

IntegrateOutcome engine::run_tiers(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  using engine::budget_gate;
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  if (kernel::NodeMemo<bool> memo; engine::has_zero_factor(f, x, pool, memo)) f = rules::simplify(f, pool).value;

  std::optional<std::string> decline;
  bool structural_declined = false;
  for (const Tier& tier : integrator.tiers()) {
    if (tier.stage == Tier::Stage::Substitution) continue;
    if (tier.gated)
      if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
    if (!tier.applies_to(f, x, pool, integrator)) continue;
    TierOutcome r = tier.run(f, x, pool, integrator);
    if (!r) continue;
    if (*r) return std::move(*r);
    IntegrateError& err = r->error();
    if (err.is_budget_exhaustion()) return std::unexpected(std::move(err));
    const bool structural = tier.stage == Tier::Stage::Structural;
    // After a structural route declined, a later one counts only with an
    // antiderivative or a budget stop.
    if (structural && structural_declined) continue;
    if (err.is_final()) return engine::special_function_tier(std::move(err), f, x, pool, integrator);
    if (!decline) decline = err.text();
    structural_declined = structural_declined || structural;
  }
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  // Linearity: a sum no tier took whole is integrated term by term through
  // the whole driver (each part found and checked by its own tier); one term
  // that fails leaves the first decline standing.
  if (const auto* sum = pool.node(f).get_if<node::Add>(); sum && sum->terms.size() >= 2) {
    const IdList terms = sum->terms;
    std::vector<RewriteStep> steps;
    IdList parts;
    bool all = true;
    for (ExprId t : terms) {
      IntegrateOutcome r = core_integrate(t, x, pool, integrator);
      if (!r) {
        if (r.error().is_budget_exhaustion()) return r;
        all = false;
        break;
      }
      steps.insert(steps.end(), std::make_move_iterator(r->steps.begin()), std::make_move_iterator(r->steps.end()));
      parts.push_back(r->value);
    }
    if (all) return engine::simplified_derivation("int_sum_rule", f, pool.add(std::move(parts)), pool, std::move(steps));
  }
  return std::unexpected(IntegrateError::not_implemented(decline.value_or("no tier of the integrator applies")));
}

}  // namespace vantorel
