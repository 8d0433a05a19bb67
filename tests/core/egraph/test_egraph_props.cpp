// The engine on the simplification program of the e-graph route, checked by
// properties on random terms: the extracted term parses, is never larger
// than the input and has the same numeric value at random points.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "core/egraph/egraph.hpp"
#include "core/egraph/route.hpp"
#include "test_egraph_terms.hpp"

namespace {

using egraph_test::evaluate;
using egraph_test::print;
using egraph_test::TermGen;
using egraph_test::TermPtr;
using egraph_test::TermReader;
using egraph_test::tree_size;
using vantorel::egraph::Engine;

struct Simplified {
  TermPtr term;
  vantorel::egraph::Stats stats;
  std::optional<vantorel::egraph::Error> error;
};

Simplified simplify(const vantorel::EgraphConfig& o, const std::string& term, bool may_fail = false) {
  // A lower match cap than the default stops the runaway cases sooner.
  Engine e(vantorel::egraph::Limits{.match_limit = 100000});
  auto out = e.run_program(vantorel::egraph::program_text(o, term));
  if (!out) {
    EXPECT_TRUE(may_fail) << out.error().to_string() << "\n" << term;
    return {nullptr, e.stats(), out.error()};
  }
  EXPECT_EQ(out->size(), 1u);
  TermPtr t = TermReader(out->back()).read();
  EXPECT_TRUE(t) << "unreadable: " << out->back();
  return {t, e.stats(), std::nullopt};
}

struct Config {
  const char* name;
  vantorel::EgraphConfig options;
};

vantorel::EgraphConfig options(bool trig, bool log_exp, bool disjoint, std::optional<unsigned> iter_limit = std::nullopt,
                       unsigned runs_scale = 1) {
  vantorel::EgraphConfig o;
  o.include_trig_rules = trig;
  o.include_log_exp_rules = log_exp;
  o.disjoint_schedule = disjoint;
  o.iter_limit = iter_limit;
  o.shrink_iters *= runs_scale;
  o.explore_iters *= runs_scale;
  o.const_fold_iters *= runs_scale;
  return o;
}

const Config kConfigs[] = {
    {"default", options(true, true, true)},
    {"single shrink ruleset", options(true, true, false)},
    {"no trig, no log/exp", options(false, false, true)},
    {"single ruleset, no trig", options(false, true, false)},
    {"iteration limit 4", options(true, true, true, 4u)},
    {"long runs", options(true, true, true, std::nullopt, 4)},
};

TEST(EgraphProgram, ExtractionIsSoundAndNeverLarger) {
  for (const Config& c : kConfigs) {
    TermGen gen(0xE6A0 + static_cast<unsigned>(c.name[0]));
    int compared = 0, shrunk = 0, capped = 0;
    for (int i = 0; i < 120; ++i) {
      TermPtr in = gen.gen(2 + static_cast<int>(gen.pick(5)));
      Simplified s = simplify(c.options, print(*in), true);
      if (s.error) {
        // x * x^-1 = 1 with x equal to 0 merges 0 and 1, after which
        // folding builds every number: the caps must stop that, and only
        // an input with a division by zero may get there.
        EXPECT_EQ(s.error->kind, vantorel::egraph::ErrorKind::Limit) << c.name;
        EXPECT_FALSE(evaluate(*in, gen.point()).finite) << c.name << ": " << print(*in);
        ++capped;
        continue;
      }
      ASSERT_TRUE(s.term) << c.name;
      ASSERT_LE(tree_size(*s.term), tree_size(*in)) << c.name << ": " << print(*in) << " -> " << print(*s.term);
      if (tree_size(*s.term) < tree_size(*in)) ++shrunk;
      if (c.options.iter_limit) {
        EXPECT_LE(s.stats.iterations, *c.options.iter_limit);
      }
      for (int k = 0; k < 3; ++k) {
        auto point = gen.point();
        auto a = evaluate(*in, point);
        if (!a.finite || a.max_magnitude > 1e8) continue;
        auto b = evaluate(*s.term, point);
        ASSERT_TRUE(b.finite) << c.name << ": " << print(*in) << " -> " << print(*s.term);
        double tol = 1e-9 * std::max({1.0, a.max_magnitude, b.max_magnitude});
        ASSERT_LE(std::abs(a.value - b.value), tol) << c.name << ": " << print(*in) << " -> " << print(*s.term);
        ++compared;
      }
    }
    EXPECT_GT(compared, 150) << c.name;  // most samples are finite
    EXPECT_GT(shrunk, 40) << c.name;     // the rules do fire
    EXPECT_LT(capped, 10) << c.name;
  }
}

TEST(EgraphProgram, PythagoreanIdentityNeedsTheTrigRules) {
  TermGen gen(7);
  const char* forms[] = {
      "(Add (Mul (Sin X) (Sin X)) (Mul (Cos X) (Cos X)))", "(Add (Mul (Cos X) (Cos X)) (Mul (Sin X) (Sin X)))",
      "(Add (Pow (Sin X) (Num 2)) (Pow (Cos X) (Num 2)))", "(Add (Pow (Cos X) (Num 2)) (Pow (Sin X) (Num 2)))"};
  for (const char* form : forms) {
    std::string x = print(*gen.gen(3));
    std::string term = form;
    for (std::size_t at; (at = term.find('X')) != std::string::npos;) term.replace(at, 1, x);
    for (bool disjoint : {true, false}) {
      auto with = simplify(options(true, true, disjoint), term);
      ASSERT_TRUE(with.term);
      EXPECT_EQ(print(*with.term), "(Num 1)") << term;
      auto without = simplify(options(false, true, disjoint), term);
      ASSERT_TRUE(without.term);
      // Without them only the shrink and folding rules can act on x.
      EXPECT_NE(print(*without.term), "(Num 1)") << term;
      EXPECT_EQ(without.term->head, "Add") << term;
    }
  }
}

// Integer arithmetic folds to its exact value, and a product or sum that
// leaves the 64-bit range is never replaced by a wrapped number.
std::optional<__int128> exact(const egraph_test::Term& t, bool& overflow) {
  if (t.head == "Num") return t.num;
  auto a = exact(*t.args[0], overflow), b = exact(*t.args[1], overflow);
  // Nested products of 64-bit extremes can leave even 128 bits: checked.
  __int128 r = 0;
  const bool wrapped = t.head == "Add" ? __builtin_add_overflow(*a, *b, &r) : __builtin_mul_overflow(*a, *b, &r);
  if (wrapped || r > INT64_MAX || r < INT64_MIN) overflow = true;
  return r;
}

TEST(EgraphProgram, IntegerArithmeticFoldsExactly) {
  TermGen gen(99);
  const std::int64_t bigs[] = {INT64_MAX, INT64_MIN, 3037000500, -3037000500, 4611686018427387904, 1000000007};
  int folded = 0, kept = 0;
  for (int i = 0; i < 200; ++i) {
    // Depth at most 3, so every foldable sum or product folds in one const-fold run.
    std::function<TermPtr(int)> arith = [&](int depth) -> TermPtr {
      if (depth == 0 || gen.pick(4) == 0)
        return gen.num(gen.pick(3) == 0 ? bigs[gen.pick(6)] : static_cast<std::int64_t>(gen.pick(41)) - 20);
      auto t = std::make_shared<egraph_test::Term>();
      t->head = gen.pick(2) ? "Add" : "Mul";
      t->args = {arith(depth - 1), arith(depth - 1)};
      return t;
    };
    TermPtr in = arith(3);
    bool overflow = false;
    __int128 value = *exact(*in, overflow);
    auto s = simplify({}, print(*in));
    ASSERT_TRUE(s.term);
    if (!overflow) {
      EXPECT_EQ(print(*s.term), print(*gen.num(static_cast<std::int64_t>(value)))) << print(*in);
      ++folded;
    } else {
      // x*0 may still fold an overflowing factor away; any number left is exact.
      if (s.term->head == "Num") {
        EXPECT_EQ(static_cast<__int128>(s.term->num), value) << print(*in);
      }
      ++kept;
    }
  }
  EXPECT_GT(folded, 50);
  EXPECT_GT(kept, 20);
}

TEST(EgraphProgram, ExtractedTermsReadBackUnchanged) {
  TermGen gen(5);
  for (int i = 0; i < 50; ++i) {
    auto s = simplify({}, print(*gen.gen(5)));
    ASSERT_TRUE(s.term);
    const std::string text = print(*s.term);
    auto echo = vantorel::egraph::run_program("(datatype Expr (Num i64) (Var String) (Add Expr Expr) (Mul Expr Expr)"
                                              " (Pow Expr Expr) (Sin Expr) (Cos Expr) (Exp Expr) (Log Expr)"
                                              " (Sqrt Expr) (Fn String Expr))\n(let t " + text + ")\n(extract t)");
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->back(), text);
  }
}

}  // namespace
