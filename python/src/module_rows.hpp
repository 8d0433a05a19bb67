#pragma once
// The module table itself, defined in module_table.cpp: the module body reads
// it and hands it down to the frame (install_module_rows).
#include <span>

#include "frame/module_table.hpp"

namespace vantorel::py {

std::span<const ModuleRow> module_rows();
// The trampoline of the function in row `index` (null for other rows).
PyCFunction function_entry(std::size_t index);

}  // namespace vantorel::py
