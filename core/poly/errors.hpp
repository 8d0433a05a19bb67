#pragma once
// The two error values of the polynomial module: PolyConversionError (an
// expression is not a polynomial of the required shape) and FactorError.
// Their codes and remediations live in the error catalogue, found through
// `kFamily` and the variant position `kind()`.
#include <cstdint>
#include <string>
#include <utility>

#include "core/common/error_catalogue.hpp"
#include "core/common/kind_and_text.hpp"

namespace vantorel {

enum class PolyConversionErrorKind : std::uint8_t {
  UnexpectedSymbol,  // name: the foreign symbol
  NonIntegerCoefficient,
  NegativeExponent,
  ExponentOverflow,
  NonConstantExponent,
  UnsupportedFunction,  // name: the function, or the node kind
  ZeroDenominator,
};

class PolyConversionError : public errors::KindAndText<PolyConversionErrorKind> {
 public:
  static constexpr errors::Family kFamily = errors::Family::PolyConversion;

  PolyConversionError(Kind kind) : KindAndText(kind, {}) {}  // NOLINT(implicit): a payload-free variant
  static PolyConversionError unexpected_symbol(std::string symbol) {
    return PolyConversionError(Kind::UnexpectedSymbol, std::move(symbol));
  }
  static PolyConversionError unsupported_function(std::string fn) {
    return PolyConversionError(Kind::UnsupportedFunction, std::move(fn));
  }
  // ExponentOverflow with the size asked and the cap that refused it.
  static PolyConversionError exponent_overflow(std::uint64_t asked, std::uint64_t cap, const char* cap_name) {
    return PolyConversionError(Kind::ExponentOverflow,
                               "degree " + std::to_string(asked) + " asked; " + cap_name + " " + std::to_string(cap));
  }
  static PolyConversionError dense_degree_overflow(std::uint64_t asked);
  // ExponentOverflow for a quotient whose reduced form is out of reach:
  // "numerator and denominator too large to reduce: " and why.
  static PolyConversionError too_large_to_reduce(const std::string& why);
  // ExponentOverflow for a power whose expansion would pass the size cap.
  static PolyConversionError size_overflow(std::uint64_t bits, std::uint64_t cap);

  // The payload of UnexpectedSymbol and UnsupportedFunction, the detail of
  // ExponentOverflow; empty otherwise.
  const std::string& name() const { return text_; }
  // The detail of ExponentOverflow is the whole message rather than the
  // size of a power.
  bool whole_text() const { return whole_text_; }
  // The display text, e.g. "unexpected free symbol 'y' in polynomial expression".
  std::string message() const;
  bool operator==(const PolyConversionError&) const = default;

 private:
  using KindAndText::KindAndText;
  bool whole_text_ = false;
};

class FactorError {
 public:
  static constexpr errors::Family kFamily = errors::Family::Factor;
  enum class Kind : std::uint8_t {
    ZeroPolynomial,
    ModulusTooSmall,
    FlintFailure,
    // A composite modulus. FLINT's factorisation modulo m is defined for
    // primes only and aborts the process otherwise, so it is refused first.
    // It has no catalogue row: bindings raise it as a plain ValueError.
    ModulusNotPrime,
    // The budget or the cancellation flag stopped a factorisation; the stop
    // is parked in the budget's trip slot and bindings raise that instead.
    // No catalogue row either.
    Stopped,
  };
  static constexpr Kind ZeroPolynomial = Kind::ZeroPolynomial;
  static constexpr Kind ModulusTooSmall = Kind::ModulusTooSmall;
  static constexpr Kind FlintFailure = Kind::FlintFailure;
  static constexpr Kind ModulusNotPrime = Kind::ModulusNotPrime;
  static constexpr Kind Stopped = Kind::Stopped;

  FactorError(Kind kind) : kind_(kind) {}  // NOLINT(implicit)
  Kind kind() const { return kind_; }
  std::string message() const;
  bool operator==(const FactorError&) const = default;
  friend bool operator==(const FactorError& e, Kind k) { return e.kind_ == k; }

 private:
  Kind kind_;
};

}  // namespace vantorel
