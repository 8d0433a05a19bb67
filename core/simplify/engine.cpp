// The rule engine: iterations of memoised bottom-up rewriting.
#include <algorithm>

#include "core/simplify/conditional.hpp"
#include "core/simplify/engine_internal.hpp"
#include "core/simplify/stack.hpp"

namespace vantorel::rules {

// ---- one iteration ---------------------------------------------------------------

ExprId simplify_memo(RunContext& ctx, ExprId id) {
  if (ctx.known && ctx.known->contains(id)) return id;
  // A hit here skips the whole subtree, so this run logs no steps for it.
  if (ctx.passes)
    if (auto it = ctx.passes->find(id); it != ctx.passes->end()) return it->second;
  if (auto it = ctx.memo.find(id); it != ctx.memo.end()) return it->second;
  // The call recurses and inserts into the same memo, which may rehash, so no iterator is kept
  // across it.
  const ExprId r = simplify_node_guarded(ctx, id);
  ctx.memo.emplace(id, r);
  return r;
}

namespace {

// The simplified children, or nothing when none changed. The list is built
// only from the first change on.
std::optional<IdList> simplify_list(RunContext& ctx, const IdList& ids) {
  std::optional<IdList> out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const ExprId r = simplify_memo(ctx, ids[i]);
    // For children a, b, c of which only b changes, to b2, the copy at i = 1 holds just a; b2 and
    // then c are pushed after it.
    if (!out && r != ids[i]) {
      out.emplace();
      out->reserve(ids.size());
      out->assign(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (out) out->push_back(r);
  }
  return out;
}

}  // namespace

ExprId simplify_children(RunContext& ctx, ExprId id) {
  ExprPool& pool = ctx.pool;
  // n is read again after the recursive calls have added nodes, so this relies on the pool keeping
  // node references valid while it grows.
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case ExprKind::Add:
    case ExprKind::Mul: {
      const IdList& kids = n.kind() == ExprKind::Add ? n.as<node::Add>().terms : n.as<node::Mul>().factors;
      std::optional<IdList> out = simplify_list(ctx, kids);
      // Even with no child changed, a list out of id order goes back through the pool, which sorts
      // commuting factors. Only a sorted, unchanged list returns here.
      if (!out && std::is_sorted(kids.begin(), kids.end())) return id;
      IdList list = out ? std::move(*out) : kids;
      return n.kind() == ExprKind::Add ? pool.add(std::move(list)) : pool.mul(std::move(list));
    }
    case ExprKind::Pow: {
      const auto p = n.as<node::Pow>();
      const ExprId b = simplify_memo(ctx, p.base);
      const ExprId e = simplify_memo(ctx, p.exp);
      return b == p.base && e == p.exp ? id : pool.pow(b, e);
    }
    case ExprKind::Func: {
      const auto& f = n.as<node::Func>();
      std::optional<IdList> out = simplify_list(ctx, f.args);
      return out ? pool.func(f.name, std::move(*out)) : id;
    }
    case ExprKind::Piecewise: {
      // Only the values are simplified; conditions stay as they are.
      const auto& pw = n.as<node::Piecewise>();
      std::vector<std::pair<ExprId, ExprId>> branches = pw.branches;
      bool changed = false;
      for (auto& [cond, value] : branches) {
        const ExprId v = simplify_memo(ctx, value);
        changed = changed || v != value;
        value = v;
      }
      const ExprId d = simplify_memo(ctx, pw.default_value);
      if (!changed && d == pw.default_value) return id;
      return pool.piecewise(std::move(branches), d);
    }
    case ExprKind::Predicate: {
      const auto& p = n.as<node::Predicate>();
      std::optional<IdList> out = simplify_list(ctx, p.args);
      return out ? pool.predicate(p.kind, std::move(*out)) : id;
    }
    case ExprKind::Forall: {
      const auto q = n.as<node::Forall>();
      const ExprId body = simplify_memo(ctx, q.body);
      return body == q.body ? id : pool.forall(q.var, body);
    }
    case ExprKind::Exists: {
      const auto q = n.as<node::Exists>();
      const ExprId body = simplify_memo(ctx, q.body);
      return body == q.body ? id : pool.exists(q.var, body);
    }
    case ExprKind::BigO: {
      const ExprId arg = n.as<node::BigO>().arg;
      const ExprId r = simplify_memo(ctx, arg);
      return r == arg ? id : pool.big_o(r);
    }
    default:  // leaves and RootSum: their parts are never rewritten
      return id;
  }
}

// Tries the rules in list order, takes the first that applies, then starts again from the first
// rule on the new value. Children that a rule creates are not visited here; they wait for the next
// iteration.
ExprId apply_rules_at_node(RunContext& ctx, ExprId id) {
  if (ctx.rules.empty() || ctx.stop.stopped()) return id;
  ExprId current = id;
  std::size_t rewrites = 0;
  for (;;) {
    // Taken anew each round, since a rewrite can turn the node into another kind and so change
    // which rules are eligible.
    const std::uint16_t bit = kind_bit(ctx.pool.kind(current));
    std::optional<RuleOutput> hit;
    for (const auto& rule : ctx.rules) {
      if (!(rule->kind_mask() & bit)) continue;
      if ((hit = rule->apply(current, ctx.pool))) break;
    }
    if (!hit) return current;
    ctx.steps->insert(ctx.steps->end(), std::make_move_iterator(hit->steps.begin()),
                      std::make_move_iterator(hit->steps.end()));
    current = hit->value;
    // A cycle or an ever-growing rewrite must not spin here: each rewrite is
    // charged to the budget, and after a fixed number the node gives up. Such
    // a rule list would do the same in every later iteration, so the run ends
    // as a budget stop does.
    if (ctx.stop.check_rewrite()) return current;
    if (++rewrites >= kMaxRewritesPerNode) {
      ctx.steps->push_back(RewriteStep{kRewriteLimitRule, current, current, {}});
      ctx.stop.halt();
      return current;
    }
  }
}

ExprId node_step(RunContext& ctx, ExprId id) {
  const ExprId rebuilt = simplify_children(ctx, id);
  return apply_rules_at_node(ctx, rebuilt);
}

// ---- runs ------------------------------------------------------------------------

namespace {

bool same_fact(const SideCondition& a, const SideCondition& b) {
  return a.kind == b.kind && a.expr == b.expr &&
         (a.kind != SideCondition::InDomain || a.domain == b.domain);
}

// The given facts followed by those of the Positive and NonZero symbols of
// `root`, without repeats.
std::vector<SideCondition> facts_for(const ExprPool& pool, ExprId root, std::vector<SideCondition> facts) {
  // run_engine passes the simplified root, so a symbol that cancelled out adds no fact. Comparing
  // with the growing list also drops repeats among the collected facts.
  for (const DomainFact& f : collect_domain_facts(pool, root)) {
    const SideCondition c = f.kind == DomainFact::Positive ? SideCondition::positive(f.expr)
                                                           : SideCondition::non_zero(f.expr);
    if (std::none_of(facts.begin(), facts.end(), [&](const SideCondition& g) { return same_fact(c, g); })) {
      facts.push_back(c);
    }
  }
  return facts;
}

}  // namespace

namespace {

// Repeats whole passes until one leaves the root unchanged, the iteration limit is reached or the
// stop signal fires, then runs the conditional pass if there are facts. If a becomes b, b becomes
// c and c stays, the third pass finds the fixed point. With max_iterations 0 no rule runs, but the
// conditional pass still can.
SimplifyResult run_engine(ExprId expr, ExprPool& pool, const RuleList& rules, SimplifyConfig config,
                          NormalForms* known, PassMemo* passes = nullptr, bool* stopped = nullptr) {
  // Notes left on this thread by earlier work would otherwise end up in this result.
  if (config.expand) clear_expand_pow_limit_notes();
  SimplifyResult result{{}, expr};
  ExprId root = expr;
  runtime::StopSignal stop;
  IterationMemo last;
  PassMemo found;  // this run's passes, shared once the run ends unstopped
  bool fixed_point = false;
  for (std::size_t i = 0; i < config.max_iterations; ++i) {
    if (stop.check_iteration()) break;
    // Fresh for each iteration, because an entry is the result of one pass and not a normal form.
    IterationMemo memo;
    RunContext ctx{pool, rules, memo, &result.steps, stop, known, passes};
    const ExprId next = simplify_memo(ctx, root);
    if (passes) found.insert(memo.begin(), memo.end());
    if (next == root) {
      // A stop also makes nodes come back unchanged, so an equal root proves a fixed point only in
      // an unstopped run.
      fixed_point = !stop.stopped();
      last = std::move(memo);
      break;
    }
    root = next;
    if (stop.stopped()) break;
  }
  if (config.expand) append_expand_pow_notes(result, true);
  // After a stop, memo entries may hold nodes whose rules were not run; sharing them would hand
  // unfinished results to later runs.
  if (passes && !stop.stopped()) passes->merge(found);
  if (stopped) *stopped = stop.stopped();

  std::vector<SideCondition> facts = facts_for(pool, root, std::move(config.facts));
  result.value = root;
  // Nodes are remembered only from a completed last pass without facts, and only those that the
  // pass mapped to themselves.
  if (known && fixed_point && facts.empty()) {
    for (const auto& [node, simplified] : last)
      if (node == simplified) known->insert(node);
  }
  if (!facts.empty()) {
    // Runs once on the final root, after a stop as well, and its value is not fed back to the
    // rules.
    SimplifyResult pass = colored_rebuild(root, pool, facts);
    result.steps.insert(result.steps.end(), std::make_move_iterator(pass.steps.begin()),
                        std::make_move_iterator(pass.steps.end()));
    result.value = pass.value;
  }
  return result;
}

}  // namespace

SimplifyResult simplify_with_rules(ExprId expr, ExprPool& pool, const RuleList& rules,
                                   SimplifyConfig config) {
  return run_engine(expr, pool, rules, std::move(config), nullptr);
}

SimplifyResult simplify(ExprId id, ExprPool& pool) {
  const SimplifyConfig config;
  return simplify_with_rules(id, pool, default_rules(config), config);
}

// The set belongs to one pool, as its ids have no meaning in another. The rule list is a temporary
// that lives until run_engine returns.
SimplifyResult simplify_remembering(ExprId id, ExprPool& pool, NormalForms& known) {
  const SimplifyConfig config;
  return run_engine(id, pool, default_rules(config), config, &known);
}

// If the run is stopped, passes stays as it was, and stopped, when not null, reports it.
SimplifyResult simplify_sharing(ExprId id, ExprPool& pool, PassMemo& passes, bool* stopped) {
  const SimplifyConfig config;
  return run_engine(id, pool, default_rules(config), config, nullptr, &passes, stopped);
}

// ---- expand_pow's refusals -----------------------------------------------------------

namespace {
// Kept per thread, so notes have to be taken on the thread whose rule recorded them.
thread_local std::vector<ExpandPowLimitNote> t_limit_notes;
}

// A refused power can be met again in later iterations, so a node is noted once. Past
// kMaxExpandPowNotes further notes are dropped, which also bounds the scan.
void record_expand_pow_limit(const ExpandPowLimitNote& note) {
  if (t_limit_notes.size() >= kMaxExpandPowNotes) return;
  for (const auto& n : t_limit_notes) {
    if (n.node == note.node) return;
  }
  t_limit_notes.push_back(note);
}

// Empties the list, so a second call returns nothing. A step keeps only the note's node; the other
// values are dropped.
std::vector<RewriteStep> take_expand_pow_limit_notes() {
  std::vector<RewriteStep> steps;
  steps.reserve(t_limit_notes.size());
  for (const auto& n : t_limit_notes) steps.push_back(RewriteStep{kExpandPowLimitRule, n.node, n.node, {}});
  t_limit_notes.clear();
  return steps;
}

void append_expand_pow_notes(SimplifyResult& result, bool flag) {
  if (!flag) return;
  std::vector<RewriteStep> notes = take_expand_pow_limit_notes();
  result.steps.insert(result.steps.end(), notes.begin(), notes.end());
}

void clear_expand_pow_limit_notes() { t_limit_notes.clear(); }

}  // namespace vantorel::rules
