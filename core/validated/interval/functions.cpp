// The interval rows of the registry and the dispatch that reads them.
#include "core/validated/interval/functions.hpp"

#include <mutex>
#include <vector>

#include "core/ball/arb_ball.hpp"
#include "core/primitive/registry.hpp"

namespace vantorel::interval {
namespace {

using Opt = std::optional<Interval>;

template <Opt (*F)(const Interval&)>
Opt one(std::span<const Interval> a) {
  if (a.size() != 1) return std::nullopt;
  return F(a[0]);
}
Opt sin_of(const Interval& x) { return Interval::sin_cos(x, Interval::Trig::Sin); }
Opt cos_of(const Interval& x) { return Interval::sin_cos(x, Interval::Trig::Cos); }

struct Row {
  FnId id;
  IntervalKernel kernel;
};
constexpr Row kRows[] = {
    {FnId::exp, one<Interval::exp>},     {FnId::log, one<Interval::log>},
    {FnId::sin, one<sin_of>},            {FnId::cos, one<cos_of>},
    {FnId::sqrt, one<Interval::sqrt>},   {FnId::asin, one<Interval::asin>},
    {FnId::acos, one<Interval::acos>},   {FnId::atan, one<Interval::atan>},
    {FnId::sinh, one<Interval::sinh>},   {FnId::cosh, one<Interval::cosh>},
    {FnId::tanh, one<Interval::tanh>},   {FnId::asinh, one<Interval::asinh>},
    {FnId::acosh, one<Interval::acosh>}, {FnId::atanh, one<Interval::atanh>},
    {FnId::erf, one<Interval::erf>},     {FnId::erfc, one<Interval::erfc>},
    {FnId::abs, one<Interval::abs>},
};

// The row's ball value over balls containing the intervals, read back with
// its ends rounded outward at the first argument's precision.
Opt through_ball(const PrimitiveRegistry& registry, const node::Func& f, std::span<const Interval> args) {
  std::vector<ArbBall> balls;
  balls.reserve(args.size());
  for (const Interval& a : args) balls.push_back(ArbBall::from_endpoints(a.lo, a.hi, a.prec));
  std::optional<ArbBall> b = registry.numeric_ball(f, balls);
  if (!b) return std::nullopt;
  return Interval::outward(b->lower(), b->upper(), args.front().prec);
}

}  // namespace

void install_registry_kernels() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const Row& r : kRows) PrimitiveRegistry::install_interval_kernel(r.id, r.kernel);
  });
}

Opt apply_function(const node::Func& f, std::span<const Interval> args) {
  install_registry_kernels();
  if (args.empty()) return std::nullopt;
  // Not a function of the registry: a name some inputs still use for log.
  if (f.id == FnId::none && f.name == "ln") return one<Interval::log>(args);
  const PrimitiveRegistry& registry = PrimitiveRegistry::lookup();
  if (IntervalKernel k = registry.interval_kernel(f)) return k(args);
  return through_ball(registry, f, args);
}

}  // namespace vantorel::interval
