// Composition by baby steps and giant steps over one denominator per block:
// with the powers P_i = g^i = N_i/D_i (i < k) written over L = lcm D_i as
// M_i = (L/D_i)·N_i, block j of f (coefficients F_(jk+i)/Df) is
//   f_j(g) = (Σ_i F_(jk+i)·M_i) / (Df·L),
// integer multiply-adds only, and f(g) = f_0(g) + g^k·(f_1(g) + g^k·(…)).
#include "core/flint/qpoly_compose.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/flint/qpoly_mullow.hpp"

#include <flint/fmpz_vec.h>

namespace vantorel::flint {
namespace {

bool may_continue(bool (*keep_going)()) { return keep_going == nullptr || keep_going(); }

// An fmpz vector of fixed length, freed on every exit.
struct OwnedVec {
  explicit OwnedVec(slong n) : v(_fmpz_vec_init(n)), len(n) {}
  OwnedVec(const OwnedVec&) = delete;
  OwnedVec& operator=(const OwnedVec&) = delete;
  OwnedVec(OwnedVec&& o) noexcept : v(o.v), len(o.len) { o.v = nullptr, o.len = 0; }
  ~OwnedVec() {
    if (v) _fmpz_vec_clear(v, len);
  }
  fmpz* v;
  slong len;
};

// 1/a mod x^n (a(0) ≠ 0) by h ← h + h·(1 − a·h) from a direct call below
// direct_below.
bool inverse_checked(FmpqPoly& out, const FmpqPoly& a, slong n, bool (*keep_going)(), slong direct_below) {
  std::vector<slong> ms;
  for (slong m = n; m >= direct_below && m > 1; m = (m + 1) / 2) ms.push_back(m);
  FmpqPoly h, am, e;
  fmpq_poly_inv_series(h.get(), a.get(), ms.empty() ? n : (ms.back() + 1) / 2);
  for (auto it = ms.rbegin(); it != ms.rend(); ++it) {
    if (!may_continue(keep_going)) return false;
    fmpq_poly_set(am.get(), a.get());
    fmpq_poly_truncate(am.get(), *it);
    if (!mullow_checked(e, am, h, *it, keep_going)) return false;
    fmpq_poly_neg(e.get(), e.get());
    fmpq_poly_add_si(e.get(), e.get(), 1);
    if (!mullow_checked(e, h, e, *it, keep_going)) return false;
    fmpq_poly_add(h.get(), h.get(), e.get());
  }
  out = std::move(h);
  return true;
}

}  // namespace

bool compose_checked(FmpqPoly& out, const FmpqPoly& f, const FmpqPoly& g, slong n, bool (*keep_going)(),
                     slong direct_below) {
  const slong lf = std::min(fmpq_poly_length(f.get()), n);
  if (n < direct_below || lf <= 1 || fmpq_poly_length(g.get()) <= 1) {
    fmpq_poly_compose_series(out.get(), f.get(), g.get(), n);
    return true;
  }
  const slong k = std::max<slong>(2, static_cast<slong>(std::ceil(std::sqrt(static_cast<double>(lf)))));
  // The powers g^0 … g^k mod x^n.
  std::vector<FmpqPoly> pw(static_cast<std::size_t>(k + 1));
  fmpq_poly_one(pw[0].get());
  fmpq_poly_set(pw[1].get(), g.get());
  fmpq_poly_truncate(pw[1].get(), n);
  for (slong i = 2; i <= k; ++i)
    if (!may_continue(keep_going) || !mullow_checked(pw[i], pw[i - 1], pw[1], n, keep_going)) return false;
  // M_i over the common denominator L of the baby steps.
  Fmpz L(1), t;
  for (slong i = 0; i < k; ++i) fmpz_lcm(L.get(), L.get(), pw[i].get()->den);
  std::vector<OwnedVec> M;
  M.reserve(static_cast<std::size_t>(k));
  for (slong i = 0; i < k; ++i) {
    if (!may_continue(keep_going)) return false;
    const fmpq_poly_struct* p = pw[i].get();
    M.emplace_back(p->length);
    fmpz_divexact(t.get(), L.get(), p->den);
    _fmpz_vec_scalar_mul_fmpz(M.back().v, p->coeffs, p->length, t.get());
  }
  const fmpq_poly_struct* pf = f.get();
  const slong blocks = (lf + k - 1) / k;
  FmpqPoly acc, block;
  for (slong j = blocks - 1; j >= 0; --j) {
    if (!may_continue(keep_going)) return false;
    // f_j(g) = Σ_i F_(jk+i)·M_i / (Df·L).
    FmpqPoly value;
    fmpq_poly_fit_length(value.get(), n);
    fmpq_poly_struct* v = value.get();
    for (slong i = 0; i < k && j * k + i < lf; ++i) {
      const fmpz* c = pf->coeffs + j * k + i;
      if (fmpz_is_zero(c)) continue;
      _fmpz_vec_scalar_addmul_fmpz(v->coeffs, M[static_cast<std::size_t>(i)].v, M[static_cast<std::size_t>(i)].len, c);
    }
    _fmpq_poly_set_length(v, n);
    fmpz_mul(v->den, pf->den, L.get());
    _fmpq_poly_normalise(v);
    if (!canonicalise_checked(value, keep_going)) return false;
    // acc ← acc·g^k + f_j(g).
    if (j + 1 < blocks && !mullow_checked(acc, acc, pw[static_cast<std::size_t>(k)], n, keep_going)) return false;
    fmpq_poly_add(acc.get(), acc.get(), value.get());
  }
  out = std::move(acc);
  return true;
}

bool revert_checked(FmpqPoly& out, const FmpqPoly& f, slong n, bool (*keep_going)(), slong direct_below) {
  if (n < direct_below || n < 3) {
    fmpq_poly_revert_series(out.get(), f.get(), n);
    return true;
  }
  std::vector<slong> ms;
  for (slong m = n; m >= direct_below && m > 2; m = (m + 1) / 2) ms.push_back(m);
  FmpqPoly g, fg, r, d, w;
  slong m = (ms.back() + 1) / 2;  // the precision of g
  fmpq_poly_revert_series(g.get(), f.get(), m);
  for (auto it = ms.rbegin(); it != ms.rend(); m = *it++) {
    const slong M = *it;
    if (!may_continue(keep_going) || !compose_checked(fg, f, g, M, keep_going, direct_below)) return false;
    // f(g) − x starts at x^m, so its quotient by f'(g) = (f(g))'/g' needs
    // 1/(f(g))' to x^(M−m) only.
    fmpq_poly_derivative(d.get(), fg.get());
    if (!inverse_checked(w, d, M - m, keep_going, direct_below)) return false;
    fmpq_poly_derivative(d.get(), g.get());
    if (!mullow_checked(w, w, d, M - m, keep_going)) return false;
    fmpq_poly_set(r.get(), fg.get());
    fmpq_poly_zero(d.get());
    fmpq_poly_set_coeff_si(d.get(), 1, 1);
    fmpq_poly_sub(r.get(), r.get(), d.get());
    fmpq_poly_shift_right(r.get(), r.get(), m);
    if (!mullow_checked(r, r, w, M - m, keep_going)) return false;
    fmpq_poly_shift_left(r.get(), r.get(), m);
    fmpq_poly_sub(g.get(), g.get(), r.get());
  }
  out = std::move(g);
  return true;
}

}  // namespace vantorel::flint
