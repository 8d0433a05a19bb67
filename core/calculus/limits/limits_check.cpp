// The high-precision confirmation of a limit's value: samples approaching
// the point in ball arithmetic, at offsets 2^-k (or abscissas 2^k at ±∞)
// for k growing to 1024, each at a precision that resolves it. A value the
// samples do not settle on, or that no sample can test, is never returned
// by the driver.
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "core/calculus/limits/limits.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/eval/complex_ball.hpp"
#include "core/poly/multipoly.hpp"
#include "core/simplify/ambient_facts.hpp"

namespace vantorel::limits {

namespace {

// Fine steps up to k = 16, where an overflow far out (exp at 2^23) may end
// a run at ±∞, then doubling: a logarithmic approach still shows a steady
// rate, and the costly far samples are few.
constexpr int kSchedule[] = {2, 3, 4, 6, 8, 11, 16, 23, 32, 64, 128, 256, 512, 1024};
constexpr std::uint32_t kMaxPrec = 8192;
// A run must reach this far (offset 2^-8, or 256 at ±∞) with this many
// consecutive samples to say anything.
constexpr int kMinLastK = 8;
constexpr std::size_t kMinRun = 4;

struct Sample {
  ArbBall fx;
  std::optional<ArbBall> value;  // the candidate's ball at the same precision
};

ArbBall exact_power_of_two(long e, std::uint32_t prec) {
  BigFloat m(64), r(64);
  mpfr_set_ui_2exp(m.get(), 1, e, MPFR_RNDN);
  mpfr_set_zero(r.get(), 1);
  return ArbBall::from_parts(std::move(m), std::move(r), prec);
}

// A ball narrow enough to judge by: relative width 2^-40, or absolute 2^-200.
bool narrow(const ArbBall& b) {
  if (b.is_whole_line()) return false;
  BigFloat bound(64);
  mpfr_mul_2si(bound.get(), b.mag_upper().get(), -40, MPFR_RNDD);
  if (mpfr_lessequal_p(b.rad().get(), bound.get())) return true;
  return mpfr_cmp_ui_2exp(b.rad().get(), 1, -200) <= 0;
}

// Binds var to the k-th abscissa of the side: point ± 2^−k, or ±2^k at ±∞.
// False when the point has no finite ball.
bool bind_abscissa(BallEnv& env, ExprId var, ExprId point, bool infinite, int side, int k, const ExprPool& pool) {
  ArbBall x = exact_power_of_two(infinite ? k : -k, env.prec);
  if (side < 0) x = ArbBall::neg(std::move(x));
  if (!infinite) {
    auto p = env.eval(point, pool);
    if (!p || p->is_whole_line()) return false;
    x = ArbBall::add(*p, x);
  }
  env.bind(var, std::move(x));
  return true;
}

// f at the k-th abscissa of the side, the precision doubling until the ball
// is narrow; none when no precision up to the cap resolves it.
std::optional<Sample> sample_at(ExprId f, ExprId var, ExprId point, bool infinite, int side, int k,
                                std::optional<ExprId> value, const ExprPool& pool) {
  for (std::uint32_t prec = std::uint32_t(96 + (infinite ? k : 2 * k)); prec <= kMaxPrec; prec *= 2) {
    BallEnv env(prec);
    if (!bind_abscissa(env, var, point, infinite, side, k, pool)) return std::nullopt;
    auto fx = env.eval(f, pool);
    if (!fx || !narrow(*fx)) continue;
    Sample s{*fx, std::nullopt};
    if (value) {
      BallEnv consts(prec);
      auto L = consts.eval(*value, pool);
      if (!L || !narrow(*L)) return std::nullopt;
      s.value = *L;
    }
    return s;
  }
  return std::nullopt;
}

double upper_double(const BigFloat& b) { return mpfr_get_d(b.get(), MPFR_RNDU); }
double lower_double(const BigFloat& b) { return mpfr_get_d(b.get(), MPFR_RNDD); }

// `far`: the run reached k ≥ 32, far enough that a value the samples do not
// settle on is contradicted rather than merely not reached.
std::vector<double> errors(const std::vector<Sample>& run) {
  std::vector<double> err;
  for (const Sample& s : run) err.push_back(upper_double(ArbBall::sub(s.fx, *s.value).mag_upper()));
  return err;
}

// Settled on a finite value: the last error negligible and the two before
// it already small (an oscillating approach such as x·sin(1/x) need not
// shrink monotonely).
bool settled_finite(const std::vector<double>& err, double scale) {
  const std::size_t n = err.size();
  return err[n - 1] <= 1e-15 * scale && err[n - 2] <= 1e-6 * scale && err[n - 3] <= 1e-6 * scale;
}

// Settled on an infinity of the sign: the last four samples of that sign,
// the magnitude past 1e12 and not shrinking. Nothing when the sign fails.
std::optional<bool> settled_infinite(const std::vector<Sample>& run, int sign, std::vector<double>& mag) {
  const std::size_t n = run.size();
  for (std::size_t j = n - 4; j < n; ++j) {
    const ArbBall& b = run[j].fx;
    const bool of_sign = sign > 0 ? mpfr_sgn(b.lower().get()) > 0 : mpfr_sgn(b.upper().get()) < 0;
    if (!of_sign) return std::nullopt;
    mag.push_back(lower_double(b.mag_lower()));
  }
  return mag[3] >= 1e12 && mag[2] <= mag[3] && mag[1] <= mag[2];
}

Confirmation judge_errors(const std::vector<double>& err, double scale, bool far) {
  const std::size_t n = err.size();
  if (settled_finite(err, scale)) return Confirmation::Confirmed;
  // A run cut short by the evaluator (Si far out): agreement to 1e-9 at the
  // last two samples.
  if (err[n - 1] <= 1e-9 * scale && err[n - 2] <= 1e-9 * scale && err[n - 3] <= 1e-6 * scale)
    return Confirmation::Confirmed;
  // A slow (logarithmic) approach: the error shrinks by a steady factor at
  // every step of the schedule. A wrong value stops the shrinking at its
  // distance from the true one.
  bool shrinking = err[n - 1] <= 0.05 * scale;
  for (std::size_t j = n - 4; j + 1 < n; ++j) shrinking = shrinking && err[j + 1] <= 0.85 * err[j];
  if (shrinking) return Confirmation::Confirmed;
  return far ? Confirmation::Inconsistent : Confirmation::Unchecked;
}

Confirmation judge_infinite(const std::vector<Sample>& run, int sign, bool far) {
  std::vector<double> mag;
  const std::optional<bool> settled = settled_infinite(run, sign, mag);
  if (!settled) return Confirmation::Inconsistent;
  if (*settled) return Confirmation::Confirmed;
  // A slow (logarithmic) growth: increments that do not shrink. A bounded
  // approach has increments that die out geometrically.
  const double d1 = mag[1] - mag[0], d2 = mag[2] - mag[1], d3 = mag[3] - mag[2];
  const bool growing = d1 > 0 && d2 >= 0.9 * d1 && d3 >= 0.9 * d2;
  if (growing) return Confirmation::Confirmed;
  return far ? Confirmation::Inconsistent : Confirmation::Unchecked;
}

Confirmation judge_finite(const std::vector<Sample>& run, bool far) {
  return judge_errors(errors(run), 1 + std::fabs(run.back().value->mid_f64()), far);
}

bool narrow(const ComplexBall& z) {
  const auto tiny = [](const ArbBall& b) { return mpfr_cmp_ui_2exp(b.rad().get(), 1, -200) <= 0; };
  return (narrow(z.re) || tiny(z.re)) && (narrow(z.im) || tiny(z.im));
}

// |f − L| bounded above at the k-th abscissa of the side, in complex balls at
// a precision that resolves both; none when no precision up to the cap does.
std::optional<double> complex_error_at(ExprId f, ExprId var, ExprId point, bool infinite, int side, int k,
                                       ExprId value, const ExprPool& pool) {
  for (std::uint32_t prec = std::uint32_t(96 + (infinite ? k : 2 * k)); prec <= kMaxPrec; prec *= 2) {
    BallEnv env(prec);
    if (!bind_abscissa(env, var, point, infinite, side, k, pool)) return std::nullopt;
    auto fx = ball::eval_complex_ball(env, f, pool);
    if (!fx || !narrow(*fx)) continue;
    BallEnv consts(prec);
    auto L = ball::eval_complex_ball(consts, value, pool);
    if (!L || !narrow(*L)) return std::nullopt;
    return upper_double(ArbBall::sub(fx->re, L->re).mag_upper()) + upper_double(ArbBall::sub(fx->im, L->im).mag_upper());
  }
  return std::nullopt;
}

// A finite complex value (the expression or the value holds the imaginary
// unit): the same schedule and judgement on |f − L|.
Confirmation confirm_side_complex(ExprId f, ExprId var, ExprId point, int side, ExprId value, const ExprPool& pool) {
  const bool infinite = is_pos_infinity(point, pool) || is_neg_infinity(point, pool);
  if (is_pos_infinity(value, pool) || is_neg_infinity(value, pool)) return Confirmation::Unchecked;
  BallEnv consts(128);
  auto L = ball::eval_complex_ball(consts, value, pool);
  if (!L) return Confirmation::Unchecked;
  const double scale = 1 + std::fabs(L->re.mid_f64()) + std::fabs(L->im.mid_f64());
  std::vector<double> err;
  int last_k = 0;
  for (int k : kSchedule) {
    if (budget::is_cancelled()) return Confirmation::Unchecked;
    if (auto e = complex_error_at(f, var, point, infinite, side, k, value, pool)) {
      err.push_back(*e);
      last_k = k;
      if (err.size() >= kMinRun && k >= 16 && settled_finite(err, scale)) return Confirmation::Confirmed;
      continue;
    }
    if (err.size() >= kMinRun && last_k >= kMinLastK) break;
    err.clear();
  }
  if (err.size() < kMinRun || last_k < kMinLastK) return Confirmation::Unchecked;
  return judge_errors(err, scale, last_k >= 32);
}

bool mentions_imaginary_unit(ExprId e, const ExprPool& pool) {
  std::set<ExprId> symbols;
  poly::collect_free_symbols(e, pool, symbols);
  return std::any_of(symbols.begin(), symbols.end(), [&](ExprId s) { return pool.is_imaginary_unit(s); });
}

// One side of one instance (no free symbol but var).
Confirmation confirm_side(ExprId f, ExprId var, ExprId point, int side, ExprId value, const ExprPool& pool) {
  if (mentions_imaginary_unit(f, pool) || mentions_imaginary_unit(value, pool))
    return confirm_side_complex(f, var, point, side, value, pool);
  const bool infinite = is_pos_infinity(point, pool) || is_neg_infinity(point, pool);
  const bool to_pos = is_pos_infinity(value, pool), to_neg = is_neg_infinity(value, pool);
  const std::optional<ExprId> finite_value = to_pos || to_neg ? std::nullopt : std::optional<ExprId>(value);
  std::vector<Sample> run;
  int last_k = 0;
  for (int k : kSchedule) {
    // A cancellation ends the check; the driver reports the stop.
    if (budget::is_cancelled()) return Confirmation::Unchecked;
    auto s = sample_at(f, var, point, infinite, side, k, finite_value, pool);
    if (s) {
      run.push_back(std::move(*s));
      last_k = k;
      // Settled already: the farther, costlier samples add nothing.
      if (run.size() >= kMinRun && k >= 16) {
        std::vector<double> mag;
        if (finite_value ? settled_finite(errors(run), 1 + std::fabs(run.back().value->mid_f64()))
                         : settled_infinite(run, to_pos ? 1 : -1, mag).value_or(false))
          return Confirmation::Confirmed;
      }
      continue;
    }
    // A failure after a long enough run ends it (overflow far out); an
    // early one (outside the domain far from the point) starts it afresh.
    if (run.size() >= kMinRun && last_k >= kMinLastK) break;
    run.clear();
  }
  if (run.size() < kMinRun || last_k < kMinLastK) return Confirmation::Unchecked;
  const bool far = last_k >= 32;
  if (finite_value) return judge_finite(run, far);
  return judge_infinite(run, to_pos ? 1 : -1, far);
}

Confirmation combine(Confirmation a, Confirmation b) {
  if (a == Confirmation::Inconsistent || b == Confirmation::Inconsistent) return Confirmation::Inconsistent;
  if (a == Confirmation::Unchecked || b == Confirmation::Unchecked) return Confirmation::Unchecked;
  return Confirmation::Confirmed;
}

Confirmation confirm_instance(ExprId f, ExprId var, ExprId point, OptDirection dir, ExprId value,
                              const ExprPool& pool) {
  if (is_pos_infinity(point, pool)) return confirm_side(f, var, point, 1, value, pool);
  if (is_neg_infinity(point, pool)) return confirm_side(f, var, point, -1, value, pool);
  if (dir == LimitDirection::Plus) return confirm_side(f, var, point, 1, value, pool);
  if (dir == LimitDirection::Minus) return confirm_side(f, var, point, -1, value, pool);
  const Confirmation right = confirm_side(f, var, point, 1, value, pool);
  if (right == Confirmation::Inconsistent) return right;
  return combine(right, confirm_side(f, var, point, -1, value, pool));
}

// Sample values of a parameter by its domain: instance i, parameter s.
// Rationals with unrelated numerators keep two parameters apart and away
// from the special values (0, ±1, small integers) of generic formulas.
std::optional<ExprId> parameter_value(Domain d, std::size_t s, std::size_t i, ExprPool& pool) {
  // Instances 0 to 2 are small; 3 and 4 reach facts such as b > 7.
  const std::int64_t num[] = {37, 61, 5, 97, 211}, den[] = {29, 11, 13, 3, 7};
  const bool negative = i == 1 || i == 4;
  switch (d) {
    case Domain::Complex:
      return std::nullopt;
    case Domain::Integer: {
      const std::int64_t v = std::int64_t(3 + 2 * s + (i < 3 ? i : 20 * i));
      return pool.integer_i64(negative ? -v : v);
    }
    case Domain::Positive:
    case Domain::NonNegative:
      return pool.rational_i64(num[i] + 7 * std::int64_t(s), den[i]);
    case Domain::Real:
    case Domain::NonZero:
      break;
  }
  const std::int64_t n = num[i] + 7 * std::int64_t(s);
  return pool.rational_i64(negative ? -n : n, den[i]);
}

// Whether every ambient fact of the pool holds at the instance.
bool facts_hold(const SubstMap& at, ExprPool& pool) {
  for (ExprId fact : assumptions::ambient_predicates(pool)) {
    const ExprId inst = pool.subs(fact, at);
    BallEnv env(128);
    if (ball::eval_predicate(env, inst, pool) != ball::kTrue) return false;
  }
  return true;
}

}  // namespace

Confirmation confirm_limit(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprId value,
                           ExprPool& pool) {
  std::set<ExprId> symbols;
  for (ExprId e : {expr, point, value}) poly::collect_free_symbols(e, pool, symbols);
  IdList params;
  for (ExprId s : symbols) {
    if (s == var || pool.is_pi(s) || is_pos_infinity(s, pool) || pool.is_imaginary_unit(s)) continue;
    params.push_back(s);
  }
  if (params.empty()) return confirm_instance(expr, var, point, dir, value, pool);
  // A value found for a parameter must hold at every admissible value of it:
  // a few instances that satisfy the domains and the ambient facts.
  Confirmation out = Confirmation::Unchecked;
  std::size_t confirmed = 0;
  for (std::size_t i = 0; i < 5 && confirmed < 2; ++i) {
    SubstMap at;
    bool ok = true;
    for (std::size_t s = 0; s < params.size() && ok; ++s) {
      auto v = parameter_value(pool.node(params[s]).as<node::Symbol>().domain, s, i, pool);
      if (!v) ok = false;
      else at[params[s]] = *v;
    }
    if (!ok) return Confirmation::Unchecked;
    if (!facts_hold(at, pool)) continue;
    const Confirmation c = confirm_instance(pool.subs(expr, at), var, pool.subs(point, at), dir,
                                            pool.subs(value, at), pool);
    if (c == Confirmation::Inconsistent) return c;
    if (c == Confirmation::Confirmed) {
      out = c;
      ++confirmed;
    }
  }
  return out;
}

bool numerically_confirmed(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprId value,
                           ExprPool& pool) {
  return confirm_limit(expr, var, point, dir, value, pool) == Confirmation::Confirmed;
}

}  // namespace vantorel::limits
