// Gosper's algorithm: the normal form, the degree bound and the search for
// the polynomial x(k) by exact elimination over Q.
#include "core/sum/gosper/gosper.hpp"
#include "core/sum/gosper/terms.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/common/panic.hpp"
#include "core/flint/poly.hpp"

namespace vantorel::gosper {
namespace {

std::int64_t deg0(const RatUniPoly& p) { return std::max<std::int64_t>(p.degree(), 0); }

// Above this search bound the degrees are tried one by one from 0, each a
// fresh system: the matrices of a direct solve would not fit.
constexpr std::int64_t kDirectSearchLimit = 64;
constexpr std::int64_t kMinSearchDegree = 25;
constexpr std::int64_t kNoCandidateDegree = 15;

using Stop = std::unexpected<BudgetExceeded>;

// The columns L_j(k) = a(k)·(k+1)^j − b₁(k)·k^j, j = 0 … D.
std::vector<RatUniPoly> columns(const RatUniPoly& a, const RatUniPoly& b1, std::int64_t d) {
  std::vector<RatUniPoly> out;
  out.reserve(static_cast<std::size_t>(d + 1));
  RatUniPoly shifted = RatUniPoly::constant(rat(1));  // (k+1)^j
  RatUniPoly plain = RatUniPoly::constant(rat(1));    // k^j
  const RatUniPoly k1 = RatUniPoly::compose_affine(RatUniPoly::x(), rat(1), rat(1));
  for (std::int64_t j = 0; j <= d; ++j) {
    if (j > 0) {
      shifted = RatUniPoly::mul(shifted, k1);
      plain.insert(plain.begin(), BigRat());
    }
    out.push_back(RatUniPoly::sub(RatUniPoly::mul(a, shifted), RatUniPoly::mul(b1, plain)));
  }
  return out;
}

// x of degree ≤ D with Σ x_j·L_j = c, by Gauss–Jordan elimination over the
// first D+1 columns, free unknowns 0; nothing when the system is
// inconsistent or the exact check fails.
std::expected<std::optional<RatUniPoly>, BudgetExceeded> solve(const std::vector<RatUniPoly>& cols,
                                                               const RatUniPoly& c, std::int64_t d) {
  const std::size_t ncol = static_cast<std::size_t>(d + 1);
  std::int64_t top = deg0(c);
  for (std::size_t j = 0; j < ncol; ++j) top = std::max<std::int64_t>(top, cols[j].degree());
  const std::size_t nrow = static_cast<std::size_t>(top + 1);
  std::vector<std::vector<BigRat>> m(nrow, std::vector<BigRat>(ncol));
  std::vector<BigRat> y(nrow);
  for (std::size_t j = 0; j < ncol; ++j)
    for (std::size_t i = 0; i < cols[j].size(); ++i) m[i][j] = cols[j][i];
  for (std::size_t i = 0; i < c.size(); ++i) y[i] = c[i];

  std::size_t p = 0;
  for (std::size_t j = 0; j < ncol && p < nrow; ++j) {
    if (auto s = budget::check(); !s) return Stop(s.error());
    std::size_t i = p;
    while (i < nrow && m[i][j].sign() == 0) ++i;
    if (i == nrow) continue;
    std::swap(m[i], m[p]);
    std::swap(y[i], y[p]);
    const BigRat inv = rat(1) / m[p][j];
    for (std::size_t l = j; l < ncol; ++l) m[p][l] = m[p][l] * inv;
    y[p] = y[p] * inv;
    for (std::size_t q = 0; q < nrow; ++q) {
      if (q == p || m[q][j].sign() == 0) continue;
      const BigRat f = m[q][j];
      for (std::size_t l = j; l < ncol; ++l)
        if (m[p][l].sign() != 0) m[q][l] = m[q][l] - f * m[p][l];
      y[q] = y[q] - f * y[p];
    }
    ++p;
  }
  // Rows p … are zero; a non-zero right-hand side there is a contradiction.
  for (std::size_t i = p; i < nrow; ++i)
    if (y[i].sign() != 0) return std::optional<RatUniPoly>{};
  RatUniPoly x;
  x.assign(ncol, BigRat());
  for (std::size_t r = p; r-- > 0;) {
    std::size_t j = 0;
    while (j < ncol && m[r][j].sign() == 0) ++j;
    if (j == ncol) continue;
    BigRat v = y[r];
    for (std::size_t l = j + 1; l < ncol; ++l)
      if (m[r][l].sign() != 0) v = v - m[r][l] * x[l];
    x[j] = v / m[r][j];
  }
  x = RatUniPoly::trim(std::move(x));
  if (x.is_zero()) return std::optional<RatUniPoly>{};
  RatUniPoly check = RatUniPoly::scale(c, rat(-1));
  for (std::size_t j = 0; j < x.size(); ++j)
    check = RatUniPoly::add(check, RatUniPoly::scale(cols[j], x[j]));
  if (!check.is_zero()) return std::optional<RatUniPoly>{};
  return std::optional<RatUniPoly>{std::move(x)};
}

// The irreducible factors of degree ≥ 1 of p over Z, each as a rational
// polynomial; none when FLINT does not factor it.
std::optional<std::vector<RatUniPoly>> irreducible_factors(const RatUniPoly& p) {
  BigInt l(1);
  for (const BigRat& c : p)
    if (c.sign() != 0) mpz_lcm(l.get(), l.get(), mpq_denref(c.get()));
  std::vector<BigInt> ints;
  for (const BigRat& c : p) ints.push_back((c * BigRat(l, BigInt(1))).num());
  auto f = FmpzPoly::from_integers(ints).factor();
  if (!f) return std::nullopt;
  std::vector<RatUniPoly> out;
  for (const auto& [q, e] : f->factors) {
    if (q.degree() < 1) continue;
    RatUniPoly r;
    for (std::int64_t i = 0; i <= q.degree(); ++i) {
      BigInt c;
      fmpz_get_mpz(c.get(), q.coeff(static_cast<std::uint64_t>(i)).get());
      r.push_back(BigRat(c, BigInt(1)));
    }
    out.push_back(RatUniPoly::trim(std::move(r)));
  }
  return out;
}

}  // namespace

std::optional<std::vector<BigInt>> shift_set(const RatUniPoly& a, const RatUniPoly& b) {
  const auto fa = irreducible_factors(RatUniPoly::trim(a)), fb = irreducible_factors(RatUniPoly::trim(b));
  if (!fa || !fb) return std::nullopt;
  std::vector<BigInt> out;
  for (const RatUniPoly& f : *fa)
    for (const RatUniPoly& g : *fb) {
      const std::int64_t d = f.degree();
      if (g.degree() != d) continue;
      // f(k) ∝ g(k + h) fixes h by the next-to-leading coefficients.
      const auto i = static_cast<std::size_t>(d);
      const BigRat h = (f[i - 1] / f[i] - g[i - 1] / g[i]) / BigRat(BigInt::from_i64(d), BigInt(1));
      if (!h.den_is_one() || h.sign() <= 0) continue;
      const RatUniPoly moved = RatUniPoly::compose_affine(g, rat(1), h);
      if (!RatUniPoly::sub(RatUniPoly::scale(moved, f[i]), RatUniPoly::scale(f, g[i])).is_zero()) continue;
      out.push_back(h.num());
    }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::uint64_t shift_allowance() {
  if (auto frame = budget::top_frame(); frame && frame->max_steps) return *frame->max_steps;
  return static_cast<std::uint64_t>(kMaxShift);
}

std::expected<std::optional<std::string>, BudgetExceeded> undecided_reason(const UniRatFn& ratio) {
  const UniRatFn r = UniRatFn::reduce(ratio.num, ratio.den);
  if (r.is_zero()) return std::nullopt;
  const auto shifts = shift_set(r.num, r.den);
  if (!shifts) return "the factors of the term ratio were not found, so its Gosper normal form is not formed";
  const std::uint64_t allowance = shift_allowance();
  if (!shifts->empty() && shifts->back() > BigInt::from_u64(allowance)) {
    // The normal form takes one step per unit of the shift, more than the
    // limit: the caller's frame is charged them and stops as the run would,
    // with its own count; without a step limit of the caller's, the normal
    // form's own allowance stops at its first step past it.
    const BigInt& h = shifts->back();
    const std::uint64_t wanted = h.fits_i64() ? static_cast<std::uint64_t>(h.to_i64()) : UINT64_MAX;
    if (auto frame = budget::top_frame(); frame && frame->max_steps) {
      if (auto s = budget::charge_steps(wanted); !s) return std::unexpected(s.error());
    }
    return std::unexpected(BudgetExceeded(budget::stop::StepLimit{allowance, allowance + 1}));
  }
  return std::nullopt;
}

namespace {

}  // namespace

std::expected<NormalForm, BudgetExceeded> normal_form(RatUniPoly p, RatUniPoly q) {
  p = RatUniPoly::trim(std::move(p));
  q = RatUniPoly::trim(std::move(q));
  if (p.is_zero()) return NormalForm{{}, RatUniPoly::constant(rat(1)), RatUniPoly::constant(rat(1))};
  if (q.is_zero()) panic("gosper_normal_form: denominator is zero");
  const BigRat z = p.back() / q.back();
  RatUniPoly a = RatUniPoly::scale(p, rat(1) / p.back());
  RatUniPoly b = RatUniPoly::scale(q, rat(1) / q.back());
  RatUniPoly c = RatUniPoly::constant(rat(1));
  // The shifts h at which a(k) and b(k + h) can share a factor, from their
  // factors; the first h up to a bound when they cannot be factored (the
  // callers that conclude from the result refuse that case first).
  std::vector<std::int64_t> shifts;
  if (auto found = shift_set(a, b)) {
    for (const BigInt& h : *found)
      if (h <= BigInt::from_u64(shift_allowance()) && h.fits_i64()) shifts.push_back(h.to_i64());
  } else {
    for (std::int64_t h = 1; h <= std::max<std::int64_t>(deg0(p) + deg0(q), 1) + 32; ++h) shifts.push_back(h);
  }
  for (bool reduced = true; reduced;) {
    if (auto s = budget::check(); !s) return Stop(s.error());
    reduced = false;
    for (std::int64_t h : shifts) {
      if (auto s = budget::check(); !s) return Stop(s.error());
      const RatUniPoly g = RatUniPoly::gcd_shifted(a, b, h);
      if (g.degree() <= 0) continue;
      auto a2 = RatUniPoly::exact_div(a, g);
      if (!a2) continue;
      auto b2 = RatUniPoly::exact_div(b, RatUniPoly::compose_affine(g, rat(1), rat(-h)));
      if (!b2) continue;
      a = std::move(*a2);
      b = std::move(*b2);
      for (std::int64_t i = 1; i <= h; ++i) {
        if (auto s = budget::check(); !s) return Stop(s.error());
        c = RatUniPoly::mul(c, RatUniPoly::compose_affine(g, rat(1), rat(-i)));
      }
      reduced = true;
      break;
    }
  }
  return NormalForm{RatUniPoly::scale(a, z), std::move(b), std::move(c)};
}

std::vector<std::int64_t> degree_candidates(const NormalForm& f) {
  const RatUniPoly b1 = RatUniPoly::compose_affine(f.b, rat(1), rat(-1));
  const std::int64_t da = f.a.degree(), db = b1.degree(), dc = deg0(f.c);
  std::vector<std::int64_t> out;
  const BigRat la = RatUniPoly::coeff_or_zero(f.a, static_cast<std::int32_t>(da));
  const BigRat lb = RatUniPoly::coeff_or_zero(b1, static_cast<std::int32_t>(db));
  if (da != db || la != lb) {
    out.push_back(dc - std::max(da, db));
  } else if (da <= 0) {
    out.push_back(dc + 1);
    out.push_back(0);
  } else {
    out.push_back(dc - da + 1);
    if (la.sign() != 0) {
      const auto m1 = static_cast<std::int32_t>(da - 1);
      const BigRat rho = (RatUniPoly::coeff_or_zero(b1, m1) - RatUniPoly::coeff_or_zero(f.a, m1)) / la;
      // An exact integrality test; a huge ρ saturates at the 32-bit range.
      if (rho.den_is_one()) {
        const BigInt n = rho.num();
        out.push_back(!n.fits_i64() ? (n.sign() > 0 ? INT32_MAX : INT32_MIN)
                                    : std::clamp<std::int64_t>(n.to_i64(), INT32_MIN, INT32_MAX));
      }
    }
  }
  std::erase_if(out, [](std::int64_t d) { return d < 0; });
  return out;
}

std::expected<std::optional<UniRatFn>, BudgetExceeded> gosper(const UniRatFn& ratio) {
  const UniRatFn r = UniRatFn::reduce(ratio.num, ratio.den);
  if (r.is_zero()) return std::optional<UniRatFn>{UniRatFn::zero()};
  auto nf = normal_form(r.num, r.den);
  if (!nf) return Stop(nf.error());
  const RatUniPoly b1 = RatUniPoly::compose_affine(nf->b, rat(1), rat(-1));
  const std::vector<std::int64_t> cands = degree_candidates(*nf);
  const std::int64_t d = cands.empty() ? kNoCandidateDegree : *std::max_element(cands.begin(), cands.end());
  const std::int64_t last = std::max(d, kMinSearchDegree);

  auto certificate = [&](const RatUniPoly& x) {
    return std::optional<UniRatFn>{UniRatFn::reduce(RatUniPoly::mul(b1, x), nf->c)};
  };
  if (last > kDirectSearchLimit) {
    // Every degree from 0 on, each system built afresh.
    for (std::int64_t deg = 0; deg <= last; ++deg) {
      if (auto s = budget::check(); !s) return Stop(s.error());
      auto x = solve(columns(nf->a, b1, deg), nf->c, deg);
      if (!x) return Stop(x.error());
      if (*x) return certificate(**x);
    }
    return std::optional<UniRatFn>{};
  }
  // A solution of degree ≤ D is one of degree ≤ D' for every D' ≥ D, so the
  // first degree that succeeds is found by bisection once the bound succeeds.
  // The degrees up to d come first, one by one: the solution nearly always
  // lies there.
  // The columns beyond d are built only when no solution of degree ≤ d
  // exists: most sums never need them.
  std::vector<RatUniPoly> cols = columns(nf->a, b1, std::min(d, last));
  std::int64_t deg = 0;
  for (; deg <= std::min(d, last); ++deg) {
    auto x = solve(cols, nf->c, deg);
    if (!x) return Stop(x.error());
    if (*x) return certificate(**x);
  }
  if (deg > last) return std::optional<UniRatFn>{};
  cols = columns(nf->a, b1, last);
  auto top = solve(cols, nf->c, last);
  if (!top) return Stop(top.error());
  if (!*top) return std::optional<UniRatFn>{};
  std::int64_t lo = deg, hi = last;
  std::optional<RatUniPoly> best = std::move(*top);
  while (lo < hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    auto x = solve(cols, nf->c, mid);
    if (!x) return Stop(x.error());
    if (*x) {
      hi = mid;
      best = std::move(*x);
    } else {
      lo = mid + 1;
    }
  }
  return certificate(*best);
}

}  // namespace vantorel::gosper
