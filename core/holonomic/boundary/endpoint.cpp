// Exact values of hypergeometric terms on lines k = f·n + g, and the decision
// whether a sum of such values vanishes.
#include <fmt/format.h>

#include <algorithm>

#include "core/holonomic/boundary/boundary.hpp"
#include "core/poly/puiseux.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::boundary {
namespace {

// Reads a hypergeometric term off on a line k = slope·n + offset and decides whether a sum of such
// values is zero, all in exact rational arithmetic. evaluate_at counts the order of vanishing from
// the rational part and from gamma residues together, and that order selects zero, a finite term
// or a pole. decide_difference rewrites the finite terms in canonical form, so that equal gamma
// products compare equal, adds their coefficients, and samples the unmerged terms when something
// is left over. Work past the size limits below ends in none, an Error or Unknown, not in an
// approximation.
constexpr std::int64_t kMaxPower = 4096;
constexpr std::int64_t kMaxShift = 512;
constexpr std::int32_t kMaxGammaExponent = 64;
constexpr int kSamples = 16;

UniRatFn constant(const BigRat& v) { return UniRatFn::from_rational(v); }
// a·n + b over Q.
UniRatFn linear(const BigRat& a, const BigRat& b) { return UniRatFn::from_poly(RatUniPoly::trim(RatUniPoly{{b, a}})); }

BigInt factorial(std::uint64_t m) {
  BigInt r;
  mpz_fac_ui(r.get(), m);
  return r;
}

// Rounds toward minus infinity, so s = -1/2 gives -1 and s - floor(s) = 1/2 stays in [0, 1);
// truncation would give 0 and leave a negative rest.
std::optional<std::int64_t> floor_of(const BigRat& s) {
  BigInt f;
  mpz_fdiv_q(f.get(), mpq_numref(s.get()), mpq_denref(s.get()));
  if (!f.fits_i64()) return std::nullopt;
  return f.to_i64();
}

// The first gamma factor infinite at an integer n ≥ n_min, with that n.
std::optional<std::pair<BoundaryGamma, std::int64_t>> infinite_factor(const std::vector<BoundaryGamma>& gs,
                                                                      std::int64_t n_min) {
  for (const BoundaryGamma& g : gs) {
    // A factor with e ≤ 0 is not infinite, one with u = 0 does not change with n, and a fractional
    // s misses the integers at integer n, so none of these can give a pole here.
    if (g.e <= 0 || g.u == 0 || !g.s.den_is_one()) continue;
    const BigRat bound = -g.s / rational_of(g.u);  // u·n + s ≤ 0 at n = −s/u
    if (g.u < 0) {
      // For u < 0 the argument falls as n grows, so the poles start at the ceiling of the bound.
      // Γ(-2n + 3) has bound 3/2, and the first pole is at n = 2, where the argument is -1.
      BigInt c;
      mpz_cdiv_q(c.get(), mpq_numref(bound.get()), mpq_denref(bound.get()));
      const std::int64_t at = c.fits_i64() ? c.to_i64() : (c.sign() > 0 ? INT64_MAX : INT64_MIN);
      return std::pair(g, std::max(at, n_min));
    }
    // For u > 0 the poles lie at or below the bound, so testing n_min is enough: if it is past the
    // bound, so is every later n.
    if (bound >= rational_of(n_min)) return std::pair(g, n_min);
  }
  return std::nullopt;
}

EndpointValue error(std::string m) { return endpoint::Error{std::move(m)}; }

// Γ(u·n + s) as Γ(u·n + s')·Q(n) with s' ∈ [0, 1); the coefficient takes Q^e.
// None when the form cannot be made.
std::optional<BoundaryTerm> canonical(BoundaryTerm t) {
  std::vector<BoundaryGamma> out;
  for (const BoundaryGamma& g : t.gammas) {
    const auto m = floor_of(g.s);
    if (!m || *m > kMaxShift || *m < -kMaxShift) return std::nullopt;
    const BigRat s0 = g.s - rational_of(*m);
    // A constant integer argument is folded into the coefficient as (m - 1)!, for example Γ(4) =
    // 6. At s ≤ 0 it is a pole and the term has no canonical form.
    if (g.u == 0 && s0.sign() == 0) {
      if (g.s.sign() <= 0) return std::nullopt;
      const auto p = pow_rational(BigRat(factorial(static_cast<std::uint64_t>(*m - 1)), BigInt(1)), g.e);
      if (!p) return std::nullopt;
      t.c = UniRatFn::mul(t.c, constant(*p));
      continue;
    }
    UniRatFn q = UniRatFn::one();
    // Γ(u·n + 5/2) has m = 2 and s0 = 1/2, so j = 0, 1 collects (u·n + 1/2)(u·n + 3/2). For m = -2
    // the product runs over j = -2, -1 and belongs in the denominator.
    const std::int64_t from = std::min<std::int64_t>(0, *m), to = std::max<std::int64_t>(0, *m);
    for (std::int64_t j = from; j < to; ++j) q = UniRatFn::mul(q, linear(rational_of(g.u), s0 + rational_of(j)));
    if (*m < 0 || g.e < 0) {
      // Q = 1/Π for m < 0; Q^e with e < 0 inverts again.
      const bool invert = (*m < 0) != (g.e < 0);
      if (invert) {
        if (q.is_zero()) return std::nullopt;
        q = UniRatFn::new_monic(q.den, q.num);
      }
    }
    // The sign of the exponent was used up by the inversion above, so the power is taken with |e|.
    auto qe = UniRatFn::int_pow(q, std::abs(static_cast<std::int64_t>(g.e)));
    if (!qe) return std::nullopt;
    t.c = UniRatFn::mul(t.c, *qe);
    out.push_back({g.u, s0, g.e});
  }
  // Ordering by (u, s) puts equal arguments next to each other for the merge, and makes the gamma
  // lists of two terms comparable with == whatever order their factors came in.
  std::sort(out.begin(), out.end(), [](const BoundaryGamma& a, const BoundaryGamma& b) {
    return a.u != b.u ? a.u < b.u : a.s < b.s;
  });
  std::vector<BoundaryGamma> merged;
  for (const BoundaryGamma& g : out) {
    if (!merged.empty() && merged.back().u == g.u && merged.back().s == g.s) {
      std::int32_t e = 0;
      if (__builtin_add_overflow(merged.back().e, g.e, &e)) return std::nullopt;
      merged.back().e = e;
    } else {
      merged.push_back(g);
    }
  }
  // Γ(n)/Γ(n + 2) becomes Γ(n)^1·Γ(n)^-1 with coefficient 1/(n(n + 1)). Leaving the zero exponent
  // in the list would stop the term from matching a purely rational one.
  std::erase_if(merged, [](const BoundaryGamma& g) { return g.e == 0; });
  t.gammas = std::move(merged);
  return t;
}

// The exact value of the sum at n, or none when some term is undefined there.
std::optional<BigRat> sample(const std::vector<BoundaryTerm>& terms, std::int64_t n) {
  BigRat sum;
  const BigRat nn = rational_of(n);
  for (const BoundaryTerm& t : terms) {
    const auto c = UniRatFn::eval(t.c, nn);
    if (!c) return std::nullopt;
    const auto r = pow_rational(t.rho, n);
    if (!r) return std::nullopt;
    BigRat v = *c * *r;
    bool zero = false;
    for (const BoundaryGamma& g : t.gammas) {
      const BigRat a = rational_of(g.u) * nn + g.s;
      // Γ at a fractional argument is not turned into a rational number here, so such an n gives
      // no sample. The upper bound keeps the factorial small.
      if (!a.den_is_one() || a > rational_of(kMaxPower)) return std::nullopt;
      // 1/Γ is zero at a pole of Γ. The loop goes on after noting the zero, because a later factor
      // may be infinite at the same n, and then the term is undefined, not zero.
      if (a.sign() <= 0) {
        if (g.e > 0) return std::nullopt;
        zero = true;
        continue;
      }
      const auto f = pow_rational(BigRat(factorial(a.num().to_i64() - 1), BigInt(1)), g.e);
      if (!f) return std::nullopt;
      v = v * *f;
    }
    if (!zero) sum = sum + v;
  }
  return sum;
}

// The integers n ≥ n_min at which a merged term has no value as written:
// the integer roots of its coefficient's denominator, where a factor
// 1/Γ(u·n) vanishing there made the raw terms finite, and the poles of a
// gamma factor of its numerator. Canonical forms shift every gamma argument
// into u·n + s with 0 ≤ s < 1, so a numerator factor has poles only for
// s = 0: at n ≤ 0 for u > 0 (below the domain) and at every n ≥ 0 for u < 0,
// when nothing is returned.
std::optional<std::vector<std::int64_t>> singular_points(const std::vector<BoundaryTerm>& merged,
                                                         std::int64_t n_min) {
  std::vector<std::int64_t> out;
  for (const BoundaryTerm& t : merged) {
    // A term whose coefficient cancelled does not appear in the expression rhs_expr builds, so its
    // poles do not count.
    if (t.c.is_zero()) continue;
    for (const BoundaryGamma& g : t.gammas)
      if (g.e > 0 && g.u < 0 && g.s.sign() == 0) return std::nullopt;
    for (const BigRat& r : puiseux::rational_roots(t.c.den))
      if (r.den_is_one() && r.num().fits_i64() && r.num().to_i64() >= n_min) out.push_back(r.num().to_i64());
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

ExprId number(ExprPool& pool, const BigRat& c) {
  return c.den_is_one() ? pool.integer_big(c.num()) : pool.rational_big(c.num(), c.den());
}

// Builds b(n) from the merged terms, leaving out cancelled coefficients, a power with ρ = 1 and
// exponents equal to 1, and then simplifies the sum.
ExprId rhs_expr(const std::vector<BoundaryTerm>& merged, ExprId n, ExprPool& pool) {
  IdList sum;
  for (const BoundaryTerm& t : merged) {
    if (t.c.is_zero()) continue;
    IdList prod{zeilberger::to_expr(pool, n, t.c)};
    if (t.rho != rational_of(1)) prod.push_back(pool.pow(number(pool, t.rho), n));
    for (const BoundaryGamma& g : t.gammas) {
      ExprId arg;
      const ExprId un = g.u == 1 ? n : pool.mul({pool.integer_i64(g.u), n});
      if (g.u == 0)
        arg = number(pool, g.s);
      else
        arg = g.s.sign() == 0 ? un : pool.add({un, number(pool, g.s)});
      const ExprId gm = pool.func(fn::gamma, {arg});
      prod.push_back(g.e == 1 ? gm : pool.pow(gm, pool.integer_i64(g.e)));
    }
    sum.push_back(prod.size() == 1 ? prod[0] : pool.mul(std::move(prod)));
  }
  const ExprId raw = sum.empty() ? pool.integer(0) : sum.size() == 1 ? sum[0] : pool.add(std::move(sum));
  return rules::simplify(raw, pool).value;
}

}  // namespace

std::optional<BigRat> pow_rational(const BigRat& q, std::int64_t m) {
  // This test comes before std::abs below, which has no result for INT64_MIN.
  if (m > kMaxPower || m < -kMaxPower) return std::nullopt;
  if (q.sign() == 0 && m < 0) return std::nullopt;
  // A negative power inverts the base first: q = 2/3 with m = -2 multiplies 3/2 twice and gives
  // 9/4. For m = 0 the result is 1, also at q = 0.
  BigRat base = m < 0 ? rational_of(1) / q : q, r = rational_of(1);
  for (std::int64_t i = 0; i < std::abs(m); ++i) r = r * base;
  return r;
}

std::pair<std::uint64_t, UniRatFnPoly> strip_root(const UniRatFnPoly& p, const UniRatFn& point) {
  UniRatFnPoly cur = UniRatFnPoly::trim(p);
  // Zero is divisible by k - p without end, so it has to leave before the loop.
  if (cur.is_zero()) return {0, cur};
  const UniRatFnPoly lin{{UniRatFn::neg(point), UniRatFn::one()}};
  std::uint64_t m = 0;
  while (cur.degree() >= 1) {
    // Divides by k - p as long as the remainder is zero: (k - n)²·(k + 1) at the point n gives m =
    // 2 and the rest k + 1.
    auto qr = UniRatFnPoly::divrem(cur, lin);
    if (!qr || !UniRatFnPoly::trim(qr->second).is_zero()) break;
    cur = std::move(qr->first);
    ++m;
  }
  return {m, cur};
}

std::string gamma_display(const BoundaryGamma& g) {
  const auto rat = [](const BigRat& v) { return v.to_string(); };
  std::string arg;
  const std::string npart = g.u == 1 ? "n" : fmt::format("{}*n", g.u);
  if (g.u == 0)
    arg = rat(g.s);
  else if (g.s.sign() == 0)
    arg = npart;
  else if (g.s.sign() > 0)
    arg = fmt::format("{} + {}", npart, rat(g.s));
  else
    arg = fmt::format("{} - {}", npart, rat(-g.s));
  return fmt::format("gamma({})^{}", arg, g.e);
}

EndpointValue evaluate_at(const BiRatFn& r, const HyperTerm& f, std::int64_t i, std::int64_t slope,
                          std::int64_t offset, bool check, std::int64_t n_min) {
  const BiRatFn rf = BiRatFn::reduce(UniRatFnPoly::shift_coeffs(f.rat.num, i), UniRatFnPoly::shift_coeffs(f.rat.den, i));
  // The shift by i applies to the summand alone. Multiplying by R before reducing lets common
  // factors cancel before any root is counted.
  const BiRatFn nd = BiRatFn::reduce(UniRatFnPoly::mul(rf.num, r.num), UniRatFnPoly::mul(rf.den, r.den));
  if (nd.is_zero()) return endpoint::Zero{};
  const UniRatFn p = linear(rational_of(slope), rational_of(offset));
  const auto [mn, nn] = strip_root(nd.num, p);
  const auto [md, dd] = strip_root(nd.den, p);
  // v is the order of vanishing across the line, positive for a zero and negative for a pole.
  // Gamma factors adjust it below, so no case may be chosen before their loop has ended.
  std::int64_t v = static_cast<std::int64_t>(mn) - static_cast<std::int64_t>(md);
  const UniRatFn nu = UniRatFnPoly::eval(nn, p), delta = UniRatFnPoly::eval(dd, p);
  if (delta.is_zero()) return error("the rational part's denominator vanishes identically at the endpoint");
  auto c0 = UniRatFn::div(nu, delta);
  if (!c0) return error("the rational part is not invertible at the endpoint");
  UniRatFn c = *c0;
  // An exponent k = slope·n + offset splits into a part that grows with n and a constant: base 3
  // on k = 2n + 1 is 9^n·3. The first part goes into rho, the second into the coefficient.
  const auto zf = pow_rational(f.z, slope), zg = pow_rational(f.z, offset), wi = pow_rational(f.w, i);
  if (!zf || !zg || !wi) return error("an exponential factor has an unmanageable exponent");
  const BigRat rho = *zf * f.w;
  c = UniRatFn::mul(c, constant(*zg * *wi));
  std::vector<BoundaryGamma> rest;
  for (const GammaFactor& g : f.gammas) {
    if (g.e > kMaxGammaExponent || g.e < -kMaxGammaExponent) return error("a gamma factor has an unmanageable exponent");
    std::int64_t bf = 0, u = 0, bg = 0, ai = 0, t = 0;
    // With n + i and the line put in, the argument is u·n + (b·offset + a·i + c), where u = a +
    // b·slope. Each integer step is checked for overflow.
    if (__builtin_mul_overflow(g.b, slope, &bf) || __builtin_add_overflow(g.a, bf, &u) ||
        __builtin_mul_overflow(g.b, offset, &bg) || __builtin_mul_overflow(g.a, i, &ai) ||
        __builtin_add_overflow(bg, ai, &t))
      return error("a gamma argument overflowed");
    const BigRat s = rational_of(t) + g.c;
    // The argument is a pole for every n on this line, so the leading term across the line is
    // taken. For 1/Γ(n - k + 1) on k = n + 1 the argument is 0, the residue is -1, and e = -1
    // raises v by one: a simple zero, as binomial(n, n + 1) = 0 requires.
    if (u == 0 && s.den_is_one() && s.sign() <= 0) {
      if (g.b == 0) return error("the summand has a gamma factor at a pole independent of k");
      const BigInt mm = (-s).num();
      if (!mm.fits_i64() || mm.to_i64() > kMaxPower) return error("a gamma pole index is too large");
      const std::int64_t m = mm.to_i64();
      // Γ(−m + b·ε) ~ r/ε with r = (−1)^m/(m!·b)
      const BigRat res = BigRat(BigInt(m % 2 == 0 ? 1 : -1), BigInt(1)) /
                         (BigRat(factorial(static_cast<std::uint64_t>(m)), BigInt(1)) * rational_of(g.b));
      const auto re = pow_rational(res, g.e);
      if (!re) return error("a gamma residue has an unmanageable exponent");
      c = UniRatFn::mul(c, constant(*re));
      v -= g.e;
      continue;
    }
    rest.push_back({u, s, g.e});
  }
  if (v < 0) return endpoint::Pole{static_cast<std::uint64_t>(-v)};
  if (v == 0 && !c.is_zero()) return BoundaryTerm{std::move(c), rho, std::move(rest)};
  // Callers that look for poles pass check = false. When a zero will be dropped from the boundary
  // sum, a gamma factor infinite at an integer n in the domain must block it.
  if (!check) return endpoint::Zero{};
  if (auto inf = infinite_factor(rest, n_min))
    return error(fmt::format(
        "the value was read off as an exact zero, but its factor {} is infinite at n = {}, an integer in the domain "
        "the verdict covers, and a zero times an infinity is not a zero",
        gamma_display(inf->first), inf->second));
  return endpoint::Zero{};
}

BoundaryOutcome decide_difference(const std::vector<BoundaryTerm>& terms, ExprId n, std::int64_t n_min,
                                  ExprPool& pool, std::vector<std::int64_t>* gaps) {
  std::vector<BoundaryTerm> merged;
  for (const BoundaryTerm& t : terms) {
    // Γ(n + 1) and -n·Γ(n) become n·Γ(n) and -n·Γ(n), which then merge to the coefficient 0.
    auto c = canonical(t);
    if (!c) return outcome::Unknown{"a boundary term could not be put in canonical hypergeometric form"};
    auto same = std::find_if(merged.begin(), merged.end(), [&](const BoundaryTerm& m) {
      return m.rho == c->rho && m.gammas == c->gammas;
    });
    if (same != merged.end())
      same->c = UniRatFn::add(same->c, c->c);
    else
      merged.push_back(std::move(*c));
  }
  // An empty list of terms also lands here, since the sum of nothing is zero.
  if (std::all_of(merged.begin(), merged.end(), [](const BoundaryTerm& t) { return t.c.is_zero(); }))
    return outcome::Vanishes{};
  // b(n) is returned as the merged closed form: the claim starts past the
  // integers where that form has no value, and so does the witness.
  const auto singular = singular_points(merged, n_min);
  if (!singular)
    return outcome::Unknown{
        "the boundary difference has a closed form with a gamma factor that is infinite at every large integer n, "
        "so it has no value there as written"};
  std::int64_t from = n_min;
  // The points are sorted, so the last is the largest and sampling starts just after it: gaps at 1
  // and 3 give from = 4.
  if (!singular->empty()) {
    if (singular->back() == INT64_MAX) return outcome::Unknown{"the boundary difference has no value at the largest n"};
    from = singular->back() + 1;
  }
  // Written before the outcome is known, so the caller must discard the gaps when the result is
  // not Nonzero.
  if (gaps) *gaps = *singular;
  for (int j = 0; j < kSamples; ++j) {
    std::int64_t at = 0;
    if (__builtin_add_overflow(from, j, &at)) at = INT64_MAX;
    // Samples the terms as given, not the merged form. One exact non-zero value settles the
    // question, whereas zeros or undefined samples prove nothing and end in Unknown.
    const auto v = sample(terms, at);
    if (v && v->sign() != 0) return outcome::Nonzero{at, rhs_expr(merged, n, pool)};
    if (at == INT64_MAX) break;
  }
  return outcome::Unknown{
      "the boundary difference is an explicit closed form that neither cancelled structurally nor evaluated to "
      "anything nonzero at a sampled integer n; it may well vanish, but that was not proved"};
}

}  // namespace vantorel::boundary
