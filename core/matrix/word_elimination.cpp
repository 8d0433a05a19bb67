// Word-sized fraction-free elimination: reading the nodes, the bound that
// lets the words stand in for FLINT integers, and the three eliminations.
#include "core/matrix/word_elimination.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <utility>

#include "core/common/word_gcd.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/word_entries.hpp"

namespace vantorel::linear_algebra {
namespace {

constexpr std::int64_t kWordLimit = std::int64_t{1} << 62;

std::uint64_t magnitude(std::int64_t v) { return v < 0 ? -static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v); }

// The value of an mpz when it is below 2^62 in magnitude.
std::optional<std::int64_t> small_value(mpz_srcptr z) {
  if (mpz_size(z) > 1) return std::nullopt;
  const std::uint64_t limb = mpz_size(z) ? static_cast<std::uint64_t>(mpz_getlimbn(z, 0)) : 0;
  if (limb >= static_cast<std::uint64_t>(kWordLimit)) return std::nullopt;
  return mpz_sgn(z) < 0 ? -static_cast<std::int64_t>(limb) : static_cast<std::int64_t>(limb);
}

// a·b when it stays below 2^62 in magnitude.
std::optional<std::int64_t> product(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r) || r >= kWordLimit || r <= -kWordLimit) return std::nullopt;
  return r;
}

// One fraction-free update of row i against pivot row k over columns
// [from, to): a(i, j) = (p·a(i, j) − f·a(k, j)) / prev.
bool update_row(WordMatrix& a, std::size_t i, std::size_t k, std::size_t from, std::size_t to, std::int64_t p,
                std::int64_t f, const ExactDivisor& by) {
  std::int64_t* row = &a.a[i * a.cols];
  const std::int64_t* top = &a.a[k * a.cols];
  for (std::size_t j = from; j < to; ++j) {
    const __int128 x = static_cast<__int128>(row[j]) * p - static_cast<__int128>(f) * top[j];
    if (!by.divide(x, row[j])) return false;
  }
  return true;
}

}  // namespace

namespace {

// read(e, num, den) gives entry e in words (den > 0), false when it has none.
template <class Read>
std::optional<WordMatrix> scaled_words(std::size_t rows, std::size_t cols, Read&& read, WordScaling how,
                                       std::size_t unit_cols) {
  if (rows == 0 || cols == 0) return std::nullopt;
  // The bits of the widest entries of all rows plus the spread bound every
  // minor. Rows scaling knows a row's widest entry once the row is read,
  // common scaling once every row is.
  const std::uint64_t spread = hadamard_spread_bits(std::min(rows, cols + unit_cols), cols + unit_cols);
  const std::uint64_t unit = unit_cols ? 1 : 0;
  WordMatrix out{rows, cols, std::vector<std::int64_t>(rows * cols), {}};
  std::vector<std::int64_t> dens(rows * cols, 1);
  std::vector<std::int64_t> scales(how == WordScaling::Rows ? rows : 1, 1);
  // scale / den for the small denominators, found once per scale: a word
  // division costs as much as the rest of the work on an entry.
  constexpr std::int64_t kCachedDens = 16;
  std::array<std::int64_t, kCachedDens> factor{};
  std::int64_t factor_scale = 0;
  const auto scale_over = [&](std::int64_t scale, std::int64_t den) {
    if (den >= kCachedDens) return scale / den;
    if (factor_scale != scale) {
      factor.fill(0);
      factor_scale = scale;
    }
    std::int64_t& f = factor[static_cast<std::size_t>(den)];
    if (f == 0) f = scale / den;
    return f;
  };
  // a(e) · scale / den(e) for the entries of [from, to).
  auto scale_entries = [&](std::size_t from, std::size_t to, std::int64_t scale, std::uint64_t& widest) {
    for (std::size_t e = from; e < to; ++e) {
      if (scale != 1) {
        auto v = product(out.a[e], scale_over(scale, dens[e]));
        if (!v) return false;
        out.a[e] = *v;
      }
      widest = std::max(widest, magnitude(out.a[e]));
    }
    return true;
  };
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    std::int64_t& scale = scales[how == WordScaling::Rows ? i : 0];
    std::uint64_t widest = unit;
    for (std::size_t e = i * cols; e < (i + 1) * cols; ++e) {
      std::int64_t den = 1;
      if (!read(e, out.a[e], den)) return std::nullopt;
      if (den != 1) {
        dens[e] = den;
        if (scale_over(scale, den) * den != scale) {  // den does not divide the scale yet
          auto l = product(scale / static_cast<std::int64_t>(word_gcd(static_cast<std::uint64_t>(scale), static_cast<std::uint64_t>(den))), den);
          if (!l) return std::nullopt;
          scale = *l;
        }
      }
      if (how == WordScaling::Common) widest = std::max(widest, magnitude(out.a[e]));
    }
    if (how == WordScaling::Rows && !scale_entries(i * cols, (i + 1) * cols, scale, widest)) return std::nullopt;
    bits += std::bit_width(widest);
  }
  if (how == WordScaling::Common && scales[0] != 1) {
    bits = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      std::uint64_t widest = unit;
      if (!scale_entries(i * cols, (i + 1) * cols, scales[0], widest)) return std::nullopt;
      bits += std::bit_width(widest);
    }
  }
  out.scales = std::move(scales);
  out.minors_fit = bits + spread < 62;
  return out;
}

}  // namespace

std::optional<WordMatrix> word_matrix(const Matrix& m, const ExprPool& pool, WordScaling how, std::size_t unit_cols) {
  if (m.entries.empty()) return std::nullopt;
  const auto read = [&](std::size_t e, std::int64_t& num, std::int64_t& den) {
    const ExprData& node = pool.node(m.entries[e]);
    if (const auto* z = node.get_if<node::Integer>()) {
      auto v = small_value(z->value.get());
      if (!v) return false;
      num = *v;
      return true;
    }
    if (const auto* q = node.get_if<node::Rational>()) {
      auto n = small_value(mpq_numref(q->value.get())), d = small_value(mpq_denref(q->value.get()));
      if (!n || !d) return false;
      num = *n;
      den = *d;
      return true;
    }
    return false;
  };
  return scaled_words(m.rows, m.cols, read, how, unit_cols);
}

std::optional<WordMatrix> word_matrix(const WordEntries& m, WordScaling how, std::size_t unit_cols) {
  const auto read = [&](std::size_t e, std::int64_t& num, std::int64_t& den) {
    if (magnitude(m.num[e]) >= static_cast<std::uint64_t>(kWordLimit) || m.den[e] >= kWordLimit) return false;
    num = m.num[e];
    den = m.den[e];
    return true;
  };
  return scaled_words(m.rows, m.cols, read, how, unit_cols);
}

std::optional<std::int64_t> word_det(WordMatrix a) {
  const std::size_t n = a.rows;
  std::int64_t prev = 1;
  bool negate = false;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t r = k;
    while (r < n && a.at(r, k) == 0) ++r;
    if (r == n) return 0;
    if (r != k) {
      for (std::size_t j = k; j < n; ++j) std::swap(a.at(r, j), a.at(k, j));
      negate = !negate;
    }
    const std::int64_t p = a.at(k, k);
    const ExactDivisor by(prev);
    for (std::size_t i = k + 1; i < n; ++i)
      if (!update_row(a, i, k, k + 1, n, p, a.at(i, k), by)) return std::nullopt;
    prev = p;
  }
  return negate ? -prev : prev;
}

bool word_lu(WordMatrix& a, std::vector<std::size_t>& perm, std::vector<std::int64_t>& prevs) {
  const std::size_t n = a.rows, m = a.cols;
  prevs.assign(std::min(n, m), 1);
  std::int64_t prev = 1;
  for (std::size_t k = 0; k < n && k < m; ++k) {
    std::size_t best = k;
    for (std::size_t v = k + 1; v < n; ++v)
      if (magnitude(a.at(v, k)) > magnitude(a.at(best, k))) best = v;
    if (a.at(best, k) != 0 && best != k) {
      for (std::size_t j = 0; j < m; ++j) std::swap(a.at(best, j), a.at(k, j));
      std::swap(perm[best], perm[k]);
    }
    prevs[k] = prev;
    const std::int64_t pivot = a.at(k, k);
    if (pivot == 0) continue;
    const ExactDivisor by(prev);
    for (std::size_t i = k + 1; i < n; ++i)
      if (!update_row(a, i, k, k + 1, m, pivot, a.at(i, k), by)) return false;
    prev = pivot;
  }
  return true;
}

bool word_inverse(WordMatrix& a, std::int64_t& d) {
  // The right half starts as I; it is kept beside a's own columns.
  const std::size_t n = a.rows;
  WordMatrix w{n, 2 * n, std::vector<std::int64_t>(2 * n * n, 0), {}};
  for (std::size_t i = 0; i < n; ++i) {
    std::copy_n(&a.a[i * n], n, &w.a[i * 2 * n]);
    w.at(i, n + i) = 1;
  }
  std::int64_t prev = 1;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t r = k;
    while (r < n && w.at(r, k) == 0) ++r;
    if (r == n) {
      d = 0;
      return true;
    }
    if (r != k)
      for (std::size_t j = 0; j < 2 * n; ++j) std::swap(w.at(r, j), w.at(k, j));
    const std::int64_t p = w.at(k, k);
    const ExactDivisor by(prev);
    for (std::size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const std::int64_t f = w.at(i, k);
      if (!update_row(w, i, k, k + 1, 2 * n, p, f, by)) return false;
      w.at(i, k) = 0;
    }
    // Row k itself is at the level of this pivot once the others are: its
    // entries are k+1-minors already, as theirs now are.
    prev = p;
  }
  d = prev;
  for (std::size_t i = 0; i < n; ++i) std::copy_n(&w.a[i * 2 * n + n], n, &a.a[i * n]);
  return true;
}

}  // namespace vantorel::linear_algebra
