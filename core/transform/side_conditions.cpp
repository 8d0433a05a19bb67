// The per-thread side-condition slot and the recorders of the transforms.
#include <algorithm>
#include <set>
#include <utility>

#include <mpfr.h>

#include "core/eval/ball_eval.hpp"
#include "core/eval/complex_ball.hpp"
#include "core/logic/sign.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/side_conditions.hpp"
#include "core/simplify/assumptions.hpp"
#include "core/simplify/rules.hpp"
#include "core/transform/transform.hpp"

namespace vantorel::transform {

namespace {

// Holds the facts that a transform call relied on in one list per thread, and decides which facts
// need listing at all. The recorders write to the caller's collector and first ask proved, so a
// fact settled by the hypotheses or the ambient assumptions is dropped before anything is stored.
// A finished list enters the slot through set_side_conditions and must be taken on the same
// thread. The other functions record nothing and answer a rule's questions about signs, real and
// imaginary parts, or conditions that exclude each other.
thread_local std::vector<SideCondition> t_side_conditions;

// An Integer exponent that is even, ≥ 2 and fits a signed 64-bit integer.
bool even_power_exponent(ExprId e, const ExprPool& pool) {
  const auto* k = pool.node(e).get_if<node::Integer>();
  if (!k || !k->value.fits_i64()) return false;
  const std::int64_t v = k->value.to_i64();
  return v >= 2 && v % 2 == 0;
}

}  // namespace

void set_side_conditions(std::vector<SideCondition> conditions) { t_side_conditions = std::move(conditions); }

// The exchange leaves a list that is certainly empty, which a plain move would not promise, so a
// second take returns nothing until the next set.
std::vector<SideCondition> take_side_conditions() { return std::exchange(t_side_conditions, {}); }

bool proved(const SideConditionCollector& collector, const SideCondition& condition, ExprPool& pool) {
  if (logic::prove_sign_condition(collector.hypotheses, condition, pool)) return true;
  // The ambient assumptions of the caller's context: a fact they prove is
  // no condition of the answer, and one whose negation they prove (asked
  // through known_negative) makes the rule refuse.
  using assumptions::SignClass;
  const SignClass s = assumptions::known_sign(condition.expr, pool);
  switch (condition.kind) {
    case SideCondition::Positive: return s == SignClass::Positive;
    case SideCondition::NonZero: return s == SignClass::Positive || s == SignClass::Negative;
    case SideCondition::InDomain:
      if (condition.domain == Domain::NonNegative) return s == SignClass::Positive || s == SignClass::Zero;
      if (condition.domain == Domain::Positive) return s == SignClass::Positive;
      return false;
  }
  return false;
}

void require_nonzero(SideConditionCollector& collector, ExprId e, ExprPool& pool) {
  if (proved(collector, SideCondition::non_zero(e), pool)) return;
  const logic::Prover prover(&collector.hypotheses);
  poly::require_nonzero_factors(collector.conditions, prover, e, pool);
}

void require(SideConditionCollector& collector, const SideCondition& condition, ExprPool& pool) {
  if (proved(collector, condition, pool)) return;
  const logic::Prover prover(&collector.hypotheses);
  // Positive conditions come back through record_positive, so an even power is reduced to its base
  // on this path too.
  poly::require_side_condition(collector.conditions, prover, condition, pool,
                               [&](ExprId a) { record_positive(collector, a, pool); });
}

void record_positive(SideConditionCollector& collector, ExprId a, ExprPool& pool) {
  if (const auto* p = pool.node(a).get_if<node::Pow>()) {
    // For a real b, b^4 > 0 says exactly that b ≠ 0. A base not known to be real keeps the
    // positive form, since i² = −1 shows that b ≠ 0 would not be enough.
    if (even_power_exponent(p->exp, pool) && logic::is_real_expr(p->base, pool)) {
      require_nonzero(collector, p->base, pool);
      return;
    }
  }
  const SideCondition c = SideCondition::positive(a);
  if (!proved(collector, c, pool)) poly::append_condition(collector.conditions, c);
}

bool known_negative(const SideConditionCollector& collector, ExprId a, ExprPool& pool) {
  // For a = −3 the product simplifies to 3, which can be proved positive. A false answer means
  // that no proof was found, not that a ≥ 0.
  const ExprId m = rules::simplify(pool.mul({pool.integer(-1), a}), pool).value;
  return proved(collector, SideCondition::positive(m), pool);
}

std::optional<int> non_real_real_part_sign(ExprId a, const ExprPool& pool) {
  std::set<ExprId> symbols;
  poly::collect_free_symbols(a, pool, symbols);
  for (ExprId s : symbols)
    if (!pool.is_pi(s) && !pool.is_imaginary_unit(s)) return std::nullopt;
  const BallEnv env(128);
  const auto z = ball::eval_complex_ball(env, a, pool);
  // An imaginary ball that contains zero leaves room for a real number, so no verdict is given.
  if (!z || z->im.contains_zero()) return std::nullopt;
  const BigFloat lo = z->re.lower(), hi = z->re.upper();
  if (!lo.is_nan() && mpfr_sgn(lo.get()) > 0) return 1;
  // mpfr_sgn returns 0 for NaN, so without the is_nan test an undefined upper bound would pass as
  // ≤ 0. A real part enclosed by [0, 0] fails the test above and gives −1 here.
  if (!hi.is_nan() && mpfr_sgn(hi.get()) <= 0) return -1;
  return 0;
}

std::optional<std::string> clash_text(const std::vector<SideCondition>& conditions, ExprPool& pool) {
  const auto clash = poly::clashing_conditions(conditions, pool);
  if (!clash) return std::nullopt;
  return poly::clash_text(*clash, pool);
}

std::optional<std::pair<ExprId, ExprId>> real_imaginary_parts(ExprId a, ExprPool& pool) {
  const ExprId s = rules::simplify(a, pool).value;
  auto has_i = [&](ExprId e) {
    std::set<ExprId> symbols;
    poly::collect_free_symbols(e, pool, symbols);
    return std::any_of(symbols.begin(), symbols.end(), [&](ExprId y) { return pool.is_imaginary_unit(y); });
  };
  if (!has_i(s)) return std::nullopt;
  IdList re, im;
  const IdList terms = pool.node(s).is<node::Add>() ? IdList(pool.arith_children(s)) : IdList{s};
  for (ExprId t : terms) {
    const IdList factors = pool.node(t).is<node::Mul>() ? IdList(pool.arith_children(t)) : IdList{t};
    IdList rest;
    int units = 0;
    for (ExprId f : factors) {
      // The unit counts only as a factor of its own. One buried in a function or power, as in
      // exp(i·x), ends the split.
      if (pool.is_imaginary_unit(f)) ++units;
      else if (has_i(f) || !logic::is_real_expr(f, pool)) return std::nullopt;
      else rest.push_back(f);
    }
    if (units > 1) return std::nullopt;
    // A term that is i alone has no other factor, so its coefficient is 1. With x real, 3 + 2·i·x
    // gives re = [3] and im = [2·x].
    const ExprId r = rest.empty() ? pool.integer(1) : rest.size() == 1 ? rest[0] : pool.mul(std::move(rest));
    (units == 1 ? im : re).push_back(r);
  }
  auto sum = [&](IdList& v) {
    if (v.empty()) return pool.integer(0);
    return rules::simplify(v.size() == 1 ? v[0] : pool.add(std::move(v)), pool).value;
  };
  const ExprId r = sum(re);
  return std::pair{r, sum(im)};
}

}  // namespace vantorel::transform
