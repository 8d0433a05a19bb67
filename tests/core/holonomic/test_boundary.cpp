// Endpoint values on lines (residues of gamma poles, zeros next to infinite
// factors), the canonical merging and sampling of boundary differences, and
// the steps of the verdict that the Python tests cannot reach with a real
// certificate (interior poles, summand poles, limits and displays).
#include <gtest/gtest.h>

#include "core/holonomic/boundary/boundary.hpp"
#include "core/kernel/display.hpp"
#include "test_values.hpp"

namespace vantorel {
namespace {

using namespace boundary;

using testing::q;
UniRatFn uc(long v) { return UniRatFn::from_rational(q(v)); }

struct Boundary : ::testing::Test {
  ExprPool pool;
  ExprId n = pool.symbol("n"), k = pool.symbol("k");
  ExprId i(long v) { return pool.integer_i64(v); }
  ExprId add(IdList t) { return pool.add(std::move(t)); }
  ExprId mul(IdList t) { return pool.mul(std::move(t)); }
  ExprId inv(ExprId e) { return pool.pow(e, i(-1)); }
  HyperTerm term(ExprId e) { return *zeilberger::parse_term(e, n, k, pool); }
  BiRatFn rat(ExprId e) { return *zeilberger::birat_from_expr(e, n, k, pool); }
  ExprId gamma(ExprId a) { return pool.func(fn::gamma, {a}); }
  ExprId binom(ExprId a, ExprId b) { return pool.func("binomial", {a, b}); }
  UniRatFn lin(long a, long b) { return UniRatFn::from_poly(RatUniPoly::trim(RatUniPoly{{q(b), q(a)}})); }
};

TEST_F(Boundary, EndpointValues) {
  const ExprId n_k_1 = add({n, mul({i(-1), k}), i(1)});
  const BiRatFn one = BiRatFn::one();
  // Γ(n − k + 1) on k = n + 1: Γ(0) with b = −1 has residue −1, a pole of order 1
  EXPECT_EQ(evaluate_at(one, term(gamma(n_k_1)), 0, 1, 1, false, 1), EndpointValue(endpoint::Pole{1}));
  EXPECT_EQ(evaluate_at(one, term(inv(gamma(n_k_1))), 0, 1, 1, false, 1), EndpointValue(endpoint::Zero{}));
  // a zero of the rational part cancels the pole and leaves the residue
  EXPECT_EQ(evaluate_at(one, term(mul({gamma(n_k_1), add({k, mul({i(-1), n}), i(-1)})})), 0, 1, 1, false, 1),
            EndpointValue(BoundaryTerm{uc(-1), q(1), {}}));
  HyperTerm constant_pole;
  constant_pole.gammas.push_back({0, 0, q(-2), 1});
  EXPECT_EQ(evaluate_at(one, constant_pole, 0, 0, 0, false, 1),
            EndpointValue(endpoint::Error{"the summand has a gamma factor at a pole independent of k"}));
  // (k − n)·Γ(n − 5) on k = n: zero, but Γ(n − 5) is infinite for n ≤ 5
  const HyperTerm z = term(mul({add({k, mul({i(-1), n})}), gamma(add({n, i(-5)}))}));
  EXPECT_EQ(evaluate_at(one, z, 0, 1, 0, true, 1),
            EndpointValue(endpoint::Error{
                "the value was read off as an exact zero, but its factor gamma(n - 5)^1 is infinite at n = 1, an "
                "integer in the domain the verdict covers, and a zero times an infinity is not a zero"}));
  EXPECT_EQ(evaluate_at(one, z, 0, 1, 0, true, 6), EndpointValue(endpoint::Zero{}));
  EXPECT_EQ(evaluate_at(one, z, 0, 1, 0, false, 1), EndpointValue(endpoint::Zero{}));
  const HyperTerm w = term(mul({add({k, mul({i(-1), n})}), gamma(add({i(3), mul({i(-1), n})}))}));
  for (auto [n_min, at] : {std::pair{1, 3}, std::pair{7, 7}}) {
    const auto v = evaluate_at(one, w, 0, 1, 0, true, n_min);
    ASSERT_TRUE(std::holds_alternative<endpoint::Error>(v));
    EXPECT_NE(std::get<endpoint::Error>(v).message.find("gamma(-1*n + 3)^1 is infinite at n = " + std::to_string(at)),
              std::string::npos);
  }
  // z^g is formed first, even for z = 1
  EXPECT_EQ(evaluate_at(one, term(binom(n, k)), 0, 0, 5001, true, 1),
            EndpointValue(endpoint::Error{"an exponential factor has an unmanageable exponent"}));
  // 2^k·binomial(n, k) at k = n: 2^n·Γ(n+1)/(Γ(n+1)·Γ(1))
  const auto top = evaluate_at(one, term(mul({pool.pow(i(2), k), binom(n, k)})), 0, 1, 0, true, 1);
  ASSERT_TRUE(std::holds_alternative<BoundaryTerm>(top));
  EXPECT_EQ(std::get<BoundaryTerm>(top).rho, q(2));
  EXPECT_EQ(std::get<BoundaryTerm>(top).gammas.size(), 3u);
}

TEST_F(Boundary, DecidingDifferences) {
  const BoundaryGamma g32{1, q(3, 2), 2}, g12{1, q(1, 2), 2};
  const UniRatFn sq = UniRatFn::mul(lin(1, 0), lin(1, 0));
  const UniRatFn half = UniRatFn::add(lin(1, 0), UniRatFn::from_rational(q(1, 2)));
  // Γ(n + 3/2)² − (n + 1/2)²·Γ(n + 1/2)² cancels after canonical merging
  EXPECT_EQ(decide_difference({{uc(1), q(1), {g32}}, {UniRatFn::neg(UniRatFn::mul(half, half)), q(1), {g12}}}, n, 1, pool),
            BoundaryOutcome(outcome::Vanishes{}));
  EXPECT_EQ(decide_difference({}, n, 1, pool), BoundaryOutcome(outcome::Vanishes{}));
  const std::string closed_form =
      "the boundary difference is an explicit closed form that neither cancelled structurally nor evaluated to "
      "anything nonzero at a sampled integer n; it may well vanish, but that was not proved";
  // Γ(1/2) has no exact value: every sample is skipped
  EXPECT_EQ(decide_difference({{uc(1), q(1), {{0, q(1, 2), 1}}}}, n, 1, pool),
            BoundaryOutcome(outcome::Unknown{closed_form}));
  // past n = 4096 no power is formed
  EXPECT_EQ(decide_difference({{uc(1), q(1), {}}}, n, 5000, pool), BoundaryOutcome(outcome::Unknown{closed_form}));
  // n²·2^n is non-zero at the first sample; b(n) comes back as an expression
  const auto nz = decide_difference({{sq, q(2), {}}}, n, 3, pool);
  ASSERT_TRUE(std::holds_alternative<outcome::Nonzero>(nz));
  EXPECT_EQ(std::get<outcome::Nonzero>(nz).witness, 3);
  // a Γ(n − 2) factor is infinite at n = 1, 2: those samples are skipped
  const auto skip = decide_difference({{uc(1), q(1), {{1, q(-2), 1}}}}, n, 1, pool);
  ASSERT_TRUE(std::holds_alternative<outcome::Nonzero>(skip));
  EXPECT_EQ(std::get<outcome::Nonzero>(skip).witness, 3);
  // a constant Γ(0) cannot be made canonical
  EXPECT_EQ(decide_difference({{uc(1), q(1), {{0, q(0), 1}}}}, n, 1, pool),
            BoundaryOutcome(outcome::Unknown{"a boundary term could not be put in canonical hypergeometric form"}));
}

TEST_F(Boundary, VerdictSteps) {
  const auto record = [&](ExprId cert, IdList coeffs) {
    zeilberger::CertificateRecord r;
    r.certificate = cert;
    r.coeffs = std::move(coeffs);
    r.order = r.coeffs.size() - 1;
    return r;
  };
  const std::pair range{i(0), n};
  // a certificate denominator vanishing on k = (n + 3)/2 inside 0..n
  const auto poles = boundary_verdict(record(inv(add({mul({i(2), k}), mul({i(-1), n}), i(-3)})), {i(-2), i(1)}),
                                      binom(n, k), n, k, range, pool);
  ASSERT_EQ(poles.certificate_poles.size(), 1u);
  EXPECT_EQ(rat(poles.certificate_poles[0]), rat(mul({add({n, i(3)}), pool.rational(1, 2)})));
  ASSERT_TRUE(std::holds_alternative<outcome::Unknown>(poles.outcome));
  EXPECT_NE(std::get<outcome::Unknown>(poles.outcome).reason.find("interior point(s) k = 1/2*n + 3/2, which are"),
            std::string::npos);
  const auto sides = side_conditions(poles, range_text(range.first, range.second, pool), pool);
  ASSERT_EQ(sides.size(), 3u);
  // the range runs backwards below −1, the values are read off from n = 1
  EXPECT_EQ(poles.valid_from, 1);
  EXPECT_EQ(poles.range_from, -1);
  // poles in n: the certificate's denominator (n − 3)(k + 1) vanishes for
  // every k at n = 3, a coefficient has a pole at n = 5, and one at n = −4
  // lies below the backwards bound: the verdict starts at 6
  const auto in_n = boundary_verdict(
      record(inv(mul({add({n, i(-3)}), add({k, i(1)})})), {inv(add({n, i(-5)})), inv(add({n, i(4)})), i(1)}),
      binom(n, k), n, k, range, pool);
  EXPECT_EQ(in_n.n_poles, (std::vector<std::int64_t>{3, 5}));
  EXPECT_EQ(in_n.valid_from, 6);
  const auto in_n_sides = side_conditions(in_n, range_text(range.first, range.second, pool), pool);
  ASSERT_EQ(in_n_sides.size(), 2u);
  EXPECT_EQ(in_n_sides[1],
            "this verdict is claimed for integers n >= 6 only: the certificate, the summand or a recurrence coefficient "
            "has a pole at n = 3, 5, where the telescoping identity does not hold");
  // k = n/2 + 1/4 is never an integer: not listed
  const auto never = boundary_verdict(record(inv(add({mul({i(4), k}), mul({i(-2), n}), i(-1)})), {i(-2), i(1)}),
                                      binom(n, k), n, k, range, pool);
  EXPECT_TRUE(never.certificate_poles.empty());
  // Γ(k − 5) is infinite at k = 0 on the slope-0 line
  const auto summand = boundary_verdict(record(i(1), {i(-1), i(1)}), gamma(add({k, i(-5)})), n, k, range, pool);
  ASSERT_EQ(summand.certificate_poles, IdList{i(0)});
  EXPECT_TRUE(std::get<outcome::Unknown>(summand.outcome).reason.starts_with(
      "the summand is undefined at k = 0, which lies inside the summation range k = 0..n: "));
  // no range, bad certificates, bad limits
  EXPECT_TRUE(std::get<outcome::Unknown>(boundary_verdict(record(i(1), {i(1)}), binom(n, k), n, k, std::nullopt, pool)
                                             .outcome)
                  .reason.starts_with("the summation limits were not supplied"));
  EXPECT_EQ(std::get<outcome::Unknown>(
                boundary_verdict(record(pool.func("sin", {k}), {i(1)}), binom(n, k), n, k, range, pool).outcome)
                .reason,
            "the certificate did not re-parse as an element of Q(n)(k)");
  const auto half = parse_limit(add({n, pool.rational(1, 2)}), n, k, pool);
  EXPECT_EQ(std::get<std::string>(half), "`" + to_text(pool, add({n, pool.rational(1, 2)})) + "` has a non-integer constant part");
  EXPECT_EQ(std::get<AffineLimit>(parse_limit(add({mul({i(3), n}), i(-2)}), n, k, pool)), (AffineLimit{3, -2}));
  // displays
  const struct {
    AffineLimit l;
    const char* text;
  } shown[] = {{{0, -4}, "-4"}, {{1, 0}, "n"}, {{1, 2}, "n + 2"}, {{1, -3}, "n - 3"}, {{2, 0}, "2*n"},
               {{-1, 5}, "-1*n + 5"}, {{3, -1}, "3*n - 1"}};
  for (const auto& c : shown) EXPECT_EQ(affine_display(c.l), c.text);
  EXPECT_EQ(rational_affine_display({q(1, 2), q(-3, 2)}), "1/2*n + -3/2");
  EXPECT_EQ(rational_affine_display({q(0), q(5)}), "5");
  EXPECT_EQ(rational_affine_display({q(2), q(0)}), "2*n");
}

TEST_F(Boundary, Sentences) {
  const std::string range = range_text(i(0), n, pool);
  EXPECT_EQ(range, "k = 0..n");
  const auto nz = verdict_sentence(outcome::Nonzero{7, i(1)}, range);
  ASSERT_EQ(nz.size(), 1u);
  EXPECT_NE(nz[0].find("(b(7) != 0 in exact arithmetic); the HOMOGENEOUS recurrence is FALSE"), std::string::npos);
  EXPECT_EQ(outcome_reason(outcome::Nonzero{7, i(1)}), "the boundary difference is not identically zero: b(7) != 0");
  EXPECT_EQ(outcome_word(outcome::Unknown{"x"}), "unknown");
  const std::vector<std::string> ranges{"j = 0..n", "k = 0..n"};
  EXPECT_EQ(telescoping2d::boundary_reason_md(outcome::Vanishes{}, ranges)[0],
            "all 4 boundary faces for j = 0..n, k = 0..n were proved to vanish identically (pointwise, which is "
            "sufficient but not necessary), so the homogeneous recurrence sum_i a_i(n)*S(n+i) = 0 holds for the "
            "2-fold sum");
  EXPECT_EQ(telescoping2d::boundary_reason_md(outcome::Nonzero{3, i(1)}, ranges)[0],
            "the boundary does not vanish; b(3) != 0 was checked exactly");
  EXPECT_TRUE(telescoping2d::boundary_reason_md(outcome::Unknown{"why"}, ranges)[0].starts_with(
      "the boundary for j = 0..n, k = 0..n could not be decided (why); "));
}

}  // namespace
}  // namespace vantorel
