// The quaternion algebra, rotations and axis–angle form.
#include "core/quaternion/quaternion.hpp"

#include <fmt/format.h>

#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {

// Builds quaternion results as expressions in the caller's pool: operations take ids, create new
// nodes and return new ids, leaving their operands untouched. The plain algebra cannot report
// failure. inverse, normalize and to_rotation_matrix take their divisor from check_norm and hand
// its error on, and rotate gets the same guard through inverse. The axis–angle conversions apply
// the zero test themselves, to the squared length of a 3-vector. Failures travel as a
// QuaternionError holding the offending expression as text, which is worded only when message is
// called.
std::string QuaternionError::message() const {
  switch (kind_) {
    case Kind::NormNotInvertible:
      if (proven_zero_) return fmt::format("quaternion has zero norm (|q|² = `{}`); it has no inverse", text_);
      return fmt::format("|q|² = `{}` could not be shown to be non-zero, and this operation divides by it", text_);
    case Kind::ZeroVectorPart:
      return fmt::format(
          "`{}` has zero vector part: it is the identity rotation, and every unit vector is an axis for it", text_);
    case Kind::NotARotation:
      return fmt::format("not a proper rotation matrix: {}", text_);
  }
  // Reached only when kind_ holds none of the three enumerators, since each case above returns.
  return {};
}

namespace {

ExprId simplified(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }
std::string text_of(const ExprPool& pool, ExprId id) { return fmt::format("{}", ExprDisplay{pool, id}); }
// Makes no check of its own, so a caller must already have proven e non-zero. The power is left
// unsimplified, to be folded together with whatever it is multiplied into.
ExprId reciprocal(ExprId e, ExprPool& pool) { return pool.pow(e, pool.integer(-1)); }

// The sum of four products, the ones marked negative built with the integer −1.
ExprId signed_sum(ExprPool& pool, std::initializer_list<std::tuple<int, ExprId, ExprId>> terms) {
  const ExprId minus = pool.integer(-1);
  IdList out;
  for (auto [sign, a, b] : terms) out.push_back(sign < 0 ? pool.mul({minus, a, b}) : pool.mul({a, b}));
  return simplified(pool.add(std::move(out)), pool);
}

}  // namespace

Quaternion Quaternion::identity(ExprPool& pool) {
  const ExprId zero = pool.integer(0);
  return {pool.integer(1), zero, zero, zero};
}

Quaternion Quaternion::simplify(const Quaternion& q, ExprPool& pool) {
  return {simplified(q.w, pool), simplified(q.x, pool), simplified(q.y, pool), simplified(q.z, pool)};
}

Quaternion Quaternion::add(const Quaternion& a, const Quaternion& b, ExprPool& pool) {
  auto sum = [&](ExprId p, ExprId q) { return simplified(pool.add({p, q}), pool); };
  return {sum(a.w, b.w), sum(a.x, b.x), sum(a.y, b.y), sum(a.z, b.z)};
}

Quaternion Quaternion::sub(const Quaternion& a, const Quaternion& b, ExprPool& pool) {
  // Negates b through scale and then adds, so the sign convention and the simplification stay in
  // those two methods.
  return add(a, scale(b, pool.integer(-1), pool), pool);
}

Quaternion Quaternion::scale(const Quaternion& q, ExprId s, ExprPool& pool) {
  auto times = [&](ExprId c) { return simplified(pool.mul({s, c}), pool); };
  return {times(q.w), times(q.x), times(q.y), times(q.z)};
}

Quaternion Quaternion::mul(const Quaternion& a, const Quaternion& b, ExprPool& pool) {
  return {
      signed_sum(pool, {{1, a.w, b.w}, {-1, a.x, b.x}, {-1, a.y, b.y}, {-1, a.z, b.z}}),
      signed_sum(pool, {{1, a.w, b.x}, {1, a.x, b.w}, {1, a.y, b.z}, {-1, a.z, b.y}}),
      signed_sum(pool, {{1, a.w, b.y}, {-1, a.x, b.z}, {1, a.y, b.w}, {1, a.z, b.x}}),
      signed_sum(pool, {{1, a.w, b.z}, {1, a.x, b.y}, {-1, a.y, b.x}, {1, a.z, b.w}}),
  };
}

Quaternion Quaternion::conjugate(const Quaternion& q, ExprPool& pool) {
  const ExprId minus = pool.integer(-1);
  auto neg = [&](ExprId c) { return simplified(pool.mul({minus, c}), pool); };
  // w passes through exactly as given, while the three negated components are simplified.
  return {q.w, neg(q.x), neg(q.y), neg(q.z)};
}

// Squares the components as they stand, with no absolute values, so the result is |q|² in the
// usual sense when the components are real. It makes no zero test; code that divides by it goes
// through check_norm.
ExprId Quaternion::norm_squared(const Quaternion& q, ExprPool& pool) {
  const ExprId two = pool.integer(2);
  return simplified(pool.add({pool.pow(q.w, two), pool.pow(q.x, two), pool.pow(q.y, two), pool.pow(q.z, two)}),
                    pool);
}

ExprId Quaternion::norm(const Quaternion& q, ExprPool& pool) {
  return simplified(pool.func(fn::sqrt, {norm_squared(q, pool)}), pool);
}

QuaternionResult<ExprId> Quaternion::check_norm(const Quaternion& q, ExprPool& pool) {
  const ExprId n2 = norm_squared(q, pool);
  const ZeroDecision d = zero_test::is_zero(pool, n2);
  // An undecided test fails just like a proven zero; the flag only records which of the two it
  // was, so that message can word them differently.
  if (d != ZeroDecision::NonZero)
    return std::unexpected(QuaternionError::norm_not_invertible(text_of(pool, n2), d == ZeroDecision::Zero));
  // Handing back the tested expression lets callers divide by the very id that was proven
  // non-zero, without computing it again.
  return n2;
}

QuaternionResult<Quaternion> Quaternion::inverse(const Quaternion& q, ExprPool& pool) {
  auto n2 = check_norm(q, pool);
  if (!n2) return std::unexpected(n2.error());
  // q⁻¹ = q̄ / |q|², which holds for any length of q. For q = 1 + k the squared norm is 2 and the
  // inverse is (1 − k)/2.
  return scale(conjugate(q, pool), reciprocal(*n2, pool), pool);
}

QuaternionResult<Quaternion> Quaternion::normalize(const Quaternion& q, ExprPool& pool) {
  auto n2 = check_norm(q, pool);
  if (!n2) return std::unexpected(n2.error());
  // The root is taken of the squared norm already proven non-zero. For q = 3 + 4i that is 25, so
  // each component is divided by 5, giving 3/5 + (4/5)i.
  return scale(q, reciprocal(simplified(pool.func(fn::sqrt, {*n2}), pool), pool), pool);
}

QuaternionResult<Vec3> Quaternion::rotate(const Quaternion& q, const Vec3& v, ExprPool& pool) {
  auto inv = inverse(q, pool);
  if (!inv) return std::unexpected(inv.error());
  // The vector enters as a quaternion with zero scalar part. Using the true inverse instead of the
  // conjugate is what lets q have any non-zero length. For q = 1 + k and v = (1, 0, 0), the first
  // product is i + j, and multiplying by (1 − k)/2 gives j, so v turns to (0, 1, 0).
  const Quaternion r = mul(mul(q, {pool.integer(0), v[0], v[1], v[2]}, pool), *inv, pool);
  return Vec3{r.x, r.y, r.z};
}

QuaternionResult<std::pair<Vec3, ExprId>> Quaternion::to_axis_angle(const Quaternion& q, ExprPool& pool) {
  const Vec3 v{q.x, q.y, q.z};
  // Only the vector part is measured here, because its length is the divisor for the axis; w plays
  // no part until the angle.
  const ExprId d = vector::dot(v, v, pool);
  if (zero_test::is_zero(pool, d) != ZeroDecision::NonZero)
    return std::unexpected(QuaternionError::zero_vector_part(fmt::format(
        "{} + {}i + {}j + {}k", ExprDisplay{pool, q.w}, ExprDisplay{pool, q.x}, ExprDisplay{pool, q.y},
        ExprDisplay{pool, q.z})));
  const ExprId g = simplified(pool.func(fn::sqrt, {d}), pool);
  const Vec3 axis = vector::scale(reciprocal(g, pool), v, pool);
  // atan2 of the vector length and w needs no unit quaternion, since a common positive factor
  // cancels. For q = 1 + k, g = 1 and w = 1 give 2·atan2(1, 1) = π/2 about (0, 0, 1).
  const ExprId angle = simplified(pool.mul({pool.integer(2), pool.func(fn::atan2, {g, q.w})}), pool);
  return std::make_pair(axis, angle);
}

QuaternionResult<Quaternion> Quaternion::from_axis_angle(const Vec3& axis, ExprId angle, ExprPool& pool) {
  const ExprId d = vector::dot(axis, axis, pool);
  const ZeroDecision decision = zero_test::is_zero(pool, d);
  if (decision != ZeroDecision::NonZero)
    return std::unexpected(
        QuaternionError::norm_not_invertible(text_of(pool, d), decision == ZeroDecision::Zero));
  // The shortcut compares ids, so it applies when the squared length simplified to the integer 1,
  // and it then keeps the axis entries unchanged. An axis such as (0, 0, 2) has d = 4 and is
  // divided by 2.
  const Vec3 u = d == pool.integer(1)
                     ? axis
                     : vector::scale(reciprocal(simplified(pool.func(fn::sqrt, {d}), pool), pool), axis, pool);
  // The half angle is needed because rotate applies q on both sides of the vector, which doubles
  // the turn.
  const ExprId half = pool.mul({pool.rational(1, 2), angle});
  const ExprId c = simplified(pool.func(fn::cos, {half}), pool);
  const ExprId s = simplified(pool.func(fn::sin, {half}), pool);
  auto times = [&](ExprId a) { return simplified(pool.mul({s, a}), pool); };
  return Quaternion{c, times(u[0]), times(u[1]), times(u[2])};
}

QuaternionResult<Matrix> Quaternion::to_rotation_matrix(const Quaternion& q, ExprPool& pool) {
  auto n2 = check_norm(q, pool);
  if (!n2) return std::unexpected(n2.error());
  const ExprId two = pool.integer(2), minus = pool.integer(-1), inv = reciprocal(*n2, pool);
  const ExprId w = q.w, x = q.x, y = q.y, z = q.z;
  // These helpers build raw nodes; simplification waits until each numerator has been multiplied
  // by 1/|q|², so common factors can cancel in one pass.
  auto sq = [&](ExprId a, int sign) { return sign < 0 ? pool.mul({minus, pool.pow(a, two)}) : pool.pow(a, two); };
  auto twice = [&](ExprId a, ExprId b, int sign) {
    return sign < 0 ? pool.mul({minus, two, a, b}) : pool.mul({two, a, b});
  };
  auto diag = [&](int sx, int sy, int sz) { return pool.add({sq(w, 1), sq(x, sx), sq(y, sy), sq(z, sz)}); };
  auto off = [&](ExprId a, ExprId b, ExprId c, ExprId d, int sign) {
    return pool.add({twice(a, b, 1), twice(c, d, sign)});
  };
  // Entries mirrored across the diagonal differ only in the sign of their w term. For q = 1 + k,
  // entry (0,1) is 2xy − 2wz = −2, which over |q|² = 2 gives −1, as a quarter turn about z
  // requires.
  const ExprId numerators[3][3] = {
      {diag(1, -1, -1), off(x, y, w, z, -1), off(x, z, w, y, 1)},
      {off(x, y, w, z, 1), diag(-1, 1, -1), off(y, z, w, x, -1)},
      {off(x, z, w, y, -1), off(y, z, w, x, 1), diag(-1, -1, 1)},
  };
  std::vector<IdList> rows(3);
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) rows[i].push_back(simplified(pool.mul({inv, numerators[i][j]}), pool));
  auto m = Matrix::from_rows(std::move(rows));
  return std::move(*m);  // three rows of three entries always form a matrix
}

}  // namespace vantorel
