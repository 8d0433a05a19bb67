#pragma once
// Hook: how a lower module calls up the layers without including anything
// above it.
//
// The lower module owns the hook and the honest default ("undecided",
// "not proved", "cannot enclose"); the higher module that can do better
// installs its implementation once at start-up (every hook is a row of
// core/startup/hooks.hpp), and callers always go through get(). The
// installed pointer is read with acquire ordering, so installing from one
// thread while others call is safe; installing is meant to happen once,
// before the engines run.
#include <atomic>

namespace vantorel {

template <class Fn>
class Hook {
 public:
  constexpr explicit Hook(Fn fallback) : fallback_(fallback) {}
  Hook(const Hook&) = delete;
  Hook& operator=(const Hook&) = delete;

  // Replaces the implementation; nullptr restores the default.
  void install(Fn fn) { installed_.store(fn, std::memory_order_release); }
  bool installed() const { return installed_.load(std::memory_order_acquire) != nullptr; }
  // The installed implementation; nullptr when the default answers.
  Fn installed_fn() const { return installed_.load(std::memory_order_acquire); }
  // The installed implementation, or the default.
  Fn get() const {
    const Fn fn = installed_.load(std::memory_order_acquire);
    return fn ? fn : fallback_;
  }

 private:
  std::atomic<Fn> installed_{nullptr};
  Fn fallback_;
};

}  // namespace vantorel
