// Defining integrals and sums at a parameter point, and the gate that
// compares a closed form with them at up to three points.
#include <fmt/format.h>

#include <algorithm>

#include "core/kernel/pool.hpp"
#include "core/prob/verify.hpp"

namespace vantorel {

// Evaluates the integrand at x for the quadrature. A plain integrand goes through point_value and
// needs no ball arithmetic. Otherwise x is bound into f.env, so the call changes f and two threads
// must not evaluate the same one. Only the midpoint of the ball is returned: its radius is tested
// for being finite and then dropped, so quadrature values carry no enclosure.
std::optional<BigFloat> ball::eval_at_point(verify::PointIntegrand& f, const BigFloat& x) {
  if (f.plain) return verify::point_value(f, x);
  f.env.bind(f.var, verify::from_float_exact(x));
  auto b = ball::eval_node(f.env, f.expr, *f.pool);
  if (!b || !mpfr_number_p(b->mid().get()) || !mpfr_number_p(b->rad().get())) return std::nullopt;
  return b->mid();
}

namespace verify {
namespace {

// Terms of a defining sum between two budget checks.
constexpr std::uint32_t kSumBlock = 64;

// Carries the budget error inside the outcome, so that stop_of can later turn it back into a
// failure. stop_of dereferences stop without a test, hence an outcome tagged Stopped must have it
// set.
QuadOutcome stopped(BudgetExceeded e) {
  QuadOutcome out = QuadOutcome::of(QuadOutcome::Stopped);
  out.stop = std::move(e);
  return out;
}

// The PointIntegrand lives on this frame and the callable holds a reference to it, so run has to
// finish with the callable before it returns and must not store it.
QuadOutcome integrate(ExprId expr, ExprId var, const AdmissiblePoint& point, ExprPool& pool,
                      const std::function<QuadOutcome(const QuadIntegrand&)>& run) {
  PointIntegrand f = integrand(expr, var, point, pool);
  return run(callable(f));
}

// Sums expr over k = 0, 1, 2, … with ball midpoints. A finite support is summed through m. An
// infinite one ends once eight terms in a row are negligible, or fails after k = 2000. A term that
// cannot be evaluated gives NotConverged, not a partial sum.
QuadOutcome discrete_sum(ExprId expr, ExprId var, const Support& support, const AdmissiblePoint& point,
                         ExprPool& pool) {
  std::uint32_t limit = 2000;
  if (support.tag == Support::IntegersUpTo) {
    if (support.m > 2000) return QuadOutcome::of(QuadOutcome::NotConverged);
    limit = support.m;
  }
  // The summation variable is appended as the last entry, which is why the loop can overwrite its
  // value through ext.back() without searching or copying the point again.
  AdmissiblePoint ext = point;
  ext.emplace_back(var, BigFloat(VERIFY_PREC));
  BigFloat s(VERIFY_PREC), m(VERIFY_PREC), prev(VERIFY_PREC), t(VERIFY_PREC), bound(VERIFY_PREC);
  mpfr_set_zero(s.get(), 1);
  mpfr_set_zero(m.get(), 1);
  mpfr_set_zero(prev.get(), 1);
  int streak = 0;
  for (std::uint32_t k = 0; k <= limit; ++k) {
    // The test also holds at k = 0, so an exhausted budget stops the sum before its first term.
    if (k % kSumBlock == 0)
      if (auto st = budget::check(); !st) return stopped(st.error());
    mpfr_set_ui(ext.back().second.get(), k, MPFR_RNDN);
    auto b = eval_ball(expr, ext, pool);
    if (!b) return QuadOutcome::of(QuadOutcome::NotConverged);
    mpfr_abs(t.get(), b->mid().get(), MPFR_RNDN);
    if (mpfr_cmp(t.get(), m.get()) > 0) mpfr_set(m.get(), t.get(), MPFR_RNDN);
    mpfr_add(s.get(), s.get(), b->mid().get(), MPFR_RNDN);
    // The threshold is relative to the largest term seen so far. With a largest term of 0.3 a term
    // must fall below 3e-41 to count as negligible. While all terms are 0 the threshold is 0 too,
    // and since the comparison is strict, a run of leading zeros cannot end the sum early.
    mpfr_mul_d(bound.get(), m.get(), 1e-40, MPFR_RNDN);
    // A term must be both negligible and no larger than the one before it. A single rising term
    // resets the streak, so a short dip between two larger stretches is not taken for the tail.
    streak = (mpfr_cmp(t.get(), bound.get()) < 0 && mpfr_cmp(t.get(), prev.get()) <= 0) ? streak + 1 : 0;
    mpfr_set(prev.get(), t.get(), MPFR_RNDN);
    if (support.tag == Support::NonNegativeIntegers && streak >= 8) {
      BigFloat err(VERIFY_PREC);
      // Twice the last term stands for the dropped tail. For terms shrinking by a constant ratio q
      // the tail is t·q/(1−q), which stays within 2t as long as q is at most 2/3.
      mpfr_mul_ui(err.get(), t.get(), 2, MPFR_RNDN);
      return QuadOutcome::converged(s, std::move(err));
    }
  }
  // The loop ran out without a streak of eight, so the partial sum of an infinite series says
  // nothing about its tail and is discarded.
  if (support.tag == Support::NonNegativeIntegers) return QuadOutcome::of(QuadOutcome::NotConverged);
  // A finite support was summed to its last term, so there is no truncation error to report.
  BigFloat zero(VERIFY_PREC);
  mpfr_set_zero(zero.get(), 1);
  return QuadOutcome::converged(s, std::move(zero));
}

// Smallest interval covering both hints, each a centre and a half-width; an absent hint yields the
// other one. For (0, 1) and (5, 2) the ends are −1 and 7, which gives centre 3 and half-width 4.
Hint union_of(const Hint& a, const Hint& b) {
  if (!a) return b;
  if (!b) return a;
  BigFloat lo(VERIFY_PREC), hi(VERIFY_PREC), t(VERIFY_PREC);
  mpfr_sub(lo.get(), a->first.get(), a->second.get(), MPFR_RNDN);
  mpfr_sub(t.get(), b->first.get(), b->second.get(), MPFR_RNDN);
  mpfr_min(lo.get(), lo.get(), t.get(), MPFR_RNDN);
  mpfr_add(hi.get(), a->first.get(), a->second.get(), MPFR_RNDN);
  mpfr_add(t.get(), b->first.get(), b->second.get(), MPFR_RNDN);
  mpfr_max(hi.get(), hi.get(), t.get(), MPFR_RNDN);
  BigFloat c(VERIFY_PREC), s(VERIFY_PREC);
  mpfr_add(c.get(), lo.get(), hi.get(), MPFR_RNDN);
  mpfr_mul_d(c.get(), c.get(), 0.5, MPFR_RNDN);
  mpfr_sub(s.get(), hi.get(), lo.get(), MPFR_RNDN);
  mpfr_mul_d(s.get(), s.get(), 0.5, MPFR_RNDN);
  return std::pair{std::move(c), std::move(s)};
}

// Cuts the range at the kinks and integrates each stretch by itself, adding values and errors. An
// empty optional in ends means an infinite end. The kinks must arrive sorted and distinct, as
// kinks_at leaves them, since neighbours in ends become the limits of a piece. On the positive
// half line, kinks −1 and 3 give the pieces [0, 3] and [3, ∞).
QuadOutcome with_kinks(ExprId expr, ExprId var, const QuadDomain& domain, const std::vector<BigFloat>& kinks,
                       const AdmissiblePoint& point, ExprPool& pool) {
  std::optional<BigFloat> lower, upper;
  if (domain.range.tag == QuadRange::PositiveHalf) {
    lower.emplace(VERIFY_PREC);
    mpfr_set_zero(lower->get(), 1);
  } else if (domain.range.tag == QuadRange::Finite) {
    lower = domain.range.a;
    upper = domain.range.b;
  }
  std::vector<std::optional<BigFloat>> ends{lower};
  // Kinks on or beyond an end of the range are dropped by the strict comparisons; keeping them
  // would create empty pieces or pieces outside the support.
  for (const BigFloat& k : kinks)
    if ((!lower || mpfr_cmp(k.get(), lower->get()) > 0) && (!upper || mpfr_cmp(k.get(), upper->get()) < 0))
      ends.emplace_back(k);
  ends.push_back(upper);
  // With no kink left on the whole line both ends are empty. The loop below could not handle that
  // piece, because its last branch dereferences u.
  if (ends.size() == 2 && !lower && !upper)
    return integrate(expr, var, point, pool, [](const QuadIntegrand& f) { return de_integrate(f, QuadRange::of(QuadRange::Whole)); });
  BigFloat total(VERIFY_PREC), err(VERIFY_PREC);
  mpfr_set_zero(total.get(), 1);
  mpfr_set_zero(err.get(), 1);
  for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
    const auto& u = ends[i];
    const auto& v = ends[i + 1];
    QuadOutcome piece = integrate(expr, var, point, pool, [&](const QuadIntegrand& f) {
      if (u && v) return de_integrate(f, QuadRange::finite(*u, *v));
      if (v) return de_integrate_left_of(f, *v);
      return de_integrate_right_of(f, *u);
    });
    // One piece that fails decides the whole integral, and its outcome is passed on unchanged so
    // that a stop or a failure to decay keeps its tag.
    if (piece.tag != QuadOutcome::Converged) return piece;
    mpfr_add(total.get(), total.get(), piece.value.get(), MPFR_RNDN);
    mpfr_add(err.get(), err.get(), piece.error.get(), MPFR_RNDN);
  }
  return QuadOutcome::converged(std::move(total), std::move(err));
}

ProbError withheld(WithheldReason::Kind kind, std::string text = {}) {
  return ProbError::withheld(kind, std::move(text));
}

// A law's density at var and its support, prepared for the gates.
struct LawAt {
  const Distribution& dist;
  ExprId density;
  Support support;
  // Density and support are built once here and reused at every point. The law itself is held by
  // reference and has to outlive this object.
  LawAt(const Distribution& d, ExprId var, ExprPool& pool)
      : dist(d), density(max_min_to_piecewise(dists::pdf(d, var, pool), pool)), support(dists::support(d, pool)) {}
};

// The domain of the 192-bit estimate at a point, prepared on first use: the
// ball enclosure needs none, and most points never fall back to the estimate.
class LazyDomain {
 public:
  LazyDomain(const LawAt& law, ExprId var, const AdmissiblePoint& point, ExprPool& pool)
      : law_(law), var_(var), point_(point), pool_(pool) {}
  // There are three results: a pointer into this object, a null pointer when no usable domain was
  // found, and an error for a budget stop. tried_ is set before the work starts, so an
  // unsuccessful preparation is not repeated on a later call.
  std::expected<const QuadDomain*, BudgetExceeded> get() {
    if (!tried_) {
      tried_ = true;
      auto d = prepare_domain(law_.density, var_, law_.support, point_, pool_);
      if (!d) return std::unexpected(d.error());
      domain_ = std::move(*d);
    }
    return domain_ ? &*domain_ : nullptr;
  }

 private:
  const LawAt& law_;
  ExprId var_;
  const AdmissiblePoint& point_;
  ExprPool& pool_;
  bool tried_ = false;
  std::optional<QuadDomain> domain_;
};

// Calls visit(point, domain) for every point. A budget stop or a failure
// that visit returns ends the walk with it.
template <class Visit>
ProbResult<void> each_domain(const std::vector<AdmissiblePoint>& points, const LawAt& law, ExprId var,
                             ExprPool& pool, Visit visit) {
  // Each point gets its own LazyDomain, because the location of the mass depends on the parameter
  // values. It refers to the point and dies with the iteration, so visit must not keep it or a
  // pointer obtained from it.
  for (const AdmissiblePoint& point : points) {
    LazyDomain domain(law, var, point, pool);
    if (auto r = visit(point, domain); !r) return r;
  }
  return {};
}

// The defining integral or sum at a point: a ball enclosure when one
// closes; otherwise the 192-bit estimate, which can confirm a form within
// the tolerance but never refute one.
QuadOutcome defining(const LawAt& law, ExprId expr, ExprId var, const std::vector<BigFloat>& kinks,
                     const AdmissiblePoint& point, ExprPool& pool, LazyDomain& domain) {
  BallDefining b = ball_defining(expr, var, law.dist, point, pool);
  if (b.value) {
    // Here the error is the radius of a ball. The rigorous flag tells compare_outcome that a
    // disagreement with this value is a proof and not merely a numerical discrepancy.
    QuadOutcome out = QuadOutcome::converged(b.value->mid(), b.value->rad());
    out.rigorous = true;
    return out;
  }
  // Checked between the two attempts, so that an enclosure attempt that used up the budget is
  // reported as a stop before the estimate begins.
  if (auto st = budget::check(); !st) {
    QuadOutcome out = QuadOutcome::of(QuadOutcome::Stopped);
    out.stop = st.error();
    return out;
  }
  // Stays null for a discrete support, where quadrature_gate sums the terms and never reads the
  // domain.
  const QuadDomain* d = nullptr;
  if (!law.support.discrete()) {
    auto got = domain.get();
    if (!got) {
      QuadOutcome out = QuadOutcome::of(QuadOutcome::Stopped);
      out.stop = got.error();
      return out;
    }
    d = *got;
    if (!d) {
      QuadOutcome out = QuadOutcome::of(QuadOutcome::NotConverged);
      out.why = b.why + "; the 192-bit estimate found no mass of the density either";
      return out;
    }
  }
  QuadOutcome out = quadrature_gate(expr, var, law.support, d, kinks, point, pool);
  // The reason the enclosure failed is put in front of the reason the estimate failed, so the
  // message that reaches verdict names both attempts. The tag is left alone, and a stop therefore
  // still ends the gate.
  if (out.tag != QuadOutcome::Converged)
    out.why = b.why + (out.tag == QuadOutcome::FailsToDecay ? "; the 192-bit estimate does not decay at the ends"
                                                            : "; the 192-bit estimate did not converge");
  return out;
}

// The outcome's stop as a failure, when it is one.
ProbResult<void> stop_of(const QuadOutcome& out) {
  if (out.tag == QuadOutcome::Stopped) return std::unexpected(*out.stop);
  return {};
}

// What a gate saw: confirmations, divergent-looking quadratures, and why
// the others were undecided.
struct Tally {
  VerifyEvidence ev;
  std::uint32_t diverged = 0, enclosed = 0, closed_evaluated = 0, attempted = 0;
  std::string undecided;  // the first reason
  // Later reasons are ignored. verdict also reads an empty string as a sign that nothing was
  // noted, so a path that leaves a point undecided without a note affects which error is reported.
  void note(std::string why) {
    if (undecided.empty()) undecided = std::move(why);
  }
};

// The ends are rounded outwards at the working precision before they are converted to double for
// the message.
std::string interval_text(const BigFloat& mid, const BigFloat& rad) {
  BigFloat lo(VERIFY_PREC), hi(VERIFY_PREC);
  mpfr_sub(lo.get(), mid.get(), rad.get(), MPFR_RNDD);
  mpfr_add(hi.get(), mid.get(), rad.get(), MPFR_RNDU);
  return fmt::format("[{:.17g}, {:.17g}]", lo.to_double(), hi.to_double());
}

// A quadrature against the closed form at the point. With an enclosure the
// balls decide: a difference that excludes 0 proves the form wrong (the gate
// ends), one inside the tolerance confirms it, anything else is undecided.
// With an estimate only a confirmation counts.
ProbResult<void> compare_outcome(const QuadOutcome& out, ExprId closed, const AdmissiblePoint& point, ExprPool& pool,
                                 Tally& t) {
  // Returning success means only that the walk may go on; whether the point confirmed anything is
  // recorded in t. An error is returned for a budget stop or a proved disagreement, and both end
  // the gate at once.
  ++t.attempted;
  if (out.tag == QuadOutcome::FailsToDecay) ++t.diverged;
  if (out.tag != QuadOutcome::Converged) {
    t.note(out.why.empty() ? "the defining integral was neither enclosed nor estimated" : out.why);
    return stop_of(out);
  }
  if (out.rigorous) ++t.enclosed;
  auto ball = eval_ball(closed, point, pool);
  // No note is made here. If the closed form fails in this way at all points and nothing else was
  // noted, verdict sees an empty reason with closed_evaluated at 0 and answers NotEvaluable.
  if (!ball) return {};
  *ball = offset_closed(std::move(*ball));
  ++t.closed_evaluated;
  if (out.rigorous) {
    ArbBall q = ArbBall::from_parts(out.value, out.error, VERIFY_PREC);
    ArbBall diff = ArbBall::sub(*ball, q);
    if (!diff.contains_zero())
      return std::unexpected(withheld(
          WithheldReason::Disagrees,
          fmt::format("closed form {} vs enclosure {} of the defining integral: their difference excludes 0",
                      fixed17(ball->mid()), interval_text(out.value, out.error))));
    // The gap is the largest possible size of the difference, divided by max(1, |value|) and
    // rounded up: relative for large values, absolute for small ones. A gap of 1e-10 at value 250
    // becomes 4e-13 and passes, while the same gap at value 0.01 is divided by 1 and does not.
    BigFloat scale(VERIFY_PREC), gap = diff.mag_upper();
    mpfr_abs(scale.get(), out.value.get(), MPFR_RNDN);
    if (mpfr_cmp_ui(scale.get(), 1) < 0) mpfr_set_ui(scale.get(), 1, MPFR_RNDN);
    mpfr_div(gap.get(), gap.get(), scale.get(), MPFR_RNDU);
    // The balls overlap but leave too much room. An enclosure [0.9, 1.1] around a closed form of 1
    // contains it and still proves little, since the difference may be as large as 0.1.
    if (mpfr_cmp_d(gap.get(), 1e-12) > 0) {
      t.note(fmt::format("the enclosure {} of the defining integral is too wide to confirm the closed form {}",
                         interval_text(out.value, out.error), fixed17(ball->mid())));
      return {};
    }
    ++t.ev.passed;
    t.ev.max_relative = std::max(t.ev.max_relative, gap.to_double());
    return {};
  }
  // An empty result means the estimate and the closed form do not match. Without an enclosure that
  // is only noted, and the remaining points can still supply the confirmations needed.
  auto rel = compare_with_quadrature(*ball, out.value, out.error);
  if (!rel) {
    t.note(fmt::format("the 192-bit estimate {} of the defining integral (not an enclosure) differs from the closed "
                       "form {}, and no ball enclosure was found ({})",
                       fixed17(out.value), fixed17(ball->mid()), out.why.empty() ? "no reason given" : out.why));
    return {};
  }
  ++t.ev.passed;
  t.ev.max_relative = std::max(t.ev.max_relative, *rel);
  return {};
}

// The end of a gate: a proved divergence is DoesNotExist; a form the closed
// form could not be evaluated for anywhere is NotEvaluable; too few
// confirmations otherwise leave the check undecided.
ProbResult<VerifyEvidence> verdict(const Tally& t, std::size_t required, ExprId body, ExprId var,
                                   const Distribution& dist, ExprPool& pool) {
  // The second condition keeps a required count of 0 from passing a gate that confirmed nothing.
  if (t.ev.passed >= required && t.ev.passed > 0) return t.ev;
  // A quadrature that fails to decay is only a hint, so the divergence has to be proved before
  // DoesNotExist is reported. The proof is tried only when no point confirmed the form, and is
  // skipped for callers that pass an empty body.
  if (t.ev.passed == 0 && t.diverged > 0 && body != ExprId{})
    if (auto proof = proved_divergence(body, var, dist, pool)) return std::unexpected(ProbError::does_not_exist(*proof));
  if (t.closed_evaluated == 0 && t.attempted > 0 && t.undecided.empty())
    return std::unexpected(withheld(WithheldReason::NotEvaluable));
  return std::unexpected(withheld(
      WithheldReason::Undecided,
      fmt::format("{} of the {} confirmations needed were obtained; {}", t.ev.passed, required,
                  t.undecided.empty() ? std::string("the closed form could not be evaluated at the points tried")
                                      : t.undecided)));
}

// Values of the kinks at this point, in the order with_kinks relies on. A kink that cannot be
// evaluated is left out, so the integral is then not cut there.
std::vector<BigFloat> kinks_at(const IdList& kink_exprs, const AdmissiblePoint& point, ExprPool& pool) {
  std::vector<BigFloat> kinks;
  for (ExprId k : kink_exprs)
    if (auto b = eval_ball(k, point, pool)) kinks.push_back(b->mid());
  std::sort(kinks.begin(), kinks.end(), [](const BigFloat& a, const BigFloat& b) { return mpfr_less_p(a.get(), b.get()); });
  // unique removes only neighbours, so the sort has to come first. Two kinks that coincide at this
  // point would otherwise produce a piece of zero width.
  kinks.erase(std::unique(kinks.begin(), kinks.end(),
                          [](const BigFloat& a, const BigFloat& b) { return mpfr_equal_p(a.get(), b.get()); }),
              kinks.end());
  return kinks;
}

}  // namespace

// One value for the whole process, returned by reference so that callers can set it. It is added
// to each closed form before compare_outcome compares it, so anything but the default 0 shifts the
// results of all gates.
std::atomic<double>& closed_form_offset() {
  static std::atomic<double> offset{0};
  return offset;
}

// With an offset of 0 the ball is handed back untouched, without going through another ball
// addition.
ArbBall offset_closed(ArbBall closed) {
  const double e = closed_form_offset().load(std::memory_order_relaxed);
  return e == 0 ? closed : ArbBall::add(closed, ArbBall::from_f64(e, VERIFY_PREC));
}

void offset_closed(BigFloat& closed) {
  const double e = closed_form_offset().load(std::memory_order_relaxed);
  if (e != 0) mpfr_add_d(closed.get(), closed.get(), e, MPFR_RNDN);
}


// Prepares expr for repeated evaluation in var: freeze_constants supplies a rewritten expression
// with balls for the symbols it introduced, and those are bound beside pi and the parameters of
// the point. Only var is left to be set per evaluation. The result keeps a pointer to pool, which
// must outlive it.
PointIntegrand integrand(ExprId expr, ExprId var, const AdmissiblePoint& point, ExprPool& pool) {
  FrozenList frozen;
  ExprId e = freeze_constants(expr, var, point, pool, frozen);
  PointIntegrand f{BallEnv(VERIFY_PREC), var, e, &pool, false, {}, {}};
  f.env.bind(pool.pi(), pi_ball(VERIFY_PREC));
  for (const auto& [sym, value] : point) f.env.bind(sym, from_float_exact(value));
  for (auto& [sym, ball] : frozen) f.env.bind(sym, std::move(ball));
  // An expression that point_evaluable accepts is evaluated on plain floats, so the midpoints of
  // all bindings are copied over. This has to follow the binding steps above, or the copy would
  // lack symbols. var gets its own entry as well.
  if (point_evaluable(e, pool)) {
    f.plain = true;
    for (const auto& [sym, ball] : f.env.bindings) f.values.emplace(sym, ball.mid());
    f.values.insert_or_assign(var, BigFloat(VERIFY_PREC));
  }
  return f;
}

// Captures f by reference: f must outlive the returned function and must not be moved while it is
// in use.
QuadIntegrand callable(PointIntegrand& f) {
  return [&f](const BigFloat& x) { return ball::eval_at_point(f, x); };
}

// Finds where the density has its mass and accepts the result only if the density integrates to 1
// there. An empty optional means no usable domain, which is also the answer for discrete supports,
// while the error channel is reserved for budget stops.
std::expected<std::optional<QuadDomain>, BudgetExceeded> prepare_domain(ExprId density, ExprId var,
                                                                        const Support& support,
                                                                        const AdmissiblePoint& point, ExprPool& pool) {
  PointIntegrand f = integrand(density, var, point, pool);
  QuadIntegrand g = callable(f);
  QuadDomain domain;
  switch (support.tag) {
    case Support::Real:
    case Support::Positive: {
      // On the positive half line the search runs on a logarithmic scale, and the same distinction
      // selects the range.
      bool log_scale = support.tag == Support::Positive;
      domain.range.tag = log_scale ? QuadRange::PositiveHalf : QuadRange::Whole;
      if (auto st = budget::check(); !st) return std::unexpected(st.error());
      MassLocation m = locate_mass(g, log_scale);
      if (m.tag != MassLocation::Found) return std::nullopt;
      domain.hint = std::pair{std::move(m.center), std::move(m.half_width)};
      break;
    }
    // A finite interval gets no hint; its evaluated ends already confine the integration.
    case Support::Interval: {
      auto lo = eval_ball(support.lo, point, pool), hi = eval_ball(support.hi, point, pool);
      if (!lo || !hi) return std::nullopt;
      domain.range = QuadRange::finite(lo->mid(), hi->mid());
      break;
    }
    default: return std::nullopt;
  }
  QuadOutcome norm = de_sum(g, domain.range, domain.hint);
  if (norm.tag == QuadOutcome::Stopped) return std::unexpected(*norm.stop);
  if (norm.tag != QuadOutcome::Converged) return std::nullopt;
  BigFloat one(VERIFY_PREC);
  mpfr_set_ui(one.get(), 1, MPFR_RNDN);
  // The normalisation tests the hint as well as the density. If the search settled on a minor bump
  // and the integral came out as 0.97, the domain is rejected here rather than used for the
  // integrand.
  if (relative_difference(norm.value, one) > 1e-10) return std::nullopt;
  return domain;
}

// Chooses the estimate by case: a sum for discrete laws, a cut integral when there are kinks,
// otherwise one integral guided by a hint. The domain may be null only for a discrete support;
// elsewhere null gives NotConverged. With kinks the hint is not used.
QuadOutcome quadrature_gate(ExprId expr, ExprId var, const Support& support, const QuadDomain* domain,
                            const std::vector<BigFloat>& kinks, const AdmissiblePoint& point, ExprPool& pool) {
  if (support.discrete()) return discrete_sum(expr, var, support, point, pool);
  if (!domain) return QuadOutcome::of(QuadOutcome::NotConverged);
  if (!kinks.empty()) return with_kinks(expr, var, *domain, kinks, point, pool);
  PointIntegrand f = integrand(expr, var, point, pool);
  QuadIntegrand g = callable(f);
  Hint hint = domain->hint;
  if (domain->range.tag != QuadRange::Finite) {
    if (auto st = budget::check(); !st) return stopped(st.error());
    MassLocation m = locate_mass(g, domain->range.tag == QuadRange::PositiveHalf);
    // The integrand can peak far from the density. For exp(5x) times the standard normal density
    // the mass sits around 5 and not around 0, so the hint is widened to cover both places.
    if (m.tag == MassLocation::Found) hint = union_of(hint, std::pair{std::move(m.center), std::move(m.half_width)});
  } else {
    hint.reset();
  }
  return de_sum(g, domain->range, hint);
}

// Integrates the density from the lower end of its support to x, or from minus infinity for a law
// on the whole line. Discrete supports are answered with NotConverged.
QuadOutcome cdf_quadrature(ExprId density, ExprId var, const Support& support, const BigFloat& x,
                           const AdmissiblePoint& point, ExprPool& pool) {
  std::optional<BigFloat> lower;
  if (support.tag == Support::Positive) {
    lower.emplace(VERIFY_PREC);
    mpfr_set_zero(lower->get(), 1);
  } else if (support.tag == Support::Interval) {
    auto lo = eval_ball(support.lo, point, pool);
    if (!lo) return QuadOutcome::of(QuadOutcome::NotConverged);
    lower = lo->mid();
  } else if (support.tag != Support::Real) {
    return QuadOutcome::of(QuadOutcome::NotConverged);
  }
  return integrate(density, var, point, pool, [&](const QuadIntegrand& f) {
    return lower ? de_integrate(f, QuadRange::finite(*lower, x)) : de_integrate_left_of(f, x);
  });
}

// Every outcome other than Converged becomes an empty result, a budget stop included, so a caller
// that must tell them apart cannot use this function. The error estimate is dropped as well.
std::optional<BigFloat> quadrature_value(ExprId expr, ExprId var, const QuadRange& range,
                                         const AdmissiblePoint& point, ExprPool& pool) {
  QuadOutcome out = integrate(expr, var, point, pool, [&](const QuadIntegrand& f) { return de_integrate(f, range); });
  if (out.tag != QuadOutcome::Converged) return std::nullopt;
  return std::move(out.value);
}


// Compares the closed form with the defining integral at each point and lets verdict judge the
// tally. integrand_expr must already contain the density, since it is integrated as it stands; the
// law supplies the support and the domain.
ProbResult<VerifyEvidence> check_at_points(const std::vector<AdmissiblePoint>& points, ExprId closed,
                                           ExprId integrand_expr, ExprId var, const Distribution& dist,
                                           const IdList& kink_exprs, ExprPool& pool) {
  if (points.empty()) return std::unexpected(withheld(WithheldReason::NoAdmissiblePoint));
  // One point needs one confirmation, two or three points need two, so with three points one may
  // stay undecided.
  std::size_t required = std::min<std::size_t>(points.size(), 2);
  ExprId body = max_min_to_piecewise(integrand_expr, pool);
  LawAt law(dist, var, pool);
  Tally t;
  auto walked = each_domain(points, law, var, pool, [&](const AdmissiblePoint& point, LazyDomain& domain) {
    QuadOutcome out = defining(law, body, var, kinks_at(kink_exprs, point, pool), point, pool, domain);
    return compare_outcome(out, closed, point, pool, t);
  });
  if (!walked) return std::unexpected(walked.error());
  return verdict(t, required, body, var, dist, pool);
}

ProbResult<VerifyEvidence> verify_expectation(ExprId closed, ExprId integrand_expr, ExprId var,
                                              const Distribution& dist, const IdList& kinks, ExprPool& pool) {
  auto points = admissible_points(closed, integrand_expr, var, dist, nullptr, {}, pool);
  return check_at_points(points, closed, integrand_expr, var, dist, kinks, pool);
}

// The second law and the extra expressions influence only the choice of points. The integral
// itself is taken over dist, and no kinks are cut.
ProbResult<VerifyEvidence> verify_expectation_pair(ExprId closed, ExprId integrand_expr, ExprId var,
                                                   const Distribution& dist, const Distribution& other,
                                                   const IdList& extra, ExprPool& pool) {
  auto points = admissible_points(closed, integrand_expr, var, dist, &other, extra, pool);
  return check_at_points(points, closed, integrand_expr, var, dist, {}, pool);
}

// Success means that no proof of divergence was found. It does not prove that the expectation
// exists.
ProbResult<void> expectation_converges(ExprId integrand_expr, ExprId var, const Distribution& dist, ExprPool& pool) {
  if (auto proof = proved_divergence(max_min_to_piecewise(integrand_expr, pool), var, dist, pool))
    return std::unexpected(ProbError::does_not_exist(*proof));
  return {};
}

// Checks a closed form that depends on an argument. If the argument is a symbol, it is given
// values from samples at each parameter point; otherwise the expression already fixes it and each
// point is checked once.
ProbResult<VerifyEvidence> genfun_gate(ExprId closed, ExprId integrand_expr, ExprId var, ExprId argument,
                                       const IdList& samples, const Distribution& dist, ExprPool& pool,
                                       const IdList& extra) {
  auto points = admissible_points(closed, integrand_expr, var, dist, nullptr, extra, pool);
  if (points.empty()) return std::unexpected(withheld(WithheldReason::NoAdmissiblePoint));
  const bool symbolic = pool.node(argument).is<node::Symbol>();
  if (symbolic && samples.empty()) return std::unexpected(withheld(WithheldReason::NoAdmissiblePoint));
  const std::size_t per_point = symbolic ? std::min<std::size_t>(samples.size(), 2) : 1;
  ExprId body = max_min_to_piecewise(integrand_expr, pool);
  LawAt law(dist, var, pool);
  Tally t;
  auto walked = each_domain(points, law, var, pool, [&](const AdmissiblePoint& point, LazyDomain&) {
    std::vector<AdmissiblePoint> at_args;
    if (!symbolic) at_args.push_back(point);
    // Samples are tried in order until per_point of them could be evaluated. One that cannot be
    // evaluated is skipped and the next takes its place.
    for (std::size_t i = 0; symbolic && i < samples.size() && at_args.size() < per_point; ++i) {
      auto b = eval_ball(samples[i], point, pool);
      if (!b) continue;
      AdmissiblePoint q = point;
      // The point may already bind the argument. Its value is then replaced, so that the symbol
      // does not appear twice with different values.
      auto it = std::find_if(q.begin(), q.end(), [&](const auto& e) { return e.first == argument; });
      if (it != q.end()) it->second = b->mid();
      else q.emplace_back(argument, b->mid());
      at_args.push_back(std::move(q));
    }
    for (const AdmissiblePoint& q : at_args) {
      // The domain is prepared for q, which includes the argument's value, so the one each_domain
      // supplies for the bare point is not used.
      LazyDomain domain(law, var, q, pool);
      QuadOutcome out = defining(law, body, var, {}, q, pool, domain);
      if (auto r = compare_outcome(out, closed, q, pool, t); !r) return r;
    }
    return ProbResult<void>{};
  });
  if (!walked) return std::unexpected(walked.error());
  // With three points and four samples per_point is 2, so four confirmations are required out of
  // at most six comparisons.
  return verdict(t, std::min<std::size_t>(points.size(), 2) * per_point, body, var, dist, pool);
}

// Checks a closed form against a polynomial in central moments, each moment being its own defining
// integral. A factor (r, k) stands for the r-th central moment to the power k, so m4 − 3·m2² is
// given as coefficient 1 with (4, 1) and coefficient −3 with (2, 2).
ProbResult<VerifyEvidence> cumulant_gate(ExprId closed, const std::vector<CumulantTerm>& terms, ExprId mean,
                                         ExprId var, const Distribution& dist, ExprPool& pool) {
  auto points = admissible_points(closed, mean, var, dist, nullptr, {}, pool);
  if (points.empty()) return std::unexpected(withheld(WithheldReason::NoAdmissiblePoint));
  // Sorted distinct orders let each moment be integrated once per point however many terms use it,
  // and make the binary search in `at` valid. The example m4 − 3·m2² needs the orders 2 and 4.
  std::vector<std::uint32_t> orders;
  for (const auto& t : terms)
    for (auto [r, k] : t.factors) orders.push_back(r);
  std::sort(orders.begin(), orders.end());
  orders.erase(std::unique(orders.begin(), orders.end()), orders.end());
  LawAt law(dist, var, pool);
  std::vector<ExprId> moment_integrands;
  for (std::uint32_t r : orders)
    moment_integrands.push_back(max_min_to_piecewise(
        pool.mul({pool.pow(prob::sub(var, mean, pool), pool.integer(static_cast<std::int32_t>(r))), law.density}), pool));
  Tally tally;
  auto walked = each_domain(points, law, var, pool, [&](const AdmissiblePoint& point, LazyDomain& domain) {
    std::vector<QuadOutcome> m;
    bool rigorous = true;
    for (ExprId integrand_r : moment_integrands) {
      m.push_back(defining(law, integrand_r, var, {}, point, pool, domain));
      // Without one of the moments the polynomial has no value, so the failed outcome is recorded
      // as this point's result and the other moments are not computed.
      if (m.back().tag != QuadOutcome::Converged) return compare_outcome(m.back(), closed, point, pool, tally);
      // A single estimated moment makes the whole combination an estimate, which can then confirm
      // the closed form but not refute it.
      rigorous = rigorous && m.back().rigorous;
    }
    auto at = [&](std::uint32_t r) -> const QuadOutcome& {
      // The search assumes that r is present. It is, because orders was collected from the same
      // terms.
      return m[static_cast<std::size_t>(std::lower_bound(orders.begin(), orders.end(), r) - orders.begin())];
    };
    if (rigorous) {
      // Every moment is a ball, and so is the polynomial in them.
      ArbBall total = ArbBall::exact_si(0, VERIFY_PREC);
      for (const auto& term : terms) {
        ArbBall value = ArbBall::exact_si(term.coefficient, VERIFY_PREC);
        for (auto [r, k] : term.factors)
          value = ArbBall::mul(value, ArbBall::powi(ArbBall::from_parts(at(r).value, at(r).error, VERIFY_PREC), k));
        total = ArbBall::add(total, value);
      }
      QuadOutcome out = QuadOutcome::converged(total.mid(), total.rad());
      out.rigorous = true;
      return compare_outcome(out, closed, point, pool, tally);
    }
    // First-order error propagation: relative errors add up over the factors, each counted k
    // times, and are scaled by the size of the term. For −3·m2² with m2 = 2 and error 1e-20 the
    // relative error is 2·5e-21 = 1e-20, the term is −12, and its error 1.2e-19.
    BigFloat total(VERIFY_PREC), err(VERIFY_PREC), value(VERIFY_PREC), rel(VERIFY_PREC), t(VERIFY_PREC);
    mpfr_set_zero(total.get(), 1);
    mpfr_set_zero(err.get(), 1);
    for (const auto& term : terms) {
      mpfr_set_si(value.get(), term.coefficient, MPFR_RNDN);
      mpfr_set_zero(rel.get(), 1);
      for (auto [r, k] : term.factors) {
        const QuadOutcome& mr = at(r);
        for (std::uint32_t i = 0; i < k; ++i) mpfr_mul(value.get(), value.get(), mr.value.get(), MPFR_RNDN);
        // Guards the division by the moment's absolute value; odd central moments of a symmetric
        // law are zero.
        if (!mpfr_zero_p(mr.value.get())) {
          mpfr_abs(t.get(), mr.value.get(), MPFR_RNDN);
          mpfr_div(t.get(), mr.error.get(), t.get(), MPFR_RNDN);
          mpfr_mul_ui(t.get(), t.get(), k, MPFR_RNDN);
          mpfr_add(rel.get(), rel.get(), t.get(), MPFR_RNDN);
        }
      }
      mpfr_abs(t.get(), value.get(), MPFR_RNDN);
      mpfr_mul(t.get(), t.get(), rel.get(), MPFR_RNDN);
      mpfr_add(err.get(), err.get(), t.get(), MPFR_RNDN);
      mpfr_add(total.get(), total.get(), value.get(), MPFR_RNDN);
    }
    return compare_outcome(QuadOutcome::converged(std::move(total), std::move(err)), closed, point, pool, tally);
  });
  if (!walked) return std::unexpected(walked.error());
  // The value combines several integrals, so there is no single body whose divergence could be
  // proved. The empty ExprId makes verdict skip that step.
  return verdict(tally, std::min<std::size_t>(points.size(), 2), ExprId{}, var, dist, pool);
}

}  // namespace verify
}  // namespace vantorel
