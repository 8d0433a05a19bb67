// Compiled functions: the choice of variant, native code semantics, batches,
// and agreement of native code with the interpreter.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <thread>

#include "core/common/panic.hpp"
#include "core/jit/compiled.hpp"
#include "core/runtime/vector_math.hpp"
#include "core/jit/native.hpp"
#include "test_values.hpp"

using namespace vantorel;
using jit::CompiledFn;
using jit::CompileMode;
using jit::CompileOptions;

namespace {

using vantorel::testing::kInf;
using vantorel::testing::kNaN;
using vantorel::testing::runtime_log1p;
using vantorel::testing::at;

bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

class Jit : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x"), y = pool.symbol("y"), z = pool.symbol("z");
  ExprId i(int v) { return pool.integer(v); }
  ExprId f(const char* name, IdList args) { return pool.func(name, std::move(args)); }
  ExprId div(ExprId a, ExprId b) { return pool.mul({a, pool.pow(b, i(-1))}); }

  CompiledFn native(ExprId e, IdList in) {
    return jit::compile(e, in, pool, CompileOptions{std::nullopt, CompileMode::Jit});
  }
  CompiledFn interp(ExprId e, IdList in) {
    return jit::compile(e, in, pool, CompileOptions{std::nullopt, CompileMode::Interpreter});
  }
  std::array<CompiledFn, 2> both(ExprId e, IdList in) { return {native(e, in), interp(e, in)}; }
  // A sum of n distinct terms k·x^k.
  ExprId big_sum(int n) {
    IdList terms;
    for (int k = 1; k <= n; ++k) terms.push_back(pool.mul({i(k), pool.pow(x, i(k))}));
    return pool.add(terms);
  }
};

TEST_F(Jit, VariantChoice) {
  ExprId small = pool.add({pool.pow(x, i(2)), y});
  EXPECT_EQ(jit::count_distinct_nodes(small, pool), 5u);
  EXPECT_EQ(jit::compile_expr(small, IdList{x, y}, pool).kind(), CompiledFn::Kind::Interpreted);
  // 65 distinct nodes compile natively, 64 do not.
  IdList terms;
  for (int k = 1; k <= 64; ++k) terms.push_back(i(k * 1000));
  ASSERT_EQ(jit::count_distinct_nodes(pool.add(terms), pool), 65u);
  EXPECT_EQ(jit::compile_expr(pool.add(terms), IdList{}, pool).kind(), CompiledFn::Kind::Native);
  terms.pop_back();
  EXPECT_EQ(jit::count_distinct_nodes(pool.add(terms), pool), 64u);
  EXPECT_EQ(jit::compile_expr(pool.add(terms), IdList{}, pool).kind(), CompiledFn::Kind::Interpreted);
  // A hint above 16 asks for native code; explicit modes decide alone.
  EXPECT_EQ(jit::compile(small, IdList{x, y}, pool, {17, CompileMode::Auto}).kind(), CompiledFn::Kind::Native);
  EXPECT_EQ(jit::compile(small, IdList{x, y}, pool, {16, CompileMode::Auto}).kind(),
            CompiledFn::Kind::Interpreted);
  EXPECT_EQ(native(small, {x, y}).kind(), CompiledFn::Kind::Native);
  EXPECT_EQ(interp(big_sum(70), {x}).kind(), CompiledFn::Kind::Interpreted);

  ExprId big = big_sum(70);
  CompiledFn a = jit::compile_expr(big, IdList{x}, pool);
  EXPECT_EQ(a.kind(), CompiledFn::Kind::Native);
  CompiledFn b = interp(big, {x});
  for (double v : {0.5, -0.75, 1.01}) EXPECT_TRUE(same(at(a, {v}), at(b, {v}))) << v;
}

TEST_F(Jit, FallbacksToTheInterpreter) {
  // An integer exponent a double cannot hold: interpreted despite the size.
  ExprId huge = pool.integer_big(*BigInt::parse("1152921504606846977"));  // 2^60 + 1
  ExprId e1 = pool.add({big_sum(70), pool.pow(y, huge)});
  CompiledFn f1 = jit::compile_expr(e1, IdList{x, y}, pool);
  EXPECT_EQ(f1.kind(), CompiledFn::Kind::Interpreted);
  EXPECT_EQ(at(f1, {0.0, -1.0}), -1.0);  // odd exponent
  // Piecewise, a function without a native rule, an unbound symbol.
  ExprId pw = pool.piecewise({{pool.lt(x, i(0)), i(-1)}}, i(1));
  for (ExprId extra : {pw, f("erf", {x}), z}) {
    ExprId e = pool.add({big_sum(70), extra});
    CompiledFn fn = jit::compile_expr(e, IdList{x}, pool);
    EXPECT_EQ(fn.kind(), CompiledFn::Kind::Interpreted);
    (void)at(fn, {0.5});
  }
  EXPECT_EQ(at(jit::compile_expr(pool.add({big_sum(70), pw}), IdList{x}, pool), {0.0}),
            jit::eval_f64(pool.add({big_sum(70), pw}), {{x, 0.0}}, pool));
  // A missing input is NaN in both variants; "pi" is π in both.
  ExprId e2 = pool.add({x, y});
  EXPECT_TRUE(std::isnan(at(native(e2, {x}), {1.0})));
  EXPECT_TRUE(std::isnan(at(interp(e2, {x}), {1.0})));
  ExprId e3 = pool.add({x, pool.pi()});
  EXPECT_EQ(native(e3, {x}).kind(), CompiledFn::Kind::Native);
  EXPECT_EQ(at(native(e3, {x}), {1.0}), 1.0 + M_PI);
  EXPECT_EQ(at(interp(e3, {x}), {1.0}), 1.0 + M_PI);
  // "pi" listed as an input takes the input's value.
  EXPECT_EQ(at(native(e3, {x, pool.pi()}), {1.0, 3.0}), 4.0);
  EXPECT_EQ(at(interp(e3, {x, pool.pi()}), {1.0, 3.0}), 4.0);
}

TEST_F(Jit, LoweringFailuresAreValues) {
  for (ExprId e : {f("sin", {x, y}), f("erf", {x}), f("pow", {x}), pool.piecewise({}, x), z}) {
    auto r = jit::compile_jit_module(e, IdList{x, y}, pool);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, jit::JitErrorKind::UnsupportedNode) << r.error().display();
  }
  auto r = jit::compile_jit_module(z, IdList{}, pool);
  EXPECT_EQ(r.error().display(), "unsupported expression node: unbound symbol 'z'");
}

TEST_F(Jit, NonSymbolInputsBindNothingInEitherVariant) {
  ExprId sx = f("sin", {x});
  ExprId e = pool.add({sx, i(1)});
  for (const CompiledFn& fn : both(e, {sx, x})) {
    EXPECT_EQ(fn.n_inputs(), 2u);
    EXPECT_EQ(at(fn, {100.0, 0.5}), std::sin(0.5) + 1.0);
  }
}

TEST_F(Jit, NativeSemantics) {
  struct Case {
    ExprId e;
    double in, want;
  } cases[] = {
      {f("sign", {x}), -0.0, 0.0},
      {f("sign", {x}), kNaN, 0.0},
      {f("sign", {x}), -2.0, -1.0},
      {f("round", {x}), 2.5, 3.0},
      {f("round", {x}), -2.5, -3.0},
      {f("atanh", {x}), 0.5, 0.5 * runtime_log1p(2.0)},
      {pool.pow(x, i(2)), -3.0, 9.0},
      {pool.pow(x, pool.rational(1, 3)), -8.0, kNaN},
      {pool.add({x, pool.mul({i(2), x})}), -0.0, 0.0},  // sums start from +0.0
      {pool.mul({x, x}), -0.0, 0.0},
      {div(i(1), x), 0.0, kInf},
      {div(i(1), x), -0.0, -kInf},
      {f("log", {x}), 0.0, -kInf},
      {f("sqrt", {x}), -1.0, kNaN},
      {f("floor", {x}), -0.5, -1.0},
      {f("ceil", {x}), -0.5, -0.0},
      {f("abs", {x}), -0.0, 0.0},
  };
  for (const Case& c : cases) {
    for (const CompiledFn& fn : both(c.e, {x})) {
      double got = at(fn, {c.in});
      EXPECT_TRUE(same(got, c.want)) << "kind " << int(fn.kind()) << " at " << c.in << ": " << got;
    }
  }
  // -0 + -0 is +0 because the sum starts from +0.0.
  ExprId s = pool.add({x, y});
  EXPECT_FALSE(std::signbit(at(native(s, {x, y}), {-0.0, -0.0})));
}

// A table of expressions over x and y covering every lowered function.
std::vector<ExprId> agreement_table(ExprPool& pool, ExprId x, ExprId y) {
  auto i = [&](int v) { return pool.integer(v); };
  auto f = [&](const char* n, ExprId a) { return pool.func(n, {a}); };
  auto div = [&](ExprId a, ExprId b) { return pool.mul({a, pool.pow(b, i(-1))}); };
  ExprId xy = pool.mul({x, y});
  ExprId bounded = div(x, pool.add({i(1), f("abs", {x})}));  // in (-1, 1)
  ExprId r2 = pool.add({pool.pow(x, i(2)), pool.pow(y, i(2))});
  return {
      pool.add({pool.mul({f("sin", x), f("cos", y)}), f("exp", div(xy, i(10)))}),
      pool.add({f("sqrt", r2), pool.mul({i(-1), f("log", pool.add({f("abs", x), i(1)}))})}),
      pool.add({f("tan", x), f("tanh", y), f("sinh", div(x, i(7))), f("cosh", div(y, i(9)))}),
      pool.add({f("asin", bounded), f("acos", bounded), f("atan", xy), f("atanh", bounded)}),
      pool.add({f("asinh", x), f("acosh", pool.add({i(1), r2}))}),
      pool.add({pool.mul({f("floor", x), f("ceil", y)}), f("round", xy), f("sign", pool.add({x, pool.mul({i(-1), y})}))}),
      pool.add({pool.pow(x, pool.rational(1, 3)), pool.pow(f("abs", y), pool.float_(2.5, 53)), pool.pow(y, i(-2))}),
      pool.mul({pool.pi(), pool.rational(-7, 3), pool.float_(0.1, 53), x, pool.pow(y, i(3))}),
      f("exp", f("sin", pool.add({x, f("cos", pool.add({y, f("log", f("abs", x))}))}))),
      pool.pow(x, y),
  };
}

// Random points, one in ten a special value.
std::vector<double> random_points(std::mt19937_64& rng, std::size_t n) {
  std::uniform_real_distribution<double> wide(-20.0, 20.0), narrow(-1.5, 1.5);
  const double specials[] = {0.0, -0.0, 1.0, -1.0, 0.5, kInf, -kInf, kNaN, 1e-310, 1e300};
  std::vector<double> v;
  for (std::size_t k = 0; k < n; ++k) {
    int r = static_cast<int>(rng() % 10);
    if (r == 0) v.push_back(specials[rng() % std::size(specials)]);
    else v.push_back(r < 5 ? narrow(rng) : wide(rng));
  }
  return v;
}

// A batch value next to a one-point value of the same expression: the same
// classification (NaN, infinities), and close, since a batch computes the
// functions with the vector library (a few ulp) where one point calls the
// scalar ones.
::testing::AssertionResult close_to_point(double batch, double point) {
  if (std::isnan(point) || std::isinf(point)) {
    if (same(batch, point)) return ::testing::AssertionSuccess();
  } else if (std::fabs(batch - point) <= 1e-9 * std::max(1.0, std::fabs(point))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "batch " << batch << ", one point " << point;
}

TEST_F(Jit, NativeAgreesWithTheInterpreter) {
  // One point: native code, the node table and the pool give the same bits.
  // A batch: native code and the interpreter give the same bits as each
  // other, whatever the number of points (1003 leaves a partial group),
  // serially and in parallel.
  std::mt19937_64 rng(20240611);
  const std::vector<double> xs = random_points(rng, 1003), ys = random_points(rng, 1003);
  std::vector<std::span<const double>> cols{xs, ys};
  for (ExprId e : agreement_table(pool, x, y)) {
    CompiledFn n = native(e, {x, y});
    ASSERT_EQ(n.kind(), CompiledFn::Kind::Native);
    CompiledFn t = interp(e, {x, y});
    std::vector<double> flat(xs);
    flat.insert(flat.end(), ys.begin(), ys.end());
    std::vector<double> bulk(xs.size()), par(xs.size()), table_batch(xs.size());
    n.call_batch_raw(flat, bulk, xs.size());
    n.call_batch_par(cols, par, xs.size());
    t.call_batch_buffer(cols, table_batch, xs.size());
    for (std::size_t k = 0; k < xs.size(); ++k) {
      double a = at(n, {xs[k], ys[k]});
      double b = at(t, {xs[k], ys[k]});
      double c = *jit::eval_f64(e, {{x, xs[k]}, {y, ys[k]}}, pool);
      ASSERT_TRUE(same(a, b) && same(a, c))
          << "at (" << xs[k] << ", " << ys[k] << "): native " << a << ", table " << b << ", pool " << c;
      ASSERT_TRUE(same(bulk[k], table_batch[k]) && same(bulk[k], par[k]))
          << "at (" << xs[k] << ", " << ys[k] << "): native batch " << bulk[k] << ", parallel "
          << par[k] << ", interpreted batch " << table_batch[k];
      ASSERT_TRUE(close_to_point(bulk[k], a)) << "at (" << xs[k] << ", " << ys[k] << ")";
    }
    // Fewer points than one group, and a group split between two calls.
    for (std::size_t m : {1u, 2u, 3u, 5u}) {
      std::vector<double> few(m);
      n.call_batch_buffer(std::vector<std::span<const double>>{{xs.data() + 7, m}, {ys.data() + 7, m}}, few, m);
      for (std::size_t k = 0; k < m; ++k) ASSERT_TRUE(same(few[k], bulk[7 + k])) << m;
    }
  }
}

// Units in the last place between two doubles of the same sign class (±0 count as one).
std::uint64_t ulps(double a, double b) {
  auto ordered = [](double v) {
    const auto bits = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(v) & ~(1ULL << 63));
    return std::signbit(v) ? -bits : bits;
  };
  const std::int64_t d = ordered(a) - ordered(b);
  return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

// Each function with a vector form, and each form of a constant power, over
// a wide spread of arguments and the edge values: the batch keeps the scalar
// function's domain (NaN, infinities, zeros where it has them) and stays
// within 5 ulp of it (glibc's vector functions promise 4 ulp of the true
// value, its scalar ones less than 1). Native code's batch gives the same bits.
TEST_F(Jit, BatchFunctionsStayWithinTheirBound) {
  std::mt19937_64 rng(7);
  std::vector<double> args = {0.0, -0.0, kInf, -kInf, kNaN, 4.9e-324, -4.9e-324, 1e-310, -2.2e-308,
                              1e-300, 1.0, -1.0, 0.5, -0.5, 1e22, -1e22, 1e300, 710.0, -745.5,
                              1e15, 3.141592653589793, 1.5707963267948966, 0.9999999999, -0.9999999999};
  std::uniform_real_distribution<double> expo(-30.0, 30.0), unit(-1.0, 1.0);
  for (int k = 0; k < 3000; ++k) {
    double v = k % 3 == 0 ? unit(rng) * 4.0 : std::ldexp(unit(rng), static_cast<int>(expo(rng)));
    args.push_back(v);
  }
  const std::vector<std::pair<ExprId, std::function<double(double)>>> rows = {
      {f("sin", {x}), [](double v) { return std::sin(v); }},
      {f("cos", {x}), [](double v) { return std::cos(v); }},
      {f("tan", {x}), [](double v) { return std::tan(v); }},
      {f("exp", {x}), [](double v) { return std::exp(v); }},
      {f("log", {x}), [](double v) { return std::log(v); }},
      {f("sqrt", {x}), [](double v) { return std::sqrt(v); }},
      {f("sinh", {x}), [](double v) { return std::sinh(v); }},
      {f("cosh", {x}), [](double v) { return std::cosh(v); }},
      {f("tanh", {x}), [](double v) { return std::tanh(v); }},
      {f("asin", {x}), [](double v) { return std::asin(v); }},
      {f("acos", {x}), [](double v) { return std::acos(v); }},
      {f("atan", {x}), [](double v) { return std::atan(v); }},
      {f("asinh", {x}), [](double v) { return std::asinh(v); }},
      {f("acosh", {x}), [](double v) { return std::acosh(v); }},
      {f("atanh", {x}), [](double v) { return std::atanh(v); }},
      {pool.pow(x, i(2)), [](double v) { return std::pow(v, 2.0); }},
      {pool.pow(x, i(3)), [](double v) { return std::pow(v, 3.0); }},
      {pool.pow(x, i(4)), [](double v) { return std::pow(v, 4.0); }},
      {pool.pow(x, i(-1)), [](double v) { return std::pow(v, -1.0); }},
      {pool.pow(x, i(-3)), [](double v) { return std::pow(v, -3.0); }},
      {pool.pow(x, pool.rational(1, 2)), [](double v) { return std::pow(v, 0.5); }},
      {pool.pow(x, pool.rational(3, 2)), [](double v) { return std::pow(v, 1.5); }},
      {pool.pow(x, pool.rational(1, 3)), [](double v) { return std::pow(v, 1.0 / 3.0); }},
      {pool.pow(i(2), x), [](double v) { return std::pow(2.0, v); }},
  };
  std::vector<std::span<const double>> cols{args};
  // Without vector functions a batch repeats the one-point values exactly.
  const bool scalar_batch = runtime::vector_lanes() == 0;
  for (const auto& [e, scalar] : rows) {
    std::vector<double> interpreted(args.size()), compiled(args.size());
    CompiledFn t = interp(e, {x});
    t.call_batch_buffer(cols, interpreted, args.size());
    native(e, {x}).call_batch_buffer(cols, compiled, args.size());
    for (std::size_t k = 0; k < args.size(); ++k) {
      const double want = scalar(args[k]), got = interpreted[k];
      ASSERT_TRUE(same(got, compiled[k])) << "expression " << e.index() << " at " << args[k];
      if (scalar_batch) {
        ASSERT_TRUE(same(got, at(t, {args[k]}))) << "expression " << e.index() << " at " << args[k];
        continue;
      }
      const bool exact = std::isnan(want) || std::isinf(want) || want == 0.0;
      const bool ok = exact ? same(got, want) : ulps(got, want) <= 5;
      ASSERT_TRUE(ok) << "expression " << e.index() << " at " << args[k] << ": batch " << got
                      << ", scalar " << want;
    }
  }
}

TEST_F(Jit, Batches) {
  ExprId e = pool.add({pool.mul({f("sin", {x}), y}), pool.pow(x, i(2))});
  const std::uint64_t n = 100000;
  std::vector<double> xs(n), ys(n);
  for (std::uint64_t k = 0; k < n; ++k) {
    xs[k] = -3.0 + 6.0 * static_cast<double>(k) / n;
    ys[k] = std::cos(static_cast<double>(k));
  }
  std::vector<double> flat(xs);
  flat.insert(flat.end(), ys.begin(), ys.end());
  std::vector<std::span<const double>> slices{xs, ys};
  for (const CompiledFn& fn : both(e, {x, y})) {
    std::vector<double> raw(n), buf(n), par(n);
    fn.call_batch_raw(flat, raw, n);
    fn.call_batch_buffer(slices, buf, n);
    fn.call_batch_par(slices, par, n);
    EXPECT_EQ(raw, buf);
    EXPECT_EQ(raw, par);
    EXPECT_EQ(raw[12345], at(fn, {xs[12345], ys[12345]}));
    // Zero points evaluate nothing.
    std::vector<double> none;
    fn.call_batch_raw({}, none, 0);
    fn.call_batch_par(std::vector<std::span<const double>>{{}, {}}, none, 0);
  }
  // No inputs: every point gets the constant.
  ExprId c = pool.add({pool.pi(), i(1)});
  for (const CompiledFn& fn : both(c, {})) {
    std::vector<double> out(5);
    fn.call_batch_raw({}, out, 5);
    EXPECT_EQ(out, std::vector<double>(5, M_PI + 1.0));
  }
}

TEST_F(Jit, DuplicateInputsLaterWins) {
  ExprId e = pool.mul({i(2), x});
  for (const CompiledFn& fn : both(e, {x, x})) {
    EXPECT_EQ(fn.n_inputs(), 2u);
    EXPECT_EQ(at(fn, {1.0, 5.0}), 10.0);
  }
}

TEST_F(Jit, PreconditionsStopTheCall) {
  CompiledFn fn = native(pool.add({x, y}), {x, y});
  auto message = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const Panic& p) {
      return p.message();
    }
    return "no panic";
  };
  std::vector<double> out(2);
  EXPECT_EQ(message([&] { at(fn, {1.0}); }), "expected 2 inputs, got 1");
  EXPECT_EQ(message([&] { fn.call_batch_raw(std::vector<double>(3), out, 2); }),
            "inputs_flat length 3 != n_inputs(2) * n_points(2)");
  std::vector<double> a(2), b(1);
  EXPECT_EQ(message([&] { fn.call_batch_buffer(std::vector<std::span<const double>>{a}, out, 2); }),
            "expected 2 input arrays, got 1");
  EXPECT_EQ(message([&] { fn.call_batch_par(std::vector<std::span<const double>>{a, b}, out, 2); }),
            "all input arrays must have the same length");
}

TEST_F(Jit, EvalExpr) {
  ExprId inv = div(i(1), x);
  EXPECT_EQ(jit::eval_expr(inv, {{x, 4.0}}, pool), 0.25);
  EXPECT_EQ(jit::eval_expr(inv, {{x, 0.0}}, pool).error(), jit::EvalExprError::NonFinite);
  EXPECT_EQ(jit::eval_expr(f("sqrt", {x}), {{x, -1.0}}, pool).error(), jit::EvalExprError::NonFinite);
  EXPECT_EQ(jit::eval_expr(pool.add({x, y}), {{x, 1.0}}, pool).error(), jit::EvalExprError::Unevaluable);
  EXPECT_EQ(jit::eval_expr(pool.add({x, pool.pi()}), {{x, 1.0}}, pool), 1.0 + M_PI);
  EXPECT_EQ(at(native(inv, {x}), {0.0}), kInf);
}

// The interpreted variant runs a flat instruction list over blocks of
// points. One point gives, bit for bit, what the tree interpreter gives on
// the same node table; every batch route gives the same bits as the others,
// and the tree interpreter's values within the vector functions' accuracy,
// with NaN exactly at the points and expressions without a value.
TEST_F(Jit, FlatInterpreterMatchesTheTreeInterpreter) {
  ExprId huge = pool.pow(x, pool.integer_big(BigInt::from_u64(9007199254740993ULL)));
  ExprId shared = pool.add({f("sin", {x}), y});
  for (int k = 0; k < 6; ++k) shared = pool.add({pool.mul({f("sin", {shared}), shared}), x});
  const std::vector<std::pair<ExprId, IdList>> table = {
      {pool.add({pool.mul({f("sin", {x}), f("exp", {pool.mul({i(-1), y})})}),
                 f("log", {pool.add({i(1), pool.mul({x, y})})}), pool.pow(x, i(3)),
                 pool.mul({i(-1), pool.pow(pool.add({x, y}), pool.rational(1, 2))})}),
       {x, y}},
      {pool.add({huge, pool.mul({pool.pi(), y}), pool.float_(0.1, 53)}), {x, y}},
      {pool.add({x, z}), {x, y}},                            // z unbound: no value anywhere
      {pool.add({x, f("no_such_function", {y})}), {x, y}},   // unregistered: no value
      {pool.add({x, f("sin", {x, y})}), {x, y}},             // declined by the primitive
      {pool.add({f("atan2", {y, x}), f("EllipticE", {pool.mul({x, x})})}), {x, y}},
      {pool.mul({x, y}), {x, y, x}},                         // a later duplicate wins
      {pool.add({pool.mul({x, y}), y}), {pool.mul({x, y}), y}},  // non-symbol input binds nothing
      {shared, {x, y}},
      {pool.pi(), {}},
  };
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  const std::size_t n = 700;  // more than two blocks, the last one partial
  for (const auto& [e, in] : table) {
    CompiledFn fn = interp(e, in);
    jit::NodeTable nodes;
    for (std::size_t id = 0; id < pool.len(); ++id)
      nodes.emplace(ExprId(static_cast<std::uint32_t>(id)), pool.node(ExprId(static_cast<std::uint32_t>(id))));
    std::vector<double> flat(in.size() * n);
    for (double& v : flat) v = rng() % 17 == 0 ? kNaN : u(rng);
    if (!flat.empty()) flat[1] = -0.0;
    std::vector<std::span<const double>> cols;
    for (std::size_t v = 0; v < in.size(); ++v) cols.emplace_back(flat.data() + v * n, n);
    std::vector<double> raw(n), buf(n), par(n);
    fn.call_batch_raw(flat, raw, n);
    fn.call_batch_buffer(cols, buf, n);
    fn.call_batch_par(cols, par, n);
    for (std::size_t k = 0; k < n; ++k) {
      std::vector<double> point;
      jit::Bindings b;
      for (std::size_t v = 0; v < in.size(); ++v) {
        point.push_back(flat[v * n + k]);
        b.insert_or_assign(in[v], flat[v * n + k]);
      }
      jit::Memo memo;
      std::optional<double> tree = jit::eval_f64_plain(e, b, nodes, memo);
      const double want = tree ? *tree : kNaN;
      const auto bits = std::bit_cast<std::uint64_t>(want);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(fn.call(point)), bits) << "expression " << e.index() << " point " << k;
      ASSERT_TRUE(close_to_point(raw[k], want)) << "expression " << e.index() << " point " << k;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(buf[k]), std::bit_cast<std::uint64_t>(raw[k])) << "expression " << e.index() << " point " << k;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(par[k]), std::bit_cast<std::uint64_t>(raw[k])) << "expression " << e.index() << " point " << k;
    }
  }
}

TEST_F(Jit, OutlivesItsPoolAndRunsOnManyThreads) {
  std::optional<CompiledFn> nat, tab;
  {
    ExprPool p2;
    ExprId a = p2.symbol("a");
    ExprId e = p2.add({p2.func("sin", {a}), p2.pow(a, p2.integer(3))});
    nat.emplace(jit::compile(e, IdList{a}, p2, {std::nullopt, CompileMode::Jit}));
    tab.emplace(jit::compile(e, IdList{a}, p2, {std::nullopt, CompileMode::Interpreter}));
  }
  EXPECT_EQ(at(*nat, {2.0}), std::sin(2.0) + std::pow(2.0, 3.0));
  EXPECT_EQ(at(*tab, {2.0}), at(*nat, {2.0}));
  // Compiling and calling from several threads at once.
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 5; ++k) {
        ExprId e = pool.add({pool.mul({pool.integer(t * 10 + k), x}), f("cos", {x})});
        CompiledFn fn = native(e, {x});
        double v = static_cast<double>(k) / 3.0;
        if (at(fn, {v}) != (t * 10 + k) * v + std::cos(v)) ++bad;
        if (at(*nat, {v}) != std::sin(v) + std::pow(v, 3.0)) ++bad;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
