#include <algorithm>

#include "core/kernel/visit.hpp"
#include "core/simplify/parallel_internal.hpp"

namespace vantorel::parallel_detail {

RunStop::RunStop() : frame_(budget::top_frame()) {}

void RunStop::record(BudgetExceeded e) {
  {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(e);
  }
  signal_.halt();
}

bool RunStop::poll() {
  if (signal_.stopped()) return true;
  if (budget::is_cancelled()) {
    record(budget::stop::Cancelled{});
    return true;
  }
  if (frame_ && frame_->wall) {
    // The clock is read once every 64 polls of a thread: a poll per node must
    // stay far cheaper than the node.
    thread_local unsigned t_polls = 0;
    if ((++t_polls & 63u) == 0) {
      const auto elapsed = budget::Clock::now() - frame_->started;
      if (elapsed >= *frame_->wall) {
        record(budget::stop::WallClock{*frame_->wall, std::chrono::duration_cast<budget::Duration>(elapsed)});
        return true;
      }
    }
  }
  return false;
}

bool RunStop::check_iteration() {
  if (budget::is_cancelled()) record(budget::stop::Cancelled{});
  return signal_.check_iteration();
}

bool RunStop::check_level() {
  if (poll()) return true;
  if (frame_ && frame_->max_bytes) {
    const std::uint64_t used = budget::bytes_used();
    if (used > *frame_->max_bytes) {
      record(budget::stop::MemoryLimit{*frame_->max_bytes, used});
      return true;
    }
  }
  return false;
}

std::optional<BudgetExceeded> RunStop::error() {
  {
    std::lock_guard lock(mutex_);
    if (error_) return error_;
  }
  if (budget::is_cancelled()) return BudgetExceeded(budget::stop::Cancelled{});
  // The engine's signal stopped on a budget check of its own (steps charged
  // for rewrites, or the deadline seen on a worker); the owner's budget
  // tells which. A budget that still passes means the rewrite limit at one
  // node ended the run, which is a normal result.
  if (budget::Status s = budget::check(); !s) return s.error();
  return std::nullopt;
}

ExprId rebuild_list(ExprPool& pool, ExprId id, IdList children) {
  const ExprData& n = pool.node(id);
  const IdList& old = n.kind() == ExprKind::Add ? n.as<node::Add>().terms : n.as<node::Mul>().factors;
  if (children == old && std::is_sorted(old.begin(), old.end())) return id;
  return n.kind() == ExprKind::Add ? pool.add(std::move(children)) : pool.mul(std::move(children));
}

ExprId rebuild_with(ExprPool& pool, ExprId id, const std::function<ExprId(ExprId)>& map) {
  const ExprData& n = pool.node(id);
  auto map_all = [&](const IdList& ids, bool& changed) { return kernel::map_ids(ids, map, changed); };
  bool changed = false;
  switch (n.kind()) {
    case ExprKind::Add:
      return rebuild_list(pool, id, map_all(n.as<node::Add>().terms, changed));
    case ExprKind::Mul:
      return rebuild_list(pool, id, map_all(n.as<node::Mul>().factors, changed));
    case ExprKind::Func: {
      const auto& f = n.as<node::Func>();
      IdList args = map_all(f.args, changed);
      return changed ? pool.func(f.name, std::move(args)) : id;
    }
    case ExprKind::Predicate: {
      const auto& p = n.as<node::Predicate>();
      IdList args = map_all(p.args, changed);
      return changed ? pool.predicate(p.kind, std::move(args)) : id;
    }
    case ExprKind::Pow: {
      const auto p = n.as<node::Pow>();
      const ExprId b = map(p.base);
      const ExprId e = map(p.exp);
      return b == p.base && e == p.exp ? id : pool.pow(b, e);
    }
    case ExprKind::Piecewise: {
      const auto& pw = n.as<node::Piecewise>();
      std::vector<std::pair<ExprId, ExprId>> branches = pw.branches;
      for (auto& br : branches) {
        const ExprId v = map(br.second);
        changed = changed || v != br.second;
        br.second = v;
      }
      const ExprId d = map(pw.default_value);
      if (!changed && d == pw.default_value) return id;
      return pool.piecewise(std::move(branches), d);
    }
    case ExprKind::Forall: {
      const auto q = n.as<node::Forall>();
      const ExprId body = map(q.body);
      return body == q.body ? id : pool.forall(q.var, body);
    }
    case ExprKind::Exists: {
      const auto q = n.as<node::Exists>();
      const ExprId body = map(q.body);
      return body == q.body ? id : pool.exists(q.var, body);
    }
    case ExprKind::BigO: {
      const ExprId arg = n.as<node::BigO>().arg;
      const ExprId r = map(arg);
      return r == arg ? id : pool.big_o(r);
    }
    default:
      return id;
  }
}

void finish_run(SimplifyResult& result, ExprId root, ExprPool& pool, std::vector<SideCondition> facts) {
  // The engine with no iterations does exactly the end of a run: facts
  // (given, then those of the result's symbols) and the conditional pass.
  SimplifyConfig config;
  config.facts = std::move(facts);
  config.max_iterations = 0;
  SimplifyResult pass = rules::simplify_with_rules(root, pool, RuleList{}, std::move(config));
  result.steps.insert(result.steps.end(), std::make_move_iterator(pass.steps.begin()),
                      std::make_move_iterator(pass.steps.end()));
  result.value = pass.value;
}

}  // namespace vantorel::parallel_detail
