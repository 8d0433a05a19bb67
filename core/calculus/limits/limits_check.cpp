// The high-precision confirmation of a limit's value: samples approaching
// the point in ball arithmetic, at offsets 2^-k (or abscissas 2^k at ±∞)
// for k growing to 1024 (moved past the sizes of numbers of many bits), each
// at a precision that resolves it. A value the samples do not settle on, or
// that no sample can test, is never returned by the driver; samples never
// prove a value wrong, so a refusal says only that it was not borne out.
#include <algorithm>
#include <cmath>
#include <initializer_list>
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
// Literals of more bits than this move the samples: 2^2000·x + 1 is near its
// value at 0 only for x below 2^-2000, and 2^-2000·x only grows past 2^2000.
constexpr long kShiftFrom = 32;
// Literals past this many bits would need samples too costly to evaluate.
constexpr long kMaxShift = 1L << 13;

// The sizes of the numbers an expression and its value hold, in bits: `bits`
// the largest numerator, denominator or binary exponent, `big` how far above
// 1 the largest reaches. A rational counts by its numerator and denominator;
// any other part free of var (2^2000 kept as a power, e^3000) by the binary
// exponent of its ball.
struct Scales {
  long bits = 0, big = 0;
};

Scales literal_scales(std::initializer_list<ExprId> roots, ExprId var, const ExprPool& pool) {
  Scales sc;
  auto note = [&](long num_bits, long den_bits) {
    sc.bits = std::max({sc.bits, num_bits, den_bits});
    sc.big = std::max(sc.big, num_bits - den_bits);
  };
  auto note_exponent = [&](long e) { e >= 0 ? note(e, 1) : note(1, 1 - e); };
  // Literals everywhere; a ball only for each largest part free of var, so
  // the walk costs one evaluation per node. The flag marks nodes inside one.
  std::set<std::pair<ExprId, bool>> seen;
  std::vector<std::pair<ExprId, bool>> stack;
  for (ExprId root : roots) stack.emplace_back(root, false);
  while (!stack.empty()) {
    const auto [id, inside_free] = stack.back();
    stack.pop_back();
    if (!seen.insert({id, inside_free}).second) continue;
    const ExprData n = pool.node(id);
    if (const auto* i = n.get_if<node::Integer>()) {
      if (mpz_sgn(i->value.get()) != 0) note(long(mpz_sizeinbase(i->value.get(), 2)), 1);
      continue;
    }
    if (const auto* q = n.get_if<node::Rational>()) {
      note(long(mpz_sizeinbase(mpq_numref(q->value.get()), 2)), long(mpz_sizeinbase(mpq_denref(q->value.get()), 2)));
      continue;
    }
    if (const auto* f = n.get_if<node::Float>()) {
      if (mpfr_regular_p(f->value.get())) note_exponent(long(mpfr_get_exp(f->value.get())));
      continue;
    }
    bool free = inside_free;
    if (!free && n.kind() != ExprKind::Symbol && !is_pos_infinity(id, pool) && !depends_on(id, var, pool)) {
      free = true;
      BallEnv env(64);
      if (auto b = env.eval(id, pool); b && !b->is_whole_line() && mpfr_regular_p(b->mag_upper().get()))
        note_exponent(long(mpfr_get_exp(b->mag_upper().get())));
    }
    n.for_each_child([&, free = free](ExprId c) { stack.emplace_back(c, free); });
  }
  return sc;
}

// How one run of samples is placed and resolved: abscissa k of the schedule
// is 2^-(k+shift) from the point (2^(k+shift) at ±∞), evaluated from a
// precision that also holds the numbers; `bits` sets the resolution and the
// tolerance (narrow, lg_scale), 2^big lifts the magnitude an infinite value
// must pass. Both are 0 among numbers of ordinary sizes.
struct Plan {
  long shift = 0, bits = 0, big = 0;
};

std::uint32_t start_prec(const Plan& plan, bool infinite, int k) {
  const long at = k + plan.shift;
  return std::uint32_t(96 + (infinite ? at : 2 * at) + plan.bits);
}
std::uint32_t max_prec(std::uint32_t start) { return std::max(kMaxPrec, 4 * start); }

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

// A ball narrow enough to judge by: relative width 2^-40, or absolute
// 2^-200. Against a finite value among numbers of many bits only an
// absolute radius 2^-(bits+64) will do, well below the unit of lg_scale.
bool narrow(const ArbBall& b, long bits) {
  if (b.is_whole_line()) return false;
  if (bits > 0) return mpfr_cmp_ui_2exp(b.rad().get(), 1, -bits - 64) <= 0;
  BigFloat bound(64);
  mpfr_mul_2si(bound.get(), b.mag_upper().get(), -40, MPFR_RNDD);
  if (mpfr_lessequal_p(b.rad().get(), bound.get())) return true;
  return mpfr_cmp_ui_2exp(b.rad().get(), 1, -200) <= 0;
}

// Binds var to the k-th abscissa of the side: point ± 2^−k, or ±2^k at ±∞.
// False when the point has no finite ball.
bool bind_abscissa(BallEnv& env, ExprId var, ExprId point, bool infinite, int side, long k, const ExprPool& pool) {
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
                                std::optional<ExprId> value, const Plan& plan, const ExprPool& pool) {
  const std::uint32_t start = start_prec(plan, infinite, k);
  for (std::uint32_t prec = start; prec <= max_prec(start); prec *= 2) {
    BallEnv env(prec);
    if (!bind_abscissa(env, var, point, infinite, side, k + plan.shift, pool)) return std::nullopt;
    auto fx = env.eval(f, pool);
    // An infinite value asks only for the magnitude and the sign.
    if (!fx || !narrow(*fx, value ? plan.bits : 0)) continue;
    Sample s{*fx, std::nullopt};
    if (value) {
      BallEnv consts(prec);
      auto L = consts.eval(*value, pool);
      if (!L || !narrow(*L, plan.bits)) return std::nullopt;
      s.value = *L;
    }
    return s;
  }
  return std::nullopt;
}

// log2 of a non-negative bound: −∞ for 0, +∞ for an infinite or NaN one.
// Errors and scales are compared in log2, where 2^±2000 do not overflow.
double lg(const BigFloat& u) {
  if (mpfr_zero_p(u.get())) return -HUGE_VAL;
  if (!mpfr_number_p(u.get())) return HUGE_VAL;
  long e = 0;
  const double d = mpfr_get_d_2exp(&e, u.get(), MPFR_RNDU);
  return std::log2(std::fabs(d)) + double(e);
}

// log2 of the error a finite value is judged against: 1 + |value| among
// numbers of ordinary sizes; among numbers of many bits 2^-bits, whatever
// the value, for they tell apart values that close (2^2000 from 2^2000 + 1,
// 1 from 1 + 2^-2000) and a relative tolerance would not.
double lg_scale(const BigFloat& re_abs, const BigFloat& im_abs, const Plan& plan) {
  if (plan.bits > 0) return -double(plan.bits);
  BigFloat s(64);
  mpfr_set_ui(s.get(), 1, MPFR_RNDU);
  mpfr_add(s.get(), s.get(), re_abs.get(), MPFR_RNDU);
  mpfr_add(s.get(), s.get(), im_abs.get(), MPFR_RNDU);
  // An unknown scale (NaN) admits no error at all.
  return mpfr_nan_p(s.get()) ? -HUGE_VAL : lg(s);
}

BigFloat zero_float() {
  BigFloat z(64);
  mpfr_set_zero(z.get(), 1);
  return z;
}

BigFloat abs_mid(const ArbBall& b) {
  BigFloat m(64);
  mpfr_abs(m.get(), b.mid().get(), MPFR_RNDU);
  return m;
}

const double kLg15 = std::log2(1e-15), kLg9 = std::log2(1e-9), kLg6 = std::log2(1e-6),
             kLgTwentieth = std::log2(0.05), kLgShrink = std::log2(0.85), kLg12 = std::log2(1e12);

std::vector<double> errors(const std::vector<Sample>& run) {
  std::vector<double> err;
  for (const Sample& s : run) err.push_back(lg(ArbBall::sub(s.fx, *s.value).mag_upper()));
  return err;
}

// Settled on a finite value: the last error negligible and the two before
// it already small (an oscillating approach such as x·sin(1/x) need not
// shrink monotonely). Errors and the scale are log2.
bool settled_finite(const std::vector<double>& err, double scale) {
  const std::size_t n = err.size();
  return err[n - 1] <= kLg15 + scale && err[n - 2] <= kLg6 + scale && err[n - 3] <= kLg6 + scale;
}

// Settled on an infinity of the sign: the last four samples of that sign,
// the magnitude past 1e12 (and past the largest literal) and not shrinking.
// Nothing when the sign fails.
std::optional<bool> settled_infinite(const std::vector<Sample>& run, int sign, long big, std::vector<BigFloat>& mag) {
  const std::size_t n = run.size();
  for (std::size_t j = n - 4; j < n; ++j) {
    const ArbBall& b = run[j].fx;
    const bool of_sign = sign > 0 ? mpfr_sgn(b.lower().get()) > 0 : mpfr_sgn(b.upper().get()) < 0;
    if (!of_sign) return std::nullopt;
    mag.push_back(b.mag_lower());
  }
  return lg(mag[3]) >= kLg12 + double(big) && mpfr_lessequal_p(mag[2].get(), mag[3].get()) &&
         mpfr_lessequal_p(mag[1].get(), mag[2].get());
}

// `far`: the run reached k ≥ 32, far enough that a value the samples do not
// settle on is reported as not borne out rather than merely not reached.
Confirmation judge_errors(const std::vector<double>& err, double scale, bool far) {
  const std::size_t n = err.size();
  if (settled_finite(err, scale)) return Confirmation::Confirmed;
  // A run cut short by the evaluator (Si far out): agreement to 1e-9 at the
  // last two samples.
  if (err[n - 1] <= kLg9 + scale && err[n - 2] <= kLg9 + scale && err[n - 3] <= kLg6 + scale)
    return Confirmation::Confirmed;
  // A slow (logarithmic) approach: the error shrinks by a steady factor at
  // every step of the schedule. A wrong value stops the shrinking at its
  // distance from the true one.
  bool shrinking = err[n - 1] <= kLgTwentieth + scale;
  for (std::size_t j = n - 4; j + 1 < n; ++j) shrinking = shrinking && err[j + 1] <= kLgShrink + err[j];
  if (shrinking) return Confirmation::Confirmed;
  return far ? Confirmation::Inconsistent : Confirmation::Unchecked;
}

Confirmation judge_infinite(const std::vector<Sample>& run, int sign, long big, bool far) {
  std::vector<BigFloat> mag;
  const std::optional<bool> settled = settled_infinite(run, sign, big, mag);
  if (!settled) return Confirmation::Inconsistent;
  if (*settled) return Confirmation::Confirmed;
  // A slow (logarithmic) growth: increments that do not shrink. A bounded
  // approach has increments that die out geometrically.
  BigFloat d[3] = {BigFloat(64), BigFloat(64), BigFloat(64)};
  for (int j = 0; j < 3; ++j) mpfr_sub(d[j].get(), mag[j + 1].get(), mag[j].get(), MPFR_RNDN);
  auto at_least_most_of = [](const BigFloat& later, const BigFloat& earlier) {
    BigFloat t(64);
    mpfr_mul_d(t.get(), earlier.get(), 0.9, MPFR_RNDN);
    return mpfr_greaterequal_p(later.get(), t.get()) != 0;
  };
  const bool growing = mpfr_sgn(d[0].get()) > 0 && at_least_most_of(d[1], d[0]) && at_least_most_of(d[2], d[1]);
  if (growing) return Confirmation::Confirmed;
  return far ? Confirmation::Inconsistent : Confirmation::Unchecked;
}

Confirmation judge_finite(const std::vector<Sample>& run, const Plan& plan, bool far) {
  const BigFloat zero = zero_float();
  return judge_errors(errors(run), lg_scale(abs_mid(*run.back().value), zero, plan), far);
}

bool narrow(const ComplexBall& z, long bits) {
  const auto small = [&](const ArbBall& b) { return mpfr_cmp_ui_2exp(b.rad().get(), 1, -200 - bits) <= 0; };
  return (narrow(z.re, bits) || small(z.re)) && (narrow(z.im, bits) || small(z.im));
}

// log2 of an upper bound of |f − L| at the k-th abscissa of the side, in
// complex balls at a precision that resolves both; none when no precision
// up to the cap does.
std::optional<double> complex_error_at(ExprId f, ExprId var, ExprId point, bool infinite, int side, int k,
                                       ExprId value, const Plan& plan, const ExprPool& pool) {
  const std::uint32_t start = start_prec(plan, infinite, k);
  for (std::uint32_t prec = start; prec <= max_prec(start); prec *= 2) {
    BallEnv env(prec);
    if (!bind_abscissa(env, var, point, infinite, side, k + plan.shift, pool)) return std::nullopt;
    auto fx = ball::eval_complex_ball(env, f, pool);
    if (!fx || !narrow(*fx, plan.bits)) continue;
    BallEnv consts(prec);
    auto L = ball::eval_complex_ball(consts, value, pool);
    if (!L || !narrow(*L, plan.bits)) return std::nullopt;
    BigFloat sum(64);
    mpfr_add(sum.get(), ArbBall::sub(fx->re, L->re).mag_upper().get(), ArbBall::sub(fx->im, L->im).mag_upper().get(),
             MPFR_RNDU);
    return lg(sum);
  }
  return std::nullopt;
}

// A finite complex value (the expression or the value holds the imaginary
// unit): the same schedule and judgement on |f − L|.
Confirmation confirm_side_complex(ExprId f, ExprId var, ExprId point, int side, ExprId value, const Plan& plan,
                                  const ExprPool& pool) {
  const bool infinite = is_pos_infinity(point, pool) || is_neg_infinity(point, pool);
  if (is_pos_infinity(value, pool) || is_neg_infinity(value, pool)) return Confirmation::Unchecked;
  BallEnv consts(128 + std::uint32_t(plan.bits));
  auto L = ball::eval_complex_ball(consts, value, pool);
  if (!L) return Confirmation::Unchecked;
  const double scale = lg_scale(abs_mid(L->re), abs_mid(L->im), plan);
  std::vector<double> err;
  int last_k = 0;
  for (int k : kSchedule) {
    if (budget::is_cancelled()) return Confirmation::Unchecked;
    if (auto e = complex_error_at(f, var, point, infinite, side, k, value, plan, pool)) {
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

// One side of one instance (no free symbol but var), one placement of the
// samples.
Confirmation confirm_side_planned(ExprId f, ExprId var, ExprId point, int side, ExprId value, const Plan& plan,
                                  const ExprPool& pool) {
  if (mentions_imaginary_unit(f, pool) || mentions_imaginary_unit(value, pool))
    return confirm_side_complex(f, var, point, side, value, plan, pool);
  const bool infinite = is_pos_infinity(point, pool) || is_neg_infinity(point, pool);
  const bool to_pos = is_pos_infinity(value, pool), to_neg = is_neg_infinity(value, pool);
  const std::optional<ExprId> finite_value = to_pos || to_neg ? std::nullopt : std::optional<ExprId>(value);
  const BigFloat zero = zero_float();
  std::vector<Sample> run;
  int last_k = 0;
  for (int k : kSchedule) {
    // A cancellation ends the check; the driver reports the stop.
    if (budget::is_cancelled()) return Confirmation::Unchecked;
    auto s = sample_at(f, var, point, infinite, side, k, finite_value, plan, pool);
    if (s) {
      run.push_back(std::move(*s));
      last_k = k;
      // Settled already: the farther, costlier samples add nothing.
      if (run.size() >= kMinRun && k >= 16) {
        std::vector<BigFloat> mag;
        if (finite_value ? settled_finite(errors(run), lg_scale(abs_mid(*run.back().value), zero, plan))
                         : settled_infinite(run, to_pos ? 1 : -1, plan.big, mag).value_or(false))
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
  if (finite_value) return judge_finite(run, plan, far);
  return judge_infinite(run, to_pos ? 1 : -1, plan.big, far);
}

// One side of one instance. Literals of many bits decide where the function
// is near its limit: the usual samples first, then samples moved past the
// literals' sizes (once, then three times over for products of them). The
// last placement's verdict stands when none confirms.
Confirmation confirm_side(ExprId f, ExprId var, ExprId point, int side, ExprId value, const ExprPool& pool) {
  const Scales sc = literal_scales({f, point, value}, var, pool);
  // Literals of ordinary sizes leave the usual samples as they are.
  const auto sized = [](long b) { return b >= kShiftFrom ? b : 0; };
  Plan plan{0, sized(sc.bits), sized(sc.big)};
  Confirmation c = confirm_side_planned(f, var, point, side, value, plan, pool);
  if (c == Confirmation::Confirmed || sc.bits < kShiftFrom) return c;
  if (sc.bits > kMaxShift) return Confirmation::Unchecked;
  for (long times : {1L, 3L}) {
    if (budget::is_cancelled()) return Confirmation::Unchecked;
    plan.shift = times * sc.bits;
    c = confirm_side_planned(f, var, point, side, value, plan, pool);
    if (c == Confirmation::Confirmed) return c;
  }
  return c;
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
  // a few instances that satisfy the domains and the ambient facts. Three,
  // so that a positive parameter is tried below 1 (5/13) as well as above:
  // x^(a − 2)·sin x tends to 0 only for a > 1.
  Confirmation out = Confirmation::Unchecked;
  std::size_t confirmed = 0;
  for (std::size_t i = 0; i < 5 && confirmed < 3; ++i) {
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
