// ∃x φ for a quantifier-free φ in x: rational samples in every cell of the
// atoms' roots, then the irrational roots of the non-strict atoms examined
// exactly.
#include <algorithm>
#include <set>
#include <utility>

#include "core/real/cad/qf.hpp"

namespace vantorel::cad {
namespace {

// Compiles the formula, merges its nonzero atom polynomials into one and isolates the roots of
// that, so that rational test points can be laid around every root. The points are tried in
// ascending order and the first that satisfies the formula becomes the witness. Only when all of
// them fail are the roots of the non-strict atoms tested through their isolating intervals. The
// outcome is true with or without a witness, false, or an error, and an error from a helper ends
// the decision at once.
constexpr int kRefineSteps = 60;

// The interval narrowed by bisection on P's sign, at most kRefineSteps
// halvings; a rational root met on the way is returned exactly.
std::pair<BigRat, BigRat> refine(const Coeffs& p, BigRat lo, BigRat hi) {
  const int fl = sign_at(p, lo), fh = sign_at(p, hi);
  if (fl == 0 && fh == 0) return {std::move(lo), std::move(hi)};
  // The sign that belongs to the lo side. When lo is itself a root its sign is 0 and says nothing,
  // so the opposite of the sign at hi stands in for it.
  const int reference = fl != 0 ? fl : -fh;
  for (int i = 0; i < kRefineSteps; ++i) {
    BigRat m = midpoint(lo, hi);
    const int sm = sign_at(p, m);
    if (sm == 0) return {m, m};
    // Keeps the sign change between lo and hi. For x² − 2 on [1, 2] the reference is −1: 3/2 gives
    // + and becomes hi, then 5/4 gives − and becomes lo.
    if (sm == reference)
      lo = std::move(m);
    else
      hi = std::move(m);
  }
  return {std::move(lo), std::move(hi)};
}

constexpr const char* kOneVarRefusal =
    "the formula has a non-strict atom (=, <=, >=) whose only possible solutions are roots of an irrational "
    "algebraic number; deciding it needs algebraic-number CAD lifting (full CAD). Refusing rather than reporting "
    "an unsatisfiability that was never checked at that point";

}  // namespace

std::expected<Decision, CadError> decide_one_var(ExprId x, const Formula& phi, ExprPool& pool) {
  // The set also holds quantified variables, so a formula with a quantifier over another variable
  // is refused here, and one over x is refused by compile.
  for (ExprId s : formula_symbols(phi, pool))
    if (s != x)
      return std::unexpected(
          CadError::refusal("quantifier-free body may only reference the bound variable (constants allowed)"));
  auto compiled = QfInX::compile(phi, x, pool);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  const UniPoly p = combined_poly(x, compiled->nonzero_polys());
  const Coeffs pc = p.coefficients();
  const BigRat bound = root_bound(p);
  auto roots = isolate(p);
  if (!roots) return std::unexpected(std::move(roots.error()));

  std::vector<BigRat> points{-bound, bound};
  for (const RootInterval& r : *roots) {
    points.push_back(r.lo);
    points.push_back(r.hi);
    // The refined ends hug the root while the isolating ends stay further out, so cells on both
    // sides of a root get points near it and away from it.
    auto [lo, hi] = refine(pc, r.lo, r.hi);
    points.push_back(std::move(lo));
    points.push_back(std::move(hi));
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  std::set<BigRat> samples(points.begin(), points.end());
  for (std::size_t i = 0; i + 1 < points.size(); ++i) samples.insert(midpoint(points[i], points[i + 1]));

  auto nonstrict = collect_nonstrict_polys(phi, x, pool);
  if (!nonstrict) return std::unexpected(std::move(nonstrict.error()));
  std::vector<std::vector<RootInterval>> nonstrict_roots;
  for (const UniPoly& g : *nonstrict) {
    auto r = isolate(g);
    if (!r) return std::unexpected(std::move(r.error()));
    // For an interval with lo equal to hi the midpoint is the root itself, so an equation met at
    // such a root is settled with a witness in the sample loop.
    for (const RootInterval& ri : *r) samples.insert(midpoint(ri.lo, ri.hi));
    nonstrict_roots.push_back(std::move(*r));
  }

  for (const BigRat& s : samples) {
    auto holds = compiled->at(s);
    if (!holds) return std::unexpected(std::move(holds.error()));
    if (*holds) return Decision{true, Witness{{x, s}}};
  }

  bool rejected_irrational = false;
  for (std::size_t i = 0; i < nonstrict->size(); ++i) {
    // Same roots, each with multiplicity one, so the sign changes at every root: (x² − 2)² touches
    // zero without changing sign, x² − 2 crosses it.
    const UniPoly s = (*nonstrict)[i].squarefree_part();
    for (const RootInterval& r : nonstrict_roots[i]) {
      auto holds = compiled->at_root(RootSample{r.lo, r.hi, s});
      if (!holds) return std::unexpected(std::move(holds.error()));
      if (*holds) {
        const BigRat m = midpoint(r.lo, r.hi);
        auto at_mid = compiled->at(m);
        if (!at_mid) return std::unexpected(std::move(at_mid.error()));
        if (*at_mid) return Decision{true, Witness{{x, m}}};
        // The solution is known only as a root inside an interval, and a witness needs a rational
        // value, so none is given.
        return Decision{true, std::nullopt};
      }
      rejected_irrational = rejected_irrational || r.lo != r.hi;
    }
  }
  if (rejected_irrational && has_nonstrict_atom(phi)) return std::unexpected(CadError::refusal(kOneVarRefusal));
  return Decision{false, std::nullopt};
}

}  // namespace vantorel::cad
