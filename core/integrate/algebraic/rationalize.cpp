// The rationalizing substitution u^n = l for roots of l = tan(g), tanh(g)
// or exp(g), g linear: the integrand becomes a rational function R(u); its
// antiderivative from the driver is written back in x and certified by the
// gate.
#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "core/integrate/algebraic/elliptic_output.hpp"
#include "core/integrate/algebraic/generator_subst.hpp"
#include "core/integrate/algebraic/subst.hpp"
#include "core/kernel/display.hpp"
#include "core/poly/qpoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::rationalize {
namespace {

constexpr const char* kStep = "rationalizing_substitution";

ExprId simplify(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

std::optional<RationalizingKind> kind_of(std::string_view name) {
  if (name == fn::tan) return RationalizingKind::Tan;
  if (name == fn::tanh) return RationalizingKind::Tanh;
  if (name == fn::exp) return RationalizingKind::Exp;
  return std::nullopt;
}

// dx/du = n·u^(n−1)/Δ(u) for l = u^n.
ExprId dx_du(RationalizingKind kind, const BigRat& b, std::int64_t n, ExprId u, ExprPool& pool) {
  const ExprId B = rational_to_expr(b, pool);
  const ExprId u2n = pool.pow(u, pool.integer_i64(2 * n));
  ExprId delta;
  switch (kind) {
    case RationalizingKind::Tan:
      delta = pool.mul({B, pool.add({pool.integer(1), u2n})});
      break;
    case RationalizingKind::Tanh:
      delta = pool.mul({B, pool.add({pool.integer(1), pool.mul({pool.integer(-1), u2n})})});
      break;
    case RationalizingKind::Exp:
      delta = pool.mul({B, pool.pow(u, pool.integer_i64(n))});
      break;
  }
  return pool.mul({pool.integer_i64(n), pool.pow(u, pool.integer_i64(n - 1)), pool.pow(delta, pool.integer(-1))});
}

// l^(1/n) as it is written in x.
ExprId root_of(ExprId l, std::int64_t n, ExprPool& pool) {
  if (n == 2) return pool.func(fn::sqrt, {l});
  if (n == 3) return pool.func(fn::cbrt, {l});
  return pool.pow(l, pool.rational_i64(1, n));
}

std::vector<double> f64_coefficients(const QPoly& p) {
  std::vector<double> out;
  for (const BigRat& c : p) out.push_back(c.to_double());
  return out;
}

// Σ c·x^k by Horner.
double horner(const std::vector<double>& c, double x) {
  double v = 0;
  for (auto it = c.rbegin(); it != c.rend(); ++it) v = v * x + *it;
  return v;
}

void drop_small_top(std::vector<double>& c) {
  while (!c.empty() && std::fabs(c.back()) <= 1e-14) c.pop_back();
}

ExprId recognized(double b, ExprPool& pool) { return elliptic_output::recognize_constant(pool, b); }

// How many entries before `i` lie within 1e-6 of entry i: the multiplicity
// the numeric roots show so far.
template <class Near>
std::int64_t earlier_within(std::size_t i, Near&& near) {
  std::int64_t c = 0;
  for (std::size_t j = 0; j < i; ++j) c += near(j) ? 1 : 0;
  return c;
}

// The terms of ∫ N/D du read off the numeric roots of D: powers of u for the
// polynomial part, log(u − r) or (u − r)^(−c) per real root and log(Q) with
// atan, or Q^(−c) and u·Q^(−c), per conjugate pair; none above 12 terms.
std::optional<IdList> fit_basis(const std::vector<double>& N, const std::vector<double>& D,
                                const elliptic_output::RootSplit& roots, ExprId u, ExprPool& pool) {
  IdList basis;
  const auto degN = static_cast<std::int64_t>(N.size()) - 1, degD = static_cast<std::int64_t>(D.size()) - 1;
  for (std::int64_t k = 1; degN >= degD && k <= degN - degD + 1; ++k) basis.push_back(pool.pow(u, pool.integer_i64(k)));
  for (std::size_t i = 0; i < roots.reals.size(); ++i) {
    const double r = roots.reals[i];
    const std::int64_t c = earlier_within(i, [&](std::size_t j) { return std::fabs(roots.reals[j] - r) <= 1e-6; });
    const ExprId linear = pool.add({u, recognized(-r, pool)});
    basis.push_back(c == 0 ? pool.func(fn::log, {linear}) : pool.pow(linear, pool.integer_i64(-c)));
  }
  for (std::size_t i = 0; i < roots.pairs.size(); ++i) {
    const auto [re, im] = roots.pairs[i];
    const std::int64_t c = earlier_within(i, [&](std::size_t j) {
      return std::fabs(roots.pairs[j].first - re) <= 1e-6 && std::fabs(roots.pairs[j].second - im) <= 1e-6;
    });
    const ExprId Q = pool.add({pool.pow(u, pool.integer(2)), pool.mul({recognized(-2 * re, pool), u}),
                               recognized(re * re + im * im, pool)});
    if (c == 0) {
      basis.push_back(pool.func(fn::log, {Q}));
      basis.push_back(pool.func(
          fn::atan, {pool.mul({pool.add({u, recognized(-re, pool)}), recognized(1 / im, pool)})}));
    } else {
      const ExprId Qc = pool.pow(Q, pool.integer_i64(-c));
      basis.push_back(Qc);
      basis.push_back(pool.mul({u, Qc}));
    }
  }
  if (basis.empty() || basis.size() > 12) return std::nullopt;
  return basis;
}

// A second antiderivative of N/D, independent of the driver: the terms
// that the roots of D call for, with coefficients fitted by least squares
// and rounded to exact constants. The gate decides whether it is right.
std::optional<ExprId> fitted_candidate(const QPoly& Nq, const QPoly& Dq, ExprId u, ExprPool& pool) {
  std::vector<double> N = f64_coefficients(Nq), D = f64_coefficients(Dq);
  drop_small_top(N);
  drop_small_top(D);
  if (D.size() < 2 || D.size() > 9) return std::nullopt;
  auto z = elliptic_output::complex_roots(D);
  if (!z) return std::nullopt;
  const elliptic_output::RootSplit roots = elliptic_output::split_roots(*z);
  auto basis = fit_basis(N, D, roots, u, pool);
  if (!basis) return std::nullopt;
  double s0 = -3.0;
  for (double r : roots.reals) s0 = std::max(s0, r + 0.4);
  std::vector<double> points;
  for (double s = s0; s < s0 + 7.0; s += 0.0913)
    if (std::fabs(horner(D, s)) > 0.001) points.push_back(s);
  const gate::Evaluator target = [N, D](double s) -> std::pair<bool, double> {
    const double d = horner(D, s);
    if (std::fabs(d) < 1e-6) return {false, 0.0};
    const double v = horner(N, s) / d;
    return {std::isfinite(v), v};
  };
  const gate::FitConfig fit{1e-7, 1e-10, 1e-12, 60};
  auto c = gate::fit_coefficients(*basis, u, points, target, fit, pool);
  if (!c) return std::nullopt;
  return gate::assemble_candidate(*basis, *c, fit, recognized, pool);
}

// Several roots of one linear l = a·x + b: u^n = l with n the lcm of their
// indices, x = (u^n − b)/a and dx = n·u^(n−1)/a du, so the integrand is
// rational in u. The nested integration must not return root sums in u.
algebraic::RouteResult linear_radicand(ExprId f, ExprId x, ExprId l, const QPoly& lin, std::int64_t n,
                                       ExprPool& pool, const Integrator& integrator) {
  const ExprId u = pool.symbol(kVariable, Domain::Real);
  const ExprId inv_a = rational_to_expr(BigRat(BigInt(1), BigInt(1)) / lin[1], pool);
  const ExprId un = pool.pow(u, pool.integer_i64(n));
  const ExprId x_of_u = pool.mul({inv_a, pool.add({un, rational_to_expr(BigRat(BigInt(0), BigInt(1)) - lin[0], pool)})});
  auto s = subst::substitute_radicals(f, x, l, n, u, pool, x_of_u);
  if (!s) return std::nullopt;
  const ExprId R = simplify(pool.mul({*s, pool.integer_i64(n), pool.pow(u, pool.integer_i64(n - 1)), inv_a}), pool);
  if (!RatFn::from_expr(R, u, pool)) return std::nullopt;
  Nesting nesting = integrator.nesting();
  nesting.root_sums = RootSums::None;
  auto H = core_integrate(R, u, pool, integrator.nested(nesting));
  if (!H || generator_subst::contains_rootsum(H->value, pool)) return std::nullopt;
  const ExprId F = simplify(pool.subs(H->value, {{u, root_of(l, n, pool)}}), pool);
  if (!is_free_of_var(F, u, pool)) return std::nullopt;
  gate::GateDomain domain;
  domain.samples = generator_subst::sample_grid();
  domain.in_domain = [l, x, n, &pool](double p) { return radicand_admissible(l, x, n, pool, p); };
  domain.boxes = gate::retain_valid_boxes(generator_subst::run_boxes(domain.samples, domain.in_domain));
  if (!gate::certify_on_boxes(F, gate::IntegrandProbe{std::nullopt, f}, x, domain, parametrize::candidate_config(8),
                              pool))
    return std::nullopt;
  return IntegrateOutcome{Derivation{{RewriteStep{kStep, f, F, {}}}, F}};
}

}  // namespace

bool radicand_admissible(ExprId l, ExprId x, std::int64_t n, const ExprPool& pool, double at) {
  auto [ok, v] = gate::eval_f64(l, x, pool, at);
  return ok && std::isfinite(v) && (n % 2 == 1 || v > 1e-4);
}

algebraic::RouteResult rationalizing_substitution(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  std::vector<subst::Radical> radicals;
  subst::collect_radicals(f, x, pool, radicals);
  if (radicals.empty()) return std::nullopt;
  const ExprId l = radicals[0].radicand;
  std::int64_t n = 1;
  for (const auto& r : radicals) {
    if (r.radicand != l) return std::nullopt;
    n = std::lcm(n, r.index);
    if (n > kMaxIndex) return std::nullopt;
  }
  if (n < 2) return std::nullopt;
  if (auto p = QPoly::from_expr(l, x, pool)) {
    const QPoly lin = QPoly::trim(*p);
    if (QPoly::degree(lin) != 1) return std::nullopt;
    return linear_radicand(f, x, l, lin, n, pool, integrator);
  }
  const auto* call = pool.node(l).get_if<node::Func>();
  if (!call || call->args.size() != 1) return std::nullopt;
  auto kind = kind_of(call->name);
  if (!kind) return std::nullopt;
  auto g = QPoly::from_expr(call->args[0], x, pool);
  if (!g) return std::nullopt;
  const QPoly lin = QPoly::trim(*g);
  if (QPoly::degree(lin) != 1) return std::nullopt;

  const ExprId u = pool.symbol(kVariable, Domain::Real);
  auto s = subst::substitute_radicals(f, x, l, n, u, pool);
  if (!s) return std::nullopt;
  const ExprId R = simplify(pool.mul({*s, dx_du(*kind, lin[1], n, u, pool)}), pool);
  auto q = RatFn::from_expr(R, u, pool);
  if (!q) return std::nullopt;
  const QPoly N = QPoly::trim(q->num), D = QPoly::trim(q->den);
  const std::vector<double> Df = f64_coefficients(D);
  if (std::all_of(Df.begin(), Df.end(), [](double c) { return c == 0.0; })) return std::nullopt;

  IdList candidates;
  {
    // The nested integration must not return root sums in u: they cannot
    // be written back in x.
    Nesting nesting = integrator.nesting();
    nesting.root_sums = RootSums::None;
    auto H = core_integrate(R, u, pool, integrator.nested(nesting));
    if (H && !generator_subst::contains_rootsum(H->value, pool)) candidates.push_back(H->value);
  }
  if (auto fitted = fitted_candidate(N, D, u, pool)) candidates.push_back(*fitted);
  if (candidates.empty())
    return IntegrateOutcome{std::unexpected(IntegrateError::not_implemented(
        fmt::format("rationalizing substitution u^{} = {} produced a rational integrand this engine cannot integrate",
                    n, message_text(pool, l))))};

  const ExprId u_expr = root_of(l, n, pool);
  gate::GateDomain domain;
  domain.samples = generator_subst::sample_grid();
  domain.in_domain = [l, x, n, &pool](double p) { return radicand_admissible(l, x, n, pool, p); };
  domain.boxes = gate::retain_valid_boxes(generator_subst::run_boxes(domain.samples, domain.in_domain));
  const gate::GateConfig config = parametrize::candidate_config(8);
  for (ExprId H : candidates) {
    const ExprId F = simplify(pool.subs(H, {{u, u_expr}}), pool);
    if (!is_free_of_var(F, u, pool)) continue;
    if (gate::certify_on_boxes(F, gate::IntegrandProbe{std::nullopt, f}, x, domain, config, pool))
      return IntegrateOutcome{Derivation{{RewriteStep{kStep, f, F, {}}}, F}};
  }
  return std::nullopt;
}

}  // namespace vantorel::rationalize
