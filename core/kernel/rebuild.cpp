/*
 * Rewrites and filters expressions. The two rewriting functions each hand MemoRewrite a lambda
 * that gives one node's image; it caches images by id and recurses through walk.children, and
 * neither lambda descends into a Piecewise, predicate or quantifier. The branch filter only reads
 * the pool.
 */
#include "core/kernel/rebuild.hpp"

#include "core/kernel/lowercase.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel {

namespace kernel {

ExprId substitute_by_name(ExprPool& pool, ExprId id, const std::map<std::string, ExprId>& bindings) {
  // Through Add, Mul, Pow and Func only, each shared node once.
  return MemoRewrite(pool, [&](auto& walk, ExprId e) {
    const ExprData& n = walk.pool().node(e);
    if (const auto* s = n.template get_if<node::Symbol>()) {
      if (!starts_lowercase(s->name)) return e;
      auto it = bindings.find(s->name);
      // The bound value is returned without being walked, so binding x to x+1 replaces x once and
      // does not loop.
      return it == bindings.end() ? e : it->second;
    }
    return is_arith_kind(n.kind()) ? walk.children(e) : e;
  })(id);
}

ExprId half_powers_as_sqrt(ExprPool& pool, ExprId id, const std::function<bool(ExprId)>& accept) {
  return MemoRewrite(pool, [&](auto& walk, ExprId e) {
    if (!is_arith_kind(walk.pool().node(e).kind())) return e;
    // Children come first, so the tests below see the rewritten base and exponent.
    const ExprId r = walk.children(e);
    ExprPool& p = walk.pool();
    const auto* pw = p.node(r).template get_if<node::Pow>();
    if (!pw) return r;
    const auto* q = p.node(pw->exp).template get_if<node::Rational>();
    if (!q || q->value.den() != BigInt(2)) return r;
    const ExprId base = pw->base;
    const BigInt k = q->value.num();  // copied: interning below may move the nodes
    if (!accept(base)) return r;
    const ExprId root = p.func(fn::sqrt, {base});
    // x^(3/2) has k = 3 and becomes sqrt(x)^3; x^(-1/2) becomes sqrt(x)^-1.
    return k == BigInt(1) ? root : p.intern(node::Pow{root, p.integer_big(k)});
  })(id);
}

std::vector<std::pair<ExprId, ExprId>> drop_false_branches(
    const ExprPool& pool, const std::vector<std::pair<ExprId, ExprId>>& branches) {
  std::vector<std::pair<ExprId, ExprId>> out;
  for (const auto& br : branches) {
    const auto* p = pool.node(br.first).get_if<node::Predicate>();
    if (!(p && p->kind == PredicateKind::False)) out.push_back(br);
  }
  return out;
}

}  // namespace kernel


}  // namespace vantorel
