// Derivatives of the primitives against SymPy: d/dx f(u1(x), ...) for random
// quadratic arguments, differentiated through the registry (forward mode,
// then simplified) and evaluated in double precision with the primitives'
// own double values; and the reverse-mode adjoints, combined by the chain
// rule, against the same values. The reference table (SymPy, checked against
// mpmath central differences) is written by data/gen_prim_derivative_reference.py.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>

#include "core/diff/diff.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/primitive/registry.hpp"

namespace vantorel {
namespace {

struct DerivCase {
  const char* name;
  int arity;
  int coeffs[9];  // a, b, c of each argument, in eighths
  int x8;
  const char* value;
};

const DerivCase kDerivCases[] = {
#include "data/prim_derivative_reference.inc"
};

// A double evaluator over the node kinds derivatives are made of; functions
// through the registry's double values.
std::optional<double> eval(const ExprPool& pool, ExprId id, ExprId x, double xv) {
  const ExprData& d = pool.node(id);
  switch (d.kind()) {
    case ExprKind::Symbol:
      if (id == x) return xv;
      if (pool.is_pi(id)) return 3.141592653589793;
      return std::nullopt;
    case ExprKind::Integer: return d.as<node::Integer>().value.to_double();
    case ExprKind::Rational: return d.as<node::Rational>().value.to_double();
    case ExprKind::Float: return d.as<node::Float>().value.to_double();
    case ExprKind::Add:
    case ExprKind::Mul: {
      const bool add = d.kind() == ExprKind::Add;
      double acc = add ? 0.0 : 1.0;
      for (ExprId c : add ? d.as<node::Add>().terms : d.as<node::Mul>().factors) {
        auto v = eval(pool, c, x, xv);
        if (!v) return std::nullopt;
        acc = add ? acc + *v : acc * *v;
      }
      return acc;
    }
    case ExprKind::Pow: {
      auto b = eval(pool, d.as<node::Pow>().base, x, xv);
      auto e = eval(pool, d.as<node::Pow>().exp, x, xv);
      if (!b || !e) return std::nullopt;
      return std::pow(*b, *e);
    }
    case ExprKind::Func: {
      std::vector<double> args;
      for (ExprId a : d.as<node::Func>().args) {
        auto v = eval(pool, a, x, xv);
        if (!v) return std::nullopt;
        args.push_back(*v);
      }
      return PrimitiveRegistry::lookup().numeric_f64(d.as<node::Func>().name, args);
    }
    default: return std::nullopt;
  }
}

struct Built {
  ExprId expr;
  IdList args;
  std::vector<double> arg_derivs;  // du_i/dx at the point
};

Built build(ExprPool& pool, const DerivCase& c, ExprId x) {
  Built b;
  const double xv = c.x8 / 8.0;
  for (int i = 0; i < c.arity; ++i) {
    const int* k = &c.coeffs[3 * i];
    b.args.push_back(pool.add({pool.rational(k[0], 8), pool.mul({pool.rational(k[1], 8), x}),
                               pool.mul({pool.rational(k[2], 8), pool.pow(x, pool.integer(2))})}));
    b.arg_derivs.push_back(k[1] / 8.0 + 2 * (k[2] / 8.0) * xv);
  }
  b.expr = pool.func(c.name, b.args);
  return b;
}

void expect_close(double got, const DerivCase& c, const std::string& what) {
  const double want = std::stod(c.value);
  // The elliptic integrals of two and three arguments come from quadrature.
  const double tol = std::string(c.name).starts_with("Elliptic") ? 1e-8 : 1e-10;
  EXPECT_NEAR(got, want, tol * std::max(1.0, std::fabs(want)))
      << what << " of " << c.name << " at x = " << c.x8 << "/8";
}

TEST(PrimitiveDerivatives, ForwardModeMatchesSympy) {
  std::set<std::string> seen;
  for (const DerivCase& c : kDerivCases) {
    ExprPool pool;
    const ExprId x = pool.symbol("x");
    const Built b = build(pool, c, x);
    auto d = diff::diff(b.expr, x, pool);
    ASSERT_TRUE(d) << c.name << ": " << d.error().message();
    auto v = eval(pool, d->value, x, c.x8 / 8.0);
    ASSERT_TRUE(v) << c.name << ": cannot evaluate " << to_text(pool, d->value);
    expect_close(*v, c, "d/dx");
    seen.insert(c.name);
  }
  EXPECT_EQ(seen.size(), 36u);  // every differentiable primitive but heaviside
}

TEST(PrimitiveDerivatives, ReverseModeAdjointsMatchSympy) {
  for (const DerivCase& c : kDerivCases) {
    if (std::string(c.name) == "atan2") continue;  // no adjoints
    ExprPool pool;
    const ExprId x = pool.symbol("x");
    const Built b = build(pool, c, x);
    const PrimitiveEntry* e = PrimitiveRegistry::lookup().find(c.name);
    ASSERT_TRUE(e);
    auto adj = e->primitive->diff_reverse(b.args, pool.integer(1), pool);
    ASSERT_TRUE(adj) << c.name;
    ASSERT_EQ(adj->size(), b.args.size()) << c.name;
    double total = 0;
    for (std::size_t i = 0; i < adj->size(); ++i) {
      auto v = eval(pool, (*adj)[i], x, c.x8 / 8.0);
      ASSERT_TRUE(v) << c.name << ": cannot evaluate " << to_text(pool, (*adj)[i]);
      total += *v * b.arg_derivs[i];
    }
    expect_close(total, c, "chain rule over the adjoints");
  }
}

TEST(PrimitiveDerivatives, StepFunctionsDifferentiateToDistributions) {
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  auto d = diff::diff(pool.func("heaviside", {pool.mul({pool.integer(2), x})}), x, pool);
  ASSERT_TRUE(d);
  EXPECT_NE(to_text(pool, d->value).find("diracdelta"), std::string::npos)
      << to_text(pool, d->value);
  for (const char* f : {"abs", "sign", "floor", "ceil", "round", "min", "conjugate", "re", "im",
                        "arg", "diracdelta"}) {
    const auto r = diff::diff(pool.func(f, {x}), x, pool);
    ASSERT_FALSE(r) << f;
    EXPECT_EQ(r.error().name(), f);
  }
}

}  // namespace
}  // namespace vantorel
