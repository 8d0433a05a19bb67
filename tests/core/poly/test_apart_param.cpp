// ParamPoly over Q(params): the inverse modulo a polynomial checked by
// multiplying back, and the three refusals (a zero divisor, a modulus
// sharing a factor, a coefficient product whose exponents leave 32 bits, in
// a product and inside a division).
#include <gtest/gtest.h>

#include "core/kernel/pool.hpp"
#include "core/poly/apart_param.hpp"

using namespace vantorel;

namespace {

struct ParamPolyFixture : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x"), a = pool.symbol("a");
  IdList params{a};
  ParamPoly poly(ExprId e) { return *ParamPoly::from_multipoly(*MultiPoly::from_symbolic(pool, e, {x, a}), params); }
  ExprId pw(ExprId b, std::int64_t k) { return pool.pow(b, pool.integer_i64(k)); }
};

TEST_F(ParamPolyFixture, InverseModuloAndRefusals) {
  // x·inv ≡ 1 modulo x² + a·x + 1 over Q(a).
  const ParamPoly m = poly(pool.add({pw(x, 2), pool.mul({a, x}), pool.integer(1)}));
  const ParamPoly inv = *ParamPoly::inverse_mod(poly(x), m, params);
  const ParamPoly one = *ParamPoly::rem(*ParamPoly::mul(poly(x), inv, params), m, params);
  EXPECT_TRUE(*ParamPoly::equals(one, poly(pool.integer(1)), params));

  EXPECT_EQ(ParamPoly::div_rem(m, ParamPoly{}, params).error(), ApartError::ZeroDenominator);
  // x + a divides x² − a².
  const ParamPoly sq = poly(pool.add({pw(x, 2), pool.mul({pool.integer(-1), pw(a, 2)})}));
  EXPECT_EQ(ParamPoly::inverse_mod(poly(pool.add({x, a})), sq, params).error(), ApartError::FactorizationFailed);
  // a^(3·10⁹)·x squared: the exponent of a leaves 32 bits in the coefficient product.
  const ParamPoly big = poly(pool.mul({pw(a, 3000000000), x}));
  EXPECT_EQ(ParamPoly::mul(big, big, params).error(), ApartError::NotRational);
  // The same inside a division: the quotient term a^(3·10⁹)·x times the divisor's a^(3·10⁹).
  const ParamPoly divisor = poly(pool.add({x, pw(a, 3000000000)}));
  EXPECT_EQ(ParamPoly::div_rem(ParamPoly::mul(big, poly(x), params).value(), divisor, params).error(),
            ApartError::NotRational);
}

}  // namespace
