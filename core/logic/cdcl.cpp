// The clause-learning search. The layout follows the classic two-watched-
// literal design: a clause's first two literals are watched, the literal a
// reason clause implies sits first, and conflicts are analysed back to the
// first unique implication point.
#include "core/logic/cdcl.hpp"

#include <algorithm>
#include <cstdlib>

namespace vantorel::logic {

namespace {

// The Luby sequence 1 1 2 1 1 2 4 …, scaled by the restart interval.
double luby(double base, std::uint64_t i) {
  // Finds the smallest block of length 2^m − 1 that covers index i, then descends into sub-blocks
  // until i is the last index of one. For i = 2 the block has length 3, so the result is base^1;
  // for i = 3 the descent goes 7, 3, 1 and gives base^0.
  std::uint64_t size = 1, seq = 0;
  while (size < i + 1) {
    ++seq;
    size = 2 * size + 1;
  }
  while (size - 1 != i) {
    size = (size - 1) >> 1;
    --seq;
    i = i % size;
  }
  double r = 1;
  for (std::uint64_t k = 0; k < seq; ++k) r *= base;
  return r;
}

// Counted in conflicts: with base 2 the first gaps between restarts are 100, 100 and 200.
constexpr std::uint32_t kRestartInterval = 100;
constexpr double kActivityDecay = 0.95;

}  // namespace

// Phases start false, so the first decision on a variable sets it false unless an assumption or an
// implication assigned it before. The heap starts with each variable in it.
CdclSolver::CdclSolver(std::uint32_t num_vars, std::uint64_t decision_limit)
    : num_vars_(num_vars),
      decision_limit_(decision_limit),
      watches_(2 * static_cast<std::size_t>(num_vars)),
      assign_(num_vars, kUnassigned),
      phase_(num_vars, kFalse),
      seen_(num_vars, 0),
      level_(num_vars, 0),
      reason_(num_vars, kNoReason),
      activity_(num_vars, 0.0),
      heap_pos_(num_vars, -1),
      level_stamp_(2 * static_cast<std::size_t>(num_vars) + 2, 0) {
  heap_.reserve(num_vars);
  for (std::uint32_t v = 0; v < num_vars; ++v) heap_insert(v);
}

// The two literals of a variable differ in the lowest bit, so l ^ 1 negates: 3 becomes 4 and −3
// becomes 5. The input must be non-zero and within ±num_vars, since the result indexes the tables.
CdclSolver::Lit CdclSolver::from_dimacs(std::int32_t l) {
  const std::uint32_t v = static_cast<std::uint32_t>(std::abs(l)) - 1;
  return 2 * v + (l < 0 ? 1u : 0u);
}

void CdclSolver::add_clause(std::span<const std::int32_t> clause) {
  if (!ok_) return;
  // Literals are tested and removed below by their current value, which is permanent only at level
  // 0.
  backtrack(0);
  std::vector<Lit> c;
  c.reserve(clause.size());
  for (std::int32_t l : clause) c.push_back(from_dimacs(l));
  // Sorting puts x and ¬x side by side, so one look ahead finds both repeats and complementary
  // pairs: 3, −1, 1 becomes 0, 1, 4, and 0 ^ 1 equals its neighbour.
  std::sort(c.begin(), c.end());
  c.erase(std::unique(c.begin(), c.end()), c.end());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (i + 1 < c.size() && (c[i] ^ 1u) == c[i + 1]) return;  // x ∨ ¬x
    const std::uint8_t val = value(c[i]);
    if (val == kTrue) return;
    if (val == kFalse) continue;
    c[kept++] = c[i];
  }
  c.resize(kept);
  if (c.empty()) {
    ok_ = false;
  } else if (c.size() == 1) {
    // Propagating at once lets clauses added later be shortened by the consequences of this unit.
    enqueue(c[0], kNoReason);
    if (propagate() != kNoReason) ok_ = false;
  } else {
    // The surviving literals are distinct and unassigned, so the first two can be watched as they
    // stand.
    attach(store_clause(c, false, 0));
  }
}

// Appends to the shared literal array, which may reallocate: pointers from lits() and Clause
// references do not survive this call, and c must not point into lits_.
std::uint32_t CdclSolver::store_clause(std::span<const Lit> c, bool learnt, std::uint32_t lbd) {
  const auto start = static_cast<std::uint32_t>(lits_.size());
  lits_.insert(lits_.end(), c.begin(), c.end());
  clauses_.push_back(Clause{start, static_cast<std::uint32_t>(c.size()), learnt, lbd});
  if (learnt) ++learnt_count_;
  return static_cast<std::uint32_t>(clauses_.size() - 1);
}

// Needs at least two literals. The watcher is filed under the negation of the watched literal, so
// the list for p holds the clauses to visit once p is true. The other watched literal is the
// initial blocker.
void CdclSolver::attach(std::uint32_t ci) {
  const Lit* c = lits(clauses_[ci]);
  watches_[c[0] ^ 1u].push_back(Watcher{ci, c[1]});
  watches_[c[1] ^ 1u].push_back(Watcher{ci, c[0]});
}

void CdclSolver::enqueue(Lit l, std::uint32_t reason) {
  const std::uint32_t v = var_of(l);
  // A positive literal has low bit 0 and stores 1, a negative one stores 0. The variable must be
  // unassigned, or it would stand on the trail twice.
  assign_[v] = static_cast<std::uint8_t>((l & 1) ^ 1u);
  level_[v] = level();
  reason_[v] = reason;
  trail_.push_back(l);
}

// Works through the trail from qhead_. Watchers that stay are compacted from i down to j while the
// list is read; those that find a new literal move to another list.
std::uint32_t CdclSolver::propagate() {
  std::uint32_t conflict = kNoReason;
  while (qhead_ < trail_.size()) {
    const Lit p = trail_[qhead_++];
    const Lit false_lit = p ^ 1u;
    std::vector<Watcher>& ws = watches_[p];
    std::size_t i = 0, j = 0;
    const std::size_t n = ws.size();
    while (i < n) {
      const Watcher w = ws[i++];
      // A true blocker settles the clause without touching its literals.
      if (value(w.blocker) == kTrue) {
        ws[j++] = w;
        continue;
      }
      Clause& cl = clauses_[w.clause];
      Lit* c = lits(cl);
      // Moves the falsified literal to slot 1, so a literal implied by this clause is in slot 0,
      // where analyze() and redundant() expect it.
      if (c[0] == false_lit) std::swap(c[0], c[1]);
      const Lit first = c[0];
      if (first != w.blocker && value(first) == kTrue) {
        ws[j++] = Watcher{w.clause, first};
        continue;
      }
      bool moved = false;
      for (std::uint32_t k = 2; k < cl.size; ++k) {
        if (value(c[k]) != kFalse) {
          std::swap(c[1], c[k]);
          // This cannot grow ws while it is being read: the new watch is not false, so it differs
          // from false_lit and belongs to another list.
          watches_[c[1] ^ 1u].push_back(Watcher{w.clause, first});
          moved = true;
          break;
        }
      }
      if (moved) continue;
      ws[j++] = Watcher{w.clause, first};
      if (value(first) == kFalse) {
        conflict = w.clause;
        // Ends the outer loop's work; the unread watchers are still copied down, or their clauses
        // would lose a watch.
        qhead_ = trail_.size();
        while (i < n) ws[j++] = ws[i++];
      } else {
        enqueue(first, w.clause);
      }
    }
    ws.resize(j);
    if (conflict != kNoReason) break;
  }
  return conflict;
}

// A literal of a learnt clause is redundant when every other literal of its
// reason is in the clause already or fixed at level 0.
bool CdclSolver::redundant(Lit l) const {
  // Looks one step back only and relies on analyze() having left seen_ set for the learnt clause.
  // A decision has no reason, so it stays.
  const std::uint32_t r = reason_[var_of(l)];
  if (r == kNoReason) return false;
  const Clause& cl = clauses_[r];
  const Lit* c = lits_.data() + cl.start;
  for (std::uint32_t k = 1; k < cl.size; ++k) {
    const std::uint32_t v = var_of(c[k]);
    if (!seen_[v] && level_[v] > 0) return false;
  }
  return true;
}

void CdclSolver::analyze(std::uint32_t conflict, std::vector<Lit>& learnt, std::uint32_t& back_level,
                         std::uint32_t& lbd) {
  learnt.clear();
  learnt.push_back(0);  // the asserting literal, filled in last
  int open = 0;
  bool have_p = false;
  Lit p = 0;
  // Walks the trail backwards and resolves on marked variables; open counts the current-level ones
  // still to be met. With trail d, a, b, clauses (b ∨ ¬a) and (¬a ∨ ¬b), the conflict opens 2.
  // Passing b leaves 1, its reason adds nothing new, and a brings 0, so ¬a is learnt.
  std::size_t index = trail_.size();
  std::uint32_t ci = conflict;
  do {
    const Clause& cl = clauses_[ci];
    const Lit* c = lits_.data() + cl.start;
    // Slot 0 of a reason is the literal being resolved away, so it is skipped; the conflict clause
    // is read in full.
    for (std::uint32_t k = have_p ? 1 : 0; k < cl.size; ++k) {
      const Lit q = c[k];
      const std::uint32_t v = var_of(q);
      // A literal false at level 0 is false for good and adds nothing to the clause.
      if (seen_[v] || level_[v] == 0) continue;
      seen_[v] = 1;
      bump(v);
      if (level_[v] >= level()) {
        ++open;
      } else {
        learnt.push_back(q);
      }
    }
    while (!seen_[var_of(trail_[--index])]) {
    }
    p = trail_[index];
    have_p = true;
    ci = reason_[var_of(p)];
    seen_[var_of(p)] = 0;
    --open;
  } while (open > 0);
  learnt[0] = p ^ 1u;

  // Drop the literals implied by the others, then forget the marks.
  std::vector<Lit> marked(learnt.begin() + 1, learnt.end());
  // The loop overwrites learnt in place, so the earlier copy is what lets the marks of dropped
  // literals be cleared too. A mark left behind would make the next analysis skip that variable.
  std::size_t kept = 1;
  for (std::size_t k = 1; k < learnt.size(); ++k)
    if (!redundant(learnt[k])) learnt[kept++] = learnt[k];
  learnt.resize(kept);
  for (Lit l : marked) seen_[var_of(l)] = 0;

  // The jump goes to the highest level among the other literals, whose holder moves to slot 1 and
  // is watched, as it is among the first to be unassigned later. With those levels 2 and 4 and a
  // conflict at 7, the jump goes to 4 and lbd is 3.
  back_level = 0;
  if (learnt.size() > 1) {
    std::size_t best = 1;
    for (std::size_t k = 2; k < learnt.size(); ++k)
      if (level_[var_of(learnt[k])] > level_[var_of(learnt[best])]) best = k;
    std::swap(learnt[1], learnt[best]);
    back_level = level_[var_of(learnt[1])];
  }
  // A fresh stamp makes old entries stale without clearing the table.
  ++stamp_;
  lbd = 0;
  for (Lit l : learnt) {
    const std::uint32_t lv = level_[var_of(l)];
    if (level_stamp_[lv] != stamp_) {
      level_stamp_[lv] = stamp_;
      ++lbd;
    }
  }
}

void CdclSolver::backtrack(std::uint32_t to_level) {
  if (level() <= to_level) return;
  // trail_lim_[k] is the trail length when level k + 1 opened: with limits 3 and 5, going back to
  // level 1 keeps 5 entries.
  const std::size_t keep = trail_lim_[to_level];
  for (std::size_t k = trail_.size(); k-- > keep;) {
    const std::uint32_t v = var_of(trail_[k]);
    // The old value is saved, so a later decision on this variable tries it again.
    phase_[v] = assign_[v];
    assign_[v] = kUnassigned;
    reason_[v] = kNoReason;
    if (heap_pos_[v] < 0) heap_insert(v);
  }
  trail_.resize(keep);
  trail_lim_.resize(to_level);
  qhead_ = keep;
}

// Activities only grow here, so moving up is enough. The rescale multiplies each activity and the
// increment by the same factor, which keeps their order and with it the heap.
void CdclSolver::bump(std::uint32_t v) {
  activity_[v] += var_inc_;
  if (activity_[v] > 1e100) {
    for (double& a : activity_) a *= 1e-100;
    var_inc_ *= 1e-100;
  }
  if (heap_pos_[v] >= 0) heap_up(static_cast<std::uint32_t>(heap_pos_[v]));
}

void CdclSolver::simplify(bool reduce) {
  std::vector<char> drop(clauses_.size(), 0);
  if (reduce) {
    // Keep the glue clauses (few levels) and the shorter half of the rest.
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t ci = 0; ci < clauses_.size(); ++ci)
      if (clauses_[ci].learnt && clauses_[ci].lbd > 2) candidates.push_back(ci);
    // Worst first: more levels, then longer. The front half is dropped, rounded down, so 5
    // candidates lose 2.
    std::sort(candidates.begin(), candidates.end(), [&](std::uint32_t a, std::uint32_t b) {
      const Clause &x = clauses_[a], &y = clauses_[b];
      return x.lbd != y.lbd ? x.lbd > y.lbd : x.size > y.size;
    });
    for (std::size_t k = 0; k < candidates.size() / 2; ++k) drop[candidates[k]] = 1;
  }
  std::vector<Lit> lits, units;
  std::vector<Clause> clauses;
  lits.reserve(lits_.size());
  learnt_count_ = 0;
  for (std::uint32_t ci = 0; ci < clauses_.size(); ++ci) {
    if (drop[ci]) continue;
    const Clause& cl = clauses_[ci];
    const Lit* c = lits_.data() + cl.start;
    bool satisfied = false;
    const auto start = static_cast<std::uint32_t>(lits.size());
    for (std::uint32_t k = 0; k < cl.size && !satisfied; ++k) {
      const std::uint8_t val = value(c[k]);
      if (val == kTrue) satisfied = true;
      else if (val == kUnassigned) lits.push_back(c[k]);
    }
    const auto size = static_cast<std::uint32_t>(lits.size()) - start;
    // Level 0 is propagated to its fixed point, so a clause left with fewer
    // than two open literals is satisfied; should one not be, it is kept as
    // a unit or a conflict rather than lost.
    if (satisfied || size < 2) {
      if (!satisfied) {
        if (size == 0) ok_ = false;
        else units.push_back(lits[start]);
      }
      // Takes back the literals already copied for a clause that is not kept.
      lits.resize(start);
      continue;
    }
    clauses.push_back(Clause{start, size, cl.learnt, cl.lbd});
    if (cl.learnt) ++learnt_count_;
  }
  lits_ = std::move(lits);
  clauses_ = std::move(clauses);
  for (auto& w : watches_) w.clear();
  // Kept clauses hold only unassigned literals, so their first two can be watched whatever they
  // were before.
  for (std::uint32_t ci = 0; ci < clauses_.size(); ++ci) attach(ci);
  // Clause indices have changed, so old reasons would point at the wrong clauses. Everything on
  // the trail is at level 0, where analyze() asks for no reason.
  for (Lit l : trail_) reason_[var_of(l)] = kNoReason;
  for (Lit u : units) {
    if (value(u) == kFalse) ok_ = false;
    if (value(u) == kUnassigned) enqueue(u, kNoReason);
  }
  if (!units.empty() && propagate() != kNoReason) ok_ = false;
}

SolveStatus CdclSolver::solve(std::span<const std::int32_t> assumptions) {
  budget_stop_.reset();
  if (!ok_) return SolveStatus::Unsatisfiable;
  backtrack(0);
  if (propagate() != kNoReason) {
    ok_ = false;
    return SolveStatus::Unsatisfiable;
  }
  simplify(false);
  if (!ok_) return SolveStatus::Unsatisfiable;
  std::vector<Lit> assumed;
  for (std::int32_t a : assumptions) assumed.push_back(from_dimacs(a));

  std::vector<Lit> learnt;
  std::uint64_t conflicts = 0, restarts = 0;
  double restart_at = luby(2, 0) * kRestartInterval;
  std::size_t max_learnts = std::max<std::size_t>(2000, clauses_.size() / 2);
  for (;;) {
    const std::uint32_t conflict = propagate();
    if (conflict != kNoReason) {
      ++conflicts;
      // Without an open level no assumption took part, so the clause set itself is unsatisfiable
      // and ok_ records that for later calls.
      if (level() == 0) {
        ok_ = false;
        return SolveStatus::Unsatisfiable;
      }
      std::uint32_t back_level = 0, lbd = 0;
      // Analysis reads the trail and levels of the conflict, so it has to precede the backtrack.
      // Afterwards learnt[0] is unassigned and the other literals are false, so the new clause
      // implies it at once.
      analyze(conflict, learnt, back_level, lbd);
      backtrack(back_level);
      if (learnt.size() == 1) {
        enqueue(learnt[0], kNoReason);
      } else {
        const std::uint32_t ci = store_clause(learnt, true, lbd);
        attach(ci);
        enqueue(learnt[0], ci);
      }
      // Raising the increment stands in for decaying each activity: later bumps weigh 1/0.95 times
      // more than earlier ones.
      var_inc_ /= kActivityDecay;
      continue;
    }
    if (static_cast<double>(conflicts) >= restart_at) {
      backtrack(0);
      ++restarts;
      restart_at = static_cast<double>(conflicts) + luby(2, restarts) * kRestartInterval;
      // Reduction needs level 0, which the restart has just provided. The cap then grows by a
      // tenth, from 2000 to 2200 for example.
      if (learnt_count_ > max_learnts) {
        simplify(true);
        if (!ok_) return SolveStatus::Unsatisfiable;
        max_learnts = max_learnts + max_learnts / 10;
      }
      continue;
    }
    // The next decision: a pending assumption first, then the most active
    // unassigned variable at its saved phase.
    Lit next = 0;
    bool found = false;
    // Assumption k owns level k + 1, so one that already holds still opens an empty level to keep
    // the index in step. Assumptions undone by a restart or a jump are taken up again here.
    while (level() < assumed.size()) {
      const Lit a = assumed[level()];
      const std::uint8_t val = value(a);
      if (val == kTrue) {
        trail_lim_.push_back(static_cast<std::uint32_t>(trail_.size()));
      } else if (val == kFalse) {
        // Refuted only under the assumptions, so ok_ stays true and the solver can be asked again.
        backtrack(0);
        return SolveStatus::Unsatisfiable;
      } else {
        next = a;
        found = true;
        break;
      }
    }
    if (!found) {
      while (!heap_.empty()) {
        const std::uint32_t v = heap_pop();
        // The heap may still hold variables that propagation has assigned; they are passed over
        // and return to it when backtrack() unassigns them.
        if (assign_[v] == kUnassigned) {
          next = 2 * v + (phase_[v] == kTrue ? 0u : 1u);
          found = true;
          break;
        }
      }
    }
    if (!found) {
      // The copy must come before the backtrack, which clears the assignment above level 0.
      model_.assign(assign_.begin(), assign_.end());
      backtrack(0);
      return SolveStatus::Satisfiable;
    }
    // decisions_ is not reset between solves, so the limit covers the solver's whole life.
    // Assumptions placed on the trail count as well.
    if (decisions_ >= decision_limit_) {
      backtrack(0);
      return SolveStatus::Stopped;
    }
    if (auto ok = budget::check(); !ok) {
      budget_stop_ = ok.error();
      backtrack(0);
      return SolveStatus::Stopped;
    }
    ++decisions_;
    trail_lim_.push_back(static_cast<std::uint32_t>(trail_.size()));
    enqueue(next, kNoReason);
  }
}

// ---- activity heap -----------------------------------------------------------------

void CdclSolver::heap_insert(std::uint32_t v) {
  // The variable must not be in the heap already. It enters at the end and rises to its place.
  heap_pos_[v] = static_cast<std::int32_t>(heap_.size());
  heap_.push_back(v);
  heap_up(static_cast<std::uint32_t>(heap_.size() - 1));
}

// v is held aside while less active parents move down into the gap, and is written once at the
// end. heap_pos_ follows each move, since bump() finds a variable through it.
void CdclSolver::heap_up(std::uint32_t pos) {
  const std::uint32_t v = heap_[pos];
  while (pos > 0) {
    const std::uint32_t parent = (pos - 1) / 2;
    if (!heap_less(v, heap_[parent])) break;
    heap_[pos] = heap_[parent];
    heap_pos_[heap_[pos]] = static_cast<std::int32_t>(pos);
    pos = parent;
  }
  heap_[pos] = v;
  heap_pos_[v] = static_cast<std::int32_t>(pos);
}

void CdclSolver::heap_down(std::uint32_t pos) {
  const std::uint32_t v = heap_[pos];
  const auto n = static_cast<std::uint32_t>(heap_.size());
  for (;;) {
    std::uint32_t child = 2 * pos + 1;
    if (child >= n) break;
    // Picks the more active child, so the one moved up also ranks at or above its sibling.
    if (child + 1 < n && heap_less(heap_[child + 1], heap_[child])) ++child;
    if (!heap_less(heap_[child], v)) break;
    heap_[pos] = heap_[child];
    heap_pos_[heap_[pos]] = static_cast<std::int32_t>(pos);
    pos = child;
  }
  heap_[pos] = v;
  heap_pos_[v] = static_cast<std::int32_t>(pos);
}

// The heap must not be empty. The last entry fills the root and sinks; if the root was the last
// entry, nothing is left to repair.
std::uint32_t CdclSolver::heap_pop() {
  const std::uint32_t top = heap_.front();
  heap_pos_[top] = -1;
  const std::uint32_t last = heap_.back();
  heap_.pop_back();
  if (!heap_.empty()) {
    heap_[0] = last;
    heap_pos_[last] = 0;
    heap_down(0);
  }
  return top;
}

}  // namespace vantorel::logic
