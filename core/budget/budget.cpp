#include "core/budget/budget.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <vector>

#include "core/budget/address_space.hpp"
#include "core/budget/memory.hpp"
#include "core/common/error_catalogue.hpp"

namespace vantorel::budget {

namespace {

std::atomic<bool> g_cancel{false};

// The per-thread stack. The flag outlives the stack object (it is trivially
// destructible), so a check made while the thread's storage is being torn
// down sees "no stack" instead of a destroyed vector.
// The stack's frames are also reachable through a plain pointer, set when
// the stack is first used and cleared when it goes: reading it needs no
// initialisation guard, and the checks engines make at every step only read.
constinit thread_local bool t_stack_gone = false;
constinit thread_local std::vector<BudgetFrame>* t_frames = nullptr;
struct ThreadStack {
  std::vector<BudgetFrame> frames;
  ~ThreadStack() {
    t_stack_gone = true;
    t_frames = nullptr;
  }
};
thread_local ThreadStack t_stack;
thread_local std::uint32_t t_check_counter = 0;
thread_local std::optional<BudgetExceeded> t_trip;

std::vector<BudgetFrame>* frames() {
  if (t_stack_gone) return nullptr;
  t_frames = &t_stack.frames;
  return t_frames;
}

BudgetFrame* top() {
  auto* f = t_frames;
  if (!f || f->empty()) return nullptr;
  return &f->back();
}

// Pool bytes this thread charged since the frame was pushed (or, on a
// helper, since the frame it runs for was).
std::uint64_t charged_in(const BudgetFrame& t) { return memory::charged_on_thread() - t.charged_baseline; }

std::uint64_t used_in(const BudgetFrame& t) {
  std::uint64_t live = memory::gmp_live_bytes();
  return (live > t.gmp_baseline ? live - t.gmp_baseline : 0) + charged_in(t);
}

std::optional<BudgetExceeded> over_limit(const BudgetFrame* t, std::uint64_t extra) {
  if (!t || !t->max_bytes) return std::nullopt;
  const std::uint64_t used = used_in(*t);
  // Saturating: a request near 2^64 bytes must not wrap into "fits".
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t wanted = extra > max - used ? max : used + extra;
  if (wanted <= *t->max_bytes) return std::nullopt;
  return BudgetExceeded(stop::MemoryLimit{*t->max_bytes, wanted});
}

// The mapped size the address-space probe goes by. Reading it is a file
// read of /proc (several microseconds), and a basis computation checks its
// budget hundreds of thousands of times, so the size is read again only
// when the last reading was near the limit, when the bytes the counting
// allocator and the pools saw have grown by a quarter of the room left since
// then, or a millisecond after the last reading: what the allocator does not
// count (vectors of terms, stacks) grows by far less than the reserve in a
// millisecond of work. In between, the last reading plus that growth stands
// for the mapped size.
struct AddressSpaceProbe {
  std::uint64_t mapped = 0;
  std::uint64_t counted = 0;
  Clock::time_point at{};
  bool read = false;
};
thread_local AddressSpaceProbe t_probe;

std::uint64_t probe_address_space(std::uint64_t limit, std::uint64_t reserve) {
  AddressSpaceProbe& p = t_probe;
  const std::uint64_t counted = memory::gmp_live_bytes() + memory::charged_on_thread();
  const std::uint64_t grown = counted > p.counted ? counted - p.counted : 0;
  const std::uint64_t estimate = p.mapped + grown;
  const std::uint64_t room = limit > p.mapped ? limit - p.mapped : 0;
  const bool near = estimate >= limit || limit - estimate < 2 * reserve;
  const Clock::time_point now = Clock::now();
  if (p.read && !near && grown < room / 4 && now - p.at < std::chrono::milliseconds(1))
    return p.mapped == 0 ? 0 : estimate;
  p = {memory::mapped_bytes(), counted, now, true};
  return p.mapped;
}

}  // namespace

std::tuple<std::string, std::string> stop::WallClock::fields() const {
  return {format_duration(limit), format_duration(elapsed)};
}

std::string format_duration(Duration d) {
  struct Unit {
    std::int64_t ns;
    int digits;
    const char* name;
  };
  static constexpr Unit kUnits[] = {
      {1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}, {1, 0, "ns"}};
  std::int64_t n = d.count();
  std::string sign;
  // Negative durations never come from the clock, but print them sensibly.
  std::uint64_t mag = n < 0 ? (sign = "-", 0 - static_cast<std::uint64_t>(n))
                            : static_cast<std::uint64_t>(n);
  for (const Unit& u : kUnits) {
    auto unit = static_cast<std::uint64_t>(u.ns);
    if (mag < unit && u.ns != 1) continue;
    std::string out = sign + std::to_string(mag / unit);
    if (u.digits > 0 && mag % unit != 0) {
      std::string frac = fmt::format("{:0{}}", mag % unit, u.digits);
      while (frac.back() == '0') frac.pop_back();
      out += '.' + frac;
    }
    return out + u.name;
  }
  return "0ns";  // unreachable: the ns row always matches
}

void push_budget(const Budget& b) {
  if (b.max_bytes) memory::hooks_installed();
  auto* f = frames();
  if (!f) return;  // the thread is exiting; there is nothing to limit
  f->push_back(BudgetFrame{
      .max_steps = b.max_steps,
      .seed = b.seed,
      .max_bytes = b.max_bytes,
      .wall = b.wall,
      .started = Clock::now(),
      .steps_taken = 0,
      .gmp_baseline = memory::gmp_live_bytes(),
      .charged_baseline = memory::charged_on_thread(),
  });
}

void pop_budget() {
  auto* f = frames();
  if (f && !f->empty()) f->pop_back();
}

bool is_budget_active() { return top() != nullptr; }

std::size_t depth() {
  auto* f = frames();
  return f ? f->size() : 0;
}

std::optional<std::uint64_t> budget_seed() {
  const BudgetFrame* t = top();
  return t ? t->seed : std::nullopt;
}

std::uint64_t bytes_used() {
  const BudgetFrame* t = top();
  return t ? used_in(*t) : 0;
}

std::optional<BudgetFrame> top_frame() {
  const BudgetFrame* t = top();
  if (!t) return std::nullopt;
  return *t;
}

namespace {

Status step_in(BudgetFrame* t) {
  if (!t) return {};
  if (t->wall) {
    auto elapsed = std::chrono::duration_cast<Duration>(Clock::now() - t->started);
    if (elapsed >= *t->wall) return std::unexpected(BudgetExceeded(stop::WallClock{*t->wall, elapsed}));
  }
  if (t->max_steps) {
    ++t->steps_taken;
    if (t->steps_taken > *t->max_steps)
      return std::unexpected(BudgetExceeded(stop::StepLimit{*t->max_steps, t->steps_taken}));
  }
  return {};
}

}  // namespace

Status check_step() { return step_in(top()); }

Status charge_steps(std::uint64_t n) {
  BudgetFrame* t = top();
  if (!t || n == 0) return {};
  if (!t->max_steps) return step_in(t);
  // The calls that fit, then the one that passes the limit.
  const std::uint64_t room = t->steps_taken < *t->max_steps ? *t->max_steps - t->steps_taken : 0;
  t->steps_taken += std::min(n - 1, room);
  return step_in(t);
}

Status check() {
  if (g_cancel.load(std::memory_order_acquire)) return std::unexpected(BudgetExceeded(stop::Cancelled{}));
  // The frame is looked up once: a thread-local access is a call in a
  // shared library, and engines check their budget at every step.
  BudgetFrame* t = top();
  if (auto s = step_in(t); !s) return s;
  if (auto over = over_limit(t, 0)) return std::unexpected(std::move(*over));
  static const memory::AddressSpaceLimit as_limit = memory::address_space_limit();
  if (as_limit.limited && (++t_check_counter & 15u) == 1u) {
    // The mapped size (read from the kernel only now and then, see
    // probe_address_space), less the memory malloc holds free, which
    // allocations take first. (Thread stacks are mapped whole when they are
    // made, the main thread's when it is first measured, so no stack grows
    // into this room.)
    const std::uint64_t reserve = memory::address_space_reserve(as_limit.limit);
    if (const std::uint64_t mapped = probe_address_space(as_limit.limit, reserve); mapped != 0) {
      const std::uint64_t in_use = memory::mapped_in_use_bytes(mapped);
      if (in_use >= as_limit.limit || as_limit.limit - in_use < reserve)
        return std::unexpected(BudgetExceeded(stop::AddressSpace{in_use, as_limit.limit, reserve}));
    }
  }
  return {};
}

BudgetExceeded address_space_stop() {
  const std::uint64_t mapped = memory::mapped_bytes();
  const memory::AddressSpaceLimit as = memory::address_space_limit();
  const std::uint64_t limit = as.limited ? as.limit : mapped;
  return BudgetExceeded(stop::AddressSpace{mapped, limit, memory::address_space_reserve(limit)});
}

Status check_room(std::uint64_t bytes) {
  if (auto over = over_limit(top(), bytes)) return std::unexpected(std::move(*over));
  return {};
}

bool memory_limited() {
  const BudgetFrame* t = top();
  return t && t->max_bytes;
}

void request_cancel() { g_cancel.store(true, std::memory_order_seq_cst); }
void clear_cancel() { g_cancel.store(false, std::memory_order_seq_cst); }
bool is_cancelled() { return g_cancel.load(std::memory_order_acquire); }

Handover hand_over() {
  const BudgetFrame* t = top();
  return Handover{top_frame(), std::nullopt, t ? charged_in(*t) : 0};
}

void take_back(Handover&& h) {
  if (BudgetFrame* t = top(); t && h.frame) {
    t->steps_taken = std::max(t->steps_taken, h.frame->steps_taken);
    // The pool bytes the helper added count here from now on.
    const std::uint64_t here = charged_in(*t);
    if (h.charged > here) memory::charge(h.charged - here);
  }
  if (h.trip) t_trip = std::move(h.trip);
}

Adopted::Adopted(Handover& h) : h_(h) {
  t_trip.reset();  // a reused helper thread may hold an earlier job's stop
  if (auto* f = frames(); f && h_.frame) {
    f->push_back(*h_.frame);
    // The helper starts from what its caller had charged in the frame.
    f->back().charged_baseline = memory::charged_on_thread() - h_.charged;
  }
}

Adopted::~Adopted() {
  if (h_.frame) {
    if (BudgetFrame* t = top()) {
      h_.frame->steps_taken = t->steps_taken;
      h_.charged = charged_in(*t);
    }
    pop_budget();
  }
  h_.trip = std::move(t_trip);
  t_trip.reset();
}

std::optional<BudgetExceeded>& trip_slot() { return t_trip; }
void store_trip(const BudgetExceeded& e) { t_trip = e; }
bool parked_stop() {
  auto ok = check();
  if (ok) return false;
  t_trip = std::move(ok.error());
  return true;
}

std::optional<BudgetExceeded> take_pending_error() {
  std::optional<BudgetExceeded> out = std::move(t_trip);
  t_trip.reset();
  return out;
}

}  // namespace vantorel::budget
