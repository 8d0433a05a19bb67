#pragma once
// Triangular decomposition into regular chains: the reduced lex basis is
// split along the integer factors of eliminants in the last variable and on
// every initial that is a zero divisor modulo the elements below it
// (components.hpp); one polynomial per main variable is read out of each
// component. Every chain is checked to generate an ideal containing its
// component (so the chains' zeros together are the input's) and to have
// each initial regular modulo the saturated chain below; when a check
// fails the call refuses.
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

// The chains of the system, one per component; empty for an inconsistent
// system or empty `vars`. Fails with NotPolynomial for an equation that does
// not convert or the refusal (which also sets this thread's split note),
// with Incomplete when the split passed its limit; budget stops pass.
SolveResult<std::vector<RegularChain>> triangularize(const IdList& equations, const IdList& vars,
                                                     const ExprPool& pool);

// Takes this thread's split note, leaving it empty.
std::optional<SplitNote> take_split_note();

}  // namespace regular_chains
}  // namespace vantorel::solver
