// Legendre's normal form of ∫ dx/√P for cubic and quartic P, chosen by the
// configuration of the numeric roots, and the pole of its amplitude.
#include <algorithm>
#include <cmath>

#include "core/common/function.hpp"
#include "core/integrate/algebraic/elliptic_output.hpp"

namespace vantorel::elliptic_output {
namespace {

constexpr double kInf = INFINITY;

// The real roots in descending order and the conjugate pairs. The
// configuration decides the substitution in double precision on purpose:
// a wrong choice only yields a formula the gate refuses. None when the roots
// cannot be found or one approximation is not a number (it cannot be
// ordered, and the configuration would be a guess).
struct Configuration {
  std::vector<double> reals;
  std::vector<std::pair<double, double>> pairs;
};
std::optional<Configuration> configuration(std::span<const double> c) {
  auto roots = complex_roots(c);
  if (!roots) return std::nullopt;
  for (const Complex& z : *roots)
    if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) return std::nullopt;
  RootSplit split = split_roots(*roots);
  std::stable_sort(split.reals.begin(), split.reals.end(), std::greater<>());
  return Configuration{std::move(split.reals), std::move(split.pairs)};
}

bool shape(const Configuration& k, int n, std::size_t reals, std::size_t pairs) {
  return static_cast<std::size_t>(n) == reals + 2 * pairs && k.reals.size() == reals && k.pairs.size() == pairs;
}

struct Builder {
  ExprId x;
  ExprPool& pool;
  bool exact = true;
  ExprId num(double v) {
    if (auto e = recognize_exact(pool, v)) return *e;
    exact = false;
    return recognize_constant(pool, v);
  }
  ExprId neg(ExprId e) { return pool.mul({pool.integer(-1), e}); }
  ExprId minus_root(double r) { return pool.add({x, num(-r)}); }                  // x − r
  ExprId root_minus(double a) { return pool.add({num(a), neg(x)}); }              // a − x
  ExprId quotient(ExprId u, ExprId v) { return pool.mul({u, pool.pow(v, pool.integer(-1))}); }
  ExprId call(std::string_view name, ExprId a) { return pool.func(name, {a}); }
};

// The two-real-root quartic: A and B are the distances from the real roots
// a > b to the pair.
struct MixedQuartic {
  double a, b, A, B;
};
MixedQuartic mixed_quartic(const Configuration& k) {
  const double a = k.reals[0], b = k.reals[1];
  const auto [p, q] = k.pairs[0];
  return {a, b, std::sqrt((a - p) * (a - p) + q * q), std::sqrt((b - p) * (b - p) + q * q)};
}

}  // namespace

std::optional<MoebiusForm> moebius_form(double r, double l, double c, double mu, double e) {
  l = std::fabs(l), mu = std::fabs(mu);
  if (l == 0 || mu == 0 || e == 0 || std::isnan(l) || std::isnan(mu) || std::isnan(e)) return std::nullopt;
  const double omega = l * mu;
  if (omega < 1e-30) return std::nullopt;
  const double t = (r - c) * (r - c) + l * l + mu * mu;
  const double disc = t * t - 4 * omega * omega;
  if (disc < 0) return std::nullopt;
  const double v = (t - std::sqrt(disc)) / (2 * omega);
  if (!(v > 0) || !std::isfinite(v) || !(v * v > 0 && v * v < 1) || std::fabs(v * v - 1) < 1e-15)
    return std::nullopt;
  double w = (l * v / mu - 1) / (v * v - 1);
  if (!std::isfinite(w) || w < -1e-9 || w > 1.000000001) return std::nullopt;
  w = std::clamp(w, 0.0, 1.0);
  const double S = std::sqrt(w);
  double R = std::sqrt(1 - w);
  const double H = v * v * S * S + R * R;
  const double h = (S * S + R * R) * H / (l * l * e);
  const double T = (std::fabs(H) + 1) * 1e-7;
  if (!(h > 0) || !std::isfinite(h)) return std::nullopt;
  struct Candidate {
    double P, Q;
    double sign_rq, sign_l;  // S·P + sign_rq·R·Q + sign_l·l ≈ 0
    bool flip;               // R changes sign afterwards
  };
  const Candidate candidates[] = {
      {l * S - r * R, -r * S - l * R, -1, -1, false},
      {-l * S - r * R, -r * S + l * R, -1, +1, false},
      {l * S + r * R, -r * S + l * R, +1, -1, true},
      {-l * S + r * R, -r * S - l * R, +1, +1, true},
  };
  for (const Candidate& k : candidates) {
    const double rp = k.flip ? -R * k.P : R * k.P;
    if (std::fabs(S * k.P + k.sign_rq * R * k.Q + k.sign_l * l) <= 1e-7 &&
        std::fabs(c * H + v * v * S * k.Q + rp) <= T) {
      return MoebiusForm{S, k.Q, k.flip ? -R : R, k.P, 1 - v * v, std::sqrt(h)};
    }
  }
  return std::nullopt;
}

namespace {
// The construction differentiates back only when its first pair lies to the
// right of the second (ties: the taller first), so the pairs are handed to
// it in that order rather than in the order the roots were found.
std::optional<MoebiusForm> ordered_moebius_form(const Configuration& k, double lead) {
  auto first = k.pairs[0], second = k.pairs[1];
  if (first < second) std::swap(first, second);
  return moebius_form(first.first, first.second, second.first, second.second, lead);
}
}  // namespace

namespace {
// The case of the configuration; the constants go through b.
std::optional<LegendreReduction> reduce(const Configuration& k, int n, double s, double lead, Builder& b) {
  ExprPool& pool = b.pool;
  const ExprId x = b.x;
  LegendreReduction L;
  if (n == 3 && shape(k, 3, 1, 1)) {
    const double r = k.reals[0];
    const auto [p, q] = k.pairs[0];
    const double A2 = (r - p) * (r - p) + q * q;
    if (A2 == 0) return std::nullopt;
    const double A = std::sqrt(A2);
    const ExprId shifted = b.minus_root(r);
    L.amplitude = b.call(fn::acos, b.quotient(pool.add({b.num(A), b.neg(shifted)}), pool.add({b.num(A), shifted})));
    L.scale = s / std::sqrt(A);
    L.parameter = (p - r + A) / (2 * A);
    L.domain = {{}, r, kInf};
    return L;
  }
  if (n == 3 && shape(k, 3, 3, 0)) {
    const double e1 = k.reals[0], e2 = k.reals[1], e3 = k.reals[2];
    if (!(e1 - e3 > 0)) return std::nullopt;
    const ExprId inner = b.quotient(b.num(e1 - e3), b.minus_root(e3));
    L.amplitude = b.call(fn::asin, b.call(fn::sqrt, inner));
    L.scale = -2 * s / std::sqrt(e1 - e3);
    L.parameter = (e2 - e3) / (e1 - e3);
    L.domain = {{}, e1, kInf};
    return L;
  }
  if (n == 4 && shape(k, 4, 4, 0)) {
    const double e1 = k.reals[0], e2 = k.reals[1], e3 = k.reals[2], e4 = k.reals[3];
    if (!(e2 - e3 > 0) || !(e1 - e3 > 0) || !(e2 - e4 > 0)) return std::nullopt;
    const ExprId inner = b.quotient(pool.mul({b.num(e2 - e4), b.minus_root(e3)}),
                                    pool.mul({b.num(e2 - e3), b.minus_root(e4)}));
    L.amplitude = b.call(fn::asin, b.call(fn::sqrt, inner));
    L.scale = 2 * s / std::sqrt((e1 - e3) * (e2 - e4));
    L.parameter = (e2 - e3) * (e1 - e4) / ((e1 - e3) * (e2 - e4));
    L.domain = {{}, e3, e2};
    return L;
  }
  if (n == 4 && shape(k, 4, 2, 1)) {
    const auto [a, bb, A, B] = mixed_quartic(k);
    if (A * A == 0 || B * B == 0) return std::nullopt;
    const ExprId left = pool.mul({b.root_minus(a), b.num(B)}), right = pool.mul({b.minus_root(bb), b.num(A)});
    L.amplitude = b.call(fn::acos, b.quotient(pool.add({left, b.neg(right)}), pool.add({left, right})));
    L.scale = s / std::sqrt(A * B);
    // The parameter is ((a − b)² − (A − B)²)/(4AB): the complementary value
    // ((A + B)² − (a − b)²)/(4AB) does not differentiate back to 1/√P.
    L.parameter = ((a - bb) * (a - bb) - (A - B) * (A - B)) / (4 * A * B);
    L.domain = {{}, bb, a};
    return L;
  }
  if (n == 4 && shape(k, 4, 0, 2)) {
    auto form = ordered_moebius_form(k, lead);
    if (!form) return std::nullopt;
    double S = form->S, Q = form->Q, R = form->R, P = form->P;
    const double M = std::max({std::fabs(S), std::fabs(Q), std::fabs(R), std::fabs(P)});
    if (M > 1e-300) S /= M, Q /= M, R /= M, P /= M;
    L.amplitude = b.call(fn::atan, b.quotient(pool.add({pool.mul({b.num(S), x}), b.num(Q)}),
                                                pool.add({pool.mul({b.num(R), x}), b.num(P)})));
    L.scale = form->scale;
    L.parameter = form->m;
    L.domain = {{}, -kInf, kInf};
    if (std::fabs(R) > 1e-12 && std::isfinite(-P / R)) L.domain.excluded.push_back(-P / R);
    return L;
  }
  return std::nullopt;
}

}  // namespace

std::optional<LegendreReduction> legendre_reduction(std::span<const double> c, int n, ExprId x, ExprPool& pool,
                                                    double lead) {
  auto k = configuration(c);
  if (!k) return std::nullopt;
  const double s = 1 / std::sqrt(std::fabs(lead));
  Builder b{x, pool};
  auto L = reduce(*k, n, s, lead, b);
  if (L) L->exact = b.exact;
  return L;
}
std::vector<double> amplitude_pole(std::span<const double> c, int n) {
  auto k = configuration(c);
  if (!k) return {};
  std::optional<double> pole;
  if (n == 3 && shape(*k, 3, 1, 1)) {
    const double r = k->reals[0];
    const auto [p, q] = k->pairs[0];
    pole = r - std::sqrt((r - p) * (r - p) + q * q);
  } else if (n == 3 && shape(*k, 3, 3, 0)) {
    pole = k->reals[2];
  } else if (n == 4 && shape(*k, 4, 2, 1)) {
    const auto [a, b, A, B] = mixed_quartic(*k);
    if (std::fabs(A - B) > 1e-12) pole = (b * A - a * B) / (A - B);
  } else if (n == 4 && shape(*k, 4, 4, 0)) {
    pole = k->reals[3];
  } else if (n == 4 && shape(*k, 4, 0, 2)) {
    auto form = ordered_moebius_form(*k, c[4]);
    if (form && std::fabs(form->R) > 1e-12) pole = -form->P / form->R;
  }
  if (pole && std::isfinite(*pole)) return {*pole};
  return {};
}

}  // namespace vantorel::elliptic_output
