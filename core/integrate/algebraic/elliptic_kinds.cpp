// The elliptic-integral outputs: k·g·F(φ | m) for the first-kind
// differential, and fitted combinations of √P-multiples, F, E, Π and
// logarithms for the other genus-one integrands.
#include <algorithm>
#include <cmath>

#include "core/common/function.hpp"
#include "core/eval/eval.hpp"
#include "core/integrate/algebraic/algebraic.hpp"
#include "core/integrate/algebraic/elliptic_output.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::elliptic_output {
namespace {

std::vector<double> doubles(const QPoly& p) {
  std::vector<double> out;
  for (const BigRat& c : QPoly::trim(p)) out.push_back(c.to_double());
  return out;
}

ExprId simplified(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

// The radicand as doubles when it is a squarefree polynomial of degree 3 or
// 4: with a repeated root the curve has genus zero, the integral is
// elementary, and the reduction would degenerate to m = 1.
std::optional<std::vector<double>> radicand(ExprId P, ExprId x, const ExprPool& pool) {
  auto q = expanded_polynomial(P, x, pool);
  if (!q || QPoly::degree(QPoly::gcd(*q, QPoly::derivative(*q))) > 0) return std::nullopt;
  std::vector<double> c = doubles(*q);
  if ((c.size() != 4 && c.size() != 5) || c.back() == 0 || !std::isfinite(c.back())) return std::nullopt;
  return c;
}

bool accepted(const gate::Outcome& verdict) { return verdict.has_value(); }

// sin²φ(t) from the argument w of the amplitude (asin √u, acos w, atan w),
// so that it stays real where φ itself is not (outside the window, at the
// poles of B and towards infinity); none for another amplitude.
std::optional<double> sin2_amplitude(ExprId phi, ExprId x, const ExprPool& pool, double t) {
  const auto* f = pool.node(phi).get_if<node::Func>();
  if (!f || f->args.size() != 1) return std::nullopt;
  auto [ok, w] = gate::eval_f64(f->args[0], x, pool, t);
  if (!ok || !std::isfinite(w)) return std::nullopt;
  if (f->name == fn::asin) return w * w;
  if (f->name == fn::acos) return 1 - w * w;
  if (f->name == fn::atan) return w * w / (1 + w * w);
  return std::nullopt;
}

}  // namespace

gate::GateConfig default_gate_config() {
  gate::GateConfig config;
  config.sample_tolerance = 1e-7;
  config.min_samples = 3;
  config.symbolic_stage = true;
  config.egraph_stage = false;
  config.required_strength = 0;
  return config;
}

std::optional<double> eval_const_double(ExprId e, const ExprPool& pool) {
  auto v = eval::eval_f64(e, pool, {});
  if (!v) return std::nullopt;
  return *v;
}

Output first_kind(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool, const gate::GateConfig& options) {
  if (!algebraic::is_zero(A, pool)) return {};
  ExprId e = simplified(pool.mul({B, P}), pool);
  if (!genus_zero::is_free_of_var(e, x, pool)) {
    // The simplifier leaves Q·Q⁻¹ of a product Q as it stands; in Q(x) the
    // constant is plain.
    auto r = RatFn::from_expr_normal(pool.mul({B, P}), x, pool);
    if (!r || QPoly::degree(r->num) > 0 || QPoly::degree(r->den) != 0) return {};
    e = rational_to_expr(QPoly::coeff(r->num, 0), pool);
  }
  auto k = eval_const_double(e, pool);
  if (!k || !std::isfinite(*k) || *k == 0) return {};
  auto c = radicand(P, x, pool);
  if (!c) return {};
  const int n = static_cast<int>(c->size()) - 1;
  auto L = legendre_reduction(*c, n, x, pool, c->back());
  if (!L || !L->exact) return {};
  auto kg = recognize_exact(pool, *k * L->scale), m = recognize_exact(pool, L->parameter);
  if (!kg || !m) return {};
  const ExprId G = simplified(pool.mul({*kg, pool.func(fn::EllipticF, {L->amplitude, *m})}), pool);
  const ExprId I = simplified(pool.mul({e, pool.pow(pool.func(fn::sqrt, {P}), pool.integer(-1))}), pool);
  gate::IntegrandProbe probe{
      [coeffs = *c, k = *k](double t) -> std::pair<bool, double> {
        const double s = horner(coeffs, t);
        if (!(s > 1e-6)) return {false, 0.0};
        return {true, k / std::sqrt(s)};
      },
      I};
  auto window = window_conditions(L->domain, P, x, pool);
  if (!window) return {};
  const gate::GateDomain plan = sample_plan(*c, L->domain);
  return {accepted(gate::certify_on_boxes(G, probe, x, plan, options, pool)), G, std::move(*window)};
}

std::optional<std::vector<SideCondition>> window_conditions(const SampleDomain& domain, ExprId P, ExprId x,
                                                            ExprPool& pool) {
  const auto is_zero = [&](ExprId e) {
    const auto* z = pool.node(simplified(e, pool)).get_if<node::Integer>();
    return z && z->value.is_zero();
  };
  std::vector<SideCondition> out;
  // An end of the window is a root of P: one that is not proved a root
  // would place the window where the formula was not checked.
  const auto end = [&](double v, bool lower) {
    if (!std::isfinite(v)) return true;
    auto e = recognize_exact(pool, v);
    if (!e || !is_zero(pool.subs(P, SubstMap{{x, *e}}))) return false;
    const ExprId minus_e = pool.mul({pool.integer(-1), *e});
    const ExprId gap = lower ? pool.add({x, minus_e}) : pool.add({*e, pool.mul({pool.integer(-1), x})});
    out.push_back(SideCondition::positive(simplified(gap, pool)));
    return true;
  };
  if (!end(domain.lo, true) || !end(domain.hi, false)) return std::nullopt;
  for (double p : domain.excluded) {
    if (!(domain.lo < p && p < domain.hi)) continue;
    auto e = recognize_exact(pool, p);
    if (!e) return std::nullopt;
    const SideCondition c = SideCondition::non_zero(simplified(pool.add({x, pool.mul({pool.integer(-1), *e})}), pool));
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

ExprId monomial_times(ExprId x, ExprId g, std::int64_t k, ExprPool& pool) {
  const ExprId power = k == 0 ? pool.integer(1) : k == 1 ? x : pool.pow(x, pool.integer_i64(k));
  return pool.mul({power, g});
}

std::optional<ExprId> pole_term(ExprId x, ExprId g, double a, std::int64_t j, ExprPool& pool) {
  auto shift = recognize_exact(pool, -a);
  if (!shift) return std::nullopt;
  return pool.mul({g, pool.pow(pool.add({x, *shift}), pool.integer_i64(-j))});
}

std::vector<double> b_poles(std::span<const double> N, std::span<const double> D) {
  if (D.size() <= 1) return {};
  auto roots = complex_roots(D);
  if (!roots) return {};
  std::vector<double> kept;
  for (double c : split_roots(*roots).reals) {
    if (!std::isfinite(c) || N.empty() || !(std::fabs(horner(N, c)) > 1e-7)) continue;
    bool near = false;
    for (double k : kept) near = near || std::fabs(k - c) <= 1e-6;
    if (!near) kept.push_back(c);
  }
  return kept;
}

std::vector<std::pair<double, double>> pi_characteristics(std::span<const double> poles, std::span<const double> roots,
                                                          ExprId phi, ExprId x, const ExprPool& pool) {
  std::vector<std::pair<double, double>> pairs;
  for (double a : poles) {
    bool at_root = false;
    for (double r : roots) at_root = at_root || std::fabs(r - a) <= 1e-7;
    if (at_root) continue;
    auto s = sin2_amplitude(phi, x, pool, a);
    if (!s) continue;
    const double sigma = *s;
    if (std::fabs(sigma) < 1e-12) continue;
    const double n = 1 / sigma;
    if (std::isfinite(n) && std::fabs(n - 1) > 1e-9) pairs.emplace_back(a, n);
  }
  return pairs;
}

std::vector<double> mirror_points(std::span<const std::pair<double, double>> pairs, ExprId phi, ExprId x,
                                  const ExprPool& pool) {
  std::vector<double> points;
  for (const auto& [a, n] : pairs) {
    auto [ok_a, va] = gate::eval_f64(phi, x, pool, a);
    if (!ok_a) continue;
    const double sigma_a = std::sin(va) * std::sin(va);
    // h(t) = sin²φ(t) − sin²φ(a); none where φ cannot be evaluated.
    auto h = [&](double t) -> std::optional<double> {
      auto [ok, v] = gate::eval_f64(phi, x, pool, t);
      if (!ok) return std::nullopt;
      return std::sin(v) * std::sin(v) - sigma_a;
    };
    std::optional<double> previous;
    double t_prev = 0;
    for (double t = -40; t <= 40; t += 0.05) {
      const std::optional<double> current = h(t);
      const bool bracket = previous && current && std::isfinite(*previous) && std::isfinite(*current) &&
                           *previous * *current <= 0 && std::fabs(t - a) > 0.001;
      if (bracket) {
        double lo = t_prev, hi = t, h_lo = *previous;
        for (int halving = 0; halving < 80; ++halving) {
          const double mid = (lo + hi) / 2;
          const std::optional<double> hm = h(mid);
          if (!hm || !std::isfinite(*hm)) break;
          if (h_lo * *hm <= 0) {
            hi = mid;
          } else {
            lo = mid, h_lo = *hm;
          }
        }
        const double X = (lo + hi) / 2;
        if (std::isfinite(X) && std::fabs(X - a) > 1e-4) {
          points.push_back(X);
          break;
        }
      }
      previous = current, t_prev = t;
    }
  }
  return points;
}

IdList mirror_logs(ExprId sqrtP, ExprId x, double X, ExprPool& pool) {
  IdList logs;
  if (auto shift = recognize_exact(pool, -X)) logs.push_back(pool.func(fn::log, {pool.add({x, *shift})}));
  auto [ok, v] = gate::eval_f64(sqrtP, x, pool, X);
  if (ok && std::isfinite(v) && v > 0)
    if (auto value = recognize_exact(pool, v)) logs.push_back(pool.func(fn::log, {pool.add({sqrtP, *value})}));
  return logs;
}

std::vector<double> fit_points(std::span<const double> P, std::span<const double> D, const SampleDomain& domain) {
  std::vector<double> points;
  if (P.empty() || D.empty()) return points;
  for (double t = -4; t <= 6; t += 0.137)
    if (admissible(P, domain, t) && std::fabs(horner(D, t)) > 0.001) points.push_back(t);
  return points;
}

// The term families an antiderivative of B·√P is fitted with, tried in
// order: polynomial multiples of √P with F and E, then pole terms at the
// amplitude's pole, the real roots and B's poles, Π terms of the
// characteristics, logarithms at their mirror points, and for a quartic the
// third kind at infinity. The points the families put poles at join `extra`.
struct FamilyInputs {
  const std::vector<double>& c;
  int deg;
  ExprId x, sqrtP, phi, mE, Fterm, Eterm;
  std::int64_t K;
  const std::vector<double>& roots;
  const std::vector<double>& poles;
  const std::vector<double>& sub;
};

std::vector<IdList> candidate_families(const FamilyInputs& in, std::vector<double>& extra, ExprPool& pool) {
  const auto& [c, deg, x, sqrtP, phi, mE, Fterm, Eterm, K, roots, poles, sub] = in;
  // A pole term whose centre is not recognised exactly is left out.
  auto R = [&](double a, std::int64_t j) {
    auto t = pole_term(x, sqrtP, a, j, pool);
    return t ? IdList{*t} : IdList{};
  };
  const ExprId root1 = monomial_times(x, sqrtP, 0, pool), rootx = monomial_times(x, sqrtP, 1, pool);
  IdList M;
  // d/dx (x^j·√P) has degree j + deg P − 1 over √P while B·√P has degree
  // K + deg P over √P: the top monomial the polynomial part of B needs is
  // x^(K + 1)·√P, one beyond B's degree excess.
  for (std::int64_t k = 0; k <= K + 1; ++k) M.push_back(monomial_times(x, sqrtP, k, pool));
  // A term listed twice (the amplitude pole of three or four real roots is
  // the smallest root) would make the fit singular: it is kept once.
  auto concat = [](std::initializer_list<IdList> parts) {
    IdList out;
    for (const IdList& p : parts)
      for (ExprId t : p)
        if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    return out;
  };
  const IdList FE{Fterm, Eterm};
  const IdList smallest = roots.empty() ? IdList{} : R(roots.front(), 1);
  const IdList at_sub = sub.empty() ? IdList{} : concat({R(sub[0], 1), R(sub[0], 2)});

  std::vector<IdList> families{concat({M, FE})};
  if (!sub.empty()) families.push_back(concat({M, at_sub, FE}));
  if (!roots.empty()) families.push_back(concat({{root1, rootx}, smallest, FE}));
  if (roots.size() >= 2) {
    IdList each;
    for (double r : roots) each = concat({each, R(r, 1)});
    families.push_back(concat({{root1, rootx}, each, FE}));
  }
  const auto pairs = pi_characteristics(poles, roots, phi, x, pool);
  if (!pairs.empty()) {
    IdList pis, at_poles;
    for (const auto& [a, n] : pairs) {
      extra.push_back(a);
      // A characteristic known only as a binary value gives no Π term.
      if (auto nE = recognize_exact(pool, n)) pis.push_back(simplified(pool.func(fn::EllipticPi, {*nE, phi, mE}), pool));
      at_poles = concat({at_poles, R(a, 1)});
    }
    families.push_back(concat({{root1, rootx, Fterm}, pis}));
    families.push_back(concat({{root1, rootx}, smallest, at_sub, FE, pis, at_poles}));
    const std::vector<double> mirrors = mirror_points(pairs, phi, x, pool);
    extra.insert(extra.end(), mirrors.begin(), mirrors.end());
    IdList logs;
    for (double X : mirrors) {
      IdList l = mirror_logs(sqrtP, x, X, pool);
      logs.insert(logs.end(), l.begin(), l.end());
    }
    if (!logs.empty()) {
      families.push_back(concat({{root1, rootx, Fterm}, pis, logs}));
      families.push_back(concat({{root1, rootx}, smallest, FE, pis, logs}));
    }
  }

  // A quartic's x·dx/√P has a third-kind part whose characteristic is
  // 1/sin²φ at x = ∞ (the pole of x·dx at infinity): two more families,
  // tried after the others, the first without the pole terms that make the
  // fit nearly singular. sin²φ(∞) is extrapolated from two far points.
  if (deg == 4) {
    auto s1 = sin2_amplitude(phi, x, pool, 1e7), s2 = sin2_amplitude(phi, x, pool, 2e7);
    if (s1 && s2) {
      const double s_inf = 2 * *s2 - *s1, n = 1 / s_inf;
      if (std::fabs(s_inf) >= 1e-12 && std::isfinite(n) && std::fabs(n - 1) > 1e-9)
        if (auto nE = recognize_exact(pool, n)) {
          const ExprId pi_inf = simplified(pool.func(fn::EllipticPi, {*nE, phi, mE}), pool);
          families.push_back(concat({M, FE, {pi_inf}}));
          families.push_back(concat({M, smallest, at_sub, FE, {pi_inf}}));
        }
    }
  }

  return families;
}

Output higher_kind(ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool, const gate::GateConfig& options) {
  if (!algebraic::is_zero(A, pool) || algebraic::is_zero(B, pool)) return {};
  auto c = radicand(P, x, pool);
  if (!c) return {};
  const int deg = static_cast<int>(c->size()) - 1;
  auto rb = RatFn::from_expr_normal(B, x, pool);
  if (!rb) return {};
  const std::vector<double> N = doubles(rb->num), D = doubles(rb->den);
  bool d_nonzero = false;
  for (double v : D) d_nonzero = d_nonzero || v != 0;
  if (!d_nonzero) return {};
  auto L = legendre_reduction(*c, deg, x, pool, c->back());
  if (!L || !(L->parameter < 1) || !std::isfinite(L->scale) || !std::isfinite(L->parameter) || !L->exact) return {};
  auto m_exact = recognize_exact(pool, L->parameter), g_exact = recognize_exact(pool, L->scale);
  if (!m_exact || !g_exact) return {};

  const ExprId phi = L->amplitude, mE = *m_exact;
  const ExprId sqrtP = pool.func(fn::sqrt, {P}), gE = *g_exact;
  const ExprId Fterm = simplified(pool.mul({gE, pool.func(fn::EllipticF, {phi, mE})}), pool);
  const ExprId Eterm = simplified(pool.mul({gE, pool.func(fn::EllipticE, {phi, mE})}), pool);
  const std::int64_t K = std::max<std::int64_t>(
      std::max<std::int64_t>(N.size(), 1) - std::max<std::int64_t>(D.size(), 1), 0);

  const std::vector<double> roots = real_roots_ascending(*c).value_or(std::vector<double>{});
  const std::vector<double> poles = b_poles(N, D), sub = amplitude_pole(*c, deg);
  std::vector<double> extra(sub);
  extra.insert(extra.end(), roots.begin(), roots.end());

  std::vector<IdList> families =
      candidate_families({*c, deg, x, sqrtP, phi, mE, Fterm, Eterm, K, roots, poles, sub}, extra, pool);

  const SampleDomain domain = add_excluded(L->domain, extra);
  std::vector<double> fit = fit_points(*c, D, domain);
  const ExprId I = simplified(pool.mul({B, sqrtP}), pool);
  const gate::Evaluator integrand = [c = *c, N, D](double t) -> std::pair<bool, double> {
    const double s = horner(c, t);
    if (c.empty() || !(s > 1e-6)) return {false, 0.0};
    const double d = horner(D, t);
    if (std::fabs(d) < 1e-12) return {false, 0.0};
    return {true, N.empty() ? 0.0 : std::sqrt(s) * horner(N, t) / d};
  };
  const gate::IntegrandProbe probe{integrand, I};
  auto window = window_conditions(domain, P, x, pool);
  if (!window) return {};
  const gate::GateDomain plan = sample_plan(*c, domain);
  // A window of width about 1 holds only a handful of grid points, barely
  // more than the terms of a family, and a fit that is barely determined
  // loses the digits its constants are recognised from: the plan's points
  // join the grid.
  for (double t : plan.samples)
    if (std::fabs(horner(D, t)) > 0.001) fit.push_back(t);
  const gate::FitConfig tolerances{1e-7, 1e-10, 1e-12, 60};
  // A fitted coefficient that is recognised only as its own binary value
  // means the fit found no exact identity: that family is refused rather
  // than returned with coefficients that are right to a few digits only.
  for (const IdList& family : families) {
    bool inexact = false;
    const gate::Rounding rounding = [&inexact](double t, ExprPool& p) {
      if (auto e = recognize_exact(p, t)) return *e;
      inexact = true;
      return recognize_constant(p, t);
    };
    auto verdict = gate::verify_antiderivative({family}, x, fit, integrand, rounding, probe, plan, options, tolerances,
                                               pool);
    if (verdict && !inexact) return {true, verdict->second, *window};
  }
  return {};
}

}  // namespace vantorel::elliptic_output
