#pragma once
// The reductions of a run over a prime field.
//
// Every monomial the run meets gets a number in one table for the whole
// run, and the polynomial being reduced is a dense array of coefficients
// over those numbers with a max-heap of the numbers still ahead. A
// reduction step subtracts a multiple of x^q·g; the numbers of the terms of
// x^q·g are looked up once and kept, and the many reductions of a run that
// use the same multiple of the same element (pairs of one degree share most
// of their reducers) then add into the array with no hashing at all. The
// steps are those of a plain reduction: the largest remaining term first,
// the first divisor in list order, so the results are the same.
#include <cstdint>
#include <expected>
#include <unordered_map>
#include <vector>

#include "core/poly/groebner/modp.hpp"

namespace vantorel::groebner::modp {

class Reducer {
 public:
  Reducer(const Ring& ring, const Field& f);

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
  std::uint32_t number(const std::uint32_t* m);
  const std::uint32_t* mono(std::uint32_t id) const { return monos_.data() + std::size_t{id} * w_; }
  // The numbers of the terms of x^shift·g after its leading one.
  const std::vector<std::uint32_t>& row(const ModPoly& g, const std::uint32_t* shift);
  // Adds c·x^shift·g[1…] into the array.
  void add(const ModPoly& g, const std::uint32_t* shift, ulong c);
  void touch(std::uint32_t id);
  std::expected<ModPoly, BudgetExceeded> reduce(const std::vector<const ModPoly*>& divisors);
  bool later(std::uint32_t a, std::uint32_t b) const;

  const Ring& ring_;
  const Field& f_;
  const std::size_t w_;
  const bool grevlex_;
  // The table of the run's monomials.
  std::vector<std::uint64_t> table_;
  std::vector<std::uint32_t> monos_;
  // The polynomial being reduced.
  std::vector<ulong> acc_;
  std::vector<unsigned char> queued_;
  std::vector<std::uint32_t> heap_;
  // Kept rows by (serial, number of the shift), and their total length.
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> rows_;
  std::size_t kept_ = 0;
  std::vector<std::uint32_t> q_, m_, lm_, scratch_;
  std::vector<std::uint64_t> masks_;
  std::uint64_t steps_ = 0, serial_ = 0;
};

}  // namespace vantorel::groebner::modp
