// Every walk of the kernel over an expression a million levels deep, on the
// main thread and on a thread with a small stack: each answers or refuses
// with the depth error, and none overflows the stack.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/common/panic.hpp"
#include "core/diff/diff.hpp"
#include "core/eval/eval.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/dot.hpp"
#include "core/kernel/eval_const.hpp"
#include "core/kernel/has_symbol.hpp"
#include "core/kernel/latex.hpp"
#include "core/kernel/poolfile.hpp"
#include "core/kernel/rebuild.hpp"
#include "core/kernel/subst.hpp"
#include "core/kernel/unicode.hpp"
#include "core/kernel/visit.hpp"

using namespace vantorel;

namespace {

// One shared pool holds a single chain of nested nodes, and a table of named closures runs a
// different operation on it. The test sends each closure through a wrapper that turns its result
// into a word, first on the calling thread and then on a second thread that is joined before the
// next closure starts, so the two runs never touch the pool at the same time. The fixture object
// has to outlive the closures, which reach its members through it.
constexpr int kDeep = 1'000'000;

// "answer", "depth" (the depth refusal), or the text of any other outcome.
std::string outcome(const std::function<void()>& walk) {
  // Only Panic is caught, so another exception type passes through to the caller. A gtest check
  // that fails inside walk does not change the returned word, because gtest records it separately.
  try {
    walk();
    return "answer";
  } catch (const Panic& p) {
    // The text must stand at the very start of the message; the same words further in return the
    // whole message, which the test reports as a failure.
    return p.message().find("expression nesting depth") == 0 ? "depth" : p.message();
  }
}

struct DeepWalks {
  ExprPool pool;
  ExprId x = pool.symbol("x");
  ExprId chain = x;  // f(x·(f(x·(… + 1) …

  DeepWalks() {
    // Each round adds three levels, func over mul over add, so 333,333 rounds put 999,999 levels
    // above the first x. Written out as a tree, a round adds five nodes, 1,666,666 in all, hence
    // the tree_size bound.
    for (int k = 0; k < kDeep / 3; ++k) chain = pool.func("f", {pool.mul({x, pool.add({chain, pool.integer(1)})})});
  }

  std::map<std::string, std::function<void()>> walks() {
    // The process id keeps test processes that run at the same time off each other's file.
    const std::string file = (std::filesystem::temp_directory_path() / ("deep_walks_" + std::to_string(::getpid()))).string();
    // The closures run after this function has returned, so save_load copies the local file name
    // instead of referring to it.
    return {
        {"tree_size", [&] { EXPECT_GT(pool.tree_size(chain), std::uint64_t{kDeep}); }},
        {"text", [&] { (void)to_text(pool, chain); }},
        {"message_text", [&] { EXPECT_FALSE(message_text(pool, chain).empty()); }},
        {"latex", [&] { (void)display::to_latex(pool, chain); }},
        {"unicode", [&] { (void)display::to_unicode(pool, chain); }},
        {"dot", [&] { EXPECT_GT(display::to_dot(pool, chain).size(), std::size_t{kDeep}); }},
        {"subs", [&] { (void)kernel::subs(pool, chain, SubstMap{{x, pool.integer(2)}}); }},
        {"fold_conditions", [&] { (void)kernel::fold_conditions(pool, chain); }},
        {"substitute_by_name", [&] { (void)kernel::substitute_by_name(pool, chain, {{"x", pool.integer(3)}}); }},
        {"has_symbol", [&] { EXPECT_TRUE(kernel::has_symbol(pool, chain)); }},
        {"occurs_in", [&] { EXPECT_TRUE(occurs_in(pool, chain, x)); }},
        {"occurs_free", [&] { EXPECT_TRUE(occurs_free(pool, chain, x)); }},
        {"domain_facts", [&] { (void)collect_domain_facts(pool, chain); }},
        {"decide", [&] { (void)eval_const::decide(pool.pred_not(pool.lt(chain, x)), pool); }},
        {"diff", [&] { (void)diff::diff(chain, x, pool); }},
        {"eval_f64", [&] { (void)eval::eval_f64(chain, pool, {{x, 0.5}}); }},
        {"eval_exact", [&] { (void)eval::eval_exact(chain, pool, {{x, BigRat(BigInt(1), BigInt(2))}}); }},
        {"save_load", [&, file] {
           ASSERT_TRUE(pool.checkpoint(file));
           auto loaded = ExprPool::load_from(file);
           // Removed before the check on loaded, which leaves the closure on failure and would
           // otherwise leave the file behind.
           std::remove(file.c_str());
           ASSERT_TRUE(loaded && *loaded);
           EXPECT_EQ((*loaded)->len(), pool.len());
         }},
    };
  }
};

// Runs body on a new thread with the given stack size and waits for it.
void on_thread(std::size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t t;
  auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  // body is handed over by address, not copied; the join below keeps the reference valid until the
  // thread has finished with it.
  ASSERT_EQ(pthread_create(&t, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(DeepWalks, EveryKernelWalkAnswersOrRefusesAMillionLevels) {
  DeepWalks d;
  ASSERT_GT(d.pool.depth(d.chain), std::uint32_t{kDeep} - 10);
  for (auto& [name, walk] : d.walks()) {
    const std::string here = outcome(walk);
    EXPECT_TRUE(here == "answer" || here == "depth") << name << ": " << here;
    // The walks that hold no recursion answer wherever they run.
    std::string small;
    // 262,144 bytes over a million levels is about a quarter of a byte per level, so a walk
    // recursing once per level could not finish here. If the thread cannot be created, small stays
    // empty and the next check fails.
    on_thread(256 * 1024, [&] { small = outcome(walk); });
    EXPECT_TRUE(small == "answer" || small == "depth") << name << " on a small stack: " << small;
    for (const char* flat : {"tree_size", "dot", "has_symbol", "occurs_in", "occurs_free", "save_load"})
      if (name == flat) EXPECT_EQ(small, "answer") << name;
  }
}

}  // namespace
