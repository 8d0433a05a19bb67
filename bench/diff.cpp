// Differentiation on two shapes, each built in a fresh pool:
//   dag  – e(0) = x, e(k+1) = sin(e(k))·e(k) + x: 4k nodes, but a tree of
//          about 2^k leaves, so only a walk that visits each node once stays
//          linear in k. Timed for diff (rule trace and final simplification),
//          diff_forward and grad with respect to x.
//   grad – f = Σ sin(x_i·x_(i+1))·exp(x_i) + (x_1 + … + x_n)^2 over n
//          variables: grad over all n against one diff and against n diffs.
// Usage: bench_diff [n] [k …], or bench_diff nested f n …. Prints one JSON object per measurement
// (seconds: best of three).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/diff/diff.hpp"

using namespace vantorel;
using Clock = std::chrono::steady_clock;

namespace {

double best_of_three(const std::function<void()>& run) {
  double best = 1e300;
  for (int r = 0; r < 3; ++r) {
    const auto t0 = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

ExprId build_dag(ExprPool& pool, ExprId x, int k) {
  ExprId e = x;
  for (int i = 0; i < k; ++i) e = pool.add({pool.mul({pool.func("sin", {e}), e}), x});
  return e;
}

ExprId build_grad_target(ExprPool& pool, const IdList& xs) {
  IdList terms, sum;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const ExprId next = xs[(i + 1) % xs.size()];
    terms.push_back(pool.mul({pool.func("sin", {pool.mul({xs[i], next})}), pool.func("exp", {xs[i]})}));
    sum.push_back(xs[i]);
  }
  terms.push_back(pool.pow(pool.add(sum), pool.integer(2)));
  return pool.add(std::move(terms));
}

void dag(int k) {
  std::size_t steps = 0;
  auto timed = [&](const char* mode, const std::function<void(ExprPool&, ExprId, ExprId)>& f) {
    const double s = best_of_three([&] {
      ExprPool pool;
      const ExprId x = pool.symbol("x");
      const ExprId e = build_dag(pool, x, k);
      f(pool, e, x);
    });
    std::printf("{\"shape\": \"dag\", \"mode\": \"%s\", \"k\": %d, \"seconds\": %.6g, \"steps\": %zu}\n",
                mode, k, s, steps);
  };
  timed("diff", [&](ExprPool& p, ExprId e, ExprId x) { steps = diff::diff(e, x, p)->steps.size(); });
  timed("diff_forward", [&](ExprPool& p, ExprId e, ExprId x) { steps = diff::diff_forward(e, x, p)->steps.size(); });
  timed("grad", [&](ExprPool& p, ExprId e, ExprId x) {
    const ExprId vars[] = {x};
    steps = diff::grad(e, vars, p)->size();
  });
}

void grad(int n) {
  auto setup = [&](ExprPool& pool, IdList& xs) {
    for (int i = 0; i < n; ++i) xs.push_back(pool.symbol("x" + std::to_string(i + 1)));
    return build_grad_target(pool, xs);
  };
  const double g = best_of_three([&] {
    ExprPool pool;
    IdList xs;
    const ExprId f = setup(pool, xs);
    (void)diff::grad(f, xs, pool);
  });
  const double one = best_of_three([&] {
    ExprPool pool;
    IdList xs;
    const ExprId f = setup(pool, xs);
    (void)diff::diff(f, xs[0], pool);
  });
  const double all = best_of_three([&] {
    ExprPool pool;
    IdList xs;
    const ExprId f = setup(pool, xs);
    for (ExprId x : xs) (void)diff::diff(f, x, pool);
  });
  std::printf("{\"shape\": \"grad\", \"n\": %d, \"grad_seconds\": %.6g, \"one_diff_seconds\": %.6g, "
              "\"all_diff_seconds\": %.6g}\n",
              n, g, one, all);
}

// nested – f(f(…f(x)…)) n deep for a registry function f (sinh, erf,
// gamma): each derivative is computed once per call, so the work grows with
// n and the size of the simplified argument derivatives, not as 2^n.
// One run each (the large n take seconds).
void nested(const char* f, int n) {
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  ExprId e = x;
  for (int i = 0; i < n; ++i) e = pool.func(f, {e});
  const auto t0 = Clock::now();
  const std::size_t steps = diff::diff(e, x, pool)->steps.size();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("{\"shape\": \"nested\", \"f\": \"%s\", \"n\": %d, \"seconds\": %.6g, \"steps\": %zu}\n", f, n,
              s, steps);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "nested") {
    for (int i = 3; i < argc; ++i) nested(argv[2], std::atoi(argv[i]));
    return 0;
  }
  const int n = argc > 1 ? std::atoi(argv[1]) : 100;
  std::vector<int> ks;
  for (int i = 2; i < argc; ++i) ks.push_back(std::atoi(argv[i]));
  if (ks.empty()) ks = {4, 6, 8, 10, 50, 100, 200, 400, 800};
  for (int k : ks) dag(k);
  grad(n);
}
