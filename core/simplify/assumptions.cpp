// The ambient assumption stack, sign queries, and explicit assumption
// contexts.
#include "core/simplify/assumptions.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <unordered_map>

#include "core/simplify/ambient_facts.hpp"
#include "core/simplify/helpers.hpp"

namespace vantorel::assumptions {

namespace {

// One stack per thread, shared by all pools. An ExprId has meaning only within its own pool, so
// the functions that read predicates skip frames whose pool address differs.
thread_local std::vector<AssumptionFrame> t_frames;

// An Integer or Rational equal to 0 (a Float zero does not count).
bool is_zero_number(ExprId id, const ExprPool& pool) {
  const ExprData& n = pool.node(id);
  if (const auto* i = n.get_if<node::Integer>()) return i->value.is_zero();
  if (const auto* q = n.get_if<node::Rational>()) return q->value.sign() == 0;
  return false;
}

bool is_number(ExprId id, const ExprPool& pool) {
  const ExprKind k = pool.kind(id);
  return k == ExprKind::Integer || k == ExprKind::Rational || k == ExprKind::Float;
}

SignClass sign_of(int s) {
  return s < 0 ? SignClass::Negative : s == 0 ? SignClass::Zero : SignClass::Positive;
}

SignClass flip(SignClass s) {
  if (s == SignClass::Negative) return SignClass::Positive;
  if (s == SignClass::Positive) return SignClass::Negative;
  return s;
}

// Calls f on every non-And predicate reachable from `id` through And
// arguments, in order (pre-order, iterative: nesting depth is unbounded),
// until f returns true.
template <class F>
void for_each_conjunct(ExprId id, const ExprPool& pool, F&& f) {
  IdList stack{id};
  while (!stack.empty()) {
    const ExprId cur = stack.back();
    stack.pop_back();
    const auto* p = pool.node(cur).get_if<node::Predicate>();
    if (p && p->kind == PredicateKind::And) {
      // Pushed in reverse so that the first argument is popped first: And(a, And(b, c), d) visits
      // a, b, c, d.
      stack.insert(stack.end(), p->args.rbegin(), p->args.rend());
      continue;
    }
    // `p` is null when the conjunct is not a predicate node, so every callback tests it before
    // use.
    if (f(cur, p)) return;
  }
}

}  // namespace

// ---- ambient stack --------------------------------------------------------------------

void push_assumptions(IdList predicates, const ExprPool& pool) {
  t_frames.push_back(AssumptionFrame{std::move(predicates), &pool});
}

// Drops the newest frame whatever its pool; on an empty stack it does nothing.
void pop_assumptions() {
  if (!t_frames.empty()) t_frames.pop_back();
}

// Counts the frames of every pool, not just one.
std::size_t ambient_depth() { return t_frames.size(); }

// Matches `e` by id against comparisons with an exact zero and stops at the first conjunct that
// decides. For And(y > 0, x < 0) and e = x, the first conjunct does not match and the second gives
// Negative. A bound such as x > 1 decides nothing here, although it implies a sign.
SignClass fact_in_frame(ExprId predicate, ExprId e, const ExprPool& pool) {
  SignClass answer = SignClass::Unknown;
  for_each_conjunct(predicate, pool, [&](ExprId, const node::Predicate* p) {
    if (!p || p->args.size() != 2) return false;
    const ExprId a = p->args[0];
    const ExprId b = p->args[1];
    if (a == e && is_zero_number(b, pool)) {
      // e < 0, e > 0, e = 0
      if (p->kind == PredicateKind::Lt) answer = SignClass::Negative;
      if (p->kind == PredicateKind::Gt) answer = SignClass::Positive;
      if (p->kind == PredicateKind::Eq) answer = SignClass::Zero;
    } else if (b == e && is_zero_number(a, pool)) {
      // 0 < e, 0 > e, 0 = e
      if (p->kind == PredicateKind::Lt) answer = SignClass::Positive;
      if (p->kind == PredicateKind::Gt) answer = SignClass::Negative;
      if (p->kind == PredicateKind::Eq) answer = SignClass::Zero;
    }
    return answer != SignClass::Unknown;
  });
  return answer;
}

namespace {

// Searches the newest frame first, so an inner assumption overrides an outer one: with x > 0
// outside and x < 0 inside, the answer is Negative. Within one frame the earliest deciding
// predicate wins.
SignClass from_frames(ExprId e, const ExprPool& pool) {
  for (auto f = t_frames.rbegin(); f != t_frames.rend(); ++f) {
    if (f->pool != &pool) continue;
    for (ExprId p : f->predicates) {
      const SignClass s = fact_in_frame(p, e, pool);
      if (s != SignClass::Unknown) return s;
    }
  }
  return SignClass::Unknown;
}

// One top-level sign query. Answers are remembered per (node, level), so a
// shared subterm is examined once per level however many paths reach it:
// the work is bounded by the number of distinct nodes times the 25 levels.
class SignQuery {
 public:
  explicit SignQuery(const ExprPool& pool) : pool_(pool) {}

  SignClass sign(ExprId e, unsigned level) {
    // This bounds the recursion. Each step down to a child raises the level, also where sign and
    // real call each other, so every query ends.
    if (level > kMaxSignLevel) return SignClass::Unknown;
    const std::uint64_t key = memo_key(e, level);
    if (auto it = signs_.find(key); it != signs_.end()) return it->second;
    const SignClass s = compute_sign(e, level);
    signs_.emplace(key, s);
    return s;
  }

 private:
  static std::uint64_t memo_key(ExprId e, unsigned level) {
    // The level is part of the key because a node that is Unknown near the limit may be decided
    // from a lower level. It takes the low 8 bits, so levels must stay below 256: raw id 3 at
    // level 2 gives 3·256 + 2 = 770.
    return (std::uint64_t{e.raw} << 8) | level;
  }

  SignClass compute_sign(ExprId e, unsigned level) {
    const ExprData& n = pool_.node(e);
    // A positive domain is tested before the frames, so no assumption can override it.
    if (const auto* s = n.get_if<node::Symbol>(); s && s->domain == Domain::Positive) {
      return SignClass::Positive;
    }
    // The frames are asked about the whole expression before its parts: an assumed x + y > 0
    // settles x + y even when neither x nor y has a known sign.
    if (const SignClass s = from_frames(e, pool_); s != SignClass::Unknown) return s;
    const unsigned next = level + 1;
    switch (n.kind()) {
      case ExprKind::Integer: return sign_of(n.as<node::Integer>().value.sign());
      case ExprKind::Rational: return sign_of(n.as<node::Rational>().value.sign());
      case ExprKind::Float: {
        const double v = n.as<node::Float>().value.to_double();
        // Infinities and NaN get no sign. Both floating-point zeros pass this test and come out as
        // Zero below.
        if (!std::isfinite(v)) return SignClass::Unknown;
        return sign_of(v < 0 ? -1 : v > 0 ? 1 : 0);
      }
      case ExprKind::Add: {
        // Zero is the neutral start: zero terms are skipped and the others must all agree. With x
        // positive, 2 + x is Positive; 2 + (-3) is Unknown, since magnitudes are not compared.
        SignClass common = SignClass::Zero;
        for (ExprId t : n.as<node::Add>().terms) {
          const SignClass s = sign(t, next);
          if (s == SignClass::Unknown) return SignClass::Unknown;
          if (s == SignClass::Zero) continue;
          if (common != SignClass::Zero && common != s) return SignClass::Unknown;
          common = s;
        }
        return common;
      }
      case ExprKind::Mul: {
        // Each negative factor flips the result: for -2·x·y with x and y negative it goes
        // Negative, Positive, Negative. The first Zero or Unknown factor ends the loop with its
        // own sign.
        SignClass acc = SignClass::Positive;
        for (ExprId f : n.as<node::Mul>().factors) {
          const SignClass s = sign(f, next);
          if (s == SignClass::Zero || s == SignClass::Unknown) return s;
          if (s == SignClass::Negative) acc = flip(acc);
        }
        return acc;
      }
      // Both helpers receive the children's level and pass it on unchanged; raising it again there
      // would use up the limit twice as fast.
      case ExprKind::Pow: return pow_sign(n.as<node::Pow>(), next);
      case ExprKind::Func: return func_sign(n.as<node::Func>(), next);
      default: return SignClass::Unknown;  // other symbols, predicates, …
    }
  }

  SignClass pow_sign(const node::Pow& p, unsigned level) {
    const SignClass base = sign(p.base, level);
    if (const auto* ei = pool_.node(p.exp).get_if<node::Integer>()) {
      const int es = ei->value.sign();
      if (base == SignClass::Zero) {
        // 0ⁿ = 0 for n > 0; 0⁰ is 1 (as constant folding has it); 0 to a
        // negative power is undefined.
        return es > 0 ? SignClass::Zero : es == 0 ? SignClass::Positive : SignClass::Unknown;
      }
      const bool even = mpz_even_p(ei->value.get()) != 0;
      // An even power of an unknown base stays Unknown, since the base may be zero or not real (i²
      // = -1). Exponent 0 counts as even, which gives Positive for a nonzero base. An odd power
      // keeps the sign, also when negative: (-2)^-3 = -1/8.
      if (even) return base == SignClass::Unknown ? SignClass::Unknown : SignClass::Positive;
      return base;
    }
    // A positive base to a real power is positive; to a non-real power it is
    // not even real.
    if (base == SignClass::Positive && real(p.exp, level)) return SignClass::Positive;
    // For a non-integer exponent a negative base may leave the reals, as (-1)^(1/2) = i does.
    return SignClass::Unknown;
  }

  SignClass func_sign(const node::Func& f, unsigned level) {
    if (f.name == fn::exp || f.name == fn::cosh) {
      // Positive for a real argument only: exp(iπ) = −1.
      if (f.args.size() == 1 && real(f.args[0], level)) return SignClass::Positive;
      return SignClass::Unknown;
    }
    if (f.args.size() != 1) return SignClass::Unknown;
    const SignClass a = sign(f.args[0], level);
    // An unknown argument might be zero, so its absolute value cannot be called Positive.
    if (f.name == fn::abs) return a == SignClass::Unknown || a == SignClass::Zero ? a : SignClass::Positive;
    // The square root of a negative number is imaginary, not negative.
    if (f.name == fn::sqrt) return a == SignClass::Negative ? SignClass::Unknown : a;
    if (f.name == fn::cbrt) return a;  // the real cube root keeps the sign
    return SignClass::Unknown;
  }

  // Whether `e` is known to be a real number: a decided sign says so; else
  // its structure and the domains of its symbols, within the same levels.
  bool real(ExprId e, unsigned level) {
    if (level > kMaxSignLevel) return false;
    // False from this function means "not known to be real", never "known not to be real".
    if (sign(e, level) != SignClass::Unknown) return true;
    const std::uint64_t key = memo_key(e, level);
    if (auto it = reals_.find(key); it != reals_.end()) return it->second;
    const bool r = compute_real(e, level);
    reals_.emplace(key, r);
    return r;
  }

  bool compute_real(ExprId e, unsigned level) {
    const ExprData& n = pool_.node(e);
    const unsigned next = level + 1;
    auto all_real = [&](const IdList& ids) {
      return std::all_of(ids.begin(), ids.end(), [&](ExprId c) { return real(c, next); });
    };
    switch (n.kind()) {
      case ExprKind::Integer:
      case ExprKind::Rational:
      case ExprKind::Float: return true;
      case ExprKind::Symbol: return rules::real_domain(n.as<node::Symbol>().domain);
      case ExprKind::Add: return all_real(n.as<node::Add>().terms);
      case ExprKind::Mul: return all_real(n.as<node::Mul>().factors);
      case ExprKind::Pow: {
        const auto& p = n.as<node::Pow>();
        if (!real(p.base, next)) return false;
        // A real base to an integer power needs no sign. For other exponents the sign matters,
        // because a negative base can give a non-real value.
        if (pool_.kind(p.exp) == ExprKind::Integer) return true;
        const SignClass b = sign(p.base, next);
        return (b == SignClass::Positive || b == SignClass::Zero) && real(p.exp, next);
      }
      case ExprKind::Func: {
        const auto& f = n.as<node::Func>();
        if (f.args.size() != 1) return false;
        // An absolute value is real even for a non-real argument, so the argument is not examined.
        if (f.name == fn::abs) return true;
        if (real_on_reals(f.id)) return real(f.args[0], next);
        return false;
      }
      default: return false;
    }
  }

  const ExprPool& pool_;
  std::unordered_map<std::uint64_t, SignClass> signs_;
  std::unordered_map<std::uint64_t, bool> reals_;
};

}  // namespace

// Each call starts with empty memos, because the remembered answers depend on the frames in force,
// which push and pop change. A starting level above 0 leaves fewer levels for the descent.
SignClass known_sign(ExprId e, const ExprPool& pool, unsigned level) {
  return SignQuery(pool).sign(e, level);
}

// Appends a binding for each assumed equality between a symbol and a number, written either way
// round: x = 2 and 2 = x both give {x, 2}, while x = y gives none. Older frames come first, and
// repeated or conflicting bindings are all kept.
void with_ambient(const ExprPool& pool, std::vector<Binding>& out) {
  for (const AssumptionFrame& f : t_frames) {
    if (f.pool != &pool) continue;
    for (ExprId p : f.predicates) {
      for_each_conjunct(p, pool, [&](ExprId, const node::Predicate* q) {
        if (!q || q->kind != PredicateKind::Eq || q->args.size() != 2) return false;
        const ExprId a = q->args[0];
        const ExprId b = q->args[1];
        if (pool.kind(a) == ExprKind::Symbol && is_number(b, pool)) {
          out.push_back({a, b});
        } else if (pool.kind(b) == ExprKind::Symbol && is_number(a, pool)) {
          out.push_back({b, a});
        }
        // Never stops early, so every conjunct is visited.
        return false;
      });
    }
  }
}

// Predicates are copied whole, an And unsplit, so later pushes and pops do not affect the result.
IdList ambient_predicates(const ExprPool& pool) {
  IdList out;
  for (const AssumptionFrame& f : t_frames)
    if (f.pool == &pool) out.insert(out.end(), f.predicates.begin(), f.predicates.end());
  return out;
}

// ---- explicit contexts ------------------------------------------------------------------

bool same_fact(const SideCondition& a, const SideCondition& b) {
  // The domain is compared only for InDomain facts; for the other kinds a difference there does
  // not make two facts distinct.
  return a.kind == b.kind && a.expr == b.expr &&
         (a.kind != SideCondition::InDomain || a.domain == b.domain);
}

namespace {

// Keeps the first occurrence and the order of insertion.
void add_fact(std::vector<SideCondition>& facts, const SideCondition& f) {
  if (std::none_of(facts.begin(), facts.end(), [&](const SideCondition& g) { return same_fact(f, g); })) {
    facts.push_back(f);
  }
}

}  // namespace

// Records only "positive" and "nonzero" facts: And(0 < x, y ≠ 0) appends positive(x), then
// non_zero(y), while x < 0 or x = 0 appends nothing. Duplicates are not filtered here; refine does
// that through add_fact.
void refine_fact(ExprId predicate, const ExprPool& pool, std::vector<SideCondition>& out) {
  for_each_conjunct(predicate, pool, [&](ExprId, const node::Predicate* p) {
    if (!p || p->args.size() != 2) return false;
    const ExprId a = p->args[0];
    const ExprId b = p->args[1];
    switch (p->kind) {
      case PredicateKind::Lt:  // 0 < x
        if (is_zero_number(a, pool)) out.push_back(SideCondition::positive(b));
        break;
      case PredicateKind::Gt:  // x > 0
        if (is_zero_number(b, pool)) out.push_back(SideCondition::positive(a));
        break;
      case PredicateKind::Ne:  // x ≠ 0, 0 ≠ x
        if (is_zero_number(b, pool)) {
          out.push_back(SideCondition::non_zero(a));
        } else if (is_zero_number(a, pool)) {
          out.push_back(SideCondition::non_zero(b));
        }
        break;
      default: break;
    }
    return false;
  });
}

// This default leaves every formula undecided, so refine never rejects a predicate when its
// decision comes from here.
Hook<SatisfiableFn> satisfiable_hook{[](ExprId, ExprPool&) { return SatVerdict::Undecided; }};

SatVerdict decide_satisfiable(ExprId formula, ExprPool& pool) {
  return satisfiable_hook.get()(formula, pool);
}

std::expected<void, AssumptionError> refine(AssumptionContext& context, ExprId predicate,
                                            ExprPool& pool, SatisfiableFn decide) {
  // Works on a copy, so a rejected predicate leaves the context as it was.
  IdList candidates = context.predicates;
  candidates.push_back(predicate);
  // The new predicate is tested together with all earlier ones, since each may hold alone while
  // their conjunction cannot: x > 0, then x < 0.
  const ExprId formula = context.predicates.empty() ? predicate : pool.pred_and(candidates);
  // Only a proof settles it; an undecided formula may hold. Witnesses are
  // not kept.
  if (decide(formula, pool) == SatVerdict::Unsatisfiable) {
    return std::unexpected(AssumptionError{});
  }
  context.predicates = std::move(candidates);
  std::vector<SideCondition> derived;
  // Only the new predicate is read; the facts of those accepted earlier were added when they
  // passed through here. Refining by x > 0 twice stores the predicate twice but the fact once.
  refine_fact(predicate, pool, derived);
  for (const SideCondition& f : derived) add_fact(context.facts, f);
  return {};
}

SimplifyResult simplify_in_context(const AssumptionContext& context, ExprId e, ExprPool& pool) {
  SimplifyConfig config;
  // The context's facts are copied and then joined by those collected from `e` itself, so the
  // additions last for this call only and the context stays unchanged.
  config.facts = context.facts;
  for (const DomainFact& f : collect_domain_facts(pool, e)) {
    add_fact(config.facts, f.kind == DomainFact::Positive ? SideCondition::positive(f.expr)
                                                         : SideCondition::non_zero(f.expr));
  }
  config.max_iterations = 100;
  config.expand = false;
  return rules::simplify_with_rules(e, pool, rules::default_rules(config), std::move(config));
}

}  // namespace vantorel::assumptions
