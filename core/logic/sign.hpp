#pragma once
// Proving the side conditions of table rules: "e > 0", "e ≠ 0", "e ≥ 0".
//
// The prover is cheap and conservative. It tries exact constants first, then
// the structure of the expression, then facts (the domains of the symbols in
// it and the caller's assumption context), and, only when the context holds
// predicates, a refutation of the negated condition by `satisfiable`. A false
// answer means "not proved", never "refuted".
#include <optional>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/side_conditions.hpp"
#include "core/simplify/assumptions.hpp"

namespace vantorel::logic {

// The exact value of an Integer (over 1) or Rational node; none for every
// other node, Floats included.
std::optional<BigRat> rational_value(ExprId e, const ExprPool& pool);

// Positive by its shape alone: a positive number, the symbol "pi", a product
// of such factors, or such a base raised to a rational constant. Sums and
// other symbols are not examined.
bool is_structurally_positive(ExprId e, const ExprPool& pool);

// Real-valued by its shape: numbers, symbols whose domain is not Complex,
// sums and products of real children, a real base to an Integer power.
bool is_real_expr(ExprId e, const ExprPool& pool);

// Whether the facts (kind NonZero or Positive; InDomain facts are ignored)
// show `e` positive (`want_positive`) or non-zero. Non-zero also follows for
// −e, for an integer power of a non-zero base, and for a product of non-zero
// factors.
bool sign_from_facts(const std::vector<SideCondition>& facts, ExprId e, bool want_positive,
                     ExprPool& pool);

// True only when the condition is established. Only the domain NonNegative
// of an InDomain condition can be established; other domains answer false.
bool prove_sign_condition(const assumptions::AssumptionContext* context,
                          const SideCondition& condition, ExprPool& pool);
// The same with a context made of the hypotheses as predicates (none: no
// context).
bool prove_sign_condition(const std::optional<IdList>& hypotheses, const SideCondition& condition,
                          ExprPool& pool);

// The prover as the polynomial side-condition recorders ask it, under the
// given hypotheses (none: the domains of the symbols only). The object keeps
// a pointer to the hypotheses, which must outlive it.
class Prover final : public poly::SignProver {
 public:
  explicit Prover(const std::optional<IdList>* hypotheses = nullptr) : hypotheses_(hypotheses) {}
  bool proves(const SideCondition& condition, ExprPool& pool) const override;

 private:
  const std::optional<IdList>* hypotheses_;
};

}  // namespace vantorel::logic
