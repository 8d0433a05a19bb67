// Small questions about an expression at one point and about an enclosure.
// The enclosures at a point are Taylor models over a degenerate box, whose
// literals are balls holding their exact values; an exact zero is certified
// only by substituting exact rationals and simplifying.
#include <utility>

#include "core/ball/float_ops.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/rules.hpp"
#include "core/validated/bounds/bounds.hpp"

namespace vantorel::bounds {
namespace {

bool is_number(const BigFloat& x) { return !x.is_nan(); }

}  // namespace

int strict_sign(const ArbBall& b) {
  const ArbBall s = b.with_rounding_slack();
  const BigFloat lo = s.lower(), hi = s.upper();
  if (is_number(lo) && mpfr_sgn(lo.get()) > 0) return 1;
  if (is_number(hi) && mpfr_sgn(hi.get()) < 0) return 0;
  return 2;
}

bool is_exact_zero(const ArbBall& b) {
  const ArbBall s = b.with_rounding_slack();
  const BigFloat lo = s.lower(), hi = s.upper();
  return is_number(lo) && is_number(hi) && mpfr_zero_p(lo.get()) && mpfr_zero_p(hi.get());
}

WorkingBox point_box(ExprId var, const BigFloat& x) { return WorkingBox{{var, x, x}}; }

std::optional<BigFloat> approx_value_at(ExprId expr, const ExprPool& pool, ExprId var, const BigFloat& x,
                                        std::size_t order, std::uint32_t prec) {
  auto B = enclose_on_box(expr, pool, point_box(var, x), order, prec);
  if (!B || !ball::is_finite(B->mid())) return std::nullopt;
  return B->mid();
}

bool encloses_zero_at(ExprId expr, const ExprPool& pool, ExprId var, const BigFloat& x, std::size_t order,
                      std::uint32_t prec) {
  auto B = enclose_on_box(expr, pool, point_box(var, x), order, prec);
  return B && B->contains_zero();
}

bool exact_value_at(ExprId expr, ExprPool& pool, const WorkingBox& point) {
  SubstMap map;
  for (const taylor::BoxEntry& e : point) {
    if (!ball::is_finite(e.lo) || !mpfr_equal_p(e.lo.get(), e.hi.get())) return false;
    BigRat q;
    mpfr_get_q(q.get(), e.lo.get());  // exact: every finite float is a rational
    map.emplace(e.var, pool.from_big_rational(std::move(q)));
  }
  const ExprId v = rules::simplify(pool.subs(expr, map), pool).value;
  const ExprData& n = pool.node(v);
  if (const auto* i = n.get_if<node::Integer>()) return i->value.is_zero();
  if (const auto* q = n.get_if<node::Rational>()) return q->value.sign() == 0;
  return false;
}

bool exact_zero_at(ExprId expr, ExprPool& pool, ExprId var, const BigFloat& x) {
  return exact_value_at(expr, pool, point_box(var, x));
}

}  // namespace vantorel::bounds
