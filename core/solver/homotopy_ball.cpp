// The Krawczyk test in complex ball arithmetic (see homotopy_ball.hpp).
#include "core/solver/homotopy_ball.hpp"

#include <mpfr.h>

#include <algorithm>
#include <cmath>

#include "core/ball/complex.hpp"
#include "core/solver/homotopy_system.hpp"

namespace vantorel::solver::homotopy {
namespace {

using CBall = ::vantorel::ComplexBall;

ArbBall zero_ball(std::uint32_t p) { return ArbBall::exact_si(0, p); }
// Written out explicitly because MPFR itself starts a fresh number as NaN. The zeros made here
// become radii and centres, where a NaN would spoil every later bound.
BigFloat zero_float(std::uint32_t p) {
  BigFloat f(p);
  mpfr_set_ui(f.get(), 0, MPFR_RNDN);
  return f;
}

CBall cadd(const CBall& a, const CBall& b) { return ::vantorel::add(a, b); }
CBall csub(const CBall& a, const CBall& b) { return ::vantorel::sub(a, b); }
CBall cmul(const CBall& a, const CBall& b) { return ::vantorel::mul(a, b); }
CBall cpow(const CBall& z, std::uint32_t e, std::uint32_t p) { return ::vantorel::powu(z, e, p); }

// Each term is enclosed on its own and the balls are added, so the result covers every value the
// polynomial takes over z but can be wider than the true range. A polynomial without terms gives
// the exact zero ball.
CBall eval_ball(const GbPoly& poly, const std::vector<CBall>& z, std::uint32_t p) {
  CBall sum{zero_ball(p), zero_ball(p)};
  for (const auto& [exps, c] : poly.terms) {
    CBall v{ArbBall::from_rational(c, p), zero_ball(p)};
    for (std::size_t j = 0; j < exps.size() && j < z.size(); ++j)
      if (exps[j] > 0) v = cmul(v, cpow(z[j], exps[j], p));
    sum = cadd(sum, v);
  }
  return sum;
}

// Below 53 bits this may round v. That does no harm, since the result only serves as a midpoint,
// and the test holds for any midpoint.
BigFloat float_of(double v, std::uint32_t p) {
  BigFloat f(p);
  mpfr_set_d(f.get(), v, MPFR_RNDN);
  return f;
}

// |x| rounded upward, at x's precision.
BigFloat abs_upper(const BigFloat& x) {
  BigFloat a(x.prec());
  mpfr_abs(a.get(), x.get(), MPFR_RNDU);
  return a;
}

// False when either side is NaN. The inclusion test therefore fails on a NaN bound, and
// may_coincide reports a possible overlap instead of a false separation.
bool less(const BigFloat& a, const BigFloat& b) { return mpfr_less_p(a.get(), b.get()) != 0; }

// The point balls of a midpoint.
std::vector<CBall> point_balls(const std::vector<BigFloat>& re, const std::vector<BigFloat>& im, std::uint32_t p) {
  std::vector<CBall> z;
  for (std::size_t j = 0; j < re.size(); ++j)
    z.push_back({ArbBall::from_parts(re[j], zero_float(p), p), ArbBall::from_parts(im[j], zero_float(p), p)});
  return z;
}

// Y·v for the double matrix Y and ball vector v.
std::vector<CBall> apply(const std::vector<Complex>& y, const std::vector<CBall>& v, std::uint32_t p) {
  const std::size_t n = v.size();
  std::vector<CBall> out;
  for (std::size_t i = 0; i < n; ++i) {
    CBall s{zero_ball(p), zero_ball(p)};
    for (std::size_t k = 0; k < n; ++k) {
      // The doubles of Y enter as balls, so the rounding of every product and sum ends up in the
      // radius of the result.
      const CBall yik{ArbBall::from_f64(y[i * n + k].re, p), ArbBall::from_f64(y[i * n + k].im, p)};
      s = cadd(s, cmul(yik, v[k]));
    }
    out.push_back(std::move(s));
  }
  return out;
}

// The inverse of J at the point balls z, in doubles; nothing when J is
// singular there.
std::optional<std::vector<Complex>> inverse_at(const BallSystem& sys, const std::vector<CBall>& z, std::uint32_t p) {
  // Only the midpoints of J's entries are kept, so the result is not rigorous. It need not be: a
  // poor Y can make the test fail, but cannot make it accept a false root.
  const std::size_t n = sys.n;
  std::vector<Complex> jac(n * n);
  for (std::size_t k = 0; k < n * n; ++k) {
    const CBall v = eval_ball(sys.df[k], z, p);
    jac[k] = {v.re.mid_f64(), v.im.mid_f64()};
  }
  std::vector<Complex> y(n * n);
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<Complex> e(n, Complex{0.0, 0.0});
    // Solving J·c = e_k gives column k of the inverse, which is why the results are stored down
    // column k of the row-major y.
    e[k] = {1.0, 0.0};
    auto col = solve_complex_linear(jac, std::move(e));
    if (!col) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite((*col)[i].re) || !std::isfinite((*col)[i].im)) return std::nullopt;
      y[i * n + k] = (*col)[i];
    }
  }
  return y;
}

// One try at one precision p. It holds sys by reference, so it must not outlive it, but owns its
// copy of y because polish overwrites it.
struct Attempt {
  const BallSystem& sys;
  std::vector<Complex> y;  // approximate inverse of J, renewed while polishing
  bool real;
  std::uint32_t p;

  std::vector<CBall> values(const std::vector<CBall>& z) const {
    std::vector<CBall> out;
    for (const GbPoly& f : sys.f) out.push_back(eval_ball(f, z, p));
    return out;
  }

  // The chord iteration m ← m − Y·F(m) until the step is below the
  // precision (or a cap of iterations).
  void polish(std::vector<BigFloat>& re, std::vector<BigFloat>& im) {
    // Newton steps with J inverted in doubles at each new point (quadratic
    // until the doubles limit it, then linear at their rounding's rate).
    const int cap = static_cast<int>(p / 16) + 12;
    // At p = 128 the cap is 128/16 + 12 = 20 rounds. Reaching it is no error: run tests whatever
    // midpoint is left.
    for (int it = 0; it < cap; ++it) {
      const std::vector<CBall> here = point_balls(re, im, p);
      // Where J cannot be inverted at the new point, the previous y stays in use and the round
      // becomes a plain chord step.
      if (auto fresh = inverse_at(sys, here, p)) y = std::move(*fresh);
      // The whole step is computed before any coordinate moves, so all coordinates are updated
      // from the same point.
      const std::vector<CBall> step = apply(y, values(here), p);
      bool small = true;
      for (std::size_t j = 0; j < re.size(); ++j) {
        BigFloat size(p);
        mpfr_hypot(size.get(), re[j].get(), im[j].get(), MPFR_RNDN);
        // The threshold is |m_j|·2^(2−p), relative to each coordinate. For a coordinate that is
        // exactly zero it is zero too, so only a zero step counts as small there.
        mpfr_div_2ui(size.get(), size.get(), p - 2, MPFR_RNDN);
        const double d = std::max(std::fabs(step[j].re.mid_f64()), std::fabs(step[j].im.mid_f64()));
        if (!std::isfinite(d)) return;
        if (d > mpfr_get_d(size.get(), MPFR_RNDU)) small = false;
        mpfr_sub(re[j].get(), re[j].get(), step[j].re.mid().get(), MPFR_RNDN);
        // For a real root the imaginary parts stay exactly zero; otherwise the box would no longer
        // be symmetric about the real axis.
        if (!real) mpfr_sub(im[j].get(), im[j].get(), step[j].im.mid().get(), MPFR_RNDN);
      }
      if (small) return;
    }
  }

  // S = −Y·F(m) + (I − Y·J(X))·(X − m) for the box of radii r about m.
  std::vector<CBall> krawczyk_offset(const std::vector<BigFloat>& re, const std::vector<BigFloat>& im,
                                     const std::vector<BigFloat>& r, const std::vector<CBall>& yf) const {
    // For f = x² − 2 with m ≈ 1.4142 and Y ≈ 0.35355, a box of radius 0.01 makes I − Y·J(X) about
    // 0.0071 wide in each part. Times X − m this gives about 0.00014, far inside 0.01. The last
    // term shrinks with the square of the radius, so a small box around a simple root passes.
    const std::size_t n = re.size();
    std::vector<CBall> box, delta;
    for (std::size_t j = 0; j < n; ++j) {
      box.push_back({ArbBall::from_parts(re[j], r[j], p), ArbBall::from_parts(im[j], r[j], p)});
      delta.push_back({ArbBall::from_parts(zero_float(p), r[j], p), ArbBall::from_parts(zero_float(p), r[j], p)});
    }
    std::vector<CBall> jac;
    // J is taken over the whole box, not at m. The inclusion proves something only if it accounts
    // for the derivative at every point of X.
    for (const GbPoly& d : sys.df) jac.push_back(eval_ball(d, box, p));
    std::vector<CBall> out;
    for (std::size_t i = 0; i < n; ++i) {
      CBall s{ArbBall::neg(yf[i].re), ArbBall::neg(yf[i].im)};
      for (std::size_t j = 0; j < n; ++j) {
        // (I − Y·J)_ij
        CBall a{ArbBall::exact_si(i == j ? 1 : 0, p), zero_ball(p)};
        for (std::size_t k = 0; k < n; ++k) {
          const CBall yik{ArbBall::from_f64(y[i * n + k].re, p), ArbBall::from_f64(y[i * n + k].im, p)};
          a = csub(a, cmul(yik, jac[k * n + j]));
        }
        s = cadd(s, cmul(a, delta[j]));
      }
      out.push_back(std::move(s));
    }
    return out;
  }

  // Polishes the midpoint, picks starting radii, then tests up to six growing boxes about that
  // fixed midpoint.
  std::optional<ProvedRoot> run(const std::vector<Complex>& approx) {
    const std::size_t n = approx.size();
    std::vector<BigFloat> re, im;
    for (const Complex& c : approx) {
      re.push_back(float_of(c.re, p));
      im.push_back(float_of(real ? 0.0 : c.im, p));
    }
    polish(re, im);
    // Computed after polish, because both the midpoint and y have changed; krawczyk_offset must
    // use this same y. It does not depend on the radii, so one value serves all boxes.
    const std::vector<CBall> yf = apply(y, values(point_balls(re, im, p)), p);
    // Radii: a few times the Newton step, and never below a few units in
    // the last place of the point (a floor that is relative, so roots of
    // any size get a box the arithmetic can resolve).
    BigFloat scale(p);
    mpfr_set_ui(scale.get(), 0, MPFR_RNDN);
    for (std::size_t j = 0; j < n; ++j) {
      BigFloat h(p);
      mpfr_hypot(h.get(), re[j].get(), im[j].get(), MPFR_RNDU);
      mpfr_max(scale.get(), scale.get(), h.get(), MPFR_RNDU);
    }
    std::vector<BigFloat> r;
    for (std::size_t j = 0; j < n; ++j) {
      BigFloat h(p), floor(p), step(p);
      mpfr_hypot(h.get(), re[j].get(), im[j].get(), MPFR_RNDU);
      // The floor is 64·|m_j|·2^(−p), for example 2^(−122) for a coordinate of size 1 at 128 bits.
      mpfr_mul_2si(floor.get(), h.get(), 6 - static_cast<long>(p), MPFR_RNDU);
      BigFloat tiny(p);
      // A coordinate at zero has no relative floor, so it borrows one from the largest coordinate.
      // When all are zero the next line falls back to 2^(−2p). A radius of zero could never pass
      // the strict comparison below.
      mpfr_mul_2si(tiny.get(), scale.get(), -static_cast<long>(p), MPFR_RNDU);
      if (mpfr_zero_p(tiny.get())) mpfr_set_ui_2exp(tiny.get(), 1, -2 * static_cast<long>(p), MPFR_RNDU);
      mpfr_add(floor.get(), floor.get(), tiny.get(), MPFR_RNDU);
      mpfr_max(step.get(), yf[j].re.mag_upper().get(), yf[j].im.mag_upper().get(), MPFR_RNDU);
      // The offset S already contains one Newton step, so a radius of four steps leaves room for
      // the second term.
      mpfr_mul_ui(step.get(), step.get(), 4, MPFR_RNDU);
      mpfr_add(step.get(), step.get(), floor.get(), MPFR_RNDU);
      r.push_back(std::move(step));
    }
    for (int inflate = 0; inflate < 6; ++inflate) {
      const std::vector<CBall> s = krawczyk_offset(re, im, r, yf);
      bool inside = true;
      // S is measured from m, so comparing its magnitude with r tests K(X) against X. The
      // comparison is strict because the image must lie in the interior, in both the real and the
      // imaginary part.
      for (std::size_t j = 0; j < n; ++j)
        if (!less(s[j].re.mag_upper(), r[j]) || !less(s[j].im.mag_upper(), r[j])) inside = false;
      if (inside) {
        ProvedRoot out;
        out.real = real;
        out.prec = p;
        const std::vector<CBall> mid = point_balls(re, im, p);
        for (std::size_t j = 0; j < n; ++j) {
          // The record keeps the image m + S rather than the box, since the root lies in both and
          // the image is the narrower.
          out.re.push_back(ArbBall::add(mid[j].re, s[j].re));
          out.im.push_back(ArbBall::add(mid[j].im, s[j].im));
        }
        return out;
      }
      // ε-inflation: the next box covers this image with room to spare.
      for (std::size_t j = 0; j < n; ++j) {
        BigFloat grown(p);
        mpfr_max(grown.get(), s[j].re.mag_upper().get(), s[j].im.mag_upper().get(), MPFR_RNDU);
        mpfr_mul_ui(grown.get(), grown.get(), 2, MPFR_RNDU);
        mpfr_mul_ui(r[j].get(), r[j].get(), 4, MPFR_RNDU);
        mpfr_max(r[j].get(), r[j].get(), grown.get(), MPFR_RNDU);
        // An infinite or NaN radius ends the attempt, as no larger box can follow.
        if (!mpfr_number_p(r[j].get())) return std::nullopt;
      }
    }
    return std::nullopt;
  }
};

}  // namespace

BallSystem::BallSystem(const std::vector<GbPoly>& polys) : n(polys.size()), f(polys) {
  // The push order fixes the layout: for n = 2 it is ∂f_1/∂x_1, ∂f_1/∂x_2, ∂f_2/∂x_1, ∂f_2/∂x_2,
  // read back as df[i·n + j]. The system must be square, since n counts both equations and
  // variables.
  for (const GbPoly& p : polys)
    for (std::size_t j = 0; j < n; ++j) df.push_back(partial_derivative(p, j));
}

std::optional<ProvedRoot> prove_root(const BallSystem& sys, const std::vector<Complex>& approx, bool real,
                                     std::uint32_t prec_bits) {
  const std::size_t n = sys.n;
  if (approx.size() != n) return std::nullopt;
  for (const Complex& c : approx)
    if (!std::isfinite(c.re) || !std::isfinite(c.im)) return std::nullopt;
  std::vector<Complex> point = approx;
  if (real)
    for (Complex& c : point) c.im = 0;
  std::vector<CBall> z;
  // 64 bits hold the 53-bit significand of any double, so the starting point enters unrounded.
  for (const Complex& c : point) z.push_back({ArbBall::from_f64(c.re, 64), ArbBall::from_f64(c.im, 64)});
  auto y = inverse_at(sys, z, 64);
  if (!y) return std::nullopt;
  // polish computes p − 2 in unsigned arithmetic, which would wrap round for p = 1.
  std::uint32_t p = std::max<std::uint32_t>(prec_bits, 2);
  for (int level = 0; level < 2; ++level) {
    // Each level starts again from the same point and the same first inverse; nothing is carried
    // over from a failed attempt.
    if (auto proved = Attempt{sys, *y, real, p}.run(point)) return proved;
    p = std::min<std::uint32_t>(std::max<std::uint32_t>(2 * p, 64), 1024);
  }
  return std::nullopt;
}

bool may_coincide(const ProvedRoot& a, const ProvedRoot& b) {
  auto overlap = [](const ArbBall& u, const ArbBall& v) {
    // Balls that merely touch count as overlapping, so the doubtful case is reported as a possible
    // coincidence.
    return !less(u.upper(), v.lower()) && !less(v.upper(), u.lower());
  };
  for (std::size_t j = 0; j < a.re.size() && j < b.re.size(); ++j) {
    if (!overlap(a.re[j], b.re[j])) return false;
    // A proved real root has imaginary part exactly zero.
    const ArbBall za = a.real ? zero_ball(a.prec) : a.im[j];
    const ArbBall zb = b.real ? zero_ball(b.prec) : b.im[j];
    if (!overlap(za, zb)) return false;
  }
  return true;
}

ArbBall at_precision(const ArbBall& b, std::uint32_t prec) {
  // An unbounded ball has no finite radius to turn into a rational below.
  if (b.is_whole_line()) return ArbBall::whole_line(prec);
  BigFloat m(prec);
  mpfr_set(m.get(), b.mid().get(), MPFR_RNDN);
  // The rounding error is measured exactly in rationals and rounded just once, upward. At 2 bits a
  // midpoint 1.375 becomes 1.5 with gap 0.125, so a radius of 0.25 grows to 0.375 and [1.125,
  // 1.875] still covers [1.125, 1.625].
  BigRat exact, rounded, gap;
  mpfr_get_q(exact.get(), b.mid().get());
  mpfr_get_q(rounded.get(), m.get());
  mpq_sub(gap.get(), exact.get(), rounded.get());
  mpq_abs(gap.get(), gap.get());
  BigRat rad;
  mpfr_get_q(rad.get(), b.rad().get());
  mpq_add(gap.get(), gap.get(), rad.get());
  BigFloat r(prec);
  mpfr_set_q(r.get(), gap.get(), MPFR_RNDU);
  return ArbBall::from_parts(std::move(m), std::move(r), prec);
}

}  // namespace vantorel::solver::homotopy
