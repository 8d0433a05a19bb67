#pragma once
// An SVG drawing of the graph of a real function of one variable: samples
// evenly spaced on [lo, hi], evaluated in double precision, the finite ones
// scaled into the drawing area and joined by one polyline.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::svg {

// Why [lo, hi] cannot be drawn, absent when it can: a bound that is not
// finite, equal bounds, or a width hi − lo beyond the doubles. Every x
// coordinate would be NaN otherwise.
std::optional<std::string> range_error(double lo, double hi);

struct PlotSize {
  std::uint32_t width = 640, height = 400, padding = 10;
};

// The document; a range that range_error refuses stops the call (callers
// check first), and a budget stop or a cancellation is returned. At least two
// samples are taken; the budget is checked once per block of samples.
std::expected<std::string, BudgetExceeded> plot_svg(const ExprPool& pool, ExprId expr, ExprId var,
                                                    PlotSize size, std::uint64_t n_pts, double lo,
                                                    double hi);

}  // namespace vantorel::svg
