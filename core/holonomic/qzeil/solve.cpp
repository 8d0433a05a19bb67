// The probe plan, the q-Gosper form and the exact Gauss–Jordan elimination
// over Q(q)(y) of one probe.
#include <fmt/format.h>

#include "core/holonomic/qzeil/search.hpp"

namespace vantorel::qzeil {
namespace {

using Poly = BiRatFnPoly;

// Arithmetic modulo the Mersenne prime 2^61 − 1.
constexpr std::uint64_t kP = (std::uint64_t{1} << 61) - 1;
std::uint64_t mulm(std::uint64_t a, std::uint64_t b) { return static_cast<std::uint64_t>((unsigned __int128)a * b % kP); }
std::uint64_t addm(std::uint64_t a, std::uint64_t b) { return (a + b) % kP; }
std::uint64_t powm(std::uint64_t a, std::uint64_t e) {
  std::uint64_t r = 1;
  for (; e; e >>= 1, a = mulm(a, a))
    if (e & 1) r = mulm(r, a);
  return r;
}
std::uint64_t invm(std::uint64_t a) { return powm(a, kP - 2); }

// The image of an element of Q(q)(y) at q = q0, y = y0 modulo kP; none when
// a denominator vanishes there.
std::optional<std::uint64_t> rat_image(const BigRat& c) {
  const std::uint64_t d = mpz_fdiv_ui(mpq_denref(c.get()), kP);
  if (d == 0) return std::nullopt;
  return mulm(mpz_fdiv_ui(mpq_numref(c.get()), kP), invm(d));
}
std::optional<std::uint64_t> poly_image(const RatUniPoly& p, std::uint64_t x) {
  std::uint64_t v = 0;
  for (std::size_t i = p.size(); i-- > 0;) {
    auto c = rat_image(p[i]);
    if (!c) return std::nullopt;
    v = addm(mulm(v, x), *c);
  }
  return v;
}
std::optional<std::uint64_t> uni_image(const UniRatFn& f, std::uint64_t q0) {
  auto n = poly_image(f.num, q0), d = f.den.is_zero() ? std::optional<std::uint64_t>(1) : poly_image(f.den, q0);
  if (!n || !d || *d == 0) return std::nullopt;
  return mulm(*n, invm(*d));
}
std::optional<std::uint64_t> unipoly_image(const UniRatFnPoly& p, std::uint64_t q0, std::uint64_t y0) {
  std::uint64_t v = 0;
  for (std::size_t i = p.size(); i-- > 0;) {
    auto c = uni_image(p[i], q0);
    if (!c) return std::nullopt;
    v = addm(mulm(v, y0), *c);
  }
  return v;
}
std::optional<std::uint64_t> image(const BiRatFn& b, std::uint64_t q0, std::uint64_t y0) {
  if (b.is_zero()) return 0;
  auto n = unipoly_image(b.num, q0, y0), d = unipoly_image(b.den, q0, y0);
  if (!n || !d || *d == 0) return std::nullopt;
  return mulm(*n, invm(*d));
}

// True when [M | b] has rank U + 1 at one point modulo a prime: its rank
// over Q(q)(y) is then at least U + 1, above the rank of M, so M·v = b has
// no solution. False decides nothing.
bool proved_inconsistent(const std::vector<std::vector<BiRatFn>>& M, const std::vector<BiRatFn>& b) {
  const std::size_t E = M.size(), U = E == 0 ? 0 : M[0].size();
  if (E < U + 1) return false;
  constexpr std::uint64_t q0 = 1234567891, y0 = 987654321987;
  std::vector<std::vector<std::uint64_t>> A(E, std::vector<std::uint64_t>(U + 1));
  for (std::size_t r = 0; r < E; ++r) {
    if (budget::is_cancelled()) return false;
    for (std::size_t c = 0; c <= U; ++c) {
      auto v = image(c < U ? M[r][c] : b[r], q0, y0);
      if (!v) return false;
      A[r][c] = *v;
    }
  }
  std::size_t rank = 0;
  for (std::size_t c = 0; c <= U && rank < E; ++c) {
    std::size_t p = rank;
    while (p < E && A[p][c] == 0) ++p;
    if (p == E) return false;  // a column without a pivot: the rank is below U + 1
    std::swap(A[p], A[rank]);
    const std::uint64_t inv = invm(A[rank][c]);
    for (std::size_t r = rank + 1; r < E; ++r) {
      if (A[r][c] == 0) continue;
      const std::uint64_t f = mulm(A[r][c], inv);
      for (std::size_t j = c; j <= U; ++j) A[r][j] = addm(A[r][j], kP - mulm(f, A[rank][j]));
    }
    ++rank;
  }
  return rank == U + 1;
}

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
    // A stop or a size ceiling inside the gcd leaves its record: the form
    // cannot be finished, and the caller reads the record.
    if (field_trip_slot()) return std::nullopt;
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
  // Most probes of a failing search have no solution, and the exact
  // elimination over Q(q)(y) is the slow way to learn that.
  if (proved_inconsistent(M, b)) return std::optional<std::vector<BiRatFn>>{};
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
