#pragma once
// The integer factoriser that can be stopped.
#include <functional>
#include <optional>

#include "core/flint/integer.hpp"

namespace vantorel::flint {

// As factor_integer, asking `stop` between steps of the long methods (the
// quadratic sieve asks between its blocks); nothing when it said stop.
std::optional<IntegerFactors> factor_integer(const Fmpz& n, const std::function<bool()>& stop);

// A proof that n > 0 is prime (true) or composite (false), never a guess.
bool is_proved_prime(const fmpz_t n);

}  // namespace vantorel::flint
