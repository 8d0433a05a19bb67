// The characteristic-function gate: a complex closed form checked part by
// part against quadratures of its defining integrals, and against the
// Fourier transform of the density where the transform table has it.
//
// Oscillating integrands over an unbounded support are not integrated as
// such: a finite window that holds all but TAIL_MASS_LIMIT of the law's mass
// is found first (the density's own integral over it says how much is
// missing), and the comparison allows four times that missing mass.
#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"
#include "core/prob/complex_eval.hpp"
#include "core/simplify/rules.hpp"
#include "core/transform/fourier.hpp"

namespace vantorel::verify {
namespace {


constexpr const char* kReLabel = "Re φ(t) against ∫p(x)cos(tx)dx";
constexpr const char* kImLabel = "Im φ(t) against ∫p(x)sin(tx)dx";
constexpr const char* kFourierReLabel = "Re φ(t) against F{p}(-t/2π)";
constexpr const char* kFourierImLabel = "Im φ(t) against F{p}(-t/2π)";

// The enclosures confirm at 1e-12 and refute by their radius alone, so a
// radius near 1e-15 of the integrand's size is all a check can use: 128 bits
// and that tolerance cost a third less than the 192-bit, 1e-18 default, and
// stay enclosures (a wider ball only refutes fewer wrong forms, never a
// right one, and confirms nothing it does not hold).
const ballquad::Options kEnclosure{.prec = 128, .rel_tol = 1e-15, .abs_tol = 1e-15};

bool is_zero(ExprId e, ExprPool& pool) {
  ExprId s = rules::simplify(e, pool).value;
  const auto* n = pool.node(s).get_if<node::Integer>();
  return n && n->value.is_zero();
}

// A quadrature's value, nothing when it did not converge, or its stop.
using Quad = std::expected<std::optional<BigFloat>, BudgetExceeded>;

Quad value_of(QuadOutcome out) {
  if (out.tag == QuadOutcome::Stopped) return std::unexpected(*out.stop);
  if (out.tag != QuadOutcome::Converged) return std::nullopt;
  return std::move(out.value);
}

Quad integrate_over(ExprId expr, ExprId x, const QuadRange& range, const AdmissiblePoint& point, ExprPool& pool) {
  PointIntegrand f = integrand(expr, x, point, pool);
  return value_of(de_integrate(callable(f), range));
}

// A window [lo, hi] of the law at the point whose missing mass τ is at most
// TAIL_MASS_LIMIT, with τ; nothing when eight widenings find none.
struct Window {
  QuadRange range;
  BigFloat tail{VERIFY_PREC};
};

std::expected<std::optional<Window>, BudgetExceeded> find_window(ExprId density, ExprId x, const QuadDomain& domain,
                                                                 const AdmissiblePoint& point, ExprPool& pool) {
  const bool half = domain.range.tag == QuadRange::PositiveHalf;
  const BigFloat& c = domain.hint->first;
  BigFloat factor(VERIFY_PREC), r(VERIFY_PREC), lo(VERIFY_PREC), hi(VERIFY_PREC), tail(VERIFY_PREC);
  mpfr_set_ui(factor.get(), 1, MPFR_RNDN);
  for (int attempt = 0; attempt < CHARFUN_WINDOW_TRIES;
       ++attempt, mpfr_mul_ui(factor.get(), factor.get(), 2, MPFR_RNDN)) {
    if (auto st = budget::check(); !st) return std::unexpected(st.error());
    mpfr_mul(r.get(), domain.hint->second.get(), factor.get(), MPFR_RNDN);
    if (half) {
      // The hint is on the log scale there.
      mpfr_set_zero(lo.get(), 1);
      mpfr_add(hi.get(), c.get(), r.get(), MPFR_RNDN);
      mpfr_exp(hi.get(), hi.get(), MPFR_RNDN);
    } else {
      mpfr_sub(lo.get(), c.get(), r.get(), MPFR_RNDN);
      mpfr_add(hi.get(), c.get(), r.get(), MPFR_RNDN);
    }
    if (!mpfr_number_p(lo.get()) || !mpfr_number_p(hi.get()) || mpfr_cmp(lo.get(), hi.get()) >= 0) continue;
    QuadRange range = QuadRange::finite(lo, hi);
    auto mass = integrate_over(density, x, range, point, pool);
    if (!mass) return std::unexpected(mass.error());
    if (!*mass) continue;
    mpfr_ui_sub(tail.get(), 1, (*mass)->get(), MPFR_RNDN);
    mpfr_abs(tail.get(), tail.get(), MPFR_RNDN);
    if (mpfr_cmp_d(tail.get(), TAIL_MASS_LIMIT) <= 0) return Window{std::move(range), tail};
  }
  return std::nullopt;
}

// The defining integrals (or sums) of Re and Im at one evaluation point,
// with the tail allowance; nothing skips the argument.
struct Reference {
  BigFloat re{VERIFY_PREC}, im{VERIFY_PREC}, tail{VERIFY_PREC};
};

// The domain of the 192-bit estimate, prepared only when a ball enclosure
// was not found.
struct DomainSlot {
  const ExprId density, x;
  const Support& support;
  const AdmissiblePoint& point;
  bool tried = false;
  std::optional<QuadDomain> domain;
  std::expected<const QuadDomain*, BudgetExceeded> get(ExprPool& pool) {
    if (!tried) {
      tried = true;
      auto d = prepare_domain(density, x, support, point, pool);
      if (!d) return std::unexpected(d.error());
      domain = std::move(*d);
    }
    return domain ? &*domain : nullptr;
  }
};

struct Gate {
  ExprId phi, t, x, density, re_integrand, im_integrand;
  std::optional<ExprId> fourier;
  Support support;
  bool re_zero, im_zero;
  ExprPool& pool;
  const Distribution& dist;
  VerifyEvidence ev{};
  bool evaluated = false;
  std::string undecided;
  void note(std::string why) {
    if (undecided.empty()) undecided = std::move(why);
  }

  // Both parts enclosed in balls: a part whose distance from the closed form
  // exceeds the radius (with a margin far above the 192-bit evaluation of the
  // closed form) refutes it; both within 1e-12 confirm it. Nothing when a part
  // was not enclosed.
  std::optional<ProbResult<bool>> ball_check(const ComplexFloat& v, const AdmissiblePoint& at) {
    auto part = [&](ExprId e, bool zero) -> std::optional<ArbBall> {
      if (zero) return ArbBall::exact_si(0, VERIFY_PREC);
      return ball_defining(e, x, dist, at, pool, kEnclosure).value;
    };
    auto re = part(re_integrand, re_zero);
    if (!re) return std::nullopt;
    auto im = part(im_integrand, im_zero);
    if (!im) return std::nullopt;
    bool confirmed = true;
    for (auto [value, ball, label] : {std::tuple{&v.re, &*re, kReLabel}, std::tuple{&v.im, &*im, kImLabel}}) {
      BigFloat d(VERIFY_PREC), slack(VERIFY_PREC), reach(VERIFY_PREC);
      mpfr_sub(d.get(), value->get(), ball->mid().get(), MPFR_RNDN);
      mpfr_abs(d.get(), d.get(), MPFR_RNDN);
      mpfr_abs(slack.get(), value->get(), MPFR_RNDN);
      if (mpfr_cmp_ui(slack.get(), 1) < 0) mpfr_set_ui(slack.get(), 1, MPFR_RNDN);
      mpfr_mul_d(slack.get(), slack.get(), 1e-20, MPFR_RNDU);
      mpfr_add(reach.get(), ball->rad().get(), slack.get(), MPFR_RNDU);
      if (mpfr_cmp(d.get(), reach.get()) > 0)
        return ProbResult<bool>(std::unexpected(ProbError::withheld(
            WithheldReason::Disagrees,
            fmt::format("{}: closed form {} vs enclosure {} ± {}: their difference excludes 0", label,
                        fixed17(*value), fixed17(ball->mid()), fixed17(ball->rad())))));
      mpfr_add(reach.get(), d.get(), ball->rad().get(), MPFR_RNDU);
      if (mpfr_cmp_d(reach.get(), 1e-12) > 0) confirmed = false;
    }
    if (!confirmed) note("an enclosure of the defining integral is too wide to confirm the closed form");
    return ProbResult<bool>(confirmed);
  }

  std::expected<std::optional<Reference>, BudgetExceeded> reference(const QuadDomain* domain,
                                                                    const AdmissiblePoint& at) {
    Reference ref;
    mpfr_set_zero(ref.tail.get(), 1);
    // An integrand that is 0 (sin(0·x) at t = 0) integrates to 0: a sum of
    // zeros gives the summation nothing to converge on.
    auto one = [&](ExprId e, bool zero, BigFloat& out, const std::function<Quad(ExprId)>& run)
        -> std::expected<bool, BudgetExceeded> {
      if (zero) {
        mpfr_set_zero(out.get(), 1);
        return true;
      }
      auto v = run(e);
      if (!v) return std::unexpected(v.error());
      if (!*v) return false;
      mpfr_set(out.get(), (*v)->get(), MPFR_RNDN);
      return true;
    };
    auto both = [&](const std::function<Quad(ExprId)>& run) -> std::expected<bool, BudgetExceeded> {
      auto re = one(re_integrand, re_zero, ref.re, run);
      if (!re || !*re) return re;
      return one(im_integrand, im_zero, ref.im, run);
    };
    std::expected<bool, BudgetExceeded> got = false;
    if (support.discrete()) {
      got = both([&](ExprId e) { return value_of(quadrature_gate(e, x, support, nullptr, {}, at, pool)); });
    } else if (domain->range.tag == QuadRange::Finite) {
      got = both([&](ExprId e) { return integrate_over(e, x, domain->range, at, pool); });
    } else if (domain->hint) {
      auto window = find_window(density, x, *domain, at, pool);
      if (!window) return std::unexpected(window.error());
      if (!*window) return std::nullopt;
      got = both([&](ExprId e) { return integrate_over(e, x, (*window)->range, at, pool); });
      mpfr_set(ref.tail.get(), (*window)->tail.get(), MPFR_RNDN);
    }
    if (!got) return std::unexpected(got.error());
    if (!*got) return std::nullopt;
    return ref;
  }

  // One argument at one point: skipped, passed (counted) or failed.
  ProbResult<void> check(DomainSlot& slot, const AdmissiblePoint& at) {
    auto value = eval_complex_float(phi, at, pool);
    if (!value) return std::unexpected(value.error());
    if (!*value || !(*value)->finite()) return {};
    evaluated = true;
    offset_closed((*value)->re);
    const ComplexFloat& v = **value;
    if (auto balls = ball_check(v, at)) {
      if (!*balls) return std::unexpected(balls->error());
      if (!**balls) return {};
      ev.passed += 2;
      cross_check(v, at, false);
      return {};
    }
    const QuadDomain* domain = nullptr;
    if (!support.discrete()) {
      auto d = slot.get(pool);
      if (!d) return std::unexpected(d.error());
      domain = *d;
      if (!domain) {
        note("the defining integral was not enclosed, and the density's mass could not be located for an estimate");
        return {};
      }
    }
    auto ref = reference(domain, at);
    if (!ref) return std::unexpected(ref.error());
    if (!*ref) {
      note("the defining integral was neither enclosed nor estimated");
      return {};
    }
    const Reference& q = **ref;
    // An estimate is no enclosure: it can confirm the form, never refute it.
    if (!check_absolute(v.re, q.re, q.tail, kReLabel) || !check_absolute(v.im, q.im, q.tail, kImLabel)) {
      note("the 192-bit estimate of the defining integral (not an enclosure) differs from the closed form, and no "
           "ball enclosure was found");
      return {};
    }
    ev.passed += 2;
    ev.max_relative = std::max({ev.max_relative, relative_difference(v.re, q.re), relative_difference(v.im, q.im)});
    return cross_check(v, at, true);
  }

  // The transform route, a second symbolic derivation compared in floats:
  // after an enclosure confirmed the form, a mismatch only withholds the
  // cross-check's step; after an estimate it refuses as it always did.
  ProbResult<void> cross_check(const ComplexFloat& v, const AdmissiblePoint& at, bool fatal) {
    if (!fourier) return {};
    auto f = eval_complex_float(*fourier, at, pool);
    if (!f) return std::unexpected(f.error());
    if (!*f || !(*f)->finite()) return {};
    auto re = check_relative(v.re, (*f)->re, kFourierReLabel);
    auto im = re ? check_relative(v.im, (*f)->im, kFourierImLabel) : re;
    if (!re || !im) {
      if (fatal) return std::unexpected(re ? im.error() : re.error());
      return {};
    }
    ev.passed += 2;
    ev.fourier = true;
    return {};
  }
};

// F{p}(ω) at ω = −t/2π, when the transform table takes the density extended
// to the whole line. Its side conditions are the transform's own: the point
// satisfies the law's constraints, which is what they ask of the rate.
std::optional<ExprId> fourier_route(const Distribution& dist, ExprId x, ExprId t, ExprPool& pool) {
  auto whole = dists::heaviside(dist, x, pool);
  if (!whole) return std::nullopt;
  ExprId omega = dists::fresh_var({*whole, t, x}, pool);
  auto f = fourier::transform_core(*whole, x, omega, pool);
  if (!f) return std::nullopt;
  ExprId at = prob::div(pool.mul({pool.integer(-1), t}), pool.mul({pool.integer(2), pool.pi()}), pool);
  return pool.subs(f->first, SubstMap{{omega, at}});
}

}  // namespace

ProbResult<VerifyEvidence> charfun_gate(ExprId phi, ExprId t, const Distribution& dist, ExprPool& pool) {
  ExprId x = dists::fresh_var({phi, t}, pool);
  ExprId p = dists::pdf(dist, x, pool);
  auto points = admissible_points(phi, p, x, dist, nullptr, {}, pool);
  if (points.empty()) return std::unexpected(ProbError::withheld(WithheldReason::NoAdmissiblePoint));
  ExprId tx = pool.mul({t, x});
  Gate gate{phi,
            t,
            x,
            max_min_to_piecewise(p, pool),
            max_min_to_piecewise(pool.mul({p, pool.func(fn::cos, {tx})}), pool),
            max_min_to_piecewise(pool.mul({p, pool.func(fn::sin, {tx})}), pool),
            fourier_route(dist, x, t, pool),
            dists::support(dist, pool),
            false,
            false,
            pool,
            dist};
  gate.re_zero = is_zero(gate.re_integrand, pool);
  gate.im_zero = is_zero(gate.im_integrand, pool);
  const bool symbolic_t = pool.node(t).is<node::Symbol>();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const AdmissiblePoint& point = points[i];
    DomainSlot slot{gate.density, x, gate.support, point};
    if (!symbolic_t) {
      // A fixed argument: the point as it stands, once.
      if (auto r = gate.check(slot, point); !r) return std::unexpected(r.error());
      continue;
    }
    // Even points take the first and third sample, odd points the second.
    for (std::size_t j = 0; j < std::size(CHARFUN_SAMPLE_T); ++j) {
      if ((i + j) % 2 != 0) continue;
      AdmissiblePoint at = point;
      BigFloat value = float_from_f64(VERIFY_PREC, CHARFUN_SAMPLE_T[j]);
      auto it = std::find_if(at.begin(), at.end(), [&](const auto& b) { return b.first == t; });
      if (it != at.end()) it->second = std::move(value);
      else at.emplace_back(t, std::move(value));
      if (auto r = gate.check(slot, at); !r) return std::unexpected(r.error());
    }
  }
  if (!gate.evaluated) return std::unexpected(ProbError::withheld(WithheldReason::NotEvaluable));
  if (gate.ev.passed < 2 * std::min<std::size_t>(points.size(), 2))
    return std::unexpected(ProbError::withheld(
        WithheldReason::Undecided,
        fmt::format("{} of the {} confirmations needed were obtained; {}", gate.ev.passed,
                    2 * std::min<std::size_t>(points.size(), 2),
                    gate.undecided.empty() ? std::string("the defining integrals were not evaluated") : gate.undecided)));
  gate.ev.prec = VERIFY_PREC;
  return gate.ev;
}

}  // namespace vantorel::verify
