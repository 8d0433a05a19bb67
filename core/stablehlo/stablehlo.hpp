#pragma once
// StableHLO text of one expression: a module with one function over scalar
// tensor<f64> values, one SSA line per operation.
//
// The lowering covers numbers, sums, products, powers and a few elementary
// functions; anything else (an unlisted symbol, a piecewise definition, a
// function without a lowering, a constant a double cannot hold) makes the
// export fail with a message naming that node. Every distinct node of the
// DAG is lowered once and its value reused, so the text is linear in the
// size of the DAG.
#include <cstdint>
#include <expected>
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
  std::optional<std::string> error;               // the first node without a lowering
  std::unordered_map<ExprId, std::string> names;  // "%argN" of each input
  std::unordered_map<ExprId, std::string> values;  // the value of each lowered node
  std::unordered_map<std::string, std::string> constants;  // literal -> value
  std::uint64_t next_value = 0;

  std::string take_name() { return "%v" + std::to_string(next_value++); }
};

// The module text, or why some node has no lowering.
std::expected<std::string, std::string> to_stablehlo(ExprId expr, std::span<const ExprId> inputs,
                                                     std::string_view fn_name, const ExprPool& pool);
// The value name of a node, its lines appended.
std::string lower_node(HloLowering& state, ExprId id, const ExprPool& pool);
// The value name of a constant (one line per distinct literal); a
// non-finite one fails the lowering.
std::string constant(HloLowering& state, double x);
// The literal of a constant: the shortest round-trip decimal, always with a
// point ("1.0e16", "3.0", "0.5").
std::string hlo_literal(double x);

// Why `name` cannot stand as the function's symbol (@name), absent when it
// can: an MLIR bare identifier, [A-Za-z_][A-Za-z0-9_$.]*.
std::optional<std::string> function_name_error(std::string_view name);

}  // namespace vantorel::stablehlo
