// RatFnPoly: polynomials in one generator over Q(x).
#include "core/integrate/risch/ratfn_poly.hpp"

namespace vantorel {

// Builds and inspects coefficient lists over Q(x), leaving the arithmetic to field_poly. Several
// helpers keep trailing zeros so that positions and lengths stay predictable; eq trims both sides
// for that reason.
RatFnPoly RatFnPoly::scale(const RatFnPoly& p, const RatFn& s) { return field_poly::scale(p, s); }

RatFnPoly RatFnPoly::zeros(std::size_t n) { return RatFnPoly(n, RatFnField{}.zero()); }

RatFnPoly RatFnPoly::from_qpolys(const std::vector<QPoly>& list) {
  RatFnPoly out;
  for (const QPoly& p : list) out.push_back(RatFn::make(p, QPoly::one()));
  return out;
}

std::vector<RatFn> RatFnPoly::coefficient_column(const std::vector<RatFnPoly>& list, std::size_t b) {
  std::vector<RatFn> out;
  for (const RatFnPoly& p : list) out.push_back(b < p.size() ? p[b] : RatFnField{}.zero());
  return out;
}

// Differentiates coefficients only: the generator counts as a constant, so its own derivative
// contributes nothing here.
std::vector<RatFn> RatFnPoly::derivative_coefficients(const RatFnPoly& p) {
  std::vector<RatFn> out;
  for (const RatFn& c : p) out.push_back(RatFn::derivative(c));
  return out;
}

std::vector<RatFnPoly> RatFnPoly::over_common_denominator(
    const std::vector<std::pair<RatFnPoly, RatFnPoly>>& fractions, const RatFnPoly& L) {
  std::vector<RatFnPoly> out;
  // The remainder is dropped, so L must be a multiple of every den. For 1/t and 1/(t + 1) with L =
  // t·(t + 1) the results are t + 1 and t.
  for (const auto& [num, den] : fractions)
    out.push_back(field_poly::mul(num, field_poly::div_rem(L, den).first));
  return out;
}

bool RatFnPoly::eq(const RatFnPoly& a, const RatFnPoly& b) { return field_poly::trim(a) == field_poly::trim(b); }

std::optional<std::int64_t> RatFnPoly::weighted_degree(const RatFnPoly& p, std::size_t i0, std::size_t i1,
                                                      std::int64_t w1, std::int64_t w2) {
  std::optional<std::int64_t> best;
  for (std::size_t j = i0; j < i1 && j < p.size(); ++j) {
    // A zero coefficient has no degree to weigh. For p = [x², 1/x], w1 = 1 and w2 = 5, the
    // positions give 2 and −1 + 5 = 4, so the result is 4.
    if (p[j].is_zero()) continue;
    const std::int64_t v = w1 * (QPoly::degree(p[j].num) - QPoly::degree(p[j].den)) + w2 * std::int64_t(j);
    if (!best || v > *best) best = v;
  }
  return best;
}

RatFnPoly RatFnPoly::filled(const RatFn& r, std::size_t n) { return RatFnPoly(n, r); }

}  // namespace vantorel
