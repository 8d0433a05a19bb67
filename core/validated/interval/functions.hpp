#pragma once
// Interval enclosures of named functions, through the primitive registry.
//
// The enclosures of the elementary functions (Interval::exp, ...) are the
// interval rows of the registry: this module installs them per function id.
// A row with no interval enclosure but a ball value is enclosed through the
// ball: the interval becomes a ball containing it, the row's ball function
// (a proved enclosure) is applied and its ends are rounded outward, so every
// function with a ball value has an interval value too.
#include <optional>
#include <span>

#include "core/kernel/expr.hpp"
#include "core/validated/interval/interval.hpp"

namespace vantorel::interval {

// Installs the interval rows into the registry; once per process, safe from
// any thread (start-up calls it, and so does the first function dispatch).
void install_registry_kernels();

// An enclosure of f over the argument intervals; none where the registry has
// no row for f, the row neither encloses nor has a ball value, or refuses.
std::optional<Interval> apply_function(const node::Func& f, std::span<const Interval> args);

}  // namespace vantorel::interval
