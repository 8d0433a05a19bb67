// Taylor models of gamma, dilog, lambert_w and erf at orders 6 and 24 over
// a narrow and a wide box, 128 bits: time per model and the remainder's
// radius. One line per case: name, box, order, seconds, remainder.
// bench/taylor_rules.py runs this binary and mpmath side by side. A
// measurement only; it never fails on a figure.
#include <cstdio>
#include <vector>

#include "core/ball/float_ops.hpp"
#include "core/kernel/pool.hpp"
#include "core/validated/taylor/taylor.hpp"
#include "timing.hpp"

using namespace vantorel;

namespace {

struct Case {
  const char* name;
  const char* box;
  double lo, hi;
};

const Case kCases[] = {
    {"gamma", "narrow", 2.5, 2.501}, {"gamma", "wide", 2.0, 3.0},
    {"dilog", "narrow", 0.3, 0.301}, {"dilog", "wide", -2.0, 0.9},
    {"lambert_w", "narrow", 1.0, 1.001}, {"lambert_w", "wide", 0.0, 100.0},
    {"erf", "narrow", 0.5, 0.501}, {"erf", "wide", -2.0, 3.0},
};

}  // namespace

int main() {
  constexpr std::uint32_t kPrec = 128;
  for (const Case& c : kCases) {
    for (std::size_t order : {6u, 24u}) {
      ExprPool pool;
      const ExprId x = pool.symbol("x");
      const ExprId f = pool.func(c.name, {x});
      const std::vector<taylor::BoxEntry> box{
          {x, ball::float_from_d(c.lo, 64), ball::float_from_d(c.hi, 64)}};
      double remainder = 0;
      // Enough repetitions for a stable figure at millisecond resolution.
      const int reps = order == 6 ? 200 : 40;
      const double t = bench::best_of(3, [&] {
        for (int r = 0; r < reps; ++r) {
          auto ctx = taylor::setup_box(pool, box, order, kPrec);
          auto m = taylor::from_expr(*ctx, f);
          remainder = m ? m->remainder.rad_f64() : -1;
        }
      });
      std::printf("%s %s %zu %.9g %.3g\n", c.name, c.box, order, t / reps, remainder);
    }
  }
  return 0;
}
