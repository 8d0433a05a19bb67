#pragma once
// The stop for a thread or stack the address space had no room for.
#include "core/budget/budget.hpp"

namespace vantorel::budget {

// E-BUDGET-005 with the mapped size now, the address-space limit (the mapped
// size when the process is unlimited) and the probe's reserve.
BudgetExceeded address_space_stop();

}  // namespace vantorel::budget
