#pragma once
// Shared by the Horner printer and the general C printer.
#include <string>

#include "core/common/bignum.hpp"

namespace vantorel::horner {

// An integer as a C double literal: its digits and ".0" up to 53 bits (the
// double holds it exactly), else the nearest double's literal.
std::string c_integer_literal(const BigInt& z);

}  // namespace vantorel::horner
