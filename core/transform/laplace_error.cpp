#include <fmt/format.h>

#include "core/transform/laplace.hpp"

namespace vantorel::laplace {

std::string TransformError::message() const {
  switch (kind_) {
    case Kind::NoRule:
      return refuted() ? fmt::format("laplace_transform: {}", detail_)
                       : fmt::format("laplace_transform: no rule for {}", detail_);
    case Kind::CannotInvert:
      return refuted() ? fmt::format("inverse_laplace_transform: {}", detail_)
                       : fmt::format("inverse_laplace_transform: cannot invert {}", detail_);
    case Kind::SameVariable: break;
  }
  return "laplace_transform: time and frequency variables must differ";
}

}  // namespace vantorel::laplace
