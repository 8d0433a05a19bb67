// The reduced row echelon form in pieces.
//
// A word prime p0 picks a set S of rows of A that are independent mod p0,
// hence over Q: A is read in blocks of rows, each stacked under the rows
// chosen so far and factored by LU mod p0, whose first rank rows (by its row
// permutation) are kept. The rref R of the small matrix A_S is then found
// prime by prime: the images of the largest rank and, among those, the
// earliest pivot columns are joined by CRT and rationally reconstructed.
//
// A candidate R of rank r with free columns F gives one null vector per free
// column (N below, R·N = 0 by construction). If A·N = 0, then rank A ≤ r;
// and some prime gave A_S rank r, so rank A ≥ rank A_S ≥ r. The null space
// of A is then spanned by N, the row space of A is N's orthogonal
// complement, which is R's row space, and R, being reduced, is A's rref. A
// non-zero row of A_S·N means the reconstruction (or its pivot set) came too
// early: more primes. Once A_S·N = 0 (R is A_S's rref), a row of A with a
// non-zero product lies outside A_S's row space: it joins S and A_S's rref is
// sought again, with a larger rank. A wrong choice costs time, never the
// answer.
#include "core/flint/rref.hpp"

#include <flint/fmpq.h>
#include <flint/nmod_mat.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace vantorel::flint {
// Named: the sources of a module may be compiled as one unit.
namespace rref_pieces_detail {

// The work (rows·cols·min(rows, cols), times the entries' growth) below
// which FLINT's own rref takes a few milliseconds at most: no stop is needed.
inline constexpr double kDirectWork = 2e6;
// The row-picking pass is the bulk of the work on a tall system: a prime
// below 2^26 keeps FLINT's products in one-limb dot products, about twice as
// fast as a full word. The images of A_S use full-word primes: as many bits
// per unit of work, and half the primes (and their CRT steps) of 2^30 ones.
// Word operations of one piece between two stop tests (tens of ms at most).
inline constexpr double kPieceWork = 6e7;
// Entries reconstructed between two stop tests.
inline constexpr std::size_t kReconstructStride = 256;

struct ModMat {
  ModMat(slong r, slong c, mp_limb_t p) { nmod_mat_init(m, r, c, p); }
  ~ModMat() { nmod_mat_clear(m); }
  ModMat(const ModMat&) = delete;
  ModMat& operator=(const ModMat&) = delete;
  nmod_mat_t m;
};

using Rows = std::vector<slong>;

// The rows `idx` of a, in that order, as an integer matrix.
void take_rows(IntMatrix& out, const IntMatrix& a, const Rows& idx) {
  const slong n = fmpz_mat_ncols(a.get());
  for (std::size_t i = 0; i < idx.size(); ++i)
    for (slong c = 0; c < n; ++c)
      fmpz_set(fmpz_mat_entry(out.get(), static_cast<slong>(i), c), fmpz_mat_entry(a.get(), idx[i], c));
}

// Rows of a independent mod p0, found block by block. The rows kept so far
// are held reduced (each pivot column zero but in its own row): a block is
// first reduced against them by one matrix product, so on a tall system,
// whose rank is soon reached, the LU that picks the block's new rows sees
// mostly zero rows.
std::optional<Rows> independent_rows(const IntMatrix& a, bool (*keep_going)()) {
  const slong m = fmpz_mat_nrows(a.get()), n = fmpz_mat_ncols(a.get());
  const mp_limb_t p0 = n_nextprime(kRowPrimeAbove, 1);
  Rows chosen;
  std::vector<slong> piv;                       // the pivot column of each basis row
  std::vector<std::vector<mp_limb_t>> basis;    // basis[k][piv[j]] = (k == j)
  const slong blk = std::clamp<slong>(static_cast<slong>(kPieceWork / (static_cast<double>(n) * static_cast<double>(n))),
                                      16, std::max<slong>(16, m));
  for (slong lo = 0; lo < m; lo += blk) {
    if (!keep_going()) return std::nullopt;
    const slong hi = std::min(m, lo + blk), b = hi - lo, s = static_cast<slong>(basis.size());
    ModMat x(b, n, p0);
    for (slong i = 0; i < b; ++i)
      for (slong c = 0; c < n; ++c) nmod_mat_entry(x.m, i, c) = fmpz_fdiv_ui(fmpz_mat_entry(a.get(), lo + i, c), p0);
    if (s > 0) {
      ModMat c(b, s, p0), e(s, n, p0), r(b, n, p0);
      for (slong i = 0; i < b; ++i)
        for (slong k = 0; k < s; ++k) nmod_mat_entry(c.m, i, k) = nmod_mat_entry(x.m, i, piv[static_cast<std::size_t>(k)]);
      for (slong k = 0; k < s; ++k)
        for (slong j = 0; j < n; ++j) nmod_mat_entry(e.m, k, j) = basis[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
      nmod_mat_submul(r.m, x.m, c.m, e.m);
      nmod_mat_swap(r.m, x.m);
    }
    ModMat lu(b, n, p0);
    nmod_mat_set(lu.m, x.m);
    std::vector<slong> perm(static_cast<std::size_t>(b));
    const slong rank = nmod_mat_lu(perm.data(), lu.m, 0);
    if (rank == 0) continue;
    ModMat fresh(rank, n, p0);
    for (slong i = 0; i < rank; ++i) {
      const slong from = perm[static_cast<std::size_t>(i)];
      chosen.push_back(lo + from);
      for (slong j = 0; j < n; ++j) nmod_mat_entry(fresh.m, i, j) = nmod_mat_entry(x.m, from, j);
    }
    const slong fresh_rank = nmod_mat_rref(fresh.m);
    std::vector<slong> np;
    for (slong k = 0, c = 0; k < fresh_rank; ++k) {
      while (nmod_mat_entry(fresh.m, k, c) == 0) ++c;
      np.push_back(c);
    }
    // The new pivot columns are cleared from the older basis rows.
    if (s > 0) {
      ModMat c(s, fresh_rank, p0), e(s, n, p0), r(s, n, p0), top(fresh_rank, n, p0);
      for (slong k = 0; k < s; ++k) {
        for (slong j = 0; j < fresh_rank; ++j)
          nmod_mat_entry(c.m, k, j) = basis[static_cast<std::size_t>(k)][static_cast<std::size_t>(np[static_cast<std::size_t>(j)])];
        for (slong j = 0; j < n; ++j) nmod_mat_entry(e.m, k, j) = basis[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
      }
      for (slong k = 0; k < fresh_rank; ++k)
        for (slong j = 0; j < n; ++j) nmod_mat_entry(top.m, k, j) = nmod_mat_entry(fresh.m, k, j);
      nmod_mat_submul(r.m, e.m, c.m, top.m);
      for (slong k = 0; k < s; ++k)
        for (slong j = 0; j < n; ++j) basis[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)] = nmod_mat_entry(r.m, k, j);
    }
    for (slong k = 0; k < fresh_rank; ++k) {
      basis.emplace_back(static_cast<std::size_t>(n));
      for (slong j = 0; j < n; ++j) basis.back()[static_cast<std::size_t>(j)] = nmod_mat_entry(fresh.m, k, j);
      piv.push_back(np[static_cast<std::size_t>(k)]);
    }
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

// A candidate rref of rank r: its pivot columns, the free ones, and the
// entries of its rows in the free columns as L·R (integers), with den L.
struct Candidate {
  std::vector<slong> pivots, free;
  std::vector<Fmpz> entries;  // r × free.size(), row-major
  Fmpz den{1};
};

// Rational reconstruction of the CRT image c mod M (rank × free columns);
// nothing when an entry has none yet.
std::optional<Candidate> reconstruct(const fmpz_mat_struct* c, const fmpz* M, const std::vector<slong>& pivots,
                                     slong n, bool (*keep_going)(), bool& stopped) {
  Candidate out;
  out.pivots = pivots;
  std::vector<bool> is_pivot(static_cast<std::size_t>(n), false);
  for (slong p : pivots) is_pivot[static_cast<std::size_t>(p)] = true;
  for (slong j = 0; j < n; ++j)
    if (!is_pivot[static_cast<std::size_t>(j)]) out.free.push_back(j);
  const std::size_t r = pivots.size(), f = out.free.size();
  std::vector<fmpq> q(r * f);
  for (auto& e : q) fmpq_init(&e);
  struct Clear {
    std::vector<fmpq>& q;
    ~Clear() {
      for (auto& e : q) fmpq_clear(&e);
    }
  } clear{q};
  Fmpz y, half;
  fmpz_fdiv_q_2exp(half.get(), M, 1);
  const slong mbits = static_cast<slong>(fmpz_bits(M));
  std::size_t done = 0;
  for (std::size_t k = 0; k < r; ++k)
    for (std::size_t j = 0; j < f; ++j) {
      if (++done % kReconstructStride == 0 && !keep_going()) {
        stopped = true;
        return std::nullopt;
      }
      const fmpz* x = fmpz_mat_entry(c, static_cast<slong>(k), static_cast<slong>(j));
      fmpq* e = &q[k * f + j];
      // Under the denominator met so far, most entries are small at once.
      fmpz_mul(y.get(), x, out.den.get());
      fmpz_mod(y.get(), y.get(), M);
      if (fmpz_cmp(y.get(), half.get()) > 0) fmpz_sub(y.get(), y.get(), M);
      if (2 * (static_cast<slong>(fmpz_bits(y.get())) + static_cast<slong>(fmpz_bits(out.den.get()))) + 2 < mbits) {
        fmpz_set(fmpq_numref(e), y.get());
        fmpz_set(fmpq_denref(e), out.den.get());
        fmpq_canonicalise(e);
        continue;
      }
      if (!fmpq_reconstruct_fmpz(e, x, M)) return std::nullopt;
      fmpz_lcm(out.den.get(), out.den.get(), fmpq_denref(e));
    }
  out.entries.resize(r * f);
  for (std::size_t i = 0; i < r * f; ++i) {
    fmpz_divexact(y.get(), out.den.get(), fmpq_denref(&q[i]));
    fmpz_mul(out.entries[i].get(), y.get(), fmpq_numref(&q[i]));
  }
  return out;
}

// The null vectors of a candidate, one column per free column, scaled by L.
void null_vectors(IntMatrix& nv, const Candidate& cand) {
  const std::size_t f = cand.free.size();
  for (std::size_t j = 0; j < f; ++j) {
    fmpz_set(nv.at(static_cast<std::size_t>(cand.free[j]), j), cand.den.get());
    for (std::size_t k = 0; k < cand.pivots.size(); ++k)
      fmpz_neg(nv.at(static_cast<std::size_t>(cand.pivots[k]), j), cand.entries[k * f + j].get());
  }
}

// The rows of a (among `rows`, all when empty) whose product with nv is not
// zero, at most `limit` of them; found in blocks with a stop test between.
std::optional<Rows> failing_rows(const IntMatrix& a, const IntMatrix& nv, const Rows& skip, std::size_t limit,
                                 bool (*keep_going)()) {
  const slong m = fmpz_mat_nrows(a.get()), n = fmpz_mat_ncols(a.get()), f = fmpz_mat_ncols(nv.get());
  Rows out;
  if (f == 0) return out;
  const double limbs = 1.0 + static_cast<double>(std::abs(fmpz_mat_max_bits(a.get())) +
                                                 std::abs(fmpz_mat_max_bits(nv.get()))) / 64.0;
  const slong blk = std::max<slong>(1, static_cast<slong>(kPieceWork / 8 / (static_cast<double>(n) *
                                                                           static_cast<double>(f) * limbs)));
  std::size_t s = 0;
  for (slong lo = 0; lo < m; lo += blk) {
    if (!keep_going()) return std::nullopt;
    const slong hi = std::min(m, lo + blk);
    fmpz_mat_t win;
    fmpz_mat_window_init(win, a.get(), lo, 0, hi, n);
    IntMatrix prod(static_cast<std::size_t>(hi - lo), static_cast<std::size_t>(f));
    fmpz_mat_mul(prod.get(), win, nv.get());
    fmpz_mat_window_clear(win);
    for (slong i = lo; i < hi; ++i) {
      while (s < skip.size() && skip[s] < i) ++s;
      if (s < skip.size() && skip[s] == i) continue;
      bool zero = true;
      for (slong j = 0; j < f && zero; ++j) zero = fmpz_is_zero(prod.at(static_cast<std::size_t>(i - lo), j));
      if (!zero) {
        out.push_back(i);
        if (out.size() >= limit) return out;
      }
    }
  }
  return out;
}

enum class Outcome { kProved, kStopped, kGrow };

// The rref of A_S by primes, checked on A_S; then A's other rows are tried.
// kGrow with `extra` holding rows of A outside A_S's row space.
Outcome solve_rows(const IntMatrix& a, const Rows& rows, bool (*keep_going)(), Candidate& result, Rows& extra) {
  const slong n = fmpz_mat_ncols(a.get());
  const slong s = static_cast<slong>(rows.size());
  IntMatrix as(rows.size(), static_cast<std::size_t>(n));
  take_rows(as, a, rows);
  slong best_rank = -1;
  std::vector<slong> best_pivots;
  std::vector<slong> free_cols;
  std::unique_ptr<IntMatrix> crt;  // rank × free columns, mod M
  Fmpz M;
  mp_limb_t p = kImagePrimesAbove;
  for (;;) {
    if (!keep_going()) return Outcome::kStopped;
    std::optional<Candidate> cand;
    if (s == 0) {
      cand.emplace();
      for (slong j = 0; j < n; ++j) cand->free.push_back(j);
    } else {
      p = n_nextprime(p, 1);
      ModMat x(s, n, p);
      fmpz_mat_get_nmod_mat(x.m, as.get());
      const slong rank = nmod_mat_rref(x.m);
      std::vector<slong> piv;
      for (slong k = 0, c = 0; k < rank; ++k) {
        while (nmod_mat_entry(x.m, k, c) == 0) ++c;
        piv.push_back(c);
      }
      if (rank < best_rank || (rank == best_rank && piv > best_pivots)) continue;  // an unlucky prime
      // Only the free columns carry information: the pivot ones are 0/1.
      if (rank > best_rank || piv < best_pivots) {
        best_rank = rank;
        best_pivots = piv;
        free_cols.clear();
        for (slong j = 0, k = 0; j < n; ++j) {
          if (k < rank && piv[static_cast<std::size_t>(k)] == j) {
            ++k;
            continue;
          }
          free_cols.push_back(j);
        }
        crt = std::make_unique<IntMatrix>(static_cast<std::size_t>(rank), free_cols.size());
        for (slong k = 0; k < rank; ++k)
          for (std::size_t j = 0; j < free_cols.size(); ++j)
            fmpz_set_ui(crt->at(static_cast<std::size_t>(k), j), nmod_mat_entry(x.m, k, free_cols[j]));
        fmpz_set_ui(M.get(), p);
      } else {
        ModMat image(rank, static_cast<slong>(free_cols.size()), p);
        for (slong k = 0; k < rank; ++k)
          for (std::size_t j = 0; j < free_cols.size(); ++j)
            nmod_mat_entry(image.m, k, static_cast<slong>(j)) = nmod_mat_entry(x.m, k, free_cols[j]);
        fmpz_mat_CRT_ui(crt->get(), crt->get(), M.get(), image.m, 0);
        fmpz_mul_ui(M.get(), M.get(), p);
      }
      bool stopped = false;
      cand = reconstruct(crt->get(), M.get(), best_pivots, n, keep_going, stopped);
      if (stopped) return Outcome::kStopped;
      if (!cand) continue;
    }
    IntMatrix nv(static_cast<std::size_t>(n), cand->free.size());
    null_vectors(nv, *cand);
    auto bad = failing_rows(as, nv, {}, 1, keep_going);
    if (!bad) return Outcome::kStopped;
    if (!bad->empty()) continue;  // the reconstruction came too early
    auto out = failing_rows(a, nv, rows, static_cast<std::size_t>(std::max<slong>(1, n - best_rank)), keep_going);
    if (!out) return Outcome::kStopped;
    result = std::move(*cand);
    if (out->empty()) return Outcome::kProved;
    extra = std::move(*out);
    return Outcome::kGrow;
  }
}

void write(IntMatrix& b, Fmpz& den, const Candidate& cand) {
  fmpz_mat_zero(b.get());
  const std::size_t f = cand.free.size();
  for (std::size_t k = 0; k < cand.pivots.size(); ++k) {
    fmpz_set(b.at(k, static_cast<std::size_t>(cand.pivots[k])), cand.den.get());
    for (std::size_t j = 0; j < f; ++j)
      fmpz_set(b.at(k, static_cast<std::size_t>(cand.free[j])), cand.entries[k * f + j].get());
  }
  fmpz_set(den.get(), cand.den.get());
}

}  // namespace rref_pieces_detail

std::optional<std::size_t> rref_pieces(IntMatrix& b, Fmpz& den, const IntMatrix& a, bool (*keep_going)()) {
  using namespace rref_pieces_detail;
  auto rows = independent_rows(a, keep_going);
  if (!rows) return std::nullopt;
  for (;;) {
    Candidate cand;
    Rows extra;
    switch (solve_rows(a, *rows, keep_going, cand, extra)) {
      case Outcome::kStopped:
        return std::nullopt;
      case Outcome::kProved:
        write(b, den, cand);
        return cand.pivots.size();
      case Outcome::kGrow:
        rows->insert(rows->end(), extra.begin(), extra.end());
        std::sort(rows->begin(), rows->end());
        break;
    }
  }
}

std::optional<std::size_t> rref_checked(IntMatrix& b, Fmpz& den, const IntMatrix& a, bool (*keep_going)()) {
  using namespace rref_pieces_detail;
  const double m = static_cast<double>(fmpz_mat_nrows(a.get())), n = static_cast<double>(fmpz_mat_ncols(a.get()));
  // Fraction-free elimination, FLINT's route on rank-deficient input, grows
  // the entries to about min(m, n) times their bits.
  const double growth = 1.0 + std::min(m, n) * std::abs(static_cast<double>(fmpz_mat_max_bits(a.get()))) / 64.0;
  if (m * n * std::min(m, n) * growth < kDirectWork) {
    if (m == 0 || n == 0) {
      fmpz_one(den.get());
      return 0;
    }
    return static_cast<std::size_t>(fmpz_mat_rref(b.get(), den.get(), a.get()));
  }
  if (!keep_going()) return std::nullopt;
  return rref_pieces(b, den, a, keep_going);
}

}  // namespace vantorel::flint
