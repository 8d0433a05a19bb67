#pragma once
// Gosper's algorithm on a term ratio r(k) = t(k+1)/t(k) ∈ Q(k): the rational
// certificate R(k) with S(k) = R(k)·t(k) and S(k+1) − S(k) = t(k), or
// nothing when t has no hypergeometric antidifference.
//
// Exact over Q throughout. The normal form charges the budget once per
// reduction pass, the degree search once per trial degree and once per
// column of each elimination; a stop comes back as the error.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/holonomic/qfield/unirat.hpp"

namespace vantorel::gosper {

// The positive integers h at which a(k) and b(k + h) share a factor,
// ascending, found exactly from the irreducible factors of a and b over Z;
// none when FLINT does not factor them.
std::optional<std::vector<BigInt>> shift_set(const RatUniPoly& a, const RatUniPoly& b);
// Shifts beyond the allowance are not taken into the normal form: c(k)
// would have a factor for each step of the shift. The allowance is
// kMaxShift, or the step limit of the innermost budget frame when it sets
// one, so a caller who grants the steps gets the larger shift.
inline constexpr std::int64_t kMaxShift = 64;
std::uint64_t shift_allowance();
// Why Gosper's algorithm cannot decide the ratio: a shift beyond the
// allowance is the step-limit stop (a step per unit of the shift; the
// caller's frame is charged them and reports its own count, the default
// allowance its first step past kMaxShift); factors not found are the text;
// none when it can decide.
std::expected<std::optional<std::string>, BudgetExceeded> undecided_reason(const UniRatFn& ratio);

// r = a/b · c(k+1)/c(k) with gcd(a(k), b(k+h)) = 1 for every positive
// integer h up to shift_allowance() (every one, when undecided_reason is none).
struct NormalForm {
  RatUniPoly a, b, c;
};
std::expected<NormalForm, BudgetExceeded> normal_form(RatUniPoly p, RatUniPoly q);

// The candidate degrees of x(k) in a(k)·x(k+1) − b(k−1)·x(k) = c(k), negative
// ones dropped; the search runs up to max(largest, 25) (15 standing in for an
// empty list).
std::vector<std::int64_t> degree_candidates(const NormalForm& f);

std::expected<std::optional<UniRatFn>, BudgetExceeded> gosper(const UniRatFn& ratio);

}  // namespace vantorel::gosper
