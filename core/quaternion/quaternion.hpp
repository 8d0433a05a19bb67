#pragma once
// Hamilton quaternions w + xi + yj + zk over one pool (ij = k, ji = −k):
// the algebra, the active rotation v ↦ q v q⁻¹ of 3-vectors, and the
// conversions to and from axis–angle form and rotation matrices. Nothing is
// divided by before the zero test proved it non-zero.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "core/common/error_catalogue.hpp"
#include "core/common/kind_and_text.hpp"
#include "core/matrix/matrix.hpp"
#include "core/vector/vector.hpp"

namespace vantorel {

enum class QuaternionErrorKind : std::uint8_t { NormNotInvertible, ZeroVectorPart, NotARotation };

class QuaternionError : public errors::KindAndText<QuaternionErrorKind> {
 public:
  static constexpr errors::Family kFamily = errors::Family::Quaternion;

  static QuaternionError norm_not_invertible(std::string norm_text, bool proven_zero) {
    QuaternionError e{Kind::NormNotInvertible, std::move(norm_text)};
    e.proven_zero_ = proven_zero;
    return e;
  }
  static QuaternionError zero_vector_part(std::string q) { return {Kind::ZeroVectorPart, std::move(q)}; }
  static QuaternionError not_a_rotation(std::string reason) { return {Kind::NotARotation, std::move(reason)}; }

  const std::string& text() const { return text_; }
  bool proven_zero() const { return proven_zero_; }
  std::string message() const;
  bool operator==(const QuaternionError&) const = default;

 private:
  using KindAndText::KindAndText;
  bool proven_zero_ = false;
};

template <class T>
using QuaternionResult = std::expected<T, QuaternionError>;

struct Quaternion {
  ExprId w, x, y, z;

  bool operator==(const Quaternion&) const = default;

  static Quaternion identity(ExprPool& pool);
  static Quaternion simplify(const Quaternion& q, ExprPool& pool);
  static Quaternion add(const Quaternion& a, const Quaternion& b, ExprPool& pool);
  static Quaternion sub(const Quaternion& a, const Quaternion& b, ExprPool& pool);
  static Quaternion scale(const Quaternion& q, ExprId s, ExprPool& pool);
  static Quaternion mul(const Quaternion& a, const Quaternion& b, ExprPool& pool);
  static Quaternion conjugate(const Quaternion& q, ExprPool& pool);
  static ExprId norm_squared(const Quaternion& q, ExprPool& pool);
  static ExprId norm(const Quaternion& q, ExprPool& pool);
  // The squared length when proven non-zero.
  static QuaternionResult<ExprId> check_norm(const Quaternion& q, ExprPool& pool);
  static QuaternionResult<Quaternion> inverse(const Quaternion& q, ExprPool& pool);
  static QuaternionResult<Quaternion> normalize(const Quaternion& q, ExprPool& pool);
  // The vector part of q·(0, v)·q⁻¹; invariant under q ↦ λq.
  static QuaternionResult<Vec3> rotate(const Quaternion& q, const Vec3& v, ExprPool& pool);
  static QuaternionResult<std::pair<Vec3, ExprId>> to_axis_angle(const Quaternion& q, ExprPool& pool);
  static QuaternionResult<Quaternion> from_axis_angle(const Vec3& axis, ExprId angle, ExprPool& pool);
  static QuaternionResult<Matrix> to_rotation_matrix(const Quaternion& q, ExprPool& pool);
  // Numeric, in double precision: a unit quaternion with Float components.
  static QuaternionResult<Quaternion> from_rotation_matrix(const Matrix& m, ExprPool& pool);
};

}  // namespace vantorel
