#pragma once
// Which root sums the rational integrator may return. A call nested in
// another integration sets it (through the integrator's nesting,
// core/integrate/driver/integrator.hpp): a root sum over a substituted
// variable cannot always be substituted back.
#include <cstdint>

namespace vantorel {

enum class RootSums : std::uint8_t {
  Allowed,          // a top-level call
  WhenExpressible,  // inside the parametrisation routes: only roots that can be written out
  None,             // inside the Weierstrass substitution and the u-substitution search
};

}  // namespace vantorel
