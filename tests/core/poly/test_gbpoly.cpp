// GbPoly arithmetic and the monomial orders of the Gröbner layer.
#include <gtest/gtest.h>

#include "core/poly/gbpoly.hpp"
#include "test_values.hpp"

using namespace vantorel;
using E = GbPoly::Exponents;

namespace {

using vantorel::testing::q;
// The coefficient is the rational n/d. With n = 0 the result has no terms, but it still takes its
// variable count from the length of e.
GbPoly term(E e, long n, long d = 1) { return GbPoly::monomial(std::move(e), q(n, d)); }

}  // namespace

TEST(MonomialOrder, CmpTable) {
  using O = MonomialOrder;
  const auto lt = std::strong_ordering::less, eq = std::strong_ordering::equal, gt = std::strong_ordering::greater;
  struct Case {
    O order;
    E a, b;
    std::strong_ordering want;
  };
  // Operands may differ in length. Under Lex, (1) is less than (1, 0) because the shorter wins a
  // tie as the smaller. Under GrLex, (0, 3) and (3) both have degree 3, so the first exponents
  // decide, 0 against 3.
  const Case cases[] = {
      {O::Lex, {1, 2}, {2, 0}, lt},     {O::Lex, {2, 0}, {1, 5}, gt},     {O::Lex, {1}, {1, 0}, lt},
      {O::Lex, {1, 2}, {1, 2}, eq},     {O::GrLex, {1, 2}, {2, 0}, gt},   {O::GrLex, {2, 1}, {1, 2}, gt},
      {O::GrLex, {0, 3}, {3}, lt},      {O::GrevLex, {1, 2}, {2, 0}, gt}, {O::GrevLex, {2, 0, 1}, {1, 2, 0}, lt},
      {O::GrevLex, {1, 1, 1}, {0, 3, 0}, lt},  // last entries 1 and 0: the larger is less
      {O::GrevLex, {1, 1}, {2, 0}, lt},        // x·y < x²
      {O::GrevLex, {2}, {1, 1}, lt},           // aligned at the ends: 2 against 1
      {O::GrevLex, {3}, {0, 3}, eq},           // (3) runs out first: equal
  };
  for (const Case& c : cases) {
    EXPECT_EQ(O::cmp(c.order, c.a, c.b), c.want) << int(c.order.kind());
    // Swapping the operands must mirror the result: 0 <=> less is greater, and equal stays equal.
    EXPECT_EQ(O::cmp(c.order, c.b, c.a), 0 <=> c.want) << int(c.order.kind());
  }
}

TEST(GbPoly, ConstructionAndArithmetic) {
  EXPECT_TRUE(GbPoly::constant(q(0), 3).is_zero());
  EXPECT_EQ(GbPoly::constant(q(0), 3).n_vars, 3u);
  EXPECT_TRUE(term({1, 2}, 0).is_zero());
  EXPECT_EQ(term({1, 2}, 0).n_vars, 2u);
  const GbPoly c = GbPoly::constant(q(5, 2), 2);
  // A fatal check, since begin() is dereferenced next. The constant's key is padded with one zero
  // per variable, unlike the trimmed keys of MultiPoly.
  ASSERT_EQ(c.terms.size(), 1u);
  EXPECT_EQ(c.terms.begin()->first, (E{0, 0}));
  EXPECT_EQ(c.terms.begin()->second, q(5, 2));

  const GbPoly p = GbPoly::add(term({1, 2}, 2), term({2, 0}, 3));
  // Both terms cancel and must leave the map, while the variable count of 2 survives.
  const GbPoly zero = GbPoly::add(p, GbPoly::neg(p));
  EXPECT_TRUE(zero.is_zero());
  EXPECT_EQ(zero.n_vars, 2u);

  // (x + y)(x − y) = x² − y²: the cross terms cancel and are removed.
  const GbPoly s = GbPoly::add(term({1, 0}, 1), term({0, 1}, 1));
  const GbPoly d = GbPoly::add(term({1, 0}, 1), term({0, 1}, -1));
  const GbPoly prod = GbPoly::mul(s, d);
  EXPECT_EQ(prod, GbPoly::add(term({2, 0}, 1), term({0, 2}, -1)));
  EXPECT_TRUE(GbPoly::mul(s, zero).is_zero());
}

TEST(GbPoly, LeadingTermAndMonic) {
  // 2·x·y² + 3·x²; the key order is (1, 2) before (2, 0) whatever the order.
  const GbPoly p = GbPoly::add(term({1, 2}, 2), term({2, 0}, 3));
  EXPECT_EQ(p.terms.begin()->first, (E{1, 2}));
  // Lex compares the exponent of x first, 2 against 1, so 3·x² leads and the monic form divides 2
  // by 3.
  const auto lex = GbPoly::leading_term(p, MonomialOrder::Lex);
  ASSERT_TRUE(lex);
  EXPECT_EQ(lex->first, (E{2, 0}));
  EXPECT_EQ(lex->second, q(3));
  EXPECT_EQ(GbPoly::make_monic(p, MonomialOrder::Lex), GbPoly::add(term({2, 0}, 1), term({1, 2}, 2, 3)));
  // GrLex compares total degree first, 3 against 2, so 2·x·y² leads and the other coefficient
  // becomes 3/2.
  const auto grlex = GbPoly::leading_term(p, MonomialOrder::GrLex);
  EXPECT_EQ(grlex->first, (E{1, 2}));
  EXPECT_EQ(GbPoly::make_monic(p, MonomialOrder::GrLex), GbPoly::add(term({1, 2}, 1), term({2, 0}, 3, 2)));
  // Zero has no leading term, so the result is empty and make_monic returns zero without dividing.
  EXPECT_FALSE(GbPoly::leading_term(GbPoly::constant(q(0), 2), MonomialOrder::Lex));
  EXPECT_TRUE(GbPoly::make_monic(GbPoly::constant(q(0), 2), MonomialOrder::GrevLex).is_zero());
}
