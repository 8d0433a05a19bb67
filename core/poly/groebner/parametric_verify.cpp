// Specialisation on the degeneracy locus, accepted when it is proved right.
#include <algorithm>

#include "core/poly/groebner/buchberger.hpp"
#include "core/poly/groebner/parametric.hpp"
#include "core/poly/groebner/reduce.hpp"

namespace vantorel::parametric {

namespace {

// Whether every element of `polys` reduces to zero modulo `basis`; a budget
// stop is parked and counts as a failure.
bool all_reduce_to_zero(const std::vector<GbPoly>& polys, const std::vector<GbPoly>& basis, MonomialOrder order) {
  for (const GbPoly& p : polys) {
    auto r = reduce::normal_form(p, basis, order);
    if (!r) {
      budget::store_trip(r.error());
      return false;
    }
    if (!r->is_zero()) return false;
  }
  return true;
}

}  // namespace

std::expected<std::vector<GbPoly>, ParamGroebnerError> ParametricGroebnerBasis::specialize_verified(
    const std::vector<BigRat>& point) const {
  if (point.size() != n_params)
    return std::unexpected(ParamGroebnerError(param_groebner_error::WrongValueCount{n_params, point.size()}));
  auto V = vanishing_conditions(point);
  if (V.empty()) return specialize(point);
  auto refuse = [&] { return std::unexpected(ParamGroebnerError(param_groebner_error::OnDegeneracyLocus{V})); };
  std::vector<GbPoly> S, T;
  for (const auto& p : polys) {
    auto s = ParametricGbPoly::specialize(p, point);
    if (!s) return refuse();
    S.push_back(std::move(*s));
  }
  for (const auto& g : generators) {
    auto t = ParametricGbPoly::specialize(g, point);
    if (!t) return refuse();
    if (!t->is_zero()) T.push_back(std::move(*t));
  }
  if (T.empty()) return refuse();
  auto G = buchberger::groebner_basis(std::move(T), order);
  if (!G) {
    budget::store_trip(G.error());
    return refuse();
  }
  if (!eliminated.empty()) {
    std::erase_if(*G, [&](const GbPoly& g) { return !free_of_slots(g, eliminated); });
  }
  if (!all_reduce_to_zero(S, *G, order)) return refuse();
  auto H = buchberger::groebner_basis(S, order);
  if (!H) {
    budget::store_trip(H.error());
    return refuse();
  }
  if (!all_reduce_to_zero(*G, *H, order)) return refuse();
  // S generates the specialised ideal, but with the basis's leading
  // monomials, which need not be all of that ideal's leading monomials on
  // the locus: S is returned only when it is that ideal's reduced basis,
  // else H, which is.
  if (S.size() == H->size() && std::ranges::all_of(S, [&](const GbPoly& s) { return std::ranges::count(*H, s) == 1; }))
    return S;
  return std::move(*H);
}

}  // namespace vantorel::parametric
