#pragma once
// Charging the memory budget once per result instead of per allocation.
//
// A routine whose result has a size it can tell before building it asks for
// that room once (budget::check_room) and runs its arithmetic under a
// memory::LocalTally, so its many short-lived allocations do not each update
// the count every thread shares.
#include "core/budget/budget.hpp"

namespace vantorel::budget {

// Whether the top frame limits memory: a routine works out the size of its
// result only then.
bool memory_limited();

}  // namespace vantorel::budget
