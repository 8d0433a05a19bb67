/*
 * Keeps what a solve has to report beside its result in four thread-local cells. The record
 * functions add to a cell as the solve runs, and the matching take or reset function moves the
 * contents out and leaves the cell empty, so a second take yields nothing. Entries nobody takes
 * stay on the thread and mix with those of a later solve there.
 */
#include "core/solver/errors.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace vantorel::solver {
namespace {

thread_local IdList side_conditions;
thread_local IdList parameter_conditions_cell;
thread_local std::vector<SideCondition> domain_conditions_cell;
thread_local std::optional<std::string> undefined_equation;

}  // namespace

IdList reset_side_conditions() { return std::exchange(side_conditions, {}); }

void record_side_condition(ExprId id) {
  // The linear search keeps first-recorded order, and equality of ids decides what counts as a
  // duplicate.
  if (std::find(side_conditions.begin(), side_conditions.end(), id) == side_conditions.end())
    side_conditions.push_back(id);
}

IdList take_parameter_conditions() { return std::exchange(parameter_conditions_cell, {}); }

void record_parameter_condition(ExprId id) {
  if (std::find(parameter_conditions_cell.begin(), parameter_conditions_cell.end(), id) ==
      parameter_conditions_cell.end())
    parameter_conditions_cell.push_back(id);
}

std::vector<SideCondition> take_domain_conditions() { return std::exchange(domain_conditions_cell, {}); }

void record_domain_condition(const SideCondition& c) {
  if (std::find(domain_conditions_cell.begin(), domain_conditions_cell.end(), c) == domain_conditions_cell.end())
    domain_conditions_cell.push_back(c);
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
