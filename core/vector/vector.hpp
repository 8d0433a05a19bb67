#pragma once
// Vector calculus in orthogonal coordinate charts of 3-space.
//
// Fields are given in physical components, along the local orthonormal frame
// of the chart. A chart (`Coordinates`) holds three distinct coordinate
// symbols and their scale factors; it is built only by the three textbook
// charts or derived from a Cartesian embedding whose orthogonality and
// non-vanishing scale factors were proven, so the operators divide by scale
// factors without testing them. Every component of a result is simplified.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "core/common/error_catalogue.hpp"
#include "core/common/kind_and_text.hpp"
#include "core/diff/diff.hpp"
#include "core/kernel/expr.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel {

class ExprPool;

enum class VectorErrorKind : std::uint8_t { DiffFailed, DuplicateCoordinate, NotASymbol, NotOrthogonal, ScaleFactor };

class VectorError : public errors::KindAndText<VectorErrorKind> {
 public:
  static constexpr errors::Family kFamily = errors::Family::Vector;

  static VectorError diff_failed(std::string message) { return {Kind::DiffFailed, std::move(message)}; }
  static VectorError duplicate(std::string coordinate) { return {Kind::DuplicateCoordinate, std::move(coordinate)}; }
  static VectorError not_a_symbol(std::string coordinate) { return {Kind::NotASymbol, std::move(coordinate)}; }
  static VectorError not_orthogonal(std::uint64_t first, std::uint64_t second, std::string inner) {
    VectorError e{Kind::NotOrthogonal, std::move(inner)};
    e.first_ = first;
    e.second_ = second;
    return e;
  }
  static VectorError scale_factor(bool identically_zero, std::uint64_t index, std::string factor) {
    VectorError e{Kind::ScaleFactor, std::move(factor)};
    e.identically_zero_ = identically_zero;
    e.first_ = index;
    return e;
  }

  // The expression text of the payload (message, coordinate, inner product or factor).
  const std::string& text() const { return text_; }
  std::uint64_t first() const { return first_; }  // NotOrthogonal; the index (from 0) for ScaleFactor
  std::uint64_t second() const { return second_; }
  bool identically_zero() const { return identically_zero_; }
  std::string message() const;
  bool operator==(const VectorError&) const = default;

 private:
  using KindAndText::KindAndText;
  std::uint64_t first_ = 0, second_ = 0;
  bool identically_zero_ = false;
};

template <class T>
using VectorResult = std::expected<T, VectorError>;

using Vec3 = std::array<ExprId, 3>;

// An orthogonal chart: coordinate symbols u1, u2, u3 (right-handed in this
// order) and their scale factors h1, h2, h3.
struct Coordinates {
  std::string label;
  Vec3 vars;
  Vec3 scale_factors;

  static VectorResult<Coordinates> cartesian(ExprId x, ExprId y, ExprId z, ExprPool& pool);
  // x = ρ cos φ, y = ρ sin φ: scale factors (1, ρ, 1).
  static VectorResult<Coordinates> cylindrical(ExprId rho, ExprId phi, ExprId z, ExprPool& pool);
  // Physics convention, θ polar from +z, φ azimuth: scale factors (1, r, r·sin θ).
  static VectorResult<Coordinates> spherical(ExprId r, ExprId theta, ExprId phi, ExprPool& pool);
  // The chart of the embedding r(u) = (x(u), y(u), z(u)): tangent vectors
  // pairwise orthogonal and scale factors non-zero, both proven by the zero
  // test (an undecided answer refuses).
  static VectorResult<Coordinates> from_embedding(const Vec3& coords, const Vec3& embedding, std::string label,
                                                  ExprPool& pool);
  // Distinct Symbol nodes, else E-VEC-003 / E-VEC-002 (first failure in a fixed order).
  static VectorResult<void> check_symbols(ExprId u1, ExprId u2, ExprId u3, const ExprPool& pool);

  // All three scale factors are the Integer 1.
  bool is_unit_scaled(ExprPool& pool) const;
  // simplify(h1·h2·h3).
  ExprId scale_product(ExprPool& pool) const;
};

namespace vector {

ExprId dot(const Vec3& a, const Vec3& b, ExprPool& pool);
ExprId norm_squared(const Vec3& v, ExprPool& pool);
ExprId norm(const Vec3& v, ExprPool& pool);
Vec3 cross(const Vec3& a, const Vec3& b, ExprPool& pool);
Vec3 scale(ExprId s, const Vec3& v, ExprPool& pool);

VectorResult<Vec3> gradient(ExprId f, const Coordinates& chart, ExprPool& pool);
VectorResult<ExprId> divergence(const Vec3& field, const Coordinates& chart, ExprPool& pool);
VectorResult<Vec3> curl(const Vec3& field, const Coordinates& chart, ExprPool& pool);
VectorResult<ExprId> laplacian(ExprId f, const Coordinates& chart, ExprPool& pool);
// Componentwise only in unit-scaled charts; ∇(∇·F) − ∇×(∇×F) otherwise.
VectorResult<Vec3> vector_laplacian(const Vec3& field, const Coordinates& chart, ExprPool& pool);
// Entry (i, j) = ∂y_i/∂x_j, simplified; the differentiation error unchanged.
std::expected<Matrix, std::string> jacobian(const IdList& functions, const IdList& variables, ExprPool& pool);

// Products and quotients that skip a factor or divisor equal to the Integer 1.
ExprId mul_skipping_ones(ExprId a, ExprId b, ExprPool& pool);
ExprId div_unless_one(ExprId a, ExprId b, ExprPool& pool);
ExprId div_simplified(ExprId a, ExprId b, ExprPool& pool);

}  // namespace vector
}  // namespace vantorel
