#include "core/simplify/stack.hpp"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <string>

#include "core/common/panic.hpp"
#include "core/simplify/engine_internal.hpp"

namespace vantorel::stack {

namespace {

thread_local StackBudget t_budget{0, kThreadBudgetBytes, 0, kThreadMaxDepth};
std::atomic<std::uint64_t> g_segments{0};

struct SegmentJob {
  const std::function<void()>* body;
  std::exception_ptr error;
};

void* segment_entry(void* arg) {
  auto* job = static_cast<SegmentJob*>(arg);
  // The segment's own node step counts as the first open step.
  t_budget = StackBudget{0, kSegmentBudgetBytes, 1, kSegmentMaxDepth};
  try {
    (*job->body)();
  } catch (...) {
    // Carried back to the waiting caller: nothing may unwind out of a thread.
    job->error = std::current_exception();
  }
  return nullptr;
}

// Keeps the depth count right when a step ends by an exception.
struct DepthHold {
  StackBudget& b;
  ~DepthHold() {
    if (b.depth > 0) --b.depth;
  }
};

}  // namespace

StackBudget& current_budget() { return t_budget; }
std::uint64_t segments_opened() { return g_segments.load(std::memory_order_relaxed); }

void run_on_segment(const std::function<void()>& body) {
  SegmentJob job{&body, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kSegmentStackBytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, segment_entry, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    panic(std::string("failed to spawn stack segment for deep recursion: ") + std::strerror(rc));
  }
  g_segments.fetch_add(1, std::memory_order_relaxed);
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
}

ExprId simplify_node_guarded(rules::RunContext& ctx, ExprId id) {
  StackBudget& b = t_budget;
  // Any address in this frame measures how deep the recursion has gone.
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::size_t used = b.base >= here ? b.base - here : 0;
  b.base = std::max(b.base, here);
  if (b.depth < b.max_depth && used < b.budget_bytes) {
    ++b.depth;
    DepthHold hold{b};
    return rules::node_step(ctx, id);
  }
  ExprId result = id;
  run_on_segment([&] {
    result = rules::node_step(ctx, id);
    // Notes recorded on the segment travel back with its steps.
    std::vector<RewriteStep> notes = rules::take_expand_pow_limit_notes();
    ctx.steps->insert(ctx.steps->end(), notes.begin(), notes.end());
  });
  return result;
}

}  // namespace vantorel::stack
