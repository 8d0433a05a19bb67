#pragma once
// Differential elimination of polynomial DAEs (Rosenfeld–Gröbner style):
// prolong the equations (total time derivatives, which bring in higher
// derivative jets as new ring variables) and recompute a Gröbner basis,
// until a round adds nothing to the ideal, the ideal becomes the unit ideal
// or the round budget runs out. The plain path works over Q with every
// symbol a ring variable; the parametric path puts named parameters into
// the coefficient field Q(params). The imaginary unit keeps a ring slot of
// its own, bound by I² + 1 among the generators; so does pi on the plain
// path, where a relation in pi alone makes the system inconsistent (the
// Python layer puts pi among the parameters of the parametric path). Also the index-reduction driver that
// falls back on elimination when Pantelides gives up.
#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/common/error_family.hpp"
#include "core/dae/dae.hpp"
#include "core/poly/groebner/basis.hpp"
#include "core/poly/groebner/parametric.hpp"

namespace vantorel::diffalg {

namespace diffalg_error {}

#define VANTOREL_ERROR_TYPE DiffAlgError
#define VANTOREL_ERROR_ROWS "core/common/errors_diffalg.def"
#define VANTOREL_ERROR_NS diffalg_error
#include "core/common/error_family_type.inc"
};

// A refusal, or a budget stop (charged per round, per pair and per FLINT call).
using Failure = std::variant<DiffAlgError, BudgetExceeded>;

struct RosenfeldGroebnerResult {
  dae::DAE working_dae;            // the input with the promoted derivatives and their jets
  IdList variables;                // ring slots: t, the pairs, then every symbol met
  std::optional<GroebnerBasis> final_basis;  // absent exactly when inconsistent
  std::uint64_t prolongation_rounds = 0;
  bool consistent = true;
  bool truncated = false;          // stopped on the budget
};

struct ParametricRosenfeldGroebnerResult {
  dae::DAE working_dae;
  IdList variables;                // the ring; parameters are never in it
  std::optional<parametric::ParametricGroebnerBasis> final_basis;
  std::uint64_t prolongation_rounds = 0;
  // The first round whose basis held an element free of the eliminated
  // jets. Not always the first round whose ideal did: the ring ranks t
  // first, so even a lex basis need not show an elimination relation.
  std::optional<std::uint64_t> minimal_prolongation_rounds;
  bool consistent = true;
  bool truncated = false;          // stopped on the budget or on `minimal`
};

struct RosenfeldGroebnerOptions {
  IdList eliminate;
  std::uint64_t max_prolong_rounds = 8;
  MonomialOrder order = MonomialOrder::GrevLex;
  bool minimal = false;
};

std::expected<RosenfeldGroebnerResult, Failure> rosenfeld_groebner(const dae::DAE& dae, ExprPool& pool,
                                                                   MonomialOrder order,
                                                                   std::uint64_t max_prolong_rounds);

std::expected<ParametricRosenfeldGroebnerResult, Failure> rosenfeld_groebner_parametric(
    const dae::DAE& dae, ExprPool& pool, const IdList& params, const RosenfeldGroebnerOptions& options);

// The ring a plain elimination starts from: t, then each variable with its
// derivative, then the symbols of the equations in depth-first pre-order.
IdList collect_ring_symbols(const dae::DAE& dae, const IdList& equations, const ExprPool& pool);

// ---- index reduction ----------------------------------------------------------------

struct DaeIndexReduction {
  // The Pantelides-reduced DAE with its differentiation count, or the
  // elimination run when the structural index was too high.
  struct Pantelides {
    dae::DAE reduced;
    std::uint64_t differentiation_steps = 0;
  };
  std::variant<Pantelides, RosenfeldGroebnerResult> outcome;
};

// Pantelides, falling back on 8 rounds of plain elimination when the
// structural index exceeds 10 or the system is structurally singular. An
// empty system then is "DAE is structurally
// inconsistent", a differentiation failure "differentiation error: {}", and
// a non-polynomial system is reported as what it is ("not a polynomial: {}").
using IndexFailure = std::variant<dae::DaeError, DiffAlgError, BudgetExceeded>;
std::expected<DaeIndexReduction, IndexFailure> dae_index_reduce(const dae::DAE& dae, ExprPool& pool,
                                                                MonomialOrder order);

}  // namespace vantorel::diffalg
