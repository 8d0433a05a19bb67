#pragma once
// Real solutions of a square polynomial system by homotopy continuation:
// the total-degree start system is deformed into the target by the gamma
// trick, every start root is tracked from t = 0 to t = 1, real endpoints
// are polished by real Newton, repeats removed, and every survivor gets a
// residual, a Smale alpha estimate and a ball per coordinate.
//
// Tracking runs in doubles; every record that says certified carries balls
// proved (Krawczyk test with the exact coefficients, in ball arithmetic) to
// hold a unique root. Paths that fail or jump are tracked again (another γ,
// shorter steps, a balanced rescaling of the system), and the call's
// statistics say whether the list is complete.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/ball/arb_ball.hpp"
#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/gbpoly.hpp"
#include "core/solver/errors.hpp"

namespace vantorel::solver::homotopy {

// The options of one call; every caller starts from these values.
struct HomotopyOpts {
  std::optional<std::uint64_t> gamma_angle_seed = 31415926535897ULL;  // absent: the same as this value
  std::size_t max_tracker_steps = 50000;  // counted steps of one path
  double dt_initial = 0.02;               // first and largest step in t
  double dt_min = 1e-8;                   // a halving below it ends the path
  double corrector_tol = 1e-10;           // converged below it; 8x after the cap
  double newton_tol = 1e-12;              // real polishing target (max |f_i|)
  std::size_t max_newton_iters = 48;      // corrector and polishing cap
  double dedup_tol = 1e-5;                // Euclidean distance of repeats
  std::uint64_t max_bezout_paths = 20000; // path budget
  std::uint32_t certify_prec_bits = 128;  // enclosure precision, 1 … ArbBall's maximum
};

// One real solution.
struct CertifiedSolution {
  std::vector<double> coordinates;  // one per variable, in order
  double max_residual = 0;          // max |f_i| at the coordinates
  std::optional<double> smale_alpha;  // absent when the Jacobian is singular there
  bool smale_certified = false;       // alpha present and below 0.125
  std::vector<ArbBall> enclosures;    // one ball per coordinate
};

namespace homotopy_error {
// A not-square system or an equation that is not a polynomial in the
// variables: the solver's own error.
struct Solver { SolverError inner; };
struct BezoutBudget { std::uint64_t count; bool operator==(const BezoutBudget&) const = default; };
struct SingularJacobian { bool operator==(const SingularJacobian&) const = default; };
struct TrackerFailed { std::string reason; bool operator==(const TrackerFailed&) const = default; };
}  // namespace homotopy_error

inline constexpr const char* kNoPathReached = "no continuation path reached t = 1";
inline constexpr const char* kReasonCorrector = "corrector";
inline constexpr const char* kReasonStepCap = "max_tracker_steps";

// Variant positions follow the catalogue rows of the Homotopy family.
class HomotopyError {
 public:
  using Variant = std::variant<homotopy_error::Solver, homotopy_error::BezoutBudget,
                               homotopy_error::SingularJacobian, homotopy_error::TrackerFailed>;
  HomotopyError(Variant v) : v_(std::move(v)) {}  // NOLINT(implicit)
  const Variant& variant() const { return v_; }
  std::string message() const;

 private:
  Variant v_;
};

using HomotopyFailure = std::variant<HomotopyError, BudgetExceeded>;
using HomotopyResult = std::expected<std::vector<CertifiedSolution>, HomotopyFailure>;

// The real solutions of `equations` (each e = 0) in `vars`, sorted
// lexicographically by coordinates; possibly empty. The pool is only read.
// Charges one budget step per tracker step and a full check per path and
// per certified point. `opts.certify_prec_bits` must lie in ArbBall's range.
// Path counts of one call, for measurements.
struct HomotopyStats {
  std::size_t started = 0, reached = 0;
  std::size_t retracked = 0;  // paths tracked again after a jump
  // Every start path once all retries are done: it ended at a distinct
  // proved root (real or not), at a singular or unproved point, diverges
  // (known only when the solutions were counted exactly), or failed. The
  // four add up to `started`.
  std::size_t certified = 0, singular = 0, at_infinity = 0, failed = 0;
  std::optional<std::size_t> solution_count;  // with multiplicity, when known
  // Every solution is among the proved roots: they number the Bézout bound
  // or the exact solution count.
  bool complete = false;
};
HomotopyResult solve_homotopy(const IdList& equations, const IdList& vars, const ExprPool& pool,
                              const HomotopyOpts& opts = {}, HomotopyStats* stats = nullptr);

// ---- the pieces, for tests ---------------------------------------------------------

struct Complex {
  double re = 0, im = 0;
  friend bool operator==(Complex, Complex) = default;
};

// The unit γ of the gamma trick for a seed (absent: the default seed), and
// its angle θ in [0, 2π).
double gamma_angle(std::optional<std::uint64_t> seed);
Complex gamma_constant(std::optional<std::uint64_t> seed);

// Largest exponent sum of p's terms (0 for the zero polynomial).
std::uint32_t total_degree(const GbPoly& p);
// The exact partial derivative of p in slot j.
GbPoly partial_derivative(const GbPoly& p, std::size_t j);
// The total-degree start points for these degrees (no zero entries):
// products of roots of unity, equation 1's index varying slowest.
std::vector<std::vector<Complex>> start_points(const std::vector<std::uint32_t>& degrees);

// Solves A·x = b by Gauss–Jordan with partial pivoting; nothing when A is
// judged singular. Row-major n × n.
std::optional<std::vector<Complex>> solve_complex_linear(std::vector<Complex> a, std::vector<Complex> b);
std::optional<std::vector<double>> solve_real_linear(std::vector<double> a, std::vector<double> b);

}  // namespace vantorel::solver::homotopy

namespace vantorel::solver::polyhedral {

using Point = std::pair<std::int32_t, std::int32_t>;

// Counter-clockwise hull from the smallest point, each vertex once;
// collinear points dropped; two or fewer distinct points returned as they are.
std::vector<Point> convex_hull(std::vector<Point> points);
// The mixed area MV(P, Q) of two plane point sets.
std::uint64_t mixed_area(const std::vector<Point>& p, const std::vector<Point>& q);
// MV of the supports of two polynomials in two variables; absent otherwise.
std::optional<std::uint64_t> mixed_volume_2d(const std::vector<GbPoly>& system);
// Two equations whose mixed volume is non-zero and below the product of
// their raw total degrees.
bool prefers_mixed_volume(const std::vector<GbPoly>& system);

}  // namespace vantorel::solver::polyhedral
