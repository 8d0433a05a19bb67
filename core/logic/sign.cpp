// The sign-condition prover. Every walk here keeps its own stack of pending
// ids, so a deep expression costs heap, never call stack.
#include "core/logic/sign.hpp"

#include <algorithm>

#include "core/logic/logic.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::logic {

std::optional<BigRat> rational_value(ExprId e, const ExprPool& pool) { return pool.as_rational(e); }

namespace {

// True when `ok` holds for every node the walk reaches: `step` answers a
// node false (stop), true (accept it) or pushes the children to check.
template <class Step>
bool all_of_walk(ExprId root, Step&& step) {
  IdList stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    // A step that pushed children and returned true has merely postponed its verdict: one later
    // false among those children still fails the whole walk.
    if (!step(id, stack)) return false;
  }
  return true;
}

// Facts match by expression id, not by mathematical equality. A Positive fact also serves a
// non-zero query, while a NonZero fact is passed over when `positive_only` is set.
bool has_fact(const std::vector<SideCondition>& facts, ExprId e, bool positive_only) {
  return std::any_of(facts.begin(), facts.end(), [&](const SideCondition& f) {
    if (f.expr != e) return false;
    if (f.kind == SideCondition::Positive) return true;
    return !positive_only && f.kind == SideCondition::NonZero;
  });
}

// The context's facts followed by those of the expression's Positive and
// NonZero symbols, without repeats.
std::vector<SideCondition> working_facts(const assumptions::AssumptionContext* context, ExprId e,
                                         const ExprPool& pool) {
  std::vector<SideCondition> facts;
  if (context) facts = context->facts;
  auto add = [&](const SideCondition& f) {
    if (std::find(facts.begin(), facts.end(), f) == facts.end()) facts.push_back(f);
  };
  for (const DomainFact& f : collect_domain_facts(pool, e))
    add(f.kind == DomainFact::Positive ? SideCondition::positive(f.expr) : SideCondition::non_zero(f.expr));
  return facts;
}

// Unsatisfiable(And(p1, ..., pk, negated)) when the context has predicates.
bool refuted(const assumptions::AssumptionContext* context, ExprId negated, ExprPool& pool) {
  // Without predicates the question would rest on the negated condition alone, so no solver run is
  // started.
  if (!context || context->predicates.empty()) return false;
  IdList conj = context->predicates;
  conj.push_back(negated);
  // Undecided counts as not proved. Given the predicate x > 2 and the wish to show x > 0, the
  // conjunction of x > 2 and x <= 0 has no solution, so the wish is proved.
  return satisfiable(pool.pred_and(std::move(conj)), pool).outcome == SatOutcome::Unsatisfiable;
}

bool nonzero_rational(ExprId e, const ExprPool& pool) {
  auto q = rational_value(e, pool);
  return q && q->sign() != 0;
}

}  // namespace

bool is_structurally_positive(ExprId e, const ExprPool& pool) {
  return all_of_walk(e, [&](ExprId id, IdList& stack) {
    const ExprData& n = pool.node(id);
    // A zero or negative number ends the walk with false, so a product such as (-2)·(-3)·pi is not
    // recognised although its value is positive.
    if (auto q = rational_value(id, pool)) return q->sign() > 0;
    if (const auto* f = n.get_if<node::Float>()) return f->value.to_double() > 0.0;
    if (n.get_if<node::Symbol>()) return pool.is_pi(id);
    if (const auto* m = n.get_if<node::Mul>()) {
      if (m->factors.empty()) return false;
      stack.insert(stack.end(), m->factors.begin(), m->factors.end());
      return true;
    }
    if (const auto* p = n.get_if<node::Pow>()) {
      // The exponent is not pushed, because a positive base stays positive under a negative or
      // fractional exponent. The base must itself be shown positive, so x^2 with an ordinary
      // symbol x fails here.
      if (!rational_value(p->exp, pool)) return false;
      stack.push_back(p->base);
      return true;
    }
    return false;
  });
}

bool is_real_expr(ExprId e, const ExprPool& pool) {
  return all_of_walk(e, [&](ExprId id, IdList& stack) {
    const ExprData& n = pool.node(id);
    if (n.get_if<node::Integer>() || n.get_if<node::Rational>() || n.get_if<node::Float>()) return true;
    if (const auto* s = n.get_if<node::Symbol>()) return s->domain != Domain::Complex;
    if (const auto* a = n.get_if<node::Add>()) {
      stack.insert(stack.end(), a->terms.begin(), a->terms.end());
      return true;
    }
    if (const auto* m = n.get_if<node::Mul>()) {
      stack.insert(stack.end(), m->factors.begin(), m->factors.end());
      return true;
    }
    if (const auto* p = n.get_if<node::Pow>()) {
      // A fractional power of a real base can leave the reals, as (-1)^(1/2) does, so other
      // exponents are refused even when the base happens to be positive.
      if (!pool.node(p->exp).get_if<node::Integer>()) return false;
      stack.push_back(p->base);
      return true;
    }
    return false;
  });
}

bool sign_from_facts(const std::vector<SideCondition>& facts, ExprId e, bool want_positive,
                     ExprPool& pool) {
  // Positivity is looked up for e itself and is not derived from its factors.
  if (want_positive) return has_fact(facts, e, true);
  // Non-zero: every pending id must be shown non-zero.
  return all_of_walk(e, [&](ExprId id, IdList& stack) {
    if (has_fact(facts, id, false)) return true;
    // Facts are found by id, so the negation is simplified first to give it a chance of matching
    // the form in which a fact was stored. A Positive fact about -e counts too, since it rules out
    // e = 0.
    const ExprId negated = rules::simplify(pool.mul({pool.integer(-1), id}), pool).value;
    if (has_fact(facts, negated, false)) return true;
    const ExprData& n = pool.node(id);
    if (const auto* p = n.get_if<node::Pow>()) {
      if (!pool.node(p->exp).get_if<node::Integer>()) return false;
      // Non-zero constants are finished here. A zero base is pushed instead and normally fails on
      // its own turn, as it has no factors to split.
      if (!nonzero_rational(p->base, pool)) stack.push_back(p->base);
      return true;
    }
    if (const auto* m = n.get_if<node::Mul>()) {
      for (ExprId f : m->factors)
        if (!nonzero_rational(f, pool)) stack.push_back(f);
      return true;
    }
    return false;
  });
}

bool prove_sign_condition(const assumptions::AssumptionContext* context,
                          const SideCondition& condition, ExprPool& pool) {
  const ExprId e = condition.expr;
  const std::optional<BigRat> q = rational_value(e, pool);
  if (condition.kind == SideCondition::InDomain) {
    if (condition.domain != Domain::NonNegative) return false;
    if (q) return q->sign() >= 0;
    if (const auto* s = pool.node(e).get_if<node::Symbol>())
      if (s->domain == Domain::Positive || s->domain == Domain::NonNegative) return true;
    // Only a Positive fact will do: knowing that e is non-zero leaves negative values open.
    if (has_fact(working_facts(context, e, pool), e, true)) return true;
    return refuted(context, pool.lt(e, pool.integer(0)), pool);
  }
  const bool positive = condition.kind == SideCondition::Positive;
  // An exact constant settles the condition both ways, so the later and costlier stages are
  // skipped.
  if (q) return positive ? q->sign() > 0 : q->sign() != 0;
  // This serves both remaining kinds, since a positive value is also non-zero.
  if (is_structurally_positive(e, pool)) return true;
  if (sign_from_facts(working_facts(context, e, pool), e, positive, pool)) return true;
  const ExprId zero = pool.integer(0);
  // The negation must match the kind: e <= 0 refutes positivity and e = 0 refutes being non-zero.
  return refuted(context, positive ? pool.le(e, zero) : pool.pred_eq(e, zero), pool);
}

bool prove_sign_condition(const std::optional<IdList>& hypotheses, const SideCondition& condition,
                          ExprPool& pool) {
  if (!hypotheses) return prove_sign_condition(nullptr, condition, pool);
  // The context is given predicates and no facts of its own. The domains of the symbols still
  // count, because working_facts adds them from the expression.
  assumptions::AssumptionContext context;
  context.predicates = *hypotheses;
  return prove_sign_condition(&context, condition, pool);
}

bool Prover::proves(const SideCondition& condition, ExprPool& pool) const {
  // A null pointer is handled here, and a pointer to an empty optional by the overload below; both
  // end in a proof without a context.
  if (!hypotheses_) return prove_sign_condition(nullptr, condition, pool);
  return prove_sign_condition(*hypotheses_, condition, pool);
}

}  // namespace vantorel::logic
