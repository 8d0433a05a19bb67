#pragma once
// Integration of rational functions of x whose constants are integer
// radicals (one √n, a pair of square roots, one n^(1/q)), in the number
// field K they generate: polynomial part, Hermite reduction over K, and
// logarithms of linear factors x − r with r in K.
//
// The logarithmic part finds the roots of each squarefree factor of the
// reduced denominator apart, so that a product of linear and quadratic
// factors splits too.
//
// Every failure is a decline (none): no radicals, no conversion over K, a
// polynomial integrand (left to the other methods), a denominator that does
// not split into linear factors over K (quadratics are split only over
// Q(√n)), and a budget stop or cancellation inside the budgeted NfPoly
// operations (the exhausted budget stays for the caller's next check).
#include <optional>
#include <vector>

#include "core/integrate/risch/nf_convert.hpp"

namespace vantorel::k_rational_integrate {

struct KHermiteResult {
  std::vector<std::pair<NfPoly, NfPoly>> terms;  // B/V^j, in recording order
  NfPoly numerator;                              // the rest, over a monic squarefree
  NfPoly denominator;                            // denominator: the product of
  std::vector<NfPoly> factors;                   // these pairwise coprime factors
};

// ∫ e dx, not simplified; none declines.
std::optional<ExprId> integrate_over_field(ExprId e, ExprId x, ExprPool& pool);
// For deg a < deg d.
std::optional<KHermiteResult> hermite_reduce(const NumberField& K, const NfPoly& a, const NfPoly& d);
// The roots of a monic p in K (degree 1 always; degree 2 only when K =
// Q(√n), `general` false); none when p does not split so.
std::optional<std::vector<NfElem>> roots_in_field(const NumberField& K, const NfPoly& p, bool general,
                                                  std::int64_t n);
NfElem eval_at(const NumberField& K, const NfPoly& p, const NfElem& r);

}  // namespace vantorel::k_rational_integrate
