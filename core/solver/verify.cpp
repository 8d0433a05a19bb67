// Ball verification of solution tuples.
#include "core/solver/verify.hpp"

#include <algorithm>

#include "core/kernel/visit.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/primitive/registry.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/assumptions.hpp"
#include "core/solver/components.hpp"
#include "core/solver/gbpoly_convert.hpp"
#include "core/solver/parametric_check.hpp"

namespace vantorel::solver {

namespace ball {
namespace {

ArbBall zero() { return ArbBall::exact_si(0, kBallPrec); }
ComplexBall cone() { return {ArbBall::exact_si(1, kBallPrec), zero()}; }
bool exactly_zero(const ArbBall& b) { return b.is_exact() && b.mid().is_zero(); }

// A ball whose lower end is negative (or NaN) becomes the ball [0, upper].
ArbBall clamp_nonnegative(const ArbBall& b) {
  // The lower end is read once and kept: a ball already at or above zero is returned untouched, so
  // its radius does not grow. complex_sqrt calls this on quantities that are nonnegative by their
  // formula, where a negative lower end is only rounding and radius growth, so cutting it off
  // loses no true value.
  const BigFloat lo = b.lower();
  if (!lo.is_nan() && mpfr_sgn(lo.get()) >= 0) return b;
  // Half the upper end serves as both midpoint and radius, which puts the lower end at 0 and the
  // upper end back where it was: [-1, 3] has upper end 3, so the result is 1.5 ± 1.5 = [0, 3].
  // Rounding up keeps the upper end covered.
  BigFloat half = b.upper();
  mpfr_div_2ui(half.get(), half.get(), 1, MPFR_RNDU);
  return ArbBall::from_parts(half, half, b.prec());
}

}  // namespace

ComplexBall complex_from_rational(const BigRat& q) { return {ArbBall::from_rational(q, kBallPrec), zero()}; }

ComplexBall complex_add(const ComplexBall& a, const ComplexBall& b) { return ::vantorel::add(a, b); }

ComplexBall complex_mul(const ComplexBall& a, const ComplexBall& b) { return ::vantorel::mul(a, b); }

std::optional<ComplexBall> complex_recip(const ComplexBall& z) { return ::vantorel::inverse(z); }

std::optional<ComplexBall> complex_powi(const ComplexBall& z, std::int64_t k) {
  // The zeroth power is exactly one whatever the base, even for a ball that contains 0.
  if (k == 0) return cone();
  const bool negative = k < 0;
  // The magnitude is taken in 128 bits because negating the smallest 64-bit integer would overflow
  // in its own type; here -2^63 becomes 2^63. The conversion wraps modulo 2^128 and the unsigned
  // negation undoes it, so -3 gives 3.
  auto m = negative ? -static_cast<unsigned __int128>(k) : static_cast<unsigned __int128>(k);
  ComplexBall result = cone(), base = z;
  // Binary powering: for k = 5 (binary 101) the first pass sets result to z, the second only
  // squares, and the third multiplies by z^4, giving z^5.
  while (m > 0) {
    if (m & 1) result = complex_mul(result, base);
    m >>= 1;
    // The squaring after the last bit is skipped, since its value would never be used.
    if (m > 0) base = complex_mul(base, base);
  }
  // A negative exponent inverts the finished power, so there is a single inversion; it is also the
  // one step that can leave this function without a value.
  if (negative) return complex_recip(result);
  return result;
}

std::optional<ComplexBall> complex_sqrt(const ComplexBall& z) {
  // An exactly real argument is handled on its axis so that the unused part of the root stays an
  // exact zero. The general formula would give that part a radius, and function_ball would then
  // refuse the root as an argument of a real function.
  if (exactly_zero(z.im)) {
    const BigFloat lo = z.re.lower(), hi = z.re.upper();
    if (!lo.is_nan() && mpfr_sgn(lo.get()) >= 0) {
      auto r = ArbBall::sqrt(z.re);
      if (!r) return std::nullopt;
      return ComplexBall{std::move(*r), zero()};
    }
    // For a negative real the root is purely imaginary with positive sign, the principal value: -4
    // gives 2i. A real ball with 0 strictly inside passes neither test and goes on to the general
    // formula.
    if (!hi.is_nan() && mpfr_sgn(hi.get()) <= 0) {
      auto r = ArbBall::sqrt(ArbBall::neg(z.re));
      if (!r) return std::nullopt;
      return ComplexBall{zero(), std::move(*r)};
    }
  }
  const ArbBall half = ArbBall::from_rational(BigRat(BigInt(1), BigInt(2)), kBallPrec);
  // With m = |z|, the root is u ± iv, where u = sqrt((m + re)/2) and v = sqrt((m - re)/2). For 3 +
  // 4i, m = 5, u = 2 and v = 1, so the root is 2 + i; for 3 - 4i it is 2 - i.
  auto m = ArbBall::sqrt(clamp_nonnegative(ArbBall::add(ArbBall::mul(z.re, z.re), ArbBall::mul(z.im, z.im))));
  if (!m) return std::nullopt;
  auto u = ArbBall::sqrt(clamp_nonnegative(ArbBall::mul(ArbBall::add(*m, z.re), half)));
  auto v = ArbBall::sqrt(clamp_nonnegative(ArbBall::mul(ArbBall::sub(*m, z.re), half)));
  if (!u || !v) return std::nullopt;
  const BigFloat ilo = z.im.lower(), ihi = z.im.upper();
  // An imaginary part of exactly zero takes the positive sign, which matches the principal root of
  // a negative real.
  if (exactly_zero(z.im) || (!ilo.is_nan() && mpfr_sgn(ilo.get()) > 0)) return ComplexBall{*u, *v};
  if (!ihi.is_nan() && mpfr_sgn(ihi.get()) < 0) return ComplexBall{*u, ArbBall::neg(*v)};
  // The imaginary part straddles 0: the sign of the root's is unknown.
  BigFloat a = v->lower(), b = v->upper();
  mpfr_abs(a.get(), a.get(), MPFR_RNDU);
  mpfr_abs(b.get(), b.get(), MPFR_RNDU);
  // The larger end of |v| becomes the radius of a ball centred at 0, so both v and -v are covered:
  // v in [0.9, 1.1] yields [-1.1, 1.1]. The result is wide but still encloses the root on either
  // side of the axis.
  if (mpfr_cmp(a.get(), b.get()) < 0) a = b;
  BigFloat centre(kBallPrec);
  mpfr_set_zero(centre.get(), 1);
  return ComplexBall{*u, ArbBall::from_parts(std::move(centre), a, kBallPrec)};
}

}  // namespace ball

namespace {

BigRat as_rat(const BigInt& z) {
  BigRat q;
  mpq_set_z(q.get(), z.get());
  return q;
}

// sqrt on the whole complex plane; every other function through the
// registry's ball value at real arguments, where its real values are its
// complex ones (principal_on_real_axis). A function the registry cannot
// evaluate there is unsupported, never a refutation.
BallValue function_ball(BallCache& cache, const node::Func& f, const ExprPool& pool) {
  const PrimitiveRegistry& registry = PrimitiveRegistry::lookup();
  const bool sqrt = f.id == FnId::sqrt && f.args.size() == 1;
  // sqrt is exempt from the registry's test because complex_sqrt covers negative and complex
  // arguments itself.
  if (f.args.empty() || (!sqrt && !registry.principal_on_real_axis(f))) return BallEvalFailure::Unsupported;
  std::vector<ComplexBall> args;
  args.reserve(f.args.size());
  for (ExprId c : f.args) {
    BallValue a = ball_eval(cache, c, pool);
    // The first argument that fails ends the evaluation, and its kind of failure is handed up
    // unchanged, because callers treat Failed and Unsupported differently.
    if (auto* fail = std::get_if<BallEvalFailure>(&a)) return *fail;
    args.push_back(std::move(std::get<ComplexBall>(a)));
  }
  if (sqrt) {
    auto r = ball::complex_sqrt(args[0]);
    if (!r) return BallEvalFailure::Failed;
    return *r;
  }
  std::vector<ArbBall> reals;
  reals.reserve(args.size());
  for (ComplexBall& z : args) {
    // The imaginary part must be exactly zero, not merely a ball containing zero: a tiny radius
    // there already means the true argument may lie off the real axis, where the registry's real
    // value would not apply.
    if (!z.im.is_exact() || !z.im.mid().is_zero()) return BallEvalFailure::Unsupported;
    reals.push_back(std::move(z.re));
  }
  auto r = registry.numeric_ball(f, reals);
  if (!r) return BallEvalFailure::Unsupported;
  return ComplexBall{std::move(*r), ArbBall::exact_si(0, kBallPrec)};
}

// Evaluates one node without looking it up. Children go back through ball_eval, so a subexpression
// shared by several parents is computed once per cache.
BallValue compute(BallCache& cache, ExprId id, const ExprPool& pool) {
  const ExprData& n = pool.node(id);
  // Sums start from 0 and products from 1, which are also the values of an empty list. The first
  // child that fails ends the fold, so with mixed failures the order of the children decides which
  // kind is reported.
  auto fold = [&](const IdList& kids, bool sum) -> BallValue {
    ComplexBall acc = sum ? ball::complex_from_rational(BigRat()) : ball::complex_from_rational(as_rat(BigInt(1)));
    for (ExprId k : kids) {
      BallValue v = ball_eval(cache, k, pool);
      if (auto* f = std::get_if<BallEvalFailure>(&v)) return *f;
      const auto& b = std::get<ComplexBall>(v);
      acc = sum ? ball::complex_add(acc, b) : ball::complex_mul(acc, b);
    }
    return acc;
  };
  switch (n.kind()) {
    case ExprKind::Integer: return ball::complex_from_rational(as_rat(n.as<node::Integer>().value));
    case ExprKind::Rational: return ball::complex_from_rational(n.as<node::Rational>().value);
    case ExprKind::Float:
      return ComplexBall{ArbBall::from_f64(n.as<node::Float>().value.to_double(), kBallPrec),
                         ArbBall::exact_si(0, kBallPrec)};
    case ExprKind::Add: return fold(n.as<node::Add>().terms, true);
    case ExprKind::Mul: return fold(n.as<node::Mul>().factors, false);
    case ExprKind::Pow: {
      const node::Pow& p = n.as<node::Pow>();
      const auto e = pool.as_integer(p.exp);
      // Only integer exponents that fit in 64 bits are evaluated. A fractional power is
      // Unsupported even where the same root written as a sqrt call would have a value.
      if (!e || !e->fits_i64()) return BallEvalFailure::Unsupported;
      BallValue b = ball_eval(cache, p.base, pool);
      if (auto* f = std::get_if<BallEvalFailure>(&b)) return *f;
      auto r = ball::complex_powi(std::get<ComplexBall>(b), e->to_i64());
      // complex_powi has no value only when a negative power cannot be inverted, so this is
      // reported as Failed, not as Unsupported.
      if (!r) return BallEvalFailure::Failed;
      return *r;
    }
    case ExprKind::Func: return function_ball(cache, n.as<node::Func>(), pool);
    // A free symbol ends here, and this is how a value that depends on a parameter shows itself to
    // the callers: as Unsupported, which screen and judge_denominator do not count against it.
    default: return BallEvalFailure::Unsupported;
  }
}

// Overlap test: 1 ± 0.1 and 1.15 ± 0.1 differ by -0.15 ± 0.2, which contains 0, so they may
// coincide. False proves the numbers distinct; true proves nothing.
bool may_coincide(const ArbBall& a, const ArbBall& b) { return ArbBall::sub(a, b).contains_f64(0.0); }

// Whether two tuples of numbers are proved to be the same point, value by
// value: exactly over their square roots, or by the zero test.
SolveResult<bool> proved_equal(const IdList& a, const IdList& b, ExprPool& pool) {
  // Only positions whose node ids differ need a proof. Both tuples must have the same length, as b
  // is indexed by the size of a.
  IdList differences;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) differences.push_back(pool.add({a[i], pool.mul({pool.integer(-1), b[i]})}));
  // An error or a proof is returned at once. A plain false means only that this method found no
  // proof, so the zero test then gets its turn on each difference.
  auto exact = proved_zero_under(differences, {}, {}, {}, pool);
  if (!exact || *exact) return exact;
  return std::all_of(differences.begin(), differences.end(),
                     [&](ExprId d) { return zero_test::is_zero(pool, d) == ZeroDecision::Zero; });
}

}  // namespace

// Failures are stored like values, so a hopeless subexpression is not tried again. The cache is
// keyed by node id alone and must therefore be used with one pool only.
BallValue ball_eval(BallCache& cache, ExprId expr, const ExprPool& pool) {
  if (auto it = cache.find(expr); it != cache.end()) return it->second;
  BallValue v = compute(cache, expr, pool);
  // Stored only after compute returns, because the recursion inserts the children into the same
  // cache.
  cache.emplace(expr, v);
  return v;
}

std::optional<ComplexBall> poly_ball_at(const GbPoly& p, const BallPoint& point) {
  ComplexBall acc = ball::complex_from_rational(BigRat());
  for (const auto& [e, c] : p.terms) {
    ComplexBall term = ball::complex_from_rational(c);
    for (std::size_t j = 0; j < e.size(); ++j) {
      // A variable that does not occur in the term is skipped first, so a missing coordinate makes
      // the result empty only when some term really uses it.
      if (e[j] == 0) continue;
      if (j >= point.size() || !point[j]) return std::nullopt;
      auto pw = ball::complex_powi(*point[j], e[j]);
      if (!pw) return std::nullopt;
      term = ball::complex_mul(term, *pw);
    }
    acc = ball::complex_add(acc, term);
  }
  return acc;
}

// One polynomial whose ball stays clear of zero is enough to refute the point. A polynomial that
// cannot be evaluated is passed over, and false means "not refuted", not "is a root".
bool poly_refuted_at(const std::vector<GbPoly>& polys, const BallPoint& point) {
  for (const GbPoly& p : polys) {
    auto b = poly_ball_at(p, point);
    if (b && b->excludes_zero()) return true;
  }
  return false;
}

// A cheap filter ahead of proved_equal: disjoint balls in one coordinate settle that the points
// differ. Points of different length, or with a missing coordinate, never match.
bool same_point(const BallPoint& a, const BallPoint& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a[i] || !b[i]) return false;
    if (!may_coincide(a[i]->re, b[i]->re) || !may_coincide(a[i]->im, b[i]->im)) return false;
  }
  return true;
}

// The cache holds results for one choice of unknowns and values, so each new tuple needs a fresh
// one.
ExprId substitute_vars(ExprId expr, const IdList& unknowns, const IdList& values, ExprPool& pool,
                       std::unordered_map<ExprId, ExprId>& cache) {
  if (auto it = cache.find(expr); it != cache.end()) return it->second;
  ExprId out = expr;
  const auto at = std::find(unknowns.begin(), unknowns.end(), expr);
  if (at != unknowns.end()) {
    // The inserted value is not walked again, which makes the substitution simultaneous: with x →
    // y and y → x, x - y becomes y - x.
    out = values[static_cast<std::size_t>(at - unknowns.begin())];
  } else if (kernel::is_arith_kind(pool.kind(expr))) {
    out = kernel::map_children(pool, expr, [&](ExprId c) { return substitute_vars(c, unknowns, values, pool, cache); });
  }
  cache.emplace(expr, out);
  return out;
}

namespace {

// Whether a substituted denominator may vanish: Pass, Drop, or Drop with
// the call marked undecided; Hypothesis passes and records the value.
enum class DenominatorVerdict { Pass, Drop, DropUndecided, Hypothesis };

// Exact tests come first and the ball last, since a ball can show a value nonzero but cannot
// separate a true zero from a very small number.
DenominatorVerdict judge_denominator(ExprId value, const ExprPool& pool) {
  if (auto q = rational_value(value, pool)) return q->sign() == 0 ? DenominatorVerdict::Drop : DenominatorVerdict::Pass;
  if (is_zero(value, pool)) return DenominatorVerdict::Drop;
  switch (assumptions::known_sign(value, pool)) {
    case assumptions::SignClass::Zero: return DenominatorVerdict::Drop;
    case assumptions::SignClass::Negative:
    case assumptions::SignClass::Positive: return DenominatorVerdict::Pass;
    case assumptions::SignClass::Unknown: break;
  }
  BallCache cache;
  BallValue b = ball_eval(cache, value, pool);
  if (auto* f = std::get_if<BallEvalFailure>(&b))
    return *f == BallEvalFailure::Failed ? DenominatorVerdict::Drop : DenominatorVerdict::Hypothesis;
  // A ball that contains zero settles nothing, so the tuple is dropped but the doubt is reported
  // to the caller.
  return std::get<ComplexBall>(b).excludes_zero() ? DenominatorVerdict::Pass : DenominatorVerdict::DropUndecided;
}

// A polynomial in the parameters is nonzero exactly where the product of
// its distinct factors is: (a − 1)² ≠ 0 reads a − 1 ≠ 0. Anything else is
// kept as it is; a stop that ends the factorisation is passed on.
SolveResult<ExprId> radical_form(ExprId h, const IdList& params, ExprPool& pool) {
  auto p = expr_to_gbpoly(pool, h, params, params.size());
  if (!p || p->is_zero()) return h;
  auto factored = components::factors(*p);
  if (!factored) return std::unexpected(factored.error());
  const std::vector<GbPoly>& fs = *factored;
  if (fs.empty()) return h;
  GbPoly product = fs[0];
  for (std::size_t k = 1; k < fs.size(); ++k) product = GbPoly::mul(product, fs[k]);
  // When h already equals the product of its factors up to a constant, it is kept in the form it
  // came in. (a − 1)² does not match a − 1 and is replaced.
  if (GbPoly::make_monic(*p, MonomialOrder::Lex) == product) return h;
  auto e = gbpoly_to_expr(product, params, pool);
  return e ? rules::simplify(*e, pool).value : h;
}

// Whether every numerator is proved zero at the tuple (its values followed
// by the parameters themselves) wherever the parameter conditions vanish.
SolveResult<bool> numerators_vanish_at(const IdList& tuple, const std::vector<GbPoly>& numerators,
                                       const std::vector<GbPoly>& conditions, const IdList& vars, std::size_t n,
                                       ExprPool& pool) {
  // vars lists the n unknowns first and the parameters after them, so appending the parameters to
  // the tuple gives one value per variable, each parameter standing for itself.
  const IdList params(vars.begin() + static_cast<std::ptrdiff_t>(n), vars.end());
  IdList values = tuple;
  values.insert(values.end(), params.begin(), params.end());
  IdList residuals;
  for (const GbPoly& q : numerators) {
    auto r = gbpoly_to_expr(q, values, pool);
    // A numerator that cannot be written out counts as not proved, and screen then drops the
    // tuple.
    if (!r) return false;
    residuals.push_back(*r);
  }
  return proved_zero_under(residuals, conditions, vars, params, pool);
}

// Screening: drop what a ball refutes or exact arithmetic does not prove,
// and repeats.
SolveResult<std::vector<IdList>> screen(const std::vector<IdList>& tuples, const std::vector<GbPoly>& numerators,
                                        const IdList& vars, std::size_t n, const std::vector<GbPoly>& conditions,
                                        ExprPool& pool) {
  std::vector<IdList> kept;
  std::vector<std::pair<BallPoint, std::size_t>> kept_points;  // with the index in `kept`
  // One cache serves all tuples, because their values are finished expressions that no longer
  // depend on which tuple is being looked at.
  BallCache cache;
  for (const IdList& t : tuples) {
    if (auto s = budget::check(); !s) return std::unexpected(s.error());
    BallPoint point;
    bool dropped = false, numbers = true;
    for (ExprId v : t) {
      BallValue b = ball_eval(cache, v, pool);
      if (auto* f = std::get_if<BallEvalFailure>(&b)) {
        // Failed drops the tuple, while Unsupported only marks it as not purely numeric. The break
        // leaves `point` incomplete, which is harmless because it is read only when `plain` holds.
        dropped = *f == BallEvalFailure::Failed;
        numbers = false;
        break;
      }
      point.push_back(std::get<ComplexBall>(b));
    }
    if (dropped) continue;
    const bool plain = numbers && n == vars.size();
    // The ball test is cheap and runs before the exact proof, so clearly wrong candidates never
    // reach the costly step.
    if (plain && poly_refuted_at(numerators, point)) continue;
    // What no ball refutes is proved: every numerator vanishes at the tuple
    // exactly (under the parameter conditions); a tuple that is not proved
    // is not returned.
    if (n < vars.size() || numbers) {
      auto proved = numerators_vanish_at(t, numerators, conditions, vars, n, pool);
      if (!proved) return std::unexpected(proved.error());
      if (!*proved) continue;
    }
    if (plain) {
      // Solutions form a set: a tuple is dropped as a repeat only when it is
      // proved equal to a kept one, never because the two are merely close.
      bool repeat = false;
      for (const auto& [k, index] : kept_points) {
        // Only overlapping points are worth an exact comparison; the others are already known to
        // differ.
        if (!same_point(k, point)) continue;
        auto equal = proved_equal(kept[index], t, pool);
        if (!equal) return std::unexpected(equal.error());
        if ((repeat = *equal)) break;
      }
      if (repeat) continue;
      // The index is the current size of `kept`, the slot that the push_back below fills, so
      // nothing may be added to `kept` in between. Tuples that are not plain are not entered here
      // and take no part in the search for repeats.
      kept_points.emplace_back(std::move(point), kept.size());
    }
    kept.push_back(t);
  }
  return kept;
}

// The cleared denominators at the tuple: false when one vanishes there (or
// cannot be judged, which also sets `undecided`); those that may vanish are
// collected as hypotheses.
SolveResult<bool> denominators_allow(const IdList& t, const std::vector<GbPoly>& cleared, const IdList& vars,
                                     std::size_t n, const std::vector<GbPoly>& conditions, ExprPool& pool,
                                     IdList& hypotheses, bool& undecided) {
  const IdList params(vars.begin() + static_cast<std::ptrdiff_t>(n), vars.end());
  IdList values = t;
  values.insert(values.end(), params.begin(), params.end());
  for (const GbPoly& q : cleared) {
    auto value = gbpoly_to_expr(q, values, pool);
    // A denominator that cannot even be written out at the tuple is a doubt, not a proof of
    // vanishing.
    if (!value) {
      undecided = true;
      return false;
    }
    DenominatorVerdict v = judge_denominator(*value, pool);
    if (v == DenominatorVerdict::Hypothesis) {
      // A denominator that vanishes identically at the tuple (under the
      // parameter conditions) is no hypothesis but a refutation.
      auto zero = proved_zero_under({*value}, conditions, vars, params, pool);
      if (!zero) return std::unexpected(zero.error());
      if (*zero) v = DenominatorVerdict::Drop;
      else {
        // Simplified before factoring, then reduced to its distinct factors, so the recorded
        // condition is short. Hypotheses gathered before a later denominator rejects the tuple
        // stay in the list; the caller must ignore them when the answer is false.
        auto radical = radical_form(rules::simplify(*value, pool).value, params, pool);
        if (!radical) return std::unexpected(radical.error());
        hypotheses.push_back(*radical);
      }
    }
    if (v == DenominatorVerdict::Drop || v == DenominatorVerdict::DropUndecided) {
      // The flag is only ever raised, so a doubt about one tuple survives the judging of the next
      // ones.
      undecided = undecided || v == DenominatorVerdict::DropUndecided;
      return false;
    }
  }
  return true;
}

// The equations as the caller wrote them, at the tuple: false when a ball
// shows one non-zero, or when one cannot be evaluated (which also sets
// `undecided`).
bool equations_admit(const IdList& t, const IdList& equations, const IdList& unknowns, ExprPool& pool,
                     bool& undecided) {
  // Both caches live for this one tuple and are shared by its equations, which often have
  // subexpressions in common.
  std::unordered_map<ExprId, ExprId> subst;
  BallCache cache;
  bool failed = false;
  for (ExprId eq : equations) {
    const ExprId at = substitute_vars(eq, unknowns, t, pool, subst);
    BallValue b = ball_eval(cache, at, pool);
    if (auto* f = std::get_if<BallEvalFailure>(&b)) {
      // Failed is remembered without stopping, since a later equation may still refute the tuple
      // outright, and then no doubt is raised. Unsupported, as with a parameter in the equation,
      // does not count against the tuple.
      failed = failed || *f == BallEvalFailure::Failed;
      continue;
    }
    if (std::get<ComplexBall>(b).excludes_zero()) return false;
  }
  if (failed) undecided = true;
  return !failed;
}

}  // namespace

SolveResult<std::optional<std::vector<IdList>>> verify_solutions(const std::vector<IdList>& tuples,
                                                                 const std::vector<GbPoly>& numerators,
                                                                 const std::vector<GbPoly>& cleared,
                                                                 const IdList& equations, const IdList& vars,
                                                                 std::size_t n, const std::vector<GbPoly>& conditions,
                                                                 ExprPool& pool) {
  using Out = std::optional<std::vector<IdList>>;
  auto kept = screen(tuples, numerators, vars, n, conditions, pool);
  if (!kept) return std::unexpected(kept.error());
  // Candidates that all fell in screening give an absent result, not an empty list, because an
  // empty list would state that there are no solutions. With no candidates to begin with, the
  // empty list goes through.
  if (!tuples.empty() && kept->empty()) return Out{};
  // Without cleared denominators there is nothing further to exclude, and the original equations
  // are not evaluated.
  if (cleared.empty()) return Out{std::move(*kept)};

  const IdList unknowns(vars.begin(), vars.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<IdList> passed;
  bool undecided = false;
  for (const IdList& t : *kept) {
    if (auto s = budget::check(); !s) return std::unexpected(s.error());
    IdList hypotheses;
    auto allowed = denominators_allow(t, cleared, vars, n, conditions, pool, hypotheses, undecided);
    if (!allowed) return std::unexpected(allowed.error());
    // The equations are looked at only after the denominators allow the tuple.
    if (!*allowed || !equations_admit(t, equations, unknowns, pool, undecided)) continue;
    // Side conditions are recorded only once the tuple has passed everything, so a rejected tuple
    // leaves no condition behind.
    for (ExprId h : hypotheses) record_side_condition(h);
    passed.push_back(t);
  }
  // If nothing passed and some tuple was dropped in doubt, the result is absent; if every drop was
  // decided, the empty list stands as the answer.
  if (passed.empty() && undecided) return Out{};
  return Out{std::move(passed)};
}

}  // namespace vantorel::solver
