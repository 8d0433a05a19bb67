#pragma once
// Number fields K = Q[z]/(m), their elements and polynomials over them.
//
// NumberField is a field object for field_poly (number_field elements are
// polynomials in α over Q, reduced modulo m), so the polynomial arithmetic
// over K is the generic one and NfPoly only names its instances. The long loops over K (division,
// gcd) charge one budget step per quotient term and per Euclid step and
// answer none on a budget stop or a set cancellation flag: none is never a
// result, and the exhausted budget stays for the caller's next check.
//
// The builder of a field is responsible for m being irreducible; with a
// reducible m, elements sharing a factor with m report no inverse.
#include <optional>
#include <tuple>
#include <vector>

#include "core/poly/field_poly.hpp"

namespace vantorel {

// An element of K: a polynomial in α, reduced (degree below deg m), trimmed.
struct NfElem : QPoly {
  using QPoly::QPoly;
  NfElem() = default;
  NfElem(QPoly p) : QPoly(std::move(p)) {}  // NOLINT(implicit): every QPoly in α is an element
  // True when no coefficient is nonzero (an untrimmed [0, 0] is zero).
  static bool is_zero(const NfElem& a) { return QPoly::degree(a) < 0; }
};

class NumberField {
 public:
  using Elem = NfElem;
  // m of degree >= 1; a constant or zero m stops the call.
  explicit NumberField(QPoly minpoly);
  const QPoly& minpoly() const { return minpoly_; }
  std::int64_t degree() const { return QPoly::degree(minpoly_); }

  // ---- the field interface (field_poly) -------------------------------------------
  Elem zero() const { return Elem{}; }
  Elem one() const { return from_i64(1); }
  // from_i64 is declared with the further operations.
  bool is_zero(const Elem& a) const { return NfElem::is_zero(a); }
  Elem add(const Elem& a, const Elem& b) const;
  Elem sub(const Elem& a, const Elem& b) const;
  Elem mul(const Elem& a, const Elem& b) const;
  // None for zero and for zero divisors of a reducible m.
  std::optional<Elem> inv(const Elem& a) const { return inv(a, minpoly_); }

  // ---- further operations ----------------------------------------------------------
  Elem reduce(const QPoly& p) const;
  Elem neg(const QPoly& p) const;
  Elem from_i64(std::int64_t k) const;
  Elem from_rational(const BigRat& c) const;
  // Entry (k, i) is the coefficient of α^k in a·α^i.
  std::vector<std::vector<BigRat>> mul_matrix(const Elem& a) const;
  // The trace from K to Q: the trace of mul_matrix(a).
  BigRat trace(const Elem& a) const;
  // The inverse of a modulo q over Q (extended Euclid), reduced modulo q;
  // none unless gcd(a, q) is a nonzero constant. The field's inv is this
  // with q = m; the Hermite reduction uses it with other moduli.
  static std::optional<QPoly> inv(const QPoly& a, const QPoly& q);

 private:
  QPoly minpoly_;
};

// A polynomial in x over K, constant term first, trimmed.
struct NfPoly : DensePoly<NumberField> {
  using DensePoly<NumberField>::DensePoly;
  NfPoly() = default;
  explicit NfPoly(std::vector<NfElem> c) : DensePoly<NumberField>(std::move(c)) {}

  static NfPoly trim(NfPoly p);
  // Index of the highest nonzero coefficient; none for zero.
  static std::optional<std::size_t> degree(const NfPoly& p);
  static NfPoly add(const NumberField& K, const NfPoly& a, const NfPoly& b);
  static NfPoly sub(const NumberField& K, const NfPoly& a, const NfPoly& b);
  static NfPoly mul(const NumberField& K, const NfPoly& a, const NfPoly& b);
  static NfPoly scale(const NumberField& K, const NfPoly& p, const NfElem& c);
  // p^k by k products; k = 0 gives 1.
  static NfPoly pow(const NumberField& K, const NfPoly& p, std::uint32_t k);
  static NfPoly derivative(const NumberField& K, const NfPoly& p);
  // Antiderivative with zero constant term.
  static NfPoly integrate(const NumberField& K, const NfPoly& p);
  // p over its leading coefficient; zero stays zero; none when that
  // coefficient has no inverse.
  static std::optional<NfPoly> monic(const NumberField& K, const NfPoly& p);

  // ---- budgeted (see the file comment) ---------------------------------------------------
  static std::optional<std::pair<NfPoly, NfPoly>> div_rem(const NumberField& K, const NfPoly& a, const NfPoly& b);
  // The remainder of div_rem.
  static std::optional<NfPoly> rem_step(const NumberField& K, const NfPoly& a, const NfPoly& b);
  // None when the division fails or leaves a remainder.
  static std::optional<NfPoly> exact_div(const NumberField& K, const NfPoly& a, const NfPoly& b);
  // Monic gcd; none for two zeros.
  static std::optional<NfPoly> gcd(const NumberField& K, const NfPoly& a, const NfPoly& b);
  // (g, s, t), s·a + t·b = g monic; (0, 1, 0) for two zeros.
  static std::optional<std::tuple<NfPoly, NfPoly, NfPoly>> xgcd(const NumberField& K, const NfPoly& a,
                                                                 const NfPoly& b);
  static std::optional<NfPoly> inv_mod(const NumberField& K, const NfPoly& a, const NfPoly& m);

  // ---- conversions -------------------------------------------------------------------------
  static bool eq(const NfPoly& a, const NfPoly& b);
  // Each rational coefficient as a constant of K; the length of p is kept.
  static NfPoly from_qpoly(const NumberField& K, const QPoly& p);
  // (A_i − α·B_i) reduced, for start <= i < end.
  static NfPoly a_minus_alpha_b(const NumberField& K, const QPoly& A, const QPoly& B, std::size_t start,
                                std::size_t end);
  // S·f^e for each pair (f, e).
  static std::vector<NfPoly> factor_powers(const NumberField& K,
                                           const std::vector<std::pair<NfPoly, std::uint32_t>>& pairs,
                                           const NfPoly& S);
};

// A rational function over K, kept unreduced.
struct NfRatFn {
  NfPoly num;
  NfPoly den;
  // (P·S + R·Q)/(Q·S).
  static NfRatFn add(const NumberField& K, const NfRatFn& a, const NfRatFn& b);
};

}  // namespace vantorel
