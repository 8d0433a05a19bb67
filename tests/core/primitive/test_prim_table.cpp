// The fifty built-in primitives: the capabilities that probing finds, their
// display texts, closed forms, double values at the edges of their domains,
// ball values, and the exact nodes their derivative operations build.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "core/ball/arb_ball.hpp"
#include "core/diff/diff.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/primitive/building_blocks.hpp"
#include "core/primitive/builtin_set.hpp"
#include "core/primitive/registry.hpp"
#include "core/primitive/host_math.hpp"
#include "test_values.hpp"

namespace vantorel {
namespace {

using testing::kInf;

// The registry is built once, on the first call, and lives until the program ends, so the
// references that prim hands out stay valid across all the tests. It is a separate object from
// PrimitiveRegistry::lookup(), which the set test and the differentiation engine's callers use.
const PrimitiveRegistry& probed() {
  static const PrimitiveRegistry r(true);
  return r;
}

// An unknown name throws, so a misspelt primitive ends the test with its name in the message
// instead of dereferencing a null entry. The registry keeps ownership of the returned object.
const Primitive& prim(std::string_view name) {
  const PrimitiveEntry* e = probed().find(name);
  if (!e) throw std::runtime_error(std::string(name) + " is not registered");
  return *e->primitive;
}

// Marks as the coverage report writes them: simplify, diff_fwd, diff_rev,
// numeric_f64, numeric_ball, lower_llvm, lean, taylor_model.
TEST(PrimitiveTable, CoverageReportRowsMatchTheCapabilityLists) {
  // Seven marks, simplify to lean; the taylor_model mark is added later from the row's bits. Both
  // mark characters take three bytes in UTF-8, so mark k starts at byte 3k. This string reads: no
  // simplify, then forward, reverse, double and ball, no lower_llvm, lean. The simplify mark is ✗
  // in all the lists, even for gamma, which does reduce some integers in ClosedForms.
  const std::string fwd_rev_f64_ball_lean = "✗✓✓✓✓✗✓";
  const std::string fwd_rev_f64_ball = "✗✓✓✓✓✗✗";
  const std::string fwd_rev_f64 = "✗✓✓✓✗✗✗";
  const std::string f64_ball = "✗✗✗✓✓✗✗";
  const std::string f64 = "✗✗✗✓✗✗✗";
  const std::string nothing = "✗✗✗✗✗✗✗";
  std::map<std::string, std::string> expected;
  for (const char* n : {"sin", "cos", "exp", "log", "sqrt", "tan", "sinh", "cosh", "tanh", "asin",
                        "atan"}) {
    expected[n] = fwd_rev_f64_ball_lean;
  }
  for (const char* n : {"acos", "asinh", "acosh", "atanh", "erf", "erfc", "gamma", "lambert_w",
                        "digamma", "bessel_j0", "bessel_j1", "Ei", "li", "Si", "Ci", "Shi", "Chi",
                        "fresnels", "fresnelc", "dilog"}) {
    expected[n] = fwd_rev_f64_ball;
  }
  for (const char* n : {"heaviside", "EllipticK", "EllipticE", "EllipticF", "EllipticPi"}) {
    expected[n] = fwd_rev_f64;
  }
  for (const char* n : {"abs", "floor", "ceil", "trigamma"}) expected[n] = f64_ball;
  for (const char* n : {"sign", "round", "min", "max"}) expected[n] = f64;
  // Forward mode without reverse mode, a combination no other row has; DerivativeNodesAsBuilt
  // checks the refused reverse call directly.
  expected["atan2"] = "✗✓✗✓✗✗✗";
  for (const char* n : {"diracdelta", "conjugate", "re", "im", "arg"}) expected[n] = nothing;
  // The lists add up to 11 + 20 + 5 + 4 + 4 + 1 + 5 = 50. A name entered in two lists would
  // overwrite its first entry and leave the map short.
  ASSERT_EQ(expected.size(), 50u);

  const std::vector<CapabilityRow> rows = probed().entries();
  ASSERT_EQ(rows.size(), 50u);
  std::string want =
      "| Primitive | simplify | diff_fwd | diff_rev | numeric_f64 | numeric_ball | lower_llvm | "
      "lean | taylor_model |\n|---|---|---|---|---|---|---|---|---|";
  for (const CapabilityRow& row : rows) {
    want += "\n| " + row.first;
    // at() throws for a registered name that the lists lack. The row is a copy, so overwriting the
    // sixth mark (bytes 15 to 17) leaves the map as it was.
    std::string marks = expected.at(row.first);
    // lower_llvm: the functions the native code generator lowers itself.
    if (host_math_for_func(row.first)) marks.replace(15, 3, "✓");
    // Steps by whole three-byte characters; a step of one would cut the marks into invalid UTF-8.
    for (std::size_t i = 0; i < marks.size(); i += 3) want += " | " + marks.substr(i, 3);
    // The Taylor-model bit is decided by the validated-numerics layer.
    want += row.second & kCapTaylorModel ? " | ✓ |" : " | ✗ |";
  }
  // The expected text follows the order of rows itself, so this comparison cannot notice a changed
  // order. The two checks after it pin the order.
  EXPECT_EQ(PrimitiveRegistry::coverage_report_markdown(rows), want);
  // Capitalised names sort first.
  EXPECT_EQ(rows.front().first, "Chi");
  // Nine names start with a capital (Chi, Ci, Ei, the four Elliptic ones, Shi, Si) and fill
  // indices 0 to 8, which puts the first lower-case name at 9.
  EXPECT_EQ(rows[9].first, "abs");
}

TEST(PrimitiveTable, BuiltinSetIsTheFiftyPrimitiveRows) {
  std::size_t primitives = 0;
  for (FnId id : known_functions()) {
    const std::string_view name = function_name(id);
    EXPECT_EQ(function_id(name), id) << name;
    auto p = primitive::make_builtin(id);
    // The list also holds functions that are not primitives. For those the factory has to return
    // null, in step with the flag in the function's table row.
    EXPECT_EQ(p != nullptr, function_info(id).primitive) << name;
    if (!p) continue;
    ++primitives;
    EXPECT_EQ(p->name(), name);
    // Compares pointers: lookup by id and by name must reach the very same entry.
    EXPECT_EQ(PrimitiveRegistry::lookup().find(id), PrimitiveRegistry::lookup().find(name)) << name;
  }
  EXPECT_EQ(primitives, 50u);
  // FnId::none is the answer for an unknown name, and passing it on yields a null primitive and a
  // null entry, so a failed name lookup can flow through these calls.
  EXPECT_EQ(function_id("nope"), FnId::none);
  EXPECT_FALSE(primitive::make_builtin(FnId::none));
  EXPECT_EQ(PrimitiveRegistry::lookup().find(FnId::none), nullptr);
}

TEST(PrimitiveTable, Display) {
  ExprPool pool;
  const ExprId x = pool.symbol("x"), y = pool.symbol("y"), m = pool.symbol("m"),
               phi = pool.symbol("phi");
  const std::pair<const char*, IdList> one[] = {{"abs", {x}}, {"heaviside", {x}},
                                                {"diracdelta", {x}}, {"gamma", {x}},
                                                {"dilog", {x}}, {"trigamma", {x}},
                                                {"lambert_w", {x}}, {"bessel_j0", {x}},
                                                {"fresnels", {x}}, {"digamma", {x}}};
  const char* texts[] = {"|x|", "θ(x)", "δ(x)", "Γ(x)", "Li₂(x)", "ψ₁(x)", "W(x)", "J₀(x)",
                         "S(x)", "ψ(x)"};
  // The two arrays are paired by index, so an entry added to one needs its counterpart at the same
  // place in the other.
  for (std::size_t i = 0; i < std::size(one); ++i) {
    EXPECT_EQ(prim(one[i].first).display(one[i].second, pool), texts[i]);
  }
  EXPECT_EQ(prim("atan2").display(IdList{y, x}, pool), "atan2(y, x)");
  // Surplus arguments are dropped from the text. EllipticE accepts one or two, so the third is cut
  // below.
  EXPECT_EQ(prim("sin").display(IdList{x, y}, pool), "sin(x)");
  EXPECT_EQ(prim("EllipticE").display(IdList{m}, pool), "EllipticE(m)");
  EXPECT_EQ(prim("EllipticE").display(IdList{phi, m, x}, pool), "EllipticE(phi, m)");
  EXPECT_EQ(prim("EllipticPi").display(IdList{x, phi, m}, pool), "EllipticPi(x, phi, m)");
  // Too few arguments: a text, never a crash.
  EXPECT_EQ(prim("sin").display(IdList{}, pool), "sin()");
  EXPECT_EQ(prim("min").display(IdList{x}, pool), "min(x)");
}

TEST(PrimitiveTable, ClosedForms) {
  ExprPool pool;
  // An empty result means that no closed form is offered. Results are compared as node ids, so the
  // expected nodes have to come from this same pool.
  auto simp = [&](const char* f, ExprId a) { return prim(f).simplify(IdList{a}, pool); };
  EXPECT_EQ(simp("gamma", pool.integer(5)), pool.integer(24));
  EXPECT_EQ(simp("gamma", pool.integer(1)), pool.integer(1));
  EXPECT_EQ(simp("gamma", pool.integer(2)), pool.integer(1));
  // Γ(21) = 20! is the largest factorial that fits a signed 64-bit integer; 21! is about 5.1e19,
  // above the limit of about 9.2e18. Hence 22 is refused below, along with the poles 0 and -2, the
  // half-integer and the symbol.
  EXPECT_EQ(simp("gamma", pool.integer(21)), pool.integer_i64(2432902008176640000));
  for (ExprId a : {pool.integer(22), pool.integer(0), pool.integer(-2), pool.rational(5, 2),
                   pool.symbol("x")}) {
    EXPECT_FALSE(simp("gamma", a));
  }
  // Euler's constant stays exact as ψ(1).
  const ExprId psi1 = pool.func("digamma", {pool.integer(1)});
  EXPECT_FALSE(simp("digamma", pool.integer(1)));
  // ψ(n) = ψ(1) + 1 + 1/2 + ... + 1/(n-1), so n = 3 gives two fractions. The first is built as the
  // rational 1/1, not as the integer 1, and the ids differ if that changes.
  EXPECT_EQ(simp("digamma", pool.integer(3)),
            pool.add({pool.rational(1, 1), pool.rational(1, 2), psi1}));
  // The cut-off lies lower than gamma's, which still accepts 21.
  EXPECT_FALSE(simp("digamma", pool.integer(21)));
  EXPECT_EQ(simp("lambert_w", pool.integer(0)), pool.integer(0));
  // Doubles next to −1/e: the nearest lies below it (no real W), the next
  // ones above have W about 1e-7 from −1; none is the exact −1.
  for (double x : {-0.36787944117144233, -0.3678794411714423, -0.3678794411714398, -0.36787944117144233 + 1e-13})
    EXPECT_FALSE(simp("lambert_w", pool.float_(x, 53))) << x;
  EXPECT_EQ(simp("dilog", pool.integer(0)), pool.integer(0));
  EXPECT_FALSE(simp("dilog", pool.integer(1)));
  EXPECT_FALSE(prim("sin").simplify(IdList{pool.integer(0)}, pool));
  EXPECT_FALSE(prim("gamma").simplify(IdList{}, pool));
  EXPECT_EQ(primitive::small_positive_integer(pool.integer_i64(INT64_MAX), pool), INT64_MAX);
  // The kind of node decides, not its value: a rational 3/1 is not taken for the integer 3.
  EXPECT_FALSE(primitive::small_positive_integer(pool.rational(3, 1), pool));
}

double f64(const char* name, std::vector<double> v) {
  auto r = prim(name).numeric_f64(v);
  EXPECT_TRUE(r) << name;
  // A refused value is recorded as a failure above; returning NaN then avoids reading an empty
  // optional and lets the remaining checks run.
  return r ? *r : std::nan("");
}
// Refusal, an empty optional, is distinct from a NaN result: sqrt(-1) yields NaN, while li(-1)
// yields no value.
bool no_f64(const char* name, std::vector<double> v) { return !prim(name).numeric_f64(v); }

TEST(PrimitiveTable, DoubleValues) {
  EXPECT_TRUE(no_f64("sin", {1, 2}));
  EXPECT_TRUE(std::isnan(f64("sqrt", {-1})));
  EXPECT_EQ(f64("log", {0}), -kInf);
  EXPECT_EQ(f64("atanh", {1}), kInf);
  EXPECT_EQ(f64("atanh", {-1}), -kInf);
  EXPECT_TRUE(std::isnan(f64("atanh", {2})));
  // Doubles near 0.549 are 1.11e-16 apart, so the tolerance allows a difference of two steps.
  EXPECT_NEAR(f64("atanh", {0.5}), std::atanh(0.5), 2.3e-16);
  for (double z : {0.0, -0.0, std::nan("")}) {
    EXPECT_EQ(f64("sign", {z}), 0.0);
    // -0.0 == 0.0 holds, so the equality above would accept a negative zero; the sign bit has to
    // be tested separately.
    EXPECT_FALSE(std::signbit(f64("sign", {z})));
    EXPECT_EQ(f64("heaviside", {z}), 0.5);
  }
  EXPECT_EQ(f64("sign", {-3}), -1.0);
  EXPECT_EQ(f64("heaviside", {-3}), 0.0);
  // Ties go away from zero. Rounding ties to even would give 0, -0 and 2 for these three inputs.
  EXPECT_EQ(f64("round", {0.5}), 1.0);
  EXPECT_EQ(f64("round", {-0.5}), -1.0);
  EXPECT_EQ(f64("round", {2.5}), 3.0);
  // A NaN operand is ignored in favour of the number, whichever side it is on; NaN comes out when
  // both operands are NaN.
  EXPECT_EQ(f64("min", {std::nan(""), 1}), 1.0);
  EXPECT_EQ(f64("max", {1, std::nan("")}), 1.0);
  EXPECT_TRUE(std::isnan(f64("max", {std::nan(""), std::nan("")})));
  EXPECT_EQ(f64("atan2", {1, -1}), std::atan2(1.0, -1.0));
  for (const char* n : {"re", "im", "arg", "conjugate", "diracdelta"}) EXPECT_TRUE(no_f64(n, {1}));

  EXPECT_EQ(f64("gamma", {0.5}), 1.7724538509055159);
  // Two steps below 1, compared exactly: the double routine approximates even at integers, whereas
  // simplify gives the exact 1. Changing the numeric method is likely to show up here first.
  EXPECT_EQ(f64("gamma", {1}), 0.9999999999999998);
  EXPECT_EQ(f64("gamma", {5}), 24.0);
  // Gamma reports its poles as +infinity, while digamma below refuses them with no value.
  EXPECT_EQ(f64("gamma", {0}), kInf);
  EXPECT_EQ(f64("gamma", {-1}), kInf);
  EXPECT_NEAR(f64("gamma", {-0.5}), -3.5449077018110295, 1e-15);
  // Γ(170) is near the top of the double range, so the ratio is compared to get a relative
  // tolerance. Γ(172) = 171!, about 1.24e309, exceeds the largest double, about 1.8e308, and
  // becomes infinity.
  EXPECT_NEAR(f64("gamma", {170}) / 4.269068009003898e304, 1.0, 1e-12);
  EXPECT_EQ(f64("gamma", {172}), kInf);
  EXPECT_TRUE(no_f64("digamma", {0}));
  EXPECT_TRUE(no_f64("digamma", {-1}));
  EXPECT_TRUE(no_f64("digamma", {-2}));
  EXPECT_NEAR(f64("digamma", {-0.5}), 0.03648997397857652, 1e-15);
  EXPECT_EQ(f64("li", {0}), 0.0);
  EXPECT_EQ(f64("li", {1}), -kInf);
  EXPECT_TRUE(no_f64("li", {-1}));
  EXPECT_NEAR(f64("li", {2}), 1.04516378011749, 1e-13);
  EXPECT_NEAR(f64("lambert_w", {1}), 0.5671432904097838, 1e-15);
  // Below -1/e, about -0.368, W has no real value.
  EXPECT_TRUE(no_f64("lambert_w", {-1}));
  EXPECT_NEAR(f64("bessel_j1", {2}), 0.5767248077568734, 1e-15);
  EXPECT_NEAR(f64("fresnelc", {1}), 0.7798934003768228, 1e-15);
  // One argument is the complete integral, with the parameter m rather than the modulus; two are
  // the incomplete one, phi before m. Three are refused here although display merely shortens
  // them.
  EXPECT_NEAR(f64("EllipticE", {0.5}), 1.3506438810476755, 1e-14);
  EXPECT_NEAR(f64("EllipticE", {1.0, 0.5}), 0.92732988362444, 1e-12);
  EXPECT_TRUE(no_f64("EllipticE", {1, 2, 3}));
  EXPECT_TRUE(no_f64("EllipticPi", {0.1, 0.2}));
}

TEST(PrimitiveTable, BallValues) {
  const ArbBall one = ArbBall::from_f64(1.0, 128);
  for (const char* n : {"sign", "heaviside", "round", "atan2", "min", "max", "EllipticK",
                        "EllipticE", "diracdelta"}) {
    EXPECT_FALSE(prim(n).numeric_ball(std::vector<ArbBall>{one})) << n;
  }
  EXPECT_FALSE(prim("abs").numeric_ball(std::vector<ArbBall>{one, one}));
  EXPECT_FALSE(prim("gamma").numeric_ball(std::vector<ArbBall>{one, one}));
  const auto s = prim("sin").numeric_ball(std::vector<ArbBall>{one});
  ASSERT_TRUE(s);
  // Neighbouring doubles near 0.84 differ by 1.11e-16, more than this bound, so the midpoint must
  // round to exactly the double that std::sin returns.
  EXPECT_LT(std::fabs(s->mid_f64() - std::sin(1.0)), 1e-16);
  // At the pole there is no ball, where the double version returns infinity.
  EXPECT_FALSE(prim("atanh").numeric_ball(std::vector<ArbBall>{one}));
  EXPECT_TRUE(prim("atanh").numeric_ball(std::vector<ArbBall>{ArbBall::from_f64(0.5, 128)}));
}

TEST(PrimitiveTable, DerivativeNodesAsBuilt) {
  ExprPool pool;
  const ExprId x = pool.symbol("x"), y = pool.symbol("y"), w = pool.symbol("w");
  const ExprId one = pool.integer(1), zero = pool.integer(0), m1 = pool.integer(-1);
  const IdList ax{x};
  // The derivatives of symbol arguments by `var`, as the engine hands them over.
  const auto d = [&](const IdList& args, ExprId var) {
    IdList out;
    // With arguments {y, x} and var x this gives {0, 1}.
    for (ExprId a : args) out.push_back(pool.integer(a == var ? 1 : 0));
    return out;
  };
  EXPECT_EQ(prim("sin").diff_forward(ax, d(ax, x), pool), pool.mul({pool.func("cos", {x}), one}));
  // The zero factor stays in the product. The operations build nodes without simplifying, and the
  // comparison by id would fail if they started to fold constants.
  EXPECT_EQ(prim("sin").diff_forward(ax, d(ax, y), pool), pool.mul({pool.func("cos", {x}), zero}));
  EXPECT_EQ(prim("cos").diff_forward(ax, d(ax, x), pool), pool.mul({m1, pool.func("sin", {x}), one}));
  // Reverse mode puts the incoming adjoint w first in the product and returns a list with one
  // entry per argument.
  EXPECT_EQ(*prim("cos").diff_reverse(ax, w, pool), IdList{pool.mul({w, m1, pool.func("sin", {x})})});
  // atan2(y, x) by x, as built: (x·0 + y·(-1)·1)·(x² + y²)^-1.
  const ExprId two = pool.integer(2);
  // At y = 1, x = 2 this is (2·0 + 1·(-1)·1)·(4 + 1)^-1 = -0.2. The order of the terms is part of
  // the expected node: x² precedes y² although y is the first argument.
  const ExprId expected = pool.mul(
      {pool.add({pool.mul({x, zero}), pool.mul({y, m1, one})}),
       pool.pow(pool.add({pool.pow(x, two), pool.pow(y, two)}), m1)});
  EXPECT_EQ(prim("atan2").diff_forward(IdList{y, x}, d(IdList{y, x}, x), pool), expected);
  // Argument counts are checked per primitive: atan2 takes exactly two, and gamma refuses a second
  // argument that erf below tolerates.
  EXPECT_FALSE(prim("atan2").diff_forward(IdList{x}, d(IdList{x}, x), pool));
  EXPECT_FALSE(prim("atan2").diff_forward(IdList{x, y, w}, d(IdList{x, y, w}, x), pool));
  EXPECT_FALSE(prim("atan2").diff_reverse(IdList{y, x}, w, pool));
  EXPECT_FALSE(prim("EllipticF").diff_forward(IdList{x}, d(IdList{x}, x), pool));
  EXPECT_FALSE(prim("EllipticPi").diff_forward(IdList{x, y}, d(IdList{x, y}, x), pool));
  EXPECT_FALSE(prim("gamma").diff_forward(IdList{x, y}, d(IdList{x, y}, x), pool));
  EXPECT_TRUE(prim("erf").diff_forward(IdList{x, y}, d(IdList{x, y}, x), pool));  // first argument only
  EXPECT_FALSE(prim("sin").diff_forward(IdList{}, d(IdList{}, x), pool));
  EXPECT_EQ(prim("EllipticPi").diff_reverse(IdList{x, y, w}, w, pool)->size(), 3u);
  // Ei's derivative keeps x^-1 although Ei has a logarithmic singularity at 0.
  EXPECT_EQ(prim("Ei").diff_forward(ax, d(ax, x), pool),
            pool.mul({pool.func("exp", {x}), pool.pow(x, m1), one}));
  // This is -2/√π, about -1.128, the constant in the derivative of erfc. π and its root stay
  // symbolic, so the factor is exact.
  EXPECT_EQ(primitive::erf_scale(-1, pool),
            pool.mul({pool.integer(-2), pool.pow(pool.func("sqrt", {pool.pi()}), m1)}));
}

TEST(PrimitiveTable, DifferentiationThroughTheRegistry) {
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  const auto t = diff::diff(pool.func("trigamma", {x}), x, pool);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().kind(), DiffError::Kind::UnknownFunction);
  EXPECT_EQ(t.error().name(), "trigamma");
  auto d1 = diff::diff(pool.func("digamma", {x}), x, pool);
  ASSERT_TRUE(d1);
  // The first derivative of digamma contains trigamma, which has no derivative rule. The error
  // therefore names the inner function that stopped the engine, not the digamma the caller began
  // with.
  const auto d2 = diff::diff(d1->value, x, pool);
  ASSERT_FALSE(d2);
  EXPECT_EQ(d2.error().name(), "trigamma");
  // One argument is too few for EllipticF, and the refusal of its derivative operation surfaces as
  // an error carrying its name.
  const auto f = diff::diff(pool.func("EllipticF", {x}), x, pool);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().name(), "EllipticF");
}

}  // namespace
}  // namespace vantorel
