// The compile cache: keys, counters, clearing, and pools kept apart.
#include <gtest/gtest.h>

#include <memory>

#include "core/jit/cache.hpp"
#include "test_values.hpp"

using namespace vantorel;
using jit::CompileCache;
using jit::CompileMode;

namespace {

using vantorel::testing::at;

TEST(JitCache, HitsCompilesAndKeys) {
  ExprPool pool;
  ExprId x = pool.symbol("x"), y = pool.symbol("y");
  ExprId sq = pool.pow(x, pool.integer(2));
  CompileCache cache;
  EXPECT_FALSE(cache.contains_key(sq, IdList{x}, pool));
  auto a = cache.compile(sq, IdList{x}, pool);
  auto b = cache.compile(sq, IdList{x}, pool);
  EXPECT_EQ(a, b);  // the same function object
  EXPECT_EQ(cache.len(), 1u);
  EXPECT_EQ(cache.compiles(), 1u);
  EXPECT_EQ(cache.hits(), 1u);
  // Asking does not count.
  EXPECT_TRUE(cache.contains_key(sq, IdList{x}, pool));
  EXPECT_FALSE(cache.contains(sq, IdList{x}, pool, {std::nullopt, CompileMode::Jit}));
  EXPECT_EQ(cache.hits() + cache.compiles(), 2u);
  // Input order and options are part of the key.
  ExprId s = pool.add({x, pool.mul({pool.integer(2), y})});
  auto xy = cache.compile(s, IdList{x, y}, pool);
  auto yx = cache.compile(s, IdList{y, x}, pool);
  EXPECT_NE(xy, yx);
  EXPECT_EQ(at(*xy, {1.0, 10.0}), 21.0);
  EXPECT_EQ(at(*yx, {1.0, 10.0}), 12.0);
  auto forced = cache.compile_with_options(s, IdList{x, y}, pool, {std::nullopt, CompileMode::Jit});
  EXPECT_EQ(forced->kind(), jit::CompiledFn::Kind::Native);
  EXPECT_EQ(cache.compile_with_options(s, IdList{x, y}, pool, {3, CompileMode::Auto})->kind(),
            jit::CompiledFn::Kind::Interpreted);
  EXPECT_EQ(cache.len(), 5u);
  EXPECT_EQ(cache.compiles(), 5u);

  // Clearing keeps the counters and leaves handed-out functions valid.
  cache.clear();
  EXPECT_EQ(cache.len(), 0u);
  EXPECT_EQ(cache.compiles(), 5u);
  EXPECT_EQ(cache.hits(), 1u);
  EXPECT_EQ(at(*forced, {1.0, 10.0}), 21.0);
  EXPECT_FALSE(cache.contains_key(sq, IdList{x}, pool));
  EXPECT_NE(cache.compile(sq, IdList{x}, pool), a);
}

TEST(JitCache, PoolsAreKeptApart) {
  // The same ids name different expressions in two pools built in a
  // different order; each pool gets its own function.
  CompileCache cache;
  auto p1 = std::make_unique<ExprPool>();
  ExprId x1 = p1->symbol("x");
  ExprId e1 = p1->func("sin", {x1});
  auto p2 = std::make_unique<ExprPool>();
  ExprId x2 = p2->symbol("x");
  ExprId e2 = p2->func("cos", {x2});
  ASSERT_EQ(x1, x2);
  ASSERT_EQ(e1, e2);
  auto f1 = cache.compile(e1, IdList{x1}, *p1);
  auto f2 = cache.compile(e2, IdList{x2}, *p2);
  EXPECT_NE(f1, f2);
  EXPECT_EQ(at(*f1, {0.0}), 0.0);
  EXPECT_EQ(at(*f2, {0.0}), 1.0);
  EXPECT_TRUE(cache.contains_key(e1, IdList{x1}, *p1));
  EXPECT_EQ(cache.hits(), 0u);
  // A new pool in the place of a dropped one is still a different pool.
  p1.reset();
  auto p3 = std::make_unique<ExprPool>();
  ExprId x3 = p3->symbol("x");
  ExprId e3 = p3->func("exp", {x3});
  EXPECT_FALSE(cache.contains_key(e3, IdList{x3}, *p3));
  EXPECT_EQ(at(*cache.compile(e3, IdList{x3}, *p3), {0.0}), 1.0);
  // The function compiled for the dropped pool still works.
  EXPECT_EQ(at(*f1, {0.0}), 0.0);
}

}  // namespace
