// ∫ f dx for one radical u^(1/n) of a linear polynomial u = β + α·θ in one
// exponential θ = exp(a·x), x occurring only through θ and the radical: with
// w = u^(1/n), θ = (w^n − β)/α and dx = n·w^(n−1)/(a·(w^n − β)) dw, so the
// integrand becomes a function of w alone. It is integrated by the whole
// integrator, substituted back and kept after a numeric check of its
// derivative. Every refusal is "not applicable".
#include <cmath>

#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/curve.hpp"
#include "core/integrate/risch/cases/cases.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::radical_subst {
namespace {

struct Radical {
  std::int64_t n;
  ExprId radicand;
  // Index and radicand must both match, so the same radicand under two different indices counts as
  // two radicals and radical_over_exp declines.
  bool operator==(const Radical&) const = default;
};

void collect_radicals(ExprId f, ExprId x, const ExprPool& pool, std::vector<Radical>& list) {
  visit_radicals(f, pool, [&](const RadicalSite& site) {
    // Radicals of constants, such as √2, need no substitution and are not collected.
    if (is_free_of_var(site.base, x, pool)) return false;
    list.push_back({site.index, site.base});
    return true;
  });
}

// Only Integer and Rational nodes count; nothing is evaluated, so callers simplify first.
std::optional<BigRat> rational_value(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* z = n.get_if<node::Integer>()) return BigRat(z->value, BigInt(1));
  if (const auto* r = n.get_if<node::Rational>()) return r->value;
  return std::nullopt;
}

// Puts the integer k in place of θ in u. If x is still there afterwards, u depends on x outside θ
// and the substitution cannot work, so no value is returned.
std::optional<BigRat> radicand_value_at(ExprId theta, ExprId u, ExprId x, std::int32_t k, ExprPool& pool) {
  const ExprId v = rules::simplify(pool.subs(u, SubstMap{{theta, pool.integer(k)}}), pool).value;
  if (!is_free_of_var(v, x, pool)) return std::nullopt;
  return rational_value(v, pool);
}

// Pow(u, p/q) with q | n becomes w^(p·n/q); sqrt(u) (n = 2) and cbrt(u) (n = 3) become w.
void radical_map(ExprId f, ExprId u, std::int64_t n, ExprId w, ExprPool& pool, SubstMap& map) {
  const ExprData& node = pool.node(f);
  if (node.is<node::Add>() || node.is<node::Mul>()) {
    for (ExprId c : pool.arith_children(f)) radical_map(c, u, n, w, pool, map);
    return;
  }
  if (const auto* p = node.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    if (const auto* r = pool.node(pw.exp).get_if<node::Rational>(); r && pw.base == u) {
      const BigInt num = r->value.num(), den = r->value.den();
      // With n = 2, u^(−3/2) has the denominator 2 and becomes w^(−3·2/2) = w^(−3). A denominator
      // that does not divide n adds no entry for this node, and the search goes on in the base and
      // exponent.
      if (num.fits_i64() && den.fits_i64() && den.to_i64() > 0 && n % den.to_i64() == 0) {
        map[f] = pool.pow(w, pool.integer_i64(num.to_i64() * (n / den.to_i64())));
        return;
      }
    }
    radical_map(pw.base, u, n, w, pool, map);
    radical_map(pw.exp, u, n, w, pool, map);
    return;
  }
  if (const auto* call = node.get_if<node::Func>(); call && call->args.size() == 1 && call->args[0] == u) {
    if ((call->name == fn::cbrt && n == 3) || (call->name == fn::sqrt && n == 2)) map[f] = w;
  }
}

// Compares F′ with f at four sample points. A point where either side is undefined or not finite
// is skipped, one disagreement rejects F, and at least two points must agree, so an integrand
// defined at fewer than two of them is declined.
bool verify_antiderivative(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  auto d = diff::diff(F, x, pool);
  if (!d) return false;
  const ExprId D = rules::simplify(d->value, pool).value;
  int agreed = 0;
  for (double p : {0.35, 0.7, 1.3, 2.1}) {
    auto dv = eval_f64(D, x, p, pool), fv = eval_f64(f, x, p, pool);
    if (!dv || !fv || !std::isfinite(*dv) || !std::isfinite(*fv)) continue;
    // The tolerance is relative for large values of f and about 1e-6 absolute near zero.
    if (std::abs(*dv - *fv) > 1e-6 * (std::abs(*fv) + 1)) return false;
    ++agreed;
  }
  return agreed >= 2;
}

}  // namespace

std::optional<double> eval_f64(ExprId e, ExprId x, double value, const ExprPool& pool) {
  return genus1_log::eval_f64(e, x, value, pool);
}

std::optional<Derivation> radical_over_exp(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  std::vector<Radical> radicals;
  collect_radicals(f, x, pool, radicals);
  std::vector<Radical> distinct;
  for (const Radical& r : radicals)
    if (std::find(distinct.begin(), distinct.end(), r) == distinct.end()) distinct.push_back(r);
  if (distinct.size() != 1) return std::nullopt;
  const auto [n, u] = distinct[0];

  // The integrand may have only one generator, an exponential; a second exponential or a logarithm
  // ends the attempt.
  const std::vector<TowerGen> gens = tower::generators(f, x, pool);
  if (gens.size() != 1 || gens[0].kind != TowerGen::Exp) return std::nullopt;
  const ExprId theta = gens[0].node, eta = gens[0].arg;
  // a is the rate in θ = exp(a·x). It stays 1 for η = x; otherwise η must be a product of rational
  // numbers and exactly one x, so factors 3, 1/2 and x give a = 3/2, while x + 1 is refused.
  BigRat a(BigInt(1), BigInt(1));
  if (eta != x) {
    const auto* product = pool.node(eta).get_if<node::Mul>();
    if (!product) return std::nullopt;
    int x_count = 0;
    for (ExprId g : product->factors) {
      if (g == x) {
        ++x_count;
        continue;
      }
      const ExprData& gn = pool.node(g);
      if (!gn.is<node::Integer>() && !gn.is<node::Rational>()) return std::nullopt;
      a = a * *rational_value(g, pool);
    }
    if (x_count != 1) return std::nullopt;
  }
  if (a.sign() == 0) return std::nullopt;

  auto r0 = radicand_value_at(theta, u, x, 0, pool);
  auto r1 = radicand_value_at(theta, u, x, 1, pool);
  auto r2 = radicand_value_at(theta, u, x, 2, pool);
  if (!r0 || !r1 || !r2) return std::nullopt;
  const BigRat two(BigInt(2), BigInt(1));
  // Equal steps between the values at θ = 0, 1, 2 are required. For u = 1 + 3θ they are 1, 4, 7
  // and 7 = 2·4 − 1, giving β = 1 and α = 3; for u = θ² they are 0, 1, 4 and 4 ≠ 2.
  if (!(*r2 == two * *r1 - *r0)) return std::nullopt;
  const BigRat beta = *r0, alpha = *r1 - *r0;
  // α is inverted below, so it must not be 0.
  if (alpha.sign() == 0) return std::nullopt;

  const ExprId w = pool.symbol("__u_radsubst", Domain::Real);
  const ExprId w_n = pool.pow(w, pool.integer_i64(n));
  const ExprId w_n_minus_beta = pool.add({w_n, pool.mul({pool.integer(-1), rational_to_expr(beta, pool)})});
  const BigRat inv_alpha = BigRat(BigInt(1), BigInt(1)) / alpha;
  const ExprId theta_w = rules::simplify(pool.mul({w_n_minus_beta, rational_to_expr(inv_alpha, pool)}), pool).value;
  SubstMap map{{theta, theta_w}};
  radical_map(f, u, n, w, pool, map);
  const ExprId U = pool.subs(f, map);
  if (radical_ext::contains_subexpr(U, theta, pool)) return std::nullopt;

  // Differentiating w^n = β + α·θ gives n·w^(n−1) dw = a·α·θ dx = a·(w^n − β) dx. For √(1 + e^x)
  // the new integrand is w·2w/(w² − 1).
  const ExprId jacobian = pool.mul({pool.integer_i64(n), pool.pow(w, pool.integer_i64(n - 1)),
                                    pool.pow(pool.mul({rational_to_expr(a, pool), w_n_minus_beta}), pool.integer(-1))});
  const ExprId g = rules::simplify(pool.mul({U, jacobian}), pool).value;
  // A leftover x or a transcendental generator in w means the change of variable was incomplete,
  // so the attempt ends before any integration.
  if (!is_free_of_var(g, x, pool) || !tower::generators(g, w, pool).empty()) return std::nullopt;
  ExprId reduced = g;
  // A rational integrand is passed on as one normalised fraction; any other goes on as it stands.
  if (auto R = RatFn::from_expr_normal(g, w, pool))
    reduced = rules::simplify(RatFn::to_expr(R->num, R->den, w, pool), pool).value;

  Nesting nesting = integrator.nesting();
  nesting.root_sums = RootSums::None;
  auto G = core_integrate(reduced, w, pool, integrator.nested(nesting));
  // Any failure of the inner integration, whatever its reason, becomes "not applicable" and proves
  // nothing about f.
  if (!G) return std::nullopt;
  const ExprId root = pool.pow(u, pool.rational_i64(1, n));
  const ExprId F = rules::simplify(pool.subs(G->value, SubstMap{{w, root}}), pool).value;
  // The check is made in x against the original f, so it covers the substitution, the Jacobian and
  // the way back together.
  if (!verify_antiderivative(F, f, x, pool)) return std::nullopt;
  return Derivation{{RewriteStep{"risch_radical_over_exp_subst", f, F, {}}}, F};
}

}  // namespace vantorel::radical_subst
