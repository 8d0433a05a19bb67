// Moment, cumulant and probability generating functions; cumulants by the
// moment–cumulant recursion; factorial moments of the integer laws.
#include "core/prob/genfun.hpp"

#include <fmt/format.h>

#include <optional>

#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/cancel.hpp"
#include "core/prob/moments.hpp"
#include "core/prob/published.hpp"
#include "core/simplify/assumptions.hpp"

namespace vantorel::genfun {
namespace {

using prob::failure;
using prob::published;
using prob::simplified;

ExprId exp_of(ExprId a, ExprPool& pool) { return pool.func(fn::exp, {a}); }
ExprId log_of(ExprId a, ExprPool& pool) { return pool.func(fn::log, {a}); }

// The raw moments of every law that has cumulants are rational functions of
// its parameters, so the recursion's sums are brought to one reduced
// fraction: terms that cancel (every cumulant of order 3 and up of a normal
// law, all but λ of a Poisson one) then fold away instead of standing as an
// unsimplified difference. Anything the conversion refuses is simplified.
ExprId reduced(ExprId e, ExprPool& pool) {
  // The empty list is the second argument of every call here. A refused conversion is not an
  // error: `e` itself goes on to `simplified`, so this function gives back an expression in either
  // case.
  auto c = cancel::cancel(e, {}, pool);
  return simplified(c ? *c : e, pool);
}

// These two names do double duty. They are put into the refusal texts, and comparing the passed
// name with `kCgf` is how `generating` and `refuse_without_mgf` tell K from M; any other text is
// taken as M.
constexpr std::string_view kMgf = "moment generating function";
constexpr std::string_view kCgf = "cumulant generating function";

// (1 − p) + p·w, the Bernoulli generating polynomial at w.
ExprId bernoulli_at(ExprId p, ExprId w, ExprPool& pool) {
  return pool.add({prob::sub(pool.integer(1), p, pool), pool.mul({p, w})});
}

// The laws that have no M (or K) here, refused before anything is built.
std::expected<void, ProbError> refuse_without_mgf(const Distribution& d, ExprId t, std::string_view quantity,
                                                  ExprPool& pool) {
  // The flag only picks the wording. Laws other than the log-normal and the Beta pass through with
  // no error, and the tables below rely on those two having been stopped here.
  const bool cgf = quantity == kCgf;
  if (d.kind == DistKind::LogNormal) {
    // Only a t decided to be negative or zero gets the no-closed-form answer. A positive t and one
    // whose sign stays undecided, such as a bare symbol, both go on to the divergence refusal
    // below.
    BallSign s = prob::decide_sign(t, pool);
    if (s == BallSign::Negative || s == BallSign::Zero)
      return std::unexpected(prob_error::NoClosedForm{
          cgf ? "the log-normal cumulant generating function at a non-positive argument"
              : "the log-normal moment generating function at a non-positive argument",
          "nothing this library could add — E[e^{tX}] is finite for t ≤ 0 but is not expressible in elementary or "
          "standard special functions"});
    return std::unexpected(ProbError::does_not_exist(fmt::format(
        "a log-normal has no {}: E[e^{{tX}}] = ∫e^{{tx}}p(x)dx diverges for every t > 0, because e^{{tx}} outgrows "
        "a density that is Gaussian in log x. Completing the square anyway yields a clean closed form that is the "
        "value of no integral. (The log-normal is also the standard example of a law that its moments do not "
        "determine: other laws share every one of them.)",
        quantity)));
  }
  if (d.kind == DistKind::Beta)
    return std::unexpected(
        cgf ? prob_error::NoClosedForm{"the Beta cumulant generating function",
                                       "the confluent hypergeometric function ₁F₁(α; α+β; t), of which K is the "
                                       "logarithm. The Beta *cumulants* do exist and are returned by `cumulant` — K "
                                       "is analytic at 0, it simply has no name here"}
            : prob_error::NoClosedForm{"the Beta moment generating function",
                                       "the confluent hypergeometric function ₁F₁(α; α+β; t)"});
  return {};
}

// M(t), unsimplified (a law that reaches here has one).
ExprId mgf_table(const Distribution& d, ExprId t, ExprPool& pool) {
  // Parameter order matters throughout the table: a normal law holds its mean and then the
  // deviation, which is squared here; a uniform one its lower and then its upper end; a Gamma its
  // shape and then its scale; a binomial its trials and then its probability.
  const IdList& p = d.params;
  switch (d.kind) {
    case DistKind::Normal:
      return exp_of(pool.add({pool.mul({p[0], t}), pool.mul({pool.rational(1, 2), pool.pow(p[1], pool.integer(2)),
                                                            pool.pow(t, pool.integer(2))})}),
                    pool);
    case DistKind::Uniform:
      // At lower end 0, upper end 1 and t = 1 this is (e − 1)/(1·1) = e − 1. The quotient divides
      // by t, so t = 0 has to be caught by the caller before the table is used.
      return prob::div(prob::sub(exp_of(pool.mul({p[1], t}), pool), exp_of(pool.mul({p[0], t}), pool), pool),
                       pool.mul({t, prob::sub(p[1], p[0], pool)}), pool);
    case DistKind::Exponential: return prob::div(p[0], prob::sub(p[0], t, pool), pool);
    case DistKind::Gamma:
      // (1 − θt)^(−shape): shape 2, θ = 1 and t = 1/2 give (1/2)^(−2) = 4. The table does not look
      // at the convergence strip; `mgf_strip` does that afterwards.
      return pool.pow(prob::sub(pool.integer(1), pool.mul({p[1], t}), pool), pool.mul({pool.integer(-1), p[0]}));
    case DistKind::Bernoulli: return bernoulli_at(p[0], exp_of(t, pool), pool);
    case DistKind::Binomial: return pool.pow(bernoulli_at(p[1], exp_of(t, pool), pool), p[0]);
    default: break;
  }
  // What is left is the Poisson law, e^{λ(e^t − 1)}. A new kind of law would also land here
  // through the default, so it needs its own case above or a refusal in `refuse_without_mgf`.
  return exp_of(pool.mul({p[0], prob::sub(exp_of(t, pool), pool.integer(1), pool)}), pool);
}

// K(t), unsimplified.
ExprId cgf_table(const Distribution& d, ExprId t, ExprPool& pool) {
  // Laws whose M is an exponential or a power have the logarithm worked out by hand, so K comes
  // out as a sum or a product and does not depend on the simplifier to undo log(exp(…)).
  const IdList& p = d.params;
  switch (d.kind) {
    case DistKind::Normal:
      return pool.add({pool.mul({p[0], t}),
                       pool.mul({pool.rational(1, 2), pool.pow(p[1], pool.integer(2)), pool.pow(t, pool.integer(2))})});
    case DistKind::Gamma:
      return pool.mul({pool.integer(-1), p[0], log_of(prob::sub(pool.integer(1), pool.mul({p[1], t}), pool), pool)});
    case DistKind::Binomial: return pool.mul({p[0], log_of(bernoulli_at(p[1], exp_of(t, pool), pool), pool)});
    case DistKind::Poisson: return pool.mul({p[0], prob::sub(exp_of(t, pool), pool.integer(1), pool)});
    default: break;
  }
  // The uniform, exponential and Bernoulli laws come this way, as the plain logarithm of their M.
  // The kinds refused earlier must not reach this call, since `mgf_table` would treat them as
  // Poisson.
  return log_of(mgf_table(d, t, pool), pool);
}

// The simplified s whose positivity is the convergence strip (Exponential:
// lambda − t, Gamma: 1 − theta·t); none for a law whose M exists on the line.
std::optional<ExprId> strip_expression(const Distribution& d, ExprId t, ExprPool& pool) {
  // λ − t > 0 is exactly where ∫λe^{(t−λ)x}dx over x ≥ 0 is finite. With λ = 2, t = 1 leaves 1 and
  // the integral is 2; t = 2 leaves 0 and the integrand no longer decays.
  if (d.kind == DistKind::Exponential) return simplified(prob::sub(d.params[0], t, pool), pool);
  if (d.kind == DistKind::Gamma)
    return simplified(prob::sub(pool.integer(1), pool.mul({d.params[1], t}), pool), pool);
  return std::nullopt;
}

// The shared road of M and K: table, strip, the gate against E[e^{tX}] with
// `compared` (M itself, or e^K) as the closed form.
ProbResult<Derivation> generating(const Distribution& d, ExprId t, std::string_view quantity, const char* first,
                                  ExprPool& pool) {
  // Clears the conditions kept for this thread first, so that an early return below cannot leave
  // those of an earlier call to be read as if they belonged to this one.
  prob::set_side_conditions({});
  if (auto ok = dists::check_finite(t, "t", pool); !ok) return std::unexpected(failure(ok.error()));
  if (auto ok = refuse_without_mgf(d, t, quantity, pool); !ok) return std::unexpected(failure(ok.error()));
  const bool cgf = quantity == kCgf;
  // At t = 0, M = E[1] = 1 for every law, while a table form may be 0/0
  // there (the uniform one).
  const bool at_zero = prob::decide_sign(t, pool) == BallSign::Zero;
  // K(0) = log M(0) = log 1 = 0, hence 0 for K and 1 for M. Taking the constant here also means
  // that the table is not evaluated at t = 0.
  ExprId value = at_zero ? pool.integer(cgf ? 0 : 1)
                         : simplified(cgf ? cgf_table(d, t, pool) : mgf_table(d, t, pool), pool);
  std::vector<RewriteStep> steps{RewriteStep{first, t, value, {}}};
  // The uniform quotient (e^{bt} − e^{at})/((b − a)t) has no value at t = 0,
  // where M is 1: the form holds for t ≠ 0 only.
  if (d.kind == DistKind::Uniform && !at_zero && prob::place(t, pool).sign == BallSign::Undecided)
    steps.front().side_conditions.push_back(SideCondition::non_zero(t));
  // The strip is checked before the numeric gate: an argument known to lie outside is refused with
  // the reason for the divergence, and no quadrature is tried on an integral that is infinite.
  if (auto ok = mgf_strip(steps, value, d, t, quantity, pool); !ok) return std::unexpected(failure(ok.error()));
  // The integration variable must occur in neither `value` nor `t`. If t already contained x, the
  // factor e^{tx} would mix the argument with the variable being integrated over.
  ExprId x = dists::fresh_var({value, t}, pool);
  ExprId integrand = pool.mul({exp_of(pool.mul({t, x}), pool), dists::pdf(d, x, pool)});
  // K is not itself the expectation of anything, so it is compared through e^K, which has to equal
  // the same integral as M.
  ExprId compared = cgf ? exp_of(value, pool) : value;
  // At an argument that is not a plain symbol (a number, or an expression of
  // the parameters) the strip must hold at every parameter point checked.
  IdList extra;
  // With t = 1/2 and an exponential law the added condition is λ − 1/2 > 0, which leaves out
  // points such as λ = 1/4 where the integral diverges. A plain symbol needs none, because
  // `mgf_sample_arguments` supplies values for it inside the strip.
  if (auto s = strip_expression(d, t, pool); s && !pool.node(t).is<node::Symbol>())
    extra.push_back(pool.gt(*s, pool.integer(0)));
  auto ev = verify::genfun_gate(compared, integrand, x, t, mgf_sample_arguments(d, pool), d, pool, extra);
  // The gate's error is handed on as it stands, whereas the `ProbError` values above are first
  // wrapped by `failure`.
  if (!ev) return std::unexpected(ev.error());
  if (cgf) steps.push_back(RewriteStep{"prob_cgf_exponentiated_matches_the_moment_generating_integral", value, value, {}});
  steps.push_back(verify::verified_step(value, d, pool));
  return published(std::move(steps), value);
}

// Gives the nested braces in `cumulant_central_form` a concrete type to initialise, so that each
// row of that table becomes a vector of terms.
std::vector<verify::CumulantTerm> form(std::initializer_list<verify::CumulantTerm> terms) { return terms; }

}  // namespace

std::expected<void, ProbError> mgf_strip(std::vector<RewriteStep>& steps, ExprId value, const Distribution& d,
                                         ExprId t, std::string_view quantity, ExprPool& pool) {
  // This test and `strip_expression` must name the same laws. The dereference of the optional
  // further down is valid only because every kind that gets past this return has a strip.
  if (d.kind != DistKind::Exponential && d.kind != DistKind::Gamma) {
    steps.push_back(RewriteStep{"prob_mgf_converges_for_every_real_t", value, value, {}});
    return {};
  }
  const bool exponential = d.kind == DistKind::Exponential;
  ExprId s = *strip_expression(d, t, pool);
  // Under the law's constraints: t = 2λ is outside for every rate λ > 0,
  // and t = λ + u² for every real u.
  prob::Placement placed = [&] {
    assumptions::AssumptionScope laws(dists::constraints(d, pool), pool);
    return prob::place(s, pool);
  }();
  BallSign sign = placed.sign;
  // The boundary is refused as well, since the strip is open. The check cannot be left to the
  // closed form: a Gamma law of shape 2 and θ = 1 at t = 2 gives (1 − 2)^(−2) = 1, a
  // harmless-looking number for a divergent integral.
  if (placed.non_positive())
    return std::unexpected(ProbError::does_not_exist(fmt::format(
        "the {} of a {} converges only for {}, and the argument given is not: E[e^{{tX}}] = +∞ there. The closed "
        "form is still a finite, plausible number outside the strip, which is why it is refused rather than "
        "returned",
        quantity, dists::kind_name(d.kind), exponential ? "t < lambda" : "t < 1/theta")));
  RewriteStep step{"prob_mgf_argument_inside_the_convergence_strip", value, value, {}};
  // A sign decided as positive needs no condition. For t = −λ the strip expression is 2λ, positive
  // under λ > 0, so the step is recorded bare; for a free symbol t the reader is told that λ − t >
  // 0 is required.
  if (sign == BallSign::Undecided) step.side_conditions.push_back(SideCondition::positive(s));
  steps.push_back(std::move(step));
  return {};
}

// Picks the arguments at which a generating function is compared with its integral. They scale
// with the law because a fixed number could fall outside the strip for some parameter values.
IdList mgf_sample_arguments(const Distribution& d, ExprPool& pool) {
  if (d.kind == DistKind::Exponential || d.kind == DistKind::Gamma) {
    // The scale is the right end of the strip, λ or 1/θ. Multiples below 1 therefore stay inside
    // it: 1/2, −1 and 9/10 leave λ/2, 2λ and λ/10 for the exponential law, and 1/2, 2 and 1/10 for
    // 1 − θt.
    ExprId scale = d.kind == DistKind::Exponential ? d.params[0] : pool.pow(d.params[1], pool.integer(-1));
    auto at = [&](ExprId c) {
      return d.kind == DistKind::Exponential ? pool.mul({scale, c}) : pool.mul({c, scale});
    };
    return {at(pool.rational(1, 2)), at(pool.integer(-1)), at(pool.rational(9, 10))};
  }
  // One argument of each sign, and neither is 0, where the uniform quotient has no value.
  return {pool.rational(1, 2), pool.rational(-3, 4)};
}

std::expected<void, ProbError> require_integer_support(const Distribution& d, ExprPool& pool) {
  // Callers run this test before they branch on the kind of law. Their last branch is then the
  // Poisson one, with the Bernoulli and binomial laws named explicitly ahead of it.
  if (dists::support(d, pool).discrete()) return {};
  return std::unexpected(ProbError::unsupported(fmt::format(
      "the probability generating function G_X(z) = E[z^X] = Σ_k z^k P(X = k) is defined for a law supported on "
      "the non-negative integers; {} is not one of them. The formal rewrite E[z^X] = E[e^{{X log z}}] does produce "
      "a closed form, but it is the moment generating function at log z and says nothing about P(X = k) — which is "
      "zero for every k here. Ask for `moment_generating_function` if that is what was wanted",
      dists::kind_name(d.kind))));
}

// Each term is a coefficient followed by pairs of central-moment order and power, so the third row
// reads μ₄ − 3μ₂². For a standard normal law μ₂ = 1, μ₄ = 3 and μ₆ = 15, which gives κ₄ = 3 − 3 =
// 0 and κ₆ = 15 − 45 − 0 + 30 = 0.
const std::vector<verify::CumulantTerm>& cumulant_central_form(std::uint32_t n) {
  // Built once, on first use, and kept for the life of the program, which is why a reference into
  // it can be returned.
  static const std::vector<verify::CumulantTerm> kForms[] = {
      form({{1, {{2, 1}}}}),
      form({{1, {{3, 1}}}}),
      form({{1, {{4, 1}}}, {-3, {{2, 2}}}}),
      form({{1, {{5, 1}}}, {-10, {{3, 1}, {2, 1}}}}),
      form({{1, {{6, 1}}}, {-15, {{4, 1}, {2, 1}}}, {-10, {{3, 2}}}, {30, {{2, 3}}}}),
  };
  // The first row belongs to n = 2 and the index is not checked here. `cumulant` keeps to the
  // range by dealing with 0, 1 and anything above `MAX_CUMULANT_ORDER` beforehand; raising that
  // limit calls for a new row as well.
  return kForms[n - 2];
}

ProbResult<Derivation> moment_generating_function(const Distribution& d, ExprId t, ExprPool& pool) {
  return generating(d, t, kMgf, "prob_moment_generating_function", pool);
}

ProbResult<Derivation> cumulant_generating_function(const Distribution& d, ExprId t, ExprPool& pool) {
  return generating(d, t, kCgf, "prob_cumulant_generating_function", pool);
}

// Builds G from the same Bernoulli polynomial as M, with z in place of e^t, and compares it with
// the sum of z^k·P(X = k). Two trials with p = 1/2 at z = 3 give (1/2 + 3/2)² = 4, and the sum is
// 1/4 + 3/2 + 9/4 = 4.
ProbResult<Derivation> probability_generating_function(const Distribution& d, ExprId z, ExprPool& pool) {
  prob::set_side_conditions({});
  if (auto ok = require_integer_support(d, pool); !ok) return std::unexpected(failure(ok.error()));
  if (auto ok = dists::check_finite(z, "z", pool); !ok) return std::unexpected(failure(ok.error()));
  const IdList& p = d.params;
  ExprId g = d.kind == DistKind::Bernoulli ? bernoulli_at(p[0], z, pool)
             : d.kind == DistKind::Binomial
                 ? pool.pow(bernoulli_at(p[1], z, pool), p[0])
                 : exp_of(pool.mul({p[0], prob::sub(z, pool.integer(1), pool)}), pool);
  ExprId value = simplified(g, pool);
  ExprId x = dists::fresh_var({value, z}, pool);
  ExprId summand = pool.mul({pool.pow(z, x), dists::pdf(d, x, pool)});
  // A symbolic z is tried on both sides of 1. No strip is needed, because a polynomial or
  // e^{λ(z−1)} has a value at every z.
  auto ev = verify::genfun_gate(value, summand, x, z, {pool.rational(1, 2), pool.rational(5, 4)}, d, pool);
  if (!ev) return std::unexpected(ev.error());
  return published({RewriteStep{"prob_probability_generating_function", z, value, {}},
                    RewriteStep{d.kind == DistKind::Poisson ? "prob_pgf_is_entire_so_converges_for_all_z"
                                                            : "prob_pgf_is_a_polynomial_so_converges_for_all_z",
                                value, value, {}},
                    verify::verified_step(value, d, pool)},
                   value);
}

// Computes κ_n from raw moments and checks it against a second expression in central moments. The
// order limits and the log-normal are dealt with before any moment is built.
ProbResult<Derivation> cumulant(const Distribution& d, std::uint32_t n, ExprPool& pool) {
  prob::set_side_conditions({});
  if (n == 0)
    return std::unexpected(failure(ProbError::unsupported(
        "there is no zeroth cumulant: K(0) = log M(0) = log 1 = 0 identically, for every law, and reporting it as κ₀ "
        "would be an answer about nothing")));
  if (n > MAX_CUMULANT_ORDER)
    return std::unexpected(failure(ProbError::unsupported(fmt::format(
        "cumulant order {} exceeds MAX_CUMULANT_ORDER = {}; past that there is no second, independent expression for "
        "κ_n in this module to check the moment–cumulant recursion against, and an unchecked cumulant is not an "
        "answer",
        n, MAX_CUMULANT_ORDER))));
  if (d.kind == DistKind::LogNormal)
    return std::unexpected(failure(ProbError::does_not_exist(
        "a log-normal has no cumulants: κ_n = K^{(n)}(0) with K = log E[e^{tX}], and E[e^{tX}] = +∞ for every t > 0, "
        "so K exists on no neighbourhood of the origin and there is nothing to differentiate. The moment–cumulant "
        "recursion does run — it computes the coefficients of a divergent series. Skewness and excess kurtosis are "
        "defined from central moments instead, and `skewness`/`excess_kurtosis` return them")));
  // κ₁ is the mean, and the table of central forms starts at order 2, so this order is passed to
  // the function that derives and returns the mean.
  if (n == 1) return moments::mean(d, pool);
  // The vectors are indexed by order, from 1 to n; slot 0 is never read.
  std::vector<ExprId> m(n + 1), kappa(n + 1);
  for (std::uint32_t j = 1; j <= n; ++j) m[j] = moments::raw_moment_table(d, j, pool);
  // κ_j = m_j − Σ C(j−1, i−1)·κ_i·m_{j−i} over i = 1 … j−1. A Poisson law with λ = 1 has m₁ = 1,
  // m₂ = 2 and m₃ = 5, so κ₂ = 2 − 1 = 1 and κ₃ = 5 − 1·1·2 − 2·1·1 = 1.
  for (std::uint32_t j = 1; j <= n; ++j) {
    if (auto st = budget::check(); !st) return std::unexpected(st.error());
    IdList terms{m[j]};
    for (std::uint32_t i = 1; i < j; ++i) {
      BigInt c;
      // The binomial coefficient is negated in place, so every product can be appended to one sum
      // that starts with m_j.
      mpz_bin_uiui(c.get(), j - 1, i - 1);
      mpz_neg(c.get(), c.get());
      terms.push_back(pool.mul({pool.integer_big(std::move(c)), kappa[i], m[j - i]}));
    }
    // Each κ_j is reduced before the next order uses it. Left unreduced, the differences would
    // nest inside every later sum and the expressions would grow with each order.
    kappa[j] = reduced(pool.add(std::move(terms)), pool);
  }
  ExprId g = simplified(kappa[n], pool);
  // The mean goes to the gate along with the form, since a central moment is taken about it.
  ExprId h = simplified(moments::mean_table(d, pool), pool);
  ExprId x = dists::fresh_var({g, h}, pool);
  auto ev = verify::cumulant_gate(g, cumulant_central_form(n), h, x, d, pool);
  if (!ev) return std::unexpected(ev.error());
  return published({RewriteStep{"prob_cumulant", h, g, {}},
                    RewriteStep{"prob_cumulant_matches_its_central_moment_expression", g, g, {}},
                    verify::verified_step(g, d, pool)},
                   g);
}

ProbResult<Derivation> factorial_moment(const Distribution& d, std::uint32_t n, ExprPool& pool) {
  prob::set_side_conditions({});
  if (auto ok = require_integer_support(d, pool); !ok) return std::unexpected(failure(ok.error()));
  if (n > moments::MAX_MOMENT_ORDER)
    return std::unexpected(failure(ProbError::unsupported(
        fmt::format("factorial moment order {} exceeds MAX_MOMENT_ORDER = {}", n, moments::MAX_MOMENT_ORDER))));
  const IdList& p = d.params;
  // For a binomial law the n-th factorial moment is N(N−1)…(N−n+1)·pⁿ: with N = 5, p = 1/2 and n =
  // 2 that is 20/4 = 5. A Bernoulli variable is 0 or 1, so x(x−1) vanishes on its support and
  // every order from 2 up is 0. The Poisson moment is λⁿ.
  ExprId closed;
  if (n == 0) closed = pool.integer(1);
  else if (d.kind == DistKind::Bernoulli) closed = n == 1 ? p[0] : pool.integer(0);
  else if (d.kind == DistKind::Binomial)
    closed = pool.mul({pool.integer_big(moments::falling_factorial(dists::binomial_trials(d, pool), n)),
                       pool.pow(p[1], pool.integer(static_cast<std::int32_t>(n)))});
  else closed = pool.pow(p[0], pool.integer(static_cast<std::int32_t>(n)));
  ExprId value = simplified(closed, pool);
  ExprId x = dists::fresh_var({value}, pool);
  // Builds x(x−1)…(x−n+1) factor by factor; n = 3 gives x, x − 1 and x − 2. This is the defining
  // sum's weight and does not use the closed form it is meant to check.
  IdList falling;
  for (std::uint32_t i = 0; i < n; ++i) falling.push_back(prob::sub(x, pool.integer(static_cast<std::int32_t>(i)), pool));
  // Order 0 has no factors. The explicit 1 stands for the empty product, so the check becomes the
  // sum of the probabilities against 1.
  if (falling.empty()) falling.push_back(pool.integer(1));
  ExprId summand = pool.mul({pool.mul(std::move(falling)), dists::pdf(d, x, pool)});
  auto ev = verify::verify_expectation(value, summand, x, d, {}, pool);
  if (!ev) return std::unexpected(ev.error());
  return published({RewriteStep{"prob_factorial_moment", x, value, {}}, verify::verified_step(value, d, pool)}, value);
}

}  // namespace vantorel::genfun
