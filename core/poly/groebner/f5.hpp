#pragma once
// Reduced Gröbner bases by a signature-based loop (F5 style): every element
// carries a signature, S-pairs are taken in increasing signature order and
// an S-polynomial is only top-reduced by elements whose multiplied signature
// is smaller than the pair's. Pairs are dropped by the product criterion
// only. The collected elements are inter-reduced at the end, so the result
// is the reduced basis buchberger::groebner_basis gives, possibly listed in
// another order.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/poly/gbpoly.hpp"

namespace vantorel::f5 {

using Exponents = GbPoly::Exponents;

// A monomial and the position of the input generator it stems from.
struct Signature {
  Exponents monomial;
  std::size_t index = 0;
  bool operator==(const Signature&) const = default;
};
// Whatever the basis order: the monomials under lex, then the index.
std::strong_ordering compare(const Signature& a, const Signature& b);

struct LabelledPoly {
  Signature signature;
  GbPoly poly;  // monic
};

// The signature of the S-pair of a and b: the larger of the two multiplied
// signatures; absent when either polynomial is zero.
std::optional<Signature> pair_signature(const LabelledPoly& a, const LabelledPoly& b, MonomialOrder order);
// True when p or q is zero or their leading monomials share no variable.
bool lm_coprime(const GbPoly& p, const GbPoly& q, MonomialOrder order);
// The nonzero generators, made monic, labelled (0, position in the input).
std::vector<LabelledPoly> initial_labels(const std::vector<GbPoly>& generators, MonomialOrder order);

// Without a syzygy or rewriting criterion the loop can add elements whose
// leading monomials are already present, each creating more pairs, and on
// some inputs it would run on for a very long time. Once this many elements
// have been added to the labelled generators the run falls back to
// Buchberger's algorithm on the original generators (the lex strategy
// through grevlex and FGLM for lex): the reduced basis is unique, so the
// answer is the same one the loop would have reached. Small systems
// (cyclic-4, katsura-3 and -4 in grevlex) end well below this ceiling;
// cyclic-5 and katsura-5 in any order reach it.
inline constexpr std::size_t kMaxAddedElements = 128;
// The loop reduces only leading terms, so on some small systems the
// coefficients of the tails grow without bound while few elements are added
// (two quadrics in two variables can run for minutes before the 128th). The
// reduction work, counted as the terms of both operands times the limbs of
// their leading coefficients per step, has a ceiling too, with the same
// fallback; the systems above stay far below it.
inline constexpr std::uint64_t kMaxReductionWork = std::uint64_t{1} << 24;

// How many runs of this process fell back, for measurements.
std::size_t fallbacks_taken();

// What one run did, for measurements.
struct Stats {
  std::size_t pairs = 0;           // pairs taken from the queue
  std::size_t added = 0;           // elements added by the loop
  std::uint64_t work = 0;          // reduction work (see kMaxReductionWork)
  bool fell_back = false;          // Buchberger finished the run
};

// The reduced, monic basis (empty for an empty or all-zero input), with the
// fallback after `max_added` added elements. The budget is checked per pair
// and per reduction step; a stop ends the run.
std::expected<std::vector<GbPoly>, BudgetExceeded> groebner_basis_f5(std::vector<GbPoly> generators,
                                                                     MonomialOrder order, Stats* stats = nullptr,
                                                                     std::size_t max_added = kMaxAddedElements);

}  // namespace vantorel::f5
