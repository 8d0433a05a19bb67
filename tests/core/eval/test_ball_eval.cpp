// Ball evaluation of expressions and three-valued conditions: the node
// kinds, literals that contain their exact value, bindings, powers,
// functions through the registry, piecewise values and predicates; and
// random expressions over the primitives whose mpmath value (75 digits,
// data/gen_ball_eval_reference.py) must lie in the ball at 64 and 200 bits.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <string_view>

#include "core/budget/budget.hpp"
#include "core/common/panic.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "test_values.hpp"

namespace vantorel {
namespace {

using ball::Truth;

using testing::exact;
using testing::interval;

// The precision of the balls bound in the environments (BallEnv{64}).
constexpr std::uint32_t kPrec = 64;

class BallEvalTest : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x"), y = pool.symbol("y");
  BallEnv env{64};
  ExprId i(std::int32_t v) { return pool.integer(v); }
  std::optional<ArbBall> eval(ExprId e) { return env.eval(e, pool); }
  Truth decide(ExprId e) { return ball::eval_predicate(env, e, pool); }
};

TEST_F(BallEvalTest, SymbolsAndBindings) {
  EXPECT_FALSE(eval(x));
  const auto pi = eval(pool.pi());
  ASSERT_TRUE(pi);
  EXPECT_EQ(pi->prec(), 64u);
  EXPECT_NEAR(pi->mid_f64(), 3.141592653589793, 1e-15);
  EXPECT_LT(pi->rad_f64(), 1e-17);
  env.bind(pool.pi(), exact(3.0, kPrec));
  EXPECT_EQ(eval(pool.pi())->mid_f64(), 3.0);
  // A binding belongs to one node: x of another domain is unbound.
  env.bind(x, exact(1.0, kPrec));
  env.bind(x, exact(2.0, kPrec));  // replaces
  EXPECT_EQ(eval(x)->mid_f64(), 2.0);
  EXPECT_FALSE(eval(pool.symbol("x", Domain::Positive)));
  // A finer binding raises the precision of what is computed from it.
  env.bind(y, exact(1.0, 256));
  EXPECT_EQ(eval(pool.add({y, i(1)}))->prec(), 256u);
}

TEST_F(BallEvalTest, EachOccurrenceIsIndependent) {
  env.bind(x, interval(1, 2, kPrec));
  const auto twice = eval(pool.add({x, x}));
  EXPECT_LE(twice->lower_f64(), 2.0);
  EXPECT_GE(twice->upper_f64(), 4.0);
  EXPECT_LT(twice->upper_f64(), 4.0 + 1e-14);
  const auto diff = eval(pool.add({x, pool.mul({i(-1), x})}));
  EXPECT_LE(diff->lower_f64(), -1.0);
  EXPECT_GE(diff->upper_f64(), 1.0);
}

TEST_F(BallEvalTest, LiteralsContainTheirExactValue) {
  // 2^200 is representable: radius 0. 2^200 + 1 is not at 128 bits: its
  // ball keeps the rounding error, so it is never decided equal to 2^200.
  BallEnv e128(128);
  BigInt big;
  mpz_ui_pow_ui(big.get(), 2, 200);
  const ExprId p200 = pool.integer_big(big);
  BigInt big1 = big;
  mpz_add_ui(big1.get(), big1.get(), 1);
  const ExprId p200_1 = pool.integer_big(big1);
  const auto b200 = e128.eval(p200, pool);
  EXPECT_TRUE(b200->is_exact());
  const auto b201 = e128.eval(p200_1, pool);
  EXPECT_FALSE(b201->is_exact());
  EXPECT_EQ(ball::eval_predicate(e128, pool.pred_eq(p200_1, p200), pool), ball::kUndecided);
  EXPECT_EQ(ball::eval_predicate(e128, pool.pred_ne(p200_1, p200), pool), ball::kUndecided);
  BallEnv e256(256);
  EXPECT_EQ(ball::eval_predicate(e256, pool.pred_ne(p200_1, p200), pool), ball::kTrue);
  EXPECT_EQ(ball::eval_predicate(e256, pool.pred_eq(p200, p200), pool), ball::kTrue);

  // A 200-bit float keeps its bits when the precision allows, and its
  // rounding error when it does not.
  BigFloat third(200);
  mpfr_set_ui(third.get(), 1, MPFR_RNDN);
  mpfr_div_ui(third.get(), third.get(), 3, MPFR_RNDN);
  const ExprId f = pool.float_big(third);
  EXPECT_TRUE(BallEnv(256).eval(f, pool)->is_exact());
  const auto f64 = BallEnv(64).eval(f, pool);
  EXPECT_FALSE(f64->is_exact());
  EXPECT_LE(mpfr_cmp(f64->lower().get(), third.get()), 0);
  EXPECT_GE(mpfr_cmp(f64->upper().get(), third.get()), 0);
  EXPECT_TRUE(eval(pool.float_(0.5, 53))->is_exact());
  // Rationals and small integers.
  EXPECT_TRUE(eval(i(7))->is_exact());
  EXPECT_NEAR(eval(pool.rational(1, 3))->mid_f64(), 1.0 / 3, 1e-17);
}

TEST_F(BallEvalTest, Powers) {
  env.bind(x, interval(1, 2, kPrec));
  EXPECT_TRUE(eval(pool.pow(x, pool.integer_i64(INT64_MIN)))->is_whole_line());
  BigInt two64;
  mpz_ui_pow_ui(two64.get(), 2, 64);
  EXPECT_FALSE(eval(pool.pow(x, pool.integer_big(two64))));
  const auto root = eval(pool.pow(i(4), pool.rational(1, 2)));
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->contains_f64(2.0));
  EXPECT_FALSE(eval(pool.pow(y, i(2))));  // unbound base
  const auto sq = eval(pool.pow(x, i(2)));
  EXPECT_LE(sq->lower_f64(), 1.0);
  EXPECT_GE(sq->upper_f64(), 4.0);
}

TEST_F(BallEvalTest, Functions) {
  env.bind(x, interval(0.5, 2.5, kPrec));
  EXPECT_FALSE(eval(pool.func("sin", {x, x})));
  EXPECT_FALSE(eval(pool.func("no_such_function", {x})));
  EXPECT_FALSE(eval(pool.func("sin", {})));
  EXPECT_FALSE(eval(pool.func("EllipticK", {x})));  // no ball value
  EXPECT_FALSE(eval(pool.func("log", {pool.add({x, i(-1)})})));  // reaches 0
  const auto fl = eval(pool.func("floor", {x}));
  EXPECT_LE(fl->lower_f64(), 0.0);
  EXPECT_GE(fl->upper_f64(), 2.0);
  EXPECT_LT(fl->upper_f64(), 2.0 + 1e-15);
  const auto li = eval(pool.func("li", {i(2)}));
  ASSERT_TRUE(li);
  EXPECT_NEAR(li->mid_f64(), 1.0451637801174928, 1e-15);
}

TEST_F(BallEvalTest, PiecewiseAndPredicates) {
  env.bind(x, interval(0, 1, kPrec));
  env.bind(y, interval(1, 2, kPrec));
  EXPECT_EQ(decide(pool.lt(x, y)), ball::kUndecided);
  EXPECT_EQ(decide(pool.le(x, y)), ball::kTrue);  // 1 ≤ 1
  EXPECT_EQ(decide(pool.gt(y, x)), ball::kUndecided);
  EXPECT_EQ(decide(pool.ge(y, x)), ball::kTrue);
  const ExprId x0 = pool.add({x, i(0)});  // widened by the addition
  EXPECT_EQ(decide(pool.lt(x0, y)), ball::kUndecided);
  EXPECT_EQ(decide(pool.le(x0, y)), ball::kUndecided);
  EXPECT_EQ(decide(pool.lt(y, x)), ball::kFalse);
  EXPECT_EQ(decide(pool.gt(x, pool.add({y, i(1)}))), ball::kFalse);
  EXPECT_EQ(decide(pool.predicate(PredicateKind::Lt, {x})), ball::kUndecided);
  EXPECT_EQ(decide(pool.predicate(PredicateKind::Lt, {x, y, x})), ball::kUndecided);
  EXPECT_EQ(decide(pool.pred_eq(i(2), i(2))), ball::kTrue);
  EXPECT_EQ(decide(pool.pred_ne(i(2), i(2))), ball::kFalse);
  EXPECT_EQ(decide(pool.pred_eq(x, x)), ball::kUndecided);
  EXPECT_EQ(decide(pool.pred_eq(i(2), i(3))), ball::kFalse);
  EXPECT_EQ(decide(pool.pred_ne(i(2), i(3))), ball::kTrue);
  EXPECT_EQ(decide(x), ball::kUndecided);  // not a predicate

  const ExprId undecided = pool.lt(x, y), yes = pool.pred_true(), no = pool.pred_false();
  EXPECT_EQ(decide(pool.pred_and({undecided, no})), ball::kUndecided);
  EXPECT_EQ(decide(pool.pred_and({yes, no})), ball::kFalse);
  EXPECT_EQ(decide(pool.pred_and({})), ball::kTrue);
  EXPECT_EQ(decide(pool.pred_or({undecided, yes})), ball::kUndecided);
  EXPECT_EQ(decide(pool.pred_or({no, yes})), ball::kTrue);
  EXPECT_EQ(decide(pool.pred_or({})), ball::kFalse);
  EXPECT_EQ(decide(pool.pred_not(undecided)), ball::kUndecided);
  EXPECT_EQ(decide(pool.pred_not(no)), ball::kTrue);
  EXPECT_EQ(decide(pool.predicate(PredicateKind::Not, {})), ball::kUndecided);

  EXPECT_TRUE(eval(yes)->is_exact());
  EXPECT_EQ(eval(yes)->mid_f64(), 1.0);
  EXPECT_EQ(eval(no)->mid_f64(), 0.0);
  EXPECT_FALSE(eval(undecided));

  // The first undecided condition ends the search, even before a true one.
  EXPECT_FALSE(eval(pool.piecewise({{undecided, i(1)}, {yes, i(2)}}, i(3))));
  EXPECT_EQ(eval(pool.piecewise({{no, i(1)}, {yes, i(2)}}, i(3)))->mid_f64(), 2.0);
  EXPECT_EQ(eval(pool.piecewise({{no, i(1)}}, i(3)))->mid_f64(), 3.0);
  EXPECT_EQ(eval(pool.piecewise({}, i(4)))->mid_f64(), 4.0);
}

TEST_F(BallEvalTest, KindsWithoutBallsAndBadInput) {
  EXPECT_FALSE(eval(pool.big_o(x)));
  EXPECT_FALSE(eval(pool.forall(x, pool.pred_true())));
  EXPECT_FALSE(eval(pool.exists(x, pool.pred_true())));
  auto panics = [](auto&& f, std::string_view text) {
    try {
      f();
    } catch (const Panic& p) {
      return p.message() == text;
    }
    return false;
  };
  EXPECT_TRUE(panics([&] { (void)eval(ExprId(1u << 30)); }, "ExprPool: ExprId out of range"));
  BallEnv zero(0);
  EXPECT_TRUE(panics([&] { (void)zero.eval(i(1), pool); }, "precision out of range"));
}

// A root sum's body is valued once per root, outside the node walk's stop
// test: a cancellation must end it there, parked for the caller.
TEST_F(BallEvalTest, RootSumStopsOnCancellation) {
  // Σ r² over the roots of r² − 3r + 1: 3² − 2·1 = 7.
  const ExprId r = pool.symbol("r");
  const ExprId rs = pool.intern(node::RootSum{pool.add({pool.pow(r, i(2)), pool.mul({i(-3), r}), i(1)}), r,
                                              pool.pow(r, i(2))});
  budget::request_cancel();
  const auto stopped = eval(rs);
  budget::clear_cancel();
  EXPECT_FALSE(stopped);
  const auto trip = budget::take_pending_error();
  ASSERT_TRUE(trip);
  EXPECT_EQ(trip->code(), "E-BUDGET-003");
  const auto seven = eval(rs);
  ASSERT_TRUE(seven);
  EXPECT_TRUE(seven->contains_f64(7.0));
  EXPECT_LT(seven->rad_f64(), 1e-15);
}

// ---- random expressions against mpmath ---------------------------------------------

struct RandomCase {
  std::uint32_t prec;
  const char* expr;
  double x, y;
  const char* value;
};

const RandomCase kRandom[] = {
#include "data/ball_eval_reference.inc"
};

// Reads the generator's s-expressions: (op arg ...), x, y, pi, integers,
// n/d rationals and f<hex> floats of 53 bits.
class Reader {
 public:
  Reader(ExprPool& pool, std::string_view text) : pool_(pool), s_(text) {}
  ExprId read() {
    skip();
    if (s_[pos_] == '(') {
      ++pos_;
      const std::string op = token();
      IdList args;
      while (skip(), s_[pos_] != ')') args.push_back(read());
      ++pos_;
      if (op == "add") return pool_.add(args);
      if (op == "mul") return pool_.mul(args);
      if (op == "pow") return pool_.pow(args[0], args[1]);
      return pool_.func(op, args);
    }
    const std::string t = token();
    if (t == "x" || t == "y") return pool_.symbol(t);
    if (t == "pi") return pool_.pi();
    if (t[0] == 'f') return pool_.float_(std::strtod(t.c_str() + 1, nullptr), 53);
    if (auto slash = t.find('/'); slash != std::string::npos) {
      return pool_.rational(std::stoi(t.substr(0, slash)), std::stoi(t.substr(slash + 1)));
    }
    return pool_.integer(std::stoi(t));
  }

 private:
  void skip() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }
  std::string token() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] != ' ' && s_[pos_] != '(' && s_[pos_] != ')') ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }
  ExprPool& pool_;
  std::string_view s_;
  std::size_t pos_ = 0;
};

TEST(BallEvalRandom, MpmathValuesLieInTheBalls) {
  ExprPool pool;
  const ExprId x = pool.symbol("x"), y = pool.symbol("y");
  int tight = 0;
  for (const RandomCase& c : kRandom) {
    const ExprId e = Reader(pool, c.expr).read();
    BallEnv env(c.prec);
    env.bind(x, ArbBall::from_f64(c.x, c.prec));
    env.bind(y, ArbBall::from_f64(c.y, c.prec));
    const auto b = env.eval(e, pool);
    ASSERT_TRUE(b) << c.expr << " at x = " << c.x << ", y = " << c.y;
    BigFloat ref(400);
    ASSERT_EQ(mpfr_set_str(ref.get(), c.value, 10, MPFR_RNDN), 0);
    EXPECT_LE(mpfr_cmp(b->lower().get(), ref.get()), 0) << c.expr << " misses " << c.value;
    EXPECT_GE(mpfr_cmp(b->upper().get(), ref.get()), 0) << c.expr << " misses " << c.value;
    // At 200 bits the ball pins the 50 digits down (unless a floor, ceil or
    // a wide function intervenes).
    if (c.prec == 200 && mpfr_cmp_d(b->rad().get(), 1e-50 * std::max(1.0, std::fabs(b->mid_f64()))) < 0) {
      ++tight;
    }
  }
  EXPECT_GT(tight, 150);
}

}  // namespace
}  // namespace vantorel
