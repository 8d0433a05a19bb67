#include "core/kernel/rebuild.hpp"

#include "core/kernel/lowercase.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel {

namespace kernel {

ExprId substitute_by_name(ExprPool& pool, ExprId id, const std::map<std::string, ExprId>& bindings) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case ExprKind::Symbol: {
      const auto& s = n.as<node::Symbol>();
      if (!starts_lowercase(s.name)) return id;
      auto it = bindings.find(s.name);
      return it == bindings.end() ? id : it->second;
    }
    case ExprKind::Add:
    case ExprKind::Mul:
    case ExprKind::Pow:
    case ExprKind::Func:
      return map_children(pool, id, [&](ExprId c) { return substitute_by_name(pool, c, bindings); });
    default: return id;
  }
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
