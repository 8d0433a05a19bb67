// Root sums in complex ball arithmetic.
#include "core/eval/complex_ball.hpp"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/eval/ball_eval.hpp"
#include "core/flint/complex_roots.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/unipoly.hpp"

namespace vantorel::ball {

namespace {

// Encloses expressions in complex balls, and on top of that the real value of a sum of some body
// over the roots of a polynomial. root_sum_ball extracts the coefficients, fetches the root
// enclosures from a per-thread cache, and runs a new Evaluator on the body for each root, with the
// sum's variable standing for that root. The two eval_complex_ball functions run the same
// Evaluator without a root and differ only in how they treat the branch cut. An empty optional
// means that no enclosure was obtained, and one operand without a value leaves the whole
// expression without one.
constexpr std::int64_t kMaxDegree = 64;

using C = ComplexBall;

C real(ArbBall x, std::uint32_t prec) { return C::real(std::move(x), prec); }
// Raises to |n| only; the caller inverts the result for a negative n. Negating after the cast to
// unsigned stays defined for the smallest int64, whose magnitude 2^63 has no int64 form.
C powi(const C& a, std::int64_t n, std::uint32_t prec) {
  return powu(a, n < 0 ? -static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n), prec);
}

// Both sign tests speak for the whole ball, so one that touches or straddles 0 is neither positive
// nor negative.
bool positive(const ArbBall& b) { return mpfr_sgn(b.lower().get()) > 0; }
bool negative(const ArbBall& b) { return mpfr_sgn(b.upper().get()) < 0; }

bool exact_zero(const ArbBall& b) { return b.is_exact() && !positive(b) && !negative(b); }

// The principal argument, where the ball of a stays off the cut (−∞, 0];
// with `on_real_cut`, also π for a negative a whose imaginary part is exactly
// 0 (the value itself lies on the cut, which belongs to the upper lip).
std::optional<ArbBall> argument(const C& a, std::uint32_t prec, bool on_real_cut) {
  if (on_real_cut && negative(a.re) && exact_zero(a.im)) return ArbBall::pi(prec);
  // In the right half-plane arg = atan(im/re), and the test has already ruled out a divisor that
  // holds 0.
  if (positive(a.re)) {
    auto q = ArbBall::div(a.im, a.re);
    if (!q) return std::nullopt;
    return ArbBall::atan(*q);
  }
  // Off the real axis: arg = ±π/2 − atan(re/im).
  if (positive(a.im) || negative(a.im)) {
    auto q = ArbBall::div(a.re, a.im);
    if (!q) return std::nullopt;
    // For −1 + i the quotient re/im is −1, giving π/2 + π/4 = 3π/4; for −1 − i it is 1, giving
    // −π/2 − π/4 = −3π/4.
    const ArbBall half_pi = ArbBall::mul(ArbBall::pi(prec), ArbBall::from_rational(BigRat(BigInt(1), BigInt(2)), prec));
    const ArbBall base = positive(a.im) ? half_pi : ArbBall::neg(half_pi.clone());
    return ArbBall::sub(base, ArbBall::atan(*q));
  }
  // Here the real part is not proved positive and the imaginary ball holds 0, so the ball may meet
  // the cut or the origin, where no single argument is valid.
  return std::nullopt;
}

std::optional<C> log(const C& a, std::uint32_t prec, bool on_real_cut) {
  // The real part is log|a| = ½·log(re² + im²), which needs no square root.
  const ArbBall n = ArbBall::add(ArbBall::mul(a.re, a.re), ArbBall::mul(a.im, a.im));
  auto ln = ArbBall::log(n);
  auto arg = argument(a, prec, on_real_cut);
  if (!ln || !arg) return std::nullopt;
  ArbBall half = ArbBall::from_rational(BigRat(BigInt(1), BigInt(2)), prec);
  return C{ArbBall::mul(*ln, half), std::move(*arg)};
}

C exp(const C& a) {
  const ArbBall m = ArbBall::exp(a.re);
  return {ArbBall::mul(m, ArbBall::cos(a.im)), ArbBall::mul(m, ArbBall::sin(a.im))};
}

// Values expressions under one fixed environment, root value and cut rule. The memo is keyed by
// node id alone and also remembers failures, so it holds only while those three stay the same;
// another root needs another Evaluator. The environment and the pool are held by reference and
// must outlive it.
class Evaluator {
 public:
  Evaluator(const BallEnv& env, std::optional<ExprId> root, std::optional<C> root_value, const ExprPool& pool,
            bool on_real_cut = false)
      : env_(env), root_(root), root_value_(std::move(root_value)), pool_(pool), on_real_cut_(on_real_cut) {}

  std::optional<C> operator()(ExprId id) {
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    std::optional<C> v = compute(id);
    memo_.emplace(id, v);
    return v;
  }

 private:
  std::uint32_t prec() const { return env_.prec; }

  std::optional<C> compute(ExprId id) {
    // Tested before anything else, so the summation variable takes the current root even if the
    // environment binds the same symbol.
    if (root_ && id == *root_) return root_value_;
    if (const auto* rs = pool_.node(id).get_if<node::RootSum>()) {
      // A nested root sum is valued from the environment alone; the current root is not passed
      // down to it.
      auto b = root_sum_ball(env_, *rs, pool_);
      if (!b) return std::nullopt;
      return real(std::move(*b), prec());
    }
    // This must come before the Symbol case, which asks the real evaluation, where an unbound
    // symbol other than pi has no value.
    if (pool_.is_imaginary_unit(id)) return C{ArbBall::exact_si(0, prec()), ArbBall::exact_si(1, prec())};
    const ExprData& n = pool_.node(id);
    switch (n.kind()) {
      case ExprKind::Add:
      case ExprKind::Mul: {
        const bool sum = n.kind() == ExprKind::Add;
        C acc = real(ArbBall::exact_si(sum ? 0 : 1, prec()), prec());
        for (ExprId c : sum ? n.as<node::Add>().terms : n.as<node::Mul>().factors) {
          auto v = (*this)(c);
          if (!v) return std::nullopt;
          acc = sum ? add(acc, *v) : mul(acc, *v);
        }
        return acc;
      }
      case ExprKind::Pow: return power(n.as<node::Pow>());
      case ExprKind::Func: return function(n.as<node::Func>());
      case ExprKind::Symbol:
      case ExprKind::Integer:
      case ExprKind::Rational:
      case ExprKind::Float: {
        auto b = env_.eval(id, pool_);
        if (!b) return std::nullopt;
        return real(std::move(*b), prec());
      }
      default: return std::nullopt;
    }
  }

  std::optional<C> power(const node::Pow& p) {
    auto base = (*this)(p.base);
    if (!base) return std::nullopt;
    if (const auto* k = pool_.node(p.exp).get_if<node::Integer>()) {
      if (!k->value.fits_i64()) return std::nullopt;
      const std::int64_t e = k->value.to_i64();
      // For e = −3 this is base³, inverted below.
      C out = powi(*base, e, prec());
      if (e >= 0) return out;
      return inverse(out);
    }
    auto e = (*this)(p.exp);
    if (!e) return std::nullopt;
    // A non-integer power is exp(e·log base), so it has a value only where the logarithm does.
    // With the cut allowed, (−1)^(1/2) goes through log = iπ, then iπ/2, and encloses i.
    auto l = log(*base, prec(), on_real_cut_);
    if (!l) return std::nullopt;
    return exp(mul(*e, *l));
  }

  std::optional<C> function(const node::Func& f) {
    if (f.args.size() != 1) return std::nullopt;
    auto a = (*this)(f.args[0]);
    if (!a) return std::nullopt;
    const ArbBall half = ArbBall::from_rational(BigRat(BigInt(1), BigInt(2)), prec());
    switch (f.id) {
      case FnId::log: return log(*a, prec(), on_real_cut_);
      case FnId::exp: return exp(*a);
      case FnId::sqrt: {
        // The root is exp(½·log a), so a ball that holds 0 has no value here.
        auto l = log(*a, prec(), on_real_cut_);
        if (!l) return std::nullopt;
        return exp(mul(real(half, prec()), *l));
      }
      case FnId::sin:
        return C{ArbBall::mul(ArbBall::sin(a->re), ArbBall::cosh(a->im)),
                 ArbBall::mul(ArbBall::cos(a->re), ArbBall::sinh(a->im))};
      case FnId::cos:
        return C{ArbBall::mul(ArbBall::cos(a->re), ArbBall::cosh(a->im)),
                 ArbBall::neg(ArbBall::mul(ArbBall::sin(a->re), ArbBall::sinh(a->im)))};
      case FnId::atan: {
        // atan z = (i/2)·(log(1 − iz) − log(1 + iz)).
        const ArbBall one = ArbBall::exact_si(1, prec());
        // With z = x + iy, iz = −y + ix.
        const C iz{ArbBall::neg(a->im.clone()), a->re};
        // Both logarithms refuse the cut whatever on_real_cut_ says, so atan has no value on its
        // own branch cuts in either mode.
        auto l1 = log(C{ArbBall::sub(one, iz.re), ArbBall::neg(iz.im.clone())}, prec(), false);
        auto l2 = log(C{ArbBall::add(one, iz.re), iz.im}, prec(), false);
        if (!l1 || !l2) return std::nullopt;
        const C d{ArbBall::sub(l1->re, l2->re), ArbBall::sub(l1->im, l2->im)};
        // Multiplying d by i/2 swaps its parts and negates the new real one. For z = 1 the
        // logarithms have arguments −π/4 and π/4, so d = −iπ/2 and the result is π/4.
        return C{ArbBall::mul(ArbBall::neg(d.im.clone()), half), ArbBall::mul(d.re, half)};
      }
      case FnId::acos: {
        // Only on the real segment [−1, 1], where acos is real and continuous.
        if (!on_real_cut_ || !exact_zero(a->im)) return std::nullopt;
        auto r = ArbBall::acos(a->re);
        if (!r) return std::nullopt;
        return real(std::move(*r), prec());
      }
      default: return std::nullopt;
    }
  }

  const BallEnv& env_;
  std::optional<ExprId> root_;
  std::optional<C> root_value_;
  const ExprPool& pool_;
  bool on_real_cut_;
  std::unordered_map<ExprId, std::optional<C>> memo_;
};

// The roots' enclosures by polynomial and precision: a gate values the same
// root sum at many points, and isolating the roots costs far more than
// summing the body over them. Keyed by the coefficients themselves (ids
// belong to one pool), and dropped wholesale past a few hundred entries.
const std::vector<flint::RootEnclosure>* root_enclosures(const std::vector<BigInt>& coeffs, std::uint32_t prec) {
  thread_local std::map<std::string, std::optional<std::vector<flint::RootEnclosure>>> cache;
  std::string key = std::to_string(prec);
  // The separator keeps different lists apart: without it, coefficients 1, 23 and 12, 3 would give
  // the same key.
  for (const BigInt& c : coeffs) key += ',' + c.to_string();
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() >= 256) cache.clear();
    // A failed isolation is stored as an empty optional, so it is not tried again while the entry
    // lasts.
    it = cache.emplace(std::move(key), flint::complex_root_enclosures(coeffs, prec)).first;
  }
  return it->second ? &*it->second : nullptr;
}

ArbBall part(const BigFloat& mid, const BigFloat& rad, std::uint32_t prec) {
  return ArbBall::from_parts(ball::clone_float(mid), ball::clone_float(rad), prec).with_rounding_slack();
}

}  // namespace

std::optional<ComplexBall> eval_complex_ball(const BallEnv& env, ExprId e, const ExprPool& pool) {
  return Evaluator(env, std::nullopt, std::nullopt, pool)(e);
}

// Differs from eval_complex_ball for exactly real arguments: log(−1) encloses iπ here and has no
// value there, and acos is valued only here.
std::optional<ComplexBall> eval_complex_ball_principal(const BallEnv& env, ExprId e, const ExprPool& pool) {
  return Evaluator(env, std::nullopt, std::nullopt, pool, true)(e);
}

std::optional<ArbBall> root_sum_ball(const BallEnv& env, const node::RootSum& rs, const ExprPool& pool) {
  auto up = UniPoly::from_symbolic_rational(rs.poly, rs.var, pool);
  // A constant polynomial is refused along with the large degrees, so an empty sum is never
  // returned as 0.
  if (!up || up->degree() < 1 || up->degree() > kMaxDegree) return std::nullopt;
  const std::vector<flint::RootEnclosure>* roots = root_enclosures(up->coefficients(), env.prec);
  if (!roots) return std::nullopt;
  const std::uint32_t prec = env.prec;
  C sum = real(ArbBall::exact_si(0, prec), prec);
  for (const flint::RootEnclosure& r : *roots) {
    // The body at one root is a whole evaluation in complex balls, outside
    // the node walk's own stop test: a sum of dozens of root sums at each of
    // four precisions ran a third of a second past a stop.
    if (stop_parked()) return std::nullopt;
    C root{part(r.re_mid, r.re_rad, prec), part(r.im_mid, r.im_rad, prec)};
    auto v = Evaluator(env, rs.var, std::optional<C>(std::move(root)), pool)(rs.body);
    if (!v) return std::nullopt;
    sum = add(sum, *v);
  }
  // An imaginary ball that excludes 0 proves that the sum is not real, so no real ball can stand
  // for it. For x² + 1 with the variable itself as body, i and −i cancel and the real part
  // encloses 0.
  if (!sum.im.contains_zero() || sum.re.is_whole_line()) return std::nullopt;
  return sum.re;
}

}  // namespace vantorel::ball
