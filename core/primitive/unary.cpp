// UnaryPrimitive: the Primitive interface over one row of facts.
#include "core/primitive/unary.hpp"

#include <algorithm>

#include "core/kernel/display.hpp"

namespace vantorel::primitive {

// Answers symbolic, numeric and display queries from one spec row, held by reference, so the row
// must outlive its primitive. An unset entry or an unsuitable argument list gives nullopt. Both
// derivative directions take the same route: the row's factors of the partial, one chain-rule
// factor inserted, then a single product built in the pool.
std::string display_call(std::string_view open, std::span<const ExprId> args, std::size_t count,
                         std::string_view close, const ExprPool& pool) {
  std::string out(open);
  const std::size_t n = std::min(count, args.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ", ";
    fmt_expr(pool, args[i], out);
  }
  out += close;
  return out;
}

namespace {

// The position is clamped to the list's length, so kAppend puts x last: with factors {a, b}, 0
// gives {x, a, b}, 1 gives {a, x, b} and 255 gives {a, b, x}.
IdList with_inserted(IdList factors, std::uint8_t at, ExprId x) {
  const std::size_t pos = std::min<std::size_t>(at, factors.size());
  factors.insert(factors.begin() + static_cast<std::ptrdiff_t>(pos), x);
  return factors;
}

}  // namespace

std::string UnaryPrimitive::display(std::span<const ExprId> args, const ExprPool& pool) const {
  return display_call(spec_.open, args, 1, spec_.close, pool);
}

std::optional<ExprId> UnaryPrimitive::simplify(std::span<const ExprId> args, ExprPool& pool) const {
  if (!spec_.simplify || args.empty()) return std::nullopt;
  return spec_.simplify(args[0], pool);
}

std::optional<ExprId> UnaryPrimitive::diff_forward(std::span<const ExprId> args,
                                                   std::span<const ExprId> arg_derivs,
                                                   ExprPool& pool) const {
  // The size comparison, together with the empty check, is what makes reading arg_derivs[0] valid.
  if (!spec_.partial || args.empty() || arg_derivs.size() != args.size() ||
      (spec_.strict_arity && args.size() != 1)) {
    return std::nullopt;
  }
  return pool.mul(with_inserted(spec_.partial(args[0], pool), spec_.du_at, arg_derivs[0]));
}

std::optional<IdList> UnaryPrimitive::diff_reverse(std::span<const ExprId> args, ExprId adjoint,
                                                   ExprPool& pool) const {
  if (!spec_.partial || args.empty() || (spec_.strict_arity && args.size() != 1)) {
    return std::nullopt;
  }
  // The list holds one adjoint, for args[0], even when a row without strict_arity is given more
  // arguments.
  return IdList{pool.mul(with_inserted(spec_.partial(args[0], pool), spec_.w_at, adjoint))};
}

std::optional<double> UnaryPrimitive::numeric_f64(std::span<const double> values) const {
  if (!spec_.f64 || values.size() != 1) return std::nullopt;
  return spec_.f64(values[0]);
}

std::optional<ArbBall> UnaryPrimitive::numeric_ball(std::span<const ArbBall> balls) const {
  // nullopt can also come from the row's own function, which may decline a ball.
  if (!spec_.ball || balls.size() != 1) return std::nullopt;
  return spec_.ball(balls[0]);
}

std::optional<std::complex<double>> UnaryPrimitive::numeric_c64(std::span<const std::complex<double>> values) const {
  if (!spec_.c64 || values.size() != 1) return std::nullopt;
  return spec_.c64(values[0]);
}

std::optional<std::string_view> UnaryPrimitive::lean_theorem() const {
  if (spec_.lean.empty()) return std::nullopt;
  return spec_.lean;
}

}  // namespace vantorel::primitive
