#pragma once
// The family tables, split by area; only error_catalogue.cpp reads them.
#include <span>

#include "core/common/error_catalogue.hpp"

namespace vantorel::errors::detail {

// Kernel, calculus, transform and polynomial-algebra families.
std::span<const FamilyInfo> kernel_families();
// Solving, matrix, real-algebra, numeric, ODE, summation and probability
// families, and the rows chosen by pending reports.
std::span<const FamilyInfo> solving_families();

}  // namespace vantorel::errors::detail
