#pragma once
// Start-up wiring: the one place that knows every module, at the top of the
// layers (core/LAYERS).
//
// A lower module that needs a decision only a higher module can make owns a
// Hook (core/common/hook.hpp) with an honest default; install_hooks()
// installs every higher module's implementation from the one list of hooks,
// core/startup/hooks.hpp. The Python module calls it once on import; C++
// programs and tests that want the full engines call it before their first
// engine call. A module that adds a hook adds its row to that list.
#include "core/integrate/driver/integrator.hpp"

namespace vantorel::startup {

// Installs every higher module's implementation into the hooks below it.
// Idempotent and thread-safe.
void install_hooks();

// The production integrator: every tier of indefinite integration, built on
// first use (integrator.cpp). Python and the C++ tests integrate with it.
const Integrator& integrator();

}  // namespace vantorel::startup
