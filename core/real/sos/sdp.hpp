#pragma once
// The floating-point engine of the PSD Gram search: find a parameter x at
// which B + Σ xᵢ·Aᵢ is positive semidefinite, preferably with a margin, by
// projecting back and forth between the affine family and the cone of
// matrices whose eigenvalues are at least μ (alternating projections over a
// fixed schedule of levels μ, or Douglas–Rachford splitting). No barrier or
// interior-point method: the projections need only a symmetric eigensolver
// (cyclic Jacobi, whose eigenpair order and signs are fixed by the sweep
// order) and a small Cholesky solve. Nothing here proves anything; every
// point found is re-derived exactly by the caller.
//
// Budget: the schedule checks before every stage, and the projection loops
// and Jacobi sweeps charge a check each; a stop is parked in
// budget::trip_slot() and the routine answers what it has.
#include <cstddef>
#include <optional>
#include <vector>

namespace vantorel::sos::sdp {

// A dense square matrix of doubles, row-major.
struct Mat {
  std::size_t n = 0;
  std::vector<double> a;

  Mat() = default;
  explicit Mat(std::size_t size) : n(size), a(size * size, 0.0) {}
  double& operator()(std::size_t i, std::size_t j) { return a[i * n + j]; }
  double operator()(std::size_t i, std::size_t j) const { return a[i * n + j]; }
};

using Vec = std::vector<double>;

// ⟨X, Y⟩ = Σ Xᵢⱼ·Yᵢⱼ.
double inner(const Mat& x, const Mat& y);

// B, the directions A₁…A_k and their Gram matrix K (Kᵢⱼ = ⟨Aᵢ, Aⱼ⟩).
struct AffineFamily {
  Mat base;
  std::vector<Mat> dirs;
  std::vector<double> gram;  // k×k, row-major
  // The Cholesky factor L of K (K = L·Lᵀ, k×k row-major), and whether every
  // pivot exceeded 1e-12; a family without it has no projection.
  std::vector<double> factor;
  bool factor_ok = true;
};

AffineFamily make_family(Mat base, std::vector<Mat> directions);
// B + Σ xᵢ·Aᵢ over i < min(k, |x|); exact zeros of x are skipped.
Mat affine_matrix(const AffineFamily& f, const Vec& x);
// The x minimising ‖B + Σ xᵢAᵢ − P‖, or none when K is numerically singular
// (a Cholesky pivot ≤ 1e-12).
std::optional<Vec> step(const AffineFamily& f, const Mat& p);
// The nearest matrix whose eigenvalues are all ≥ μ (NaN eigenvalues count as μ).
Mat clamp_spectrum(double mu, const Mat& x);
// Alternating projections from x₀, at most `iterations` rounds, stopping once
// the parameters move by less than 1e-13; none on a failed step or a
// non-finite answer.
std::optional<Vec> solve(double mu, const AffineFamily& f, const Vec& x0, std::size_t iterations);
// Douglas–Rachford splitting between the family and the clamped cone; the
// answer is the parameter of the final iterate's projection onto the family.
std::optional<Vec> solve_family(double mu, double gamma, const AffineFamily& f, const Vec& x0,
                                std::size_t iterations);
// Douglas–Rachford from x₀ run to detect an empty intersection: for two
// closed convex sets that do not meet, the step z_{k+1} − z_k tends to the
// gap vector between them, so a step that settles on one non-zero value
// means the family keeps that distance from the PSD cone. The answer is the
// settled gap's size (largest entry), or none when the iteration found no
// such gap within `iterations` (a feasible or a borderline family). The
// test is numeric and can fire on a family that touches the cone; *gap
// (when given) receives the settled step, from which a caller can build an
// exact proof that the family misses the cone.
std::optional<double> separation(const AffineFamily& f, const Vec& x0, std::size_t iterations, Mat* gap = nullptr);
// `solve` over the levels 1, 0.3, 0.1, …, 1e-5, 0 (150 rounds each); a failed
// stage keeps the point; a budget stop answers the current point at once.
Vec solve_with_schedule(const AffineFamily& f, const Vec& x0);

// Eigenvalue i is the diagonal entry i after the sweeps (index order, not
// sorted); eigenvector i is column i of the accumulated rotations.
struct Eigen {
  Vec values;
  Mat vectors;  // column i belongs to values[i]
};
Eigen jacobi_eigen(const Mat& a);
// The smallest eigenvalue, NaNs ignored; +∞ for an empty matrix.
double min_eigenvalue(const Mat& a);
// Up to r eigenvectors, smallest |eigenvalue| first (stable in index order).
std::vector<Vec> near_kernel_vectors(const Mat& a, std::size_t r);

}  // namespace vantorel::sos::sdp
