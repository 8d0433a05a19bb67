/*
 * Turns a transform error into its message: the error kind picks the transform named at the front,
 * and refuted() decides whether the stored text stands alone or follows a stock phrase.
 */
#include <fmt/format.h>

#include "core/transform/laplace.hpp"

namespace vantorel::laplace {

std::string TransformError::message() const {
  switch (kind_) {
    case Kind::NoRule:
      return refuted() ? fmt::format("laplace_transform: {}", text_)
                       : fmt::format("laplace_transform: no rule for {}", text_);
    case Kind::CannotInvert:
      return refuted() ? fmt::format("inverse_laplace_transform: {}", text_)
                       : fmt::format("inverse_laplace_transform: cannot invert {}", text_);
    // Drops to the fixed sentence after the switch, which takes nothing from text_.
    case Kind::SameVariable: break;
  }
  return "laplace_transform: time and frequency variables must differ";
}

}  // namespace vantorel::laplace
