// Agreement of two expressions at an exact point, in balls of rising precision.
#include "core/eval/ball_compare.hpp"

#include <cmath>
#include <optional>

#include "core/ball/float_ops.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::ball {

BigRat exact_rational(double v) {
  BigRat q;
  mpq_set_d(q.get(), v);
  return q;
}

namespace {

BallEnv environment(const ExactPoint& at, std::uint32_t prec) {
  BallEnv env(prec);
  for (const auto& [symbol, value] : at) env.bind(symbol, ArbBall::from_rational(value, prec));
  return env;
}

// The ball when it is a finite one.
std::optional<ArbBall> finite_ball(const BallEnv& env, ExprId e, const ExprPool& pool) {
  std::optional<ArbBall> b = env.eval(e, pool);
  if (!b || b->is_whole_line()) return std::nullopt;
  return b;
}

// rad(d) ≤ 2^−kAgreeBits·(1 + |a| + |b|), bounds rounded upward on the right.
bool narrow_enough(const ArbBall& d, const ArbBall& a, const ArbBall& b, std::uint32_t prec) {
  BigFloat scale(prec + 16);
  mpfr_set_ui(scale.get(), 1, MPFR_RNDU);
  mpfr_add(scale.get(), scale.get(), a.mag_upper().get(), MPFR_RNDU);
  mpfr_add(scale.get(), scale.get(), b.mag_upper().get(), MPFR_RNDU);
  mpfr_mul_2si(scale.get(), scale.get(), -kAgreeBits, MPFR_RNDU);
  return mpfr_lessequal_p(d.rad().get(), scale.get()) != 0;
}

}  // namespace

Comparison compare_at(ExprId a, ExprId b, const ExactPoint& at, const ExprPool& pool) {
  bool valued = false;
  unsigned unvalued = 0;
  Comparison out;
  for (std::uint32_t prec : kGatePrecisions) {
    out.prec = prec;
    const BallEnv env = environment(at, prec);
    const std::optional<ArbBall> A = finite_ball(env, a, pool);
    const std::optional<ArbBall> B = A ? finite_ball(env, b, pool) : std::nullopt;
    if (!A || !B) {
      // A ball that straddles a domain edge may settle finer; one more try
      // tells that apart from a point outside the domain.
      if (!valued && ++unvalued == 2) break;
      continue;
    }
    valued = true;
    const ArbBall d = ArbBall::sub(*A, *B);
    if (!d.contains_zero()) {
      out.outcome = Agreement::Disagree;
      return out;
    }
    if (narrow_enough(d, *A, *B, prec)) {
      out.outcome = Agreement::Agree;
      return out;
    }
  }
  out.outcome = valued ? Agreement::Undecided : Agreement::NoValue;
  return out;
}

namespace {

template <class Test>
bool proved_at(ExprId e, const ExactPoint& at, const ExprPool& pool, Test test) {
  for (std::uint32_t prec : kGatePrecisions) {
    const std::optional<ArbBall> v = finite_ball(environment(at, prec), e, pool);
    if (v && test(*v)) return true;
  }
  return false;
}

}  // namespace

bool proved_positive_at(ExprId e, const ExactPoint& at, const ExprPool& pool) {
  return proved_at(e, at, pool, [](const ArbBall& v) { return mpfr_sgn(v.lower().get()) > 0; });
}

bool proved_nonzero_at(ExprId e, const ExactPoint& at, const ExprPool& pool) {
  return proved_at(e, at, pool, [](const ArbBall& v) { return !v.contains_zero(); });
}

}  // namespace vantorel::ball
