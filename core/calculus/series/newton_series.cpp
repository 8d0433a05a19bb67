#include "core/calculus/series/newton_series.hpp"

#include <algorithm>

#include "core/calculus/series/newton_steps.hpp"
#include "core/calculus/series/series.hpp"

namespace vantorel::series {
namespace newton {

bool may_go_on() { return !WORK_CEILING() || budget_allows(); }

std::vector<slong> precisions(slong n, slong direct_below) {
  std::vector<slong> ms;
  for (slong m = n; m >= direct_below && m > 1; m = (m + 1) / 2) ms.push_back(m);
  if (ms.empty()) ms.push_back(n);
  ms.push_back((ms.back() + 1) / 2);
  return {ms.rbegin(), ms.rend()};
}

// The work of a call to order n grows with n times the bits of one
// coefficient over the denominator, whatever the argument's own length:
// the logarithm of a short series with large coefficients is long.
bool small_bits(const FmpqPoly& a, slong n, DirectCall direct) {
  if (n < direct.below_order || n < 2) return true;
  const slong len = std::min(fmpq_poly_length(a.get()), n);
  const slong coeff_bits = len == 0 ? 0 : _fmpz_vec_max_bits(a.get()->coeffs, len);
  const std::uint64_t per = static_cast<std::uint64_t>(coeff_bits < 0 ? -coeff_bits : coeff_bits) +
                            fmpz_bits(a.get()->den);
  return per * static_cast<std::uint64_t>(n) < direct.below_bits;
}

bool short_argument(const FmpqPoly& a, slong n, DirectCall direct) {
  if (n < direct.below_order || n < 2) return true;
  return std::min(fmpq_poly_length(a.get()), n) <= direct.short_length && small_bits(a, n, direct);
}

void truncated(FmpqPoly& out, const FmpqPoly& a, slong m) {
  fmpq_poly_set(out.get(), a.get());
  fmpq_poly_truncate(out.get(), m);
}

bool mullow(FmpqPoly& out, const FmpqPoly& a, const FmpqPoly& b, slong n, DirectCall direct) {
  return flint::mullow_checked(out, a, b, n, may_go_on, direct.split_bits);
}

}  // namespace newton

using namespace newton;

std::uint64_t series_bits(const FmpqPoly& p) {
  const slong len = fmpq_poly_length(p.get());
  if (len == 0) return 0;
  const slong coeff_bits = _fmpz_vec_max_bits(p.get()->coeffs, len);
  return static_cast<std::uint64_t>(coeff_bits < 0 ? -coeff_bits : coeff_bits) * static_cast<std::uint64_t>(len) +
         fmpz_bits(p.get()->den);
}

bool mullow_series_checked(FmpqPoly& out, const FmpqPoly& a, const FmpqPoly& b, slong n, DirectCall direct) {
  return mullow(out, a, b, n, direct);
}

bool inv_series_checked(FmpqPoly& out, const FmpqPoly& g, slong n, DirectCall direct) {
  if (small_bits(g, n, direct)) {
    fmpq_poly_inv_series(out.get(), g.get(), n);
    return true;
  }
  const auto ms = precisions(n, direct.below_order);
  FmpqPoly h, gm, e;
  fmpq_poly_inv_series(h.get(), g.get(), ms[0]);
  for (std::size_t i = 1; i < ms.size(); ++i) {
    if (!may_go_on()) return false;
    // h ← h + h·(1 − g·h): the error 1 − g·h starts at x^(previous m).
    truncated(gm, g, ms[i]);
    if (!mullow(e, gm, h, ms[i], direct)) return false;
    fmpq_poly_neg(e.get(), e.get());
    fmpq_poly_add_si(e.get(), e.get(), 1);
    if (!mullow(e, h, e, ms[i], direct)) return false;
    fmpq_poly_add(h.get(), h.get(), e.get());
  }
  fmpq_poly_swap(out.get(), h.get());
  return true;
}

bool invsqrt_series_checked(FmpqPoly& out, const FmpqPoly& g, slong n, DirectCall direct) {
  if (small_bits(g, n, direct)) {
    fmpq_poly_invsqrt_series(out.get(), g.get(), n);
    return true;
  }
  const auto ms = precisions(n, direct.below_order);
  FmpqPoly y, gm, e;
  fmpq_poly_invsqrt_series(y.get(), g.get(), ms[0]);
  for (std::size_t i = 1; i < ms.size(); ++i) {
    if (!may_go_on()) return false;
    // y ← y + y·(1 − g·y²)/2: the error 1 − g·y² starts at x^(previous m).
    truncated(gm, g, ms[i]);
    if (!mullow(e, y, y, ms[i], direct) || !mullow(e, gm, e, ms[i], direct)) return false;
    fmpq_poly_neg(e.get(), e.get());
    fmpq_poly_add_si(e.get(), e.get(), 1);
    if (!mullow(e, y, e, ms[i], direct)) return false;
    fmpq_poly_scalar_div_si(e.get(), e.get(), 2);
    fmpq_poly_add(y.get(), y.get(), e.get());
  }
  fmpq_poly_swap(out.get(), y.get());
  return true;
}

bool log_series_checked(FmpqPoly& out, const FmpqPoly& g, slong n, DirectCall direct) {
  if (small_bits(g, n, direct)) {
    fmpq_poly_log_series(out.get(), g.get(), n);
    return true;
  }
  // log g = ∫ g'/g.
  FmpqPoly gm, d, inv;
  truncated(gm, g, n);
  fmpq_poly_derivative(d.get(), gm.get());
  if (!may_go_on() || !inv_series_checked(inv, gm, n - 1, direct) || !mullow(d, d, inv, n - 1, direct))
    return false;
  fmpq_poly_integral(out.get(), d.get());
  return true;
}

bool exp_series_checked(FmpqPoly& out, const FmpqPoly& f, slong n, DirectCall direct) {
  if (short_argument(f, n, direct)) {
    fmpq_poly_exp_series(out.get(), f.get(), n);
    return true;
  }
  return newton::exp_and_inverse(out, nullptr, f, n, direct);
}

namespace newton {

bool exp_and_inverse(FmpqPoly& g_out, FmpqPoly* h_out, const FmpqPoly& f, slong n, DirectCall direct) {
  const auto ms = precisions(n, direct.below_order);
  FmpqPoly g, h, fd, t, d;
  fmpq_poly_exp_series(g.get(), f.get(), ms[0]);
  fmpq_poly_inv_series(h.get(), g.get(), ms[0]);
  truncated(fd, f, n);
  fmpq_poly_derivative(fd.get(), fd.get());
  for (std::size_t i = 1; i < ms.size(); ++i) {
    // g and h = 1/g are known to x^m; g ← g + g·(f − log g) to x^M. As
    // g ≡ exp f (mod x^m), g' − g·f' starts at x^(m−1), so
    //   (log g)' = f' + (g' − g·f')·h (mod x^(M−1))
    // needs h to x^m only: no inverse is computed afresh.
    const slong M = ms[i];
    if (!may_go_on()) return false;
    truncated(d, fd, M - 1);
    if (!mullow(t, g, d, M - 1, direct)) return false;
    fmpq_poly_derivative(d.get(), g.get());
    fmpq_poly_sub(t.get(), d.get(), t.get());
    if (!mullow(t, h, t, M - 1, direct)) return false;
    truncated(d, fd, M - 1);
    fmpq_poly_add(t.get(), t.get(), d.get());
    fmpq_poly_integral(t.get(), t.get());
    truncated(d, f, M);
    fmpq_poly_sub(d.get(), d.get(), t.get());
    if (!mullow(d, g, d, M, direct)) return false;
    fmpq_poly_add(g.get(), g.get(), d.get());
    // h ← h + h·(1 − g·h) to x^M, for the next step or the caller.
    if (i + 1 == ms.size() && h_out == nullptr) break;
    if (!mullow(t, g, h, M, direct)) return false;
    fmpq_poly_neg(t.get(), t.get());
    fmpq_poly_add_si(t.get(), t.get(), 1);
    if (!mullow(t, h, t, M, direct)) return false;
    fmpq_poly_add(h.get(), h.get(), t.get());
  }
  fmpq_poly_swap(g_out.get(), g.get());
  if (h_out) fmpq_poly_swap(h_out->get(), h.get());
  return true;
}

}  // namespace newton

}  // namespace vantorel::series
