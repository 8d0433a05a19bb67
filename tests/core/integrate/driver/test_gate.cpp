// The verification gate: evaluation, the symbolic, sample and box stages
// (boxes without an enclosure provider and with the sampled test one),
// bisection limits, fitting and snapping, and coates::probe_f64.
#include <gtest/gtest.h>

#include <cmath>

#include "core/integrate/driver/bounds.hpp"
#include "core/integrate/driver/gate.hpp"
#include "core/integrate/driver/numbers.hpp"
#include "core/startup/startup.hpp"
#include "test_simplify_sexpr.hpp"

namespace vantorel::gate {
namespace {

using Kind = GateCertificate::Kind;
using Fail = GateFailure::Kind;

// Strength runs from 0 for a sampled certificate through 1 for boxes to 2 for a symbolic one, and
// the tests choose stages by the strength they require.
class Gate : public ::testing::Test {
 protected:
  // The bound providers sit in hooks that outlive the fixture, so without this reset one test's
  // provider would still answer in the next test.
  void TearDown() override { bounds::uninstall_providers(); }
  Outcome certify(const char* F, const char* f, GateDomain domain, GateConfig config) {
    return certify_on_boxes(s(F), IntegrandProbe{std::nullopt, s(f)}, x, domain, config, pool);
  }
  // With the symbolic and e-graph stages on, a correct pair such as F = log x, f = 1/x could be
  // certified before a point is sampled. Both are off so that the later stages decide.
  static GateConfig sampled(std::uint8_t required = 0) {
    GateConfig c;
    c.symbolic_stage = false;
    c.egraph_stage = false;
    c.required_strength = required;
    return c;
  }
  // The sample tolerance of 1e-2 lies well above the 1e-3 peak of the residual used in the box
  // tests, so the samples pass and the verdict rests on the boxes.
  static GateConfig boxed(double tolerance, std::size_t budget) {
    GateConfig c = sampled(1);
    c.sample_tolerance = 1e-2;
    c.boxes = BoxSettings{bounds::Options{6, tolerance, 64, 128}, budget};
    return c;
  }
  // Declaration order matters: s is built on pool and x is parsed through s, so pool must come
  // first.
  ExprPool pool;
  testing::Sexpr s{pool};
  ExprId x = s("x");
};

TEST_F(Gate, EvaluatorContract) {
  struct Case {
    const char* e;
    double at;
    bool ok;
    double value;
  };
  // A false flag means that some node has no numeric value here: pi, a symbol other than x, or an
  // unknown function. The value is then not compared.
  const Case cases[] = {
      {"x", 2.5, true, 2.5},
      {"7/2", 0, true, 3.5},
      {"(+ x 1 (* 2 x))", 2, true, 7},
      {"(^ x 1/2)", 4, true, 2},
      {"(sin x)", 0, true, 0},
      {"(cbrt x)", -27, true, -3},  // the real cube root, though cbrt has no primitive
      {"(* pi x)", 1, false, 0},
      {"(+ y x)", 1, false, 0},
      {"(nosuchfn x)", 1, false, 0},
  };
  for (const Case& c : cases) {
    auto [ok, v] = eval_f64(s(c.e), x, pool, c.at);
    EXPECT_EQ(ok, c.ok) << c.e;
    if (ok) EXPECT_DOUBLE_EQ(v, c.value) << c.e;
  }
  // Rationals convert toward zero: −1/3 is the double next to −1/3 on the zero side.
  EXPECT_LE(std::fabs(eval_f64(s("-1/3"), x, pool, 0).second), 1.0 / 3);
  // Division by zero still reports success with an infinite value, so a caller that needs a finite
  // number must test for it.
  auto [ok, inf] = eval_f64(s("(^ x -1)"), x, pool, 0);  // not tested for finiteness
  EXPECT_TRUE(ok && std::isinf(inf));
  // 2^54 + 3 lies between the doubles 2^54 and 2^54 + 4: the two roundings part there.
  const ExprId big = s("18014398509481987");
  EXPECT_EQ(eval_f64(big, x, pool, 0).second, 0x1p54);
  EXPECT_EQ(eval_f64(big, x, pool, 0, LiteralRounding::Nearest).second, 0x1p54 + 4);
  EXPECT_EQ(eval_f64(s("-1/3"), x, pool, 0, LiteralRounding::Nearest).second, -1.0 / 3);
}

TEST_F(Gate, EvaluatorWalksASharedDagOnce) {
  // Each level uses the one below twice: 2^80 paths, 80 distinct nodes.
  ExprId e = x;
  // From x = 2 the first level gives 1.414 + 1.260 + 1 ≈ 3.67, and further levels settle near
  // 4.92, so the result stays finite and above 2. An evaluator that revisited shared nodes would
  // not finish.
  for (int k = 0; k < 80; ++k)
    e = pool.add({pool.func(fn::sqrt, {e}), pool.func(fn::cbrt, {e}), pool.integer(1)});
  auto [ok, v] = eval_f64(e, x, pool, 2.0);
  EXPECT_TRUE(ok && std::isfinite(v) && v > 2);
}

TEST_F(Gate, SymbolicStageAndRequiredStrength) {
  GateConfig c;
  c.required_strength = 2;
  auto ok = certify("(^ x 2)", "(* 2 x)", {}, c);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->kind, Kind::Symbolic);
  // The proof is unchanged but reaches only strength 2. The error carries both numbers, which
  // tells a result that is too weak from one that is wrong.
  c.required_strength = 3;
  auto never = certify("(^ x 2)", "(* 2 x)", {}, c);
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().kind, Fail::Insufficient);
  EXPECT_EQ(never.error().achieved, 2);
  EXPECT_EQ(never.error().required, 3);
}

TEST_F(Gate, SampleStage) {
  // A pole at a sample point is skipped and does not count.
  GateConfig c = sampled();
  // At 0 the integrand 1/x is infinite, which leaves 1 and 2 as agreeing points, one short of
  // three.
  c.min_samples = 3;
  auto skipped = certify("(log x)", "(^ x -1)", {{0.0, 1.0, 2.0}, {}, {}}, c);
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error().kind, Fail::TooFewSamples);
  EXPECT_EQ(skipped.error().agreeing, 2u);
  c.min_samples = 2;
  auto good = certify("(log x)", "(^ x -1)", {{0.0, 1.0, 2.0}, {}, {}}, c);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->kind, Kind::Sampled);
  EXPECT_EQ(good->agreeing, 2u);
  // |dF − f| exactly tolerance·(1 + |f|) agrees: dF = 2, f = 1, tolerance 1/2.
  c.min_samples = 1;
  c.sample_tolerance = 0.5;
  EXPECT_TRUE(certify("(* 2 x)", "1", {{1.0}, {}, {}}, c));
  // The allowance is now 0.49·(1 + 1) = 0.98, below the difference of 1. The reported error is
  // that plain difference, not divided by 1 + |f|.
  c.sample_tolerance = 0.49;
  auto mismatch = certify("(* 2 x)", "1", {{1.0}, {}, {}}, c);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().kind, Fail::Mismatch);
  EXPECT_DOUBLE_EQ(mismatch.error().error, 1.0);
  // The in-domain test excludes points; a sampled result cannot meet a box requirement.
  GateDomain only_positive{{-1.0, 1.0}, {}, [](double t) { return t > 0; }};
  // The integrand is 1 + |x| − x, which is 1 at x = 1 but 3 at x = −1. Agreement with dF = 1
  // therefore shows that −1 was left out.
  EXPECT_TRUE(certify("x", "(+ 1 (^ (^ x 2) 1/2) (* -1 x))", only_positive, sampled()));
  auto weak = certify("x", "1", {{1.0}, {}, {}}, sampled(1));
  ASSERT_FALSE(weak);
  EXPECT_EQ(weak.error().kind, Fail::Insufficient);
  EXPECT_EQ(weak.error().achieved, 0);
}

TEST_F(Gate, BoxStageWithoutAndWithAProvider) {
  // Residual 1e-3·exp(−100x²): below 1e-6 far from 0, above near 0.
  const char* F = "(^ x 2)";
  const char* f = "(+ (* 2 x) (* 1/1000 (exp (* -100 (^ x 2)))))";
  // The fields are the sample points, the boxes to certify and an optional in-domain test. At 0.5
  // the residual is only about 1.4e-14, so both samples agree.
  const GateDomain domain{{0.5, 2.5}, {{-0.5, 0.5}, {2, 3}}, {}};
  bounds::bound_on_box_hook.install(nullptr);  // the default, whatever start-up installed
  auto none = certify(F, f, domain, boxed(1e-6, 40));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, Fail::Message);
  EXPECT_TRUE(none.error().message.starts_with("[")) << none.error().message;
  EXPECT_TRUE(none.error().message.ends_with(std::string("]: ") + bounds::kNotAvailable)) << none.error().message;

  bounds::install_sampled_test_providers();
  // The residual falls to 1e-6 at |x| ≈ 0.263, so [-0.5, 0.5] fails whole and is bisected. The
  // gate succeeds on the pieces that hold and leaves a gap around 0.
  auto boxes = certify(F, f, domain, boxed(1e-6, 40));
  ASSERT_TRUE(boxes) << boxes.error().message;
  EXPECT_EQ(boxes->kind, Kind::Boxes);
  EXPECT_NE(std::find(boxes->boxes.begin(), boxes->boxes.end(), CertifiedBox{2, 3, boxes->boxes[0].bound}),
            boxes->boxes.end());
  for (const CertifiedBox& b : boxes->boxes) EXPECT_FALSE(b.lo <= 0 && 0 <= b.hi) << b.lo << " " << b.hi;
  EXPECT_LE(boxes->largest_bound, 1e-6);

  // The residual peaks at x = 0 with 1e-3·exp(0) = 1e-3, which is the bound in the message.
  auto failing = certify(F, f, {{0.5}, {{-0.5, 0.5}}, {}}, boxed(1e-6, 1));
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().message,
            "residual bound 1.000e-3 on [-0.5, 0.5] exceeds the tolerance 1.000e-6 (budget exhausted: false)");
  // Agreeing samples cannot stand in for a box when strength 1 is required.
  EXPECT_EQ(certify(F, f, {{0.5}, {}, {}}, boxed(1e-6, 4)).error().message, "the caller supplied no in-domain box");
  EXPECT_EQ(certify(F, f, {{0.5}, {{-1, 1}}, {}}, boxed(1e-6, 0)).error().message, "no box survived the f64 pre-screen");
}

TEST_F(Gate, BoxStageOnTheRangeEnclosure) {
  startup::install_hooks();
  const char* F = "(^ x 2)";
  const char* f = "(+ (* 2 x) (* 1/1000 (exp (* -100 (^ x 2)))))";
  auto boxes = certify(F, f, {{0.5, 2.5}, {{-0.5, 0.5}, {2, 3}}, {}}, boxed(1e-6, 40));
  ASSERT_TRUE(boxes) << boxes.error().message;
  EXPECT_EQ(boxes->kind, Kind::Boxes);
  EXPECT_NE(std::find_if(boxes->boxes.begin(), boxes->boxes.end(),
                         [](const CertifiedBox& b) { return b.lo == 2 && b.hi == 3; }),
            boxes->boxes.end());
  // At |x| = 0.25 the residual is 1e-3·exp(−6.25) ≈ 1.9e-6, still above the tolerance, so no
  // certified box may touch [-0.25, 0.25].
  for (const CertifiedBox& b : boxes->boxes) EXPECT_FALSE(b.lo <= 0.25 && -0.25 <= b.hi) << b.lo << " " << b.hi;
  // The enclosure's own refusal, not the missing-provider text; and leaving
  // the sampled test providers restores the real one.
  bounds::install_sampled_test_providers();
  bounds::uninstall_providers();
  // The box contains the singularity of log at 0, so a real enclosure has to refuse it.
  auto log = bounds::bound_on_box(s("(log x)"), pool, {{x, {-1.0, 1.0}}}, bounds::Options{6, 1e-9, 16, 128});
  ASSERT_FALSE(log);
  EXPECT_TRUE(log.error().starts_with("enclosure is not finite") || log.error().starts_with("domain violation"))
      << log.error();
}

TEST_F(Gate, BisectionStopsAtDepthThreeAndWidthPointTwo) {
  const ExprId r = s("x");
  std::deque<QueuedBox> q;
  split_interval(0, 0.19, 0, r, x, pool, q);
  EXPECT_TRUE(q.empty());
  // A width of exactly 0.2 is still split, and depth 2 gives children at depth 3, the last level.
  split_interval(0, 0.2, 2, r, x, pool, q);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0], (QueuedBox{0, 0.1, 3}));
  EXPECT_EQ(q[1], (QueuedBox{0.1, 0.2, 3}));
  // Depth 3 stops the split however wide the interval is, so the queue keeps its two boxes.
  split_interval(0, 1, 3, r, x, pool, q);
  EXPECT_EQ(q.size(), 2u);
  // A half whose residual is not finite is not queued.
  std::deque<QueuedBox> p;
  // The half [-1, 0] is dropped, while [0, 1] is queued although log is infinite at its end 0.
  split_interval(-1, 1, 0, s("(log x)"), x, pool, p);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0], (QueuedBox{0, 1, 1}));
}

TEST_F(Gate, FittingSnappingAndAssembly) {
  const Evaluator f = [](double t) { return std::pair{true, t + 3}; };  // F = x²/2 + 3x
  const IdList terms{s("(^ x 2)"), s("x")};
  FitConfig fit;
  fit.max_denominator = 4;
  // The fit matches derivatives, not values: a·2x + b·1 = x + 3 gives a = 1/2 and b = 3. Snapping
  // to small denominators is what allows the exact comparison below.
  auto c = fit_coefficients(terms, x, {0.5, 1, 1.5, 2}, f, fit, pool);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (std::vector<double>{0.5, 3}));
  // As many rows as terms: no fit, though the rows determine it.
  EXPECT_FALSE(fit_coefficients(terms, x, {0.5, 1}, f, fit, pool));
  FitConfig two{1e-8, 1e-9, 1e-12, 2};
  EXPECT_EQ(snap(0.5 - 1e-10, two), 0.5);
  // With denominators limited to 1 the nearest candidates are 0 and 1, both too far away, so the
  // value comes back unchanged.
  FitConfig one{1e-8, 1e-9, 1e-12, 1};
  EXPECT_EQ(snap(0.5 - 1e-10, one), 0.5 - 1e-10);
  EXPECT_EQ(snap(3e-10, one), 0.0);
  // The second column is twice the first, so no unique solution exists.
  EXPECT_FALSE(least_squares({{1.0, 2.0}, {2.0, 4.0}, {3.0, 6.0}}, {1, 2, 3}, 2));  // singular
  EXPECT_FALSE(least_squares({{1.0}}, {1}, 0));

  // Rounds to quarters: 0.5 becomes 2/4, an exact rational that the symbolic stage can work with.
  const Rounding exact = [](double v, ExprPool& p) {
    return p.rational_i64(static_cast<std::int64_t>(std::llround(v * 4)), 4);
  };
  // Both coefficients count as zero, as 1e-13 is below the 1e-12 threshold, and a candidate
  // without terms is refused.
  EXPECT_FALSE(assemble_candidate(terms, {1e-13, 0}, fit, exact, pool));
  GateConfig symbolic;
  symbolic.required_strength = 2;
  // The first basis, exp x alone, cannot reproduce x + 3, so the search has to move on to the
  // second.
  auto found = verify_antiderivative({{s("(exp x)")}, terms}, x, {0.5, 1, 1.5, 2}, f, exact,
                                     IntegrandProbe{std::nullopt, s("(+ x 3)")}, {}, symbolic, fit, pool);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first.kind, Kind::Symbolic);
  auto [ok, v] = eval_f64(found->second, x, pool, 2);
  EXPECT_TRUE(ok);
  // x²/2 + 3x at 2 is 2 + 6 = 8.
  EXPECT_DOUBLE_EQ(v, 8);
}

// A true answer says only that the points tried were finite; it does not prove the interval free
// of poles.
TEST_F(Gate, ProbeOfCoates) {
  EXPECT_TRUE(coates::probe_f64(s("(log x)"), x, pool, 1, 2));
  EXPECT_FALSE(coates::probe_f64(s("(log x)"), x, pool, -1, 1));
  EXPECT_FALSE(coates::probe_f64(s("(^ (+ x -3/2) -1)"), x, pool, 1, 2));  // 1.5 is the middle point
  EXPECT_TRUE(coates::probe_f64(s("(^ (+ x -1.4) -1)"), x, pool, 1, 2));   // between the probe points
}

}  // namespace
}  // namespace vantorel::gate
