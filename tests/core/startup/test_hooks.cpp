// The one list of hooks: after start-up every row with an implementation is
// installed, and a row without one keeps its default.
#include <gtest/gtest.h>

#include "core/startup/hooks.hpp"
#include "core/startup/startup.hpp"

namespace vantorel {
namespace {

template <class Implementation>
bool given(Implementation implementation) {
  return implementation != nullptr;
}

TEST(Hooks, EveryRowIsInstalledFromTheList) {
  startup::install_hooks();
#define VANTOREL_CHECK_ROW(hook, implementation) EXPECT_EQ(hook.installed(), given(implementation)) << #hook;
  VANTOREL_HOOKS(VANTOREL_CHECK_ROW)
#undef VANTOREL_CHECK_ROW
}

}  // namespace
}  // namespace vantorel
