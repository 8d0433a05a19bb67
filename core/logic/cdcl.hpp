#pragma once
// A conflict-driven clause-learning SAT solver for the propositional route:
// two watched literals per clause, first-UIP learning with clause
// minimisation, activity-ordered decisions, restarts and clause-database
// reduction, and solving under assumptions so that a caller can walk to the
// least model.
//
// Literals are non-zero integers as in DIMACS: v means variable v true, −v
// false. The solver charges the thread's budget once per decision and stops
// (status Stopped) at its own decision limit or at a budget stop, which it
// keeps for the caller.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/budget/budget.hpp"

namespace vantorel::logic {

enum class SolveStatus : std::uint8_t { Satisfiable, Unsatisfiable, Stopped };

class CdclSolver {
 public:
  // Variables 1 … num_vars; at most `decision_limit` decisions over all solves.
  CdclSolver(std::uint32_t num_vars, std::uint64_t decision_limit);

  // Adds a clause of DIMACS literals (repeats and complementary pairs are
  // fine). After a clause that makes the set unsatisfiable, every solve
  // answers Unsatisfiable.
  void add_clause(std::span<const std::int32_t> clause);

  // Searches for a model in which every assumption literal holds.
  // Unsatisfiable under assumptions says nothing about the set without them.
  SolveStatus solve(std::span<const std::int32_t> assumptions = {});

  // After Satisfiable: the model's value of variable v (1-based).
  bool model_value(std::uint32_t v) const { return model_[v - 1] != 0; }
  std::uint64_t decisions() const { return decisions_; }
  // The budget stop that ended the last Stopped solve, when that was the cause.
  const std::optional<BudgetExceeded>& budget_stop() const { return budget_stop_; }

 private:
  using Lit = std::uint32_t;  // 2·(v − 1) + 1 when negative
  static constexpr std::uint32_t kNoReason = UINT32_MAX;
  static constexpr std::uint8_t kFalse = 0, kTrue = 1, kUnassigned = 2;

  struct Clause {
    std::uint32_t start, size;
    bool learnt;
    std::uint32_t lbd;
  };
  struct Watcher {
    std::uint32_t clause;
    Lit blocker;
  };

  static Lit from_dimacs(std::int32_t l);
  static std::uint32_t var_of(Lit l) { return l >> 1; }
  std::uint8_t value(Lit l) const {
    const std::uint8_t v = assign_[l >> 1];
    return v == kUnassigned ? kUnassigned : static_cast<std::uint8_t>(v ^ (l & 1));
  }
  Lit* lits(const Clause& c) { return lits_.data() + c.start; }
  std::uint32_t level() const { return static_cast<std::uint32_t>(trail_lim_.size()); }

  std::uint32_t store_clause(std::span<const Lit> c, bool learnt, std::uint32_t lbd);
  void attach(std::uint32_t ci);
  void enqueue(Lit l, std::uint32_t reason);
  std::uint32_t propagate();  // a conflicting clause, or kNoReason
  void analyze(std::uint32_t conflict, std::vector<Lit>& learnt, std::uint32_t& back_level,
               std::uint32_t& lbd);
  bool redundant(Lit l) const;
  void backtrack(std::uint32_t to_level);
  void bump(std::uint32_t v);
  // Level 0 only: drops satisfied clauses and false literals, forgets the
  // less useful half of the learnt clauses when `reduce`, rebuilds watches.
  void simplify(bool reduce);

  // Activity heap over the unassigned variables.
  void heap_insert(std::uint32_t v);
  void heap_up(std::uint32_t pos);
  void heap_down(std::uint32_t pos);
  std::uint32_t heap_pop();
  bool heap_less(std::uint32_t a, std::uint32_t b) const { return activity_[a] > activity_[b]; }

  std::uint32_t num_vars_;
  std::uint64_t decision_limit_;
  std::uint64_t decisions_ = 0;
  bool ok_ = true;
  std::optional<BudgetExceeded> budget_stop_;

  std::vector<Lit> lits_;
  std::vector<Clause> clauses_;
  std::uint32_t learnt_count_ = 0;
  std::vector<std::vector<Watcher>> watches_;  // by literal: clauses watching its negation

  std::vector<std::uint8_t> assign_, phase_, seen_;
  std::vector<std::uint32_t> level_, reason_;
  std::vector<Lit> trail_;
  std::vector<std::uint32_t> trail_lim_;
  std::size_t qhead_ = 0;

  std::vector<double> activity_;
  double var_inc_ = 1.0;
  std::vector<std::uint32_t> heap_;
  std::vector<std::int32_t> heap_pos_;  // −1: not in the heap

  std::vector<std::uint8_t> model_;
  std::vector<std::uint32_t> level_stamp_;  // for counting distinct levels (LBD)
  std::uint32_t stamp_ = 0;
};

}  // namespace vantorel::logic
