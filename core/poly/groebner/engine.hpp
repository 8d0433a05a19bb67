#pragma once
// The basis computations on working polynomials, shared by the entry points
// of this folder (nothing outside it needs them).
#include <algorithm>
#include <cstdint>
#include <expected>
#include <vector>

#include "core/poly/groebner/pairs.hpp"
#include "core/poly/groebner/work_poly.hpp"

namespace vantorel::groebner {

// The elements that can still lead a reduction, by position, smallest
// leading monomial first. An element whose leading monomial is a multiple
// of a later one's reduces nothing the later one does not, so it leaves the
// list (its pairs stay in the queue); the smallest leading monomials tend
// to belong to the shortest elements with the smallest coefficients, which
// makes them the cheapest reducers.
template <class Poly>
class Reducers {
 public:
  explicit Reducers(const Ring& ring) : ring_(ring) {}

  void add(const std::vector<Poly>& basis, std::size_t k) {
    const std::size_t w = ring_.width();
    const std::uint32_t* lk = basis[k].term(0, w);
    std::erase_if(order_, [&](std::size_t i) { return ring_.divides(lk, basis[i].term(0, w)); });
    auto at = std::upper_bound(order_.begin(), order_.end(), k, [&](std::size_t a, std::size_t b) {
      return ring_.cmp(basis[a].term(0, w), basis[b].term(0, w)) < 0;
    });
    order_.insert(at, k);
  }
  const std::vector<const Poly*>& list(const std::vector<Poly>& basis) {
    ptrs_.clear();
    keys_.clear();
    for (std::size_t i : order_) {
      ptrs_.push_back(&basis[i]);
      keys_.push_back(i + 1);
    }
    return ptrs_;
  }
  // The positions of the last list, plus one (the keys of an ExactReducer).
  const std::vector<std::uint64_t>& keys() const { return keys_; }

 private:
  const Ring& ring_;
  std::vector<std::size_t> order_;
  std::vector<const Poly*> ptrs_;
  std::vector<std::uint64_t> keys_;
};

// Where a run that gave up on coefficient size stood: its elements, the
// remainder that was too large (not yet appended) and the pairs still
// queued. A run modulo a prime can take over from there.
struct Halted {
  std::vector<WorkPoly> basis;
  WorkPoly pending;
  std::vector<pairs::CriticalPair> queue;
};

// Buchberger's loop and the inter-reduction over primitive working
// polynomials; the result is primitive, in production order. With
// `max_bits`, a run that finds an element with a coefficient of more bits
// gives up and returns the empty list (which nonempty generators never
// give), leaving where it stood in `halted` when given.
std::expected<std::vector<WorkPoly>, BudgetExceeded> buchberger(const Ring& ring, std::vector<WorkPoly> gens,
                                                                std::size_t max_bits = 0, Halted* halted = nullptr);
std::expected<std::vector<WorkPoly>, BudgetExceeded> inter_reduce(const Ring& ring, std::vector<WorkPoly> basis);
class ExactReducer;
// The same result as inter_reduce for a list that is a Gröbner basis, at a
// fraction of the cost. With `reducer`, one whose keys i + 1 have stood for
// basis[i] (the reducer of the loop that found the basis), its rows serve
// again.
std::expected<std::vector<WorkPoly>, BudgetExceeded> reduce_groebner(const Ring& ring, std::vector<WorkPoly> basis,
                                                                     ExactReducer* reducer = nullptr);

// Conversions of whole lists: generators made primitive (zeros dropped),
// results made monic.
std::vector<WorkPoly> to_work_list(const std::vector<GbPoly>& polys, const Ring& ring);
std::vector<GbPoly> to_monic_list(const std::vector<WorkPoly>& polys, const Ring& ring);

}  // namespace vantorel::groebner
