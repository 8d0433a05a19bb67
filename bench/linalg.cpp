// Linear-algebra benchmark: det, rref, inverse and LU of random integer
// (entries in −9…9) and rational (numerators −9…9 over 1…9) matrices from
// 8×8 to 256×256, each against the raw FLINT call on the same input
// (fmpz_mat_det / fmpq_mat_det, fmpq_mat_rref, fmpq_mat_inv; FLINT has no
// rational LU, so fmpz_mat_fflu of the matrix cleared of denominators stands
// in, alone and, from the rational matrix itself, with the clearing before
// it and its entries turned after it into the rational L and U in lowest
// terms that ours gives); the characteristic polynomial of integer
// matrices from 4×4 to 64×64 against fmpz_mat_charpoly. Ours is timed warm
// (the best of repeated calls on one pool, which finds the nodes of the
// result made by the first call) and, up to 64×64, cold (the best first
// call on a fresh pool holding only the input), where every entry of the
// result is a new node. Prints one JSON object per case with the inputs (so
// bench/linalg.py can time the Python class and SymPy on them) and the
// timings. Usage: bench_linalg [count [case [kind [n]]]]
// (case, kind and size pick rows, for profiling one of them).
#include <flint/fmpq_mat.h>
#include <flint/fmpz_mat.h>
#include <flint/fmpz_poly.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/matrix/eigen.hpp"
#include "core/matrix/linear_algebra.hpp"
#include "timing.hpp"

using namespace vantorel;
using bench::best_of;

namespace {

struct Entry {
  long num, den;
};
using Grid = std::vector<std::vector<Entry>>;

Grid random_grid(std::mt19937_64& rng, std::size_t n, bool rational) {
  std::uniform_int_distribution<long> num(-9, 9), den(1, rational ? 9 : 1);
  Grid g(n, std::vector<Entry>(n));
  for (auto& row : g)
    for (auto& e : row) e = {num(rng), den(rng)};
  return g;
}

Matrix to_matrix(const Grid& g, ExprPool& pool) {
  std::vector<IdList> rows;
  for (const auto& row : g) {
    IdList ids;
    for (const Entry& e : row) ids.push_back(e.den == 1 ? pool.integer_i64(e.num) : pool.rational_i64(e.num, e.den));
    rows.push_back(std::move(ids));
  }
  return *Matrix::from_rows(std::move(rows));
}

void to_fmpq(const Grid& g, fmpq_mat_t m) {
  for (std::size_t i = 0; i < g.size(); ++i)
    for (std::size_t j = 0; j < g.size(); ++j)
      fmpq_set_si(fmpq_mat_entry(m, i, j), g[i][j].num, static_cast<ulong>(g[i][j].den));
}

std::string json_grid(const Grid& g) {
  std::string out = "[";
  for (std::size_t i = 0; i < g.size(); ++i) {
    out += i ? ",[" : "[";
    for (std::size_t j = 0; j < g[i].size(); ++j)
      out += (j ? ",[" : "[") + std::to_string(g[i][j].num) + "," + std::to_string(g[i][j].den) + "]";
    out += "]";
  }
  return out + "]";
}

enum class Op { Det, Rref, Inverse, Lu, Charpoly };

void run_op(Op op, const Matrix& m, ExprPool& pool) {
  switch (op) {
    case Op::Det: (void)m.det(pool); break;
    case Op::Rref: (void)linear_algebra::rref(m, pool); break;
    case Op::Inverse: (void)linear_algebra::inverse(m, pool); break;
    case Op::Lu: (void)linear_algebra::lu(m, pool); break;
    case Op::Charpoly: (void)matrix::characteristic_polynomial(m, pool); break;
  }
}

void run(const char* name, Op op, std::size_t n, bool rational, int count, std::mt19937_64& rng) {
  double ours = 0, cold = 0, raw = 0, full = 0;
  std::string inputs = "[";
  for (int k = 0; k < count; ++k) {
    const Grid g = random_grid(rng, n, rational);
    inputs += (k ? "," : "") + json_grid(g);
    ExprPool pool;
    const Matrix m = to_matrix(g, pool);
    // One timing of the largest inputs, which take seconds each.
    // Microsecond cases take the best of more calls: one page fault or
    // allocator rearrangement weighs on them as much as the work itself.
    const int reps = n >= 256 ? 1 : n <= 16 ? 20 : 3;
    const auto call = [&] { run_op(op, m, pool); };
    // A small case that follows a large one runs up to 15x slower for its
    // first few dozen calls while the allocator sorts the many blocks the
    // large one freed: untimed calls (up to 100, or 20 ms) leave that cost
    // out of the case it does not belong to.
    if (k == 0 && n <= 64) {
      const auto start = std::chrono::steady_clock::now();
      for (int w = 0; w < 100 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(20); ++w) call();
    }
    ours += best_of(reps, call);
    if (n <= 64) {
      double best = 1e300;
      for (int r = 0; r < reps; ++r) {
        ExprPool fresh;
        const Matrix first = to_matrix(g, fresh);
        best = std::min(best, best_of(1, [&] { run_op(op, first, fresh); }));
      }
      cold += best;
    }
    fmpq_mat_t a, b;
    fmpq_mat_init(a, n, n);
    fmpq_mat_init(b, n, n);
    to_fmpq(g, a);
    // The integer matrix FLINT's integer routines take: the input itself, or
    // the rational input with its denominators cleared (for the LU).
    fmpz_mat_t z, zl;
    fmpz_mat_init(z, n, n);
    fmpz_mat_init(zl, n, n);
    {
      fmpz_t lcm;
      fmpz_init(lcm);
      fmpq_mat_get_fmpz_mat_matwise(z, lcm, a);
      fmpz_clear(lcm);
    }
    std::vector<slong> perm(n);
    raw += best_of(reps, [&] {
      switch (op) {
        case Op::Det:
          if (rational) {
            fmpq_t d;
            fmpq_init(d);
            fmpq_mat_det(d, a);
            fmpq_clear(d);
          } else {
            fmpz_t d;
            fmpz_init(d);
            fmpz_mat_det(d, z);
            fmpz_clear(d);
          }
          break;
        case Op::Rref: fmpq_mat_rref(b, a); break;
        case Op::Inverse: fmpq_mat_inv(b, a); break;
        case Op::Lu: {
          fmpz_t den;
          fmpz_init(den);
          for (std::size_t i = 0; i < n; ++i) perm[i] = static_cast<slong>(i);
          fmpz_mat_fflu(zl, den, perm.data(), z, 0);
          fmpz_clear(den);
          break;
        }
        case Op::Charpoly: {
          fmpz_poly_t p;
          fmpz_poly_init(p);
          fmpz_mat_charpoly(p, z);
          fmpz_poly_clear(p);
          break;
        }
      }
    });
    if (op == Op::Lu) {
      // Output of the size ours gives from the same input: a rational
      // matrix cleared of denominators (D its lcm), fflu, then the entries
      // below and on or above the diagonal over the pivots (times D for U)
      // as rationals in lowest terms.
      fmpq_mat_t lq, uq;
      fmpq_mat_init(lq, n, n);
      fmpq_mat_init(uq, n, n);
      full += best_of(reps, [&] {
        fmpz_t den, lcm, scale;
        fmpz_init(den);
        fmpz_init(scale);
        fmpz_init_set_ui(lcm, 1);
        if (rational) fmpq_mat_get_fmpz_mat_matwise(z, lcm, a);
        for (std::size_t i = 0; i < n; ++i) perm[i] = static_cast<slong>(i);
        fmpz_mat_fflu(zl, den, perm.data(), z, 0);
        for (std::size_t k = 0; k < n; ++k) {
          if (k) fmpz_mul(scale, lcm, fmpz_mat_entry(zl, k - 1, k - 1));
          else fmpz_set(scale, lcm);
          const fmpz* p = fmpz_mat_entry(zl, k, k);
          for (std::size_t j = k; j < n; ++j) {
            if (!fmpz_is_one(scale)) fmpq_set_fmpz_frac(fmpq_mat_entry(uq, k, j), fmpz_mat_entry(zl, k, j), scale);
            else fmpz_set(fmpq_mat_entry_num(uq, k, j), fmpz_mat_entry(zl, k, j));
          }
          if (!fmpz_is_zero(p))
            for (std::size_t i = k + 1; i < n; ++i) fmpq_set_fmpz_frac(fmpq_mat_entry(lq, i, k), fmpz_mat_entry(zl, i, k), p);
        }
        fmpz_clear(den);
        fmpz_clear(lcm);
        fmpz_clear(scale);
      });
      fmpq_mat_clear(lq);
      fmpq_mat_clear(uq);
    }
    fmpq_mat_clear(a);
    fmpq_mat_clear(b);
    fmpz_mat_clear(z);
    fmpz_mat_clear(zl);
  }
  std::printf("{\"case\": \"%s\", \"kind\": \"%s\", \"n\": %zu, \"count\": %d, \"ours_s\": %.9g, "
              "\"ours_cold_s\": %.9g, \"flint_s\": %.9g, \"flint_full_s\": %.9g, \"inputs\": %s]}\n",
              name, rational ? "rational" : "integer", n, count, ours, cold, raw, full, inputs.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string only_case = argc > 2 ? argv[2] : "", only_kind = argc > 3 ? argv[3] : "";
  const std::size_t only_n = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 0;
  const auto wanted = [&](const char* name, bool rational, std::size_t n) {
    return (only_case.empty() || only_case == name) &&
           (only_kind.empty() || only_kind == (rational ? "rational" : "integer")) && (only_n == 0 || only_n == n);
  };
  std::mt19937_64 rng(20261217);
  // Fewer inputs as the size grows: one 256×256 rational inverse takes seconds.
  const auto inputs = [&](std::size_t n) { return n <= 32 ? count : n == 64 ? std::max(1, count / 2) : 1; };
  const std::pair<const char*, Op> ops[] = {{"det", Op::Det}, {"rref", Op::Rref}, {"inverse", Op::Inverse}, {"lu", Op::Lu}};
  for (const auto& [name, op] : ops)
    for (bool rational : {false, true})
      for (std::size_t n : {8, 16, 32, 64, 128, 256})
        if (wanted(name, rational, n)) run(name, op, n, rational, inputs(n), rng);
  for (std::size_t n : {4, 6, 8, 12, 16, 20, 24, 32, 64})
    if (wanted("charpoly", false, n)) run("charpoly", Op::Charpoly, n, false, count, rng);
}
