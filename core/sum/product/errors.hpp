#pragma once
// ProductError: why a product was not found in closed form (E-PROD-001 …
// 004, rows of core/common/errors_product.def). A budget stop is parked in
// the thread's trip slot as for SumError.
#include <string>
#include <tuple>

#include "core/common/error_family.hpp"

namespace vantorel {


#define VANTOREL_ERROR_TYPE ProductError
#define VANTOREL_ERROR_ROWS "core/common/errors_product.def"
#define VANTOREL_ERROR_NS product_error
#define VANTOREL_ERROR_FAMILY Product
#include "core/common/error_family_type.inc"
  static ProductError shape(std::string text) { return UnsupportedTermShape{std::move(text)}; }
};

}  // namespace vantorel
