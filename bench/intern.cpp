// Interning throughput: builds the sum over i < N of x^i · y^(i mod 7) node by
// node, then re-interns every node of the pool, on one thread and on all.
// Prints one JSON object per configuration (nodes per second per phase).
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
    pool.emplace_back([&, t] {
      for (std::uint64_t i = t; i < n; i += threads) f(i);
    });
  }
  for (auto& th : pool) th.join();
}

void run(unsigned threads, int n) {
  ExprPool pool;
  const ExprId x = pool.symbol("x"), y = pool.symbol("y");
  std::vector<ExprId> terms(static_cast<std::size_t>(n));

  auto t0 = Clock::now();
  parallel_for(threads, static_cast<std::uint64_t>(n), [&](std::uint64_t i) {
    const ExprId xi = pool.pow(x, pool.integer(static_cast<std::int32_t>(i)));
    const ExprId yi = pool.pow(y, pool.integer(static_cast<std::int32_t>(i % 7)));
    terms[i] = pool.mul({xi, yi});
  });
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
  std::printf(
      "{\"threads\": %u, \"nodes\": %llu, \"build_s\": %.6f, \"build_nodes_per_s\": %.0f, "
      "\"reintern_s\": %.6f, \"reintern_nodes_per_s\": %.0f}\n",
      threads, static_cast<unsigned long long>(nodes), build_s, nodes / build_s, reintern_s,
      nodes / reintern_s);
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
