#pragma once
// The one-argument primitives as rows of a table.
//
// Most primitives differ only in facts: their display text, the factors of
// their derivative, their double and ball functions, a closed form and a
// Lean lemma. One row holds the facts of one function and UnaryPrimitive
// turns a row into the Primitive interface: the product with the argument's
// derivative, the adjoints and the argument-count checks are written once,
// here.
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/ball/arb_ball.hpp"
#include "core/kernel/pool.hpp"
#include "core/primitive/primitive.hpp"

namespace vantorel::primitive {

// Where the chain-rule derivative or the adjoint goes in the factor list.
inline constexpr std::uint8_t kAppend = 255;

struct UnarySpec {
  FnId id;  // the row of core/common/functions.def it adds the facts of
  std::string_view open;   // display: open, the argument, close
  std::string_view close;
  // The factors of ∂f/∂u in terms of the argument u, in the order the
  // product lists them; null when the function has no derivative.
  IdList (*partial)(ExprId u, ExprPool& pool) = nullptr;
  std::uint8_t du_at = kAppend;  // position of du in diff_forward's product
  std::uint8_t w_at = 0;         // position of the adjoint in diff_reverse's product
  // Derivatives only for exactly one argument (otherwise the first is used).
  bool strict_arity = false;
  F64Kernel f64;
  std::optional<ArbBall> (*ball)(const ArbBall&) = nullptr;
  std::optional<ExprId> (*simplify)(ExprId u, ExprPool& pool) = nullptr;
  std::string_view lean;  // empty: no lemma
  // The complex double value on the principal branch; null: none of its own.
  std::optional<std::complex<double>> (*c64)(std::complex<double>) = nullptr;
  // The double and ball values at real arguments are the function's complex
  // values there (Primitive::principal_on_real_axis).
  bool principal = false;
};

class UnaryPrimitive final : public Primitive {
 public:
  explicit UnaryPrimitive(const UnarySpec& spec) : spec_(spec) {}

  std::string_view name() const override { return function_name(spec_.id); }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override;
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& pool) const override;
  std::optional<ExprId> diff_forward(std::span<const ExprId> args,
                                     std::span<const ExprId> arg_derivs,
                                     ExprPool& pool) const override;
  std::optional<IdList> diff_reverse(std::span<const ExprId> args, ExprId adjoint,
                                     ExprPool& pool) const override;
  std::optional<double> numeric_f64(std::span<const double> values) const override;
  F64Kernel unary_f64() const override { return spec_.f64; }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> balls) const override;
  std::optional<std::complex<double>> numeric_c64(std::span<const std::complex<double>> values) const override;
  bool principal_on_real_axis() const override { return spec_.principal; }
  std::optional<std::string_view> lean_theorem() const override;

 private:
  const UnarySpec& spec_;
};

std::span<const UnarySpec> elementary_specs();
std::span<const UnarySpec> special_specs();

// ---- small builders of the derivative formulas -------------------------------------
inline ExprId num(ExprPool& pool, std::int32_t v) { return pool.integer(v); }
inline ExprId ipow(ExprPool& pool, ExprId base, std::int32_t k) {
  return pool.pow(base, pool.integer(k));
}
inline ExprId inv(ExprPool& pool, ExprId x) { return ipow(pool, x, -1); }
inline ExprId call(ExprPool& pool, FnId f, ExprId arg) { return pool.func(function_name(f), {arg}); }
// -x as the product of -1 and x.
inline ExprId negate(ExprPool& pool, ExprId x) { return pool.mul({num(pool, -1), x}); }

// "open" + arguments separated by ", " + "close"; missing arguments print nothing.
std::string display_call(std::string_view open, std::span<const ExprId> args, std::size_t count,
                         std::string_view close, const ExprPool& pool);

}  // namespace vantorel::primitive
