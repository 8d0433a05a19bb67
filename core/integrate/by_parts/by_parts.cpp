// The by-parts tier, the LIATE splits, and the structural tests of the
// module.
#include "core/integrate/by_parts/by_parts.hpp"

#include <algorithm>
#include <array>

#include "core/integrate/driver/integrate.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/qpoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::by_parts {

// Tries to integrate f by parts, one split into u and dv at a time, and returns the first result
// that the antiderivative check does not refute. The integrand is simplified, candidate_splits
// cuts its product into factors and orders the splits by liate_class, and integrate_split runs the
// chain for each with a nested integrator. A split that fails just leads to the next, and steps
// grows only on success. The remaining functions are structural tests on expressions; most ask
// whether a part depends on x, using the module's own strict is_free_of_var, while degree_in_var
// uses the kernel's.
std::optional<ExprId> integrate_by_parts_tier(ExprId f, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                                              const Integrator& integrator) {
  // The chain's nested driver calls must not start another attempt.
  if (integrator.nesting().by_parts) return std::nullopt;
  // The flag is set on a copy, so the caller's integrator can still use this tier for other
  // integrands.
  Nesting inner_nesting = integrator.nesting();
  inner_nesting.by_parts = true;
  const Integrator inner = integrator.nested(inner_nesting);
  if (f == x || by_parts::is_free_of_var(f, x, pool)) return std::nullopt;
  // Splits are taken from the simplified form, but the check and the recorded step below refer to
  // f as it was given.
  const ExprId fs = rules::simplify(f, pool).value;
  for (const PartsSplit& split : candidate_splits(fs, x, pool)) {
    // The driver's gate after this tier reports a stop.
    if (engine::budget_gate()) return std::nullopt;
    auto F = integrate_split(fs, split, x, pool, inner);
    if (!F) continue;
    // Only a definite failure rejects F; any other verdict lets it through.
    if (engine::check_antiderivative(*F, f, x, pool) == engine::Verdict::Failed) continue;
    steps.push_back(RewriteStep{"int_by_parts", f, *F, {}});
    return F;
  }
  return std::nullopt;
}

// Each factor that depends on x takes a turn as u, with all other factors, constants included, in
// dv. For 3·x·sin(x) the splits are u = x with dv = 3·sin(x), and u = sin(x) with dv = 3·x; the
// first is tried first because Algebraic sorts before Trig.
std::vector<PartsSplit> candidate_splits(ExprId f, ExprId x, ExprPool& pool) {
  std::vector<PartsSplit> splits;
  if (const auto* m = pool.node(f).get_if<node::Mul>()) {
    const IdList factors = m->factors;
    const IdList D = dependent_factors(factors, x, pool);
    const IdList K = constant_factors(factors, x, pool);
    // With a single dependent factor, as in 2·log(x), dv would be a mere constant, so the whole
    // integrand is taken as u with dv = 1 below.
    if (D.size() >= 2) {
      for (std::size_t i = 0; i < D.size(); ++i) {
        IdList rest = K;
        for (std::size_t j = 0; j < D.size(); ++j)
          if (j != i) rest.push_back(D[j]);
        splits.push_back(PartsSplit{D[i], product_of(rest, pool), liate_class(D[i], x, pool), false});
      }
    }
  }
  if (splits.empty()) splits.push_back(PartsSplit{f, pool.integer(1), liate_class(f, x, pool), true});
  // A stable sort keeps splits of equal class in the order of their factors, so the order of
  // attempts is reproducible.
  std::stable_sort(splits.begin(), splits.end(), [](const PartsSplit& a, const PartsSplit& b) {
    return std::pair{a.cls, a.whole} < std::pair{b.cls, b.whole};
  });
  return splits;
}

bool is_trig_name(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kNames = {fn::sin, fn::cos,  fn::tan,  "sec",  "csc",
                                                              "cot", fn::sinh, fn::cosh, fn::tanh, "coth"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

LiateClass liate_class(ExprId e, ExprId x, const ExprPool& pool) {
  if (e == x || by_parts::is_free_of_var(e, x, pool)) return LiateClass::Algebraic;
  const ExprData& node = pool.node(e);
  if (node.is<node::Add>() || node.is<node::Mul>()) {
    // A sum or product takes the most preferred class among its children that depend on x: x +
    // log(x) counts as Log. Starting from Other, the last value, lets any child lower it.
    LiateClass best = LiateClass::Other;
    for (ExprId c : pool.arith_children(e))
      if (!by_parts::is_free_of_var(c, x, pool)) best = std::min(best, liate_class(c, x, pool));
    return best;
  }
  if (const auto* p = node.get_if<node::Pow>()) {
    if (by_parts::is_free_of_var(p->base, x, pool)) return LiateClass::Exponential;  // the exponent depends on x
    // The base decides, whatever the exponent: log(x)^2 is Log, and x^x is Algebraic.
    return liate_class(p->base, x, pool);
  }
  if (const auto* call = node.get_if<node::Func>()) {
    static constexpr std::array<std::string_view, 9> kInverse = {fn::atan, fn::asin,  fn::acos,  "acot", "asec",
                                                                 "acsc", fn::asinh, fn::acosh, fn::atanh};
    if (call->name == fn::log) return LiateClass::Log;
    if (std::find(kInverse.begin(), kInverse.end(), call->name) != kInverse.end()) return LiateClass::InverseTrig;
    if (call->name == fn::sqrt) {
      // A root takes the class of its argument, so sqrt(log(x)) is Log and sqrt(x) is Algebraic,
      // in line with the treatment of powers above.
      if (!call->args.empty() && !by_parts::is_free_of_var(call->args[0], x, pool)) return liate_class(call->args[0], x, pool);
      return LiateClass::Algebraic;
    }
    if (is_trig_name(call->name)) return LiateClass::Trig;
    if (call->name == fn::exp) return LiateClass::Exponential;
  }
  return LiateClass::Other;
}

bool is_free_of_var(ExprId e, ExprId x, const ExprPool& pool) {
  // Each shared node once; x itself or a structural node ends the walk.
  return !kernel::walk_dag(pool, e, [&](ExprId id, const ExprData& n, auto enter) {
    // Returning true stops the walk and means that e is not free of x. This test has to precede
    // the one on leaf kinds, which would otherwise let x pass as an ordinary Symbol.
    if (id == x) return true;
    const ExprKind k = n.kind();
    if (k == ExprKind::Symbol || k == ExprKind::Integer || k == ExprKind::Rational || k == ExprKind::Float) return false;
    if (!is_arith_kind(k)) return true;
    n.for_each_child(enter);
    return false;
  });
}

bool contains(ExprId e, ExprId n, const ExprPool& pool) {
  return occurs_in(pool, e, n);
}

// Together with constant_factors this divides a factor list in two: both use the same test, so
// each factor lands in exactly one list and keeps its relative order.
IdList dependent_factors(const IdList& factors, ExprId x, const ExprPool& pool) {
  IdList out;
  for (ExprId f : factors)
    if (!by_parts::is_free_of_var(f, x, pool)) out.push_back(f);
  return out;
}

IdList constant_factors(const IdList& factors, ExprId x, const ExprPool& pool) {
  IdList out;
  for (ExprId f : factors)
    if (by_parts::is_free_of_var(f, x, pool)) out.push_back(f);
  return out;
}

// Reads the degree off the structure without expanding or cancelling, so the sum of x and −1·x has
// degree 1. The value is therefore an upper bound on the true degree of a polynomial.
std::optional<std::uint32_t> degree_in_var(ExprId e, ExprId x, const ExprPool& pool) {
  if (e == x) return 1;
  if (vantorel::is_free_of_var(e, x, pool)) return 0;
  const ExprData& node = pool.node(e);
  if (const auto* m = node.get_if<node::Mul>()) {
    std::uint32_t sum = 0;
    for (ExprId c : m->factors) {
      auto d = degree_in_var(c, x, pool);
      // Degrees add over a product: x^2·(x + 1) gives 2 + 1 = 3. A sum past 32 bits yields none
      // instead of wrapping to a small degree.
      if (!d || __builtin_add_overflow(sum, *d, &sum)) return std::nullopt;
    }
    return sum;
  }
  if (const auto* s = node.get_if<node::Add>()) {
    return kernel::fold_children(s->terms, std::uint32_t{0}, [&](ExprId c) { return degree_in_var(c, x, pool); },
                                 [](auto a, auto b) { return std::max(a, b); });
  }
  if (const auto* p = node.get_if<node::Pow>()) {
    // Powers of a compound base are not expanded, so (x + 1)^2 has no degree here although it is a
    // polynomial.
    if (p->base != x) {
      if (vantorel::is_free_of_var(p->base, x, pool)) return 0;
      return std::nullopt;
    }
    const auto* k = pool.node(p->exp).get_if<node::Integer>();
    // The sign and size tests come before the narrowing cast: x^(−1) and symbolic or fractional
    // exponents give none, and so does an exponent above the largest 32-bit unsigned value.
    if (!k || k->value.sign() < 0 || !k->value.fits_i64() || k->value.to_i64() > 0xFFFFFFFFLL) return std::nullopt;
    return static_cast<std::uint32_t>(k->value.to_i64());
  }
  return std::nullopt;
}

}  // namespace vantorel::by_parts
