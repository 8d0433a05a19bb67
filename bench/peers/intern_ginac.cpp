// The GiNaC peer of bench/intern.py: builds the sum over i < N of
// x^i · y^(i mod 7) with GiNaC's ordinary constructors and prints one JSON
// object with the best time of several runs (as many as bench_intern makes). Built only when GiNaC is installed.
//
// Usage: bench_intern_ginac N
#include <ginac/ginac.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  double best = 1e300;
  const int reps = std::max(5, 200000 / std::max(n, 1));
  for (int rep = 0; rep < reps; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    GiNaC::symbol x("x"), y("y");
    GiNaC::exvector terms;
    terms.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) terms.push_back(GiNaC::pow(x, i) * GiNaC::pow(y, i % 7));
    const GiNaC::ex total = GiNaC::add(terms);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (total.nops() == 0) return 1;
  }
  std::printf("{\"terms\": %d, \"build_s\": %.6f}\n", n, best);
  return 0;
}
