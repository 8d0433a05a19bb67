// The sampling half of the linear-system gate: y_i'(t) against the
// right-hand sides along y(t), in complex double precision, at the fixed
// points, constant sets and parameter sets the scalar gate uses.
#include <algorithm>
#include <cmath>
#include <complex>

#include "core/budget/budget.hpp"
#include "core/dsolve/system.hpp"
#include "core/dsolve/verify.hpp"
#include "core/kernel/display.hpp"
#include "core/matrix/spectrum.hpp"

namespace vantorel::dsolve {

namespace {

using Complex = std::complex<double>;
using verify::ComplexAssignment;

bool finite(Complex v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); }

// The free symbols of the residuals other than t, the states and the
// constants (pi and the imaginary unit are not symbols), by their display.
IdList parameters(const ode::ODE& system, const IdList& constants, const IdList& residuals, const ExprPool& pool) {
  // The collected symbols are filtered here because t, the states and the constants get their
  // values elsewhere in sample_system; what remains must be assigned from a parameter set or
  // evaluation has a symbol without a value.
  IdList found;
  for (ExprId r : residuals) matrix::collect_free_symbols(pool, r, found);
  IdList out;
  for (ExprId s : found) {
    if (s == system.time_var) continue;
    if (std::find(system.state_vars.begin(), system.state_vars.end(), s) != system.state_vars.end()) continue;
    if (std::find(constants.begin(), constants.end(), s) != constants.end()) continue;
    out.push_back(s);
  }
  // verify::parameter_values hands out values by position, so this order decides which symbol gets
  // which number.
  std::stable_sort(out.begin(), out.end(), [&](ExprId a, ExprId b) { return display_order::is_less(pool, a, b); });
  return out;
}

enum class Count { Agreeing, Disagreeing, Unresolved };

// Whether the right-hand sides are all finite at this t for one of the
// probe levels of the state.
bool regular_at(const ode::ODE& system, ComplexAssignment at, const ExprPool& pool) {
  // Component k is shifted by 0.25·k, so three states are probed at 1, 1.25 and 1.5 for c = 1.
  // Unequal values keep a difference such as y_0 − y_1 in a denominator from vanishing at the
  // probe itself. `at` is a copy, so the caller's assignment keeps no probe values.
  for (double c : {1.0, 2.5, -1.5}) {
    for (std::size_t k = 0; k < system.state_vars.size(); ++k)
      at[system.state_vars[k]] = Complex(c + 0.25 * static_cast<double>(k));
    bool all = true;
    for (ExprId f : system.rhs) {
      auto v = verify::eval_c64(f, at, pool);
      if (!v || !finite(*v)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

}  // namespace

std::expected<SystemSampling, DsolveSystemError> sample_system(const ode::ODE& system, const IdList& ys,
                                                               const IdList& dys, const IdList& constants,
                                                               const IdList& residuals, ExprPool& pool) {
  const std::size_t n = ys.size();
  const IdList params = parameters(system, constants, residuals, pool);
  SystemSampling out;
  for (const auto& set : verify::kParameterSets) {
    const unsigned before = out.agreeing;
    ComplexAssignment at;
    // Parameters stay fixed for the whole set, while the loops below overwrite the constants and t
    // in the same map. The states are never put into `at`, only into the copies used for probing
    // and for the curve.
    for (const auto& [param, value] : verify::parameter_values(params, 0, set)) at[param] = Complex(value);
    for (const auto& constant_set : verify::kConstantSets) {
      for (std::size_t i = 0; i < constants.size(); ++i) at[constants[i]] = Complex(constant_set[i % 5]);
      for (double t : verify::kXPoints) {
        if (auto ok = budget::check(); !ok) {
          budget::store_trip(ok.error());
          return std::unexpected(DsolveSystemError(DsolveSystemError::Unsupported{ok.error().message()}));
        }
        at[system.time_var] = Complex(t);
        std::vector<Complex> y(n), dy(n);
        std::optional<Count> single;
        // The first component without a finite value and derivative ends the loop and settles the
        // whole point with a single count, whereas a regular point adds one count per equation. A
        // blow-up counts against the solution only if the right-hand sides are finite at that t;
        // otherwise the system itself may be singular there.
        for (std::size_t i = 0; i < n && !single; ++i) {
          auto v = verify::eval_c64(ys[i], at, pool), d = verify::eval_c64(dys[i], at, pool);
          if (!v || !d) single = Count::Unresolved;
          else if (!finite(*v) || !finite(*d))
            single = regular_at(system, at, pool) ? Count::Disagreeing : Count::Unresolved;
          else
            y[i] = *v, dy[i] = *d;
        }
        if (single) {
          if (*single == Count::Unresolved) ++out.unresolved;
          else ++out.disagreeing;
          continue;
        }
        double m = 1;
        // m starts at 1, so the tolerance is relative for large solutions and never tighter than
        // 1e-7: a largest magnitude of 250 allows 2.5e-5.
        for (std::size_t i = 0; i < n; ++i) m = std::max({m, std::abs(y[i]), std::abs(dy[i])});
        const double tol = std::max(1e-7 * m, 1e-9);
        ComplexAssignment on_curve = at;
        for (std::size_t i = 0; i < n; ++i) on_curve[system.state_vars[i]] = y[i];
        for (std::size_t i = 0; i < n; ++i) {
          auto f = verify::eval_c64(system.rhs[i], on_curve, pool);
          if (!f || !finite(*f)) ++out.unresolved;
          else if (std::abs(dy[i] - *f) <= tol) ++out.agreeing;
          else ++out.disagreeing;
        }
      }
    }
    // One agreeing component is enough to mark the set. Without parameters each set repeats the
    // same samples, so the counts grow by the same amounts each time.
    if (out.agreeing > before) ++out.sets_agreeing;
  }
  return out;
}

}  // namespace vantorel::dsolve
