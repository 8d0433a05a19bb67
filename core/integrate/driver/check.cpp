#include "core/integrate/driver/check.hpp"

#include <gmp.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <optional>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/eval/ball_compare.hpp"
#include "core/eval/eval.hpp"
#include "core/jit/interp.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/assumptions.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::engine {

namespace {

// The simplified derivative of F, or none when F cannot be differentiated.
std::optional<ExprId> simplified_derivative(ExprId F, ExprId x, ExprPool& pool) {
  auto d = diff::diff(F, x, pool);
  if (!d) return std::nullopt;
  return rules::simplify(d->value, pool).value;
}

// Nothing to compare at x: f has no finite value there, or F′ is infinite
// where f, rounded, is merely huge (a pole that a parameter value puts on a
// probe point, x = a in 1/(x² − (a + b)·x + a·b)).
bool no_comparison(double a, double b) { return !std::isfinite(b) || (!std::isfinite(a) && std::fabs(b) > 1e10); }

// Whether a stop is due: the points of the checks below are seconds of
// ball arithmetic in all when the derivative holds many root sums.
bool stopped() { return budget::is_cancelled() || !budget::check(); }

bool agree(double a, double b) { return std::fabs(a - b) <= 1e-7 * (1.0 + std::max(std::fabs(a), std::fabs(b))); }

std::optional<double> eval_at(ExprId e, const jit::Bindings& env, const ExprPool& pool) {
  jit::Memo memo;
  return jit::eval_f64_node(e, env, pool, memo);
}

Verdict numeric_verdict(ExprId D, ExprId f, ExprId x, const Environment& env, const ExprPool& pool) {
  auto [ok, count] = numeric_agreement(D, f, x, env, pool);
  return ok && count >= 2 ? Verdict::Numeric : Verdict::Failed;
}

}  // namespace

bool check_antiderivative_exact(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  auto D = simplified_derivative(F, x, pool);
  if (!D) return false;
  const ExprId r = rules::simplify(pool.add({*D, pool.mul({pool.integer(-1), f})}), pool).value;
  const auto* z = pool.node(r).get_if<node::Integer>();
  return z && z->value.is_zero();
}

namespace {

// The exact point of a double-valued assignment.
ball::ExactPoint exact_point(const Environment& env) {
  ball::ExactPoint at;
  for (const auto& [symbol, value] : env) at.emplace(symbol, ball::exact_rational(value));
  return at;
}

bool has_root_sum(ExprId e, const ExprPool& pool) {
  return kernel::any_arith_node(pool, e, [](ExprId, const ExprData& n) { return n.kind() == ExprKind::RootSum; });
}

// D and f at one point, decided in balls. Root sums have no ball value
// (their roots are complex): where one stands in the way, the point is
// compared in double precision as a sample.
ball::Agreement point_agreement(ExprId D, ExprId f, const ball::ExactPoint& exact, const jit::Bindings& at,
                                bool root_sums, const ExprPool& pool) {
  const ball::Agreement outcome = ball::compare_at(D, f, exact, pool).outcome;
  if (outcome != ball::Agreement::NoValue || !root_sums) return outcome;
  const std::optional<double> a = eval_at(D, at, pool), b = eval_at(f, at, pool);
  if (!a || !b || no_comparison(*a, *b)) return ball::Agreement::NoValue;
  return std::isfinite(*a) && agree(*a, *b) ? ball::Agreement::Agree : ball::Agreement::Disagree;
}

}  // namespace

std::pair<bool, unsigned> numeric_agreement(ExprId D, ExprId f, ExprId x, const Environment& env,
                                            const ExprPool& pool) {
  // Decided in balls at the exact probe points: a disagreement is proved,
  // an agreement is far tighter than any double tolerance.
  unsigned count = 0;
  ball::ExactPoint exact = exact_point(env);
  jit::Bindings at(env.begin(), env.end());
  const bool root_sums = has_root_sum(D, pool) || has_root_sum(f, pool);
  for (double t : kProbePoints) {
    if (root_sums && count >= 4) break;  // see assess_antiderivative
    // A point of a long root sum costs a tenth of a second: after a stop
    // the count stays short of a verdict, and the caller's budget gate
    // ends the call.
    if (stopped()) return {true, 0};
    exact.insert_or_assign(x, ball::exact_rational(t));
    at[x] = t;
    switch (point_agreement(D, f, exact, at, root_sums, pool)) {
      case ball::Agreement::Disagree: return {false, count};
      case ball::Agreement::Agree: ++count; break;
      case ball::Agreement::Undecided:
      case ball::Agreement::NoValue: break;
    }
  }
  return {true, count};
}

namespace {

// verify_antiderivative once the exact test has failed.
Verdict verify_numerically(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  auto D = simplified_derivative(F, x, pool);
  if (!D) return Verdict::Failed;
  return numeric_verdict(*D, f, x, {}, pool);
}

}  // namespace

Verdict verify_antiderivative(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  if (check_antiderivative_exact(F, f, x, pool)) return Verdict::Exact;
  return verify_numerically(F, f, x, pool);
}

void collect_check_parameters(ExprId e, ExprId x, const ExprPool& pool, IdList& list) {
  // In order of first appearance, each shared node once.
  kernel::walk_dag(pool, e, [&](ExprId id, const ExprData& n, auto enter) {
    if (const auto* s = n.get_if<node::Symbol>()) {
      const bool excluded = id == x || s->name == "∞" || pool.is_pi(id) || pool.is_imaginary_unit(id);
      if (!excluded && std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
      return false;
    }
    kernel::enter_arith_children_in_order(n, enter);
    return false;
  });
}

std::vector<std::vector<double>> parameter_sample_values(const IdList& params, const ExprPool& pool) {
  std::vector<std::vector<double>> out;
  for (ExprId p : params) {
    // A sign the caller's assumptions give (a > 0 under a context) is the
    // one sampled: the answer was built for it.
    using assumptions::SignClass;
    if (const SignClass s = assumptions::known_sign(p, pool); s == SignClass::Positive || s == SignClass::Negative) {
      const double k = s == SignClass::Positive ? 1.0 : -1.0;
      out.push_back({0.6131 * k, 1.3719 * k, 2.8123 * k});
      continue;
    }
    switch (pool.node(p).as<node::Symbol>().domain) {
      case Domain::Integer: out.push_back({-2.0, 1.0, 3.0}); break;
      case Domain::Positive:
      case Domain::NonNegative: out.push_back({0.6131, 1.3719, 2.8123}); break;
      default: out.push_back({-1.7231, 0.6131, 2.8123}); break;
    }
  }
  return out;
}

Verdict check_antiderivative(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  if (check_antiderivative_exact(F, f, x, pool)) return Verdict::Exact;
  IdList params;
  collect_check_parameters(F, x, pool, params);
  collect_check_parameters(f, x, pool, params);
  if (params.empty()) return verify_numerically(F, f, x, pool);
  if (params.size() > 2) return Verdict::Failed;
  auto D = simplified_derivative(F, x, pool);
  if (!D) return Verdict::Failed;
  // A parameter value where a denominator of F vanishes (a = b in
  // log((x − a)/(x − b))/(a − b)) is no test of it: every answer states
  // those denominators ≠ 0. The others must all agree, and one at least.
  IdList denominators;
  for (const SideCondition& c : parameter_nonzero_conditions(F, x, pool))
    if (c.kind == SideCondition::NonZero) denominators.push_back(c.expr);
  const auto values = parameter_sample_values(params, pool);
  const std::size_t combinations = params.size() == 1 ? 3 : 9;
  std::size_t tested = 0;
  for (std::size_t j = 0; j < combinations; ++j) {
    Environment env;
    std::size_t rest = j;
    for (std::size_t i = 0; i < params.size(); ++i, rest /= 3) env[params[i]] = values[i][rest % 3];
    const jit::Bindings at(env.begin(), env.end());
    if (std::any_of(denominators.begin(), denominators.end(), [&](ExprId e) {
          const auto v = eval_at(e, at, pool);
          return !v || std::fabs(*v) < 1e-9;
        }))
      continue;
    if (numeric_verdict(*D, f, x, env, pool) != Verdict::Numeric) return Verdict::Failed;
    ++tested;
  }
  return tested > 0 ? Verdict::Numeric : Verdict::Failed;
}

namespace {

// dF/dx at the point of `at`: (4·Δ(h/2) − Δ(h))/3 with Δ(h) the central
// difference of step h = 1e-3·max(1, |x|); none where F has no value.
std::optional<double> difference_quotient(ExprId F, ExprId x, jit::Bindings at, const ExprPool& pool) {
  const double t = at[x], h = 1e-3 * std::max(1.0, std::fabs(t));
  const auto central = [&](double step) -> std::optional<double> {
    at[x] = t + step;
    const auto up = eval_at(F, at, pool);
    at[x] = t - step;
    const auto down = eval_at(F, at, pool);
    if (!up || !down || !std::isfinite(*up) || !std::isfinite(*down)) return std::nullopt;
    return (*up - *down) / (2 * step);
  };
  const auto coarse = central(h), fine = central(h / 2);
  if (!coarse || !fine) return std::nullopt;
  return (4 * *fine - *coarse) / 3;
}

// Every condition is proved positive at the point: a point where a
// condition is only likely to hold could lie outside the answer's window,
// and a disagreement there would blame a right formula.
bool inside(const IdList& conditions, const ball::ExactPoint& at, const ExprPool& pool) {
  for (ExprId c : conditions)
    if (!ball::proved_positive_at(c, at, pool)) return false;
  return true;
}

// Parameter assignments: those of check_antiderivative for up to two
// parameters, else five that walk each parameter's three values at its own
// stride, so that no two parameters move in step.
std::vector<Environment> assignments(const IdList& params, const ExprPool& pool) {
  const auto values = parameter_sample_values(params, pool);
  std::vector<Environment> out;
  const std::size_t count = params.empty() ? 1 : params.size() == 1 ? 3 : params.size() == 2 ? 9 : 5;
  for (std::size_t j = 0; j < count; ++j) {
    Environment env;
    std::size_t rest = j;
    for (std::size_t i = 0; i < params.size(); ++i) {
      env[params[i]] = values[i][params.size() <= 2 ? rest % 3 : (j * (i + 1) + i) % 3];
      rest /= 3;
    }
    out.push_back(std::move(env));
  }
  return out;
}

// The probe points, then a grid over [−40, 40]: a window such as (2, 3),
// or an integrand real only on a short interval, holds few probes.
std::vector<double> sample_points() {
  std::vector<double> points(std::begin(kProbePoints), std::end(kProbePoints));
  for (int k = 0; k < 400; ++k) points.push_back(-40.0 + 80.0 * (k + 0.5) / 400.0 + 0.0013);
  return points;
}

// d/dx F and f agree at six rational points spread over the line modulo
// two primes near 2^61 (root sums summed over their roots), and disagree
// at none: two rational functions that differ agree so at a point only
// where their difference vanishes or a prime divides its value, which six
// points and two primes of this size leave no room for in practice.
bool root_sums_agree(ExprId D, ExprId f, ExprId x, const ExprPool& pool) {
  // Primes ≡ 3 mod 4 below 2^62, so that a square root of a constant is one
  // power away; a prime where some constant under a root is not a square
  // is passed over for the next.
  static const std::vector<std::uint64_t> kPrimes = [] {
    std::vector<std::uint64_t> out;
    BigInt p = BigInt::from_i64(std::int64_t{1} << 61);
    while (out.size() < 48) {
      mpz_nextprime(p.get(), p.get());
      if (mpz_fdiv_ui(p.get(), 4) == 3) out.push_back(mpz_get_ui(p.get()));
    }
    return out;
  }();
  int agreeing = 0;
  for (std::int64_t k = 0; k < 16 && agreeing < 6; ++k) {
    const BigRat t(BigInt::from_i64(k % 2 == 0 ? 7 * k + 3 : -7 * k - 5), BigInt::from_i64(11 + k));
    int primes = 0;
    for (std::uint64_t p : kPrimes) {
      auto a = agrees_modulo(D, f, x, t, p, pool);
      if (!a) continue;
      if (!*a) return false;
      if (++primes == 2) break;
    }
    agreeing += primes == 2;
  }
  return agreeing >= 6;
}

}  // namespace

IdList positive_conditions(const std::vector<RewriteStep>& steps) {
  IdList out;
  for (const RewriteStep& s : steps)
    for (const SideCondition& c : s.side_conditions)
      if (c.kind == SideCondition::Positive && std::find(out.begin(), out.end(), c.expr) == out.end())
        out.push_back(c.expr);
  return out;
}

IdList nonzero_parameter_conditions(const std::vector<RewriteStep>& steps, ExprId x, const ExprPool& pool) {
  IdList out;
  for (const RewriteStep& s : steps)
    for (const SideCondition& c : s.side_conditions)
      if (c.kind == SideCondition::NonZero && !occurs_free(pool, c.expr, x) &&
          std::find(out.begin(), out.end(), c.expr) == out.end())
        out.push_back(c.expr);
  return out;
}

Assessment assess_antiderivative(ExprId F, ExprId f, ExprId x, ExprPool& pool, const IdList& conditions,
                                 const IdList& nonzero) {
  // Without a symbolic derivative (a power with a symbolic exponent) the
  // derivative of F is taken numerically: a central difference refined by
  // one Richardson step, within the same tolerance.
  const auto D = simplified_derivative(F, x, pool);
  IdList params;
  collect_check_parameters(F, x, pool, params);
  collect_check_parameters(f, x, pool, params);
  for (ExprId c : conditions) collect_check_parameters(c, x, pool, params);
  const std::vector<double> points = sample_points();
  const bool root_sums = D && (has_root_sum(*D, pool) || has_root_sum(f, pool));
  // Each point of a root sum sums its body over every root: four agreements
  // to 2^−96 say as much as twelve.
  const unsigned enough = root_sums ? 4 : 12;
  std::optional<double> disagreement;
  bool every_assignment = true;
  unsigned admissible_assignments = 0;
  for (const Environment& env : assignments(params, pool)) {
    jit::Bindings at(env.begin(), env.end());
    // An assignment where the answer's own conditions fail (a = b for a
    // result that requires a − b ≠ 0) says nothing about it.
    if (std::any_of(nonzero.begin(), nonzero.end(), [&](ExprId e) {
          const auto v = eval_at(e, at, pool);
          return !v || std::fabs(*v) < 1e-9;
        }))
      continue;
    unsigned agreeing = 0, admissible = 0;
    ball::ExactPoint exact = exact_point(env);
    for (double t : points) {
      if (agreeing >= enough || (agreeing >= 2 && admissible >= 40)) break;
      // Unchecked claims nothing: the caller's budget gate ends the call.
      if (stopped()) return {Evidence::Unchecked, 0};
      // A root sum whose balls stay wide at a few points goes to the exact
      // modular check below rather than through forty costly points.
      if (root_sums && admissible >= 8 && agreeing < 2) break;
      at[x] = t;
      exact.insert_or_assign(x, ball::exact_rational(t));
      if (!inside(conditions, exact, pool)) continue;
      ++admissible;
      if (D) {
        const ball::Agreement outcome = point_agreement(*D, f, exact, at, root_sums, pool);
        if (outcome == ball::Agreement::Disagree) {
          disagreement = t;
          break;
        }
        agreeing += outcome == ball::Agreement::Agree;
        continue;
      }
      // Without a symbolic derivative there is nothing to enclose: the
      // difference quotient is compared in double precision.
      const std::optional<double> a = difference_quotient(F, x, at, pool), b = eval_at(f, at, pool);
      if (!a || !b || no_comparison(*a, *b)) continue;
      if (!std::isfinite(*a) || !agree(*a, *b)) {
        disagreement = t;
        break;
      }
      ++agreeing;
    }
    if (disagreement) break;
    // An assignment the conditions exclude everywhere says nothing.
    if (admissible == 0) continue;
    ++admissible_assignments;
    every_assignment = every_assignment && agreeing >= 2;
  }
  if (!disagreement && every_assignment && admissible_assignments > 0) return {Evidence::Sampled, 0};
  // A rational derivative (root sums summed over their roots) out of reach of
  // double precision is valued in modular arithmetic, before the costlier
  // symbolic residual.
  if (!D) return {disagreement ? Evidence::Contradicted : Evidence::Unchecked, disagreement.value_or(0)};
  if (params.empty())
    if (root_sums_agree(*D, f, x, pool)) return {Evidence::Sampled, 0};
  if (check_antiderivative_exact(F, f, x, pool)) return {Evidence::Exact, 0};
  if (disagreement) return {Evidence::Contradicted, *disagreement};
  return {Evidence::Unchecked, 0};
}

}  // namespace vantorel::engine

