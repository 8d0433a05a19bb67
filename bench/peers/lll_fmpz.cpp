// LLL peer driver of bench/nt_factor.py: the core's lll::lll_reduce against
// FLINT's fmpz_lll (η = 0.51, the same δ) on random knapsack lattices, rows
// e_i followed by a weight of 10·n bits, n = 10 … 40, δ = 3/4 and 99/100.
// Both run on the same bases, taking turns, best of `reps`; per lattice one
// JSON line with both times, log2 of the first row's length on each side
// (the quality) and the rows, so the script can time the Python call too.
// With a third argument "dependent": instead, k rows of 300-bit entries in
// dimension d < k (k × d = 12 × 10, 16 × 14 and 24 × 20), dependent rows;
// FLINT 2.9's fmpz_lll aborts on them (its closing check divides by the
// zero Gram–Schmidt lengths), so FLINT's side is its floating-point loop,
// fmpz_lll_d_heuristic, which moves the zero vectors to the front.
// With "dense": square bases of random entries whose reduced rows keep
// nearly their input size (16 × 16 of 4000 bits, 40 × 40 of 600, 64 × 64
// of 150, and 50 × 50 lower triangular of 100), δ = 3/4, against fmpz_lll.
// Usage: bench_lll_fmpz [count] [reps] [dependent|dense]
#include <flint/fmpz_lll.h>
#include <flint/fmpz_mat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <random>
#include <string>

#include "core/lattice/lll.hpp"

#include "../lll_rows.hpp"
#include "../timing.hpp"

using namespace vantorel;

namespace {

double log2_length(const std::vector<double>& row) {
  double s = 0;
  for (double v : row) s += v * v;
  return 0.5 * std::log2(s);
}

// The dependent-rows cases (see the top).
void dependent_rows(int count, int reps) {
  std::mt19937_64 rng(300);
  const BigRat delta{BigInt(3), BigInt(4)};
  for (const auto& [k, d] : {std::pair{12, 10}, std::pair{16, 14}, std::pair{24, 20}})
    for (int c = 0; c < count; ++c) {
      lll::Basis rows(k, lll::Row(d));
      for (auto& row : rows)
        for (auto& v : row) {
          for (int b = 0; b < 300; b += 60) {
            mpz_mul_2exp(v.get(), v.get(), 60);
            mpz_add_ui(v.get(), v.get(), rng() >> 4);
          }
          if (rng() & 1) mpz_neg(v.get(), v.get());
        }
      fmpz_mat_t m;
      fmpz_mat_init(m, k, d);
      fmpz_lll_t context;
      fmpz_lll_context_init(context, 0.75, 0.51, Z_BASIS, APPROX);
      double t_ours = 1e300, t_flint = 1e300;
      std::size_t zeros = 0, flint_zeros = 0;
      for (int r = 0; r < reps; ++r) {
        t_ours = std::min(t_ours, bench::best_of(1, [&] {
          auto got = lll::lll_reduce(rows, delta);
          if (!got) std::abort();
          zeros = 0;
          for (const auto& row : *got) zeros += std::ranges::all_of(row, [](const BigInt& v) { return v.is_zero(); });
        }));
        t_flint = std::min(t_flint, bench::best_of(1, [&] {
          for (int i = 0; i < k; ++i)
            for (int j = 0; j < d; ++j) fmpz_set_mpz(fmpz_mat_entry(m, i, j), rows[i][j].get());
          fmpz_lll_d_heuristic(m, nullptr, context);
        }));
      }
      for (int i = 0; i < k; ++i) flint_zeros += fmpz_mat_is_zero_row(m, i) ? 1 : 0;
      fmpz_mat_clear(m);
      std::printf("{\"rows\": %s, \"n\": %d, \"dim\": %d, \"delta\": [3, 4], \"ours\": %.6g, \"flint\": %.6g, "
                  "\"zeros_ours\": %zu, \"zeros_flint\": %zu}\n",
                  bench::rows_json(rows).c_str(), k, d, t_ours, t_flint, zeros, flint_zeros);
      std::fflush(stdout);
    }
}

// The dense cases (see the top).
void dense_rows(int count, int reps) {
  std::mt19937_64 rng(5);
  const BigRat delta{BigInt(3), BigInt(4)};
  struct Shape {
    int n, bits;
    bool triangular;
  };
  for (const Shape& shape : {Shape{16, 4000, false}, Shape{40, 600, false}, Shape{64, 150, false}, Shape{50, 100, true}})
    for (int c = 0; c < count; ++c) {
      const int n = shape.n;
      lll::Basis rows(n, lll::Row(n));
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n && (!shape.triangular || j <= i); ++j) {
          BigInt& v = rows[i][j];
          for (int b = 0; b < shape.bits; b += 60) {
            mpz_mul_2exp(v.get(), v.get(), 60);
            mpz_add_ui(v.get(), v.get(), rng() >> 4);
          }
          mpz_fdiv_q_2exp(v.get(), v.get(), static_cast<mp_bitcnt_t>((shape.bits + 59) / 60 * 60 - shape.bits));
          if (rng() & 1) mpz_neg(v.get(), v.get());
        }
      fmpz_mat_t m;
      fmpz_mat_init(m, n, n);
      fmpz_lll_t context;
      fmpz_lll_context_init(context, 0.75, 0.51, Z_BASIS, APPROX);
      double t_ours = 1e300, t_flint = 1e300;
      for (int r = 0; r < reps; ++r) {
        t_ours = std::min(t_ours, bench::best_of(1, [&] {
          if (!lll::lll_reduce(rows, delta)) std::abort();
        }));
        t_flint = std::min(t_flint, bench::best_of(1, [&] {
          for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) fmpz_set_mpz(fmpz_mat_entry(m, i, j), rows[i][j].get());
          fmpz_lll(m, nullptr, context);
        }));
      }
      fmpz_mat_clear(m);
      std::printf("{\"rows\": %s, \"n\": %d, \"bits\": %d, \"triangular\": %s, \"ours\": %.6g, \"flint\": %.6g}\n",
                  bench::rows_json(rows).c_str(), n, shape.bits, shape.triangular ? "true" : "false", t_ours, t_flint);
      std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 3;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  if (argc > 3 && std::string(argv[3]) == "dependent") {
    dependent_rows(count, reps);
    return 0;
  }
  if (argc > 3 && std::string(argv[3]) == "dense") {
    dense_rows(count, reps);
    return 0;
  }
  std::mt19937_64 rng(89);
  for (const auto& [num, den] : {std::pair{3, 4}, std::pair{99, 100}})
    for (int n : {10, 20, 30, 40})
      for (int c = 0; c < count; ++c) {
        const int bits = 10 * n;
        lll::Basis rows(n, lll::Row(n + 1));
        for (int i = 0; i < n; ++i) {
          rows[i][i] = BigInt(1);
          BigInt w(0);
          for (int b = 0; b < bits; b += 60) {
            mpz_mul_2exp(w.get(), w.get(), 60);
            mpz_add_ui(w.get(), w.get(), rng() >> 4);
          }
          mpz_fdiv_q_2exp(w.get(), w.get(), static_cast<mp_bitcnt_t>((bits + 59) / 60 * 60 - bits));
          rows[i][n] = w;
        }
        const BigRat delta{BigInt(num), BigInt(den)};
        lll::Basis ours;
        fmpz_mat_t m;
        fmpz_mat_init(m, n, n + 1);
        fmpz_lll_t context;
        fmpz_lll_context_init(context, static_cast<double>(num) / den, 0.51, Z_BASIS, APPROX);
        double t_ours = 1e300, t_flint = 1e300;
        for (int r = 0; r < reps; ++r) {
          t_ours = std::min(t_ours, bench::best_of(1, [&] {
            auto got = lll::lll_reduce(rows, delta);
            if (!got) std::abort();
            ours = std::move(*got);
          }));
          t_flint = std::min(t_flint, bench::best_of(1, [&] {
            for (int i = 0; i < n; ++i)
              for (int j = 0; j <= n; ++j) fmpz_set_mpz(fmpz_mat_entry(m, i, j), rows[i][j].get());
            fmpz_lll(m, nullptr, context);
          }));
        }
        std::vector<double> first_ours, first_flint;
        for (int j = 0; j <= n; ++j) {
          first_ours.push_back(mpz_get_d(ours[0][j].get()));
          first_flint.push_back(fmpz_get_d(fmpz_mat_entry(m, 0, j)));
        }
        fmpz_mat_clear(m);
        std::printf("{\"rows\": %s, \"n\": %d, \"delta\": [%d, %d], \"ours\": %.6g, \"flint\": %.6g, "
                    "\"b1_ours\": %.4f, \"b1_flint\": %.4f}\n",
                    bench::rows_json(rows).c_str(), n, num, den, t_ours, t_flint, log2_length(first_ours),
                    log2_length(first_flint));
        std::fflush(stdout);
      }
}
