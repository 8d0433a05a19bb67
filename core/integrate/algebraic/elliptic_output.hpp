#pragma once
// Elliptic-integral output of genus-one integrands ∫ B(x)·√P(x) dx, deg P = 3
// or 4, and the numeric tools it rests on.
//
// The output is built in double precision: the roots of P are found
// numerically, P is brought to Legendre's normal form g·F(φ(x) | m) by one of
// five substitutions chosen from its real-root configuration, and fitted
// coefficients are turned back into exact constants by recognize_constant.
// Nothing numeric here is trusted: every candidate antiderivative is returned
// only after the verification gate has checked its derivative against the
// integrand at sample points of the real window where the formula holds.
//
// The numeric tools (complex_roots, split_roots, recognize_constant) are
// shared with the substitution routes, which also round fitted constants.
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/integrate/driver/gate.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::elliptic_output {

// ---- numeric roots -------------------------------------------------------------------
using Complex = std::complex<double>;

// The n complex roots of Σ c_i·x^i (c lowest degree first, n = c.size() − 1)
// by the simultaneous Weierstrass (Durand–Kerner) iteration from
// (0.4 + 0.9i)^k, stopped after a sweep whose largest correction is below
// 1e-14 or after 500 sweeps. None for an empty slice; the empty list for a
// constant. Nothing is checked: a zero leading coefficient or a repeated root
// gives approximations that may be inexact or not numbers at all, and the
// callers' own tests reject them.
std::optional<std::vector<Complex>> complex_roots(std::span<const double> c);

struct RootSplit {
  std::vector<double> reals;                     // in the order of the roots
  std::vector<std::pair<double, double>> pairs;  // (re, im > 0), one per conjugate pair
};
// Roots with |im| < 1e-7 are real; another root is paired with the later
// unused root nearest to its conjugate (distance |Δre| + |im + im'| below
// 1e-5) and is left out when there is none. A double-precision decision on
// purpose: the configuration only chooses a substitution, which the gate
// checks afterwards.
RootSplit split_roots(std::span<const Complex> roots);

// The real roots of P that are numbers, ascending; approximations that are
// not finite are dropped. None when the roots cannot be computed.
std::optional<std::vector<double>> real_roots_ascending(std::span<const double> c);

// ---- exact constants from doubles ----------------------------------------------------
// The simplest exact constant the double b is recognised as, first match:
// an integer; 0 for infinity and NaN; p/q (q ≤ 4096); (p/q)·√t (q ≤ 256) and
// (p/q)·t^(±1/4) (q ≤ 64) for small squarefree or fourth-power-free t; u/o +
// (j/o)·√t; (u/o)·√c + (k/o)·√d; otherwise the exact binary value of b. The
// tolerance of a match is about 1e-11 relative, so the answer is a guess that
// the caller must certify.
ExprId recognize_constant(ExprPool& pool, double b);
// recognize_constant without its last resort: none when b is recognised
// only as its own binary value.
std::optional<ExprId> recognize_exact(ExprPool& pool, double b);
// e, −e or (p/q)·e as a node (q ≠ 0).
ExprId scaled(std::int64_t p, std::int64_t q, ExprId e, ExprPool& pool);
// The best rational approximation p/q of x > 0 by continued fractions with
// 1 ≤ q ≤ max_den, accepted within (x + 1)·1e-11; none otherwise.
std::optional<std::pair<std::int64_t, std::int64_t>> continued_fraction(double x, std::int64_t max_den);

// ---- Legendre reduction ----------------------------------------------------------------
// The real window (lo, hi) of a formula, with points inside it to avoid.
struct SampleDomain {
  std::vector<double> excluded;
  double lo = 0, hi = 0;
};
// ∫ dx/√P = scale·F(amplitude | parameter) on the domain's window. exact:
// every constant inside the amplitude was recognised as an exact number
// (not only as its own binary value).
struct LegendreReduction {
  double scale = 0, parameter = 0;
  ExprId amplitude;
  SampleDomain domain;
  bool exact = true;
};
// arctan((S·x + Q)/(R·x + P)) brings a quartic without real roots to
// Legendre's form with parameter m and factor scale.
struct MoebiusForm {
  double S = 0, Q = 0, R = 0, P = 0, m = 0, scale = 0;
};

// Legendre's normal form of P (c lowest degree first, degree n = 3 or 4,
// leading coefficient lead), chosen by the real-root configuration: one real
// root and a pair, three real roots, four real roots, two real roots and a
// pair, two pairs. The constants inside the amplitude are recognised as
// exact; scale and parameter stay doubles. None for another configuration,
// degenerate roots or an approximation that is not a number.
std::optional<LegendreReduction> legendre_reduction(std::span<const double> c, int n, ExprId x, ExprPool& pool,
                                                    double lead);
// The real point where the argument of the amplitude becomes infinite (at
// most one).
std::vector<double> amplitude_pole(std::span<const double> c, int n);
// For the pairs r ± i·l and c ± i·μ and the leading coefficient e.
std::optional<MoebiusForm> moebius_form(double r, double l, double c, double mu, double e);

// ---- sample plans ----------------------------------------------------------------------
// Σ c_i·t^i by Horner; 0 for no coefficients.
double horner(std::span<const double> c, double t);
// x lies strictly inside the window, more than (|e| + 1)·1e-6 from every
// excluded point e, and P(x) > 1e-6.
bool admissible(std::span<const double> c, const SampleDomain& domain, double x);
// The finite candidates strictly inside the window that are not excluded
// yet are added; the excluded points end up ascending.
SampleDomain add_excluded(SampleDomain domain, std::span<const double> points);
// Sample points and boxes for the gate inside the window of P: the
// admissible points of a fixed probe table, points spread over every piece
// between excluded points, and boxes inside a bound on the real roots. The
// in-domain test owns copies of the domain and of the coefficients.
gate::GateDomain sample_plan(std::span<const double> c, SampleDomain domain);

// ---- the outputs -------------------------------------------------------------------------
// The gate record both outputs are checked with: sampled evidence only (no
// interval stage), relative tolerance 1e-7, at least 3 agreeing points, the
// symbolic zero test of the residual on, the e-graph test off.
gate::GateConfig default_gate_config();

// (certified, antiderivative, window): the expression is meaningful only
// when certified, and only on its window: x − lo > 0 and hi − x > 0 for the
// finite ends, and x − e ≠ 0 for the excluded points inside, where the
// formula's pieces meet.
struct Output {
  bool certified = false;
  ExprId value;
  std::vector<SideCondition> window;
};
// The window of a certified formula as side conditions, its ends and
// excluded points written exactly; none when an end is not recognised as an
// exact root of P or an excluded point not as an exact number (the formula
// could not say where it holds).
std::optional<std::vector<SideCondition>> window_conditions(const SampleDomain& domain, ExprId P, ExprId x,
                                                            ExprPool& pool);
// ∫ B·√P dx for A = 0 and B·P = k constant: k·g·F(φ(x) | m) from the
// Legendre reduction, certified by the gate on the reduction's window.
Output first_kind(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool, const gate::GateConfig& options);
// ∫ B·√P dx for A = 0, B ∈ Q(x): coefficients of the families of basis
// terms (multiples of √P, F, E, Π at the poles of B, logarithms at mirror
// points) fitted at sample points, recognised as exact and certified.
Output higher_kind(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool, const gate::GateConfig& options);
// The double value of a constant (eval::eval_f64 with nothing bound); none
// where that has no value.
std::optional<double> eval_const_double(ExprId e, const ExprPool& pool);

// The parts of the higher-kind output.
// Mul(x^k, g), x^0 = 1.
ExprId monomial_times(ExprId x, ExprId g, std::int64_t k, ExprPool& pool);
// Mul(g, (x − a)^(−j)); none when a is not recognised exactly.
std::optional<ExprId> pole_term(ExprId x, ExprId g, double a, std::int64_t j, ExprPool& pool);
// The real roots c of D with N(c) ≠ 0, more than 1e-6 apart, in the order found.
std::vector<double> b_poles(std::span<const double> N, std::span<const double> D);
// (pole a, characteristic n = 1/sin²φ(a)) for the poles away from the roots
// of P where n is finite and not 1; sin²φ is read from the amplitude's
// argument, so a pole outside the window, where φ is not real, counts too.
std::vector<std::pair<double, double>> pi_characteristics(std::span<const double> poles, std::span<const double> roots,
                                                          ExprId phi, ExprId x, const ExprPool& pool);
// For each pair, the first other real point X with sin²φ(X) = sin²φ(a),
// found on a grid over [−40, 40] and bisected.
std::vector<double> mirror_points(std::span<const std::pair<double, double>> pairs, ExprId phi, ExprId x,
                                  const ExprPool& pool);
// log(x − X), and log(√P + √P(X)) when √P(X) is a positive number; each
// only when its constant is recognised exactly.
IdList mirror_logs(ExprId sqrtP, ExprId x, double X, ExprPool& pool);
// The admissible points of −4, −3.863, … ≤ 6 where |D| > 0.001.
std::vector<double> fit_points(std::span<const double> P, std::span<const double> D, const SampleDomain& domain);

}  // namespace vantorel::elliptic_output

namespace vantorel::algebraic {
// The pieces between consecutive breakpoints of the window clipped to
// [−R, R] (its ends and the excluded points inside), at least w_min wide.
std::vector<std::pair<double, double>> clamp_sample_window(double R, double w_min,
                                                           const elliptic_output::SampleDomain& domain);
}  // namespace vantorel::algebraic
