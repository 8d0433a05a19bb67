// Trial solutions, reduction of order and variation of parameters.
#include "core/dsolve/variation.hpp"

#include <array>
#include <cmath>

#include "core/dsolve/first_order.hpp"
#include "core/dsolve/verify.hpp"

namespace vantorel {

namespace constant_coeff {

namespace {

// All points are positive, which keeps the trials log x, √x and the negative powers real and
// finite.
constexpr std::array<double, 5> kResidualPoints{0.37, 0.81, 1.29, 1.73, 2.11};

// The order matters because trial_solution returns the first function that passes: for p = q = 0
// both 1 and x solve the equation, and 1 is returned.
IdList trial_functions(ExprId x, ExprPool& pool) {
  auto power = [&](int k) { return pool.pow(x, pool.integer(k)); };
  auto exp_of = [&](int k) {
    return pool.func(fn::exp, {dsolve::simplify_light(pool.mul({pool.integer(k), x}), pool)});
  };
  return {pool.integer(1), x,         power(2),   power(3),  power(-1),
          power(-2),       pool.pow(x, pool.rational(1, 2)), exp_of(1), exp_of(-1), exp_of(2),
          exp_of(-2),      pool.func(fn::sin, {x}), pool.func(fn::cos, {x}), pool.func(fn::log, {x})};
}

// The residual passes when it is small at no fewer than 3 points and never
// large or unevaluable; non-finite values do not count either way.
bool numerically_zero(ExprId residual, ExprId x, const ExprPool& pool) {
  int counting = 0;
  for (double at : kResidualPoints) {
    // Only x is bound, so a residual that still holds a free symbol has no value here and can pass
    // by the symbolic test alone.
    auto v = dsolve::verify::eval_f64(residual, {{x, at}}, pool);
    if (!v) return false;
    if (!std::isfinite(*v)) continue;
    if (std::abs(*v) > 1e-9) return false;
    ++counting;
  }
  return counting >= 3;
}

}  // namespace

dsolve::Result<std::optional<ExprId>> trial_solution(ExprId p, ExprId q, ExprId x, ExprPool& pool) {
  for (ExprId y1 : trial_functions(x, pool)) {
    auto d1 = dsolve::diff(y1, x, pool);
    if (!d1) return std::unexpected(std::move(d1.error()));
    auto d2 = dsolve::diff(*d1, x, pool);
    if (!d2) return std::unexpected(std::move(d2.error()));
    const ExprId residual = dsolve::simplify_light(
        pool.add({*d2, dsolve::simplify_light(pool.mul({p, *d1}), pool), dsolve::simplify_light(pool.mul({q, y1}), pool)}),
        pool);
    const ExprId form = dsolve::last_candidate_form(residual, pool);
    // The cheaper-to-trust symbolic proof is tried first; sampling decides only when the residual
    // does not simplify to zero.
    if (dsolve::simplifies_to_zero(form, pool) || numerically_zero(form, x, pool)) return y1;
  }
  return std::nullopt;
}

dsolve::Result<std::optional<ExprId>> reduction_of_order(ExprId y1, ExprId p, ExprId x, ExprPool& pool,
                                                         const Integrator& integrator) {
  // y1 is squared and divided by below, so a zero function has to be turned away before any
  // integral is attempted.
  if (dsolve::simplifies_to_zero(y1, pool)) return std::nullopt;
  const ExprId ps[] = {p};
  auto P = dsolve::integrate_quadrature(ps, x, pool, integrator);
  if (!P) return std::unexpected(std::move(P.error()));
  // This is the factor e^(−∫p dx). For p = 2/x and y1 = 1 it equals x⁻², whose integral gives y2 =
  // −1/x up to a constant.
  const ExprId e = dsolve::exp_fold_logs(dsolve::simplify_light(pool.mul({pool.integer(-1), *P}), pool), pool);
  const ExprId s = dsolve::simplify_light(pool.pow(y1, pool.integer(2)), pool);
  const ExprId integrand[] = {dsolve::quotient(e, s, pool)};
  auto I = dsolve::integrate_quadrature(integrand, x, pool, integrator);
  if (!I) return std::unexpected(std::move(I.error()));
  if (dsolve::simplifies_to_zero(*I, pool)) return std::nullopt;
  const ExprId y2 = dsolve::simplify_light(pool.mul({y1, *I}), pool);
  // A ratio free of x means y2 is only a multiple of y1, which would leave the pair without a
  // second independent solution.
  if (!dsolve::contains(dsolve::simplify_light(dsolve::quotient(y2, y1, pool), pool), x, pool)) return std::nullopt;
  return y2;
}

}  // namespace constant_coeff

namespace variation {

ExprId determinant(const std::vector<IdList>& rows, ExprPool& pool) {
  const std::size_t n = rows.size();
  if (n == 0) return pool.integer(1);
  if (n == 1) return rows[0][0];
  auto product = [&](ExprId a, ExprId b) { return dsolve::simplify_light(pool.mul({a, b}), pool); };
  if (n == 2) return dsolve::difference(product(rows[0][0], rows[1][1]), product(rows[0][1], rows[1][0]), pool);
  IdList terms;
  for (std::size_t j = 0; j < n; ++j) {
    // The recursion costs on the order of n! products, so skipping a zero entry saves its whole
    // minor. The sign below still uses the original column j.
    if (dsolve::simplifies_to_zero(rows[0][j], pool)) continue;
    std::vector<IdList> minor;
    for (std::size_t i = 1; i < n; ++i) {
      IdList row;
      for (std::size_t c = 0; c < n; ++c)
        if (c != j) row.push_back(rows[i][c]);
      minor.push_back(std::move(row));
    }
    terms.push_back(pool.mul({pool.integer(j % 2 ? -1 : 1), rows[0][j], determinant(minor, pool)}));
  }
  return first_order::sum_or_zero(std::move(terms), pool);
}

// This is Cramer's rule on the Wronskian system. The equation must have leading coefficient 1,
// since g is used undivided. For y'' + y = g with {cos x, sin x}, W = 1, W_0 = −sin x and W_1 =
// cos x, giving y_p = −cos x·∫ sin x·g dx + sin x·∫ cos x·g dx.
dsolve::Result<std::optional<ExprId>> particular_solution(const IdList& fundamental, ExprId g, ExprId x,
                                                          ExprPool& pool, const Integrator& integrator) {
  const std::size_t n = fundamental.size();
  if (n == 0) return std::nullopt;
  std::vector<IdList> wronskian{fundamental};
  // Row i is the derivative of row i − 1. The new row is completed before it is appended, because
  // push_back may reallocate the vector and invalidate the reference returned by back().
  for (std::size_t i = 1; i < n; ++i) {
    IdList row;
    for (ExprId e : wronskian.back()) {
      auto d = dsolve::diff(e, x, pool);
      if (!d) return std::unexpected(std::move(d.error()));
      row.push_back(*d);
    }
    wronskian.push_back(std::move(row));
  }
  const ExprId W = determinant(wronskian, pool);
  // W is the denominator of every integrand, so a dependent set has to leave here.
  if (dsolve::simplifies_to_zero(W, pool)) return std::nullopt;
  const ExprId W_form = dsolve::last_candidate_form(W, pool);
  IdList terms;
  for (std::size_t j = 0; j < n; ++j) {
    std::vector<IdList> replaced = wronskian;
    for (std::size_t i = 0; i < n; ++i) replaced[i][j] = pool.integer(i + 1 == n ? 1 : 0);
    const ExprId Wj = determinant(replaced, pool);
    if (dsolve::simplifies_to_zero(Wj, pool)) continue;
    const ExprId m = dsolve::simplify_light(pool.mul({Wj, g}), pool);
    // Both candidates describe the same integrand with W written in two forms, which gives the
    // integrator a second spelling to work on.
    const ExprId candidates[] = {dsolve::quotient(m, W, pool), dsolve::quotient(m, W_form, pool)};
    auto c = dsolve::integrate_quadrature(candidates, x, pool, integrator);
    if (!c) return std::unexpected(std::move(c.error()));
    terms.push_back(pool.mul({fundamental[j], *c}));
  }
  return first_order::sum_or_zero(std::move(terms), pool);
}

}  // namespace variation

}  // namespace vantorel
