// The exp gate, Putzer's expansion, the gap decision, the per-thread slots,
// and the rational canonical form's refusals and fresh symbols.
#include <gtest/gtest.h>

#include "core/budget/budget.hpp"

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/common/error_reports.hpp"
#include "core/kernel/has_symbol.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/exp_gate.hpp"
#include "core/matrix/frobenius.hpp"
#include "core/matrix/matrix_exp.hpp"
#include "core/matrix/putzer.hpp"
#include "core/matrix/zero_test.hpp"

namespace vantorel {
namespace {

// Checks the matrix exponential from the outside in: the gate that compares a candidate with an
// independent e^A, Putzer's expansion with its equal-or-distinct eigenvalue decision, and the
// driver that joins them. Every test gets its own pool, and expected expressions are built in that
// pool so that they can be compared by id. Reports, refusals, side conditions and pending stops
// live outside the fixture in slots that a take call empties, so a test has to drain or overwrite
// a slot before it can trust what it reads there. The last test covers the rational canonical
// form, including calls from several threads on one pool.
struct Fixture : ::testing::Test {
  ExprPool pool;
  ExprId a = pool.symbol("a"), b = pool.symbol("b");
  ExprId n(int v) { return pool.integer(v); }
  Matrix m(std::vector<IdList> rows) { return Matrix::from_rows(std::move(rows)).value(); }
};

using ExpGate = Fixture;

TEST_F(ExpGate, PerturbedCandidateIsRefusedAtThatEntry) {
  // e^A for the nilpotent A = [[0, 1], [0, 0]] is [[1, 1], [0, 1]].
  const Matrix nil = m({{n(0), n(1)}, {n(0), n(0)}});
  const Matrix right = m({{n(1), n(1)}, {n(0), n(1)}});
  // The count is of compared sample sets, not of entries; a matrix without symbols still gets 3.
  EXPECT_EQ(exp_gate::check(nil, right, pool).compared, 3u);
  // Only entry (0, 1) is wrong, by exactly 1/1000, so the message has one entry it can name.
  const Matrix off = m({{n(1), pool.rational_i64(1001, 1000)}, {n(0), n(1)}});
  const ExpGateOutcome out = exp_gate::check(nil, off, pool);
  ASSERT_EQ(out.kind, ExpGateOutcome::Kind::Mismatch);
  EXPECT_NE(out.message.find("at entry (0, 1)"), std::string::npos) << out.message;
  // rfind with start position 0 can match only at the front, which makes this a prefix test.
  EXPECT_EQ(out.message.rfind("the closed-form e^A disagrees with e^A computed by scaling and squaring", 0), 0u);
}

TEST_F(ExpGate, CandidateIsJudgedInBallsNotDoubles) {
  // e^A for the companion of λ³ + 10⁶λ² + 3λ + 1, as its eigenvalues give it,
  // cancels digits in doubles and reads 1.00007 where e^A has 0.999998; in
  // balls it is e^A. A candidate the balls cannot evaluate is neither
  // accepted nor called wrong.
  const Matrix c = m({{n(0), n(0), n(-1)}, {n(1), n(0), n(-3)}, {n(0), n(1), pool.integer_i64(-1000000)}});
  auto e = c.matrix_exp(pool);
  // The streamed message is evaluated only when the assertion fails, so a passing run does not
  // touch the report slot.
  ASSERT_TRUE(e) << exp_gate::take_report().value_or(ExpGateReport{}).message;
  EXPECT_EQ(exp_gate::check(c, *e, pool).kind, ExpGateOutcome::Kind::Compared);
  const Matrix zero = m({{n(0)}});
  const ExpGateOutcome out = exp_gate::check(zero, m({{pool.func("re", {n(3)})}}), pool);
  // Mismatch is the kind for a refuted candidate and for an unconfirmed one; the message prefix is
  // what tells them apart.
  ASSERT_EQ(out.kind, ExpGateOutcome::Kind::Mismatch);
  EXPECT_EQ(out.message.rfind("the closed-form e^A could not be confirmed", 0), 0u) << out.message;
}

TEST_F(ExpGate, AStoppedGatePassesNothing) {
  // A stop met while the gate compares (its ball recheck is long) ends the
  // comparison; the candidate is then not returned as if it had passed, and
  // the stop stays parked for the boundary to raise.
  const Matrix nil = m({{n(0), n(1)}, {n(0), n(0)}});
  const Matrix right = m({{n(1), n(1)}, {n(0), n(1)}});
  // Empties the slot first, so that the error found below can only come from this call.
  budget::take_pending_error();
  budget::request_cancel();
  auto r = matrix::check_exp_result(nil, right, pool);
  // The cancel request outlives the call it stopped; left set, it would also stop the last check
  // in this test.
  budget::clear_cancel();
  EXPECT_FALSE(r);
  EXPECT_TRUE(budget::take_pending_error());
  EXPECT_TRUE(matrix::check_exp_result(nil, right, pool));
}

TEST_F(ExpGate, SkippedSets) {
  // A function nothing can evaluate: no set is compared, nothing refused.
  const Matrix f = m({{pool.func("f", {a})}});
  EXPECT_EQ(exp_gate::check(f, f, pool).compared, 0u);
  // ‖A‖ = 2^61 needs more than 60 squarings: skipped.
  const ExprId huge = pool.integer_i64(std::int64_t{1} << 61);
  // The candidate 0 is not e^A, so a count of 0 shows that the comparison was skipped and not that
  // it succeeded.
  EXPECT_EQ(exp_gate::check(m({{huge}}), m({{n(0)}}), pool).compared, 0u);
  // Shape mismatch compares nothing.
  EXPECT_EQ(exp_gate::check(m({{n(1)}}), m({{n(1), n(0)}, {n(0), n(1)}}), pool).compared, 0u);
}

TEST_F(ExpGate, SlotRules) {
  zero_test::record_refusal(pool, a, false);
  exp_gate::store_report(1, "refused");
  // Storing a report also empties the zero test's refusal slot, so one failure does not surface as
  // two messages.
  EXPECT_FALSE(zero_test::take_refusal());
  auto r = exp_gate::take_report();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->message, "refused");
  EXPECT_EQ(r->kind, 1);
  EXPECT_FALSE(exp_gate::take_report());
  exp_gate::store_side_conditions({a});
  // The slots are per thread: the new thread sees none of the conditions stored here, and its take
  // leaves this thread's list in place for the next line.
  std::thread([&] { EXPECT_TRUE(exp_gate::take_side_conditions().empty()); }).join();
  EXPECT_EQ(exp_gate::take_side_conditions(), IdList{a});
  EXPECT_TRUE(exp_gate::take_side_conditions().empty());
  // A refused exponential leaves the message once and no side condition;
  // a non-square call empties both slots.
  exp_gate::store_side_conditions({a});
  exp_gate::store_report(0, "stale");
  // A 1×2 matrix is refused, and neither value left from before may be read as the outcome of this
  // call.
  EXPECT_FALSE(matrix::matrix_exp(m({{n(1), n(2)}}), pool));
  EXPECT_FALSE(exp_gate::take_report());
  EXPECT_TRUE(exp_gate::take_side_conditions().empty());
}

using Putzer = Fixture;

TEST_F(Putzer, NilpotentTakesTheConfluentBranch) {
  IdList gaps;
  // With both eigenvalues 0 there is no gap to divide by, so the second coefficient is t·e^(0·t) =
  // 1 at t = 1, and the result is 1·I + 1·A = [[1, 1], [0, 1]].
  auto e = putzer::matrix_exp(
      m({{n(0), n(1)}, {n(0), n(0)}}), {n(0), n(0)}, n(1),
      [&](ExprId mu, ExprId l, ExprPool& p) { return putzer::decide_gap(gaps, mu, l, p); }, pool);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, m({{n(1), n(1)}, {n(0), n(1)}}));
  EXPECT_TRUE(gaps.empty());
  // The expansion itself refuses an empty matrix, before it needs the null gap callback; the
  // driver answers the same input with an empty matrix.
  EXPECT_FALSE(putzer::matrix_exp(Matrix(), {}, n(1), nullptr, pool));
}

TEST_F(Putzer, GapDecisions) {
  IdList gaps;
  // The gap is first minus second, 1 − 2 = −1. Numbers are settled outright and add nothing to the
  // list of assumptions.
  const putzer::GapDecision lit = putzer::decide_gap(gaps, n(1), n(2), pool);
  EXPECT_TRUE(lit.distinct);
  EXPECT_EQ(lit.gap, n(-1));
  const ExprId s2 = pool.func("sqrt", {n(2)});
  EXPECT_TRUE(putzer::decide_gap(gaps, s2, n(1), pool).distinct);
  EXPECT_TRUE(gaps.empty());
  EXPECT_FALSE(putzer::decide_gap(gaps, a, a, pool).distinct);
  // Two different symbols may still be equal for some values, so they are taken as distinct and
  // the gap is recorded as a condition. The repeated call must not record it twice.
  EXPECT_TRUE(putzer::decide_gap(gaps, a, b, pool).distinct);
  EXPECT_TRUE(putzer::decide_gap(gaps, a, b, pool).distinct);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0], putzer::eigen_gap(a, b, pool));
}

TEST_F(Putzer, DriverRecordsTheSymbolicGapOnce) {
  auto e = matrix::matrix_exp(m({{a, n(1)}, {n(0), b}}), pool);
  ASSERT_TRUE(e);
  EXPECT_EQ(exp_gate::take_side_conditions(), IdList{putzer::eigen_gap(a, b, pool)});
  // A diagonal matrix needs no division by a − b, so the answer holds for a = b too and carries no
  // condition.
  auto d = matrix::matrix_exp(m({{a, n(0)}, {n(0), b}}), pool);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->at(0, 0), matrix::simplified(pool.func("exp", {a}), pool));
  EXPECT_TRUE(exp_gate::take_side_conditions().empty());
  auto empty = matrix::matrix_exp(Matrix(), pool);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->rows, 0u);
}

TEST_F(Putzer, UnevaluableSpectrumIsRefused) {
  const ExprId f = pool.func("f", {a});
  // The gate alone skips entries it cannot evaluate, but the driver refuses when the eigenvalues
  // themselves cannot be evaluated.
  auto e = matrix::matrix_exp(m({{f, n(1)}, {n(0), f}}), pool);
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().is<LinearAlgebraError::UnsupportedField>());
  auto r = exp_gate::take_report();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, 0);
  EXPECT_NE(r->message.find("of this 2×2 matrix could not be evaluated"), std::string::npos);
}

TEST_F(Fixture, HasSymbolAndDisplayOrder) {
  EXPECT_TRUE(kernel::has_symbol(pool, pool.func("exp", {pool.add({n(1), a})})));
  EXPECT_FALSE(kernel::has_symbol(pool, pool.pow(n(2), pool.rational(1, 2))));
  EXPECT_FALSE(kernel::has_symbol(pool, pool.big_o(a)));
  const ExprId x = pool.symbol("x"), x1 = pool.symbol("x1");
  EXPECT_TRUE(display_order::is_less(pool, x, x1));
  EXPECT_TRUE(display_order::is_less(pool, a, b));
  EXPECT_FALSE(display_order::is_less(pool, a, a));
}

using Frobenius = Fixture;

TEST_F(Frobenius, RefusalsAndFreshSymbols) {
  auto zero = normal_form::rational_canonical_form(Matrix(), pool);
  ASSERT_FALSE(zero);
  EXPECT_TRUE(zero.error().is<LinearAlgebraError::UnsupportedField>());
  auto sym = normal_form::rational_canonical_form(m({{a}}), pool);
  ASSERT_FALSE(sym);
  EXPECT_TRUE(sym.error().is<LinearAlgebraError::EntryNotRational>());

  const Matrix j = m({{n(2), n(1), n(0)}, {n(0), n(2), n(0)}, {n(0), n(0), n(2)}});
  // Nodes from here on were added by the threads, so the scan below can skip the earlier ones.
  const std::uint64_t before = pool.len();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int k = 0; k < 5; ++k) EXPECT_TRUE(normal_form::rational_canonical_form(j, pool));
    });
  // All threads must have finished before the pool's length and nodes are read.
  for (auto& t : threads) t.join();
  std::set<std::string> names;
  for (std::uint64_t id = before; id < pool.len(); ++id) {
    const ExprData& node = pool.node(ExprId(static_cast<std::uint32_t>(id)));
    if (const auto* s = node.get_if<node::Symbol>())
      if (s->name.starts_with("__frobenius_lambda_")) names.insert(s->name);
  }
  // Four threads make five calls each and every call needs a symbol of its own. The set drops
  // duplicates, so a name used twice would leave fewer than 20.
  EXPECT_EQ(names.size(), 20u);
}

}  // namespace
}  // namespace vantorel
