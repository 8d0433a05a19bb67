#pragma once
// Buchberger's algorithm over a word-size prime field, taking step for step
// the decisions groebner::buchberger takes over Q: the same pair update and
// queue, the same reducer list, the first divisor in list order, the same
// inter-reduction. Those decisions depend only on leading monomials and on
// which remainders vanish, so for all but finitely many primes the run
// produces the images of the rational run's elements, in the same order.
#include <atomic>
#include <cstdint>
#include <expected>
#include <vector>

#include "core/flint/word_field.hpp"
#include "core/poly/groebner/work_poly.hpp"

namespace vantorel::groebner {
struct Halted;
}

namespace vantorel::groebner::modp {

using Field = flint::WordField;

// Terms greatest first, coefficients in [1, p); monic once it is a basis
// element.
struct ModPoly {
  std::vector<std::uint32_t> mono;
  std::vector<ulong> coeff;
  // Set by a run for the elements it reduces by (0: none).
  std::uint64_t serial = 0;
  std::size_t size() const { return coeff.size(); }
  bool empty() const { return coeff.empty(); }
  const std::uint32_t* term(std::size_t t, std::size_t width) const { return mono.data() + t * width; }
};

// The highest total degree of a term, and p divided by its leading
// coefficient.
std::uint32_t max_degree(const ModPoly& p, std::size_t width);
void make_monic(ModPoly& p, const Field& f);

// The image of an integer polynomial (terms that vanish dropped).
ModPoly image(const WorkPoly& w, const Ring& ring, const Field& f);

// The reduced monic basis of the images, in the production order of the
// rational run. The budget is checked per pair and every few reduction
// steps; a run on another thread than its caller's also stops at the next
// pair once `abandon` is set, with the empty list.
std::expected<std::vector<ModPoly>, BudgetExceeded> basis(const Ring& ring, const Field& f,
                                                          std::vector<ModPoly> gens,
                                                          const std::atomic<bool>* abandon = nullptr);

// The same run taken over where a rational run halted on coefficient
// size: its elements and its remainder mapped modulo p, its queue as it
// was. Possible when p divides none of their leading coefficients; the
// result is then that of the full run for every prime for which the full
// run follows the rational one.
bool takes_over(const Halted& halted, const Field& f);
std::expected<std::vector<ModPoly>, BudgetExceeded> basis_from(const Ring& ring, const Field& f,
                                                               const Halted& halted,
                                                               const std::atomic<bool>* abandon = nullptr);

class Reducer;

// The inter-reduction of a Gröbner basis of an ideal over the field: its
// reduced monic basis, the survivors in list order. `with` is the run's
// reducer whose serials the elements carry; without one the elements are
// made monic and get their own.
std::expected<std::vector<ModPoly>, BudgetExceeded> inter_reduce(const Ring& ring, const Field& f,
                                                                 std::vector<ModPoly> basis,
                                                                 Reducer* with = nullptr);

}  // namespace vantorel::groebner::modp
