// Differential elimination: round accounting of the plain path, the minimal
// round of the parametric path, and the index-reduction fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/common/function.hpp"
#include "core/diffalg/diffalg.hpp"

namespace vantorel {
namespace {

using diffalg::DiffAlgError;

// Equations are residuals taken as zero: sub(p, dx, x) stands for dx/dt = x.
ExprId sub(ExprPool& p, ExprId a, ExprId b) { return p.add({a, p.mul({p.integer(-1), b})}); }

TEST(RosenfeldGroebner, OneStateRoundsAndRing) {
  ExprPool p;
  const ExprId t = p.symbol("t"), x = p.symbol("x"), dx = p.symbol("dx/dt");
  const dae::DAE d{std::nullopt, {sub(p, dx, x)}, {x}, {dx}, t};
  auto r = diffalg::rosenfeld_groebner(d, p, MonomialOrder::GrevLex, 1);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->consistent && r->truncated);
  EXPECT_EQ(r->prolongation_rounds, 1u);
  ASSERT_GE(r->variables.size(), 4u);
  // The ring starts with time, the state and its derivative; the fourth entry is the jet symbol of
  // dx, needed once the equation itself has been differentiated.
  EXPECT_EQ((IdList{r->variables.begin(), r->variables.begin() + 4}), (IdList{t, x, dx, dae::jet_symbol(p, dx)}));
  // The unit ideal: inconsistent at round 0, not truncated.
  const dae::DAE one{std::nullopt, {p.integer(1)}, {x}, {dx}, t};
  auto u = diffalg::rosenfeld_groebner(one, p, MonomialOrder::GrevLex, 2);
  ASSERT_TRUE(u.has_value());
  // The equation 1 = 0 has no solution, so all three must be false together: no consistency, no
  // cut-off, and no basis handed back.
  EXPECT_FALSE(u->consistent || u->truncated || u->final_basis);
  const dae::DAE empty{std::nullopt, {}, {x}, {dx}, t};
  auto e = diffalg::rosenfeld_groebner(empty, p, MonomialOrder::GrevLex, 2);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(std::get<DiffAlgError>(e.error()).message(), "empty equation system");
}

TEST(RosenfeldGroebner, ParametricMinimalRound) {
  // x' = −k·x + u, y = x: eliminating x leaves y' + k·y − u after one round.
  ExprPool p;
  const ExprId t = p.symbol("t"), k = p.symbol("k");
  const IdList vars = {p.symbol("x"), p.symbol("u"), p.symbol("y")};
  const IdList ders = {p.symbol("dx/dt"), p.symbol("du/dt"), p.symbol("dy/dt")};
  // Residual form of the two equations: x' + k·x − u and y − x. Variables and derivatives are
  // paired by position.
  const dae::DAE d{std::nullopt,
                   {p.add({ders[0], p.mul({k, vars[0]}), p.mul({p.integer(-1), vars[1]})}), sub(p, vars[2], vars[0])},
                   vars, ders, t};
  diffalg::RosenfeldGroebnerOptions opt{{vars[0]}, 8, MonomialOrder::Lex, true};
  auto r = diffalg::rosenfeld_groebner_parametric(d, p, {k}, opt);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->consistent && r->truncated);
  // The two counters are compared with each other, not with a fixed 1: the run has to end at the
  // round it reports as minimal.
  EXPECT_EQ(r->minimal_prolongation_rounds, std::optional<std::uint64_t>(r->prolongation_rounds));
  // k is passed as a parameter, so it must not turn up among the ring's variables.
  EXPECT_TRUE(std::find(r->variables.begin(), r->variables.end(), k) == r->variables.end());
}

TEST(DaeIndexReduce, FallbackAndItsErrors) {
  ExprPool p;
  const ExprId t = p.symbol("t");
  IdList xs, ds, eqs;
  for (int i = 0; i < 12; ++i) {
    xs.push_back(p.symbol("x" + std::to_string(i)));
    ds.push_back(p.symbol("dx" + std::to_string(i) + "/dt"));
  }
  // Eleven links x0' = x1 up to x10' = x11. Once the last equation fixes x0, each xk is its k-th
  // derivative, so x11 is reached only after eleven differentiations.
  for (int i = 0; i < 11; ++i) eqs.push_back(sub(p, ds[i], xs[i + 1]));
  IdList poly = eqs, trig = eqs;
  poly.push_back(sub(p, xs[0], p.pow(t, p.integer(2))));
  // Both systems share the eleven links and differ only in the last equation, t² against sin(t),
  // so a different outcome comes from that term alone.
  trig.push_back(sub(p, xs[0], p.func(fn::sin, {t})));
  auto r = diffalg::dae_index_reduce(dae::DAE{std::nullopt, poly, xs, ds, t}, p, MonomialOrder::GrevLex);
  ASSERT_TRUE(r.has_value());
  // The outcome is a variant; holding this alternative shows that the elimination fallback
  // produced the answer.
  EXPECT_TRUE(std::holds_alternative<diffalg::RosenfeldGroebnerResult>(r->outcome));
  auto bad = diffalg::dae_index_reduce(dae::DAE{std::nullopt, trig, xs, ds, t}, p, MonomialOrder::GrevLex);
  ASSERT_FALSE(bad.has_value());
  // Checked before std::get, which throws if the error variant holds another type.
  ASSERT_TRUE(std::holds_alternative<DiffAlgError>(bad.error()));
  EXPECT_EQ(std::get<DiffAlgError>(bad.error()).message(), "not a polynomial: function 'sin' is not a polynomial");
}

}  // namespace
}  // namespace vantorel
