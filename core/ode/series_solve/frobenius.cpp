// Regular singular points: the indicial equation, Frobenius series, and the
// logarithmic second solutions of equal roots and integer gaps.
#include <fmt/format.h>

#include <algorithm>

#include "core/ode/series_solve/series_solve.hpp"
#include "core/ode/series_solve/coeff_kit.hpp"

namespace vantorel::series_solve {

using E = SeriesSolveError;

namespace {

using kit::at;
using kit::charge;
using kit::first_nonzero;
using kit::from_u64;

// √v for a rational square v ≥ 0, none otherwise.
std::optional<BigRat> rational_sqrt(const BigRat& v) {
  // A fraction qualifies only when numerator and denominator are both perfect squares: 9/4 gives
  // 3/2, while 1/2 gives none. Negative input leaves before the square tests.
  if (v.sign() < 0) return std::nullopt;
  BigInt num = v.num(), den = v.den();
  if (!mpz_perfect_square_p(num.get()) || !mpz_perfect_square_p(den.get())) return std::nullopt;
  mpz_sqrt(num.get(), num.get());
  mpz_sqrt(den.get(), den.get());
  return BigRat(std::move(num), std::move(den));
}

Failure declined(std::string text) { return E(E::SecondDeclined{std::move(text)}); }

}  // namespace

// First n coefficients of num/p once the common power of t is cancelled. With num = t² and p = t²
// + t³ this is 1 − t + t² − …; with num = t and the same p a pole is left, hence
// IrregularSingular.
Result<Coeffs> normalized_quotient(const Coeffs& num, const Coeffs& p, std::uint64_t n) {
  const auto k = first_nonzero(p);
  if (!k) return std::unexpected(Failure(E(E::LeadingZero{})));
  const auto j = first_nonzero(num);
  if (!j) return Coeffs(n);
  if (*j < *k) return std::unexpected(Failure(E(E::IrregularSingular{})));
  // Both lists hold only zeros below index k, so dropping k entries divides each by t^k and leaves
  // a divisor with a non-zero constant term.
  const Fps top = Fps::from_coeffs(Coeffs(num.begin() + static_cast<std::ptrdiff_t>(*k), num.end()));
  const Fps bottom = Fps::from_coeffs(Coeffs(p.begin() + static_cast<std::ptrdiff_t>(*k), p.end()));
  auto quotient = top.div(bottom);
  if (!quotient) return std::unexpected(from_fps_error(quotient.error()));
  auto c = quotient->coeffs(n);
  if (!c) return std::unexpected(from_fps_error(c.error()));
  return std::move(*c);
}

// The indicial polynomial s(s − 1) + a0·s + b0 at s = root + n. It is zero exactly when root + n
// is itself an indicial root.
BigRat indicial_value(const BigRat& root, std::uint64_t n, const BigRat& a0, const BigRat& b0) {
  const BigRat s = root + from_u64(n);
  return s * (s - from_u64(1)) + a0 * s + b0;
}

// Solves for c_n from c_0 = 1 by dividing the sum over earlier coefficients by the indicial value
// at root + n. That divisor is n(n + gap) at the larger root and n(n − gap) at the smaller, where
// gap is the difference of the roots, so the smaller root is usable here only when gap is not a
// positive integer.
Result<Coeffs> frobenius_coeffs(const Coeffs& a, const Coeffs& b, const BigRat& root, std::uint64_t order) {
  Coeffs c = {from_u64(1)};
  for (std::uint64_t n = 1; n < order; ++n) {
    if (auto ok = charge(); !ok) return std::unexpected(ok.error());
    BigRat s;
    for (std::uint64_t i = 1; i <= n; ++i) {
      if ((at(a, i).sign() == 0 && at(b, i).sign() == 0) || c[n - i].sign() == 0) continue;
      s = s + ((root + from_u64(n - i)) * at(a, i) + at(b, i)) * c[n - i];
    }
    const BigRat f = indicial_value(root, n, at(a, 0), at(b, 0));
    c.push_back(f.sign() != 0 ? -s / f : BigRat());
  }
  return c;
}

// Builds y2 = ln(t)·y1 + t^root·Σ delta_n·t^n, where `first` holds y1's coefficients. delta_0 is
// set to 0 because adding a multiple of y1 changes nothing essential.
Result<SeriesSolution> equal_root_log(const Coeffs& a, const Coeffs& b, const BigRat& root, const Coeffs& first,
                                      std::uint64_t order) {
  const BigRat& a0 = at(a, 0);
  Coeffs delta = {BigRat()};
  for (std::uint64_t n = 1; n < order; ++n) {
    if (auto ok = charge(); !ok) return std::unexpected(ok.error());
    const BigRat f = indicial_value(root, n, a0, at(b, 0));
    if (f.sign() == 0) return std::unexpected(declined(fmt::format("indicial obstruction at n={} (equal-root log path)", n)));
    const BigRat s = root + from_u64(n);
    // Differentiating the logarithm leaves (2s − 1)·c_n plus the sum of a_i·c_(n−i); the a0 term
    // of that sum is folded in here and the loop adds the rest.
    BigRat t = (s + s - from_u64(1) + a0) * at(first, n);
    for (std::uint64_t i = 1; i <= n; ++i) {
      if (at(a, i).sign() != 0) t = t + at(a, i) * at(first, n - i);
      const BigRat bracket = (root + from_u64(n - i)) * at(a, i) + at(b, i);
      if (bracket.sign() != 0) t = t + bracket * delta[n - i];
    }
    delta.push_back(-t / f);
  }
  return SeriesSolution{.exponent = root, .coeffs = std::move(delta), .log_coeff = from_u64(1),
                        .log_exponent = root, .log_coeffs = first};
}

// Builds the solution at the smaller root r2 with K_0 = 1, fixing one K_i per step from the exact
// residual. Needs order ≥ 1, and `first` must be the solution at r1.
Result<SeriesSolution> integer_gap(const Coeffs& p, const Coeffs& q, const Coeffs& r, const BigRat& r1,
                                   const BigRat& r2, const Coeffs& first, std::uint64_t order) {
  const auto k = first_nonzero(p);
  if (!k) return std::unexpected(Failure(E(E::LeadingZero{})));
  Coeffs K(order);
  K[0] = from_u64(1);
  BigRat kappa;
  // K is captured by reference, so the trial values written to K[i] below are seen by the next
  // call.
  auto residual = [&](const BigRat& kap, std::uint64_t m) {
    return residual_at(p, q, r, r2, K, LogPart{kap, r1, &first}, m);
  };
  for (std::uint64_t i = 1; i < order; ++i) {
    if (auto ok = charge(); !ok) return std::unexpected(ok.error());
    const std::uint64_t m = i + *k;
    // The residual at m is affine in K_i: read it at K_i = 0 and 1.
    const BigRat g0 = residual(kappa, m);
    K[i] = from_u64(1);
    const BigRat g1 = residual(kappa, m);
    K[i] = BigRat();
    if (g1 != g0) {
      K[i] = -g0 / (g1 - g0);
      continue;
    }
    // The indicial obstruction: K_i is free and the log term must cancel.
    const BigRat h0 = residual(BigRat(), m), h1 = residual(from_u64(1), m);
    if (h1 == h0)
      return std::unexpected(
          declined(fmt::format("indicial obstruction at bracket index {} cannot be resolved by a log term", i)));
    // For t·y'' + y = 0 the roots are 1 and 0. At i = 1 the residual is 1 whatever K_1 is, and it
    // is 2 with kappa = 1, so kappa = −1 and K_1 stays 0.
    kappa = -h0 / (h1 - h0);
  }
  SeriesSolution y{.exponent = r2, .coeffs = std::move(K)};
  // An integer gap need not produce a logarithm: t²y'' + t·y' + (t² − 1/4)y = 0 has roots ±1/2 and
  // ends with kappa = 0.
  if (kappa.sign() != 0) {
    y.log_coeff = kappa;
    y.log_exponent = r1;
    y.log_coeffs = first;
  }
  return y;
}

Result<std::vector<SeriesSolution>> frobenius_basis(const Coeffs& p, const Coeffs& q, const Coeffs& r,
                                                    SeriesSolution y1, Result<SeriesSolution> y2,
                                                    std::uint64_t order) {
  // A lone first solution is not a basis: a declined second solution is
  // reported, never dropped.
  if (!y2) return std::unexpected(y2.error());
  // Only y2 is checked, since the caller has already checked y1.
  if (auto ok = residual_check(p, q, r, *y2, order); !ok) return std::unexpected(ok.error());
  std::vector<SeriesSolution> out;
  out.push_back(std::move(y1));
  out.push_back(std::move(*y2));
  return out;
}

Result<SeriesSolveResult> frobenius(const Coeffs& p, const Coeffs& q, const Coeffs& r, ExprId x0,
                                    std::uint64_t order) {
  // Zeros inserted at the front multiply by t and t², giving the numerators of t·q/p and t²·r/p.
  Coeffs tq = q, t2r = r;
  tq.insert(tq.begin(), BigRat());
  t2r.insert(t2r.begin(), 2, BigRat());
  auto a = normalized_quotient(tq, p, order + 2);
  if (!a) return std::unexpected(a.error());
  auto b = normalized_quotient(t2r, p, order + 2);
  if (!b) return std::unexpected(b.error());
  const BigRat &a0 = (*a)[0], &b0 = (*b)[0];
  const BigRat one = from_u64(1), two = from_u64(2);
  const BigRat disc = (a0 - one) * (a0 - one) - from_u64(4) * b0;
  const auto root_d = rational_sqrt(disc);
  if (!root_d) return std::unexpected(Failure(E(E::IrrationalRoots{})));
  // root_d is non-negative and equals r1 − r2, so r1 is the larger root. With a0 = 1 and b0 =
  // −1/4, disc is 1 and the roots are 1/2 and −1/2.
  const BigRat r1 = (one - a0 + *root_d) / two, r2 = (one - a0 - *root_d) / two;

  auto c1 = frobenius_coeffs(*a, *b, r1, order);
  if (!c1) return std::unexpected(c1.error());
  SeriesSolution y1{.exponent = r1, .coeffs = std::move(*c1)};
  if (auto ok = residual_check(p, q, r, y1, order); !ok) return std::unexpected(ok.error());

  // A placeholder that every branch below overwrites. The gap picks the branch: fractional, zero
  // or positive integer.
  Result<SeriesSolution> y2 = std::unexpected(Failure(E(E::LeadingZero{})));
  if (!root_d->den_is_one()) {
    auto c2 = frobenius_coeffs(*a, *b, r2, order);
    if (c2) y2 = SeriesSolution{.exponent = r2, .coeffs = std::move(*c2)};
    else y2 = std::unexpected(c2.error());
  } else if (root_d->sign() == 0) {
    y2 = equal_root_log(*a, *b, r1, y1.coeffs, order);
  } else {
    y2 = integer_gap(p, q, r, r1, r2, y1.coeffs, order);
  }
  // y1 is moved only now because the branches above read its coefficients.
  auto basis = frobenius_basis(p, q, r, std::move(y1), std::move(y2), order);
  if (!basis) return std::unexpected(basis.error());
  return SeriesSolveResult{.solutions = std::move(*basis), .order = order, .x0 = x0, .regular_singular = true};
}

}  // namespace vantorel::series_solve
