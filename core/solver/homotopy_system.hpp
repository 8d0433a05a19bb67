#pragma once
// The target system in the form the tracker evaluates: every polynomial and
// its first partial derivatives flattened once into double coefficients and
// exponent lists, evaluated in complex arithmetic written out by hand so
// that products follow (ac − bd) + (ad + bc)i exactly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/poly/gbpoly.hpp"
#include "core/solver/homotopy.hpp"

namespace vantorel::solver::homotopy {

inline Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
inline Complex operator*(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Complex scale(double s, Complex a) { return {s * a.re, s * a.im}; }

// z^e by square-and-multiply.
Complex power(Complex z, std::uint32_t e);
// The largest modulus hypot(re, im), NaN moduli ignored; 0 when empty.
double max_modulus(const std::vector<Complex>& v);
// The largest |x_i|, NaN ignored; 0 when empty.
double max_abs(const std::vector<double>& v);

// A polynomial flattened in the key order of its terms.
class CompiledPoly {
 public:
  CompiledPoly() = default;
  explicit CompiledPoly(const GbPoly& p);
  Complex eval(const std::vector<Complex>& z) const;
  // Σ |c|·|z^e| over the terms: the size the value's rounding is relative to.
  double magnitude(const std::vector<Complex>& z) const;

 private:
  struct Term {
    double coeff;
    std::uint32_t first, count;  // into powers_
  };
  std::vector<Term> terms_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> powers_;  // (slot, exponent > 0)
};

// F with its Jacobian, and the homotopy toward it.
struct System {
  std::size_t n = 0;
  std::vector<CompiledPoly> f;
  std::vector<CompiledPoly> df;  // row-major n × n: ∂f_i/∂x_j
  std::vector<std::uint32_t> degrees;  // total degrees, 0 replaced by 1
  Complex gamma;

  System(const std::vector<GbPoly>& polys, Complex gamma);
  std::vector<Complex> eval(const std::vector<Complex>& z) const;
  std::vector<Complex> jacobian(const std::vector<Complex>& z) const;
  std::vector<double> eval_real(const std::vector<double>& x) const;
  std::vector<double> real_jacobian(const std::vector<double>& x) const;
  // H(z, t), ∂H/∂z and ∂H/∂t.
  std::vector<Complex> eval_homotopy(const std::vector<Complex>& z, double t) const;
  std::vector<Complex> homotopy_jacobian(const std::vector<Complex>& z, double t) const;
  std::vector<Complex> homotopy_dt(const std::vector<Complex>& z) const;
  // The corrector's residual: max |H_i|, or with `relative` set each |H_i|
  // over 1 + the size of H_i's terms, so that large coordinates are not
  // held to an absolute tolerance their rounding cannot meet.
  bool relative = false;
  double residual(const std::vector<Complex>& z, double t) const;
};

// The outcome of one path: the endpoint, or why it was dropped.
struct PathOutcome {
  bool reached = false;
  std::vector<Complex> endpoint;
  std::optional<HomotopyError> failure;
};
// Tracks one start point from t = 0 to t = 1; a budget stop ends the call.
std::expected<PathOutcome, BudgetExceeded> track_path(const System& sys, std::vector<Complex> start,
                                                      const HomotopyOpts& opts);

// The damped real Newton polish; nothing when a step cannot be formed or
// the line search gives up.
std::optional<std::vector<double>> newton_refine_real(const System& sys, std::vector<double> x,
                                                      std::size_t max_iters, double tol);
struct ProvedRoot;
// The record of a proved real root, its enclosures rounded outward to
// `prec_bits`; and of a real point no proof reached (certified false, the
// radius an estimate). `second` holds ∂²f_i/∂x_j∂x_k flattened.
CertifiedSolution proved_record(const System& sys, const std::vector<CompiledPoly>& second, const ProvedRoot& root,
                                std::uint32_t prec_bits);
CertifiedSolution unproved_record(const System& sys, const std::vector<CompiledPoly>& second, std::vector<double> x,
                                  std::uint32_t prec_bits);
// Every second partial of every equation, in (i, j, k) order.
std::vector<CompiledPoly> second_partials(const std::vector<GbPoly>& polys);

// A rescaling x_j = 2^var_shift[j]·u_j, f_i ↦ 2^eq_shift[i]·f_i that brings
// the coefficients' magnitudes together (least squares on their binary
// logarithms), so that roots of size 1e8 or 1e-8 are tracked like roots of
// size 1. Exact: only powers of two enter.
struct Scaling {
  std::vector<long> var_shift, eq_shift;
  std::vector<GbPoly> polys;  // the scaled system in u
  bool identity() const;
};
Scaling balance_coefficients(const std::vector<GbPoly>& polys);

// The number of complex solutions counted with multiplicity (the dimension
// of the quotient ring), or nothing when the system is not
// zero-dimensional or the count is out of reach; a budget stop ends it.
std::expected<std::optional<std::size_t>, BudgetExceeded> solution_count(const std::vector<GbPoly>& polys);

}  // namespace vantorel::solver::homotopy
