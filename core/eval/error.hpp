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

#include "core/kernel/expr.hpp"

namespace vantorel {
namespace eval {

namespace fail {
// A symbol without a binding or a built-in value.
struct UnboundSymbol { ExprId symbol; bool operator==(const UnboundSymbol&) const = default; };
// Exact evaluation met a Float.
struct InexactFloat { bool operator==(const InexactFloat&) const = default; };
// Exact evaluation met an exponent that is not an integer literal.
struct NonIntegerPower { bool operator==(const NonIntegerPower&) const = default; };
struct ZeroToNegativePower { bool operator==(const ZeroToNegativePower&) const = default; };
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
// A Piecewise condition that is not a Predicate node.
struct NotAPredicate { bool operator==(const NotAPredicate&) const = default; };
// A checked evaluation gave an infinite or NaN result.
struct NonFinite { bool operator==(const NonFinite&) const = default; };
struct BallEvaluationFailed { bool operator==(const BallEvaluationFailed&) const = default; };
}  // namespace fail

class EvalError {
 public:
  // The alternative order is the order of the error codes.
  using Variant = std::variant<fail::UnboundSymbol, fail::InexactFloat, fail::NonIntegerPower,
                               fail::ZeroToNegativePower, fail::UnsupportedFunction,
                               fail::Unsupported, fail::PredicateArity, fail::NotAPredicate,
                               fail::NonFinite, fail::BallEvaluationFailed>;
  enum class Kind : std::uint8_t {
    UnboundSymbol, InexactFloat, NonIntegerPower, ZeroToNegativePower, UnsupportedFunction,
    Unsupported, PredicateArity, NotAPredicate, NonFinite, BallEvaluationFailed,
  };

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  EvalError(T&& alt) : v_(std::forward<T>(alt)) {}  // NOLINT(implicit): any variant converts
  // Out of line: inlined into every std::expected that carries an EvalError,
  // the variant's moves trip g++'s maybe-uninitialized analysis.
  EvalError(const EvalError&);
  EvalError(EvalError&&) noexcept;
  EvalError& operator=(const EvalError&);
  EvalError& operator=(EvalError&&) noexcept;
  ~EvalError();

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const Variant& variant() const { return v_; }
  template <class T> bool is() const { return std::holds_alternative<T>(v_); }
  template <class T> const T& as() const { return std::get<T>(v_); }
  bool operator==(const EvalError&) const = default;

  // "E-EVAL-001" … "E-EVAL-010" by position; an Unsupported tagged
  // "branch_cut" is "E-EVAL-011", one tagged "exact_pow_overflow" or
  // "unrepresentable_exponent" "E-EVAL-012".
  std::string code() const;

 private:
  Variant v_;
};

}  // namespace eval

using eval::EvalError;

}  // namespace vantorel
