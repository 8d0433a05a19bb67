// Interning throughput: builds the sum over i < N of x^i · y^(i mod 7) node by
// node, then re-interns every node of the pool, on one thread and on all.
// Prints one JSON object per configuration (nodes per second per phase).
#include <algorithm>
#include <atomic>
#include <barrier>
#include <functional>
#include <memory>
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

// Workers started once per configuration and reused by every run, so a run
// times interning, not thread start-up and the first touch of each new
// thread's allocator arena. With one thread the work runs on the caller.
class Workers {
 public:
  explicit Workers(unsigned threads) : threads_(threads), start_(threads), done_(threads) {
    for (unsigned t = 1; t < threads; ++t) {
      pool_.emplace_back([this, t] {
        for (;;) {
          start_.arrive_and_wait();
          if (stop_) return;
          run_block(t);
          done_.arrive_and_wait();
        }
      });
    }
  }
  ~Workers() {
    stop_ = true;
    if (threads_ > 1) start_.arrive_and_wait();
    for (auto& th : pool_) th.join();
  }
  // Calls f(i) for every i < n, one contiguous block per thread: interleaved
  // indices would make the threads write neighbouring words of the output
  // (false sharing).
  // f is copied, and each thread calls its own copy: threads that all read
  // f's captures through one reference would share the cache line of the
  // caller's stack where the calling thread writes its own loop index, and
  // time that instead of interning.
  template <class F>
  void parallel_for(std::uint64_t n, F&& f) {
    n_ = n;
    job_ = [f](std::uint64_t i) { f(i); };
    if (threads_ > 1) start_.arrive_and_wait();
    run_block(0);
    if (threads_ > 1) done_.arrive_and_wait();
  }

 private:
  void run_block(unsigned t) {
    const std::uint64_t begin = n_ * t / threads_, end = n_ * (t + 1) / threads_;
    const std::function<void(std::uint64_t)> job = job_;
    for (std::uint64_t i = begin; i < end; ++i) job(i);
  }
  unsigned threads_;
  std::barrier<> start_, done_;
  std::atomic<bool> stop_{false};
  std::uint64_t n_ = 0;
  std::function<void(std::uint64_t)> job_;
  std::vector<std::thread> pool_;
};

struct Timing {
  double build_s = 1e300, terms_s = 1e300, reintern_s = 1e300;
  std::uint64_t nodes = 0;
};

// One construction and re-interning in a fresh pool.
void run_once(Workers& workers, int n, Timing& best) {
  ExprPool pool;
  const ExprId x = pool.symbol("x"), y = pool.symbol("y");
  std::vector<ExprId> terms(static_cast<std::size_t>(n));

  auto t0 = Clock::now();
  workers.parallel_for(static_cast<std::uint64_t>(n), [&](std::uint64_t i) {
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
  workers.parallel_for(nodes, [&](std::uint64_t i) {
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

// The same terms with one pool per thread, nothing shared but the machine:
// the rate the threads reach when no interning crosses between them, the
// ceiling for one shared pool. Returns the best time of the construction.
double separate_pools(Workers& workers, unsigned threads, int n, int reps) {
  double best = 1e300;
  for (int rep = 0; rep < reps; ++rep) {
    std::vector<std::unique_ptr<ExprPool>> pools;
    std::vector<std::pair<ExprId, ExprId>> xy;
    for (unsigned t = 0; t < threads; ++t) {
      pools.push_back(std::make_unique<ExprPool>());
      xy.emplace_back(pools.back()->symbol("x"), pools.back()->symbol("y"));
    }
    std::vector<ExprId> terms(static_cast<std::size_t>(n));
    const auto t0 = Clock::now();
    workers.parallel_for(static_cast<std::uint64_t>(n), [&](std::uint64_t i) {
      const unsigned t = static_cast<unsigned>(i * threads / static_cast<std::uint64_t>(n));
      ExprPool& pool = *pools[t];
      const ExprId xi = pool.pow(xy[t].first, pool.integer(static_cast<std::int32_t>(i)));
      const ExprId yi = pool.pow(xy[t].second, pool.integer(static_cast<std::int32_t>(i % 7)));
      terms[i] = pool.mul({xi, yi});
    });
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

// Best of several runs (the machine may be shared with other work): five,
// or more for small sums, whose single runs are short enough for noise.
void run(unsigned threads, int n) {
  Timing t;
  Workers workers(threads);
  const int reps = std::max(5, 200000 / std::max(n, 1));
  for (int rep = 0; rep < reps; ++rep) run_once(workers, n, t);
  const double separate_s = separate_pools(workers, threads, n, reps);
  std::printf(
      "{\"threads\": %u, \"terms\": %d, \"nodes\": %llu, \"build_s\": %.6f, \"terms_s\": %.6f, "
      "\"build_nodes_per_s\": %.0f, \"reintern_s\": %.6f, \"reintern_nodes_per_s\": %.0f, "
      "\"separate_pools_terms_s\": %.6f}\n",
      threads, n, static_cast<unsigned long long>(t.nodes), t.build_s, t.terms_s, t.nodes / t.build_s,
      t.reintern_s, t.nodes / t.reintern_s, separate_s);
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
