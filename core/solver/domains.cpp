// Solutions against the domains of their unknowns.
#include "core/solver/domains.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/matrix/zero_test.hpp"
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

bool any_restricted(const IdList& unknowns, const ExprPool& pool) {
  return std::any_of(unknowns.begin(), unknowns.end(), [&](ExprId u) { return restriction_of(u, pool).any(); });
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
  if (!any) return tuples;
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
          needs.push_back(r.domain == Domain::Positive  ? SideCondition::positive(v)
                          : r.domain == Domain::NonZero ? SideCondition::non_zero(v)
                                                        : SideCondition::in_domain(v, r.domain));
        }
      }
    }
    if (!inside) continue;
    for (const SideCondition& c : needs) record_domain_condition(c);
    kept.push_back(std::move(t));
  }
  return kept;
}

}  // namespace vantorel::solver
