#pragma once
// The critical pairs of Buchberger's algorithm: the pair record, the update
// that runs each time an element joins the basis (Buchberger's product
// criterion, then the Gebauer–Möller criteria M and B), and the queue that
// hands out the pair of smallest sugar first.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/poly/gbpoly.hpp"

namespace vantorel::pairs {

using Exponents = GbPoly::Exponents;

// One pending S-pair of basis elements i < j (positions in the basis list).
struct CriticalPair {
  Exponents lcm;
  std::size_t i = 0;
  std::size_t j = 0;
  std::uint32_t sugar = 0;
  std::uint32_t degree = 0;  // total degree of lcm
  bool operator==(const CriticalPair&) const = default;
};

// The queue order: smaller sugar, then smaller lcm degree, then larger i,
// then larger j comes out first. True when a comes out after b.
bool comes_later(const CriticalPair& a, const CriticalPair& b);

// Element k has just been appended (leading monomials and sugars of the
// elements 0…k are given): drops the old pairs that criterion B removes and
// appends, in increasing i, the new pairs (i, k) that neither the product
// criterion nor criterion M removes. The list is left unordered.
void update_pairs(const std::vector<Exponents>& leading, const std::vector<std::uint32_t>& sugars,
                  std::vector<CriticalPair>& pairs, std::size_t k);

// Builds the queue from a list in linear time.
void heapify(std::vector<CriticalPair>& heap);
// Takes the pair that comes out first; nothing when the queue is empty.
std::optional<CriticalPair> pop_pair(std::vector<CriticalPair>& heap);

}  // namespace vantorel::pairs
