// Rational functions of one exponential θ = exp(η) with η′ a constant c:
// θ′ = c·θ, so t = θ turns ∫ R(θ) dx into ∫ R(t)/(c·t) dt, a rational
// integral whose coefficients may hold parameters. d/dx F(θ) = F′(θ)·c·θ =
// R(θ) holds as an identity wherever F is defined, so the answer carries the
// integral's own conditions and c ≠ 0.
#include "core/diff/diff.hpp"
#include "core/integrate/risch/cases/cases.hpp"
#include "core/poly/cancel.hpp"
#include "core/simplify/assumptions.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::exp_case {

namespace {

// The variable of the integral in t: one node at every depth.
ExprId generator_variable(ExprPool& pool) { return pool.symbol("$exp_t$", Domain::Positive); }

// Whether the denominator of g in t has a factor other than a power of t.
bool beyond_laurent(ExprId g, ExprId t, ExprPool& pool) {
  auto nd = cancel::numer_denom(g, {t}, pool);
  if (!nd) return false;
  auto d = QPoly::from_expr(nd->second, t, pool);
  if (!d) return true;  // parameters in the denominator: not a plain power of t
  std::size_t nonzero = 0;
  for (const BigRat& c : *d) nonzero += c.sign() != 0;
  return nonzero > 1;
}

}  // namespace

std::optional<RischResult> rational_in_generator(ExprId f, ExprId theta, ExprId eta, ExprId x, ExprPool& pool,
                                                 std::vector<RewriteStep>& steps, const Integrator& integrator) {
  const ExprId t = generator_variable(pool);
  const ExprId g = rules::simplify(pool.subs(f, SubstMap{{theta, t}}), pool).value;
  if (!tower::is_free_of_var(g, x, pool) || !beyond_laurent(g, t, pool)) return std::nullopt;
  auto d = diff::diff(eta, x, pool);
  if (!d) return std::nullopt;
  const ExprId c = rules::simplify(d->value, pool).value;
  if (!tower::is_free_of_var(c, x, pool)) return std::nullopt;
  const assumptions::SignClass sign = assumptions::known_sign(c, pool);
  if (sign == assumptions::SignClass::Zero) return std::nullopt;
  const ExprId h = rules::simplify(pool.mul({g, pool.pow(pool.mul({c, t}), pool.integer(-1))}), pool).value;
  IntegrateOutcome r = core_integrate(h, t, pool, integrator);
  if (!r) return RischResult(std::unexpected(std::move(r.error())));
  const SubstMap back{{t, theta}};
  std::vector<SideCondition> conditions;
  if (sign == assumptions::SignClass::Unknown) conditions.push_back(SideCondition::non_zero(c));
  for (const RewriteStep& s : r->steps)
    for (SideCondition k : s.side_conditions) {
      k.expr = pool.subs(k.expr, back);
      if (std::find(conditions.begin(), conditions.end(), k) == conditions.end()) conditions.push_back(k);
    }
  const ExprId F = pool.subs(r->value, back);
  steps.push_back(RewriteStep{"risch_exp_rational_generator", f, F, std::move(conditions)});
  return RischResult(F);
}

}  // namespace vantorel::exp_case
