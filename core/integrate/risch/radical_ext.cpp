// Arithmetic, derivation and conversions of a radical extension of a tower
// level.
#include "core/integrate/risch/radical_ext.hpp"

#include "core/integrate/risch/alg_field.hpp"

namespace vantorel {

// Computes in K[y]/(y^n − u) on coefficient lists. Products and reductions run through
// tower_field::radical_mul and are then trimmed, so that equal reduced elements have equal lists.
// pow builds on mul, and element_from_expr turns an expression into an element by recursion with
// add, mul and pow; to_expr goes the other way. Input outside the supported forms or bounds comes
// back as none.
RadicalExt RadicalExt::make(Level level, TExpr u, std::size_t n) {
  if (n == 0) panic("RadicalExt: degree n must be ≥ 1");
  return RadicalExt{std::move(level), std::move(u), n};
}

TExprPoly RadicalExt::modulus() const {
  TExprPoly m(n + 1, TExpr::zero());
  m[0] = TExpr::neg(u);
  m[n] = TExpr::one();
  return field_poly::trim(std::move(m));
}

TExprPoly RadicalExt::trim(TExprPoly a) { return field_poly::trim(std::move(a)); }

TExprPoly RadicalExt::add(const TExprPoly& a, const TExprPoly& b) { return field_poly::add(a, b); }

TExprPoly RadicalExt::mul(const TExprPoly& a, const TExprPoly& b) const {
  if (a.empty() || b.empty()) return {};
  return trim(tower_field::radical_mul(u, n, a, b));
}

// Compares coefficient lists, not residues: y^n and u differ here until reduce has folded the
// first.
bool RadicalExt::eq(const TExprPoly& a, const TExprPoly& b) { return trim(a) == trim(b); }

// The product with 1 makes radical_mul fold the high powers: for n = 2, 1 + y² becomes 1 + u.
TExprPoly RadicalExt::reduce(const TExprPoly& a) const {
  return trim(tower_field::radical_mul(u, n, a, TExprPoly{TExpr::one()}));
}

TExprPoly RadicalExt::derivative(const TExprPoly& a) const {
  if (a.empty()) return {};
  const TExprPoly r = a.size() > n ? reduce(a) : a;
  if (auto D = tower_field::radical_derivative(level, u, n, r)) return trim(std::move(*D));
  // r can be empty although a was not: with u = 0 and n = 2, y² reduces to zero.
  return trim(TExprPoly{TExpr::derivative(level, r.empty() ? TExpr::zero() : r[0])});
}

std::optional<TExpr> RadicalExt::log_derivative() const { return tower_field::log_derivative(level, u); }

TExprPoly RadicalExt::generator() { return TExprPoly{TExpr::zero(), TExpr::one()}; }

std::optional<TExprPoly> RadicalExt::pow(const TExprPoly& a, std::int64_t k) const {
  // Bounding k first also keeps −k below from overflowing.
  if (k < -exp_algebraic::kMaxConvertedPower || k > exp_algebraic::kMaxConvertedPower) return std::nullopt;
  TExprPoly base = trim(a);
  if (k < 0) {
    if (base.empty()) return std::nullopt;
    // y^n − u may factor, so a nonzero base can lack an inverse: for n = 2 and u = 1, y − 1
    // divides y² − 1.
    auto inv = field_poly::inv_mod(base, modulus());
    if (!inv) return std::nullopt;
    base = std::move(*inv);
  }
  std::uint64_t e = std::uint64_t(k < 0 ? -k : k);
  // Square and multiply: k = 5 takes a, squares up to a⁴ and ends at a·a⁴. k = 0 gives 1, even for
  // a zero a.
  TExprPoly r = reduce(TExprPoly{TExpr::one()});
  while (e) {
    if (e & 1) r = mul(r, base);
    e >>= 1;
    if (e) base = mul(base, base);
  }
  return r;
}

std::optional<TExprPoly> RadicalExt::element_from_expr(ExprId e, ExprId radicand, ExprId x, ExprId theta,
                                                       const ExprPool& pool) const {
  // The level is tried on the whole node first, so only nodes it cannot express are taken apart.
  if (auto t = tower_field::texpr_from_expr(e, x, theta, pool))
    return reduce(TExprPoly{std::move(*t)});
  const ExprData& node = pool.node(e);
  if (node.is<node::Add>() || node.is<node::Mul>()) {
    const bool sum = node.is<node::Add>();
    TExprPoly acc = sum ? TExprPoly{} : TExprPoly{TExpr::one()};
    for (ExprId c : pool.arith_children(e)) {
      auto v = element_from_expr(c, radicand, x, theta, pool);
      if (!v) return std::nullopt;
      acc = sum ? add(acc, *v) : mul(acc, *v);
    }
    return acc;
  }
  if (const auto* p = node.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    const ExprData& ex = pool.node(pw.exp);
    if (const auto* k = ex.get_if<node::Integer>()) {
      if (!k->value.fits_i64()) return std::nullopt;
      auto b = element_from_expr(pw.base, radicand, x, theta, pool);
      if (!b) return std::nullopt;
      return pow(*b, k->value.to_i64());
    }
    if (const auto* r = ex.get_if<node::Rational>(); r && pw.base == radicand) {
      const BigInt num = r->value.num(), den = r->value.den();
      if (!num.fits_i64() || !den.fits_i64()) return std::nullopt;
      const std::int64_t q = den.to_i64();
      // y^(n/q) stands for radicand^(1/q), so q must divide n: with n = 6, radicand^(2/3) becomes
      // y⁴.
      if (q <= 0 || std::int64_t(n) % q != 0) return std::nullopt;
      const std::int64_t p_ = num.to_i64();
      if (p_ > exp_algebraic::kMaxConvertedPower || p_ < -exp_algebraic::kMaxConvertedPower) return std::nullopt;
      return pow(generator(), p_ * (std::int64_t(n) / q));
    }
    return std::nullopt;
  }
  if (const auto* call = node.get_if<node::Func>(); call && call->args.size() == 1 && call->args[0] == radicand) {
    // q = 0 marks any other function and is tested before the remainder, which would divide by
    // zero.
    const std::int64_t q = call->name == fn::sqrt ? 2 : call->name == fn::cbrt ? 3 : 0;
    if (q && std::int64_t(n) % q == 0) return pow(generator(), std::int64_t(n) / q);
  }
  return std::nullopt;
}

ExprId RadicalExt::to_expr(const TExprPoly& a, ExprId radicand, ExprId x, ExprId theta, ExprPool& pool) const {
  IdList terms;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_zero()) continue;
    const ExprId c = tower_field::to_expr(a[i], x, theta, pool);
    // The exponent can be read back: n = 6, i = 4 gives 2/3, which element_from_expr maps to y⁴
    // again.
    terms.push_back(i == 0 ? c
                           : pool.mul({c, pool.pow(radicand, pool.rational_i64(std::int64_t(i), std::int64_t(n)))}));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

}  // namespace vantorel
