// Expectation and independent variance of affine combinations of variates.
#include <fmt/format.h>

#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/prob/expect.hpp"
#include "core/prob/moments.hpp"
#include "core/prob/published.hpp"
#include "core/prob/verify.hpp"
#include "core/simplify/helpers.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::expect {
namespace {

using prob::simplified;

bool is_zero(ExprId e, const ExprPool& pool) {
  const auto* n = pool.node(e).get_if<node::Integer>();
  return n && n->value.is_zero();
}

// A part holding ∞ makes no finite random variable. The variance formula
// squares each coefficient, which is |aᵢ|² only for a real aᵢ: a coefficient
// neither known real by its structure nor evaluable to a real ball
// (sqrt(−1), a complex symbol) is refused there.
std::expected<void, ProbError> check_parts(const AffineParts& parts, const Variates& variates, bool need_real,
                                           ExprPool& pool) {
  for (std::size_t i = 0; i <= variates.size(); ++i) {
    const bool constant = i == variates.size();
    ExprId a = constant ? parts.constant : parts.coeffs[i];
    auto whose = [&] {
      return constant ? std::string("the constant term")
                      : fmt::format("the coefficient of `{}`", message_text(pool, variates[i].first));
    };
    if (dists::occurs(a, pool.pos_infinity(), pool))
      return std::unexpected(ProbError::unsupported(
          fmt::format("{} is `{}`, which holds ∞: the combination is no finite random variable", whose(),
                      message_text(pool, a))));
    if (constant || !need_real || is_zero(a, pool)) continue;
    constexpr unsigned kDepth = 16;
    if (!rules::known_real(a, pool, kDepth) && !verify::eval_ball(a, {}, pool))
      return std::unexpected(ProbError::unsupported(fmt::format(
          "{} is `{}`, which is not known to be real: Var[Σ aᵢXᵢ] = Σ aᵢ²·Var[Xᵢ] holds for real coefficients, "
          "and a complex one needs |aᵢ|²",
          whose(), message_text(pool, a))));
  }
  return {};
}

// The constant (when kept) plus Σ term(aᵢ, moment of Xᵢ) over the variates
// with a non-zero coefficient; the moments' steps first, then `rule`. A
// variate with coefficient 0 is never asked for its moment.
template <class Moment, class Term>
ProbResult<Derivation> combine(ExprId e, const Variates& variates, bool keep_constant, const char* rule,
                               Moment moment, Term term, ExprPool& pool) {
  prob::set_side_conditions({});
  auto parts = affine_decompose(e, variates, pool);
  if (!parts) return std::unexpected(parts.error());
  if (auto ok = check_parts(*parts, variates, !keep_constant, pool); !ok) return std::unexpected(ok.error());
  IdList terms;
  if (keep_constant) terms.push_back(parts->constant);
  std::vector<RewriteStep> steps;
  for (std::size_t i = 0; i < variates.size(); ++i) {
    ExprId a = parts->coeffs[i];
    if (is_zero(a, pool)) continue;
    ProbResult<Derivation> m = moment(variates[i].second, pool);
    if (!m) {
      prob::set_side_conditions({});
      return std::unexpected(m.error());
    }
    steps.insert(steps.end(), m->steps.begin(), m->steps.end());
    terms.push_back(term(a, m->value));
  }
  ExprId value = unwrapped(simplified(sum_of(std::move(terms), pool), pool), pool);
  steps.push_back(RewriteStep{rule, e, value, {}});
  return prob::published(std::move(steps), value);
}

}  // namespace

std::expected<AffineParts, ProbError> affine_decompose(ExprId e, const Variates& variates, ExprPool& pool) {
  // A law whose parameters mention a variate makes the two dependent through
  // a joint law: the marginal means and variances do not describe it.
  for (const auto& [var, law] : variates)
    for (const auto& [other, unused] : variates)
      for (ExprId p : law.params)
        if (dists::occurs(p, other, pool))
          return std::unexpected(ProbError::unsupported(
              fmt::format("the law of `{}` depends on the variate `{}`: their joint law is not modelled here",
                          message_text(pool, var), message_text(pool, other))));
  AffineParts out{IdList(variates.size(), pool.integer(0)), pool.integer(0)};
  ExprId s = simplified(e, pool);
  auto terms_of = [&](ExprId t) { return pool.node(t).is<node::Add>() ? pool.node(t).as<node::Add>().terms : IdList{t}; };
  // (term, whether its products were already distributed)
  std::vector<std::pair<ExprId, bool>> work;
  for (ExprId t : terms_of(s)) work.emplace_back(t, false);
  for (std::size_t w = 0; w < work.size(); ++w) {
    const auto [term, expanded] = work[w];
    std::vector<std::size_t> hits;
    for (std::size_t i = 0; i < variates.size(); ++i)
      if (dists::occurs(term, variates[i].first, pool)) hits.push_back(i);
    if (hits.empty()) {
      out.constant = pool.add({out.constant, term});
      continue;
    }
    // A constant times a sum of variates, (x + y)/2, is affine: its
    // products are distributed once and the parts read on their own.
    if (hits.size() > 1 && !expanded) {
      ExprId e2 = simplified(expand_products(term, pool), pool);
      if (e2 != term) {
        for (ExprId t : terms_of(e2)) work.emplace_back(t, true);
        continue;
      }
    }
    if (hits.size() > 1)
      return std::unexpected(ProbError::unsupported(
          fmt::format("`{}` involves more than one variate at once: its expectation depends on their joint law, "
                      "which this module does not model",
                      message_text(pool, term))));
    const std::size_t k = hits[0];
    ExprId v = variates[k].first;
    // a·v + b read off a term the simplifier left as a product, such as
    // (v + 3)/2: b is free of every variate, since only v occurs in the term.
    auto coeffs = poly_coeffs(term, v, pool);
    if (!coeffs || coeffs->size() != 2)
      return std::unexpected(ProbError::unsupported(
          fmt::format("E[·] of `{}` is not affine in `{}`; a non-linear function of a variate needs `expectation`, "
                      "and a product of two variates needs a joint law this module does not model",
                      message_text(pool, term), message_text(pool, v))));
    out.constant = pool.add({out.constant, (*coeffs)[0]});
    out.coeffs[k] = pool.add({out.coeffs[k], (*coeffs)[1]});
  }
  for (ExprId& c : out.coeffs) c = simplified(c, pool);
  out.constant = simplified(out.constant, pool);
  return out;
}

ProbResult<Derivation> expectation_affine(ExprId e, const Variates& variates, ExprPool& pool) {
  return combine(
      e, variates, true, "prob_linearity_of_expectation",
      [](const Distribution& d, ExprPool& p) { return moments::mean(d, p); },
      [&](ExprId a, ExprId mean) { return pool.mul({a, mean}); }, pool);
}

ProbResult<Derivation> variance_affine_independent(ExprId e, const Variates& variates, ExprPool& pool) {
  return combine(
      e, variates, false, "prob_variance_of_independent_sum",
      [](const Distribution& d, ExprPool& p) { return moments::variance(d, p); },
      [&](ExprId a, ExprId var) { return pool.mul({pool.pow(a, pool.integer(2)), var}); }, pool);
}

}  // namespace vantorel::expect
