// Vanishing and pole windows of q-Pochhammer factors, and the exact
// Fourier–Motzkin step over the rationals.
#include <numeric>

#include "core/holonomic/qzeil/support.hpp"

namespace vantorel::qzeil {
namespace {


RatLinForm scaled(const RatLinForm& f, const BigRat& s) { return {f.a * s, f.b * s, f.c * s}; }
RatLinForm plus(const RatLinForm& x, const RatLinForm& y) { return {x.a + y.a, x.b + y.b, x.c + y.c}; }
RatLinForm minus(const RatLinForm& x, const RatLinForm& y) { return {x.a - y.a, x.b - y.b, x.c - y.c}; }
RatLinForm constant_form(std::int64_t c) { return {BigRat(), BigRat(), big(c)}; }

// Negating in unsigned arithmetic gives INT64_MIN the magnitude 2^63 instead of overflowing.
std::uint64_t mag(std::int64_t v) { return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v); }

// Both windows: [X, 1 − v − X] (vanishing) or [1 − X, v + X] (singular).
FactorWindow window_of(const QPochFactor& f, bool singular) {
  auto X = zero_index_form(f.u, f.d);
  // X = u/d exists only for class 0. In class 1 d never divides u, so there is no window; class 2
  // depends on the variables and stays undetermined.
  if (!X) return zero_index_class(f.u, f.d) == 1 ? FactorWindow{window::Never{}} : FactorWindow{window::Undetermined{}};
  const RatLinForm v = rat_form(f.v);
  if (singular) return window::Window{{minus(constant_form(1), *X), plus(v, *X)}};
  return window::Window{{*X, minus(minus(constant_form(1), v), *X)}};
}

}  // namespace

RatLinForm rat_form(const LinearForm& L) { return {big(L.a), big(L.b), big(L.c)}; }

// Tells whether d divides u: 0 for all integer values of the two variables, 1 for none, 2 for some
// but not all. d must be non-zero.
int zero_index_class(const LinearForm& u, std::int64_t d) {
  if (u.a % d == 0 && u.b % d == 0) return u.c % d == 0 ? 0 : 1;
  // a·x + b·y + c can be a multiple of d exactly when gcd(a, b, d) divides c. For u = (4, 0, c)
  // and d = 6 the gcd is 2, so c = 1 gives class 1 and c = 2 gives class 2.
  const std::uint64_t g = std::gcd(std::gcd(mag(u.a), mag(u.b)), mag(d));
  return mag(u.c) % g == 0 ? 2 : 1;
}

std::optional<RatLinForm> zero_index_form(const LinearForm& u, std::int64_t d) {
  if (zero_index_class(u, d) != 0) return std::nullopt;
  return RatLinForm{big(u.a / d), big(u.b / d), big(u.c / d)};
}

FactorWindow vanishing_window(const QPochFactor& f) { return window_of(f, false); }
FactorWindow singular_window(const QPochFactor& f) { return window_of(f, true); }

std::optional<std::vector<RatLinForm>> eliminate_variable(const std::vector<RatLinForm>& forms, int which) {
  std::vector<RatLinForm> Z, P, M;
  for (const RatLinForm& f : forms) {
    const int s = (which == 0 ? f.a : f.b).sign();
    (s == 0 ? Z : s > 0 ? P : M).push_back(f);
  }
  // No value here means too many forms, not an infeasible system.
  if (Z.size() + P.size() * M.size() > 64) return std::nullopt;
  std::vector<RatLinForm> out = Z;
  for (const RatLinForm& p : P)
    for (const RatLinForm& m : M) {
      // Both multipliers, −cm and cp, are positive, so inequalities keep their direction while the
      // chosen coefficient cancels: (1, 2, −3) and (0, −3, 5) with which = 1 give (3, 0, 1).
      const BigRat cp = which == 0 ? p.a : p.b, cm = which == 0 ? m.a : m.b;
      out.push_back(plus(scaled(p, -cm), scaled(m, cp)));
    }
  return out;
}

std::optional<SlopeBound> common_slope_extreme(const std::vector<SlopeBound>& bounds, bool want_max) {
  if (bounds.empty()) return std::nullopt;
  SlopeBound best = bounds.front();
  for (const SlopeBound& b : bounds) {
    // With unequal slopes no single bound need be extreme everywhere, so none is returned.
    if (b.slope != best.slope) return std::nullopt;
    if (want_max ? b.intercept > best.intercept : b.intercept < best.intercept) best.intercept = b.intercept;
  }
  return best;
}

// A candidate with another slope is ignored: the first bound fixes the slope, and the order of
// calls matters.
SlopeBound better_bound(const std::optional<SlopeBound>& current, const SlopeBound& candidate, bool want_max) {
  if (!current) return candidate;
  if (current->slope == candidate.slope &&
      (want_max ? candidate.intercept > current->intercept : candidate.intercept < current->intercept))
    return candidate;
  return *current;
}

}  // namespace vantorel::qzeil
