// Back-substitution over a lex basis.
#include "core/solver/back_substitute.hpp"

#include <algorithm>

#include "core/common/panic.hpp"
#include "core/solver/components.hpp"
#include "core/solver/gbpoly_convert.hpp"
#include "core/solver/verify.hpp"

namespace vantorel::solver {

// Turns a polynomial system into explicit solution tuples by solving one unknown at a time in a
// growing set of branches. Both solvers share one path: coefficient_in writes a polynomial's
// coefficients as expressions with the branch's values put in, decide_leading judges the leading
// one, and roots gives at most two values, each continuing in its own copy of the branch.
// back_substitute searches the basis for a polynomial with a single open unknown, while
// chain_substitute takes the unknowns in fixed order from the last slot up. Parameters fill their
// slots with their own symbols from the start, so they pass through as values.
ExprId negate(ExprId a, ExprPool& pool) { return pool.mul({pool.integer(-1), a}); }
// Makes no zero check on b; roots passes only divisors built from a coefficient that
// possibly_nonzero accepted.
ExprId divide(ExprId a, ExprId b, ExprPool& pool) { return pool.mul({a, pool.pow(b, pool.integer(-1))}); }

// For 3·x·y + x − 2 with i at x, d = 1 and y = 5 the result is the sum of 3·5 and 1; for d = 0 it
// is −2. An unassigned unknown stays in the result as its symbol, so callers pass polynomials
// whose other unknowns are already assigned.
ExprId coefficient_in(const GbPoly& p, std::size_t i, std::uint32_t d, const Branch& branch, const IdList& vars,
                      ExprPool& pool) {
  IdList terms;
  for (const auto& [e, c] : p.terms) {
    if ((i < e.size() ? e[i] : 0) != d) continue;
    IdList factors;
    if (mpq_cmp_si(c.get(), 1, 1) != 0) factors.push_back(rational_to_expr(c, pool));
    for (std::size_t j = 0; j < e.size(); ++j) {
      if (j == i || e[j] == 0) continue;
      const ExprId v = branch[j] ? *branch[j] : vars[j];
      factors.push_back(e[j] == 1 ? v : pool.pow(v, pool.integer_i64(e[j])));
    }
    // A coefficient of 1 was left out above, so a term with no other variable has no factors here
    // and must still contribute 1.
    if (factors.empty()) terms.push_back(pool.integer(1));
    else terms.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

namespace {

// One-sided: an expression that is_zero does not recognise and that has no exact rational value
// counts as possibly nonzero.
bool possibly_nonzero(ExprId c, const ExprPool& pool) {
  if (is_zero(c, pool)) return false;
  auto q = rational_value(c, pool);
  return !q || q->sign() != 0;
}

struct Candidate {
  std::size_t var;
  std::uint32_t degree;
  IdList coeffs;  // c_0 … c_t
  bool undecided;
};

// Whether the leading coefficient may divide: nothing to skip the
// polynomial, else whether it stays undecided (a symbol in it).
std::optional<bool> decide_leading(ExprId c, const ExprPool& pool) {
  if (auto q = rational_value(c, pool)) {
    if (q->sign() == 0) return std::nullopt;
    return false;
  }
  BallCache cache;
  BallValue b = ball_eval(cache, c, pool);
  if (auto* f = std::get_if<BallEvalFailure>(&b)) {
    if (*f == BallEvalFailure::Failed) return std::nullopt;
    return true;
  }
  const ComplexBall& z = std::get<ComplexBall>(b);
  // A ball that contains zero does not prove the number zero, but dividing by it would be
  // unproved, so the polynomial is skipped.
  if (!z.excludes_zero()) return std::nullopt;
  return false;
}

// The roots of c_0 + c_1·x + c_2·x² with the largest possibly nonzero
// coefficient leading.
SolveResult<IdList> roots(const IdList& c, ExprPool& pool) {
  std::size_t d = 0;
  for (std::size_t j = 0; j < c.size(); ++j)
    if (possibly_nonzero(c[j], pool)) d = j;
  // No unknown is left in the polynomial, so there is nothing to solve for and the caller's branch
  // gets no successor.
  if (d == 0) return IdList{};
  if (d == 1) {
    auto q = rational_value(c[0], pool);
    if (q && q->sign() == 0) return IdList{pool.integer(0)};
    return IdList{divide(negate(c[0], pool), c[1], pool)};
  }
  if (d > 2) return std::unexpected(SolverError(SolverError::HighDegree{d}));
  const ExprId a = c[2], b = c[1], k = c[0];
  // For x² + x − 6 this is 1 + 24 = 25, and the roots below are (−1 + √25)/2 = 2 and (−1 − √25)/2
  // = −3.
  const ExprId disc = pool.add({pool.pow(b, pool.integer(2)), negate(pool.mul({pool.integer(4), a, k}), pool)});
  const ExprId two_a = pool.mul({pool.integer(2), a});
  const ExprId minus_b = negate(b, pool);
  auto dq = rational_value(disc, pool);
  // A double root is returned once, so the branch is not duplicated: x² − 4x + 4 gives just 4/2 =
  // 2.
  if (is_zero(disc, pool) || (dq && dq->sign() == 0)) return IdList{divide(minus_b, two_a, pool)};
  const ExprId root = pool.func(fn::sqrt, {disc});
  return IdList{divide(pool.add({minus_b, root}), two_a, pool),
                divide(pool.add({minus_b, negate(root, pool)}), two_a, pool)};
}

}  // namespace

// Each pass gives every surviving branch one more value, and different branches may solve
// different unknowns in the same pass. Since a branch has at most two successors per pass, there
// are at most 2^n tuples.
SolveResult<BackSubstitution> back_substitute(const std::vector<GbPoly>& basis, const IdList& vars, std::size_t n,
                                              ExprPool& pool) {
  const std::size_t N = vars.size();
  Branch start(N);
  for (std::size_t j = n; j < N; ++j) start[j] = vars[j];
  std::vector<Branch> current{start};

  for (std::size_t pass = 0; pass < n; ++pass) {
    std::vector<Branch> next;
    std::optional<std::uint64_t> failed_degree;
    for (const Branch& branch : current) {
      if (auto s = budget::check(); !s) return std::unexpected(s.error());
      std::optional<Candidate> chosen;
      std::optional<std::uint32_t> high;
      for (const GbPoly& p : basis) {
        if (p.terms.empty()) continue;
        std::optional<std::size_t> only;
        bool several = false;
        for (std::size_t i = 0; i < n && !several; ++i) {
          if (branch[i]) continue;
          bool occurs = false;
          for (const auto& [e, c] : p.terms)
            if (i < e.size() && e[i] > 0) occurs = true;
          if (!occurs) continue;
          // A second open unknown rules the polynomial out for this pass; it may qualify later,
          // once one of the two has a value.
          if (only) several = true;
          only = i;
        }
        if (several || !only) continue;
        std::uint32_t t = 0;
        for (const auto& [e, c] : p.terms) t = std::max(t, e[*only]);
        // A high degree does not stop the branch by itself: it matters only if no polynomial of
        // degree 1 or 2 can be used instead.
        if (t > 2) {
          high = high ? std::min(*high, t) : t;
          continue;
        }
        // Only a strictly lower degree replaces the choice, so a linear polynomial beats a
        // quadratic one and ties keep the basis order.
        if (chosen && t >= chosen->degree) continue;
        IdList coeffs;
        for (std::uint32_t d = 0; d <= t; ++d) coeffs.push_back(coefficient_in(p, *only, d, branch, vars, pool));
        auto lead = decide_leading(coeffs[t], pool);
        if (!lead) continue;
        chosen = Candidate{*only, t, std::move(coeffs), *lead};
      }
      if (!chosen) {
        if (high) {
          failed_degree = *high;
          continue;
        }
        // The ball check below runs only without parameters; with them, a branch that finds
        // nothing to solve ends the whole call.
        if (n < N) return BackSubstitution{BackSubstitution::NotTriangular{}};
        // A complete polynomial that a ball proves nonzero refutes the branch.
        BallCache cache;
        BallPoint point(N);
        for (std::size_t j = 0; j < N; ++j) {
          if (!branch[j]) continue;
          BallValue b = ball_eval(cache, *branch[j], pool);
          if (auto* z = std::get_if<ComplexBall>(&b)) point[j] = *z;
        }
        bool refuted = false;
        for (const GbPoly& p : basis) {
          auto b = poly_ball_at(p, point);
          if (b && b->excludes_zero()) refuted = true;
        }
        if (refuted) continue;
        return BackSubstitution{BackSubstitution::NotTriangular{}};
      }
      // Recorded at once, before the branch is known to lead to a tuple; chain_substitute instead
      // carries such conditions along with each tuple.
      if (chosen->undecided) record_side_condition(chosen->coeffs.back());
      auto rs = roots(chosen->coeffs, pool);
      if (!rs) return std::unexpected(rs.error());
      for (ExprId r : *rs) {
        Branch b = branch;
        b[chosen->var] = r;
        next.push_back(std::move(b));
      }
    }
    // Must come before the empty check: a branch blocked by its degree adds nothing to next, and
    // would otherwise be reported as Inconsistent.
    if (failed_degree) return std::unexpected(SolverError(SolverError::HighDegree{*failed_degree}));
    if (next.empty()) return BackSubstitution{BackSubstitution::Inconsistent{}};
    current = std::move(next);
  }
  // With n = 0 no pass has run, and the result is one empty tuple.
  BackSubstitution::Tuples out;
  for (const Branch& b : current) {
    IdList values;
    for (std::size_t i = 0; i < n; ++i) {
      if (!b[i]) panic("all solve vars assigned");
      values.push_back(*b[i]);
    }
    out.tuples.push_back(std::move(values));
  }
  return BackSubstitution{std::move(out)};
}

// Unlike back_substitute, this does not search for a usable polynomial: the pivot of slot m has m
// as its smallest slot, so it involves only m and later slots, which the earlier rounds have
// filled. All branches therefore solve the same unknown in the same round.
SolveResult<std::optional<std::vector<ChainTuple>>> chain_substitute(const std::vector<GbPoly>& basis,
                                                                     const IdList& vars, std::size_t n,
                                                                     ExprPool& pool) {
  using Out = std::optional<std::vector<ChainTuple>>;
  const std::size_t N = vars.size();
  struct Open {
    Branch branch;
    IdList hypotheses;
  };
  Branch start(N);
  for (std::size_t j = n; j < N; ++j) start[j] = vars[j];
  std::vector<Open> current{{start, {}}};
  for (std::size_t m = n; m-- > 0;) {
    auto k = components::pivot(basis, m);
    if (!k) return Out{};
    const GbPoly& p = basis[*k];
    std::uint32_t t = 0;
    for (const auto& [e, c] : p.terms) t = std::max(t, e[m]);
    // The degree belongs to the pivot, not to a branch, so one pivot above degree 2 ends the call
    // for all of them.
    if (t > 2) return std::unexpected(SolverError(SolverError::HighDegree{t}));
    std::vector<Open> next;
    for (const Open& o : current) {
      if (auto s = budget::check(); !s) return std::unexpected(s.error());
      IdList coeffs;
      for (std::uint32_t d = 0; d <= t; ++d) coeffs.push_back(coefficient_in(p, m, d, o.branch, vars, pool));
      // Copied per branch, so that an assumption made on one branch does not attach to tuples from
      // another; the roots found below share this list.
      IdList hypotheses = o.hypotheses;
      // With parameters the initial is nonzero only away from some of their
      // values: an assumption of this tuple.
      if (n < N && decide_leading(coeffs[t], pool) == std::optional<bool>(true) &&
          std::find(hypotheses.begin(), hypotheses.end(), coeffs[t]) == hypotheses.end())
        hypotheses.push_back(coeffs[t]);
      auto rs = roots(coeffs, pool);
      if (!rs) return std::unexpected(rs.error());
      for (ExprId r : *rs) {
        Open b{o.branch, hypotheses};
        b.branch[m] = r;
        next.push_back(std::move(b));
      }
    }
    current = std::move(next);
  }
  // If every branch has died out this list is empty but still present, which differs from the
  // missing result for an unknown without a pivot.
  std::vector<ChainTuple> out;
  for (const Open& o : current) {
    IdList values;
    for (std::size_t i = 0; i < n; ++i) values.push_back(*o.branch[i]);
    out.push_back({std::move(values), o.hypotheses});
  }
  return Out{std::move(out)};
}

}  // namespace vantorel::solver
