// Quadrature through the integrator, with the fallback forms of an integrand,
// and folding logarithms out of an exponential.
#include <optional>
#include <string>

#include "core/budget/budget.hpp"
#include "core/dsolve/dsolve.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::dsolve {

// Finds antiderivatives by retrying the integrator on rewritten integrands, and turns exponentials
// of logarithms into powers. candidate_forms lists the distinct rewritings of an expression, the
// expression itself first. integrate_quadrature tries the given integrands as they stand, then
// their rewritings, and gives up early on a budget stop. exp_fold_logs works separately, splitting
// the exponent into logarithm terms and the rest.
IdList candidate_forms(ExprId a, ExprPool& pool) {
  IdList forms{a};
  auto add = [&](ExprId f) {
    if (std::find(forms.begin(), forms.end(), f) == forms.end()) forms.push_back(f);
  };
  auto trig_form = [&](ExprId f) {
    if (has_sin_or_cos(f, pool)) add(simplify_light(rules::simplify_trig_normal_form(f, pool).value, pool));
  };
  // The order of the steps matters beyond this list, because last_candidate_form takes whichever
  // new form was added last. The log/exp rules run on both a and its distributed form c, as each
  // can expose different cancellations.
  const ExprId c = simplify_light(rules::distribute_int_pow(a, pool), pool);
  add(c);
  const ExprId e = simplify_light(rules::simplify_log_exp(a, pool, {}).value, pool);
  add(e);
  trig_form(e);
  const ExprId u = simplify_light(rules::simplify_log_exp(c, pool, {}).value, pool);
  add(u);
  trig_form(u);
  return forms;
}

// The list starts with a, so back() is valid even when no rewriting changes anything; the result
// is then a itself.
ExprId last_candidate_form(ExprId a, ExprPool& pool) { return candidate_forms(a, pool).back(); }

Result<ExprId> integrate_quadrature(std::span<const ExprId> integrands, ExprId var, ExprPool& pool,
                                    const Integrator& integrator) {
  // Shared by both passes, so a form equal to one already tried is not integrated again.
  std::unordered_set<ExprId> tried;
  std::optional<std::string> first_error;
  bool stopped = false;
  auto attempt = [&](ExprId f) -> std::optional<ExprId> {
    if (stopped || !tried.insert(f).second) return std::nullopt;
    auto r = core_integrate(f, var, pool, integrator);
    if (r) return simplify_light(r->value, pool);
    // Only the first failure is kept, which is that of the first integrand as it was given.
    if (!first_error) first_error = r.error().message();
    // The integrator's stop travels as text; the budget still says stop, and
    // that typed stop is parked for the caller at the boundary.
    if (r.error().is_budget_exhaustion())
      if (auto ok = budget::check(); !ok) {
        budget::store_trip(ok.error());
        stopped = true;
      }
    return std::nullopt;
  };
  // Every integrand gets its turn unchanged before any rewriting is tried.
  for (ExprId f : integrands)
    if (auto F = attempt(f)) return *F;
  for (ExprId f : integrands)
    for (ExprId form : candidate_forms(f, pool)) {
      if (stopped) break;
      if (auto F = attempt(form)) return *F;
    }
  // The fallback text applies when there were no integrands at all. After a budget stop the error
  // is still Unsupported, so the trip slot is what tells the two apart.
  return std::unexpected(DsolveError(
      dsolve_error::Unsupported{"required integral did not close: " + first_error.value_or("no candidate form")}));
}

namespace {

// u when e is log(u).
std::optional<ExprId> log_argument(const ExprPool& pool, ExprId e) {
  const auto* f = pool.node(e).get_if<node::Func>();
  if (f && f->id == FnId::log && f->args.size() == 1) return f->args[0];
  return std::nullopt;
}

// u^c for a term log(u) or c·log(u) with c a product of Integer and Rational
// factors; nothing for any other term.
std::optional<ExprId> log_power(ExprPool& pool, ExprId term) {
  // The exponent 1 gives this case the same shape as c·log(u).
  if (auto u = log_argument(pool, term)) return pool.pow(*u, pool.integer(1));
  const auto* m = pool.node(term).get_if<node::Mul>();
  if (!m) return std::nullopt;
  std::optional<ExprId> u;
  IdList numbers;
  for (ExprId f : m->factors) {
    const ExprKind k = pool.kind(f);
    if (k == ExprKind::Integer || k == ExprKind::Rational) {
      numbers.push_back(f);
    } else if (auto arg = log_argument(pool, f); arg && !u) {
      u = arg;
    } else {
      return std::nullopt;
    }
  }
  if (!u) return std::nullopt;
  // So −2·log(x) becomes x^(−2); the list is empty when the logarithm is the only factor of its
  // product.
  const ExprId c = numbers.empty()        ? pool.integer(1)
                   : numbers.size() == 1 ? simplify_light(numbers[0], pool)
                                         : simplify_light(pool.mul(std::move(numbers)), pool);
  return pool.pow(*u, c);
}

}  // namespace

ExprId exp_fold_logs(ExprId b, ExprPool& pool) {
  // Simplified first so that the logarithms show up as top-level terms. For b = 2·log(x) + x the
  // result is x²·e^x.
  const ExprId s = simplify_light(b, pool);
  IdList terms = pool.kind(s) == ExprKind::Add ? pool.node(s).as<node::Add>().terms : IdList{s};
  IdList factors, rest;
  for (ExprId t : terms) {
    if (auto f = log_power(pool, t))
      factors.push_back(*f);
    else
      rest.push_back(t);
  }
  if (factors.empty()) return simplify_light(pool.func(fn::exp, {b}), pool);
  // The terms without a usable logarithm stay together in a single exponential.
  if (!rest.empty()) factors.push_back(pool.func(fn::exp, {rest.size() == 1 ? rest[0] : pool.add(std::move(rest))}));
  if (factors.size() == 1) return simplify_light(factors[0], pool);
  return simplify_light(pool.mul(std::move(factors)), pool);
}

}  // namespace vantorel::dsolve
