// Solutions against the domains of their unknowns.
#include "core/solver/domains.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/eval/ball_eval.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/ambient_facts.hpp"
#include "core/simplify/assumptions.hpp"
#include "core/simplify/rules.hpp"
#include "core/solver/verify.hpp"

namespace vantorel::solver {
namespace {

// The answer for a value of known sign (−1, 0, 1), real.
InDomain by_sign(int sign, Domain domain) {
  switch (domain) {
    case Domain::Positive: return sign > 0 ? InDomain::Yes : InDomain::No;
    case Domain::NonNegative: return sign >= 0 ? InDomain::Yes : InDomain::No;
    case Domain::NonZero: return sign != 0 ? InDomain::Yes : InDomain::No;
    default: return InDomain::Undecided;
  }
}

// −1, 0 or 1 when the ball lies on one side of 0 or is exactly 0.
std::optional<int> ball_sign(const ArbBall& b) {
  if (b.is_exact() && b.mid().is_zero()) return 0;
  if (b.contains_zero()) return std::nullopt;
  return mpfr_sgn(b.mid().get()) > 0 ? 1 : -1;
}

// A symbol other than π and i: a parameter the value depends on.
bool has_parameter(ExprId e, const ExprPool& pool) {
  return kernel::any_arith_node(pool, e, [&](ExprId id, const ExprData& n) {
    return n.is<node::Symbol>() && !pool.is_pi(id) && !pool.is_imaginary_unit(id);
  });
}

// An integer n with the real ball inside (n − 1, n + 1), the only integer it
// may hold; nothing when the ball holds none or several.
std::optional<BigInt> only_integer_in(const ArbBall& b, bool& none) {
  none = false;
  if (b.is_whole_line()) return std::nullopt;
  BigFloat lo = b.lower(), hi = b.upper();
  BigInt a, c;
  mpfr_get_z(a.get(), lo.get(), MPFR_RNDU);  // the least integer ≥ lo
  mpfr_get_z(c.get(), hi.get(), MPFR_RNDD);  // the greatest integer ≤ hi
  const int cmp = mpz_cmp(a.get(), c.get());
  if (cmp > 0) {
    none = true;
    return std::nullopt;
  }
  if (cmp < 0) return std::nullopt;
  return a;
}

// The rational of least denominator in [lo, hi] (lo ≤ hi), by the
// continued fraction both ends share; none past `depth` partial quotients.
std::optional<BigRat> simplest_in(const BigRat& lo, const BigRat& hi, int depth) {
  if (depth < 0) return std::nullopt;
  if (lo.sign() <= 0 && hi.sign() >= 0) return BigRat();
  if (hi.sign() < 0) {
    BigRat a, b;
    mpq_neg(a.get(), hi.get());
    mpq_neg(b.get(), lo.get());
    auto r = simplest_in(a, b, depth);
    if (r) mpq_neg(r->get(), r->get());
    return r;
  }
  BigInt f;
  mpz_fdiv_q(f.get(), mpq_numref(lo.get()), mpq_denref(lo.get()));
  BigRat fl(f, BigInt(1));
  if (fl == lo) return fl;
  BigRat next;
  mpq_add(next.get(), fl.get(), BigRat(BigInt(1), BigInt(1)).get());
  if (mpq_cmp(next.get(), hi.get()) <= 0) return next;
  // lo and hi share the integer part f: f + 1/r with r in [1/(hi − f), 1/(lo − f)].
  BigRat a, b;
  mpq_sub(a.get(), hi.get(), fl.get());
  mpq_inv(a.get(), a.get());
  mpq_sub(b.get(), lo.get(), fl.get());
  mpq_inv(b.get(), b.get());
  auto r = simplest_in(a, b, depth - 1);
  if (!r) return r;
  mpq_inv(r->get(), r->get());
  mpq_add(r->get(), r->get(), fl.get());
  return r;
}

// Whether e, or a predicate's sides at any depth, holds one of the unknowns.
bool mentions(ExprId e, const IdList& unknowns, const ExprPool& pool) {
  if (const auto* pr = pool.node(e).get_if<node::Predicate>())
    return std::any_of(pr->args.begin(), pr->args.end(), [&](ExprId a) { return mentions(a, unknowns, pool); });
  return kernel::any_arith_node(pool, e, [&](ExprId id, const ExprData&) {
    return std::find(unknowns.begin(), unknowns.end(), id) != unknowns.end();
  });
}

// A fact in force on the unknowns, read as a disjunction of comparisons,
// each a difference that must lie in a domain or be zero: q ≠ 0 asks
// q − 0 ∈ NonZero, q ≥ 1 asks q − 1 ∈ NonNegative, q < 1 asks 1 − q ∈
// Positive, q = 2 asks q − 2 = 0, q > 5 ∨ q < −5 asks either. The facts read
// are the comparisons, ¬(a = b) and ¬(a ≠ b), Or of such, and And of any of
// these, each conjunct a fact of its own; other forms are not read.
struct Comparison {
  ExprId difference;
  Domain domain = Domain::NonZero;
  bool zero = false;  // the difference must be 0 (domain unused)
};
struct FactRestriction {
  ExprId fact;
  std::vector<Comparison> any_of;
};

// The comparison a predicate states, when it is one.
std::optional<Comparison> comparison_of(const node::Predicate& pr, const IdList& unknowns, ExprPool& pool) {
  PredicateKind kind = pr.kind;
  const node::Predicate* at = &pr;
  if (kind == PredicateKind::Not && pr.args.size() == 1) {
    at = pool.node(pr.args[0]).get_if<node::Predicate>();
    if (at == nullptr || (at->kind != PredicateKind::Eq && at->kind != PredicateKind::Ne)) return std::nullopt;
    kind = at->kind == PredicateKind::Eq ? PredicateKind::Ne : PredicateKind::Eq;
  }
  if (!is_relation(kind) || at->args.size() != 2) return std::nullopt;
  // 0 ≠ q reads as q ≠ 0, so that the condition a value with parameters
  // needs names it as it is (a ≠ 0 at q = a).
  const bool symmetric = kind == PredicateKind::Ne || kind == PredicateKind::Eq;
  const bool below = kind == PredicateKind::Lt || kind == PredicateKind::Le ||
                     (symmetric && !mentions(at->args[0], unknowns, pool));
  const ExprId hi = below ? at->args[1] : at->args[0], lo = below ? at->args[0] : at->args[1];
  Comparison c{pool.add({hi, pool.mul({pool.integer(-1), lo})})};
  c.zero = kind == PredicateKind::Eq;
  c.domain = kind == PredicateKind::Ne                                ? Domain::NonZero
             : kind == PredicateKind::Lt || kind == PredicateKind::Gt ? Domain::Positive
                                                                      : Domain::NonNegative;
  return c;
}

// The comparisons of an Or (nested Or read through); none when a part is
// no comparison.
bool disjuncts(ExprId p, const IdList& unknowns, ExprPool& pool, std::vector<Comparison>& out) {
  const auto* pr = pool.node(p).get_if<node::Predicate>();
  if (pr == nullptr) return false;
  if (pr->kind == PredicateKind::Or) {
    for (ExprId a : pr->args)
      if (!disjuncts(a, unknowns, pool, out)) return false;
    return true;
  }
  auto c = comparison_of(*pr, unknowns, pool);
  if (c) out.push_back(*c);
  return c.has_value();
}

void read_fact(ExprId p, const IdList& unknowns, ExprPool& pool, std::vector<FactRestriction>& out) {
  const auto* pr = pool.node(p).get_if<node::Predicate>();
  if (pr == nullptr) return;
  if (pr->kind == PredicateKind::And) {
    for (ExprId a : pr->args) read_fact(a, unknowns, pool, out);
    return;
  }
  if (!mentions(p, unknowns, pool)) return;
  FactRestriction f{p, {}};
  if (disjuncts(p, unknowns, pool, f.any_of)) out.push_back(std::move(f));
}

std::vector<FactRestriction> fact_restrictions(const IdList& unknowns, ExprPool& pool) {
  std::vector<FactRestriction> out;
  for (ExprId fact : assumptions::ambient_predicates(pool)) read_fact(fact, unknowns, pool, out);
  return out;
}

// A comparison at an exact point (the difference substituted and simplified).
InDomain holds_exactly(const Comparison& c, ExprId d, ExprPool& pool) {
  const InDomain in = value_in_domain(d, c.zero ? Domain::NonZero : c.domain, pool);
  if (!c.zero) return in;
  return in == InDomain::Yes ? InDomain::No : in == InDomain::No ? InDomain::Yes : InDomain::Undecided;
}

// A fact from the verdicts of its comparisons: one that holds makes it
// hold, all false make it false.
template <class Verdict>
InDomain fact_holds(const FactRestriction& f, Verdict&& verdict, std::optional<std::size_t>& open) {
  bool all_false = true;
  open.reset();
  std::size_t undecided = 0;
  for (std::size_t k = 0; k < f.any_of.size(); ++k) {
    const InDomain in = verdict(f.any_of[k]);
    if (in == InDomain::Yes) return InDomain::Yes;
    if (in == InDomain::Undecided) {
      all_false = false;
      open = k;
      ++undecided;
    }
  }
  if (all_false) return InDomain::No;
  if (undecided != 1) open.reset();  // the one comparison left open, when there is one
  return InDomain::Undecided;
}

SideCondition condition_for(ExprId v, Domain domain) {
  return domain == Domain::Positive  ? SideCondition::positive(v)
         : domain == Domain::NonZero ? SideCondition::non_zero(v)
                                     : SideCondition::in_domain(v, domain);
}

}  // namespace

Restriction restriction_of(ExprId unknown, const ExprPool& pool) {
  const auto* s = pool.node(unknown).get_if<node::Symbol>();
  if (!s) return {};
  switch (s->domain) {
    case Domain::Positive:
    case Domain::NonNegative:
    case Domain::NonZero:
    case Domain::Integer: return {s->domain, false};
    default: break;
  }
  switch (assumptions::known_sign(unknown, pool)) {
    case assumptions::SignClass::Positive: return {Domain::Positive, false};
    case assumptions::SignClass::Negative: return {Domain::Positive, true};
    default: return {};
  }
}

bool any_fact_on(const IdList& unknowns, const ExprPool& pool) {
  const IdList facts = assumptions::ambient_predicates(pool);
  return std::any_of(facts.begin(), facts.end(), [&](ExprId p) { return mentions(p, unknowns, pool); });
}

bool any_restricted(const IdList& unknowns, const ExprPool& pool) {
  return std::any_of(unknowns.begin(), unknowns.end(), [&](ExprId u) { return restriction_of(u, pool).any(); }) ||
         any_fact_on(unknowns, pool);
}

InDomain point_satisfies_facts(const std::vector<ArbBall>& box, const std::optional<IdList>& exact,
                               const IdList& unknowns, ExprPool& pool, std::string& undecided) {
  InDomain all = InDomain::Yes;
  SubstMap at;
  if (exact)
    for (std::size_t i = 0; i < exact->size() && i < unknowns.size(); ++i) at.emplace(unknowns[i], (*exact)[i]);
  const auto verdict = [&](const Comparison& c) {
    BallEnv env(128);
    for (std::size_t i = 0; i < box.size() && i < unknowns.size(); ++i) env.bind(unknowns[i], box[i]);
    auto b = env.eval(c.difference, pool);
    InDomain in = InDomain::Undecided;
    if (b && c.zero && !b->contains_zero()) in = InDomain::No;
    if (b && !c.zero) in = enclosure_in_domain(*b, c.domain);
    if (in == InDomain::Undecided && exact)
      in = holds_exactly(c, rules::simplify(pool.subs(c.difference, at), pool).value, pool);
    return in;
  };
  for (const FactRestriction& f : fact_restrictions(unknowns, pool)) {
    std::optional<std::size_t> open;
    const InDomain in = fact_holds(f, verdict, open);
    if (in == InDomain::No) return InDomain::No;
    if (in == InDomain::Undecided && all == InDomain::Yes) {
      all = InDomain::Undecided;
      undecided = message_text(pool, f.fact);
    }
  }
  return all;
}

InDomain enclosure_in_domain(const ArbBall& value, Domain domain) {
  if (domain == Domain::Real || domain == Domain::Complex) return InDomain::Yes;
  if (domain == Domain::Integer) {
    bool none = false;
    only_integer_in(value, none);
    return none ? InDomain::No : InDomain::Undecided;
  }
  const auto sign = ball_sign(value);
  if (sign) return by_sign(*sign, domain);
  // A ball about 0 still decides what holds on both sides of it.
  if (domain == Domain::NonNegative && mpfr_sgn(value.upper().get()) < 0) return InDomain::No;
  if (domain == Domain::Positive && mpfr_sgn(value.upper().get()) <= 0) return InDomain::No;
  return InDomain::Undecided;
}

InDomain value_in_domain(ExprId value, Domain domain, ExprPool& pool) {
  if (domain == Domain::Real || domain == Domain::Complex) return InDomain::Yes;
  const ExprId v = rules::simplify(value, pool).value;
  if (auto q = pool.as_rational(v)) {
    if (domain == Domain::Integer) return q->den_is_one() ? InDomain::Yes : InDomain::No;
    return by_sign(q->sign(), domain);
  }
  // A decided sign is that of a real number: from the structure, the
  // parameters' domains and the assumptions in force.
  if (domain != Domain::Integer) {
    switch (assumptions::known_sign(v, pool)) {
      case assumptions::SignClass::Negative: return by_sign(-1, domain);
      case assumptions::SignClass::Zero: return by_sign(0, domain);
      case assumptions::SignClass::Positive: return by_sign(1, domain);
      case assumptions::SignClass::Unknown: break;
    }
  }
  if (has_parameter(v, pool)) return InDomain::Undecided;
  BallCache cache;
  BallValue b = ball_eval(cache, v, pool);
  const auto* z = std::get_if<ComplexBall>(&b);
  if (!z) return InDomain::Undecided;
  // A value the ball shows off the real line is no real number.
  if (!z->im.contains_zero()) return domain == Domain::NonZero ? InDomain::Yes : InDomain::No;
  if (!(z->im.is_exact() && z->im.mid().is_zero())) return InDomain::Undecided;
  if (domain == Domain::Integer) {
    bool none = false;
    auto n = only_integer_in(z->re, none);
    if (none) return InDomain::No;
    if (!n) return InDomain::Undecided;
    const ExprId difference = pool.add({v, pool.mul({pool.integer(-1), pool.integer_big(std::move(*n))})});
    return zero_test::is_zero(pool, difference) == ZeroDecision::Zero ? InDomain::Yes : InDomain::Undecided;
  }
  if (auto sign = ball_sign(z->re)) return by_sign(*sign, domain);
  // A ball about 0: only a proved zero decides.
  if (zero_test::is_zero(pool, v) == ZeroDecision::Zero) return by_sign(0, domain);
  return InDomain::Undecided;
}

std::optional<IdList> integer_root_in(const std::vector<ArbBall>& box, const IdList& equations,
                                      const IdList& unknowns, ExprPool& pool) {
  if (box.size() != unknowns.size()) return std::nullopt;
  SubstMap at;
  IdList point;
  for (std::size_t j = 0; j < box.size(); ++j) {
    bool none = false;
    auto n = only_integer_in(box[j], none);
    if (!n) return std::nullopt;
    point.push_back(pool.integer_big(std::move(*n)));
    at.emplace(unknowns[j], point.back());
  }
  for (ExprId e : equations) {
    const auto r = pool.as_rational(rules::simplify(pool.subs(e, at), pool).value);
    if (!r || r->sign() != 0) return std::nullopt;
  }
  return point;
}

std::optional<IdList> rational_root_in(const std::vector<ArbBall>& box, const IdList& equations,
                                       const IdList& unknowns, ExprPool& pool) {
  if (box.size() != unknowns.size()) return std::nullopt;
  SubstMap at;
  IdList point;
  for (std::size_t j = 0; j < box.size(); ++j) {
    if (box[j].is_whole_line()) return std::nullopt;
    BigRat lo, hi;
    mpfr_get_q(lo.get(), box[j].lower().get());
    mpfr_get_q(hi.get(), box[j].upper().get());
    auto q = simplest_in(lo, hi, 24);
    if (!q) return std::nullopt;
    point.push_back(pool.rational_big(q->num(), q->den()));
    at.emplace(unknowns[j], point.back());
  }
  for (ExprId e : equations) {
    const auto r = pool.as_rational(rules::simplify(pool.subs(e, at), pool).value);
    if (!r || r->sign() != 0) return std::nullopt;
  }
  return point;
}

InDomain value_in(ExprId value, const Restriction& r, ExprPool& pool) {
  if (!r.any()) return InDomain::Yes;
  return value_in_domain(r.negated ? pool.mul({pool.integer(-1), value}) : value, r.domain, pool);
}

InDomain enclosure_in(const ArbBall& value, const Restriction& r) {
  if (!r.any()) return InDomain::Yes;
  return enclosure_in_domain(r.negated ? ArbBall::neg(value) : value, r.domain);
}

SolverError undecided_domain(const std::string& unknown, const std::string& value, const Restriction& r) {
  if (r.negated)
    return SolverError(SolverError::Incomplete{fmt::format(
        "whether the solution {} = {} is negative, as {} is assumed to be, could not be decided", unknown, value,
        unknown)});
  return SolverError(SolverError::Incomplete{fmt::format(
      "whether the solution {} = {} lies in the domain {} of {} could not be decided", unknown, value,
      domain_name(r.domain), unknown)});
}

SolveResult<std::vector<IdList>> keep_in_domains(std::vector<IdList> tuples, const IdList& unknowns,
                                                 ExprPool& pool) {
  std::vector<Restriction> restrictions;
  bool any = false;
  for (ExprId u : unknowns) {
    restrictions.push_back(restriction_of(u, pool));
    any = any || restrictions.back().any();
  }
  const std::vector<FactRestriction> facts = fact_restrictions(unknowns, pool);
  if (!any && facts.empty()) return tuples;
  std::vector<IdList> kept;
  for (IdList& t : tuples) {
    if (auto s = budget::check(); !s) return std::unexpected(s.error());
    std::vector<SideCondition> needs;
    bool inside = true;
    for (std::size_t i = 0; i < t.size() && i < unknowns.size() && inside; ++i) {
      const Restriction& r = restrictions[i];
      if (!r.any()) continue;
      switch (value_in(t[i], r, pool)) {
        case InDomain::Yes: break;
        case InDomain::No: inside = false; break;
        case InDomain::Undecided: {
          const ExprId v = rules::simplify(r.negated ? pool.mul({pool.integer(-1), t[i]}) : t[i], pool).value;
          if (!has_parameter(v, pool))
            return std::unexpected(undecided_domain(message_text(pool, unknowns[i]), message_text(pool, t[i]), r));
          needs.push_back(condition_for(v, r.domain));
        }
      }
    }
    // The facts in force on the unknowns, at the tuple's values.
    SubstMap at;
    for (std::size_t i = 0; i < t.size() && i < unknowns.size(); ++i) at.emplace(unknowns[i], t[i]);
    std::vector<ExprId> zeros;
    for (std::size_t k = 0; k < facts.size() && inside; ++k) {
      std::vector<ExprId> values(facts[k].any_of.size());
      const auto verdict = [&](const Comparison& c) {
        const std::size_t j = static_cast<std::size_t>(&c - facts[k].any_of.data());
        values[j] = rules::simplify(pool.subs(c.difference, at), pool).value;
        return holds_exactly(c, values[j], pool);
      };
      std::optional<std::size_t> open;
      switch (fact_holds(facts[k], verdict, open)) {
        case InDomain::Yes: break;
        case InDomain::No: inside = false; break;
        case InDomain::Undecided: {
          // One comparison left open on a value with parameters is what the
          // tuple needs of them; anything else is undecided.
          if (!open || !has_parameter(values[*open], pool)) {
            std::string text;
            for (std::size_t i = 0; i < t.size() && i < unknowns.size(); ++i)
              if (mentions(facts[k].fact, {unknowns[i]}, pool))
                text += fmt::format("{}{} = {}", text.empty() ? "" : ", ", message_text(pool, unknowns[i]),
                                    message_text(pool, rules::simplify(t[i], pool).value));
            return std::unexpected(SolverError(SolverError::Incomplete{
                fmt::format("whether the solution {} satisfies the assumption {} could not be decided", text,
                            message_text(pool, facts[k].fact))}));
          }
          const Comparison& c = facts[k].any_of[*open];
          if (c.zero) zeros.push_back(values[*open]);
          else needs.push_back(condition_for(values[*open], c.domain));
        }
      }
    }
    if (inside)
      for (ExprId z : zeros) record_parameter_condition(z);
    if (!inside) continue;
    for (const SideCondition& c : needs) record_domain_condition(c);
    kept.push_back(std::move(t));
  }
  return kept;
}

}  // namespace vantorel::solver
