// Homogeneous recurrences of order 1 and 2 from their coefficient lists,
// with a(0) and a(1) imposed directly on the two characteristic powers.
#include "core/sum/rsolve/common.hpp"
#include "core/sum/rsolve/rsolve.hpp"

namespace vantorel::sum {
namespace {

using namespace linear_recurrence_error;
using rsolve::quotient;
using rsolve::rat;
using rsolve::rational_to_expr;
using rsolve::simplify_value;

std::unexpected<LinearRecurrenceError> order_error(std::uint64_t order) {
  return std::unexpected(LinearRecurrenceError(UnsupportedOrder{order}));
}

}  // namespace

// c[i] multiplies a(n + i), so the leading coefficient is the last entry. The size checks come
// first, since they keep c.size() − 1 from wrapping and the later indexing in bounds; the test of
// c[order] must precede the divisions.
std::expected<ExprId, LinearRecurrenceError> solve_linear_recurrence_homogeneous(ExprPool& pool, ExprId n,
                                                                                 const std::vector<BigRat>& c,
                                                                                 const IdList& init) {
  if (c.size() < 2) return order_error(0);
  if (c.size() > 3) return order_error(c.size() - 1);
  const std::uint64_t order = c.size() - 1;
  if (init.size() != order) return std::unexpected(LinearRecurrenceError(InitialCount{order, init.size()}));
  if (c[order].sign() == 0) return order_error(order);
  if (order == 1) {
    const BigRat r = -c[0] / c[1];
    return simplify_value(pool, pool.mul({init[0], pool.pow(rational_to_expr(pool, r), n)}));
  }
  const BigRat p = c[1] / c[2], q = c[0] / c[2];
  const BigRat D = p * p - rat(4) * q;
  if (D.sign() < 0) return std::unexpected(LinearRecurrenceError(UnsolvedRoots{"complex"}));
  const ExprId i0 = init[0], i1 = init[1], minus = pool.integer(-1);
  if (D.sign() > 0) {
    const auto [r1, r2] = rsolve::surd_roots(pool, p, q);
    const ExprId delta = simplify_value(pool, pool.add({r1, pool.mul({r2, minus})}));
    // A and B solve A + B = a(0) and A·r1 + B·r2 = a(1); delta is √D, nonzero in this branch. For
    // c = −1, −1, 1 with initial values 0 and 1, D = 5, A = 1/√5 and B = −1/√5.
    const ExprId A = quotient(
        pool, simplify_value(pool, pool.add({i1, pool.mul({simplify_value(pool, pool.mul({i0, r2})), minus})})),
        delta);
    const ExprId B = quotient(
        pool, simplify_value(pool, pool.add({simplify_value(pool, pool.mul({i0, r1})), pool.mul({i1, minus})})),
        delta);
    return simplify_value(pool, pool.add({simplify_value(pool, pool.mul({A, pool.pow(r1, n)})),
                                          simplify_value(pool, pool.mul({B, pool.pow(r2, n)}))}));
  }
  const BigRat r = -p / rat(2);
  // A double root 0 is refused because the formula below divides by R.
  if (r.sign() == 0) return std::unexpected(LinearRecurrenceError(UnsolvedRoots{"0, twice"}));
  const ExprId R = rational_to_expr(pool, r);
  // The solution is (a(0) + (E/R)·n)·R^n with E = a(1) − a(0)·R. For c = 4, −4, 1 with initial
  // values 1 and 6, R = 2 and E = 4, giving (1 + 2·n)·2^n.
  const ExprId E = simplify_value(pool, pool.add({i1, pool.mul({simplify_value(pool, pool.mul({i0, R})), minus})}));
  return simplify_value(
      pool, pool.mul({simplify_value(pool, pool.add({i0, pool.mul({quotient(pool, E, R), n})})), pool.pow(R, n)}));
}

}  // namespace vantorel::sum
