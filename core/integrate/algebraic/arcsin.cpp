// ∫ Q(x)/√R dx for a quadratic R = a·x² + b·x + c with a < 0: with
// R = A·(K − w²), w = x − x_c, every power w^k/√(K − w²) reduces to an
// arcsine and a polynomial times the root. The integrand is any rational
// expression in x and half-integer powers of R that collapses to such a
// quotient (odd powers of √R times polynomials).
#include <unordered_set>

#include "core/integrate/algebraic/algebraic.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::parametrize {
namespace {

struct Radicals {
  std::optional<ExprId> radicand;  // the first radicand as written
  QPoly poly;                      // its polynomial
  bool ok = true;
};

// The radicand of a square-root shape: sqrt(R) or R^(p/2).
std::optional<ExprId> half_power_base(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* call = n.get_if<node::Func>())
    if (call->name == fn::sqrt && call->args.size() == 1) return call->args[0];
  if (const auto* p = n.get_if<node::Pow>())
    if (const auto* r = pool.node(p->exp).get_if<node::Rational>(); r && r->value.den() == BigInt(2)) return p->base;
  return std::nullopt;
}

bool is_other_radical(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* call = n.get_if<node::Func>()) return call->name == fn::cbrt;
  if (const auto* p = n.get_if<node::Pow>()) return pool.node(p->exp).is<node::Rational>();
  return false;
}

// Every square root of f must have one radicand polynomial in x; any other
// radical makes the route not applicable.
void collect(ExprId e, ExprId x, const ExprPool& pool, Radicals& out, std::unordered_set<ExprId>& seen) {
  if (!out.ok || !seen.insert(e).second) return;
  if (auto base = half_power_base(e, pool)) {
    auto r = RatFn::from_expr_normal(*base, x, pool);
    if (!r || QPoly::degree(r->den) != 0) {
      out.ok = false;
      return;
    }
    QPoly p = QPoly::scale(r->num, q(1) / r->den[0]);
    if (!out.radicand) {
      out.radicand = *base;
      out.poly = std::move(p);
    } else if (!QPoly::eq(out.poly, p)) {
      out.ok = false;
    }
    return;
  }
  if (is_other_radical(e, pool)) {
    out.ok = false;
    return;
  }
  pool.node(e).for_each_child([&](ExprId c) { collect(c, x, pool, out, seen); });
}

// f with every R^(p/2) and sqrt(R) written as a power of the one node G.
ExprId with_one_root(ExprId f, ExprId G, const ExprPool& probe, ExprPool& pool) {
  auto rewrite = [G, &probe](auto& walk, ExprId id) -> ExprId {
    ExprPool& p = walk.pool();
    if (half_power_base(id, probe)) {
      const ExprData& n = p.node(id);
      if (n.template is<node::Func>()) return G;
      const BigRat e = p.node(n.template as<node::Pow>().exp).template as<node::Rational>().value;
      return p.pow(G, p.integer_big(e.num()));
    }
    return walk.children(id);
  };
  return kernel::MemoRewrite(pool, rewrite)(f);
}

// p(x + shift).
QPoly shifted(const QPoly& p, const BigRat& shift) {
  QPoly acc;
  const QPoly lin{shift, q(1)};
  for (auto it = p.rbegin(); it != p.rend(); ++it) acc = QPoly::add(QPoly::mul(acc, lin), QPoly{*it});
  return QPoly::trim(acc);
}

ExprId sqrt_of(const BigRat& r, ExprPool& pool) {
  if (auto s = rational_sqrt(r)) return rational_to_expr(*s, pool);
  return pool.func(fn::sqrt, {rational_to_expr(r, pool)});
}

}  // namespace

ArcsinParts arcsin_reduce(const QPoly& c, const BigRat& K) {
  const std::int64_t m = QPoly::degree(c);
  std::vector<BigRat> alpha(std::max<std::int64_t>(m + 1, 1));
  std::vector<QPoly> beta(alpha.size());
  ArcsinParts out{q(0), QPoly{}};
  for (std::int64_t k = 0; k <= m; ++k) {
    if (k == 0) {
      alpha[0] = q(1);
    } else if (k == 1) {
      beta[1] = QPoly{q(-1)};
    } else {
      const BigRat ratio = q(k - 1) * K / q(k);
      alpha[k] = ratio * alpha[k - 2];
      QPoly lead(static_cast<std::size_t>(k), q(0));
      lead[k - 1] = q(-1) / q(k);
      beta[k] = QPoly::add(lead, QPoly::scale(beta[k - 2], ratio));
    }
    if (c[k].sign() == 0) continue;
    out.asin_coeff = out.asin_coeff + c[k] * alpha[k];
    out.root_coeff = QPoly::add(out.root_coeff, QPoly::scale(beta[k], c[k]));
  }
  out.root_coeff = QPoly::trim(out.root_coeff);
  return out;
}

algebraic::RouteResult arcsin_quadratic(ExprId f, ExprId x, ExprPool& pool) {
  Radicals rad;
  std::unordered_set<ExprId> seen;
  collect(f, x, pool, rad, seen);
  if (!rad.ok || !rad.radicand || QPoly::degree(rad.poly) != 2) return std::nullopt;
  const BigRat c = rad.poly[0], b = rad.poly[1], a = rad.poly[2];
  if (a.sign() >= 0) return std::nullopt;
  const BigRat A = -a, xc = -b / (q(2) * a), K = (c - b * b / (q(4) * a)) / A;
  if (K.sign() <= 0) return std::nullopt;

  const ExprId R = *rad.radicand, G = pool.func(fn::sqrt, {R});
  const ExprId g = with_one_root(f, G, pool, pool);
  auto split = algebraic::split_sqrt(g, G, R, pool);
  if (!split) return std::nullopt;
  auto rest = RatFn::from_expr_normal(split->first, x, pool);
  auto coeff = RatFn::from_expr_normal(pool.mul({split->second, R}), x, pool);
  if (!rest || !rest->is_zero() || !coeff || QPoly::degree(coeff->den) != 0) return std::nullopt;
  const QPoly Q = QPoly::scale(coeff->num, q(1) / coeff->den[0]);
  if (QPoly::degree(Q) < 0) return std::nullopt;

  // ∫ Q/√R dx = (1/√A)·∫ Q(w + x_c)/√(K − w²) dw and √(K − w²) = √R/√A.
  const ArcsinParts parts = arcsin_reduce(shifted(Q, xc), K);
  const QPoly back = QPoly::scale(shifted(parts.root_coeff, -xc), q(1) / A);
  IdList terms;
  if (parts.asin_coeff.sign() != 0) {
    const ExprId w = QPoly::to_expr(QPoly{-xc, q(1)}, x, pool);
    const ExprId arg = pool.mul({w, pool.pow(sqrt_of(K, pool), pool.integer(-1))});
    terms.push_back(pool.mul({rational_to_expr(parts.asin_coeff, pool), pool.pow(sqrt_of(A, pool), pool.integer(-1)),
                              pool.func(fn::asin, {arg})}));
  }
  if (QPoly::degree(back) >= 0) terms.push_back(pool.mul({QPoly::to_expr(back, x, pool), G}));
  if (terms.empty()) return std::nullopt;
  const ExprId F = rules::simplify(pool.add(std::move(terms)), pool).value;
  if (!residual_vanishes_over_root(F, f, R, x, pool) && !verify_candidate(F, f, R, x, pool)) return std::nullopt;
  return IntegrateOutcome{Derivation{{RewriteStep{"algebraic_arcsin_quadratic", f, F, {}}}, F}};
}

}  // namespace vantorel::parametrize
