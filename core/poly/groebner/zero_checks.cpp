// Independent zero tests of reductions, in parallel blocks.
#include "core/poly/groebner/zero_checks.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "core/runtime/task_arena.hpp"

namespace vantorel::groebner {

namespace {

// Jobs below which a block is not worth a thread of its own: a block's
// reducer learns the rows of its divisors afresh, so tiny blocks repeat
// that work.
constexpr std::size_t kJobsPerBlock = 8;

std::expected<bool, BudgetExceeded> in_order(const Ring& ring, std::size_t lo, std::size_t hi, const ZeroJob& job,
                                             const std::atomic<bool>* settled) {
  ExactReducer reducer(ring);
  for (std::size_t k = lo; k < hi; ++k) {
    if (settled && settled->load(std::memory_order_relaxed)) break;
    if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
    auto z = job(k, reducer);
    if (!z || !*z) return z;
  }
  return true;
}

}  // namespace

std::expected<bool, BudgetExceeded> all_zero(const Ring& ring, std::size_t n, const ZeroJob& job) {
  const std::size_t blocks = std::min<std::size_t>(runtime::arena_threads(), n / kJobsPerBlock);
  if (blocks <= 1) return in_order(ring, 0, n, job, nullptr);
  // Every block runs under a copy of the caller's frame (its clock and
  // limits); a block that settles the answer (a nonzero remainder or a
  // stop) makes the others skip their remaining jobs.
  const budget::Handover base = budget::hand_over();
  const std::uint64_t start = base.frame ? base.frame->steps_taken : 0;
  std::vector<budget::Handover> hand(blocks, base);
  std::vector<std::optional<std::expected<bool, BudgetExceeded>>> got(blocks);
  std::atomic<bool> settled{false};
  auto work = [&] {
    runtime::for_each_block(n, blocks, [&](std::size_t b, std::size_t lo, std::size_t hi) {
      budget::Adopted scope(hand[b]);
      got[b] = in_order(ring, lo, hi, job, &settled);
      if (!*got[b] || !**got[b]) settled.store(true, std::memory_order_relaxed);
    });
  };
  if (runtime::in_arena()) work();
  else runtime::run_in_arena(work);
  std::uint64_t used = 0;
  for (const budget::Handover& h : hand)
    if (h.frame) used += h.frame->steps_taken - start;
  for (budget::Handover& h : hand) {
    if (h.frame) h.frame->steps_taken = start + used;
    budget::take_back(std::move(h));
  }
  // A nonzero remainder decides, whatever another block ran into.
  for (const auto& g : got)
    if (g && *g && !**g) return false;
  for (const auto& g : got)
    if (g && !*g) return std::unexpected(g->error());
  if (base.frame && base.frame->max_steps && start + used > *base.frame->max_steps)
    return std::unexpected(BudgetExceeded(budget::stop::StepLimit{*base.frame->max_steps, start + used}));
  return true;
}

}  // namespace vantorel::groebner
