// The verification gate: the double evaluator, the symbolic, sample and box
// stages of certification, and coates::probe_f64.
#include "core/integrate/driver/gate.hpp"

#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "core/diff/diff.hpp"
#include "core/egraph/route.hpp"
#include "core/eval/root_sum.hpp"
#include "core/integrate/driver/numbers.hpp"
#include "core/kernel/eval_const.hpp"
#include "core/primitive/registry.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::gate {
namespace {

using Memo = std::unordered_map<ExprId, std::pair<bool, double>>;

// State shared by one evaluation. The memo holds values for one x, one value and one rounding, so
// eval_f64 starts every call with an empty memo.
struct Walk {
  ExprId x;
  const ExprPool& pool;
  double value;
  LiteralRounding rounding;
  Memo memo;
};

// Depth-first evaluation to (ok, value). Failures are memoised like successes, so a shared
// subexpression that cannot be evaluated is tried once per walk.
std::pair<bool, double> eval_node(ExprId e, Walk& w) {
  if (e == w.x) return {true, w.value};
  if (auto it = w.memo.find(e); it != w.memo.end()) return it->second;
  const ExprPool& pool = w.pool;
  const ExprData& n = pool.node(e);
  const bool nearest = w.rounding == LiteralRounding::Nearest;
  std::pair<bool, double> out{false, 0.0};
  if (const auto* i = n.get_if<node::Integer>()) {
    // mpz_get_d truncates: 2^54 + 3 becomes 2^54 under TowardZero, while the nearest double is
    // 2^54 + 4.
    out = {true, nearest ? integer_to_f64(i->value) : mpz_get_d(i->value.get())};
  } else if (const auto* q = n.get_if<node::Rational>()) {
    // mpq_get_d truncates as well, so 1/10 comes out one unit in the last place below the nearest
    // double.
    out = {true, nearest ? rational_to_f64(q->value) : mpq_get_d(q->value.get())};
  } else if (const auto* f = n.get_if<node::Float>()) {
    out = {true, mpfr_get_d(f->value.get(), MPFR_RNDN)};
  } else if (n.is<node::Add>() || n.is<node::Mul>()) {
    const bool add = n.is<node::Add>();
    double acc = add ? 0.0 : 1.0;
    bool ok = true;
    for (ExprId c : add ? n.as<node::Add>().terms : n.as<node::Mul>().factors) {
      auto [good, v] = eval_node(c, w);
      if (!good) {
        ok = false;
        break;
      }
      acc = add ? acc + v : acc * v;
    }
    out = {ok, ok ? acc : 0.0};
  } else if (const auto* p = n.get_if<node::Pow>()) {
    auto b = eval_node(p->base, w);
    // A result of ok does not mean finite: a negative base with a fractional exponent makes
    // std::pow return NaN with ok set. (-8)^(1/3) is therefore NaN here, while cbrt(-8) below is
    // -2. Callers test finiteness themselves.
    auto ex = b.first ? eval_node(p->exp, w) : std::pair{false, 0.0};
    if (b.first && ex.first) out = {true, std::pow(b.second, ex.second)};
  } else if (const auto* fn = n.get_if<node::Func>()) {
    std::vector<double> args;
    bool ok = true;
    for (ExprId a : fn->args) {
      auto [good, v] = eval_node(a, w);
      ok = ok && good;
      if (!ok) break;
      args.push_back(v);
    }
    // cbrt has no primitive, but the radical routes write cube roots with it.
    if (ok && fn->id == FnId::cbrt && args.size() == 1)
      out = {true, std::cbrt(args[0])};
    else if (ok)
      if (auto v = PrimitiveRegistry::lookup().numeric_f64(*fn, args)) out = {true, *v};
  } else if (const auto* r = n.get_if<node::RootSum>()) {
    if (auto v = root_sum::evaluate_numeric(r->poly, r->var, r->body, {{w.x, w.value}}, pool)) out = {true, *v};
  }
  // Stored by key after the recursion, because the inner calls insert into the same map and may
  // rehash it.
  w.memo[e] = out;
  return out;
}

// f at a point, by the caller's evaluator or by eval_f64.
std::pair<bool, double> integrand_at(const IntegrandProbe& probe, ExprId x, const ExprPool& pool, double t) {
  return probe.evaluator ? (*probe.evaluator)(t) : eval_f64(probe.integrand, x, pool, t);
}

bool finite_at(ExprId e, ExprId x, const ExprPool& pool, double t) {
  auto [ok, v] = eval_f64(e, x, pool, t);
  return ok && std::isfinite(v);
}

GateFailure insufficient(std::uint8_t achieved, std::uint8_t required) {
  GateFailure f;
  f.kind = GateFailure::Kind::Insufficient;
  f.achieved = achieved;
  f.required = required;
  return f;
}

GateFailure message(std::string text) {
  GateFailure f;
  f.kind = GateFailure::Kind::Message;
  f.message = std::move(text);
  return f;
}

// Turns a certificate into a failure when its kind ranks below the requirement: a Boxes
// certificate (1) with required 2 becomes Insufficient with achieved 1.
Outcome with_strength(GateCertificate c, std::uint8_t required) {
  if (required > c.strength()) return std::unexpected(insufficient(c.strength(), required));
  return c;
}

// The box stage on the simplified residual.
Outcome box_stage(ExprId R, ExprId x, const GateDomain& domain, const BoxSettings& settings, std::size_t agreeing,
                  double tolerance, std::uint8_t required, ExprPool& pool) {
  if (domain.boxes.empty()) return std::unexpected(message("the caller supplied no in-domain box"));
  // First in, first out: every box that passed the pre-screen is tried before any half of a split
  // box, so a difficult box cannot use up the budget ahead of the others.
  std::deque<QueuedBox> queue;
  for (const auto& [lo, hi] : prescreen_boxes(domain.boxes, R, x, pool)) queue.push_back({lo, hi, 0});
  std::string failure = "no box survived the f64 pre-screen";
  GateCertificate cert;
  cert.kind = GateCertificate::Kind::Boxes;
  cert.agreeing = agreeing;
  cert.tolerance = tolerance;
  const double bound_tolerance = settings.options.tolerance;
  // Counts every enclosure attempted, failed ones included; halves queued by a split draw on the
  // same budget.
  std::size_t used = 0;
  while (!queue.empty() && used < settings.box_budget) {
    const QueuedBox box = queue.front();
    queue.pop_front();
    ++used;
    auto enclosure = bounds::bound_on_box(R, pool, {{x, {box.lo, box.hi}}}, settings.options);
    if (!enclosure) {
      failure = fmt::format("[{}, {}]: {}", fmt_double(box.lo), fmt_double(box.hi), enclosure.error());
      split_interval(box.lo, box.hi, box.depth, R, x, pool, queue);
      continue;
    }
    // The larger end in magnitude bounds |R| over the whole box: an enclosure of [-3e-10, 1e-10]
    // gives 3e-10.
    const double bound = std::max(std::fabs(enclosure->range.lower_f64()), std::fabs(enclosure->range.upper_f64()));
    if (!std::isfinite(bound)) {
      failure = fmt::format("enclosure on [{}, {}] is not finite", fmt_double(box.lo), fmt_double(box.hi));
      split_interval(box.lo, box.hi, box.depth, R, x, pool, queue);
    } else if (bound <= bound_tolerance) {
      cert.boxes.push_back({box.lo, box.hi, bound});
      cert.largest_bound = std::max(cert.largest_bound, bound);
    } else {
      failure = fmt::format("residual bound {} on [{}, {}] exceeds the tolerance {} (budget exhausted: {})",
                            fmt_exp3(bound), fmt_double(box.lo), fmt_double(box.hi), fmt_exp3(bound_tolerance),
                            enclosure->budget_exhausted ? "true" : "false");
      split_interval(box.lo, box.hi, box.depth, R, x, pool, queue);
    }
  }
  // One certified box is enough for success. Boxes that failed or were not reached are simply
  // absent from cert.boxes, so the certificate speaks only for the intervals it lists. With none
  // certified, the last recorded failure is reported.
  if (cert.boxes.empty()) return std::unexpected(message(std::move(failure)));
  return with_strength(std::move(cert), required);
}

}  // namespace

std::pair<bool, double> eval_f64(ExprId e, ExprId x, const ExprPool& pool, double value, LiteralRounding rounding) {
  Walk w{x, pool, value, rounding, {}};
  return eval_node(e, w);
}

// The sign goes onto each term of a sum, so x + 1 becomes (-1)·x + (-1)·1 instead of one product
// around the sum.
ExprId negate(ExprId e, ExprPool& pool) {
  if (const auto* a = pool.node(e).get_if<node::Add>()) {
    IdList terms;
    for (ExprId t : a->terms) terms.push_back(pool.mul({pool.integer(-1), t}));
    return pool.add(std::move(terms));
  }
  return pool.mul({pool.integer(-1), e});
}

std::vector<std::pair<double, double>> retain_valid_boxes(std::vector<std::pair<double, double>> boxes) {
  // The negated comparison drops empty and reversed boxes: (1, 1) and (2, 1) both go, as does (0,
  // inf) by the finiteness test.
  std::erase_if(boxes, [](const auto& b) {
    return !std::isfinite(b.first) || !std::isfinite(b.second) || !(b.first < b.second);
  });
  return boxes;
}

// Looks only at the node itself. False means "not a zero literal", not "nonzero": an unsimplified
// x - x gives false, so callers simplify first.
bool is_literal_zero(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* i = n.get_if<node::Integer>()) return i->value.is_zero();
  if (const auto* q = n.get_if<node::Rational>()) return q->value.sign() == 0;
  if (const auto* f = n.get_if<node::Float>()) return mpfr_zero_p(f->value.get()) != 0;
  return false;
}

void split_interval(double lo, double hi, unsigned depth, ExprId residual, ExprId x, const ExprPool& pool,
                    std::deque<QueuedBox>& queue) {
  // The depth tested is the parent's, so halves reach depth 3 at most and one starting box leads
  // to at most 1 + 2 + 4 + 8 = 15 boxes. The width is the parent's too: [0, 0.3] splits into
  // halves of 0.15, which are not split again.
  if (depth >= 3 || hi - lo < 0.2) return;
  const double mid = (lo + hi) / 2;
  for (auto [a, b] : {std::pair{lo, mid}, std::pair{mid, hi}}) {
    // The points stay off the ends, so a half that merely touches a singularity can still be
    // queued. For [0, 0.5] they are 0.01, 0.25 and 0.49.
    const bool finite = finite_at(residual, x, pool, a + 0.02 * (b - a)) &&
                        finite_at(residual, x, pool, a + 0.5 * (b - a)) &&
                        finite_at(residual, x, pool, a + 0.98 * (b - a));
    if (finite) queue.push_back({a, b, depth + 1});
  }
}

std::vector<std::pair<double, double>> prescreen_boxes(const std::vector<std::pair<double, double>>& boxes,
                                                       ExprId residual, ExprId x, const ExprPool& pool) {
  std::vector<std::pair<double, double>> out;
  for (const auto& box : boxes)
    if (coates::probe_f64(residual, x, pool, box.first, box.second)) out.push_back(box);
  return out;
}

Outcome certify_on_boxes(ExprId F, const IntegrandProbe& probe, ExprId x, const GateDomain& domain,
                         const GateConfig& config, ExprPool& pool) {
  auto derivative = diff::diff(F, x, pool);
  if (!derivative) {
    GateFailure f;
    f.kind = GateFailure::Kind::DerivativeFailed;
    return std::unexpected(f);
  }
  // The simplified derivative serves both the residual and the sample stage, so both judge the
  // same expression.
  const ExprId dF = rules::simplify(derivative->value, pool).value;
  const ExprId R = pool.add({dF, negate(probe.integrand, pool)});

  if (config.symbolic_stage) {
    ExprId r = rules::simplify(R, pool).value;
    bool zero = is_literal_zero(r, pool);
    // The e-graph pass is tried only when ordinary simplification leaves something other than a
    // zero literal, and its result is used for this test alone.
    if (!zero && config.egraph_stage) zero = is_literal_zero(egraph_simplify(r, pool, EgraphConfig{}).value, pool);
    if (zero) {
      // Symbolic evidence ranks 2, the highest kind there is, so a larger requirement cannot be
      // met. A symbolic success returns without looking at the samples or boxes.
      if (config.required_strength > 2) return std::unexpected(insufficient(2, config.required_strength));
      return GateCertificate{GateCertificate::Kind::Symbolic, {}, 0, 0, 0};
    }
  }

  std::size_t agreeing = 0;
  const double tol = config.sample_tolerance;
  for (double t : domain.samples) {
    // Points outside the domain, and points where f is not evaluable or not finite, are skipped:
    // they count neither for nor against F.
    if (!std::isfinite(t) || (domain.in_domain && !domain.in_domain(t))) continue;
    auto [f_ok, fv] = integrand_at(probe, x, pool, t);
    if (!f_ok) continue;
    auto [d_ok, dv] = eval_f64(dF, x, pool, t);
    if (!d_ok || !std::isfinite(fv)) continue;
    GateFailure mismatch;
    mismatch.kind = GateFailure::Kind::Mismatch;
    mismatch.x = t;
    mismatch.tolerance = tol;
    // f is finite here, so an infinite or NaN derivative is a mismatch. A derivative that could
    // not be evaluated at all was skipped above.
    if (!std::isfinite(dv)) {
      mismatch.error = INFINITY;
      return std::unexpected(mismatch);
    }
    // The tolerance is absolute near zero and relative for large values: with tol = 1e-9 a
    // difference of 1e-9 is allowed at f = 0 and about 1e-6 at f = 1000.
    if (std::fabs(dv - fv) > tol * (1 + std::fabs(fv))) {
      mismatch.error = std::fabs(dv - fv);
      return std::unexpected(mismatch);
    }
    ++agreeing;
  }
  // Only points that were actually compared count, so the caller must supply enough samples where
  // both f and F′ can be evaluated.
  if (agreeing < config.min_samples) {
    GateFailure f;
    f.kind = GateFailure::Kind::TooFewSamples;
    f.agreeing = agreeing;
    f.required_samples = config.min_samples;
    return std::unexpected(f);
  }
  if (!config.boxes)
    return with_strength(GateCertificate{GateCertificate::Kind::Sampled, {}, 0, agreeing, tol}, config.required_strength);
  // Simplified from R again, since the symbolic stage may have been switched off.
  const ExprId residual = rules::simplify(R, pool).value;
  return box_stage(residual, x, domain, *config.boxes, agreeing, tol, config.required_strength, pool);
}

}  // namespace vantorel::gate

namespace vantorel::coates {

// A cheap filter, not a proof: a pole between the five points goes unseen. 1/x passes on [0, 1],
// whose ends are not tested, but fails on [-1, 1], where the midpoint is 0.
bool probe_f64(ExprId e, ExprId x, const ExprPool& pool, double lo, double hi) {
  for (double t : {0.02, 0.25, 0.5, 0.75, 0.98}) {
    auto [ok, v] = gate::eval_f64(e, x, pool, lo + (hi - lo) * t);
    if (!ok || !std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace vantorel::coates
