// map_children and the memoised walks: rebuilding every node kind, the same
// id when nothing changes, and one visit per distinct node of a shared DAG.
#include <gtest/gtest.h>

#include <expected>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/kernel/visit.hpp"

using namespace vantorel;

namespace {

class Visit : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x"), y = pool.symbol("y"), z = pool.symbol("z");
  ExprId i(int v) { return pool.integer(v); }

  // One node of every kind, each with v among its descendants.
  std::vector<ExprId> every_kind(ExprId v) {
    return {
        v,
        i(7),
        pool.add({v, z}),
        pool.mul({z, v}),
        pool.pow(v, i(2)),
        pool.func("f", {v, pool.func("g", {z, v})}),
        pool.piecewise({{pool.lt(v, i(0)), v}, {pool.gt(z, i(0)), z}}, pool.add({v, i(1)})),
        pool.pred_and({pool.lt(v, z), pool.pred_not(pool.ge(v, i(1)))}),
        pool.forall(v, pool.gt(z, v)),
        pool.exists(z, pool.pred_eq(v, z)),
        pool.big_o(pool.pow(v, i(3))),
        pool.intern(node::RootSum{pool.add({pool.pow(v, i(2)), i(-2)}), z, v}),
    };
  }

  // x ↦ y everywhere, every other node rebuilt from its children.
  ExprId rename(ExprId e) {
    return kernel::MemoRewrite(pool, [this](auto& walk, ExprId id) {
      return id == x ? y : walk.children(id);
    })(e);
  }
};

TEST_F(Visit, MapChildrenRebuildsEveryKindInChildOrder) {
  const std::vector<ExprId> before = every_kind(x);
  const std::vector<ExprId> after = every_kind(y);
  for (std::size_t k = 0; k < before.size(); ++k)
    EXPECT_EQ(rename(before[k]), after[k]) << expr_kind_name(pool.kind(before[k]));
  // The children are offered in for_each_child order.
  const ExprId pw = before[6];
  IdList seen, expected;
  pool.node(pw).for_each_child([&](ExprId c) { expected.push_back(c); });
  kernel::map_children(pool, pw, [&](ExprId c) {
    seen.push_back(c);
    return c;
  });
  EXPECT_EQ(seen, expected);
}

TEST_F(Visit, NothingChangedIsTheSameIdAndNothingInterned) {
  const std::vector<ExprId> free_of_x = every_kind(z);
  const std::uint64_t nodes = pool.len();
  for (ExprId e : free_of_x) {
    EXPECT_EQ(kernel::map_children(pool, e, [](ExprId c) { return c; }), e);
    EXPECT_EQ(rename(e), e);
  }
  EXPECT_EQ(pool.len(), nodes);
}

TEST_F(Visit, SharedDagCostsItsNodeCount) {
  // e(k+1) = e(k) + z·e(k): 2^60 leaves as a tree, about 120 distinct nodes.
  ExprId ex = x, ey = y;
  for (int k = 0; k < 60; ++k) {
    ex = pool.add({ex, pool.mul({z, ex})});
    ey = pool.add({ey, pool.mul({z, ey})});
  }
  std::uint64_t visits = 0;
  const ExprId out = kernel::MemoRewrite(pool, [&](auto& walk, ExprId id) {
    ++visits;
    return id == x ? y : walk.children(id);
  })(ex);
  EXPECT_EQ(out, ey);
  EXPECT_EQ(visits, 2u * 60 + 2);  // the Adds, the Muls, x and z
}

TEST_F(Visit, MemoisedOccursFreeAgreesAndSharesItsMemo) {
  // Every kind, with x free, with x bound by each binder, and with neither.
  std::vector<ExprId> cases = every_kind(x);
  for (ExprId e : every_kind(z)) cases.push_back(e);
  cases.push_back(pool.forall(x, pool.gt(x, z)));
  cases.push_back(pool.exists(x, pool.pred_eq(x, y)));
  cases.push_back(pool.intern(node::RootSum{pool.add({pool.pow(x, i(2)), i(-2)}), x, pool.func("log", {x})}));
  cases.push_back(pool.intern(node::RootSum{pool.add({pool.pow(z, i(2)), x}), z, z}));
  std::unordered_map<ExprId, bool> memo;  // one memo for every query over x
  for (ExprId e : cases) {
    std::unordered_map<ExprId, bool> fresh;
    EXPECT_EQ(occurs_free(pool, e, x, fresh), occurs_free(pool, e, x));
    EXPECT_EQ(occurs_free(pool, e, x, memo), occurs_free(pool, e, x));
  }
  // A shared DAG of 2^60 leaves: one judgement per distinct node.
  ExprId e = y;
  for (int k = 0; k < 60; ++k) e = pool.add({e, pool.mul({z, e})});
  std::unordered_map<ExprId, bool> dag;
  EXPECT_FALSE(occurs_free(pool, e, x, dag));
  EXPECT_EQ(dag.size(), 2u * 60 + 2);
  EXPECT_TRUE(occurs_free(pool, pool.mul({e, x}), x, dag));
}

TEST_F(Visit, MemoKeepsValuesButNotFailures) {
  kernel::NodeMemo<std::expected<int, std::string>> memo;
  int calls = 0;
  auto fail = [&](ExprId) -> std::expected<int, std::string> {
    ++calls;
    return std::unexpected("no");
  };
  auto ok = [&](ExprId) -> std::expected<int, std::string> {
    ++calls;
    return 5;
  };
  EXPECT_FALSE(memo.get(x, fail));
  EXPECT_EQ(memo.get(x, ok), 5);
  EXPECT_EQ(memo.get(x, fail), 5);
  EXPECT_EQ(calls, 2);
}

}  // namespace

// The walk's scratch set and stack against the standard containers, on
// random ids from a narrow range (many repeats) and a wide one, across the
// move from the inline slots to the heap, with the largest id too.
TEST(WalkScratch, SeenIdsAndIdStackAgreeWithStandardContainers) {
  std::mt19937 rng(5);
  for (std::uint32_t range : {40u, 1000u, 0xFFFFFFFFu}) {
    kernel::SeenIds seen;
    std::unordered_set<std::uint32_t> oracle;
    kernel::IdStack stack;
    std::vector<ExprId> stack_oracle;
    for (int k = 0; k < 5000; ++k) {
      const std::uint32_t raw = k % 97 == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rng() % range);
      ASSERT_EQ(seen.insert(ExprId(raw)), oracle.insert(raw).second) << raw;
      if (rng() % 3 != 0 || stack_oracle.empty()) {
        stack.push(ExprId(raw));
        stack_oracle.push_back(ExprId(raw));
      } else {
        ASSERT_EQ(stack.pop(), stack_oracle.back());
        stack_oracle.pop_back();
      }
      ASSERT_EQ(stack.empty(), stack_oracle.empty());
    }
  }
}
