// tan, atan, asin, sin, cos, sinh, cosh and powers of a series by the
// checked exp, log, inverse, inverse square root and product, so that a
// stop is seen between steps. Each reduces to those by an identity of
// series that holds exactly over Q:
//   atan h = ∫ h'/(1 + h²),  asin h = ∫ h'·(1 − h²)^(−1/2),
//   tan:   t ← t + (1 + t²)·(h − atan t)   (Newton on atan t = h),
//   sin h = 2t/(1 + t²), cos h = 2/(1 + t²) − 1 with t = tan(h/2),
//   sinh, cosh = (e^h ∓ e^(−h))/2.
// Each step costs a few products at its precision, so the whole costs a
// small multiple of one full-order product, like the single call.
#include <algorithm>

#include "core/calculus/series/newton_steps.hpp"

namespace vantorel::series {

using namespace newton;

// atan and asin never make FLINT's single call: FLINT 2.9's atan, asin,
// atanh and asinh series write past a buffer in a Schönhage–Strassen
// product once the argument's coefficients pass some 370 bits (x + 10^100·x³
// to order 12 ends the process). The integral of the quotient below costs
// the same few products.
namespace {

// ∫ h′·g(1 ± h²) to order n, g a checked series map (inverse or inverse
// square root): atan is ∫ h′/(1 + h²), asin ∫ h′/√(1 − h²).
template <class G>
bool integral_of_quotient(FmpqPoly& out, const FmpqPoly& h, slong n, DirectCall direct, bool minus, G g) {
  if (n < 2) {
    fmpq_poly_zero(out.get());
    return true;
  }
  FmpqPoly hm, u, d;
  truncated(hm, h, n);
  if (!mullow(u, hm, hm, n - 1, direct)) return false;
  if (minus) fmpq_poly_neg(u.get(), u.get());
  fmpq_poly_add_si(u.get(), u.get(), 1);
  fmpq_poly_derivative(d.get(), hm.get());
  if (!g(u, u, n - 1, direct) || !mullow(d, d, u, n - 1, direct)) return false;
  fmpq_poly_integral(out.get(), d.get());
  return true;
}

}  // namespace

bool atan_series_checked(FmpqPoly& out, const FmpqPoly& h, slong n, DirectCall direct) {
  return integral_of_quotient(out, h, n, direct, false, inv_series_checked);
}

bool asin_series_checked(FmpqPoly& out, const FmpqPoly& h, slong n, DirectCall direct) {
  return integral_of_quotient(out, h, n, direct, true, invsqrt_series_checked);
}

bool tan_series_checked(FmpqPoly& out, const FmpqPoly& h, slong n, DirectCall direct) {
  if (n < direct.below_order || n < 2) {
    fmpq_poly_tan_series(out.get(), h.get(), n);
    return true;
  }
  const auto ms = precisions(n, direct.below_order);
  FmpqPoly t, u, w, d;
  fmpq_poly_tan_series(t.get(), h.get(), ms[0]);
  for (std::size_t i = 1; i < ms.size(); ++i) {
    const slong m = ms[i];
    if (!may_go_on() || !mullow(u, t, t, m, direct)) return false;
    fmpq_poly_add_si(u.get(), u.get(), 1);
    // atan t = ∫ t'/(1 + t²) to order m, with the 1 + t² of the update.
    truncated(w, u, m - 1);
    if (!inv_series_checked(w, w, m - 1, direct)) return false;
    fmpq_poly_derivative(d.get(), t.get());
    if (!mullow(w, d, w, m - 1, direct)) return false;
    fmpq_poly_integral(w.get(), w.get());
    // h − atan t starts at x^(previous m): the product is short.
    truncated(d, h, m);
    fmpq_poly_sub(d.get(), d.get(), w.get());
    if (!mullow(d, u, d, m, direct)) return false;
    fmpq_poly_add(t.get(), t.get(), d.get());
  }
  fmpq_poly_swap(out.get(), t.get());
  return true;
}

namespace {

// 1/(1 + tan(h/2)²) and tan(h/2), from which sin and cos follow.
bool half_angle(FmpqPoly& w, FmpqPoly& t, const FmpqPoly& h, slong n, DirectCall direct) {
  FmpqPoly half;
  fmpq_poly_scalar_div_si(half.get(), h.get(), 2);
  if (!tan_series_checked(t, half, n, direct) || !mullow(w, t, t, n, direct)) return false;
  fmpq_poly_add_si(w.get(), w.get(), 1);
  return inv_series_checked(w, w, n, direct);
}

}  // namespace

bool sin_series_checked(FmpqPoly& out, const FmpqPoly& h, slong n, DirectCall direct) {
  if (short_argument(h, n, direct)) {
    fmpq_poly_sin_series(out.get(), h.get(), n);
    return true;
  }
  FmpqPoly w, t;
  if (!half_angle(w, t, h, n, direct) || !mullow(out, t, w, n, direct)) return false;
  fmpq_poly_scalar_mul_si(out.get(), out.get(), 2);
  return true;
}

bool cos_series_checked(FmpqPoly& out, const FmpqPoly& h, slong n, DirectCall direct) {
  if (short_argument(h, n, direct)) {
    fmpq_poly_cos_series(out.get(), h.get(), n);
    return true;
  }
  FmpqPoly w, t;
  if (!half_angle(w, t, h, n, direct)) return false;
  fmpq_poly_scalar_mul_si(out.get(), w.get(), 2);
  fmpq_poly_add_si(out.get(), out.get(), -1);
  return true;
}

namespace {

// e^h and e^(−h). For a short h both are quick recurrences; otherwise the
// iteration for e^h carries e^(−h) along.
bool exp_pair(FmpqPoly& e, FmpqPoly& ei, const FmpqPoly& h, slong n, DirectCall direct) {
  if (!short_argument(h, n, direct)) return exp_and_inverse(e, &ei, h, n, direct);
  fmpq_poly_exp_series(e.get(), h.get(), n);
  fmpq_poly_neg(ei.get(), h.get());
  fmpq_poly_exp_series(ei.get(), ei.get(), n);
  return true;
}

bool hyperbolic(FmpqPoly& out, const FmpqPoly& h, slong n, DirectCall direct, bool sinh) {
  FmpqPoly e, ei;
  if (!exp_pair(e, ei, h, n, direct)) return false;
  if (sinh) fmpq_poly_sub(out.get(), e.get(), ei.get());
  else fmpq_poly_add(out.get(), e.get(), ei.get());
  fmpq_poly_scalar_div_si(out.get(), out.get(), 2);
  return true;
}

}  // namespace

bool sinh_series_checked(FmpqPoly& out, const FmpqPoly& h, slong n, DirectCall direct) {
  if (n < direct.below_order || n < 2) {
    fmpq_poly_sinh_series(out.get(), h.get(), n);
    return true;
  }
  return hyperbolic(out, h, n, direct, true);
}

bool cosh_series_checked(FmpqPoly& out, const FmpqPoly& h, slong n, DirectCall direct) {
  if (n < direct.below_order || n < 2) {
    fmpq_poly_cosh_series(out.get(), h.get(), n);
    return true;
  }
  return hyperbolic(out, h, n, direct, false);
}

bool pow_series_checked(FmpqPoly& out, const FmpqPoly& a, unsigned long e, slong n, DirectCall direct) {
  return flint::pow_checked(out, a, e, n, may_go_on, direct.split_bits);
}

}  // namespace vantorel::series
