// Particular solutions by undetermined coefficients, solved exactly.
//
// For f = P(x)·e^(αx)·(cos|sin)(ωx) put β = α + iω. With the operator
// p(D) = Σ a_k·D^k, p(D)(e^(βx)·u) = e^(βx)·p(D + β)u, and
// p(D + β) = Σ c_k·D^k with c_k = Σ_{j≥k} C(j, k)·a_j·β^(j−k). The first
// s coefficients vanish exactly when β is an s-fold characteristic root
// (the resonance), so p(D + β) = D^s·q(D) with q(0) = c_s ≠ 0, and
// q(D)v = P has one polynomial solution of P's degree, found from the top
// coefficient down with divisions by c_s only. u is the s-fold
// antiderivative of v; y_p is the real (cos) or imaginary (sin) part of
// e^(βx)·u. Every step is exact arithmetic in the field of the
// coefficients, β and P's coefficients, so no constant is ever rounded;
// where the zero test cannot settle a c_k the ansatz is abandoned.
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/dsolve/constant_coeff.hpp"
#include "core/dsolve/first_order.hpp"
#include "core/dsolve/verify.hpp"
#include "core/matrix/eigen.hpp"
#include "core/matrix/zero_test.hpp"

namespace vantorel::constant_coeff {

namespace {


const node::Func* unary_func(ExprId e, const ExprPool& pool) {
  const auto* f = pool.node(e).get_if<node::Func>();
  return f && f->args.size() == 1 ? f : nullptr;
}

IdList factors(ExprId e, const ExprPool& pool) {
  if (pool.node(e).is<node::Mul>()) return pool.operands(e);
  return {e};
}

// What the right-hand side is made of: P(x)·e^(αx)·(cos|sin)(ωx).
struct Shape {
  std::optional<Rate> alpha;  // the summed exponential rate; none: no e^(kx) factor
  std::optional<Rate> omega;  // the signed frequency of the wave; none: no wave
  bool sine = false;          // the wave is sin(ωx) rather than cos(ωx)
  IdList polynomial;          // the other factors
  bool fits = true;           // every factor is one of the three kinds
};

Shape shape_of(ExprId e, ExprId x, ExprPool& pool) {
  Shape out;
  for (ExprId u : factors(e, pool)) {
    const node::Func* f = unary_func(u, pool);
    if (f && (f->id == FnId::exp || f->id == FnId::cos || f->id == FnId::sin)) {
      auto k = numeric_rate(f->args[0], x, pool);
      if (!k) {
        out.fits = false;
        continue;
      }
      if (f->id == FnId::exp) {
        out.alpha = out.alpha ? Rate{out.alpha->value + k->value, simplified(pool.add({out.alpha->expr, k->expr}), pool)}
                              : *k;
      } else if (out.omega) {
        out.fits = false;  // a product of two waves is not one wave
      } else {
        out.omega = *k;
        out.sine = f->id == FnId::sin;
      }
      continue;
    }
    if (dsolve::contains(u, x, pool) && !poly_degree(u, x, pool)) out.fits = false;
    out.polynomial.push_back(u);
  }
  return out;
}

// Exact complex numbers as pairs of real expressions. A real β keeps every
// imaginary part the literal 0.
// The value of a sum or product of sums and products of exact numbers, each
// of two operands or more (the simplifier leaves a product of one factor
// that is a product as it is).
std::optional<BigRat> exact_value(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  const bool sum = n.is<node::Add>();
  if (!sum && !n.is<node::Mul>()) return pool.as_rational(e);
  if (pool.operands(e).size() < 2) return std::nullopt;
  BigRat acc = sum ? BigRat() : BigRat(BigInt(1), BigInt(1));
  for (ExprId c : pool.operands(e)) {
    auto v = exact_value(c, pool);
    if (!v) return std::nullopt;
    if (sum) mpq_add(acc.get(), acc.get(), v->get());
    else mpq_mul(acc.get(), acc.get(), v->get());
  }
  return acc;
}

// simplified(e), read off directly when e is a sum or product of exact
// numbers, which the simplifier folds to their value: the coefficients of
// p(D + β) are mostly numbers, and one run of the simplifier costs as much
// as a microsecond for each of the n² of them.
ExprId folded(ExprId e, ExprPool& pool) {
  if (auto v = exact_value(e, pool)) return pool.from_big_rational(std::move(*v));
  return simplified(e, pool);
}

struct Cx {
  ExprId re, im;
};

Cx cx_add(const Cx& a, const Cx& b, ExprPool& pool) {
  return {folded(pool.add({a.re, b.re}), pool), folded(pool.add({a.im, b.im}), pool)};
}
Cx cx_mul(const Cx& a, const Cx& b, ExprPool& pool) {
  const ExprId m1 = pool.integer(-1);
  return {folded(pool.add({pool.mul({a.re, b.re}), pool.mul({m1, a.im, b.im})}), pool),
          folded(pool.add({pool.mul({a.re, b.im}), pool.mul({a.im, b.re})}), pool)};
}
Cx cx_scale(const Cx& a, ExprId r, ExprPool& pool) {
  return {folded(pool.mul({r, a.re}), pool), folded(pool.mul({r, a.im}), pool)};
}
// a / b for b proved non-zero: a·conj(b) / |b|².
Cx cx_div(const Cx& a, const Cx& b, ExprPool& pool) {
  const ExprId norm = simplified(pool.add({pool.mul({b.re, b.re}), pool.mul({b.im, b.im})}), pool);
  const Cx num = cx_mul(a, Cx{b.re, simplified(pool.mul({pool.integer(-1), b.im}), pool)}, pool);
  return {dsolve::quotient(num.re, norm, pool), dsolve::quotient(num.im, norm, pool)};
}

ZeroDecision cx_zero(const Cx& c, ExprPool& pool) {
  const ZeroDecision re = zero_test::is_zero(pool, c.re), im = zero_test::is_zero(pool, c.im);
  if (re == ZeroDecision::NonZero || im == ZeroDecision::NonZero) return ZeroDecision::NonZero;
  if (re == ZeroDecision::Zero && im == ZeroDecision::Zero) return ZeroDecision::Zero;
  return ZeroDecision::Unknown;
}

// A number free of symbols other than π. For such a number the zero test's
// NonZero is a proof (a ball that excludes 0); for an expression in free
// parameters it only means "not identically zero", which would make the
// resonance count a guess.
bool is_constant(ExprId e, ExprPool& pool) {
  auto v = dsolve::verify::eval_f64(e, {}, pool);
  return v && std::isfinite(*v);
}

ExprId big(const BigInt& n, ExprPool& pool) { return pool.integer_big(n); }

BigInt binomial(std::int64_t n, std::int64_t k) {
  BigInt out;
  mpz_bin_uiui(out.get(), static_cast<unsigned long>(n), static_cast<unsigned long>(k));
  return out;
}

BigInt falling(std::int64_t top, std::int64_t count) {  // top·(top−1)·…, count factors
  BigInt out(1);
  for (std::int64_t i = 0; i < count; ++i) mpz_mul_si(out.get(), out.get(), top - i);
  return out;
}

}  // namespace

std::optional<std::int64_t> poly_degree(ExprId e, ExprId x, const ExprPool& pool) {
  if (e == x) return 1;
  if (!dsolve::contains(e, x, pool)) return 0;
  const ExprData& n = pool.node(e);
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    std::int64_t total = 0;
    for (ExprId c : pool.operands(e)) {
      auto d = poly_degree(c, x, pool);
      if (!d) return std::nullopt;
      total = n.is<node::Add>() ? std::max(total, *d) : total + *d;
    }
    return total;
  }
  if (const auto* p = n.get_if<node::Pow>(); p && p->base == x)
    if (const auto* k = pool.node(p->exp).get_if<node::Integer>(); k && k->value.sign() >= 0 && k->value.fits_i64())
      return k->value.to_i64();
  return std::nullopt;
}

std::optional<Rate> numeric_rate(ExprId g, ExprId x, ExprPool& pool) {
  auto d = dsolve::diff(g, x, pool);
  if (!d || dsolve::contains(*d, x, pool)) return std::nullopt;
  if (!dsolve::simplifies_to_zero(dsolve::difference(g, simplified(pool.mul({*d, x}), pool), pool), pool))
    return std::nullopt;
  // A number such as √2 or π counts; a free symbol leaves no value.
  auto v = dsolve::verify::eval_f64(*d, {}, pool);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return Rate{*v, simplified(*d, pool)};
}

Result<std::optional<ExprId>> undetermined_coefficients(const IdList& coefficients, ExprId f,
                                                        const IdList& /*fundamental*/, ExprId x, ExprPool& pool) {
  std::optional<ExprId> none;
  ExprId P;
  Shape rhs;
  if (pool.node(f).is<node::Add>()) {
    if (!poly_degree(f, x, pool)) return none;
    P = f;
  } else {
    rhs = shape_of(f, x, pool);
    if (!rhs.fits) return none;
    P = first_order::product_or_one(rhs.polynomial, pool);
  }
  const auto m = poly_degree(P, x, pool);
  if (!m || *m > 64 || coefficients.size() < 2) return none;
  for (ExprId a : coefficients)
    if (!is_constant(a, pool)) return none;
  const ExprId zero = pool.integer(0);

  // P's coefficients P_i = P^(i)(0)/i!, exact.
  std::vector<Cx> Pc;
  {
    ExprId d = P;
    for (std::int64_t i = 0; i <= *m; ++i) {
      if (i > 0) {
        auto next = dsolve::diff(d, x, pool);
        if (!next) return std::unexpected(std::move(next.error()));
        d = *next;
      }
      const ExprId at0 = simplified(dsolve::substitute(d, x, zero, pool), pool);
      Pc.push_back({dsolve::quotient(at0, big(falling(i, i), pool), pool), zero});
    }
  }
  if (auto stop = budget_stop()) return std::unexpected(std::move(*stop));

  // c_k of p(D + β).
  const Cx beta{rhs.alpha ? rhs.alpha->expr : zero, rhs.omega ? rhs.omega->expr : zero};
  const std::int64_t n = static_cast<std::int64_t>(coefficients.size()) - 1;
  std::vector<Cx> powers{{pool.integer(1), zero}};
  for (std::int64_t j = 1; j <= n; ++j) powers.push_back(cx_mul(powers.back(), beta, pool));
  std::vector<Cx> c;
  for (std::int64_t k = 0; k <= n; ++k) {
    Cx acc{zero, zero};
    for (std::int64_t j = k; j <= n; ++j)
      acc = cx_add(acc,
                   cx_scale(powers[j - k], folded(pool.mul({big(binomial(j, k), pool), coefficients[j]}), pool),
                            pool),
                   pool);
    c.push_back(acc);
  }
  // The resonance s: the vanishing c_k, each settled exactly.
  std::int64_t s = 0;
  while (true) {
    if (s > n) return none;
    const ZeroDecision z = cx_zero(c[s], pool);
    if (z == ZeroDecision::Unknown) return none;
    if (z == ZeroDecision::NonZero) break;
    ++s;
  }
  if (auto stop = budget_stop()) return std::unexpected(std::move(*stop));

  // q(D)v = P from the top coefficient down:
  // c_s·v_i = P_i − Σ_{r≥1} c_(s+r)·(i+r)!/i!·v_(i+r).
  std::vector<Cx> v(static_cast<std::size_t>(*m + 1), Cx{zero, zero});
  for (std::int64_t i = *m; i >= 0; --i) {
    Cx acc = Pc[i];
    for (std::int64_t r = 1; s + r <= n && i + r <= *m; ++r) {
      const ExprId weight = big(falling(i + r, r), pool);
      acc = cx_add(acc, cx_scale(cx_mul(c[s + r], v[i + r], pool), simplified(pool.mul({pool.integer(-1), weight}), pool), pool),
                   pool);
    }
    v[i] = cx_div(acc, c[s], pool);
  }
  // u = the s-fold antiderivative: v_i·x^i → v_i·i!/(i+s)!·x^(i+s).
  IdList re_terms, im_terms;
  for (std::int64_t i = 0; i <= *m; ++i) {
    const ExprId scale = pool.rational_big(BigInt(1), falling(i + s, s));
    const ExprId xp = pool.pow(x, pool.integer_i64(i + s));
    re_terms.push_back(pool.mul({scale, v[i].re, xp}));
    im_terms.push_back(pool.mul({scale, v[i].im, xp}));
  }
  const ExprId ure = simplified(first_order::sum_or_zero(re_terms, pool), pool);
  const ExprId uim = simplified(first_order::sum_or_zero(im_terms, pool), pool);
  const ExprId E = rhs.alpha && rhs.alpha->value != 0
                       ? simplified(pool.func(fn::exp, {simplified(pool.mul({rhs.alpha->expr, x}), pool)}), pool)
                       : pool.integer(1);
  if (!rhs.omega) return simplified(pool.mul({E, ure}), pool);
  // Re or Im of (ure + i·uim)·(cos θ + i·sin θ), θ = ωx.
  const ExprId theta = simplified(pool.mul({rhs.omega->expr, x}), pool);
  const ExprId cs = pool.func(fn::cos, {theta}), sn = pool.func(fn::sin, {theta});
  const ExprId m1 = pool.integer(-1);
  const ExprId wave = rhs.sine ? pool.add({pool.mul({uim, cs}), pool.mul({ure, sn})})
                               : pool.add({pool.mul({ure, cs}), pool.mul({m1, uim, sn})});
  return simplified(pool.mul({E, wave}), pool);
}

}  // namespace vantorel::constant_coeff
