#pragma once
// The ring of one integrand: its generators [x, exponentials, logarithms], the
// reduced lattice of exponential arguments, and the derivation D(t_i) = N_i/den.
// Elements are reduced RationalFunctions over the generator list.
#include <utility>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/integrate/norman/norman.hpp"
#include "core/poly/rational_function.hpp"

namespace vantorel::norman {

using Element = RationalFunction;
// (atom, coefficient) pairs in first-appearance order, no zero coefficient;
// the constant part has the Integer 1 as its atom.
using LinearForm = std::vector<std::pair<ExprId, BigRat>>;

inline constexpr int kMaxDepth = 256;
inline constexpr std::size_t kMaxAtoms = 16;
inline constexpr std::size_t kMaxGenerators = 7;
inline constexpr std::int64_t kMaxPower = 64;

struct NormanRing {
  IdList generators;                    // t0 = x, exponentials, logarithms
  std::vector<std::uint8_t> kinds;      // per generator after x: 0 exp, 1 log
  MultiPoly den;
  std::vector<MultiPoly> deriv_numerators;
  IdList atoms;
  std::vector<std::vector<BigInt>> basis;
  std::vector<std::uint64_t> pivots;
  BigInt scale;

  Element one() const;
  Element from_poly(MultiPoly p) const;
  MultiPoly monomial(Exponents e) const;
  Result<Element> pow(const Element& a, std::int64_t n) const;
  MultiPoly derivation_numerator(const MultiPoly& p) const;
  Result<Element> to_element(ExprId e, ExprPool& pool, int depth = 0) const;
  Result<Element> exp_element(ExprId a, ExprPool& pool) const;
  Result<Element> derivative_element(ExprId e, ExprId x, ExprPool& pool) const;
  // The number of exponential generators.
  std::size_t exp_count() const { return basis.size(); }
};

std::optional<LinearForm> linear_form(ExprId e, ExprPool& pool);
Result<NormanRing> build_ring(ExprId f, ExprId x, ExprPool& pool);

MultiPoly partial_derivative(const MultiPoly& p, std::size_t slot);
MultiPoly mul_monomial(const MultiPoly& p, const Exponents& e, const BigInt& c);
std::optional<MultiPoly> poly_lcm(const MultiPoly& a, const MultiPoly& b);
// Same variable list and the same terms as b or as −b.
bool same_up_to_sign(const MultiPoly& a, const MultiPoly& b);

// One budget check point (cancellation, wall clock, a charged step).
std::optional<BudgetExceeded> budget_stop();
// A RationalFunction result as a ring result (failure: ExactArithmeticFailed).
Result<Element> lift(RationalFunction::Result r);

}  // namespace vantorel::norman
