// A proof that the integral defining an expectation diverges: the limit
// comparison test at each end of the support. When (x − a)·g(x) tends to a
// non-zero number or to ±∞ as x → a from inside the support, g keeps one
// sign near a and |g(x)| ≥ c/|x − a| there, which is not integrable; at an
// infinite end x·g(x) plays the same role. A quadrature that fails to decay
// is no such proof (x^(−1/2) on (0, 1] does not decay at 0 and integrates
// to 2), so only this test may call a quantity non-existent.
#include <fmt/format.h>

#include "core/calculus/limits/limits.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/spectrum.hpp"
#include "core/prob/verify.hpp"

namespace vantorel::verify {
namespace {

// The limit is a number other than zero, or an infinity of either sign.
bool nonzero_or_infinite(ExprId value, ExprPool& pool) {
  if (gruntz::is_infinity_symbol(value, pool) || gruntz::is_minus_infinity(value, pool)) return true;
  IdList syms;
  matrix::collect_free_symbols(pool, value, syms);
  if (!syms.empty()) return false;
  BallSign s = prob::decide_sign(value, pool);
  return s == BallSign::Positive || s == BallSign::Negative;
}

// The comparison test at one end: `weight` is x − a, a − x or x.
bool diverges_at(ExprId g, ExprId var, ExprId point, OptDirection dir, ExprId weight, ExprPool& pool) {
  auto lim = core_limit(pool.mul({weight, g}), var, point, dir, pool);
  return lim && nonzero_or_infinite(*lim, pool);
}

}  // namespace

std::optional<std::string> proved_divergence(ExprId integrand, ExprId var, const Distribution& dist, ExprPool& pool) {
  const Support support = dists::support(dist, pool);
  if (support.discrete()) return std::nullopt;
  // With a free parameter the limit would hold for some values only.
  IdList syms;
  matrix::collect_free_symbols(pool, integrand, syms);
  for (ExprId p : dist.params) matrix::collect_free_symbols(pool, p, syms);
  std::erase_if(syms, [&](ExprId s) { return s == var; });
  if (!syms.empty()) return std::nullopt;
  ExprId inf = pool.pos_infinity(), minf = pool.mul({pool.integer(-1), inf});
  auto report = [&](std::string_view where) {
    const bool infinite = where.find("∞") != std::string_view::npos;
    return fmt::format("E[f(X)] over {} diverges: f(x)·p(x) is not integrable at {}, since {} tends to a non-zero "
                       "limit or to ±∞ there (a limit comparison test with {})",
                       dists::kind_name(dist.kind), where, infinite ? "x·f(x)·p(x)" : "|x − a|·f(x)·p(x)",
                       infinite ? "1/x" : "1/|x − a|");
  };
  auto plus = std::optional(LimitDirection::Plus), minus = std::optional(LimitDirection::Minus);
  switch (support.tag) {
    case Support::Real:
      if (diverges_at(integrand, var, inf, std::nullopt, var, pool)) return report("+∞");
      if (diverges_at(integrand, var, minf, std::nullopt, var, pool)) return report("−∞");
      return std::nullopt;
    case Support::Positive:
      if (diverges_at(integrand, var, pool.integer(0), plus, var, pool)) return report("0");
      if (diverges_at(integrand, var, inf, std::nullopt, var, pool)) return report("+∞");
      return std::nullopt;
    case Support::Interval:
      if (diverges_at(integrand, var, support.lo, plus, prob::sub(var, support.lo, pool), pool))
        return report("the lower end of the support");
      if (diverges_at(integrand, var, support.hi, minus, prob::sub(support.hi, var, pool), pool))
        return report("the upper end of the support");
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace vantorel::verify
