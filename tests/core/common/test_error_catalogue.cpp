/*
 * Pins down the error catalogue: which row, and so which code and remediation text, a failure maps
 * to. A family is a table of rows whose first variant_count rows belong to its variants, with
 * extra rows behind them. The tests first walk the whole table for shape, unique codes, counts and
 * numbering. They then check the lookups: entry() by variant, row() by position, and the functions
 * that choose by message, flag or tag. The last test covers the per-thread slots that carry a
 * report from where it is left to where it is taken.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "core/common/error_catalogue.hpp"
#include "core/common/error_reports.hpp"
#include "core/common/panic.hpp"

namespace vantorel::errors {
namespace {

// Makes an owning string, as the regex match, the container keys and the prefix cuts below work on
// std::string.
std::string code_of(const Entry& e) { return std::string(e.code); }

// A family's enum value must equal its position in families(), so inserting an enumerator in the
// middle means inserting its table entry at the same place.
TEST(ErrorCatalogue, EveryFamilyIsListedOnceInEnumOrder) {
  auto all = families();
  ASSERT_EQ(all.size(), kFamilyCount);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(all[i].family), i);
    // Rows may outnumber variants, as Eval has 10 variants and 12 rows, but a variant without a
    // row would leave entry() nothing to return.
    EXPECT_LE(all[i].variant_count, all[i].rows.size()) << all[i].name;
    EXPECT_FALSE(all[i].rows.empty()) << all[i].name;
  }
}

TEST(ErrorCatalogue, CodesAreWellFormedAndEachNamesOneCondition) {
  const std::regex form("E-[A-Z]+-[0-9]{3}");
  std::map<std::string, std::string> seen;  // code -> family
  std::size_t wrapped = 0;
  for (const FamilyInfo& f : families()) {
    for (const Entry& e : f.rows) {
      // A wrapping row is a placeholder for another family's error. It must carry no code or text
      // of its own, and it stays out of the uniqueness check.
      if (e.wraps) {
        EXPECT_TRUE(e.code.empty() && e.remediation.empty()) << f.name;
        ++wrapped;
        continue;
      }
      const std::string code = code_of(e);
      EXPECT_TRUE(std::regex_match(code, form)) << code;
      // On a repeat, emplace leaves the map alone and returns the first owner, so the failure text
      // can name both families. The Smt exemption that follows applies only when that owner is Smt
      // itself; a code already taken by an earlier family still fails.
      auto [it, fresh] = seen.emplace(code, std::string(f.name));
      // The SMT-LIB export gives every refusal one code.
      if (f.family == Family::Smt && it->second == f.name) continue;
      EXPECT_TRUE(fresh) << code << " appears in " << it->second << " and " << f.name;
    }
  }
  // 212 catalogue codes of the families (E-ROOT-003, E-LIMIT-001…007, E-SERIES-007,
  // E-SMT-002, E-RSOLVE-001…005 and E-REC-001…003 included), E-SIMPLIFY-001,
  // E-SOLVE-004 and -005, the 12 evaluator codes, E-ODE-010…014 of ODE
  // solving, E-ODE-027 of integration, E-ODE-030…034 of linear systems, E-ODE-040…048 of series
  // solutions and E-DIOPH-001…004 of Diophantine equations.
  EXPECT_EQ(seen.size(), 250u);
  // one homotopy variant, four CAD variants, the lattice failures of PSLQ,
  // the invalid input of modular recurrences
  EXPECT_EQ(wrapped, 7u);
}

// The counts are literals, so adding a variant or a row to a family means editing its pair here as
// well as the totals in the test before.
TEST(ErrorCatalogue, VariantCountsFollowTheCoreTypes) {
  // The second numbers add up to 263 rows. Taking off the 7 wrapping rows and the 6 repeats of the
  // single Smt code leaves the 250 distinct codes expected above.
  const std::map<Family, std::pair<std::size_t, std::size_t>> expected = {
      // family: {variants, rows}
      {Family::Budget, {5, 5}},          {Family::Depth, {1, 1}},
      {Family::PoolFile, {9, 9}},        {Family::Diff, {4, 4}},
      {Family::Eval, {10, 12}},          {Family::Simplify, {1, 1}},
      {Family::Integration, {4, 4}},     {Family::Residue, {4, 5}},
      {Family::Laplace, {3, 4}},         {Family::Fourier, {0, 3}},
      {Family::ZTransform, {3, 3}},      {Family::Series, {2, 7}},
      {Family::Fps, {7, 7}},
      {Family::Asymptotic, {5, 5}},      {Family::Limit, {5, 7}},      {Family::PolyConversion, {7, 7}},
      {Family::Factor, {3, 3}},          {Family::RealRoot, {3, 3}},
      {Family::Resultant, {2, 2}},       {Family::SparseGcd, {3, 3}},
      {Family::SparseInterp, {5, 5}},    {Family::Modular, {4, 4}},
      {Family::NumberTheory, {5, 5}},    {Family::Lattice, {4, 4}},
      {Family::Pslq, {5, 5}},
      {Family::Solver, {4, 6}},          {Family::Homotopy, {4, 4}},
      {Family::Ideal, {4, 4}},           {Family::ParamGroebner, {4, 4}},
      {Family::Diophantine, {4, 4}},
      {Family::Matrix, {3, 3}},          {Family::Eigen, {7, 7}},
      {Family::LinearAlgebra, {9, 9}},   {Family::Vector, {5, 5}},
      {Family::Quaternion, {3, 3}},      {Family::Cad, {6, 6}},
      {Family::Sos, {5, 5}},             {Family::Validated, {5, 5}},
      {Family::Smt, {7, 7}},
      {Family::Ode, {3, 3}},             {Family::OdeIntegration, {8, 8}},
      {Family::Dsolve, {3, 5}},          {Family::DsolveSystem, {5, 5}},
      {Family::SeriesSolve, {9, 9}},
      {Family::Sum, {3, 3}},             {Family::Product, {4, 4}},
      {Family::Rsolve, {5, 5}},          {Family::LinearRecurrence, {3, 3}},
      {Family::ModularRecurrence, {4, 4}}, {Family::Holonomic, {4, 4}},
      {Family::QHolonomic, {5, 5}},
      {Family::Telescoping, {3, 3}},     {Family::Probability, {6, 6}},
      {Family::ZeroTestRefusal, {0, 2}}, {Family::SpectrumReport, {0, 1}},
      {Family::ExpGateReport, {0, 1}},   {Family::DecompositionRefusal, {0, 2}},
  };
  // Catches a family missing from the table, and also one listed twice, since a map silently drops
  // the second pair with the same key.
  ASSERT_EQ(expected.size(), kFamilyCount);
  for (const auto& [f, counts] : expected) {
    EXPECT_EQ(family(f).variant_count, counts.first) << family(f).name;
    EXPECT_EQ(family(f).rows.size(), counts.second) << family(f).name;
  }
}

TEST(ErrorCatalogue, NumberingWithinAFamilyRisesAndKeepsItsGaps) {
  for (const FamilyInfo& f : families()) {
    // Every SMT-LIB export refusal shares E-SMT-002.
    if (f.family == Family::Smt) continue;
    std::string prev;
    // Stops at variant_count: the extra rows behind the variants need not continue the numbering.
    for (std::size_t i = 0; i < f.variant_count; ++i) {
      const Entry& e = f.rows[i];
      if (e.wraps) continue;
      // Families that mix prefixes (CAD) compare within one prefix only.
      const std::string code = code_of(e);
      // Cutting the last three characters leaves the prefix. In Cad, E-LOGIC-001 is followed by
      // E-CAD-001; "E-LOGIC-" and "E-CAD-" differ, so the pair is not compared. Within one prefix
      // the three-digit width makes string order the same as numeric order.
      if (!prev.empty() && prev.substr(0, prev.size() - 3) == code.substr(0, code.size() - 3)) {
        EXPECT_LT(prev, code) << f.name;
      }
      prev = code;
    }
  }
  // These fix the gaps themselves, which a rising order alone would not: the second Resultant
  // variant is 003, not 002, and OdeIntegration starts at 020. Renumbering to close a gap fails
  // here.
  EXPECT_EQ(entry(Family::Resultant, 1).code, "E-RES-003");
  EXPECT_EQ(entry(Family::Homotopy, 1).code, "E-HOMOTOPY-002");
  EXPECT_EQ(entry(Family::Sum, 0).code, "E-SUM-001");
  EXPECT_EQ(entry(Family::OdeIntegration, 0).code, "E-ODE-020");
  EXPECT_EQ(entry(Family::ModularRecurrence, 3, 3).code, "E-HOLO-004");
  EXPECT_EQ(entry(Family::Holonomic, 0).code, "E-HOLO-001");
}

// The set comparison works both ways: a row that loses its remediation fails, and so does a listed
// row that gains one. Eval is left out of the set because the loop after it requires that none of
// its rows has a remediation.
TEST(ErrorCatalogue, ExactlyTheListedRowsHaveNoRemediation) {
  std::set<std::string> bare;
  for (const FamilyInfo& f : families())
    if (f.family != Family::Eval)
      for (const Entry& e : f.rows)
        if (!e.wraps && !e.has_remediation()) bare.insert(code_of(e));
  const std::set<std::string> expected = {
      "E-IO-001", "E-IO-005",  "E-IO-006",    "E-IO-007",  "E-IO-008",   "E-IO-009",
      "E-POLY-007", "E-EIGEN-003", "E-LINALG-005", "E-RES-003", "E-LOGIC-001", "E-ODE-020",
      "E-INT-002"};
  EXPECT_EQ(bare, expected);
  for (const Entry& e : family(Family::Eval).rows) EXPECT_FALSE(e.has_remediation());
  // A row without a remediation gives nullopt, while one that has it gives the same text as the
  // field.
  EXPECT_EQ(entry(Family::PoolFile, 0).remediation_or_none(), std::nullopt);
  EXPECT_EQ(entry(Family::PoolFile, 1).remediation_or_none(), entry(Family::PoolFile, 1).remediation);
}

TEST(ErrorCatalogue, SharedRemediationsAreOneText) {
  for (Family f : {Family::Sum, Family::Product}) {
    const auto& rows = family(f).rows;
    for (const Entry& e : rows) {
      // Compares addresses, not characters. Equal literals written out row by row are not
      // guaranteed to share storage, so the rows must refer to one common constant.
      EXPECT_EQ(e.remediation.data(), rows[0].remediation.data()) << family(f).name;
      EXPECT_TRUE(e.has_remediation());
    }
  }
  // Distinct conditions elsewhere have distinct codes even where texts agree.
  EXPECT_NE(row(Family::ZeroTestRefusal, rows::kZeroTestDeterminant).code,
            row(Family::ZeroTestRefusal, rows::kZeroTestEntry).code);
}

// The third argument of entry() is the variant inside the wrapped error.
TEST(ErrorCatalogue, WrappedVariantsTakeTheInnerFamilysRow) {
  EXPECT_EQ(entry(Family::Cad, 0, 6).code, "E-POLY-007");
  // Comparing addresses shows that entry() returns a reference to the inner family's own row and
  // not a copy of it.
  EXPECT_EQ(&entry(Family::Cad, 1, 2), &entry(Family::Diff, 2));
  EXPECT_EQ(&entry(Family::Cad, 2, 1), &entry(Family::Resultant, 1));
  EXPECT_EQ(&entry(Family::Cad, 3, 0), &entry(Family::RealRoot, 0));
  EXPECT_EQ(entry(Family::Cad, 4).code, "E-LOGIC-001");
  EXPECT_EQ(entry(Family::Cad, 5).code, "E-CAD-001");
  EXPECT_EQ(&entry(Family::Homotopy, 0, 1), &entry(Family::Solver, 1));
  // A wrapping variant without its inner variant, and positions past the end, are faults.
  EXPECT_THROW(entry(Family::Cad, 1), Panic);
  // entry() is bounded by the variants and row() by the rows. Diff has variants 0 to 3 and Depth
  // has row 0 only. The inner index is checked in the same way, so 4 is also refused when Cad
  // variant 1 passes it on to Diff.
  EXPECT_THROW(entry(Family::Diff, 4), Panic);
  EXPECT_THROW(entry(Family::Cad, 1, 4), Panic);
  EXPECT_THROW(row(Family::Depth, 1), Panic);
  // The undefined-equation row follows the solver's variants but is no variant.
  EXPECT_THROW(entry(Family::Solver, 4), Panic);
  EXPECT_EQ(row(Family::Solver, rows::kSolveChainRefusal).code, "E-SOLVE-004");
  EXPECT_EQ(row(Family::Solver, rows::kSolveUndefinedEquation).code, "E-SOLVE-005");
}

// A message prefix moves the lookup to another row only for certain variants of a family;
// otherwise the variant's own row stands.
TEST(ErrorCatalogue, MessagePrefixesChooseBudgetAndHypothesisRows) {
  struct Case {
    Family family;
    std::size_t variant;
    std::string message;
    // Address of the expected row, so that a different row with an equal code would not pass.
    const Entry* expected;
  };
  // The same budget marker sends Integration variant 0 to the Budget family but leaves variant 3
  // on its own row. The Laplace prefix includes the space after the colon: with it, an otherwise
  // empty message matches, and without it variant 1 keeps its own row. Laplace variant 2 and
  // ZTransform ignore the prefix.
  const Case cases[] = {
      {Family::Integration, 0, "[[budget]][E-BUDGET-001] wall clock", &entry(Family::Budget, 0)},
      {Family::Integration, 0, "[[budget]][E-BUDGET-002]", &entry(Family::Budget, 1)},
      {Family::Integration, 0, "[[budget]][E-BUDGET-003] cancelled", &entry(Family::Budget, 2)},
      // The memory and address-space stops keep their own rows; a marker
      // without a budget code stays E-INT-001.
      {Family::Integration, 0, "[[budget]][E-BUDGET-004]", &entry(Family::Budget, 3)},
      {Family::Integration, 0, "[[budget]][E-BUDGET-005] as", &entry(Family::Budget, 4)},
      {Family::Integration, 0, "[[budget]][E-BUDGET-006] x", &entry(Family::Integration, 0)},
      {Family::Integration, 0, "[[budget]] stop", &entry(Family::Integration, 0)},
      {Family::Integration, 3, "[[budget]][E-BUDGET-001]", &entry(Family::Integration, 3)},
      {Family::Integration, 1, "division by zero", &entry(Family::Integration, 1)},
      {Family::Laplace, 0, "unilateral hypothesis refuted: edge at -1",
       &row(Family::Laplace, rows::kLaplaceUnilateral)},
      {Family::Laplace, 1, "unilateral hypothesis refuted: ", &row(Family::Laplace, 3)},
      {Family::Laplace, 1, "unilateral hypothesis refuted:", &entry(Family::Laplace, 1)},
      {Family::Laplace, 2, "unilateral hypothesis refuted: x", &entry(Family::Laplace, 2)},
      {Family::ZTransform, 0, "unilateral hypothesis refuted: x", &entry(Family::ZTransform, 0)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(&entry_for_message(c.family, c.variant, c.message), c.expected) << c.message;
  EXPECT_EQ(row(Family::Laplace, 3).code, "E-TRANSFORM-004");
  EXPECT_EQ(entry_for_message(Family::Integration, 0, "[[budget]][E-BUDGET-002]").code,
            "E-BUDGET-002");
}

// Fourier has no variants, so a flag and the message choose the row. The flag wins: with the same
// message, true gives 012 and false gives 013. Text that lacks the full prefix, colon included,
// falls back to 011.
TEST(ErrorCatalogue, FourierRowsAreTestedInOrder) {
  EXPECT_EQ(fourier_entry(true, "convergence hypothesis refuted: a").code, "E-TRANSFORM-012");
  EXPECT_EQ(fourier_entry(false, "convergence hypothesis refuted: a").code, "E-TRANSFORM-013");
  EXPECT_EQ(fourier_entry(false, "no rule for f").code, "E-TRANSFORM-011");
  EXPECT_EQ(fourier_entry(false, "convergence hypothesis refuted").code, "E-TRANSFORM-011");
}

TEST(ErrorCatalogue, EvaluatorCodesFollowVariantAndTag) {
  // For these variants the code number is the variant plus one, so variant 4 gives 005.
  const std::pair<std::size_t, std::string_view> plain[] = {{0, "E-EVAL-001"}, {4, "E-EVAL-005"},
                                                            {6, "E-EVAL-007"}, {8, "E-EVAL-009"},
                                                            {9, "E-EVAL-010"}};
  for (auto [variant, code] : plain) EXPECT_EQ(eval_code(variant), code);
  // Variant 5 also reads the tag, which must match in full: "branch" and "branch_cut " with a
  // trailing space both fall back to 006. Codes 011 and 012 are reached through tags, which is how
  // 10 variants yield 12 codes.
  EXPECT_EQ(eval_code(5, "RootSum"), "E-EVAL-006");
  EXPECT_EQ(eval_code(5, "branch_cut"), "E-EVAL-011");
  EXPECT_EQ(eval_code(5, "branch"), "E-EVAL-006");
  EXPECT_EQ(eval_code(5, "branch_cut "), "E-EVAL-006");
  EXPECT_EQ(eval_code(5, "exact_pow_overflow"), "E-EVAL-012");
  EXPECT_EQ(eval_code(5, "unrepresentable_exponent"), "E-EVAL-012");
  EXPECT_EQ(eval_code(1, "branch_cut"), "E-EVAL-002");  // the tag matters only for Unsupported
  EXPECT_THROW(eval_code(10), Panic);
}

TEST(ErrorCatalogue, ReportRulesPointAtRowsThatExist) {
  for (const ReportRule& r : report_rules()) {
    EXPECT_LT(r.variant, family(r.family).variant_count);
    EXPECT_FALSE(family(report_family(r.slot)).rows.empty());
  }
  // The report families have no variants, so their rows are reached with row(), as entry() would
  // panic.
  EXPECT_EQ(row(report_family(ReportSlot::Spectrum), 0).code, "E-EIGEN-008");
  EXPECT_EQ(row(report_family(ReportSlot::ExpGate), 0).code, "E-LINALG-011");
  EXPECT_EQ(row(report_family(ReportSlot::ZeroTest), rows::kZeroTestDeterminant).code,
            "E-MAT-004");
  EXPECT_EQ(row(report_family(ReportSlot::ZeroTest), rows::kZeroTestEntry).code, "E-LINALG-010");
  EXPECT_EQ(row(report_family(ReportSlot::DecompositionRefusal), rows::kRefusedPrimary).code,
            "E-IDEAL-006");
  for (const PrefixRule& r : prefix_rules()) {
    EXPECT_LT(r.variant, family(r.family).variant_count);
    // The target is bounded by rows, not variants, because a rule may lead to an extra row, such
    // as Laplace row 3 behind its three variants.
    EXPECT_LT(r.row, family(r.target).rows.size());
  }
}

TEST(ErrorReports, TakingEmptiesTheSlotAndSlotsArePerThread) {
  // Needs the slot to be empty at the start, so a test that runs earlier on this thread must take
  // whatever report it leaves.
  EXPECT_FALSE(take_report(ReportSlot::ZeroTest));
  leave_report(ReportSlot::ZeroTest, {"det(M) = 0 undecidable", 0});
  leave_report(ReportSlot::ZeroTest, {"entry a - a' undecidable", 1});  // newer one replaces
  // The new thread finds its own slot empty while this thread's is full. Joining at once makes the
  // check finish before the test goes on.
  std::thread([] { EXPECT_FALSE(has_report(ReportSlot::ZeroTest)); }).join();
  EXPECT_FALSE(has_report(ReportSlot::Spectrum));
  auto r = take_report(ReportSlot::ZeroTest);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "entry a - a' undecidable");
  EXPECT_EQ(r->flag, 1);
  // The first take removed the report, so one failure's report cannot be picked up again by a
  // later one.
  EXPECT_FALSE(take_report(ReportSlot::ZeroTest));
}

}  // namespace
}  // namespace vantorel::errors
