#pragma once
// Substitutions of transcendental generators, for integrands with a root of
// something that is not a polynomial in x.
//
// - rationalize::rationalizing_substitution: the roots are all roots of one
//   l = T(g), T ∈ {tan, tanh, exp}, g linear; u^n = l makes the integrand a
//   rational function R(u). Its candidates, the driver's antiderivative of
//   R without root sums and one fitted from the numeric roots of R's
//   denominator, are written back and certified by the gate.
// - generator_subst::integrate: first the rationalizing substitution, then
//   t = T(g) for the thirteen generator kinds below over sin, cos, sinh, cosh
//   and exp of a linear g: f dx = h(t) dt, h integrated by the driver, the
//   candidate written back and certified by the gate; the best certified
//   candidate wins. At most kMaxAttempts nested integrations per call.
//
// Nested integrations run without root sums (a root sum in t cannot be
// written back). Only the gate accepts a candidate; a non-elementary answer
// in t is a statement about t and is reported as a decline, never imported.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/integrate/algebraic/algebraic.hpp"
#include "core/integrate/driver/gate.hpp"

namespace vantorel {

namespace generator_subst {

// The value of rules::simplify.
ExprId simplify(ExprId e, ExprPool& pool);

// t = T(g): tan, 1/tan, sin, 1/sin, cos, 1/cos, tanh, 1/tanh, sinh, 1/sinh,
// cosh, 1/cosh, exp.
enum class GeneratorKind : std::uint8_t { Tan, Cot, Sin, Csc, Cos, Sec, Tanh, Coth, Sinh, Csch, Cosh, Sech, Exp };
inline constexpr std::size_t kGeneratorKinds = 13;
inline constexpr std::size_t kMaxAttempts = 8;
inline constexpr const char* kVariable = "$gensubst_t$";

// f dx = h(t) dt with t = t_expr. When a square root of h was rewritten in
// the form S·√T′/D′, the branch fields hold that form over the original
// root and the factor S·D′ whose sign the branches may differ by.
struct GeneratorReduction {
  std::optional<ExprId> branch_ratio;
  std::optional<ExprId> branch_sign_base;
  ExprId reduced;
  ExprId t_expr;
};

// The applicability test: a sqrt, cbrt or rational power of something in x
// that is not a polynomial in x.
bool has_nonpolynomial_radical(ExprId e, ExprId x, const ExprPool& pool);
// tan(u), tanh(u) of u in x as sin(u)/cos(u), sinh(u)/cosh(u).
ExprId expand_tangents(ExprId e, ExprId x, ExprPool& pool);
// Appends, in order of first appearance, the arguments g depending on x of
// one-argument sin, cos, sinh, cosh and exp.
void collect_generator_args(ExprId e, ExprId x, const ExprPool& pool, IdList& list);
// Which of sin, cos, sinh, cosh, exp are applied to exactly g.
struct GeneratorNames {
  bool trig = false, hyperbolic = false, exp = false;
};
GeneratorNames generator_names(ExprId e, ExprId g, const ExprPool& pool);
// The kinds tried for g, in order: the trigonometric ones, then the
// hyperbolic ones, then exp.
std::vector<GeneratorKind> kinds_to_try(const GeneratorNames& names);

// −6 + 0.0731·k below 6: 165 points.
const std::vector<double>& sample_grid();
// The grid points where f is finite.
std::vector<double> finite_sample_points(const std::vector<double>& grid, ExprId f, ExprId x, const ExprPool& pool);
// At most three boxes inside the runs of grid points where `admissible`
// holds: each run [lo, hi] shrunk by 12 % at both ends, kept when wider than
// 0.2, widest first.
template <class Admissible>
std::vector<std::pair<double, double>> run_boxes(const std::vector<double>& grid, Admissible&& admissible);

// e with t replaced by the reduction's t_expr, simplified.
ExprId back_substitute(ExprId t, const GeneratorReduction& reduction, ExprPool& pool, ExprId e);
// e holds a RootSum node.
bool contains_rootsum(ExprId e, const ExprPool& pool);

// ---- the rewriting of one kind --------------------------------------------------------
// f dx = h(t) dt for t = T_kind(g), g = g0 + b·x; e1 is f with tangents
// expanded and simplified. None (not applicable) when the rewriting fails,
// leaves x, or disagrees in magnitude with f on the grid.
std::optional<GeneratorReduction> reduce(ExprId e1, ExprId f, ExprId x, ExprId g, const BigRat& b,
                                         GeneratorKind kind, ExprId t, ExprPool& pool);
// dt/dx (p = 1) or dx/dt (p = −1) in generator functions of g.
ExprId dt_dx_factor(GeneratorKind kind, ExprId g, const BigRat& b, int p, ExprPool& pool);
// The square of the complementary function, in t; none for exp.
std::optional<ExprId> complement_square(GeneratorKind kind, ExprId t, ExprPool& pool);
// e in t, with even powers of the complementary function of g replaced;
// none when x remains any other way.
std::optional<ExprId> rewrite_in_t(ExprId e, ExprId x, ExprId g, GeneratorKind kind, ExprId t, ExprPool& pool);
// exp(α + β·x) as exp(g)^k·exp(α − k·g0) when k = β/b is an integer.
ExprId normalize_exponentials(ExprId e, ExprId x, ExprId g, const BigRat& b, const BigRat& g0, ExprPool& pool);
// Appends the radicands depending on t of sqrt calls and of powers with a
// half-odd exponent, each once, in order.
void collect_sqrt_radicands(ExprId e, ExprId t, const ExprPool& pool, IdList& list);
// sqrt(r) → K and r^(p/2) → K^p.
ExprId replace_sqrt(ExprId e, ExprId r, ExprId K, ExprPool& pool);
// sqrt(−1)^2 → −1 throughout.
ExprId fold_sqrt_minus_one_squares(ExprId e, ExprPool& pool);

// ---- the route ----------------------------------------------------------------------
// The search of one call: reductions are tried in turn; the best certified
// candidate and the last failure are kept.
class Search {
 public:
  Search(ExprId f, ExprId x, ExprId t, ExprPool& pool, const Integrator& integrator);
  // Integrates h of the reduction (unless kMaxAttempts were used), builds
  // and certifies its candidates. True once the search should stop.
  bool attempt(const GeneratorReduction& reduction);
  bool exhausted() const { return attempts_ >= kMaxAttempts; }
  std::size_t attempts() const { return attempts_; }
  const std::optional<ExprId>& best() const { return best_; }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  std::optional<ExprId> certified(const IdList& candidates, const GeneratorReduction& reduction);

  ExprId f_, x_, t_;
  ExprPool& pool_;
  const Integrator& integrator_;
  std::vector<double> samples_;  // where f is finite
  gate::GateDomain domain_;
  std::size_t attempts_ = 0;
  std::optional<ExprId> best_;
  std::size_t best_score_ = 0;
  std::optional<std::string> failure_;
};

// ∫ f dx by the rationalizing substitution, then the generator
// substitutions (step "generator_substitution").
algebraic::RouteResult integrate(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);

}  // namespace generator_subst

namespace rationalize {

enum class RationalizingKind : std::uint8_t { Tan, Tanh, Exp };
inline constexpr std::int64_t kMaxIndex = 12;
inline constexpr const char* kVariable = "$subst_u$";

// x is admissible when l(x) is finite, and above 1e-4 for an even n.
bool radicand_admissible(ExprId l, ExprId x, std::int64_t n, const ExprPool& pool, double at);
// ∫ f dx by u^n = l (step "rationalizing_substitution"); a NotImplemented
// error when the rational integrand in u had no antiderivative.
algebraic::RouteResult rationalizing_substitution(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);

}  // namespace rationalize

// ---- definitions of the templates ------------------------------------------------------
template <class Admissible>
std::vector<std::pair<double, double>> generator_subst::run_boxes(const std::vector<double>& grid,
                                                                  Admissible&& admissible) {
  std::vector<std::pair<double, double>> boxes;
  std::optional<double> lo;
  double hi = 0;
  auto close = [&] {
    if (!lo) return;
    const double d = (hi - *lo) * 0.12;
    if ((hi - d) - (*lo + d) > 0.2) boxes.emplace_back(*lo + d, hi - d);
    lo.reset();
  };
  for (double p : grid) {
    if (admissible(p)) {
      if (!lo) lo = p;
      hi = p;
    } else {
      close();
    }
  }
  close();
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const auto& a, const auto& b) { return a.second - a.first > b.second - b.first; });
  if (boxes.size() > 3) boxes.resize(3);
  return boxes;
}

}  // namespace vantorel
