// ZxyPoly: rows of ZxPoly; the unguarded gcd goes through fmpz_mpoly in the
// variables (y, x), lexicographic with y first.

#include <algorithm>
#include <utility>

#include "core/flint/mpoly.hpp"
#include "core/holonomic/qfield/guard.hpp"
#include "core/holonomic/qfield/zx.hpp"

namespace vantorel {
namespace {

// One context per thread, reused by every conversion, so both operands that gcd hands to FLINT
// belong to the same polynomial ring.
const FmpzMPolyCtxRef& yx_context() {
  thread_local const FmpzMPolyCtxRef ctx = FmpzMPolyCtx::make(2);
  return ctx;
}

FmpzMPoly to_mpoly(const ZxyPoly& a) {
  FmpzMPoly m(yx_context());
  ulong exp[2];
  for (std::size_t j = a.rows.size(); j-- > 0;) {
    const fmpz_poly_struct* row = a.rows[j].f.get();
    for (slong i = row->length; i-- > 0;) {
      // push_term stores what it is given, so a zero coefficient would leave a term that FLINT's
      // canonical form forbids.
      if (fmpz_is_zero(row->coeffs + i)) continue;
      exp[0] = j;
      exp[1] = static_cast<ulong>(i);
      fmpz_mpoly_push_term_fmpz_ui(m.get(), row->coeffs + i, exp, m.ctx());
    }
  }
  // Pushed in descending lexicographic order (y, then x): already sorted.
  return m;
}

ZxyPoly from_mpoly(const FmpzMPoly& m) {
  ZxyPoly out;
  const slong n = m.length();
  ulong exp[2];
  for (slong t = 0; t < n; ++t) {
    fmpz_mpoly_get_term_exp_ui(exp, m.get(), t, m.ctx());
    // The y exponent is largest in the first term, so this resize happens once; rows without a
    // term stay zero and the last row is non-zero.
    if (out.rows.size() <= exp[0]) out.rows.resize(exp[0] + 1);
    fmpz_poly_set_coeff_fmpz(out.rows[exp[0]].f.get(), static_cast<slong>(exp[1]), m.get()->coeffs + t);
  }
  return out;
}

ZxyPoly single_row(ZxPoly c) {
  ZxyPoly r;
  r.rows.push_back(std::move(c));
  ZxyPoly::trim(r);
  return r;
}

// R·ℓ^(δ+1) mod B in y, a probe per reduction step; none when the guard tripped.
std::optional<ZxyPoly> pseudo_remainder(const ZxyPoly& a, const ZxyPoly& b, std::int64_t delta) {
  // Needs a trimmed, non-zero b, since its last row serves as the leading coefficient ℓ. For a =
  // y² and b = 2y + 1, δ = 1: the first step gives 2y² − y(2y + 1) = −y, the second −2y + (2y + 1)
  // = 1, which is 2²·y² mod b.
  ZxyPoly r = a;
  const ZxPoly& l = b.rows.back();
  std::int64_t remaining = delta + 1;
  while (!r.is_zero() && r.degree() >= b.degree()) {
    if (qfield::probe(r.size())) return std::nullopt;
    // Copied before r is scaled: the row operation is ℓ·r − t·y^k·b with the old leading row t,
    // which cancels the top row and lets trim lower the degree.
    const ZxPoly t = r.rows.back();
    const std::size_t k = static_cast<std::size_t>(r.degree() - b.degree());
    r = ZxyPoly::scale(r, l);
    for (std::size_t j = 0; j < b.rows.size(); ++j)
      if (!b.rows[j].is_zero()) r.rows[k + j] = ZxPoly::sub(r.rows[k + j], ZxPoly::mul(b.rows[j], t));
    ZxyPoly::trim(r);
    --remaining;
  }
  // A step can drop the degree by more than one and use fewer than δ + 1 factors of ℓ. The missing
  // ones are multiplied in here, because the exact division in sequence_gcd counts on the full
  // power.
  for (; remaining > 0; --remaining) {
    r = ZxyPoly::scale(r, l);
    ZxyPoly::trim(r);
  }
  return r;
}

// The subresultant sequence over Z[x] with every probe.
ZxyPoly sequence_gcd(ZxyPoly a, ZxyPoly b) {
  if (a.degree() < b.degree()) std::swap(a, b);
  const ZxPoly ca = ZxyPoly::content(a), cb = ZxyPoly::content(b);
  const ZxPoly c = ZxPoly::gcd(ca, cb);
  if (auto q = ZxyPoly::exact_div_rows(a, ca)) a = std::move(*q);
  if (auto q = ZxyPoly::exact_div_rows(b, cb)) b = std::move(*q);
  // With its content removed, a b of y-degree 0 is a unit, so only the common content c is left.
  if (b.degree() == 0) return single_row(c);
  ZxPoly g = ZxPoly::constant(BigInt(1)), h = g;
  while (true) {
    // The answer 1 after a trip is a common divisor but perhaps not the greatest.
    if (qfield::probe(qfield::saturating_add(a.size(), b.size()))) return ZxyPoly::one();
    const std::int64_t delta = a.degree() - b.degree();
    std::optional<ZxyPoly> r = pseudo_remainder(a, b, delta);
    if (!r) return ZxyPoly::one();
    if (r->is_zero()) {
      // Pseudo-division brings in extra factors in x. The primitive part removes them, and c
      // restores the content both inputs shared.
      ZxyPoly out = ZxyPoly::scale(ZxyPoly::primitive_part(b), c);
      ZxyPoly::trim(out);
      return out;
    }
    if (r->degree() == 0) return single_row(c);
    a = std::move(b);
    // In the first round g = h = 1 and nothing is divided out; later rounds remove the known
    // factor g·h^δ, which keeps the coefficients from swelling.
    auto q = ZxyPoly::exact_div_rows(*r, ZxPoly::mul(g, ZxPoly::pow(h, static_cast<std::uint64_t>(delta))));
    b = q ? std::move(*q) : ZxyPoly::primitive_part(*r);
    g = a.rows.back();
    // h becomes g^δ / h^(δ−1), so δ = 1 gives h = g. For δ = 0 it keeps its value, and δ − 1 would
    // wrap in the unsigned cast.
    if (delta != 0) {
      auto hn = ZxPoly::exact_div(ZxPoly::pow(g, static_cast<std::uint64_t>(delta)),
                                  ZxPoly::pow(h, static_cast<std::uint64_t>(delta - 1)));
      h = hn ? std::move(*hn) : ZxPoly::pow(g, static_cast<std::uint64_t>(delta));
    }
  }
}

}  // namespace

ZxyPoly ZxyPoly::one() { return single_row(ZxPoly::constant(BigInt(1))); }

std::uint64_t ZxyPoly::size() const {
  std::uint64_t s = 0;
  for (const ZxPoly& r : rows) s = qfield::saturating_add(s, r.size());
  return s;
}

// Restores the rule that the last row is non-zero, which the division routines rely on when they
// read rows.back() as the leading coefficient.
void ZxyPoly::trim(ZxyPoly& a) {
  while (!a.rows.empty() && a.rows.back().is_zero()) a.rows.pop_back();
}

// The result is not trimmed: a zero c leaves a full set of zero rows.
ZxyPoly ZxyPoly::scale(const ZxyPoly& a, const ZxPoly& c) {
  ZxyPoly r;
  r.rows.reserve(a.rows.size());
  for (const ZxPoly& row : a.rows) r.rows.push_back(ZxPoly::mul(row, c));
  return r;
}

// Starts from the zero polynomial, so no rows, or only zero rows, give content zero, which
// primitive_part tests for before dividing.
ZxPoly ZxyPoly::content(const ZxyPoly& a) {
  ZxPoly g;
  const ZxPoly one = ZxPoly::constant(BigInt(1));
  for (const ZxPoly& row : a.rows) {
    g = ZxPoly::gcd(g, row);
    if (g == one) break;
  }
  return g;
}

std::optional<ZxyPoly> ZxyPoly::exact_div_rows(const ZxyPoly& a, const ZxPoly& c) {
  if (c.is_zero()) return std::nullopt;
  ZxyPoly r;
  r.rows.reserve(a.rows.size());
  for (const ZxPoly& row : a.rows) {
    auto q = ZxPoly::exact_div(row, c);
    if (!q) return std::nullopt;
    r.rows.push_back(std::move(*q));
  }
  trim(r);
  return r;
}

ZxyPoly ZxyPoly::primitive_part(const ZxyPoly& a) {
  const ZxPoly c = content(a);
  ZxyPoly copy = a;
  trim(copy);
  if (c.is_zero() || c == ZxPoly::constant(BigInt(1))) return copy;
  auto q = exact_div_rows(copy, c);
  return q ? std::move(*q) : copy;
}

// Long division in y, from the top row down, on trimmed operands. For (y² − x²) / (y − x), i = 2
// gives quotient row 1 = 1 and turns row 1 of r into x; i = 1 gives quotient row 0 = x and clears
// row 0, so the result is y + x. A row that λ does not divide in Z[x] ends it with none.
std::optional<ZxyPoly> ZxyPoly::exact_div(const ZxyPoly& a, const ZxyPoly& b) {
  if (b.is_zero()) return std::nullopt;
  if (a.is_zero()) return ZxyPoly{};
  const std::int64_t m = b.degree(), n = a.degree();
  if (n < m) return std::nullopt;
  ZxyPoly r = a, q;
  q.rows.resize(static_cast<std::size_t>(n - m + 1));
  const ZxPoly& lambda = b.rows.back();
  for (std::int64_t i = n; i >= m; --i) {
    const auto iu = static_cast<std::size_t>(i);
    if (r.rows[iu].is_zero()) continue;
    auto t = ZxPoly::exact_div(r.rows[iu], lambda);
    if (!t) return std::nullopt;
    const std::size_t shift = static_cast<std::size_t>(i - m);
    for (std::size_t j = 0; j < b.rows.size(); ++j)
      if (!b.rows[j].is_zero()) r.rows[shift + j] = ZxPoly::sub(r.rows[shift + j], ZxPoly::mul(*t, b.rows[j]));
    q.rows[shift] = std::move(*t);
  }
  // Rows below b's degree are the remainder, and one non-zero row there means b does not divide a.
  for (std::int64_t i = 0; i < m; ++i)
    if (!r.rows[static_cast<std::size_t>(i)].is_zero()) return std::nullopt;
  trim(q);
  return q;
}

ZxyPoly ZxyPoly::gcd(const ZxyPoly& a0, const ZxyPoly& b0) {
  if (qfield::entry_probe()) return one();
  // Looks at each row because the operands may arrive untrimmed, with zero rows on top.
  const auto is_zero = [](const ZxyPoly& p) {
    return std::all_of(p.rows.begin(), p.rows.end(), [](const ZxPoly& r) { return r.is_zero(); });
  };
  const auto trimmed = [](const ZxyPoly& p) {
    ZxyPoly t = p;
    trim(t);
    return t;
  };
  if (is_zero(a0)) return trimmed(b0);
  if (is_zero(b0)) return trimmed(a0);
  // The FLINT call cannot be interrupted by probes, so an armed guard takes the slower sequence
  // instead.
  if (!qfield::is_armed()) {
    // FLINT's gcd is the sequence's up to sign, with a positive leading
    // coefficient; it only fails on exponents it cannot pack.
    if (auto g = FmpzMPoly::gcd(to_mpoly(a0), to_mpoly(b0))) return from_mpoly(*g);
  }
  return sequence_gcd(trimmed(a0), trimmed(b0));
}

}  // namespace vantorel
