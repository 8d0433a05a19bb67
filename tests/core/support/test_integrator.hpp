#pragma once
// The production integrator, the one Python integrates with: integration
// tests run against it unless they build the integrator they mean (from it,
// with Integrator::with_run and friends, or from scratch).
#include "core/integrate/driver/integrator.hpp"
#include "core/startup/startup.hpp"

namespace vantorel::testing {

inline const Integrator& production_integrator() { return startup::integrator(); }

}  // namespace vantorel::testing
