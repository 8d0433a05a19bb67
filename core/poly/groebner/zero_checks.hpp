#pragma once
// The proofs of the modular route reduce many polynomials by one fixed list
// of divisors and ask only whether every remainder is zero. The reductions
// are independent, so they are split over the task pool, each block of
// them with a reducer of its own.
#include <cstddef>
#include <expected>
#include <functional>

#include "core/poly/groebner/exact_reduce.hpp"

namespace vantorel::groebner {

// Whether the remainder of job k is zero; the reducer is the caller's for
// the block k falls in.
using ZeroJob = std::function<std::expected<bool, BudgetExceeded>(std::size_t, ExactReducer&)>;

// Whether every job in [0, n) gives a zero remainder. The budget is
// checked before every job, on whichever thread runs it; the steps of all
// blocks count in the caller's frame, and a total past its step limit is a
// stop even when every block finished under it.
std::expected<bool, BudgetExceeded> all_zero(const Ring& ring, std::size_t n, const ZeroJob& job);

}  // namespace vantorel::groebner
