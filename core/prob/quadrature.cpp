// Double-exponential quadrature at 192 bits: tanh-sinh on a finite interval,
// sinh-sinh on the line and (on the log scale) on the half-line, centred on
// where the integrand's mass was found. Levels halve the step and reuse the
// running sum; a level agreeing with the previous one to 1e-20 ends the
// integration, outer terms that are not negligible mean it does not decay.
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/prob/verify.hpp"

namespace vantorel::verify {
namespace {


BigFloat fl(double v) { return BigFloat::from_double(v, QUAD_PREC); }

// On the log scale a probe at v evaluates the integrand at e^v: past this
// v that leaves the double range, where sin and cos need π to as many bits
// as the argument has (seconds at e^(2^24)). Mass beyond e^709 is not
// located; the estimate then fails to converge and confirms nothing.
constexpr double kLogScaleProbeMax = 709.0;

// |f(v)| on the plain scale, |f(e^v)|·e^v on the log scale.
std::optional<BigFloat> probe(const QuadIntegrand& f, double v, bool log_scale) {
  BigFloat x = fl(v), ev(QUAD_PREC);
  if (log_scale) {
    mpfr_exp(ev.get(), x.get(), MPFR_RNDN);
    x = ev;
  }
  auto y = f(x);
  if (!y || !finite(*y)) return std::nullopt;
  BigFloat g(QUAD_PREC);
  mpfr_abs(g.get(), y->get(), MPFR_RNDN);
  if (log_scale) mpfr_mul(g.get(), g.get(), ev.get(), MPFR_RNDN);
  if (!finite(g)) return std::nullopt;
  return g;
}

// The first step at which g falls below the threshold, walking away from m.
std::optional<double> edge(const QuadIntegrand& f, double m, double h0, int dir, const BigFloat& threshold,
                           bool log_scale) {
  double h = h0;
  for (int i = 0; i < 140; ++i, h *= 2) {
    double at = m + dir * h;
    if (log_scale && at >= kLogScaleProbeMax) return kLogScaleProbeMax;
    auto g = probe(f, at, log_scale);
    if (!g || mpfr_cmp(g->get(), threshold.get()) < 0) return at;
  }
  return std::nullopt;
}

MassLocation mass(MassLocation::Tag tag) {
  MassLocation m;
  m.tag = tag;
  return m;
}

QuadIntegrand shifted(const QuadIntegrand& f, const BigFloat& c, int dir) {
  return [&f, c, dir](const BigFloat& y) -> std::optional<BigFloat> {
    BigFloat x(QUAD_PREC);
    if (dir < 0) mpfr_sub(x.get(), c.get(), y.get(), MPFR_RNDN);
    else mpfr_add(x.get(), c.get(), y.get(), MPFR_RNDN);
    return f(x);
  };
}

// What a node needs that depends on t alone, the same in every integration:
// u = (π/2)·sinh t, sinh u, the weight factors (π/2)·cosh t·cosh u (line and
// half-line) and (π/2)·cosh t / cosh²u (interval), and the fraction
// 1/(1 + e^(2|u|)) of the interval between the node and its nearer end.
struct NodeConst {
  double t;
  bool left;  // u ≤ 0: measured from the lower end
  BigFloat sinh_u{QUAD_PREC}, w_line{QUAD_PREC}, w_finite{QUAD_PREC}, frac{QUAD_PREC};
};

// The nodes of one level (all of level 0, the odd multiples of h after it),
// built once per process on first use and kept to its end (never freed, so
// no exit-time destructor races the allocation hooks).
const std::vector<NodeConst>& level_nodes(int level) {
  static std::array<std::once_flag, DE_MAX_LEVELS> once;
  static auto& table = *new std::array<std::vector<NodeConst>, DE_MAX_LEVELS>();
  std::call_once(once[static_cast<std::size_t>(level)], [level] {
    double h = std::ldexp(1.0, -(level + 1));
    long u_max = static_cast<long>(DE_T_MAX / h);
    long k0 = -u_max, step = 1;
    if (level > 0) {
      step = 2;
      if (k0 % 2 == 0) ++k0;
    }
    BigFloat half_pi(QUAD_PREC), tt(QUAD_PREC), sht(QUAD_PREC), cht(QUAD_PREC), u(QUAD_PREC), chu(QUAD_PREC), e(QUAD_PREC);
    mpfr_const_pi(half_pi.get(), MPFR_RNDN);
    mpfr_mul_d(half_pi.get(), half_pi.get(), 0.5, MPFR_RNDN);
    auto& nodes = table[static_cast<std::size_t>(level)];
    for (long k = k0; k <= u_max; k += step) {
      NodeConst n{static_cast<double>(k) * h, false};
      mpfr_set_d(tt.get(), n.t, MPFR_RNDN);
      mpfr_sinh_cosh(sht.get(), cht.get(), tt.get(), MPFR_RNDN);
      mpfr_mul(u.get(), half_pi.get(), sht.get(), MPFR_RNDN);
      mpfr_sinh_cosh(n.sinh_u.get(), chu.get(), u.get(), MPFR_RNDN);
      n.left = mpfr_sgn(u.get()) <= 0;
      mpfr_mul(n.w_line.get(), half_pi.get(), cht.get(), MPFR_RNDN);
      mpfr_mul(n.w_line.get(), n.w_line.get(), chu.get(), MPFR_RNDN);
      mpfr_mul(n.w_finite.get(), half_pi.get(), cht.get(), MPFR_RNDN);
      mpfr_sqr(e.get(), chu.get(), MPFR_RNDN);
      mpfr_div(n.w_finite.get(), n.w_finite.get(), e.get(), MPFR_RNDN);
      mpfr_mul_si(e.get(), u.get(), n.left ? -2 : 2, MPFR_RNDN);
      mpfr_exp(e.get(), e.get(), MPFR_RNDN);
      mpfr_add_ui(e.get(), e.get(), 1, MPFR_RNDN);
      mpfr_ui_div(n.frac.get(), 1, e.get(), MPFR_RNDN);
      nodes.push_back(std::move(n));
    }
  });
  return table[static_cast<std::size_t>(level)];
}

// The node x and weight w for the range (the hint for the unbounded ones).
void node_at(const NodeConst& n, const QuadRange& range, const BigFloat* c, const BigFloat* s, BigFloat& x,
             BigFloat& w) {
  if (range.tag == QuadRange::Finite) {
    BigFloat half(QUAD_PREC);
    mpfr_sub(half.get(), range.b.get(), range.a.get(), MPFR_RNDN);
    mpfr_mul_d(half.get(), half.get(), 0.5, MPFR_RNDN);
    mpfr_mul_ui(x.get(), half.get(), 2, MPFR_RNDN);
    mpfr_mul(x.get(), x.get(), n.frac.get(), MPFR_RNDN);
    if (n.left) mpfr_add(x.get(), range.a.get(), x.get(), MPFR_RNDN);
    else mpfr_sub(x.get(), range.b.get(), x.get(), MPFR_RNDN);
    mpfr_mul(w.get(), half.get(), n.w_finite.get(), MPFR_RNDN);
    return;
  }
  mpfr_mul(w.get(), s->get(), n.w_line.get(), MPFR_RNDN);
  BigFloat y(QUAD_PREC);
  mpfr_mul(y.get(), s->get(), n.sinh_u.get(), MPFR_RNDN);
  mpfr_add(y.get(), c->get(), y.get(), MPFR_RNDN);
  if (range.tag == QuadRange::Whole) {
    mpfr_set(x.get(), y.get(), MPFR_RNDN);
    return;
  }
  mpfr_exp(x.get(), y.get(), MPFR_RNDN);
  mpfr_mul(w.get(), w.get(), x.get(), MPFR_RNDN);
}

}  // namespace

MassLocation locate_mass(const QuadIntegrand& f, bool log_scale) {
  std::vector<double> probes{0.0};
  for (int k = -24; k <= 48; ++k) {
    double v = std::exp2(k / 2.0);
    if (!log_scale || v < kLogScaleProbeMax) probes.push_back(v);
    probes.push_back(-v);
  }
  std::size_t evaluable = 0;
  std::optional<BigFloat> peak;
  double m = 0;
  for (double v : probes) {
    auto g = probe(f, v, log_scale);
    if (!g) continue;
    ++evaluable;
    if (mpfr_sgn(g->get()) > 0 && (!peak || mpfr_cmp(g->get(), peak->get()) > 0)) {
      peak = std::move(*g);
      m = v;
    }
  }
  if (!peak) return mass(evaluable >= probes.size() / 2 ? MassLocation::Zero : MassLocation::Failed);
  BigFloat threshold(QUAD_PREC);
  mpfr_mul_d(threshold.get(), peak->get(), 1e-8, MPFR_RNDN);
  double h0 = std::max(std::fabs(m), 1.0) * 1e-9;
  auto lo = edge(f, m, h0, -1, threshold, log_scale);
  if (!lo) return mass(MassLocation::Failed);
  auto hi = edge(f, m, h0, 1, threshold, log_scale);
  if (!hi) return mass(MassLocation::Failed);
  MassLocation found = mass(MassLocation::Found);
  found.center = fl((*lo + *hi) * 0.5);
  found.half_width = fl((*hi - *lo) * 0.5);
  return found;
}

QuadOutcome de_sum(const QuadIntegrand& f, const QuadRange& range, const Hint& hint) {
  if (range.tag != QuadRange::Finite && !hint) return QuadOutcome::of(QuadOutcome::NotConverged);
  const BigFloat* c = hint ? &hint->first : nullptr;
  const BigFloat* s = hint ? &hint->second : nullptr;
  BigFloat sum(QUAD_PREC), max_term(QUAD_PREC), outer(QUAD_PREC), prev(QUAD_PREC), x(QUAD_PREC), w(QUAD_PREC), term(QUAD_PREC), at(QUAD_PREC);
  mpfr_set_zero(sum.get(), 1);
  mpfr_set_zero(max_term.get(), 1);
  mpfr_set_zero(outer.get(), 1);
  double q = 0;
  bool any = false, have_prev = false;
  for (int level = 0; level < DE_MAX_LEVELS; ++level) {
    if (auto st = budget::check(); !st) {
      QuadOutcome out = QuadOutcome::of(QuadOutcome::Stopped);
      out.stop = st.error();
      return out;
    }
    double h = std::ldexp(1.0, -(level + 1));
    for (const NodeConst& node : level_nodes(level)) {
      double t = node.t;
      node_at(node, range, c, s, x, w);
      if (!finite(x) || !finite(w)) continue;
      if (!mpfr_zero_p(x.get()) && std::labs(mpfr_get_exp(x.get())) > 4096) continue;
      auto v = f(x);
      if (!v) continue;
      mpfr_mul(term.get(), w.get(), v->get(), MPFR_RNDN);
      if (!finite(term)) return QuadOutcome::of(QuadOutcome::FailsToDecay);
      mpfr_abs(at.get(), term.get(), MPFR_RNDN);
      if (mpfr_cmp(at.get(), max_term.get()) > 0) mpfr_set(max_term.get(), at.get(), MPFR_RNDN);
      double abs_t = std::fabs(t);
      if (abs_t > q) {
        mpfr_set(outer.get(), at.get(), MPFR_RNDN);
        q = abs_t;
      } else if (abs_t == q && mpfr_cmp(at.get(), outer.get()) > 0) {
        mpfr_set(outer.get(), at.get(), MPFR_RNDN);
      }
      mpfr_add(sum.get(), sum.get(), term.get(), MPFR_RNDN);
      any = true;
    }
    if (!any) return QuadOutcome::of(QuadOutcome::NotConverged);
    BigFloat est(QUAD_PREC), bound(QUAD_PREC);
    mpfr_mul_d(est.get(), sum.get(), h, MPFR_RNDN);
    if (mpfr_sgn(max_term.get()) > 0) {
      mpfr_mul_d(bound.get(), max_term.get(), DE_TOL, MPFR_RNDN);
      if (mpfr_cmp(outer.get(), bound.get()) > 0) return QuadOutcome::of(QuadOutcome::FailsToDecay);
    }
    if (have_prev) {
      BigFloat e(QUAD_PREC);
      mpfr_sub(e.get(), est.get(), prev.get(), MPFR_RNDN);
      mpfr_abs(e.get(), e.get(), MPFR_RNDN);
      mpfr_abs(bound.get(), est.get(), MPFR_RNDN);
      if (mpfr_cmp_ui(bound.get(), 1) < 0) mpfr_set_ui(bound.get(), 1, MPFR_RNDN);
      mpfr_mul_d(bound.get(), bound.get(), DE_TOL, MPFR_RNDN);
      if (mpfr_cmp(e.get(), bound.get()) <= 0) return QuadOutcome::converged(std::move(est), std::move(e));
    }
    prev = std::move(est);
    have_prev = true;
  }
  return QuadOutcome::of(QuadOutcome::NotConverged);
}

QuadOutcome de_integrate(const QuadIntegrand& f, const QuadRange& range) {
  if (range.tag == QuadRange::Finite) return de_sum(f, range, std::nullopt);
  if (auto st = budget::check(); !st) {
    QuadOutcome out = QuadOutcome::of(QuadOutcome::Stopped);
    out.stop = st.error();
    return out;
  }
  MassLocation m = locate_mass(f, range.tag == QuadRange::PositiveHalf);
  if (m.tag == MassLocation::Zero) {
    QuadOutcome out = QuadOutcome::of(QuadOutcome::Converged);
    mpfr_set_zero(out.value.get(), 1);
    mpfr_set_zero(out.error.get(), 1);
    return out;
  }
  if (m.tag == MassLocation::Failed) return QuadOutcome::of(QuadOutcome::NotConverged);
  return de_sum(f, range, std::pair{std::move(m.center), std::move(m.half_width)});
}

QuadOutcome de_integrate_left_of(const QuadIntegrand& f, const BigFloat& c) {
  return de_integrate(shifted(f, c, -1), QuadRange::of(QuadRange::PositiveHalf));
}

QuadOutcome de_integrate_right_of(const QuadIntegrand& f, const BigFloat& c) {
  return de_integrate(shifted(f, c, 1), QuadRange::of(QuadRange::PositiveHalf));
}

}  // namespace vantorel::verify
