#pragma once
// Whether the Taylor-model evaluator has a rule for a function: it is run on
// the function applied to fresh probe symbols over [0.25, 0.5] each, at order
// 1 and 64 bits, so the answer cannot drift from what the bounds do. Only a
// refusal for want of a rule (NoRule) answers false; a domain violation on
// the probe interval still counts as a rule.
#include <cstddef>
#include <string_view>

namespace vantorel::bounds {

bool has_taylor_rule(std::string_view name, std::size_t arity);

}  // namespace vantorel::bounds
