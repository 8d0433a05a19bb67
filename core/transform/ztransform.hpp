#pragma once
// The unilateral Z transform X(z) = Σ_{n≥0} a[n]·z^(−n) and its inverse.
//
// Both are rule tables, not summation or contour engines. The forward table
// takes a[n] apart by node kind (sums term by term, constant factors pulled
// out, a geometric factor bⁿ by z ↦ z/b, a power n^k by k-fold −z·d/dz) and
// refuses what it does not cover with a message naming the piece. The
// inverse reads X(z)/z as partial fractions and inverts simple and double
// linear poles and a simple complex-conjugate pair; a fast path recognises
// the forward table's own sin/cos shapes.
//
// The forward transform assumes nothing and never touches the per-thread
// side-condition slot; the inverse resets it, records what it relied on (a
// double pole's a ≠ 0, the partial fractions' hypotheses) and publishes the
// list on success.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "core/common/error_catalogue.hpp"
#include "core/common/kind_and_text.hpp"
#include "core/kernel/pool.hpp"
#include "core/transform/transform.hpp"

namespace vantorel::ztransform {

// The first three in the order of the codes E-TRANSFORM-101 … 103. Stopped
// has no row of its own: the budget stop is parked in the budget's trip
// slot and the caller raises that instead.
enum class ZTransformErrorKind : std::uint8_t { NoRule, CannotInvert, SameVariable, Stopped };

class ZTransformError : public errors::KindAndText<ZTransformErrorKind> {
 public:
  static constexpr errors::Family kFamily = errors::Family::ZTransform;

  static ZTransformError no_rule(std::string text) { return {Kind::NoRule, std::move(text)}; }
  static ZTransformError cannot_invert(std::string text) { return {Kind::CannotInvert, std::move(text)}; }
  static ZTransformError same_variable() { return {Kind::SameVariable, {}}; }
  static ZTransformError stopped() { return {Kind::Stopped, {}}; }

  const std::string& text() const { return text_; }
  // "z_transform: no rule for …", "inverse_z_transform: cannot invert …",
  // "z_transform: index and frequency variables must differ".
  std::string message() const;
  bool operator==(const ZTransformError&) const = default;

 private:
  using KindAndText::KindAndText;
};

using ZResult = std::expected<ExprId, ZTransformError>;

// Nesting of sums and products the tables follow (depths 0 to 32).
inline constexpr std::uint32_t kMaxDepth = 32;
// The most differentiations the property n^k·x[n] ↦ (−z·d/dz)^k X applies in
// one transform, over all its factors n^k together. Each step differentiates
// and simplifies the previous result, which the simplifier does not bring
// over a common denominator, so the result's tree grows about threefold per
// step (shared as a DAG): 32 steps take a second or two, 40 ten. One budget
// step is charged per differentiation; a power past the allowance is refused
// with a message naming it.
inline constexpr std::uint64_t kMaxIndexPower = 32;

// ---- forward -------------------------------------------------------------------------
ZResult z_transform(ExprId a, ExprId n, ExprId z, ExprPool& pool);
ZResult forward_rules(ExprId a, ExprId n, ExprId z, std::uint32_t depth, ExprPool& pool);
ZResult product_rule(ExprId d, ExprId n, ExprId z, std::uint32_t depth, ExprPool& pool);
ZResult trig_rule(std::string_view name, ExprId arg, ExprId n, ExprId z, ExprPool& pool);
// e = coefficient·v + constant (see transform/structure.hpp).
std::optional<std::pair<ExprId, ExprId>> affine_parts(ExprId e, ExprId v, ExprPool& pool);

// ---- inverse -------------------------------------------------------------------------
ZResult inverse_z_transform(ExprId big_x, ExprId z, ExprId n, ExprPool& pool);
ZResult invert(ExprId big_x, ExprId z, ExprId n, transform::SideConditionCollector& collector, ExprPool& pool);
// D = z² + b·z + c → (b, c).
std::optional<std::pair<ExprId, ExprId>> monic_quadratic_parts(ExprId d, ExprId z, ExprPool& pool);
// N = P·z² + Q·z → (P, Q).
std::optional<std::pair<ExprId, ExprId>> quadratic_numerator_parts(ExprId big_n, ExprId z, ExprPool& pool);
// N = A·x·y with A free of z, factors compared after simplification.
std::optional<ExprId> match_scaled_product(ExprId big_n, ExprId x, ExprId y, ExprId z, ExprPool& pool);
// The degree of D as a polynomial in z, when D's shape shows it.
std::optional<std::uint64_t> degree_in(ExprId d, ExprId z, ExprPool& pool);

}  // namespace vantorel::ztransform
