// The modular forward pass and binomial residues where only the engine's own
// interface reaches: index checks the bindings pre-empt, the cap on listed
// singular steps, the budget stop, and the p-free factorial products against
// direct multiplication.
#include <flint/fmpz.h>
#include <gtest/gtest.h>

#include <random>

#include "core/budget/budget.hpp"
#include "core/modular/modular.hpp"
#include "core/modular/recurrence.hpp"

namespace vantorel {
namespace {

ModularRecurrence make(std::vector<std::vector<long>> c, std::vector<long> init, std::int64_t start = 0) {
  std::vector<ModularRecurrence::Poly> coeffs;
  for (auto& p : c) coeffs.emplace_back(p.begin(), p.end());
  std::vector<std::pair<BigInt, BigInt>> initial;
  for (long x : init) initial.emplace_back(BigInt(x), BigInt(1));
  return *ModularRecurrence::create(std::move(coeffs), {}, std::move(initial), start);
}

TEST(ModularRecurrence, EngineIndexChecks) {
  const auto fib = make({{1}, {1}, {-1}}, {0, 1});
  const std::int64_t repeated[] = {5, 5};
  auto r = fib.evaluate(repeated, 5, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "holonomic: invalid input: target indices must be strictly increasing, got 5 after 5");
  EXPECT_EQ(r.error().kind(), ModularRecurrenceError::Kind::InvalidInput);
}

TEST(ModularRecurrence, SingularStepsAreCountedAndPaidFor) {
  // a_1(n) = 2 makes every step singular at p = 2, one digit each: 80 steps
  // cannot fit 2^62, and the refusal counts all of them.
  const auto rec = make({{-2}, {2}}, {1});
  auto r = rec.value_mod(80, 2, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ModularRecurrenceError::Kind::WorkLimitExceeded);
  EXPECT_NE(r.error().message().find("the 80 singular step(s) cost 80 digits"), std::string::npos);
  // (n + 1)·S(n + 1) = (n + 1)·S(n) up to index 30 at p = 3: ten singular
  // steps costing v_3(30!) = 14 digits.
  const auto lin = make({{-1, -1}, {1, 1}}, {4});
  const std::int64_t last[] = {30};
  auto e = lin.evaluate(last, 3, 1);
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->n_singular, 10u);
  EXPECT_EQ(e->singular_indices.size(), 10u);
  EXPECT_EQ(e->working_precision, 15u);
  EXPECT_EQ(e->residues[0], 1u);
}

TEST(ModularRecurrence, BudgetStopIsParked) {
  const auto fib = make({{1}, {1}, {-1}}, {0, 1});
  budget::push_budget({.max_steps = 3});
  auto r = fib.value_mod(1'000'000, 5, 2);
  budget::pop_budget();
  ASSERT_FALSE(r);
  EXPECT_TRUE(budget::take_pending_error().has_value());
}

TEST(BinomialMod, PFreeFactorialAgreesWithDirectProduct) {
  std::mt19937_64 rng(123);
  for (int trial = 0; trial < 200; ++trial) {
    const std::uint64_t primes[] = {2, 3, 5, 7, 11};
    const std::uint64_t p = primes[rng() % 5];
    const std::uint32_t k = 1 + rng() % 4;
    const std::uint64_t M = modular::prime_power(p, k);
    std::vector<std::uint64_t> q(k);
    std::uint64_t pj = 1;
    for (auto& c : q) c = (rng() % M) * pj % M, pj *= p;
    const std::uint64_t n = rng() % 3000;
    std::uint64_t direct = 1 % M;
    for (std::uint64_t m = 0; m < n; ++m) {
      std::uint64_t v = 0;
      for (std::size_t j = k; j-- > 0;) v = (modular::mul_mod(v, m % M, M) + q[j]) % M;
      direct = modular::mul_mod(direct, v, M);
    }
    auto got = modular::p_free_factorial(q, n, p, M);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, direct) << "p=" << p << " k=" << k << " n=" << n;
  }
}

TEST(BinomialMod, AgreesWithFlintBinomials) {
  std::mt19937_64 rng(5);
  fmpz_t c, m;
  fmpz_init(c);
  fmpz_init(m);
  for (int trial = 0; trial < 300; ++trial) {
    // Small p and k keep min(b, a − b) past the direct product's reach, so
    // the factorial tables answer.
    const std::uint64_t primes[] = {2, 3, 5, 7};
    const std::uint64_t p = primes[rng() % 4];
    const std::uint32_t k = 1 + rng() % 3;
    const std::uint64_t a = rng() % 4000, b = rng() % (a + 1);
    const std::uint64_t M = modular::prime_power(p, k);
    fmpz_bin_uiui(c, a, b);
    fmpz_set_ui(m, M);
    fmpz_mod(c, c, m);
    EXPECT_EQ(*modular::binomial_mod(a, b, p, k), fmpz_get_ui(c)) << a << " " << b << " " << p << " " << k;
  }
  fmpz_clear(c);
  fmpz_clear(m);
}

}  // namespace
}  // namespace vantorel
