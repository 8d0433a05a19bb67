// Integer polynomial gcds and the work guard: the tables of their edge cases
// (armed and not), the gcds of random pairs against FLINT's fmpz_poly_gcd and
// fmpz_mpoly_gcd, and the guard's stops under step budgets and size ceilings.
#include <gtest/gtest.h>

#include <flint/fmpz_mpoly.h>

#include <random>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/mpoly.hpp"
#include "core/holonomic/qfield/guard.hpp"
#include "core/holonomic/qfield/zx.hpp"

namespace vantorel {
namespace {

ZxPoly Z(std::initializer_list<long> c) {
  std::vector<BigInt> v;
  for (long x : c) v.emplace_back(x);
  return ZxPoly::from_integers(v);
}
ZxyPoly Zy(std::initializer_list<std::initializer_list<long>> rows) {
  ZxyPoly p;
  for (auto r : rows) p.rows.push_back(Z(r));
  return p;
}
ZxyPoly negated(const ZxyPoly& a) { return ZxyPoly::scale(a, Z({-1})); }

// Runs f once with the guard not armed and once armed without limits: the
// FLINT route and the probed sequence must agree.
template <class F>
void both_routes(F&& f) {
  f();
  qfield::ArmedScope armed;
  f();
  EXPECT_FALSE(qfield::take_stop());
}

TEST(ZxPoly, GcdTable) {
  both_routes([] {
    EXPECT_EQ(ZxPoly::gcd({}, Z({-4, -2})), Z({4, 2}));
    EXPECT_EQ(ZxPoly::gcd(Z({-4, -2}), {}), Z({4, 2}));
    EXPECT_TRUE(ZxPoly::gcd({}, {}).is_zero());
    EXPECT_EQ(ZxPoly::gcd(Z({6, 6}), Z({-4, 0, 4})), Z({2, 2}));
    EXPECT_EQ(ZxPoly::gcd(Z({1, 0, 1}), Z({1, 1})), Z({1}));
    EXPECT_EQ(ZxPoly::gcd(Z({0, 2}), Z({4})), Z({2}));
    EXPECT_EQ(ZxPoly::gcd(Z({-6}), Z({-9})), Z({3}));
    // (x − 1)²(x + 2) and (x − 1)(x + 3)·(−5): one common factor, a unit content
    EXPECT_EQ(ZxPoly::gcd(Z({2, -3, 0, 1}), Z({15, -10, -5})), Z({-1, 1}));
  });
}

TEST(ZxPoly, SmallArithmetic) {
  EXPECT_EQ(ZxPoly::mul(Z({1, 1}), Z({-1, 1})), Z({-1, 0, 1}));
  EXPECT_TRUE(ZxPoly::mul({}, Z({1})).is_zero());
  EXPECT_TRUE(ZxPoly::sub(Z({1, 2}), Z({1, 2})).is_zero());
  EXPECT_TRUE(ZxPoly::scale(Z({1, 2}), BigInt(0)).is_zero());
  EXPECT_EQ(ZxPoly::exact_div_scalar(Z({4, -6}), BigInt(2)), Z({2, -3}));
  EXPECT_FALSE(ZxPoly::exact_div_scalar(Z({4, -5}), BigInt(2)));
  EXPECT_FALSE(ZxPoly::exact_div_scalar(Z({4}), BigInt(0)));
  EXPECT_EQ(ZxPoly::primitive_part(Z({4, -6})), Z({-2, 3}));
  EXPECT_TRUE(ZxPoly::primitive_part({}).is_zero());
  EXPECT_EQ(ZxPoly::exact_div(Z({-1, 0, 1}), Z({1, 1})), Z({-1, 1}));
  EXPECT_FALSE(ZxPoly::exact_div(Z({-1, 0, 1}), Z({1, 2})));  // divides over Q only
  EXPECT_FALSE(ZxPoly::exact_div(Z({1}), Z({1, 1})));
  EXPECT_FALSE(ZxPoly::exact_div(Z({1}), {}));
  EXPECT_TRUE(ZxPoly::exact_div({}, Z({3}))->is_zero());
  EXPECT_EQ(ZxPoly::pow(Z({1, 1}), 3), Z({1, 3, 3, 1}));
  EXPECT_EQ(ZxPoly::pow({}, 0), Z({1}));
  EXPECT_EQ(Z({0, 3, -1}).size(), 1u + 3u + 2u);
}

TEST(ZxyPoly, Table) {
  const ZxyPoly a = Zy({{0, 1}, {0, 1}});          // x + x·y
  const ZxyPoly b = Zy({{0, 0, -1}, {}, {0, 0, 1}});  // −x² + x²·y²
  both_routes([&] {
    EXPECT_EQ(ZxyPoly::gcd(a, b), Zy({{0, 1}, {0, 1}}));
    const ZxyPoly neg_lead = Zy({{1}, {-2, -1}});
    EXPECT_EQ(ZxyPoly::gcd({}, neg_lead), neg_lead);  // unchanged, sign and all
    EXPECT_EQ(ZxyPoly::gcd(neg_lead, {}), neg_lead);
    EXPECT_TRUE(ZxyPoly::gcd({}, {}).is_zero());
    // y-degree 0 after content removal: the gcd of the contents
    EXPECT_EQ(ZxyPoly::gcd(Zy({{0, 2}, {0, 4}}), Zy({{0, 0, 6}})), Zy({{0, 2}}));
    EXPECT_EQ(ZxyPoly::gcd(Zy({{1}, {1}}), Zy({{-1}, {1}})), Zy({{1}}));
  });
  EXPECT_EQ(ZxyPoly::exact_div(Zy({{0, 0, -1}, {}, {0, 0, 1}}), Zy({{0, 1}, {0, 1}})), Zy({{0, -1}, {0, 1}}));
  EXPECT_FALSE(ZxyPoly::exact_div(Zy({{1}, {}, {1}}), Zy({{1}, {1}})));
  EXPECT_FALSE(ZxyPoly::exact_div(Zy({{1}, {1}}), Zy({{0, 2}, {0, 2}})));  // 1/x is not in Z[x]
  EXPECT_FALSE(ZxyPoly::exact_div(Zy({{1}}), {}));
  EXPECT_TRUE(ZxyPoly::exact_div({}, Zy({{1}}))->is_zero());
  EXPECT_EQ(ZxyPoly::content(Zy({{0, 4}, {}, {0, -6, 0, 2}})), Z({0, 2}));
  EXPECT_EQ(ZxyPoly::primitive_part(Zy({{0, 4}, {}, {0, -6, 0, 2}})), Zy({{2}, {}, {-3, 0, 1}}));
  EXPECT_FALSE(ZxyPoly::exact_div_rows(Zy({{1}}), {}));
}

// ---- random pairs against FLINT ----------------------------------------------

ZxPoly random_zx(std::mt19937_64& rng, int degree, int bound) {
  std::uniform_int_distribution<long> d(-bound, bound);
  std::vector<BigInt> c;
  for (int i = 0; i <= degree; ++i) c.emplace_back(d(rng));
  if (c.back().is_zero()) c.back() = BigInt(1);
  return ZxPoly::from_integers(c);
}

ZxyPoly random_zxy(std::mt19937_64& rng, int ydeg, int xdeg, int bound) {
  ZxyPoly p;
  for (int j = 0; j <= ydeg; ++j) p.rows.push_back(random_zx(rng, xdeg, bound));
  return p;
}

ZxyPoly zxy_mul(const ZxyPoly& a, const ZxyPoly& b) {
  ZxyPoly r;
  r.rows.resize(a.rows.size() + b.rows.size() - 1);
  for (std::size_t i = 0; i < a.rows.size(); ++i)
    for (std::size_t j = 0; j < b.rows.size(); ++j)
      r.rows[i + j] = ZxPoly::sub(r.rows[i + j], ZxPoly::mul(ZxPoly::scale(a.rows[i], BigInt(-1)), b.rows[j]));
  ZxyPoly::trim(r);
  return r;
}

FmpzMPoly to_flint(const ZxyPoly& a, const FmpzMPolyCtxRef& ctx) {
  FmpzMPoly m(ctx);
  ulong exp[2];
  for (std::size_t j = 0; j < a.rows.size(); ++j)
    for (slong i = 0; i < a.rows[j].length(); ++i) {
      exp[0] = j;
      exp[1] = static_cast<ulong>(i);
      fmpz_mpoly_set_coeff_fmpz_ui(m.get(), a.rows[j].f.get()->coeffs + i, exp, ctx->get());
    }
  return m;
}

TEST(ZxPoly, RandomGcdAgainstFlint) {
  std::mt19937_64 rng(64103);
  for (int t = 0; t < 60; ++t) {
    const int bound = t % 3 == 0 ? 1000000 : 9;
    ZxPoly a = random_zx(rng, static_cast<int>(rng() % 12), bound);
    ZxPoly b = random_zx(rng, static_cast<int>(rng() % 12), bound);
    if (t % 2 == 0) {
      const ZxPoly common = ZxPoly::scale(random_zx(rng, 1 + static_cast<int>(rng() % 4), 9), BigInt(1 + t % 5));
      a = ZxPoly::mul(a, common);
      b = ZxPoly::mul(b, common);
    }
    if (t % 7 == 0) a = ZxPoly::scale(a, BigInt(-6));
    ZxPoly expected;
    fmpz_poly_gcd(expected.f.get(), a.f.get(), b.f.get());
    both_routes([&] { EXPECT_EQ(ZxPoly::gcd(a, b), expected) << "case " << t; });
  }
}

TEST(ZxyPoly, RandomGcdAgainstFlint) {
  std::mt19937_64 rng(64104);
  const FmpzMPolyCtxRef ctx = FmpzMPolyCtx::make(2);
  for (int t = 0; t < 40; ++t) {
    ZxyPoly a = random_zxy(rng, static_cast<int>(rng() % 5), static_cast<int>(rng() % 4), 9);
    ZxyPoly b = random_zxy(rng, static_cast<int>(rng() % 5), static_cast<int>(rng() % 4), 9);
    if (t % 2 == 0) {
      const ZxyPoly common = random_zxy(rng, 1 + static_cast<int>(rng() % 3), static_cast<int>(rng() % 3), 5);
      a = zxy_mul(a, common);
      b = zxy_mul(b, common);
    }
    if (t % 5 == 0) {  // a content in x on both sides
      const ZxyPoly content = Zy({{2, 0, 3}});
      a = zxy_mul(a, content);
      b = zxy_mul(b, Zy({{0, 4, 0, 6}}));
    }
    const FmpzMPoly fa = to_flint(a, ctx), fb = to_flint(b, ctx);
    auto g = FmpzMPoly::gcd(fa, fb);
    ASSERT_TRUE(g);
    both_routes([&] {
      const ZxyPoly ours = ZxyPoly::gcd(a, b);
      const FmpzMPoly fo = to_flint(ours, ctx), fn = to_flint(negated(ours), ctx);
      EXPECT_TRUE(fmpz_mpoly_equal(fo.get(), g->get(), ctx->get()) || fmpz_mpoly_equal(fn.get(), g->get(), ctx->get()))
          << "case " << t;
      // exact division by the gcd recovers the cofactors
      auto qa = ZxyPoly::exact_div(a, ours);
      ASSERT_TRUE(qa) << "case " << t;
      EXPECT_EQ(zxy_mul(*qa, ours), a);
    });
  }
}

// ---- the work guard --------------------------------------------------------------

// Operands whose primitive parts have positive degree and a combined size
// beyond the ceiling: coefficients of about 3000 bits.
std::pair<ZxPoly, ZxPoly> huge_pair() {
  BigInt big;
  mpz_ui_pow_ui(big.get(), 3, 2000);
  std::vector<BigInt> a, b;
  for (int i = 0; i < 200; ++i) {
    BigInt v;
    mpz_add_ui(v.get(), big.get(), static_cast<unsigned long>(i + 1));
    a.push_back(v);
    mpz_add_ui(v.get(), big.get(), static_cast<unsigned long>(2 * i + 7));
    b.push_back(std::move(v));
  }
  return {ZxPoly::from_integers(a), ZxPoly::from_integers(b)};
}

TEST(WorkGuard, UnarmedNeverChecksTheBudget) {
  auto [a, b] = huge_pair();
  ASSERT_GT(a.size() + b.size(), qfield::kSizeCeiling);
  budget::Scope scope(Budget{.max_steps = 0});
  ZxPoly expected;
  fmpz_poly_gcd(expected.f.get(), a.f.get(), b.f.get());
  EXPECT_EQ(ZxPoly::gcd(a, b), expected);
  EXPECT_EQ(ZxyPoly::gcd(Zy({{1}, {1}}), Zy({{-1}, {0}, {1}})), Zy({{1}, {1}}));
  EXPECT_EQ(budget::top_frame()->steps_taken, 0u);
  EXPECT_FALSE(qfield::stop_slot());
  EXPECT_EQ(qfield::current_guard(), qfield::work_guard{});
}

TEST(WorkGuard, ExhaustedBudgetStopsTheFirstGcd) {
  budget::Scope scope(Budget{.max_steps = 0});
  qfield::ArmedScope armed;
  EXPECT_EQ(ZxPoly::gcd(Z({-1, 0, 1}), Z({1, 1})), Z({1}));
  ASSERT_TRUE(qfield::stop_slot());
  const auto* stop = std::get_if<qfield_stop::BudgetStop>(&*qfield::stop_slot());
  ASSERT_TRUE(stop);
  EXPECT_TRUE(stop->error.is<BudgetExceeded::StepLimit>());
  EXPECT_EQ(budget::top_frame()->steps_taken, 1u);
  // Later gcds of the scope answer 1 without consulting the budget again.
  EXPECT_EQ(ZxPoly::gcd(Z({-1, 0, 1}), Z({-1, 1})), Z({1}));
  EXPECT_EQ(ZxyPoly::gcd(Zy({{1}, {1}}), Zy({{-1}, {0}, {1}})), ZxyPoly::one());
  EXPECT_EQ(ZxPoly::pow(Z({1, 1}), 3), Z({1}));  // the partial power
  EXPECT_EQ(budget::top_frame()->steps_taken, 1u);
  EXPECT_EQ(qfield::current_guard().probes, 1u);
  EXPECT_TRUE(qfield::take_stop());
  EXPECT_FALSE(qfield::stop_slot());
}

TEST(WorkGuard, SizeCeilingAtTheFirstIteration) {
  auto [a, b] = huge_pair();
  const std::uint64_t combined = ZxPoly::primitive_part(a).size() + ZxPoly::primitive_part(b).size();
  ASSERT_GT(combined, qfield::kSizeCeiling);
  qfield::ArmedScope armed;
  EXPECT_EQ(ZxPoly::gcd(a, b), Z({1}));
  ASSERT_TRUE(qfield::stop_slot());
  EXPECT_EQ(*qfield::stop_slot(), QfieldStop(qfield_stop::SizeCeiling{combined}));
  EXPECT_EQ(qfield::current_guard().probes, 2u);  // the entry probe, then the iteration's
}

TEST(WorkGuard, ProbeCeilingAndTheArmingProtocol) {
  const qfield::work_guard outer{1, 5};
  qfield::set_guard(outer);
  {
    qfield::ArmedScope armed;
    EXPECT_EQ(qfield::current_guard(), (qfield::work_guard{1, 0}));
    qfield::set_guard({1, qfield::kProbeCeiling - 1});
    EXPECT_EQ(ZxPoly::gcd(Z({0, 1}), Z({1})), Z({1}));  // entry probe reaches the ceiling, allowed
    EXPECT_FALSE(qfield::stop_slot());
    EXPECT_EQ(ZxPoly::gcd(Z({-1, 0, 1}), Z({1, 1})), Z({1}));
    EXPECT_EQ(qfield::take_stop(), QfieldStop(qfield_stop::ProbeCeiling{qfield::kProbeCeiling + 1}));
    qfield::stop_slot() = qfield_stop::SizeCeiling{1};
  }
  EXPECT_EQ(qfield::current_guard(), outer);  // restored, and the slot emptied
  EXPECT_FALSE(qfield::trip_slot());
  qfield::set_guard({});
}

// A ceiling's record does not hide a stop: the later probes of the tripped
// scope still consult the budget and park its stop over the record, and the
// products' checkpoint answers true only for a stop.
TEST(WorkGuard, BudgetStopOverACeilingsRecord) {
  {
    qfield::ArmedScope armed;
    qfield::stop_slot() = qfield_stop::SizeCeiling{1};
    EXPECT_FALSE(qfield::budget_stopped());
    EXPECT_EQ(*qfield::stop_slot(), QfieldStop(qfield_stop::SizeCeiling{1}));
    budget::Scope scope(Budget{.max_steps = 0});
    EXPECT_EQ(ZxPoly::gcd(Z({-1, 0, 1}), Z({1, 1})), Z({1}));
    ASSERT_TRUE(qfield::stop_slot());
    const auto* stop = std::get_if<qfield_stop::BudgetStop>(&*qfield::stop_slot());
    ASSERT_TRUE(stop);
    EXPECT_TRUE(stop->error.is<BudgetExceeded::StepLimit>());
    EXPECT_TRUE(qfield::budget_stopped());
    EXPECT_EQ(budget::top_frame()->steps_taken, 1u);  // parked: not checked again
  }
  budget::Scope scope(Budget{.max_steps = 0});
  EXPECT_FALSE(qfield::budget_stopped());  // not armed: no check at all
  EXPECT_EQ(budget::top_frame()->steps_taken, 0u);
}

TEST(WorkGuard, ProbesCountEveryStep) {
  qfield::ArmedScope armed;
  // x³ − 1 and x² − 1: entry, two iterations, and the pseudo-remainder steps
  // (two, then one), one probe each.
  EXPECT_EQ(ZxPoly::gcd(Z({-1, 0, 0, 1}), Z({-1, 0, 1})), Z({-1, 1}));
  EXPECT_EQ(qfield::current_guard().probes, 6u);
}

}  // namespace
}  // namespace vantorel
