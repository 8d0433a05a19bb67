// The quaternion of a numeric rotation matrix, in double precision. The
// branch is chosen by comparing entries, so symbolic entries are refused.
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "core/jit/interp.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/quaternion/quaternion.hpp"

namespace vantorel {
namespace {

// Evaluates nine matrix entries to doubles, checks that they form a proper rotation, extracts a
// quaternion and rebuilds the matrix from it as a final check. The steps depend on their order:
// the determinant test relies on orthonormal columns, and the extraction formulas rely on both.
// This one tolerance bounds all three comparisons, and each refusal is returned as a NotARotation
// error.
constexpr double kTolerance = 1e-9;

// Scientific notation with an exponent written without a plus sign or
// leading zeros (2.000e-3, 1e-9), independent of the locale.
std::string scientific(double v, int decimals) {
  std::string text = fmt::format("{:.{}e}", v, decimals);
  const std::size_t e = text.find('e');
  // Infinity and NaN are formatted without an exponent and are returned as they are.
  if (e == std::string::npos) return text;
  // stoi drops the plus sign and the leading zeros: "-03" becomes −3 and "+05" becomes 5.
  const int exponent = std::stoi(text.substr(e + 1));
  return fmt::format("{}e{}", text.substr(0, e), exponent);
}

QuaternionError refuse(std::string reason) { return QuaternionError::not_a_rotation(std::move(reason)); }

// Entry (i, j) of the rotation matrix of (w, x, y, z), divided by n.
using Mat3 = std::array<std::array<double, 3>, 3>;
// Numeric counterpart of to_rotation_matrix. The two must agree in sign and layout, or the rebuilt
// matrix would no longer match the input.
Mat3 matrix_of(double w, double x, double y, double z) {
  const double n = w * w + x * x + y * y + z * z;
  Mat3 m{{{w * w + x * x - y * y - z * z, 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y},
          {2 * x * y + 2 * w * z, w * w - x * x + y * y - z * z, 2 * y * z - 2 * w * x},
          {2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, w * w - x * x - y * y + z * z}}};
  for (auto& row : m)
    for (double& e : row) e /= n;
  return m;
}

// The larger of the two, a NaN operand ignored.
double larger(double a, double b) { return std::isnan(b) ? a : (std::isnan(a) ? b : std::max(a, b)); }

}  // namespace

QuaternionResult<Quaternion> Quaternion::from_rotation_matrix(const Matrix& m, ExprPool& pool) {
  // The shape is checked first because the loop below indexes entries as i * 3 + j, which assumes
  // three columns.
  if (m.rows != 3 || m.cols != 3)
    return std::unexpected(refuse(fmt::format("expected a 3×3 matrix, got {}×{}", m.rows, m.cols)));
  Mat3 r{};
  jit::Memo memo;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      const ExprId entry = m.entries[i * 3 + j];
      auto value = jit::eval_f64_node(entry, {}, pool, memo);
      if (!value || !std::isfinite(*value))
        return std::unexpected(refuse(fmt::format(
            "entry ({},{}) = `{}` is not a finite number; the branch selection is a comparison between entries "
            "and there is none to make on a symbol",
            i, j, ExprDisplay{pool, entry})));
      r[i][j] = *value;
    }
  }
  double worst = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    // RᵀR is symmetric, so starting at j = i covers it with six inner products of columns.
    for (std::size_t j = i; j < 3; ++j) {
      const double inner = r[0][i] * r[0][j] + r[1][i] * r[1][j] + r[2][i] * r[2][j];
      worst = larger(worst, std::abs(inner - (i == j ? 1.0 : 0.0)));
    }
  }
  if (worst > kTolerance)
    return std::unexpected(refuse(fmt::format("columns are not orthonormal: worst |RᵀR − I| entry is {} (tolerance {})",
                                              scientific(worst, 3), scientific(kTolerance, 0))));
  const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                     r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                     r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  // Orthonormal columns leave a determinant near +1 or −1, so this test separates rotations from
  // reflections. diag(1, 1, −1) passes the column test and is refused here.
  if (std::abs(det - 1) > kTolerance)
    return std::unexpected(refuse(fmt::format(
        "det R = {:.6f}, not +1; an orthogonal matrix with det = −1 is a reflection and is not in the image of "
        "the quaternion rotation map",
        det)));
  // For a unit quaternion the trace equals 4w² − 1, so its sign tells whether w² exceeds 1/4.
  const double t = r[0][0] + r[1][1] + r[2][2];
  double w, x, y, z;
  if (t > 0) {
    // s equals 4w here and is greater than 2, so the divisions stay well conditioned. A quarter
    // turn about z has t = 1 and s = 2√2, giving w = z ≈ 0.7071.
    const double s = 2 * std::sqrt(t + 1);
    w = s / 4, x = (r[2][1] - r[1][2]) / s, y = (r[0][2] - r[2][0]) / s, z = (r[1][0] - r[0][1]) / s;
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    // With t ≤ 0 some vector component has a square of at least 1/4, up to rounding, and the
    // largest diagonal entry marks it. Here s = 4x; diag(1, −1, −1) gives s = 4 and x = 1.
    const double s = 2 * std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]);
    w = (r[2][1] - r[1][2]) / s, x = s / 4, y = (r[0][1] + r[1][0]) / s, z = (r[0][2] + r[2][0]) / s;
  } else if (r[1][1] > r[2][2]) {
    const double s = 2 * std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]);
    w = (r[0][2] - r[2][0]) / s, x = (r[0][1] + r[1][0]) / s, y = s / 4, z = (r[1][2] + r[2][1]) / s;
  } else {
    // Ties fall through to this branch. A third of a turn about (1, 1, 1) has a zero diagonal, so
    // s = 2 and all four components come out as 1/2.
    const double s = 2 * std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]);
    w = (r[1][0] - r[0][1]) / s, x = (r[0][2] + r[2][0]) / s, y = (r[1][2] + r[2][1]) / s, z = s / 4;
  }
  const Mat3 back = matrix_of(w, x, y, z);
  double discrepancy = 0;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) discrepancy = larger(discrepancy, std::abs(back[i][j] - r[i][j]));
  if (!(discrepancy <= kTolerance))
    return std::unexpected(refuse(fmt::format("the recovered quaternion does not reproduce the matrix (worst entry "
                                              "discrepancy {} > {})",
                                              scientific(discrepancy, 3), scientific(kTolerance, 0))));
  // The root is taken as positive, so the component used as pivot is never negative; −q would
  // describe the same rotation.
  return Quaternion{pool.float_(w, 53), pool.float_(x, 53), pool.float_(y, 53), pool.float_(z, 53)};
}

}  // namespace vantorel
