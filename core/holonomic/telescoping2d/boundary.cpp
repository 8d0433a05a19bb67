// The boundary of a sum over a box with constant integer corners: the
// conservative pointwise criterion (the summand defined on the closed box,
// every face term c_t·F identically zero), then an exact cross-check of the
// recurrence on the box sums at a few n, which can only withdraw a claim.
#include <fmt/format.h>

#include "core/holonomic/telescoping2d/telescoping2d.hpp"
#include "core/flint/poly.hpp"
#include "core/kernel/display.hpp"

namespace vantorel::telescoping2d {
namespace {

using P = SparseRatPoly;
using Fr = SparseRatFrac;
using Unknown = boundary::outcome::Unknown;


std::string rat_text(const BigRat& c) { return c.to_string(); }

// "-2*n + x1 + -1": the argument of a gamma factor.
std::string argument_text(const MdAffineForm& a) {
  std::vector<std::string> parts;
  for (std::size_t s = 0; s < a.coefficients.size(); ++s) {
    const std::int64_t c = a.coefficients[s];
    if (c == 0) continue;
    const std::string name = s == 0 ? "n" : fmt::format("x{}", s);
    if (c == 1) parts.push_back(name);
    else if (c == -1) parts.push_back("-" + name);
    else parts.push_back(fmt::format("{}*{}", c, name));
  }
  if (a.c.sign() != 0 || parts.empty()) parts.push_back(rat_text(a.c));
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " + ") + p;
  return out;
}

std::string point_text(const std::vector<std::int64_t>& x) {
  std::string out;
  for (std::size_t t = 0; t < x.size(); ++t) out += fmt::format("{}x{} = {}", t ? ", " : "", t + 1, x[t]);
  return out;
}

// P with the bound indices set to x (n stays free).
P at_point(const P& p, const std::vector<std::int64_t>& x) {
  P out = p;
  const std::size_t k = x.size() + 1;
  for (std::size_t t = 0; t < x.size(); ++t) out = out.substitute(t + 1, P::constant(k, rat_of(x[t])));
  return out;
}

// The value of p at (n, x), all integers.
BigRat eval_poly(const P& p, std::int64_t n, const std::vector<std::int64_t>& x) {
  BigRat s, term, v;
  for (const auto& [g, c] : p.terms()) {
    term = c;
    for (std::size_t slot = 0; slot < g.size(); ++slot) {
      if (g[slot] == 0) continue;
      v = rat_of(slot == 0 ? n : x[slot - 1]);
      for (std::uint32_t e = 0; e < g[slot]; ++e) term = term * v;
    }
    s = s + term;
  }
  return s;
}

// Whether the odometer over [lo, hi] advanced (x_1 fastest).
bool advance(std::vector<std::int64_t>& x, const std::vector<std::int64_t>& lo, const std::vector<std::int64_t>& hi) {
  for (std::size_t t = 0; t < x.size(); ++t) {
    if (x[t] < hi[t]) {
      ++x[t];
      return true;
    }
    x[t] = lo[t];
  }
  return false;
}

std::optional<std::uint64_t> box_points(const std::vector<std::int64_t>& lo, const std::vector<std::int64_t>& hi) {
  std::uint64_t count = 1;
  for (std::size_t t = 0; t < lo.size(); ++t) {
    if (hi[t] < lo[t]) return 0;
    const __int128 len = static_cast<__int128>(hi[t]) - lo[t] + 1;
    if (len > static_cast<__int128>(kMaxBoxPoints) + 1) return std::nullopt;
    if (__builtin_mul_overflow(count, static_cast<std::uint64_t>(len), &count)) return std::nullopt;
  }
  return count;
}

// F(n, x) exactly, when every gamma argument is an integer of moderate size;
// none where F is undefined or cannot be evaluated exactly here.
constexpr std::int64_t kMaxFactorialArgument = 20000;
std::optional<BigRat> eval_term(const MdHyperTerm& t, std::int64_t n, const std::vector<std::int64_t>& x) {
  const BigRat den = eval_poly(t.rat.den, n, x);
  if (den.sign() == 0) return std::nullopt;
  BigRat out = eval_poly(t.rat.num, n, x) / den;
  for (std::size_t s = 0; s < x.size(); ++s) {
    auto z = rational_pow(t.z[s], x[s]);
    if (!z) return std::nullopt;
    out = out * *z;
  }
  auto w = rational_pow(t.w, n);
  if (!w) return std::nullopt;
  out = out * *w;
  for (const MdGammaFactor& g : t.gammas) {
    if (!g.arg.c.den_is_one() || !g.arg.c.num().fits_i64()) return std::nullopt;
    __int128 A = g.arg.c.num().to_i64() + static_cast<__int128>(g.arg.coefficients[0]) * n;
    for (std::size_t s = 0; s < x.size(); ++s) A += static_cast<__int128>(g.arg.coefficients[s + 1]) * x[s];
    if (A <= 0) {
      if (g.e > 0) return std::nullopt;
      return BigRat();
    }
    if (A > kMaxFactorialArgument) return std::nullopt;
    BigInt f;
    mpz_fac_ui(f.get(), static_cast<unsigned long>(A - 1));
    BigRat fr(f, BigInt(1));
    for (std::int32_t e = 0; e < (g.e < 0 ? -g.e : g.e); ++e) out = g.e > 0 ? out * fr : out / fr;
  }
  return out;
}

// The recurrence on the exact box sums at n = 0 … kChecks − 1; a reason
// when it fails or cannot be evaluated. Box sums larger than the limit are
// not cross-checked.
constexpr std::int64_t kChecks = 4;
constexpr std::uint64_t kMaxCheckedPoints = 20000;
std::optional<std::string> cross_check(const MdHyperTerm& t, const std::vector<P>& a,
                                       const std::vector<std::int64_t>& lo, const std::vector<std::int64_t>& hi) {
  auto count = box_points(lo, hi);
  if (!count || *count == 0 || *count * (kChecks + a.size()) > kMaxCheckedPoints * kChecks) return std::nullopt;
  std::vector<BigRat> sums;
  for (std::int64_t n = 0; n < kChecks + static_cast<std::int64_t>(a.size()) - 1; ++n) {
    BigRat s;
    std::vector<std::int64_t> x = lo;
    do {
      auto v = eval_term(t, n, x);
      if (!v)
        return fmt::format("the summand could not be evaluated exactly at n = {}, {}, so the recurrence was not "
                           "cross-checked on the box sums",
                           n, point_text(x));
      s = s + *v;
    } while (advance(x, lo, hi));
    sums.push_back(std::move(s));
  }
  for (std::int64_t n = 0; n < kChecks; ++n) {
    BigRat r;
    for (std::size_t i = 0; i < a.size(); ++i) r = r + eval_poly(a[i], n, {}) * sums[n + i];
    if (r.sign() != 0)
      return fmt::format("the recurrence does not hold for the exact box sums at n = {}, so a face term does not "
                         "vanish there (a pole of a certificate meeting a zero of the summand)",
                         n);
  }
  return std::nullopt;
}

// An integer n0 with p(n0) = 0 for a polynomial in n alone; none when it has
// no integer root; `zero` set for the zero polynomial.
std::optional<BigInt> integer_root(const P& p, bool& zero) {
  zero = p.is_zero();
  if (zero) return std::nullopt;
  std::vector<BigRat> dense;
  for (const auto& [g, c] : p.terms()) {
    if (dense.size() <= g[0]) dense.resize(g[0] + 1);
    dense[g[0]] = c;
  }
  BigInt l(1);
  for (const BigRat& c : dense)
    if (c.sign() != 0) mpz_lcm(l.get(), l.get(), mpq_denref(c.get()));
  std::vector<BigInt> ints(dense.size());
  for (std::size_t i = 0; i < dense.size(); ++i) {
    if (dense[i].sign() == 0) continue;
    mpz_divexact(ints[i].get(), l.get(), mpq_denref(dense[i].get()));
    mpz_mul(ints[i].get(), ints[i].get(), mpq_numref(dense[i].get()));
  }
  if (ints.size() < 2) return std::nullopt;
  auto f = FmpzPoly::from_integers(ints).factor();
  if (!f) return std::nullopt;
  for (const auto& [q, mult] : f->factors) {
    if (q.degree() != 1) continue;
    BigInt a, b;
    fmpz_get_mpz(a.get(), q.coeff(1).get());
    fmpz_get_mpz(b.get(), q.coeff(0).get());
    if (mpz_divisible_p(b.get(), a.get())) {
      mpz_divexact(b.get(), b.get(), a.get());
      mpz_neg(b.get(), b.get());
      return b;
    }
  }
  return std::nullopt;
}

// Where a certificate denominator Q_t vanishes, the face or interior term
// c_t·F is a quotient of zeros, not the function the identity describes. At
// a point where Q_t is zero for every n that breaks the sum for every n. At
// isolated n it does not when no gamma factor depends on n: each box sum is
// then w^n times a polynomial in n (the prefactor's denominator was shown
// free of n on the box), so Σ a_i(n)·S(n+i) is w^n times a polynomial that
// vanishes at all but finitely many n, hence everywhere. With gamma factors in
// n that argument fails, and an integer n at which some Q_t vanishes refuses.
constexpr std::uint64_t kMaxPoleScanPoints = 20000;
std::optional<std::string> certificate_pole(const std::vector<Fr>& c, const std::vector<std::int64_t>& lo,
                                            const std::vector<std::int64_t>& hi1, bool gamma_in_n) {
  auto count = box_points(lo, hi1);
  if (!count) return "the closed box is too large to scan the certificate denominators for poles";
  if (*count == 0) return std::nullopt;
  if (*count * c.size() > kMaxPoleScanPoints)
    return fmt::format("the closed box has more than {} points to scan the certificate denominators for poles",
                       kMaxPoleScanPoints / c.size());
  std::vector<std::int64_t> x = lo;
  do {
    for (std::size_t t = 0; t < c.size(); ++t) {
      bool zero = false;
      auto r = integer_root(at_point(c[t].den, x), zero);
      if (zero)
        return fmt::format("the denominator of certificate {} vanishes identically in n at {}", t + 1, point_text(x));
      if (r && gamma_in_n)
        return fmt::format("the denominator of certificate {} vanishes at n = {}, {}, so the telescoped term is not "
                           "shown to be finite there",
                           t + 1, r->to_string(), point_text(x));
    }
  } while (advance(x, lo, hi1));
  return std::nullopt;
}

}  // namespace

std::expected<BigInt, std::string> limit_to_integer(ExprId limit, ExprId n, const std::vector<ExprId>& indices,
                                                    const ExprPool& pool) {
  const std::string text = message_text(pool, limit);
  auto form = affine_in_indices(limit, n, indices, pool);
  if (!form)
    return std::unexpected(fmt::format("limit {} is not an integer-affine expression in n and the bound indices", text));
  for (std::int64_t c : form->coefficients)
    if (c != 0)
      return std::unexpected(fmt::format("limit {} depends on n or on a bound index; this module only supports "
                                         "constant (n-independent) rectangular ranges — see the module docs",
                                         text));
  if (!form->c.den_is_one()) return std::unexpected(fmt::format("limit {} is not an integer", text));
  return form->c.num();
}

namespace {

// The closed box lo[t] ≤ x_t < hi1[t] of constant integer limits.
struct Box {
  std::vector<std::int64_t> lo, hi1;
  bool empty() const {
    for (std::size_t t = 0; t < lo.size(); ++t)
      if (hi1[t] < lo[t]) return true;
    return false;
  }
};

std::expected<Box, std::string> read_box(const std::vector<std::pair<ExprId, ExprId>>& limits, ExprId n,
                                         const std::vector<ExprId>& xs, ExprPool& pool) {
  const std::size_t m = xs.size();
  std::vector<BigInt> ends;
  for (std::size_t t = 0; t < m; ++t)
    for (ExprId limit : {limits[t].first, limits[t].second}) {
      auto e = limit_to_integer(limit, n, xs, pool);
      if (!e) return std::unexpected(e.error());
      ends.push_back(std::move(*e));
    }
  Box box{std::vector<std::int64_t>(m), std::vector<std::int64_t>(m)};
  for (std::size_t t = 0; t < m; ++t) {
    const BigInt& a = ends[2 * t];
    const BigInt& b = ends[2 * t + 1];
    if (!a.fits_i64() || !b.fits_i64() || __builtin_add_overflow(b.to_i64(), std::int64_t{1}, &box.hi1[t]))
      return std::unexpected(fmt::format("the limits for bound index x{} are outside the range this analysis can scan "
                                         "for points where the summand is undefined",
                                         t + 1));
    box.lo[t] = a.to_i64();
  }
  return box;
}

// A gamma factor with a non-positive integer argument somewhere on the box.
std::optional<std::string> gamma_pole_on_box(const MdHyperTerm& F, const Box& box) {
  const std::size_t m = box.lo.size();
  for (const MdGammaFactor& g : F.gammas) {
    if (g.e <= 0 || !g.arg.c.den_is_one()) continue;
    bool fails = g.arg.coefficients[0] != 0;
    if (!fails) {
      __int128 low = g.arg.c.num().fits_i64() ? g.arg.c.num().to_i64() : 0;
      for (std::size_t t = 0; t < m; ++t) {
        const std::int64_t b = g.arg.coefficients[t + 1];
        low += static_cast<__int128>(b) * (b >= 0 ? box.lo[t] : box.hi1[t]);
      }
      fails = low <= 0 || !g.arg.c.num().fits_i64();
    }
    if (fails)
      return fmt::format("its factor {} has a non-positive integer argument — a pole of gamma — somewhere on the box",
                         fmt::format("gamma({})^{}", argument_text(g.arg), g.e));
  }
  return std::nullopt;
}

// A zero of the rational prefactor's denominator on the box, scanned point
// by point up to the ceiling.
std::optional<std::string> prefactor_zero_on_box(const MdHyperTerm& F, const Box& box) {
  auto d = F.rat.den.constant_value();
  if (d && d->sign() == 0) return "its rational prefactor has an identically zero denominator";
  if (d) return std::nullopt;
  auto count = box_points(box.lo, box.hi1);
  if (!count || *count > kMaxBoxPoints)
    return fmt::format("its rational prefactor has a non-constant denominator and the box has more than {} "
                       "integer points, more than this analysis will scan for a zero of it",
                       kMaxBoxPoints);
  std::vector<std::int64_t> x = box.lo;
  do {
    auto v = at_point(F.rat.den, x).constant_value();
    if (!v)
      return fmt::format("its rational prefactor's denominator at {} still depends on n, so it was not shown "
                         "to be non-zero at every integer n",
                         point_text(x));
    if (v->sign() == 0) return fmt::format("its rational prefactor divides by zero at {}, for every n", point_text(x));
  } while (advance(x, box.lo, box.hi1));
  return std::nullopt;
}

// The first face x_t = lo or x_t = hi + 1 that the pointwise criterion does
// not show to be zero.
std::optional<std::string> face_not_zero(const MdHyperTerm& F, const std::vector<Fr>& c, const Box& box) {
  const std::size_t m = box.lo.size(), k = m + 1;
  for (std::size_t t = 0; t < m; ++t)
    for (int side = 0; side < 2; ++side) {
      const std::int64_t v = side == 0 ? box.lo[t] : box.hi1[t];
      std::int64_t zeros = 0, poles = 0;
      for (const MdGammaFactor& g : F.gammas) {
        bool only_t = g.arg.coefficients[0] == 0;
        for (std::size_t s = 0; s < m; ++s) only_t = only_t && (s == t || g.arg.coefficients[s + 1] == 0);
        if (!only_t) continue;
        const BigRat A = g.arg.c + rat_of(g.arg.coefficients[t + 1]) * rat_of(v);
        if (!A.den_is_one() || A.sign() > 0) continue;
        if (g.e < 0) zeros -= g.e;
        else poles += g.e;
      }
      const P sub = P::constant(k, rat_of(v));
      bool vanishes = poles == 0 && !F.rat.den.substitute(t + 1, sub).is_zero() &&
                      !c[t].den.substitute(t + 1, sub).is_zero();
      if (vanishes && zeros < 1) vanishes = c[t].num.substitute(t + 1, sub).is_zero();
      if (!vanishes)
        return fmt::format("boundary face at {} was not provably zero by the (deliberately conservative) pointwise "
                           "criterion this module implements",
                           fmt::format("x{} = {}", t + 1, side == 0 ? "lo" : "hi + 1"));
    }
  return std::nullopt;
}

}  // namespace

BoundaryStatus boundary_status(const MdCertificate& cert, ExprId term, ExprId n, const std::vector<ExprId>& xs,
                               const std::vector<std::pair<ExprId, ExprId>>& limits, ExprPool& pool) {
  const std::size_t m = xs.size();
  if (limits.size() != m) return Unknown{fmt::format("{} bound indices were supplied but {} limit pairs", m, limits.size())};
  if (cert.certs.size() != m)
    return Unknown{fmt::format("result carries {} certificates but {} bound indices were supplied", cert.certs.size(), m)};
  TResult<MdHyperTerm> F = xs.empty() ? TResult<MdHyperTerm>(std::unexpected(Telescoping2dError::invalid_input(
                                            "at least one bound index is required")))
                                      : parse_term(term, n, xs, pool, 0);
  if (!F) return Unknown{fmt::format("term does not re-parse as proper hypergeometric: {}", F.error().message())};
  std::vector<Fr> c;
  for (std::size_t t = 0; t < m; ++t) {
    auto r = as_ratfn(cert.certs[t], n, xs, pool, 0);
    if (!r) return Unknown{fmt::format("certificate {} does not parse back into Q(n,x)", t + 1)};
    c.push_back(std::move(*r));
  }
  auto box = read_box(limits, n, xs, pool);
  if (!box) return Unknown{box.error()};
  const bool empty = box->empty();
  if (!empty) {
    std::optional<std::string> problem = gamma_pole_on_box(*F, *box);
    if (!problem) problem = prefactor_zero_on_box(*F, *box);
    if (problem)
      return Unknown{fmt::format(
          "the summand was not shown to be defined at every integer point of the box and its {} boundary faces: {}. "
          "The summand as read here (binomials and factorials as gamma quotients) has no value at such a point, "
          "and a face through one is not the zero function but a zero times an infinity, so no recurrence for the "
          "sum follows from the certificate",
          2 * m, *problem)};
  }
  if (auto why = face_not_zero(*F, c, *box)) return Unknown{*why};
  bool gamma_in_n = false;
  for (const MdGammaFactor& g : F->gammas) gamma_in_n = gamma_in_n || g.arg.coefficients[0] != 0;
  if (!empty)
    if (auto why = certificate_pole(c, box->lo, box->hi1, gamma_in_n)) return Unknown{*why};
  // A face term that is zero as a function can still be a zero times a pole
  // of the certificate at single points; the exact sums withdraw such a claim.
  std::vector<P> a;
  for (ExprId id : cert.coeffs) {
    auto r = as_ratfn(id, n, xs, pool, 0);
    auto d = r ? r->den.constant_value() : std::nullopt;
    if (!d || d->sign() == 0) return Unknown{"a recurrence coefficient does not parse back into Q[n]"};
    a.push_back(r->num.scaled(BigRat(BigInt(1), BigInt(1)) / *d));
  }
  std::vector<std::int64_t> hi(m);
  for (std::size_t t = 0; t < m; ++t) hi[t] = box->hi1[t] - 1;
  if (auto why = cross_check(*F, a, box->lo, hi)) return Unknown{*why};
  return boundary::outcome::Vanishes{};
}

BoundaryStatus boundary_status_2d(const Certificate2d& cert, ExprId term, ExprId n, ExprId j, ExprId k, ExprId j_lo,
                                  ExprId j_hi, ExprId k_lo, ExprId k_hi, ExprPool& pool) {
  const MdCertificate md{cert.coeffs, {cert.cert1, cert.cert2}, cert.order};
  return boundary_status(md, term, n, {j, k}, {{j_lo, j_hi}, {k_lo, k_hi}}, pool);
}

const char* boundary_word(const BoundaryStatus& s) {
  if (std::holds_alternative<boundary::outcome::Vanishes>(s)) return "vanishes";
  if (std::holds_alternative<boundary::outcome::Nonzero>(s)) return "nonzero";
  return "unknown";
}

std::vector<std::string> boundary_reason_2d(const BoundaryStatus& s, const std::string& J, const std::string& K) {
  if (std::holds_alternative<boundary::outcome::Vanishes>(s))
    return {fmt::format("all four boundary strips for {}, {} were proved to vanish identically (pointwise, which is "
                        "sufficient but not necessary), so the homogeneous recurrence sum_i a_i(n)*S(n+i) = 0 holds "
                        "for the double sum",
                        J, K)};
  if (const auto* z = std::get_if<boundary::outcome::Nonzero>(&s))
    return {fmt::format("the boundary does not vanish; b({}) != 0 was checked exactly", z->witness)};
  return {fmt::format("the 2-D boundary for {}, {} could not be decided ({}); the certificate proves the telescoping "
                      "identity in (j,k) and NOTHING follows about sum_j sum_k F(n,j,k) until this is discharged "
                      "independently",
                      J, K, std::get<Unknown>(s).reason)};
}

}  // namespace vantorel::telescoping2d
