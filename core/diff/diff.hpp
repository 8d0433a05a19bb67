#pragma once
// Differentiation: what the module offers.
//
// - diff::diff: symbolic differentiation with a rule trace. A memoised walk
//   over the expression DAG (each distinct node once per call) that takes
//   the polynomial route where a subtree is an integer polynomial in the
//   variable, applies one named rule per node otherwise, and asks the
//   primitive registry for any function it has no rule of its own for; the
//   result then passes once through the default simplifier, whose steps end
//   the log.
// - diff::diff_forward: one derivative by propagating (value, derivative)
//   pairs; it knows sin, cos, exp, log, sqrt and atan and nothing else.
// - diff::grad: all partial derivatives in one reverse sweep, whatever the
//   number of variables.
//
// Every operation reads and interns through the shared pool and keeps its
// other state per call, so several threads may differentiate in one pool at
// once. The recursions go as deep as the expression: callers that take
// expressions from outside run the pool's depth guard first.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/common/error_catalogue.hpp"
#include "core/common/kind_and_text.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

// The order is the order of the error codes.
enum class DiffErrorKind : std::uint8_t {
  UnknownFunction,            // name: the function
  NonIntegerExponent,
  ForwardUnknownFunction,     // name: the function
  ForwardNonIntegerExponent,
  // The budget or the cancellation flag stopped the walk. The stop itself
  // is parked in the budget's trip slot, and callers raise that instead.
  Stopped,
};

class DiffError : public errors::KindAndText<DiffErrorKind> {
 public:
  static constexpr errors::Family kFamily = errors::Family::Diff;

  static DiffError unknown_function(std::string name) {
    return DiffError(Kind::UnknownFunction, std::move(name));
  }
  static DiffError non_integer_exponent() { return DiffError(Kind::NonIntegerExponent, {}); }
  static DiffError forward_unknown_function(std::string name) {
    return DiffError(Kind::ForwardUnknownFunction, std::move(name));
  }
  static DiffError forward_non_integer_exponent() {
    return DiffError(Kind::ForwardNonIntegerExponent, {});
  }
  static DiffError stopped() { return DiffError(Kind::Stopped, {}); }

  // The function of the two unknown-function variants; empty otherwise.
  const std::string& name() const { return text_; }
  // "cannot differentiate unknown function 'f'", ...
  std::string message() const;
  bool operator==(const DiffError&) const = default;

 private:
  using KindAndText::KindAndText;
};

namespace diff {

// ---- symbolic differentiation -------------------------------------------------------
// Node to its derivative, for one call (the variable is fixed for the call).
using DiffMemo = std::unordered_map<ExprId, ExprId>;

// The derivation of d expr / d var: every rule step in post-order (a shared
// subterm's steps once, at its first differentiation), then the simplifier's
// steps; the value is the simplified derivative. The first failing rule ends
// the call; nodes already interned stay in the pool.
std::expected<Derivation, DiffError> diff(ExprId expr, ExprId var, ExprPool& pool);
// The recursion, unsimplified. Steps are those recorded for `expr` and the
// nodes below it that were not in `memo` yet; the value is its derivative.
std::expected<Derivation, DiffError> diff_rec(ExprId expr, ExprId var, ExprPool& pool,
                                              DiffMemo& memo);
// Runs rules::simplify on the value; its result becomes the value and its
// steps are appended.
Derivation simplify_derived(Derivation d, ExprPool& pool);
// The simplified derivatives of orders 1 … order, each the value diff gives
// on the one before: one walk whose memo and whose nodes known simplified
// carry over from derivative to derivative, which share most of their
// nodes. No rule log.
std::expected<IdList, DiffError> successive_derivatives(ExprId expr, ExprId var, std::size_t order, ExprPool& pool);
// The simplified derivative alone, or the display text of the failure, for
// callers that wrap it in an error of their own (the vector-calculus
// operators).
std::expected<ExprId, std::string> diff_value_or_message(ExprId expr, ExprId var, ExprPool& pool);

// ---- forward mode -------------------------------------------------------------------
// A node's value, rebuilt from its children's values (equal in value to the
// node, not always identical), and its derivative.
struct Dual {
  ExprId value;
  ExprId deriv;
};
using ForwardMemo = std::unordered_map<ExprId, Dual>;

// The derivative as a log of one step "diff_forward" (before = expr, after =
// the simplified derivative) followed by the simplifier's steps. Fails with
// the forward variants of DiffError.
std::expected<Derivation, DiffError> diff_forward(ExprId expr, ExprId var, ExprPool& pool);
std::expected<Dual, DiffError> forward_rec(ExprId expr, ExprId var, ExprPool& pool,
                                           ForwardMemo& memo);

// ---- reverse mode -------------------------------------------------------------------
// Node to its accumulated adjoint (the partial derivative of the whole
// expression with respect to that node).
using AdjointMap = std::unordered_map<ExprId, ExprId>;

// One simplified partial derivative per variable, in the order given (a
// variable listed twice gets two entries), from one reverse sweep. Nodes the
// sweep has no adjoint rule for (other functions, powers with a symbolic
// exponent, Piecewise, RootSum) are differentiated symbolically instead, and
// their failures are the call's: it never answers 0 for what it cannot
// differentiate. Variables are meant to be symbols.
std::expected<IdList, DiffError> grad(ExprId expr, std::span<const ExprId> vars, ExprPool& pool);
// Appends the nodes reachable from `expr` and not yet in `visited` in
// post-order (every node after its gradient children).
void grad_topo_order(ExprId expr, const ExprPool& pool, std::unordered_set<ExprId>& visited,
                     IdList& order);
// adjoint[node] += contribution (set when the node has none yet).
void grad_accumulate(ExprId node, ExprId contribution, AdjointMap& adjoints, ExprPool& pool);

}  // namespace diff
}  // namespace vantorel
