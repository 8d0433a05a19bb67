// Interning throughput: builds the sum over i < N of x^i · y^(i mod 7) node by
// node, then re-interns every node of the pool, on one thread and on all.
// Prints one JSON object per configuration (nodes per second per phase).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/kernel/pool.hpp"

using namespace vantorel;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

template <class F>
void parallel_for(unsigned threads, std::uint64_t n, F&& f) {
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    // One contiguous block per thread: interleaved indices would make the
    // threads write neighbouring words of `terms` (false sharing).
    pool.emplace_back([&, t] {
      const std::uint64_t begin = n * t / threads, end = n * (t + 1) / threads;
      for (std::uint64_t i = begin; i < end; ++i) f(i);
    });
  }
  for (auto& th : pool) th.join();
}

struct Timing {
  double build_s = 1e300, terms_s = 1e300, reintern_s = 1e300;
  std::uint64_t nodes = 0;
};

// One construction and re-interning in a fresh pool.
void run_once(unsigned threads, int n, Timing& best) {
  ExprPool pool;
  const ExprId x = pool.symbol("x"), y = pool.symbol("y");
  std::vector<ExprId> terms(static_cast<std::size_t>(n));

  auto t0 = Clock::now();
  parallel_for(threads, static_cast<std::uint64_t>(n), [&](std::uint64_t i) {
    const ExprId xi = pool.pow(x, pool.integer(static_cast<std::int32_t>(i)));
    const ExprId yi = pool.pow(y, pool.integer(static_cast<std::int32_t>(i % 7)));
    terms[i] = pool.mul({xi, yi});
  });
  const double terms_s = seconds_since(t0);
  pool.add(terms);
  const double build_s = seconds_since(t0);
  const std::uint64_t nodes = pool.len();

  t0 = Clock::now();
  std::atomic<std::uint64_t> mismatches{0};
  parallel_for(threads, nodes, [&](std::uint64_t i) {
    const ExprId id(static_cast<std::uint32_t>(i));
    if (pool.intern(pool.get(id)) != id) ++mismatches;
  });
  const double reintern_s = seconds_since(t0);
  if (mismatches != 0 || pool.len() != nodes) {
    std::fprintf(stderr, "re-interning created nodes: the pool is broken\n");
    std::exit(1);
  }
  best.build_s = std::min(best.build_s, build_s);
  best.terms_s = std::min(best.terms_s, terms_s);
  best.reintern_s = std::min(best.reintern_s, reintern_s);
  best.nodes = nodes;
}

// Best of five runs (the machine may be shared with other work).
void run(unsigned threads, int n) {
  Timing t;
  for (int rep = 0; rep < 5; ++rep) run_once(threads, n, t);
  std::printf(
      "{\"threads\": %u, \"terms\": %d, \"nodes\": %llu, \"build_s\": %.6f, \"terms_s\": %.6f, "
      "\"build_nodes_per_s\": %.0f, \"reintern_s\": %.6f, \"reintern_nodes_per_s\": %.0f}\n",
      threads, n, static_cast<unsigned long long>(t.nodes), t.build_s, t.terms_s, t.nodes / t.build_s,
      t.reintern_s, t.nodes / t.reintern_s);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  if (argc > 2) {
    run(static_cast<unsigned>(std::atoi(argv[2])), n);
  } else {
    run(1, n);
    run(all, n);
  }
}
