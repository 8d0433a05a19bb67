// The memoised double-precision interpreter, pool and node-table variants.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/common/panic.hpp"
#include "core/jit/func_f64.hpp"
#include "core/jit/interp.hpp"
#include "core/primitive/registry.hpp"
#include "test_values.hpp"

using namespace vantorel;
using jit::Bindings;
using jit::Decision;
using jit::Memo;
using jit::NodeTable;

namespace {

using vantorel::testing::kInf;
using vantorel::testing::kNaN;
using vantorel::testing::runtime_log1p;

class Interp : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x"), y = pool.symbol("y");
  ExprId i(int v) { return pool.integer(v); }
  ExprId f(const char* name, IdList args) { return pool.func(name, std::move(args)); }
  std::optional<double> eval(ExprId e, Bindings b = {}) { return jit::eval_f64(e, b, pool); }

  // The node table of everything reachable from `root`, as a compiled
  // function would carry it.
  NodeTable table_of(ExprId root) {
    NodeTable t;
    std::vector<ExprId> stack{root};
    while (!stack.empty()) {
      ExprId id = stack.back();
      stack.pop_back();
      if (t.contains(id)) continue;
      t.emplace(id, pool.node(id));
      pool.node(id).for_each_child([&](ExprId c) { stack.push_back(c); });
    }
    return t;
  }
  std::optional<double> plain(ExprId e, Bindings b = {}) {
    NodeTable t = table_of(e);
    Memo m;
    return jit::eval_f64_plain(e, b, t, m);
  }
};

TEST_F(Interp, SymbolsAndPi) {
  EXPECT_FALSE(eval(x));
  EXPECT_EQ(eval(x, {{x, 2.5}}), 2.5);
  EXPECT_EQ(eval(pool.pi()), 3.141592653589793);
  EXPECT_EQ(eval(pool.pi(), {{pool.pi(), 3.0}}), 3.0);
  // The table variant recognises pi by its name.
  EXPECT_EQ(plain(pool.mul({i(2), pool.pi()})), 2 * 3.141592653589793);
  EXPECT_EQ(plain(pool.pi(), {{pool.pi(), 3.0}}), 3.0);
  EXPECT_FALSE(plain(pool.add({x, i(1)})));
}

TEST_F(Interp, LiteralsAreRoundedToNearest) {
  EXPECT_EQ(eval(pool.rational(1, 3)), 1.0 / 3.0);
  EXPECT_EQ(eval(pool.integer_big(*BigInt::parse("9007199254740993"))), 9007199254740992.0);
  EXPECT_EQ(eval(pool.float_(0.1, 53)), 0.1);
  EXPECT_EQ(eval(pool.integer_big(*BigInt::parse("1" + std::string(400, '0')))), kInf);
}

TEST_F(Interp, EmptySumAndProductAndOrder) {
  EXPECT_EQ(eval(pool.intern(node::Add{})), 0.0);
  EXPECT_EQ(eval(pool.intern(node::Mul{})), 1.0);
  // Every sum starts from +0.0: -0 + -0 is +0.
  ExprId s = pool.add({x, y});
  auto v = eval(s, {{x, -0.0}, {y, -0.0}});
  ASSERT_TRUE(v);
  EXPECT_FALSE(std::signbit(*v));
  EXPECT_EQ(plain(pool.intern(node::Add{})), 0.0);
  EXPECT_EQ(plain(pool.intern(node::Mul{})), 1.0);
}

TEST_F(Interp, HugeIntegerExponentsKeepTheirParity) {
  BigInt e53p1 = *BigInt::parse("9007199254740993");  // 2^53 + 1, odd
  ExprId odd = pool.integer_big(e53p1);
  ExprId odd_rat = pool.rational_big(e53p1, BigInt(1));
  ASSERT_TRUE(pool.node(odd_rat).is<node::Rational>());
  for (ExprId e : {odd, odd_rat}) {
    EXPECT_EQ(eval(pool.pow(i(-2), e)), -kInf);
    EXPECT_EQ(eval(pool.pow(i(-1), e)), -1.0);
    EXPECT_EQ(plain(pool.pow(i(-2), e)), -kInf);
    EXPECT_EQ(plain(pool.pow(i(-1), e)), -1.0);
  }
  // A Float exponent has no parity: plain pow.
  ExprId big_float = pool.float_(1e300, 53);
  EXPECT_EQ(eval(pool.pow(i(-2), big_float)), std::pow(-2.0, 1e300));
  EXPECT_EQ(eval(pool.pow(x, i(2)), {{x, -3.0}}), 9.0);
  EXPECT_TRUE(std::isnan(*eval(pool.pow(x, pool.rational(1, 3)), {{x, -8.0}})));
}

TEST_F(Interp, DomainErrorsAreValues) {
  EXPECT_EQ(eval(f("log", {i(0)})), -kInf);
  EXPECT_TRUE(std::isnan(*eval(f("sqrt", {i(-1)}))));
  EXPECT_EQ(eval(pool.pow(i(0), i(-1))), kInf);
  EXPECT_EQ(eval(pool.add({i(1), f("log", {i(0)})})), -kInf);
}

TEST_F(Interp, FunctionsByNameAndArity) {
  EXPECT_FALSE(eval(f("sin", {x, y}), {{x, 1.0}, {y, 2.0}}));
  EXPECT_FALSE(eval(f("no_such_function", {i(1)})));
  EXPECT_FALSE(eval(f("re", {x}), {{x, 1.0}}));
  EXPECT_FALSE(eval(f("sin", {x})));  // unbound argument
  EXPECT_EQ(eval(f("sign", {i(0)})), 0.0);
  EXPECT_EQ(eval(f("atan2", {i(1), i(-1)})), std::atan2(1.0, -1.0));

  // The elementary rules, one row per special value.
  struct Row {
    const char* name;
    std::vector<double> args;
    double want;
  } rows[] = {
      {"sign", {-0.0}, 0.0},     {"sign", {kNaN}, 0.0},        {"sign", {-3.0}, -1.0},
      {"heaviside", {0.0}, 0.5}, {"heaviside", {kNaN}, 0.5},   {"heaviside", {-1e-300}, 0.0},
      {"round", {0.5}, 1.0},     {"round", {-0.5}, -1.0},      {"round", {2.5}, 3.0},
      {"round", {-2.5}, -3.0},   {"atanh", {1.0}, kInf},       {"atanh", {-1.0}, -kInf},
      {"atanh", {0.5}, 0.5 * runtime_log1p(2.0)},                 {"min", {kNaN, 1.0}, 1.0},
      {"max", {1.0, kNaN}, 1.0}, {"min", {-0.0, 2.0}, -0.0},   {"floor", {-0.5}, -1.0},
      {"ceil", {-0.5}, -0.0},    {"abs", {-2.0}, 2.0},         {"log", {0.0}, -kInf},
  };
  for (const Row& r : rows) {
    auto v = jit::func_f64(r.name, r.args);
    ASSERT_TRUE(v) << r.name;
    EXPECT_EQ(*v, r.want) << r.name << "(" << r.args[0] << ")";
    EXPECT_EQ(std::signbit(*v), std::signbit(r.want)) << r.name;
  }
  EXPECT_TRUE(std::isnan(*jit::func_f64("min", std::vector{kNaN, kNaN})));
  EXPECT_TRUE(std::isnan(*jit::func_f64("atanh", std::vector{2.0})));
  for (const char* none : {"diracdelta", "conjugate", "re", "im", "arg"})
    EXPECT_FALSE(jit::func_f64(none, std::vector{1.0})) << none;
  EXPECT_FALSE(jit::func_f64("atan2", std::vector{1.0}));
}

TEST_F(Interp, EveryRegisteredPrimitiveEvaluatesAsItsOwnSlot) {
  const PrimitiveRegistry& reg = PrimitiveRegistry::probed();
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-4.0, 4.0);
  for (const auto& [name, caps] : reg.entries()) {
    for (std::size_t arity = 1; arity <= 3; ++arity) {
      for (int k = 0; k < 50; ++k) {
        std::vector<double> vals;
        IdList args;
        for (std::size_t a = 0; a < arity; ++a) {
          vals.push_back(u(rng));
          args.push_back(pool.float_(vals.back(), 53));
        }
        std::optional<double> want = reg.numeric_f64(name, vals);
        std::optional<double> got = eval(pool.func(name, args));
        ASSERT_EQ(want.has_value(), got.has_value()) << name << "/" << arity;
        if (want) {
          EXPECT_TRUE((std::isnan(*want) && std::isnan(*got)) || *want == *got) << name;
        }
      }
    }
  }
}

TEST_F(Interp, PiecewiseAndPredicates) {
  // x < 0 ? -x : x, decided on the bound value.
  ExprId absx = pool.piecewise({{pool.lt(x, i(0)), pool.mul({i(-1), x})}}, x);
  EXPECT_EQ(eval(absx, {{x, -2.0}}), 2.0);
  EXPECT_EQ(eval(absx, {{x, 3.0}}), 3.0);
  EXPECT_EQ(plain(absx, {{x, -2.0}}), 2.0);
  // An undecidable first condition gives nothing, whatever follows.
  ExprId pw = pool.piecewise({{pool.lt(y, i(0)), i(1)}, {pool.pred_true(), i(2)}}, i(3));
  EXPECT_FALSE(eval(pw, {{x, 1.0}}));
  EXPECT_FALSE(plain(pw, {{x, 1.0}}));

  EXPECT_EQ(eval(pool.pred_and({})), 1.0);
  EXPECT_EQ(eval(pool.pred_or({})), 0.0);
  EXPECT_EQ(eval(pool.lt(i(1), i(2))), 1.0);
  EXPECT_EQ(eval(pool.pred_not(pool.lt(x, i(2))), {{x, 1.0}}), 0.0);
  EXPECT_FALSE(eval(pool.pred_not(pool.lt(y, i(2)))));
  EXPECT_EQ(eval(pool.pred_eq(x, pool.mul({i(1), x})), {{x, kNaN}}), 0.0);
  EXPECT_EQ(eval(pool.pred_ne(x, pool.mul({i(1), x})), {{x, kNaN}}), 1.0);
  EXPECT_EQ(eval(pool.pred_or({pool.lt(x, i(0)), pool.gt(x, i(0))}), {{x, 0.0}}), 0.0);
  // And stops at the first condition that is not true, Or at the first not false.
  EXPECT_FALSE(eval(pool.pred_and({pool.lt(y, i(0)), pool.pred_false()})));
  EXPECT_EQ(eval(pool.pred_and({pool.pred_false(), pool.lt(y, i(0))})), 0.0);
  EXPECT_EQ(eval(pool.pred_or({pool.pred_true(), pool.lt(y, i(0))})), 1.0);

  // Literal relations are decided exactly, before any rounding: 2^53 + 1
  // and 2^53 are equal as doubles but not as integers.
  ExprId a = pool.integer_big(*BigInt::parse("9007199254740993"));
  ExprId b = pool.integer_big(*BigInt::parse("9007199254740992"));
  EXPECT_EQ(eval(pool.gt(a, b)), 1.0);

  // A value is compared with a literal's exact value, not with the
  // literal rounded to a double: the double nearest 1/3 lies below it, and
  // 2^53 + 1 is no double at all.
  const double third = 1.0 / 3.0, two53 = 9007199254740992.0;
  ExprId q = pool.rational(1, 3);
  struct Row { ExprId cond; double at; bool holds; };
  const Row rows[] = {
      {pool.lt(x, q), third, true},           {pool.ge(x, q), third, false},
      {pool.pred_eq(x, q), third, false},     {pool.pred_ne(q, x), third, true},
      {pool.gt(q, x), third, true},           {pool.le(q, x), third, false},
      {pool.lt(x, q), std::nextafter(third, 1.0), false},
      {pool.lt(x, a), two53, true},           {pool.pred_eq(a, x), two53, false},
      {pool.le(x, i(2)), 2.0, true},          {pool.lt(x, q), -kInf, true},
      {pool.gt(x, q), kNaN, false},           {pool.pred_ne(x, q), kNaN, true},
  };
  for (const Row& r : rows) {
    ExprId pick = pool.piecewise({{r.cond, i(1)}}, i(0));
    const double want = r.holds ? 1.0 : 0.0;
    EXPECT_EQ(eval(pick, {{x, r.at}}), want) << r.at;
    EXPECT_EQ(plain(pick, {{x, r.at}}), want) << r.at;
  }

  // Quantifiers and BigO have no value.
  EXPECT_FALSE(eval(pool.forall(x, pool.gt(x, i(0)))));
  EXPECT_FALSE(eval(pool.big_o(x), {{x, 1.0}}));
}

TEST_F(Interp, RootSumsSumOverTheRoots) {
  // The sum of r^2 over the roots of r^2 - 3r + 2 (1 and 2) is 5; of r·y, 3y.
  ExprId r = pool.symbol("r");
  ExprId p = pool.add({pool.pow(r, i(2)), pool.mul({i(-3), r}), i(2)});
  ExprId rs = pool.intern(node::RootSum{p, r, pool.pow(r, i(2))});
  auto v = eval(rs);
  ASSERT_TRUE(v);
  EXPECT_NEAR(*v, 5.0, 1e-12);
  ExprId rs2 = pool.intern(node::RootSum{p, r, pool.mul({r, y})});
  auto w = eval(pool.add({rs2, i(1)}), {{y, 2.0}});
  ASSERT_TRUE(w);
  EXPECT_NEAR(*w, 7.0, 1e-12);
  EXPECT_FALSE(eval(rs2));  // y unbound
}

TEST_F(Interp, TableVariantIsNarrower) {
  ExprId rel = pool.lt(x, i(1));
  EXPECT_FALSE(plain(rel, {{x, 0.0}}));  // a Predicate has no value in a table
  ExprId rs = pool.intern(node::RootSum{pool.add({pool.pow(x, i(2)), i(-2)}), x, x});
  EXPECT_FALSE(plain(rs));
  // A Piecewise argument of a comparison makes the comparison unknown.
  ExprId inner = pool.piecewise({}, i(0));
  ExprId pw = pool.piecewise({{pool.lt(inner, i(1)), i(5)}}, i(6));
  EXPECT_FALSE(plain(pw));
  EXPECT_EQ(eval(pw), 5.0);  // the pool variant evaluates it
  NodeTable t = table_of(pw);
  Memo m;
  EXPECT_EQ(jit::eval_predicate_plain(pool.lt(inner, i(1)), t, {}, m), Decision::Unknown);
  EXPECT_FALSE(jit::eval_f64_plain_arg(inner, t, {}, m));
  // An id missing from the table gives nothing.
  EXPECT_FALSE(jit::eval_f64_plain(y, {{y, 1.0}}, t, m));
  EXPECT_EQ(jit::find_node(t, y), nullptr);
}

TEST_F(Interp, MemoIsConsultedFirst) {
  ExprId e = pool.add({f("sin", {x}), x});
  Memo memo;
  Bindings b1{{x, 1.0}}, b2{{x, 2.0}};
  auto first = jit::eval_f64_node(e, b1, pool, memo);
  EXPECT_EQ(first, std::sin(1.0) + 1.0);
  EXPECT_EQ(jit::eval_f64_node(e, b2, pool, memo), first);  // stale memo wins
  // A failure is never recorded; a true Piecewise branch is not recorded
  // under the Piecewise id, while its default is.
  Memo m2;
  EXPECT_FALSE(jit::eval_f64_node(y, {}, pool, m2));
  EXPECT_TRUE(m2.empty());
  ExprId pw = pool.piecewise({{pool.lt(x, i(0)), i(7)}}, i(8));
  Memo m3;
  EXPECT_EQ(jit::eval_f64_node(pw, {{x, -1.0}}, pool, m3), 7.0);
  EXPECT_FALSE(m3.contains(pw));
  Memo m4;
  EXPECT_EQ(jit::eval_f64_node(pw, {{x, 1.0}}, pool, m4), 8.0);
  EXPECT_TRUE(m4.contains(pw));
}

TEST_F(Interp, SharedSubexpressionsAreEvaluatedOnce) {
  // A chain where each level uses the previous one twice: 2^60 paths,
  // 61 distinct nodes.
  ExprId e = x;
  for (int k = 0; k < 60; ++k) e = pool.add({e, pool.mul({i(-1), e}), pool.pow(e, i(1))});
  Memo memo;
  EXPECT_EQ(jit::eval_f64_node(e, {{x, 1.5}}, pool, memo), 1.5);
  EXPECT_LT(memo.size(), 400u);
}

TEST_F(Interp, MalformedNodesNeitherCrashNorGuess) {
  ExprId one_arg = pool.intern(node::Predicate{PredicateKind::Lt, {x}});
  ExprId not_none = pool.intern(node::Predicate{PredicateKind::Not, {}});
  Memo m;
  EXPECT_EQ(jit::eval_predicate_f64(one_arg, {{x, 1.0}}, pool, m), Decision::Unknown);
  EXPECT_EQ(jit::eval_predicate_f64(not_none, {}, pool, m), Decision::Unknown);
  // Also below the connectives, where literal decisions are tried first.
  ExprId nested = pool.pred_and({pool.lt(i(1), i(2)), pool.pred_or({one_arg, not_none})});
  EXPECT_EQ(jit::eval_predicate_f64(nested, {{x, 1.0}}, pool, m), Decision::Unknown);
  EXPECT_FALSE(eval(pool.piecewise({{nested, i(1)}}, i(2)), {{x, 1.0}}));
  NodeTable t = table_of(one_arg);
  EXPECT_EQ(jit::eval_predicate_plain(one_arg, t, {{x, 1.0}}, m), Decision::Unknown);
  // A condition that is not a predicate is unknown.
  ExprId pw = pool.piecewise({{x, i(1)}}, i(2));
  EXPECT_FALSE(eval(pw, {{x, 1.0}}));
}

TEST_F(Interp, IdNeverIssuedStopsTheCall) {
  try {
    eval(ExprId(1u << 30));
    FAIL() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.message(), "ExprPool: ExprId out of range");
  }
}

}  // namespace
