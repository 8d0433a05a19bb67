// The rationalizing substitution u^n = l for roots of l = tan(g), tanh(g)
// or exp(g), g linear: the integrand becomes a rational function R(u); its
// antiderivative from the driver is written back in x and certified by the
// gate.
#include <cmath>
#include <numeric>

#include <fmt/format.h>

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

// TEMPORARY (issue 75): the fitted candidate from the roots of R's
// denominator needs the numeric roots and the constant recogniser of the
// elliptic-integral output, which have not landed; until then only the
// exact candidate is offered.
std::optional<ExprId> fitted_candidate(const QPoly&, const QPoly&, ExprId, ExprPool&) { return std::nullopt; }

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
  if (n < 2 || QPoly::from_expr(l, x, pool)) return std::nullopt;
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
                    n, to_text(pool, l))))};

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
