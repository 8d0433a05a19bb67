// The enclosure hooks, their honest defaults, and the sampled providers of
// the tests.
#include "core/integrate/driver/bounds.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "core/jit/interp.hpp"

namespace vantorel::bounds {
namespace {

// Routes requests for an enclosure of an integral or a range through two replaceable hooks, which
// start with providers that only answer kNotAvailable. The sampled providers for tests work from
// point values, so their balls are estimates and no proof. Installing them saves the functions
// they displace, and uninstalling puts those back, both under one mutex.
std::expected<ArbBall, std::string> no_integral(ExprId, double, double, ExprId, ExprPool&, const Options&) {
  return std::unexpected(kNotAvailable);
}
std::expected<BoxEnclosure, std::string> no_box(ExprId, ExprPool&, const Box&, const Options&) {
  return std::unexpected(kNotAvailable);
}

// Composite 8-point Gauss–Legendre rule on `panels` equal panels; none when
// a node cannot be evaluated to a finite double.
std::optional<double> gauss_legendre(ExprId f, ExprId x, double lo, double hi, int panels, const ExprPool& pool) {
  // Only the positive nodes are listed, since the rule is symmetric; the sign loop supplies the
  // mirrored ones with the same weight.
  static constexpr double kNodes[] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                      0.9602898564975363};
  static constexpr double kWeights[] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                        0.1012285362903763};
  // If hi lies below lo, h is negative and the sum is the integral with its sign reversed, as
  // usual.
  const double h = (hi - lo) / panels;
  double sum = 0.0;
  for (int p = 0; p < panels; ++p) {
    const double mid = lo + h * (p + 0.5);
    for (int i = 0; i < 4; ++i)
      for (double sign : {-1.0, 1.0}) {
        auto v = jit::eval_f64(f, {{x, mid + sign * kNodes[i] * h / 2}}, pool);
        if (!v || !std::isfinite(*v)) return std::nullopt;
        sum += kWeights[i] * *v * h / 2;
      }
  }
  return sum;
}

// The radius is ten times the change from 64 to 128 panels plus a small floor. Values of 2 and
// 2.000001 give about 1e-5, and the floor keeps the radius positive when both agree exactly.
std::expected<ArbBall, std::string> sampled_integral(ExprId f, double lo, double hi, ExprId x, ExprPool& pool,
                                                     const Options& options) {
  auto coarse = gauss_legendre(f, x, lo, hi, 64, pool);
  auto fine = gauss_legendre(f, x, lo, hi, 128, pool);
  if (!coarse || !fine) return std::unexpected("the integrand is not finite on the interval");
  const double err = 10 * std::fabs(*fine - *coarse) + 1e-13 * (1 + std::fabs(*fine));
  return ArbBall::new_(*fine, err, options.precision_bits);
}

// Evaluates f at 2001 evenly spaced points, both ends included. One value that is missing or not
// finite fails the whole box, and an extremum between two points can be missed.
std::expected<BoxEnclosure, std::string> sampled_box(ExprId f, ExprPool& pool, const Box& box, const Options& options) {
  if (box.size() != 1) return std::unexpected("the sampled test provider takes boxes of one variable");
  const auto [x, range] = box[0];
  double lo = INFINITY, hi = -INFINITY;
  constexpr int kSamples = 2000;
  for (int k = 0; k <= kSamples; ++k) {
    const double t = range.first + (range.second - range.first) * k / kSamples;
    auto v = jit::eval_f64(f, {{x, t}}, pool);
    if (!v || !std::isfinite(*v)) return std::unexpected(fmt::format("domain violation at {}", t));
    lo = std::min(lo, *v);
    hi = std::max(hi, *v);
  }
  const double slack = 1e-12 * (1 + std::max(std::fabs(lo), std::fabs(hi)));
  // The ball is centred between the extremes: lo = −1 and hi = 3 give centre 1 and radius 2 +
  // 4e-12.
  return BoxEnclosure{ArbBall::new_((lo + hi) / 2, (hi - lo) / 2 + slack, options.precision_bits), false};
}

}  // namespace

Hook<IntegralFn> verified_integral_hook{&no_integral};
Hook<BoxFn> bound_on_box_hook{&no_box};

// The hook is read on every call, so a newly installed provider serves all later calls.
std::expected<ArbBall, std::string> verified_integral(ExprId f, double lo, double hi, ExprId x, ExprPool& pool,
                                                      const Options& options) {
  return verified_integral_hook.get()(f, lo, hi, x, pool, options);
}
std::expected<BoxEnclosure, std::string> bound_on_box(ExprId f, ExprPool& pool, const Box& box,
                                                      const Options& options) {
  return bound_on_box_hook.get()(f, pool, box, options);
}

namespace {
// What the sampled providers replaced (the production providers installed
// at start-up, or none), restored by uninstall_providers.
std::mutex g_sampled_mutex;
// Kept apart from the saved pointers because they may be null even while the sampled providers are
// in place.
bool g_sampled = false;
IntegralFn g_replaced_integral = nullptr;
BoxFn g_replaced_box = nullptr;
}  // namespace

void install_sampled_test_providers() {
  std::lock_guard lock(g_sampled_mutex);
  // A repeated install must not save again, or the sampled functions would be recorded as the ones
  // to restore.
  if (!g_sampled) {
    g_replaced_integral = verified_integral_hook.installed_fn();
    g_replaced_box = bound_on_box_hook.installed_fn();
    g_sampled = true;
  }
  verified_integral_hook.install(&sampled_integral);
  bound_on_box_hook.install(&sampled_box);
}
void uninstall_providers() {
  std::lock_guard lock(g_sampled_mutex);
  // Without a preceding install nothing was saved, and going on would overwrite the current
  // providers with null pointers or outdated ones.
  if (!g_sampled) return;
  verified_integral_hook.install(g_replaced_integral);
  bound_on_box_hook.install(g_replaced_box);
  g_sampled = false;
}

}  // namespace vantorel::bounds
