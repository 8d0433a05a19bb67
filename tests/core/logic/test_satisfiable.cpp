// Satisfiability: the propositional route against brute force, the fixed
// limits, the interval route against exact evaluation at test points, and the
// cases where an empty box or a domain must not be mistaken for an answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/logic/logic.hpp"

using namespace vantorel;
using logic::SatOutcome;

namespace {

using Witness = std::vector<std::pair<std::string, std::string>>;

// Turns a result into one string that a table can compare. The witness is copied and sorted by
// name, so the expected text does not depend on the order in which symbols appear; tests that care
// about that order read r.witness directly. Each entry ends in a comma, as in
// "sat{A=false,B=true,}", and an empty witness gives "sat{}".
std::string show(const logic::SatResult& r) {
  switch (r.outcome) {
    case SatOutcome::Unsatisfiable: return "unsat";
    case SatOutcome::Undecided: return "undecided";
    case SatOutcome::Satisfiable: break;
  }
  std::string s = "sat{";
  Witness w = r.witness;
  std::sort(w.begin(), w.end());
  for (const auto& [k, v] : w) s += k + "=" + v + ",";
  return s + "}";
}

// Runs logic::satisfiable on hand-written tables and on random formulas. Tables compare the text
// that sat() gets from show(), while the random tests build an evaluator next to each formula and
// judge the answer by enumeration. A and B are ordinary symbols that become Boolean by standing
// alone as formulas, whereas x and y are used inside relations. The budget and cancellation calls
// act on state outside the fixture, so a test that sets it must also clear it.
struct Sat : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x"), y = p.symbol("y");
  ExprId A = p.symbol("A"), B = p.symbol("B");
  ExprId i(int v) { return p.integer(v); }
  ExprId q(int n, int d) { return p.rational(n, d); }
  ExprId And(IdList l) { return p.pred_and(std::move(l)); }
  ExprId Or(IdList l) { return p.pred_or(std::move(l)); }
  ExprId Not(ExprId a) { return p.pred_not(a); }
  std::string sat(ExprId e) { return show(logic::satisfiable(e, p)); }
};

TEST_F(Sat, PropositionalTable) {
  // Where several assignments work, the expected one is the least, with false before true: A ∨ ¬A
  // gives A=false. Undecided is a legitimate answer and differs from unsat, which claims a proof.
  struct Row {
    ExprId e;
    const char* want;
  } rows[] = {
      {And({Or({A, B}), Not(A), Not(B)}), "unsat"},
      {And({Or({A, B}), And({Not(A), Not(B)})}), "unsat"},
      {And({Or({A, B}), Not(A)}), "sat{A=false,B=true,}"},
      {Or({A, Not(A)}), "sat{A=false,}"},
      {p.pred_true(), "sat{}"},
      {p.pred_false(), "unsat"},
      {And({}), "sat{}"},
      {Or({}), "unsat"},
      {Or({A, p.pred_true()}), "sat{}"},
      // A folds away but is still a symbol of the formula.
      {Or({And({A, p.pred_false()}), B}), "sat{A=false,B=true,}"},
      {And({A, Not(A)}), "unsat"},
      {Not(Not(A)), "sat{A=true,}"},
      // Bare symbols are Boolean whatever their domain.
      {And({p.symbol("n", Domain::Integer), Not(B)}), "sat{B=false,n=true,}"},
      // A bare symbol mixed with a relation fits neither route.
      {And({A, p.gt(x, i(0))}), "undecided"},
  };
  for (const Row& r : rows) EXPECT_EQ(sat(r.e), r.want);
}

TEST_F(Sat, PropositionalLimits) {
  IdList syms;
  for (int k = 0; k < 65; ++k) syms.push_back(p.symbol("s" + std::to_string(k)));
  // Leaves out the last of the 65 symbols, so 64 are still decided and one more is not.
  EXPECT_EQ(logic::satisfiable(Or({syms.begin(), syms.end() - 1}), p).outcome, SatOutcome::Satisfiable);
  EXPECT_EQ(sat(Or(syms)), "undecided");
  // 65 symbols in an unsatisfiable formula: never "unsat".
  EXPECT_EQ(sat(And({Or(syms), p.pred_false()})), "undecided");
  // Two symbols that share a name.
  EXPECT_EQ(sat(And({A, p.symbol("A", Domain::Integer)})), "undecided");
  // 4096 node visits are allowed, 4097 are not (shared nodes count each time).
  IdList many(4093, A);
  EXPECT_EQ(sat(And({Or(many), B})), "sat{A=true,B=true,}");
  many.push_back(A);
  EXPECT_EQ(sat(And({Or(many), B})), "undecided");
}

// The least model, by enumerating every assignment in order.
std::optional<std::vector<bool>> brute_force(int n, const std::function<bool(const std::vector<bool>&)>& f) {
  // Returns the first assignment that satisfies f, or nothing if none does. n must stay below 64
  // for the shift; n = 0 tests the empty assignment once.
  for (std::uint64_t m = 0; m < (1ull << n); ++m) {
    std::vector<bool> v(n);
    // Symbol 0 takes the highest bit, so counting upwards visits assignments in lexicographic
    // order with false first. For n = 2, m = 1 gives {false, true}.
    for (int k = 0; k < n; ++k) v[k] = (m >> (n - 1 - k)) & 1;
    if (f(v)) return v;
  }
  return std::nullopt;
}

TEST_F(Sat, PropositionalAgainstBruteForce) {
  // The seed is fixed and the engine's sequence is laid down by the C++ standard. Taking
  // remainders avoids the library's distributions, whose results may differ between
  // implementations, so a failing round can be repeated.
  std::mt19937_64 rng(57);
  for (int round = 0; round < 300; ++round) {
    // At most 10 symbols keeps the enumeration to 1024 assignments.
    const int n = 1 + static_cast<int>(rng() % 10);
    IdList syms;
    for (int k = 0; k < n; ++k) syms.push_back(p.symbol("v" + std::to_string(k)));
    // A random CNF-ish or nested formula, with its evaluator alongside.
    std::function<std::pair<ExprId, std::function<bool(const std::map<ExprId, bool>&)>>(int)> gen =
        [&](int depth) -> std::pair<ExprId, std::function<bool(const std::map<ExprId, bool>&)>> {
      // Picks 0 to 2, and any pick at depth 0, make a literal; 3 makes a negation; 4 and 6 make an
      // And, 5 and 7 an Or.
      const int pick = static_cast<int>(rng() % 8);
      if (depth == 0 || pick < 3) {
        ExprId s = syms[rng() % syms.size()];
        if (rng() % 2) return {Not(s), [s](const auto& m) { return !m.at(s); }};
        return {s, [s](const auto& m) { return m.at(s); }};
      }
      if (pick == 3) {
        auto [e, f] = gen(depth - 1);
        return {Not(e), [f](const auto& m) { return !f(m); }};
      }
      const bool conj = pick % 2 == 0;
      const int k = 1 + static_cast<int>(rng() % 4);
      IdList es;
      std::vector<std::function<bool(const std::map<ExprId, bool>&)>> fs;
      for (int j = 0; j < k; ++j) {
        auto [e, f] = gen(depth - 1);
        es.push_back(e);
        fs.push_back(f);
      }
      // The evaluator is called after gen has returned, so it holds copies of the children's
      // evaluators.
      return {conj ? And(es) : Or(es), [fs, conj](const auto& m) {
                // One loop serves both connectives. A child that differs from conj settles the
                // result: a false child ends an And with false, a true child ends an Or with true.
                // If none differs, the result is conj itself.
                for (const auto& f : fs)
                  if (f(m) != conj) return !conj;
                return conj;
              }};
    };
    // Depth 4 with up to four children gives at most 85 inner nodes and 256 literals of one or two
    // nodes, 597 in all. That is well inside the limits tested above, so Undecided would be wrong
    // here.
    auto [e, f] = gen(4);
    const logic::SatResult r = logic::satisfiable(e, p);
    ASSERT_NE(r.outcome, SatOutcome::Undecided);
    // The order of first appearance is the order of the witness.
    std::vector<ExprId> order;
    // Looks each symbol up again by name and relies on the pool returning the id already used in
    // the formula.
    for (const auto& [name, v] : r.witness) order.push_back(p.symbol(name));
    auto eval = [&](const std::vector<bool>& vals) {
      std::map<ExprId, bool> m;
      // Symbols that the witness does not list start as false, so that at() in the evaluator finds
      // every key.
      for (ExprId s : syms) m[s] = false;
      for (std::size_t k = 0; k < order.size(); ++k) m[order[k]] = vals[k];
      return f(m);
    };
    if (r.outcome == SatOutcome::Unsatisfiable) {
      // Every assignment of every symbol fails.
      std::vector<ExprId> all = syms;
      // An unsat result has no witness order to follow, so all n symbols are enumerated.
      EXPECT_FALSE(brute_force(n, [&](const std::vector<bool>& v) {
        std::map<ExprId, bool> m;
        for (int k = 0; k < n; ++k) m[all[k]] = v[k];
        return f(m);
      }).has_value())
          << "round " << round;
      continue;
    }
    // Enumerates in witness order, because the least model depends on which symbol counts as most
    // significant.
    const auto least = brute_force(static_cast<int>(order.size()), eval);
    ASSERT_TRUE(least.has_value()) << "round " << round;
    for (std::size_t k = 0; k < order.size(); ++k)
      EXPECT_EQ(r.witness[k].second, (*least)[k] ? "true" : "false") << "round " << round << " symbol " << k;
  }
}

// Random 3-SAT around the threshold over 12 variables: many conflicts, so
// learning, backjumping and restarts all run; the answer and the least model
// are those of enumeration.
TEST_F(Sat, ClausesAgainstBruteForce) {
  std::mt19937_64 rng(426);
  constexpr int kVars = 12;
  IdList syms;
  for (int k = 0; k < kVars; ++k) syms.push_back(p.symbol("c" + std::to_string(k)));
  int unsat = 0;
  for (int round = 0; round < 200; ++round) {
    // Between 40 and 69 clauses over 12 variables, so that both satisfiable and unsatisfiable sets
    // turn up.
    const int clauses = 40 + static_cast<int>(rng() % 30);
    std::vector<std::array<int, 3>> cnf;  // literal 2v + negated
    IdList cl;
    for (int c = 0; c < clauses; ++c) {
      std::array<int, 3> lits{};
      IdList ors;
      for (int& l : lits) {
        // Draws 0 to 23 and writes it back into the array through the reference. The value 7 means
        // variable 3 negated. A clause may repeat a literal or contain a variable in both signs.
        l = static_cast<int>(rng() % (2 * kVars));
        ors.push_back(l % 2 ? Not(syms[l / 2]) : syms[l / 2]);
      }
      cnf.push_back(lits);
      cl.push_back(Or(ors));
    }
    const logic::SatResult r = logic::satisfiable(And(cl), p);
    ASSERT_NE(r.outcome, SatOutcome::Undecided);
    // The witness lists the symbols in order of first appearance.
    std::vector<int> order;
    // Strips the leading letter to recover the variable's index, so "c11" becomes 11.
    for (const auto& [name, v] : r.witness) order.push_back(std::stoi(name.substr(1)));
    auto holds = [&](const std::vector<bool>& value_of_var) {
      for (const auto& c : cnf) {
        bool ok = false;
        // An odd literal is negated and holds when its variable is false. For l = 7 the test is
        // value_of_var[3] != true.
        for (int l : c) ok = ok || (value_of_var[l / 2] != (l % 2 == 1));
        if (!ok) return false;
      }
      return true;
    };
    std::optional<std::vector<bool>> least;
    // An unsat answer has to be refuted over all 12 variables; a sat answer is compared over the
    // witness symbols alone.
    const std::size_t n = r.outcome == SatOutcome::Unsatisfiable ? kVars : order.size();
    for (std::uint64_t m = 0; m < (1ull << n) && !least; ++m) {
      std::vector<bool> vals(kVars, false);
      // Maps position k to its variable, with the first position as the highest bit. Variables
      // outside the witness keep the value false.
      for (std::size_t k = 0; k < n; ++k) vals[r.outcome == SatOutcome::Unsatisfiable ? k : order[k]] = (m >> (n - 1 - k)) & 1;
      if (holds(vals)) least = vals;
    }
    if (r.outcome == SatOutcome::Unsatisfiable) {
      ++unsat;
      EXPECT_FALSE(least.has_value()) << "round " << round;
      continue;
    }
    ASSERT_TRUE(least.has_value()) << "round " << round;
    for (std::size_t k = 0; k < order.size(); ++k)
      EXPECT_EQ(r.witness[k].second, (*least)[order[k]] ? "true" : "false") << "round " << round;
  }
  // Both bounds together show that each branch above ran more than 20 times in the 200 rounds.
  EXPECT_GT(unsat, 20);
  EXPECT_LT(unsat, 180);
}

// Random 3-SAT at the threshold ratio with 60 variables: hard enough to need
// many decisions, which a step budget or the cancellation flag stops.
ExprId random_3sat(ExprPool& p, std::uint64_t seed, int vars = 60, int clauses = 256) {
  // With the default sizes, the formula has 60 symbols and at most 1 + 256 + 768 * 2 = 1793 nodes.
  // Both are within the fixed limits, so an undecided result must come from the search being
  // stopped.
  std::mt19937_64 rng(seed);
  IdList syms, cl;
  for (int k = 0; k < vars; ++k) syms.push_back(p.symbol("b" + std::to_string(k)));
  for (int c = 0; c < clauses; ++c) {
    IdList lits;
    for (int j = 0; j < 3; ++j) {
      ExprId s = syms[rng() % vars];
      lits.push_back(rng() % 2 ? p.pred_not(s) : s);
    }
    cl.push_back(p.pred_or(lits));
  }
  return p.pred_and(cl);
}

TEST_F(Sat, BudgetStopsTheSearch) {
  const ExprId f = random_3sat(p, 1);
  // Discards an error that earlier code may have left pending, so that the one read below belongs
  // to this test.
  budget::take_pending_error();
  {
    // The step limit applies while scope is alive. The pending error outlasts it and is read after
    // the block.
    budget::Scope scope(Budget{.max_steps = 5});
    EXPECT_EQ(sat(f), "undecided");
  }
  auto trip = budget::take_pending_error();
  ASSERT_TRUE(trip.has_value());
  EXPECT_TRUE(trip->is<BudgetExceeded::StepLimit>());
  budget::request_cancel();
  EXPECT_EQ(sat(f), "undecided");
  // The cancel request stays in force until cleared and would otherwise stop the later searches as
  // well.
  budget::clear_cancel();
  trip = budget::take_pending_error();
  ASSERT_TRUE(trip.has_value());
  EXPECT_TRUE(trip->is<BudgetExceeded::Cancelled>());
  // Without a stop the same formula is decided.
  EXPECT_NE(sat(f), "undecided");
  // Taking an error also removes it, and a search that finishes leaves none behind.
  EXPECT_FALSE(budget::take_pending_error().has_value());
}

TEST_F(Sat, IntervalTable) {
  const ExprId n = p.symbol("n", Domain::Integer), ps = p.symbol("ps", Domain::Positive),
               nz = p.symbol("nz", Domain::NonZero), nn = p.symbol("nn", Domain::NonNegative),
               c = p.symbol("c", Domain::Complex);
  // A closed bound can be the witness itself, two open bounds give their midpoint, and a single
  // open bound gives a point 1/10000 inside it: x < 3 yields 29999/10000. The domain then narrows
  // the choice. n < 5/2 gives the integer 2, and for a NonZero symbol in (-1, 1) the midpoint 0 is
  // excluded, so 1/2 is taken. Where the bounds alone leave room but the domain does not, as in 0
  // < n < 1, the answer is undecided and not unsat.
  struct Row {
    ExprId e;
    const char* want;
  } rows[] = {
      {p.lt(x, i(3)), "sat{x=29999/10000,}"},
      {p.ge(x, q(1, 2)), "sat{x=1/2,}"},
      {And({p.lt(i(0), x), p.lt(x, i(1))}), "sat{x=1/2,}"},
      {p.pred_eq(x, i(5)), "sat{x=5,}"},
      {And({p.lt(x, i(0)), p.gt(x, i(1))}), "unsat"},
      {And({p.gt(x, i(0)), p.lt(x, i(0))}), "unsat"},
      {And({p.lt(x, i(1)), p.gt(y, i(2))}), "sat{x=9999/10000,y=20001/10000,}"},
      {And({p.le(x, i(1)), p.ge(x, i(1))}), "sat{x=1,}"},
      {And({p.lt(x, i(1)), p.ge(x, i(1))}), "unsat"},
      {p.pred_eq(i(3), x), "undecided"},
      {p.pred_ne(x, i(3)), "undecided"},
      {p.lt(x, y), "undecided"},
      {p.lt(i(1), i(2)), "undecided"},
      {p.exists(x, p.gt(x, i(1))), "sat{x=10001/10000,}"},
      {p.forall(x, p.gt(x, i(1))), "undecided"},
      {Not(p.forall(x, p.le(x, i(1)))), "sat{x=10001/10000,}"},
      {p.exists(x, And({p.gt(x, i(2)), p.lt(x, i(1))})), "unsat"},
      {Not(Or({p.ge(x, i(1)), p.le(x, i(0))})), "sat{x=1/2,}"},
      {Or({And({p.gt(x, i(0)), p.lt(x, i(0))}), p.gt(x, i(7))}), "sat{x=70001/10000,}"},
      {Or({p.lt(x, y), p.gt(x, i(7))}), "sat{x=70001/10000,}"},
      {Or({p.lt(x, y), p.lt(y, x)}), "undecided"},
      {p.gt(x, p.float_(0.5, 53)), "undecided"},
      // Domains: the witness lies in the symbol's domain, or no answer.
      {And({p.gt(n, i(0)), p.lt(n, i(1))}), "undecided"},
      {And({p.gt(n, i(0)), p.lt(n, i(3))}), "sat{n=1,}"},
      {And({p.gt(n, q(1, 2)), p.lt(n, i(5))}), "sat{n=1,}"},
      {p.lt(n, q(5, 2)), "sat{n=2,}"},
      {p.lt(ps, i(3)), "sat{ps=29999/10000,}"},
      {p.gt(ps, i(-1)), "sat{ps=1/10000,}"},
      {p.lt(ps, i(-1)), "undecided"},
      {p.le(nn, i(0)), "sat{nn=0,}"},
      {And({p.gt(nz, i(-1)), p.lt(nz, i(1))}), "sat{nz=1/2,}"},
      {p.pred_eq(nz, i(0)), "undecided"},
      {And({p.ge(nz, i(-1)), p.le(nz, i(0))}), "sat{nz=-1/2,}"},
      {p.gt(c, i(0)), "undecided"},
  };
  for (const Row& r : rows) EXPECT_EQ(sat(r.e), r.want);
}

// An empty intersection with the box of one disjunct, or with a box whose
// symbol was bound by a dropped quantifier, proves nothing.
TEST_F(Sat, EmptyBoxIsNoProof) {
  // In the first row x = 6 is a solution, yet the box of the disjunct x < 0 does not meet x > 3,
  // so unsat would be wrong. In the rows with exists, the bound x and the other x are separate
  // variables: x = -1 satisfies x < 0 while the bound one is 3. Where the merged box is not empty,
  // 2 < x < 5 gives the midpoint 7/2.
  struct Row {
    ExprId e;
    const char* want;
  } rows[] = {
      {And({p.gt(x, i(3)), Or({p.lt(x, i(0)), p.gt(x, i(5))})}), "undecided"},
      {And({p.lt(x, i(3)), Or({p.lt(x, y), p.gt(x, i(5))})}), "undecided"},
      {And({p.exists(x, p.gt(x, i(2))), p.lt(x, i(0))}), "undecided"},
      {And({p.exists(x, p.gt(x, i(2))), p.exists(x, p.lt(x, i(0)))}), "undecided"},
      // Merged boxes that do meet still give a witness, checked exactly.
      {And({p.exists(x, p.gt(x, i(2))), p.lt(x, i(5))}), "sat{x=7/2,}"},
      {And({p.gt(x, i(3)), Or({p.gt(x, i(5)), p.lt(x, i(0))})}), "sat{x=50001/10000,}"},
  };
  for (const Row& r : rows) EXPECT_EQ(sat(r.e), r.want);
}

// Formulas over x and y with small constants. Between consecutive constants
// the truth of such a formula cannot change, so evaluating at every constant,
// every midpoint and one point beyond each end decides it exactly.
TEST_F(Sat, IntervalAgainstTestPoints) {
  std::mt19937_64 rng(1657);
  const std::vector<ExprId> syms{x, y};
  const PredicateKind rels[] = {PredicateKind::Lt, PredicateKind::Le, PredicateKind::Gt,
                                PredicateKind::Ge, PredicateKind::Eq, PredicateKind::Ne};
  std::vector<BigRat> points;
  // The points run from -9/4 to 9/4 in steps of 1/4. They include the constants -2 to 2, the
  // midpoints such as 1/2, and one point beyond each end.
  for (int k = -9; k <= 9; ++k) points.emplace_back(BigInt(k), BigInt(4));
  int decided = 0;
  for (int round = 0; round < 400; ++round) {
    using Eval = std::function<bool(const BigRat&, const BigRat&)>;
    std::function<std::pair<ExprId, Eval>(int)> gen = [&](int depth) -> std::pair<ExprId, Eval> {
      // Picks 0 to 2 make a relation, 3 a negation, 4 and 6 an And, 5 an Or.
      const int pick = static_cast<int>(rng() % 7);
      if (depth == 0 || pick < 3) {
        const bool is_x = rng() % 2;
        const int c = static_cast<int>(rng() % 5) - 2;
        const PredicateKind rel = rels[rng() % 6];
        // One relation in four has the constant on the left. The table above shows 3 = x as
        // undecided, so this form makes some rounds undecided.
        const bool mirror = rng() % 4 == 0;
        ExprId s = is_x ? x : y;
        ExprId e = mirror ? p.predicate(rel, {i(c), s}) : p.predicate(rel, {s, i(c)});
        return {e, [=](const BigRat& vx, const BigRat& vy) {
                  const BigRat& v = is_x ? vx : vy;
                  const BigRat cc(BigInt(c), BigInt(1));
                  // Swaps the operands just as the expression was built: with c = 1 and Lt, the
                  // mirrored form tests 1 < v, not v < 1.
                  const BigRat& l = mirror ? cc : v;
                  const BigRat& r = mirror ? v : cc;
                  switch (rel) {
                    case PredicateKind::Lt: return l < r;
                    case PredicateKind::Le: return l <= r;
                    case PredicateKind::Gt: return l > r;
                    case PredicateKind::Ge: return l >= r;
                    case PredicateKind::Eq: return l == r;
                    default: return l != r;
                  }
                }};
      }
      if (pick == 3) {
        auto [e, f] = gen(depth - 1);
        return {Not(e), [f](const BigRat& a, const BigRat& b) { return !f(a, b); }};
      }
      const bool conj = pick % 2 == 0;
      auto [e1, f1] = gen(depth - 1);
      auto [e2, f2] = gen(depth - 1);
      return {conj ? And({e1, e2}) : Or({e1, e2}), [=](const BigRat& a, const BigRat& b) {
                return conj ? f1(a, b) && f2(a, b) : f1(a, b) || f2(a, b);
              }};
    };
    auto [e, f] = gen(3);
    const logic::SatResult r = logic::satisfiable(e, p);
    // Undecided claims nothing that could be checked; the count at the end keeps such rounds from
    // making up nearly the whole test.
    if (r.outcome == SatOutcome::Undecided) continue;
    ++decided;
    if (r.outcome == SatOutcome::Unsatisfiable) {
      // Tries all 19 * 19 pairs, which by the argument above the test is enough to refute a false
      // unsat.
      for (const BigRat& a : points)
        for (const BigRat& b : points) ASSERT_FALSE(f(a, b)) << "round " << round;
      continue;
    }
    // Unconstrained symbols may take any value: try a few.
    std::map<std::string, BigRat> w;
    for (const auto& [name, text] : r.witness) {
      const auto slash = text.find('/');
      // A witness value is either an integer such as "5", read with denominator 1, or a fraction
      // such as "1/2", split at the slash.
      w[name] = slash == std::string::npos ? BigRat(*BigInt::parse(text), BigInt(1))
                                           : BigRat(*BigInt::parse(text.substr(0, slash)),
                                                    *BigInt::parse(text.substr(slash + 1)));
    }
    // Index 9 is the point 0, so a symbol missing from the witness is tried at -9/4, 0 and 9/4.
    // The formula has to hold at all three, since leaving a symbol out says that its value does
    // not matter.
    for (const BigRat& free_value : {points.front(), points[9], points.back()}) {
      const BigRat vx = w.count("x") ? w["x"] : free_value;
      const BigRat vy = w.count("y") ? w["y"] : free_value;
      EXPECT_TRUE(f(vx, vy)) << "round " << round << " " << show(r);
    }
  }
  // Requires more than 100 of the 400 rounds to have been decided, so the test cannot pass by
  // skipping.
  EXPECT_GT(decided, 100);
}

}  // namespace
