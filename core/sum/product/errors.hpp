#pragma once
// ProductError: why a product was not found in closed form (E-PROD-001 …
// 004, rows of core/common/errors_product.def). A budget stop is parked in
// the thread's trip slot as for SumError.
#include <string>
#include <tuple>

#include "core/common/error_family.hpp"

namespace vantorel {

namespace product_error {
struct UnsupportedTermShape {
  std::string text;
  auto fields() const { return std::tie(text); }
  bool operator==(const UnsupportedTermShape&) const = default;
};
struct FactorisationFailed {
  bool operator==(const FactorisationFailed&) const = default;
};
struct NonLinearFactor {
  bool operator==(const NonLinearFactor&) const = default;
};
struct BoundSubstitution {
  std::string text;
  auto fields() const { return std::tie(text); }
  bool operator==(const BoundSubstitution&) const = default;
};
}  // namespace product_error

#define VANTOREL_ERROR_TYPE ProductError
#define VANTOREL_ERROR_ROWS "core/common/errors_product.def"
#define VANTOREL_ERROR_NS product_error
#define VANTOREL_ERROR_FAMILY Product
#include "core/common/error_family_type.inc"
  static ProductError shape(std::string text) { return UnsupportedTermShape{std::move(text)}; }
};

}  // namespace vantorel
