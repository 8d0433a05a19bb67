// The forward Laplace table: the rule recursion, the one-argument function
// entries, the three product passes and the unilateral edge test.
#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/kernel/display.hpp"
#include "core/poly/qpoly.hpp"
#include "core/simplify/rules.hpp"
#include "core/transform/laplace.hpp"

namespace vantorel::laplace {

std::string text(const ExprPool& pool, ExprId id) { return message_text(pool, id); }

namespace {


Result<ExprId> no_rule(std::string detail) { return std::unexpected(TransformError::no_rule(std::move(detail))); }

ExprId exp_of(ExprId x, ExprPool& pool) { return pool.func(fn::exp, {x}); }

// The delay factor e^(−a·s) of an edge at a.
ExprId delay(ExprId a, ExprId s, ExprPool& pool) {
  return exp_of(simplified(neg(pool.mul({a, s}), pool), pool), pool);
}

// u² for the trigonometric entries: b itself for √b (the power b^(1/2) or
// the function sqrt(b)), else simplified.
ExprId square(ExprId u, ExprPool& pool) {
  // √b squares to b for every b, so the root is dropped by structure and no simplifier rule is
  // needed: sin(√b·t) gets the denominator s² + b directly.
  if (const auto* f = pool.node(u).get_if<node::Func>(); f && f->name == fn::sqrt && f->args.size() == 1)
    return f->args[0];
  if (const auto* p = pool.node(u).get_if<node::Pow>()) {
    if (auto q = rational_value(p->exp, pool); q && *q == BigRat(BigInt(1), BigInt(2))) return p->base;
  }
  return simplified(pool.pow(u, pool.integer(2)), pool);
}

// f must be a Pow, because its exponent is read unchecked. That holds for both callers: a bare t
// has power 1 and never gets here.
Result<ExprId> too_high_power(ExprId f, const ExprPool& pool) {
  return no_rule(fmt::format("t^n with n = {} above the table's limit of {}: {}",
                             text(pool, pool.node(f).as<node::Pow>().exp), kMaxOrder, text(pool, f)));
}

// The exponent n ≥ 1 of a factor t or t^n, when it is one; n above the cap
// is reported through `too_high`.
std::optional<std::uint64_t> time_power(ExprId f, ExprId t, const ExprPool& pool, bool& too_high) {
  // `too_high` is left untouched on this path and on the nullopt returns, so the caller must start
  // it at false.
  if (f == t) return 1;
  const auto* p = pool.node(f).get_if<node::Pow>();
  if (!p || p->base != t) return std::nullopt;
  const auto n = as_u64(p->exp, pool);
  if (!n || *n == 0) return std::nullopt;
  too_high = *n > kMaxOrder;
  return n;
}

// Edge functions: heaviside and diracdelta of c·t − a with c = 1.
Result<ExprId> edge(std::string_view name, ExprId x, ExprId t, ExprId s, ExprPool& pool, Collector& c) {
  // θ(t − 3) reads as the pair (1, −3), which gives a = 3 and the result e^(−3·s)/s; diracdelta
  // with the same argument gives e^(−3·s) alone. The shift is checked before any result is built,
  // and for a symbolic a that check may add the condition a ≥ 0 to the collector.
  auto kc = affine_parts(x, t, pool);
  if (!kc) return no_rule(fmt::format("{} of non-affine argument: {}", name, text(pool, x)));
  if (kc->first != pool.integer(1)) return no_rule(fmt::format("{}(c·t − a): coefficient of t must be 1", name));
  const ExprId a = simplified(neg(kc->second, pool), pool);
  if (auto ok = check_shift(a, pool, c); !ok) return std::unexpected(ok.error());
  const ExprId e = delay(a, s, pool);
  return name == fn::heaviside ? pool.mul({e, recip(s, pool)}) : e;
}

}  // namespace

// Accepts a as a delay, refuses it with the reason, or accepts it on a condition. The order runs
// from certain to uncertain: a rational is settled by its sign, then a provably non-real or
// negative a is refused, and only an a of unknown sign reaches the recorded condition a ≥ 0.
// Success therefore does not prove a ≥ 0; the collector has to travel with the result. The inverse
// transform uses the same test for its delay factors.
Result<void> check_shift(ExprId a, ExprPool& pool, Collector& c) {
  if (auto q = rational_value(a, pool)) {
    if (q->sign() >= 0) return {};
    return std::unexpected(TransformError::no_rule(
        fmt::format("{}shift a = {} must be ≥ 0 for unilateral Heaviside/Dirac", kRefutedPrefix, text(pool, a))));
  }
  if (transform::non_real_real_part_sign(a, pool))
    return std::unexpected(TransformError::no_rule(
        fmt::format("{}shift a = {} is not real; the unilateral Heaviside/Dirac rule needs a real a ≥ 0",
                    kRefutedPrefix, text(pool, a))));
  // i·b with b real: "i·b ≥ 0" would hold at b = 0 only.
  if (const auto parts = transform::real_imaginary_parts(a, pool))
    return std::unexpected(TransformError::no_rule(fmt::format(
        "{}shift a = {} has the imaginary part {}, so it is not real unless that vanishes; the unilateral "
        "Heaviside/Dirac rule needs a real a ≥ 0",
        kRefutedPrefix, text(pool, a), text(pool, parts->second))));
  if (transform::known_negative(c, a, pool))
    return std::unexpected(TransformError::no_rule(
        fmt::format("{}shift a = {} is known to be negative; the unilateral Heaviside/Dirac rule needs a ≥ 0",
                    kRefutedPrefix, text(pool, a))));
  transform::require(c, SideCondition::in_domain(a, Domain::NonNegative), pool);
  return {};
}

// Table entries for a function of one argument x that depends on t. All of them read x as k·t + l
// through affine_parts, and apart from the edge functions they demand l = 0: exp(2·t + 1) is
// refused rather than split into e·exp(2·t).
Result<ExprId> forward_func(std::string_view name, ExprId x, ExprId t, ExprId s, ExprPool& pool, Collector& c) {
  if (name == fn::exp) {
    auto kc = affine_parts(x, t, pool);
    if (!kc) return no_rule(fmt::format("exp of non-affine argument: {}", text(pool, x)));
    if (kc->second != pool.integer(0)) return no_rule("exp(a t + b): nonzero constant offset");
    // exp(3·t) has k = 3 and gives 1/(s − 3).
    return recip(pool.add({s, neg(kc->first, pool)}), pool);
  }
  if (name == fn::sin || name == fn::cos || name == fn::sinh || name == fn::cosh) {
    auto kc = affine_parts(x, t, pool);
    if (!kc) return no_rule(fmt::format("{} of non-affine argument: {}", name, text(pool, x)));
    const auto [u, l] = *kc;
    if (l != pool.integer(0) || u == pool.integer(0))
      return no_rule(fmt::format("{}(b t): argument must be a nonzero multiple of t", name));
    // The two name tests hold only inside this branch: among these four names a final h marks the
    // hyperbolic pair, and sinh also starts with sin. For cosh(3·t), u² = 9 is negated and the
    // numerator is s, giving s/(s² − 9); sin(3·t) gives 3/(s² + 9).
    const bool hyperbolic = name.ends_with('h');
    const ExprId u2 = square(u, pool);
    const ExprId den = recip(pool.add({pool.pow(s, pool.integer(2)), hyperbolic ? neg(u2, pool) : u2}), pool);
    const bool sine = name.starts_with(fn::sin);
    return pool.mul({sine ? u : s, den});
  }
  if (name == fn::heaviside || name == fn::diracdelta) return edge(name, x, t, s, pool, c);
  return no_rule(fmt::format("{}(...)", name));
}

// Transforms a product d whose factors all depend on t, constants having been split off by
// forward_rec. Each pass looks for one factor it can remove, transforms the rest through
// forward_rec one level deeper, and turns that result into the answer. The first match decides: if
// the rest has no rule, the error is returned and later passes are not tried.
Result<ExprId> forward_product(ExprId d, ExprId t, ExprId s, ExprPool& pool, unsigned depth, Collector& c) {
  const ExprData& dn = pool.node(d);
  // A lone factor is treated as a product of one, so 5·t, which arrives here as t, is handled by
  // the third pass with the rest equal to 1.
  const IdList factors = dn.get_if<node::Mul>() ? dn.as<node::Mul>().factors : IdList{d};
  // 1. Exponential shift: L{e^(K·t)·g(t)} = G(s − K).
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const auto* f = pool.node(factors[i]).get_if<node::Func>();
    if (!f || f->name != fn::exp || f->args.size() != 1) continue;
    auto kc = affine_parts(f->args[0], t, pool);
    if (!kc || kc->second != pool.integer(0) || kc->first == pool.integer(0)) continue;
    auto g = forward_rec(product_except(factors, i, pool), t, s, pool, depth + 1, c);
    if (!g) return g;
    // For t²·e^(3·t) the rest t² gives G = 2/s³, and replacing s by s − 3 gives 2/(s − 3)³. Taking
    // the exponential before the power of t means a substitution here replaces repeated
    // differentiation.
    return subs_one(*g, s, simplified(pool.add({s, neg(kc->first, pool)}), pool), pool);
  }
  // 2. Second shift: L{θ(t − a)·g(t)} = e^(−a·s)·L{g(t + a)}.
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const auto* f = pool.node(factors[i]).get_if<node::Func>();
    if (!f || f->name != fn::heaviside || f->args.size() != 1) continue;
    auto kc = affine_parts(f->args[0], t, pool);
    if (!kc || kc->first != pool.integer(1)) continue;
    const ExprId a = simplified(neg(kc->second, pool), pool);
    if (auto ok = check_shift(a, pool, c); !ok) return std::unexpected(ok.error());
    const ExprId rest = product_except(factors, i, pool);
    const ExprId e = delay(a, s, pool);
    if (rest == pool.integer(1)) return pool.mul({e, recip(s, pool)});
    // The edge rule needs g written in the time since the edge, hence t → t + a. For θ(t − 2)·t
    // this gives t + 2, whose transform 1/s² + 2/s is then multiplied by e^(−2·s). Simplifying
    // first helps the shifted form match a table entry.
    const ExprId g = simplified(subs_one(rest, t, simplified(pool.add({t, a}), pool), pool), pool);
    auto big_g = forward_rec(g, t, s, pool, depth + 1, c);
    if (!big_g) return big_g;
    return pool.mul({e, *big_g});
  }
  // 3. Frequency differentiation: L{tⁿ·g(t)} = (−1)ⁿ·dⁿG/dsⁿ.
  for (std::size_t i = 0; i < factors.size(); ++i) {
    bool too_high = false;
    const auto n = time_power(factors[i], t, pool, too_high);
    if (!n) continue;
    // The cap is tested before the recursion, as the loop below differentiates once for each power
    // of t.
    if (too_high) return too_high_power(factors[i], pool);
    auto g = forward_rec(product_except(factors, i, pool), t, s, pool, depth + 1, c);
    if (!g) return g;
    ExprId big_g = *g;
    for (std::uint64_t k = 0; k < *n; ++k) {
      // Repeated derivatives can grow large, so each one first asks the budget. A stop is stored
      // as a trip and also returned as a no-rule error, so the caller sees an ordinary failure.
      if (auto stop = budget::check_step(); !stop) {
        budget::store_trip(stop.error());
        return no_rule(fmt::format("frequency-diff stopped: {}", stop.error().message()));
      }
      auto dg = diff::diff(big_g, s, pool);
      if (!dg) return no_rule("frequency-diff failed");
      big_g = dg->value;
    }
    // For t·sin(2·t), G = 2/(s² + 4) has the derivative −4·s/(s² + 4)², and the odd n = 1 flips
    // the sign to give 4·s/(s² + 4)².
    return pool.mul({pool.integer(*n % 2 == 0 ? 1 : -1), big_g});
  }
  // A single factor that no pass took, such as sin(t) out of 5·sin(t), goes back to the general
  // rules. A real product must not: forward_rec would send it straight back here.
  if (!dn.get_if<node::Mul>()) return forward_rec(d, t, s, pool, depth + 1, c);
  return no_rule(text(pool, d));
}

// Dispatches on the shape of f, with each recursive route passing depth + 1 so that the limit ends
// any chain of rules. Results are left unsimplified; transform_collecting simplifies once at the
// end.
Result<ExprId> forward_rec(ExprId f, ExprId t, ExprId s, ExprPool& pool, unsigned depth, Collector& c) {
  if (depth > kMaxDepth) return no_rule("recursion depth exceeded");
  // Constants go first, so the rules below may assume that f depends on t.
  if (is_free_of_var(f, t, pool)) return pool.mul({f, recip(s, pool)});
  if (f == t) return recip(pool.pow(s, pool.integer(2)), pool);
  const ExprData& n = pool.node(f);
  if (const auto* p = n.get_if<node::Pow>(); p && p->base == t) {
    const auto e = as_u64(p->exp, pool);
    if (!e) return no_rule(fmt::format("t^e with non-integer exponent: {}", text(pool, f)));
    if (*e > kMaxOrder) return too_high_power(f, pool);
    // t³ gives 3!/s⁴ = 6/s⁴. The cap above bounds both the factorial and the addition of 1.
    return pool.mul({factorial(*e, pool), recip(pool.pow(s, pool.integer_big(bigint_from_u64(*e + 1))), pool)});
  }
  if (const auto* fn = n.get_if<node::Func>(); fn && fn->args.size() == 1)
    return forward_func(fn->name, fn->args[0], t, s, pool, c);
  if (const auto* a = n.get_if<node::Add>()) {
    IdList parts;
    // The terms are copied because the recursion adds nodes to the pool while the loop runs. One
    // term without a rule fails the whole sum, so no partial transform is returned.
    for (ExprId term : IdList(a->terms)) {
      auto r = forward_rec(term, t, s, pool, depth + 1, c);
      if (!r) return r;
      parts.push_back(*r);
    }
    return pool.add(parts);
  }
  if (const auto* m = n.get_if<node::Mul>()) {
    IdList free, dependent;
    // Factors free of t move outside by linearity, which leaves forward_product only factors that
    // one of its passes might match.
    for (ExprId factor : m->factors) (is_free_of_var(factor, t, pool) ? free : dependent).push_back(factor);
    if (dependent.empty()) return pool.mul({product_of(free, pool), recip(s, pool)});
    auto r = forward_product(product_of(dependent, pool), t, s, pool, depth, c);
    if (!r || free.empty()) return r;
    return pool.mul({product_of(free, pool), *r});
  }
  return no_rule(text(pool, f));
}

// Returns the conditions next to the value instead of storing them, for callers that combine
// several results. It does not test the conditions for contradictions; laplace_transform does
// that.
Result<std::pair<ExprId, std::vector<SideCondition>>> transform_collecting(ExprPool& pool, ExprId f, ExprId t,
                                                                           ExprId s) {
  if (t == s) return std::unexpected(TransformError::same_variable());
  Collector c;
  auto r = forward_rec(f, t, s, pool, 0, c);
  if (!r) return std::unexpected(r.error());
  return std::pair{simplified(*r, pool), std::move(c.conditions)};
}

Result<ExprId> laplace_transform(ExprPool& pool, ExprId f, ExprId t, ExprId s) {
  if (t == s) return std::unexpected(TransformError::same_variable());
  // Old conditions are cleared before the work starts, so a failure further down does not leave
  // those of an earlier call beside the new error.
  transform::set_side_conditions({});
  auto r = transform_collecting(pool, f, t, s);
  if (!r) return std::unexpected(r.error());
  // Conditions gathered from different terms can exclude each other even though each rule was
  // valid alone. Such a result would hold for no parameter value, so it becomes an error before
  // anything is stored.
  if (const auto clash = transform::clash_text(r->second, pool))
    return std::unexpected(TransformError::no_rule(fmt::format(
        "{}the rules applied need {}, so no value of the parameters is covered", kRefutedPrefix,
        *clash)));
  transform::set_side_conditions(std::move(r->second));
  return r->first;
}

}  // namespace vantorel::laplace
