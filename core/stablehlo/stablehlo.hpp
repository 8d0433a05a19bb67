#pragma once
// StableHLO text of one expression: a module with one function over scalar
// tensor<f64> values, one SSA line per operation.
//
// The lowering covers numbers, sums, products, powers and a few elementary
// functions; anything else (an unlisted symbol, a piecewise definition, a
// function without a lowering, a constant a double cannot hold) makes the
// whole export the empty text. It is a tree walk: a sub-expression shared in
// the DAG is lowered again at each use.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vantorel::stablehlo {

struct HloLowering {
  std::vector<std::string> lines;                 // operation lines, unindented
  bool failed = false;
  std::unordered_map<ExprId, std::string> names;  // "%argN" of each input
  std::uint64_t next_value = 0;

  std::string take_name() { return "%v" + std::to_string(next_value++); }
};

// The module text, or "" when some node has no lowering.
std::string to_stablehlo(ExprId expr, std::span<const ExprId> inputs, std::string_view fn_name,
                         const ExprPool& pool);
// The value name of a node, its lines appended.
std::string lower_node(HloLowering& state, ExprId id, const ExprPool& pool);
// The value name of a constant; a non-finite one fails the lowering.
std::string constant(HloLowering& state, double x);
// The literal of a constant: the shortest round-trip decimal, always with a
// point ("1.0e16", "3.0", "0.5").
std::string hlo_literal(double x);

// Why `name` cannot stand as the function's symbol (@name), absent when it
// can: an MLIR bare identifier, [A-Za-z_][A-Za-z0-9_$.]*.
std::optional<std::string> function_name_error(std::string_view name);

}  // namespace vantorel::stablehlo
