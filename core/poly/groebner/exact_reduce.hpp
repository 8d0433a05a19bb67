#pragma once
// Normal forms over Z that keep the rows of their divisors for a whole run
// (see run_terms.hpp): Buchberger's loop and the proofs of the modular
// route reduce many polynomials by the same unchanging elements.
#include <cstdint>
#include <expected>
#include <vector>

#include "core/poly/groebner/run_terms.hpp"

namespace vantorel::groebner {

class ExactReducer {
 public:
  // The terms come from the thread's pool (see TermsLease): a basis
  // computation makes a few reducers, and their tables keep their storage
  // from one computation to the next.
  explicit ExactReducer(const Ring& ring) : ring_(ring), lease_(ring), terms_(*lease_) {}

  // groebner::normal_form with Scan::First; divisor k is known by keys[k]
  // (0: not kept), and a key must stand for the same polynomial as long as
  // this reducer lives.
  std::expected<WorkPoly, BudgetExceeded> normal_form(const WorkPoly& p, const std::vector<const WorkPoly*>& divisors,
                                                      const std::vector<std::uint64_t>& keys);
  // The same with the leading term of p kept as it is and only the others
  // reduced (a multiple of p's leading term plus the normal form of the rest).
  std::expected<WorkPoly, BudgetExceeded> tail_normal_form(const WorkPoly& p,
                                                           const std::vector<const WorkPoly*>& divisors,
                                                           const std::vector<std::uint64_t>& keys);
  // The same for the S-polynomial of f and g, known by their keys.
  std::expected<WorkPoly, BudgetExceeded> s_normal_form(const WorkPoly& f, std::uint64_t kf, const WorkPoly& g,
                                                        std::uint64_t kg, const std::vector<const WorkPoly*>& divisors,
                                                        const std::vector<std::uint64_t>& keys);

 private:
  void load(const WorkPoly& p);
  void add(const WorkPoly& g, std::uint64_t key, const std::uint32_t* shift, const fmpz* factor);

  const Ring& ring_;
  TermsLease<flint::Fmpz> lease_;
  RunTerms<flint::Fmpz>& terms_;
  SPairFactors factors_;
};

// The reduction of what `terms` holds; the remainder up to a factor that
// `scale` (when given) tracks as groebner::normal_form describes. With
// `keep_lead` the greatest term goes to the remainder unreduced.
std::expected<WorkPoly, BudgetExceeded> reduce_terms(RunTerms<flint::Fmpz>& terms, const Ring& ring,
                                                     const std::vector<const WorkPoly*>& divisors,
                                                     const std::uint64_t* keys, fmpq* scale, Scan scan,
                                                     bool keep_lead = false);

}  // namespace vantorel::groebner
