// Fraction-free LU in 128-bit entries: the steps of word_lu for the small
// matrices whose minors pass a word, where FLINT spends more on the
// bookkeeping of its multi-word integers than on their arithmetic.
//
// The early steps run in words as word_lu's do; from the first quotient
// that leaves a word the entries are widened and the step goes on where it
// stopped (an update reads only its own old entry and the pivot row's), the
// entries below 2^62 taking the update in 128 bits, the wider ones forming
// 256-bit products of entries of up to 126 bits. Every quotient is exact
// (it is a minor of the input), so it is found modulo 2^128 by the inverse
// of the odd part of the previous pivot. A quotient of a 128-bit difference
// is no larger than the difference and so is right as found; one of a
// 256-bit difference is multiplied back and compared, and at a mismatch or
// a quotient of 2^126 or more the FLINT route goes on from that entry.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/matrix/word_elimination.hpp"

namespace vantorel::linear_algebra {
namespace {

using u128 = unsigned __int128;
using i128 = __int128;

constexpr i128 kNarrowLimit = i128{1} << 62;
constexpr i128 kWideLimit = i128{1} << 126;

bool narrow(i128 v) { return v < kNarrowLimit && v > -kNarrowLimit; }
u128 magnitude(i128 v) { return v < 0 ? -static_cast<u128>(v) : static_cast<u128>(v); }

// A 256-bit integer in two's complement, the low half first.
struct Int256 {
  u128 lo = 0, hi = 0;
  bool operator==(const Int256&) const = default;
};

Int256 product(i128 a, i128 b) {
  const u128 x = magnitude(a), y = magnitude(b);
  const auto x0 = static_cast<std::uint64_t>(x), x1 = static_cast<std::uint64_t>(x >> 64);
  const auto y0 = static_cast<std::uint64_t>(y), y1 = static_cast<std::uint64_t>(y >> 64);
  const u128 p00 = u128{x0} * y0, p01 = u128{x0} * y1, p10 = u128{x1} * y0, p11 = u128{x1} * y1;
  const u128 mid = (p00 >> 64) + static_cast<std::uint64_t>(p01) + static_cast<std::uint64_t>(p10);
  Int256 r{(mid << 64) | static_cast<std::uint64_t>(p00), p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64)};
  if ((a < 0) != (b < 0)) {
    r.lo = -r.lo;
    r.hi = ~r.hi + (r.lo == 0 ? 1 : 0);
  }
  return r;
}

Int256 difference(const Int256& a, const Int256& b) {
  return {a.lo - b.lo, a.hi - b.hi - (a.lo < b.lo ? 1 : 0)};
}

unsigned trailing_zeros(u128 v) {
  const auto lo = static_cast<std::uint64_t>(v);
  return lo != 0 ? static_cast<unsigned>(std::countr_zero(lo))
                 : 64 + static_cast<unsigned>(std::countr_zero(static_cast<std::uint64_t>(v >> 64)));
}

// x / d for a d ≠ 0, |d| < 2^126, that divides x.
class WideDivisor {
 public:
  explicit WideDivisor(i128 d) : d_(d), shift_(trailing_zeros(static_cast<u128>(d))) {
    const auto odd = static_cast<u128>(d >> shift_);
    u128 inv = (3 * odd) ^ 2;  // right to 5 bits; each Newton step doubles that
    for (int i = 0; i < 5; ++i) inv *= 2 - odd * inv;
    inverse_ = inv;
  }
  // |x| < 2^127: the quotient is no larger.
  i128 exact(i128 x) const { return static_cast<i128>(static_cast<u128>(x >> shift_) * inverse_); }
  // Nothing when the quotient is not below 2^126 in magnitude.
  std::optional<i128> checked(const Int256& x) const {
    const u128 low = shift_ == 0 ? x.lo : (x.lo >> shift_) | (x.hi << (128 - shift_));
    const auto q = static_cast<i128>(low * inverse_);
    if (q >= kWideLimit || q <= -kWideLimit || !(product(q, d_) == x)) return std::nullopt;
    return q;
  }

 private:
  i128 d_;
  unsigned shift_;
  u128 inverse_;
};

}  // namespace

namespace {

// Picks the pivot of column k and swaps it into row k.
template <class M, class Magnitude>
void pivot_row(M& a, std::size_t k, std::vector<std::size_t>& perm, Magnitude magnitude_of) {
  const std::size_t n = a.rows, m = a.cols;
  std::size_t best = k;
  for (std::size_t v = k + 1; v < n; ++v)
    if (magnitude_of(a.at(v, k)) > magnitude_of(a.at(best, k))) best = v;
  if (a.at(best, k) != 0 && best != k) {
    for (std::size_t j = 0; j < m; ++j) std::swap(a.at(best, j), a.at(k, j));
    std::swap(perm[best], perm[k]);
  }
}

// word_lu until a quotient leaves a word or a stop is parked: true when it
// finished, else `at` and `prev` say where to go on.
bool word_steps(WordMatrix& a, std::vector<std::size_t>& perm, std::vector<i128>& prevs, LuPoint& at,
                std::int64_t& prev) {
  const std::size_t n = a.rows, m = a.cols;
  prev = 1;
  for (std::size_t k = 0; k < n && k < m; ++k) {
    if (budget::parked_stop()) {
      at = {k, 0, 0};
      return false;
    }
    pivot_row(a, k, perm, [](std::int64_t v) { return v < 0 ? -static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v); });
    prevs[k] = prev;
    const std::int64_t pivot = a.at(k, k);
    if (pivot == 0) continue;
    const ExactDivisor by(prev);
    const std::int64_t* top = &a.a[k * m];
    for (std::size_t i = k + 1; i < n; ++i) {
      std::int64_t* row = &a.a[i * m];
      const std::int64_t f = row[k];
      for (std::size_t j = k + 1; j < m; ++j) {
        std::int64_t q;
        if (!by.divide(static_cast<i128>(row[j]) * pivot - static_cast<i128>(f) * top[j], q)) {
          at = {k, i, j};
          return false;
        }
        row[j] = q;
      }
    }
    prev = pivot;
  }
  return true;
}

std::int64_t low_word(i128 v) { return static_cast<std::int64_t>(v); }

}  // namespace

bool wide_lu(WordMatrix words, WideMatrix& a, std::vector<std::size_t>& perm, std::vector<i128>& prevs, LuPoint& at,
             i128& prev) {
  const std::size_t n = words.rows, m = words.cols;
  prevs.assign(std::min(n, m), 1);
  std::int64_t word_prev = 1;
  const bool done = word_steps(words, perm, prevs, at, word_prev);
  a = WideMatrix{n, m, std::vector<i128>(words.a.begin(), words.a.end())};
  prev = word_prev;
  if (done) return true;
  for (std::size_t k = at.k; k < n && k < m; ++k) {
    const bool resumed = k == at.k && at.i != 0;
    if (!resumed) {
      if (budget::parked_stop()) {
        at = {k, 0, 0};
        return false;
      }
      pivot_row(a, k, perm, magnitude);
      prevs[k] = prev;
    }
    const i128 pivot = a.at(k, k);
    if (pivot == 0) continue;
    const WideDivisor by(prev);
    const i128* top = &a.a[k * m];
    for (std::size_t i = resumed ? at.i : k + 1; i < n; ++i) {
      i128* row = &a.a[i * m];
      const i128 f = row[k];
      const bool narrow_factors = narrow(pivot) && narrow(f);
      for (std::size_t j = resumed && i == at.i ? at.j : k + 1; j < m; ++j) {
        if (narrow_factors && narrow(row[j]) && narrow(top[j])) {
          row[j] = by.exact(static_cast<i128>(low_word(row[j])) * low_word(pivot) -
                            static_cast<i128>(low_word(f)) * low_word(top[j]));
          continue;
        }
        auto q = by.checked(difference(product(row[j], pivot), product(f, top[j])));
        if (!q) {
          at = {k, i, j};
          return false;
        }
        row[j] = *q;
      }
    }
    prev = pivot;
  }
  return true;
}

}  // namespace vantorel::linear_algebra
