#pragma once
// The boundary verdict of a Zeilberger certificate: whether the sum
// S(n) = Σ_{k=k_lo(n)}^{k_hi(n)} F(n, k) satisfies the homogeneous recurrence
// Σ_i a_i(n)·S(n+i) = 0 ("vanishes"), an inhomogeneous one with an explicit
// b(n) ("nonzero"), or nothing that could be proved ("unknown").
//
// The certificate proves an identity in k only; the verdict sums it over the
// range, adds the corrections for the ranges of S(n+i) that move with i, and
// decides the resulting b(n) exactly: the endpoint values of hypergeometric
// terms are read off on lines k = f·n + g (gamma poles on the line give their
// residues), put in canonical form and merged; "vanishes" is claimed only on
// structural cancellation, "nonzero" only on an exact non-zero value at an
// integer n where every term is defined. Every search here is bounded.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/holonomic/zeilberger/zeilberger.hpp"

namespace vantorel::boundary {

// ---- values on lines ------------------------------------------------------------
// Γ(u·n + s)^e.
struct BoundaryGamma {
  std::int64_t u = 0;
  BigRat s;
  std::int32_t e = 1;
  bool operator==(const BoundaryGamma&) const = default;
};
// c(n)·ρ^n·Π Γ(u_j·n + s_j)^e_j.
struct BoundaryTerm {
  UniRatFn c;
  BigRat rho;
  std::vector<BoundaryGamma> gammas;
  bool operator==(const BoundaryTerm&) const = default;
};
namespace endpoint {
using Zero = errors::Plain<struct ZeroTag>;
struct Pole {
  std::uint64_t order;
  bool operator==(const Pole&) const = default;
};
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};
}  // namespace endpoint
using EndpointValue = std::variant<endpoint::Zero, BoundaryTerm, endpoint::Pole, endpoint::Error>;

// ---- the verdict ---------------------------------------------------------------
namespace outcome {
using Vanishes = errors::Plain<struct VanishesTag>;
struct Nonzero {
  std::int64_t witness;
  ExprId rhs;
  bool operator==(const Nonzero&) const = default;
};
struct Unknown {
  std::string reason;
  bool operator==(const Unknown&) const = default;
};
}  // namespace outcome
using BoundaryOutcome = std::variant<outcome::Vanishes, outcome::Nonzero, outcome::Unknown>;

struct BoundaryVerdict {
  // The least n at which the range does not run backwards, raised past the
  // poles in n below.
  std::optional<std::int64_t> valid_from;
  IdList certificate_poles;  // points k (expressions in n) where the telescoping breaks
  BoundaryOutcome outcome;
  // Integers n ≥ the backwards bound at which the certificate, the summand's
  // rational part or a recurrence coefficient has a pole, in increasing order.
  std::vector<std::int64_t> n_poles;
  // The backwards bound when it lay below the least n the boundary values
  // are evaluated for, which valid_from was then raised to: between the two
  // the range is short or empty and the line values do not hold.
  std::optional<std::int64_t> range_from;
  // Integers n at which the returned b(n) has no value as written (a
  // removable singularity of its gamma form), valid_from raised past them.
  std::vector<std::int64_t> rhs_gaps;
};

// k = a·n + c.
struct AffineLimit {
  std::int64_t a = 0;
  std::int64_t c = 0;
  bool operator==(const AffineLimit&) const = default;
};
// The line k = α·n + β.
struct PolePair {
  BigRat alpha, beta;
  bool operator==(const PolePair&) const = default;
};

inline constexpr std::uint64_t kMaxCorrections = 256;

// v as a rational.
inline BigRat rational_of(std::int64_t v) { return BigRat(BigInt::from_i64(v), BigInt(1)); }

// R(n,k)·F(n+i,k) on k = f·n + g. `check` turns a zero read off next to a
// gamma factor infinite at some integer n ≥ n_min into an Error.
EndpointValue evaluate_at(const BiRatFn& r, const HyperTerm& f, std::int64_t i, std::int64_t slope,
                          std::int64_t offset, bool check, std::int64_t n_min);
// The sum of the terms: Vanishes on structural cancellation of the canonical
// forms, Nonzero at the first sampled n ≥ n_min with an exact non-zero sum
// (b(n) built in the pool as an expression in n), Unknown otherwise. The
// integers n ≥ n_min at which that expression has no value are put in
// `gaps` (when given); the witness and the claim lie past them.
BoundaryOutcome decide_difference(const std::vector<BoundaryTerm>& terms, ExprId n, std::int64_t n_min,
                                  ExprPool& pool, std::vector<std::int64_t>* gaps = nullptr);

// The verdict for the range (k_lo, k_hi); never fails.
BoundaryVerdict boundary_verdict(const zeilberger::CertificateRecord& cert, ExprId term, ExprId n, ExprId k,
                                 std::optional<std::pair<ExprId, ExprId>> range, ExprPool& pool);
// One limit as a·n + c, or the message of its refusal.
std::variant<AffineLimit, std::string> parse_limit(ExprId limit, ExprId n, ExprId k, const ExprPool& pool);

// ---- texts ----------------------------------------------------------------------
// "k = {}..{}" of the two limits in plain display.
std::string range_text(ExprId k_lo, ExprId k_hi, const ExprPool& pool);
std::vector<std::string> verdict_sentence(const BoundaryOutcome& outcome, const std::string& range);
// The verdict sentence, then the valid-from and the interior-pole sentences when they apply.
std::vector<std::string> side_conditions(const BoundaryVerdict& verdict, const std::string& range, const ExprPool& pool);
// The one-sentence reason of an outcome: fixed texts for Vanishes and
// Nonzero (without " in exact arithmetic"), the stored reason for Unknown.
std::string outcome_reason(const BoundaryOutcome& outcome);
// "vanishes", "nonzero", "unknown".
std::string_view outcome_word(const BoundaryOutcome& outcome);
std::string affine_display(const AffineLimit& l);
std::string rational_affine_display(const PolePair& p);
std::string gamma_display(const BoundaryGamma& g);
IdList pole_exprs(const std::vector<PolePair>& poles, ExprId n, ExprPool& pool);

// ---- small exact routines -----------------------------------------------------------
// (m, P/(k − p)^m) with m the multiplicity of k − p(n) in P; m = 0 for zero.
std::pair<std::uint64_t, UniRatFnPoly> strip_root(const UniRatFnPoly& p, const UniRatFn& point);
// q^m; none for |m| > 4096 or q = 0 with m < 0.
std::optional<BigRat> pow_rational(const BigRat& q, std::int64_t m);
// The coefficients of P evaluated at the integer n; none at a pole or when all vanish.
std::optional<RatUniPoly> specialize_at_n(const UniRatFnPoly& p, std::int64_t n);

}  // namespace vantorel::boundary

namespace vantorel::telescoping2d {
// The one sentence on the boundary of a certificate over m bound indices,
// given the per-index range texts.
std::vector<std::string> boundary_reason_md(const boundary::BoundaryOutcome& outcome,
                                            const std::vector<std::string>& ranges);
}  // namespace vantorel::telescoping2d
