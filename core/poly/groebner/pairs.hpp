#pragma once
// The critical pairs of Buchberger's algorithm: the pair record, the update
// that runs each time an element joins the basis (Buchberger's product
// criterion, then the Gebauer–Möller criteria M and B), and the queue that
// hands out the pair of smallest sugar first.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/poly/gbpoly.hpp"

namespace vantorel::pairs {

using Exponents = GbPoly::Exponents;

// One pending S-pair of basis elements i < j (positions in the basis list).
struct CriticalPair {
  Exponents lcm;  // of the leading monomials of elements i and j
  std::size_t i = 0;
  std::size_t j = 0;
  std::uint32_t sugar = 0;
  std::uint32_t degree = 0;  // total degree of lcm
  bool operator==(const CriticalPair&) const = default;
};

// How the queue orders pairs beyond the plain sugar order, for one run.
struct PairOrder {
  // Compares two lcms under the run's monomial order: <0, 0, >0 as a is
  // less than, equal to or greater than b. Empty: lcms are not compared.
  std::function<int(const Exponents&, const Exponents&)> lcm;
  // The smallest lcm first, before sugar and degree (the normal strategy).
  bool normal = false;
};

// The queue order: smaller sugar, then smaller lcm degree, then (with an
// lcm order) the smaller lcm, then larger i, then larger j comes out first;
// with `normal`, the smaller lcm decides before all of these. True when a
// comes out after b.
//
// Without the lcm order, pairs of one degree come out newest first, so each
// new element is at once paired with the one found just before it: a chain
// in which every element is reduced by its predecessor and the coefficients
// grow along the chain (cyclic-6 reaches elements of a million bits).
// Taking the smallest lcm first treats a degree in the order its monomials
// are reduced and keeps them small. Under graded orders the sugar of a pair
// is the degree of its lcm, so both orders agree; under lex and elimination
// orders the sugar sends a run to high degrees early, and the normal
// strategy is the far cheaper one.
bool comes_later(const CriticalPair& a, const CriticalPair& b, const PairOrder& order = {});

// Element k has just been appended (leading monomials and sugars of the
// elements 0…k are given): drops the old pairs that criterion B removes and
// appends, in increasing i, the new pairs (i, k) that neither the product
// criterion nor criterion M removes. The list is left unordered.
void update_pairs(const std::vector<Exponents>& leading, const std::vector<std::uint32_t>& sugars,
                  std::vector<CriticalPair>& pairs, std::size_t k);

// Builds the queue from a list in linear time.
void heapify(std::vector<CriticalPair>& heap, const PairOrder& order = {});
// Takes the pair that comes out first; nothing when the queue is empty.
std::optional<CriticalPair> pop_pair(std::vector<CriticalPair>& heap, const PairOrder& order = {});

}  // namespace vantorel::pairs
