// The exact LU of a rational matrix, kept in the fraction-free form its
// elimination leaves until L and U are read.
//
// Partial pivoting by largest magnitude; the topmost row wins a tie.
//
// The elimination runs fraction-free (Bareiss) on B = D·A, D diagonal with
// D_i the lcm of row i's denominators (one scale for all rows when the
// caller has only a common one). At step k the working entry of row i is
// the entry of the rational elimination times c·D_i, c the product of the
// scales of the pivot rows so far times the previous minor, a factor common
// to those rows: magnitudes compare as |b_ik|/D_i, so the pivots, the
// permutation and the zero columns are the same as on the rationals. U's
// row k is the working row over d·D_k, d the previous pivot (1 at first),
// and L's multiplier at (i, k) is b_ik·D_k / (b_kk·D_i). Row scales keep the
// minors near n times the bits of a row's scale: one lcm of all n² denominators
// made them n times larger again (a 26×26 matrix of 64-bit fractions took
// half a minute). The working entries are FLINT integers, which stay in one
// word while they are small (most of them, on small inputs), and each
// update is done in place, as FLINT's own fraction-free LU does it. A small
// matrix of small entries runs the same elimination in words
// (word_elimination.hpp), and one whose minors stay below 2^126 (a small
// rational matrix cleared of denominators) in 128-bit entries: the words are
// the working entries the FLINT route would hold, so L and U are the same
// nodes.
//
// The b_ik stay below the diagonal where the elimination leaves them (no
// later step reads them), so the working matrix, the previous pivots and the
// scales are all L and U need; each of their entries is one ratio in lowest
// terms, a gcd, which costs as much as the elimination itself on small
// matrices.
//
// Under a memory limit the n² + n·m entries of L and U, each a ratio of two
// minors of B with a row scale on one side at most, are asked room for
// before the elimination starts.
#include <memory>

#include "core/budget/budget.hpp"
#include "core/budget/memory.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/linear_algebra.hpp"
#include "core/matrix/linear_algebra_internal.hpp"
#include "core/matrix/word_entries.hpp"

namespace vantorel {
namespace linear_algebra {
namespace {

// L and U from the entry readers of one route: u(k, j) and l(i, k) intern
// U's (k, j ≥ k) and L's (i > k, k) entries, pivot_zero(k) says column k had
// no pivot. The nodes are made in the order the elimination meets them: U's
// row k, then L's column k.
template <class U, class L, class PivotZero>
LuResult read_factors(std::size_t n, std::size_t m, const std::vector<std::size_t>& perm, bool want_l, bool want_u,
                      U u_entry, L l_entry, PivotZero pivot_zero, ExprPool& pool) {
  const ExprId zero = pool.integer(0);
  LuResult out{Matrix::filled(want_l ? n : 0, want_l ? n : 0, zero), Matrix::filled(want_u ? n : 0, want_u ? m : 0, zero),
               perm};
  if (want_l)
    for (std::size_t i = 0; i < n; ++i) out.l.at(i, i) = pool.integer(1);
  for (std::size_t k = 0; k < std::min(n, m); ++k) {
    if (want_u)
      for (std::size_t j = k; j < m; ++j) out.u.at(k, j) = u_entry(k, j);
    if (want_l && !pivot_zero(k))
      for (std::size_t i = k + 1; i < n; ++i) out.l.at(i, k) = l_entry(i, k);
  }
  return out;
}

class WordLu final : public FractionFreeLu {
 public:
  WordLu(WordMatrix w, std::vector<std::int64_t> prevs, std::vector<std::size_t> p)
      : FractionFreeLu(std::move(p), w.cols), w_(std::move(w)), prevs_(std::move(prevs)) {}

  LuResult read(ExprPool& pool, bool want_l, bool want_u) const override {
    RationalInterner intern(pool);
    return read_factors(
        w_.rows, w_.cols, perm, want_l, want_u,
        [&](std::size_t k, std::size_t j) {
          return intern.ratio(static_cast<__int128>(w_.at(k, j)), static_cast<__int128>(w_.scales[0]) * prevs_[k]);
        },
        [&](std::size_t i, std::size_t k) { return intern.ratio(w_.at(i, k), w_.at(k, k)); },
        [&](std::size_t k) { return w_.at(k, k) == 0; }, pool);
  }

 private:
  WordMatrix w_;
  std::vector<std::int64_t> prevs_;
};

// The wide route's working entries, the words' route widened: U's entries
// are over scale·prev, which may pass 128 bits.
class WideLu final : public FractionFreeLu {
 public:
  WideLu(WideMatrix w, std::int64_t scale, std::vector<__int128> prevs, std::vector<std::size_t> p)
      : FractionFreeLu(std::move(p), w.cols), w_(std::move(w)), scale_(scale), prevs_(std::move(prevs)) {}

  LuResult read(ExprPool& pool, bool want_l, bool want_u) const override {
    RationalInterner intern(pool);
    flint::Fmpz num, den;
    return read_factors(
        w_.rows, w_.cols, perm, want_l, want_u,
        [&](std::size_t k, std::size_t j) {
          __int128 d;
          if (!__builtin_mul_overflow(prevs_[k], static_cast<__int128>(scale_), &d)) return intern.ratio(w_.at(k, j), d);
          set_i128(num.get(), w_.at(k, j));
          set_i128(den.get(), prevs_[k]);
          fmpz_mul_si(den.get(), den.get(), scale_);
          return intern.ratio(num.get(), den.get());
        },
        [&](std::size_t i, std::size_t k) { return intern.ratio(w_.at(i, k), w_.at(k, k)); },
        [&](std::size_t k) { return w_.at(k, k) == 0; }, pool);
  }

 private:
  WideMatrix w_;
  std::int64_t scale_;
  std::vector<__int128> prevs_;
};

class IntegerLu final : public FractionFreeLu {
 public:
  IntegerLu(std::unique_ptr<flint::IntMatrix> b, std::vector<flint::Fmpz> prevs, std::vector<flint::Fmpz> scales,
            std::vector<std::size_t> p)
      : FractionFreeLu(std::move(p), static_cast<std::size_t>(fmpz_mat_ncols(b->get()))), b_(std::move(b)), prevs_(std::move(prevs)), scales_(std::move(scales)) {}

  LuResult read(ExprPool& pool, bool want_l, bool want_u) const override {
    fmpz_mat_struct* b = b_->get();
    const auto n = static_cast<std::size_t>(fmpz_mat_nrows(b)), m = static_cast<std::size_t>(fmpz_mat_ncols(b));
    const auto at = [&](std::size_t i, std::size_t j) {
      return fmpz_mat_entry(b, static_cast<slong>(i), static_cast<slong>(j));
    };
    const auto row_d = [&](std::size_t i) { return scales_[perm[i]].get(); };
    RationalInterner intern(pool);
    flint::Fmpz scale, lhs, rhs;
    std::size_t scale_row = n;  // the row `scale` was made for
    return read_factors(
        n, m, perm, want_l, want_u,
        [&](std::size_t k, std::size_t j) {
          if (scale_row != k) {
            fmpz_mul(scale.get(), row_d(k), prevs_[k].get());
            scale_row = k;
          }
          return intern.ratio(at(k, j), scale.get());
        },
        [&](std::size_t i, std::size_t k) {
          fmpz_mul(lhs.get(), at(i, k), row_d(k));
          fmpz_mul(rhs.get(), at(k, k), row_d(i));
          return intern.ratio(lhs.get(), rhs.get());
        },
        [&](std::size_t k) { return fmpz_is_zero(at(k, k)) != 0; }, pool);
  }

 private:
  std::unique_ptr<flint::IntMatrix> b_;
  std::vector<flint::Fmpz> prevs_, scales_;
};

// The fraction-free elimination on FLINT integers, from the start or from
// the point `from` where the word and 128-bit steps left it (perm, prevs
// and prev as they left them).
LinalgResult<std::shared_ptr<const FractionFreeLu>> integer_lu(std::unique_ptr<flint::IntMatrix> work,
                                                               std::vector<flint::Fmpz> row_scale,
                                                               std::vector<std::size_t> perm, std::vector<flint::Fmpz> prevs,
                                                               flint::Fmpz prev, LuPoint from) {
  fmpz_mat_struct* b = work->get();
  const auto n = static_cast<std::size_t>(fmpz_mat_nrows(b)), m = static_cast<std::size_t>(fmpz_mat_ncols(b));
  std::uint64_t scale_bits = 0;
  bool common = true;
  for (const flint::Fmpz& d : row_scale) {
    scale_bits = std::max<std::uint64_t>(scale_bits, fmpz_bits(d.get()));
    common = common && d == row_scale.front();
  }
  if (budget::memory_limited() && refuse_room(rational_bytes(n * n + n * m, minor_bits(b) + scale_bits)))
    return std::unexpected(LinearAlgebraError::UnsupportedField{});
  flint::Fmpz lhs, rhs;
  auto at = [&](std::size_t i, std::size_t j) { return fmpz_mat_entry(b, static_cast<slong>(i), static_cast<slong>(j)); };
  auto row_d = [&](std::size_t i) { return row_scale[perm[i]].get(); };
  for (std::size_t k = from.k; k < std::min(n, m); ++k) {
    const bool resumed = k == from.k && from.i != 0;
    if (!resumed) {
      if (budget::parked_stop()) return std::unexpected(LinearAlgebraError::UnsupportedField{});
      std::size_t best = k;
      for (std::size_t v = k + 1; v < n; ++v) {
        if (common) {  // equal scales compare the entries themselves
          if (fmpz_cmpabs(at(v, k), at(best, k)) > 0) best = v;
          continue;
        }
        fmpz_mul(lhs.get(), at(v, k), row_d(best));
        fmpz_mul(rhs.get(), at(best, k), row_d(v));
        if (fmpz_cmpabs(lhs.get(), rhs.get()) > 0) best = v;
      }
      if (!fmpz_is_zero(at(best, k)) && best != k) {
        std::swap(b->rows[best], b->rows[k]);
        std::swap(perm[best], perm[k]);
      }
      fmpz_set(prevs[k].get(), prev.get());
    }
    const fmpz* pivot = at(k, k);
    if (fmpz_is_zero(pivot)) continue;
    const FractionFreeStep step(pivot, prev.get());
    for (std::size_t i = resumed ? from.i : k + 1; i < n; ++i)
      step.update(at(i, 0), at(k, 0), k, resumed && i == from.i ? from.j : k + 1, m);
    fmpz_set(prev.get(), pivot);
  }
  return std::make_shared<const IntegerLu>(std::move(work), std::move(prevs), std::move(row_scale), std::move(perm));
}

LinalgResult<std::shared_ptr<const FractionFreeLu>> integer_lu(std::unique_ptr<flint::IntMatrix> work,
                                                               std::vector<flint::Fmpz> row_scale) {
  const auto n = static_cast<std::size_t>(fmpz_mat_nrows(work->get()));
  const auto m = static_cast<std::size_t>(fmpz_mat_ncols(work->get()));
  std::vector<std::size_t> perm(n);
  for (std::size_t i = 0; i < n; ++i) perm[i] = i;
  flint::Fmpz one;
  fmpz_one(one.get());
  return integer_lu(std::move(work), std::move(row_scale), std::move(perm), std::vector<flint::Fmpz>(std::min(n, m)),
                    std::move(one), {});
}

// Up to this many entries the 128-bit steps take over from the words (past
// it their copies of the matrix cost more than they save).
constexpr std::size_t kWideLuMaxEntries = 64 * 64;

// The word route when the minors fit and no quotient leaves a word, the wide
// route when they fit 126 bits, else the FLINT route on the same scaled rows.
LinalgResult<std::shared_ptr<const FractionFreeLu>> lu_of_word_matrix(WordMatrix w) {
  if (w.minors_fit) {
    std::vector<std::size_t> perm(w.rows);
    for (std::size_t i = 0; i < w.rows; ++i) perm[i] = i;
    std::vector<std::int64_t> prevs;
    WordMatrix work = w;
    if (word_lu(work, perm, prevs)) return std::make_shared<const WordLu>(std::move(work), std::move(prevs), std::move(perm));
  } else if (!budget::memory_limited() && w.rows * w.cols <= kWideLuMaxEntries) {
    // Under a memory limit the FLINT route asks room for the factors first.
    std::vector<std::size_t> perm(w.rows);
    for (std::size_t i = 0; i < w.rows; ++i) perm[i] = i;
    std::vector<__int128> prevs;
    WideMatrix work;
    LuPoint at;
    __int128 prev = 1;
    const std::int64_t scale = w.scales[0];
    if (wide_lu(std::move(w), work, perm, prevs, at, prev))
      return std::make_shared<const WideLu>(std::move(work), scale, std::move(prevs), std::move(perm));
    // FLINT goes on where the 128-bit steps stopped.
    auto b = std::make_unique<flint::IntMatrix>(work.rows, work.cols);
    for (std::size_t i = 0; i < work.rows; ++i)
      for (std::size_t j = 0; j < work.cols; ++j) set_i128(b->at(i, j), work.at(i, j));
    std::vector<flint::Fmpz> big_prevs(prevs.size());
    for (std::size_t k = 0; k < prevs.size() && (k < at.k || (k == at.k && at.i != 0)); ++k)
      set_i128(big_prevs[k].get(), prevs[k]);
    flint::Fmpz big_prev, s;
    set_i128(big_prev.get(), prev);
    fmpz_set_si(s.get(), scale);
    return integer_lu(std::move(b), std::vector<flint::Fmpz>(work.rows, s), std::move(perm), std::move(big_prevs),
                      std::move(big_prev), at);
  }
  auto work = std::make_unique<flint::IntMatrix>(w.rows, w.cols);
  flint::Fmpz lcm;
  words_to_integer_rows(w, *work, lcm.get());  // one common scale: its product is the scale
  return integer_lu(std::move(work), std::vector<flint::Fmpz>(w.rows, lcm));
}

}  // namespace

LuResult FractionFreeLu::factors(ExprPool& pool) const { return read(pool, true, true); }
Matrix FractionFreeLu::l(ExprPool& pool) const { return read(pool, true, false).l; }
Matrix FractionFreeLu::u(ExprPool& pool) const { return read(pool, false, true).u; }

std::optional<LinalgResult<std::shared_ptr<const FractionFreeLu>>> fraction_free_lu(const Matrix& m, ExprPool& pool) {
  memory::LocalTally tally;
  // B = D·M as words when its values are small; read through FLINT's
  // rationals otherwise.
  if (auto w = word_matrix(m, pool, WordScaling::Common)) return lu_of_word_matrix(std::move(*w));
  FlintMatrix a(m.rows, m.cols);
  if (!a.assign(m, pool)) return std::nullopt;
  auto work = std::make_unique<flint::IntMatrix>(m.rows, m.cols);
  std::vector<flint::Fmpz> scales(m.rows);
  std::vector<fmpz> dens(m.rows);
  for (fmpz& d : dens) fmpz_init(&d);
  fmpq_mat_get_fmpz_mat_rowwise(work->get(), dens.data(), a.get());
  for (std::size_t i = 0; i < m.rows; ++i) fmpz_swap(scales[i].get(), &dens[i]);
  for (fmpz& d : dens) fmpz_clear(&d);
  return integer_lu(std::move(work), std::move(scales));
}

}  // namespace linear_algebra

std::optional<LinalgResult<std::shared_ptr<const linear_algebra::FractionFreeLu>>> matrix::fraction_free_lu_of_words(
    const WordEntries& m) {
  memory::LocalTally tally;
  auto w = linear_algebra::word_matrix(m, linear_algebra::WordScaling::Common);
  if (!w) return std::nullopt;
  return linear_algebra::lu_of_word_matrix(std::move(*w));
}

}  // namespace vantorel
