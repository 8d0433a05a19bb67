// The sign-condition prover: constants, structure, facts, and the refutation
// step that only runs with predicates in the context.
#include <gtest/gtest.h>

#include "core/kernel/pool.hpp"
#include "core/logic/sign.hpp"
#include "core/poly/side_conditions.hpp"
#include "core/startup/startup.hpp"

using namespace vantorel;

namespace {

// Runs the sign prover on small hand-built expressions and compares its yes or no answers with
// fixed expectations. Each test gets its own ExprPool, and an ExprId is only used with the pool
// that built it. The helpers pos, nz and in pass a null context, so their answers rest on
// constants, declared domains and structure; later tests pass facts or predicates instead. A false
// answer means "not proved", not that the opposite holds.
struct Prover : ::testing::Test {
  ExprPool p;
  ExprId i(int v) { return p.integer(v); }
  ExprId q(int n, int d) { return p.rational(n, d); }
  bool pos(ExprId e) { return logic::prove_sign_condition(nullptr, SideCondition::positive(e), p); }
  bool nz(ExprId e) { return logic::prove_sign_condition(nullptr, SideCondition::non_zero(e), p); }
  bool in(ExprId e, Domain d) { return logic::prove_sign_condition(nullptr, SideCondition::in_domain(e, d), p); }
};

// The rows expecting false are of two kinds: conditions that do not hold, such as Positive(0), and
// conditions that hold but are not derived, such as pi + 1 > 0 or 2 xp >= 0. A stronger prover
// would therefore change rows here without being wrong.
TEST_F(Prover, EdgeTable) {
  const ExprId x = p.symbol("x"), xp = p.symbol("xp", Domain::Positive),
               xn = p.symbol("xn", Domain::NonZero), xc = p.symbol("xc", Domain::Complex),
               xnn = p.symbol("xnn", Domain::NonNegative);
  // Every query runs while the array is being initialised; the loop below only compares the stored
  // answers.
  struct Row {
    const char* what;
    bool got, want;
  } rows[] = {
      {"Positive(3/2)", pos(q(3, 2)), true},
      {"NonZero(-1)", nz(i(-1)), true},
      {"Positive(0)", pos(i(0)), false},
      {"NonZero(0)", nz(i(0)), false},
      {"NonNegative(-1/3)", in(q(-1, 3), Domain::NonNegative), false},
      {"NonNegative(0)", in(i(0), Domain::NonNegative), true},
      {"Integer(2)", in(i(2), Domain::Integer), false},
      {"Positive(x) is not Integer", in(xp, Domain::Integer), false},
      {"Positive(pi)", pos(p.pi()), true},
      {"Positive(2 pi)", pos(p.mul({i(2), p.pi()})), true},
      {"Positive(pi + 1)", pos(p.add({p.pi(), i(1)})), false},
      {"Positive(xp)", pos(xp), true},
      {"NonZero(xp)", nz(xp), true},
      {"NonZero(xn^2)", nz(p.pow(xn, i(2))), true},
      {"NonZero(-xn)", nz(p.mul({i(-1), xn})), true},
      {"NonZero(3 xn xp)", nz(p.mul({i(3), xn, xp})), true},
      {"NonZero(xn^(1/2))", nz(p.pow(xn, q(1, 2))), false},
      {"Positive(x)", pos(x), false},
      {"NonZero(x)", nz(x), false},
      {"Positive(xn)", pos(xn), false},
      {"NonNegative(xp)", in(xp, Domain::NonNegative), true},
      {"NonNegative(xnn)", in(xnn, Domain::NonNegative), true},
      {"NonNegative(x)", in(x, Domain::NonNegative), false},
      {"NonNegative(2 xp)", in(p.mul({i(2), xp}), Domain::NonNegative), false},
      {"Positive(xc)", pos(xc), false},
  };
  // EXPECT continues after a mismatch, so one run names every wrong row.
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST_F(Prover, StructureAndReality) {
  const ExprId x = p.symbol("x"), c = p.symbol("c", Domain::Complex);
  EXPECT_TRUE(logic::is_structurally_positive(p.pow(p.pi(), q(1, 2)), p));
  // pi^x is positive for real x, yet a symbolic exponent is not accepted; the rational exponent
  // above is.
  EXPECT_FALSE(logic::is_structurally_positive(p.pow(p.pi(), x), p));
  EXPECT_TRUE(logic::is_structurally_positive(p.float_(0.5, 53), p));
  EXPECT_FALSE(logic::is_structurally_positive(p.mul({}), p));
  // A plain symbol counts as real, and an integer exponent, even a negative one, keeps the power
  // real.
  EXPECT_TRUE(logic::is_real_expr(p.add({x, p.pow(x, i(-3)), q(1, 2)}), p));
  EXPECT_FALSE(logic::is_real_expr(p.add({x, c}), p));
  // x may be negative: x = -1 would give the imaginary unit, so a fractional power is refused.
  EXPECT_FALSE(logic::is_real_expr(p.pow(x, q(1, 2)), p));
  EXPECT_FALSE(logic::is_real_expr(p.func("sin", {x}), p));
  EXPECT_TRUE(logic::rational_value(i(3), p).has_value());
  EXPECT_EQ(*logic::rational_value(q(-1, 2), p), BigRat(BigInt(-1), BigInt(2)));
  // 0.5 equals 1/2 exactly, but a float node still yields no rational value.
  EXPECT_FALSE(logic::rational_value(p.float_(0.5, 53), p).has_value());
  EXPECT_FALSE(logic::rational_value(p.add({x, i(1)}), p).has_value());
}

TEST_F(Prover, FactsFromContext) {
  const ExprId x = p.symbol("x");
  assumptions::AssumptionContext only_facts;
  only_facts.facts.push_back(SideCondition::positive(x));
  EXPECT_TRUE(logic::prove_sign_condition(&only_facts, SideCondition::positive(x), p));
  // This needs two steps: the fact x > 0 gives x ≠ 0, and the non-zero constant -2 keeps the
  // product non-zero.
  EXPECT_TRUE(logic::prove_sign_condition(&only_facts, SideCondition::non_zero(p.mul({i(-2), x})), p));
  // A fact about −x answers non-zero for x as well.
  assumptions::AssumptionContext negated;
  negated.facts.push_back(SideCondition::non_zero(p.mul({i(-1), x})));
  EXPECT_TRUE(logic::prove_sign_condition(&negated, SideCondition::non_zero(x), p));
}

// With predicates in the context the negated condition is refuted by
// satisfiability: x > 2 ∧ x ≤ 0 has no model. Without predicates nothing is.
TEST_F(Prover, RefutesUnderPredicates) {
  const ExprId x = p.symbol("x"), y = p.symbol("y");
  const std::optional<IdList> hyp = IdList{p.gt(x, i(2))};
  // The three goals negate to x ≤ 0, x = 0 and x < 0, and each contradicts x > 2.
  EXPECT_TRUE(logic::prove_sign_condition(hyp, SideCondition::positive(x), p));
  EXPECT_TRUE(logic::prove_sign_condition(hyp, SideCondition::non_zero(x), p));
  EXPECT_TRUE(logic::prove_sign_condition(hyp, SideCondition::in_domain(x, Domain::NonNegative), p));
  // The hypothesis says nothing about y, so y ≤ 0 stays satisfiable and the goal is not proved.
  EXPECT_FALSE(logic::prove_sign_condition(hyp, SideCondition::positive(y), p));
  EXPECT_FALSE(logic::prove_sign_condition(std::nullopt, SideCondition::positive(x), p));
  assumptions::AssumptionContext no_predicates;
  EXPECT_FALSE(logic::prove_sign_condition(&no_predicates, SideCondition::positive(x), p));
  // A disjunction keeps the box of one disjunct only: x > 3 ∨ x < −1 does
  // not show x > 0, and must not be mistaken for a proof of it.
  const std::optional<IdList> split = IdList{p.pred_or({p.gt(x, i(3)), p.lt(x, i(-1))})};
  // x = -2 satisfies the disjunction and is not positive.
  EXPECT_FALSE(logic::prove_sign_condition(split, SideCondition::positive(x), p));
  // Entries of the list hold together, as a conjunction: the lower bound 1 already excludes x ≤ 0.
  const std::optional<IdList> both = IdList{p.ge(x, i(1)), p.le(x, i(4))};
  EXPECT_TRUE(logic::prove_sign_condition(both, SideCondition::positive(x), p));
}

TEST_F(Prover, InstalledIntoPolynomialRecorder) {
  // The hooks go in before installed_prover() is read below.
  startup::install_hooks();
  const ExprId a = p.symbol("a", Domain::Positive), b = p.symbol("b");
  std::vector<SideCondition> out;
  // a·b·(b + 1): the factor a is proved non-zero by its domain.
  poly::require_nonzero_factors(out, poly::installed_prover(), p.mul({a, b, p.add({b, i(1)})}), p);
  // The conditions left over are those for b and b + 1. ASSERT ends the test here if the count
  // differs.
  ASSERT_EQ(out.size(), 2u);
  for (const SideCondition& c : out) EXPECT_NE(c.expr, a);
  std::vector<SideCondition> none;
  // a > 0 implies a ≥ 0, so the condition is discharged and nothing is appended.
  poly::require_side_condition(none, poly::installed_prover(), SideCondition::in_domain(a, Domain::NonNegative), p,
                               [](ExprId) {});
  EXPECT_TRUE(none.empty());
}

}  // namespace
