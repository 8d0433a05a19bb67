// Verification of a Puiseux expansion before it is returned: the exact power
// check (the series raised to its ramification index has integer exponents
// and must agree with an independent Taylor expansion of the same power of
// the function) and the rung test (for every truncation the residual must
// decay near the point at least about as fast as the next exponent claims).
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/calculus/puiseux/puiseux.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/jit/interp.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel::puiseux {
namespace {

// Values given to free parameters: two generic rows of irrational numbers.
constexpr double kParameterRows[2][3] = {
    {0.6180339887498949, 1.3195079107728942, 2.23606797749979},
    {1.7320508075688772, 0.4142135623730951, 2.6457513110645907},
};
constexpr double kDefaultOffsets[] = {0.25, 0.0625, 0.015625, 0.00390625, 0.0009765625};
constexpr double kResidualTargets[] = {1e-3, 1e-5, 1e-7, 1e-9, 1e-10, 1e-11};
constexpr double kPowerCheckTolerance = 1e-9;
constexpr double kNoiseFactor = 1e-11;
constexpr double kStrongFactor = 100.0;
constexpr std::size_t kMaxParameters = 3;
// Residuals are formed in balls of this precision where the function and the
// coefficients have ball values: in double precision the rounding of the
// function's value near the point (log(1 + h) at h = 1e-10 keeps six
// digits) drowned residuals of 1e-6 and read as a residual that does not
// decay. The ball's radius is then the noise floor, with a relative floor
// far below the precision left over.
constexpr std::uint32_t kBallPrec = 256;
constexpr double kBallNoiseFactor = 1e-60;

// The residual at point + h after the first `count` terms, from balls; none
// where some value has no finite ball.
std::optional<Sample> ball_sample(const BallEnv& row, ExprId expr, ExprId var, const ArbBall& point, double h,
                                  const Terms& terms, const std::vector<std::optional<ArbBall>>& coefficients,
                                  std::size_t count, const ExprPool& pool) {
  BallEnv env = row;
  const ArbBall hb = ArbBall::from_f64(h, kBallPrec);
  env.bind(var, ArbBall::add(point, hb));
  const auto y = env.eval(expr, pool);
  if (!y || y->is_whole_line()) return std::nullopt;
  ArbBall residual = *y;
  double largest = 0;
  for (std::size_t j = 0; j < count; ++j) {
    if (!coefficients[j]) return std::nullopt;
    const ArbBall term =
        ArbBall::mul(*coefficients[j], ArbBall::pow(hb, ArbBall::from_rational(terms[j].first, kBallPrec)));
    if (term.is_whole_line()) return std::nullopt;
    largest = std::max(largest, std::fabs(term.mid_f64()));
    residual = ArbBall::sub(residual, term);
  }
  if (residual.is_whole_line()) return std::nullopt;
  const double r = std::fabs(residual.mid_f64());
  const double noise = std::max(residual.rad().to_double() * 2, kBallNoiseFactor * std::max({largest, std::fabs(y->mid_f64()), 1.0}));
  if (!std::isfinite(r) || !std::isfinite(noise)) return std::nullopt;
  return Sample{h, r, noise};
}

ExprId shifted_expr(ExprId expr, ExprId var, ExprId point, ExprPool& pool) {
  const ExprId s = pool.symbol(kExpansionSymbol, Domain::Real);
  return pool.subs(expr, SubstMap{{var, pool.add({point, s})}});
}

}  // namespace

ExprId power_node(ExprId b, const BigRat& r, ExprPool& pool) {
  if (r == rational(1)) return b;
  const ExprId e = r.den_is_one() ? pool.integer_big(r.num()) : pool.rational_big(r.num(), r.den());
  return pool.pow(b, e);
}

ExprId raise_to(ExprId a, const BigRat& r, ExprPool& pool) {
  const ExprData& d = pool.node(a);
  if (const auto* m = d.get_if<node::Mul>()) {
    IdList factors;
    for (ExprId f : IdList(m->factors)) factors.push_back(raise_to(f, r, pool));
    return pool.mul(std::move(factors));
  }
  if (const auto* p = d.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    if (auto q = exact_rational_value(pw.exp, pool)) return power_node(pw.base, (*q * r), pool);
    return power_node(a, r, pool);
  }
  if (const auto* f = d.get_if<node::Func>(); f && f->name == fn::sqrt && f->args.size() == 1) {
    const ExprId g = f->args[0];
    return power_node(g, (r / rational(2)), pool);
  }
  return power_node(a, r, pool);
}

bool collect_parameters(ExprId expr, ExprId var, IdList& out, const ExprPool& pool) {
  // In order of first appearance, each shared node once; anything but
  // numbers, symbols, sums, products, powers and calls refuses.
  return !kernel::walk_dag(pool, expr, [&](ExprId id, const ExprData& d, auto enter) {
    if (d.is<node::Symbol>()) {
      // A named constant (pi) has its own value: it is not a parameter.
      if (id != var && std::find(out.begin(), out.end(), id) == out.end() && !jit::eval_f64(id, {}, pool))
        out.push_back(id);
      return false;
    }
    if (d.is<node::Integer>() || d.is<node::Rational>() || d.is<node::Float>()) return false;
    if (!kernel::is_arith_kind(d.kind())) return true;
    kernel::enter_arith_children_in_order(d, enter);
    return false;
  });
}

Result<PowerCheck> power_check(const PuiseuxSeries& s, std::uint64_t e, const BigRat& n, ExprId expr, ExprId var,
                               ExprId point, ExprPool& pool) {
  const BigRat er = rational(static_cast<std::int64_t>(e));
  const BigRat ne = (n * er);
  auto P = series_pow(s, er, ne, pool);
  if (!P) return PowerCheck::NotApplicable;
  const ExprId x = pool.symbol(kExpansionSymbol, Domain::Real);
  const ExprId fe = simplified_id(raise_to(shifted_expr(expr, var, point, pool), er, pool), pool);
  const BigRat k0 = rational_min(P->order, ne);
  auto Q = taylor_route(fe, x, k0, pool);
  if (!Q || !*Q) return PowerCheck::NotApplicable;
  const BigRat k = rational_min(k0, (*Q)->order);
  if (!((s.valuation() * er) < k)) return PowerCheck::NotApplicable;

  std::set<BigRat> exponents;
  for (const auto* t : {&P->terms, &(*Q)->terms})
    for (const auto& [q, c] : *t)
      if (q < k) exponents.insert(q);
  const ExprId zero = pool.integer(0);
  const ExprId minus_one = pool.integer(-1);
  auto coefficient = [&](const std::map<BigRat, ExprId>& t, const BigRat& q) {
    auto it = t.find(q);
    return it == t.end() ? zero : it->second;
  };
  for (const BigRat& q : exponents) {
    const ExprId d = simplified_id(
        pool.add({coefficient(P->terms, q), pool.mul({minus_one, coefficient((*Q)->terms, q)})}), pool);
    if (series::is_literal_zero(d, pool)) continue;
    auto value = jit::eval_f64(d, {}, pool);
    if (!value) return PowerCheck::NotApplicable;
    if (!(std::fabs(*value) <= kPowerCheckTolerance))
      return std::unexpected(PuiseuxError::unverified(UnverifiedReason::PowerCheckDisagreed));
  }
  return PowerCheck::Passed;
}

std::vector<double> rung_offsets(double p) {
  std::vector<double> out;
  if (p >= 0.5) {
    for (double t : kResidualTargets) {
      const double h = std::min(std::pow(t, 1.0 / p), 0.25);
      if (!out.empty() && std::fabs(h - out.back()) <= std::max(std::fabs(h), 1.0) * 0x1p-52) continue;
      out.push_back(h);
    }
  }
  if (out.size() < 2) out.assign(std::begin(kDefaultOffsets), std::end(kDefaultOffsets));
  return out;
}

RungOutcome rung_outcome(const std::vector<Sample>& samples, double p) {
  if (samples.size() < 2) return {RungKind::TooFewSamples};
  std::size_t leading = 0;
  while (leading < samples.size() && samples[leading].r > samples[leading].noise) ++leading;
  std::size_t used = samples.size();
  if (p > 0) {
    for (std::size_t i = leading; i < samples.size(); ++i)
      if (samples[i].r > samples[i].noise) return {RungKind::NoiseThenSignal};
    used = leading;
  }
  if (used < 2) return {RungKind::NoSlope};
  std::vector<std::size_t> strong;
  for (std::size_t i = 0; i < used; ++i)
    if (samples[i].r > kStrongFactor * samples[i].noise) strong.push_back(i);
  std::size_t a = 0, b = used - 1;
  if (strong.size() >= 2) {
    a = strong[strong.size() - 2];
    b = strong.back();
  }
  const Sample& sa = samples[a];
  const Sample& sb = samples[b];
  if (sa.r > 0 && sb.r > 0 && sa.h > sb.h) {
    const double rate = std::log(sa.r / sb.r) / std::log(sa.h / sb.h);
    if (std::isfinite(rate)) return {RungKind::Slope, rate};
  }
  return {RungKind::NoSlope};
}

Result<RungEvidence> rung_test(ExprId expr, ExprId var, ExprId point, const Terms& terms, const BigRat& n,
                               std::uint64_t e, ExprPool& pool) {
  const auto nothing = [] { return std::unexpected(PuiseuxError::unverified(UnverifiedReason::NothingMeasured)); };
  // Samples were taken, but none showed a rate: "nothing could be evaluated"
  // would not be true.
  bool measured = false;
  const auto no_rate = [&] {
    return std::unexpected(PuiseuxError::unverified(measured ? UnverifiedReason::NoRateMeasured
                                                             : UnverifiedReason::NothingMeasured));
  };
  const auto decay = [] { return std::unexpected(PuiseuxError::unverified(UnverifiedReason::ResidualDecay)); };
  const auto pv = jit::eval_f64(point, {}, pool);
  if (!pv || !std::isfinite(*pv)) return nothing();
  IdList params;
  if (!collect_parameters(expr, var, params, pool) || params.size() > kMaxParameters) return nothing();
  std::vector<jit::Bindings> rows;
  std::vector<BallEnv> ball_rows;
  if (params.empty()) {
    rows.emplace_back();
    ball_rows.emplace_back(kBallPrec);
  } else {
    for (const auto& row : kParameterRows) {
      jit::Bindings b;
      BallEnv env(kBallPrec);
      for (std::size_t j = 0; j < params.size(); ++j) {
        b[params[j]] = row[j];
        env.bind(params[j], ArbBall::from_f64(row[j], kBallPrec));
      }
      rows.push_back(std::move(b));
      ball_rows.push_back(std::move(env));
    }
  }
  const auto point_ball = BallEnv(kBallPrec).eval(point, pool);
  const double tol = std::min(0.55 / static_cast<double>(std::max<std::uint64_t>(e, 1)), 0.4);
  double worst = std::numeric_limits<double>::infinity();
  RungEvidence ev;
  const std::size_t count = terms.size();
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const jit::Bindings& bindings = rows[row];
    // The coefficients' values under this row; nullopt: not evaluable.
    std::vector<std::optional<double>> values;
    std::vector<std::optional<ArbBall>> balls;
    for (const auto& [q, c] : terms) {
      values.push_back(jit::eval_f64(c, bindings, pool));
      auto b = ball_rows[row].eval(c, pool);
      balls.push_back(b && !b->is_whole_line() ? std::move(b) : std::nullopt);
    }
    for (std::size_t i = 0; i <= count; ++i) {
      const double p = i < count ? terms[i].first.to_double() : n.to_double();
      if (!std::isfinite(p)) return nothing();
      const std::vector<double> offsets = rung_offsets(p);
      ++ev.rungs;
      // Balls for the whole rung when every offset has one, else doubles:
      // the two noise floors are not to be mixed in one rung.
      std::vector<Sample> samples;
      if (point_ball && !point_ball->is_whole_line()) {
        for (double h : offsets) {
          if (!(h > 0) || !std::isfinite(h)) continue;
          auto s = ball_sample(ball_rows[row], expr, var, *point_ball, h, terms, balls, i, pool);
          if (!s) {
            samples.clear();
            break;
          }
          samples.push_back(*s);
        }
      }
      for (double h : samples.empty() ? offsets : std::vector<double>{}) {
        if (!(h > 0) || !std::isfinite(h)) continue;
        jit::Bindings at = bindings;
        at[var] = *pv + h;
        const auto y = jit::eval_f64(expr, at, pool);
        if (!y || !std::isfinite(*y)) continue;
        double sum = 0, largest = 0;
        bool ok = true;
        for (std::size_t j = 0; j < i && ok; ++j) {
          const double term = values[j] ? *values[j] * std::pow(h, terms[j].first.to_double()) : NAN;
          ok = values[j] && std::isfinite(term);
          sum += term;
          largest = std::max(largest, std::fabs(term));
        }
        const double r = std::fabs(*y - sum);
        if (!ok || !std::isfinite(r)) continue;
        samples.push_back({h, r, kNoiseFactor * std::max({largest, std::fabs(*y), 1.0})});
      }
      measured = measured || !samples.empty();
      const RungOutcome out = rung_outcome(samples, p);
      switch (out.kind) {
        case RungKind::NoSlope:
          break;
        case RungKind::TooFewSamples:
          if (i == count) return samples.empty() ? nothing() : no_rate();
          break;
        case RungKind::NoiseThenSignal:
          return decay();
        case RungKind::Slope: {
          const double margin = out.rate - p;
          if (margin < -tol) return decay();
          worst = std::min(worst, margin);
          ++ev.conclusive_rungs;
          break;
        }
      }
    }
  }
  if (ev.conclusive_rungs == 0) return no_rate();
  ev.worst_margin = std::isfinite(worst) ? worst : 0.0;
  return ev;
}

}  // namespace vantorel::puiseux
