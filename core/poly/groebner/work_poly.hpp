#pragma once
// The working polynomials of the Gröbner engines.
//
// A `GbPoly` keeps its terms in a map under the plain lexicographic key
// order; the engines instead keep the terms of a `WorkPoly` sorted by the
// monomial order, greatest first, so the leading term is the first one and
// a reduction step is one linear merge. Exponent vectors are laid out in
// one flat array, one fixed-width record per term: word 0 holds the total
// degree and words 1…n the slots (in reverse under GrevLex), so every order
// compares records word by word. Coefficients are integers: a polynomial
// stands for its rational multiples, which is all a basis computation needs
// (every basis element is made monic only when it leaves the engine), and
// the normal form that must return an exact remainder tracks the scale.
#include <cstdint>
#include <expected>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/rational.hpp"
#include "core/poly/gbpoly.hpp"

namespace vantorel::groebner {

using Exponents = GbPoly::Exponents;

// The record layout and comparisons of one computation: n slots, one order.
//
// Besides the three orders of a basis, a ring can use an elimination order
// for the first `block` variables: grevlex on that block, ties broken by
// grevlex on the rest. A basis under it contains a basis of the
// elimination ideal (its elements free of the block), which is how an
// elimination avoids a full lex computation. Its records carry one more
// word, the degree of the block, right after the total degree.
class Ring {
 public:
  Ring(std::size_t n_vars, MonomialOrder order) : n_(n_vars), order_(order) {}
  static Ring elimination(std::size_t n_vars, std::size_t block) {
    Ring r(n_vars, MonomialOrder::GrevLex);
    r.block_ = block;
    return r;
  }

  std::size_t n_vars() const { return n_; }
  std::size_t width() const { return block_ ? n_ + 2 : n_ + 1; }
  MonomialOrder order() const { return order_; }
  std::size_t block() const { return block_; }

  // <0, 0, >0 as record a is less than, equal to or greater than b.
  int cmp(const std::uint32_t* a, const std::uint32_t* b) const {
    if (block_) return cmp_block(a, b);
    switch (order_.kind()) {
      case MonomialOrder::Lex:
        for (std::size_t i = 1; i <= n_; ++i)
          if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
        return 0;
      case MonomialOrder::GrLex:
        for (std::size_t i = 0; i <= n_; ++i)
          if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
        return 0;
      case MonomialOrder::GrevLex:
        if (a[0] != b[0]) return a[0] > b[0] ? 1 : -1;
        for (std::size_t i = 1; i <= n_; ++i)
          if (a[i] != b[i]) return a[i] < b[i] ? 1 : -1;
        return 0;
    }
    return 0;
  }
  // The same comparison of two exponent vectors over the ring's slots.
  int cmp_exponents(const Exponents& a, const Exponents& b) const;
  // Whether record a divides record b.
  bool divides(const std::uint32_t* a, const std::uint32_t* b) const {
    for (std::size_t i = 0, w = width(); i < w; ++i)
      if (a[i] > b[i]) return false;
    return true;
  }
  // out = a·b (records may alias out). An exponent beyond 32 bits stops the
  // call: inputs that large are refused where they enter.
  void mul(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* out) const {
    // One test for the whole record: a word that wrapped is below its summand.
    std::uint32_t wrapped = 0;
    for (std::size_t i = 0, w = width(); i < w; ++i) {
      const std::uint32_t ai = a[i], s = ai + b[i];
      wrapped |= s < ai;
      out[i] = s;
    }
    if (wrapped) exponent_overflow();
  }
  // out = b / a for a dividing b.
  void quotient(const std::uint32_t* b, const std::uint32_t* a, std::uint32_t* out) const {
    for (std::size_t i = 0, w = width(); i < w; ++i) out[i] = b[i] - a[i];
  }
  // Slot-wise maximum, degrees recomputed.
  void lcm(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* out) const;

  void encode(const Exponents& e, std::uint32_t* out) const;
  Exponents decode(const std::uint32_t* m) const;
  // The slot of variable `var` in a record.
  std::size_t word_of(std::size_t var) const {
    if (block_) return var < block_ ? 1 + block_ - var : 1 + block_ + n_ - var;
    return order_ == MonomialOrder::GrevLex ? n_ - var : var + 1;
  }

 private:
  // Words: 0 total degree, 1 block degree, 2…block+1 the block reversed,
  // then the other variables reversed.
  int cmp_block(const std::uint32_t* a, const std::uint32_t* b) const {
    if (a[1] != b[1]) return a[1] > b[1] ? 1 : -1;
    for (std::size_t i = 2; i <= block_ + 1; ++i)
      if (a[i] != b[i]) return a[i] < b[i] ? 1 : -1;
    if (a[0] != b[0]) return a[0] > b[0] ? 1 : -1;
    for (std::size_t i = block_ + 2; i <= n_ + 1; ++i)
      if (a[i] != b[i]) return a[i] < b[i] ? 1 : -1;
    return 0;
  }
  // Recomputes the degree words of a record from its slots.
  void set_degrees(std::uint32_t* m) const;
  [[noreturn, gnu::cold]] static void exponent_overflow();

  std::size_t n_;
  MonomialOrder order_;
  std::size_t block_ = 0;
};

// Terms greatest first; no zero coefficient; the zero polynomial is empty.
struct WorkPoly {
  std::vector<std::uint32_t> mono;
  std::vector<flint::Fmpz> coeff;

  std::size_t size() const { return coeff.size(); }
  bool empty() const { return coeff.empty(); }
  const std::uint32_t* term(std::size_t t, std::size_t width) const { return mono.data() + t * width; }
  // The largest total degree of a term (the sugar of a basis element).
  std::uint32_t max_degree(const Ring& ring) const;
  void clear() {
    mono.clear();
    coeff.clear();
  }
};

// p scaled to integer coefficients, and the factor `den` with p = w / den.
struct Scaled {
  WorkPoly poly;
  flint::Fmpz den;
};
Scaled to_work(const GbPoly& p, const Ring& ring);
// w·factor as a GbPoly over the ring's slots (factor = 1 when absent).
GbPoly to_gbpoly(const WorkPoly& w, const Ring& ring, const fmpq* factor = nullptr);
// w divided by its leading coefficient.
GbPoly to_monic_gbpoly(const WorkPoly& w, const Ring& ring);
// Divides out the content and makes the leading coefficient positive.
void make_primitive(WorkPoly& w);

// One operand of `combine`: the terms of `poly` from `skip` on, times the
// monomial `shift` (none: 1) and the integer `factor` (none: 1).
struct Operand {
  const WorkPoly& poly;
  std::size_t skip = 0;
  const std::uint32_t* shift = nullptr;
  const fmpz* factor = nullptr;
  // The same polynomial when the caller is done with it: its coefficients
  // are then moved into the result instead of copied.
  WorkPoly* spent = nullptr;
};
// a − b, merged into `out` (cleared first).
void combine(const Ring& ring, const Operand& a, const Operand& b, WorkPoly& out);

// The S-polynomial of two non-zero polynomials up to a non-zero factor:
// a·x^u·f − b·x^v·g, the leading terms cancelling.
struct SPairFactors {
  std::vector<std::uint32_t> u, v;
  flint::Fmpz a, b;
};
SPairFactors s_pair_factors(const Ring& ring, const WorkPoly& f, const WorkPoly& g);
// The same into `out`, whose storage is reused.
void s_pair_factors(const Ring& ring, const WorkPoly& f, const WorkPoly& g, SPairFactors& out);
WorkPoly s_polynomial(const Ring& ring, const WorkPoly& f, const WorkPoly& g);

// How a reduction step picks its divisor among those whose leading monomial
// divides the leading monomial of what is left: the first counted
// cyclically from the one used last, or the first in list order.
enum class Scan { Cyclic, First };

// The remainder of p modulo the divisors: each reduction step uses the
// divisor the scan picks; an irreducible leading term moves to the
// remainder. The result is
// the exact remainder times a non-zero rational; with `scale` that factor
// is divided out again (scale is then the factor that turns the integer
// remainder into the exact one). One budget check per reduction step.
std::expected<WorkPoly, BudgetExceeded> normal_form(const Ring& ring, WorkPoly p,
                                                    const std::vector<const WorkPoly*>& divisors,
                                                    fmpq* scale = nullptr, Scan scan = Scan::Cyclic);

}  // namespace vantorel::groebner
