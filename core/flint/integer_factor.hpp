#pragma once
// The integer factoriser that can be stopped.
#include <functional>
#include <optional>

#include "core/flint/integer.hpp"

namespace vantorel::flint {

// As factor_integer, asking `stop` between steps of the long methods (the
// quadratic sieve asks between its blocks); nothing when it said stop.
std::optional<IntegerFactors> factor_integer(const Fmpz& n, const std::function<bool()>& stop);

}  // namespace vantorel::flint
