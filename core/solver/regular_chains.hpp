#pragma once
// Triangular decomposition into regular chains: one polynomial per main
// variable read out of the reduced lex basis, split along the integer
// factors of the eliminant in the last variable. Every chain is checked to
// generate an ideal containing the whole lex basis, so none describes more
// solutions than the input; when the check fails the call refuses.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/gbpoly.hpp"
#include "core/solver/errors.hpp"

namespace vantorel::solver {

struct RegularChain {
  // At most one per main variable, greatest variable (slot 0) first, monic.
  std::vector<GbPoly> polys;
  std::uint64_t n_vars = 0;
};

namespace regular_chains {

// The counts of a refusal: the lex basis size and the failing chain's length.
struct SplitNote {
  std::uint64_t n_generators;
  std::uint64_t chain_len;
};

// "triangularize: the {} lex basis generators do not extract …".
std::string refusal_text(const SplitNote& note);

// One polynomial per main variable: of several, the lowest degree in it
// (the first on ties), made monic under `order`.
RegularChain extract_triangular_sets(const std::vector<GbPoly>& basis, std::uint64_t n_vars, MonomialOrder order);

// The chains of the system, in factor order; empty for an inconsistent
// system or empty `vars`. Fails with NotPolynomial for an equation that does
// not convert, a failed factorisation, or the refusal (which also sets this
// thread's split note); budget stops pass.
SolveResult<std::vector<RegularChain>> triangularize(const IdList& equations, const IdList& vars,
                                                     const ExprPool& pool);

// Takes this thread's split note, leaving it empty.
std::optional<SplitNote> take_split_note();

}  // namespace regular_chains
}  // namespace vantorel::solver
