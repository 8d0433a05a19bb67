// Support, finiteness and exact sums of a q-hypergeometric summand. Every
// unproved fact becomes a reason and a false flag: nothing here guesses.
#include <fmt/format.h>

#include "core/holonomic/qzeil/support.hpp"

#include "core/budget/budget.hpp"

namespace vantorel::qzeil {
namespace {

using Err = QHolonomicError;


// Exactly one coefficient must be non-zero: y^2 passes, 1 + y fails, and the zero polynomial fails
// too because its count is 0.
bool monomial(const UniRatFnPoly& p) {
  int nz = 0;
  for (const UniRatFn& c : p) nz += c.is_zero() ? 0 : 1;
  return nz == 1;
}

// The rational prefactor is finite at every y = q^n, x = q^k: its
// denominator is a monomial in x and every coefficient's denominator a
// monomial in y (q transcendental, so q^m never vanishes).
bool prefactor_finite(const TriRatFn& r) {
  // This is a sufficient test, not a necessary one: 1 + q^k has no zero at an integer k, yet two
  // non-zero coefficients make it refused.
  int nz = 0;
  for (const BiRatFn& c : r.den) nz += c.is_zero() ? 0 : 1;
  if (nz != 1) return false;
  for (const BiRatFnPoly* p : {&r.num, &r.den})
    for (const BiRatFn& c : *p)
      if (!c.is_zero() && !monomial(c.den)) return false;
  return true;
}

// The factor written for F(n+s, k); none on overflow or past 2^20.
std::optional<QPochFactor> shifted(const QPochFactor& f, std::int64_t s) {
  // Replacing n by n + s moves only the constants, by s times the n-coefficient: u = 2n + k + 1
  // with s = 3 becomes 2n + k + 7. d and e are kept.
  QPochFactor g = f;
  std::int64_t su = 0, sv = 0;
  if (__builtin_mul_overflow(s, f.u.a, &su) || __builtin_add_overflow(f.u.c, su, &g.u.c) ||
      __builtin_mul_overflow(s, f.v.a, &sv) || __builtin_add_overflow(f.v.c, sv, &g.v.c))
    return std::nullopt;
  // All six coefficients are tested, not only the two that changed, so the limit holds for every
  // factor returned, even with s = 0.
  for (std::int64_t x : {g.u.a, g.u.b, g.u.c, g.v.a, g.v.b, g.v.c})
    if (x > kMaxAffine || x < -kMaxAffine) return std::nullopt;
  return g;
}

std::string factor_text(const QPochFactor& f) {
  return fmt::format(
      "the factor (q^({}n+{}k+{}); q^{})_({}n+{}k+{})^{} may be infinite at an integer k, so the summand is not "
      "everywhere finite",
      f.u.a, f.u.b, f.u.c, f.d, f.v.a, f.v.b, f.v.c, f.e);
}

// True when the factor is proved finite at every integer k, n ≥ n_min.
bool factor_finite(const QPochFactor& f, std::int64_t n_min) {
  // With e ≥ 1 the factor is infinite where 1 − q^0 lies below the line (v ≤ −1). With a negative
  // e the power is inverted, so the zeros of the product are the dangerous points.
  const FactorWindow w = f.e >= 1 ? singular_window(f) : vanishing_window(f);
  if (std::holds_alternative<window::Never>(w)) return true;
  const auto* win = std::get_if<window::Window>(&w);
  if (!win) return false;
  std::vector<RatLinForm> forms = win->forms;
  // Adds −n + n_min ≤ 0, that is n ≥ n_min. A window that needs n ≤ −1 then contradicts n_min = 0,
  // and the factor is proved finite.
  forms.push_back(RatLinForm{big(-1), BigRat(), big(n_min)});
  auto no_k = eliminate_variable(forms, 1);
  if (!no_k) return false;
  // With k and n both eliminated only constants remain, each read as c ≤ 0. One positive constant
  // means the window is empty: n − k + 1 ≤ 0 and k − n ≤ 0 add up to 1 ≤ 0. Without such a
  // contradiction nothing is proved, even if the window holds no integer point.
  auto none = eliminate_variable(*no_k, 0);
  if (!none) return false;
  for (const RatLinForm& g : *none)
    if (g.c.sign() > 0) return true;
  return false;
}

// The zero set of one factor bounds k on one side (upper: all large k).
void bound_side(const std::vector<RatLinForm>& forms, std::int64_t n_min, bool upper, SummandSupport& out) {
  std::vector<SlopeBound> limits;
  for (const RatLinForm& f : forms) {
    const int bs = f.b.sign();
    if (bs == 0) {
      // A form without k must hold for every n ≥ n_min. It does when its slope is not positive and
      // its value at n_min is ≤ 0; otherwise this factor gives no bound valid for all those n.
      if (f.a.sign() > 0 || (f.a * big(n_min) + f.c).sign() > 0) return;
      continue;
    }
    // For the upper side a form with b > 0 stops holding once k is large, so the factor does not
    // vanish for all large k. The lower side is the mirror image.
    if (upper ? bs > 0 : bs < 0) return;
    // upper: k ≥ (a/(−b))·n + c/(−b); lower: k ≤ (−a/b)·n + (−c/b).
    const BigRat nb = -f.b;
    limits.push_back(upper ? SlopeBound{f.a / nb, f.c / nb} : SlopeBound{-f.a / f.b, -f.c / f.b});
  }
  (upper ? out.has_upper : out.has_lower) = true;
  // All forms must hold at once, so the zeros begin at the largest of the lower limits on k (for
  // the lower side, the smallest of the upper ones). When no common extreme exists, the has_ flag
  // is still set but the affine slot stays as it was; support_window depends on that difference.
  if (auto e = common_slope_extreme(limits, upper)) {
    // The bound is one step inside the zero region: n − k + 1 ≤ 0 gives zeros from k ≥ n + 1, so
    // the upper bound stored is n.
    const SlopeBound cand{e->slope, upper ? e->intercept - big(1) : e->intercept + big(1)};
    auto& slot = upper ? out.upper : out.lower;
    // One vanishing factor is enough to make a finite product zero, so the tighter candidate is
    // wanted: the smaller upper bound or the larger lower bound.
    slot = better_bound(slot, cand, !upper);
  }
}

std::string rat_text(const BigRat& r) { return r.to_string(); }

// Rounds towards minus infinity, so −1/2 gives −1; plain truncation would give 0.
BigInt floor_of(const BigRat& r) {
  BigInt q;
  mpz_fdiv_q(q.get(), mpq_numref(r.get()), mpq_denref(r.get()));
  return q;
}
BigInt ceil_of(const BigRat& r) {
  BigInt q;
  mpz_cdiv_q(q.get(), mpq_numref(r.get()), mpq_denref(r.get()));
  return q;
}

}  // namespace

// Finiteness is settled first and its reason takes precedence. The bounds are still collected
// after a failure, so a caller must read finite together with has_upper and has_lower.
SummandSupport summand_support(const QHyperTerm& term, std::int64_t s, std::int64_t n_min) {
  SummandSupport out;
  if (!prefactor_finite(term.rat)) {
    out.reason = "the rational prefactor may be singular at an integer k (its denominator is not a monomial in q^n, q^k)";
  } else {
    out.finite = true;
    for (const QPochFactor& f0 : term.pochs) {
      auto f = shifted(f0, s);
      if (!f) {
        out.finite = false;
        out.reason = "a q-Pochhammer factor overflowed under the n-shift";
        break;
      }
      if (!factor_finite(*f, n_min)) {
        out.finite = false;
        out.reason = factor_text(*f);
        break;
      }
    }
  }
  for (const QPochFactor& f0 : term.pochs) {
    auto f = shifted(f0, s);
    // Skipping a factor can only lose a bound, never create a false one.
    if (!f) continue;
    // The windows swap roles compared with factor_finite: a negative power vanishes where its base
    // is infinite. For qbinomial(n, k), the factor 1/(q;q)_(n−k) is zero for k ≥ n + 1 and
    // 1/(q;q)_k for k ≤ −1, which gives the bounds n and 0.
    const FactorWindow w = f->e >= 1 ? vanishing_window(*f) : singular_window(*f);
    const auto* win = std::get_if<window::Window>(&w);
    if (!win) continue;
    bound_side(win->forms, n_min, true, out);
    bound_side(win->forms, n_min, false, out);
  }
  if (!out.has_upper && out.reason.empty())
    out.reason = "no factor forces the summand to vanish for all large k, so its support in k was not established";
  else if (!out.has_lower && out.reason.empty())
    out.reason =
        "no factor forces the summand to vanish for all sufficiently negative k, so its support in k was not "
        "established";
  return out;
}

QSumVerdict check_finite(const QHyperTerm& term, std::uint64_t J, std::int64_t n_min) {
  std::optional<std::pair<std::string, std::string>> window;
  // Each shift from 0 to J needs its own proof, since the shift moves the constants and with them
  // the poles and zeros. The first shift that fails decides the verdict.
  for (std::uint64_t s = 0; s <= J; ++s) {
    const SummandSupport sup = summand_support(term, static_cast<std::int64_t>(s), n_min);
    if (!sup.finite)
      return verdict::Unknown{fmt::format("at the n-shift {}, {}", s,
                                          sup.reason.empty() ? "the summand could not be proved finite at every integer k"
                                                             : sup.reason)};
    if (!sup.has_upper || !sup.has_lower)
      return verdict::Unknown{fmt::format(
          "at the n-shift {}, {}", s,
          sup.reason.empty() ? "the summand's support in k could not be bounded on both sides" : sup.reason)};
    // Only the unshifted window is reported, and only if both sides are single affine bounds.
    // Without them the verdict can still be Vanishes, with an empty window.
    if (s == 0 && sup.lower && sup.upper) window.emplace(affine_text(*sup.lower), affine_text(*sup.upper));
  }
  return verdict::Vanishes{std::move(window), n_min};
}

std::string affine_text(const SlopeBound& b) {
  const BigRat& s = b.slope;
  const BigRat& t = b.intercept;
  if (s.sign() == 0) return rat_text(t);
  std::string slope = s == big(1) ? "n" : s == big(-1) ? "-n" : fmt::format("{}*n", rat_text(s));
  // Negating t keeps the sign in the text: slope 1 and intercept −1 print as "n - 1", not "n +
  // -1".
  if (t.sign() < 0) return fmt::format("{} - {}", slope, rat_text(-t));
  if (t.sign() > 0) return fmt::format("{} + {}", slope, rat_text(t));
  return slope;
}

std::expected<std::pair<std::int64_t, std::int64_t>, QHolonomicError> support_window(const QHyperTerm& term,
                                                                                     std::int64_t n0,
                                                                                     std::int64_t n_min) {
  // The bounds are proved for n ≥ n_min only, and n0 is not compared with n_min here, so the
  // caller has to pass n0 ≥ n_min.
  const SummandSupport sup = summand_support(term, 0, n_min);
  if (!sup.finite || !sup.has_upper || !sup.has_lower)
    return std::unexpected(Err::unsupported(fmt::format(
        "the summand's support in k was not established, so its sum is not a finite sum this module can evaluate: {}",
        sup.reason)));
  if (!sup.upper || !sup.lower)
    return std::unexpected(Err::unsupported("the support window is not a single affine bound on each side"));
  const BigInt lo = floor_of(sup.lower->slope * big(n0) + sup.lower->intercept);
  // Rounding goes outwards because zeros are proved only from bound + 1 on: with an upper value of
  // 5/2 they start at k ≥ 7/2, so k = 3 may still contribute and must stay in the window.
  const BigInt hi = ceil_of(sup.upper->slope * big(n0) + sup.upper->intercept);
  BigInt span;
  mpz_sub(span.get(), hi.get(), lo.get());
  if (span > BigInt(kMaxWindowSpan) || !lo.fits_i64() || !hi.fits_i64())
    return std::unexpected(Err::unsupported(
        fmt::format("the support window at n = {} spans {} terms (limit {})", n0, span.to_string(), kMaxWindowSpan)));
  return std::pair(lo.to_i64(), hi.to_i64());
}

std::optional<UniRatFn> eval_summand(const QHyperTerm& t, std::int64_t n0, std::int64_t k) {
  auto v = TriRatFn::eval_at(t.rat, n0, k);
  if (!v) return std::nullopt;
  auto zk = UniRatFn::int_pow(t.z, k);
  auto wn = UniRatFn::int_pow(t.w, n0);
  if (!zk || !wn) return std::nullopt;
  UniRatFn out = UniRatFn::mul(UniRatFn::mul(*v, *zk), *wn);
  using Q = QuadExponent;
  const auto& c = t.quad.c;
  const BigRat K = big(k), N = big(n0);
  // The coefficients may be fractions while the total must be an integer: k(k − 1)/2 at k = 3 is
  // 9/2 − 3/2 = 3. A fractional total would leave Q(q), so the next line refuses it.
  const BigRat E = c[Q::kk] * K * K + c[Q::nk] * N * K + c[Q::nn] * N * N + c[Q::k] * K + c[Q::n] * N + c[Q::one];
  if (!E.den_is_one() || !E.num().fits_i64()) return std::nullopt;
  out = UniRatFn::mul(out, var_pow(E.num().to_i64()));
  for (const QPochFactor& f : t.pochs) {
    // A stop gives the same empty result as a pole. sum_term tells them apart by asking the budget
    // again.
    if (budget::parked_stop()) return std::nullopt;
    std::int64_t u = 0, m = 0, x = 0, y = 0;
    if (__builtin_mul_overflow(f.u.a, n0, &x) || __builtin_mul_overflow(f.u.b, k, &y) ||
        __builtin_add_overflow(x, y, &u) || __builtin_add_overflow(u, f.u.c, &u) ||
        __builtin_mul_overflow(f.v.a, n0, &x) || __builtin_mul_overflow(f.v.b, k, &y) ||
        __builtin_add_overflow(x, y, &m) || __builtin_add_overflow(m, f.v.c, &m))
      return std::nullopt;
    ProductValue P = q_shifted_product(u, f.d, m);
    switch (P.kind) {
      case ProductValue::Kind::OutOfRange:
        return std::nullopt;
      case ProductValue::Kind::Pole:
        if (f.e <= 0) return UniRatFn::zero();
        return std::nullopt;
      case ProductValue::Kind::Value:
        // A zero value ends the evaluation: a positive power makes the summand 0, a negative one
        // makes it infinite.
        if (P.value.is_zero()) {
          if (f.e >= 1) return UniRatFn::zero();
          return std::nullopt;
        }
        auto p = UniRatFn::int_pow(P.value, f.e);
        if (!p) return std::nullopt;
        out = UniRatFn::mul(out, *p);
    }
  }
  return out;
}

std::expected<UniRatFn, QHolonomicError> sum_term(const QHyperTerm& term, std::int64_t n0, std::int64_t n_min) {
  auto w = support_window(term, n0, n_min);
  if (!w) return std::unexpected(w.error());
  UniRatFn s = UniRatFn::zero();
  // If the first bound lies above the second the loop does not run and the sum is 0.
  for (std::int64_t k = w->first; k <= w->second; ++k) {
    if (auto stop = check_budget()) return std::unexpected(*stop);
    auto v = eval_summand(term, n0, k);
    if (!v)
      if (auto stop = check_budget()) return std::unexpected(*stop);  // the summand was cut short
    if (!v) return std::unexpected(Err::unsupported(fmt::format("the summand is not finite at (n, k) = ({}, {})", n0, k)));
    s = UniRatFn::add(s, *v);
  }
  return s;
}

}  // namespace vantorel::qzeil
