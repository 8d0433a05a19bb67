/*
 * Supplies the declining defaults for the optional operations, so a concrete primitive overrides
 * just those it supports, along with a shared text form for applications.
 */
#include "core/primitive/primitive.hpp"

#include "core/ball/arb_ball.hpp"
#include "core/kernel/display.hpp"

namespace vantorel {

std::optional<ExprId> Primitive::simplify(std::span<const ExprId>, ExprPool&) const {
  return std::nullopt;
}

std::optional<ExprId> Primitive::diff_forward(std::span<const ExprId>, std::span<const ExprId>,
                                              ExprPool&) const {
  return std::nullopt;
}

std::optional<IdList> Primitive::diff_reverse(std::span<const ExprId>, ExprId, ExprPool&) const {
  return std::nullopt;
}

std::optional<double> Primitive::numeric_f64(std::span<const double>) const { return std::nullopt; }

// The header only forward-declares ArbBall; returning an optional of it needs the complete type
// included above.
std::optional<ArbBall> Primitive::numeric_ball(std::span<const ArbBall>) const {
  return std::nullopt;
}

std::optional<std::complex<double>> Primitive::numeric_c64(std::span<const std::complex<double>>) const {
  return std::nullopt;
}

std::optional<std::string_view> Primitive::lean_theorem() const { return std::nullopt; }

// Each argument is appended to the same string, with a separator before all but the first. An
// empty argument list gives the name followed by "()".
std::string Primitive::call_text(std::span<const ExprId> args, const ExprPool& pool) const {
  std::string out(name());
  out += '(';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    fmt_expr(pool, args[i], out);
  }
  out += ')';
  return out;
}

}  // namespace vantorel
