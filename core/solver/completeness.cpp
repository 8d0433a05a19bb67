// The count that tells whether a solution list is whole.
#include "core/solver/completeness.hpp"

#include <fmt/format.h>

#include "core/kernel/display.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/poly/groebner/buchberger.hpp"
#include "core/solver/back_substitute.hpp"
#include "core/solver/components.hpp"
#include "core/solver/gbpoly_convert.hpp"
#include "core/solver/verify.hpp"

namespace vantorel::solver {
namespace {

// Parameter points tried before the count gives up.
constexpr std::size_t kPoints = 4;

// Whether two tuples of numbers are proved to be different points: a
// coordinate whose difference has a nonzero exact value, or that the zero
// test decides nonzero.
bool proved_apart(const IdList& a, const IdList& b, ExprPool& pool) {
  // The tuples must have equal length. One proved coordinate is enough, and a false result means
  // only that no difference was proved, not that the points are equal.
  for (std::size_t i = 0; i < a.size(); ++i) {
    const ExprId d = pool.add({a[i], negate(b[i], pool)});
    if (auto q = rational_value(d, pool)) {
      if (q->sign() != 0) return true;
      continue;
    }
    if (zero_test::is_zero(pool, d) == ZeroDecision::NonZero) return true;
  }
  return false;
}

// Whether the tuples of numbers are pairwise proved distinct: by balls, or
// exactly where the balls overlap. False also when one has no ball.
bool separated(const std::vector<IdList>& tuples, ExprPool& pool) {
  // Each tuple is compared with those before it, so every pair is met once. The costlier exact
  // comparison runs only for pairs that same_point does not tell apart. An empty list counts as
  // separated.
  BallCache cache;
  std::vector<BallPoint> points;
  for (std::size_t k = 0; k < tuples.size(); ++k) {
    BallPoint p;
    for (ExprId v : tuples[k]) {
      BallValue b = ball_eval(cache, v, pool);
      auto* z = std::get_if<ComplexBall>(&b);
      if (!z) return false;
      p.push_back(*z);
    }
    for (std::size_t j = 0; j < points.size(); ++j)
      if (same_point(p, points[j]) && !proved_apart(tuples[k], tuples[j], pool)) return false;
    points.push_back(std::move(p));
  }
  return true;
}

// p with the parameter slots (n and after) set to `point`, over n slots.
GbPoly specialise(const GbPoly& p, std::size_t n, const std::vector<BigRat>& point) {
  // Terms that differ only in their parameters can fall together. With a = 13/3, the terms 3·a·x
  // and −13·x become 13·x and −13·x, whose sum is zero, so the entry is erased and no zero
  // coefficient is stored. Exponent vectors must have at least n slots.
  GbPoly out;
  out.n_vars = n;
  for (const auto& [e, c] : p.terms) {
    BigRat k = c;
    for (std::size_t j = n; j < e.size(); ++j)
      for (std::uint32_t t = 0; t < e[j]; ++t) k = k * point[j - n];
    if (k.sign() == 0) continue;
    GbPoly::Exponents f(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(n));
    auto [it, fresh] = out.terms.emplace(std::move(f), k);
    if (!fresh) {
      it->second = it->second + k;
      if (it->second.sign() == 0) out.terms.erase(it);
    }
  }
  return out;
}

// The distinct zeros of the numerators off the cleared denominators, all
// over n slots; nothing when they could not be counted.
SolveResult<std::optional<std::size_t>> zeros_off_poles(const std::vector<GbPoly>& numerators,
                                                        const std::vector<GbPoly>& cleared) {
  auto basis = buchberger::groebner_basis(numerators, MonomialOrder::Lex);
  if (!basis) return std::unexpected(basis.error());
  auto all = components::distinct_zeros(*basis, nullptr);
  if (!all) return std::unexpected(all.error());
  // Without a count there is nothing to subtract from, and without denominators no zero has to be
  // excluded.
  if (!*all || cleared.empty()) return *all;
  // The product vanishes exactly where at least one denominator does, so a point on two of them is
  // subtracted once. For x³ − x with denominators x and x − 1, there are 3 zeros, 2 of them on
  // poles, which leaves 1.
  GbPoly h = cleared[0];
  for (std::size_t k = 1; k < cleared.size(); ++k) h = GbPoly::mul(h, cleared[k]);
  auto poles = components::distinct_zeros(*basis, &h);
  if (!poles) return std::unexpected(poles.error());
  if (!*poles) return std::optional<std::size_t>{};
  return std::optional<std::size_t>{**all - **poles};
}

std::string found_text(std::size_t found, std::size_t expected, const std::string& where) {
  return fmt::format("{} {} verified{}, but the system has {} distinct {}", found,
                     found == 1 ? "solution was" : "solutions were", where, expected,
                     expected == 1 ? "solution" : "solutions");
}

}  // namespace

// Relies on the tuples being verified solutions: if they are also pairwise distinct and as many as
// the zeros, none can be missing. A count that is too high is refused as well as one that is too
// low.
SolveResult<std::optional<std::string>> shortfall(const std::vector<IdList>& tuples,
                                                  const std::vector<GbPoly>& numerators,
                                                  const std::vector<GbPoly>& cleared, const IdList& vars,
                                                  std::size_t n, const IdList& hypotheses, ExprPool& pool) {
  using Out = std::optional<std::string>;
  const std::size_t m = vars.size() - n;
  if (m == 0) {
    auto expected = zeros_off_poles(numerators, cleared);
    if (!expected) return std::unexpected(expected.error());
    if (!*expected) return Out{"the number of distinct zeros of the system could not be counted"};
    if (tuples.size() != **expected) return Out{found_text(tuples.size(), **expected, "")};
    // Equal counts are not enough, since one point listed twice in different forms could hide a
    // missing one.
    if (!separated(tuples, pool)) return Out{"two of the solutions found could not be told apart"};
    return Out{};
  }
  const IdList params(vars.begin() + static_cast<std::ptrdiff_t>(n), vars.end());
  // Stays the answer if every point is skipped; otherwise it is replaced by the mismatch at the
  // latest point that could be counted.
  Out last = "no parameter value tried was regular for the count";
  for (std::size_t t = 0; t < kPoints; ++t) {
    if (auto s = budget::check(); !s) return std::unexpected(s.error());
    // Values unlikely to be special: small fractions, different per slot.
    std::vector<BigRat> point;
    IdList values;
    for (std::size_t j = 0; j < m; ++j) {
      // For the first parameter the four points give 13/3, 18/5, 23/7 and 28/9.
      point.emplace_back(BigInt(static_cast<long>(13 + 7 * j + 5 * t)), BigInt(static_cast<long>(3 + 2 * t + j)));
      values.push_back(rational_to_expr(point.back(), pool));
    }
    // Made anew for each point, because substituted results hold only for that point's values.
    std::unordered_map<ExprId, ExprId> cache;
    auto at = [&](ExprId e) { return substitute_vars(e, params, values, pool, cache); };
    BallCache balls;
    bool regular = true;
    for (ExprId h : hypotheses) {
      BallValue b = ball_eval(balls, at(h), pool);
      auto* z = std::get_if<ComplexBall>(&b);
      // A hypothesis without a ball makes the point irregular too: it has to be proved nonzero
      // here, not merely fail to be zero.
      regular = regular && z && z->excludes_zero();
    }
    std::vector<IdList> special;
    for (const IdList& tuple : tuples) {
      IdList s;
      for (ExprId v : tuple) s.push_back(at(v));
      special.push_back(std::move(s));
    }
    // Solutions that are distinct in general can meet at one point, as √a and −√a do at a = 0, and
    // the system would then have fewer distinct zeros than the list has tuples.
    if (!regular || !separated(special, pool)) continue;
    std::vector<GbPoly> nums, dens;
    for (const GbPoly& p : numerators) nums.push_back(specialise(p, n, point));
    bool pole = false;
    for (const GbPoly& p : cleared) {
      dens.push_back(specialise(p, n, point));
      // A denominator that becomes the zero polynomial here would put every zero on a pole, so the
      // point says nothing about the list.
      pole = pole || dens.back().is_zero();
    }
    if (pole) continue;
    auto expected = zeros_off_poles(nums, dens);
    if (!expected) return std::unexpected(expected.error());
    if (!*expected) continue;
    // One agreeing point settles it, even if earlier points disagreed.
    if (**expected == tuples.size()) return Out{};
    std::string where = " at ";
    for (std::size_t j = 0; j < m; ++j)
      where += fmt::format("{}{} = {}", j ? ", " : "", message_text(pool, params[j]), point[j].to_string());
    last = found_text(tuples.size(), **expected, where);
  }
  return Out{last};
}

}  // namespace vantorel::solver
