#include "core/primitive/facts.hpp"

#include <algorithm>
#include <iterator>

namespace vantorel::primitive {

namespace {

// cbrt is not a registered primitive, but the simplifier knows the real cube
// root of a real number is real.
constexpr FunctionFacts kFacts[] = {
    {"abs", true},  {"atan", true}, {"cbrt", true}, {"cos", true},  {"cosh", true}, {"erf", true},
    {"exp", true},  {"sin", true},  {"sinh", true}, {"tan", true},  {"tanh", true},
};

}  // namespace

const FunctionFacts* function_facts(std::string_view name) {
  auto it = std::find_if(std::begin(kFacts), std::end(kFacts),
                         [&](const FunctionFacts& f) { return f.name == name; });
  return it == std::end(kFacts) ? nullptr : it;
}

bool real_on_reals(std::string_view name) {
  const FunctionFacts* f = function_facts(name);
  return f && f->real_on_reals;
}

}  // namespace vantorel::primitive
