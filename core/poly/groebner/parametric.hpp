#pragma once
// Gröbner bases over Q(params): the parameters live in the coefficient field
// (param_coeff.hpp), so they never enter the monomial order or the pairs.
// Every non-constant numerator or denominator the computation divides by,
// and every input denominator, is recorded; the final conditions are their
// distinct irreducible factors, sorted. The basis holds at every parameter
// point where no condition vanishes (sufficient, not necessary).
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/common/error_family.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/gbpoly.hpp"
#include "core/poly/groebner/param_coeff.hpp"

namespace vantorel::parametric {

// A polynomial in the ring variables with coefficients in Q(params); the
// terms are keyed in plain lexicographic vector order, none is zero.
struct ParametricGbPoly {
  std::map<Exponents, ParamCoeff> terms;
  std::size_t n_vars = 0;
  std::size_t n_params = 0;

  static ParametricGbPoly constant(const ParamCoeff& c, std::size_t n_vars, std::size_t n_params);
  // p taken by value: a sum accumulated in place moves it in.
  static ParametricGbPoly add(ParametricGbPoly p, const ParametricGbPoly& q);
  static ParametricGbPoly mul(const ParametricGbPoly& p, const ParametricGbPoly& q);
  static ParametricGbPoly mul_monomial(const ParametricGbPoly& p, const Exponents& m, const ParamCoeff& c);
  static ParametricGbPoly neg(const ParametricGbPoly& p);
  static ParametricGbPoly scale(const ParametricGbPoly& p, const ParamCoeff& c);
  // 0/1 for zero, the coefficient of a lone constant term, else nothing.
  static std::optional<ParamCoeff> as_constant(const ParametricGbPoly& p);
  // Every coefficient at the point; nothing when one has a pole there.
  static std::optional<GbPoly> specialize(const ParametricGbPoly& p, const std::vector<BigRat>& point);

  bool is_zero() const { return terms.empty(); }
  bool operator==(const ParametricGbPoly&) const = default;
};

std::optional<Exponents> leading_term(const ParametricGbPoly& p, MonomialOrder order);

// The elimination test, for GbPoly and ParametricGbPoly alike: no term has a
// positive exponent in any of the slots (a slot beyond a vector is ignored).
template <class Poly>
bool free_of_slots(const Poly& p, const std::vector<std::size_t>& slots) {
  for (const auto& [e, c] : p.terms)
    for (std::size_t s : slots)
      if (s < e.size() && e[s] > 0) return false;
  return true;
}
std::optional<ParamCoeff> leading_coeff(const ParametricGbPoly& p, MonomialOrder order);

namespace param_groebner_error {
struct ShapeMismatch {
  std::size_t expected_vars, expected_params, found_vars, found_params;
  auto fields() const { return std::tuple(expected_vars, expected_params, found_vars, found_params); }
  bool operator==(const ShapeMismatch&) const = default;
};
struct WrongValueCount {
  std::size_t expected, given;
  auto fields() const { return std::tuple(expected, given); }
  bool operator==(const WrongValueCount&) const = default;
};
// The conditions (or coefficient denominators) that vanish at the point.
struct OnDegeneracyLocus {
  std::vector<IntPoly> vanishing;
  auto fields() const { return std::tuple(vanishing.size()); }
  bool operator==(const OnDegeneracyLocus&) const = default;
};
}  // namespace param_groebner_error

#define VANTOREL_ERROR_TYPE ParamGroebnerError
#define VANTOREL_ERROR_ROWS "core/common/errors_param_groebner.def"
#define VANTOREL_ERROR_NS param_groebner_error
#define VANTOREL_ERROR_FAMILY ParamGroebner
#include "core/common/error_family_type.inc"
};

struct ParametricGroebnerBasis {
  std::vector<ParametricGbPoly> polys;       // reduced, monic, production order
  std::vector<IntPoly> conditions;           // irreducible, primitive, ascending
  std::vector<ParametricGbPoly> generators;  // the input as passed
  std::vector<std::size_t> eliminated;       // slots removed by eliminate, in call order
  std::size_t n_vars = 0;
  std::size_t n_params = 0;
  MonomialOrder order = MonomialOrder::Lex;

  // Refuses a point with another number of values, or one where a condition
  // vanishes or a coefficient has a pole.
  std::expected<std::vector<GbPoly>, ParamGroebnerError> specialize(const std::vector<BigRat>& point) const;
  // On the locus, accepts the specialised basis when it generates the same
  // ideal over Q as the specialised generators (two bases over Q decide it).
  // A budget stop during those bases is parked and refuses the point.
  std::expected<std::vector<GbPoly>, ParamGroebnerError> specialize_verified(const std::vector<BigRat>& point) const;
  // Missing coordinates count as 0.
  bool is_regular_at(const std::vector<BigRat>& point) const;
  std::vector<IntPoly> vanishing_conditions(const std::vector<BigRat>& point) const;
  // The remainder over Q(params) (the basis is monic: exact at every point
  // where the remainder's coefficients are defined).
  ParametricGbPoly reduce(const ParametricGbPoly& p) const;
  bool contains(const ParametricGbPoly& p) const;
  bool contains_ideal(const ParametricGroebnerBasis& other) const;
  bool equals_ideal(const ParametricGroebnerBasis& other) const;
  // The elements free of the slots, conditions kept; slots appended to `eliminated`.
  ParametricGroebnerBasis eliminate(const std::vector<std::size_t>& slots) const;
};

using ParamResult = std::expected<ParametricGroebnerBasis, std::variant<ParamGroebnerError, BudgetExceeded>>;

// Buchberger over Q(params) with the pair machinery of the basis over Q. The
// budget is charged per pair and per reduction step (FLINT calls skip on a
// pending stop); a stop ends the run with no basis.
ParamResult groebner_basis(std::vector<ParametricGbPoly> generators, MonomialOrder order);

// The full remainder of f by the reducers in list order; non-constant
// leading coefficients of reducers used are appended to `conditions`.
ParametricGbPoly normal_form(const ParametricGbPoly& f, const std::vector<ParametricGbPoly>& reducers,
                             MonomialOrder order, std::vector<IntPoly>& conditions);

// `expr` as a polynomial over the ring variables `vars` with coefficients in
// Q(params): a node equal to vars[j] is slot j, one equal to params[k] the
// parameter k; negative powers only of constants (rational functions of the
// parameters). Failures are texts ("free symbol '{}' is neither a ring
// variable nor a parameter", "function '{}' is not a polynomial", "symbolic
// or non-integer exponent", "negative exponent {} on a ring variable; only
// the coefficient field Q(params) admits denominators", "negative exponent
// on zero", "unsupported expression node", and "integer exponent too large
// to expand" when an exponent would leave 32 bits).
std::expected<ParametricGbPoly, std::string> expr_to_param_poly(const ExprPool& pool, ExprId expr,
                                                                const IdList& vars, const IdList& params);

}  // namespace vantorel::parametric
