// The branches of the whole-line route: closed formulas for denominators of
// degree 2 and 4, the spectral factorisation for higher even degrees, and the
// enclosure that every value is checked against.
#include <fmt/format.h>

#include "core/eval/eval.hpp"
#include "core/integrate/driver/bounds.hpp"
#include "core/integrate/driver/numbers.hpp"
#include "core/integrate/driver/residue_theorem.hpp"
#include "core/kernel/display.hpp"
#include "core/poly/unipoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::residue_theorem {

using namespace ratops;

namespace {

BigRat coeff(const QPoly& p, std::int64_t i) { return QPoly::coeff(p, i); }

ExprId num(const BigRat& q, ExprPool& pool) { return rational_to_expr(q, pool); }
ExprId inverse(ExprId e, ExprPool& pool) { return pool.pow(e, pool.integer(-1)); }

QPoly from_fmpz(const UniPoly& p) {
  QPoly out;
  for (const BigInt& c : p.coefficients()) out.push_back(BigRat(c, BigInt(1)));
  return QPoly::trim(std::move(out));
}

// The coefficients of t^deg(p) p(1/t): the list reversed.
QPoly reversed(const QPoly& p) { return QPoly(std::vector<BigRat>(p.rbegin(), p.rend())); }

// Multiplies p by t^k. The cast to an unsigned size requires k ≥ 0.
QPoly shifted(const QPoly& p, std::int64_t k) {
  QPoly out(static_cast<std::size_t>(k), BigRat());
  out.insert(out.end(), p.begin(), p.end());
  return QPoly::trim(std::move(out));
}

}  // namespace

QPoly mirror(const QPoly& p) {
  QPoly out = p;
  for (std::size_t i = 1; i < out.size(); i += 2) out[i] = (-out[i]);
  return QPoly::trim(std::move(out));
}

// Uses √(a/b) = √(a·b)/b, then moves square factors of m = a·b into s. For r = 8/9, m starts at 72
// and b = 9: k = 2 leaves m = 18, s = 2, and k = 3 leaves m = 2, s = 6, so the result is (2/3)·√2.
std::optional<ExprId> exact_sqrt(const BigRat& r, ExprPool& pool) {
  if (r.sign() <= 0) return std::nullopt;
  const BigInt b = r.den();
  BigInt m;
  mpz_mul(m.get(), r.num().get(), b.get());
  BigInt s(1), k2, q;
  for (long k = 2; k <= 100000; ++k) {
    mpz_set_si(k2.get(), k * k);
    // The bound is the reduced m, not the first one, so the loop ends as soon as no remaining
    // square can divide it. If the loop runs out at 100000 instead, m may keep a square factor,
    // but the value is still exact.
    if (mpz_cmp(k2.get(), m.get()) > 0) break;
    while (mpz_divisible_p(m.get(), k2.get())) {
      mpz_divexact(m.get(), m.get(), k2.get());
      mpz_mul_si(s.get(), s.get(), k);
    }
  }
  const BigRat factor(s, b);
  if (mpz_cmp_si(m.get(), 1) == 0) return num(factor, pool);
  const ExprId root = pool.pow(pool.integer_big(m), pool.rational(1, 2));
  if (factor == rat(1)) return root;
  return pool.mul({num(factor, pool), root});
}

// Computes π·n0/√(d0·d2). For 1/(2x² + 8) the product is 16, its root 4 and the value π/4. Only n0
// is read, because the numerator must already be even and of degree at most 0.
Reasoned quadratic_value(const QPoly& ne, const QPoly& d, ExprPool& pool) {
  const BigRat prod = (coeff(d, 0) * coeff(d, 2));
  if (prod.sign() <= 0) return std::unexpected("internal: the normalised quadratic denominator is not positive definite");
  auto r = exact_sqrt(prod, pool);
  if (!r) return std::unexpected("internal: non-positive radicand");
  return times_pi(pool.mul({num(coeff(ne, 0), pool), inverse(*r, pool)}), pool);
}

// With x⁴ + p·x² + q = (x² + S·x + W)(x² − S·x + W), W = √q and S² = p + 2W, the integral is π·(n0
// + n2·W)/(d4·W·S). For 1/(x⁴ + 1), W = 1 and S² = 2, which gives π/√2. Odd coefficients are never
// read, so the caller must have removed them.
Reasoned quartic_value(const QPoly& ne, const QPoly& d, ExprPool& pool) {
  const BigRat d0 = coeff(d, 0), d2 = coeff(d, 2), d4 = coeff(d, 4);
  const BigRat n0 = coeff(ne, 0), n2 = coeff(ne, 2);
  if (d4.sign() <= 0 || d0.sign() <= 0)
    return std::unexpected("internal: the normalised quartic denominator is not positive definite");
  const BigRat q = (d0 / d4), p = (d2 / d4);
  const auto not_positive = [](const std::string& s2) {
    return fmt::format("internal: S² = {} is not positive, so the quartic spectral factor does not exist as expected",
                       s2);
  };
  // A rational W makes S² rational too, so its sign is tested exactly and exact_sqrt can pull
  // square factors out of it.
  if (auto w = rational_sqrt(q)) {
    const BigRat s2 = (p + (rat(2) * *w));
    if (s2.sign() <= 0) return std::unexpected(not_positive(s2.to_string()));
    auto s = exact_sqrt(s2, pool);
    if (!s) return std::unexpected("internal: non-positive S²");
    const BigRat c = ((n0 + (n2 * *w)) / (d4 * *w));
    return times_pi(pool.mul({num(c, pool), inverse(*s, pool)}), pool);
  }
  auto w = exact_sqrt(q, pool);
  if (!w) return std::unexpected("internal: non-positive W²");
  const ExprId s2 = pool.add({num(p, pool), pool.mul({pool.integer(2), *w})});
  // Here S² is a symbolic sum holding a square root, so its sign is taken from a floating-point
  // evaluation, and the result keeps a nested radical.
  auto s2v = eval::eval_f64(s2, pool, {});
  if (!s2v || !std::isfinite(*s2v)) return std::unexpected("internal: S² is not numerically evaluable");
  if (*s2v <= 0) return std::unexpected(not_positive(fmt_double(*s2v)));
  const ExprId s = pool.pow(s2, pool.rational(1, 2));
  const ExprId top = pool.add({num(n0, pool), pool.mul({num(n2, pool), *w})});
  const ExprId bottom = pool.mul({num(d4, pool), *w});
  return times_pi(pool.mul({top, inverse(bottom, pool), inverse(s, pool)}), pool);
}

// Puts x = i·t, so that d becomes Q(t), and splits Q/ell as H(t)·H(−t) with the roots of H in the
// left half-plane. Then R/Q = A(t)/H(t) + A(−t)/H(−t) for some A of degree below n, and the
// integral is 2π times the coefficient of t^(n−1) in A. For 1/(x⁶ + 1), H = t³ + 2t² + 2t + 1,
// that coefficient is 1/3 and the value is 2π/3.
Reasoned spectral_value(const QPoly& ne, const QPoly& d, ExprPool& pool) {
  const std::int64_t n = QPoly::degree(d) / 2;
  auto rotate = [](const QPoly& p) {
    QPoly out(p.size());
    // x² turns into −t², so the coefficient of x^(2j) gets the sign (−1)^j.
    for (std::size_t i = 0; i < p.size(); i += 2) out[i] = (i / 2) % 2 == 0 ? p[i] : (-p[i]);
    return QPoly::trim(std::move(out));
  };
  const QPoly Q = rotate(d), R = rotate(ne);
  const BigRat ell = coeff(d, 2 * n);
  // Dividing by ell, not by the leading coefficient of Q, leaves the lead (−1)^n, which is exactly
  // the lead of H(t)·H(−t) for a monic H of degree n.
  const QPoly Qn = QPoly::scale(Q, (rat(1) / ell));
  const UniPoly integral(QPoly::to_fmpz_poly(Qn), ExprId{});
  auto factors = integral.factor_z();
  if (!factors)
    return std::unexpected(fmt::format("the rotated denominator could not be factored over ℚ: {}", factors.error().message()));
  QPoly H = QPoly::one();
  for (const auto& [f, k] : factors->factors) {
    const QPoly fq = from_fmpz(f);
    // A factor with all its roots on the left goes into H with its multiplicity. One whose mirror
    // image is Hurwitz is passed over, since H(−t) supplies it. A factor that is neither cannot be
    // split over ℚ.
    if (is_hurwitz(fq)) {
      for (std::uint32_t i = 0; i < k; ++i) H = QPoly::mul(H, fq);
    } else if (!is_hurwitz(mirror(fq))) {
      return std::unexpected(fmt::format(
          "the spectral factorisation of the rotated denominator is not rational: the irreducible factor of "
          "degree {} has roots in both half-planes, so the Hurwitz factor needs an algebraic extension (deg ≤ 4 "
          "denominators are handled in radicals instead; this one is degree {})",
          QPoly::degree(fq), 2 * n));
    }
  }
  if (H.empty() || H.back().sign() == 0) return std::unexpected("internal: degenerate spectral factor");
  H = QPoly::monic(H);
  if (QPoly::degree(H) != n)
    return std::unexpected(fmt::format(
        "the Hurwitz part has degree {} but half the rotated denominator's degree is {}; the spectral "
        "factorisation is not rational",
        QPoly::degree(H), n));
  if (!QPoly::eq(QPoly::mul(H, mirror(H)), Qn))
    return std::unexpected("internal: the reconstructed spectral factor does not reproduce the denominator");

  QPoly E(H.size()), O(H.size());
  for (std::size_t i = 0; i < H.size(); ++i) (i % 2 == 0 ? E : O)[i] = H[i];
  const std::size_t size = static_cast<std::size_t>(n);
  std::vector<std::vector<BigRat>> m(size, std::vector<BigRat>(size + 1));
  const BigRat two_ell = (rat(2) * ell);
  // Unknown number col is the coefficient of t^col in A, and row compares the coefficients of
  // t^(2·row) in R = ell·(A(t)·H(−t) + A(−t)·H(t)). That sum is twice the even part of A(t)·(E −
  // O), so an even power of t pairs with E and an odd one with −O.
  for (std::size_t col = 0; col < size; ++col) {
    const QPoly column = col % 2 == 0 ? QPoly::scale(shifted(E, static_cast<std::int64_t>(col)), two_ell)
                                      : QPoly::scale(shifted(O, static_cast<std::int64_t>(col)), (-two_ell));
    for (std::size_t row = 0; row < size; ++row) m[row][col] = coeff(column, 2 * static_cast<std::int64_t>(row));
  }
  for (std::size_t row = 0; row < size; ++row) m[row][size] = coeff(R, 2 * static_cast<std::int64_t>(row));
  for (std::size_t col = 0; col < size; ++col) {
    // The arithmetic is exact, so the first non-zero pivot is as good as the largest.
    std::size_t pivot = col;
    while (pivot < size && m[pivot][col].sign() == 0) ++pivot;
    if (pivot == size) return std::unexpected("the spectral partial-fraction system has no rational solution");
    std::swap(m[pivot], m[col]);
    for (std::size_t row = 0; row < size; ++row) {
      if (row == col || m[row][col].sign() == 0) continue;
      const BigRat factor = (m[row][col] / m[col][col]);
      for (std::size_t j = col; j <= size; ++j) m[row][j] = (m[row][j] - (factor * m[col][j]));
    }
  }
  // Elimination cleared each column above and below its pivot, so the last row holds a single
  // unknown, the top coefficient of A. The pivots were not scaled to 1, hence the division.
  const BigRat last = (m[size - 1][size] / m[size - 1][size - 1]);
  return times_pi(num((rat(2) * last), pool), pool);
}

// Splits the line at −1 and 1. In the tail beyond 1, x = 1/t gives t^(k−2)·rev(N)/rev(D) on [0,
// 1], and the tail below −1 is the same with N(−x) and D(−x). For 1/(x² + 1) the three parts are
// π/2, π/4 and π/4.
std::optional<std::pair<double, double>> enclosure(const QPoly& n, const QPoly& d, ExprId x, ExprPool& pool) {
  const std::int64_t k = QPoly::degree(d) - QPoly::degree(n);
  // Below 2 the power t^(k−2) would be negative, and shifted cannot take that.
  if (k < 2) return std::nullopt;
  auto build = [&](const QPoly& top, const QPoly& bottom) {
    return rules::simplify(RatFn::to_expr(top, bottom, x, pool), pool).value;
  };
  auto tail = [&](const QPoly& top, const QPoly& bottom) {
    return build(shifted(reversed(top), k - 2), reversed(bottom));
  };
  const std::pair<ExprId, std::pair<double, double>> parts[] = {
      {build(n, d), {-1.0, 1.0}},
      {tail(n, d), {0.0, 1.0}},
      {tail(mirror(n), mirror(d)), {0.0, 1.0}},
  };
  const bounds::Options options{8, 1e-10, 4096, 128};
  double lo = 0.0, hi = 0.0;
  for (const auto& [f, range] : parts) {
    auto ball = bounds::verified_integral(f, range.first, range.second, x, pool, options);
    if (!ball) return std::nullopt;
    lo += ball->lower_f64();
    hi += ball->upper_f64();
  }
  // Written as a negation so that a NaN bound is refused too.
  if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
  return std::pair{lo, hi};
}

}  // namespace vantorel::residue_theorem
