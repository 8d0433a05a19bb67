// The Fourier entries: the sign-removal pass, the variable checks, the
// nesting limit and the side-condition slot of the entries and the cores.
#include <gtest/gtest.h>

#include "core/transform/fourier.hpp"

namespace vantorel::fourier {
namespace {

struct FourierFixture : ::testing::Test {
  ExprPool pool;
  // The pool is declared before the symbols because members are initialised in declaration order
  // and these are made from it.
  ExprId x = pool.symbol("x"), xi = pool.symbol("xi"), u = pool.symbol("u"), a = pool.symbol("a");
  ExprId i(int v) { return pool.integer(v); }
  ExprId neg(ExprId e) { return pool.mul({i(-1), e}); }
  ExprId f(const char* name, ExprId arg) { return pool.func(name, {arg}); }
};

TEST_F(FourierFixture, NormalizeEvenRemovesSignsTheFunctionsIgnore) {
  const ExprId u2 = pool.pow(u, i(2));
  // The cases pair an input with its expected form. Signs vanish under diracdelta, abs and even
  // powers, including -4, but stay under the odd power 3 and inside sin. Trivial factors such as
  // exp(0) and 1^a collapse as well.
  struct Case {
    ExprId in, out;
  } cases[] = {
      {f("diracdelta", neg(u)), f("diracdelta", u)},
      {f("abs", pool.mul({i(-1), u, a})), f("abs", pool.mul({u, a}))},
      {pool.pow(neg(u), i(2)), u2},
      {pool.pow(neg(u), i(-4)), pool.pow(u, i(-4))},
      {pool.pow(neg(u), i(3)), pool.pow(neg(u), i(3))},
      {f("exp", i(0)), i(1)},
      {pool.pow(i(1), a), i(1)},
      {pool.mul({f("exp", i(0)), u, pool.pow(i(1), a)}), u},
      {pool.mul({f("exp", i(0)), pool.pow(i(1), a)}), i(1)},
      {pool.add({f("sin", neg(u)), pool.pow(neg(u), i(2))}), pool.add({f("sin", neg(u)), u2})},
      {f("diracdelta", i(-3)), f("diracdelta", i(-3))},  // a negative number is not a product
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_even(c.in, pool), c.out);
  // The -1 is found as a factor of the product, and what remains is returned; a term without it
  // yields nullopt.
  EXPECT_EQ(strip_negation(pool.mul({u, i(-1)}), pool), std::optional<ExprId>(u));
  EXPECT_FALSE(strip_negation(u, pool));
}

TEST_F(FourierFixture, EntriesResetAndPublishTheSlotTheCoresDoNot) {
  const ExprId gaussian = f("exp", pool.mul({i(-1), a, pool.pow(x, i(2))}));
  // A marker condition on u, which this transform does not produce. Finding it later shows that
  // the slot was left alone, and missing it shows a reset.
  const std::vector<SideCondition> earlier{SideCondition::non_zero(u)};
  transform::set_side_conditions(earlier);
  auto core = transform_core(gaussian, x, xi, pool);
  ASSERT_TRUE(core);
  // The core hands its conditions back in the result's second member, so the marker is still in
  // the slot afterwards.
  EXPECT_EQ(core->second, std::vector<SideCondition>{SideCondition::positive(a)});
  EXPECT_EQ(transform::take_side_conditions(), earlier);

  ASSERT_TRUE(fourier_transform(gaussian, x, xi, pool));
  EXPECT_EQ(transform::take_side_conditions(), std::vector<SideCondition>{SideCondition::positive(a)});

  // The slot is filled again because the previous take emptied it. Without this, the emptiness
  // checked after the refused call would prove nothing.
  transform::set_side_conditions(earlier);
  auto same = fourier_transform(gaussian, x, x, pool);
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().message(), "fourier_transform: space and frequency variables must differ");
  EXPECT_TRUE(transform::take_side_conditions().empty());
  transform::set_side_conditions(earlier);
  EXPECT_TRUE(inverse_fourier_transform(gaussian, xi, xi, pool).error().same_variables());
  EXPECT_TRUE(transform::take_side_conditions().empty());
}

TEST_F(FourierFixture, RefusalsNameTheirPieceAndNestingIsBounded) {
  // A product around a sum is two levels: 16 of them put the innermost δ at
  // depth 32, one more sum at 33.
  auto nested = [&](int k) {
    // Each round wraps e as c_d · (e + δ(x + d + 1)). The differing symbols and shifts keep the
    // levels distinct.
    ExprId e = f("diracdelta", x);
    for (int d = 0; d < k; ++d)
      e = pool.mul({pool.symbol("c" + std::to_string(d)), pool.add({e, f("diracdelta", pool.add({x, i(d + 1)}))})});
    return e;
  };
  EXPECT_TRUE(fourier_transform(nested(16), x, xi, pool));
  EXPECT_EQ(fourier_transform(pool.add({nested(16), f("diracdelta", x)}), x, xi, pool).error().message(),
            "fourier_transform: no rule for recursion depth exceeded");
  // exp(2|x|) matches e^{−a|x|} with a = -2, so the entry is recognised and then refused on its
  // sign, which is why the message names -2.
  auto refuted = fourier_transform(f("exp", pool.mul({i(2), f("abs", x)})), x, xi, pool);
  ASSERT_FALSE(refuted);
  // text() begins with the refutation prefix itself, while message() puts the name of the entry in
  // front.
  EXPECT_TRUE(refuted.error().text().starts_with(kRefutedPrefix));
  EXPECT_EQ(refuted.error().message(),
            "fourier_transform: convergence hypothesis refuted: two-sided exponential e^{−a|x|}: -2 is not "
            "positive, so this table entry does not apply");
}

}  // namespace
}  // namespace vantorel::fourier
