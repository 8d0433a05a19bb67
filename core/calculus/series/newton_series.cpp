#include "core/calculus/series/newton_series.hpp"

#include <algorithm>
#include <vector>

#include "core/calculus/series/series.hpp"

namespace vantorel::series {
namespace {

bool may_go_on() { return !WORK_CEILING() || budget::check().has_value(); }

// The precisions of the iteration, lowest first: n, ⌈n/2⌉, … down to the
// first one below `direct_below` (computed by the single call).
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
bool is_direct(const FmpqPoly& a, slong n, DirectCall direct) {
  if (n < direct.below_order || n < 2) return true;
  const slong len = std::min(fmpq_poly_length(a.get()), n);
  const slong coeff_bits = len == 0 ? 0 : _fmpz_vec_max_bits(a.get()->coeffs, len);
  const std::uint64_t per = static_cast<std::uint64_t>(coeff_bits < 0 ? -coeff_bits : coeff_bits) +
                            fmpz_bits(a.get()->den);
  return per * static_cast<std::uint64_t>(n) < direct.below_bits;
}

void truncated(FmpqPoly& out, const FmpqPoly& a, slong m) {
  fmpq_poly_set(out.get(), a.get());
  fmpq_poly_truncate(out.get(), m);
}

}  // namespace

std::uint64_t series_bits(const FmpqPoly& p) {
  const slong len = fmpq_poly_length(p.get());
  if (len == 0) return 0;
  const slong coeff_bits = _fmpz_vec_max_bits(p.get()->coeffs, len);
  return static_cast<std::uint64_t>(coeff_bits < 0 ? -coeff_bits : coeff_bits) * static_cast<std::uint64_t>(len) +
         fmpz_bits(p.get()->den);
}

bool inv_series_checked(FmpqPoly& out, const FmpqPoly& g, slong n, DirectCall direct) {
  if (is_direct(g, n, direct)) {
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
    fmpq_poly_mullow(e.get(), gm.get(), h.get(), ms[i]);
    fmpq_poly_neg(e.get(), e.get());
    fmpq_poly_add_si(e.get(), e.get(), 1);
    if (!may_go_on()) return false;
    fmpq_poly_mullow(e.get(), h.get(), e.get(), ms[i]);
    fmpq_poly_add(h.get(), h.get(), e.get());
  }
  fmpq_poly_swap(out.get(), h.get());
  return true;
}

bool log_series_checked(FmpqPoly& out, const FmpqPoly& g, slong n, DirectCall direct) {
  if (is_direct(g, n, direct)) {
    fmpq_poly_log_series(out.get(), g.get(), n);
    return true;
  }
  // log g = ∫ g'/g.
  FmpqPoly gm, d, inv;
  truncated(gm, g, n);
  fmpq_poly_derivative(d.get(), gm.get());
  if (!inv_series_checked(inv, gm, n - 1, direct) || !may_go_on()) return false;
  fmpq_poly_mullow(d.get(), d.get(), inv.get(), n - 1);
  fmpq_poly_integral(out.get(), d.get());
  return true;
}

bool exp_series_checked(FmpqPoly& out, const FmpqPoly& f, slong n, DirectCall direct) {
  if (is_direct(f, n, direct)) {
    fmpq_poly_exp_series(out.get(), f.get(), n);
    return true;
  }
  const auto ms = precisions(n, direct.below_order);
  FmpqPoly g, l, d;
  fmpq_poly_exp_series(g.get(), f.get(), ms[0]);
  for (std::size_t i = 1; i < ms.size(); ++i) {
    // g ← g + g·(f − log g): the error f − log g starts at x^(previous m).
    if (!log_series_checked(l, g, ms[i], direct) || !may_go_on()) return false;
    truncated(d, f, ms[i]);
    fmpq_poly_sub(d.get(), d.get(), l.get());
    fmpq_poly_mullow(d.get(), g.get(), d.get(), ms[i]);
    fmpq_poly_add(g.get(), g.get(), d.get());
  }
  fmpq_poly_swap(out.get(), g.get());
  return true;
}

}  // namespace vantorel::series
