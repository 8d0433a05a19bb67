// The parallel schedules against the sequential engine, on two shapes built
// in a fresh pool for every run:
//   sum   – N terms c·x_j^e·g(s_k + 0)·(1 + 0): every term has rewrites of
//           its own, and the terms collect at the root;
//   chain – g(… g(x + 0) + 0 …) nested to depth 2·M, a rewrite at every level.
// For each task-pool size (1, 2 and 8 threads by default) it times
// rules::simplify, rules::simplify_par and redex::simplify_redex (best of
// three) and prints one JSON object per shape and size, with the speed-up of
// each schedule over the sequential engine. A measurement only.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/runtime/task_arena.hpp"
#include "core/simplify/parallel.hpp"

using namespace vantorel;
using Clock = std::chrono::steady_clock;

namespace {

struct Lcg {
  std::uint64_t state = 20240611;
  unsigned next(unsigned bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>((state >> 33) % bound);
  }
};

ExprId build_sum(ExprPool& pool, int n) {
  IdList xs, ss;
  for (int j = 0; j < 5; ++j) xs.push_back(pool.symbol("x" + std::to_string(j)));
  for (int k = 0; k < 1000; ++k) ss.push_back(pool.symbol("s" + std::to_string(k)));
  const ExprId zero = pool.integer(0), one = pool.integer(1);
  Lcg rng;
  IdList terms;
  terms.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const ExprId c = pool.integer(static_cast<std::int32_t>(1 + rng.next(9)));
    const ExprId p = pool.pow(xs[rng.next(5)], pool.integer(static_cast<std::int32_t>(1 + rng.next(3))));
    const ExprId g = pool.func("g", {pool.add({ss[rng.next(1000)], zero})});
    terms.push_back(pool.mul({c, p, g, pool.add({one, zero})}));
  }
  return pool.add(std::move(terms));
}

ExprId build_chain(ExprPool& pool, int m) {
  ExprId e = pool.symbol("x");
  for (int i = 0; i < m; ++i) e = pool.func("g", {pool.add({e, pool.integer(0)})});
  return e;
}

template <class Run>
double best_of_three(ExprId (*build)(ExprPool&, int), int n, Run&& run) {
  double best = 1e100;
  for (int rep = 0; rep < 3; ++rep) {
    ExprPool pool;
    const ExprId e = build(pool, n);
    const auto t0 = Clock::now();
    run(e, pool);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

void measure(const char* shape, int n, ExprId (*build)(ExprPool&, int), unsigned threads) {
  runtime::set_arena_threads_for_testing(threads);
  const double seq = best_of_three(build, n, [](ExprId e, ExprPool& p) { rules::simplify(e, p); });
  const double par = best_of_three(build, n, [](ExprId e, ExprPool& p) {
    if (!rules::simplify_par_entry(e, p)) std::abort();
  });
  const double lvl = best_of_three(build, n, [](ExprId e, ExprPool& p) {
    if (!redex::simplify_redex(e, p)) std::abort();
  });
  std::printf("{\"shape\": \"%s\", \"n\": %d, \"threads\": %u, \"simplify_s\": %.4f, \"simplify_par_s\": %.4f, "
              "\"simplify_redex_s\": %.4f, \"par_speedup\": %.2f, \"redex_speedup\": %.2f}\n",
              shape, n, threads, seq, par, lvl, seq / par, seq / lvl);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int m = argc > 2 ? std::atoi(argv[2]) : 1500;  // depth 2·m
  std::vector<unsigned> sizes;
  for (int i = 3; i < argc; ++i) sizes.push_back(static_cast<unsigned>(std::atoi(argv[i])));
  if (sizes.empty()) sizes = {1, 2, 8};
  for (unsigned t : sizes) measure("sum", n, build_sum, t);
  for (unsigned t : sizes) measure("chain", m, build_chain, t);
}
