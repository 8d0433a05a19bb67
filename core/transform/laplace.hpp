#pragma once
// The unilateral Laplace transform and its inverse, by table.
//
// Forward: f(t) is taken apart structurally (sums term by term, constant
// factors out, products by the exponential shift, the second shift and
// frequency differentiation) and each leaf is matched against a fixed table;
// anything else is declined with an error naming the part without a rule.
// Inverse: a rational F(s), optionally times delays e^(−a·s), goes through
// partial fractions; linear poles of any order (up to kMaxOrder) and
// irreducible quadratic poles of order 1 or 2 have closed forms.
//
// Facts about symbolic parameters the answer relies on (an edge a ≥ 0, two
// rates that differ, an oscillatory quadratic pole) are recorded as side
// conditions (transform.hpp) and published when the call succeeds.
//
// The rules read their input as the pool holds it and never expand it; the
// structural readers below say exactly what they accept.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/common/error_catalogue.hpp"
#include "core/common/kind_and_text.hpp"
#include "core/kernel/pool.hpp"
#include "core/transform/transform.hpp"

namespace vantorel::laplace {

// The expression as refusal messages write it.
std::string text(const ExprPool& pool, ExprId id);

// A message of NoRule or CannotInvert that starts with this text reports a
// refuted unilateral hypothesis (its own code and remediation).
inline constexpr std::string_view kRefutedPrefix = "unilateral hypothesis refuted: ";

// Table transforms need tⁿ only for small n: above this exponent (or pole
// order) the entry refuses, naming the exponent, instead of computing n! and
// n derivatives.
inline constexpr std::uint64_t kMaxOrder = 256;

// The error of both directions, variants in catalogue order.
enum class TransformErrorKind : std::uint8_t { NoRule, CannotInvert, SameVariable };

class TransformError : public errors::KindAndText<TransformErrorKind> {
 public:
  static constexpr errors::Family kFamily = errors::Family::Laplace;

  static TransformError no_rule(std::string detail) { return {Kind::NoRule, std::move(detail)}; }
  static TransformError cannot_invert(std::string detail) { return {Kind::CannotInvert, std::move(detail)}; }
  static TransformError same_variable() { return {Kind::SameVariable, {}}; }

  // The payload: what has no rule, or why it cannot be inverted.
  const std::string& detail() const { return text_; }
  bool refuted() const { return kind_ != Kind::SameVariable && text_.starts_with(kRefutedPrefix); }
  // "laplace_transform: no rule for {}", "inverse_laplace_transform: cannot
  // invert {}", "laplace_transform: {}" / "inverse_laplace_transform: {}"
  // for a refuted hypothesis, or the same-variable text.
  std::string message() const;
  bool operator==(const TransformError&) const = default;

 private:
  using KindAndText::KindAndText;
};

template <class T>
using Result = std::expected<T, TransformError>;
using Collector = transform::SideConditionCollector;

// ---- entries ------------------------------------------------------------------------
// L{f}(s). Equal t and s fail at once and leave the side-condition slot as it
// was; otherwise the slot is reset and, on success, holds the call's conditions.
Result<ExprId> laplace_transform(ExprPool& pool, ExprId f, ExprId t, ExprId s);
// The worker: the simplified value and the conditions, the slot untouched.
Result<std::pair<ExprId, std::vector<SideCondition>>> transform_collecting(ExprPool& pool, ExprId f,
                                                                           ExprId t, ExprId s);
// L⁻¹{F}(t), under the slot protocol (reset first, then the variables are compared).
Result<ExprId> inverse_laplace_transform(ExprPool& pool, ExprId big_f, ExprId s, ExprId t);

// ---- the rules ----------------------------------------------------------------------
// Nesting deeper than this fails with "recursion depth exceeded".
inline constexpr unsigned kMaxDepth = 32;
Result<ExprId> forward_rec(ExprId f, ExprId t, ExprId s, ExprPool& pool, unsigned depth, Collector& c);
Result<ExprId> forward_func(std::string_view name, ExprId x, ExprId t, ExprId s, ExprPool& pool,
                            Collector& c);
Result<ExprId> forward_product(ExprId d, ExprId t, ExprId s, ExprPool& pool, unsigned depth, Collector& c);
// The unilateral test of an edge a: a number must be ≥ 0; a symbolic a known
// negative is refuted; otherwise a ∈ NonNegative is recorded unless proved.
Result<void> check_shift(ExprId a, ExprPool& pool, Collector& c);
Result<ExprId> inverse_partial_fractions(ExprId big_f, ExprId s, ExprId t, ExprPool& pool, Collector& c);
Result<ExprId> invert_term(ExprId term, ExprId s, ExprId t, ExprPool& pool, Collector& c);

// ---- structural readers ------------------------------------------------------------
// (k, c) with x = k·v + c, k and c free of v, read from visible c·v terms.
std::optional<std::pair<ExprId, ExprId>> affine_parts(ExprId x, ExprId v, ExprPool& pool);
// The same for one monomial k·v (v a factor of a product, not a power of v).
std::optional<std::pair<ExprId, ExprId>> linear_monomial(ExprId x, ExprId v, ExprPool& pool);
// The visible degree of a monomial in v; none for sums, other powers, functions of v.
std::optional<std::uint64_t> monomial_degree(ExprId x, ExprId v, const ExprPool& pool);
// The cofactor of vⁿ in x (v itself, vⁿ, or a product with one such factor).
std::optional<ExprId> divide_power(ExprId x, ExprId v, std::uint64_t n, ExprPool& pool);
// The value of an Integer node, or of a Rational node with denominator 1, in
// 0 … 2^64 − 1.
std::optional<std::uint64_t> as_u64(ExprId x, const ExprPool& pool);
// The exact value of an Integer or Rational node.
std::optional<BigRat> rational_value(ExprId x, const ExprPool& pool);
// A square root read off the structure: of a square rational, of each factor
// of a product, of an even power (b² gives b, no absolute value).
std::optional<ExprId> exact_sqrt(ExprId x, ExprPool& pool);

// ---- constructors -------------------------------------------------------------------
ExprId product_except(const IdList& factors, std::size_t i, ExprPool& pool);
// 1 for an empty list, the item for one, their Mul otherwise.
ExprId product_of(const IdList& factors, ExprPool& pool);
ExprId factorial(std::uint64_t n, ExprPool& pool);
BigInt bigint_from_u64(std::uint64_t n);
ExprId neg(ExprId x, ExprPool& pool);    // (−1)·x, unsimplified
ExprId recip(ExprId x, ExprPool& pool);  // x^(−1), unsimplified
ExprId simplified(ExprId x, ExprPool& pool);
ExprId subs_one(ExprId x, ExprId v, ExprId w, ExprPool& pool);

}  // namespace vantorel::laplace
