// The numeric guards of the fundamental-theorem route: the blow-up scan, the
// parameter probe, the undefined-stretch scan and the jump scan, on fixed
// grids of doubles.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/integrate/driver/definite.hpp"
#include "core/integrate/driver/numbers.hpp"
#include "core/integrate/driver/structure.hpp"
#include "core/integrate/risch/tower/tower.hpp"
#include "core/jit/interp.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/real_roots.hpp"
#include "core/poly/unipoly.hpp"
#include "core/simplify/ambient_facts.hpp"
#include "core/simplify/assumptions.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::engine {
namespace {

constexpr int kCells = 257;
constexpr double kEndShrink = 0.001;
constexpr int kRefinePasses = 60;
// The margin scan: its geometric steps toward an end, and how far above
// f(end) a peak must stand.
constexpr int kMarginSteps = 64;
constexpr double kMarginRatio = 10.0;
// A peak is a singularity when |f| at kNearStep·width beside it exceeds
// kGrowth times its value at kFarStep·width: a large value that does not
// grow there (x^7 at the far end of the map of [1, ∞)) is no blow-up.
constexpr double kNearStep = 1e-10, kFarStep = 1e-6, kGrowth = 10.0;
// Growth by kPoleGrowth over the four decades between the two steps is that
// of order one or more (10⁴ at a simple pole, 10² at 1/√|x − p|).
constexpr double kPoleGrowth = 1e3;
constexpr double kRefineDivisor = 6.0;
constexpr double kBlowUpAbsolute = 1e13;
constexpr double kBlowUpRelative = 1e12;
constexpr double kMedianFloor = 2.2250738585072014e-308;
constexpr double kDefaultParameter = 1.07;
constexpr double kIntervalFractions[] = {0.137, 0.371, 0.613, 0.859};
constexpr double kFixedProbes[] = {-2.13, -1.07, -0.43, 0.43, 1.07, 2.13, 3.71};
constexpr int kBracketPoints = 8;
constexpr double kJumpCandidate = 8.0;
constexpr double kJumpThreshold = 1e6;
constexpr int kBisections = 50;

bool usable_width(double lo, double hi) {
  const double w = hi - lo;
  return w > 0 && std::isfinite(w);
}

// f at t with the parameter values bound (jit rules: "pi" is π); nothing
// once the budget has stopped the call. The scans then end without a
// finding, quickly, and the caller's budget gate reports the stop: an
// antiderivative with dozens of root sums takes milliseconds per point and
// the scans take hundreds of points.
std::optional<double> eval_at(ExprId e, ExprId x, double t, const ParameterValues& params, const ExprPool& pool) {
  if (budget::is_cancelled() || !budget::check()) return std::nullopt;
  jit::Bindings b(params.begin(), params.end());
  b[x] = t;
  return jit::eval_f64(e, b, pool);
}

struct Scan {
  ExprId F, f, x;
  const ParameterValues& params;
  const ExprPool& pool;

  std::optional<double> integrand(double t) const { return eval_at(f, x, t, params, pool); }
  std::optional<double> antiderivative(double t) const { return eval_at(F, x, t, params, pool); }
  bool undefined_at(double t) const {
    auto fv = integrand(t);
    if (!fv || !std::isfinite(*fv)) return false;
    auto Fv = antiderivative(t);
    return Fv && !std::isfinite(*Fv);
  }
  // (ratio, |ΔF|) of the bracket [x0, x1].
  std::optional<std::pair<double, double>> increment_ratio(double x0, double x1) const {
    auto F0 = antiderivative(x0), F1 = antiderivative(x1);
    if (!F0 || !F1) return std::nullopt;
    double M = 0;
    bool any = false;
    for (int j = 0; j <= kBracketPoints; ++j) {
      if (auto v = integrand(x0 + j * (x1 - x0) / kBracketPoints)) {
        M = any ? std::max(M, std::fabs(*v)) : std::fabs(*v);
        any = true;
      }
    }
    if (!any) return std::nullopt;
    const double B = std::fabs(x1 - x0) * M, dF = std::fabs(*F1 - *F0);
    if (std::isfinite(dF) && B > 0 && std::isfinite(B)) return std::pair{dF / B, dF};
    return std::nullopt;
  }
};

}  // namespace

std::string format_parameter_values(const IdList& params, const ParameterValues& values, const ExprPool& pool) {
  std::string out;
  for (ExprId p : params) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{} = {}", ExprDisplay{pool, p}, fmt_double(values.at(p)));
  }
  return out;
}

namespace {

// Whether a parameter may take the value: its declared domain.
bool domain_admits(ExprId p, double v, const ExprPool& pool) {
  switch (pool.node(p).as<node::Symbol>().domain) {
    case Domain::Positive:
      return v > 0;
    case Domain::NonNegative:
      return v >= 0;
    case Domain::NonZero:
      return v != 0;
    case Domain::Integer:
      return v == std::floor(v);
    case Domain::Real:
    case Domain::Complex:
      return true;
  }
  return true;
}

// Whether no ambient fact is false at the assignment (a fact that cannot be
// evaluated there does not exclude it).
bool facts_admit(const ParameterValues& a, ExprPool& pool) {
  const IdList facts = assumptions::ambient_predicates(pool);
  if (facts.empty()) return true;
  SubstMap at;
  for (const auto& [p, v] : a) at[p] = pool.float_(v, 53);
  for (ExprId fact : facts) {
    BallEnv env(128);
    if (ball::eval_predicate(env, pool.subs(fact, at), pool) == ball::kFalse) return false;
  }
  return true;
}

}  // namespace

std::vector<ParameterValues> probe_assignments(const IdList& params, double lo, double hi, bool with_base,
                                               ExprPool& pool) {
  std::vector<ParameterValues> out;
  ParameterValues base;
  for (ExprId p : params) base[p] = domain_admits(p, kDefaultParameter, pool) ? kDefaultParameter : 1.0;
  if (with_base) out.push_back(base);
  if (params.empty() || params.size() > kMaxProbedParameters) return out;
  std::vector<double> values;
  const double w = hi - lo;
  // Points of the interval, where it is finite.
  if (std::isfinite(w))
    for (double t : kIntervalFractions) values.push_back(lo + t * w);
  values.insert(values.end(), std::begin(kFixedProbes), std::end(kFixedProbes));
  // A value the parameter's domain or the facts in force exclude says
  // nothing about the integral: a declared-positive ap is never probed at
  // −0.43, where x + ap vanishes inside [0, 1]. Where the facts exclude
  // every probe, the probes stay (a refusal there is cautious; its text
  // says the values lie outside the facts).
  std::vector<ParameterValues> probes, admitted;
  for (ExprId p : params)
    for (double v : values) {
      // An integer parameter is probed at the nearest integers.
      if (pool.node(p).as<node::Symbol>().domain == Domain::Integer) v = std::round(v);
      if (!domain_admits(p, v, pool)) continue;
      ParameterValues a = base;
      a[p] = v;
      if (std::find(probes.begin(), probes.end(), a) != probes.end()) continue;
      if (facts_admit(a, pool)) admitted.push_back(a);
      probes.push_back(std::move(a));
    }
  // Facts such as a > 5 exclude every probe: the same probes, scaled out.
  for (double scale : {10.0, 100.0})
    if (admitted.empty())
      for (const ParameterValues& a : probes) {
        ParameterValues b = a;
        for (auto& [p, v] : b) v *= scale;
        if (facts_admit(b, pool)) admitted.push_back(std::move(b));
      }
  for (ParameterValues& a : admitted.empty() ? probes : admitted) out.push_back(std::move(a));
  return out;
}

namespace {

// |f| at a point of the scanned parameter (x itself, or the s of a map of
// an infinite interval); none where f has no double value there.
using Magnitude = std::function<std::optional<double>(double)>;

// Zooms in on the largest |f| near `at` inside [a, b], from the half-width
// h: each pass keeps the best of five points around the current best.
void refine_peak(const Magnitude& value, double a, double b, double h, double& at, double& best) {
  for (int pass = 0; pass < kRefinePasses; ++pass) {
    const double l = std::max(at - h, a), r = std::min(at + h, b);
    if (r <= l) break;
    h = (r - l) / kRefineDivisor;
    if (h <= 0) break;
    for (int j = 1; j <= 5; ++j) {
      const double t = l + j * h;
      if (auto v = value(t); v && *v > best) best = *v, at = t;
    }
  }
}

// The peak of |f| between the end e and the inner edge of its margin, where
// the main grid does not look: a pole there (x = log 2 for eˣ/(eˣ − 2)² on
// [0.6931, 2]) is inside the interval all the same. Points approach e
// geometrically. Only an end where f itself is finite is scanned, and a
// peak counts only when it stands far above f(e): a singularity at the end
// (1/√x at 0) is the limits' business, not a pole inside.
std::optional<std::pair<double, double>> margin_peak(const Magnitude& value, double e, double inner) {
  const auto fe = value(e);
  if (!fe || !std::isfinite(*fe)) return std::nullopt;
  const double d0 = inner - e;
  std::vector<double> ts;
  for (int k = 0; k < kMarginSteps; ++k) {
    const double t = e + std::ldexp(d0, -k);
    if (t == e || (!ts.empty() && t == ts.back())) break;
    ts.push_back(t);
  }
  double best = *fe, at = e;
  std::size_t where = ts.size();
  for (std::size_t k = 0; k < ts.size(); ++k)
    if (auto v = value(ts[k]); v && *v > best) best = *v, at = ts[k], where = k;
  if (where == ts.size()) return std::nullopt;
  // Between the neighbouring points (e itself past the last one).
  const double far = where > 0 ? ts[where - 1] : inner, near = where + 1 < ts.size() ? ts[where + 1] : e;
  refine_peak(value, std::min(far, near), std::max(far, near), std::fabs(far - near) / 2, at, best);
  if (!(best > kMarginRatio * *fe)) return std::nullopt;
  return std::pair{at, best};
}

// A blow-up of |f| inside the interval: where, how large, and whether |f|
// grew beside it as fast as at a pole (order one or more), or slower, as at
// an integrable singularity such as 1/√|x − 2|.
struct Peak {
  double at, best;
  bool pole;
};

// The main grid, refined around its largest value, then the margins at the
// ends.
std::optional<Peak> blow_up_peak(const Magnitude& value, double lo, double hi) {
  const double w = hi - lo, a = lo + kEndShrink * w, b = hi - kEndShrink * w;
  std::vector<double> seen;
  double best = 0, at = 0;
  bool any = false;
  for (int k = 0; k < kCells; ++k) {
    const double t = a + (b - a) * (k + 0.5) / kCells;
    if (auto m = value(t)) {
      seen.push_back(*m);
      if (!any || *m > best) best = *m, at = t;
      any = true;
    }
  }
  if (!any || !std::isfinite(at) || !(best > 0)) return std::nullopt;
  std::sort(seen.begin(), seen.end(), [](double p, double q) { return std::isnan(q) ? !std::isnan(p) : p < q; });
  const double median = std::max(seen[seen.size() / 2], kMedianFloor);
  refine_peak(value, a, b, (b - a) / kCells, at, best);
  const auto blows_up = [&](double v) { return v > kBlowUpAbsolute && v > kBlowUpRelative * median; };
  // A singularity keeps |f| growing as points near it: a removable one
  // shows a huge value only at the one double where rounding leaves 0/ε
  // (sin(x)/(π − x) at the double nearest π), and stays bounded beside it.
  // (near, far): the largest |f| at kNearStep·w and kFarStep·w beside p.
  const auto beside = [&](double p) {
    const auto largest = [&](double d) {
      double m = 0;
      for (double t : {p - d, p + d})
        if (t > lo && t < hi)
          if (auto v = value(t); v && *v > m) m = *v;
      return m;
    };
    return std::pair{largest(kNearStep * w), largest(kFarStep * w)};
  };
  const auto peak = [&](double p, double v) -> std::optional<Peak> {
    if (!blows_up(v)) return std::nullopt;
    const auto [near, far] = beside(p);
    if (!(near > kGrowth * far)) return std::nullopt;
    return Peak{p, v, near > kPoleGrowth * far};
  };
  if (auto found = peak(at, best)) return found;
  for (const auto& [e, inner] : {std::pair{lo, a}, std::pair{hi, b}})
    if (auto m = margin_peak(value, e, inner))
      if (auto found = peak(m->first, m->second)) return found;
  return std::nullopt;
}

// An infinite end is reached through a map of s onto the interval:
// x = lo + s/(1 − s) on [0, 1) for [lo, ∞), x = hi − s/(1 − s) for
// (−∞, hi], and x = s/(1 − s²) on (−1, 1) for the whole line. Monotone and
// smooth, it keeps every pole a pole.
double mapped(double s, double lo, double hi) {
  if (std::isfinite(lo)) return lo + s / (1 - s);
  if (std::isfinite(hi)) return hi - s / (1 - s);
  return s / (1 - s * s);
}

}  // namespace

Finding blow_up_scan(ExprId f, ExprId x, double lo, double hi, const ParameterValues& params, const ExprPool& pool) {
  if (!(lo < hi)) return std::nullopt;
  const bool finite = std::isfinite(lo) && std::isfinite(hi);
  if (finite && !usable_width(lo, hi)) return std::nullopt;
  const auto at_x = [&](double s) { return finite ? s : mapped(s, lo, hi); };
  const Magnitude value = [&](double s) -> std::optional<double> {
    const double t = at_x(s);
    if (!std::isfinite(t)) return std::nullopt;
    auto v = eval_at(f, x, t, params, pool);
    if (!v) return std::nullopt;
    return std::fabs(*v);
  };
  const auto peak = finite ? blow_up_peak(value, lo, hi)
                           : blow_up_peak(value, std::isfinite(lo) || std::isfinite(hi) ? 0.0 : -1.0, 1.0);
  if (!peak) return std::nullopt;
  const auto head = fmt::format(
      "improper integral: the integrand blows up at {} ≈ {}, strictly inside the interval of integration [{}, {}] "
      "({})",
      ExprDisplay{pool, x}, fmt_double(at_x(peak->at)), fmt_double(lo), fmt_double(hi),
      std::isfinite(peak->best) ? fmt::format("|integrand| exceeds {} there", fmt_exp_shortest(peak->best))
                                : std::string("the integrand has no finite value there"));
  if (peak->pole)
    return head +
           ". The fundamental-theorem difference F(b) - F(a) is not the value of this integral — it diverges, or "
           "converges only as a principal value";
  // Slower growth may be an integrable singularity: the integral may exist,
  // but F is not checked across the point by this route.
  return head +
         ", growing there more slowly than at a pole, so the integral may converge; the antiderivative is not "
         "checked across such a point, so F(b) - F(a) is not returned";
}

Finding parameter_probe(ExprId f, ExprId x, double lo, double hi, ExprPool& pool) {
  const IdList params = collect_parameters(f, x, pool);
  if (params.empty() || params.size() > kMaxProbedParameters) return std::nullopt;
  std::string names;
  for (ExprId p : params) names += (names.empty() ? "" : ", ") + fmt::format("{}", ExprDisplay{pool, p});
  // The scan's finding holds at the probe value only: it is stated as such,
  // since other values may keep the singularity off the interval.
  static constexpr std::string_view kHead = "improper integral: ";
  for (const ParameterValues& a : probe_assignments(params, lo, hi, false, pool))
    if (auto m = blow_up_scan(f, x, lo, hi, a, pool)) {
      const std::string what = m->starts_with(kHead) ? m->substr(kHead.size()) : *m;
      if (!facts_admit(a, pool))
        return fmt::format(
            "improper integral for some values of {}: at {}, a value the assumptions in force exclude, {}. None of "
            "the probe values satisfies those assumptions, so a singularity inside [{}, {}] could not be ruled out "
            "for the values of {} they allow",
            names, format_parameter_values(params, a, pool), what, fmt_double(lo), fmt_double(hi), names);
      return fmt::format(
          "improper integral for some values of {}: at {}, a value the assumptions in force allow, {}. Other values "
          "of {} may keep the singularity outside [{}, {}], but the answer would be stated for every value of {} "
          "without a side condition that does so, so it is refused",
          names, format_parameter_values(params, a, pool), what, names, fmt_double(lo), fmt_double(hi), names);
    }
  return std::nullopt;
}

Finding undefined_stretch_scan(ExprId F, ExprId f, ExprId x, double lo, double hi, const ParameterValues& params,
                               const ExprPool& pool) {
  if (!usable_width(lo, hi)) return std::nullopt;
  const Scan scan{F, f, x, params, pool};
  const double w = hi - lo;
  int run = 0;
  for (int k = 0; k <= kCells; ++k) {
    const double t = lo + w * k / kCells;
    if (!scan.undefined_at(t)) {
      run = 0;
      continue;
    }
    if (++run < 2) continue;
    const double prev = lo + w * (k - 1) / kCells;
    if (scan.undefined_at((prev + t) / 2))
      return fmt::format(
          "improper application of the fundamental theorem: the antiderivative {} is undefined across [{}, {}] ⊆ "
          "[{}, {}] as a real function, where the integrand {} is an ordinary finite real. Continuity of F is checked on "
          "the real line only, so F(b) - F(a) is not returned as the value of this integral",
          ExprDisplay{pool, F}, fmt_double(prev), fmt_double(t), fmt_double(lo), fmt_double(hi), ExprDisplay{pool, f});
  }
  return std::nullopt;
}

Finding jump_scan(ExprId F, ExprId f, ExprId x, double lo, double hi, const ParameterValues& params,
                  const ExprPool& pool) {
  if (!usable_width(lo, hi)) return std::nullopt;
  const Scan scan{F, f, x, params, pool};
  const double w = hi - lo;
  double best = 0, l = 0, r = 0;
  for (int k = 0; k < kCells; ++k) {
    const double x0 = lo + w * k / kCells, x1 = lo + w * (k + 1) / kCells;
    if (auto q = scan.increment_ratio(x0, x1); q && q->first > best) best = q->first, l = x0, r = x1;
  }
  if (!(best > 0) || best < kJumpCandidate) return std::nullopt;
  double largest = best;
  for (int step = 0; step < kBisections; ++step) {
    const double m = (l + r) / 2;
    if (!(l < m && m < r)) break;
    auto left = scan.increment_ratio(l, m), right = scan.increment_ratio(m, r);
    if (left && (!right || right->first <= left->first)) {
      r = m;
    } else if (right) {
      l = m;
    } else {
      break;
    }
    auto kept = scan.increment_ratio(l, r);
    if (!kept) break;
    largest = std::max(largest, kept->first);
  }
  if (!(largest > kJumpThreshold)) return std::nullopt;
  return fmt::format(
      "improper application of the fundamental theorem: the antiderivative {} is discontinuous at {} ≈ {}, strictly "
      "inside [{}, {}] (its increment there exceeds the integrand's own bound by a factor of {}, and grows as the "
      "bracket shrinks). F(b) - F(a) therefore skips the jump and is not the value of this integral",
      ExprDisplay{pool, F}, ExprDisplay{pool, x}, fmt_double((l + r) / 2), fmt_double(lo), fmt_double(hi),
      fmt_exp3(largest));
}

Finding antiderivative_scans(ExprId F, ExprId f, ExprId x, double lo, double hi, ExprPool& pool) {
  IdList params = collect_parameters(f, x, pool);
  for (ExprId p : collect_parameters(F, x, pool))
    if (std::find(params.begin(), params.end(), p) == params.end()) params.push_back(p);
  for (const ParameterValues& a : probe_assignments(params, lo, hi, true, pool)) {
    Finding m = undefined_stretch_scan(F, f, x, lo, hi, a, pool);
    if (!m) m = jump_scan(F, f, x, lo, hi, a, pool);
    if (!m) continue;
    if (params.empty()) return m;
    return fmt::format("{}. This holds at {}", *m, format_parameter_values(params, a, pool));
  }
  return std::nullopt;
}

namespace {

// v = c·t^m + d with c, d free of t and m a nonzero integer: m when so.
std::optional<std::int64_t> power_form(ExprId v, ExprId t, ExprPool& pool) {
  const IdList terms = pool.node(v).is<node::Add>() ? IdList(pool.node(v).as<node::Add>().terms) : IdList{v};
  std::optional<std::int64_t> m;
  for (ExprId term : terms) {
    if (!depends_on(term, t, pool)) continue;
    IdList factors = pool.node(term).is<node::Mul>() ? IdList(pool.node(term).as<node::Mul>().factors) : IdList{term};
    std::optional<std::int64_t> k;
    for (ExprId g : factors) {
      if (!depends_on(g, t, pool)) continue;
      if (k) return std::nullopt;
      if (g == t) k = 1;
      else if (const auto* p = pool.node(g).get_if<node::Pow>(); p && p->base == t) k = node_as_i64(pool, p->exp);
      if (!k || *k == 0) return std::nullopt;
    }
    if (!k || (m && *m != *k)) return std::nullopt;
    m = k;
  }
  return m;
}

// u depends on x through one c·g(x)^m + d that is monotone on [lo, hi] (g
// = x, with 0 not inside for an even m, or g = exp(k·x + q) with k a
// number): a root on the interval then shows as a sign change at its ends.
bool monotone_on(ExprId u, ExprId x, double lo, double hi, ExprPool& pool) {
  if (auto m = power_form(rules::simplify(u, pool).value, x, pool)) return *m % 2 != 0 || lo >= 0 || hi <= 0;
  const std::vector<TowerGen> gens = tower::generators(u, x, pool);
  if (gens.size() != 1 || gens[0].kind != TowerGen::Exp) return false;
  auto slope = linear_split(gens[0].arg, x, pool);
  if (!slope || !pool.as_rational(rules::simplify(slope->first, pool).value)) return false;
  const ExprId t = pool.symbol("$pole_t$", Domain::Positive);
  const ExprId v = rules::simplify(pool.subs(u, SubstMap{{gens[0].node, t}}), pool).value;
  return !depends_on(v, x, pool) && power_form(v, t, pool).has_value();
}

// The terms of v that hold t, and the rest, each summed.
std::pair<ExprId, ExprId> split_terms(ExprId v, ExprId t, ExprPool& pool) {
  const IdList terms = pool.node(v).is<node::Add>() ? IdList(pool.node(v).as<node::Add>().terms) : IdList{v};
  IdList with, without;
  for (ExprId term : terms) (depends_on(term, t, pool) ? with : without).push_back(term);
  const auto sum = [&](IdList& l) { return l.empty() ? pool.integer(0) : pool.add(std::move(l)); };
  return {sum(with), sum(without)};
}

// For u monotone as monotone_on reads it, an expression with the sign of u
// near the infinite end (+∞ when `plus`): c·(±1)^m for c·x^m + d, and c or d
// for c·exp(k·x + q)^m + d as the exponential grows or vanishes there. None
// when u has no root at all (d = 0 in the exponential form).
std::optional<ExprId> sign_at_infinity(ExprId u, ExprId x, bool plus, ExprPool& pool) {
  const ExprId s = rules::simplify(u, pool).value;
  if (power_form(s, x, pool)) {
    const ExprId lead = split_terms(s, x, pool).first;
    return rules::simplify(pool.subs(lead, SubstMap{{x, pool.integer(plus ? 1 : -1)}}), pool).value;
  }
  const std::vector<TowerGen> gens = tower::generators(u, x, pool);
  if (gens.size() != 1 || gens[0].kind != TowerGen::Exp) return std::nullopt;
  const auto slope = linear_split(gens[0].arg, x, pool);
  if (!slope) return std::nullopt;
  const auto k = pool.as_rational(rules::simplify(slope->first, pool).value);
  const ExprId t = pool.symbol("$pole_t$", Domain::Positive);
  const ExprId v = rules::simplify(pool.subs(u, SubstMap{{gens[0].node, t}}), pool).value;
  const auto m = power_form(v, t, pool);
  if (!k || !m) return std::nullopt;
  const auto [lead, rest] = split_terms(v, t, pool);
  const ExprId d = rules::simplify(rest, pool).value;
  if (const auto z = pool.as_rational(d); z && z->sign() == 0) return std::nullopt;
  const bool grows = (k->sign() * *m > 0) == plus;
  return grows ? rules::simplify(pool.subs(lead, SubstMap{{t, pool.integer(1)}}), pool).value : d;
}

}  // namespace

std::expected<std::vector<SideCondition>, std::string> parameter_pole_conditions(ExprId f, ExprId x, ExprId lo,
                                                                                 ExprId hi, ExprPool& pool) {
  IdList bases;
  // The factors of a denominator, read through products and positive powers.
  const auto take = [&](auto& self, ExprId b) -> void {
    if (const auto* m = pool.node(b).get_if<node::Mul>()) {
      for (ExprId g : IdList(m->factors)) self(self, g);
      return;
    }
    if (const auto* p = pool.node(b).get_if<node::Pow>()) {
      const auto q = pool.as_rational(p->exp);
      if (q && q->sign() > 0) return self(self, p->base);
    }
    if (std::find(bases.begin(), bases.end(), b) == bases.end()) bases.push_back(b);
  };
  kernel::walk_dag(pool, f, [&](ExprId, const ExprData& n, auto enter) {
    if (const auto* p = n.get_if<node::Pow>()) {
      const auto q = pool.as_rational(p->exp);
      if (q && q->sign() < 0) take(take, p->base);
    }
    if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>() || n.is<node::Func>()) n.for_each_child(enter);
    return false;
  });
  // An end that is no number (a symbol a) is read as NaN: the roots of u
  // may lie anywhere, so u must be monotone on the whole line or have no
  // real root at all.
  const auto lo_v = bound_value_f64(lo, pool), hi_v = bound_value_f64(hi, pool);
  const double lo_d = lo_v.value_or(NAN), hi_d = hi_v.value_or(NAN);
  const bool symbolic = !lo_v || !hi_v;
  std::vector<SideCondition> out;
  for (ExprId u : bases) {
    if (!depends_on(u, x, pool)) continue;
    if (!symbolic && collect_parameters(u, x, pool).empty()) continue;
    // Between ends that are no numbers a root √w vanishes where w does.
    if (const auto* c = pool.node(u).get_if<node::Func>(); symbolic && c && c->name == fn::sqrt && c->args.size() == 1)
      u = c->args[0];
    // With an end that is no number the interval may lie on either side of
    // the other end: u must be monotone on the whole line.
    if (!(symbolic ? monotone_on(u, x, -INFINITY, INFINITY, pool) : monotone_on(u, x, lo_d, hi_d, pool))) {
      if (!symbolic) continue;
      if (auto up = UniPoly::from_symbolic(u, x, pool); up && up->degree() > 0)
        if (auto roots = real_roots::isolate_real_roots(*up); roots && roots->empty()) continue;
      return std::unexpected(fmt::format(
          "the denominator {} of the integrand may vanish between the ends {} and {}, which are not both numbers, "
          "and no condition keeping its real roots off the interval was derived",
          ExprDisplay{pool, u}, ExprDisplay{pool, lo}, ExprDisplay{pool, hi}));
    }
    // u at an end: its value, or at an infinite end a term with its sign there.
    const auto at = [&](ExprId e, double v) -> std::optional<ExprId> {
      if (!std::isinf(v)) return pool.subs(u, SubstMap{{x, e}});
      return sign_at_infinity(u, x, v > 0, pool);
    };
    const auto u_lo = at(lo, lo_d), u_hi = at(hi, hi_d);
    if (!u_lo || !u_hi) continue;
    const ExprId ends = rules::simplify(pool.mul({*u_lo, *u_hi}), pool).value;
    const assumptions::SignClass sign = assumptions::known_sign(ends, pool);
    if (sign == assumptions::SignClass::Positive) continue;
    if (sign != assumptions::SignClass::Unknown)
      return std::unexpected(fmt::format("the denominator {} vanishes on the interval [{}, {}] for every value of the "
                                         "parameters",
                                         ExprDisplay{pool, u}, ExprDisplay{pool, lo}, ExprDisplay{pool, hi}));
    const SideCondition c = SideCondition::positive(ends);
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

}  // namespace vantorel::engine
