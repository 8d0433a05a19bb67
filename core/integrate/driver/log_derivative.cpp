// The log-derivative tier: f = c·(u′/u)·log(u)^n with a rational constant c
// integrates to c·log(u)^(n+1)/(n+1), or c·log(log(u)) for n = −1.
#include "core/diff/diff.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/integrate/risch/tower/tower.hpp"
#include "core/poly/qpoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::engine {

// Splits e into a coefficient and a nonzero power of L, where L is matched by node identity: 3·L·x
// gives (3·x, 1). A factor that does not split is kept whole, so L may still occur inside the
// coefficient, as in L·(L + 1).
std::optional<std::pair<ExprId, std::int64_t>> log_power_decompose(ExprId e, ExprId L, ExprPool& pool) {
  if (e == L) return std::pair{pool.integer(1), std::int64_t{1}};
  const ExprData& n = pool.node(e);
  if (const auto* product = n.get_if<node::Mul>()) {
    // Copied, because the recursion below can add nodes to the pool while the loop runs.
    const IdList factors = product->factors;
    std::int64_t power = 0;
    IdList kept;
    for (ExprId g : factors) {
      std::int64_t add = 0;
      if (g == L) {
        add = 1;
      } else if (auto part = log_power_decompose(g, L, pool)) {
        add = part->second;
        if (!tower::is_one(part->first, pool)) kept.push_back(part->first);
      } else {
        kept.push_back(g);
      }
      if (__builtin_add_overflow(power, add, &power)) return std::nullopt;
    }
    // Powers that cancel count as no match, the same as an expression without L.
    if (power == 0) return std::nullopt;
    return std::pair{product_of(kept, pool), power};
  }
  if (n.is<node::Pow>()) return tower::split_power(e, L, pool, log_power_decompose);
  return std::nullopt;
}

// The leading coefficients fix the only possible ratio, then every coefficient is checked against
// it: 6x + 4 over 3x + 2 gives c = 2, confirmed by 2·2 = 4. Both inputs must be trimmed, since the
// division needs a nonzero leading coefficient in q.
std::optional<BigRat> constant_ratio(const QPoly& p, const QPoly& q) {
  if (p.size() != q.size() || p.empty()) return std::nullopt;
  BigRat c;
  mpq_div(c.get(), p.back().get(), q.back().get());
  for (std::size_t i = 0; i < p.size(); ++i) {
    BigRat cq;
    mpq_mul(cq.get(), c.get(), q[i].get());
    if (!(cq == p[i])) return std::nullopt;
  }
  return c;
}

std::optional<Derivation> log_derivative_tier(ExprId f, ExprId x, ExprPool& pool) {
  const std::vector<TowerGen> gens = tower::generators(f, x, pool);
  // With a second generator, or one that is not a logarithm, the coefficient test below would not
  // apply, so the tier declines.
  if (gens.size() != 1 || gens[0].kind != TowerGen::Log) return std::nullopt;
  const ExprId L = gens[0].node, u = gens[0].arg;
  auto split = log_power_decompose(f, L, pool);
  if (!split || split->second == 0) return std::nullopt;
  const auto [coefficient, n] = *split;
  auto A = RatFn::from_expr(coefficient, x, pool);
  if (!A) return std::nullopt;
  auto du = diff::diff(u, x, pool);
  if (!du) return std::nullopt;
  auto dU = RatFn::from_expr(du->value, x, pool);
  auto U = RatFn::from_expr(u, x, pool);
  if (!dU || !U) return std::nullopt;
  // A = c·U′/U exactly when the cross products are proportional.
  const QPoly P = QPoly::mul(QPoly::mul(A->num, dU->den), U->num);
  const QPoly Q = QPoly::mul(QPoly::mul(dU->num, U->den), A->den);
  // For f = 2·log(x)^3/x, A = 2/x and U = x give P = 2x and Q = x, so c = 2; with n = 3 the answer
  // is (2/4)·log(x)^4.
  auto c = constant_ratio(QPoly::trim(P), QPoly::trim(Q));
  if (!c) return std::nullopt;
  ExprId T;
  BigRat k = *c;
  // The power rule would divide by n + 1 = 0 here.
  if (n == -1) {
    T = pool.func(fn::log, {L});
  } else {
    if (n == INT64_MAX) return std::nullopt;  // n + 1 does not fit
    T = pool.pow(L, pool.integer_i64(n + 1));
    BigRat n1(BigInt::from_i64(n + 1), BigInt(1));
    mpq_div(k.get(), c->get(), n1.get());
  }
  if (!(k == BigRat(BigInt(1), BigInt(1)))) T = pool.mul({rational_to_expr(k, pool), T});
  return simplified_derivation("log_derivative_rule", f, T, pool);
}

}  // namespace vantorel::engine
