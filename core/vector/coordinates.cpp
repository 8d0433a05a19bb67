// The chart type: the textbook charts, the symbol check, the chart of a
// Cartesian embedding and the error texts.
#include <fmt/format.h>

#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/rules.hpp"
#include "core/vector/vector.hpp"

namespace vantorel {

// What text_ holds depends on the kind: a differentiation message, a coordinate, an inner product
// or a scale factor.
std::string VectorError::message() const {
  switch (kind_) {
    case Kind::DiffFailed:
      return fmt::format("could not differentiate a field component: {}", text_);
    case Kind::DuplicateCoordinate:
      return fmt::format("coordinate `{}` appears twice; the three coordinates must be distinct symbols", text_);
    case Kind::NotASymbol:
      return fmt::format("`{}` is not a symbol and cannot be used as a coordinate", text_);
    case Kind::NotOrthogonal:
      return fmt::format(
          "the embedding is not orthogonal: tangent vectors {} and {} have inner product `{}`, which was not "
          "shown to vanish",
          first_, second_, text_);
    case Kind::ScaleFactor:
      // first_ counts from 0 and is printed from 1, so index 0 reads as h1. The flag separates a
      // factor proven to vanish from one the zero test could not decide.
      if (identically_zero_)
        return fmt::format("scale factor h{} = `{}` is identically zero; the chart is degenerate", first_ + 1, text_);
      return fmt::format(
          "scale factor h{} = `{}` could not be shown to be non-zero, and every operator divides by it", first_ + 1,
          text_);
  }
  return {};
}

namespace {

std::string text_of(const ExprPool& pool, ExprId id) { return fmt::format("{}", ExprDisplay{pool, id}); }

// Shared by the charts whose factors need no new function node. Nothing is returned unless the
// three symbols pass the check.
VectorResult<Coordinates> chart(std::string label, ExprId u1, ExprId u2, ExprId u3, Vec3 h, ExprPool& pool) {
  if (auto ok = Coordinates::check_symbols(u1, u2, u3, pool); !ok) return std::unexpected(ok.error());
  return Coordinates{std::move(label), {u1, u2, u3}, h};
}

ExprId simplified(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

}  // namespace

// Reports the first failure only. For (x, x, 3) that is the duplicate x, because the third entry
// has not been looked at yet.
VectorResult<void> Coordinates::check_symbols(ExprId u1, ExprId u2, ExprId u3, const ExprPool& pool) {
  auto symbol = [&](ExprId u) -> VectorResult<void> {
    if (pool.kind(u) != ExprKind::Symbol) return std::unexpected(VectorError::not_a_symbol(text_of(pool, u)));
    return {};
  };
  auto distinct = [&](ExprId a, ExprId b) -> VectorResult<void> {
    if (a == b) return std::unexpected(VectorError::duplicate(text_of(pool, a)));
    return {};
  };
  // u3 is looked at only after the first two are known to be distinct symbols.
  if (auto ok = symbol(u1); !ok) return ok;
  if (auto ok = symbol(u2); !ok) return ok;
  if (auto ok = distinct(u1, u2); !ok) return ok;
  if (auto ok = symbol(u3); !ok) return ok;
  if (auto ok = distinct(u1, u3); !ok) return ok;
  return distinct(u2, u3);
}

VectorResult<Coordinates> Coordinates::cartesian(ExprId x, ExprId y, ExprId z, ExprPool& pool) {
  const ExprId one = pool.integer(1);
  return chart("cartesian", x, y, z, {one, one, one}, pool);
}

VectorResult<Coordinates> Coordinates::cylindrical(ExprId rho, ExprId phi, ExprId z, ExprPool& pool) {
  const ExprId one = pool.integer(1);
  // The factor rho is taken as given, without a zero test, so results that divide by it hold where
  // rho is not 0.
  return chart("cylindrical", rho, phi, z, {one, rho, one}, pool);
}

VectorResult<Coordinates> Coordinates::spherical(ExprId r, ExprId theta, ExprId phi, ExprPool& pool) {
  // Checked here rather than through chart, so that the sin(theta) node is created only once theta
  // is known to be a symbol.
  if (auto ok = check_symbols(r, theta, phi, pool); !ok) return std::unexpected(ok.error());
  const ExprId one = pool.integer(1);
  const ExprId h3 = pool.mul({r, pool.func(fn::sin, {theta})});
  return Coordinates{"spherical", {r, theta, phi}, {one, r, h3}};
}

// Derives the factors from the tangent vectors. For (ρ cos φ, ρ sin φ, z) these are (cos φ, sin φ,
// 0), (−ρ sin φ, ρ cos φ, 0) and (0, 0, 1). Their inner products simplify to 0 and their squared
// lengths to 1, ρ² and 1.
VectorResult<Coordinates> Coordinates::from_embedding(const Vec3& u, const Vec3& embedding, std::string label,
                                                      ExprPool& pool) {
  if (auto ok = check_symbols(u[0], u[1], u[2], pool); !ok) return std::unexpected(ok.error());
  std::array<Vec3, 3> tangent{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      auto d = diff::diff_value_or_message(embedding[c], u[i], pool);
      if (!d) return std::unexpected(VectorError::diff_failed(std::move(d.error())));
      // Row i holds the derivatives with respect to u[i], so tangent[i] is a complete tangent
      // vector and can be passed to dot as it is.
      tangent[i][c] = simplified(*d, pool);
    }
  }
  // Orthogonality is never assumed: an undecided inner product refuses.
  constexpr std::pair<std::size_t, std::size_t> kPairs[] = {{0, 1}, {0, 2}, {1, 2}};
  // The operators use formulas that hold only for orthogonal charts, so each of the three pairs
  // must be proven to vanish before any factor is computed.
  for (auto [i, j] : kPairs) {
    const ExprId inner = vector::dot(tangent[i], tangent[j], pool);
    if (zero_test::is_zero(pool, inner) != ZeroDecision::Zero)
      return std::unexpected(VectorError::not_orthogonal(i, j, text_of(pool, inner)));
  }
  Vec3 h{};
  for (std::size_t i = 0; i < 3; ++i) {
    const ExprId n = vector::norm_squared(tangent[i], pool);
    // The test runs on the squared length, which vanishes exactly where its root does and spares
    // the zero test a square root.
    const ZeroDecision decision = zero_test::is_zero(pool, n);
    h[i] = simplified(pool.func(fn::sqrt, {n}), pool);
    // Both a proven zero and an undecided answer refuse. The factor is computed before this check
    // because the error text shows it.
    if (decision != ZeroDecision::NonZero)
      return std::unexpected(VectorError::scale_factor(decision == ZeroDecision::Zero, i, text_of(pool, h[i])));
  }
  return Coordinates{std::move(label), u, h};
}

// Compares node ids, so a factor counts as 1 only if it is the Integer node 1. A factor that
// equals 1 in another form gives false, and vector_laplacian then takes its general route.
bool Coordinates::is_unit_scaled(ExprPool& pool) const {
  const ExprId one = pool.integer(1);
  for (ExprId h : scale_factors)
    if (h != one) return false;
  return true;
}

// This is the volume element of the chart: for spherical coordinates 1·r·(r·sin θ), that is r²·sin
// θ.
ExprId Coordinates::scale_product(ExprPool& pool) const {
  return simplified(pool.mul({scale_factors[0], scale_factors[1], scale_factors[2]}), pool);
}

}  // namespace vantorel
