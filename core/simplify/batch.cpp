// Batch simplification and the distribution of integer powers over products.
#include <unordered_map>

#include "core/simplify/engine_internal.hpp"

namespace vantorel {

namespace engine {

// Runs one pass over each unfinished expression per iteration until a pass changes nothing, the
// iteration limit is reached or a stop is signalled. Results keep the order of the input.
std::vector<SimplifyResult> simplify_batch(const IdList& exprs, ExprPool& pool) {
  const RuleList rule_list = rules::default_rules(SimplifyConfig{});
  std::vector<SimplifyResult> results;
  results.reserve(exprs.size());
  // Each result starts as its own input with no steps, so an early stop still returns a usable
  // value for every expression.
  for (ExprId e : exprs) results.push_back(SimplifyResult{{}, e});
  std::vector<bool> done(exprs.size(), false);
  runtime::StopSignal stop;
  constexpr std::size_t kIterations = 100;
  for (std::size_t iter = 0; iter < kIterations; ++iter) {
    if (stop.check_iteration()) break;
    // One memo for the whole batch: shared subexpressions are rewritten once.
    rules::IterationMemo memo;
    bool changed = false;
    for (std::size_t i = 0; i < exprs.size(); ++i) {
      if (done[i]) continue;
      rules::RunContext ctx{pool, rule_list, memo, &results[i].steps, stop};
      const ExprId next = rules::simplify_memo(ctx, results[i].value);
      // An unchanged expression has reached its fixed point under these rules and is skipped from
      // now on, while the others continue.
      if (next == results[i].value) {
        done[i] = true;
      } else {
        results[i].value = next;
        changed = true;
      }
    }
    if (!changed || stop.stopped()) break;
  }
  return results;
}

}  // namespace engine

namespace rules {

// Rewrites (x·y)³ to x³·y³ throughout the expression. Bases are rewritten before their powers, so
// in ((x·y)²)³ the outer power already sees the product x²·y².
ExprId distribute_int_pow(ExprId root, ExprPool& pool) {
  // Post-order over the DAG with an explicit stack and a memo, so neither
  // depth nor sharing can blow up.
  std::unordered_map<ExprId, ExprId> done;
  auto children = [&](ExprId id) -> IdList {
    const ExprData& n = pool.node(id);
    switch (n.kind()) {
      case ExprKind::Pow: return {n.as<node::Pow>().base};  // the exponent is kept
      case ExprKind::Func: return n.as<node::Func>().args;
      case ExprKind::Add: return n.as<node::Add>().terms;
      case ExprKind::Mul: return n.as<node::Mul>().factors;
      default: return {};
    }
  };
  // Looks up finished children. The lookup throws on a missing entry, so it relies on children
  // being completed before their parent.
  auto rewritten = [&](const IdList& ids) {
    IdList out;
    out.reserve(ids.size());
    for (ExprId c : ids) out.push_back(done.at(c));
    return out;
  };
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  while (!stack.empty()) {
    // The entry is copied, because pushing children below may reallocate the stack. The flag is
    // therefore set through stack.back() and not through the copy.
    auto [id, expanded] = stack.back();
    // Two parents can both push a shared child before it is finished; the later visit just
    // discards the duplicate.
    if (done.contains(id)) {
      stack.pop_back();
      continue;
    }
    if (!expanded) {
      stack.back().second = true;
      for (ExprId c : children(id)) {
        if (!done.contains(c)) stack.emplace_back(c, false);
      }
      continue;
    }
    stack.pop_back();
    const ExprData& n = pool.node(id);
    ExprId r = id;
    switch (n.kind()) {
      case ExprKind::Pow: {
        const auto p = n.as<node::Pow>();
        const ExprId base = done.at(p.base);
        // The exponent must be an integer: for 1/2, ((−1)·(−1))^(1/2) is 1, but the product of the
        // separate roots is i·i = −1.
        if (pool.kind(p.exp) == ExprKind::Integer && pool.kind(base) == ExprKind::Mul) {
          IdList powers;
          for (ExprId f : pool.node(base).as<node::Mul>().factors) powers.push_back(pool.pow(f, p.exp));
          r = pool.mul(std::move(powers));
        } else {
          r = pool.pow(base, p.exp);
        }
        break;
      }
      case ExprKind::Func: r = pool.func(n.as<node::Func>().name, rewritten(n.as<node::Func>().args)); break;
      case ExprKind::Add: r = pool.add(rewritten(n.as<node::Add>().terms)); break;
      case ExprKind::Mul: r = pool.mul(rewritten(n.as<node::Mul>().factors)); break;
      default: break;
    }
    done.emplace(id, r);
  }
  return done.at(root);
}

}  // namespace rules
}  // namespace vantorel
