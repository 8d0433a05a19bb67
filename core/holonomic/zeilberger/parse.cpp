// The proper-hypergeometric term reader. The first failing step wins and
// nothing of a partly read term survives.
#include <fmt/format.h>

#include <array>
#include <functional>

#include "core/kernel/display.hpp"
#include "core/holonomic/zeilberger/hyper_term.hpp"

namespace vantorel {
namespace zeilberger {
namespace {

std::string shown(const ExprPool& pool, ExprId id) { return message_text(pool, id); }

HolonomicError not_proper(std::string text) { return HolonomicError::not_proper(std::move(text)); }

// Folds a factor into the product term.
void fold(HyperTerm& acc, HyperTerm&& t) {
  // Since z1^k·z2^k = (z1·z2)^k, and likewise for w^n, the product of two terms multiplies their
  // bases and rational parts and appends the gamma factors.
  acc.rat = BiRatFn::mul(acc.rat, t.rat);
  acc.z = acc.z * t.z;
  acc.w = acc.w * t.w;
  for (GammaFactor& g : t.gammas) acc.gammas.push_back(std::move(g));
}

// One function head: its name, arity and the (argument, exponent) pairs of
// its gamma factors, the arguments built from the call's arguments.
struct GammaHead {
  std::string_view name;
  std::size_t arity;
  // Called only once the arity has matched, which keeps a[0] and a[1] in the table's lambdas
  // within range.
  std::vector<std::pair<ExprId, std::int32_t>> (*factors)(const IdList& args, ExprPool& pool);
};

ExprId plus_one(ExprPool& pool, ExprId x) { return pool.add({x, pool.integer(1)}); }

const std::array<GammaHead, 4> kHeads = {{
    {fn::gamma, 1, [](const IdList& a, ExprPool&) { return std::vector<std::pair<ExprId, std::int32_t>>{{a[0], 1}}; }},
    {"factorial", 1,
     [](const IdList& a, ExprPool& p) { return std::vector<std::pair<ExprId, std::int32_t>>{{plus_one(p, a[0]), 1}}; }},
    {"binomial", 2,
     [](const IdList& a, ExprPool& p) {
       // binomial(a, b) = Γ(a+1) / (Γ(b+1)·Γ(a−b+1)), so binomial(n, k) yields the arguments n+1,
       // k+1 and n−k+1 with exponents 1, −1 and −1.
       const ExprId top = plus_one(p, a[0]), bottom = plus_one(p, a[1]);
       const ExprId rest = p.add({a[0], p.mul({p.integer(-1), a[1]}), p.integer(1)});
       return std::vector<std::pair<ExprId, std::int32_t>>{{top, 1}, {bottom, -1}, {rest, -1}};
     }},
    {"pochhammer", 2,
     [](const IdList& a, ExprPool& p) {
       // The rising factorial as a quotient: pochhammer(x, j) = Γ(x+j)/Γ(x).
       return std::vector<std::pair<ExprId, std::int32_t>>{{p.add({a[0], a[1]}), 1}, {a[0], -1}};
     }},
}};

// b^a·… for a symbolic exponent a·n + b·k + c over a rational base.
std::expected<HyperTerm, HolonomicError> exponential(const node::Pow& p, ExprId n, ExprId k, ExprPool& pool) {
  const auto base = rational_value(p.base, pool);
  if (!base) return std::unexpected(not_proper(fmt::format("power with symbolic exponent needs a rational base, got {}", shown(pool, p.base))));
  // Zero has no negative powers, and an exponent in n or k can take either sign.
  if (base->sign() == 0) return std::unexpected(not_proper("0 raised to a symbolic power"));
  const auto affine = parse_affine_arg(p.exp, n, k, pool);
  if (!affine)
    return std::unexpected(not_proper(fmt::format("exponent {} is not integer-affine in the two indices", shown(pool, p.exp))));
  // A fractional constant would bring in a root such as 2^(1/2), which the rational part cannot
  // hold.
  if (!affine->c.den_is_one()) return std::unexpected(not_proper("constant part of an exponential exponent must be an integer"));
  const BigInt c = affine->c.num();
  if (!c.fits_i64()) return std::unexpected(HolonomicError::search_exhausted("exponent too large"));
  auto vc = parse_exponential(*base, c.to_i64());
  if (!vc) return std::unexpected(vc.error());
  auto vb = parse_exponential(*base, affine->b);
  if (!vb) return std::unexpected(vb.error());
  auto va = parse_exponential(*base, affine->a);
  if (!va) return std::unexpected(va.error());
  // base^(a·n + b·k + c) splits into base^c, (base^b)^k and (base^a)^n: 2^(3·n − k + 2) gives rat
  // 4, z 1/2 and w 8.
  HyperTerm t;
  t.rat = BiRatFn::from_uni(UniRatFn::from_rational(*vc));
  t.z = std::move(*vb);
  t.w = std::move(*va);
  return t;
}

}  // namespace

// The whole expression is first tried as a rational function, so the branches below see only what
// birat_from_expr refused. Products and integer powers recurse, while function heads and symbolic
// exponents end the descent.
std::expected<HyperTerm, HolonomicError> parse_term(ExprId expr, ExprId n, ExprId k, ExprPool& pool, std::uint32_t depth) {
  if (depth > kMaxDepth) return std::unexpected(not_proper("expression nests deeper than the parser supports"));
  if (auto r = birat_from_expr(expr, n, k, pool)) {
    HyperTerm t;
    t.rat = std::move(*r);
    return t;
  }
  // A local copy: m, p and f point into it and not into the pool, to which the recursion adds
  // nodes when it builds gamma arguments.
  const ExprData d = pool.get(expr);
  if (const auto* m = d.get_if<node::Mul>()) {
    HyperTerm acc;
    for (ExprId c : m->factors) {
      auto t = parse_term(c, n, k, pool, depth + 1);
      if (!t) return t;
      fold(acc, std::move(*t));
    }
    return acc;
  }
  if (const auto* p = d.get_if<node::Pow>()) {
    const auto e = small_integer(p->exp, pool);
    // An integer literal beyond 32 bits also takes this path and is refused there, since its
    // constant part exceeds the exponent limit.
    if (!e) return exponential(*p, n, k, pool);
    // The base may hold gamma factors: factorial(n)^2 reads Γ(n+1) here, and HyperTerm::pow then
    // raises its exponent to 2.
    auto base = parse_term(p->base, n, k, pool, depth + 1);
    if (!base) return base;
    auto t = HyperTerm::pow(*base, *e);
    if (!t)
      return std::unexpected(
          not_proper(fmt::format("exponent {} is outside the supported range (|e| ≤ {})", *e, kMaxRationalExponent)));
    return std::move(*t);
  }
  if (const auto* f = d.get_if<node::Func>()) return parse_gamma_head(f->name, f->args, n, k, pool);
  return std::unexpected(not_proper(fmt::format("unsupported node {} in {}", debug_text(d), shown(pool, expr))));
}

std::expected<HyperTerm, HolonomicError> parse_gamma_head(std::string_view name, const IdList& args, ExprId n,
                                                          ExprId k, ExprPool& pool) {
  for (const GammaHead& h : kHeads) {
    // The arity is part of the match, so binomial with one argument falls through to the refusal
    // at the end.
    if (h.name != name || h.arity != args.size()) continue;
    HyperTerm t;
    for (const auto& [arg, e] : h.factors(args, pool)) {
      const auto affine = parse_affine_arg(arg, n, k, pool);
      if (!affine)
        return std::unexpected(
            not_proper(fmt::format("gamma argument {} is not integer-affine in the two indices", shown(pool, arg))));
      t.gammas.push_back(GammaFactor{affine->a, affine->b, affine->c, e});
    }
    return t;
  }
  return std::unexpected(not_proper(fmt::format(
      "function `{}/{}` is not part of the proper hypergeometric class (supported: gamma, factorial, binomial, "
      "pochhammer)",
      name, args.size())));
}

}  // namespace zeilberger

// Raises each part separately, and one part that fails refuses the whole power. With e = 0 the
// gamma factors stay in the list with exponent 0.
std::optional<HyperTerm> HyperTerm::pow(const HyperTerm& t, std::int32_t e) {
  if (e > zeilberger::kMaxRationalExponent || e < -zeilberger::kMaxRationalExponent) return std::nullopt;
  HyperTerm r;
  for (const GammaFactor& g : t.gammas) {
    // The product is formed in 64 bits, where a 32-bit exponent times at most 32 cannot overflow,
    // and is only then checked against the 32-bit range.
    const std::int64_t ge = static_cast<std::int64_t>(g.e) * e;
    if (ge < INT32_MIN || ge > INT32_MAX) return std::nullopt;
    r.gammas.push_back(GammaFactor{g.a, g.b, g.c, static_cast<std::int32_t>(ge)});
  }
  auto rat = BiRatFn::pow(t.rat, e);
  auto z = zeilberger::parse_exponential(t.z, e);
  auto w = zeilberger::parse_exponential(t.w, e);
  if (!rat || !z || !w) return std::nullopt;
  r.rat = std::move(*rat);
  r.z = std::move(*z);
  r.w = std::move(*w);
  return r;
}

}  // namespace vantorel
