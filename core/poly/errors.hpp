#pragma once
// The two error values of the polynomial module: PolyConversionError (an
// expression is not a polynomial of the required shape) and FactorError.
// Each variant has a display message, a stable code and a remediation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

struct PolyConversionError {
  enum class Kind : std::uint8_t {
    UnexpectedSymbol,       // name: the foreign symbol
    NonIntegerCoefficient,
    NegativeExponent,
    ExponentOverflow,
    NonConstantExponent,
    UnsupportedFunction,    // name: the function, or the node kind
    ZeroDenominator,
  };
  Kind kind = Kind::UnexpectedSymbol;
  std::string name;  // payload of UnexpectedSymbol and UnsupportedFunction

  static PolyConversionError unexpected_symbol(std::string symbol) {
    return {Kind::UnexpectedSymbol, std::move(symbol)};
  }
  static PolyConversionError unsupported_function(std::string fn) {
    return {Kind::UnsupportedFunction, std::move(fn)};
  }
  static PolyConversionError of(Kind kind) { return {kind, {}}; }

  std::uint8_t variant() const { return static_cast<std::uint8_t>(kind); }
  std::string message() const;
  std::string_view code() const;                       // "E-POLY-001" ...
  std::optional<std::string_view> remediation() const;  // none for ZeroDenominator
  bool operator==(const PolyConversionError&) const = default;
};

enum class FactorError : std::uint8_t {
  ZeroPolynomial,
  ModulusTooSmall,
  FlintFailure,
  // A composite modulus: FLINT's modular factorisation needs a prime and
  // aborts the process otherwise, so it is refused before FLINT is called.
  ModulusNotPrime,
};

namespace poly {
std::string_view factor_error_message(FactorError e);
std::string_view factor_error_code(FactorError e);
std::string_view factor_error_remediation(FactorError e);
}  // namespace poly

}  // namespace vantorel
