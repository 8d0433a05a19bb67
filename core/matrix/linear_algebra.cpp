// The linear-algebra error, rational grids, pivot search and the reduced
// row echelon form with rank and subspaces.
#include "core/matrix/linear_algebra.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "core/budget/budget.hpp"
#include "core/budget/memory.hpp"
#include "core/common/panic.hpp"
#include "core/common/word_gcd.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/linear_algebra_internal.hpp"
#include "core/matrix/poly_elimination.hpp"
#include "core/matrix/word_entries.hpp"
#include "core/matrix/zero_test.hpp"

namespace vantorel {

VANTOREL_ERROR_DEFAULT_MEMBERS(LinearAlgebraError);

namespace linear_algebra {

// ---- shared helpers (linear_algebra_internal.hpp) ------------------------------------
ExprId S(ExprId id, ExprPool& pool) { return matrix::simplified(id, pool); }

ExprId reciprocal(ExprId e, ExprPool& pool) { return S(pool.pow(e, pool.integer(-1)), pool); }

ExprId minus_product(ExprId x, ExprId d, ExprId y, ExprPool& pool) {
  const ExprId dy = S(pool.mul({d, y}), pool);
  return S(pool.add({x, S(pool.mul({pool.integer(-1), dy}), pool)}), pool);
}

void submul(mpq_ptr target, mpq_srcptr f, mpq_srcptr x, BigRat& scratch) {
  mpq_mul(scratch.get(), f, x);
  mpq_sub(target, target, scratch.get());
}

// ---- rational grids ------------------------------------------------------------------
std::optional<BigRat> entry_to_rational(const ExprPool& pool, ExprId e) {
  if (auto q = pool.as_rational(e)) return q;
  const ExprData& n = pool.node(e);
  const IdList* children = nullptr;
  if (const auto* a = n.get_if<node::Add>()) children = &a->terms;
  if (const auto* m = n.get_if<node::Mul>()) children = &m->factors;
  if (!children) return std::nullopt;
  const bool is_add = n.is<node::Add>();
  BigRat acc = is_add ? BigRat() : BigRat(BigInt(1), BigInt(1));
  for (ExprId c : *children) {
    auto v = entry_to_rational(pool, c);
    if (!v) return std::nullopt;
    if (is_add)
      mpq_add(acc.get(), acc.get(), v->get());
    else
      mpq_mul(acc.get(), acc.get(), v->get());
  }
  return acc;
}

std::optional<RationalRows> rational_grid(const Matrix& m, const ExprPool& pool) {
  RationalRows grid(m.rows);
  for (std::size_t i = 0; i < m.rows; ++i) {
    grid[i].reserve(m.cols);
    for (std::size_t j = 0; j < m.cols; ++j) {
      auto q = entry_to_rational(pool, m.entries[i * m.cols + j]);
      if (!q) return std::nullopt;
      grid[i].push_back(std::move(*q));
    }
  }
  return grid;
}

std::vector<IdList> rational_rows_to_ids(const RationalRows& rows, ExprPool& pool) {
  std::vector<IdList> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    IdList ids;
    ids.reserve(row.size());
    for (const BigRat& q : row) {
      BigRat v = q;
      v.canonicalize();
      ids.push_back(pool.from_big_rational(std::move(v)));
    }
    out.push_back(std::move(ids));
  }
  return out;
}

Matrix rational_rows_to_matrix(const RationalRows& rows, std::size_t cols, ExprPool& pool) {
  IdList entries;
  entries.reserve(rows.size() * cols);
  for (IdList& row : rational_rows_to_ids(rows, pool)) entries.insert(entries.end(), row.begin(), row.end());
  return Matrix(rows.size(), cols, std::move(entries));
}

Matrix rows_to_matrix(const std::vector<IdList>& rows, std::size_t cols) {
  IdList entries;
  entries.reserve(rows.size() * cols);
  for (const IdList& row : rows) entries.insert(entries.end(), row.begin(), row.end());
  return Matrix(rows.size(), cols, std::move(entries));
}

FlintMatrix::FlintMatrix(std::size_t rows, std::size_t cols) {
  fmpq_mat_init(m_, static_cast<slong>(rows), static_cast<slong>(cols));
}

FlintMatrix::FlintMatrix(const RationalRows& grid, std::size_t cols) : FlintMatrix(grid.size(), cols) {
  for (std::size_t i = 0; i < grid.size(); ++i)
    for (std::size_t j = 0; j < cols; ++j)
      fmpq_set_mpq(fmpq_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j)), grid[i][j].get());
}

bool FlintMatrix::assign(const Matrix& m, const ExprPool& pool) {
  for (std::size_t i = 0; i < m.rows; ++i)
    for (std::size_t j = 0; j < m.cols; ++j) {
      fmpq* e = fmpq_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j));
      const ExprData& n = pool.node(m.entries[i * m.cols + j]);
      if (const auto* z = n.get_if<node::Integer>()) {
        fmpz_set_mpz(fmpq_numref(e), z->value.get());
        fmpz_one(fmpq_denref(e));
      } else if (const auto* q = n.get_if<node::Rational>()) {
        fmpq_set_mpq(e, q->value.get());
      } else if (auto v = entry_to_rational(pool, m.entries[i * m.cols + j])) {
        fmpq_set_mpq(e, v->get());
      } else {
        return false;
      }
    }
  return true;
}

FlintMatrix::~FlintMatrix() { fmpq_mat_clear(m_); }

BigRat FlintMatrix::at(std::size_t i, std::size_t j) const {
  BigRat q;
  fmpq_get_mpq(q.get(), fmpq_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j)));
  return q;
}

bool FlintMatrix::is_zero_at(std::size_t i, std::size_t j) const {
  return fmpq_is_zero(fmpq_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j)));
}

bool scaled_integer_rows(const Matrix& m, const ExprPool& pool, flint::IntMatrix& out, fmpz* scale_product,
                         std::optional<WordMatrix>* words) {
  if (scale_product) fmpz_one(scale_product);
  // Values and scales in words, the common case, never reach GMP.
  if (auto w = word_matrix(m, pool, WordScaling::Rows)) {
    words_to_integer_rows(*w, out, scale_product);
    if (words) *words = std::move(w);
    return true;
  }
  BigInt l, f;
  for (std::size_t i = 0; i < m.rows; ++i) {
    const ExprId* row = m.entries.data() + i * m.cols;
    // Whole entries are written as they are read; a row with fractions is
    // scaled in a second pass once the lcm of its denominators is known.
    bool whole = true;
    for (std::size_t j = 0; j < m.cols; ++j) {
      const ExprData& e = pool.node(row[j]);
      if (const auto* z = e.get_if<node::Integer>()) {
        if (whole) fmpz_set_mpz(out.at(i, j), z->value.get());
      } else if (const auto* q = e.get_if<node::Rational>()) {
        if (whole) mpz_set(l.get(), mpq_denref(q->value.get()));
        else mpz_lcm(l.get(), l.get(), mpq_denref(q->value.get()));
        whole = false;
      } else {
        return false;
      }
    }
    if (whole) continue;
    for (std::size_t j = 0; j < m.cols; ++j) {
      const ExprData& e = pool.node(row[j]);
      if (const auto* z = e.get_if<node::Integer>()) {
        mpz_mul(f.get(), l.get(), z->value.get());
      } else {
        const auto& q = e.get_if<node::Rational>()->value;
        mpz_divexact(f.get(), l.get(), mpq_denref(q.get()));
        mpz_mul(f.get(), f.get(), mpq_numref(q.get()));
      }
      fmpz_set_mpz(out.at(i, j), f.get());
    }
    if (scale_product) {
      flint::Fmpz s;
      fmpz_set_mpz(s.get(), l.get());
      fmpz_mul(scale_product, scale_product, s.get());
    }
  }
  return true;
}

FractionFreeStep::FractionFreeStep(const fmpz* pivot, const fmpz* prev) : pivot_(pivot), prev_(prev) {
  if (!COEFF_IS_MPZ(*prev) && !COEFF_IS_MPZ(*pivot)) by_.emplace(static_cast<std::int64_t>(*prev));
}

void FractionFreeStep::update(fmpz* row, const fmpz* top, std::size_t k, std::size_t from, std::size_t to) const {
  const fmpz* f = row + k;
  const bool words = by_ && !COEFF_IS_MPZ(*f);
  for (std::size_t j = from; j < to; ++j) {
    if (words && !COEFF_IS_MPZ(row[j]) && !COEFF_IS_MPZ(top[j])) {
      const __int128 x = static_cast<__int128>(row[j]) * *pivot_ - static_cast<__int128>(*f) * top[j];
      std::int64_t q;
      if (by_->divide(x, q)) {
        fmpz_set_si(row + j, q);
        continue;
      }
      const auto bits = static_cast<unsigned __int128>(x);
      fmpz_set_signed_uiui(row + j, static_cast<ulong>(bits >> 64), static_cast<ulong>(bits));
    } else {
      fmpz_mul(row + j, row + j, pivot_);
      fmpz_submul(row + j, f, top + j);
    }
    fmpz_divexact(row + j, row + j, prev_);
  }
}

void words_to_integer_rows(const WordMatrix& w, flint::IntMatrix& out, fmpz* scale_product) {
  for (std::size_t i = 0; i < w.rows; ++i)
    for (std::size_t j = 0; j < w.cols; ++j) fmpz_set_si(out.at(i, j), w.at(i, j));
  if (scale_product) {
    fmpz_one(scale_product);
    for (std::int64_t s : w.scales) fmpz_mul_si(scale_product, scale_product, s);
  }
}

bool exact_integer_rows(const Matrix& m, const ExprPool& pool, flint::IntMatrix& out) {
  if (scaled_integer_rows(m, pool, out, nullptr)) return true;
  // Entries that are sums or products of rationals: their values first.
  FlintMatrix q(m.rows, m.cols);
  if (!q.assign(m, pool)) return false;
  fmpq_mat_get_fmpz_mat_rowwise(out.get(), nullptr, q.get());
  return true;
}

Matrix ratios_to_matrix(flint::IntMatrix& a, const fmpz* den, ExprPool& pool) {
  const auto rows = static_cast<std::size_t>(fmpz_mat_nrows(a.get())),
             cols = static_cast<std::size_t>(fmpz_mat_ncols(a.get()));
  IdList entries;
  entries.reserve(rows * cols);
  RationalInterner intern(pool);
  const ExprId zero = pool.integer(0);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) {
      const fmpz* x = a.at(i, j);
      entries.push_back(fmpz_is_zero(x) ? zero : intern.ratio(x, den));
    }
  return Matrix(rows, cols, std::move(entries));
}

std::uint64_t node_bytes(const fmpz_mat_struct* a, const fmpz* den) {
  const std::uint64_t den_limbs = std::max<std::uint64_t>(fmpz_size(den), 1);
  std::uint64_t limbs = 0;
  for (slong i = 0; i < fmpz_mat_nrows(a); ++i)
    for (slong j = 0; j < fmpz_mat_ncols(a); ++j)
      limbs += std::max<std::uint64_t>(fmpz_size(fmpz_mat_entry(a, i, j)), 1) + den_limbs;
  return limbs * sizeof(mp_limb_t);
}

std::uint64_t minor_bits(const fmpz_mat_struct* a) {
  const slong rows = fmpz_mat_nrows(a), cols = fmpz_mat_ncols(a);
  std::uint64_t bits = 0;
  for (slong i = 0; i < rows; ++i) {
    std::uint64_t widest = 0;
    for (slong j = 0; j < cols; ++j) widest = std::max<std::uint64_t>(widest, fmpz_bits(fmpz_mat_entry(a, i, j)));
    bits += widest;
  }
  // Over at most min(rows, cols) rows.
  return bits + hadamard_spread_bits(static_cast<std::uint64_t>(std::min(rows, cols)), static_cast<std::uint64_t>(cols));
}

std::uint64_t ratio_of_minors_bits(const fmpq_mat_struct* a) {
  const slong rows = fmpq_mat_nrows(a);
  flint::IntMatrix scaled(static_cast<std::size_t>(rows), static_cast<std::size_t>(fmpq_mat_ncols(a)));
  std::vector<fmpz> scales(static_cast<std::size_t>(rows), 0);
  fmpq_mat_get_fmpz_mat_rowwise(scaled.get(), scales.data(), a);
  std::uint64_t widest_scale = 0;
  for (fmpz& s : scales) {
    widest_scale = std::max<std::uint64_t>(widest_scale, fmpz_bits(&s));
    fmpz_clear(&s);
  }
  return minor_bits(scaled.get()) + widest_scale;
}

std::uint64_t rational_bytes(std::uint64_t count, std::uint64_t bits) {
  constexpr std::uint64_t kLimbBits = 8 * sizeof(mp_limb_t);
  return count * 2 * sizeof(mp_limb_t) * ((bits + kLimbBits - 1) / kLimbBits + 1);
}

bool refuse_room(std::uint64_t bytes) {
  auto ok = budget::check_room(bytes);
  if (ok) return false;
  budget::store_trip(ok.error());
  return true;
}

ExprId integer_node(const fmpz_t c, ExprPool& pool) { return pool.integer_view(flint::MpzView(c).get()); }

ExprId RationalInterner::operator()(const fmpz_t num, const fmpz_t den) {
  // Already in lowest terms with a positive denominator: interned as it
  // stands, without the gcd that would only confirm it.
  if (!COEFF_IS_MPZ(*num) && !COEFF_IS_MPZ(*den)) return pool_.word_rational(*num, *den);
  return pool_.rational_view(flint::MpzView(num).get(), flint::MpzView(den).get());
}

ExprId RationalInterner::ratio(slong a, slong b) {
  const std::uint64_t g = word_gcd(static_cast<std::uint64_t>(a < 0 ? -a : a), static_cast<std::uint64_t>(b < 0 ? -b : b));
  slong num = b < 0 ? -a : a, den = b < 0 ? -b : b;
  if (g != 1) {  // most ratios are in lowest terms already: no division then
    num /= static_cast<slong>(g);
    den /= static_cast<slong>(g);
  }
  return pool_.word_rational(num, den);
}

ExprId RationalInterner::ratio(const fmpz_t p, const fmpz_t q) {
  // FLINT's small integers stay below 2^62 in magnitude.
  if (!COEFF_IS_MPZ(*p) && !COEFF_IS_MPZ(*q)) return ratio(static_cast<slong>(*p), static_cast<slong>(*q));
  fmpz_gcd(g_.get(), p, q);
  if (fmpz_sgn(q) < 0) fmpz_neg(g_.get(), g_.get());
  fmpz_divexact(num_.get(), p, g_.get());
  fmpz_divexact(den_.get(), q, g_.get());
  return (*this)(num_.get(), den_.get());
}

ExprId RationalInterner::ratio(__int128 p, __int128 q) {
  constexpr __int128 kLimit = __int128{1} << 62;
  if (p < kLimit && p > -kLimit && q < kLimit && q > -kLimit) return ratio(static_cast<slong>(p), static_cast<slong>(q));
  flint::Fmpz a, b;
  set_i128(a.get(), p);
  set_i128(b.get(), q);
  return ratio(a.get(), b.get());
}

Matrix FlintMatrix::to_matrix(ExprPool& pool) const {
  const auto rows = static_cast<std::size_t>(fmpq_mat_nrows(m_)), cols = static_cast<std::size_t>(fmpq_mat_ncols(m_));
  IdList entries;
  entries.reserve(rows * cols);
  RationalInterner intern(pool);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) {
      const fmpq* e = fmpq_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j));
      entries.push_back(intern(fmpq_numref(e), fmpq_denref(e)));
    }
  return Matrix(rows, cols, std::move(entries));
}

// ---- pivots --------------------------------------------------------------------------
LinalgResult<std::optional<Pivot>> find_pivot(std::vector<IdList>& rows, std::size_t r0, std::size_t r1,
                                              std::size_t c, ExprPool& pool) {
  const ExprId zero = pool.integer(0);
  std::optional<ExprId> undecided;
  for (std::size_t i = r0; i < r1; ++i) {
    ExprId& entry = rows.at(i).at(c);
    const ExprId e = S(entry, pool);
    switch (zero_test::is_zero(pool, e)) {
      case ZeroDecision::NonZero: return Pivot{i, e};
      case ZeroDecision::Zero: entry = zero; break;
      case ZeroDecision::Unknown:
        if (!undecided) undecided = e;
        break;
    }
  }
  if (undecided) {
    zero_test::record_refusal(pool, *undecided, false);
    return std::unexpected(LinearAlgebraError::UnsupportedField{});
  }
  return std::nullopt;
}

std::optional<BigInt> exact_isqrt(const BigInt& n) {
  if (n.sign() < 0) return std::nullopt;
  BigInt r;
  mpz_sqrt(r.get(), n.get());
  BigInt sq;
  mpz_mul(sq.get(), r.get(), r.get());
  if (sq != n) return std::nullopt;
  return r;
}

// ---- echelon forms ---------------------------------------------------------------------

// Rows scaled to integers keep the reduced form, which FLINT gives as R/den,
// R fraction-free, in place. The pivot of row k is its first non-zero entry;
// rows past the rank are zero. The size of the reduced form is known only
// once it is there: under a memory limit it is asked for before it becomes
// nodes.
LinalgResult<RrefResult> integer_rref(flint::IntMatrix& a, std::size_t n, std::size_t cols, ExprPool& pool) {
  RrefResult out{{}, std::vector<bool>(n, false), {}};
  if (n == 0 || cols == 0) {
    out.rref = Matrix(n, cols, IdList(n * cols, pool.integer(0)));
    return out;
  }
  flint::Fmpz den;
  const auto rank = static_cast<std::size_t>(fmpz_mat_rref(a.get(), den.get(), a.get()));
  if (budget::memory_limited() && refuse_room(node_bytes(a.get(), den.get())))
    return std::unexpected(LinearAlgebraError::UnsupportedField{});
  for (std::size_t k = 0, c = 0; k < rank; ++k) {
    while (fmpz_is_zero(a.at(k, c))) ++c;
    out.pivots.push_back(c);
    out.pivot_rows[k] = true;
  }
  out.rref = ratios_to_matrix(a, den.get(), pool);
  return out;
}

namespace {

LinalgResult<RrefResult> symbolic_rref(const Matrix& m, ExprPool& pool) {
  std::vector<IdList> a = m.to_rows();
  const std::size_t n = m.rows;
  RrefResult out{{}, std::vector<bool>(n, false), {}};
  std::size_t k = 0;
  for (std::size_t c = 0; c < m.cols && k < n; ++c) {
    auto pivot = find_pivot(a, k, n, c, pool);
    if (!pivot) return std::unexpected(pivot.error());
    if (!*pivot) continue;
    std::swap(a[(*pivot)->row], a[k]);
    const ExprId r = reciprocal((*pivot)->value, pool);
    for (ExprId& x : a[k]) x = S(pool.mul({r, x}), pool);
    for (std::size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const ExprId d = S(a[i][c], pool);
      if (zero_test::is_zero(pool, d) == ZeroDecision::Zero) continue;
      for (std::size_t j = 0; j < m.cols; ++j) a[i][j] = minus_product(a[i][j], d, a[k][j], pool);
    }
    out.pivots.push_back(c);
    out.pivot_rows[k] = true;
    ++k;
  }
  out.rref = rows_to_matrix(a, m.cols);
  return out;
}

}  // namespace

LinalgResult<RrefResult> rref(const Matrix& m, ExprPool& pool) {
  {
    memory::LocalTally tally;
    flint::IntMatrix a(m.rows, m.cols);
    if (exact_integer_rows(m, pool, a)) return integer_rref(a, m.rows, m.cols, pool);
  }
  const bool parked_before = budget::trip_slot().has_value();
  if (auto r = matrix::poly_rref(m, pool)) {
    std::vector<bool> pivot_rows(m.rows, false);
    for (std::size_t k = 0; k < r->pivots.size(); ++k) pivot_rows[k] = true;
    return RrefResult{std::move(r->pivots), std::move(pivot_rows), std::move(r->rref)};
  }
  // A stop the elimination parked: the caller's boundary raises it.
  if (!parked_before && budget::trip_slot()) return std::unexpected(LinearAlgebraError::UnsupportedField{});
  return symbolic_rref(m, pool);
}

}  // namespace linear_algebra

Matrix WordEntries::to_matrix(ExprPool& pool) const {
  IdList entries;
  entries.reserve(num.size());
  for (std::size_t k = 0; k < num.size(); ++k)
    entries.push_back(den[k] == 1 ? pool.integer_i64(num[k]) : pool.word_rational(num[k], den[k]));
  return Matrix(rows, cols, std::move(entries));
}

LinalgResult<linear_algebra::RrefResult> matrix::rref_of_words(const WordEntries& m, ExprPool& pool) {
  {
    memory::LocalTally tally;
    // Rows scaled to integers keep the reduced form.
    if (auto w = linear_algebra::word_matrix(m, linear_algebra::WordScaling::Rows)) {
      flint::IntMatrix a(m.rows, m.cols);
      linear_algebra::words_to_integer_rows(*w, a, nullptr);
      return linear_algebra::integer_rref(a, m.rows, m.cols, pool);
    }
  }
  return linear_algebra::rref(m.to_matrix(pool), pool);
}

namespace linear_algebra {

LinalgResult<std::size_t> rank(const Matrix& m, ExprPool& pool) {
  auto r = rref(m, pool);
  if (!r) return std::unexpected(r.error());
  return r->pivots.size();
}

std::optional<Matrix> rref_row_vector(const Matrix& reduced, std::size_t i, bool is_pivot_row) {
  if (!is_pivot_row) return std::nullopt;
  return Matrix(1, reduced.cols, reduced.row_entries(i, 0, reduced.cols));
}

LinalgResult<std::vector<Matrix>> row_space(const Matrix& m, ExprPool& pool) {
  auto r = rref(m, pool);
  if (!r) return std::unexpected(r.error());
  std::vector<Matrix> out;
  for (std::size_t i = 0; i < m.rows; ++i)
    if (auto v = rref_row_vector(r->rref, i, r->pivot_rows[i])) out.push_back(std::move(*v));
  return out;
}

LinalgResult<std::vector<Matrix>> column_space(const Matrix& m, ExprPool& pool) {
  auto r = rref(m, pool);
  if (!r) return std::unexpected(r.error());
  std::vector<Matrix> out;
  for (std::size_t j : r->pivots) out.emplace_back(m.rows, 1, m.column_entries(j, 0, m.rows));
  return out;
}

}  // namespace linear_algebra
}  // namespace vantorel
