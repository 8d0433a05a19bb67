// The symbolic Routh table on rational polynomials agrees with the
// integrators' Hurwitz test (one recursion, two entry types), and the
// formula round trip the table's condition goes through.
#include <gtest/gtest.h>

#include <random>

#include "core/kernel/pool.hpp"
#include "core/real/routh/routh.hpp"

using namespace vantorel;

namespace {

// The truth of a condition whose atoms are v > 0 with numeric v (or the
// constant False a numeric entry of the wrong sign or zero folds it to).
bool numeric_condition(const logic::Formula& f, const ExprPool& pool) {
  if (f.kind() == logic::Formula::Kind::False) return false;
  std::vector<const logic::Formula*> atoms;
  const logic::Formula* g = &f;
  while (g->kind() == logic::Formula::Kind::And) {
    atoms.push_back(&g->child(1));
    g = &g->child(0);
  }
  if (g->kind() == logic::Formula::Kind::True) return true;
  atoms.push_back(g);
  for (auto it = atoms.rbegin(); it != atoms.rend(); ++it) {
    const ExprData& v = pool.node((*it)->args()[0]);
    int sign = 0;
    if (const auto* i = v.get_if<node::Integer>()) sign = i->value.sign();
    else if (const auto* r = v.get_if<node::Rational>()) sign = r->value.sign();
    else ADD_FAILURE() << "a non-numeric entry before any failing one";
    if (sign <= 0) return false;
  }
  return true;
}

TEST(Routh, TableAgreesWithTheRationalHurwitzTest) {
  std::mt19937 rng(68);
  std::uniform_int_distribution<int> coeff(-3, 9), degree(1, 7);
  ExprPool pool;
  const ExprId s = pool.symbol("s");
  int stable = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int n = degree(rng);
    QPoly q;
    IdList terms;
    for (int k = 0; k <= n; ++k) {
      int c = coeff(rng);
      if (k == n && c <= 0) c = 1 + (-c);
      q.push_back(BigRat(BigInt(c), BigInt(1)));
      if (c != 0) terms.push_back(pool.mul({pool.integer(c), pool.pow(s, pool.integer(k))}));
    }
    const ExprId poly = terms.size() == 1 ? terms[0] : pool.add(terms);
    auto table = routh::routh_table(poly, s, pool);
    ASSERT_TRUE(table) << table.error().message();
    const bool hurwitz = routh::is_hurwitz(q);
    EXPECT_EQ(numeric_condition(table->condition, pool), hurwitz) << trial;
    stable += hurwitz;
    // The condition's expression reads back as the same formula.
    auto back = logic::formula_from_expr(table->condition_expr(pool), pool);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, table->condition);
  }
  EXPECT_GT(stable, 20);
}

}  // namespace
