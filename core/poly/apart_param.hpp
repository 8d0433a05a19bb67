#pragma once
// Partial fractions over Q(params): the route `apart` takes when its input
// has symbols (or opaque subexpressions) besides the variable.
//
// apart_entry tries the route over Q first (partial_fractions.hpp). When
// that reports NotRational, the input is read as a rational function over
// the generator list [var, params...] of cancel::to_rational_function and
// decomposed with ParamPoly arithmetic, coefficients in Q(params). Every
// coefficient denominator divided by is recorded as a hypothesis: each of
// its irreducible factors over Z that does not divide the input's
// denominator must be non-zero. The result holds where they all hold.
// Degrees in the variable above kMaxDegree are refused (NotRational), and
// the sum of the terms is checked against the input before it is returned.
//
// The output writes a digit 1 as the bare power: 1/(x + a)^2 gives
// (x + a)^(-2). The integral transforms call apart_entry directly and keep
// the side conditions themselves.
#include <cstdint>
#include <expected>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/partial_fractions.hpp"
#include "core/poly/rational_function.hpp"

namespace vantorel {

// A polynomial in the variable over Q(params), lowest power first; each
// coefficient a reduced RationalFunction over the parameter list. Trimmed
// form: the last coefficient is non-zero, zero is the empty vector.
struct ParamPoly {
  std::vector<RationalFunction> c;

  using Result = std::expected<ParamPoly, ApartError>;
  static ParamPoly trim(ParamPoly p);
  std::int64_t degree() const;  // -1 for zero
  bool is_zero() const { return degree() < 0; }
  static Result scale(const ParamPoly& p, const RationalFunction& k);
  static Result monic(const ParamPoly& p, const IdList& params);
  static Result add(const ParamPoly& a, const ParamPoly& b, const IdList& params);
  static Result sub(const ParamPoly& a, const ParamPoly& b, const IdList& params);
  static Result mul(const ParamPoly& a, const ParamPoly& b, const IdList& params);
  static Result pow(const ParamPoly& f, std::uint32_t e, const IdList& params);
  // Long division; ZeroDenominator for a zero divisor.
  static std::expected<std::pair<ParamPoly, ParamPoly>, ApartError> div_rem(const ParamPoly& a,
                                                                              const ParamPoly& b,
                                                                              const IdList& params);
  static Result rem(const ParamPoly& a, const ParamPoly& b, const IdList& params);
  // d/d(var), coefficient by coefficient.
  static Result derivative(const ParamPoly& p, const IdList& params);
  // The inverse of a modulo m by the extended Euclidean algorithm;
  // FactorizationFailed when their gcd is not a nonzero constant.
  static Result inverse_mod(const ParamPoly& a, const ParamPoly& m, const IdList& params);
  // FactorizationFailed when b does not divide a.
  static Result exact_quotient(const ParamPoly& a, const ParamPoly& b, const IdList& params);
  static std::expected<bool, ApartError> equals(const ParamPoly& a, const ParamPoly& b, const IdList& params);
  // `m` over [var, params...]: coefficients grouped by the power of slot 0.
  static Result from_multipoly(const MultiPoly& m, const IdList& params);
  // sum c_k·var^k; a coefficient n/d is written n·d^(-1), a coefficient 1
  // leaves the bare power.
  static ExprId to_expr(const ParamPoly& p, ExprId var, ExprPool& pool);
};

namespace apart_param {

inline constexpr std::uint32_t kMaxDegree = 16;

// num/den over Q(params) split once: the polynomial part, and for each
// irreducible factor of den over Z that holds the variable, the factor
// monic in the variable, its multiplicity e and the numerator A with the
// proper part = Σ A/factor^e, deg A < e·deg factor. Degrees above
// kMaxDegree and inputs without parameters are NotRational.
struct ParamFraction {
  struct Part {
    ParamPoly factor;        // monic in the variable
    MultiPoly over_z;        // the same factor, primitive over Z[var, params]
    std::uint32_t multiplicity = 1;
    ParamPoly numerator;
  };
  IdList params;
  IdList generators;    // [var, params...]
  MultiPoly denominator;  // the input's, over generators
  ParamPoly numerator, monic_denominator;  // both divided by the denominator's leading coefficient
  ParamPoly quotient;
  std::vector<Part> parts;
};
std::expected<ParamFraction, ApartError> split_over_params(ExprPool& pool, ExprId expr, ExprId var);

struct Decomposition {
  ExprId value;
  std::vector<SideCondition> side_conditions;  // all NonZero, in order of first recording
};

std::expected<Decomposition, ApartError> apart_entry(ExprPool& pool, ExprId expr, ExprId var);

RationalFunction rf_one(const IdList& params);
RationalFunction rf_zero(const IdList& params);
// a / b; ZeroDenominator when b is zero.
std::expected<RationalFunction, ApartError> rf_checked_div(const RationalFunction& a, const RationalFunction& b);

}  // namespace apart_param
}  // namespace vantorel
