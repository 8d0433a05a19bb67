#pragma once
// Assumed facts (x > 0, y ≠ 0, x = 2) and what the engines ask of them.
//
// Two ways in:
//   * the ambient assumption stack: a per-thread stack of frames of predicate
//     expressions of one pool. Engines ask it for the sign of an expression
//     (`known_sign`) and for symbols bound to numbers (`with_ambient`). Frames
//     pushed on one thread are invisible to every other thread, including
//     stack segments and task-pool workers;
//   * an explicit `AssumptionContext`: predicates plus the facts derived from
//     them, grown by `refine` after a satisfiability check and handed to the
//     rule engine's conditional pass by `simplify_in_context`.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/common/error_catalogue.hpp"
#include "core/common/hook.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::assumptions {

// The answer of a sign query (one byte).
enum class SignClass : std::uint8_t { Negative = 0, Zero = 1, Positive = 2, Unknown = 255 };

// One frame of the ambient stack: predicates in the order given, and the pool
// they belong to (compared only, never read through).
struct AssumptionFrame {
  IdList predicates;
  const ExprPool* pool = nullptr;
};

// The value inside a Python `Assumptions` object. `refine` only ever adds.
struct AssumptionContext {
  IdList predicates;                 // in the order added
  std::vector<SideCondition> facts;  // without repeats, in the order derived
};

// A symbol known to equal a number.
struct Binding {
  ExprId symbol;
  ExprId value;
  bool operator==(const Binding&) const = default;
};

// A predicate that contradicts the context it was refined into.
struct AssumptionError {
  static constexpr errors::Family kFamily = errors::Family::Simplify;
  int kind() const { return 0; }
  std::string message() const { return "assumption contradicts the current context"; }
};

// ---- ambient stack (this thread) ----------------------------------------------------
// Copies the ids into a new newest frame for `pool`.
void push_assumptions(IdList predicates, const ExprPool& pool);
// Drops the newest frame; nothing happens when there is none.
void pop_assumptions();
std::size_t ambient_depth();

// Pushes on construction and pops on destruction.
class AssumptionScope {
 public:
  AssumptionScope(IdList predicates, const ExprPool& pool) {
    push_assumptions(std::move(predicates), pool);
  }
  ~AssumptionScope() { pop_assumptions(); }
  AssumptionScope(const AssumptionScope&) = delete;
  AssumptionScope& operator=(const AssumptionScope&) = delete;
};

// Queries nested deeper than this below the first answer Unknown.
inline constexpr unsigned kMaxSignLevel = 24;

// The sign of `e` from its structure, the domains of its symbols and this
// thread's frames of the same pool (newest first). Callers pass level 0.
SignClass known_sign(ExprId e, const ExprPool& pool, unsigned level = 0);
// What one predicate says about the sign of exactly the node `e`: e < 0,
// e > 0, e = 0 (either side against the number zero), searched through `And`
// in order; anything else is Unknown.
SignClass fact_in_frame(ExprId predicate, ExprId e, const ExprPool& pool);
// Appends the bindings (symbol = number, either side) of every frame of
// `pool`, oldest first, searching `And` in order.
void with_ambient(const ExprPool& pool, std::vector<Binding>& out);

// ---- explicit contexts ----------------------------------------------------------------
// A satisfiability decision. Only a proof of unsatisfiability is a definite
// "no"; an undecided formula may hold.
enum class SatVerdict : unsigned char { Satisfiable, Unsatisfiable, Undecided };
using SatisfiableFn = SatVerdict (*)(ExprId formula, ExprPool& pool);
// The decision `refine` consults by default: Undecided for every formula
// until the logic module installs its decision procedures at start-up.
extern Hook<SatisfiableFn> satisfiable_hook;
SatVerdict decide_satisfiable(ExprId formula, ExprPool& pool);

// Adds `predicate` and the facts it implies to the context unless the
// decision proves the context's predicates and `predicate` unsatisfiable
// together; then the context is left exactly as it was. Satisfiable and
// undecided both let the predicate in.
std::expected<void, AssumptionError> refine(AssumptionContext& context, ExprId predicate,
                                            ExprPool& pool,
                                            SatisfiableFn decide = &decide_satisfiable);
// Appends the facts a predicate implies: 0 < x and x > 0 give positive(x);
// x ≠ 0 and 0 ≠ x give non-zero(x); an `And` gives those of its arguments in
// order; anything else gives none.
void refine_fact(ExprId predicate, const ExprPool& pool, std::vector<SideCondition>& out);
// The default simplification (100 iterations, no expansion) with the
// context's facts and those of the expression's Positive and NonZero symbols,
// so the run ends with the conditional pass.
SimplifyResult simplify_in_context(const AssumptionContext& context, ExprId e, ExprPool& pool);

// Same kind, same id and, for in-domain facts, same domain.
bool same_fact(const SideCondition& a, const SideCondition& b);

}  // namespace vantorel::assumptions
