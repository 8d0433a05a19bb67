// The fork-join schedule: the recursive engine with a concurrent memo, the
// children of wide sums and products simplified in parallel.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <unordered_map>

#include "core/runtime/stack.hpp"
#include "core/runtime/task_arena.hpp"
#include "core/simplify/parallel_internal.hpp"

namespace vantorel::rules {

namespace {

using parallel_detail::RunStop;
using Steps = std::vector<RewriteStep>;

// Sums and products with at least this many children fork.
constexpr std::size_t kForkWidth = 4;
// Blocks per thread of a parallel map over children.
constexpr unsigned kBlocksPerThread = 8;

// Node → simplified form for one iteration. Every id looked up existed when
// the iteration began (rules create results, which are never looked up in
// the same iteration), so a table indexed by id serves pools of moderate
// size without locks. Larger pools, and any id beyond the table, use shards
// with a reader-writer lock each, held for one lookup or one store (never
// while rewriting).
class ConcurrentMemo {
 public:
  explicit ConcurrentMemo(std::uint64_t pool_len) {
    if (pool_len <= kDenseLimit) dense_.assign(pool_len, kEmpty);
    // A per-instance key for the shard choice.
    std::uint64_t z = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      reinterpret_cast<std::uintptr_t>(this);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    key_ = (z ^ (z >> 31)) | 1u;
  }
  std::optional<ExprId> find(ExprId id) {
    if (id.raw < dense_.size()) {
      const std::uint32_t v = std::atomic_ref<std::uint32_t>(dense_[id.raw]).load(std::memory_order_acquire);
      if (v == kEmpty) return std::nullopt;
      return ExprId(v);
    }
    Shard& s = shard(id);
    std::shared_lock lock(s.mutex);
    auto it = s.map.find(id);
    if (it == s.map.end()) return std::nullopt;
    return it->second;
  }
  void store(ExprId id, ExprId value) {
    // A stored id equal to the empty mark would read as a miss: it is kept
    // in the shards instead.
    if (id.raw < dense_.size() && value.raw != kEmpty) {
      std::atomic_ref<std::uint32_t>(dense_[id.raw]).store(value.raw, std::memory_order_release);
      return;
    }
    Shard& s = shard(id);
    std::unique_lock lock(s.mutex);
    s.map.insert_or_assign(id, value);
  }

 private:
  static constexpr std::uint64_t kDenseLimit = std::uint64_t{1} << 22;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr unsigned kShardBits = 6;
  struct alignas(64) Shard {
    std::shared_mutex mutex;
    std::unordered_map<ExprId, ExprId> map;
  };
  Shard& shard(ExprId id) { return shards_[(id.raw * key_) >> (64 - kShardBits)]; }
  std::vector<std::uint32_t> dense_;
  std::uint64_t key_;
  std::array<Shard, 1u << kShardBits> shards_;
};

struct ForkJoin {
  ExprPool& pool;
  const RuleList& rules;
  ConcurrentMemo& memo;
  RunStop& stop;
};

ExprId memo_par(ForkJoin& run, ExprId id, Steps& out);

ExprId children_par(ForkJoin& run, ExprId id, Steps& out) {
  const ExprData& n = run.pool.node(id);
  const IdList* kids = n.kind() == ExprKind::Add   ? &n.as<node::Add>().terms
                       : n.kind() == ExprKind::Mul ? &n.as<node::Mul>().factors
                                                   : nullptr;
  if (!kids || kids->size() < kForkWidth) {
    return parallel_detail::rebuild_with(run.pool, id, [&](ExprId c) { return memo_par(run, c, out); });
  }
  // A parallel map over the children in contiguous blocks (a few per
  // thread, for balance); ids and steps are gathered in child order,
  // whatever order the tasks finish in.
  IdList results(kids->size());
  std::vector<Steps> steps(std::size_t{kBlocksPerThread} * runtime::current_concurrency());
  const std::size_t used = runtime::for_each_block(kids->size(), steps.size(), [&](std::size_t b, std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) results[i] = memo_par(run, (*kids)[i], steps[b]);
  });
  for (std::size_t b = 0; b < used; ++b) {
    out.insert(out.end(), std::make_move_iterator(steps[b].begin()), std::make_move_iterator(steps[b].end()));
  }
  return parallel_detail::rebuild_list(run.pool, id, std::move(results));
}

// The thread's unused memo for the engine's node context (the rules never
// look at it).
IterationMemo& unused_memo() {
  thread_local IterationMemo memo;
  return memo;
}

ExprId node_step_par(ForkJoin& run, ExprId id, Steps& out) {
  const ExprId rebuilt = children_par(run, id, out);
  if (run.stop.stopped()) return rebuilt;
  RunContext ctx{run.pool, run.rules, unused_memo(), &out, run.stop.signal()};
  const ExprId r = apply_rules_at_node(ctx, rebuilt);
  Steps notes = take_expand_pow_limit_notes();
  out.insert(out.end(), notes.begin(), notes.end());
  return r;
}

// The node step on this thread while its stack allows, else on a segment
// (where the children are then simplified sequentially).
ExprId node_guarded_par(ForkJoin& run, ExprId id, Steps& out) {
  return runtime::guarded([&] { return node_step_par(run, id, out); },
                          [&] {
                            clear_expand_pow_limit_notes();
                            return node_step_par(run, id, out);
                          });
}

ExprId memo_par(ForkJoin& run, ExprId id, Steps& out) {
  if (std::optional<ExprId> hit = run.memo.find(id)) return *hit;
  // A stopped run is abandoned: its result is never used.
  if (run.stop.poll()) return id;
  const ExprId r = node_guarded_par(run, id, out);
  run.memo.store(id, r);
  return r;
}

}  // namespace

ParallelResult simplify_par(ExprId expr, ExprPool& pool, SimplifyConfig config) {
  const RuleList rules = default_rules(config);
  RunStop stop;
  SimplifyResult result{{}, expr};
  ExprId root = expr;
  const std::optional<BudgetExceeded> error =
      parallel_detail::run_passes(config.max_iterations, stop, root, result, [&](ExprId at, Steps& steps) {
        ConcurrentMemo memo(pool.len());
        ForkJoin run{pool, rules, memo, stop};
        return std::optional<ExprId>(memo_par(run, at, steps));
      });
  if (error) return std::unexpected(std::move(*error));
  parallel_detail::finish_run(result, root, pool, std::move(config.facts));
  return result;
}

ParallelResult simplify_par_entry(ExprId id, ExprPool& pool) { return simplify_par(id, pool, SimplifyConfig{}); }

}  // namespace vantorel::rules
