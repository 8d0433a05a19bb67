/*
 * Builds the display texts of the polynomial module's two error values, and those ExponentOverflow
 * errors whose detail is composed here. The factories store their detail as text at construction;
 * message() later decides by kind, and by the whole-text flag, whether to wrap it in a sentence or
 * return it untouched.
 */
#include "core/poly/errors.hpp"

#include <fmt/format.h>

#include "core/poly/terms.hpp"

namespace vantorel {

std::string PolyConversionError::message() const {
  switch (kind_) {
    case Kind::UnexpectedSymbol: return fmt::format("unexpected free symbol '{}' in polynomial expression", text_);
    case Kind::NonIntegerCoefficient: return "non-integer coefficient (rational or float) in polynomial";
    case Kind::NegativeExponent: return "negative exponent yields a rational function, not a polynomial";
    case Kind::ExponentOverflow:
      // Without a detail the exponent itself left 32 bits; with one, the
      // detail names the cap the power would pass (degree or size).
      if (whole_text_) return text_;
      // size_overflow(5000, 4096) reads "power too large to expand (about 5000 bits of
      // coefficients asked; size cap 4096 bits)".
      return text_.empty() ? "exponent exceeds u32::MAX" : fmt::format("power too large to expand ({})", text_);
    case Kind::NonConstantExponent: return "exponent is not a constant integer";
    case Kind::UnsupportedFunction: return fmt::format("function '{}' cannot appear in a polynomial", text_);
    case Kind::ZeroDenominator: return "denominator is zero";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new kind lacks a text.
  return {};
}

PolyConversionError PolyConversionError::size_overflow(std::uint64_t bits, std::uint64_t cap) {
  return PolyConversionError(Kind::ExponentOverflow,
                             fmt::format("about {} bits of coefficients asked; size cap {} bits", bits, cap));
}

PolyConversionError PolyConversionError::too_large_to_reduce(const std::string& why) {
  PolyConversionError e(Kind::ExponentOverflow, fmt::format("numerator and denominator too large to reduce: {}", why));
  // Without the flag message() would wrap this sentence as the size of a power. The flag also
  // counts in operator==.
  e.whole_text_ = true;
  return e;
}

PolyConversionError PolyConversionError::dense_degree_overflow(std::uint64_t asked) {
  return exponent_overflow(asked, poly::kMaxDenseDegree, "dense-degree cap");
}

std::string FactorError::message() const {
  switch (kind_) {
    case Kind::ZeroPolynomial: return "cannot factor the zero polynomial";
    case Kind::ModulusTooSmall: return "modulus must be at least 2";
    case Kind::FlintFailure: return "polynomial factorization failed internally (FLINT)";
    case Kind::ModulusNotPrime: return "modulus must be prime";
    case Kind::Stopped: return "factorisation stopped by its budget or a cancellation";
  }
  return {};
}

}  // namespace vantorel
