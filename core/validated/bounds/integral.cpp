// Verified integral by adaptive panels. On a panel f is a Taylor model whose
// polynomial is integrated exactly and whose remainder is integrated as a
// bound. A panel the model cannot cover is closed, in this order, by an
// iterated Cauchy mean value theorem (a quotient N/D whose halves vanish
// together at a certified point), by width × interval range (a bounded
// integrand at the end of its domain), or by bisection; a panel nothing
// covers once it may no longer be split is refused with an explanation.
#include <algorithm>
#include <cmath>
#include <deque>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/ball/float_ops.hpp"
#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/simplify/rules.hpp"
#include "core/validated/bounds/bounds.hpp"
#include "core/validated/bounds/box_helpers.hpp"
#include "core/validated/bounds/tape.hpp"

namespace vantorel::bounds {
namespace {

constexpr int kDerivatives = 4;
constexpr int kNewtonSteps = 6;



// A ball holding hi − lo exactly.
ArbBall width_ball(const BigFloat& lo, const BigFloat& hi, std::uint32_t prec) {
  return ArbBall::sub(ArbBall::enclose_float(hi, prec), ArbBall::enclose_float(lo, prec));
}

// ∫_lo^hi f by the model of f on [lo, hi]. The model's variable is
// x = m + r·t with [m − r, m + r] ⊇ [lo, hi], so t runs over the ball
// endpoints t_lo = (lo − m)/r and t_hi = (hi − m)/r, not over all of [−1, 1].
Validated<ArbBall> model_integral(ExprId f, const ExprPool& pool, ExprId var, const BigFloat& lo,
                                  const BigFloat& hi, const BoundsOptions& options, std::uint32_t prec) {
  const taylor::BoxEntry entry{var, lo, hi};
  auto context = taylor::setup_box(pool, std::span(&entry, 1), options.order, prec);
  if (!context) return std::unexpected(context.error());
  auto M = taylor::from_expr(*context, f);
  if (!M) return std::unexpected(M.error());
  const std::uint32_t p = context->prec;
  const ArbBall m = ArbBall::enclose_float(context->mids[0], p), r = ArbBall::enclose_float(context->rads[0], p);
  auto t_lo = ArbBall::div(ArbBall::sub(ArbBall::enclose_float(lo, p), m), r);
  auto t_hi = ArbBall::div(ArbBall::sub(ArbBall::enclose_float(hi, p), m), r);
  if (!t_lo || !t_hi) return std::unexpected(ValidatedError::not_finite("integral piece"));
  ArbBall acc = ArbBall::mul(M->remainder, ArbBall::sub(*t_hi, *t_lo));
  for (const auto& [e, c] : M->coeffs) {
    const auto n = static_cast<std::int64_t>(e[0]) + 1;
    auto term = ArbBall::div(ArbBall::mul(c, ArbBall::sub(ArbBall::powi(*t_hi, n), ArbBall::powi(*t_lo, n))),
                             ArbBall::exact_si(static_cast<long>(n), p));
    if (!term) return std::unexpected(ValidatedError::not_finite("integral piece"));
    acc = ArbBall::add(acc, *term);
  }
  ArbBall I = ArbBall::mul(acc, r);
  if (!finite_ball(I)) return std::unexpected(ValidatedError::not_finite("integral piece"));
  return I;
}

// f = N/D with D from the factors of negative integer power, and the
// derivatives of both with their quotients Q_k = N^(k)/D^(k), k = 1 … 4.
struct QuotientSplit {
  IdList N, D, Q;  // N[k], D[k] for k = 0 … 4; Q[k − 1] for k = 1 … 4
};

std::optional<QuotientSplit> split_quotient(ExprId f, ExprPool& pool, ExprId var) {
  const ExprData& n = pool.node(f);
  IdList factors;
  if (const auto* m = n.get_if<node::Mul>())
    factors = m->factors;
  else if (n.get_if<node::Pow>())
    factors = {f};
  else
    return std::nullopt;
  IdList num, den;
  for (ExprId x : factors) {
    const auto* pw = pool.node(x).get_if<node::Pow>();
    const auto* e = pw ? pool.node(pw->exp).get_if<node::Integer>() : nullptr;
    if (e && e->value.sign() < 0) {
      BigInt minus;
      mpz_neg(minus.get(), e->value.get());
      den.push_back(minus == BigInt(1) ? pw->base : pool.pow(pw->base, pool.integer_big(std::move(minus))));
    } else {
      num.push_back(x);
    }
  }
  if (den.empty()) return std::nullopt;
  auto product = [&](const IdList& xs) {
    if (xs.empty()) return pool.integer(1);
    return xs.size() == 1 ? xs[0] : pool.mul(xs);
  };
  QuotientSplit s{{product(num)}, {product(den)}, {}};
  for (int k = 1; k <= kDerivatives; ++k) {
    if (!derivatives(var, pool, s.N) || !derivatives(var, pool, s.D)) return std::nullopt;
    s.Q.push_back(pool.mul({s.N.back(), pool.pow(s.D.back(), pool.integer(-1))}));
  }
  return s;
}

// Panels share (1 − kRoughShare)·tol in proportion to their width, and an
// accepted panel passes what it left unused on to later panels whose width
// is mostly rounding (near a removable singularity cancellation leaves a
// floor that does not shrink with the panel). The rest is held back for panels with only a
// derivative-free enclosure (the panel next to an endpoint where sqrt or a
// removable quotient has no Taylor model): the j-th such panel may use
// kRoughShare·tol·2^-j, however narrow it is, so refinement toward the
// singular end stops once its bound is small in absolute terms.
constexpr double kRoughShare = 0.125;

// The compiled route's greatest Taylor order: a panel's two runs give the
// enclosures of every order up to it at once, most steps of a run cost time
// linear in the order (their arguments are short polynomials), and each
// panel saved skips two runs and their elementary function values.
constexpr std::size_t kTapeOrder = 40;

// General models tried in vain on rounding-bound panels before the call
// stops trying them (an integrand too large for the tolerance at any
// precision would otherwise build one on every panel).
constexpr int kMaxVainModels = 16;
// And general models at all: each costs as much as hundreds of compiled
// panels, and past this many the integrand is beyond the precision asked.
constexpr int kMaxModels = 64;

class Integrator {
 public:
  Integrator(ExprId f, ExprPool& pool, ExprId var, const BoundsOptions& options)
      : f_(f), pool_(pool), var_(var), options_(options),
        prec_(std::max(options.prec, taylor::kMinWorkingPrecision)) {
    // Where it can, the integrand runs as a compiled program on binary64
    // balls (its panels are then cut at binary64 midpoints); a panel whose
    // width is mostly rounding goes the general way at the precision asked.
    tape_ = PanelTape::compile(f, pool, var);
    tape_order_ = std::max(options.order, kTapeOrder);
  }

  Validated<Enclosure> run(double a, double b) {
    A_ = ball::float_from_d(a, prec_);
    B_ = ball::float_from_d(b, prec_);
    BigFloat T(prec_), w(prec_);
    mpfr_sub(T.get(), B_.get(), A_.get(), MPFR_RNDN);
    // b − a can exceed the largest double (−1e308 to 1e308); the widths are
    // only compared with T and divided by it, so all of them are read as
    // doubles after one common power-of-two scaling that keeps T in range.
    const long scale = std::max<long>(0, static_cast<long>(mpfr_get_exp(T.get())) - 1000);
    const auto scaled = [&](const BigFloat& v, mpfr_rnd_t r) {
      BigFloat s(prec_);
      mpfr_div_2si(s.get(), v.get(), scale, r);
      return mpfr_get_d(s.get(), r);
    };
    const double T_d = scaled(T, MPFR_RNDU);
    const double tol = options_.tol;
    std::vector<std::pair<BigFloat, BigFloat>> stack{{A_, B_}};
    // Panels that bisection does not help (derivative-free ones, rounding-
    // bound ones) that did not fit wait here until the stack is empty: by
    // then the other panels have left their unused tolerance behind.
    std::deque<Deferred> deferred;
    while (!stack.empty() || !deferred.empty()) {
      const bool late = stack.empty();
      BigFloat lo(prec_), hi(prec_);
      std::optional<PanelBall> held;
      if (late) {
        lo = std::move(deferred.front().lo);
        hi = std::move(deferred.front().hi);
        held = std::move(deferred.front().ball);
        deferred.pop_front();
      } else {
        std::tie(lo, hi) = std::move(stack.back());
        stack.pop_back();
      }
      if (!stop_) stop_ = budget_stop();
      // The panels waiting and the deferred ones are this call's memory: their
      // ends and balls beyond the exact-arithmetic bytes already counted.
      if (!stop_ && budget::memory_limited())
        if (auto room = budget::check_room(deferred.size() * sizeof(Deferred) + stack.size() * sizeof(stack[0])); !room)
          stop_ = std::move(room.error());
      const bool stopped = stop_.has_value();
      mpfr_sub(w.get(), hi.get(), lo.get(), MPFR_RNDN);
      const double w_d = scaled(w, MPFR_RNDN);
      const double ptol = tol * (w_d / T_d) * (1.0 - kRoughShare);
      const bool may_refine = !stopped && scaled(w, MPFR_RNDU) > T_d * kMinWidthFactor &&
                              bisections_ < options_.max_subdivisions && splittable(lo, hi);
      if (!held) {
        auto closed = close_panel(lo, hi, ptol + carry_, may_refine);
        if (!closed) return std::unexpected(closed.error());
        if (closed->too_wide) {
          bisect(stack, std::move(lo), std::move(hi));
          continue;
        }
        if (closed->empty()) {
          if (auto c = pole(lo, hi)) return std::unexpected(pole_refusal(*c));
          if (may_refine) {
            bisect(stack, std::move(lo), std::move(hi));
            continue;
          }
          closed = last_resort(lo, hi);
          if (!closed) return stopped_failure(closed.error());
        }
        held = std::move(*closed);
        if (held->width() > ptol) {
          PanelBall K = range_bound(lo, hi);
          if (!K.empty() && K.width() < held->width()) held = std::move(K);
        }
      }
      PanelBall& I = *held;
      // What the panel may use: a derivative-free panel its part of the
      // reserve, any panel its share, and a panel that bisection does not
      // help also what the panels accepted so far left unused.
      const double reserve = tol * kRoughShare * std::ldexp(1.0, -(rough_ + 1));
      const double width = I.width();
      const bool stuck = I.rough || I.rounding > 0.5 * ptol;
      const bool reserved = I.rough && width > ptol && width <= ptol + reserve;
      const bool fits = !reserved && (width <= ptol || (stuck && width <= ptol + carry_));
      if (!fits && !reserved) {
        if (may_refine && stuck && !late) {
          deferred.push_back({std::move(lo), std::move(hi), std::move(I)});
          continue;
        }
        if (may_refine) {
          bisect(stack, std::move(lo), std::move(hi));
          continue;
        }
        exhausted_ = true;
      }
      if (fits) carry_ += ptol - width;
      if (reserved) ++rough_;
      accept(std::move(I));
    }
    if (have_fast_) {
      ArbBall s = to_arb(fast_sum_);
      sum_ = sum_ ? ArbBall::add(*sum_, s) : std::move(s);
    }
    if (!sum_) return std::unexpected(ValidatedError::invalid_request("no enclosure was produced"));
    if (!finite_ball(*sum_)) return stopped_failure(ValidatedError::not_finite("integral enclosure"));
    return Enclosure{std::move(*sum_), bisections_, exhausted_};
  }

 private:
  // A panel left without an enclosure because a budget stop kept it from
  // being split: the stop is what the call reports.
  std::unexpected<ValidatedError> stopped_failure(ValidatedError e) {
    if (stop_) budget::store_trip(*stop_);
    return std::unexpected(std::move(e));
  }

  // A panel's enclosure: a binary64 ball from the compiled program or an
  // MPFR ball from the general route; `rough` when it has no derivative
  // behind it. Empty: nothing enclosed the panel.
  struct PanelBall {
    std::optional<DBall> fast;
    std::optional<ArbBall> slow;
    bool rough = false;
    double rounding = 0.0;  // the part of a compiled panel's width that is rounding
    bool too_wide = false;  // no enclosure: the compiled panel's remainder alone exceeds what fits
    bool empty() const { return !fast && !slow; }
    double width() const {
      return fast ? fast->width() : mpfr_get_d(slow->width_upper().get(), MPFR_RNDU);
    }
  };

  struct Deferred {
    BigFloat lo, hi;
    PanelBall ball;
  };

  ArbBall to_arb(const DBall& d) const {
    return ArbBall::from_parts(BigFloat::from_double(d.m, prec_), BigFloat::from_double(d.r, prec_), prec_);
  }

  void accept(PanelBall I) {
    if (I.fast) {
      fast_sum_ = have_fast_ ? fast_sum_ + *I.fast : *I.fast;
      have_fast_ = true;
    } else {
      sum_ = sum_ ? ArbBall::add(*sum_, *I.slow) : std::move(*I.slow);
    }
  }

  // Steps 3 and 4 of a panel. With the compiled program: its Taylor panel,
  // its width × range, the removable-singularity bound, then width × range
  // by MPFR intervals; the general Taylor model is built only to name the
  // rule that failed when the panel is refused (the program covers the
  // same functions, so it would fail there too). Without one: the general
  // model, then the two derivative-free bounds in the order of the Part.
  // An error no fallback may absorb is returned; an empty ball means
  // nothing enclosed the panel.
  Validated<PanelBall> close_panel(const BigFloat& lo, const BigFloat& hi, double ptol, bool may_refine) {
    if (tape_) {
      // A panel that may be split skips the polynomial when the remainder
      // alone is too wide to fit; it is split, unless its width × range fits.
      auto J = tape_->taylor_integral(lo.to_double(), hi.to_double(), tape_order_, may_refine ? ptol : INFINITY);
      if (!J && J.error() == PanelTape::Miss::TooWide) {
        auto K = tape_->range_integral(lo.to_double(), hi.to_double());
        if (K && K->width() <= ptol) return PanelBall{K, {}, true};
        PanelBall split;
        split.too_wide = true;
        return split;
      }
      if (J) {
        // Rounding that no bisection removes (the truncation part already
        // fits): the general model at the working precision, when it does
        // better; after kMaxVainModels
        // tries that did not halve the width, it is not tried again.
        const double truncation = J->integral.width() - J->rounding;
        if (J->rounding > 0.5 * ptol && truncation <= 0.5 * ptol && vain_models_ < kMaxVainModels &&
            models_ < kMaxModels) {
          ++models_;
          BoundsOptions deep = options_;
          deep.order = std::min(J->order, taylor::MAX_TAYLOR_ORDER);  // the truncation the compiled panel met
          auto M = model_integral(f_, pool_, var_, lo, hi, deep, prec_);
          const double width = M ? mpfr_get_d(M->width_upper().get(), MPFR_RNDU) : INFINITY;
          if (!(width < 0.5 * J->integral.width())) ++vain_models_;
          // Still rounding-bound: bisection would not help it either.
          if (width < J->integral.width()) return PanelBall{{}, std::move(*M), false, width};
        }
        return PanelBall{J->integral, {}, false, J->rounding};
      }
      if (auto K = tape_->range_integral(lo.to_double(), hi.to_double())) return PanelBall{K, {}, true};
    } else {
      auto I = model_integral(f_, pool_, var_, lo, hi, options_, prec_);
      if (I) return PanelBall{{}, std::move(*I), false};
      if (!absorbable(I.error())) return std::unexpected(I.error());
      failure_ = I.error();
    }
    if (auto R = removable(lo, hi)) return PanelBall{{}, std::move(*R), true};
    if (auto K = width_times_range(f_, pool_, var_, lo, hi, prec_)) return PanelBall{{}, std::move(*K), true};
    return PanelBall{};
  }

  static bool absorbable(const ValidatedError& e) {
    return e.kind() == ValidatedError::Kind::DomainViolation || e.kind() == ValidatedError::Kind::NotFinite;
  }

  // A panel nothing closed and that may not be split: the general model
  // gets the last word (it names the rule that failed).
  Validated<PanelBall> last_resort(const BigFloat& lo, const BigFloat& hi) {
    if (!failure_ || tape_) {
      auto I = model_integral(f_, pool_, var_, lo, hi, options_, prec_);
      if (I) return PanelBall{{}, std::move(*I), false};
      if (!absorbable(I.error())) return std::unexpected(I.error());
      failure_ = I.error();
    }
    return std::unexpected(integrand_failure(*failure_, lo, hi, A_, B_));
  }

  // width × range for a panel whose enclosure is too wide.
  PanelBall range_bound(const BigFloat& lo, const BigFloat& hi) {
    if (tape_) {
      if (auto K = tape_->range_integral(lo.to_double(), hi.to_double())) return PanelBall{K, {}, true};
    } else if (auto K = width_times_range(f_, pool_, var_, lo, hi, prec_)) {
      return PanelBall{{}, std::move(*K), true};
    }
    return PanelBall{};
  }

  // With the compiled program panels stay binary64: the midpoint must be a
  // double strictly inside.
  bool splittable(const BigFloat& lo, const BigFloat& hi) const {
    if (!tape_) return true;
    const double l = lo.to_double(), h = hi.to_double(), m = 0.5 * l + 0.5 * h;
    return l < m && m < h;
  }

 void bisect(std::vector<std::pair<BigFloat, BigFloat>>& stack, BigFloat lo, BigFloat hi) {
    BigFloat m = tape_ ? BigFloat::from_double(0.5 * lo.to_double() + 0.5 * hi.to_double(), prec_)
                       : midpoint(lo, hi, prec_);
    stack.emplace_back(m, std::move(hi));
    stack.emplace_back(std::move(lo), std::move(m));
    ++bisections_;
  }

  // N and D (or their derivatives of order k) both certified zero at c.
  bool common_zero(int k, const BigFloat& c) {
    for (ExprId g : {split_->D[k], split_->N[k]})
      if (!exact_zero_at(g, pool_, var_, c) || !encloses_zero_at(g, pool_, var_, c, options_.order, prec_))
        return false;
    return true;
  }

  // The candidates for the common zero: the ends, the midpoint, then Newton
  // iterates for D from the midpoint.
  std::vector<BigFloat> candidates(const BigFloat& lo, const BigFloat& hi) {
    std::vector<BigFloat> out{lo, hi, midpoint(lo, hi, prec_)};
    BigFloat x = out.back();
    for (int i = 0; i < kNewtonSteps; ++i) {
      auto d = approx_value_at(split_->D[0], pool_, var_, x, options_.order, prec_);
      auto d1 = approx_value_at(split_->D[1], pool_, var_, x, options_.order, prec_);
      if (!d || !d1 || mpfr_zero_p(d1->get())) break;
      BigFloat next(prec_);
      mpfr_div(next.get(), d->get(), d1->get(), MPFR_RNDN);
      mpfr_sub(next.get(), x.get(), next.get(), MPFR_RNDN);
      if (!ball::is_finite(next) || mpfr_less_p(next.get(), lo.get()) || mpfr_greater_p(next.get(), hi.get()) ||
          mpfr_equal_p(next.get(), x.get()))
        break;
      x = next;
      out.push_back(std::move(next));
    }
    return out;
  }

  // A point c of the panel where D vanishes exactly, on a panel where D and
  // D' are bounded and N is enclosed away from zero: |D(x)| ≤ M·|x − c| and
  // |N| ≥ n₀ > 0, so |f| ≥ n₀/(M·|x − c|) and the integral does not exist.
  // A D that vanishes more slowly, such as x·log(x)² at 0, proves nothing:
  // 1/(x·log(x)²) is integrable there.
  std::optional<BigFloat> pole(const BigFloat& lo, const BigFloat& hi) {
    if (!split_) return std::nullopt;
    std::optional<BigFloat> c;
    for (BigFloat& x : candidates(lo, hi))
      if (exact_zero_at(split_->D[0], pool_, var_, x)) {
        c = std::move(x);
        break;
      }
    if (!c) return std::nullopt;
    auto N = panel_range(split_->N[0], lo, hi);
    if (!N || N->contains_zero() || !panel_range(split_->D[0], lo, hi) || !panel_range(split_->D[1], lo, hi))
      return std::nullopt;
    return c;
  }

  // A finite enclosure of g over the panel, or none: through g's compiled
  // program when it has one, else by the branch and bound.
  std::optional<ArbBall> panel_range(ExprId g, const BigFloat& lo, const BigFloat& hi) {
    if (tape_) {
      auto [it, fresh] = split_tapes_.try_emplace(g);
      if (fresh) it->second = PanelTape::compile(g, pool_, var_);
      if (it->second) {
        auto R = it->second->range(lo.to_double(), hi.to_double());
        if (R && finite_ball(to_arb(*R))) return to_arb(*R);
        return std::nullopt;
      }
    }
    auto R = range_enclosure(g, pool_, WorkingBox{{var_, lo, hi}}, options_);
    if (!R || !finite_ball(R->ball)) return std::nullopt;
    return std::move(R->ball);
  }

  static ValidatedError pole_refusal(const BigFloat& c) {
    return ValidatedError::domain_violation(fmt::format(
        "the integrand has a pole at x = {}: its denominator vanishes there exactly while its numerator is "
        "enclosed away from zero, so the integral does not exist",
        c.to_double()));
  }

  // The integral of the continuous extension of N/D over the panel, by
  // Cauchy's mean value theorem applied k times from the common zero c.
  std::optional<ArbBall> removable(const BigFloat& lo, const BigFloat& hi) {
    if (!split_tried_) {
      split_tried_ = true;
      split_ = split_quotient(f_, pool_, var_);
    }
    if (!split_) return std::nullopt;
    std::optional<BigFloat> c;
    for (BigFloat& x : candidates(lo, hi))
      if (common_zero(0, x)) {
        c = std::move(x);
        break;
      }
    if (!c) return std::nullopt;
    // Any enclosure of the ranges serves the mean value theorem: with the
    // compiled route, each expression of the split is compiled once and
    // evaluated over the panel; otherwise the branch and bound encloses it.
    auto enclose = [&](ExprId g) { return panel_range(g, lo, hi); };
    if (!enclose(split_->N[0]) || !enclose(split_->D[0])) return std::nullopt;
    for (int k = 1; k <= kDerivatives; ++k) {
      auto RN = enclose(split_->N[k]);
      auto RD = enclose(split_->D[k]);
      if (!RN || !RD) return std::nullopt;
      if (RD->contains_zero()) {
        if (common_zero(k, *c)) continue;
        return std::nullopt;
      }
      auto RQ = enclose(split_->Q[k - 1]);
      if (!RQ) return std::nullopt;
      ArbBall I = ArbBall::mul(width_ball(lo, hi, prec_), *RQ);
      if (!finite_ball(I)) return std::nullopt;
      return I;
    }
    return std::nullopt;
  }

  ExprId f_;
  ExprPool& pool_;
  ExprId var_;
  const BoundsOptions& options_;
  std::uint32_t prec_;
  BigFloat A_{64}, B_{64};
  std::optional<ArbBall> sum_;
  std::uint64_t bisections_ = 0;
  bool exhausted_ = false, split_tried_ = false;
  std::optional<BudgetExceeded> stop_;
  std::optional<QuotientSplit> split_;
  std::optional<PanelTape> tape_;
  std::unordered_map<ExprId, std::optional<PanelTape>> split_tapes_;
  std::size_t tape_order_ = 0;
  DBall fast_sum_{};
  bool have_fast_ = false;
  int vain_models_ = 0, models_ = 0;
  double carry_ = 0.0;  // the unused shares of the panels accepted so far
  int rough_ = 0;
  std::optional<ValidatedError> failure_;
};

}  // namespace

ValidatedError integrand_failure(const ValidatedError& error, const BigFloat& lo, const BigFloat& hi,
                                 const BigFloat& A, const BigFloat& B) {
  if (error.kind() != ValidatedError::Kind::DomainViolation) return error;
  const char* where = mpfr_lessequal_p(lo.get(), A.get())      ? "the left endpoint"
                      : mpfr_greaterequal_p(hi.get(), B.get()) ? "the right endpoint"
                                                               : "an interior point";
  const double x = midpoint(lo, hi, lo.prec()).to_double();
  return ValidatedError::domain_violation(fmt::format(
      "no rigorous enclosure of the integrand could be built near {} x ≈ {}. The Taylor-model rule that "
      "stopped there was: {}; and the derivative-free fallback (width × range over the sub-interval, by "
      "interval arithmetic) found no *bounded* range there either, which is what a genuine pole or an "
      "unbounded integrable singularity looks like. A bounded integrand whose Taylor model merely runs out "
      "of domain — asin or sqrt at the end of its domain — is closed by that fallback and never reaches "
      "this message. Quotients N(x)/D(x) whose two halves vanish exactly at the same point, to the same "
      "order, with some D⁽ᵈ⁾ non-vanishing, are handled by an iterated Cauchy mean value theorem (their "
      "continuous extension is integrated); this one is not of that form. None of this says the integral "
      "fails to exist: an integrable singularity such as -log(x) on [0, 1] has a finite integral that this "
      "routine still cannot certify",
      where, x, error.text()));
}

Validated<Enclosure> verified_integral(ExprId f, ExprPool& pool, ExprId var, double a, double b,
                                       const BoundsOptions& options) {
  if (!std::isfinite(a) || !std::isfinite(b))
    return std::unexpected(ValidatedError::invalid_request(
        "integration bounds must be finite; infinite-limit improper integrals are not supported"));
  if (a > b) return std::unexpected(ValidatedError::invalid_request("verified_integral requires a <= b"));
  if (options.order < 1 || options.order > taylor::MAX_TAYLOR_ORDER)
    return std::unexpected(ValidatedError::invalid_request(
        fmt::format("Taylor order must be in 1..={}", taylor::MAX_TAYLOR_ORDER)));
  if (a == b) return Enclosure{ArbBall::exact_si(0, std::max(options.prec, taylor::kMinWorkingPrecision)), 0, false};
  return Integrator(f, pool, var, options).run(a, b);
}

}  // namespace vantorel::bounds
