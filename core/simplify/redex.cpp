// The level-scheduled schedule: the nodes reachable from the root are
// bucketed by height and rewritten bucket by bucket, lowest first, so every
// node is rewritten exactly once per iteration, without recursion.
#include <limits>

#include "core/runtime/task_arena.hpp"
#include "core/simplify/parallel_internal.hpp"

namespace vantorel {

namespace parallel_detail {

// Buckets of at least this many nodes are rewritten in parallel.
constexpr std::size_t kParallelBucket = 8;
constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();

// Heights of the nodes reachable from `root`, computed children first with an
// explicit stack; `on_height(id, h)` is called once per node as its height
// becomes known. `height_of` and `set_height`, `visited` and `mark` are the
// caller's storage.
template <class Store, class OnHeight>
std::uint32_t walk_heights(const ExprPool& pool, ExprId root, Store& store, OnHeight&& on_height) {
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  std::uint32_t top = 0;
  while (!stack.empty()) {
    const auto [id, finished] = stack.back();
    stack.pop_back();
    const ExprData& n = pool.node(id);
    if (!finished) {
      if (store.visited(id)) continue;
      store.mark(id);
      stack.emplace_back(id, true);
      // Pushed last to first, so the first child is entered first.
      const std::size_t mark = stack.size();
      for_each_traversed_child(n, [&](ExprId c) {
        if (!store.visited(c)) stack.emplace_back(c, false);
      });
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
      continue;
    }
    std::uint32_t h = 0;
    bool any = false;
    for_each_traversed_child(n, [&](ExprId c) {
      const std::uint32_t ch = store.height(c);
      h = std::max(h, ch == kUnset ? kUnset : ch + 1);  // saturating
      any = true;
    });
    if (!any) h = 0;
    store.set_height(id, h);
    on_height(id, h);
    if (id == root) top = h;
  }
  return top;
}

// Dense storage indexed by id, sized to the pool when the walk starts.
struct DenseHeights {
  explicit DenseHeights(std::uint64_t n) : heights(n, kUnset), seen(n, 0) {}
  bool visited(ExprId id) const { return seen[id.raw] != 0; }
  void mark(ExprId id) { seen[id.raw] = 1; }
  std::uint32_t height(ExprId id) const { return heights[id.raw]; }
  void set_height(ExprId id, std::uint32_t h) { heights[id.raw] = h; }
  std::vector<std::uint32_t> heights;
  std::vector<std::uint8_t> seen;
};

}  // namespace parallel_detail

namespace redex {

namespace {

using namespace parallel_detail;
using Steps = std::vector<RewriteStep>;

struct Level {
  ExprPool& pool;
  const RuleList& rules;
  RunStop& stop;
  std::vector<std::uint32_t>& table;  // old id → rewritten id
};

// Rebuild from the table, then the rules; the node's steps go to `out` and
// the limit notes of this thread to `notes`.
void level_item(Level& lv, ExprId id, Steps& out, Steps& notes) {
  if (lv.stop.poll()) return;
  const ExprId rebuilt = rebuild_with(lv.pool, id, [&](ExprId c) { return ExprId(lv.table[c.raw]); });
  rules::IterationMemo unused;
  rules::RunContext ctx{lv.pool, lv.rules, unused, &out, lv.stop.signal()};
  const ExprId r = rules::apply_rules_at_node(ctx, rebuilt);
  lv.table[id.raw] = r.raw;
  Steps n = rules::take_expand_pow_limit_notes();
  notes.insert(notes.end(), n.begin(), n.end());
}

// One iteration; the new root, or nothing when the run stopped.
std::optional<ExprId> iterate(ExprPool& pool, const RuleList& rules, RunStop& stop, ExprId root,
                              Steps& steps, Steps& notes) {
  std::vector<IdList> buckets;
  {
    DenseHeights store(pool.len());
    walk_heights(pool, root, store, [&](ExprId id, std::uint32_t h) {
      if (h >= buckets.size()) buckets.resize(std::size_t{h} + 1);
      buckets[h].push_back(id);
    });
  }
  std::vector<std::uint32_t> table(pool.len(), kUnset);
  Level lv{pool, rules, stop, table};
  for (const IdList& bucket : buckets) {
    if (stop.check_level()) return std::nullopt;
    if (bucket.size() < kParallelBucket) {
      for (ExprId id : bucket) level_item(lv, id, steps, notes);
    } else {
      // Each task writes only its own nodes' entries and reads entries of
      // lower buckets, all written before this bucket began.
      std::vector<Steps> item_steps(bucket.size()), item_notes(bucket.size());
      runtime::for_each_index(bucket.size(), [&](std::size_t i) {
        level_item(lv, bucket[i], item_steps[i], item_notes[i]);
      });
      for (std::size_t i = 0; i < bucket.size(); ++i) {
        steps.insert(steps.end(), std::make_move_iterator(item_steps[i].begin()),
                     std::make_move_iterator(item_steps[i].end()));
        notes.insert(notes.end(), item_notes[i].begin(), item_notes[i].end());
      }
    }
    if (stop.stopped()) return std::nullopt;
  }
  return ExprId(table[root.raw]);
}

}  // namespace

ParallelResult simplify_level_scheduled(ExprId expr, ExprPool& pool, SimplifyConfig config) {
  if (config.expand) rules::clear_expand_pow_limit_notes();
  const RuleList rules = rules::default_rules(config);
  RunStop stop;
  SimplifyResult result{{}, expr};
  ExprId root = expr;
  Steps notes;
  const std::optional<BudgetExceeded> error =
      parallel_detail::run_passes(config.max_iterations, stop, root, result, [&](ExprId at, Steps& steps) {
        return iterate(pool, rules, stop, at, steps, notes);
      });
  if (error) return std::unexpected(std::move(*error));
  if (config.expand) {
    // Notes of every thread of the run, once per node, at most as many as
    // the engine keeps.
    for (const RewriteStep& n : notes) {
      rules::record_expand_pow_limit(rules::ExpandPowLimitNote{n.before, 0, 0});
    }
    rules::append_expand_pow_notes(result, true);
  }
  parallel_detail::finish_run(result, root, pool, std::move(config.facts));
  return result;
}

ParallelResult simplify_redex(ExprId id, ExprPool& pool) {
  return simplify_level_scheduled(id, pool, SimplifyConfig{});
}

}  // namespace redex

namespace dispatch {

namespace {

// Sparse storage for a walk that only counts: the pool may be far larger
// than the expression.
struct SparseHeights {
  bool visited(ExprId id) const { return heights.contains(id); }
  void mark(ExprId id) { heights.emplace(id, parallel_detail::kUnset); }
  std::uint32_t height(ExprId id) const {
    auto it = heights.find(id);
    return it == heights.end() ? parallel_detail::kUnset : it->second;
  }
  void set_height(ExprId id, std::uint32_t h) { heights[id] = h; }
  std::unordered_map<ExprId, std::uint32_t> heights;
};

}  // namespace

Shape expression_shape(ExprId id, const ExprPool& pool) {
  SparseHeights store;
  Shape shape;
  shape.height = parallel_detail::walk_heights(pool, id, store, [&](ExprId, std::uint32_t) { ++shape.nodes; });
  return shape;
}

}  // namespace dispatch

}  // namespace vantorel
