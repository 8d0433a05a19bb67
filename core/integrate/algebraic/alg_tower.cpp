// Quadratic towers over a number field K = Q(α): the primitive element
// γ = √β + k·α of K(√β) with its minimal polynomial over Q and the old
// generators written in γ, and the exact square roots in Q and in quadratic
// fields that decide which towers are needed.
#include "core/integrate/algebraic/jacobian.hpp"

namespace vantorel::alg_tower {
namespace {

BigRat rat(long n) { return BigRat(BigInt(n), BigInt(1)); }

using Pair = std::pair<QPoly, QPoly>;  // p0 + p1·√β

// (a0 + a1·√β)(b0 + b1·√β) = (a0·b0 + β·a1·b1) + (a0·b1 + a1·b0)·√β, with both parts reduced
// modulo m so that their degrees stay below that of m.
Pair times(const Pair& a, const Pair& b, const QPoly& beta, const QPoly& m) {
  return {reduce(QPoly::add(QPoly::mul(a.first, b.first), QPoly::mul(beta, QPoly::mul(a.second, b.second))), m),
          reduce(QPoly::add(QPoly::mul(a.first, b.second), QPoly::mul(a.second, b.first)), m)};
}

}  // namespace

QPoly reduce(const QPoly& a, const QPoly& m) { return QPoly::trim(QPoly::div_rem(a, m).second); }

QPoly sub(const QPoly& a, const QPoly& b) { return QPoly::add(a, QPoly::scale(b, rat(-1))); }

// Horner's scheme from the top coefficient, reducing at each step to keep degrees small. For c =
// t² + 1, e = α and m = α² − 2, acc runs 1, α, 3.
QPoly eval_mod(const QPoly& c, const QPoly& e, const QPoly& m) {
  QPoly acc;
  for (std::size_t i = c.size(); i-- > 0;) {
    acc = reduce(QPoly::mul(acc, e), m);
    if (c[i].sign() != 0) acc = QPoly::add(acc, QPoly{c[i]});
  }
  return reduce(acc, m);
}

// The qualifier is needed: an unqualified call would find this function itself and recurse.
std::optional<BigRat> rational_sqrt(const BigRat& q) { return vantorel::rational_sqrt(q); }

// Finds u + v·√c with square a + b·√c; c must be nonzero. Comparing parts gives u² = (a ± d)/2
// with d² = a² − b²·c, and v = b/(2u). For 3 + 2·√2, d = 1: the plus sign gives u² = 2, not a
// rational square, the minus sign u = 1, v = 1, so the root is 1 + √2.
std::optional<std::pair<BigRat, BigRat>> sqrt_in_quadratic(const BigRat& a, const BigRat& b, const BigRat& c) {
  if (b.sign() != 0) {
    auto d = alg_tower::rational_sqrt(a * a - b * b * c);
    if (!d) return std::nullopt;
    for (long sigma : {1, -1}) {
      auto u = alg_tower::rational_sqrt((a + rat(sigma) * *d) / rat(2));
      if (u && u->sign() != 0) return std::pair{*u, b / (rat(2) * *u)};
    }
    return std::nullopt;
  }
  // With b = 0 one of u, v must vanish: 8 over √2 fails as u² = 8 but gives w² = 4, the root 2·√2.
  if (auto u = alg_tower::rational_sqrt(a)) return std::pair{*u, BigRat()};
  if (auto w = alg_tower::rational_sqrt(a / c)) return std::pair{BigRat(), *w};
  return std::nullopt;
}

// Coordinates in the basis 1, α, …, α^(d−1), √β, α·√β, …; both parts must already be reduced,
// since entries from index d on are ignored. For d = 2, 3 + α·√β becomes (3, 0, 0, 1).
std::vector<BigRat> coordinates(const std::pair<QPoly, QPoly>& e, std::size_t d) {
  std::vector<BigRat> v(2 * d);
  for (std::size_t i = 0; i < d; ++i) {
    if (i < e.first.size()) v[i] = e.first[i];
    if (i < e.second.size()) v[d + i] = e.second[i];
  }
  return v;
}

std::optional<std::vector<BigRat>> solve_linear(const std::vector<std::vector<BigRat>>& columns,
                                                const std::vector<BigRat>& rhs, std::size_t n) {
  std::vector<std::vector<BigRat>> rows(n, std::vector<BigRat>(n + 1));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) rows[i][j] = columns[j][i];
    rows[i][n] = rhs[i];
  }
  for (std::size_t j = 0; j < n; ++j) {
    std::size_t i = j;
    while (i < n && rows[i][j].sign() == 0) ++i;
    // No pivot means the columns are linearly dependent, which primitive_element uses to reject a
    // k.
    if (i == n) return std::nullopt;
    std::swap(rows[i], rows[j]);
    const BigRat inv = rat(1) / rows[j][j];
    for (std::size_t u = j; u <= n; ++u) rows[j][u] = rows[j][u] * inv;
    for (std::size_t r = 0; r < n; ++r) {
      if (r == j || rows[r][j].sign() == 0) continue;
      // Copied first, because the loop below overwrites rows[r][j] in its first pass.
      const BigRat f = rows[r][j];
      for (std::size_t u = j; u <= n; ++u) rows[r][u] = rows[r][u] - f * rows[j][u];
    }
  }
  std::vector<BigRat> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = rows[i][n];
  return x;
}

std::optional<PrimitiveElement> primitive_element(const QPoly& m0, const QPoly& beta0) {
  const QPoly m = QPoly::trim(m0);
  if (QPoly::degree(m) < 2) return std::nullopt;
  const auto d = static_cast<std::size_t>(QPoly::degree(m));
  const QPoly beta = reduce(beta0, m);
  for (long k = 0; k <= 8; ++k) {
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    const Pair gamma{reduce(QPoly{BigRat(), rat(k)}, m), QPoly::one()};
    std::vector<std::vector<BigRat>> columns;
    Pair power{QPoly::one(), {}};
    for (std::size_t i = 0; i < 2 * d; ++i) {
      columns.push_back(coordinates(power, d));
      power = times(power, gamma, beta, m);
    }
    // After the loop power is γ^(2d), so x writes it in the lower powers. For m = α² − 3 and β =
    // 2, k = 0 is singular, while k = 1 gives γ⁴ = 10γ² − 1 and minpoly t⁴ − 10t² + 1.
    auto x = solve_linear(columns, coordinates(power, d), 2 * d);
    if (!x) continue;
    QPoly minpoly;
    for (const BigRat& c : *x) minpoly.push_back(-c);
    minpoly.push_back(rat(1));
    // α is coordinate 1, which exists because degrees below 2 were turned away above. In the same
    // example α = (11γ − γ³)/2.
    auto a = solve_linear(columns, coordinates({QPoly{BigRat(), rat(1)}, {}}, d), 2 * d);
    auto r = solve_linear(columns, coordinates({{}, QPoly::one()}, d), 2 * d);
    if (!a || !r) return std::nullopt;
    return PrimitiveElement{QPoly::trim(std::move(minpoly)), QPoly::trim(QPoly(*a)), QPoly::trim(QPoly(*r))};
  }
  return std::nullopt;
}

}  // namespace vantorel::alg_tower
