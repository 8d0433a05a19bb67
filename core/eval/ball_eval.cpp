// Ball evaluation of expressions and three-valued decision of conditions.
#include "core/eval/ball_eval.hpp"

#include <vector>

#include "core/ball/float_ops.hpp"
#include "core/budget/budget.hpp"
#include "core/eval/complex_ball.hpp"
#include "core/kernel/eval_const.hpp"
#include "core/kernel/pool.hpp"
#include "core/primitive/registry.hpp"

namespace vantorel {

void BallEnv::bind(ExprId symbol, ArbBall ball) {
  bindings.insert_or_assign(symbol, std::move(ball));
}

std::optional<ArbBall> BallEnv::eval(ExprId id, const ExprPool& pool) const {
  return ball::eval_node(*this, id, pool);
}

namespace ball {

ArbBall integer_ball(const BigInt& n, std::uint32_t prec) {
  BigFloat m(checked_prec(prec));
  if (mpfr_set_z(m.get(), n.get(), MPFR_RNDN) == 0) {
    return ArbBall::from_parts(std::move(m), zero_float(prec), prec);
  }
  // The rounded midpoint is an integer too: the gap is an exact integer.
  BigInt gap;
  mpfr_get_z(gap.get(), m.get(), MPFR_RNDN);
  mpz_sub(gap.get(), n.get(), gap.get());
  mpz_abs(gap.get(), gap.get());
  BigFloat r(prec);
  mpfr_set_z(r.get(), gap.get(), MPFR_RNDU);
  return ArbBall::from_parts(std::move(m), std::move(r), prec);
}

ArbBall float_ball(const BigFloat& f, std::uint32_t prec) {
  BigFloat m(checked_prec(prec));
  if (mpfr_set(m.get(), f.get(), MPFR_RNDN) == 0 || !is_finite(m)) {
    return ArbBall::from_parts(std::move(m), zero_float(prec), prec);
  }
  // f - m is exact with one bit more than the finer of the two.
  const std::uint32_t pf = prec_of(f);
  BigFloat d(guarded(pf > prec ? pf : prec, 2));
  mpfr_sub(d.get(), f.get(), m.get(), MPFR_RNDN);
  BigFloat r(prec);
  mpfr_abs(r.get(), d.get(), MPFR_RNDU);
  return ArbBall::from_parts(std::move(m), std::move(r), prec);
}

namespace {

std::optional<ArbBall> eval_sum(const BallEnv& env, const IdList& terms, const ExprPool& pool,
                                bool product) {
  ArbBall acc = ArbBall::exact_si(product ? 1 : 0, env.prec);
  for (ExprId t : terms) {
    std::optional<ArbBall> b = eval_node(env, t, pool);
    if (!b) return std::nullopt;
    acc = product ? ArbBall::mul(std::move(acc), std::move(*b))
                  : ArbBall::add(std::move(acc), std::move(*b));
  }
  return acc;
}

std::optional<ArbBall> eval_pow(const BallEnv& env, const node::Pow& p, const ExprPool& pool) {
  std::optional<ArbBall> base = eval_node(env, p.base, pool);
  if (!base) return std::nullopt;
  std::optional<ArbBall> exponent = eval_node(env, p.exp, pool);
  if (!exponent) return std::nullopt;
  if (const auto* n = pool.node(p.exp).get_if<node::Integer>()) {
    if (!n->value.fits_i64()) return std::nullopt;
    return ArbBall::powi(*base, n->value.to_i64());
  }
  // Where the base may be negative (or zero under a negative exponent) and
  // the exponent is not one exact integer, the principal power need not be
  // real: no real ball holds it, so there is no value, as for log.
  const int base_sign = mpfr_sgn(base->lower().get());
  const BigFloat el = exponent->lower();
  const bool exact_integer = exponent->is_exact() && mpfr_integer_p(el.get());
  if (!exact_integer && (base_sign < 0 || (base_sign == 0 && mpfr_sgn(el.get()) < 0))) return std::nullopt;
  return ArbBall::pow(*base, *exponent);
}

std::optional<ArbBall> eval_func(const BallEnv& env, const node::Func& f, const ExprPool& pool) {
  if (f.args.empty()) return std::nullopt;
  std::vector<ArbBall> balls;
  balls.reserve(f.args.size());
  for (ExprId a : f.args) {
    std::optional<ArbBall> b = eval_node(env, a, pool);
    if (!b) return std::nullopt;
    balls.push_back(std::move(*b));
  }
  return PrimitiveRegistry::lookup().numeric_ball(f, balls);
}

std::optional<ArbBall> eval_piecewise(const BallEnv& env, const node::Piecewise& pw,
                                      const ExprPool& pool) {
  for (const auto& [cond, value] : pw.branches) {
    switch (eval_predicate(env, cond, pool)) {
      case kFalse: continue;
      case kTrue: return eval_node(env, value, pool);
      case kUndecided: return std::nullopt;
    }
  }
  return eval_node(env, pw.default_value, pool);
}

bool both_exact_equal(const ArbBall& a, const ArbBall& b) {
  return a.is_exact() && b.is_exact() && mpfr_equal_p(a.mid().get(), b.mid().get());
}

Truth relation(const BallEnv& env, const node::Predicate& p, const ExprPool& pool) {
  if (p.args.size() != 2) return kUndecided;
  const std::optional<ArbBall> a = eval_node(env, p.args[0], pool);
  if (!a) return kUndecided;
  const std::optional<ArbBall> c = eval_node(env, p.args[1], pool);
  if (!c) return kUndecided;
  const BigFloat al = a->lower(), au = a->upper();
  const BigFloat cl = c->lower(), cu = c->upper();
  auto lt = [](const BigFloat& x, const BigFloat& y) { return mpfr_less_p(x.get(), y.get()) != 0; };
  auto le = [](const BigFloat& x, const BigFloat& y) {
    return mpfr_lessequal_p(x.get(), y.get()) != 0;
  };
  const bool apart = lt(au, cl) || lt(cu, al);
  switch (p.kind) {
    case PredicateKind::Lt:
      return lt(au, cl) ? kTrue : le(cu, al) ? kFalse : kUndecided;
    case PredicateKind::Le:
      return le(au, cl) ? kTrue : lt(cu, al) ? kFalse : kUndecided;
    case PredicateKind::Gt:
      return lt(cu, al) ? kTrue : le(au, cl) ? kFalse : kUndecided;
    case PredicateKind::Ge:
      return le(cu, al) ? kTrue : lt(au, cl) ? kFalse : kUndecided;
    case PredicateKind::Eq:
      return both_exact_equal(*a, *c) ? kTrue : apart ? kFalse : kUndecided;
    case PredicateKind::Ne:
      return apart ? kTrue : both_exact_equal(*a, *c) ? kFalse : kUndecided;
    default:
      return kUndecided;
  }
}

}  // namespace

Truth eval_predicate(const BallEnv& env, ExprId id, const ExprPool& pool) {
  const auto* p = pool.node(id).get_if<node::Predicate>();
  if (!p) return kUndecided;
  if (is_relation(p->kind)) return relation(env, *p, pool);
  return eval_const::decide_connective(p->kind, p->args, [&](ExprId c) { return eval_predicate(env, c, pool); });
}

bool stop_parked() {
  if (budget::is_cancelled()) {
    budget::store_trip(BudgetExceeded(budget::stop::Cancelled{}));
    return true;
  }
  const std::optional<budget::BudgetFrame> frame = budget::top_frame();
  if (!frame || !frame->wall) return false;
  const auto elapsed = std::chrono::duration_cast<budget::Duration>(budget::Clock::now() - frame->started);
  if (elapsed < *frame->wall) return false;
  budget::store_trip(BudgetExceeded(budget::stop::WallClock{*frame->wall, elapsed}));
  return true;
}

namespace {

std::optional<ArbBall> eval_fresh(const BallEnv& env, ExprId id, const ExprPool& pool);

// One node at a high precision can take milliseconds, so the walk looks at
// the cancellation flag and the wall clock (every node above 1024 bits, every
// 256th below) and parks the stop for its caller, which sees the same stop
// at its own next check. No step is charged: the step counts of the engines
// that evaluate balls stay what they were.
bool deadline_passed(std::uint32_t prec) {
  thread_local std::uint32_t t_nodes = 0;
  if (prec <= 1024 && (++t_nodes & 255u) != 0) return false;
  return stop_parked();
}

// The balls of one outermost evaluation, by node: a DAG whose sub-terms are
// shared is evaluated once per distinct node, not once per occurrence (the
// ball of a node depends only on the node and the environment, so the result
// is the same). Nested evaluations under another environment bypass it.
struct BallMemo {
  const BallEnv* env;
  std::uint32_t prec;
  std::unordered_map<ExprId, std::optional<ArbBall>> balls;
};
thread_local BallMemo* t_memo = nullptr;

}  // namespace

std::optional<ArbBall> eval_node(const BallEnv& env, ExprId id, const ExprPool& pool) {
  if (t_memo == nullptr) {
    BallMemo memo{&env, env.prec, {}};
    t_memo = &memo;
    struct Reset {
      ~Reset() { t_memo = nullptr; }
    } reset;
    return eval_fresh(env, id, pool);
  }
  if (t_memo->env != &env || t_memo->prec != env.prec) return eval_fresh(env, id, pool);
  if (auto it = t_memo->balls.find(id); it != t_memo->balls.end()) return it->second;
  std::optional<ArbBall> out = eval_fresh(env, id, pool);
  t_memo->balls.emplace(id, out);
  return out;
}

namespace {

std::optional<ArbBall> eval_fresh(const BallEnv& env, ExprId id, const ExprPool& pool) {
  if (deadline_passed(env.prec)) return std::nullopt;
  const std::uint32_t p = checked_prec(env.prec);
  const ExprData& data = pool.node(id);
  switch (data.kind()) {
    case ExprKind::Symbol: {
      if (auto it = env.bindings.find(id); it != env.bindings.end()) return it->second;
      if (pool.is_pi(id)) return ArbBall::pi(p);
      return std::nullopt;
    }
    case ExprKind::Integer:
      return integer_ball(data.as<node::Integer>().value, p);
    case ExprKind::Rational:
      return ArbBall::from_rational(data.as<node::Rational>().value, p);
    case ExprKind::Float:
      return float_ball(data.as<node::Float>().value, p);
    case ExprKind::Add:
      return eval_sum(env, data.as<node::Add>().terms, pool, false);
    case ExprKind::Mul:
      return eval_sum(env, data.as<node::Mul>().factors, pool, true);
    case ExprKind::Pow:
      return eval_pow(env, data.as<node::Pow>(), pool);
    case ExprKind::Func:
      return eval_func(env, data.as<node::Func>(), pool);
    case ExprKind::Piecewise:
      return eval_piecewise(env, data.as<node::Piecewise>(), pool);
    case ExprKind::Predicate:
      switch (eval_predicate(env, id, pool)) {
        case kTrue: return ArbBall::exact_si(1, p);
        case kFalse: return ArbBall::exact_si(0, p);
        case kUndecided: return std::nullopt;
      }
      return std::nullopt;
    case ExprKind::RootSum:
      return root_sum_ball(env, data.as<node::RootSum>(), pool);
    case ExprKind::Forall:
    case ExprKind::Exists:
    case ExprKind::BigO:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

}  // namespace ball
}  // namespace vantorel
