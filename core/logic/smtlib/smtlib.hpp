#pragma once
// SMT-LIB 2 export: a predicate or quantified expression as a complete,
// runnable script for an external solver.
//
// The exportable fragment is polynomial (in)equalities over symbols of sort
// Int (domain Integer) or Real (Real, Positive, NonNegative, NonZero; the
// last three add a guard), Boolean structure, quantifiers, piecewise terms
// and `abs`. Everything else is refused with an SmtError rather than
// approximated. The logic is the weakest that fits the formula, or the one
// named, which must be strong enough: a named logic is never downgraded.
// Powers are expanded into products (SMT-LIB 2 has no portable `^`) and
// powers of constants folded into one numeral, so that every script is
// accepted under its own logic.
//
// A solver's (/ t 0) is an unspecified number, where 1/0 has no value here;
// so the script asks its question only where every divisor that is
// evaluated is non-zero: each symbolic divisor d adds the guard
// (not (= d 0)), under the branch conditions of the piecewise terms that
// lead to it, beside the declarations or, when a quantifier binds one of its
// symbols, beside that quantifier's domain guard.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/error_catalogue.hpp"
#include "core/common/kind_and_text.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::logic::smtlib {

// The largest absolute exponent that is expanded into a product.
inline constexpr std::int64_t MAX_POW_EXPANSION = 128;

enum class SmtErrorKind : std::uint8_t {
  UnsupportedExpression,
  UnsupportedDomain,
  UnsupportedFunction,
  UnsupportedPower,
  UnusableLogic,
  SymbolConflict,
  NotAFormula,
};

class SmtError : public errors::KindAndText<SmtErrorKind> {
 public:
  static constexpr errors::Family kFamily = errors::Family::Smt;

  SmtError(Kind kind, std::string detail) : KindAndText(kind, std::move(detail)) {}
  const std::string& detail() const { return text_; }
  // "to_smtlib: unsupported expression: <detail>", …
  std::string message() const;
};

struct SmtOptions {
  std::optional<std::string> logic;  // none: inferred
  bool check_sat = true;
  bool get_model = true;
};

struct LogicFeatures {
  bool quantifiers = false, nonlinear = false, ints = false, reals = false;
};

// The features of an accepted logic name (QF_LIA … ALL, case-sensitive), or
// none.
std::optional<LogicFeatures> logic_features(std::string_view name);

// The name as an SMT-LIB symbol: as it is when it is a simple symbol that is
// not reserved, else between vertical bars; a name holding '|' or '\' cannot
// be written at all.
std::expected<std::string, SmtError> quote_symbol(std::string_view name);

std::expected<std::string, SmtError> to_smtlib(ExprId formula, const ExprPool& pool, const SmtOptions& options);

}  // namespace vantorel::logic::smtlib
