// The by-parts chain: up to three steps of ∫ u dv = u·v − ∫ v du along one
// split, the driver integrating dv and each equivalent form of v·du, with a
// numeric test for integrands that come back as a rational multiple of the
// original one (∫ eˣ·sin x).
#include <cmath>
#include <numeric>

#include "core/diff/diff.hpp"
#include "core/integrate/by_parts/by_parts.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/jit/interp.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/unipoly.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::by_parts {

namespace {

// Reduces ∫ f dx step by step to acc − s·∫ g dx: dv is integrated, select_v shrinks the result,
// s·u·v joins acc, and g = v·du is what is left. forms_of supplies equivalent forms of g, which go
// to the driver whole and then, for sums, term by term. If none is solved, cyclic_ratio tests
// whether g is a rational multiple of f, which closes the equation algebraically. Otherwise g is
// split again and s changes sign. Giving up is reported as nullopt, and the budget gate is polled
// between driver calls.
constexpr int kMaxSteps = 3;
constexpr int kMaxPasses = 3;
// Limits v·du relative to the integrand before it: after one of 10 nodes, 16 is still accepted and
// 17 ends the chain.
constexpr double kGrowthFactor = 1.6;
constexpr double kTolerance = 1e-9;
constexpr double kSmallestDivisor = 1e-9;
constexpr std::int64_t kMaxRatioDenominator = 12;
constexpr std::int64_t kMaxRatioNumerator = 144;
constexpr double kRationalTolerance = 1e-8;
// From this many agreeing points on, a ratio is accepted even when no symbolic form of g − c·f
// reduces to zero.
constexpr unsigned kNumericConfirmation = 5;

ExprId expanded(ExprId e, ExprPool& pool) { return rules::simplify_expanded(e, pool).value; }
bool stopped() { return engine::budget_gate().has_value(); }

std::optional<ExprId> cancelled(ExprId e, ExprId x, ExprPool& pool) {
  auto r = cancel::cancel(e, {x}, pool);
  if (!r) return std::nullopt;
  return *r;
}

void append_new(IdList& list, ExprId e) {
  if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
}

std::optional<ExprId> integrate(ExprId e, ExprId x, ExprPool& pool, const Integrator& integrator) {
  auto r = core_integrate(e, x, pool, integrator);
  if (!r) return std::nullopt;
  return r->value;
}

// The rational coefficient is dropped first, so that picking up a constant factor does not count
// as growth.
double node_count(ExprId e, ExprPool& pool) { return static_cast<double>(pool.tree_size(split_coefficient(e, pool).second) + 1); }

// The smallest form of v_start whose derivative the check still accepts as dv.
ExprId select_v(ExprId v_start, ExprId dv, ExprId x, ExprPool& pool) {
  // best is the answer so far and changes only to a form that passed the check; w is merely where
  // the next pass starts and may be an unchecked form.
  ExprId best = v_start, w = v_start;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const ExprId a1 = simp(normalize_powers(expanded(w, pool), pool), pool);
    const ExprId a2 = normalize_powers(rationalize_denominators(a1, pool), pool);
    IdList forms{a1, simp(a2, pool), expanded(a2, pool)};
    for (std::size_t i = 0; i < 3; ++i) append_new(forms, simp(combine_like_terms(forms[i], pool), pool));
    const std::size_t present = forms.size();
    // The count is fixed beforehand because the loop appends to the list it indexes; cancelled
    // forms are not cancelled again.
    for (std::size_t i = 0; i < present; ++i)
      if (auto c = cancelled(forms[i], x, pool)) forms.push_back(simp(*c, pool));
    ExprId smallest = forms[0];
    for (ExprId e : forms)
      if (pool.tree_size(e) < pool.tree_size(smallest)) smallest = e;
    const ExprId before = best;
    for (ExprId e : forms)
      if (e != best && pool.tree_size(e) < pool.tree_size(best) &&
          engine::check_antiderivative(e, dv, x, pool) != engine::Verdict::Failed)
        best = e;
    if (best == before && smallest == w) break;
    w = smallest;
  }
  return best;
}

// Collects rewrites of g with its radicals merged, freed of square factors and split over
// quotients. These rewrites can change a sign on part of the real line, so each is compared
// numerically with g before it is accepted.
IdList radical_forms(ExprId g, ExprId x, ExprPool& pool) {
  IdList accepted;
  ExprId a = g;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (stopped()) break;
    const ExprId b1 = simp(
        normalize_powers(split_sqrt_quotients(
                             extract_square_factors(merge_sqrt_products(normalize_powers(expanded(a, pool), pool), x, pool),
                                                    x, pool),
                             x, pool),
                         pool),
        pool);
    const ExprId b2 = simp(normalize_powers(rationalize_denominators(b1, pool), pool), pool);
    IdList forms{b1, b2};
    for (ExprId b : {b1, b2})
      if (auto c = cancelled(b, x, pool)) forms.push_back(simp(normalize_powers(*c, pool), pool));
    bool changed = false;
    std::optional<ExprId> last;
    for (ExprId r : forms) {
      // The comparison is with the original g and not with a, so small errors cannot add up over
      // the passes. Zero compared points prove nothing and count as a refusal.
      if (auto [agrees, points] = probe_agreement(r, g, x, pool); !agrees || points == 0) continue;
      if (r != g) append_new(accepted, r);
      if (r != a) changed = true;
      last = r;
    }
    const ExprId next = last.value_or(b2);
    if (!changed || next == a) break;
    a = next;
  }
  return accepted;
}

// A single root over a polynomial in x is left alone; two dependent roots, or one over something
// else such as a quotient, make the costlier rewriting worthwhile.
bool needs_radical_forms(ExprId g, ExprId x, ExprPool& pool) {
  const IdList roots = collect_dependent_sqrts(g, x, pool);
  if (roots.size() >= 2) return true;
  if (roots.size() != 1) return false;
  const ExprId radicand = pool.node(roots[0]).as<node::Func>().args[0];
  return !UniPoly::from_symbolic(radicand, x, pool).has_value();
}

// The order is the order in which integrate_split tries the forms, with g itself first. The
// expansion starts from the unsimplified product g0.
IdList forms_of(ExprId g, ExprId g0, ExprId x, ExprPool& pool) {
  IdList L{g};
  append_new(L, expanded(g0, pool));
  if (auto c = cancelled(g, x, pool)) append_new(L, simp(*c, pool));
  const std::size_t present = L.size();
  for (std::size_t i = 0; i < present; ++i) append_new(L, simp(combine_like_terms(L[i], pool), pool));
  // Merged forms are gathered apart, since appending to L inside the range loop over it could
  // invalidate its iterators.
  IdList merged;
  for (ExprId e : L) {
    if (auto m = merge_sqrt_factors(e, x, pool)) merged.push_back(*m);
    if (const auto* sum = pool.node(e).get_if<node::Add>()) {
      const IdList terms = sum->terms;
      IdList out;
      for (ExprId t : terms) out.push_back(merge_sqrt_factors(t, x, pool).value_or(t));
      const ExprId s = simp(pool.add(std::move(out)), pool);
      if (s != e) merged.push_back(s);
    }
  }
  for (ExprId e : merged) append_new(L, e);
  if (needs_radical_forms(g, x, pool))
    for (ExprId e : radical_forms(g, x, pool)) append_new(L, e);
  return L;
}

// c with g = c·f, c a small rational recognised at the ratio points.
std::optional<std::pair<std::int64_t, std::int64_t>> cyclic_ratio(ExprId g, ExprId f, ExprId x, ExprPool& pool) {
  std::optional<double> c0;
  unsigned usable = 0;
  for (double point : kRatioProbes) {
    const jit::Bindings bind{{x, point}};
    auto vg = jit::eval_f64(g, bind, pool);
    auto vf = jit::eval_f64(f, bind, pool);
    if (!vg || !vf) return std::nullopt;
    // A point where f nearly vanishes is skipped, because the quotient there would be mostly
    // rounding error.
    if (!std::isfinite(*vg) || !std::isfinite(*vf) || std::abs(*vf) < kSmallestDivisor) continue;
    const double r = *vg / *vf;
    if (!c0) c0 = r;
    else if (std::abs(*c0 - r) > kTolerance * (1 + std::abs(*c0))) return std::nullopt;
    ++usable;
  }
  // One point would fit any ratio, so two are required. The finite test catches a quotient that
  // overflowed.
  if (usable < 2 || !std::isfinite(*c0)) return std::nullopt;
  std::int64_t P = 0, Q = 0;
  // q counts upward, so the smallest fitting denominator wins. For c0 = −0.5, q = 1 misses by 0.5
  // and q = 2 gives −1 exactly, hence P = −1 and Q = 2.
  for (std::int64_t q = 1; q <= kMaxRatioDenominator; ++q) {
    const double scaled = *c0 * static_cast<double>(q);
    const double rounded = std::round(scaled);
    if (std::abs(rounded) <= kMaxRatioNumerator && std::abs(scaled - rounded) < kRationalTolerance) {
      P = static_cast<std::int64_t>(rounded);
      Q = q;
      break;
    }
  }
  if (Q == 0 || P == 0) return std::nullopt;
  const std::int64_t d = std::gcd(P, Q);
  P /= d;
  Q /= d;
  const ExprId c = pool.rational_i64(P, Q);
  const ExprId delta = pool.add({g, pool.mul({pool.integer(-1), c, f})});
  const bool confirmed = is_zero(simp(delta, pool), pool) || is_zero(expanded(delta, pool), pool) ||
                         is_zero(combine_like_terms(expanded(delta, pool), pool), pool) ||
                         usable >= kNumericConfirmation;
  if (!confirmed) return std::nullopt;
  return std::pair{P, Q};
}

}  // namespace

// At the top of each round ∫ f = acc + s·∫ u dv. For eˣ·sin x with dv = eˣ, round one leaves acc =
// eˣ·sin x and g = eˣ·cos x; round two, with s = −1, leaves acc = eˣ·sin x − eˣ·cos x and g =
// −eˣ·sin x. Then c = −1, num = 1 + (−1)(−1) = 2, and the result is acc/2.
std::optional<ExprId> integrate_split(ExprId f, const PartsSplit& split, ExprId x, ExprPool& pool,
                                      const Integrator& integrator) {
  ExprId u = split.u, dv = split.dv;
  bool whole = split.whole;
  ExprId acc = pool.integer(0);
  std::int64_t s = 1;
  int step_count = 0;
  ExprId ref = f;
  IdList seen{f};
  for (;;) {
    if (stopped()) return std::nullopt;
    // dv = 1 needs no driver call, since v is x itself.
    ExprId v = x;
    if (!is_one(dv, pool)) {
      auto V = integrate(dv, x, pool, integrator);
      // A later step's dv is a factor of the previous integrand, such as
      // eˣ·(sin x − cos x): the driver takes it term by term once expanded.
      if (!V)
        if (const ExprId e = expanded(dv, pool); e != dv) V = integrate(e, x, pool, integrator);
      if (!V) return std::nullopt;
      v = select_v(simp(*V, pool), dv, x, pool);
    }
    auto du_result = diff::diff(u, x, pool);
    if (!du_result) return std::nullopt;
    const ExprId du = simp(du_result->value, pool);
    const ExprId uv = simp(pool.mul({u, v}), pool);
    const ExprId g0 = pool.mul({v, du});
    const ExprId g = simp(g0, pool);
    // Only the first step of a whole split may exceed the growth limit.
    if (node_count(g, pool) > kGrowthFactor * node_count(ref, pool) && !(step_count == 0 && whole)) return std::nullopt;
    acc = simp(pool.add({acc, pool.mul({pool.integer_i64(s), uv})}), pool);
    const IdList L = forms_of(g, g0, x, pool);
    ++step_count;

    // Must be called before s is flipped below, because g enters the total with the sign −s.
    auto finish = [&](ExprId F) { return simp(pool.add({acc, pool.mul({pool.integer_i64(-s), F})}), pool); };
    bool halted = false;
    for (ExprId e : L) {
      if (stopped()) {
        halted = true;
        break;
      }
      if (auto F = integrate(e, x, pool, integrator)) return finish(*F);
    }
    // Once the budget has run out the term-by-term attempt is skipped, but the ratio test below,
    // which calls no driver, still runs.
    if (!halted) {
      for (ExprId e : L) {
        const auto* sum = pool.node(e).get_if<node::Add>();
        if (!sum) continue;
        const IdList terms = sum->terms;
        IdList parts;
        for (ExprId t : terms) {
          if (stopped()) break;
          auto F = integrate(t, x, pool, integrator);
          if (!F) break;
          parts.push_back(*F);
        }
        // A partial sum is useless, so the sizes must match; they differ after a failed term or an
        // early stop.
        if (parts.size() == terms.size()) return finish(pool.add(std::move(parts)));
      }
    }
    if (auto c = cyclic_ratio(g, f, x, pool)) {
      // ∫ f = acc − s·c·∫ f, so ∫ f = acc/(1 + s·c); c = P/Q.
      const auto [P, Q] = *c;
      const std::int64_t num = Q + s * P;
      // Here ∫ f cancels from both sides, as with c = −1 and s = 1, and the equation no longer
      // determines it.
      if (num == 0) return std::nullopt;
      return simp(pool.mul({pool.rational_i64(Q, num), acc}), pool);
    }
    // An integrand met before would lead the chain round the same steps.
    if (std::find(seen.begin(), seen.end(), g) != seen.end()) return std::nullopt;
    seen.push_back(g);
    // Only the first candidate is followed; the chain does not come back to try the others.
    const PartsSplit next = candidate_splits(g, x, pool).front();
    u = next.u;
    dv = next.dv;
    whole = next.whole;
    ref = g;
    s = -s;
    // Tested at the end, so the last permitted step still gets its integrations and its ratio
    // test.
    if (step_count == kMaxSteps) return std::nullopt;
  }
}

}  // namespace vantorel::by_parts
