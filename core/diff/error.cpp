/*
 * Turns a DiffError into display text by switching on its kind; the two unknown-function kinds
 * splice in the stored function name, and a value outside the enumerators yields an empty string.
 */
#include "core/diff/diff.hpp"

namespace vantorel {

std::string DiffError::message() const {
  switch (kind_) {
    case Kind::UnknownFunction: return "cannot differentiate unknown function '" + text_ + "'";
    case Kind::NonIntegerExponent: return "cannot differentiate power with non-integer exponent";
    case Kind::ForwardUnknownFunction: return "diff_forward: unknown function '" + text_ + "'";
    case Kind::ForwardNonIntegerExponent: return "diff_forward: non-integer exponent";
    case Kind::Stopped: return "differentiation stopped by its budget or a cancellation";
  }
  return {};
}

}  // namespace vantorel
