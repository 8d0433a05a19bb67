// Ball functions at 128 and 512 bits: time per call and result radius.
//
// Each function runs on a point ball at a representative argument; one JSON
// line per function and precision. bench/balls.py runs this binary and
// mpmath side by side. A measurement only; it never fails on a figure.
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ball/arb_ball.hpp"

using vantorel::ArbBall;
using vantorel::BigFloat;

namespace {

// One row of the benchmark. The name goes into the JSON unescaped, so it must hold no quote or
// backslash, and an empty optional from fn means the function gave no ball for x.
struct Case {
  const char* name;
  double x;
  // One signature for the whole table: the lambdas fix extra arguments such as the order of
  // bessel_j or the flag of fresnel. The indirect call is part of each measured time.
  std::function<std::optional<ArbBall>(const ArbBall&)> fn;
};

// Built on the first call and returned by reference, so the pass at 512 bits reuses the rows of
// the pass at 128.
const std::vector<Case>& cases() {
  // Arguments must stay inside each real domain: acosh needs at least 1 and gets 1.7, while asin,
  // acos and atanh need a magnitude of at most 1 and get 0.7.
  static const std::vector<Case> table = {
      {"sin", 0.7, [](const ArbBall& b) { return ArbBall::sin(b); }},
      {"cos", 0.7, [](const ArbBall& b) { return ArbBall::cos(b); }},
      {"tan", 0.7, [](const ArbBall& b) { return ArbBall::tan(b); }},
      {"exp", 0.7, [](const ArbBall& b) { return ArbBall::exp(b); }},
      {"log", 0.7, [](const ArbBall& b) { return ArbBall::log(b); }},
      {"sqrt", 0.7, [](const ArbBall& b) { return ArbBall::sqrt(b); }},
      {"sinh", 0.7, [](const ArbBall& b) { return ArbBall::sinh(b); }},
      {"cosh", 0.7, [](const ArbBall& b) { return ArbBall::cosh(b); }},
      {"tanh", 0.7, [](const ArbBall& b) { return ArbBall::tanh(b); }},
      {"asin", 0.7, [](const ArbBall& b) { return ArbBall::asin(b); }},
      {"acos", 0.7, [](const ArbBall& b) { return ArbBall::acos(b); }},
      {"atan", 0.7, [](const ArbBall& b) { return ArbBall::atan(b); }},
      {"asinh", 0.7, [](const ArbBall& b) { return ArbBall::asinh(b); }},
      {"acosh", 1.7, [](const ArbBall& b) { return ArbBall::acosh(b); }},
      {"atanh", 0.7, [](const ArbBall& b) { return ArbBall::atanh(b); }},
      {"erf", 0.7, [](const ArbBall& b) { return ArbBall::erf(b); }},
      {"erfc", 0.7, [](const ArbBall& b) { return ArbBall::erfc(b); }},
      {"abs", -0.7, [](const ArbBall& b) { return ArbBall::abs(b); }},
      {"floor", 2.7, [](const ArbBall& b) { return ArbBall::floor(b); }},
      {"ceil", 2.7, [](const ArbBall& b) { return ArbBall::ceil(b); }},
      {"gamma", 2.7, [](const ArbBall& b) { return ArbBall::gamma(b); }},
      {"digamma", 2.7, [](const ArbBall& b) { return ArbBall::digamma(b); }},
      {"trigamma", 2.7, [](const ArbBall& b) { return ArbBall::trigamma(b); }},
      {"bessel_j0", 2.7, [](const ArbBall& b) { return ArbBall::bessel_j(b, 0); }},
      {"bessel_j1", 2.7, [](const ArbBall& b) { return ArbBall::bessel_j(b, 1); }},
      {"fresnels", 2.7, [](const ArbBall& b) { return ArbBall::fresnel(b, true); }},
      {"fresnelc", 2.7, [](const ArbBall& b) { return ArbBall::fresnel(b, false); }},
      {"dilog", 0.7, [](const ArbBall& b) { return ArbBall::dilog(b); }},
  };
  return table;
}

}  // namespace

int main() {
  for (std::uint32_t prec : {128u, 512u}) {
    for (const Case& c : cases()) {
      const ArbBall x = ArbBall::from_f64(c.x, prec);
      std::optional<ArbBall> r = c.fn(x);  // warm-up, and the radius
      long calls = 0;
      double elapsed = 0;
      const auto t0 = std::chrono::steady_clock::now();
      // Both conditions must be met: a call of 10 us repeats about 5000 times to fill 0.05 s,
      // while one of 40 ms stops after 3 calls at 0.12 s. Since calls starts at 0, the body runs
      // at least three times and the division below never sees zero.
      while (elapsed < 0.05 || calls < 3) {
        r = c.fn(x);
        ++calls;
        // Total time since t0, not the time of one call; the clock is read on every pass, which
        // weighs on the cheapest functions.
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      }
      // A radius cannot be negative, so -1 marks an empty result. 17 significant digits let a
      // reader recover exactly the double that was used.
      std::printf("{\"name\": \"%s\", \"x\": %.17g, \"prec\": %u, \"us_per_call\": %.4f, \"rad\": %.3e}\n",
                  c.name, c.x, prec, elapsed / calls * 1e6, r ? r->rad_f64() : -1.0);
    }
  }
}
