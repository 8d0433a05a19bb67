#pragma once
// FLINT's factorisation over ℤ, made stoppable.
//
// fmpz_poly_factor cannot be interrupted and may run for minutes (x^3000 − 1
// takes about five). A large input is therefore factored in a forked child
// process that writes the factors back through a pipe, while the caller
// polls its budget and the cancellation flag; on a stop the child is killed
// and reaped, so nothing keeps running and no memory of the caller is ever
// touched by abandoned work. The child runs only FLINT and then leaves with
// _exit. Under a memory limit the child's address space is capped at what
// the limit still allows, and a child that runs out reports the limit. Small
// inputs, which finish in microseconds, are factored in place.
#include <expected>
#include <optional>

#include "core/budget/budget.hpp"
#include "core/flint/poly.hpp"

namespace vantorel::poly {

// FLINT's answer (nothing where FLINT has none), or the budget stop.
std::expected<std::optional<FmpzPoly::Factors>, BudgetExceeded> factor_stoppable(const FmpzPoly& p);

}  // namespace vantorel::poly
