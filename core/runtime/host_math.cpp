#include "core/runtime/host_math.hpp"

#include <cmath>

namespace vantorel::runtime {

double sign_f64(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }
double round_f64(double x) { return std::round(x); }
double atanh_f64(double x) { return 0.5 * std::log1p((2.0 * x) / (1.0 - x)); }

}  // namespace vantorel::runtime
