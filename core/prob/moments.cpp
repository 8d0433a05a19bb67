// The moment tables and the verified entry points.
#include "core/prob/moments.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"
#include "core/prob/verify.hpp"
#include "core/simplify/assumptions.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::moments {
namespace {

// Builds mean, raw moments, variance and standardised moments from closed-form tables and hands a
// result out after a numeric check has agreed with it. An entry point clears the thread's side
// conditions, turns a table entry into a simplified closed form, picks a fresh variable z, and
// passes the form with a moment integrand over the density to `verified`, which publishes
// conditions on success. Standardised moments take a longer path: the raw and mean tables are
// combined into central moments first, then divided by a power of the variance. The tables return
// unsimplified nodes, so simplification belongs to the callers.
ExprId exp_of(ExprId a, ExprPool& pool) { return pool.func(fn::exp, {a}); }
ExprId ratio(ExprId a, ExprId b, ExprPool& pool) { return prob::div(a, b, pool); }
ExprId big(BigInt v, ExprPool& pool) { return pool.integer_big(std::move(v)); }
ExprId simplified(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

// Laws whose moments are polynomials in their parameters: their closed
// forms are expanded, so that the normal recurrence reads as a polynomial and
// central moments that vanish (the normal law's odd ones) fold to 0.
bool polynomial_law(const Distribution& d) {
  return d.kind == DistKind::Normal || d.kind == DistKind::Bernoulli || d.kind == DistKind::Binomial ||
         d.kind == DistKind::Poisson;
}

ExprId closed_form(ExprId e, const Distribution& d, ExprPool& pool) {
  return polynomial_law(d) ? rules::simplify_expanded(e, pool).value : simplified(e, pool);
}

// Mul[Add[a, 0], Add[a, 1], …, Add[a, n − 1]]; one factor stands alone, since
// the simplifier leaves a one-child product in place (Beta's first moment
// would read 3/2 · (4)⁻¹).
ExprId rising(ExprId a, std::uint32_t n, ExprPool& pool) {
  // Needs n ≥ 1, since n = 0 would build a product without factors; raw_moment_table answers order
  // 0 before it gets here.
  IdList f;
  for (std::uint32_t i = 0; i < n; ++i) f.push_back(pool.add({a, pool.integer(static_cast<std::int32_t>(i))}));
  if (f.size() == 1) return f.front();
  return pool.mul(std::move(f));
}

// Σ c_i · x^i over the non-zero integer coefficients; the integer 0 when none.
ExprId poly_sum(const std::vector<BigInt>& coeffs, ExprId x, ExprPool& pool) {
  IdList terms;
  for (std::size_t i = 0; i < coeffs.size(); ++i)
    if (!coeffs[i].is_zero())
      terms.push_back(pool.mul({big(coeffs[i], pool), pool.pow(x, pool.integer(static_cast<std::int32_t>(i)))}));
  if (terms.empty()) return pool.integer(0);
  return pool.add(std::move(terms));
}

// The verified protocol shared by the entry points: check the closed form
// against ∫ integrand, then publish the side conditions of the two steps.
ProbResult<Derivation> verified(const Distribution& d, const char* step, ExprId closed, ExprId compared,
                                ExprId integrand, ExprId z, ExprPool& pool, std::vector<SideCondition> assumed = {}) {
  // `compared` is what the integral has to equal, while `closed` is what the caller receives; they
  // differ when a shift was added to the result.
  auto ev = verify::verify_expectation(compared, integrand, z, d, {}, pool);
  // Leaving here skips the publishing below, so the list emptied by the entry point stays empty on
  // a refusal.
  if (!ev) return std::unexpected(ev.error());
  // The assumptions ride on the first step, and dedup_conditions collects them from the steps for
  // the published list.
  Derivation out{{RewriteStep{step, z, closed, std::move(assumed)}, verify::verified_step(closed, d, pool)}, closed};
  prob::set_side_conditions(prob::dedup_conditions(out.steps));
  return out;
}

}  // namespace

// a(a − 1)…(a − n + 1), for example 5·4·3 = 60 for a = 5, n = 3; n = 0 gives the empty product 1.
BigInt falling_factorial(std::uint32_t a, std::uint32_t n) {
  BigInt r(1);
  // With a < n the product contains the factor 0. Returning early also keeps the unsigned a − i
  // below from wrapping.
  if (a < n) return BigInt(0);
  for (std::uint32_t i = 0; i < n; ++i) mpz_mul_ui(r.get(), r.get(), a - i);
  return r;
}

// The number of ways to split m items into k non-empty groups, built row by row from S(i, j) =
// j·S(i − 1, j) + S(i − 1, j − 1). For m = 4, k = 2 the entry at j = 2 runs 0, 1, 3, 7 over i = 1
// to 4.
BigInt stirling2(std::uint32_t m, std::uint32_t k) {
  if (k == 0 || k > m) return BigInt(0);
  std::vector<BigInt> row(k + 1);
  mpz_set_ui(row[0].get(), 1);
  for (std::uint32_t i = 1; i <= m; ++i) {
    // A separate row is needed because entry j reads the previous row at j − 1, which an ascending
    // in-place update would already have overwritten. Entry 0 stays 0, as S(i, 0) = 0 for i ≥ 1.
    std::vector<BigInt> next(k + 1);
    for (std::uint32_t j = 1; j <= k; ++j) {
      mpz_mul_ui(next[j].get(), row[j].get(), j);
      mpz_add(next[j].get(), next[j].get(), row[j - 1].get());
    }
    row = std::move(next);
  }
  return row[k];
}

// The result serves as the integration variable, so it must differ from the symbols in the law's
// parameters; otherwise the integral would capture a parameter.
ExprId fresh_var_for(const IdList& params, std::optional<ExprId> extra, ExprPool& pool) {
  IdList avoid = params;
  if (extra) avoid.push_back(*extra);
  return dists::fresh_var(avoid, pool);
}

// The formulas fix how parameters are read: the exponential takes a rate (mean 1/p[0]), the gamma
// a shape and a scale, the binomial a trial count and then a probability. The other tables and the
// density must follow the same reading, or verification refuses the result.
ExprId mean_table(const Distribution& d, ExprPool& pool) {
  const IdList& p = d.params;
  switch (d.kind) {
    case DistKind::Normal:
    case DistKind::Bernoulli:
    case DistKind::Poisson: return p[0];
    case DistKind::LogNormal:
      return exp_of(pool.add({p[0], ratio(pool.pow(p[1], pool.integer(2)), pool.integer(2), pool)}), pool);
    case DistKind::Uniform: return ratio(pool.add({p[0], p[1]}), pool.integer(2), pool);
    case DistKind::Exponential: return pool.pow(p[0], pool.integer(-1));
    case DistKind::Gamma: return pool.mul({p[0], p[1]});
    case DistKind::Beta: return ratio(p[0], pool.add({p[0], p[1]}), pool);
    case DistKind::Binomial: break;
  }
  return pool.mul({p[0], p[1]});
}

// Uses a direct formula per law instead of E[X²] − E[X]². Uniform on [0, 6] gives 36/12 = 3;
// Beta(2, 3) gives 6/(25·6) = 1/25.
ExprId variance_table(const Distribution& d, ExprPool& pool) {
  const IdList& p = d.params;
  ExprId one = pool.integer(1), two = pool.integer(2);
  switch (d.kind) {
    case DistKind::Normal: return pool.pow(p[1], two);
    case DistKind::LogNormal: {
      ExprId s2 = pool.pow(p[1], two);
      return pool.mul({prob::sub(exp_of(s2, pool), one, pool), exp_of(pool.add({pool.mul({two, p[0]}), s2}), pool)});
    }
    case DistKind::Uniform: return ratio(pool.pow(prob::sub(p[1], p[0], pool), two), pool.integer(12), pool);
    case DistKind::Exponential: return pool.pow(p[0], pool.integer(-2));
    case DistKind::Gamma: return pool.mul({p[0], pool.pow(p[1], two)});
    case DistKind::Beta: {
      ExprId s = pool.add({p[0], p[1]});
      return ratio(pool.mul({p[0], p[1]}), pool.mul({pool.pow(s, two), pool.add({s, one})}), pool);
    }
    case DistKind::Bernoulli: return pool.mul({p[0], prob::sub(one, p[0], pool)});
    case DistKind::Binomial: return pool.mul({p[0], p[1], prob::sub(one, p[1], pool)});
    case DistKind::Poisson: break;
  }
  return p[0];
}

// Sets no upper limit on n itself; raw_moment and central_moment_expansion refuse orders past
// MAX_MOMENT_ORDER before calling it.
ExprId raw_moment_table(const Distribution& d, std::uint32_t n, ExprPool& pool) {
  // The cases below rely on n ≥ 1: Bernoulli's answer p would be wrong for order 0, and the Beta
  // products would be empty.
  if (n == 0) return pool.integer(1);
  const IdList& p = d.params;
  auto in = [&](std::uint32_t v) { return pool.integer(static_cast<std::int32_t>(v)); };
  switch (d.kind) {
    case DistKind::Normal: {
      // Seeds for the recurrence m_i = μ·m_(i−1) + (i − 1)·σ²·m_(i−2), so n = 1 is answered
      // without entering the loop. Order 3 gives μ(μ² + σ²) + 2σ²μ = μ³ + 3μσ².
      std::vector<ExprId> m{pool.integer(1), p[0]};
      ExprId s2 = pool.pow(p[1], in(2));
      for (std::uint32_t i = 2; i <= n; ++i)
        m.push_back(pool.add({pool.mul({p[0], m[i - 1]}), pool.mul({in(i - 1), s2, m[i - 2]})}));
      return m[n];
    }
    case DistKind::LogNormal:
      // exp(nμ + n²σ²/2); n is widened to 64 bits before squaring. For n = 3 the coefficient of σ²
      // is 9/2.
      return exp_of(pool.add({pool.mul({in(n), p[0]}),
                              pool.mul({pool.rational_i64_i32(std::int64_t{n} * n, 2), pool.pow(p[1], in(2))})}),
                    pool);
    case DistKind::Uniform:
      // (b^(n+1) − a^(n+1)) / ((n + 1)(b − a)); on [0, 3] with n = 2 this is 27/9 = 3.
      return ratio(prob::sub(pool.pow(p[1], in(n + 1)), pool.pow(p[0], in(n + 1)), pool),
                   pool.mul({in(n + 1), prob::sub(p[1], p[0], pool)}), pool);
    case DistKind::Exponential: {
      BigInt f(1);
      mpz_fac_ui(f.get(), n);
      return ratio(big(std::move(f), pool), pool.pow(p[0], in(n)), pool);
    }
    case DistKind::Gamma: {
      // scale^n · k(k + 1)…(k + n − 1); shape 2, scale 3 and n = 2 give 9·2·3 = 54.
      IdList f{pool.pow(p[1], in(n))};
      for (std::uint32_t i = 0; i < n; ++i) f.push_back(pool.add({p[0], in(i)}));
      return pool.mul(std::move(f));
    }
    // Ratio of two rising products; Beta(1, 3) with n = 2 gives (1·2)/(4·5) = 1/10.
    case DistKind::Beta: return ratio(rising(p[0], n, pool), rising(pool.add({p[0], p[1]}), n, pool), pool);
    // X takes the values 0 and 1, so X^n = X for n ≥ 1.
    case DistKind::Bernoulli: return p[0];
    case DistKind::Binomial: {
      // The falling factorials need the trial count as a number, not as an expression. The
      // coefficient of p^i is S(n, i)·N(N − 1)…(N − i + 1), which vanishes for i > N: with N = 2
      // and n = 3 the result is 2p + 6p².
      std::uint32_t trials = dists::binomial_trials(d, pool);
      std::vector<BigInt> c(n + 1);
      for (std::uint32_t i = 0; i <= n; ++i) {
        BigInt s = stirling2(n, i), f = falling_factorial(trials, i);
        mpz_mul(c[i].get(), s.get(), f.get());
      }
      return poly_sum(c, p[1], pool);
    }
    case DistKind::Poisson: break;
  }
  // Poisson: the coefficients are the Stirling numbers alone, so n = 3 gives λ + 3λ² + λ³.
  std::vector<BigInt> c(n + 1);
  for (std::uint32_t j = 0; j <= n; ++j) c[j] = stirling2(n, j);
  return poly_sum(c, p[0], pool);
}

// Expands E[(X − m)^r] as Σ C(r, j)·(−1)^(r−j)·E[X^j]·m^(r−j). For r = 3 the signs run −1, +3, −3,
// +1 from j = 0 upwards.
std::expected<ExprId, ProbError> central_moment_expansion(const Distribution& d, std::uint32_t r, ExprPool& pool) {
  ExprId m = mean_table(d, pool);
  IdList terms;
  for (std::uint32_t j = 0; j <= r; ++j) {
    BigInt c;
    mpz_bin_uiui(c.get(), r, j);
    if ((r - j) % 2 == 1) mpz_neg(c.get(), c.get());
    // Tested before raw_moment_table is called for this j, so an r above the limit is refused once
    // j reaches MAX_MOMENT_ORDER + 1.
    if (j > MAX_MOMENT_ORDER)
      return std::unexpected(ProbError::unsupported(
          fmt::format("moment order {} exceeds MAX_MOMENT_ORDER = {}", j, MAX_MOMENT_ORDER)));
    terms.push_back(pool.mul({big(std::move(c), pool), raw_moment_table(d, j, pool),
                              pool.pow(m, pool.integer(static_cast<std::int32_t>(r - j)))}));
  }
  return pool.add(std::move(terms));
}

ProbResult<Derivation> mean(const Distribution& d, ExprPool& pool) {
  prob::set_side_conditions({});
  ExprId closed = simplified(mean_table(d, pool), pool);
  ExprId z = fresh_var_for(d.params, std::nullopt, pool);
  return verified(d, "prob_mean", closed, closed, pool.mul({z, dists::pdf(d, z, pool)}), z, pool);
}

ProbResult<Derivation> raw_moment(const Distribution& d, std::uint32_t n, ExprPool& pool) {
  prob::set_side_conditions({});
  if (n > MAX_MOMENT_ORDER)
    return std::unexpected(ProbError::unsupported(fmt::format(
        "moment order {} exceeds MAX_MOMENT_ORDER = {}; past that the verifying quadrature can no longer "
        "distinguish the right value from a wrong one, and an unfailable check is not a check",
        n, MAX_MOMENT_ORDER)));
  ExprId closed = closed_form(raw_moment_table(d, n, pool), d, pool);
  ExprId z = fresh_var_for(d.params, std::nullopt, pool);
  // For n = 0 the integrand is the density times z⁰, so the check compares 1 with the law's total
  // mass.
  ExprId integrand = pool.mul({pool.pow(z, pool.integer(static_cast<std::int32_t>(n))), dists::pdf(d, z, pool)});
  return verified(d, "prob_raw_moment", closed, closed, integrand, z, pool);
}

ProbResult<Derivation> variance(const Distribution& d, ExprPool& pool) {
  prob::set_side_conditions({});
  ExprId closed = closed_form(variance_table(d, pool), d, pool);
  // The integrand is centred on the tabulated mean, so the check covers that entry too: a centre
  // off by δ would raise the integral by δ².
  ExprId m = simplified(mean_table(d, pool), pool);
  ExprId z = fresh_var_for(d.params, std::nullopt, pool);
  ExprId integrand = pool.mul({pool.pow(prob::sub(z, m, pool), pool.integer(2)), dists::pdf(d, z, pool)});
  return verified(d, "prob_variance", closed, closed, integrand, z, pool);
}

ProbResult<Derivation> standardized_moment(const Distribution& d, std::uint32_t r, std::int32_t shift,
                                           const char* step_name, ExprPool& pool) {
  prob::set_side_conditions({});
  auto cr = central_moment_expansion(d, r, pool);
  if (!cr) return std::unexpected(cr.error());
  auto c2 = central_moment_expansion(d, 2, pool);
  if (!c2) return std::unexpected(c2.error());
  // Expansion lets the central terms cancel. For the normal law and r = 3, (μ³ + 3μσ²) − 3μ(μ² +
  // σ²) + 3μ³ − μ³ folds to 0.
  if (polynomial_law(d)) {
    *cr = closed_form(*cr, d, pool);
    *c2 = closed_form(*c2, d, pool);
  }
  // Standardising divides by the variance: a point mass (Bernoulli(0)) has
  // none to divide by, and a variance whose sign the law's constraints leave
  // open (p − p² for p in [0, 1]) is assumed positive. Only the laws on a
  // finite support include point masses; every other law's variance is
  // positive wherever its constraints hold.
  std::vector<SideCondition> assumed;
  if (dists::support(d, pool).tag == Support::IntegersUpTo) {
    ExprId v = simplified(variance_table(d, pool), pool);
    // Must be in force when `place` runs, because an undecided sign falls back on this thread's
    // assumptions; the law's own constraints can then settle it.
    assumptions::AssumptionScope laws(dists::constraints(d, pool), pool);
    prob::Placement placed = prob::place(v, pool);
    if (placed.sign == BallSign::Zero)
      return std::unexpected(ProbError::does_not_exist(
          "the variance is 0 (the law is a point mass), so X has no standardised moment: (X − E[X])/σ divides by σ = 0"));
    if (placed.sign == BallSign::Undecided) assumed.push_back(SideCondition::positive(v));
  }
  ExprId s = pool.integer(shift);
  // The exponent r/2 is kept as an exact rational, 3/2 for skewness. For the exponential law that
  // makes (2/λ³)/(1/λ²)^(3/2) = 2.
  ExprId g = simplified(
      pool.add({ratio(*cr, pool.pow(*c2, pool.rational(static_cast<std::int32_t>(r), 2)), pool), s}), pool);
  // The integral yields the standardised moment without the shift, so the shift is taken off again
  // for the check. A normal law's excess kurtosis is g = 0, and the value compared is 3.
  ExprId compared = simplified(prob::sub(g, s, pool), pool);
  ExprId m = simplified(mean_table(d, pool), pool);
  ExprId z = fresh_var_for({g, m}, std::nullopt, pool);
  ExprId standardized = ratio(prob::sub(z, m, pool), pool.pow(*c2, pool.rational(1, 2)), pool);
  ExprId integrand = pool.mul({pool.pow(standardized, pool.integer(static_cast<std::int32_t>(r))), dists::pdf(d, z, pool)});
  // The shifted g is what the derivation reports, together with any positivity assumption on the
  // variance made above.
  return verified(d, step_name, g, compared, integrand, z, pool, std::move(assumed));
}

}  // namespace vantorel::moments
