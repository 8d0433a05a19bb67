#pragma once
// Facts about named functions that the rule engines read, one row per
// function, so that two engines cannot disagree about the same function.
#include <string_view>

namespace vantorel::primitive {

struct FunctionFacts {
  std::string_view name;
  // f(x) is real for every real x where f is defined.
  bool real_on_reals = false;
};

// The row of `name`, or null for a function with no recorded facts.
const FunctionFacts* function_facts(std::string_view name);
// function_facts(name) && its real_on_reals.
bool real_on_reals(std::string_view name);

}  // namespace vantorel::primitive
