#pragma once
// The production integrator, the one Python integrates with: integration
// tests run against it unless they build the integrator they mean (from it,
// with Integrator::with_run and friends, or from scratch). IntegrandTest is
// the fixture the integration tests share: a pool with x, the s-expression
// reader, and the check of an antiderivative by differentiating it.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "core/diff/diff.hpp"
#include "core/integrate/driver/gate.hpp"
#include "core/integrate/driver/integrator.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"
#include "core/startup/startup.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel::testing {

inline const Integrator& production_integrator() { return startup::integrator(); }

class IntegrandTest : public ::testing::Test {
 protected:
  ExprPool pool;
  Sexpr s{pool};
  ExprId x = s("x");

  ExprId simp(ExprId e) { return rules::simplify(e, pool).value; }
  std::string text(ExprId e) { return to_text(pool, e); }

  // F′ = f within tolerance·(1 + |f|) at every point where f is finite, and
  // at least `need` such points; `need` 0 asks for every point.
  void expect_antiderivative(ExprId F, ExprId f, std::initializer_list<double> points, std::size_t need = 0,
                             double tolerance = 1e-9) {
    auto dF = diff::diff(F, x, pool);
    ASSERT_TRUE(dF) << text(F);
    std::size_t used = 0;
    for (double p : points) {
      auto [ok_f, v] = gate::eval_f64(f, x, pool, p);
      if (!ok_f || !std::isfinite(v)) continue;
      auto [ok_d, d] = gate::eval_f64(dF->value, x, pool, p);
      ASSERT_TRUE(ok_d && std::isfinite(d)) << text(F) << " at " << p;
      EXPECT_NEAR(d, v, tolerance * (1 + std::fabs(v))) << text(F) << " at " << p;
      ++used;
    }
    EXPECT_GE(used, need == 0 ? points.size() : need) << text(F);
  }
};

}  // namespace vantorel::testing
