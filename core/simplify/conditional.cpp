// The conditional rules and the pass that applies them under assumed facts.
#include "core/simplify/conditional.hpp"

#include <algorithm>

#include "core/simplify/congruence.hpp"
#include "core/simplify/helpers.hpp"

namespace vantorel {

namespace conditional {

// Returns the argument of a one-argument call to `name`, and nothing for other nodes or argument
// counts.
std::optional<ExprId> match_unary(std::string_view name, ExprId id, const ExprPool& pool) {
  const auto* f = pool.node(id).get_if<node::Func>();
  if (!f || f->args.size() != 1 || f->name != name) return std::nullopt;
  return f->args[0];
}

// The range test comes first, so an integer too large for 64 bits simply does not match.
bool is_small_integer(ExprId id, std::int64_t n, const ExprPool& pool) {
  const auto* i = pool.node(id).get_if<node::Integer>();
  return i && i->value.fits_i64() && i->value.to_i64() == n;
}

namespace {

// Does an assumed domain `have` imply the required domain `want`?
bool domain_implies(Domain have, Domain want) {
  // Zero separates the middle cases: NonNegative does not give NonZero, while Positive gives both.
  // Positive says nothing about being an integer, so Integer is met only by itself.
  switch (want) {
    case Domain::Real: return have != Domain::Complex;
    case Domain::NonNegative: return have == Domain::NonNegative || have == Domain::Positive;
    case Domain::NonZero: return have == Domain::NonZero || have == Domain::Positive;
    default: return have == want;  // Complex, Integer, Positive
  }
}

// Both conditions must name the same pool node. The kinds are kept apart: positive(x) proves
// non-zero(x), but an in-domain fact proves only in-domain requirements, even when its domain is
// Positive.
bool implies(const SideCondition& have, const SideCondition& want) {
  if (have.expr != want.expr) return false;
  switch (want.kind) {
    case SideCondition::NonZero:
      return have.kind == SideCondition::NonZero || have.kind == SideCondition::Positive;
    case SideCondition::Positive: return have.kind == SideCondition::Positive;
    case SideCondition::InDomain:
      return have.kind == SideCondition::InDomain && domain_implies(have.domain, want.domain);
  }
  return false;
}

}  // namespace

// One single fact has to imply the requirement; facts are not combined, and an empty list proves
// nothing.
bool fact_holds(const SideCondition& required, std::span<const SideCondition> assumed) {
  return std::any_of(assumed.begin(), assumed.end(),
                     [&](const SideCondition& f) { return implies(f, required); });
}

// ---- the rules ------------------------------------------------------------------------

namespace {

using Out = std::optional<ConditionalRewrite>;

const IdList* mul_factors(ExprId id, const ExprPool& pool) {
  const auto* m = pool.node(id).get_if<node::Mul>();
  return m ? &m->factors : nullptr;
}

ExprId log_of(ExprId x, ExprPool& pool) { return pool.func(fn::log, {x}); }

// log(bᵉ) = e·log b for b > 0 only when e is real: with b = e and e = 4i the
// left side is i(4 − 2π). The structural realness test decides.
constexpr unsigned kExponentRealDepth = 8;
// The depth bounds the structural search; an exponent not shown to be real within it is treated as
// not known real.
bool exponent_known_real(ExprId e, const ExprPool& pool) {
  return rules::known_real(e, pool, kExponentRealDepth);
}

// sqrt(b²) → b
Out sqrt_of_square_positive(ExprId t, ExprPool& pool) {
  const auto a = match_unary(fn::sqrt, t, pool);
  if (!a) return std::nullopt;
  const auto* p = pool.node(*a).get_if<node::Pow>();
  if (!p || !is_small_integer(p->exp, 2, pool)) return std::nullopt;
  return ConditionalRewrite{p->base, {SideCondition::positive(p->base)}};
}

// |x| → x
Out abs_of_positive(ExprId t, ExprPool& pool) {
  const auto x = match_unary(fn::abs, t, pool);
  if (!x) return std::nullopt;
  return ConditionalRewrite{*x, {SideCondition::positive(*x)}};
}

// log(f₁⋯fₙ) → log f₁ + … + log fₙ
Out log_of_product_positive(ExprId t, ExprPool& pool) {
  const auto a = match_unary(fn::log, t, pool);
  if (!a) return std::nullopt;
  const IdList* fs = mul_factors(*a, pool);
  if (!fs || fs->size() < 2) return std::nullopt;
  // log_of adds nodes to the pool during the loop, so the loop walks a copy of the factor list.
  const IdList factors = *fs;
  IdList logs;
  std::vector<SideCondition> required;
  for (ExprId f : factors) {
    logs.push_back(log_of(f, pool));
    required.push_back(SideCondition::positive(f));
  }
  return ConditionalRewrite{pool.add(std::move(logs)), std::move(required)};
}

// exp(log x) → x
Out exp_of_log(ExprId t, ExprPool& pool) {
  const auto a = match_unary(fn::exp, t, pool);
  if (!a) return std::nullopt;
  const auto x = match_unary(fn::log, *a, pool);
  if (!x) return std::nullopt;
  return ConditionalRewrite{*x, {SideCondition::positive(*x)}};
}

// log x₁ + … + log xₙ → log(x₁⋯xₙ)
Out sum_of_logs(ExprId t, ExprPool& pool) {
  const auto* s = pool.node(t).get_if<node::Add>();
  if (!s || s->terms.size() < 2) return std::nullopt;
  IdList args;
  std::vector<SideCondition> required;
  for (ExprId term : s->terms) {
    const auto x = match_unary(fn::log, term, pool);
    if (!x) return std::nullopt;
    args.push_back(*x);
    required.push_back(SideCondition::positive(*x));
  }
  return ConditionalRewrite{log_of(pool.mul(std::move(args)), pool), std::move(required)};
}

// log(bᵉ) → e·log b, e real
Out log_of_pow(ExprId t, ExprPool& pool) {
  const auto a = match_unary(fn::log, t, pool);
  if (!a) return std::nullopt;
  const auto* p = pool.node(*a).get_if<node::Pow>();
  if (!p || !exponent_known_real(p->exp, pool)) return std::nullopt;
  // Copied before new nodes are built, since both parts of the power are still needed afterwards.
  const node::Pow pw = *p;
  return ConditionalRewrite{pool.mul({pw.exp, log_of(pw.base, pool)}),
                            {SideCondition::positive(pw.base)}};
}

// log(f·b⁻ⁿ⋯) → log f + (−n)·log b + …; a power whose exponent is not known
// real stays one factor f, giving log f under f > 0.
Out log_of_quotient(ExprId t, ExprPool& pool) {
  const auto a = match_unary(fn::log, t, pool);
  if (!a) return std::nullopt;
  const IdList* fs = mul_factors(*a, pool);
  if (!fs || fs->size() < 2) return std::nullopt;
  // At least one factor must be a power with a negative integer exponent; a product without one is
  // left to log_of_product_positive.
  const bool has_quotient = std::any_of(fs->begin(), fs->end(), [&](ExprId f) {
    const auto* p = pool.node(f).get_if<node::Pow>();
    if (!p) return false;
    const auto* e = pool.node(p->exp).get_if<node::Integer>();
    return e && e->value.sign() < 0;
  });
  if (!has_quotient) return std::nullopt;
  const IdList factors = *fs;
  IdList terms;
  std::vector<SideCondition> required;
  for (ExprId f : factors) {
    const auto* p = pool.node(f).get_if<node::Pow>();
    if (p && exponent_known_real(p->exp, pool)) {
      const node::Pow pw = *p;
      terms.push_back(pool.mul({pw.exp, log_of(pw.base, pool)}));
      // The requirement is on the base and not on the power: b⁻² is positive for b = −1 too, but
      // log b would then not be real.
      required.push_back(SideCondition::positive(pw.base));
    } else {
      terms.push_back(log_of(f, pool));
      required.push_back(SideCondition::positive(f));
    }
  }
  return ConditionalRewrite{pool.add(std::move(terms)), std::move(required)};
}

// b⁰ → 1
Out pow_zero_nonzero(ExprId t, ExprPool& pool) {
  const auto* p = pool.node(t).get_if<node::Pow>();
  if (!p || !is_small_integer(p->exp, 0, pool)) return std::nullopt;
  const ExprId base = p->base;
  return ConditionalRewrite{pool.integer(1), {SideCondition::non_zero(base)}};
}

// p·p⁻¹ → 1 (exactly two factors, either order)
Out mul_inverse_nonzero(ExprId t, ExprPool& pool) {
  const IdList* fs = mul_factors(t, pool);
  if (!fs || fs->size() != 2) return std::nullopt;
  const ExprId p = (*fs)[0];
  const ExprId q = (*fs)[1];
  // ∞·∞⁻¹ is ∞/∞, which has no value, although ∞ is positive.
  if (rules::touches_non_finite(p, pool) || rules::touches_non_finite(q, pool)) return std::nullopt;
  // Matches by node identity, so the base of the power must be the very node that is the other
  // factor.
  auto inverse_of = [&](ExprId pw, ExprId base) {
    const auto* n = pool.node(pw).get_if<node::Pow>();
    return n && n->base == base && is_small_integer(n->exp, -1, pool);
  };
  if (inverse_of(q, p)) return ConditionalRewrite{pool.integer(1), {SideCondition::non_zero(p)}};
  if (inverse_of(p, q)) return ConditionalRewrite{pool.integer(1), {SideCondition::non_zero(q)}};
  return std::nullopt;
}

// Rules are tried at each site in this order, which is also the order in which their steps are
// logged.
constexpr ConditionalRule kRules[] = {
    {"sqrt_of_square_positive", &sqrt_of_square_positive},
    {"abs_of_positive", &abs_of_positive},
    {"log_of_product_positive", &log_of_product_positive},
    {"exp_of_log", &exp_of_log},
    {"sum_of_logs", &sum_of_logs},
    {"log_of_pow", &log_of_pow},
    {"log_of_quotient", &log_of_quotient},
    {"pow_zero_nonzero", &pow_zero_nonzero},
    {"mul_inverse_nonzero", &mul_inverse_nonzero},
};

}  // namespace

std::span<const ConditionalRule> conditional_rules() { return kRules; }

}  // namespace conditional

// ---- the pass ------------------------------------------------------------------------------

namespace rules {

// Records rewrites as merged equivalence classes instead of replacing nodes at once, then extracts
// a form of the root. With positive(x) assumed, exp(log x) is merged with x and logged; the next
// iteration finds both in one class and logs nothing.
SimplifyResult colored_rebuild(ExprId root, ExprPool& pool, const std::vector<SideCondition>& facts) {
  using namespace conditional;
  ColoredClasses classes = build_classes(root, pool);
  // Without facts, rewrites that carry conditions are skipped and extraction uses the base
  // classes.
  const bool colored = !facts.empty();
  SimplifyResult out{{}, root};

  for (unsigned iter = 0; iter < kMaxConditionalIterations; ++iter) {
    // A snapshot of the sites: forms found in this iteration are visited in the next one.
    const IdList sites = classes.nodes.list();
    bool changed = false;
    for (ExprId t : sites) {
      // Every rule is tried at every site, also after one of them fired.
      for (const ConditionalRule& rule : conditional_rules()) {
        std::optional<ConditionalRewrite> hit = rule.rewrite(t, pool);
        if (!hit) continue;
        if (hit->required.empty()) {
          // Only a new equality counts as a change. This lets the loop settle, since a rule keeps
          // matching its site after it has fired.
          if (classes.base.find(t) == classes.base.find(hit->after)) continue;
          classes.base.merge_into(t, hit->after);
          // An unconditional equality goes into both sets, so the colored classes also hold what
          // the base classes know. A conditional one goes into the colored set alone.
          classes.colored.merge_into(t, hit->after);
        } else {
          if (!colored) continue;
          // All required conditions must be proved; a product of three factors with two known to
          // be positive is not split.
          const bool justified = std::all_of(
              hit->required.begin(), hit->required.end(),
              [&](const SideCondition& c) { return fact_holds(c, facts); });
          if (!justified) continue;
          // An equality already recorded (also the reverse of an earlier
          // rewrite) is neither merged nor logged again.
          if (classes.colored.find(t) == classes.colored.find(hit->after)) continue;
          classes.colored.merge_into(t, hit->after);
        }
        out.steps.push_back(RewriteStep{rule.name, t, hit->after, std::move(hit->required)});
        changed = true;
      }
    }
    // Merging x with y must also make f(x) and f(y) equal. The closure runs before the exit test,
    // so it happens even when no rule fires.
    congruence_closure(classes, pool, false);
    if (colored) congruence_closure(classes, pool, true);
    if (!changed) break;
    // The rewritten forms become rule sites of the next iteration.
    collect_nodes(extract(classes, root, pool, colored), pool, classes.nodes);
  }

  // Extracts once more after the loop, so merges made in the last permitted iteration still reach
  // the result.
  out.value = extract(classes, root, pool, colored);
  // The closure and the extraction can change the root without any rule firing; this step keeps
  // such a change from going unlogged.
  if (out.value != root && out.steps.empty()) {
    out.steps.push_back(RewriteStep{kColoredRebuildRule, root, out.value, {}});
  }
  return out;
}

}  // namespace rules

}  // namespace vantorel
