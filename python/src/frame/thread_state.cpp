/*
 * Keeps one state object per thread and reaches it through state(), which yields null once that
 * thread's state has begun to be destroyed. The public functions turn that null into a harmless
 * answer: writes do nothing, pushes and pops report failure or emptiness, and depths read zero.
 * Scope objects enter as owned references, wait as raw pointers, and leave through a pop or the
 * thread's end. The context frame counter stands apart, as a single atomic shared by all threads.
 */
#include "frame/thread_state.hpp"

#include <array>
#include <atomic>
#include <utility>

#include "frame/call.hpp"

namespace vantorel::py {
namespace {

struct ThreadState {
  std::array<std::vector<std::string>, 6> side_conditions;
  std::size_t budget_frames = 0;
  std::vector<PyObject*> scopes;  // strong references
  ~ThreadState();
};

// Trivially destructible, so still readable while thread-local objects are
// being destroyed.
thread_local bool t_torn_down = false;
thread_local ThreadState t_state;

ThreadState::~ThreadState() {
  // Set before the drops, so that code reached while they run finds no state instead of a
  // half-destroyed one.
  t_torn_down = true;
  // At thread exit the interpreter lock is not held: defer the drops.
  for (PyObject* obj : scopes) decref_anywhere(obj);
}

ThreadState* state() { return t_torn_down ? nullptr : &t_state; }

constinit std::atomic<std::uint64_t> g_active_context_frames{0};

// The enumerator's value is the array index, so a new family also needs the array in ThreadState
// to grow.
std::vector<std::string>* list_of(SideConditions family) {
  ThreadState* s = state();
  return s ? &s->side_conditions[static_cast<std::size_t>(family)] : nullptr;
}

}  // namespace

void store_side_conditions(SideConditions family, std::vector<std::string> texts) {
  if (auto* list = list_of(family)) *list = std::move(texts);
}

void append_side_condition(SideConditions family, std::string text) {
  if (auto* list = list_of(family)) list->push_back(std::move(text));
}

void clear_side_conditions(SideConditions family) {
  if (auto* list = list_of(family)) list->clear();
}

PyResult side_conditions_to_pylist(SideConditions family) {
  static const std::vector<std::string> kNone;
  const auto* list = list_of(family);
  if (!list) list = &kNone;
  PyResult out = checked(PyList_New(static_cast<Py_ssize_t>(list->size())));
  if (!out) return out;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::string& text = (*list)[i];
    PyObject* item = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    // Returning here drops the partly filled list; its unset slots are null, which list
    // destruction accepts.
    if (!item) return fail_pending();
    PyList_SetItem(out->get(), static_cast<Py_ssize_t>(i), item);  // steals item
  }
  return out;
}

bool budget_stack_push() {
  ThreadState* s = state();
  if (!s) return false;
  ++s->budget_frames;
  return true;
}

bool budget_stack_pop() {
  ThreadState* s = state();
  if (!s || s->budget_frames == 0) return false;
  --s->budget_frames;
  return true;
}

std::size_t budget_stack_depth() {
  ThreadState* s = state();
  return s ? s->budget_frames : 0;
}

bool assumptions_stack_push(Ref assumptions) {
  ThreadState* s = state();
  if (!s) return false;  // `assumptions` is released by its Ref (the lock is held)
  // The list holds raw pointers, so the count moves from the Ref into the list without changing.
  s->scopes.push_back(assumptions.release());
  return true;
}

Ref assumptions_stack_pop() {
  ThreadState* s = state();
  if (!s || s->scopes.empty()) return Ref();
  PyObject* obj = s->scopes.back();
  s->scopes.pop_back();
  // Hands the list's reference to the caller, again with no change to the count.
  return Ref::steal(obj);
}

std::size_t assumptions_stack_depth() {
  ThreadState* s = state();
  return s ? s->scopes.size() : 0;
}

void note_context_frame_opened() { g_active_context_frames.fetch_add(1, std::memory_order_seq_cst); }

void note_context_frame_closed() {
  std::uint64_t seen = g_active_context_frames.load(std::memory_order_acquire);
  // A failed exchange reloads `seen`, so the new value is worked out afresh each time: 2 becomes
  // 1, while 0 stays 0. A plain fetch_sub would wrap at zero.
  while (!g_active_context_frames.compare_exchange_weak(seen, seen == 0 ? 0 : seen - 1,
                                                        std::memory_order_acq_rel,
                                                        std::memory_order_acquire)) {
  }
}

std::uint64_t active_context_frames() { return g_active_context_frames.load(std::memory_order_acquire); }

}  // namespace vantorel::py
