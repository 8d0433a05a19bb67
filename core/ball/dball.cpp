// DBall: exact endpoint bounds, the reciprocal and the elementary functions
// from MPFR's correctly rounded endpoint values.
#include "core/ball/dball.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vantorel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// One 53-bit MPFR float per thread: the functions below never nest.
struct Scratch {
  mpfr_t x, y, z;
  Scratch() { mpfr_inits2(53, x, y, z, static_cast<mpfr_ptr>(nullptr)); }
  ~Scratch() { mpfr_clears(x, y, z, static_cast<mpfr_ptr>(nullptr)); }
};
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

using Fn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// The last correctly rounded values per thread, direct-mapped by argument:
// a Taylor panel evaluates each function at the same midpoint twice (for
// the polynomial and for the remainder).
struct Memo {
  struct Entry {
    const void* f = nullptr;
    double v = 0.0, y = 0.0, y2 = 0.0;
  };
  Entry e[64];
  Entry& slot(const void* f, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits ^= reinterpret_cast<std::uintptr_t>(f);
    return e[(bits * 0x9E3779B97F4A7C15ull) >> 58];
  }
};
Memo& memo() {
  thread_local Memo m;
  return m;
}

double at(Fn f, double v, mpfr_rnd_t rnd) {
  Memo::Entry* hit = nullptr;
  if (rnd == MPFR_RNDN) {
    hit = &memo().slot(reinterpret_cast<const void*>(f), v);
    if (hit->f == reinterpret_cast<const void*>(f) && hit->v == v && !std::signbit(hit->v) == !std::signbit(v))
      return hit->y;
  }
  Scratch& s = scratch();
  mpfr_set_d(s.x, v, MPFR_RNDN);  // exact: 53 bits
  f(s.y, s.x, rnd);
  const double y = mpfr_get_d(s.y, rnd);
  if (hit) *hit = {reinterpret_cast<const void*>(f), v, y, 0.0};
  return y;
}

// f increasing on the ball.
DBall increasing(Fn f, double l, double h) { return DBall::from_bounds(at(f, l, MPFR_RNDD), at(f, h, MPFR_RNDU)); }

double get_directed(mpfr_srcptr v, mpfr_rnd_t rnd) { return mpfr_get_d(v, rnd); }

// f(m) correctly rounded, then ± L·r with L a bound of |f′| over the ball:
// one MPFR call instead of two.
DBall lipschitz(Fn f, const DBall& x, double L) {
  const double y = at(f, x.m, MPFR_RNDN);
  return {y, DBall::up(DBall::kUnit * std::fabs(y) + L * x.r)};
}

}  // namespace

DBall DBall::enclose(const BigFloat& x) {
  return from_bounds(get_directed(x.get(), MPFR_RNDD), get_directed(x.get(), MPFR_RNDU));
}

DBall DBall::enclose(const BigInt& x) {
  Scratch& s = scratch();
  mpfr_set_z(s.y, x.get(), MPFR_RNDD);
  mpfr_set_z(s.z, x.get(), MPFR_RNDU);
  return from_bounds(mpfr_get_d(s.y, MPFR_RNDD), mpfr_get_d(s.z, MPFR_RNDU));
}

DBall DBall::enclose(const BigRat& x) {
  Scratch& s = scratch();
  mpfr_set_q(s.y, x.get(), MPFR_RNDD);
  mpfr_set_q(s.z, x.get(), MPFR_RNDU);
  return from_bounds(mpfr_get_d(s.y, MPFR_RNDD), mpfr_get_d(s.z, MPFR_RNDU));
}

DBall DBall::pi() {
  Scratch& s = scratch();
  mpfr_const_pi(s.y, MPFR_RNDD);
  mpfr_const_pi(s.z, MPFR_RNDU);
  return from_bounds(mpfr_get_d(s.y, MPFR_RNDD), mpfr_get_d(s.z, MPFR_RNDU));
}

double DBall::lower() const {
  const double s = m - r;
  return two_sum_error(m, -r, s) >= 0.0 ? s : std::nextafter(s, -kInf);
}

double DBall::upper() const {
  const double s = m + r;
  return two_sum_error(m, r, s) <= 0.0 ? s : std::nextafter(s, kInf);
}

std::optional<DBall> DBall::recip(const DBall& b) {
  const double a = std::fabs(b.m);
  const double L = down(a - b.r);  // a lower bound of |x| over the ball
  if (!(L > 0.0) || !b.finite()) return std::nullopt;
  const double m = 1.0 / b.m;
  return DBall{m, up(b.r / down(a * L) + kUnit * std::fabs(m))};
}

DBall DBall::with_zero(const DBall& b) {
  return from_bounds(std::fmin(0.0, b.lower()), std::fmax(0.0, b.upper()));
}

DBall DBall::exp(const DBall& x) {
  if (!(x.r <= 0.5)) return increasing(mpfr_exp, x.lower(), x.upper());
  // exp′ ≤ e^m·e^r over the ball, and e^r ≤ 1 + 2r for r ≤ 1.
  const double y = at(mpfr_exp, x.m, MPFR_RNDN);
  return {y, up(kUnit * std::fabs(y) + up(y * (1.0 + kUnit)) * up(1.0 + 2.0 * x.r) * x.r)};
}

std::optional<DBall> DBall::log(const DBall& x) {
  const double l = x.lower();
  if (!(l > 0.0) || !x.finite()) return std::nullopt;
  return lipschitz(mpfr_log, x, up(1.0 / down(l)));
}

std::optional<DBall> DBall::sqrt(const DBall& x, bool closed) {
  // The hardware square root is correctly rounded: one step outward bounds it.
  const double l = x.lower(), h = x.upper();
  if (!(closed ? l >= 0.0 : l > 0.0) || !x.finite()) return std::nullopt;
  const double sl = std::sqrt(l), sh = std::sqrt(h);
  return from_bounds(sl > 0.0 ? std::nextafter(sl, 0.0) : 0.0, std::nextafter(sh, kInf));
}

std::optional<DBall> DBall::rootn(const DBall& x, std::uint64_t q, bool closed) {
  const double l = x.lower(), h = x.upper();
  if (!(closed ? l >= 0.0 : l > 0.0) || !x.finite() || q == 0) return std::nullopt;
  Scratch& s = scratch();
  mpfr_set_d(s.x, l, MPFR_RNDN);
  mpfr_rootn_ui(s.y, s.x, q, MPFR_RNDD);
  const double lo = mpfr_get_d(s.y, MPFR_RNDD);
  mpfr_set_d(s.x, h, MPFR_RNDN);
  mpfr_rootn_ui(s.y, s.x, q, MPFR_RNDU);
  return from_bounds(lo, mpfr_get_d(s.y, MPFR_RNDU));
}

void DBall::sin_cos(const DBall& x, DBall& s, DBall& c) {
  // The correctly rounded values at the midpoint, then ± the radius (both
  // functions are 1-Lipschitz).
  static const char kSinCos = 0;
  Memo::Entry& hit = memo().slot(&kSinCos, x.m);
  if (!(hit.f == &kSinCos && hit.v == x.m && !std::signbit(hit.v) == !std::signbit(x.m))) {
    Scratch& t = scratch();
    mpfr_set_d(t.x, x.m, MPFR_RNDN);
    mpfr_sin_cos(t.y, t.z, t.x, MPFR_RNDN);
    hit = {&kSinCos, x.m, mpfr_get_d(t.y, MPFR_RNDN), mpfr_get_d(t.z, MPFR_RNDN)};
  }
  const double sv = hit.y, cv = hit.y2;
  s = {sv, up(x.r + kUnit * std::fabs(sv))};
  c = {cv, up(x.r + kUnit * std::fabs(cv))};
  if (!x.finite()) s = c = {0.0, kInf};
}

DBall DBall::atan(const DBall& x) { return lipschitz(mpfr_atan, x, 1.0); }

std::optional<DBall> DBall::asin(const DBall& x) {
  const double l = x.lower(), h = x.upper();
  if (!(l >= -1.0 && h <= 1.0)) return std::nullopt;
  return increasing(mpfr_asin, l, h);
}

DBall DBall::sinh(const DBall& x) { return increasing(mpfr_sinh, x.lower(), x.upper()); }

DBall DBall::cosh(const DBall& x) {
  const double l = x.lower(), h = x.upper();
  if (l >= 0.0) return increasing(mpfr_cosh, l, h);
  if (h <= 0.0) return from_bounds(at(mpfr_cosh, h, MPFR_RNDD), at(mpfr_cosh, l, MPFR_RNDU));
  return from_bounds(1.0, std::fmax(at(mpfr_cosh, l, MPFR_RNDU), at(mpfr_cosh, h, MPFR_RNDU)));
}

DBall DBall::abs(const DBall& x) {
  if (!x.contains_zero()) return {std::fabs(x.m), x.r};
  return from_bounds(0.0, x.mag());
}

namespace {

// v^n by binary powering on balls: an enclosure of the power of the exact v.
DBall point_power(double v, std::uint64_t n) {
  DBall acc = DBall::point(1.0), base = DBall::point(v);
  for (std::uint64_t k = n; k; k >>= 1) {
    if (k & 1u) acc = acc * base;
    if (k > 1) base = base * base;
  }
  return acc;
}

}  // namespace

DBall DBall::powi(const DBall& x, std::uint64_t n) {
  if (n == 0) return point(1.0);
  // A ball that is not finite stays unusable: its midpoint's power would
  // pass for an enclosure.
  if (!x.finite()) return {x.m, kInf};
  if (x.r == 0.0) return point_power(x.m, n);
  // t^n is monotone in |t| on each side of 0: the power of a ball is spanned
  // by the powers of its ends (of 0 for an even power across 0), with no
  // growth from multiplying the ball by itself.
  const double l = x.lower(), h = x.upper();
  const bool odd = n % 2 == 1;
  auto lo_of = [&](double v) { return std::fmax(0.0, point_power(v, n).lower()); };  // v ≥ 0
  auto hi_of = [&](double v) { return point_power(v, n).upper(); };
  if (l >= 0.0) return from_bounds(lo_of(l), hi_of(h));
  if (h <= 0.0) return odd ? from_bounds(-hi_of(-l), -lo_of(-h)) : from_bounds(lo_of(-h), hi_of(-l));
  if (odd) return from_bounds(-hi_of(-l), hi_of(h));
  return from_bounds(0.0, hi_of(std::fmax(-l, h)));
}

}  // namespace vantorel
