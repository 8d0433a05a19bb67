#pragma once
// The export functions of the module: Horner form, C source, StableHLO text
// and SVG plots.
#include <Python.h>

#include <cstdint>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

// The most samples plot_svg takes.
inline constexpr std::uint64_t kMaxPlotPoints = 10'000'000;

PyArgsFn py_horner, py_emit_c, py_emit_c_expr, py_emit_c_vec, py_to_stablehlo, py_plot_svg;

}  // namespace vantorel::py
