// The closed-form table of characteristic functions and its verified entry.
#include "core/prob/charfun.hpp"

#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"
#include "core/prob/complex_eval.hpp"
#include "core/prob/published.hpp"

namespace vantorel::charfun {

// Parameters are read by position, and the formulas fix their meaning: Normal takes mean and
// standard deviation, Exponential a rate, Gamma shape and scale, Binomial trials and success
// probability.
std::expected<ExprId, ProbError> closed_form(const Distribution& d, ExprId t, ExprPool& pool) {
  const IdList& p = d.params;
  ExprId i = pool.imaginary_unit(), one = pool.integer(1);
  auto exp_of = [&](ExprId a) { return pool.func(fn::exp, {a}); };
  // (1 − p) + p·e^(it): the Bernoulli factor of the two discrete laws.
  auto bernoulli = [&](ExprId q) {
    return pool.add({prob::sub(one, q, pool), pool.mul({q, exp_of(pool.mul({i, t}))})});
  };
  switch (d.kind) {
    case DistKind::Normal:
      // p[1] is squared here, so it is a standard deviation: mean 0 with p[1] = 2 gives e^(−2t²).
      return exp_of(pool.add({pool.mul({i, p[0], t}), pool.mul({pool.rational(-1, 2), pool.pow(p[1], pool.integer(2)),
                                                                 pool.pow(t, pool.integer(2))})}));
    case DistKind::LogNormal:
      return std::unexpected(prob_error::NoClosedForm{
          "the log-normal characteristic function",
          "nothing this library could add — φ for a log-normal has no closed form in elementary or standard special "
          "functions, and its moment series diverges for every t ≠ 0"});
    case DistKind::Uniform:
      // The quotient is 0/0 at t = 0, where φ is 1.
      if (auto v = prob::exact_value(t, {}, pool); v && v->sign() == 0) return one;
      // A t that is not exactly 0 here, a symbol included, gets the quotient;
      // characteristic_function adds the condition it needs.
      return prob::div(prob::sub(exp_of(pool.mul({i, p[1], t})), exp_of(pool.mul({i, p[0], t})), pool),
                       pool.mul({i, t, prob::sub(p[1], p[0], pool)}), pool);
    case DistKind::Exponential: return prob::div(p[0], prob::sub(p[0], pool.mul({i, t}), pool), pool);
    case DistKind::Gamma:
      // p[1] multiplies t, so it is a scale: shape 1 with p[1] = 1/λ reduces to the Exponential
      // form λ/(λ − it).
      return pool.pow(prob::sub(one, pool.mul({i, p[1], t}), pool), pool.mul({pool.integer(-1), p[0]}));
    case DistKind::Beta:
      return std::unexpected(prob_error::NoClosedForm{"the Beta characteristic function",
                                                      "the confluent hypergeometric function ₁F₁(α; α+β; it)"});
    case DistKind::Bernoulli: return bernoulli(p[0]);
    case DistKind::Binomial: return pool.pow(bernoulli(p[1]), p[0]);
    // Poisson's formula is the return after the switch, so a new kind without its own case would
    // be given that formula too.
    case DistKind::Poisson: break;
  }
  return exp_of(pool.mul({p[0], prob::sub(exp_of(pool.mul({i, t})), one, pool)}));
}

ProbResult<Derivation> characteristic_function(const Distribution& d, ExprId t, ExprPool& pool) {
  // Cleared before the first early return, so a refused call does not leave an earlier
  // derivation's conditions behind.
  prob::set_side_conditions({});
  if (auto ok = dists::check_finite(t, "t", pool); !ok) return std::unexpected(ok.error());
  auto phi = closed_form(d, t, pool);
  if (!phi) return std::unexpected(phi.error());
  ExprId value = prob::simplified(*phi, pool);
  // The gate gets the simplified value, not the table's form, so the simplification is checked
  // along with the formula.
  auto ev = verify::charfun_gate(value, t, d, pool);
  if (!ev) return std::unexpected(ev.error());
  // This step has to stay first, because the uniform condition below is attached to steps.front().
  Derivation out{{RewriteStep{"prob_characteristic_function", t, value, {}}}, value};
  // The uniform quotient has no value at t = 0 (φ(0) = 1 is its limit): the
  // form holds for t ≠ 0 only.
  if (d.kind == DistKind::Uniform && prob::place(t, pool).sign == BallSign::Undecided)
    out.steps.front().side_conditions.push_back(SideCondition::non_zero(t));
  // Set once a comparison with the transform has passed; the step rewrites value to itself and
  // only records that evidence.
  if (ev->fourier)
    out.steps.push_back(
        RewriteStep{"prob_charfun_matches_fourier_transform_at_minus_t_over_two_pi", value, value, {}});
  out.steps.push_back(verify::verified_step(value, d, pool));
  return prob::published(std::move(out.steps), value);
}

}  // namespace vantorel::charfun
