#pragma once
// The domains of the unknowns: a solution is returned only where its value
// lies in the domain its symbol was declared with (Positive, NonNegative,
// NonZero, Integer). Real and Complex restrict nothing: an unknown of the
// default domain Real still has its complex roots.
#include <optional>
#include <string>
#include <vector>

#include "core/ball/arb_ball.hpp"
#include "core/kernel/pool.hpp"
#include "core/solver/errors.hpp"

namespace vantorel::solver {

enum class InDomain : unsigned char { Yes, No, Undecided };

// What an unknown's values must satisfy: the value (its negation when
// `negated`) lies in `domain`. From the symbol's domain, else from the
// assumptions in force (q > 0 asks for Positive values, q < 0 for negated
// Positive ones); Real, restricting nothing, otherwise.
struct Restriction {
  Domain domain = Domain::Real;
  bool negated = false;
  bool any() const { return domain != Domain::Real; }
};
Restriction restriction_of(ExprId unknown, const ExprPool& pool);
// Whether any of the unknowns restricts its values.
bool any_restricted(const IdList& unknowns, const ExprPool& pool);

// Whether an exact value lies in the domain: exactly for a rational, by a
// ball at 192 bits (and the exact zero test where the ball holds 0 or an
// integer) for a closed number, by the sign that the parameters' domains
// and the assumptions in force give otherwise.
InDomain value_in_domain(ExprId value, Domain domain, ExprPool& pool);

// The same for a real value known only by an enclosure.
InDomain enclosure_in_domain(const ArbBall& value, Domain domain);

// The two under a restriction: the value negated first where it says so.
InDomain value_in(ExprId value, const Restriction& r, ExprPool& pool);
InDomain enclosure_in(const ArbBall& value, const Restriction& r);

// The point of integers inside a proved isolating box (one ball per
// unknown) at which every equation is exactly 0: then the box's one root.
// Nothing when some ball holds no integer or several, or that point is no
// root.
std::optional<IdList> integer_root_in(const std::vector<ArbBall>& box, const IdList& equations,
                                      const IdList& unknowns, ExprPool& pool);

// The same for the point of simplest rationals inside the box (a
// continued fraction of at most 24 partial quotients per ball): q = 1/2
// inside a proved box around 0.5 is that root.
std::optional<IdList> rational_root_in(const std::vector<ArbBall>& box, const IdList& equations,
                                       const IdList& unknowns, ExprPool& pool);

// Whether a real point known by a proved enclosure of each unknown (a
// homotopy root) satisfies the facts in force on the unknowns that exclude
// values (q ≠ 0, q > 1, q ≤ y, q = 2, ¬(q = 0), q > 5 ∨ q < −5, read
// through And): No when one is false on the whole box, Yes when each holds
// on it, Undecided otherwise, with the
// first undecided fact's text in `undecided`. `exact`, when given, is the
// point's exact value, which decides what the box leaves open.
InDomain point_satisfies_facts(const std::vector<ArbBall>& box, const std::optional<IdList>& exact,
                               const IdList& unknowns, ExprPool& pool, std::string& undecided);
// Whether some fact in force mentions the unknowns.
bool any_fact_on(const IdList& unknowns, const ExprPool& pool);

// The tuples whose values lie in their unknowns' domains and satisfy the
// facts in force on the unknowns that exclude values (as
// point_satisfies_facts reads them). A value with
// parameters whose membership is not decided is kept, and the condition it
// needs ("v > 0", "v ≠ 0", "v ∈ NonNegative", "v ∈ Integer", "-v > 0" for an
// unknown assumed negative) is recorded
// in this thread's domain-condition list, and so is what a fact needs of a
// value with parameters ("a ≠ 0" for q ≠ 0 at q = a); an undecided value
// without parameters refuses the solve (Incomplete, naming the value and,
// for a fact, the fact). A fact q = c at a value with parameters records
// its need as a parameter condition ("a − c = 0"); a disjunction left open
// in more than one place refuses.
SolveResult<std::vector<IdList>> keep_in_domains(std::vector<IdList> tuples, const IdList& unknowns,
                                                 ExprPool& pool);

// The refusal for an unknown whose value's membership of its domain is
// undecided, with the unknown and the value as text.
SolverError undecided_domain(const std::string& unknown, const std::string& value, const Restriction& r);

}  // namespace vantorel::solver
