// The Runge–Kutta integrators and the evaluation of the vector field.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/budget/memory.hpp"
#include "core/kernel/display.hpp"
#include "core/ode/numeric/numeric.hpp"
#include "core/ode/numeric/program.hpp"

namespace vantorel::numeric {
namespace {

using Error = OdeIntegrationError;
namespace ie = integration_error;

// The vector field of an ODE as a program over the inputs (t, y_0, …,
// y_(n−1)). A right-hand side without a value is only reported when the
// integrator first evaluates it, after the checks that come before.
class Field {
 public:
  Field(const ode::ODE& ode, const ExprPool& pool) : ode_(ode), pool_(pool), program_(ode.rhs, slots(ode), pool) {
    regs_.resize(program_.registers());
    inputs_.resize(ode.state_vars.size() + 1);
    while (first_without_value_ < ode.rhs.size() && program_.has_value(first_without_value_)) ++first_without_value_;
  }

  // out[i] = f_i(t, y); the first failing right-hand side in order decides.
  std::expected<void, Error> operator()(double t, const double* y, double* out) {
    inputs_[0] = t;
    std::copy(y, y + ode_.state_vars.size(), inputs_.begin() + 1);
    program_.run(inputs_.data(), regs_.data());
    for (std::size_t i = 0; i < first_without_value_; ++i) {
      const double v = program_.root(i, regs_.data());
      if (!std::isfinite(v))
        return std::unexpected(Error(ie::NonFinite{fmt::format("f({}) = {}", positional(t), positional(v))}));
      out[i] = v;
    }
    if (first_without_value_ < ode_.rhs.size())
      return std::unexpected(Error(ie::UnknownSymbol{to_text(pool_, ode_.rhs[first_without_value_])}));
    return {};
  }

 private:
  // The time variable first, then the states: a state that is also the time
  // variable reads the state's value.
  static std::unordered_map<ExprId, std::uint32_t> slots(const ode::ODE& ode) {
    std::unordered_map<ExprId, std::uint32_t> s;
    s[ode.time_var] = 0;
    for (std::size_t i = 0; i < ode.state_vars.size(); ++i) s[ode.state_vars[i]] = static_cast<std::uint32_t>(i + 1);
    return s;
  }

  const ode::ODE& ode_;
  const ExprPool& pool_;
  Program program_;
  std::size_t first_without_value_ = 0;
  std::vector<double> regs_, inputs_;
};

std::optional<IntegrationFailure> check_problem(const ode::ODE& ode, std::span<const double> y0, double t_start,
                                                double t_end, const ExprPool& pool) {
  if (ode.state_vars.empty()) return Error(ie::NoStateVariables{});
  if (y0.size() != ode.state_vars.size()) return Error(ie::IcLengthMismatch{y0.size(), ode.state_vars.size()});
  if (!(t_start < t_end)) return Error(ie::InvalidInterval{});
  // One symbol with two right-hand sides and two initial values is no system:
  // every right-hand side would read the last copy's value, and the other
  // copy would follow a field it is not the argument of.
  std::unordered_set<ExprId> seen;
  for (ExprId s : ode.state_vars)
    if (!seen.insert(s).second) return Error(ie::RepeatedState{to_text(pool, s)});
  // A NaN or infinite start is no initial value: rk4 carried it through every
  // step, and rk45's error estimate, never a number, ended in a "collapsed" step.
  for (std::size_t i = 0; i < y0.size(); ++i)
    if (!std::isfinite(y0[i]))
      return InvalidOption{fmt::format("y0[{}] must be a finite number (got {})", i, positional(y0[i]))};
  return std::nullopt;
}

// The trajectory outlives the call (it is the result) and grows with the
// interval over the step: its buffers count in the memory budget as they
// grow, so the check of the next step stops a run that would fill memory.
std::uint64_t capacity_bytes(const OdeTrajectory& tr) {
  return (tr.t.capacity() + tr.y.capacity()) * sizeof(double);
}

OdeTrajectory start(std::span<const double> y0, double t_start) {
  OdeTrajectory tr;
  tr.dim = y0.size();
  tr.t.push_back(t_start);
  tr.y.assign(y0.begin(), y0.end());
  memory::charge(capacity_bytes(tr));
  return tr;
}

void append(OdeTrajectory& tr, double t, const std::vector<double>& y) {
  const std::uint64_t before = capacity_bytes(tr);
  tr.t.push_back(t);
  tr.y.insert(tr.y.end(), y.begin(), y.end());
  if (const std::uint64_t after = capacity_bytes(tr); after > before) memory::charge(after - before);
}

std::optional<InvalidOption> not_number(const char* name, double v) {
  if (std::isnan(v)) return InvalidOption{fmt::format("{} must be a number (got NaN)", name)};
  return std::nullopt;
}

}  // namespace

std::optional<InvalidOption> check_options(const Rk4Options& o) {
  if (!(o.h > 0)) return InvalidOption{fmt::format("h must be positive (got {})", positional(o.h))};
  return std::nullopt;
}

std::optional<InvalidOption> check_options(const Rk45Options& o) {
  if (auto bad = not_number("h_init", o.h_init)) return bad;
  for (auto [name, v] : {std::pair{"h_min", o.h_min}, std::pair{"h_max", o.h_max}})
    if (!std::isfinite(v)) return InvalidOption{fmt::format("{} must be a finite number (got {})", name, positional(v))};
  if (o.h_min > o.h_max)
    return InvalidOption{fmt::format("h_min must not exceed h_max (got h_min = {}, h_max = {})", positional(o.h_min),
                                     positional(o.h_max))};
  for (auto [name, v] : {std::pair{"rtol", o.rtol}, std::pair{"atol", o.atol}})
    if (!(v >= 0)) return InvalidOption{fmt::format("{} must be a non-negative number (got {})", name, positional(v))};
  return std::nullopt;
}

std::expected<std::vector<double>, OdeIntegrationError> eval_rhs(const ode::ODE& ode, std::span<const double> y,
                                                                  const ExprPool& pool, double t) {
  if (y.size() != ode.state_vars.size())
    return std::unexpected(Error(ie::IcLengthMismatch{y.size(), ode.state_vars.size()}));
  std::vector<double> out(ode.rhs.size());
  Field f(ode, pool);
  if (auto ok = f(t, y.data(), out.data()); !ok) return std::unexpected(ok.error());
  return out;
}

IntegrationResult rk4(const ode::ODE& ode, std::span<const double> y0, const Rk4Options& options,
                      const ExprPool& pool, double t_start, double t_end) {
  if (auto bad = check_options(options)) return std::unexpected(*bad);
  if (auto bad = check_problem(ode, y0, t_start, t_end, pool)) return std::unexpected(*bad);
  const std::size_t n = y0.size();
  OdeTrajectory tr = start(y0, t_start);
  Field f(ode, pool);
  std::vector<double> y(y0.begin(), y0.end()), k1(n), k2(n), k3(n), k4(n), tmp(n);
  double t = t_start;
  std::uint64_t taken = 0;
  while (t < t_end) {
    if (taken == options.max_steps) return std::unexpected(Error(ie::MaxStepsExceeded{}));
    if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
    auto stage = [&](double at, const std::vector<double>& from, double w, std::vector<double>& k) {
      for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + w * from[i];
      return f(at, tmp.data(), k.data());
    };
    if (auto ok = f(t, y.data(), k1.data()); !ok) return std::unexpected(ok.error());
    const double s = std::fmin(options.h, t_end - t), half = s * 0.5;
    if (auto ok = stage(t + half, k1, half, k2); !ok) return std::unexpected(ok.error());
    if (auto ok = stage(t + half, k2, half, k3); !ok) return std::unexpected(ok.error());
    if (auto ok = stage(t + s, k3, s, k4); !ok) return std::unexpected(ok.error());
    tr.evaluations += 4;
    for (std::size_t i = 0; i < n; ++i) y[i] = y[i] + (s / 6) * (((k1[i] + 2 * k2[i]) + 2 * k3[i]) + k4[i]);
    t = t + s;
    append(tr, t, y);
    ++taken;
  }
  return tr;
}

namespace {
// The Dormand–Prince 5(4) tableau.
constexpr double a21 = 0.2;
constexpr double a31 = 3.0 / 40, a32 = 9.0 / 40;
constexpr double a41 = 44.0 / 45, a42 = -56.0 / 15, a43 = 32.0 / 9;
constexpr double a51 = 19372.0 / 6561, a52 = -25360.0 / 2187, a53 = 64448.0 / 6561, a54 = -212.0 / 729;
constexpr double a61 = 9017.0 / 3168, a62 = -355.0 / 33, a63 = 46732.0 / 5247, a64 = 49.0 / 176,
                 a65 = -5103.0 / 18656;
constexpr double b1 = 35.0 / 384, b3 = 500.0 / 1113, b4 = 125.0 / 192, b5 = -2187.0 / 6784, b6 = 11.0 / 84;
// The fifth-order weights minus the embedded fourth-order ones.
constexpr double e1 = 71.0 / 57600, e3 = -71.0 / 16695, e4 = 71.0 / 1920, e5 = -17253.0 / 339200, e6 = 22.0 / 525,
                 e7 = -1.0 / 40;
}  // namespace

IntegrationResult rk45(const ode::ODE& ode, std::span<const double> y0, const Rk45Options& o, const ExprPool& pool,
                       double t_start, double t_end) {
  if (auto bad = check_options(o)) return std::unexpected(*bad);
  if (auto bad = check_problem(ode, y0, t_start, t_end, pool)) return std::unexpected(*bad);
  const std::size_t n = y0.size();
  OdeTrajectory tr = start(y0, t_start);
  Field f(ode, pool);
  std::vector<double> y(y0.begin(), y0.end()), y5(n), tmp(n);
  std::vector<double> k1(n), k2(n), k3(n), k4(n), k5(n), k6(n), k7(n);
  double t = t_start;
  double h = std::fmin(o.h_init, t_end - t_start);
  // Accepted steps, plus attempts whose error estimate was not a number.
  std::uint64_t charged = 0;
  do {
    if (charged >= o.max_steps) return std::unexpected(Error(ie::MaxStepsExceeded{}));
    if (h < o.h_min) return std::unexpected(Error(ie::StepSizeCollapsed{}));
    if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
    const double s = std::fmin(h, t_end - t);
    if (auto ok = f(t, y.data(), k1.data()); !ok) return std::unexpected(ok.error());
    for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + (s * a21) * k1[i];
    if (auto ok = f(t + s / 5, tmp.data(), k2.data()); !ok) return std::unexpected(ok.error());
    for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + s * (a31 * k1[i] + a32 * k2[i]);
    if (auto ok = f(t + s * 3 / 10, tmp.data(), k3.data()); !ok) return std::unexpected(ok.error());
    for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + s * (a41 * k1[i] + a42 * k2[i] + a43 * k3[i]);
    if (auto ok = f(t + s * 4 / 5, tmp.data(), k4.data()); !ok) return std::unexpected(ok.error());
    for (std::size_t i = 0; i < n; ++i) tmp[i] = y[i] + s * (a51 * k1[i] + a52 * k2[i] + a53 * k3[i] + a54 * k4[i]);
    if (auto ok = f(t + s * 8 / 9, tmp.data(), k5.data()); !ok) return std::unexpected(ok.error());
    for (std::size_t i = 0; i < n; ++i)
      tmp[i] = y[i] + s * (a61 * k1[i] + a62 * k2[i] + a63 * k3[i] + a64 * k4[i] + a65 * k5[i]);
    if (auto ok = f(t + s, tmp.data(), k6.data()); !ok) return std::unexpected(ok.error());
    for (std::size_t i = 0; i < n; ++i)
      y5[i] = y[i] + s * (b1 * k1[i] + b3 * k3[i] + b4 * k4[i] + b5 * k5[i] + b6 * k6[i]);
    if (auto ok = f(t + s, y5.data(), k7.data()); !ok) return std::unexpected(ok.error());
    tr.evaluations += 7;

    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double e = s * (e1 * k1[i] + e3 * k3[i] + e4 * k4[i] + e5 * k5[i] + e6 * k6[i] + e7 * k7[i]);
      const double scale = o.atol + o.rtol * std::fmax(std::fabs(y[i]), std::fabs(y5[i]));
      sum += (e / scale) * (e / scale);
    }
    const double err = std::sqrt(sum / static_cast<double>(n));
    if (!std::isfinite(err)) {
      // A zero scale met a zero error (or the quotient overflowed): the
      // estimate says nothing, so the step is retried at half the size and
      // charged, which ends the call even if it never becomes a number.
      h = s * 0.5;
      ++charged;
      continue;
    }
    if (err <= 1 || s <= 2 * o.h_min) {
      if (err > 1) {
        if (!tr.tolerance_missed) tr.tolerance_missed = OdeTrajectory::ToleranceMiss{t, s, err, 0, err, t};
        auto& miss = *tr.tolerance_missed;
        ++miss.count;
        if (err > miss.worst_error) miss.worst_error = err, miss.worst_at = t;
      }
      y.swap(y5);
      t = t + s;
      append(tr, t, y);
      ++charged;
    }
    const double factor = sum == 0 ? 10.0 : std::fmin(10.0, std::fmax(0.1, 0.9 * std::pow(err, -0.2)));
    h = std::clamp(factor * s, o.h_min, o.h_max);
  } while (t < t_end);
  return tr;
}

}  // namespace vantorel::numeric
