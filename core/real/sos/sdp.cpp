/*
 * Searches in floating point for a positive semidefinite matrix in an affine family B + Σ xᵢ·Aᵢ.
 * The solvers alternate two projections: step finds the coefficients of the family member nearest
 * a given matrix, and clamp_spectrum moves a matrix to the nearest one whose eigenvalues are at
 * least mu. make_family must run first, because step reuses the Cholesky factor it stores. Budget
 * stops are parked where they occur, and the solvers then return early. The results are
 * approximate; turning them into exact data is up to the callers.
 */
#include "core/real/sos/sdp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "core/budget/budget.hpp"

namespace vantorel::sos::sdp {
namespace {

// A pivot at or below this floor is taken to mean that the directions are linearly dependent.
constexpr double kCholeskyFloor = 1e-12;
constexpr double kStill = 1e-13;
constexpr std::size_t kMaxSweeps = 60;
// Compared with the sum of squared off-diagonal entries, so it corresponds to an off-diagonal norm
// of about 1e-12.
constexpr double kOffDiagonalDone = 1e-24;
constexpr double kSkipRotation = 1e-18;
// Lower bounds on the eigenvalues, from well inside the cone down to its boundary; the closing 0
// asks for plain semidefiniteness. With kStageIterations rounds each, the 12 stages take at most
// 1800 rounds.
constexpr double kSchedule[] = {1.0, 0.3, 0.1, 0.03, 0.01, 0.003, 0.001, 0.0003, 0.0001, 0.00003, 0.00001, 0.0};
constexpr std::size_t kStageIterations = 150;

// Parks a budget stop; true when the caller must give up.
bool stopped() {
  if (auto ok = budget::check(); !ok) {
    budget::store_trip(ok.error());
    return true;
  }
  return false;
}

// The solvers leave NaN out of their movement measure, so an iterate full of NaN looks as if it
// had settled. This check on the final point is what turns such a run into a failure.
bool all_finite(const Vec& x) {
  return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

// The entrywise (Frobenius) inner product; both matrices must have the same size.
double inner(const Mat& x, const Mat& y) {
  double s = 0;
  for (std::size_t i = 0; i < x.a.size(); ++i) s += x.a[i] * y.a[i];
  return s;
}

namespace {

// ⟨X, Y − B⟩ for symmetric X, Y, B: the diagonal once and the upper
// triangle twice.
double inner_symmetric_minus(const Mat& x, const Mat& y, const Mat& b) {
  const std::size_t n = x.n;
  double diag = 0, upper = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t row = i * n;
    diag += x.a[row + i] * (y.a[row + i] - b.a[row + i]);
    for (std::size_t j = i + 1; j < n; ++j) upper += x.a[row + j] * (y.a[row + j] - b.a[row + j]);
  }
  // The off-diagonal sum counts twice because entry (i, j) equals (j, i). Working on the
  // difference directly avoids building Y − B for every direction.
  return diag + 2 * upper;
}

}  // namespace

// Stores the inner products Kᵢⱼ = ⟨Aᵢ, Aⱼ⟩ and their Cholesky factor. Dependent directions leave
// factor_ok false, and every later step then returns nothing. With no directions the factor is
// empty but valid, and step returns an empty vector.
AffineFamily make_family(Mat base, std::vector<Mat> directions) {
  AffineFamily f{std::move(base), std::move(directions), {}, {}, true};
  const std::size_t k = f.dirs.size();
  f.gram.assign(k * k, 0.0);
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = i; j < k; ++j) f.gram[i * k + j] = f.gram[j * k + i] = inner(f.dirs[i], f.dirs[j]);
  // K = L·Lᵀ row by row; K is fixed, so every projection reuses L.
  f.factor.assign(k * k, 0.0);
  for (std::size_t i = 0; i < k && f.factor_ok; ++i)
    for (std::size_t j = 0; j <= i; ++j) {
      double s = f.gram[i * k + j];
      for (std::size_t t = 0; t < j; ++t) s -= f.factor[i * k + t] * f.factor[j * k + t];
      if (i == j) {
        if (s <= kCholeskyFloor) {
          f.factor_ok = false;
          break;
        }
        f.factor[i * k + i] = std::sqrt(s);
      } else {
        f.factor[i * k + j] = s / f.factor[j * k + j];
      }
    }
  return f;
}

Mat affine_matrix(const AffineFamily& f, const Vec& x) {
  // Every matrix of the family is symmetric: build the upper triangle and
  // mirror it.
  Mat m = f.base;
  const std::size_t n = m.n;
  // Only the common length is used, so coefficients missing from x count as zero.
  const std::size_t k = std::min(f.dirs.size(), x.size());
  for (std::size_t i = 0; i < k; ++i) {
    if (x[i] == 0) continue;
    const double xi = x[i];
    const std::vector<double>& d = f.dirs[i].a;
    for (std::size_t r = 0; r < n; ++r)
      for (std::size_t c = r; c < n; ++c) m.a[r * n + c] += xi * d[r * n + c];
  }
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = r + 1; c < n; ++c) m.a[c * n + r] = m.a[r * n + c];
  return m;
}

// Least-squares projection onto the family: it minimises ‖B + Σ xᵢ·Aᵢ − P‖ by solving K·x = b with
// bᵢ = ⟨Aᵢ, P − B⟩. P must be symmetric, since only its upper triangle is read.
std::optional<Vec> step(const AffineFamily& f, const Mat& p) {
  if (!f.factor_ok) return std::nullopt;
  const std::size_t k = f.dirs.size();
  const std::vector<double>& l = f.factor;
  Vec b(k);
  for (std::size_t i = 0; i < k; ++i) b[i] = inner_symmetric_minus(f.dirs[i], p, f.base);
  Vec z(k), x(k);
  // Forward substitution solves L·z = b.
  for (std::size_t i = 0; i < k; ++i) {
    double s = b[i];
    for (std::size_t t = 0; t < i; ++t) s -= l[i * k + t] * z[t];
    z[i] = s / l[i * k + i];
  }
  // Back substitution solves Lᵀ·x = z; the transpose is read from L as l[t·k + i]. The loop
  // condition decrements i before use, so the unsigned index ends cleanly at 0.
  for (std::size_t i = k; i-- > 0;) {
    double s = z[i];
    for (std::size_t t = i + 1; t < k; ++t) s -= l[t * k + i] * x[t];
    x[i] = s / l[i * k + i];
  }
  return x;
}

namespace {

// Cyclic Jacobi with the rotations accumulated into vt = Vᵀ, so that
// eigenvector i is the contiguous row i.
void jacobi(const Mat& input, Vec& values, Mat& vt) {
  Mat a = input;
  const std::size_t n = a.n;
  vt = Mat(n);
  for (std::size_t i = 0; i < n; ++i) vt(i, i) = 1.0;
  double* const A = a.a.data();
  for (std::size_t sweep = 0; sweep < kMaxSweeps; ++sweep) {
    double off = 0;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) off += A[p * n + q] * A[p * n + q];
    if (off <= kOffDiagonalDone) break;
    // After a stop, the values and vectors reflect the rotations done so far.
    if (stopped()) break;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) {
        const double apq = A[p * n + q];
        if (std::fabs(apq) < kSkipRotation) continue;
        const double theta = (A[q * n + q] - A[p * n + p]) / (2 * apq);
        // This is the smaller root, with |t| ≤ 1, which keeps the rotation within 45°. copysign
        // gives ±1 even for theta = 0, where a sign of 0 would mean no rotation. For diagonals 2
        // and 2 with A_pq = 1, t = 1 and the diagonals become 1 and 3.
        const double t = std::copysign(1.0, theta) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        // A ← JᵀAJ with J the rotation in the (p, q) plane. A stays
        // symmetric, so rows and columns p, q change alike, and the rotation
        // is chosen to zero A_pq, which moves t·A_pq between the diagonals.
        double* const rowp = A + p * n;
        double* const rowq = A + q * n;
        for (std::size_t r = 0; r < n; ++r) {
          if (r == p || r == q) continue;
          const double rp = rowp[r], rq = rowq[r];
          const double np = c * rp - s * rq, nq = s * rp + c * rq;
          rowp[r] = A[r * n + p] = np;
          rowq[r] = A[r * n + q] = nq;
        }
        rowp[p] -= t * apq;
        rowq[q] += t * apq;
        // Set to zero outright, so rounding leaves no residue in the pair just eliminated.
        rowp[q] = rowq[p] = 0.0;
        // Applying the same rotation to rows p and q of vt keeps row i paired with diagonal entry
        // i.
        double* const vp = vt.a.data() + p * n;
        double* const vq = vt.a.data() + q * n;
        for (std::size_t r = 0; r < n; ++r) {
          const double rp = vp[r], rq = vq[r];
          vp[r] = c * rp - s * rq;
          vq[r] = s * rp + c * rq;
        }
      }
  }
  values.resize(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = A[i * n + i];
}

}  // namespace

// Transposes the accumulated rows, so that eigenvector i is column i of the result.
Eigen jacobi_eigen(const Mat& input) {
  Eigen e;
  Mat vt;
  jacobi(input, e.values, vt);
  e.vectors = Mat(input.n);
  for (std::size_t i = 0; i < input.n; ++i)
    for (std::size_t r = 0; r < input.n; ++r) e.vectors(r, i) = vt(i, r);
  return e;
}

// Rebuilds Σ max(λᵢ, mu)·vᵢvᵢᵀ, the nearest symmetric matrix with every eigenvalue at least mu.
// With mu = 0.1, eigenvalues −2 and 3 become 0.1 and 3. A NaN eigenvalue is replaced by mu.
Mat clamp_spectrum(double mu, const Mat& x) {
  Vec values;
  Mat vt;
  jacobi(x, values, vt);
  const std::size_t n = x.n;
  Mat p(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = std::isnan(values[i]) ? mu : std::max(values[i], mu);
    // With mu = 0, every clamped eigenvalue drops out here and costs no rank-one update.
    if (w == 0) continue;
    const double* v = vt.a.data() + i * n;
    for (std::size_t r = 0; r < n; ++r) {
      const double wr = w * v[r];
      if (wr == 0) continue;
      double* row = p.a.data() + r * n;
      for (std::size_t c = r; c < n; ++c) row[c] += wr * v[c];
    }
  }
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = r + 1; c < n; ++c) p(c, r) = p(r, c);
  return p;
}

// Alternating projections: clamp the current matrix, project it back onto the family, and stop
// once no coefficient moves by kStill. Using up the iterations is not a failure; the last finite
// point is returned, so callers must test it themselves.
std::optional<Vec> solve(double mu, const AffineFamily& f, const Vec& x0, std::size_t iterations) {
  Vec x = x0;
  Mat m = affine_matrix(f, x);
  for (std::size_t it = 0; it < iterations; ++it) {
    if (stopped()) return std::nullopt;
    auto next = step(f, clamp_spectrum(mu, m));
    if (!next) return std::nullopt;
    double delta = 0;
    for (std::size_t i = 0; i < x.size() && i < next->size(); ++i) {
      const double d = std::fabs((*next)[i] - x[i]);
      if (!std::isnan(d)) delta = std::max(delta, d);
    }
    x = std::move(*next);
    m = affine_matrix(f, x);
    if (delta < kStill) break;
  }
  if (!all_finite(x)) return std::nullopt;
  return x;
}

// Douglas–Rachford iteration. z is an auxiliary matrix that need not lie in the family: each round
// projects it to y, reflects to 2y − z, clamps that to p, and moves z by gamma·(p − y).
std::optional<Vec> solve_family(double mu, double gamma, const AffineFamily& f, const Vec& x0,
                                std::size_t iterations) {
  Mat z = affine_matrix(f, x0);
  for (std::size_t it = 0; it < iterations; ++it) {
    if (stopped()) return std::nullopt;
    auto y = step(f, z);
    if (!y) return std::nullopt;
    const Mat ym = affine_matrix(f, *y);
    Mat r = ym;
    for (std::size_t e = 0; e < r.a.size(); ++e) r.a[e] = 2 * ym.a[e] - z.a[e];
    const Mat p = clamp_spectrum(mu, r);
    double delta = 0;
    for (std::size_t e = 0; e < z.a.size(); ++e) {
      const double next = z.a[e] + gamma * (p.a[e] - ym.a[e]);
      const double d = std::fabs(next - z.a[e]);
      if (!std::isnan(d)) delta = std::max(delta, d);
      z.a[e] = next;
    }
    if (delta < kStill) break;
  }
  // The answer is the projection of z onto the family, not z itself.
  auto x = step(f, z);
  if (!x || !all_finite(*x)) return std::nullopt;
  return x;
}

// Runs the iteration of solve_family with mu = 0 and gamma = 1, and looks for a step p − y that
// settles at a nonzero matrix, the sign that the family and the cone stay apart. Returns the
// largest absolute entry of that step and, if asked, the step itself in gap. An empty result is no
// verdict: the step shrank, the run stopped or failed, or the rounds ran out.
std::optional<double> separation(const AffineFamily& f, const Vec& x0, std::size_t iterations, Mat* gap) {
  // The step is sampled every kWindow rounds and compared with its value at
  // half the rounds: a gap holds it to 2 %, while a step that decays to zero
  // like any power k^(-a), a ≥ 0.03, moves by more. It must also stand well
  // above rounding for the scale of B.
  constexpr std::size_t kWindow = 250, kFirst = 2000;
  double scale = 1;
  for (double v : f.base.a) scale = std::max(scale, std::fabs(v));
  Mat z = affine_matrix(f, x0);
  std::vector<Vec> samples;  // samples[i]: the step after (i + 1)·kWindow rounds
  Vec step_now(z.a.size());
  for (std::size_t it = 1; it <= iterations; ++it) {
    if (stopped()) return std::nullopt;
    auto y = sdp::step(f, z);
    if (!y) return std::nullopt;
    const Mat ym = affine_matrix(f, *y);
    Mat r = ym;
    for (std::size_t e = 0; e < r.a.size(); ++e) r.a[e] = 2 * ym.a[e] - z.a[e];
    const Mat p = clamp_spectrum(0, r);
    for (std::size_t e = 0; e < z.a.size(); ++e) {
      step_now[e] = p.a[e] - ym.a[e];
      z.a[e] += step_now[e];
    }
    if (it % kWindow != 0) continue;
    samples.push_back(step_now);
    double size = 0;
    for (double v : step_now) {
      if (!std::isfinite(v)) return std::nullopt;
      size = std::max(size, std::fabs(v));
    }
    if (size < 1e-7 * scale) return std::nullopt;  // converging: the sets may meet
    // Only an even number of samples has one at exactly half the rounds. The first test is at
    // round 2000, where samples[8 / 2 − 1] holds round 1000; the next compares 2500 with 1250.
    if (it < kFirst || samples.size() % 2 != 0) continue;
    const Vec& half = samples[samples.size() / 2 - 1];
    double drift = 0;
    for (std::size_t e = 0; e < step_now.size(); ++e) drift = std::max(drift, std::fabs(step_now[e] - half[e]));
    if (drift <= 0.02 * size) {
      if (gap) {
        *gap = Mat(z.n);
        gap->a = step_now;
      }
      return size;
    }
  }
  return std::nullopt;
}

// Each stage starts from the last successful point, and a failed stage leaves x as it was. The
// result is therefore always usable as a start, but is not guaranteed to be semidefinite.
Vec solve_with_schedule(const AffineFamily& f, const Vec& x0) {
  Vec x = x0;
  for (double mu : kSchedule) {
    if (stopped()) return x;
    if (auto next = solve(mu, f, x, kStageIterations)) x = std::move(*next);
  }
  return x;
}

double min_eigenvalue(const Mat& a) {
  // The infinite start is what an empty matrix returns, as does one whose eigenvalues are all NaN.
  double best = std::numeric_limits<double>::infinity();
  for (double v : jacobi_eigen(a).values)
    if (!std::isnan(v)) best = std::min(best, v);
  return best;
}

std::vector<Vec> near_kernel_vectors(const Mat& a, std::size_t r) {
  const Eigen e = jacobi_eigen(a);
  std::vector<std::size_t> order(a.n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t i, std::size_t j) { return std::fabs(e.values[i]) < std::fabs(e.values[j]); });
  std::vector<Vec> out;
  for (std::size_t t = 0; t < std::min(r, a.n); ++t) {
    Vec col(a.n);
    for (std::size_t row = 0; row < a.n; ++row) col[row] = e.vectors(row, order[t]);
    out.push_back(std::move(col));
  }
  return out;
}

}  // namespace vantorel::sos::sdp
