// The probability error texts, the side-condition channel and the point
// evaluation every numeric decision of the module goes through.
#include "core/prob/mod.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "core/eval/ball_eval.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/assumptions.hpp"
#include "core/simplify/helpers.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {

// Picks the text by the alternative the error holds. The final else takes the one alternative not
// named above it, the withheld closed form, and splits it further by the kind of its reason.
std::string ProbError::message() const {
  using namespace prob_error;
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ParameterViolation>)
          return fmt::format("prob: parameter `{}` violates the constraint {}", e.name, e.constraint);
        else if constexpr (std::is_same_v<T, Unsupported>)
          return fmt::format("prob: unsupported: {}", e.text);
        else if constexpr (std::is_same_v<T, ReductionIntegral>)
          return fmt::format("prob: the reduction integral did not close: {}", e.text);
        else if constexpr (std::is_same_v<T, NoClosedForm>)
          return fmt::format("prob: no closed form for {} — it requires {}, which is not a registered primitive",
                             e.what, e.needs);
        else if constexpr (std::is_same_v<T, DoesNotExist>)
          return fmt::format("prob: the quantity does not exist: {}", e.text);
        else {
          constexpr std::string_view head = "prob: a closed form was computed and withheld — ";
          switch (e.reason.kind) {
            case WithheldReason::Disagrees:
              return fmt::format("{}it disagrees with quadrature of its own defining integral ({})", head,
                                 e.reason.text);
            case WithheldReason::NotEvaluable:
              return fmt::format("{}it could not be evaluated to a number at any admissible parameter point", head);
            case WithheldReason::NotConverged:
              return fmt::format("{}the verifying quadrature did not converge, so the check could not have failed",
                                 head);
            case WithheldReason::Undecided:
              return fmt::format("{}the check was undecided, which says nothing against the form: {}", head,
                                 e.reason.text);
            // This case leaves the switch for the return below it, which also gives the function a
            // result for any value the switch does not list.
            case WithheldReason::NoAdmissiblePoint:
              break;
          }
          return fmt::format("{}no admissible parameter point could be constructed to check it at", head);
        }
      },
      v_);
}

// The position of the alternative inside the variant is the row looked up in the error table, here
// and in `remediation`. Reordering the alternatives or inserting one in the middle would attach
// existing errors to other codes unless the table is changed along with them.
std::string_view ProbError::code() const { return errors::entry(kFamily, v_.index()).code; }
std::string_view ProbError::remediation() const { return errors::entry(kFamily, v_.index()).remediation; }

namespace verify {

// Encloses π. Rounding to nearest at `prec` bits is off by at most 2^(1−prec), because π lies
// between 2 and 4, and the radius 2^(4−prec) is eight times that. It is rounded up so that the
// ball cannot shrink below its bound.
ArbBall pi_ball(std::uint32_t prec) {
  BigFloat mid(prec), rad(prec);
  mpfr_const_pi(mid.get(), MPFR_RNDN);
  mpfr_set_ui_2exp(rad.get(), 1, 4 - static_cast<long>(prec), MPFR_RNDU);
  return ArbBall::from_parts(std::move(mid), std::move(rad), prec);
}

// The zero radius states that x is taken as the exact point, not as a rounded value with an error
// of its own.
ArbBall from_float_exact(const BigFloat& x) {
  BigFloat rad(VERIFY_PREC);
  mpfr_set_zero(rad.get(), 1);
  return ArbBall::from_parts(x, std::move(rad), VERIFY_PREC);
}

// Evaluates the expression with π and the point's symbols bound. The coordinates are exact by
// definition, hence radius zero, so the width of the result comes from π and the arithmetic alone.
std::optional<ArbBall> eval_ball(ExprId expr, const AdmissiblePoint& point, ExprPool& pool, std::uint32_t prec) {
  BallEnv env(prec);
  env.bind(pool.pi(), pi_ball(prec));
  for (const auto& [sym, value] : point) {
    BigFloat rad(prec);
    mpfr_set_zero(rad.get(), 1);
    env.bind(sym, ArbBall::from_parts(value, std::move(rad), prec));
  }
  auto b = ball::eval_node(env, expr, pool);
  // An evaluation that fails and one that ends in a NaN or an infinity look the same to the
  // caller: there is no value, and nothing may be concluded from it.
  if (!b || !mpfr_number_p(b->mid().get()) || !mpfr_number_p(b->rad().get())) return std::nullopt;
  return b;
}

}  // namespace verify

namespace prob {
namespace {

// Evaluates in rational arithmetic where that is possible: integers, rationals, symbols bound by
// the point, sums, products and integer powers. One part outside this set makes the whole result
// empty, which means "not known exactly" and not zero. The depth limit bounds the recursion on
// deeply nested expressions.
std::optional<BigRat> exact_value(ExprId e, const AdmissiblePoint& point, const ExprPool& pool, int depth) {
  if (depth > 64) return std::nullopt;
  const ExprData& n = pool.node(e);
  if (const auto* i = n.get_if<node::Integer>()) return BigRat(i->value, BigInt(1));
  if (n.is<node::Symbol>()) {
    // Searched from the back, so the last binding counts if a symbol occurs twice in the point.
    for (auto it = point.rbegin(); it != point.rend(); ++it)
      if (it->first == e) {
        if (!mpfr_number_p(it->second.get())) return std::nullopt;
        BigRat q;
        // Every finite binary float is a rational number, so nothing is lost here: 0.75 becomes
        // 3/4. NaN and infinity have no such form and were turned away just above.
        mpfr_get_q(q.get(), it->second.get());
        return q;
      }
    return std::nullopt;
  }
  if (const auto* q = n.get_if<node::Rational>()) return q->value;
  const IdList* kids = nullptr;
  bool product = false;
  if (const auto* a = n.get_if<node::Add>()) kids = &a->terms;
  else if (const auto* m = n.get_if<node::Mul>()) kids = &m->factors, product = true;
  if (kids) {
    BigRat acc = product ? BigRat(BigInt(1), BigInt(1)) : BigRat();
    for (ExprId c : *kids) {
      auto v = exact_value(c, point, pool, depth + 1);
      if (!v) return std::nullopt;
      acc = product ? acc * *v : acc + *v;
    }
    return acc;
  }
  const auto* p = n.get_if<node::Pow>();
  if (!p) return std::nullopt;
  const auto* k = pool.node(p->exp).get_if<node::Integer>();
  if (!k || !k->value.fits_i64() || std::abs(k->value.to_i64()) > 64) return std::nullopt;
  auto b = exact_value(p->base, point, pool, depth + 1);
  if (!b) return std::nullopt;
  std::int64_t ex = k->value.to_i64();
  // Zero to a negative power has no value, and the reciprocal taken below would divide by zero.
  if (ex < 0 && b->sign() == 0) return std::nullopt;
  BigRat r(BigInt(1), BigInt(1));
  // The power is built from the absolute exponent and inverted at the end: (2/3)^(−2) goes through
  // 4/9 to 9/4.
  for (std::int64_t i = 0; i < std::abs(ex); ++i) r = r * *b;
  if (ex < 0) r = BigRat(BigInt(1), BigInt(1)) / r;
  return r;
}

}  // namespace

std::optional<BigRat> exact_value(ExprId expr, const AdmissiblePoint& point, const ExprPool& pool) {
  return exact_value(expr, point, pool, 0);
}

// Tries exact arithmetic first, because a ball seldom proves equality. 1/3 + 2/3 − 1 is exactly 0
// as a rational, while rounded thirds leave a small ball around 0 that decides nothing. No symbols
// are bound, so an expression with free parameters normally ends as Undecided.
BallSign decide_sign(ExprId expr, ExprPool& pool) {
  if (auto q = exact_value(expr, {}, pool)) {
    int s = q->sign();
    return s > 0 ? BallSign::Positive : s < 0 ? BallSign::Negative : BallSign::Zero;
  }
  auto b = verify::eval_ball(expr, {}, pool);
  if (!b) return BallSign::Undecided;
  // Zero is claimed only if the ball is the single point 0. A ball that merely contains 0 falls
  // through to Undecided.
  if (mpfr_zero_p(b->mid().get()) && mpfr_zero_p(b->rad().get())) return BallSign::Zero;
  BigFloat lo = b->lower();
  // A positive lower end proves the sign for the entire ball, and a negative upper end does the
  // same below. A NaN bound proves neither.
  if (!lo.is_nan() && mpfr_sgn(lo.get()) > 0) return BallSign::Positive;
  BigFloat hi = b->upper();
  if (!hi.is_nan() && mpfr_sgn(hi.get()) < 0) return BallSign::Negative;
  return BallSign::Undecided;
}

// Goes from the cheapest evidence to the weakest claim: the sign of the simplified expression,
// then the assumptions in force, then one-sided bounds. Callers who want a law's constraints to
// count must open an assumption scope first, as `mgf_strip` does.
Placement place(ExprId difference, ExprPool& pool) {
  ExprId d = rules::simplify(difference, pool).value;
  Placement p{decide_sign(d, pool)};
  if (p.sign != BallSign::Undecided) return p;
  switch (assumptions::known_sign(d, pool)) {
    case assumptions::SignClass::Negative: p.sign = BallSign::Negative; return p;
    case assumptions::SignClass::Zero: p.sign = BallSign::Zero; return p;
    case assumptions::SignClass::Positive: p.sign = BallSign::Positive; return p;
    case assumptions::SignClass::Unknown: break;
  }
  constexpr unsigned kDepth = 16;
  // The sign stays Undecided from here on, and only the bounds are filled in. For d = −u² no
  // strict sign holds, since u may be 0, but showing that −d = u² is non-negative is enough to set
  // `at_most_zero`.
  p.at_least_zero = rules::known_nonneg(d, pool, kDepth);
  p.at_most_zero = rules::known_nonneg(rules::simplify(pool.mul({pool.integer(-1), d}), pool).value, pool, kDepth);
  return p;
}

// Differences are written as a + (−1)·b and quotients below as a·b^(−1), so they consist of the
// sum, product and power nodes that `exact_value` can walk.
ExprId sub(ExprId a, ExprId b, ExprPool& pool) {
  return pool.add({a, pool.mul({pool.integer(-1), b})});
}

// b is not tested for zero. Where it may vanish the caller has to record that, as the uniform case
// of `generating` does with t ≠ 0.
ExprId div(ExprId a, ExprId b, ExprPool& pool) { return pool.mul({a, pool.pow(b, pool.integer(-1))}); }

namespace {
// Every thread has its own list, so computations running in parallel do not see each other's
// conditions.
thread_local std::vector<SideCondition> t_conditions;
}

void set_side_conditions(std::vector<SideCondition> list) { t_conditions = std::move(list); }

// Reading also empties the list. A second call without a new `set_side_conditions` in between
// returns nothing, so a caller who needs the conditions twice must keep the returned vector.
std::vector<SideCondition> side_conditions() { return std::exchange(t_conditions, {}); }

// Collects the conditions of all steps in order of first appearance. Expressions are compared by
// id, so only equal ids count as the same condition.
std::vector<SideCondition> dedup_conditions(const std::vector<RewriteStep>& steps) {
  std::vector<SideCondition> out;
  for (const auto& step : steps)
    for (const auto& c : step.side_conditions) {
      bool seen = false;
      // The domain takes part in the comparison only for InDomain conditions; for the other kinds
      // it does not tell two conditions apart.
      for (const auto& o : out)
        seen = seen || (o.kind == c.kind && o.expr == c.expr && (c.kind != SideCondition::InDomain || o.domain == c.domain));
      if (!seen) out.push_back(c);
    }
  // Needs a second pass over the finished list, because the stronger condition may come later. For
  // x ≥ 0 followed by x > 0 the first is dropped and only x > 0 remains.
  std::vector<SideCondition> kept;
  for (const auto& c : out) {
    bool implied = false;
    if (c.kind == SideCondition::InDomain && c.domain == Domain::NonNegative)
      for (const auto& o : out) implied = implied || (o.kind == SideCondition::Positive && o.expr == c.expr);
    if (!implied) kept.push_back(c);
  }
  return kept;
}

}  // namespace prob
}  // namespace vantorel
