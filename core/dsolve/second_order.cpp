// Order two: constant coefficients, then Euler–Cauchy, then reduction of
// order; order three and more: constant coefficients only.
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/dsolve/constant_coeff.hpp"
#include "core/dsolve/variation.hpp"
#include "core/dsolve/verify.hpp"
#include "core/kernel/eval_const.hpp"
#include "core/matrix/eigen.hpp"

namespace vantorel::constant_coeff {

using dsolve::dsolve_error::Unsupported;

namespace {

// One coefficient containing x is enough to answer true. Both solvers below use this as the gate
// to the constant-coefficient method, so its answer decides which path an equation takes.
bool depends_on_x(const IdList& coefficients, ExprId x, const ExprPool& pool) {
  for (ExprId a : coefficients)
    if (dsolve::contains(a, x, pool)) return true;
  return false;
}

// Two solutions of the homogeneous equation, meant to be linearly independent: general_solution
// forms C1·y1 + C2·y2 from them and passes both to variation of parameters.
struct Pair {
  ExprId y1, y2;
};

// The indicial equation c2·m² + (c1 − c2)·m + c0 = 0 in exact rationals:
// irrational exponents are written with square roots, never rounded.
Pair euler_cauchy_exact(const BigRat& c0, const BigRat& c1, const BigRat& c2, ExprId x, ExprPool& pool) {
  const ExprId L = pool.func(fn::log, {x});
  // Everything below divides by 2·c2, so c2 must not be zero; euler_cauchy_pair tests that before
  // it calls.
  const BigRat b = c1 - c2, two_c2 = BigRat(BigInt(2), BigInt(1)) * c2;
  const BigRat D = b * b - BigRat(BigInt(4), BigInt(1)) * c2 * c0;
  const BigRat rho = -b / two_c2;
  // A double root gives only x^ρ, and the second solution is that power times log x. For x²y'' −
  // xy' + y = 0, b = −2, D = 4 − 4 = 0 and ρ = 1, so the pair is x and x·log x.
  if (D.sign() == 0) {
    const ExprId y1 = power_of_x(x, eigen::rational_node(rho, pool), pool);
    return {y1, simplified(pool.mul({y1, L}), pool)};
  }
  // The root is taken of |D|, so one value serves both remaining cases: half the distance between
  // two real exponents, or the imaginary part of a complex pair. For x²y'' + xy' − y = 0, D = 4
  // and ρ = 0; the root 2 becomes 1 after the division, and the exponents are 1 and −1.
  Surd root = sqrt_of(D.sign() > 0 ? D : -D);
  root.v = root.v / two_c2;
  if (D.sign() > 0) {
    // A radicand of 1 means D was a perfect square, so the root is folded into the rational part
    // and the exponent is a plain rational. Otherwise it stays as ρ + v·√r.
    auto exponent = [&](const BigRat& v) {
      return surd_expr(root.r == BigInt(1) ? Surd{rho + v, BigRat(), BigInt(1)} : Surd{rho, v, root.r}, pool);
    };
    return {power_of_x(x, exponent(root.v), pool), power_of_x(x, exponent(-root.v), pool)};
  }
  // Complex exponents ρ ± iω are written in real form, since x^(iω) = e^(iω·log x): the pair is
  // x^ρ·cos(ω·log x) and x^ρ·sin(ω·log x). For x²y'' + xy' + y = 0, D = −4, ρ = 0 and ω = 1. A
  // negative c2 flips the sign of ω, which changes only the sign of the sine.
  const ExprId A = power_of_x(x, eigen::rational_node(rho, pool), pool);
  const ExprId B = scaled(L, surd_expr(Surd{BigRat(), root.v, root.r}, pool), pool);
  return {simplified(pool.mul({A, pool.func(fn::cos, {B})}), pool),
          simplified(pool.mul({A, pool.func(fn::sin, {B})}), pool)};
}

// The same in doubles, for Float coefficients.
Pair euler_cauchy_f64(double c0, double c1, double c2, ExprId x, ExprPool& pool) {
  const ExprId L = pool.func(fn::log, {x});
  const double b = c1 - c2, D = b * b - 4 * c2 * c0;
  const double rho = -b / (2 * c2);
  // Rounding seldom leaves D at exactly zero, so a D within 1e-10 of zero counts as a double root.
  // The bound is absolute and is not scaled to the coefficients. As in the exact version, c2 must
  // be non-zero.
  if (D > 1e-10)
    return {power_of_x(x, number_from_f64(pool, (std::sqrt(D) - b) / (2 * c2)), pool),
            power_of_x(x, number_from_f64(pool, (-b - std::sqrt(D)) / (2 * c2)), pool)};
  const ExprId A = power_of_x(x, number_from_f64(pool, rho), pool);
  if (D >= -1e-10) return {A, simplified(pool.mul({A, L}), pool)};
  const ExprId B = scaled(L, number_from_f64(pool, std::sqrt(-D) / (2 * c2)), pool);
  return {simplified(pool.mul({A, pool.func(fn::cos, {B})}), pool),
          simplified(pool.mul({A, pool.func(fn::sin, {B})}), pool)};
}

// c_k = a_k·x^(−k) for numeric c_k with c_2 ≠ 0: the fundamental pair.
std::optional<Pair> euler_cauchy_pair(const IdList& a, ExprId x, ExprPool& pool) {
  std::vector<ExprId> c(3);
  std::vector<double> v(3);
  for (int k = 0; k < 3; ++k) {
    // Multiplying a_k by x^(−k) should cancel every x; whatever is left shows that the equation is
    // not of this type. With a_2 = 3x² the product is c_2 = 3, while a_2 = x² + 1 leaves an x
    // behind and ends the attempt.
    c[k] = k == 0 ? simplified(a[0], pool) : simplified(pool.mul({a[k], pool.pow(x, pool.integer(-k))}), pool);
    if (dsolve::contains(c[k], x, pool)) return std::nullopt;
    auto value = literal_to_f64(c[k], pool);
    if (!value) return std::nullopt;
    v[k] = *value;
  }
  if (v[2] == 0) return std::nullopt;
  // The exact route needs all three coefficients to be rational. One that is not sends the whole
  // equation through doubles, because the discriminant mixes them.
  auto q0 = pool.as_rational(c[0]), q1 = pool.as_rational(c[1]), q2 = pool.as_rational(c[2]);
  if (q0 && q1 && q2) return euler_cauchy_exact(*q0, *q1, *q2, x, pool);
  return euler_cauchy_f64(v[0], v[1], v[2], x, pool);
}

// a_k = c_k·x^k with every c_k free of x: the Euler–Cauchy shape, whether
// or not the c_k are numbers.
bool euler_cauchy_shape(const IdList& a, ExprId x, ExprPool& pool) {
  // Looser than euler_cauchy_pair, which also demands numeric values and c_2 ≠ 0. It yields no
  // solutions; solve_second_order uses it only to pick the wording of a refusal.
  for (int k = 0; k < 3; ++k) {
    const ExprId c = k == 0 ? simplified(a[0], pool) : simplified(pool.mul({a[k], pool.pow(x, pool.integer(-k))}), pool);
    if (dsolve::contains(c, x, pool)) return false;
  }
  return true;
}

}  // namespace

// Has three outcomes: a list holding one solution, an error that ends the solve, or monostate,
// which tells the caller to go on to its next method.
GeneralOutcome general_solution(const ScalarOde& ode, ExprId y1, ExprId y2, ExprId leading, ExprId rhs,
                                std::string_view method, ConstantSupply& supply, ExprPool& pool,
                                const Integrator& integrator) {
  const ExprId C1 = dsolve::fresh_constant(supply, pool), C2 = dsolve::fresh_constant(supply, pool);
  ExprId y = simplified(pool.add({pool.mul({C1, y1}), pool.mul({C2, y2})}), pool);
  // The quotient by the leading coefficient brings the equation to the form where y'' stands
  // alone, which variation of parameters expects. An rhs that does not simplify to zero is treated
  // as forcing.
  if (!dsolve::simplifies_to_zero(rhs, pool)) {
    auto y_p = variation::particular_solution({y1, y2}, dsolve::quotient(rhs, leading, pool), ode.x, pool, integrator);
    if (!y_p) return std::move(y_p.error());
    if (!*y_p) return std::monostate{};
    y = simplified(pool.add({y, **y_p}), pool);
  }
  // No candidate leaves here without passing verification, whichever method built the pair.
  auto verdict = dsolve::verify::verify_solution(ode, y, {C1, C2}, pool);
  if (!verdict) {
    // A refusal only says this method does not apply; a budget stop ends the solve.
    if (budget::trip_slot()) return std::move(verdict.error());
    return std::monostate{};
  }
  DsolveSolution s{{C1, C2}, DsolveSolution::Explicit{y}, std::string(method)};
  // A proof counts as exact only when y holds no floating-point number, since a Float coefficient
  // is itself rounded.
  s.proved = *verdict == dsolve::verify::Verdict::Proved && !has_float(y, pool);
  return std::vector<DsolveSolution>{std::move(s)};
}

Result<std::vector<DsolveSolution>> solve_higher_order(const ScalarOde& ode, ConstantSupply& supply,
                                                       DsolveContext& context, ExprPool& pool,
                                                       const Integrator& integrator) {
  auto lc = linear_coefficients(ode, pool);
  if (!lc) return std::unexpected(std::move(lc.error()));
  // There is no fallback above order two, so a single coefficient that contains x ends the
  // attempt.
  if (depends_on_x(lc->coefficients, ode.x, pool))
    return std::unexpected(DsolveError(Unsupported{"higher-order non-constant-coefficient equations are not supported"}));
  return solve(ode, lc->coefficients, lc->rhs, supply, context, pool, integrator);
}

Result<std::vector<DsolveSolution>> solve_second_order(const ScalarOde& ode, ConstantSupply& supply,
                                                       DsolveContext& context, ExprPool& pool,
                                                       const Integrator& integrator) {
  auto lc = linear_coefficients(ode, pool);
  if (!lc) return std::unexpected(std::move(lc.error()));
  const IdList& a = lc->coefficients;
  const ExprId x = ode.x;
  // a[k] multiplies the k-th derivative of y. With constant coefficients the result of solve is
  // final, an error included; the methods below are not tried after it.
  if (!depends_on_x(a, x, pool)) return solve(ode, a, lc->rhs, supply, context, pool, integrator);

  // Turns an outcome into a decision for the caller: a solution or an error becomes the value to
  // return, while monostate becomes nullopt and control falls through to the next method.
  auto finish = [](GeneralOutcome&& outcome) -> std::optional<Result<std::vector<DsolveSolution>>> {
    if (auto* found = std::get_if<std::vector<DsolveSolution>>(&outcome)) return std::move(*found);
    if (auto* error = std::get_if<DsolveError>(&outcome)) return std::unexpected(std::move(*error));
    return std::nullopt;
  };
  if (auto stop = budget_stop()) return std::unexpected(std::move(*stop));
  // Kept for the message at the end, where the pair itself is no longer in scope.
  const bool numeric_euler = euler_cauchy_pair(a, x, pool).has_value();
  if (auto pair = euler_cauchy_pair(a, x, pool))
    if (auto done = finish(general_solution(ode, pair->y1, pair->y2, a[2], lc->rhs, kEulerCauchy, supply, pool,
                                            integrator)))
      return std::move(*done);

  if (auto stop = budget_stop()) return std::unexpected(std::move(*stop));
  // p and q come from dividing by a[2], giving y'' + p·y' + q·y = rhs/a[2], so a leading
  // coefficient that simplifies to zero skips this method.
  if (!dsolve::simplifies_to_zero(a[2], pool)) {
    const ExprId p = dsolve::last_candidate_form(dsolve::quotient(a[1], a[2], pool), pool);
    const ExprId q = dsolve::last_candidate_form(dsolve::quotient(a[0], a[2], pool), pool);
    auto y1 = trial_solution(p, q, x, pool);
    if (!y1) return std::unexpected(std::move(y1.error()));
    if (*y1) {
      // q is no longer needed here: once y1 solves the homogeneous equation, a second solution
      // y1·∫ e^(−∫p dx)/y1² dx depends on p and y1 alone.
      auto y2 = reduction_of_order(**y1, p, x, pool, integrator);
      if (!y2) return std::unexpected(std::move(y2.error()));
      if (*y2)
        if (auto done = finish(general_solution(ode, **y1, **y2, a[2], lc->rhs, kReductionOfOrder, supply, pool,
                                                integrator)))
          return std::move(*done);
    }
  }
  // The reason names what was tried: an Euler–Cauchy equation is not called
  // "neither" because its coefficients are symbols or its forcing's integral
  // did not close.
  if (numeric_euler)
    return std::unexpected(DsolveError(Unsupported{
        "Euler–Cauchy equation without a verified particular solution (variation of parameters did not close), and "
        "no first solution was found for reduction of order"}));
  if (euler_cauchy_shape(a, x, pool))
    return std::unexpected(DsolveError(Unsupported{
        "Euler–Cauchy equation with non-numeric coefficients is not supported, and no first solution was found for "
        "reduction of order"}));
  return std::unexpected(DsolveError(Unsupported{
      "second-order equation is neither constant-coefficient nor Euler–Cauchy, and no first solution was found for "
      "reduction of order"}));
}

}  // namespace vantorel::constant_coeff
