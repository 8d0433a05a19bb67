#pragma once
// Asymptotics of P-recursive sequences, Σ_{i=0..J} p_i(n)·u(n+i) = 0: what
// the module offers.
//
// The derived half reads the growth u(n) ~ C·ρⁿ·n^α off the coefficient
// polynomials by Poincaré–Perron: the characteristic polynomial χ (the n^D
// coefficients), its roots with exact multiplicities (squarefree
// decomposition over ℚ, then located numerically), the dominant root ρ and
// α = −χ₁(ρ)/(ρ·χ'(ρ)), exact where they are rational. Where the theorem's
// hypotheses fail the answer is a verdict naming the failure, never a guess.
//
// With constant coefficients the caller's terms decide exactly which roots
// they follow: χ becomes the characteristic polynomial of the recurrence
// they satisfy (the gcd of their generating function's numerator with the
// reversed χ), so the growth rate is theirs, not the generic solution's.
//
// The fitted half runs the recurrence forward exactly from the caller's
// terms, recognises an eventually zero sequence, checks that the terms
// follow the dominant root, extrapolates C from two triples of indices at
// 192-bit precision, checks it on further indices, and writes the
// hypotheses: which statements were checked and which are assumed. C is
// fitted, never derived; the report says so ("numerically_consistent").
//
// Only malformed input is refused (AsymptoticError E-ASYMPT-001 / 005); the
// forward run charges the thread's budget per step and a stop is returned
// as the budget alternative.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/calculus/asymptotic/asymptotic_common.hpp"
#include "core/common/bignum.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::asymptotics {

struct CharRoot {
  double re, im, modulus;
  std::uint64_t multiplicity;  // exact
};

namespace verdict {
struct SingleDominantRoot {};
struct EqualModulusRoots {
  std::uint64_t count;
  double modulus;
};
struct RepeatedDominantRoot {
  std::uint64_t multiplicity;
};
struct DegenerateLeadingCoefficient {
  std::uint64_t order, chi_degree;
};
struct EventuallyZero {
  std::int64_t from;
};
}  // namespace verdict

// In this order; only SingleDominantRoot carries a growth law.
using RecurrenceVerdict = std::variant<verdict::SingleDominantRoot, verdict::EqualModulusRoots,
                                       verdict::RepeatedDominantRoot, verdict::DegenerateLeadingCoefficient,
                                       verdict::EventuallyZero>;

// "single_dominant_root", "equal_modulus_roots", …
const char* verdict_name(const RecurrenceVerdict& v);
// One sentence on what the verdict means.
std::string verdict_reason(const RecurrenceVerdict& v);

enum class FitStatus : std::uint8_t { NotConverged = 0, Converged = 1, NoConstant = 2 };

struct ConnectionFit {
  double constant = 0;        // C₁, from N = m+256, m+512, m+1024
  std::int64_t fitted_at = 0; // m+1024
  double refit_constant = 0;  // C₂, from N = m+128, m+256, m+512
  std::int64_t refit_at = 0;  // m+512
  double drift = 0;           // |C₁ − C₂| / max(|C₁|, |C₂|)
  FitStatus status = FitStatus::NoConstant;
};

// Whether the exact terms follow the dominant root. DoesNotFollow is never
// concluded from finitely many terms (a slow fit looks the same).
// FollowsExactly: constant coefficients, where the component along every
// root of the recurrence the terms satisfy is non-zero by an exact gcd.
enum class Component : std::uint8_t { DoesNotFollow = 0, Follows = 1, NotChecked = 2, FollowsExactly = 3 };

struct RecurrenceAsymptotics {
  std::uint64_t order = 0;               // J
  std::uint64_t coefficient_degree = 0;  // D
  RecurrenceVerdict verdict;
  QxPoly chi, chi1;  // chi1 is empty when D = 0
  std::vector<CharRoot> roots;  // modulus-descending
  std::optional<double> growth_rate, polynomial_exponent;
  std::optional<BigRat> growth_rate_exact, polynomial_exponent_exact;
  std::vector<std::int64_t> singular_indices;  // ascending, ≥ start
  bool singular_indices_complete = true;
  std::optional<ConnectionFit> fit;  // absent: no constant
  Component component = Component::NotChecked;
  // Constant coefficients with χ(0) ≠ 0 and the terms given: χ is the one of
  // the recurrence the terms satisfy, and they follow its dominant root.
  bool exact_component = false;
  std::optional<ExprId> leading_term;
  std::vector<VerificationRow> rows;
  std::vector<Hypothesis> hypotheses;
  std::vector<std::string> derivation;
  ExprId index_symbol{};

  AsymptoticReport report() const;
  // The largest relative error of the rows, NaN ignored; none without rows.
  std::optional<double> max_relative_error() const;
};

using Outcome = std::expected<RecurrenceAsymptotics, AsymptoticFailure>;

// coeffs are p_0 … p_J as expressions in n; terms[0] = u(start).
Outcome asymptotics_from_recurrence(const IdList& coeffs, ExprId n, const std::optional<std::vector<BigRat>>& terms,
                                    std::int64_t start, ExprPool& pool);

// ---- the derived half -------------------------------------------------------------------------
// The roots of χ with exact multiplicities, modulus-descending; none when the
// numeric root finder fails.
std::optional<std::vector<CharRoot>> characteristic_roots(const QxPoly& chi);
// The rational root of χ nearest to x within max(|x|, 1)·1e-6, if any.
std::optional<BigRat> rational_dominant_root(const QxPoly& chi, double x);
struct Exponent {
  double value;
  std::optional<BigRat> exact;
};
std::optional<Exponent> polynomial_exponent(const QxPoly& chi, const QxPoly& chi1, const std::optional<BigRat>& rho,
                                            double x);
std::string format_roots(const std::vector<CharRoot>& roots);
// χ as text in t, descending powers: "t^2 - 3·t + 2".
std::string chi_text(const QxPoly& chi);
// The integer zeros n ≥ start of p and whether the search was exhaustive.
std::pair<std::vector<std::int64_t>, bool> integer_zeros(const QxPoly& p, std::int64_t start);
// The positive divisors of a ≥ 1, ascending.
std::vector<std::uint64_t> integer_divisors(std::uint64_t a);
BigRat poly_eval(const QxPoly& p, const BigRat& x);

// ---- the fitted half --------------------------------------------------------------------------
// The terms run forward to index `target` (shorter when the leading
// coefficient vanishes or a term passes 2^22 bits); none with fewer than J
// terms.
using ForwardRun = std::expected<std::optional<std::vector<BigRat>>, BudgetExceeded>;
ForwardRun run_forward(const std::vector<QxPoly>& polys, const std::vector<BigRat>& terms, std::int64_t start,
                       std::int64_t target);
std::optional<std::int64_t> zero_tail_start(const std::optional<std::vector<BigRat>>& terms, std::int64_t start,
                                            std::uint64_t order);
// Everything the fit reads about the growth law.
struct GrowthLaw {
  double rho = 0, alpha = 0;
  std::optional<BigRat> rho_exact;
};
// (N, u(N)/(|ρ|^N·N^α)) at N = m + offset; none when a sample is missing,
// zero, not finite, of another sign, or the samples spread over more than
// e^0.25.
std::optional<std::vector<std::pair<double, double>>> normalised_samples(const std::vector<BigRat>& terms,
                                                                         std::int64_t start,
                                                                         const std::vector<std::int64_t>& offsets,
                                                                         std::int64_t m, const GrowthLaw& law);
ConnectionFit fit_connection_constant(const std::vector<BigRat>& terms, std::int64_t start, std::int64_t m,
                                      const GrowthLaw& law, std::vector<std::string>& log);
std::optional<std::vector<VerificationRow>> numeric_gate(const std::vector<BigRat>& terms, std::int64_t start,
                                                         std::int64_t m, const GrowthLaw& law, double c);
ExprId leading_term_expr(double c, const GrowthLaw& law, const std::optional<BigRat>& alpha_exact, ExprId n,
                         ExprPool& pool);
// `unchecked_reason` says why the component was not checked when the terms
// were supplied but decided nothing.
std::vector<Hypothesis> hypotheses(const RecurrenceAsymptotics& r, const std::optional<ConnectionFit>& fit,
                                   Component component, std::int64_t start,
                                   const std::string& unchecked_reason = {});

// Number texts of the log: Rust-style scientific notation ("1e-6",
// "1.250e-4").
std::string sci(double x);
std::string sci_digits(double x, int digits);

}  // namespace vantorel::asymptotics
