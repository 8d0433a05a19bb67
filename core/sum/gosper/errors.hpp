#pragma once
// SumError: why a sum was not found in closed form (E-SUM-001 … 003, rows of
// core/common/errors_sum.def). A budget stop met on the way is parked in the
// thread's trip slot (budget::store_trip) and the call returns
// NotGosperSummable; callers at the boundary take the stop first.
#include <string>
#include <tuple>

#include "core/common/error_family.hpp"

namespace vantorel {


#define VANTOREL_ERROR_TYPE SumError
#define VANTOREL_ERROR_ROWS "core/common/errors_sum.def"
#define VANTOREL_ERROR_NS sum_error
#define VANTOREL_ERROR_FAMILY Sum
#include "core/common/error_family_type.inc"
  static SumError not_hypergeometric(std::string text) { return NotHypergeometric{std::move(text)}; }
  static SumError bound_substitution(std::string text) { return BoundSubstitution{std::move(text)}; }
};

}  // namespace vantorel
