#pragma once
// The verification gate: whether a candidate antiderivative F of f may be
// returned, and with which evidence.
//
// Evidence comes in three strengths: symbolic (d/dx F − f simplifies to 0),
// boxes (rigorous enclosures of that residual on boxes of x lie within a
// tolerance) and sampled (double-precision samples agree). The caller states
// the strength it requires. Cheap evidence comes first: simplification, then
// samples, then enclosures (bounds.hpp) when they are configured.
//
// The gate also fits candidates: from lists of terms it fits the
// coefficients of a linear combination by least squares, snaps them to
// small-denominator rationals and certifies the result. gate::eval_f64 is
// the plain double evaluator the algebraic-function integrators probe with.
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/integrate/driver/bounds.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::gate {

// x → (ok, value).
using Evaluator = std::function<std::pair<bool, double>(double)>;
// A double turned into an exact constant expression.
using Rounding = std::function<ExprId(double, ExprPool&)>;

// How f is evaluated: the evaluator when given, else eval_f64 of `integrand`.
struct IntegrandProbe {
  std::optional<Evaluator> evaluator;
  ExprId integrand;
};

// Where to look.
struct GateDomain {
  std::vector<double> samples;
  std::vector<std::pair<double, double>> boxes;
  std::function<bool(double)> in_domain;  // empty: every point
};

// The boxes with finite ends and lo < hi, in their order.
std::vector<std::pair<double, double>> retain_valid_boxes(std::vector<std::pair<double, double>> boxes);

struct BoxSettings {
  bounds::Options options;  // options.tolerance is also the residual bound a box must meet
  std::size_t box_budget = 0;
};

struct GateConfig {
  std::optional<BoxSettings> boxes;
  double sample_tolerance = 1e-9;
  std::uint32_t min_samples = 0;
  bool symbolic_stage = true;
  bool egraph_stage = true;
  std::uint8_t required_strength = 0;  // 0 sampled, 1 boxes, 2 symbolic
};

struct CertifiedBox {
  double lo, hi, bound;
  bool operator==(const CertifiedBox&) const = default;
};

struct GateCertificate {
  enum class Kind : std::uint8_t { Sampled = 0, Boxes = 1, Symbolic = 2 };
  Kind kind = Kind::Sampled;
  std::vector<CertifiedBox> boxes;  // Boxes: in the order certified
  double largest_bound = 0;         // Boxes
  std::size_t agreeing = 0;         // Boxes, Sampled
  double tolerance = 0;             // Boxes, Sampled
  std::uint8_t strength() const { return static_cast<std::uint8_t>(kind); }
};

struct GateFailure {
  enum class Kind : std::uint8_t { Mismatch, DerivativeFailed, TooFewSamples, Insufficient, Message };
  Kind kind = Kind::Message;
  double x = 0, error = 0, tolerance = 0;          // Mismatch
  std::size_t agreeing = 0, required_samples = 0;  // TooFewSamples
  std::uint8_t achieved = 0, required = 0;         // Insufficient
  std::string message;                             // Message
};

struct FitConfig {
  double fit_tolerance = 1e-8;
  double snap_tolerance = 1e-9;
  double drop_threshold = 1e-12;
  std::int64_t max_denominator = 1;
};

using Outcome = std::expected<GateCertificate, GateFailure>;

// ---- evaluation ---------------------------------------------------------------------
// How Integer and Rational literals become doubles: toward zero (GMP's own
// conversion, the gate's from the start) or to nearest (the exact
// evaluator's). The two differ only on literals beyond 2^53.
enum class LiteralRounding : std::uint8_t { TowardZero, Nearest };

// e with x = value, memoised by node: literals (Integer and Rational by
// `rounding`, Float to nearest), sums, products, host pow, registered
// primitives by name, the real cube root and root sums; any other node, "pi"
// included, is not evaluable. The value is not tested for finiteness.
std::pair<bool, double> eval_f64(ExprId e, ExprId x, const ExprPool& pool, double value,
                                 LiteralRounding rounding = LiteralRounding::TowardZero);

// ---- certification ------------------------------------------------------------------
Outcome certify_on_boxes(ExprId F, const IntegrandProbe& probe, ExprId x, const GateDomain& domain,
                         const GateConfig& config, ExprPool& pool);

struct QueuedBox {
  double lo, hi;
  unsigned depth;
  bool operator==(const QueuedBox&) const = default;
};
// Queues the halves of [lo, hi] (depth + 1) whose residual is finite at 2 %,
// 50 % and 98 % across; nothing at depth 3 or for a width below 0.2.
void split_interval(double lo, double hi, unsigned depth, ExprId residual, ExprId x, const ExprPool& pool,
                    std::deque<QueuedBox>& queue);
// The boxes on which the residual passes coates::probe_f64, in order.
std::vector<std::pair<double, double>> prescreen_boxes(const std::vector<std::pair<double, double>>& boxes,
                                                       ExprId residual, ExprId x, const ExprPool& pool);
// −e: an Add term by term, anything else as Mul(−1, e).
ExprId negate(ExprId e, ExprPool& pool);
// An Integer, Rational or Float equal to zero.
bool is_literal_zero(ExprId e, const ExprPool& pool);

// ---- fitting ------------------------------------------------------------------------
// (certificate, F) for the first term list whose fit, assembly and
// certification all succeed.
std::optional<std::pair<GateCertificate, ExprId>> verify_antiderivative(
    const std::vector<IdList>& candidates, ExprId x, const std::vector<double>& samples, const Evaluator& f,
    const Rounding& rounding, const IntegrandProbe& probe, const GateDomain& domain, const GateConfig& config,
    const FitConfig& fit, ExprPool& pool);
// Least-squares coefficients of the terms' derivatives against f, snapped.
std::optional<std::vector<double>> fit_coefficients(const IdList& terms, ExprId x, const std::vector<double>& samples,
                                                    const Evaluator& f, const FitConfig& fit, ExprPool& pool);
// The normal equations solved by Gauss–Jordan with partial pivoting.
std::optional<std::vector<double>> least_squares(const std::vector<std::vector<double>>& rows,
                                                 const std::vector<double>& rhs, std::size_t n);
// The nearest small-denominator rational when close enough, else c.
double snap(double c, const FitConfig& fit);
std::optional<ExprId> assemble_candidate(const IdList& terms, const std::vector<double>& coefficients,
                                         const FitConfig& fit, const Rounding& rounding, ExprPool& pool);
// simplify(d/dx t) for every term; none when one cannot be differentiated.
std::optional<IdList> term_derivatives(const IdList& terms, ExprId x, ExprPool& pool);

}  // namespace vantorel::gate

namespace vantorel::coates {
// True when gate::eval_f64 of e is finite at lo + (hi − lo)·t for t = 0.02,
// 0.25, 0.5, 0.75 and 0.98, tested in that order.
bool probe_f64(ExprId e, ExprId x, const ExprPool& pool, double lo, double hi);
}  // namespace vantorel::coates
