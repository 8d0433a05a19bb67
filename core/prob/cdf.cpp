// Distribution functions and quantiles: the closed-form tables, the placing
// of the argument against the support, and the checks against quadrature of
// the density.
#include "core/prob/cdf.hpp"

#include <fmt/format.h>

#include <array>

#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"
#include "core/prob/moments.hpp"
#include "core/prob/published.hpp"
#include "core/prob/verify.hpp"

namespace vantorel::moments {
namespace {

ProbError no_closed_form(const char* what, const char* needs) { return prob_error::NoClosedForm{what, needs}; }

constexpr const char* kIncompleteGamma = "the regularised lower incomplete gamma P(k, x)";
constexpr const char* kIncompleteBeta = "the regularised incomplete beta I_x(α, β)";

// Σ_{i<k} u^i / i!, u = x / theta.
ExprId erlang_sum(ExprId u, std::uint32_t k, ExprPool& pool) {
  // For k = 3 the terms are 1, u and u²/2. The caller passes k from positive_int_literal, so k is
  // at least 1 and the sum is not empty.
  IdList terms;
  BigInt f(1);
  for (std::uint32_t i = 0; i < k; ++i) {
    // f carries (i − 1)! into this step and i! out of it. The step i = 0 is skipped because
    // multiplying by 0 there would leave every later factorial at 0.
    if (i > 0) mpz_mul_ui(f.get(), f.get(), i);
    terms.push_back(prob::div(pool.pow(u, pool.integer_big(BigInt(static_cast<std::int64_t>(i)))),
                              pool.integer_big(f), pool));
  }
  return pool.add(std::move(terms));
}

// Σ_{j=alpha}^{m} C(m, j) x^j (1 − x)^(m − j), m = alpha + beta − 1.
ExprId bernstein_tail(ExprId x, std::uint64_t alpha, std::uint64_t beta, ExprPool& pool) {
  // The sum has exactly beta terms, whatever alpha is. For alpha = 2, beta = 3 we get m = 4 and j
  // = 2, 3, 4: 6x²(1 − x)² + 4x³(1 − x) + x⁴. The caller's values fit in 32 bits, so the 64-bit
  // sum cannot wrap.
  const std::uint64_t m = alpha + beta - 1;
  ExprId one_minus = prob::sub(pool.integer(1), x, pool);
  auto exponent = [&](std::uint64_t e) { return pool.integer_big(BigInt(static_cast<std::int64_t>(e))); };
  IdList terms;
  for (std::uint64_t j = alpha; j <= m; ++j) {
    BigInt c;
    mpz_bin_uiui(c.get(), m, j);
    terms.push_back(pool.mul({pool.integer_big(std::move(c)), pool.pow(x, exponent(j)),
                              pool.pow(one_minus, exponent(m - j))}));
  }
  return pool.add(std::move(terms));
}

}  // namespace

// The value of id when it is an Integer node in 1 … 2³² − 1, else none. A symbol or any other kind
// of node gives none, even if it might equal an integer.
std::optional<std::uint32_t> positive_int_literal(ExprId id, const ExprPool& pool) {
  const auto* n = pool.node(id).get_if<node::Integer>();
  // The size is tested before the conversion because mpz_get_ui keeps only the low bits of a
  // larger number. 2³² needs 33 bits and is turned away; 2³² − 1 needs 32 and passes.
  if (!n || n->value.sign() <= 0 || mpz_sizeinbase(n->value.get(), 2) > 32) return std::nullopt;
  return static_cast<std::uint32_t>(mpz_get_ui(n->value.get()));
}

// Φ(t) = (1 + erf(t/√2))/2, which gives 1/2 at t = 0. The Normal and LogNormal rows of cdf_table
// differ only in the t they pass.
ExprId std_normal_cdf(ExprId t, ExprPool& pool) {
  ExprId scaled = prob::div(t, pool.func(fn::sqrt, {pool.integer(2)}), pool);
  return pool.mul({pool.rational(1, 2), pool.add({pool.integer(1), pool.func(fn::erf, {scaled})})});
}

// Builds the formula that holds inside the support and nothing else: no clamping and no test of x.
// For Uniform on [0, 2], x = 3 would give 3/2, so verify::cdf places x against the support before
// it publishes a result.
std::expected<ExprId, ProbError> cdf_table(const Distribution& d, ExprId x, ExprPool& pool) {
  const IdList& p = d.params;
  ExprId one = pool.integer(1);
  switch (d.kind) {
    case DistKind::Normal: return std_normal_cdf(prob::div(prob::sub(x, p[0], pool), p[1], pool), pool);
    case DistKind::LogNormal:
      // Reads log x, so it has meaning only for x > 0; verify::cdf answers 0 for an argument known
      // to be at or below the lower end.
      return std_normal_cdf(prob::div(prob::sub(pool.func(fn::log, {x}), p[0], pool), p[1], pool), pool);
    case DistKind::Uniform: return prob::div(prob::sub(x, p[0], pool), prob::sub(p[1], p[0], pool), pool);
    // p[0] is a rate here, while the Gamma row below divides x by p[1], a scale.
    case DistKind::Exponential: return prob::sub(one, pool.func(fn::exp, {pool.mul({pool.integer(-1), p[0], x})}), pool);
    case DistKind::Gamma: {
      auto k = positive_int_literal(p[0], pool);
      if (!k) return std::unexpected(no_closed_form("the Gamma CDF with a non-integer shape", kIncompleteGamma));
      // The shape is the number of terms erlang_sum adds to the pool, so the cap bounds the size
      // of the expression.
      if (*k > MAX_CDF_TERMS)
        return std::unexpected(no_closed_form("the Gamma CDF with an integer shape above MAX_CDF_TERMS = 256",
                                              kIncompleteGamma));
      ExprId u = prob::div(x, p[1], pool);
      ExprId decay = pool.func(fn::exp, {pool.mul({pool.integer(-1), u})});
      // 1 − e^(−u)·Σ u^i/i!. With shape 1 the sum is just 1, and this reduces to the exponential
      // form 1 − e^(−u).
      return prob::sub(one, pool.mul({decay, erlang_sum(u, *k, pool)}), pool);
    }
    case DistKind::Beta: {
      auto a = positive_int_literal(p[0], pool), b = positive_int_literal(p[1], pool);
      if (!a || !b) return std::unexpected(no_closed_form("the Beta CDF with a non-integer parameter", kIncompleteBeta));
      // Only beta is capped because it alone sets the number of terms: Beta(1000, 2) needs two,
      // Beta(2, 1000) would need a thousand.
      if (*b > MAX_CDF_TERMS)
        return std::unexpected(no_closed_form("the Beta CDF with an integer beta above MAX_CDF_TERMS = 256",
                                              kIncompleteBeta));
      return bernstein_tail(x, *a, *b, pool);
    }
    case DistKind::Bernoulli:
    case DistKind::Binomial:
    case DistKind::Poisson: break;
  }
  return std::unexpected(no_closed_form(
      "a discrete CDF", "a step function over the integers, which this module does not model symbolically"));
}

// Whether this succeeds depends on d.kind alone, not on the parameters or on prob_arg. The second
// call in verify::quantile relies on that when it dereferences the result directly.
std::expected<ExprId, ProbError> quantile_table(const Distribution& d, ExprId prob_arg, ExprPool& pool) {
  const IdList& p = d.params;
  switch (d.kind) {
    case DistKind::Uniform: return pool.add({p[0], pool.mul({prob_arg, prob::sub(p[1], p[0], pool)})});
    case DistKind::Exponential:
      // Solves 1 − e^(−λx) = p for x. With λ = 2 and p = 3/4 this is log(4)/2 = log 2.
      return prob::div(
          pool.mul({pool.integer(-1), pool.func(fn::log, {prob::sub(pool.integer(1), prob_arg, pool)})}), p[0], pool);
    case DistKind::Normal:
    case DistKind::LogNormal:
      return std::unexpected(no_closed_form("the Normal/LogNormal quantile", "the inverse error function erf⁻¹"));
    case DistKind::Gamma:
    case DistKind::Beta:
      return std::unexpected(no_closed_form(
          "the Gamma/Beta quantile",
          "the inverse of an incomplete gamma / incomplete beta, which has no elementary closed form at all"));
    case DistKind::Bernoulli:
    case DistKind::Binomial:
    case DistKind::Poisson: break;
  }
  return std::unexpected(no_closed_form(
      "a discrete quantile", "a generalised inverse of a step function, which this module does not model symbolically"));
}

}  // namespace vantorel::moments

namespace vantorel::verify {
namespace {

using prob::failure;
using prob::published;
using prob::simplified;


// lo + f·(hi − lo), rounded to nearest. It only picks a place to sample, so the rounding error
// moves the sample slightly and does not enter a bound.
BigFloat lerp(const BigFloat& lo, const BigFloat& hi, double f) {
  BigFloat r(VERIFY_PREC);
  mpfr_sub(r.get(), hi.get(), lo.get(), MPFR_RNDN);
  mpfr_mul_d(r.get(), r.get(), f, MPFR_RNDN);
  mpfr_add(r.get(), r.get(), lo.get(), MPFR_RNDN);
  return r;
}

// Five positions spread over the mass of the law at the point, left to right.
std::optional<std::vector<BigFloat>> sample_positions(ExprId density, ExprId var, const Support& support,
                                                      const AdmissiblePoint& point, ExprPool& pool) {
  std::vector<BigFloat> out;
  // On a bounded support the positions are fixed fractions of its length, all strictly between the
  // ends. On [0, 2] they are 0.1, 0.6, 1, 1.5 and 1.9.
  if (support.tag == Support::Interval) {
    auto lo = eval_ball(support.lo, point, pool), hi = eval_ball(support.hi, point, pool);
    if (!lo || !hi) return std::nullopt;
    for (double f : {0.05, 0.3, 0.5, 0.75, 0.95}) out.push_back(lerp(lo->mid(), hi->mid(), f));
    return out;
  }
  // On a half-line the mass is located on the scale of log x. The positions are formed there and
  // exponentiated at the end, so they come out positive even when center − 2·half_width is
  // negative.
  const bool log_scale = support.tag == Support::Positive;
  PointIntegrand f = integrand(density, var, point, pool);
  MassLocation m = locate_mass(callable(f), log_scale);
  if (m.tag != MassLocation::Found) return std::nullopt;
  // The offsets are in units of the half width and ascend. check_cdf takes the first position as
  // the left-most one and integrates between neighbours, so the order matters.
  for (double t : {-2.0, -0.7, 0.0, 0.8, 2.5}) {
    BigFloat x(VERIFY_PREC);
    mpfr_mul_d(x.get(), m.half_width.get(), t, MPFR_RNDN);
    mpfr_add(x.get(), x.get(), m.center.get(), MPFR_RNDN);
    if (log_scale) mpfr_exp(x.get(), x.get(), MPFR_RNDN);
    out.push_back(std::move(x));
  }
  return out;
}

// A copy of the point with sym set to value. An existing entry is overwritten, not followed by a
// second one for the same symbol, and the caller's point stays as it was for the next sample.
AdmissiblePoint bound(const AdmissiblePoint& point, ExprId sym, BigFloat value) {
  AdmissiblePoint q = point;
  auto it = std::find_if(q.begin(), q.end(), [&](const auto& e) { return e.first == sym; });
  if (it != q.end()) it->second = std::move(value);
  else q.emplace_back(sym, std::move(value));
  return q;
}

// What a distribution-function check saw.
struct CdfTally {
  // evaluated counts the places where the closed form had a value: points in check_cdf, point and
  // level pairs in check_quantile. checks counts the comparisons that confirmed it.
  std::uint32_t evaluated = 0, checks = 0;
  std::string undecided;
  void note(std::string why) {
    // The first reason is kept and later ones are dropped, so the message from enough names the
    // earliest obstacle.
    if (undecided.empty()) undecided = std::move(why);
  }
};

// The verdict after the points: nothing evaluable, or too few checks.
ProbResult<void> enough(const CdfTally& t, std::size_t points) {
  // Separates a form that could not be evaluated anywhere from one that was evaluated but not
  // confirmed often enough.
  if (t.evaluated == 0) return std::unexpected(failure(ProbError::withheld(WithheldReason::NotEvaluable)));
  // Two confirmations are needed, or one when there is a single point. They are counted over all
  // points together, so one point may supply both.
  const std::size_t required = std::min<std::size_t>(points, 2);
  if (t.checks < required)
    return std::unexpected(failure(ProbError::withheld(
        WithheldReason::Undecided,
        fmt::format("{} of the {} confirmations needed were obtained; {}", t.checks, required,
                    t.undecided.empty() ? std::string("the defining integrals were not computed") : t.undecided))));
  return {};
}

// A closed-form value (ball) against an enclosure of what defines it: a
// difference that excludes 0 refutes the form, one within 1e-12 relative
// confirms it (true), anything else is undecided (false).
ProbResult<bool> against_enclosure(const ArbBall& closed, const ArbBall& enclosure, std::string_view label,
                                   CdfTally& t) {
  ArbBall diff = ArbBall::sub(closed, enclosure);
  // Both balls hold their exact values, so the difference of those values lies in diff. If 0 is
  // outside it, the two values cannot be equal, and this is a refutation, not a matter of
  // tolerance.
  if (!diff.contains_zero())
    return std::unexpected(failure(ProbError::withheld(
        WithheldReason::Disagrees, fmt::format("{}: closed form {} vs enclosure {} ± {}: their difference excludes 0",
                                               label, fixed17(closed.mid()), fixed17(enclosure.mid()),
                                               fixed17(enclosure.rad())))));
  BigFloat scale = enclosure.mag_upper(), gap = diff.mag_upper();
  // The scale is at least 1, so small values are held to an absolute bound: for an enclosure near
  // 0.3 the gap itself must be at most 1e-12. It also avoids dividing by a scale of 0.
  if (mpfr_cmp_ui(scale.get(), 1) < 0) mpfr_set_ui(scale.get(), 1, MPFR_RNDN);
  // Rounded up so that the gap is not understated just before it is compared with the limit.
  mpfr_div(gap.get(), gap.get(), scale.get(), MPFR_RNDU);
  if (mpfr_cmp_d(gap.get(), 1e-12) > 0) {
    t.note(fmt::format("{}: the enclosure is too wide to confirm the closed form", label));
    return false;
  }
  return true;
}

// An estimate (not an enclosure) can confirm a form, never refute it.
bool against_estimate(const BigFloat& closed, const BigFloat& estimate, std::string_view label, CdfTally& t) {
  // A mismatch is only noted, since the estimate carries no error bound and the fault may lie with
  // the quadrature. The return value is added to the count of checks as 0 or 1.
  if (check_relative(closed, estimate, label)) return true;
  t.note(fmt::format("{}: the 192-bit estimate {} (not an enclosure) differs from the closed form {}, and no ball "
                     "enclosure was found",
                     label, fixed17(estimate), fixed17(closed)));
  return false;
}

// F at the ball x: the closed form fz (in var) and its enclosure from the
// density, or none.
std::optional<std::pair<ArbBall, ArbBall>> both_at(const Distribution& d, ExprId fz, ExprId var, const ArbBall& x,
                                                   const AdmissiblePoint& point, ExprPool& pool) {
  BallEnv env(VERIFY_PREC);
  env.bind(pool.pi(), pi_ball(VERIFY_PREC));
  for (const auto& [sym, value] : point) env.bind(sym, from_float_exact(value));
  env.bind(var, x);
  auto F = env.eval(fz, pool);
  // A ball covering the whole line says nothing about F. Treating it as no value sends check_cdf
  // to its estimate route instead of a comparison that could not decide.
  if (!F || F->is_whole_line()) return std::nullopt;
  auto E = ball_cdf_at(d, var, x, point, pool);
  if (!E) return std::nullopt;
  return std::pair{offset_closed(std::move(*F)), std::move(*E)};
}

// Five positions on the law's standard variable: exact floats.
std::vector<double> standard_positions(const Support& support) {
  // Each list ascends and has five entries. check_cdf compares its number of results with this
  // length and takes the first entry as the left sample.
  if (support.tag == Support::Real) return {-2, -0.75, 0, 0.75, 2.5};
  if (support.tag == Support::Positive) return {0.125, 0.5, 1, 2, 4};
  // Multiples of 1/16, hence exact in binary, and strictly inside (0, 1), so no sample sits on an
  // end of the support.
  return {0.0625, 0.3125, 0.5, 0.75, 0.9375};
}

}  // namespace

// F(z) against ∫ density: its level at the left-most sample and its
// increments between consecutive samples, at each admissible point.
ProbResult<void> check_cdf(const Distribution& d, ExprId fz, ExprId z, ExprPool& pool) {
  // Two routes per point. The first compares balls at five standard positions and can confirm or
  // refute. If any of the five cannot be enclosed, the second compares midpoints with numerical
  // quadrature and can only confirm. A point that gives neither is passed over, and enough decides
  // on the totals.
  ExprId raw = dists::pdf(d, z, pool);
  ExprId density = max_min_to_piecewise(raw, pool);
  Support support = dists::support(d, pool);
  auto points = admissible_points(fz, raw, z, d, nullptr, {}, pool);
  if (points.empty()) return std::unexpected(failure(ProbError::withheld(WithheldReason::NoAdmissiblePoint)));
  CdfTally t;
  for (const AdmissiblePoint& point : points) {
    if (auto st = budget::check(); !st) return std::unexpected(st.error());
    std::vector<ArbBall> closed, enclosed;
    for (double zs : standard_positions(support)) {
      auto xb = ball_x_of_standard(d, z, BigFloat::from_double(zs, VERIFY_PREC), point, pool);
      auto both = xb ? both_at(d, fz, z, *xb, point, pool) : std::nullopt;
      // One failure ends the row. The balls gathered so far are not compared; a non-empty closed
      // only records that the form had a value at this point.
      if (!both) break;
      closed.push_back(std::move(both->first));
      enclosed.push_back(std::move(both->second));
    }
    if (enclosed.size() == standard_positions(support).size()) {
      // The level is needed beside the increments: a form wrong by an added constant has the right
      // increments and shows its error only here. A complete row gives up to five confirmations,
      // one level and four increments.
      auto ok = against_enclosure(closed.front(), enclosed.front(), "CDF level at the left sample", t);
      if (!ok) return std::unexpected(ok.error());
      t.checks += *ok;
      for (std::size_t i = 0; i + 1 < closed.size(); ++i) {
        ok = against_enclosure(ArbBall::sub(closed[i + 1], closed[i]), ArbBall::sub(enclosed[i + 1], enclosed[i]),
                               "CDF increment", t);
        if (!ok) return std::unexpected(ok.error());
        t.checks += *ok;
      }
      ++t.evaluated;
      continue;
    }
    // Counts the point when the first route already got a value from the form; the matching line
    // further down counts it only if closed is empty, so no point is counted twice.
    if (!closed.empty()) ++t.evaluated;
    auto pos = sample_positions(density, z, support, point, pool);
    if (!pos) continue;
    std::vector<ArbBall> level;
    for (const BigFloat& x : *pos) {
      auto b = eval_ball(fz, bound(point, z, x), pool);
      if (!b) break;
      level.push_back(offset_closed(std::move(*b)));
    }
    // A partial row is not used: the loop below reads level[i + 1] for every neighbouring pair in
    // pos.
    if (level.size() != pos->size()) continue;
    if (closed.empty()) ++t.evaluated;
    QuadOutcome left = cdf_quadrature(density, z, support, pos->front(), point, pool);
    // Stopped carries an error of its own and ends the whole check. A quadrature that merely fails
    // to converge costs only this point.
    if (left.tag == QuadOutcome::Stopped) return std::unexpected(*left.stop);
    if (left.tag != QuadOutcome::Converged) {
      t.note("the CDF level was neither enclosed nor estimated");
      continue;
    }
    t.checks += against_estimate(level.front().mid(), left.value, "CDF level at the left sample", t);
    PointIntegrand f = integrand(density, z, point, pool);
    QuadIntegrand g = callable(f);
    for (std::size_t i = 0; i + 1 < pos->size(); ++i) {
      QuadOutcome inc = de_integrate(g, QuadRange::finite((*pos)[i], (*pos)[i + 1]));
      if (inc.tag == QuadOutcome::Stopped) return std::unexpected(*inc.stop);
      // An increment without an estimate is skipped, and the remaining ones can still add
      // confirmations.
      if (inc.tag != QuadOutcome::Converged) continue;
      BigFloat step(VERIFY_PREC);
      mpfr_sub(step.get(), level[i + 1].mid().get(), level[i].mid().get(), MPFR_RNDN);
      t.checks += against_estimate(step, inc.value, "CDF increment", t);
    }
  }
  return enough(t, points.size());
}

// Q(u) pushed back through the density at two levels per point.
ProbResult<void> check_quantile(const Distribution& d, ExprId qu, ExprId u, ExprPool& pool) {
  // x must differ from the symbols in qu and from u, because the density in x is integrated at
  // points where u is bound as well.
  ExprId x = dists::fresh_var({qu, u}, pool);
  ExprId raw = dists::pdf(d, x, pool);
  ExprId density = max_min_to_piecewise(raw, pool);
  Support support = dists::support(d, pool);
  auto points = admissible_points(qu, raw, x, d, nullptr, {}, pool);
  if (points.empty()) return std::unexpected(failure(ProbError::withheld(WithheldReason::NoAdmissiblePoint)));
  // The levels stay below 1, so the exponential form's log(1 − u) is not read at 0.
  constexpr std::array<double, 4> kLevels{0.25, 0.5, 0.75, 0.9};
  CdfTally t;
  for (std::size_t i = 0; i < points.size(); ++i)
    for (std::size_t j = i % 2; j < kLevels.size(); j += 2) {
      if (auto st = budget::check(); !st) return std::unexpected(st.error());
      BigFloat level = BigFloat::from_double(kLevels[j], VERIFY_PREC);
      AdmissiblePoint q = bound(points[i], u, level);
      auto raw_q = eval_ball(qu, q, pool);
      if (!raw_q) continue;
      ++t.evaluated;
      auto b = std::optional<ArbBall>(offset_closed(std::move(*raw_q)));
      BigFloat at = b->mid();
      // F(Q(ℓ)) enclosed from the density, for Q(ℓ) in its ball.
      if (auto F = ball_cdf_at(d, x, *b, q, pool)) {
        // The roles differ from check_cdf: the first ball comes from the density and the second is
        // the level itself as a ball. The levels are below 1, so the limit is 1e-12 absolute, and
        // F must be that narrow to confirm.
        auto ok = against_enclosure(*F, ArbBall::from_float(level, VERIFY_PREC), "quantile round-trip F(Q(p)) = p", t);
        if (!ok) return std::unexpected(ok.error());
        t.checks += *ok;
        continue;
      }
      // The fallback integrates up to the midpoint of Q's ball only, so its result is an estimate
      // and goes to against_estimate.
      QuadOutcome mass = cdf_quadrature(density, x, support, at, q, pool);
      if (mass.tag == QuadOutcome::Stopped) return std::unexpected(*mass.stop);
      if (mass.tag != QuadOutcome::Converged) {
        t.note("the round trip was neither enclosed nor estimated");
        continue;
      }
      t.checks += against_estimate(mass.value, level, "quantile round-trip F(Q(p)) = p", t);
    }
  return enough(t, points.size());
}

ProbResult<Derivation> cdf(const Distribution& d, ExprId x, ExprPool& pool) {
  prob::set_side_conditions({});
  // Tried first so that a law without a closed form reports that reason before any work on x. The
  // expression itself is dropped; the published one is built from the fresh variable z below.
  if (auto table = moments::cdf_table(d, x, pool); !table) return std::unexpected(failure(table.error()));
  // F(+∞) = 1 and F(−∞) = 0; every other argument is a finite real number
  // (F at sqrt(−1) would be a complex "probability", at ∞ − 1 no number).
  const ExprId xs = simplified(x, pool);
  const ExprId inf = pool.pos_infinity();
  // The ends are matched by id against the simplified x, and before the finiteness test that
  // follows, which is meant for the remaining arguments.
  for (auto [end, level] : {std::pair{inf, 1}, std::pair{simplified(pool.mul({pool.integer(-1), inf}), pool), 0}})
    if (xs == end) {
      ExprId value = pool.integer(level);
      return Derivation{{RewriteStep{"prob_cdf_at_an_end_of_the_line", x, value, {}}}, value};
    }
  if (auto ok = dists::check_finite_real(x, "x", pool); !ok) return std::unexpected(failure(ok.error()));
  const Support support = dists::support(d, pool);
  bool placed = true;
  ExprId lo{};
  // Where x lies against each end; a law without an upper end is below it.
  prob::Placement below, above{BallSign::Negative};
  if (support.tag == Support::Positive || support.tag == Support::Interval) {
    // below is the sign of x − lo and above the sign of x − hi. For Uniform on [0, 2], x = 1 gives
    // +1 and −1 (inside), while x = 3 gives +3 and +1, so the answer is 1.
    lo = support.tag == Support::Positive ? pool.integer(0) : support.lo;
    const bool interval = support.tag == Support::Interval;
    below = prob::place(prob::sub(x, lo, pool), pool);
    if (interval) above = prob::place(prob::sub(x, support.hi, pool), pool);
    std::optional<std::int32_t> outside;
    // A continuous law has no atom at the lower end: F(lo) = 0. The log-normal
    // formula reads log 0 there and must not be substituted.
    if (below.non_positive()) outside = 0;
    else if (above.non_negative()) outside = 1;
    if (outside) {
      ExprId value = pool.integer(*outside);
      const char* rule = below.sign == BallSign::Zero ? "prob_cdf_at_lower_end_of_support" : "prob_cdf_outside_support";
      return Derivation{{RewriteStep{rule, x, value, {}}}, value};
    }
    // False when either side was left open. The formula is still published then, but with the open
    // inequalities attached as side conditions.
    placed = below.sign == BallSign::Positive && above.sign == BallSign::Negative;
  }
  ExprId z = moments::fresh_var_for(d.params, x, pool);
  // The form is checked as a function of z, and x is substituted only afterwards. The check can
  // therefore sample the whole support even when x is a single number.
  auto fz_table = moments::cdf_table(d, z, pool);
  if (!fz_table) return std::unexpected(failure(fz_table.error()));
  ExprId fz = simplified(*fz_table, pool);
  if (auto ok = check_cdf(d, fz, z, pool); !ok) return std::unexpected(ok.error());
  ExprId fx = simplified(pool.subs(fz, {{z, x}}), pool);
  std::vector<RewriteStep> steps;
  if (!placed) {
    RewriteStep inside{"prob_cdf_argument_inside_support", x, fx, {}};
    // Only the side left undecided is a hypothesis: a decided one would
    // read as a constant predicate such as "1 > 0".
    if (below.sign != BallSign::Positive)
      inside.side_conditions.push_back(SideCondition::positive(simplified(prob::sub(x, lo, pool), pool)));
    if (above.sign != BallSign::Negative)
      inside.side_conditions.push_back(SideCondition::positive(simplified(prob::sub(support.hi, x, pool), pool)));
    steps.push_back(std::move(inside));
  }
  steps.push_back(RewriteStep{"prob_cdf", x, fx, {}});
  steps.push_back(verified_step(fx, d, pool));
  return published(std::move(steps), fx);
}

ProbResult<Derivation> quantile(const Distribution& d, ExprId p, ExprPool& pool) {
  prob::set_side_conditions({});
  if (auto ok = dists::check_probability(p, "p", pool); !ok) return std::unexpected(failure(ok.error()));
  auto qp = moments::quantile_table(d, p, pool);
  if (!qp) return std::unexpected(failure(qp.error()));
  // Q(1) of the exponential law is the end of its support, +∞; the table's
  // −log(1 − p)/λ would read log 0 there.
  const bool at_top = d.kind == DistKind::Exponential && p == pool.integer(1);
  ExprId value = at_top ? pool.pos_infinity() : simplified(*qp, pool);
  ExprId u = moments::fresh_var_for(d.params, p, pool);
  // The table is built again in u because p may be a constant, while check_quantile needs a
  // variable it can set to its levels. The check also runs when the answer is the infinite end of
  // the support.
  ExprId qu = simplified(*moments::quantile_table(d, u, pool), pool);
  if (auto ok = check_quantile(d, qu, u, pool); !ok) return std::unexpected(ok.error());
  std::vector<RewriteStep> steps;
  if (prob::decide_sign(p, pool) == BallSign::Undecided)
    steps.push_back(RewriteStep{"prob_quantile_argument_is_a_probability", p, value,
                                {SideCondition::positive(p),
                                 SideCondition::positive(simplified(prob::sub(pool.integer(1), p, pool), pool))}});
  steps.push_back(RewriteStep{"prob_quantile", p, value, {}});
  steps.push_back(verified_step(value, d, pool));
  return published(std::move(steps), value);
}

}  // namespace vantorel::verify
