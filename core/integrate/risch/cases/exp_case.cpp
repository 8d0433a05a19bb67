// The exponential case: shape test, split into components and the driver
// that sends them to the route of their exponent derivative.
#include <fmt/format.h>

#include "core/diff/diff.hpp"
#include "core/integrate/by_parts/by_parts.hpp"
#include "core/integrate/risch/cases/cases.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {

namespace {

// The test is structural: only an Integer node holding 0 passes. An unsimplified x − x is not
// recognised, so a caller that must catch such zeros has to simplify first.
bool is_zero_int(ExprId e, const ExprPool& pool) {
  const auto* z = pool.node(e).get_if<node::Integer>();
  return z && z->value.is_zero();
}

ExprId sum_terms(const IdList& terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(terms);
}

// Simplifies the sum of the terms, appends the simplifier's steps and the
// closing step `rule` (before = `before`).
ExprId close(const char* rule, ExprId before, const IdList& terms, ExprPool& pool, std::vector<RewriteStep>& steps) {
  // The simplifier's steps are appended before the closing step, whose result is the simplified
  // value.
  SimplifyResult s = rules::simplify(sum_terms(terms, pool), pool);
  steps.insert(steps.end(), std::make_move_iterator(s.steps.begin()), std::make_move_iterator(s.steps.end()));
  steps.push_back(RewriteStep{rule, before, s.value, {}});
  return s.value;
}

// No solution of v′ + k·R·v = c is a proof only when exp(η) is transcendental
// over Q(x). With no polynomial part and only simple poles, η may be a
// Q-combination of logarithms (exp(log x) = x) and exp(η) algebraic.
bool may_be_algebraic(const RatFn& R) {
  // For R = 1/x the numerator has the lower degree and gcd(x, 1) is constant, so the answer is
  // true. For R = −1/x² the gcd of x² and 2x is x, a double pole, and the answer is false. (x² +
  // 1)/x has a polynomial part and fails the first test.
  if (QPoly::degree(R.num) >= QPoly::degree(R.den)) return false;
  return QPoly::degree(QPoly::gcd(R.den, QPoly::derivative(R.den))) < 1;
}

}  // namespace

// Only the first factor is compared with 1, so the factor that may be trivial has to be passed as
// a.
ExprId mul_unless_one(ExprId a, ExprId b, ExprPool& pool) {
  return tower::is_one(a, pool) ? b : pool.mul({a, b});
}

// Returns a pair (constant part, x-dependent part) whose product is c, so 3·x² gives (3, x²). The
// equation v′ + k·η′·v = c is linear in its right side, which lets the callers solve for the
// dependent part alone and multiply the constant back in afterwards. A missing part is returned as
// 1.
std::pair<ExprId, ExprId> split_var_factors(ExprId c, ExprId x, ExprPool& pool) {
  auto side = [&](const IdList& fs) {
    return fs.empty() ? pool.integer(1) : fs.size() == 1 ? fs[0] : pool.mul(fs);
  };
  if (const auto* product = pool.node(c).get_if<node::Mul>()) {
    auto [free, dependent] = engine::split_free_factors(IdList(product->factors), x, pool);
    if (free.empty()) return {pool.integer(1), c};
    return {side(free), side(dependent)};
  }
  if (is_free_of_var(c, x, pool)) return {c, pool.integer(1)};
  return {pool.integer(1), c};
}

namespace exp_case {
namespace {

const node::Func* exp_call(ExprId e, const ExprPool& pool) {
  const auto* call = pool.node(e).get_if<node::Func>();
  return call && call->name == fn::exp && call->args.size() == 1 ? call : nullptr;
}

}  // namespace

// θ itself is reused for k = 1, and any other non-zero power is built as exp(k·η), so k = −2 gives
// exp(−2·η) and not a power of θ.
ExprId exp_power(std::int64_t k, ExprId eta, ExprId theta, ExprPool& pool) {
  if (k == 0) return pool.integer(1);
  if (k == 1) return theta;
  return pool.func(fn::exp, {pool.mul({pool.integer_i64(k), eta})});
}

// Looks through sums, products and the bases of powers, but not into the arguments of functions
// other than sqrt. √x and x^(1/2) count, while √2 does not because its radicand is free of x.
bool has_var_radical(ExprId e, ExprId x, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    for (ExprId c : pool.arith_children(e))
      if (has_var_radical(c, x, pool)) return true;
    return false;
  }
  if (const auto* call = n.get_if<node::Func>())
    return call->name == fn::sqrt && call->args.size() == 1 && !is_free_of_var(call->args[0], x, pool);
  if (const auto* p = n.get_if<node::Pow>()) {
    if (pool.node(p->exp).is<node::Rational>()) return !is_free_of_var(p->base, x, pool);
    return has_var_radical(p->base, x, pool);
  }
  return false;
}

// True means that the exponential case should take the integrand, not merely that an exponential
// is present. A lone exp(x) is left out, since its exponent has degree 1, while exp(x²) is
// accepted. An exponent that depends on x but has no degree in it is accepted too.
bool is_exp_poly(ExprId f, ExprId x, const ExprPool& pool) {
  const ExprData& n = pool.node(f);
  if (const auto* p = n.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    // distribute_int_power builds nodes; the test reads the factors instead.
    if (pool.node(pw.base).is<node::Mul>() && eval_const_i64(pw.exp, pool, 8)) {
      for (ExprId b : pool.node(pw.base).as<node::Mul>().factors)
        if (is_exp_poly(b, x, pool)) return true;
      return false;
    }
    return is_exp_poly(pw.base, x, pool) || is_exp_poly(pw.exp, x, pool);
  }
  if (const auto* call = exp_call(f, pool)) {
    const ExprId u = call->args[0];
    if (is_free_of_var(u, x, pool)) return false;
    auto d = by_parts::degree_in_var(u, x, pool);
    return !d || *d > 1;
  }
  if (const auto* sum = n.get_if<node::Add>()) {
    for (ExprId t : sum->terms)
      if (is_exp_poly(t, x, pool)) return true;
    return false;
  }
  const auto* product = n.get_if<node::Mul>();
  if (!product) return false;
  // The flags describe the product as a whole: what kinds of exponent occur, and what the other
  // factors look like. The decision is taken only after every factor has been seen.
  bool nonlinear = false, linear = false, exp_of_x = false, x_factor = false, neg_power = false;
  std::uint32_t max_degree = 0;
  for (ExprId g : product->factors) {
    if (const auto* call = exp_call(g, pool); call && !is_free_of_var(call->args[0], x, pool)) {
      const ExprId u = call->args[0];
      auto d = by_parts::degree_in_var(u, x, pool);
      if (!d || *d >= 2) nonlinear = true;
      if (d && *d <= 1) {
        linear = true;
        if (u == x) exp_of_x = true;
      }
      // An exponential factor must not reach the tests below, which describe the coefficient.
      continue;
    }
    if (g == x) x_factor = true;
    // This is the largest degree of a single factor, not the degree of the product: x·(x + 1)
    // gives 1.
    if (auto d = by_parts::degree_in_var(g, x, pool)) max_degree = std::max(max_degree, *d);
    if (const auto* p = pool.node(g).get_if<node::Pow>()) {
      auto e = eval_const_i64(p->exp, pool, 8);
      if (e && *e < 0 && !is_free_of_var(p->base, x, pool)) neg_power = true;
    }
  }
  if (nonlinear) return true;
  if (linear && max_degree >= 2) return true;
  // x·exp(x) is turned away, but x·exp(2·x) and (x + 1)·exp(x) are accepted, and so is x·exp(x)
  // with a further factor (x + 1)^(−1).
  if (linear && max_degree == 1) return !(x_factor && exp_of_x && !neg_power);
  if (linear && max_degree == 0 && neg_power) return true;
  for (ExprId g : product->factors)
    if (has_var_radical(g, x, pool)) {
      if (linear) return true;
      // Without an exponential of a linear exponent a radical decides nothing, so the search stops
      // and the factors are tested one by one. That last loop finds exponentials inside a factor,
      // as in x·(1 + exp(x²)).
      break;
    }
  for (ExprId g : product->factors)
    if (is_exp_poly(g, x, pool)) return true;
  return false;
}

// Each component c·θ^k is solved on its own: if v′ + k·η′·v = dep has a rational solution v, the
// component integrates to cst·v·θ^k. The first component without a solution ends the whole call
// with an error. k0 is the already integrated part without θ, and it joins the sum unless it is 0.
RischResult rational_eta(ExprId k0, const std::vector<std::pair<ExprId, std::int64_t>>& components, ExprId eta,
                         ExprId theta, const RatFn& R_eta, ExprId x, ExprPool& pool,
                         std::vector<RewriteStep>& steps) {
  IdList terms;
  if (!is_zero_int(k0, pool)) terms.push_back(k0);
  for (const auto& [c, k] : components) {
    const ExprId E = exp_power(k, eta, theta, pool);
    const auto [cst, dep] = split_var_factors(c, x, pool);
    // Only the numerator is scaled, so f_num over R_eta.den equals k·η′. With η′ = −1/x² and k = 2
    // this is −2/x².
    const QPoly f_num = QPoly::scale(R_eta.num, BigRat(BigInt::from_i64(k), BigInt(1)));
    const char* rule = "risch_exp_rde_rational_eta";
    RatFn g;
    if (auto P = QPoly::from_expr(dep, x, pool)) {
      g = RatFn{std::move(*P), QPoly::one()};
    } else if (auto R = RatFn::from_expr_normal(dep, x, pool)) {
      g = std::move(*R);
      rule = "risch_exp_rde_rational_eta_rational_coeff";
    } else {
      return std::unexpected(IntegrateError::not_implemented(fmt::format(
          "coefficient {} of exp(η)^{} is not a rational function in {}; algebraic/mixed coefficients with "
          "rational exponents are not yet supported",
          ExprDisplay{pool, c}, k, ExprDisplay{pool, x})));
    }
    RdeOutcome out = rational_rde::solve(f_num, R_eta.den, g.num, g.den);
    if (const RatFn* S = out.solution()) {
      const ExprId A = mul_unless_one(cst, mul_unless_one(RatFn::to_expr(S->num, S->den, x, pool), E, pool), pool);
      steps.push_back(RewriteStep{rule, c, A, {}});
      terms.push_back(A);
      continue;
    }
    if (out.is_no_solution()) {
      // For η = log(x) and c = 1/x² the equation v′ + v/x = 1/x² has no rational solution, because
      // it says (x·v)′ = 1/x. Yet the integrand exp(log(x))/x² is just 1/x, with antiderivative
      // log(x). Such a case has to be reported as undecided.
      if (may_be_algebraic(R_eta))
        return std::unexpected(IntegrateError::not_implemented(fmt::format(
            "the Risch DE v'(x) + {}·η'(x)·v(x) = {}(x) has no rational solution, but exp(η) with η = {} is not "
            "proved transcendental over ℚ(x), so the integral is undecided — not certified non-elementary",
            k, ExprDisplay{pool, c}, ExprDisplay{pool, eta})));
      return std::unexpected(IntegrateError::non_elementary(fmt::format(
          "the Risch DE v'(x) + {}·η'(x)·v(x) = {}(x) has no rational solution; the integrand ∫ {} · exp(η)^{} dx "
          "is not an elementary function (η = {})",
          k, ExprDisplay{pool, c}, ExprDisplay{pool, c}, k, ExprDisplay{pool, eta})));
    }
    return std::unexpected(IntegrateError::not_implemented(
        fmt::format("the Risch differential equation for {} could not be decided: {}",
                    fmt::format("∫ {} · exp(η)^{} dx (η = {})", ExprDisplay{pool, c}, k, ExprDisplay{pool, eta}),
                    display(*out.error()))));
  }
  return close("risch_exp_rational_eta", pool.integer(0), terms, pool, steps);
}

}  // namespace exp_case

// The integrand is split into a part without θ and components c·θ^k. The first part goes to the
// ordinary rules, the components to a solver chosen by the form of η′. Any failure along the way
// ends the call. The level must be an exponential generator.
RischResult integrate_exp_tower(ExprId f, const TowerGen& level, ExprId x, ExprPool& pool,
                                std::vector<RewriteStep>& steps, const Integrator& integrator) {
  if (level.kind != TowerGen::Exp)
    return std::unexpected(IntegrateError::not_implemented("integrate_exp_tower called with non-Exp level"));
  const ExprId theta = level.node, eta = level.arg;
  // An answer from this route is final even when it is an error. The Laurent split is only tried
  // when the route does not apply.
  if (auto r = exp_case::rational_in_generator(f, theta, eta, x, pool, steps, integrator)) return std::move(*r);
  tower::ExpLaurentSplit split = tower::exp_laurent_coeffs(f, theta, pool);
  // θ^0 = 1: a k = 0 component is ordinary integrand, integrated with the rest.
  ExprId rest = split.rest;
  std::erase_if(split.components, [&](auto& comp) {
    if (comp.second != 0) {
      // Coefficients of equal k are summed as built; one that is zero (x·θ −
      // x·θ) must not reach a solver, which would prove ∫ 0 non-elementary.
      comp.first = rules::simplify(comp.first, pool).value;
      return is_zero_int(comp.first, pool);
    }
    // Besides filtering, the predicate moves the k = 0 coefficients into rest, so erasing them
    // loses nothing. Afterwards every remaining component has k ≠ 0 and a coefficient that did not
    // simplify to the integer 0.
    rest = is_zero_int(rest, pool) ? comp.first : pool.add({rest, comp.first});
    return true;
  });
  ExprId k0 = pool.integer(0);
  if (!is_zero_int(rest, pool)) {
    std::vector<RewriteStep> rest_steps;
    auto F = engine::integrate_by_rules(rest, x, pool, rest_steps, integrator);
    if (!F) return std::unexpected(std::move(F.error()));
    k0 = *F;
    steps.insert(steps.end(), std::make_move_iterator(rest_steps.begin()), std::make_move_iterator(rest_steps.end()));
  }
  // If no component remains, k0 is the full answer. It is still 0 when everything cancelled.
  if (split.components.empty()) return k0;
  // A coefficient that still contains θ, as with 1/(1 + θ), would break the separation into powers
  // of θ on which the solvers rely. This is checked for all components before any of them is
  // solved.
  for (const auto& [c, k] : split.components)
    if (!tower::is_free_of_var(c, theta, pool))
      return std::unexpected(IntegrateError::not_implemented(fmt::format(
          "∫ {} dx is a rational function of the generator {} (not a Laurent polynomial in it); Hermite reduction "
          "+ Rothstein–Trager residue reduction over K[t] (Bronstein 2005, §5.6) is not implemented, so this "
          "integral is undecided — not certified non-elementary",
          ExprDisplay{pool, f}, ExprDisplay{pool, theta})));
  auto d = diff::diff(eta, x, pool);
  if (!d) return std::unexpected(IntegrateError::not_implemented(
      fmt::format("could not differentiate exponent: {}", d.error().message())));
  const ExprId eta_prime = d->value;
  // The form of η′ decides, not that of η. For η = x² the derivative 2·x is a polynomial. For η =
  // 1/x it is only rational, and for η = exp(x) it is neither, which leads to nested_exp. The
  // polynomial test comes first because polynomials would also pass as rational functions.
  if (auto P = QPoly::from_expr(eta_prime, x, pool)) {
    IdList terms;
    if (!is_zero_int(k0, pool)) terms.push_back(k0);
    for (const auto& [c, k] : split.components) {
      auto A = exp_case::poly_eta_component(c, k, *P, eta_prime, eta, theta, x, pool, steps);
      if (!A) return A;
      terms.push_back(*A);
    }
    return close("risch_exp", f, terms, pool, steps);
  }
  if (auto R = RatFn::from_expr_normal(eta_prime, x, pool))
    return exp_case::rational_eta(k0, split.components, eta, theta, *R, x, pool, steps);
  return exp_case::nested_exp(k0, split.components, eta, theta, eta_prime, x, pool, steps);
}

}  // namespace vantorel
