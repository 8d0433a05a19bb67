#pragma once
// Eliminating one variable between two polynomial expressions over Z: the
// multivariate resultant (through FLINT) and the subresultant polynomial
// remainder sequence of two univariate polynomials (computed here on BigInt
// coefficient vectors with exact divisions only). Each result carries one
// derivation step.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/derivation.hpp"
#include "core/poly/errors.hpp"

namespace vantorel {

class ExprPool;

class ResultantError {
 public:
  static constexpr errors::Family kFamily = errors::Family::Resultant;
  enum class Kind : std::uint8_t { NotAPolynomial, FlintFailure };

  static ResultantError not_a_polynomial(PolyConversionError e) { return ResultantError(std::move(e)); }
  static ResultantError flint_failure() { return ResultantError(std::nullopt); }

  Kind kind() const { return inner_ ? Kind::NotAPolynomial : Kind::FlintFailure; }
  // The conversion error of NotAPolynomial.
  const std::optional<PolyConversionError>& conversion() const { return inner_; }
  // "not a polynomial: {}" or "FLINT resultant computation failed (E-RES-003)".
  std::string message() const;
  bool operator==(const ResultantError&) const = default;

 private:
  explicit ResultantError(std::optional<PolyConversionError> inner) : inner_(std::move(inner)) {}
  std::optional<PolyConversionError> inner_;
};

namespace resultant {

// Coefficient vectors: lowest degree first, no trailing zeros (zero is empty).
using Coeffs = std::vector<BigInt>;

// res_var(p, q) over the remaining free symbols of p and q, as an
// expression (an Integer when var is their only symbol), with the step
// "Resultant" from p to the result.
std::expected<Derivation, ResultantError> resultant(ExprId p, ExprId q, ExprId var, ExprPool& pool);

// [A, B, S2, ..., Sk] with A the input of larger degree (p when equal), and
// the step "SubresultantPRS" from the first member to the last. When the
// resultant of A and B is nonzero the last member is that constant. A budget
// stop is parked in the trip slot and answers FlintFailure.
std::expected<std::pair<IdList, std::vector<RewriteStep>>, ResultantError> subresultant_prs(ExprId p, ExprId q,
                                                                                             ExprId var,
                                                                                             ExprPool& pool);

// lc(b)^(len a - len b + 1)·a reduced modulo b with exact steps; none for an
// empty b, an inexact step or a budget stop (parked in the budget's trip
// slot; the budget is checked every 2^16 coefficient products).
std::optional<Coeffs> pseudo_remainder(const Coeffs& a, const Coeffs& b);
// Every coefficient divided exactly by d; none for d = 0, an inexact one or
// a budget stop (parked, as in pseudo_remainder).
std::optional<Coeffs> exact_div_scalar(const Coeffs& v, const BigInt& d);

}  // namespace resultant
}  // namespace vantorel
