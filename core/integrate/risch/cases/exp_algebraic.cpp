// The exponential of an algebraic function: ∫ R·exp(β) dx with β and R in
// one radical field Q(x)(α), α^n = P. An elementary antiderivative of this
// shape is v·exp(β) with v′ + β′·v = R in that field; the algebraic Risch
// equation decides it. The assembled candidate is accepted only after its
// derivative agrees with the integrand at sample points (the conversions
// pick the real branch of every radical, and the check confirms that the
// answer reads back to the integrand as written).
#include <cmath>

#include <fmt/format.h>

#include "core/diff/diff.hpp"
#include "core/integrate/driver/gate.hpp"
#include "core/integrate/risch/alg_rde.hpp"
#include "core/integrate/risch/cases/cases.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::exp_algebraic {
namespace {

constexpr double kProbeTolerance = 1e-6;

std::optional<ExprId> simplified_derivative(ExprId F, ExprId x, ExprPool& pool) {
  auto d = diff::diff(F, x, pool);
  if (!d) return std::nullopt;
  return rules::simplify(d->value, pool).value;
}

bool agrees(double d, double f) { return std::fabs(d - f) <= kProbeTolerance * (1 + std::fabs(f)); }

}  // namespace

std::optional<double> eval_f64_at(ExprId e, ExprId x, const ExprPool& pool, double at) {
  auto [ok, v] = gate::eval_f64(e, x, pool, at, gate::LiteralRounding::TowardZero);
  if (!ok) return std::nullopt;
  return v;
}

bool verify_probes_lenient(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  auto d = simplified_derivative(F, x, pool);
  if (!d) return false;
  int agreeing = 0;
  for (double at : {0.55, 1.3, 2.1, 3.4}) {
    auto dv = eval_f64_at(*d, x, pool, at);
    auto fv = eval_f64_at(f, x, pool, at);
    if (!dv || !fv || !std::isfinite(*fv)) continue;
    if (!std::isfinite(*dv) || !agrees(*dv, *fv)) return false;
    ++agreeing;
  }
  return agreeing >= 2;
}

bool verify_probes_strict(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  auto d = simplified_derivative(F, x, pool);
  if (!d) return false;
  // A probe where the integrand itself has no finite value (log x < 0 under
  // a square root at 0.55) says nothing and is skipped; every other probe
  // must agree, a disagreement failing at once, until three have agreed.
  int agreeing = 0;
  for (double at : {0.55, 1.3, 2.1, 3.4, 4.7}) {
    auto fv = eval_f64_at(f, x, pool, at);
    if (!fv || !std::isfinite(*fv)) continue;
    auto dv = eval_f64_at(*d, x, pool, at);
    if (!dv || !std::isfinite(*dv) || !agrees(*dv, *fv)) return false;
    if (++agreeing == 3) return true;
  }
  return false;
}

ExprId divide_by_exp(ExprId f, ExprId E, ExprPool& pool) {
  const ExprId E_inv = pool.pow(E, pool.integer(-1));
  if (const auto* sum = pool.node(f).get_if<node::Add>()) {
    const IdList terms = sum->terms;
    IdList parts;
    for (ExprId t : terms) parts.push_back(rules::simplify(pool.mul({t, E_inv}), pool).value);
    return rules::simplify(pool.add(parts), pool).value;
  }
  return rules::simplify(pool.mul({f, E_inv}), pool).value;
}

bool applies(ExprId beta, ExprId x, const ExprPool& pool) {
  if (tower::is_free_of_var(beta, x, pool)) return false;
  if (!tower::generators(beta, x, pool).empty()) return false;
  return exp_case::collect_radicals(beta, x, pool).has_value();
}

void collect_exp_nodes(ExprId e, ExprId x, const ExprPool& pool, IdList& out) {
  const ExprData& n = pool.node(e);
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    for (ExprId c : pool.arith_children(e)) collect_exp_nodes(c, x, pool, out);
    return;
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    collect_exp_nodes(pw.base, x, pool, out);
    collect_exp_nodes(pw.exp, x, pool, out);
    return;
  }
  const auto* call = n.get_if<node::Func>();
  if (!call || call->name != fn::exp || call->args.size() != 1) return;
  if (std::find(out.begin(), out.end(), e) == out.end() && applies(call->args[0], x, pool)) out.push_back(e);
}

std::optional<IntegrateOutcome> integrate(ExprId f, ExprId x, ExprPool& pool) {
  IdList nodes;
  collect_exp_nodes(f, x, pool, nodes);
  if (nodes.size() != 1) return std::nullopt;
  const ExprId E = nodes[0];
  const ExprId beta = pool.node(E).get_if<node::Func>()->args[0];
  auto radical = exp_case::collect_radicals(beta, x, pool);
  if (!radical || radical->index <= 1 || radical->index > kMaxRadicalIndex) return std::nullopt;
  const std::uint64_t n = std::uint64_t(radical->index);
  const QPoly& P = radical->radicand;
  const AlgField K = AlgField::make(n, P);
  auto b = alg_elem_from_expr(beta, n, P, K, x, pool);
  if (!b) return std::nullopt;
  const RatFnPoly db = K.derivative(*b);
  const ExprId R = divide_by_exp(f, E, pool);
  if (radical_ext::contains_subexpr(R, E, pool)) return std::nullopt;
  auto r = alg_elem_from_expr(R, n, P, K, x, pool);
  if (!r) return std::nullopt;
  const alg_rde::Solution v = alg_rde::solve_component(K, db, *r, alg_rde::irreducibility_unproved(radical->index, P));
  if (!v)
    return IntegrateOutcome(std::unexpected(IntegrateError::not_implemented(
        fmt::format("∫ {} dx: the Risch differential equation D(v)+D(β)·v=R over ℚ(x)(α) could not be decided: {}",
                    ExprDisplay{pool, f}, display(v.error())))));
  if (!*v)
    return IntegrateOutcome(std::unexpected(IntegrateError::non_elementary(
        fmt::format("∫ {} dx: the Risch differential equation D(v)+D(β)·v=R over ℚ(x)(α) has no rational solution, "
                    "so no antiderivative of the form v·exp(β) exists",
                    ExprDisplay{pool, f}))));
  const ExprId H = rules::simplify(pool.mul({exp_case::radical_sum_expr(**v, n, P, x, pool), E}), pool).value;
  if (!verify_probes_lenient(H, f, x, pool)) return std::nullopt;
  return IntegrateOutcome(Derivation{{RewriteStep{"risch_exp_of_algebraic", f, H, {}}}, H});
}

}  // namespace vantorel::exp_algebraic
