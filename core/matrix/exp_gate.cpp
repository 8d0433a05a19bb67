// The numeric exp gate: scaling and squaring in complex doubles at three
// sample sets, and the thread's report and side-condition slots.
#include "core/matrix/exp_gate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "core/ball/arb_ball.hpp"
#include "core/budget/budget.hpp"
#include "core/common/error_reports.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/eval/complex_ball.hpp"
#include "core/kernel/display.hpp"
#include "core/matrix/eigen.hpp"
#include "core/matrix/spectrum.hpp"
#include "core/matrix/zero_test.hpp"

namespace vantorel::exp_gate {
namespace {

using eval::Complex;

constexpr std::array<double, 5> kSampleSets[] = {
    {1.7, 0.6, -2.3, 1.1, 0.4}, {0.37, -1.9, 0.83, 2.7, 1.3}, {-0.85, 1.45, 0.21, -0.62, 2.05}};
constexpr int kTaylorTerms = 20;
constexpr double kScalingThreshold = 0.5;
constexpr int kMaxSquarings = 60;
constexpr double kRelativeTolerance = 1e-7;

thread_local std::uint8_t t_report_kind = 1;
thread_local IdList t_side_conditions;

bool finite(Complex z) { return std::isfinite(z.re) && std::isfinite(z.im); }

double norm_inf(const C64Rows& m) {
  double best = 0.0;
  for (const auto& row : m) {
    double s = 0.0;
    for (const Complex& z : row) s += std::hypot(z.re, z.im);
    best = std::max(best, s);
  }
  return best;
}

C64Rows identity(std::size_t n) {
  C64Rows id(n, std::vector<Complex>(n));
  for (std::size_t i = 0; i < n; ++i) id[i][i] = {1.0, 0.0};
  return id;
}

void scale(C64Rows& m, double f) {
  for (auto& row : m)
    for (Complex& z : row) z = {z.re * f, z.im * f};
}

// e^A by scaling and squaring, or nothing when it would need too many
// squarings or comes out non-finite.
std::optional<C64Rows> exp_numeric(C64Rows a, double norm) {
  const std::size_t n = a.size();
  int s = 0;
  if (norm > kScalingThreshold) s = std::max(0, static_cast<int>(std::ceil(std::log2(2.0 * norm))));
  if (s > kMaxSquarings) return std::nullopt;
  scale(a, 1.0 / std::pow(2.0, s));
  C64Rows total = identity(n), term = identity(n);
  for (int q = 1; q <= kTaylorTerms; ++q) {
    term = mat_mul_c64(term, a);
    scale(term, 1.0 / q);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        total[i][j] = {total[i][j].re + term[i][j].re, total[i][j].im + term[i][j].im};
  }
  for (int k = 0; k < s; ++k) total = mat_mul_c64(total, total);
  for (const auto& row : total)
    for (const Complex& z : row)
      if (!finite(z)) return std::nullopt;
  return total;
}

// ---- the certified recheck -------------------------------------------------
// Scaling and squaring in doubles loses about as many digits as e^A cancels
// (a 2×2 integer matrix of norm 3·10^4 whose exponential has entries near
// 5·10^3 is off in the 7th digit). Before a disagreement refuses, e^A is
// enclosed in complex balls at rising precision, the Taylor tail included,
// and the closed form is refused only when it is certainly outside the
// tolerance.

struct CBall {
  ArbBall re, im;
};
using CBallRows = std::vector<std::vector<CBall>>;

constexpr std::uint32_t kBallPrecisions[] = {128, 256, 512, 1024};

CBall cmul(const CBall& a, const CBall& b) {
  return {ArbBall::sub(ArbBall::mul(a.re, b.re), ArbBall::mul(a.im, b.im)),
          ArbBall::add(ArbBall::mul(a.re, b.im), ArbBall::mul(a.im, b.re))};
}

CBallRows ball_mul(const CBallRows& x, const CBallRows& y, std::uint32_t prec) {
  const std::size_t n = x.size();
  CBallRows out(n, std::vector<CBall>(n, CBall{ArbBall::exact_si(0, prec), ArbBall::exact_si(0, prec)}));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = 0; k < n; ++k) {
        const CBall t = cmul(x[i][k], y[k][j]);
        out[i][j] = {ArbBall::add(out[i][j].re, t.re), ArbBall::add(out[i][j].im, t.im)};
      }
  return out;
}

// A ball enclosure of e^A (A exact: its doubles), or nothing.
std::optional<CBallRows> exp_ball(const C64Rows& a, double norm, std::uint32_t prec) {
  const std::size_t n = a.size();
  // The norm was summed in doubles: a little margin keeps rho an upper bound.
  const double safe_norm = norm * (1.0 + 1e-9) + 1e-300;
  int s = 0;
  if (safe_norm > kScalingThreshold) s = std::max(0, static_cast<int>(std::ceil(std::log2(2.0 * safe_norm))));
  if (s > kMaxSquarings) return std::nullopt;
  const double rho = std::ldexp(safe_norm, -s);  // ≥ ‖A / 2^s‖∞, at most 1/2
  CBallRows b(n), total(n), term(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      b[i].push_back({ArbBall::from_f64(std::ldexp(a[i][j].re, -s), prec),
                      ArbBall::from_f64(std::ldexp(a[i][j].im, -s), prec)});
      const long one = i == j ? 1 : 0;
      total[i].push_back({ArbBall::exact_si(one, prec), ArbBall::exact_si(0, prec)});
    }
  term = total;
  // Terms up to B^N/N!, N with the tail ρ^(N+1)/(N+1)!·1/(1 − ρ/(N+2)) below 2^-(prec+8).
  double tail = rho;  // ρ^q / q!
  const double goal = std::ldexp(1.0, -static_cast<int>(std::min<std::uint32_t>(prec + 8, 1000)));
  int q = 1;
  for (; q < 400; ++q) {
    term = ball_mul(term, b, prec);
    const ArbBall divisor = ArbBall::exact_si(q, prec);
    for (auto& row : term)
      for (CBall& z : row) {
        auto re = ArbBall::div(z.re, divisor), im = ArbBall::div(z.im, divisor);
        if (!re || !im) return std::nullopt;
        z = {std::move(*re), std::move(*im)};
      }
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        total[i][j] = {ArbBall::add(total[i][j].re, term[i][j].re), ArbBall::add(total[i][j].im, term[i][j].im)};
    tail = tail * rho / (q + 1);  // ρ^(q+1)/(q+1)!
    if (tail / (1.0 - rho / (q + 2)) < goal) break;
  }
  const double bound = std::max(2.0 * tail / (1.0 - rho / (q + 2)), 1e-300);
  const ArbBall slack = ArbBall::new_(0.0, bound, prec);
  for (auto& row : total)
    for (CBall& z : row) z = {ArbBall::add(z.re, slack), ArbBall::add(z.im, slack)};
  for (int k = 0; k < s; ++k) total = ball_mul(total, total, prec);
  for (const auto& row : total)
    for (const CBall& z : row)
      if (z.re.is_whole_line() || z.im.is_whole_line()) return std::nullopt;
  return total;
}

// Upper and lower bounds of |k - z| over the balls k and z.
std::pair<double, double> distance_bounds(const CBall& k, const CBall& z) {
  const ArbBall dre = ArbBall::sub(k.re, z.re);
  const ArbBall dim = ArbBall::sub(k.im, z.im);
  const double hi = std::hypot(mpfr_get_d(dre.mag_upper().get(), MPFR_RNDU), mpfr_get_d(dim.mag_upper().get(), MPFR_RNDU));
  const double lo = std::hypot(mpfr_get_d(dre.mag_lower().get(), MPFR_RNDD), mpfr_get_d(dim.mag_lower().get(), MPFR_RNDD));
  return {hi * (1.0 + 1e-12), lo * (1.0 - 1e-12)};
}

// The candidate's entries in complex balls, the symbols bound to the
// sample's doubles exactly; nothing when an entry has no ball.
std::optional<CBallRows> candidate_balls(const Matrix& k, const IdList& symbols, const std::array<double, 5>& set,
                                         const ExprPool& pool, std::uint32_t prec) {
  BallEnv env(prec);
  for (std::size_t s = 0; s < symbols.size(); ++s) env.bind(symbols[s], ArbBall::from_f64(set[s % set.size()], prec));
  CBallRows out(k.rows);
  for (std::size_t i = 0; i < k.rows; ++i)
    for (std::size_t j = 0; j < k.cols; ++j) {
      auto z = ball::eval_complex_ball_principal(env, k.at(i, j), pool);
      if (!z || z->re.is_whole_line() || z->im.is_whole_line()) return std::nullopt;
      out[i].push_back({std::move(z->re), std::move(z->im)});
    }
  return out;
}

enum class Recheck : std::uint8_t { Agree, Disagree, Undecided };

// The certified comparison of K with e^A, both in balls (K's radicals can
// cancel as many digits in doubles as e^A does): Agree when every entry is
// certainly within the tolerance, Disagree (with the entry and both balls'
// midpoints) when one is certainly outside it.
struct RecheckResult {
  Recheck verdict = Recheck::Undecided;
  std::size_t i = 0, j = 0;
  eval::Complex value{0.0, 0.0}, candidate{0.0, 0.0};
  double scale = 1.0;
};

double rows_norm(const CBallRows& m) {
  double best = 0.0;
  for (const auto& row : m) {
    double sum = 0.0;
    for (const CBall& z : row) sum += std::hypot(z.re.mid_f64(), z.im.mid_f64());
    best = std::max(best, sum);
  }
  return best;
}

RecheckResult recheck(const C64Rows& a, const Matrix& k, const IdList& symbols, const std::array<double, 5>& set,
                      const ExprPool& pool, double norm) {
  RecheckResult out;
  for (std::uint32_t prec : kBallPrecisions) {
    if (budget::parked_stop()) return out;
    auto t = exp_ball(a, norm, prec);
    if (!t) return out;
    auto kb = candidate_balls(k, symbols, set, pool, prec);
    if (!kb) continue;
    out.scale = std::max({rows_norm(*t), rows_norm(*kb), 1.0});
    const double tol = kRelativeTolerance * out.scale;
    bool all_within = true;
    for (std::size_t i = 0; i < k.rows; ++i)
      for (std::size_t j = 0; j < k.rows; ++j) {
        const CBall& kz = (*kb)[i][j];
        const CBall& tz = (*t)[i][j];
        const auto [hi, lo] = distance_bounds(kz, tz);
        if (lo > tol)
          return {Recheck::Disagree, i, j, {tz.re.mid_f64(), tz.im.mid_f64()}, {kz.re.mid_f64(), kz.im.mid_f64()},
                  out.scale};
        all_within = all_within && hi <= tol;
      }
    if (all_within) {
      out.verdict = Recheck::Agree;
      return out;
    }
  }
  return out;
}

}  // namespace

std::optional<C64Rows> eval_matrix_c64(const Matrix& m, const ExprPool& pool, const eval::ComplexBindings& bindings) {
  C64Rows out(m.rows, std::vector<Complex>(m.cols));
  for (std::size_t i = 0; i < m.rows; ++i)
    for (std::size_t j = 0; j < m.cols; ++j) {
      auto v = eval::eval_complex(m.at(i, j), pool, bindings);
      if (!v || !finite(*v)) return std::nullopt;
      out[i][j] = *v;
    }
  return out;
}

C64Rows mat_mul_c64(const C64Rows& x, const C64Rows& y) {
  const std::size_t n = x.size(), m = y.empty() ? 0 : y[0].size();
  C64Rows out(n, std::vector<Complex>(m));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < m; ++j) {
      Complex acc{0.0, 0.0};
      for (std::size_t k = 0; k < y.size(); ++k) {
        const Complex a = x[i][k], b = y[k][j];
        acc = {acc.re + (a.re * b.re - a.im * b.im), acc.im + (a.re * b.im + a.im * b.re)};
      }
      out[i][j] = acc;
    }
  return out;
}

ExpGateOutcome check(const Matrix& a, const Matrix& k, ExprPool& pool) {
  ExpGateOutcome out;
  if (!a.is_square() || !k.is_square() || a.rows != k.rows) return out;
  IdList symbols;
  for (ExprId e : a.entries) matrix::collect_free_symbols(pool, e, symbols);
  for (ExprId e : k.entries) matrix::collect_free_symbols(pool, e, symbols);
  std::stable_sort(symbols.begin(), symbols.end(),
                   [&](ExprId x, ExprId y) { return display_order::is_less(pool, x, y); });
  symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
  for (const auto& set : kSampleSets) {
    // The ball recheck is long at 1024 bits: a stop is parked for the caller.
    if (budget::parked_stop()) return out;
    eval::ComplexBindings bindings;
    for (std::size_t s = 0; s < symbols.size(); ++s) bindings[symbols[s]] = Complex{set[s % set.size()], 0.0};
    auto av = eval_matrix_c64(a, pool, bindings);
    if (!av) continue;
    auto kv = eval_matrix_c64(k, pool, bindings);
    if (!kv) continue;
    const double norm = norm_inf(*av);
    if (!std::isfinite(norm)) continue;
    auto t = exp_numeric(*av, norm);
    if (!t) continue;
    double scale_ = std::max({norm_inf(*t), norm_inf(*kv), 1.0});
    const double tol = kRelativeTolerance * scale_;
    std::optional<std::pair<std::size_t, std::size_t>> differs;
    for (std::size_t i = 0; i < a.rows && !differs; ++i)
      for (std::size_t j = 0; j < a.rows && !differs; ++j) {
        const Complex kij = (*kv)[i][j], tij = (*t)[i][j];
        if (std::hypot(kij.re - tij.re, kij.im - tij.im) > tol) differs = std::pair{i, j};
      }
    if (differs) {
      const RecheckResult certified = recheck(*av, k, symbols, set, pool, norm);
      if (certified.verdict == Recheck::Disagree) {
        const Complex kij = certified.candidate, tij = certified.value;
        out.kind = ExpGateOutcome::Kind::Mismatch;
        out.message = fmt::format(
            "the closed-form e^A disagrees with e^A computed by scaling and squaring: at entry ({}, {}) the "
            "closed form is {} + {}i and the independent value is {} + {}i (matrix norm {:.6}). Refusing "
            "rather than returning a matrix that is not the exponential it claims to be",
            certified.i, certified.j, kij.re, kij.im, tij.re, tij.im, certified.scale);
        return out;
      }
      if (certified.verdict == Recheck::Undecided) {
        // Neither apart nor together at any precision: nothing is claimed
        // about the closed form, and it is not returned either.
        auto [i, j] = *differs;
        out.kind = ExpGateOutcome::Kind::Mismatch;
        out.message = fmt::format(
            "the closed-form e^A could not be confirmed: at entry ({}, {}) it differs in double precision from "
            "e^A computed by scaling and squaring, and complex balls up to {} bits settled neither agreement "
            "nor disagreement (matrix norm {:.6}). Refusing rather than returning a matrix nothing has checked",
            i, j, kBallPrecisions[std::size(kBallPrecisions) - 1], scale_);
        return out;
      }
    }
    ++out.compared;
  }
  return out;
}

void reset_report() {
  (void)errors::take_report(errors::ReportSlot::ExpGate);
  t_side_conditions.clear();
}

void store_report(std::uint8_t kind, std::string message) {
  zero_test::clear_refusal();
  t_report_kind = kind;
  // The catalogue has one row for this slot; the kind stays beside it.
  errors::leave_report(errors::ReportSlot::ExpGate, errors::Report{std::move(message), 0});
}

std::optional<ExpGateReport> take_report() {
  auto r = errors::take_report(errors::ReportSlot::ExpGate);
  if (!r) return std::nullopt;
  return ExpGateReport{std::move(r->text), t_report_kind};
}

void store_side_conditions(IdList gaps) { t_side_conditions = std::move(gaps); }

IdList take_side_conditions() { return std::exchange(t_side_conditions, {}); }

}  // namespace vantorel::exp_gate
