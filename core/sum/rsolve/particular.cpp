// Polynomial particular solutions of monic recurrences of order 1 and 2 by
// undetermined coefficients: the operator's action on each power of n is a
// polynomial, and the coefficients of y solve a square system over Q. The
// ansatz grows a bounded number of times; the degree caps keep the exact
// linear algebra small (at most 43 unknowns, 24 systems).
#include <algorithm>

#include "core/sum/rsolve/common.hpp"
#include "core/sum/rsolve/rsolve.hpp"

namespace vantorel::rsolve {
namespace {

constexpr int kAttempts = 24;
constexpr std::int64_t kOrder1MaxDegree = 40;
constexpr std::int64_t kOrder2MaxDegree = 42;

using Matrix = std::vector<std::vector<BigRat>>;

// (x − v)^a by the binomial theorem.
RatUniPoly shift_power(std::uint64_t a, std::int64_t v) {
  RatUniPoly p;
  p.resize(a + 1);
  const BigRat minus_v = rat(-v);
  // C(a, i)·(−v)^(a−i), from i = a down, the binomial as a running product.
  BigRat binom = rat(1), power = rat(1);
  for (std::uint64_t i = a + 1; i-- > 0;) {
    p[i] = binom * power;
    if (i == 0) break;
    binom = binom * rat(static_cast<long>(i)) / rat(static_cast<long>(a - i + 1));
    power = power * minus_v;
  }
  return RatUniPoly::trim(std::move(p));
}

// Gauss–Jordan elimination over Q; none when A is singular.
std::optional<std::vector<BigRat>> solve_square_system(Matrix A, std::vector<BigRat> b) {
  const std::size_t N = A.size();
  for (std::size_t j = 0; j < N; ++j) {
    std::size_t pivot = j;
    while (pivot < N && A[pivot][j].sign() == 0) ++pivot;
    if (pivot == N) return std::nullopt;
    std::swap(A[pivot], A[j]);
    std::swap(b[pivot], b[j]);
    const BigRat inv = rat(1) / A[j][j];
    for (BigRat& x : A[j]) x = x * inv;
    b[j] = b[j] * inv;
    for (std::size_t r = 0; r < N; ++r) {
      if (r == j || A[r][j].sign() == 0) continue;
      const BigRat f = A[r][j];
      for (std::size_t c = 0; c < N; ++c) A[r][c] = A[r][c] - f * A[j][c];
      b[r] = b[r] - f * b[j];
    }
  }
  return b;
}

// L(x^j) = Σ_k c′k·(x − k)^j.
RatUniPoly apply_operator(const std::vector<BigRat>& monic, std::uint64_t j) {
  RatUniPoly out = shift_power(j, 0);
  for (std::size_t k = 1; k < monic.size(); ++k)
    if (monic[k].sign() != 0)
      out = RatUniPoly::add(out, RatUniPoly::scale(shift_power(j, static_cast<std::int64_t>(k)), monic[k]));
  return out;
}

// The coefficients of n^first … n^last of y, or none for a singular system
// whose rows are the powers 0 … last − first.
std::optional<RatUniPoly> try_ansatz(const std::vector<BigRat>& monic, const RatUniPoly& rhs, std::int64_t first,
                                     std::int64_t last) {
  const auto size = static_cast<std::size_t>(last - first + 1);
  Matrix A(size, std::vector<BigRat>(size));
  for (std::size_t c = 0; c < size; ++c) {
    const RatUniPoly image = apply_operator(monic, static_cast<std::uint64_t>(first) + c);
    for (std::size_t r = 0; r < size; ++r) A[r][c] = RatUniPoly::coeff_or_zero(image, static_cast<std::int32_t>(r));
  }
  std::vector<BigRat> b(size);
  for (std::size_t r = 0; r < size; ++r) b[r] = RatUniPoly::coeff_or_zero(rhs, static_cast<std::int32_t>(r));
  auto u = solve_square_system(std::move(A), std::move(b));
  if (!u) return std::nullopt;
  RatUniPoly y;
  y.resize(static_cast<std::size_t>(last) + 1);
  for (std::size_t c = 0; c < size; ++c) y[static_cast<std::size_t>(first) + c] = (*u)[c];
  return RatUniPoly::trim(std::move(y));
}

}  // namespace

std::string particular_refusal(std::uint64_t order) {
  if (order == 1) return "particular solution (order 1) failed";
  if (order == 2) return "particular solution (order 2) failed";
  return "non-homogeneous order > 2 is not implemented";
}

std::expected<RatUniPoly, std::string> particular_solution(std::uint64_t order, const std::vector<BigRat>& monic,
                                                           const RatUniPoly& rhs) {
  const std::int64_t deg = rhs.degree();
  if (order == 1) {
    // The resonant case r = 1 lowers each power by one: shift the ansatz up.
    const std::int64_t s = -monic[1] == rat(1) ? 1 : 0;
    for (int t = 0; t < kAttempts; ++t) {
      const std::int64_t D = deg + t + s;
      if (D > kOrder1MaxDegree) break;
      if (auto y = try_ansatz(monic, rhs, s, D)) return *y;
    }
  } else if (order == 2) {
    if (deg <= kOrder2MaxDegree) {
      for (int t = 0; t < kAttempts; ++t)
        if (auto y = try_ansatz(monic, rhs, 0, std::min(deg + 4 + t, kOrder2MaxDegree))) return *y;
    }
  }
  return std::unexpected(particular_refusal(order));
}

}  // namespace vantorel::rsolve
