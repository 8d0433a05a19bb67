#include "core/runtime/host_math.hpp"

#include <cmath>

namespace vantorel::runtime {

double sign_f64(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }
double round_f64(double x) { return std::round(x); }
// For |x| ≥ 1/2, 1 − |x| is exact (Sterbenz), so the quotient keeps its
// relative accuracy up to ±1; on the negative side 1 − x would not be.
double atanh_f64(double x) {
  const double a = std::fabs(x);
  return std::copysign(0.5 * std::log1p((2.0 * a) / (1.0 - a)), x);
}

}  // namespace vantorel::runtime
