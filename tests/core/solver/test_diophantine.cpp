// The Diophantine solver's integer layer and the refusals that need search
// limits or budgets to reach.
#include <gtest/gtest.h>

#include "core/kernel/pool.hpp"
#include "core/solver/diophantine.hpp"

namespace vantorel::solver::diophantine {
namespace {

BigInt big(const char* s) { return *BigInt::parse(s); }

TEST(Diophantine, IntegerOperations) {
  EXPECT_FALSE(exact_div(-7, 2));
  EXPECT_EQ(*exact_div(-8, 2), BigInt(-4));
  EXPECT_EQ(div_rem_euclid(-7, 2), (std::pair<BigInt, BigInt>{-4, 1}));
  EXPECT_EQ(div_rem_euclid(-7, -2), (std::pair<BigInt, BigInt>{4, 1}));
  EXPECT_EQ(integer_sqrt(24), BigInt(4));
  EXPECT_EQ(sqrt_rem(24), (std::pair<BigInt, BigInt>{4, 8}));
  EXPECT_FALSE(is_perfect_square(-4));
  EXPECT_TRUE(is_perfect_square(49));
  EXPECT_EQ(gcd3(0, 0, 0), BigInt(0));
  EXPECT_EQ(gcd3(-4, 6, 10), BigInt(2));
}

std::vector<IntPair> reps(const BigInt& n) { return *two_square_representations(n); }

TEST(Diophantine, TwoSquaresOrderAndCompleteness) {
  EXPECT_EQ(reps(25), (std::vector<IntPair>{{3, 4}, {4, 3}, {0, 5}, {5, 0}}));
  EXPECT_EQ(reps(65), (std::vector<IntPair>{{4, 7}, {7, 4}, {1, 8}, {8, 1}}));
  EXPECT_EQ(reps(8), (std::vector<IntPair>{{2, 2}}));
  EXPECT_TRUE(reps(21).empty());
  // A 300-bit prime p ≡ 3 (mod 4): decided at once by its factorisation,
  // where a search over x ≤ √p would take 2^150 steps.
  const BigInt p = big("1018517988167243043134222844204689080525734196832968125318070224677190649881668353091711339");
  auto none = two_square_representations(p);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Above the limit nothing is attempted.
  BigInt huge;
  mpz_ui_pow_ui(huge.get(), 5, 2000);
  auto r = two_square_representations(huge);
  ASSERT_FALSE(r);
  EXPECT_EQ(std::get<DiophantineError>(r.error()).code(), "E-DIOPH-003");
  // 5^1000 (2322 bits): r₂ = 4·1001 signed points, so 1000 with both
  // coordinates positive plus (0, 5^500) and (5^500, 0): all listed.
  BigInt five;
  mpz_ui_pow_ui(five.get(), 5, 1000);
  EXPECT_EQ(reps(five).size(), 1002u);
}

TEST(Diophantine, ConvergentSearchStopsAfterTwoPeriods) {
  auto unit = convergent_solution(7, 1);
  ASSERT_TRUE(unit && unit->found);
  EXPECT_EQ(*unit->found, (IntPair{8, 3}));
  // x² − 3y² = −1 has no solution: no convergent meets it, quickly.
  auto none = convergent_solution(3, -1);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->found);
  EXPECT_FALSE(none->capped);
  EXPECT_FALSE(convergent_solution(9, 1)->found);
}

TEST(Diophantine, GeneralizedPellRefusalsAreProofsOrLimits) {
  ExprPool pool;
  // x² − 3y² = −1: Nagell's bound is tiny, so the empty search proves it.
  auto proved = solve_pell(pool, 1, 3, -1);
  ASSERT_FALSE(proved);
  EXPECT_EQ(std::get<DiophantineError>(proved.error()).code(), "E-DIOPH-004");
  // x² − 991y² = N with a large unit: the bound passes the search limit,
  // so an empty search is a refusal, not a proof (N = 7 is not a residue
  // pattern the convergents meet).
  auto limited = solve_pell(pool, 1, 991, 7);
  ASSERT_FALSE(limited);
  const auto& err = std::get<DiophantineError>(limited.error());
  EXPECT_EQ(err.code(), "E-DIOPH-003");
  EXPECT_NE(err.message().find("search limit reached"), std::string::npos);
}

TEST(Diophantine, LongSearchesStopOnTheBudget) {
  ExprPool pool;
  budget::Scope scope(budget::Budget{.max_steps = 3});
  auto r = solve_pell(pool, 1, 991, 7);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<BudgetExceeded>(r.error()));
}

}  // namespace
}  // namespace vantorel::solver::diophantine
