// Particular solutions by undetermined coefficients: the ansatz
// x^s·P(x)·e^(αx)·(cos, sin)(ωx) with s the resonance count, its unknown
// coefficients by collocation in double precision, then read back as
// fractions. The gate decides whether the guess was right.
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/dsolve/constant_coeff.hpp"
#include "core/dsolve/first_order.hpp"
#include "core/dsolve/verify.hpp"
#include "core/kernel/eval_const.hpp"

namespace vantorel::constant_coeff {

namespace {

ExprId simplified(ExprId e, ExprPool& pool) { return dsolve::simplify_light(e, pool); }

const node::Func* unary_func(ExprId e, const ExprPool& pool) {
  const auto* f = pool.node(e).get_if<node::Func>();
  return f && f->args.size() == 1 ? f : nullptr;
}

IdList factors(ExprId e, const ExprPool& pool) {
  if (pool.node(e).is<node::Mul>()) return pool.operands(e);
  return {e};
}

// What the right-hand side, or a fundamental function, is made of.
struct Shape {
  std::optional<Rate> alpha;  // the summed exponential rate; none: no e^(kx) factor
  std::optional<Rate> omega;  // the trigonometric frequency |k|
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
        out.omega = k->value < 0 ? Rate{-k->value, simplified(pool.mul({pool.integer(-1), k->expr}), pool)} : *k;
      }
      continue;
    }
    if (dsolve::contains(u, x, pool) && !poly_degree(u, x, pool)) out.fits = false;
    out.polynomial.push_back(u);
  }
  return out;
}

double rate_value(const std::optional<Rate>& r) { return r ? r->value : 0.0; }

// A collocated coefficient as an exact fraction when a convergent of its
// continued fraction with denominator ≤ 10⁶ lies within 1e-9 (relative),
// else what number_from_f64 makes of it. Forcing terms such as x·eˣ over a
// fourth-order operator have coefficients like 1/50 that the small
// denominators of number_from_f64 miss; the gate decides either way.
ExprId coefficient_from_f64(ExprPool& pool, double v) {
  if (!std::isfinite(v) || std::abs(v) > 1e9) return number_from_f64(pool, v);
  const double tol = 1e-9 * std::max(1.0, std::abs(v));
  // Convergents h/k of v.
  double h0 = 1, h1 = std::floor(v), k0 = 0, k1 = 1, rest = v - std::floor(v);
  for (int step = 0; step < 40; ++step) {
    if (std::abs(h1 / k1 - v) < tol) return pool.rational_i64(static_cast<std::int64_t>(h1), static_cast<std::int64_t>(k1));
    if (rest < 1e-15) break;
    const double inv = 1 / rest, a = std::floor(inv);
    rest = inv - a;
    const double h2 = a * h1 + h0, k2 = a * k1 + k0;
    if (k2 > 1e6) break;
    h0 = h1, h1 = h2, k0 = k1, k1 = k2;
  }
  return number_from_f64(pool, v);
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

std::optional<std::vector<double>> gauss_solve(std::vector<std::vector<double>> m, std::vector<double> b) {
  const std::size_t K = b.size();
  for (std::size_t i = 0; i < K; ++i) {
    std::size_t pivot = i;
    for (std::size_t r = i + 1; r < K; ++r)
      if (std::abs(m[r][i]) > std::abs(m[pivot][i])) pivot = r;
    if (std::abs(m[pivot][i]) < 1e-12) return std::nullopt;
    std::swap(m[pivot], m[i]);
    std::swap(b[pivot], b[i]);
    for (std::size_t l = 0; l < K; ++l) {
      if (l == i) continue;
      const double factor = m[l][i] / m[i][i];
      for (std::size_t c = i; c < K; ++c) m[l][c] -= factor * m[i][c];
      b[l] -= factor * b[i];
    }
  }
  std::vector<double> out(K);
  for (std::size_t i = 0; i < K; ++i) out[i] = b[i] / m[i][i];
  return out;
}

Result<std::optional<ExprId>> undetermined_coefficients(const IdList& coefficients, ExprId f, const IdList& fundamental,
                                                        ExprId x, ExprPool& pool) {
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
  if (!m || *m > 64) return none;
  // Resonance: fundamental functions with the same rate (and the same
  // frequency, for a wave) as f; a wave counts its cos and sin once.
  const bool wave = rhs.omega.has_value();
  std::int64_t s = 0;
  for (ExprId phi : fundamental) {
    const Shape own = shape_of(phi, x, pool);
    if (std::abs(rate_value(own.alpha) - rate_value(rhs.alpha)) >= 1e-7) continue;
    if (own.omega.has_value() != wave) continue;
    if (wave && std::abs(own.omega->value - rhs.omega->value) >= 1e-7) continue;
    ++s;
  }
  if (wave) s /= 2;

  const ExprId E = rhs.alpha && rhs.alpha->value != 0
                       ? simplified(pool.func(fn::exp, {simplified(pool.mul({rhs.alpha->expr, x}), pool)}), pool)
                       : pool.integer(1);
  IdList T{pool.integer(1)};
  if (wave) {
    const ExprId theta = simplified(pool.mul({rhs.omega->expr, x}), pool);
    T = {pool.func(fn::cos, {theta}), pool.func(fn::sin, {theta})};
  }
  IdList psi;
  for (std::int64_t j = 0; j <= *m; ++j)
    for (ExprId t : T)
      psi.push_back(simplified(pool.mul({pool.pow(x, pool.integer_i64(j + s)), t, E}), pool));
  // L ψ for each ansatz function.
  IdList L;
  for (ExprId p : psi) {
    IdList terms;
    ExprId d = p;
    for (std::size_t k = 0; k < coefficients.size(); ++k) {
      if (k > 0) {
        auto next = dsolve::diff(d, x, pool);
        if (!next) return std::unexpected(std::move(next.error()));
        d = *next;
      }
      terms.push_back(pool.mul({coefficients[k], d}));
    }
    L.push_back(simplified(pool.add(std::move(terms)), pool));
  }
  if (auto stop = budget_stop()) return std::unexpected(std::move(*stop));
  const std::size_t K = psi.size();
  std::vector<std::vector<double>> M(K, std::vector<double>(K));
  std::vector<double> b(K);
  for (std::size_t i = 0; i < K; ++i) {
    const double t = 0.37 + 0.53 * static_cast<double>(i);
    const dsolve::verify::RealAssignment at{{x, t}};
    for (std::size_t l = 0; l < K; ++l) {
      auto v = dsolve::verify::eval_f64(L[l], at, pool);
      if (!v || !std::isfinite(*v)) return none;
      M[i][l] = *v;
    }
    auto v = dsolve::verify::eval_f64(f, at, pool);
    if (!v || !std::isfinite(*v)) return none;
    b[i] = *v;
  }
  auto c = gauss_solve(std::move(M), std::move(b));
  if (!c) return none;
  IdList terms;
  for (std::size_t l = 0; l < K; ++l) terms.push_back(pool.mul({coefficient_from_f64(pool, (*c)[l]), psi[l]}));
  return simplified(pool.add(std::move(terms)), pool);
}

}  // namespace vantorel::constant_coeff
