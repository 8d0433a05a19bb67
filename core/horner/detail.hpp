#pragma once
// Shared by the Horner printer and the general C printer.
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/bignum.hpp"

namespace vantorel::horner {

// An integer as a C double literal: its digits and ".0" up to 53 bits (the
// double holds it exactly), else the nearest double's literal.
std::string c_integer_literal(const BigInt& z);

// Integer powers 2 <= |n| <= kMaxLinePower are printed without pow: the
// definitions of b^n's temporaries, in one branch for each form the
// preprocessor may choose, are appended to `lines` (numbered from
// `next_temp`); the returned name holds the power in every branch. `base`
// is pasted many times, so it is a name or a number.
inline constexpr std::int64_t kMaxLinePower = 64;
std::string c_power_lines(std::string base, std::int64_t n, std::vector<std::string>& lines,
                          std::uint64_t& next_temp);

}  // namespace vantorel::horner
