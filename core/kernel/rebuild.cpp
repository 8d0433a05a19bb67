#include "core/kernel/rebuild.hpp"

#include "core/kernel/lowercase.hpp"

namespace vantorel {

namespace kernel {

ExprId substitute_by_name(ExprPool& pool, ExprId id, const std::map<std::string, ExprId>& bindings) {
  const ExprData& n = pool.node(id);
  auto rebuild_all = [&](const IdList& ids) {
    IdList out;
    out.reserve(ids.size());
    for (ExprId c : ids) out.push_back(substitute_by_name(pool, c, bindings));
    return out;
  };
  switch (n.kind()) {
    case ExprKind::Symbol: {
      const auto& s = n.as<node::Symbol>();
      if (!starts_lowercase(s.name)) return id;
      auto it = bindings.find(s.name);
      return it == bindings.end() ? id : it->second;
    }
    case ExprKind::Add: return pool.add(rebuild_all(n.as<node::Add>().terms));
    case ExprKind::Mul: return pool.mul(rebuild_all(n.as<node::Mul>().factors));
    case ExprKind::Pow: {
      const auto p = n.as<node::Pow>();
      return pool.pow(substitute_by_name(pool, p.base, bindings),
                      substitute_by_name(pool, p.exp, bindings));
    }
    case ExprKind::Func: {
      const auto& f = n.as<node::Func>();
      return pool.func(f.name, rebuild_all(f.args));
    }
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
