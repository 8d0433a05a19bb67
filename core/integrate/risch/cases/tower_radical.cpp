// The two radical routes over one transcendental level θ (exp or log of a
// polynomial): a radical P^(1/n) of an element P of K = Q(x)(θ) alone, and
// exp(η)·(an element of K(P^(1/n))) with η a polynomial.
//
// Over K(y), y^n = A, the integrand is Σ c_j·y^j and d/dx(w·y^j) =
// (D(w) + (j/n)·(D(A)/A)·w)·y^j, so each power of y is one Risch equation in
// K (the ansatz of tower_field.hpp); with the factor exp(η) the equations
// gain η′. The constant coefficient of the first route goes to the whole
// integrator. Every candidate is kept only after the strict probe test;
// every shape, conversion or equation that fails is "not applicable". The
// only verdict is the residue criterion's proof of non-elementarity.
#include <fmt/format.h>

#include "core/integrate/risch/cases/cases.hpp"
#include "core/integrate/risch/radical_ext.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::tower_integrate {
namespace {

constexpr const char* kResidueMessage =
    "radical-over-transcendental integrand fails the residue criterion (Bronstein 2005, eq. 16): "
    "R ∤ κ(R) in K[z], so no elementary antiderivative exists";

bool holds_generator(ExprId b, ExprId x, const ExprPool& pool) {
  return !tower::is_free_of_var(b, x, pool) && !tower::generators(b, x, pool).empty();
}

// The level of one generator exp(u) or log(u) with u a polynomial.
std::optional<Level> level_of(const TowerGen& g, ExprId x, const ExprPool& pool) {
  auto U = QPoly::from_expr(g.arg, x, pool);
  if (!U) return std::nullopt;
  if (g.kind == TowerGen::Exp) return Level{Level::Exp, RatFn::make(QPoly::derivative(*U), QPoly::one())};
  if (QPoly::degree(*U) < 0) return std::nullopt;
  return Level{Level::Log, RatFn::make(QPoly::derivative(*U), *U)};
}

// The single radical of f with its one generator and level.
struct RadicalLevel {
  TowerRadical radical;
  TowerGen gen;
  Level level;
};
std::optional<RadicalLevel> radical_level(ExprId f, ExprId x, const ExprPool& pool) {
  auto r = single_tower_radical(f, x, pool);
  // The index bound of the radical routes: the element lists hold n
  // coefficients and the residue test n + 1.
  if (!r || r->index < 2 || r->index > exp_algebraic::kMaxRadicalIndex) return std::nullopt;
  const std::vector<TowerGen> gens = tower::generators(r->radicand, x, pool);
  if (gens.size() != 1) return std::nullopt;
  auto level = level_of(gens[0], x, pool);
  if (!level) return std::nullopt;
  return RadicalLevel{*r, gens[0], *level};
}

ExprId sum_or_zero(IdList terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

IntegrateOutcome one_step(const char* rule, ExprId f, ExprId F) {
  return Derivation{{RewriteStep{rule, f, F, {}}}, F};
}

}  // namespace

void collect_tower_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<TowerRadical>& out) {
  visit_radicals(e, pool, [&](const RadicalSite& site) {
    if (!holds_generator(site.base, x, pool)) return false;
    out.push_back({site.index, site.base});
    return true;
  });
}

std::optional<TowerRadical> single_tower_radical(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<TowerRadical> found;
  collect_tower_radicals(f, x, pool, found);
  std::optional<TowerRadical> single;
  for (const TowerRadical& r : found) {
    if (!single) single = r;
    else if (single->index != r.index || single->radicand != r.radicand) return std::nullopt;
  }
  return single;
}

std::optional<IntegrateOutcome> radical_over_transcendental(ExprId f, ExprId x, ExprPool& pool,
                                                            const Integrator& integrator) {
  auto rl = radical_level(f, x, pool);
  if (!rl) return std::nullopt;
  const std::size_t n = std::size_t(rl->radical.index);
  const ExprId P = rl->radical.radicand, theta = rl->gen.node;
  auto A = tower_field::texpr_from_expr(P, x, theta, pool);
  if (!A || A->is_zero()) return std::nullopt;
  const RadicalExt K = RadicalExt::make(rl->level, *A, n);
  auto c = K.element_from_expr(f, P, x, theta, pool);
  if (!c || c->empty()) return std::nullopt;
  if (residue_criterion_fails(*c, *A, theta, std::int64_t(n), x, pool))
    return IntegrateOutcome(std::unexpected(IntegrateError::non_elementary(kResidueMessage)));
  auto L = K.log_derivative();
  if (!L) return std::nullopt;
  IdList terms;
  for (std::size_t j = 0; j < c->size(); ++j) {
    const TExpr& cj = (*c)[j];
    if (cj.is_zero()) continue;
    if (j == 0) {
      auto G = core_integrate(tower_field::to_expr(cj, x, theta, pool), x, pool, integrator);
      if (!G) return std::nullopt;
      terms.push_back(G->value);
      continue;
    }
    const TExpr a = TExpr::mul(TExpr::from_ratio(std::int64_t(j), std::int64_t(n)), *L);
    auto w = tower_field::solve_rde_by_ansatz(rl->level, a, cj, std::nullopt);
    if (!w) return std::nullopt;
    if (w->is_zero()) continue;
    terms.push_back(pool.mul({tower_field::to_expr(*w, x, theta, pool),
                              pool.pow(P, pool.rational_i64(std::int64_t(j), std::int64_t(n)))}));
  }
  const ExprId H = rules::simplify(sum_or_zero(std::move(terms), pool), pool).value;
  if (!exp_algebraic::verify_probes_strict(H, f, x, pool)) return std::nullopt;
  return one_step("risch_radical_over_transcendental", f, H);
}

std::optional<IntegrateOutcome> exp_times_radical(ExprId f, ExprId x, ExprPool& pool) {
  auto rl = radical_level(f, x, pool);
  if (!rl) return std::nullopt;
  std::optional<TowerGen> exp_gen;
  for (const TowerGen& g : tower::generators(f, x, pool)) {
    if (g.kind != TowerGen::Exp || g.node == rl->gen.node || !QPoly::from_expr(g.arg, x, pool)) continue;
    if (exp_gen) return std::nullopt;
    exp_gen = g;
  }
  if (!exp_gen) return std::nullopt;
  const QPoly eta = *QPoly::from_expr(exp_gen->arg, x, pool);
  const ExprId E = pool.func(fn::exp, {exp_gen->arg});
  return radical_ext::integrate_exp_times_radical(rl->level, rl->gen.node, E,
                                                  RatFn::make(QPoly::derivative(eta), QPoly::one()), f,
                                                  std::size_t(rl->radical.index), rl->radical.radicand, x, pool);
}

}  // namespace vantorel::tower_integrate

namespace vantorel::radical_ext {

std::optional<IntegrateOutcome> integrate_exp_times_radical(const Level& level, ExprId theta, ExprId E,
                                                            const RatFn& eta_prime, ExprId f, std::size_t n,
                                                            ExprId u, ExprId x, ExprPool& pool) {
  const ExprId R = exp_algebraic::divide_by_exp(f, E, pool);
  if (contains_subexpr(R, E, pool)) return std::nullopt;
  auto uK = tower_field::texpr_from_expr(u, x, theta, pool);
  if (!uK || uK->is_zero()) return std::nullopt;
  const RadicalExt K = RadicalExt::make(level, *uK, n);
  auto Ry = K.element_from_expr(R, u, x, theta, pool);
  if (!Ry || Ry->empty()) return std::nullopt;
  const TExpr a0 = TExpr::from_ratfn(eta_prime);
  auto Lambda = K.log_derivative();
  if (!Lambda) return std::nullopt;
  const std::int64_t d_delta = std::max(QPoly::degree(level.d.num), QPoly::degree(level.d.den));
  TExprPoly v(Ry->size(), TExpr::zero());
  for (std::size_t i = 0; i < Ry->size(); ++i) {
    const TExpr& Ri = (*Ry)[i];
    if (Ri.is_zero()) continue;
    const TExpr ai =
        i == 0 ? a0 : TExpr::add(a0, TExpr::mul(TExpr::from_ratio(std::int64_t(i), std::int64_t(n)), *Lambda));
    const std::int64_t hint = std::max<std::int64_t>({0, TExpr::x_degree(ai), TExpr::x_degree(Ri)}) +
                              std::max<std::int64_t>(0, d_delta) + 2;
    auto vi = tower_field::solve_rde_by_ansatz(level, ai, Ri, hint);
    if (!vi) return std::nullopt;
    v[i] = std::move(*vi);
  }
  v = RadicalExt::trim(std::move(v));
  if (v.empty()) return std::nullopt;
  if (!RadicalExt::eq(RadicalExt::add(K.derivative(v), K.mul({a0}, v)), *Ry)) return std::nullopt;
  const ExprId F = rules::simplify(pool.mul({E, K.to_expr(v, u, x, theta, pool)}), pool).value;
  if (!exp_algebraic::verify_probes_strict(F, f, x, pool)) return std::nullopt;
  return IntegrateOutcome(Derivation{{RewriteStep{"risch_exp_times_radical_over_tower", f, F, {}}}, F});
}

}  // namespace vantorel::radical_ext
