// The rules for Ei, Si, Ci, Shi, Chi and li. Each of the five functions is
// an entire power series in x, possibly plus γ + log|x|, so the series is
// evaluated on the argument model itself by Horner's scheme, truncated
// where a rigorous tail bound is small enough; the wrappers add Euler's
// constant and the logarithm. The magnitude of the argument sets the number
// of terms, and subdividing a box does not reduce it: past 256 terms the
// rule refuses.
#include <fmt/format.h>

#include <cmath>
#include <utility>
#include <vector>

#include "core/ball/expint.hpp"
#include "core/budget/budget.hpp"
#include "core/common/function.hpp"
#include "core/validated/taylor/scheme.hpp"

namespace vantorel::taylor {
namespace {

using namespace scheme;

constexpr std::uint32_t kMaxTerms = 256;

// a_i of the kind's series, or none for a power it lacks.
std::optional<BigRat> series_coefficient(ExpintSeries kind, std::uint32_t i) {
  const bool odd = i % 2 == 1;
  const bool odd_kind = kind == ExpintSeries::Si || kind == ExpintSeries::Shi;
  if (kind != ExpintSeries::Ei && odd != odd_kind) return std::nullopt;
  BigInt den;
  mpz_fac_ui(den.get(), i);
  mpz_mul_ui(den.get(), den.get(), i);
  long sign = 1;
  if (kind == ExpintSeries::Si && ((i - 1) / 2) % 2 == 1) sign = -1;
  if (kind == ExpintSeries::Ci && (i / 2) % 2 == 1) sign = -1;
  return BigRat(BigInt(sign), std::move(den));
}

// f in plain decimal, the shortest digits that read back to the same double.
std::string plain(double f) {
  std::string s = fmt::format("{}", f);
  if (s.find('e') != std::string::npos) s = fmt::format("{:f}", f);
  return s;
}

Validated<TaylorModel> with_log(const TaylorModel& t, Validated<TaylorModel> L, ExpintSeries kind) {
  if (!L) return L;
  auto series = rule_expint(t, kind);
  if (!series) return series;
  return TaylorModel::add(std::move(*L).add_constant(expint::euler_gamma_ball(t.prec)), *series);
}

}  // namespace

Validated<TaylorModel> rule_expint(const TaylorModel& t, ExpintSeries kind) {
  const std::uint32_t p = t.prec;
  const ArbBall B = t.range();
  if (!finite(B)) return std::unexpected(ValidatedError::not_finite("exponential-integral argument"));
  const BigFloat X = B.mag_upper();
  const double f = mpfr_get_d(X.get(), MPFR_RNDN);
  if (!std::isfinite(f)) return std::unexpected(ValidatedError::not_finite("exponential-integral argument enclosure"));
  const std::uint32_t w = ball::guarded(p, 32);
  // tol = e^f / 2^(p+4), e^f replaced by 1 below 1.
  BigFloat tol(w);
  mpfr_set_d(tol.get(), f, MPFR_RNDN);
  mpfr_exp(tol.get(), tol.get(), MPFR_RNDN);
  if (mpfr_cmp_ui(tol.get(), 1) < 0) mpfr_set_ui(tol.get(), 1, MPFR_RNDN);
  mpfr_div_2ui(tol.get(), tol.get(), p + 4, MPFR_RNDN);
  // t_i = X^i/(i·i!) bounds |a_i·x^i| over B; for i ≥ 2f + 2 consecutive
  // magnitudes shrink at least by half, so the terms from i on sum to at most 2·t_i.
  BigInt F(1L);
  BigFloat Pw(w), Xw(w), term(w), den(w);
  mpfr_set_ui(Pw.get(), 1, MPFR_RNDN);
  mpfr_set(Xw.get(), X.get(), MPFR_RNDN);
  std::vector<ArbBall> a;
  BigFloat Rt(p);
  for (std::uint32_t i = 1;; ++i) {
    if (budget::is_cancelled()) return std::unexpected(ValidatedError::not_finite("exponential-integral series (cancelled)"));
    mpz_mul_ui(F.get(), F.get(), i);
    mpfr_mul(Pw.get(), Pw.get(), Xw.get(), MPFR_RNDN);
    BigInt iF;
    mpz_mul_ui(iF.get(), F.get(), i);
    mpfr_set_z(den.get(), iF.get(), MPFR_RNDN);
    mpfr_div(term.get(), Pw.get(), den.get(), MPFR_RNDN);
    if (!ball::is_finite(term)) return std::unexpected(ValidatedError::not_finite("exponential-integral series term"));
    if (i > 1 && 2 * f + 2 <= static_cast<double>(i) && mpfr_lessequal_p(term.get(), tol.get())) {
      BigFloat slack(w);
      mpfr_mul_2ui(slack.get(), term.get(), 1, MPFR_RNDN);
      BigFloat part(w);
      mpfr_div_2ui(part.get(), slack.get(), 16, MPFR_RNDN);
      mpfr_add(slack.get(), slack.get(), part.get(), MPFR_RNDN);
      mpfr_set(Rt.get(), slack.get(), MPFR_RNDU);
      break;
    }
    if (i == kMaxTerms + 1)
      return std::unexpected(ValidatedError::not_finite(fmt::format(
          "exponential-integral series over an argument enclosure of magnitude {}: the origin-centred expansion "
          "would need more than {} terms, and subdividing the box does not reduce |x|",
          plain(f), kMaxTerms)));
    auto c = series_coefficient(kind, i);
    a.push_back(c ? ArbBall::from_rational(*c, p) : ArbBall::exact_si(0, p));
  }
  // Σ_{i=1}^{K} a_i T^i by Horner's scheme in the model.
  const std::size_t K = a.size();
  TaylorModel acc = TaylorModel::constant(a[K - 1], t.nvars, t.order, p);
  for (std::size_t j = K - 1; j >= 1; --j) acc = TaylorModel::mul(acc, t).add_constant(a[j - 1]);
  acc = TaylorModel::mul(acc, t);
  return TaylorModel::add(std::move(acc), TaylorModel::constant(ArbBall::centered(Rt, p), t.nvars, t.order, p));
}

Validated<TaylorModel> rule_ei(const TaylorModel& t) {
  const ArbBall B = t.range();
  const BigFloat lo = B.lower(), hi = B.upper();
  if (positive(lo)) return with_log(t, rule_log(t), ExpintSeries::Ei);
  if (!ball::is_nan(hi) && mpfr_sgn(hi.get()) < 0) return with_log(t, rule_log(TaylorModel::neg(t)), ExpintSeries::Ei);
  return std::unexpected(ValidatedError::domain_violation("Ei has a logarithmic singularity the box straddles"));
}

Validated<TaylorModel> rule_ci(const TaylorModel& t) { return with_log(t, expint::log_guard_ball(t, fn::Ci), ExpintSeries::Ci); }

Validated<TaylorModel> rule_chi(const TaylorModel& t) {
  return with_log(t, expint::log_guard_ball(t, fn::Chi), ExpintSeries::Chi);
}

// li(x) = Ei(log x); for x in (0, 1) the logarithm is negative and Ei takes its log|x| branch.
Validated<TaylorModel> rule_li(const TaylorModel& t) {
  const ArbBall B = t.range();
  const BigFloat lo = B.lower(), hi = B.upper();
  if (!ball::is_nan(lo) && mpfr_sgn(lo.get()) <= 0)
    return std::unexpected(ValidatedError::domain_violation("li(x) is complex for x < 0"));
  if (!ball::is_nan(lo) && mpfr_cmp_ui(lo.get(), 1) <= 0 && !ball::is_nan(hi) && mpfr_cmp_ui(hi.get(), 1) >= 0)
    return std::unexpected(ValidatedError::domain_violation("li has a logarithmic singularity at x = 1 that the box straddles"));
  auto L = rule_log(t);
  if (!L) return L;
  return rule_ei(*L);
}

}  // namespace vantorel::taylor
