// Tower-level elements from and to expressions.
#include "core/integrate/risch/alg_field.hpp"
#include "core/integrate/risch/tower_field.hpp"

namespace vantorel::tower_field {

// Rebuilds e bottom-up with field arithmetic. x and θ are matched before the node is examined,
// since θ is itself a function node and would otherwise be refused. Other symbols and functions
// give none, and one such part makes the whole conversion fail.
std::optional<TExpr> texpr_from_expr(ExprId e, ExprId x, ExprId theta, const ExprPool& pool) {
  if (e == x) return TExpr::from_ratfn(RatFn::make(QPoly{BigRat(), BigRat(BigInt(1), BigInt(1))}, QPoly::one()));
  if (e == theta) return TExpr::generator();
  const ExprData& n = pool.node(e);
  if (const auto* z = n.get_if<node::Integer>()) return TExpr::from_rational(BigRat(z->value, BigInt(1)));
  if (const auto* q = n.get_if<node::Rational>()) return TExpr::from_rational(q->value);
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    const bool sum = n.is<node::Add>();
    TExpr acc = sum ? TExpr::zero() : TExpr::one();
    for (ExprId c : pool.arith_children(e)) {
      auto v = texpr_from_expr(c, x, theta, pool);
      if (!v) return std::nullopt;
      acc = sum ? TExpr::add(acc, *v) : TExpr::mul(acc, *v);
    }
    return acc;
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    const auto* k = pool.node(pw.exp).get_if<node::Integer>();
    if (!k || !k->value.fits_i64()) return std::nullopt;
    const std::int64_t kk = k->value.to_i64();
    // A huge exponent is refused rather than computed.
    if (kk < -exp_algebraic::kMaxConvertedPower || kk > exp_algebraic::kMaxConvertedPower) return std::nullopt;
    auto b = texpr_from_expr(pw.base, x, theta, pool);
    if (!b) return std::nullopt;
    // Gives none when the base converts to zero and the exponent is negative.
    return TExpr::pow(*b, kk);
  }
  return std::nullopt;
}

// Writes p as a sum in ascending powers of θ, leaving out zero coefficients; the empty polynomial
// becomes the Integer 0.
ExprId poly_to_expr(const RatFnPoly& p, ExprId x, ExprId theta, ExprPool& pool) {
  IdList terms;
  for (std::size_t k = 0; k < p.size(); ++k) {
    if (p[k].is_zero()) continue;
    const ExprId c = RatFn::to_expr(p[k].num, p[k].den, x, pool);
    terms.push_back(k == 0 ? c : pool.mul({c, pool.pow(theta, pool.integer_i64(std::int64_t(k)))}));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

ExprId to_expr(const TExpr& t, ExprId x, ExprId theta, ExprPool& pool) {
  const ExprId num = poly_to_expr(t.num, x, theta, pool);
  // Denominators are kept monic in θ, so one of length 1 is the constant 1 and no quotient needs
  // to be written.
  if (t.den.size() == 1 && t.den[0] == RatFn::from_i64(1)) return num;
  return pool.mul({num, pool.pow(poly_to_expr(t.den, x, theta, pool), pool.integer(-1))});
}

}  // namespace vantorel::tower_field
