#pragma once
// EvalError: the one error type of the double-precision, exact, interval and
// complex evaluators. It carries no message text: the functions that report
// evaluation failures to users word them, beside the code from code().
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/common/error_family.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel {
namespace eval {

namespace fail {
// A symbol without a binding or a built-in value.
struct UnboundSymbol { ExprId symbol; bool operator==(const UnboundSymbol&) const = default; };
// An unknown function, or a known one with the wrong number of arguments.
struct UnsupportedFunction { std::string name; bool operator==(const UnsupportedFunction&) const = default; };
// A node kind without a rule ("Forall", "Exists", "BigO", "RootSum",
// "unknown") or a named condition ("exact_pow_overflow", "branch_cut",
// "unrepresentable_exponent").
struct Unsupported { std::string tag; bool operator==(const Unsupported&) const = default; };
struct PredicateArity {
  PredicateKind kind;
  std::uint32_t expected, actual;
  bool operator==(const PredicateArity&) const = default;
};
}  // namespace fail

#define VANTOREL_ERROR_TYPE EvalError
#define VANTOREL_ERROR_ROWS "core/common/errors_eval.def"
#define VANTOREL_ERROR_NS fail
#define VANTOREL_ERROR_FAMILY Eval
#define VANTOREL_ERROR_OUT_OF_LINE
#include "core/common/error_family_type.inc"

  // "E-EVAL-001" … "E-EVAL-010" by position; an Unsupported tagged
  // "branch_cut" is "E-EVAL-011", one tagged "exact_pow_overflow" or
  // "unrepresentable_exponent" "E-EVAL-012".
  std::string code() const;
};

}  // namespace eval

using eval::EvalError;

}  // namespace vantorel
