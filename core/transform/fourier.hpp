#pragma once
// The Fourier transform in the unitary, ordinary-frequency convention
// F{f}(ξ) = ∫ f(x)·e^(−2πi·x·ξ) dx, and its inverse.
//
// A rule table: constants, Dirac deltas, Gaussians with shift and constant
// factor, two-sided and one-sided exponentials, the Lorentzian and the
// modulations e^(2πi·c·x), with linearity over sums and constant factors and
// the modulation theorem over products. Four entries need a positive rate:
// a rate that is a non-positive number or provably negative refuses the
// entry, an undecided one is assumed positive and recorded as a side
// condition. The inverse of g at x is the forward transform of g taken at −x.
// Results are simplified, then signs that δ, |·| and even powers ignore are
// removed.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/kind_and_text.hpp"
#include "core/kernel/pool.hpp"
#include "core/transform/transform.hpp"

namespace vantorel::fourier {

// Messages of a rate that cannot be positive begin with this text.
inline constexpr std::string_view kRefutedPrefix = "convergence hypothesis refuted: ";

enum class FourierErrorKind : std::uint8_t { NoRule, SameVariable };

class FourierError : public errors::KindAndText<FourierErrorKind> {
 public:

  static FourierError no_rule(std::string text) { return {Kind::NoRule, std::move(text)}; }
  static FourierError same_variable() { return {Kind::SameVariable, {}}; }

  bool same_variables() const { return kind_ == Kind::SameVariable; }
  const std::string& text() const { return text_; }
  // "fourier_transform: no rule for …", "fourier_transform: <refutation>" or
  // "fourier_transform: space and frequency variables must differ".
  std::string message() const;
  bool operator==(const FourierError&) const = default;

 private:
  using KindAndText::KindAndText;
};

using FourierResult = std::expected<ExprId, FourierError>;
// A value with the side conditions it relied on.
using CoreResult = std::expected<std::pair<ExprId, std::vector<SideCondition>>, FourierError>;

inline constexpr std::uint32_t kMaxDepth = 32;

// ---- entries: reset the thread's side-condition slot, publish on success -------------
FourierResult fourier_transform(ExprId f, ExprId x, ExprId xi, ExprPool& pool);
FourierResult inverse_fourier_transform(ExprId g, ExprId xi, ExprId x, ExprPool& pool);
// The cores, touching no slot (the probability subsystem's characteristic
// functions call transform_core and handle the list themselves).
CoreResult transform_core(ExprId f, ExprId x, ExprId xi, ExprPool& pool);
CoreResult inverse_core(ExprId g, ExprId xi, ExprId x, ExprPool& pool);

// δ(−u) = δ(u), |−u| = |u|, (−u)^(2k) = u^(2k), exp(0) = 1, 1^k = 1, factors 1 dropped.
ExprId normalize_even(ExprId e, ExprPool& pool);
// The rest of a product after its first factor −1; none otherwise.
std::optional<ExprId> strip_negation(ExprId a, ExprPool& pool);

// ---- the table ----------------------------------------------------------------------
using Collector = transform::SideConditionCollector;
FourierResult transform_rec(ExprId f, ExprId x, ExprId xi, std::uint32_t depth, Collector& collector,
                            ExprPool& pool);
// A value, no match (nullopt), or an error.
std::expected<std::optional<ExprId>, FourierError> lorentzian_rule(ExprId f, ExprId x, ExprId xi,
                                                                    Collector& collector, ExprPool& pool);
FourierResult function_rule(std::string_view name, ExprId arg, ExprId x, ExprId xi, Collector& collector,
                            ExprPool& pool);
FourierResult product_rule(const IdList& factors, ExprId x, ExprId xi, std::uint32_t depth, Collector& collector,
                           ExprPool& pool);
std::expected<void, FourierError> require_positive_rate(ExprId a, std::string_view label, Collector& collector,
                                                        ExprPool& pool);
// e = A2·x² + A1·x + A0 with A2 not zero.
struct Quadratic {
  ExprId a2, a1, a0;
};
std::optional<Quadratic> quadratic_exponent(ExprId e, ExprId x, ExprPool& pool);
// c with e = exp(2πi·c·x).
std::optional<ExprId> modulation_frequency(ExprId e, ExprId x, ExprPool& pool);
// exp(−2πi·a·ξ), the exponent simplified.
ExprId shift_factor(ExprId a, ExprId xi, ExprPool& pool);
std::optional<std::pair<ExprId, ExprId>> affine_parts(ExprId e, ExprId x, ExprPool& pool);

}  // namespace vantorel::fourier
