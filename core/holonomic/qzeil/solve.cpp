// The probe plan, the q-Gosper form and the exact Gauss–Jordan elimination
// over Q(q)(y) of one probe.
#include <fmt/format.h>

#include "core/holonomic/qzeil/search.hpp"

namespace vantorel::qzeil {
namespace {

using Poly = BiRatFnPoly;

}  // namespace

std::vector<zeilberger::Probe> probe_plan(const QZeilbergerOptions& o) {
  return zeilberger::probe_plan(zeilberger::ZeilbergerOpts{o.max_order, o.max_degree}, o.minimal);
}

std::optional<GosperForm> gosper_form(const Poly& A0, const Poly& B0) {
  const BiRatFn la = Poly::leading_coeff(A0), lb = Poly::leading_coeff(B0);
  auto lambda = BiRatFn::div(la, lb);
  if (!lambda || la.is_zero()) return std::nullopt;
  Poly A = Poly::monic(A0), B = Poly::monic(B0), T = Poly::one();
  const std::int64_t H = std::max<std::int64_t>(A.degree() + B.degree(), 1) + 16;
  for (std::int64_t h = 0; h <= H;) {
    const Poly g = Poly::gcd(A, Poly::q_shift_k(B, h));
    if (g.degree() >= 1) {
      auto qa = Poly::div_exact(A, g);
      auto qb = Poly::div_exact(B, Poly::q_shift_k(g, -h));
      if (qa && qb) {
        A = std::move(*qa);
        B = std::move(*qb);
        for (std::int64_t j = 1; j <= h; ++j) T = Poly::mul(T, Poly::q_shift_k(g, -j));
        h = 0;
        continue;
      }
    }
    ++h;
  }
  return GosperForm{Poly::scale(A, *lambda), std::move(B), std::move(T)};
}

std::expected<std::optional<std::vector<BiRatFn>>, QHolonomicError> solve_system(std::vector<std::vector<BiRatFn>> M,
                                                                               std::vector<BiRatFn> b) {
  const std::size_t E = M.size(), U = E == 0 ? 0 : M[0].size();
  std::size_t rank = 0;
  for (std::size_t col = 0; col < U && rank < E; ++col) {
    if (auto stop = check_budget()) return std::unexpected(*stop);
    std::size_t r = rank;
    while (r < E && M[r][col].is_zero()) ++r;
    if (r == E) continue;
    std::swap(M[r], M[rank]);
    std::swap(b[r], b[rank]);
    auto inv = BiRatFn::recip(M[rank][col]);
    if (!inv) return std::optional<std::vector<BiRatFn>>{};
    for (std::size_t j = col; j < U; ++j)
      if (!M[rank][j].is_zero()) M[rank][j] = BiRatFn::mul(M[rank][j], *inv);
    b[rank] = BiRatFn::mul(b[rank], *inv);
    for (std::size_t o = 0; o < E; ++o) {
      if (o == rank || M[o][col].is_zero()) continue;
      if (auto stop = check_budget()) return std::unexpected(*stop);
      const BiRatFn f = M[o][col];
      for (std::size_t j = col; j < U; ++j) {
        if (M[rank][j].is_zero()) continue;
        M[o][j] = BiRatFn::sub(M[o][j], BiRatFn::mul(f, M[rank][j]));
        if (const std::uint64_t t = term_count(M[o][j]); t > kMaxFieldElementTerms)
          return std::unexpected(QHolonomicError::search_exhausted(
              fmt::format("{}: a coefficient of the linear system reached {} rational numbers, past this module's "
                          "MAX_FIELD_ELEMENT_TERMS = {}",
                          "q-Zeilberger field-element ceiling", t, kMaxFieldElementTerms)));
      }
      if (!b[rank].is_zero()) b[o] = BiRatFn::sub(b[o], BiRatFn::mul(f, b[rank]));
    }
    ++rank;
  }
  for (std::size_t r = 0; r < E; ++r) {
    bool zero_row = true;
    for (const BiRatFn& x : M[r]) zero_row = zero_row && x.is_zero();
    if (zero_row && !b[r].is_zero()) return std::optional<std::vector<BiRatFn>>{};
  }
  std::vector<BiRatFn> v(U, BiRatFn::zero());
  for (std::size_t r = E; r-- > 0;) {
    std::size_t p = 0;
    while (p < U && M[r][p].is_zero()) ++p;
    if (p == U) continue;
    if (auto stop = check_budget()) return std::unexpected(*stop);
    BiRatFn acc = b[r];
    for (std::size_t j = p + 1; j < U; ++j)
      if (!M[r][j].is_zero() && !v[j].is_zero()) acc = BiRatFn::sub(acc, BiRatFn::mul(M[r][j], v[j]));
    auto x = BiRatFn::div(acc, M[r][p]);
    if (!x) return std::optional<std::vector<BiRatFn>>{};
    v[p] = std::move(*x);
  }
  return std::optional<std::vector<BiRatFn>>(std::move(v));
}

}  // namespace vantorel::qzeil
