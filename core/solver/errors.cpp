#include "core/solver/errors.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace vantorel::solver {
namespace {

thread_local IdList side_conditions;
thread_local std::optional<std::string> undefined_equation;

}  // namespace

IdList reset_side_conditions() { return std::exchange(side_conditions, {}); }

void record_side_condition(ExprId id) {
  if (std::find(side_conditions.begin(), side_conditions.end(), id) == side_conditions.end())
    side_conditions.push_back(id);
}

std::string record_undefined_equation() {
  undefined_equation = "a denominator is identically zero";
  return undefined_equation_fmt(*undefined_equation);
}

std::optional<std::string> take_undefined_equation() { return std::exchange(undefined_equation, std::nullopt); }

std::string undefined_equation_fmt(const std::string& note) {
  return fmt::format("equation is undefined everywhere: {}", note);
}

}  // namespace vantorel::solver
