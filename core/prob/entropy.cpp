// Entropy, KL divergence, cross entropy and mutual information of
// independent laws.
#include "core/prob/entropy.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"
#include "core/prob/published.hpp"
#include "core/prob/verify.hpp"

namespace vantorel::entropy {
namespace {

using prob::failure;
using prob::published;
using prob::simplified;

ExprId log_of(ExprId a, ExprPool& pool) { return pool.func(fn::log, {a}); }
// w·log a under the convention 0·log 0 = 0 of these measures: a weight that
// simplifies to 0 contributes nothing. The product itself would not fold,
// since log a may have no value where w vanishes (log 0 at p = 0).
ExprId weighted_log(ExprId w, ExprId a, ExprPool& pool) {
  if (simplified(w, pool) == pool.integer(0)) return pool.integer(0);
  return pool.mul({w, log_of(a, pool)});
}
ExprId gamma_of(ExprId a, ExprPool& pool) { return pool.func(fn::gamma, {a}); }
ExprId digamma_of(ExprId a, ExprPool& pool) { return pool.func(fn::digamma, {a}); }
ExprId neg(ExprId a, ExprPool& pool) { return pool.mul({pool.integer(-1), a}); }

// The trial count of a binomial parameter node (0 when it is not a one-limb
// integer below 2^32).
std::uint32_t trials_of(ExprId n, const ExprPool& pool) {
  // The count is read as a plain integer only when the node holds a positive literal: 5 gives 5,
  // while a symbol or a value needing 33 bits gives 0. The sign is tested first because
  // mpz_sizeinbase ignores it, and the 32-bit test keeps the cast below from losing digits.
  const auto* i = pool.node(n).get_if<node::Integer>();
  if (!i || i->value.sign() <= 0 || mpz_sizeinbase(i->value.get(), 2) > 32) return 0;
  return static_cast<std::uint32_t>(mpz_get_ui(i->value.get()));
}

// Multiplies by 1/log(base) when a base was given, else leaves nats. A fair coin's log 2 becomes
// log 2 / log 2 = 1 in base 2. The closed form and the integrand it is checked against must both
// pass through here with the same LogBase, or the check compares different units.
ExprId scaled(const LogBase& lb, ExprId e, ExprPool& pool) { return lb.factor ? pool.mul({*lb.factor, e}) : e; }

// ∫ g·p over the law: g·p(t), where a discrete law charges nothing the term
// is 0 (the convention 0·log 0 = 0; log 0 itself is no number to sum).
ExprId against_density(ExprId g, const Distribution& d, ExprId t, ExprPool& pool) {
  ExprId p = dists::pdf(d, t, pool);
  ExprId body = pool.mul({g, p});
  if (!dists::support(d, pool).discrete()) return body;
  // The guard p(t) > 0 keeps the log inside g from being evaluated at a point of mass zero, as
  // with t = 1 for a Bernoulli law with p = 0.
  return pool.piecewise({{pool.gt(p, pool.integer(0)), body}}, pool.integer(0));
}

// Keeps the order of first appearance, so a condition met again later does not move. The search is
// linear, which suits the short lists built here.
void add_new(std::vector<SideCondition>& out, const SideCondition& c) {
  if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
}

// The constraints of a law as side conditions, those already listed skipped.
void add_constraints(std::vector<SideCondition>& out, const Distribution& d, ExprPool& pool) {
  // A constraint for which constraint_side_condition returns nothing adds no condition to the
  // published list.
  for (ExprId c : dists::constraints(d, pool))
    if (auto sc = verify::constraint_side_condition(c, pool)) add_new(out, *sc);
}

// Uses H = n·H(Bernoulli(p)) − Σ C(n,i) p^i q^(n−i) log C(n,i). For n = 2 and p = 1/2 this is 2
// log 2 − (1/2) log 2 = 1.5 log 2, the entropy of the masses 1/4, 1/2, 1/4. The node n and its
// value `trials` must describe the same number.
ExprId binomial_entropy(ExprId n, std::uint32_t trials, ExprId p, ExprPool& pool) {
  IdList terms{pool.mul({n, bernoulli_entropy(p, pool)})};
  ExprId q = prob::sub(pool.integer(1), p, pool);
  // The ends i = 0 and i = trials are left out because C(n,0) = C(n,n) = 1 and log 1 = 0. With one
  // trial the loop adds nothing and the Bernoulli term stands alone.
  for (std::uint32_t i = 1; i < trials; ++i) {
    BigInt c;
    // The coefficient is built as a big integer, since C(n,i) outgrows a machine word within the
    // permitted range: C(64,32) is close to 2^61, and a product with p^i stays exact as well.
    mpz_bin_uiui(c.get(), trials, i);
    ExprId cn = pool.integer_big(std::move(c));
    terms.push_back(pool.mul({pool.integer(-1), cn, pool.pow(p, pool.integer(static_cast<std::int32_t>(i))),
                              pool.pow(q, pool.integer(static_cast<std::int32_t>(trials - i))), log_of(cn, pool)}));
  }
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// The shared checks of the two-law measures: same family, the divergence
// table, the base and the containment, in this order.
struct PairSetup {
  // Held in nats; the callers apply `base` themselves, after adding the entropy in the case of the
  // cross entropy.
  ExprId divergence;
  LogBase base;
  // What support_containment could not decide. Requirements that were decided true are already
  // dropped, and one decided false never gets as far as this struct.
  std::vector<ContainmentRequirement> requirements;
};

// The first failing stage supplies the error, so the order is visible to callers: Binomial laws
// with unequal trial counts are refused by the table as unsupported before containment is
// examined. The kinds must have been compared beforehand, because kl_table reads Q's parameters by
// P's kind.
std::expected<PairSetup, ProbError> pair_setup(const Distribution& p, const Distribution& q,
                                               std::optional<ExprId> base, ExprPool& pool) {
  auto d = kl_table(p, q.params, pool);
  if (!d) return std::unexpected(d.error());
  auto lb = log_base(base, pool);
  if (!lb) return std::unexpected(lb.error());
  auto reqs = support_containment(p, q, pool);
  if (!reqs) return std::unexpected(reqs.error());
  return PairSetup{*d, std::move(*lb), std::move(*reqs)};
}

// Q's constraints and the kept containment requirements, as the extra
// constraints of the check's parameter points.
IdList pair_constraints(const Distribution& q, const std::vector<ContainmentRequirement>& reqs, ExprPool& pool) {
  // These predicates restrict where the check is made, while requirement_conditions states the
  // same requirements as hypotheses of the answer. The two must agree on strict and non-strict, or
  // the form would be checked under other assumptions than it is published with.
  IdList extra = dists::constraints(q, pool);
  for (const auto& r : reqs)
    extra.push_back(r.strict ? pool.gt(r.expr, pool.integer(0)) : pool.ge(r.expr, pool.integer(0)));
  return extra;
}

std::vector<SideCondition> requirement_conditions(const std::vector<ContainmentRequirement>& reqs) {
  std::vector<SideCondition> out;
  for (const auto& r : reqs)
    add_new(out, r.strict ? SideCondition::positive(r.expr) : SideCondition::in_domain(r.expr, Domain::NonNegative));
  return out;
}

// Both lists go to fresh_var, so that the integration variable is chosen with the parameters of P
// and of Q in view, as both densities appear in one integrand.
IdList both_params(const Distribution& p, const Distribution& q) {
  IdList out = p.params;
  out.insert(out.end(), q.params.begin(), q.params.end());
  return out;
}

// The end of the two-law measures: v checked against E_P[g] at points where
// Q's constraints and the kept containment requirements hold; then the steps
// `rule` and, when there are conditions, `conditions_rule` carrying the
// requirements, `hypotheses`, Q's undecided constraints and the base's
// conditions, in this order; then the verified step for P.
ProbResult<Derivation> checked_pair(ExprId v, ExprId g, ExprId t, const Distribution& p, const Distribution& q,
                                    const PairSetup& setup, const std::vector<SideCondition>& hypotheses,
                                    const char* rule, const char* conditions_rule, ExprPool& pool) {
  // The weight is P's density even when g is built from Q's, since both two-law measures are
  // averages under P.
  auto ev = verify::verify_expectation_pair(v, against_density(g, p, t, pool), t, p, q,
                                            pair_constraints(q, setup.requirements, pool), pool);
  if (!ev) return std::unexpected(ev.error());
  std::vector<SideCondition> conds = requirement_conditions(setup.requirements);
  for (const auto& c : hypotheses) add_new(conds, c);
  add_constraints(conds, q, pool);
  for (const auto& c : setup.base.conditions) add_new(conds, c);
  // Before and after are both v: the step records the rule used and changes no expression.
  std::vector<RewriteStep> steps{RewriteStep{rule, v, v, {}}};
  if (!conds.empty()) steps.push_back(RewriteStep{conditions_rule, v, v, std::move(conds)});
  steps.push_back(verify::verified_step(v, p, pool));
  return published(std::move(steps), v);
}


}  // namespace

// An undecided sign gives false, so false means "not known to be zero" and must not be read as
// "non-zero".
bool is_zero(ExprId e, ExprPool& pool) { return prob::decide_sign(simplified(e, pool), pool) == BallSign::Zero; }

// −p log p − (1−p) log(1−p), in nats. At p = 0 the first product is dropped by weighted_log and
// the second is 1·log 1, so the value is 0.
ExprId bernoulli_entropy(ExprId p, ExprPool& pool) {
  ExprId q = prob::sub(pool.integer(1), p, pool);
  return pool.add({pool.mul({pool.integer(-1), weighted_log(p, p, pool)}), pool.mul({pool.integer(-1), weighted_log(q, q, pool)})});
}

// p₁ log(p₁/p₂) + (1−p₁) log((1−p₁)/(1−p₂)), in nats. For p₁ = 1/2 and p₂ = 1/4 it is (1/2) log 2
// + (1/2) log(2/3). A p₂ of 0 against a positive p₁ is not caught here; support_containment
// refuses it.
ExprId kl_bernoulli(ExprId p1, ExprId p2, ExprPool& pool) {
  ExprId one = pool.integer(1);
  ExprId q1 = prob::sub(one, p1, pool), q2 = prob::sub(one, p2, pool);
  return pool.add({weighted_log(p1, prob::div(p1, p2, pool), pool), weighted_log(q1, prob::div(q1, q2, pool), pool)});
}

// Q must charge an outcome unless P is known to give it probability zero. With p₁ = 0 just q(0) >
// 0 is asked, so p₂ = 0 is acceptable; with a symbolic p₁ both requirements are listed.
std::vector<ContainmentRequirement> bernoulli_requirements(ExprId p1, ExprId p2, ExprPool& pool) {
  std::vector<ContainmentRequirement> out;
  if (!is_zero(p1, pool)) out.push_back({"q(1) > 0", p2, true});
  if (!is_zero(prob::sub(p1, pool.integer(1), pool), pool))
    out.push_back({"q(0) > 0", prob::sub(pool.integer(1), p2, pool), true});
  return out;
}

// Parameters are read by position, so the order in d.params is part of the contract with each
// case. Callers scale and simplify the result.
std::expected<ExprId, ProbError> entropy_table(const Distribution& d, ExprPool& pool) {
  const IdList& p = d.params;
  ExprId half = pool.rational(1, 2), one = pool.integer(1);
  // (1/2) log(2πσ²) + 1/2, with the standard deviation, not the variance, in p[1]. σ = 1 gives
  // about 1.419. It is a lambda because two families share it and the others should not build it.
  auto gaussian = [&] {
    return pool.add({pool.mul({half, log_of(pool.mul({pool.integer(2), pool.pi(), pool.pow(p[1], pool.integer(2))}),
                                            pool)}),
                     half});
  };
  switch (d.kind) {
    case DistKind::Normal: return gaussian();
    // The exponential map adds the mean of the underlying normal variable, E[log X] = p[0], to the
    // normal entropy.
    case DistKind::LogNormal: return pool.add({p[0], gaussian()});
    // A differential entropy may be negative: an interval of length 1/2 gives −log 2.
    case DistKind::Uniform: return log_of(prob::sub(p[1], p[0], pool), pool);
    case DistKind::Exponential: return prob::sub(one, log_of(p[0], pool), pool);
    // p[1] is a scale, not a rate. Shape 1 gives 1 + log p[1], which matches the exponential case
    // at rate 1/p[1].
    case DistKind::Gamma:
      return pool.add({p[0], log_of(p[1], pool), log_of(gamma_of(p[0], pool), pool),
                       pool.mul({prob::sub(one, p[0], pool), digamma_of(p[0], pool)})});
    case DistKind::Beta: {
      ExprId s = pool.add({p[0], p[1]});
      // The first term is the log of the beta function, written with gammas. For p[0] = p[1] = 1
      // the digamma terms vanish and log(1·1/1) = 0 remains, the entropy of the uniform law on the
      // unit interval.
      return pool.add(
          {log_of(pool.mul({gamma_of(p[0], pool), gamma_of(p[1], pool), pool.pow(gamma_of(s, pool), pool.integer(-1))}),
                  pool),
           pool.mul({pool.integer(-1), prob::sub(p[0], one, pool), digamma_of(p[0], pool)}),
           pool.mul({pool.integer(-1), prob::sub(p[1], one, pool), digamma_of(p[1], pool)}),
           pool.mul({prob::sub(s, pool.integer(2), pool), digamma_of(s, pool)})});
    }
    case DistKind::Bernoulli: return bernoulli_entropy(p[0], pool);
    case DistKind::Binomial: {
      std::uint32_t n = trials_of(p[0], pool);
      // The residual sum has n − 1 terms, so this bounds the size of the expression: n = 64 passes
      // with 63 of them and n = 65 is refused.
      if (n > MAX_BINOMIAL_ENTROPY_N)
        return std::unexpected(ProbError::unsupported(fmt::format(
            "H(Binomial(n, p)) has no closed form; the identity n·H(Bernoulli(p)) - E[log C(n, k)] leaves a residual "
            "sum of n - 1 terms, and n = {} exceeds MAX_BINOMIAL_ENTROPY_N = {}",
            n, MAX_BINOMIAL_ENTROPY_N)));
      return binomial_entropy(p[0], n, p[1], pool);
    }
    case DistKind::Poisson: break;
  }
  return std::unexpected(prob_error::NoClosedForm{
      "the Poisson entropy",
      "a closed form for e^{-λ} Σ_k λ^k log(k!)/k! — the residual sum after λ(1 - log λ) is not an elementary or "
      "standard special function, and only has asymptotic expansions"});
}

// Takes Q as bare parameters and reads them in the layout of d.kind, so a list from another family
// would be misread. It does not test containment either: the uniform formula turns negative when P
// is the wider law.
std::expected<ExprId, ProbError> kl_table(const Distribution& d, const IdList& q, ExprPool& pool) {
  const IdList& p = d.params;
  ExprId two = pool.integer(2);
  auto div = [&](ExprId a, ExprId b) { return prob::div(a, b, pool); };
  auto sub = [&](ExprId a, ExprId b) { return prob::sub(a, b, pool); };
  switch (d.kind) {
    // The divergence does not change when both variables pass through the same one-to-one map, so
    // the log-normal laws share the normal formula.
    case DistKind::Normal:
    case DistKind::LogNormal:
      return pool.add({log_of(div(q[1], p[1]), pool),
                       div(pool.add({pool.pow(p[1], two), pool.pow(sub(p[0], q[0]), two)}),
                           pool.mul({two, pool.pow(q[1], two)})),
                       pool.mul({pool.integer(-1), pool.rational(1, 2)})});
    // U(0,1) against U(0,2) gives log 2. The reverse gives −log 2 here and is refused later by
    // support_containment.
    case DistKind::Uniform: return log_of(div(sub(q[1], q[0]), sub(p[1], p[0])), pool);
    // With equal rates this is log 1 + 1 − 1 = 0.
    case DistKind::Exponential: return pool.add({log_of(div(p[0], q[0]), pool), div(q[0], p[0]), pool.integer(-1)});
    case DistKind::Gamma:
      // p[1] and q[1] are scales, as in the entropy table. With equal parameters each of the four
      // terms vanishes.
      return pool.add({pool.mul({sub(p[0], q[0]), digamma_of(p[0], pool)}),
                       pool.mul({q[0], log_of(div(q[1], p[1]), pool)}),
                       pool.mul({p[0], div(sub(p[1], q[1]), q[1])}),
                       log_of(div(gamma_of(q[0], pool), gamma_of(p[0], pool)), pool)});
    case DistKind::Beta: {
      ExprId s1 = pool.add({p[0], p[1]}), s2 = pool.add({q[0], q[1]});
      ExprId m1 = pool.integer(-1);
      // The ratio of Q's beta function to P's. s₁ belongs to P and s₂ to Q, and the digamma
      // differences below use s₁ because the averages are taken under P.
      ExprId ratio = pool.mul({gamma_of(q[0], pool), gamma_of(q[1], pool), pool.pow(gamma_of(s2, pool), m1),
                               pool.pow(gamma_of(p[0], pool), m1), pool.pow(gamma_of(p[1], pool), m1),
                               gamma_of(s1, pool)});
      return pool.add({log_of(ratio, pool),
                       pool.mul({sub(p[0], q[0]), sub(digamma_of(p[0], pool), digamma_of(s1, pool))}),
                       pool.mul({sub(p[1], q[1]), sub(digamma_of(p[1], pool), digamma_of(s1, pool))})});
    }
    case DistKind::Bernoulli: return kl_bernoulli(p[0], q[0], pool);
    case DistKind::Binomial: {
      std::uint32_t n1 = trials_of(p[0], pool), n2 = trials_of(q[0], pool);
      if (n1 != n2)
        return std::unexpected(ProbError::unsupported(fmt::format(
            "D(Binomial({}, p₁) ‖ Binomial({}, p₂)) with n₁ ≠ n₂ has no closed form: log(dP/dQ) carries "
            "log(C({},k)/C({},k)), which does not sum in closed form. Equal n gives n·D(Bernoulli(p₁)‖Bernoulli(p₂))",
            n1, n2, n1, n2)));
      // With equal trial counts the binomial coefficients cancel in log(dP/dQ), leaving n
      // independent Bernoulli divergences.
      return pool.mul({p[0], kl_bernoulli(p[1], q[1], pool)});
    }
    case DistKind::Poisson: break;
  }
  // The Poisson case arrives here: λ₁ log(λ₁/λ₂) + λ₂ − λ₁. Rates 2 and 1 give 2 log 2 − 1, about
  // 0.386.
  return pool.add({weighted_log(p[0], div(p[0], q[0]), pool), q[0], neg(p[0], pool)});
}

// Without a base the factor stays empty and results are in nats. A literal base is settled here,
// while a symbolic one is accepted with the conditions base > 0 and base ≠ 1 attached for the
// caller to publish.
std::expected<LogBase, ProbError> log_base(std::optional<ExprId> base, ExprPool& pool) {
  LogBase out;
  if (!base) return out;
  if (auto ok = dists::check_finite_real(*base, "base", pool); !ok) return std::unexpected(ok.error());
  prob::Placement placed = prob::place(*base, pool);
  if (placed.non_positive()) return std::unexpected(ProbError::parameter("base", "> 0"));
  BallSign s = placed.sign;
  if (s == BallSign::Undecided) out.conditions.push_back(SideCondition::positive(*base));
  // The distance from 1 is tested because log(base) is inverted below: at base = 1 the factor
  // would be 1/0.
  ExprId g = simplified(prob::sub(*base, pool.integer(1), pool), pool);
  BallSign u = prob::decide_sign(g, pool);
  if (u == BallSign::Zero)
    return std::unexpected(ProbError::parameter("base", "≠ 1 (log 1 = 0, so there is no such unit)"));
  if (u == BallSign::Undecided) out.conditions.push_back(SideCondition::non_zero(g));
  out.factor = pool.pow(log_of(*base, pool), pool.integer(-1));
  return out;
}

bool is_point_mass(const Distribution& d, ExprPool& pool) {
  if (d.kind != DistKind::Bernoulli && d.kind != DistKind::Binomial) return false;
  if (d.kind == DistKind::Binomial && trials_of(d.params[0], pool) == 0) return true;
  // p is the last parameter in both families: {p} for Bernoulli, {n, p} for Binomial. A p whose
  // sign cannot be decided is not reported as a point mass; entropy_hypotheses then states 0 < p <
  // 1 instead.
  ExprId p = d.params.back();
  return is_zero(p, pool) || is_zero(prob::sub(p, pool.integer(1), pool), pool);
}

// A symbolic p yields the two conditions p > 0 and 1 − p > 0, and a number such as 1/3 yields
// none. The other families return an empty list.
std::vector<SideCondition> entropy_hypotheses(const Distribution& d, ExprPool& pool) {
  std::vector<SideCondition> out;
  if (d.kind != DistKind::Bernoulli && d.kind != DistKind::Binomial) return out;
  ExprId p = d.params.back();
  if (prob::decide_sign(simplified(p, pool), pool) == BallSign::Undecided) out.push_back(SideCondition::positive(p));
  ExprId q = simplified(prob::sub(pool.integer(1), p, pool), pool);
  if (prob::decide_sign(q, pool) == BallSign::Undecided) out.push_back(SideCondition::positive(q));
  return out;
}

std::expected<std::vector<ContainmentRequirement>, ProbError> support_containment(const Distribution& p,
                                                                                   const Distribution& q,
                                                                                   ExprPool& pool) {
  // A law lies inside its own support, so identical parameters need no hypotheses, even symbolic
  // ones that the sign tests below would leave undecided.
  if (p.kind == q.kind && p.params == q.params) return std::vector<ContainmentRequirement>{};
  std::vector<ContainmentRequirement> reqs;
  auto not_nested = [](const char* label) {
    return ProbError::does_not_exist(fmt::format(
        "D(P‖Q) = +∞: P charges a set Q gives probability zero ({} fails), so log(dP/dQ) is +∞ on a set of positive "
        "P-measure. The same-family closed form is derived under the containment hypothesis and returns a finite — "
        "often negative — number when it is substituted through regardless, which no divergence is",
        label));
  };
  switch (p.kind) {
    case DistKind::Uniform:
      // Both expressions must be ≥ 0. U(0,3) against U(0,2) gives b₂ − b₁ = −1 and is refused;
      // shared endpoints give 0, which the non-strict form allows.
      reqs.push_back({"a₁ ≥ a₂", prob::sub(p.params[0], q.params[0], pool), false});
      reqs.push_back({"b₁ ≤ b₂", prob::sub(q.params[1], p.params[1], pool), false});
      break;
    case DistKind::Bernoulli: reqs = bernoulli_requirements(p.params[0], q.params[0], pool); break;
    case DistKind::Binomial: {
      std::uint32_t n1 = trials_of(p.params[0], pool);
      const bool literal = pool.node(q.params[0]).is<node::Integer>();
      if ((literal && trials_of(q.params[0], pool) < n1) || (!literal && n1 != 0))
        return std::unexpected(not_nested("{0…n₁} ⊆ {0…n₂}"));
      reqs = bernoulli_requirements(p.params[1], q.params[1], pool);
      break;
    }
    // The remaining families have supports that do not depend on their parameters, so two laws of
    // one kind are nested without any requirement.
    default: break;
  }
  std::vector<ContainmentRequirement> kept;
  for (auto r : reqs) {
    ExprId s = simplified(r.expr, pool);
    BallSign sign = prob::decide_sign(s, pool);
    // Zero fails a strict requirement and satisfies a non-strict one. A requirement decided to
    // hold falls through both tests and is dropped, leaving the undecided ones as hypotheses.
    if (sign == BallSign::Negative || (sign == BallSign::Zero && r.strict)) return std::unexpected(not_nested(r.text));
    if (sign == BallSign::Undecided) kept.push_back({r.text, s, r.strict});
  }
  return kept;
}

ProbResult<Derivation> entropy(const Distribution& d, std::optional<ExprId> base, ExprPool& pool) {
  // Starts from an empty set of side conditions, so none set by an earlier call are attributed to
  // this one.
  prob::set_side_conditions({});
  // The table and the base are consulted before the point-mass shortcut, so their refusals take
  // precedence: a Binomial law with n = 100 and p = 0 is refused for its size.
  auto h = entropy_table(d, pool);
  if (!h) return std::unexpected(failure(h.error()));
  auto lb = log_base(base, pool);
  if (!lb) return std::unexpected(failure(lb.error()));
  const char* rule = dists::support(d, pool).discrete() ? "prob_shannon_entropy" : "prob_differential_entropy";
  // The value is an exact 0 in any base, so this branch returns without scaling and without the
  // numerical check.
  if (is_point_mass(d, pool)) {
    ExprId zero = pool.integer(0);
    return published({RewriteStep{"prob_entropy_of_a_point_mass_is_zero", zero, zero, {}}}, zero);
  }
  ExprId v = simplified(scaled(*lb, *h, pool), pool);
  ExprId t = dists::fresh_var(d.params, pool);
  // Built from the density, not from the table, which makes the comparison below an independent
  // test of the table's closed form.
  ExprId m = scaled(*lb, neg(log_of(dists::pdf(d, t, pool), pool), pool), pool);
  ExprId integrand = against_density(m, d, t, pool);
  auto ev = verify::verify_expectation(v, integrand, t, d, {}, pool);
  if (!ev) return std::unexpected(ev.error());
  std::vector<RewriteStep> steps{RewriteStep{rule, t, v, {}}};
  std::vector<SideCondition> hyp = entropy_hypotheses(d, pool);
  hyp.insert(hyp.end(), lb->conditions.begin(), lb->conditions.end());
  if (!hyp.empty()) steps.push_back(RewriteStep{"prob_entropy_hypotheses", v, v, std::move(hyp)});
  steps.push_back(verify::verified_step(v, d, pool));
  return published(std::move(steps), v);
}

ProbResult<Derivation> kl_divergence(const Distribution& p, const Distribution& q, std::optional<ExprId> base,
                                     ExprPool& pool) {
  prob::set_side_conditions({});
  // Must come before pair_setup, whose table would otherwise read Q's parameters as those of P's
  // family.
  if (p.kind != q.kind)
    return std::unexpected(failure(ProbError::unsupported(fmt::format(
        "D({} ‖ {}) is a cross-family divergence; this table carries the same-family closed forms only. ∫p log(p/q) "
        "between different families generally has no elementary value, and the nearest same-family formula is not it",
        dists::kind_name(p.kind), dists::kind_name(q.kind)))));
  auto setup = pair_setup(p, q, base, pool);
  if (!setup) return std::unexpected(failure(setup.error()));
  ExprId v = simplified(scaled(setup->base, setup->divergence, pool), pool);
  ExprId t = dists::fresh_var(both_params(p, q), pool);
  // The log ratio carries the same base factor as v. Its average under P is the divergence that
  // checked_pair compares with v.
  ExprId ell = scaled(setup->base, log_of(prob::div(dists::pdf(p, t, pool), dists::pdf(q, t, pool), pool), pool), pool);
  return checked_pair(v, ell, t, p, q, *setup, {}, "prob_kl_divergence", "prob_kl_support_containment_and_parameters",
                      pool);
}

ProbResult<Derivation> cross_entropy(const Distribution& p, const Distribution& q, std::optional<ExprId> base,
                                     ExprPool& pool) {
  prob::set_side_conditions({});
  if (p.kind != q.kind)
    return std::unexpected(failure(ProbError::unsupported(
        fmt::format("H({}, {}) is a cross-family cross-entropy; this table carries the same-family closed forms only",
                    dists::kind_name(p.kind), dists::kind_name(q.kind)))));
  // P's entropy has to exist in closed form, so Poisson laws are refused here although their
  // divergence has a formula.
  auto h = entropy_table(p, pool);
  if (!h) return std::unexpected(failure(h.error()));
  auto setup = pair_setup(p, q, base, pool);
  if (!setup) return std::unexpected(failure(setup.error()));
  // When P is a point mass H(P) = 0, so the cross entropy equals the divergence. The call repeats
  // the whole setup and publishes under the divergence's rule name.
  if (is_point_mass(p, pool)) return kl_divergence(p, q, base, pool);
  ExprId v = simplified(scaled(setup->base, pool.add({*h, setup->divergence}), pool), pool);
  ExprId t = dists::fresh_var(both_params(p, q), pool);
  // The log is of Q's density and the averaging is under P. For Bernoulli p₁ = 1/2 and p₂ = 1/4,
  // both this average and H + D come to (1/2) log(16/3).
  ExprId m = scaled(setup->base, neg(log_of(dists::pdf(q, t, pool), pool), pool), pool);
  // Just P's hypotheses are passed, since they come from the entropy term; checked_pair adds Q's
  // constraints itself.
  return checked_pair(v, m, t, p, q, *setup, entropy_hypotheses(p, pool), "prob_cross_entropy_is_entropy_plus_divergence",
                      "prob_cross_entropy_hypotheses", pool);
}

// Independence is taken as given, not tested, and the result carries no numerical check. The base
// is still validated, but its factor is not applied because scaling leaves 0 unchanged.
ProbResult<Derivation> mutual_information_independent(const Distribution& x, const Distribution& y,
                                                      std::optional<ExprId> base, ExprPool& pool) {
  prob::set_side_conditions({});
  auto lb = log_base(base, pool);
  if (!lb) return std::unexpected(failure(lb.error()));
  std::vector<SideCondition> conds;
  // Conditions are listed as the base's, then x's, then y's, with repeats skipped, so two laws
  // sharing a parameter state its constraint once.
  for (const auto& c : lb->conditions) add_new(conds, c);
  add_constraints(conds, x, pool);
  add_constraints(conds, y, pool);
  ExprId zero = pool.integer(0);
  return published({RewriteStep{"prob_mutual_information_under_assumed_independence", zero, zero, std::move(conds)}},
                   zero);
}

}  // namespace vantorel::entropy
