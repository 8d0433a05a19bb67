// Agreement of two expressions at an exact point, in balls of rising precision.
#include "core/eval/ball_compare.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/ball/float_ops.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"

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

// 2^−bits·(1 + |a| + |b|), rounded upward.
BigFloat width(const ArbBall& a, const ArbBall& b, long bits, std::uint32_t prec) {
  BigFloat scale(prec + 16);
  mpfr_set_ui(scale.get(), 1, MPFR_RNDU);
  mpfr_add(scale.get(), scale.get(), a.mag_upper().get(), MPFR_RNDU);
  mpfr_add(scale.get(), scale.get(), b.mag_upper().get(), MPFR_RNDU);
  mpfr_mul_2si(scale.get(), scale.get(), -bits, MPFR_RNDU);
  return scale;
}

// The agreement width in bits. A Float literal stands for a value known to
// its own precision only (2.0 in an equation, √2 rounded in its answer): two
// sides that hold Floats agree when they meet to that precision, and differ
// only when they are proved apart by more.
long agreement_bits(ExprId a, std::optional<ExprId> b, const ExprPool& pool) {
  long bits = kAgreeBits;
  const auto visit = [&](ExprId, const ExprData& n, auto enter) {
    if (const auto* f = n.get_if<node::Float>()) bits = std::min<long>(bits, static_cast<long>(prec_of(f->value)) - 8);
    n.for_each_child(enter);
    return false;
  };
  kernel::walk_dag(pool, a, visit);
  if (b) kernel::walk_dag(pool, *b, visit);
  return std::max<long>(bits, 8);
}

// a against b, or against 0 when b is none.
Comparison compare(ExprId a, std::optional<ExprId> b, const ExactPoint& at, const ExprPool& pool) {
  const long bits = agreement_bits(a, b, pool);
  bool valued = false;
  unsigned unvalued = 0;
  Comparison out;
  for (std::uint32_t prec : kGatePrecisions) {
    out.prec = prec;
    const BallEnv env = environment(at, prec);
    const std::optional<ArbBall> A = finite_ball(env, a, pool);
    const std::optional<ArbBall> B =
        !A ? std::nullopt : b ? finite_ball(env, *b, pool) : std::optional<ArbBall>(ArbBall::exact_si(0, prec));
    if (!A || !B) {
      // A ball that straddles a domain edge may settle finer; one more try
      // tells that apart from a point outside the domain.
      if (!valued && ++unvalued == 2) break;
      continue;
    }
    valued = true;
    const ArbBall d = ArbBall::sub(*A, *B);
    const BigFloat w = width(*A, *B, bits, prec);
    const bool exact_sides = bits == kAgreeBits;
    if (exact_sides ? !d.contains_zero() : mpfr_greater_p(d.mag_lower().get(), w.get()) != 0) {
      out.outcome = Agreement::Disagree;
      return out;
    }
    if (exact_sides ? mpfr_lessequal_p(d.rad().get(), w.get()) != 0
                    : mpfr_lessequal_p(d.mag_upper().get(), w.get()) != 0) {
      out.outcome = Agreement::Agree;
      return out;
    }
  }
  out.outcome = valued ? Agreement::Undecided : Agreement::NoValue;
  return out;
}

}  // namespace

Comparison compare_at(ExprId a, ExprId b, const ExactPoint& at, const ExprPool& pool) {
  return compare(a, b, at, pool);
}

Comparison compare_to_zero(ExprId a, const ExactPoint& at, const ExprPool& pool) {
  return compare(a, std::nullopt, at, pool);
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
