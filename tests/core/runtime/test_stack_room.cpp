// The stack floor of a thread, measured once, against the thread attributes
// glibc reads from /proc/self/maps: the main thread's floor comes from the
// process's own records, and must be the same address.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <thread>

#include "core/runtime/stack_room.hpp"

using namespace vantorel;

namespace {

std::uintptr_t floor_from_attributes() {
  pthread_attr_t attr;
  EXPECT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
  void* low = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(pthread_attr_getstack(&attr, &low, &size), 0);
  pthread_attr_destroy(&attr);
  return reinterpret_cast<std::uintptr_t>(low) + std::min<std::uintptr_t>(runtime::kStackMarginBytes, size / 4);
}

std::uintptr_t measured_floor() {
  EXPECT_FALSE(runtime::stack_nearly_full());
  return runtime::detail::t_stack_floor;
}

}  // namespace

TEST(StackRoom, FloorAgreesWithThreadAttributes) {
  EXPECT_EQ(measured_floor(), floor_from_attributes());  // the main thread
  std::uintptr_t other = 0, want = 1;
  std::thread([&] {
    other = measured_floor();
    want = floor_from_attributes();
  }).join();
  EXPECT_EQ(other, want);
}
