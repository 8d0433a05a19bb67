// RatFnPoly: polynomials in one generator over Q(x).
#include "core/integrate/risch/field_poly.hpp"

namespace vantorel {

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

std::vector<RatFn> RatFnPoly::derivative_coefficients(const RatFnPoly& p) {
  std::vector<RatFn> out;
  for (const RatFn& c : p) out.push_back(RatFn::derivative(c));
  return out;
}

std::vector<RatFnPoly> RatFnPoly::over_common_denominator(
    const std::vector<std::pair<RatFnPoly, RatFnPoly>>& fractions, const RatFnPoly& L) {
  std::vector<RatFnPoly> out;
  for (const auto& [num, den] : fractions)
    out.push_back(field_poly::mul(num, field_poly::div_rem(L, den).first));
  return out;
}

}  // namespace vantorel
