#pragma once
// Characteristic functions φ(t) = E[e^(itX)] in closed form, each confirmed
// by the characteristic-function gate (complex_eval.hpp) before it is
// returned. φ exists for every law and every real t; the log-normal and Beta
// laws are refused only because their φ has no closed form in the functions
// this library has.
#include "core/kernel/derivation.hpp"
#include "core/prob/dists.hpp"
#include "core/prob/mod.hpp"

namespace vantorel::charfun {

// The unsimplified closed form, or the refusal of a law that has none.
std::expected<ExprId, ProbError> closed_form(const Distribution& d, ExprId t, ExprPool& pool);
// Resets the side-condition channel, builds and simplifies the closed form,
// checks it and publishes the conditions of the derivation on success.
ProbResult<Derivation> characteristic_function(const Distribution& d, ExprId t, ExprPool& pool);

}  // namespace vantorel::charfun
