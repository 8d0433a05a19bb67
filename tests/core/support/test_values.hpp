#pragma once
// The small values the suites write everywhere, defined once: the suites of
// a family are compiled as one unit, where two file-local copies of one
// helper collide. Exact rationals, the special doubles, balls around doubles
// and the host library's log1p.
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>

#include "core/ball/arb_ball.hpp"
#include "core/common/bignum.hpp"

namespace vantorel::testing {

inline BigRat q(long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); }

// A rational written as text, "-7/3" or "12".
inline BigRat qs(const char* text) {
  BigRat r;
  mpq_set_str(r.get(), text, 10);
  r.canonicalize();
  return r;
}

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The host library's log1p at run time: the compiler would fold a constant
// call with its own correctly rounded arithmetic, which may differ in the
// last bit.
inline double runtime_log1p(double v) {
  volatile double a = v;
  return std::log1p(a);
}

// A compiled function of doubles called at the point v.
template <class Fn>
double at(const Fn& fn, std::initializer_list<double> v) {
  return fn.call(std::span<const double>(v.begin(), v.size()));
}

// The double v as an exact ball.
inline ArbBall exact(double v, std::uint32_t prec = 53) { return ArbBall::from_f64(v, prec); }

// Exactly the ball [lo, hi] (small dyadic endpoints, no widening).
inline ArbBall interval(double lo, double hi, std::uint32_t prec = 53) {
  return ArbBall::from_parts(BigFloat::from_double((lo + hi) / 2, prec),
                             BigFloat::from_double((hi - lo) / 2, prec), prec);
}

// Whether the double v lies in the ball's rounded ends.
inline bool inside(const ArbBall& b, double v) { return b.lower_f64() <= v && v <= b.upper_f64(); }

// A row of a generated table of reference values: the function's value (a
// decimal string) at a point of the ball mid ± rad of precision prec.
struct BallCase {
  const char* function;
  std::uint32_t prec;
  double mid;
  double rad;
  const char* value;
};

// A ball function as such a table names it; a refusal is nullopt.
using BallFn = std::function<std::optional<ArbBall>(const ArbBall&)>;

}  // namespace vantorel::testing
