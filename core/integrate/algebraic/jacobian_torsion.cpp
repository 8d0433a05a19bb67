// The simple-radical route: one radical α = P^(1/n), n ≥ 3.
//
// In the basis 1, α, …, α^(n−1) of Q(x)(α) the integrand is Σ c_m·α^m, and
// (y·w_m)′ = (y′ + f_m·y)·w_m for w_m = α^m/(P1^m·A_m) with f_m its
// logarithmic derivative: each component's algebraic part is one Risch
// equation over Q(x). For a squarefree P, w_m = α^m and f_m = m·P′/(n·P);
// otherwise P = P1^n·P2 takes the n-th powers out of the radical and A_m the
// factors of P2^(m/n) that leave it, so that the equation's solution space
// is that of the reduced radicand. A component without a rational solution
// is reported as NonElementary, which the chain turns into a decline.
#include <fmt/format.h>

#include "core/integrate/algebraic/algebraic.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::jacobian_torsion {
namespace {

BigRat rat(std::int64_t v) { return BigRat(BigInt(v), BigInt(1)); }

QPoly qpow(const QPoly& p, std::uint64_t k) {
  QPoly r = QPoly::one();
  for (std::uint64_t i = 0; i < k; ++i) r = QPoly::mul(r, p);
  return r;
}

// The reduction of a non-squarefree monic radicand: P = P1^n·P2 and the
// squarefree factors (r_j, e_j) of P2.
struct Reduced {
  QPoly P1 = QPoly::one(), P2 = QPoly::one();
  std::vector<SquarefreeFactor> factors;
};

std::optional<Reduced> reduce_radicand(const QPoly& P, std::uint64_t n) {
  auto sqf = QPoly::squarefree_decomposition(P);
  if (!sqf) return std::nullopt;
  Reduced r;
  for (const SquarefreeFactor& f : *sqf) {
    r.P1 = QPoly::mul(r.P1, qpow(f.factor, f.multiplicity / n));
    r.P2 = QPoly::mul(r.P2, qpow(f.factor, f.multiplicity % n));
  }
  if (QPoly::degree(r.P2) >= 1) {
    auto sqf2 = QPoly::squarefree_decomposition(r.P2);
    if (!sqf2) return std::nullopt;
    r.factors = std::move(*sqf2);
  }
  return r;
}

}  // namespace

IntegrateError simple_radical_undecided(ExprId f, RischRdeError e, const ExprPool& pool) {
  return IntegrateError::not_implemented(
      fmt::format("∫ {} dx: the Risch differential equation for a simple-radical component could not be decided: {}",
                  ExprDisplay{pool, f}, display(e)));
}

algebraic::RouteResult simple_radical_risch(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  auto radical = exp_case::collect_radicals(f, x, pool);
  if (!radical || radical->index < 3 || radical->index > algebraic::kMaxRadicalIndex) return std::nullopt;
  const std::int64_t n = radical->index;
  const QPoly P = QPoly::trim(radical->radicand);
  if (QPoly::degree(P) < 1) return std::nullopt;
  const QPoly dP = QPoly::derivative(P);
  const bool squarefree = QPoly::degree(QPoly::gcd(P, dP)) <= 0;
  std::optional<Reduced> red;
  if (!squarefree) {
    if (!(P.back() == rat(1))) return std::nullopt;
    red = reduce_radicand(P, std::uint64_t(n));
    if (!red) return std::nullopt;
  }
  const AlgField K = AlgField::make(std::uint64_t(n), P);
  auto elem = exp_algebraic::alg_elem_from_expr(f, std::uint64_t(n), P, K, x, pool);
  if (!elem) return std::nullopt;

  std::vector<RewriteStep> log;
  IdList terms;
  const ExprId P_expr = QPoly::to_expr(P, x, pool);
  for (std::int64_t m = 0; m < n && std::size_t(m) < elem->size(); ++m) {
    const RatFn& c = (*elem)[std::size_t(m)];
    if (c.is_zero()) continue;
    if (m == 0) {
      auto I = engine::integrate_by_rules(RatFn::to_expr(c.num, c.den, x, pool), x, pool, log, integrator);
      if (!I) return std::unexpected(std::move(I.error()));
      terms.push_back(*I);
      continue;
    }
    // y′ + f_m·y = g_m, and the term y·(the rest of w_m)·α^m.
    QPoly f_num, f_den, g_num = c.num, g_den = c.den, scale = QPoly::one();
    if (squarefree) {
      f_num = QPoly::scale(dP, rat(m));
      f_den = QPoly::scale(P, rat(n));
    } else {
      QPoly A = QPoly::one();
      for (const SquarefreeFactor& r : red->factors) {
        const std::uint64_t e = std::uint64_t(m) * r.multiplicity;
        if (e >= std::uint64_t(n)) A = QPoly::mul(A, qpow(r.factor, e / std::uint64_t(n)));
      }
      scale = QPoly::mul(qpow(red->P1, std::uint64_t(m)), A);
      g_num = QPoly::mul(c.num, scale);
      const QPoly& P2 = red->P2;
      f_num = QPoly::sub(QPoly::scale(QPoly::mul(QPoly::derivative(P2), A), rat(m)),
                         QPoly::scale(QPoly::mul(P2, QPoly::derivative(A)), rat(n)));
      f_den = QPoly::scale(QPoly::mul(P2, A), rat(n));
    }
    const RdeOutcome y = rational_rde::solve(f_num, f_den, g_num, g_den);
    if (y.is_no_solution())
      return std::unexpected(IntegrateError::non_elementary(fmt::format(
          "∫ {} dx: the Risch differential equation over ℚ(x) for a simple-radical component has no rational "
          "solution",
          ExprDisplay{pool, f})));
    if (auto e = y.error()) return std::unexpected(simple_radical_undecided(f, *e, pool));
    const RatFn& sol = *y.solution();
    if (sol.is_zero()) continue;
    const ExprId coef = RatFn::to_expr(sol.num, QPoly::mul(sol.den, scale), x, pool);
    terms.push_back(pool.mul({coef, pool.pow(P_expr, pool.rational_i64(m, n))}));
  }
  const ExprId sum = terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  SimplifyResult D = rules::simplify(sum, pool);
  log.insert(log.end(), std::make_move_iterator(D.steps.begin()), std::make_move_iterator(D.steps.end()));
  log.push_back(RewriteStep{squarefree ? "simple_radical_risch" : "simple_radical_risch_general", f, D.value, {}});
  return Derivation{std::move(log), D.value};
}

}  // namespace vantorel::jacobian_torsion
