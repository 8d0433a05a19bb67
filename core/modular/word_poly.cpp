/*
 * Samples the polynomial by Horner's rule at deg + 1 consecutive arguments, turns the samples in
 * place into a table of forward differences, and moves that table on by one argument per
 * advance().
 */
#include "core/modular/word_poly.hpp"

#include "core/modular/modular.hpp"

namespace vantorel::modular {

WordPolyStepper::WordPolyStepper(const std::vector<BigInt>& poly, __int128 n0, std::uint64_t m) : m_(m) {
  std::vector<std::uint64_t> c;
  c.reserve(poly.size());
  for (const BigInt& a : poly) c.push_back(to_u64(a, m));
  while (!c.empty() && c.back() == 0) c.pop_back();
  if (c.empty()) return;
  const std::size_t d = c.size() - 1;
  const __int128 mm = m;
  std::vector<std::uint64_t> v(d + 1);
  for (std::size_t i = 0; i <= d; ++i) {
    __int128 x = (n0 + static_cast<__int128>(i)) % mm;
    // The remainder takes the dividend's sign: for n0 = -3 and m = 7 it is -3, shifted here to 4.
    if (x < 0) x += mm;
    std::uint64_t acc = 0;
    for (std::size_t j = c.size(); j-- > 0;) {
      acc = mul_mod(acc, static_cast<std::uint64_t>(x), m) + c[j];
      if (acc >= m) acc -= m;
    }
    v[i] = acc;
  }
  // Running i downwards keeps v[i - 1] at the previous order: 0, 1, 4 becomes 0, 1, 3, then 0, 1,
  // 2.
  for (std::size_t j = 1; j <= d; ++j)
    for (std::size_t i = d; i >= j; --i) v[i] = v[i] >= v[i - 1] ? v[i] - v[i - 1] : v[i] + (m - v[i - 1]);
  diffs_ = std::move(v);
}

void WordPolyStepper::advance() {
  // Ascending j adds diffs_[j + 1] before it is itself updated: 0, 1, 2 becomes 1, 3, 2. The last
  // difference is constant.
  for (std::size_t j = 0; j + 1 < diffs_.size(); ++j) {
    std::uint64_t s = diffs_[j] + diffs_[j + 1];
    diffs_[j] = s >= m_ ? s - m_ : s;
  }
}

}  // namespace vantorel::modular
