#pragma once
// What the certificates of engine records share: the node tests they all
// make, the rules for the names they print, and how a stop or a gap ends
// them.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/lean/lean.hpp"

namespace vantorel::lean::detail {

// The imports of the sum and product certificates.
inline constexpr std::string_view sum_imports =
    "import Mathlib.Tactic\n"
    "import Mathlib.Algebra.BigOperators.Intervals\n"
    "import Mathlib.Algebra.BigOperators.Group.Finset\n"
    "\n"
    "open Finset\n"
    "\n";

// A child at any depth of a sum, product, power or call is the pool's ∞.
bool contains_infinity(ExprPool& pool, ExprId e);
// ∞ itself or an expression holding it.
bool is_infinite_bound(ExprPool& pool, ExprId e);
// An Integer > 0 or a Rational with a positive numerator.
bool is_positive_number(const ExprPool& pool, ExprId id);
// An Integer or Rational 0.
bool is_zero_number(const ExprPool& pool, ExprId id);
// Some node below e (e included) is `target`.
bool occurs(const ExprPool& pool, ExprId e, ExprId target);

// The printer writes a symbol by its name alone, so two distinct symbols
// with one name would be read as one variable: false when the expressions
// hold such a pair.
bool names_distinct(const ExprPool& pool, std::initializer_list<ExprId> roots);
// A name the file may bind: a plain identifier that is not a namespace the
// file writes (Real.sin, Nat.factorial, ...) and none of `bound`, the names
// the proof itself introduces next to it.
bool bindable(std::string_view name, std::span<const std::string_view> bound = {});

// The closing theorem of the indefinite-integral certificate whose steps
// (named step_N) certify `log`, the derivation of F by x: F has derivative f
// at every point. None when the steps do not reach the derivative by `rw`
// or F has no HasDerivAt term built from its own structure.
std::optional<std::string> antiderivative_theorem(const Derivation& log, ExprId F, ExprId f, ExprId x, Printer& p);

// a and b are one value: the same node, or a difference whose reduced
// rational function (calls and other non-polynomial parts as generators)
// is zero. False when undecided.
bool same_value(ExprId a, ExprId b, ExprPool& pool);

// The stop behind an engine's failure: the one it parked, else the budget's
// own check failing now; none when the budget still has room.
std::optional<budget::BudgetExceeded> stop_behind_failure();
// The text as the entry's answer: the printer's stop, "" for a text with a
// gap, else the text.
Text finished(const Printer& p, std::string text);
inline Text withheld() { return std::string(); }

}  // namespace vantorel::lean::detail
