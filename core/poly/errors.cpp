#include "core/poly/errors.hpp"

#include <fmt/format.h>

namespace vantorel {

namespace {

struct ConversionRow {
  const char* message;  // "{}" takes the payload name
  const char* code;
  const char* remediation;  // nullptr: none
};

// One row per PolyConversionError::Kind, in variant order.
constexpr ConversionRow kConversionRows[] = {
    {"unexpected free symbol '{}' in polynomial expression", "E-POLY-001",
     "pass all free variables in the `vars` argument to poly_normal"},
    {"non-integer coefficient (rational or float) in polynomial", "E-POLY-002",
     "rational/float coefficients not allowed; multiply through by the denominator"},
    {"negative exponent yields a rational function, not a polynomial", "E-POLY-003",
     "negative exponent yields a rational function; use RationalFunction::from_symbolic instead"},
    {"exponent exceeds u32::MAX", "E-POLY-004",
     "exponent exceeds u32::MAX; consider working with rational functions"},
    {"exponent is not a constant integer", "E-POLY-005",
     "symbolic exponents are not supported; substitute concrete values first"},
    {"function '{}' cannot appear in a polynomial", "E-POLY-006",
     "not a polynomial; wrap in the function only after rational reduction"},
    {"denominator is zero", "E-POLY-007", nullptr},
};

struct FactorRow {
  const char* message;
  const char* code;
  const char* remediation;
};

// One row per FactorError, in variant order.
constexpr FactorRow kFactorRows[] = {
    {"cannot factor the zero polynomial", "E-POLY-008",
     "factorization is only defined for non-zero polynomials"},
    {"modulus must be at least 2", "E-POLY-009",
     "use a modulus ≥ 2 that fits in a machine word (FLINT `nmod`)"},
    {"polynomial factorization failed internally (FLINT)", "E-POLY-010",
     "report the polynomial as a minimal failing example"},
    {"modulus must be prime", "E-POLY-009",
     "use a prime modulus ≥ 2 that fits in a machine word (FLINT `nmod`)"},
};

}  // namespace

std::string PolyConversionError::message() const {
  const ConversionRow& row = kConversionRows[variant()];
  if (kind == Kind::UnexpectedSymbol || kind == Kind::UnsupportedFunction)
    return fmt::format(fmt::runtime(row.message), name);
  return row.message;
}

std::string_view PolyConversionError::code() const { return kConversionRows[variant()].code; }

std::optional<std::string_view> PolyConversionError::remediation() const {
  const char* r = kConversionRows[variant()].remediation;
  if (r == nullptr) return std::nullopt;
  return std::string_view(r);
}

namespace poly {
std::string_view factor_error_message(FactorError e) { return kFactorRows[static_cast<int>(e)].message; }
std::string_view factor_error_code(FactorError e) { return kFactorRows[static_cast<int>(e)].code; }
std::string_view factor_error_remediation(FactorError e) {
  return kFactorRows[static_cast<int>(e)].remediation;
}
}  // namespace poly

}  // namespace vantorel
