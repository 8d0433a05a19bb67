// The core half of bench/jit.py: native code against the interpreter on the
// expression that the script saved as the last node of a pool file.
//
// Usage: bench_jit POOL_FILE N_POINTS. Prints one JSON object: compile
// times, batch times (the interpreter's scaled from N/10 points), and how
// many of the points the interpreter evaluated differ from native code.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/jit/compiled.hpp"
#include "core/kernel/poolfile.hpp"
#include "core/runtime/vector_math.hpp"

using namespace vantorel;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <class F>
double best_of(int repeat, F&& f) {
  double best = 1e300;
  for (int k = 0; k < repeat; ++k) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_jit POOL_FILE N_POINTS\n");
    return 2;
  }
  auto loaded = ExprPool::load_from(argv[1]);
  if (!loaded || !*loaded) {
    std::fprintf(stderr, "cannot read the pool file\n");
    return 1;
  }
  ExprPool& pool = **loaded;
  const std::uint64_t n = std::strtoull(argv[2], nullptr, 10);
  const ExprId root(static_cast<std::uint32_t>(pool.len() - 1));
  const IdList inputs{pool.symbol("x"), pool.symbol("y")};

  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  std::vector<double> flat(2 * n);
  for (double& v : flat) v = u(rng);
  std::span<const double> xs(flat.data(), n), ys(flat.data() + n, n);
  std::vector<std::span<const double>> slices{xs, ys};

  const jit::CompileOptions native_opts{std::nullopt, jit::CompileMode::Jit};
  const jit::CompileOptions interp_opts{std::nullopt, jit::CompileMode::Interpreter};
  const double t_compile = best_of(5, [&] { (void)jit::compile(root, inputs, pool, native_opts); });
  const double t_build = best_of(5, [&] { (void)jit::compile(root, inputs, pool, interp_opts); });
  jit::CompiledFn native = jit::compile(root, inputs, pool, native_opts);
  jit::CompiledFn interp = jit::compile(root, inputs, pool, interp_opts);

  std::vector<double> out(n), out_par(n);
  const double t_bulk = best_of(3, [&] { native.call_batch_raw(flat, out, n); });
  const double t_par = best_of(3, [&] { native.call_batch_par(slices, out_par, n); });

  const std::uint64_t m = std::max<std::uint64_t>(n / 10, 1);
  std::vector<double> sub(2 * m), out_interp(m);
  for (std::uint64_t i = 0; i < m; ++i) {
    sub[i] = xs[i];
    sub[m + i] = ys[i];
  }
  const double t_interp = best_of(1, [&] { interp.call_batch_raw(sub, out_interp, m); }) *
                          static_cast<double>(n) / static_cast<double>(m);
  std::uint64_t mismatches = 0;
  for (std::uint64_t i = 0; i < m; ++i) {
    // Bit for bit: two NaNs agree only when their bits do.
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    if (bits(out[i]) != bits(out_interp[i]) || bits(out[i]) != bits(out_par[i])) ++mismatches;
  }
  std::printf(
      "{\"native_kind\": %d, \"compile_native_s\": %.6g, \"compile_interpreted_s\": %.6g, "
      "\"native_bulk_s\": %.6g, \"native_par_s\": %.6g, \"interpreter_s\": %.6g, "
      "\"checked\": %llu, \"mismatches\": %llu, \"vector_isa\": \"%s\"}\n",
      static_cast<int>(native.kind()), t_compile, t_build, t_bulk, t_par, t_interp,
      static_cast<unsigned long long>(m), static_cast<unsigned long long>(mismatches),
      std::string(runtime::vector_isa_name()).c_str());
  return 0;
}
