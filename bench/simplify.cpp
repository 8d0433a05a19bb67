// Default simplification of two shapes, each built in a fresh pool:
//   sum   – N random monomials c·x1^e1·…·x5^e5 (c in 1..9, e in 0..3), so
//           most terms repeat and collection does the work;
//   chain – g(… g(x + 0) + 0 …) nested to depth 2·M, a rewrite at every level.
// The pseudo-random sequence is the 64-bit LCG that bench/simplify.py also
// uses, so both systems see the same expression. Prints one JSON object per
// shape: seconds (best of three), nodes, and the size of the result.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/simplify/rules.hpp"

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
  IdList vars;
  for (const char* s : {"x1", "x2", "x3", "x4", "x5"}) vars.push_back(pool.symbol(s));
  Lcg rng;
  IdList terms;
  for (int i = 0; i < n; ++i) {
    IdList factors{pool.integer(static_cast<std::int32_t>(1 + rng.next(9)))};
    for (ExprId v : vars) {
      const unsigned e = rng.next(4);
      if (e > 0) factors.push_back(pool.pow(v, pool.integer(static_cast<std::int32_t>(e))));
    }
    terms.push_back(pool.mul(std::move(factors)));
  }
  return pool.add(std::move(terms));
}

ExprId build_chain(ExprPool& pool, int m) {
  ExprId e = pool.symbol("x");
  for (int i = 0; i < m; ++i) e = pool.func("g", {pool.add({e, pool.integer(0)})});
  return e;
}

std::size_t top_level_size(const ExprPool& pool, ExprId id) {
  if (const auto* a = pool.node(id).get_if<node::Add>()) return a->terms.size();
  return 1;
}

void run(const char* shape, int n, ExprId (*build)(ExprPool&, int)) {
  double best = 1e100;
  std::uint64_t nodes = 0;
  std::size_t size = 0, steps = 0;
  for (int rep = 0; rep < 3; ++rep) {
    ExprPool pool;
    const ExprId e = build(pool, n);
    nodes = pool.len();
    const auto t0 = Clock::now();
    const SimplifyResult r = rules::simplify(e, pool);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    size = top_level_size(pool, r.value);
    steps = r.steps.size();
  }
  std::printf("{\"shape\": \"%s\", \"n\": %d, \"nodes\": %llu, \"seconds\": %.6f, \"result_terms\": %zu, "
              "\"steps\": %zu}\n",
              shape, n, static_cast<unsigned long long>(nodes), best, size, steps);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int m = argc > 2 ? std::atoi(argv[2]) : 5000;
  run("sum", n, build_sum);
  run("chain", m, build_chain);
}
