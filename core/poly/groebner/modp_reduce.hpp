#pragma once
// The reductions of a run over a prime field, on the numbered terms of
// run_terms.hpp: the largest remaining term first, the first divisor in
// list order, so the steps are those of a plain reduction.
#include <cstdint>
#include <expected>
#include <vector>

#include "core/poly/groebner/modp.hpp"
#include "core/poly/groebner/run_terms.hpp"

namespace vantorel::groebner::modp {

class Reducer {
 public:
  Reducer(const Ring& ring, const Field& f) : ring_(ring), f_(f), terms_(ring) {}

  // The full remainder of p modulo monic divisors.
  std::expected<ModPoly, BudgetExceeded> normal_form(const ModPoly& p, const std::vector<const ModPoly*>& divisors);
  // The same for the S-polynomial of two monic polynomials.
  std::expected<ModPoly, BudgetExceeded> s_normal_form(const ModPoly& a, const ModPoly& b,
                                                       const std::vector<const ModPoly*>& divisors);
  // A number no other polynomial of this reducer carries: the kept rows of
  // a polynomial are found through it, so a polynomial that changes must
  // take a new one.
  std::uint64_t new_serial() { return ++serial_; }

 private:
  // Adds c·x^shift·g[1…].
  void add(const ModPoly& g, const std::uint32_t* shift, ulong c);
  std::expected<ModPoly, BudgetExceeded> reduce(const std::vector<const ModPoly*>& divisors);

  const Ring& ring_;
  const Field& f_;
  RunTerms<ulong> terms_;
  std::vector<std::uint64_t> masks_, serials_;
  std::uint64_t steps_ = 0, serial_ = 0;
};

}  // namespace vantorel::groebner::modp
