// The homogeneous class y' = G(y/x) and the Riccati class
// y' = q₀ + q₁·y + q₂·y² with a polynomial particular solution.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/dsolve/first_order.hpp"
#include "core/dsolve/verify.hpp"
#include "core/kernel/display.hpp"

namespace vantorel::first_order {

namespace {

using dsolve::dsolve_error::Unsupported;

// Reduces y' = F(x, y) to quadratures for two shapes of F. The homogeneous path sets y = v·x,
// integrates dv/(G(v) − v) and tries to invert the result for v before it settles for the implicit
// relation in y/x. The Riccati path reads F as a quadratic in y, searches for a polynomial
// solution y_p and hands the linear equation for w = 1/(y − y_p) to integrate_linear. A budget
// stop during that search sits in the trip slot, which riccati reads before it reports that no y_p
// exists.
constexpr std::array<std::pair<double, double>, 4> kHomogeneityPoints{{{1.3, 0.7}, {0.9, 2.1}, {2.4, -1.1}, {0.6, 1.7}}};
constexpr std::array<double, 2> kScales{2.0, 0.45};

// Whether F(s·x, s·y) = F(x, y) at the sample points: nullopt on a
// disagreement, else the number of agreeing comparisons.
std::optional<int> homogeneity_count(const Attempt& a, ExprId F) {
  // An unevaluable, infinite or NaN value becomes nullopt, so a pole at a sample point counts as
  // no evidence rather than as a disagreement.
  auto at = [&](double x, double y) -> std::optional<double> {
    const dsolve::verify::RealAssignment point{{a.x(), x}, {a.y(), y}};
    auto v = dsolve::verify::eval_f64(F, point, a.pool);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
  };
  int count = 0;
  for (const auto& [x, y] : kHomogeneityPoints) {
    const auto f0 = at(x, y);
    if (!f0) continue;
    // Relative for large values, absolute near zero. F = x + y gives 2.0 at (1.3, 0.7) and 4.0 at
    // the doubled point, so its first comparison already rejects it.
    const double tolerance = 1e-9 * (1 + std::abs(*f0));
    // Both scales are compared; a point adds at most 2.
    for (double s : kScales) {
      const auto fs = at(s * x, s * y);
      if (!fs) continue;
      if (std::abs(*fs - *f0) > tolerance) return std::nullopt;
      ++count;
    }
  }
  return count;
}

}  // namespace

ClassOutcome homogeneous(const Attempt& a, ExprId F) {
  ExprPool& pool = a.pool;
  if (!a.depends(F, a.x()) || !a.depends(F, a.y())) return NotApplicable{};
  const ExprId v = pool.symbol("__v_hom", Domain::Real);
  // c is F(x, v·x). For F = (x² + y²)/(x·y) that is (1 + v²)/v, with x cancelled; when x survives,
  // the rewritten form gets a second chance.
  ExprId c = dsolve::substitute(F, a.y(), a.times(v, a.x()), pool);
  if (a.depends(c, a.x())) c = dsolve::last_candidate_form(c, pool);
  ExprId G = c;
  if (a.depends(c, a.x())) {
    const auto count = homogeneity_count(a, F);
    // At most 8 comparisons are possible, and at least 4 must agree, so the evidence comes from
    // two or more points.
    if (!count || *count <= 3) return NotApplicable{};
    // A homogeneous F keeps its value along a ray of fixed v, so x = 1 yields G(v) = F(1, v).
    G = a.simplified(dsolve::substitute(c, a.x(), pool.integer(1), pool));
    if (a.depends(G, a.x())) return NotApplicable{};
  }
  // Inserting y = v·x gives x·v' = G(v) − v. When the right side is zero, v is constant and the
  // reciprocal below would not exist.
  const ExprId o = dsolve::difference(G, v, pool);
  if (a.is_zero(o)) return NotApplicable{};  // y' = y/x
  const ExprId i = a.simplified(pool.pow(o, pool.integer(-1)));
  auto I = a.quadrature(i, v);
  if (!I) return quadrature_note(a, kHomogeneous, "∫ dv/(G(v)−v)", i, I.error());
  const ExprId K = dsolve::fresh_constant(a.supply, pool);
  const ExprId L = a.simplified(pool.add({pool.func(fn::log, {a.x()}), K}));
  const ExprId R = dsolve::difference(*I, L, pool);  // between v and x
  // In the example G − v = 1/v and I = v²/2, so v²/2 − log(x) − K = 0 gives V = √(2·(log(x) + K))
  // and Y = x·V.
  if (auto V = special_inverse(R, a.x(), v, K, pool)) {
    const ExprId Y = a.simplified(pool.mul({*V, a.x()}));
    if (!a.depends(Y, v)) {
      ClassOutcome explicit_answer = record_candidate(a, Y, {K}, kHomogeneous);
      // A failed gate is dropped here instead of returned, so that the implicit relation still
      // gets its turn.
      if (std::holds_alternative<DsolveSolution>(explicit_answer)) return explicit_answer;
    }
  }
  const ExprId J = dsolve::difference(dsolve::substitute(*I, v, dsolve::quotient(a.y(), a.x(), pool), pool), L, pool);
  if (a.depends(J, v)) return NotApplicable{};
  return record_implicit(a, J, {K}, kHomogeneous);
}

std::vector<std::vector<ExprId>> coefficient_tuples(std::size_t k, const IdList& values) {
  // One empty tuple, not an empty list: with no tail to extend, every larger k would come out
  // empty. For k = 2 over {a, b} the order is aa, ab, ba, bb.
  if (k == 0) return {{}};
  const auto rest = coefficient_tuples(k - 1, values);
  std::vector<std::vector<ExprId>> out;
  out.reserve(values.size() * rest.size());
  for (ExprId v : values)
    for (const auto& tail : rest) {
      std::vector<ExprId> t{v};
      t.insert(t.end(), tail.begin(), tail.end());
      out.push_back(std::move(t));
    }
  return out;
}

namespace {

// The first polynomial c₀ + c₁x + … of degree ≤ 2 over the candidate
// coefficients with y_p' = F(x, y_p); a budget stop is parked and ends the search.
std::optional<ExprId> particular_solution(const Attempt& a, ExprId F) {
  ExprPool& pool = a.pool;
  static constexpr std::array<std::pair<int, int>, 9> kCoefficients{
      {{0, 1}, {1, 1}, {-1, 1}, {2, 1}, {-2, 1}, {1, 2}, {-1, 2}, {3, 1}, {-3, 1}}};
  IdList values;
  for (auto [num, den] : kCoefficients)
    values.push_back(den == 1 ? pool.integer(num) : pool.rational_i64(num, den));
  // Nine values give at most 9 + 81 + 729 = 819 candidates, lower degrees first, so a constant
  // solution wins over a longer polynomial.
  for (std::size_t degree = 0; degree <= 2; ++degree)
    for (const auto& tuple : coefficient_tuples(degree + 1, values)) {
      if (auto ok = budget::check(); !ok) {
        budget::store_trip(ok.error());
        return std::nullopt;
      }
      IdList terms;
      for (std::size_t j = 0; j < tuple.size(); ++j) {
        // Relies on 0 being the first entry of kCoefficients. A tuple of zeros leaves the list
        // empty, and sum_or_zero turns that into the candidate y_p = 0.
        if (tuple[j] == values[0]) continue;
        terms.push_back(j == 0 ? tuple[j] : pool.mul({tuple[j], pool.pow(a.x(), pool.integer(int(j)))}));
      }
      const ExprId yp = sum_or_zero(std::move(terms), pool);
      auto d = dsolve::diff(yp, a.x(), pool);
      if (!d) continue;
      if (a.is_zero(dsolve::difference(*d, dsolve::substitute(F, a.y(), yp, pool), pool))) return yp;
    }
  return std::nullopt;
}

}  // namespace

ClassOutcome riccati(const Attempt& a, ExprId F) {
  ExprPool& pool = a.pool;
  std::array<IdList, 3> parts;
  for (ExprId t : pool.kind(F) == ExprKind::Add ? pool.node(F).as<node::Add>().terms : IdList{F}) {
    auto read = power_of_y(t, a.y(), pool);
    // The exponent becomes an index into three lists below, so the range check has to come first.
    if (!read || a.depends(read->first, a.y()) || read->second < 0 || read->second > 2) return NotApplicable{};
    parts[static_cast<std::size_t>(read->second)].push_back(read->first);
  }
  const ExprId q1 = sum_or_zero(std::move(parts[1]), pool), q2 = sum_or_zero(std::move(parts[2]), pool);
  if (a.is_zero(q2)) return NotApplicable{};
  const auto yp = particular_solution(a, F);
  // particular_solution returns nullopt both for a stop and for an exhausted search. Without this
  // test a stop would be reported as a missing particular solution.
  if (budget::trip_slot()) return NotApplicable{};
  if (!yp)
    return Note{Unsupported{fmt::format(
        "{}riccati `y' = {}` has no polynomial particular solution of degree ≤ 2; the general solution is in "
        "terms of solutions of the associated second-order linear equation, which dsolve does not emit",
        dsolve::kNoParticularPrefix, message_text(pool, F))}};
  // w = 1/(y − y_p) solves w' = −(q₁ + 2q₂y_p)·w − q₂.
  const ExprId A = a.simplified(pool.add({q1, a.times(pool.mul({pool.integer(2), q2}), *yp)}));
  // For y' = 1 + x² − 2xy + y² the search finds y_p = x. Then q₁ = −2x and q₂ = 1 give A = 0 and B
  // = −1, so w = K − x and y = x + 1/(K − x).
  const auto solved = integrate_linear(a, kRiccati, A, "∫ (q₁ + 2q₂y_p) dx", a.negated(q2), "∫ μ(x)·q₂ dx");
  if (const auto* note = std::get_if<Note>(&solved)) return *note;
  const auto [w, K] = std::get<LinearSolution>(solved);
  const ExprId y = a.simplified(pool.add({*yp, a.simplified(pool.pow(w, pool.integer(-1)))}));
  return record_candidate(a, y, {K}, kRiccati);
}

}  // namespace vantorel::first_order
