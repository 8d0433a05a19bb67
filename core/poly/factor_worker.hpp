#pragma once
// FLINT's factorisation over ℤ, made stoppable.
//
// fmpz_poly_factor cannot be interrupted and may run for minutes (x^3000 − 1
// takes about five). Inputs whose degree and coefficient size promise an
// answer within milliseconds are factored in place; the others go to a
// long-lived worker process (forked once, reused call after call) that
// answers through a socket while the caller polls its budget and the
// cancellation flag. On a stop the worker is killed and reaped, so nothing
// keeps running and no memory of the caller is ever touched by abandoned
// work; the next large call starts a fresh worker. Under a memory limit the
// worker's counted bytes are capped at what the limit still allows, and a
// worker that runs out reports the limit. A worker killed from outside
// while it works reports a cancellation; one killed while idle is replaced.
#include <expected>
#include <optional>

#include "core/budget/budget.hpp"
#include "core/flint/poly.hpp"

namespace vantorel::poly {

// FLINT's answer (nothing where FLINT has none), or the budget stop.
std::expected<std::optional<FmpzPoly::Factors>, BudgetExceeded> factor_stoppable(const FmpzPoly& p);

}  // namespace vantorel::poly
