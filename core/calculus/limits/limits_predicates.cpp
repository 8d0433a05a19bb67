// The small questions the limit rules ask about expressions, and the few
// constructions they share. Plain structural recursions; no state.
#include <cmath>

#include "core/calculus/limits/limits.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/jit/interp.hpp"
#include "core/kernel/visit.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/special_values.hpp"

namespace vantorel::limits {
namespace {

// These are the four kinds children() unpacks. The recursions here treat any other kind as a leaf,
// which is_closed_number refuses and, unless it is a Symbol, is_finite_form accepts.
bool is_arith(ExprKind k) {
  return k == ExprKind::Add || k == ExprKind::Mul || k == ExprKind::Func || k == ExprKind::Pow;
}

bool is_number(ExprKind k) {
  return k == ExprKind::Integer || k == ExprKind::Rational || k == ExprKind::Float;
}

// Compares exactly, as rationals; an expression that as_rational gives no value for is not equal
// to v.
bool number_is(ExprId e, int v, const ExprPool& pool) {
  auto q = pool.as_rational(e);
  return q && mpq_cmp_si(q->get(), v, 1) == 0;
}

const node::Func* func_of(ExprId e, const ExprPool& pool) { return pool.node(e).get_if<node::Func>(); }

}  // namespace

// Within one limit computation the simplifications share their passes (the
// limits of nested parts simplify the same substituted subterms again).
ExprId simp(ExprId e, ExprPool& pool) { return rules::simplify_value_shared(e, pool); }

IdList children(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (auto* a = n.get_if<node::Add>()) return a->terms;
  if (auto* m = n.get_if<node::Mul>()) return m->factors;
  if (auto* f = n.get_if<node::Func>()) return f->args;
  if (auto* p = n.get_if<node::Pow>()) return {p->base, p->exp};
  return {};
}

bool depends_on(ExprId e, ExprId var, const ExprPool& pool) {
  return occurs_free(pool, e, var);
}

// Nested products are flattened in order: a·(b·c) gives {a, b, c}. Anything but a product is its
// own single factor.
IdList mul_factors(ExprId e, const ExprPool& pool) {
  const auto* m = pool.node(e).get_if<node::Mul>();
  if (!m) return {e};
  IdList out;
  for (ExprId f : m->factors) {
    IdList sub = mul_factors(f, pool);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

bool is_one(ExprId e, ExprPool& pool) { return number_is(simp(e, pool), 1, pool); }

// The functions of one argument that vanish where their argument does.
static bool vanishes_with_argument(std::string_view name) {
  static constexpr std::string_view kNames[] = {fn::sin,  fn::tan,   fn::sinh, fn::tanh, fn::asin, fn::atan,
                                                fn::asinh, fn::atanh, fn::erf,  fn::sqrt, fn::cbrt};
  for (auto n : kNames)
    if (n == name) return true;
  return false;
}

// Simplifies first, then peels functions and positive powers down to what decides them. True is
// the claim to rely on: an undecided zero test also comes back false, so false does not mean
// non-zero.
bool is_zero(ExprId e, ExprPool& pool) {
  ExprId v = simp(e, pool);
  // A Float 0 does not count, since it may be a rounded value; the exact test below skips it too,
  // so it ends as false.
  if (number_is(v, 0, pool) && pool.kind(v) != ExprKind::Float) return true;
  if (const auto* f = func_of(v, pool))
    if (vanishes_with_argument(f->name) && f->args.size() == 1) return is_zero(f->args[0], pool);
  // The exponent must be above 0: 0^0 and 0^(−1) are not zeros because their base is one.
  if (const auto* p = pool.node(v).get_if<node::Pow>())
    if (auto q = pool.as_rational(p->exp); q && q->sign() > 0) return is_zero(p->base, pool);
  // A constant the simplifier leaves unreduced, such as (√2)² − 2 at an
  // algebraic point: the exact zero test decides it (its "zero" is proved
  // by normal forms, its "non-zero" by a ball that excludes 0).
  if (!is_number(pool.kind(v)) && is_closed_number(v, pool))
    return zero_test::decide(pool, v, 0) == ZeroDecision::Zero;
  return false;
}

// The product −1·∞ is the shape is_neg_infinity looks for; there is no separate symbol for it.
ExprId neg_infinity(ExprPool& pool) { return pool.mul({pool.integer(-1), pool.pos_infinity()}); }
ExprId half_pi(ExprPool& pool) { return pool.mul({pool.pi(), pool.rational(1, 2)}); }

bool is_pos_infinity(ExprId e, const ExprPool& pool) {
  const auto* s = pool.node(e).get_if<node::Symbol>();
  return s && s->name == "∞" && (s->domain == Domain::Positive || s->domain == Domain::Real);
}

// Purely a test of shape, without simplifying: exactly two factors, in either order, one the
// Integer −1 and the other accepted by `infinity`. So −1·2·∞ does not match.
bool is_minus_one_times(ExprId e, const ExprPool& pool, bool (*infinity)(ExprId, const ExprPool&)) {
  const auto* m = pool.node(e).get_if<node::Mul>();
  if (!m || m->factors.size() != 2) return false;
  auto minus_one = [&](ExprId f) {
    const auto* i = pool.node(f).get_if<node::Integer>();
    return i && i->value == BigInt(-1);
  };
  return (minus_one(m->factors[0]) && infinity(m->factors[1], pool)) ||
         (minus_one(m->factors[1]) && infinity(m->factors[0], pool));
}

bool is_neg_infinity(ExprId e, const ExprPool& pool) { return is_minus_one_times(e, pool, is_pos_infinity); }

// Each leaf must be an Integer, Rational or Float. √2 + 1 is closed; x + 1 is not, and neither is
// ∞, which is a Symbol.
bool is_closed_number(ExprId e, const ExprPool& pool) {
  ExprKind k = pool.kind(e);
  if (is_number(k)) return true;
  if (!is_arith(k)) return false;
  return all_children(e, pool, [&](ExprId c) { return is_closed_number(c, pool); });
}

// A Symbol other than var counts as a parameter, ∞ included.
bool has_parameter(ExprId e, ExprId var, const ExprPool& pool) {
  return kernel::any_arith_node(pool, e, [&](ExprId id, const ExprData& n) { return id != var && n.is<node::Symbol>(); });
}

// Judged by shape, without expanding: (x + 1)² passes, while x^(−1), x^(1/2) and sin(x) do not.
// What passes has a real value at each real var, which lets side_outside_domain answer early.
bool is_numeric_polynomial(ExprId e, ExprId var, const ExprPool& pool) {
  if (e == var) return true;
  ExprKind k = pool.kind(e);
  if (is_number(k)) return true;
  if (k == ExprKind::Add || k == ExprKind::Mul)
    return all_children(e, pool, [&](ExprId c) { return is_numeric_polynomial(c, var, pool); });
  if (const auto* p = pool.node(e).get_if<node::Pow>()) {
    const auto* i = pool.node(p->exp).get_if<node::Integer>();
    return i && i->value.sign() >= 0 && is_numeric_polynomial(p->base, var, pool);
  }
  return false;
}

namespace {

// Whether a number free of symbols may be 0: a ball of it holds 0 (or,
// where `unknown` says so, it has no ball). (0²)^c and (1 − 1)^c are
// powers of 0 as much as 0^c.
bool may_be_zero(ExprId b, const ExprPool& pool, bool unknown) {
  if (const auto* i = pool.node(b).get_if<node::Integer>()) return i->value.is_zero();
  if (pool.kind(b) == ExprKind::Rational) return false;
  // A base with symbols is not suspected of being 0, so x^(−1) alone is no pole to
  // has_zero_power_pole.
  if (!is_closed_number(b, pool)) return false;
  // The ball encloses the true value, so the error is on the side of caution: a tiny non-zero
  // number whose ball still reaches 0 is reported as possibly zero.
  BallEnv env(128);
  auto ball = env.eval(b, pool);
  return ball ? ball->contains_zero() : unknown;
}

}  // namespace

// 0^c with c a negative number, or with c no number and not known to be
// positive: 0^(a − 2) is a pole wherever a < 2, so a product 0·0^(a − 2)
// folded to 0 would be a value read past it.
bool has_zero_power_pole(ExprId root, const ExprPool& pool) {
  return kernel::any_arith_node(pool, root, [&](ExprId e, const ExprData&) {
    if (const auto* p = pool.node(e).get_if<node::Pow>()) {
      // With a numeric exponent, a base without a ball is no evidence of a pole. (1 − 1)^(−1) is
      // one, as the sign is −1 and the ball of the base holds 0; 0^(1/2) and 0^0 are not.
      if (auto q = pool.as_rational(p->exp)) return q->sign() < 0 && may_be_zero(p->base, pool, false);
      // With a symbolic exponent the doubt goes the other way: a closed base that has no ball
      // counts as possibly 0.
      return known_sign(p->exp, pool) != SignClass::Positive && may_be_zero(p->base, pool, true);
    }
    return false;
  });
}

// Unlike has_zero_power_pole, this asks for a base that is_zero can prove to be 0, and looks only
// at negative Integer exponents.
bool has_reciprocal_zero(ExprId root, ExprPool& pool) {
  return kernel::any_arith_node(pool, root, [&](ExprId e, const ExprData&) {
    if (const auto* p = pool.node(e).get_if<node::Pow>()) {
      const auto* x = pool.node(p->exp).get_if<node::Integer>();
      if (x && x->value.sign() < 0) {
        // tanh(0)⁻¹ and ((√2)² − 2)⁻¹ are poles as much as 0⁻¹.
        if (is_zero(p->base, pool)) return true;
      }
    }
    return false;
  });
}

// False if ∞ or a symbol with the reserved prefix __lt_ occurs at any depth. The substitution
// routes name their temporary variables so (__lt_refl, __lt_reg), and one left in a value means it
// is still written in that variable.
bool is_finite_form(ExprId e, const ExprPool& pool) {
  if (const auto* s = pool.node(e).get_if<node::Symbol>())
    return !(s->name == "∞" || (s->name.size() >= 5 && s->name.starts_with("__lt_")));
  if (!is_arith(pool.kind(e))) return true;
  return all_children(e, pool, [&](ExprId c) { return is_finite_form(c, pool); });
}

// Narrower than a failed is_finite_form: ∞ alone does not count here.
bool has_internal_symbol(ExprId root, const ExprPool& pool) {
  return kernel::any_arith_node(pool, root, [&](ExprId e, const ExprData&) {
    if (const auto* s = pool.node(e).get_if<node::Symbol>()) return s->name.starts_with("__lt_");
    return false;
  });
}

// The pole test comes first because it also applies to values with symbols, which the next line
// accepts without a numeric check. Only closed numbers must evaluate to something finite.
bool is_usable_value(ExprId w, ExprPool& pool) {
  if (has_zero_power_pole(w, pool)) return false;
  if (is_pos_infinity(w, pool) || is_neg_infinity(w, pool) || !is_closed_number(w, pool)) return true;
  return is_finite_number(w, pool);
}

// False means only that the shape does not show it: a sum gives false even when its terms are all
// positive.
bool is_structurally_positive(ExprId e, const ExprPool& pool) {
  ExprKind k = pool.kind(e);
  if (k == ExprKind::Integer || k == ExprKind::Rational) return pool.as_rational(e)->sign() > 0;
  if (k == ExprKind::Mul)
    return all_children(e, pool, [&](ExprId c) { return is_structurally_positive(c, pool); });
  if (const auto* p = pool.node(e).get_if<node::Pow>()) {
    const auto* i = pool.node(p->exp).get_if<node::Integer>();
    if (i && !mpz_odd_p(i->value.get())) return true;
    return is_structurally_positive(p->base, pool);
  }
  if (const auto* f = func_of(e, pool)) return f->name == fn::exp || f->name == fn::cosh;
  return false;
}

bool has_special_function(ExprId root, const ExprPool& pool) {
  return kernel::any_arith_node(pool, root, [&](ExprId e, const ExprData&) {
    static constexpr std::string_view kNames[] = {fn::Si,  fn::Ci,  fn::Ei,  fn::li,       fn::erf,
                                                  fn::erfc, fn::Shi, fn::Chi, fn::fresnels, fn::fresnelc};
    if (const auto* f = func_of(e, pool))
      for (auto n : kNames)
        if (f->name == n) return true;
    return false;
  });
}

bool is_log_of(ExprId h, ExprId var, const ExprPool& pool) {
  const auto* f = func_of(h, pool);
  return f && f->name == fn::log && f->args.size() == 1 && f->args[0] == var;
}

// First holds the ids free of var, second those that depend on it; both keep the input order.
std::pair<IdList, IdList> partition_by_dependence(const IdList& ids, ExprId var, const ExprPool& pool) {
  std::pair<IdList, IdList> out;
  for (ExprId id : ids) (depends_on(id, var, pool) ? out.second : out.first).push_back(id);
  return out;
}

// The c of u = c·var + constant, read off the shape. For 3·x + 2 the term 3·x gives 3 and the 2
// need only be finite, so the result is 3. Nothing is collected or expanded: x + x and 2·(x + 1)
// are refused.
std::optional<double> linear_coefficient(ExprId u, ExprId var, const ExprPool& pool) {
  if (u == var) return 1.0;
  if (!depends_on(u, var, pool)) return std::nullopt;
  if (const auto* a = pool.node(u).get_if<node::Add>()) {
    std::optional<double> c;
    for (ExprId t : a->terms) {
      if (depends_on(t, var, pool)) {
        // A second term with var ends it, since coefficients are not added up.
        if (c) return std::nullopt;
        c = linear_coefficient(t, var, pool);
        if (!c) return std::nullopt;
      } else if (!is_finite_number(t, pool)) {
        return std::nullopt;
      }
    }
    return c;
  }
  if (const auto* m = pool.node(u).get_if<node::Mul>()) {
    bool seen = false;
    double c = 1.0;
    for (ExprId f : m->factors) {
      if (f == var) {
        if (seen) return std::nullopt;
        seen = true;
      } else if (depends_on(f, var, pool)) {
        return std::nullopt;
      } else {
        auto v = finite_f64(f, pool);
        if (!v) return std::nullopt;
        c *= *v;
      }
    }
    // isnormal refuses a product that is 0, subnormal, infinite or NaN, so a caller gets a
    // coefficient it can divide by.
    if (!seen || !std::isnormal(c)) return std::nullopt;
    return c;
  }
  return std::nullopt;
}

// x^(−2)·y splits into y over x². Only Integer exponents move a factor down; the pair always
// multiplies back to e.
std::pair<ExprId, ExprId> split_fraction(ExprId e, ExprPool& pool) {
  IdList num, den;
  for (ExprId f : mul_factors(e, pool)) {
    const auto* p = pool.node(f).get_if<node::Pow>();
    const auto* x = p ? pool.node(p->exp).get_if<node::Integer>() : nullptr;
    if (x) {
      const BigInt& v = x->value;
      if (v.sign() < 0 && v.fits_i64() && -v.to_i64() <= 4294967295LL) {
        std::int64_t a = -v.to_i64();
        den.push_back(pool.pow(p->base, pool.integer_i64(a)));
        continue;
      }
      if (v.is_zero()) {
        num.push_back(pool.integer(1));
        continue;
      }
    }
    // The rest stays above as it is, so a factor x^(−1/2) or a coefficient 1/2 remains in the
    // numerator and the denominator does not show it.
    num.push_back(f);
  }
  // An empty side becomes the Integer 1, which clear_denominator_powers checks for to see that
  // there is no denominator.
  auto join = [&](IdList& l) {
    if (l.empty()) return pool.integer(1);
    if (l.size() == 1) return l[0];
    return pool.mul(l);
  };
  return {join(num), join(den)};
}

// Works from the leaves up and simplifies again at each level, so that a value folded inside can
// trigger a fold outside.
ExprId fold_special_values(ExprId e, ExprPool& pool) {
  ExprId v = simp(e, pool);
  const ExprData& n = pool.node(v);
  if (const auto* p = n.get_if<node::Pow>()) {
    ExprId b = fold_special_values(p->base, pool);
    ExprId x = fold_special_values(p->exp, pool);
    // 1^x is 1 only for a finite x. 1^∞ and 1^(0⁻¹) are indeterminate and must not be folded.
    if (is_one(b, pool) && !has_reciprocal_zero(x, pool) && !is_pos_infinity(x, pool) &&
        !is_neg_infinity(x, pool))
      return pool.integer(1);
    // 0^(1/2) is 0: left as a power it passes for a non-zero number, and a
    // sum such as cosh(0^(1/2)) − 1 stops being recognised as 0.
    if (auto q = pool.as_rational(x); q && q->sign() > 0 && is_zero(b, pool)) return pool.integer(0);
    return simp(pool.pow(b, x), pool);
  }
  if (const auto* f = n.get_if<node::Func>()) {
    const std::string name = f->name;
    IdList args = f->args;
    for (ExprId& a : args) a = fold_special_values(a, pool);
    // In cosh(0^(1/2)) − 1 the argument has already become 0, so cosh gives 1 here and the
    // enclosing sum simplifies to 0.
    if (args.size() == 1 && is_zero(args[0], pool)) {
      if (vanishes_with_argument(name)) return pool.integer(0);
      if (name == fn::cos || name == fn::cosh || name == fn::exp) return pool.integer(1);
    }
    return simp(pool.func(name, std::move(args)), pool);
  }
  if (n.kind() == ExprKind::Add || n.kind() == ExprKind::Mul) {
    const bool add = n.kind() == ExprKind::Add;
    IdList cs = children(v, pool);
    for (ExprId& c : cs) c = fold_special_values(c, pool);
    return simp(add ? pool.add(std::move(cs)) : pool.mul(std::move(cs)), pool);
  }
  return v;
}

// A pole is not rejected here; is_usable_value is the test for what comes back.
ExprId substitute_point(ExprId e, ExprId var, ExprId point, ExprPool& pool) {
  return fold_special_values(simp(pool.subs(e, {{var, point}}), pool), pool);
}

ExprId quotient(ExprId a, ExprId b, ExprPool& pool) {
  return simp(pool.mul({a, pool.pow(b, pool.integer(-1))}), pool);
}

// ---- numeric primitives ---------------------------------------------------------------

std::optional<double> finite_f64(ExprId e, const ExprPool& pool) {
  auto v = jit::eval_f64(e, {}, pool);
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

namespace {
std::optional<ArbBall> finite_ball(ExprId e, const ExprPool& pool) {
  BallEnv env(128);
  auto b = env.eval(e, pool);
  // Both ends must be ordinary numbers, so a ball that is returned is bounded and its ends can be
  // compared.
  if (!b || b->is_whole_line() || !mpfr_number_p(b->lower().get()) || !mpfr_number_p(b->upper().get()))
    return std::nullopt;
  return b;
}
}  // namespace

std::optional<int> proved_sign(ExprId e, const ExprPool& pool) {
  // An infinite double goes on to the ball, as it may be mere overflow; a NaN is refused, where
  // is_finite_number would still ask the ball.
  if (auto d = jit::eval_f64(e, {}, pool); !d || std::isnan(*d)) return std::nullopt;
  // The second pass is for cancellation: a difference near 2^-300 of numbers near 1 can straddle 0
  // at 128 bits and separate from it at 1024.
  for (std::uint32_t prec : {128u, 1024u}) {
    BallEnv env(prec);
    auto b = env.eval(e, pool);
    if (!b || b->is_whole_line()) return std::nullopt;
    if (mpfr_sgn(b->lower().get()) > 0) return 1;
    if (mpfr_sgn(b->upper().get()) < 0) return -1;
    // Zero needs a ball that is exactly the point 0. A ball that merely contains 0 leaves the sign
    // open, and nullopt says so.
    if (mpfr_zero_p(b->mid().get()) && mpfr_zero_p(b->rad().get())) return 0;
  }
  return std::nullopt;
}

// Only a number the double evaluator values, finite or overflowing, is
// judged by its ball: one it cannot value at all (floor 1, reached by a rule
// that took floor as continuous) stays refused.
bool is_finite_number(ExprId e, const ExprPool& pool) {
  auto v = jit::eval_f64(e, {}, pool);
  if (!v) return false;
  // A NaN may be 0·∞ of an underflow and an overflow (2^-2001·sqrt(2^2001)):
  // the ball decides.
  return std::isfinite(*v) || finite_ball(e, pool).has_value();
}

bool finite_number_above(ExprId e, double lo, const ExprPool& pool) {
  auto d = jit::eval_f64(e, {}, pool);
  if (!d || std::isnan(*d)) return false;
  // With lo = −∞ there is nothing to compare, only finiteness to establish.
  if (std::isinf(lo) && lo < 0) return std::isfinite(*d) || finite_ball(e, pool).has_value();
  // A normal double well away from lo decides as it always did.
  if (std::isnormal(*d) && std::fabs(*d - lo) > 1e-9 * (std::fabs(*d) + std::fabs(lo))) return *d > lo;
  // Reached when the double is 0, subnormal, not finite or too close to lo. For lo = 1, a value of
  // 1 + 1e-10 lies within the margin of about 2e-9 and comes here; 1.5 does not. The bound is
  // strict, so a ball ending at lo gives false.
  if (auto b = finite_ball(e, pool)) {
    if (mpfr_cmp_d(b->lower().get(), lo) > 0) return true;
    if (mpfr_cmp_d(b->upper().get(), lo) <= 0) return false;
  }
  // The ball is missing or straddles lo, so the plain double comparison has the last word.
  return std::isfinite(*d) && *d > lo;
}

namespace {
// f at x as the compiled evaluator gives it, finite or not.
std::optional<double> raw_sample(ExprId f, ExprId var, double x, const ExprPool& pool) {
  jit::Bindings b{{var, x}};
  return jit::eval_f64(f, b, pool);
}
bool finite(const std::optional<double>& v) { return v && std::isfinite(*v); }
}  // namespace

// True is evidence against v as the limit: coming 100 times closer leaves over three quarters of
// the error. For v = 0 at p = 0, f = x gives 0.0001 against 0.0075, false; a constant 5 gives 5
// against 3.75, true. Missing samples also give false, so false confirms nothing.
bool probe_side(ExprId f, ExprId var, double p, std::optional<double> v, double s, const ExprPool& pool) {
  auto y1 = raw_sample(f, var, p + s * 0.01, pool);
  auto y2 = raw_sample(f, var, p + s * 0.0001, pool);
  if (!finite(y1) || !finite(y2) || !v) return false;
  return std::abs(*y2 - *v) > 0.75 * std::abs(*y1 - *v);
}

std::optional<Estimate> side_estimate(ExprId f, ExprId var, double p, double s, const ExprPool& pool) {
  std::vector<double> kept;
  for (double h : {0.1, 0.01, 0.001, 0.0001}) {
    auto y = raw_sample(f, var, p + s * h, pool);
    if (finite(y)) kept.push_back(*y);
  }
  // Samples are kept in order of shrinking distance, so the last two are the nearest finite ones.
  if (kept.size() < 3) return std::nullopt;
  double w = kept.back(), w2 = kept[kept.size() - 2];
  double spread = std::abs(w - w2);
  // The + 1 keeps the tolerance from vanishing near 0: it is 0.01 at w = 0 and about 0.02 at w =
  // 1. The spread is handed back as the measure of uncertainty.
  if (spread > 0.01 * (std::abs(w) + 1)) return std::nullopt;
  return Estimate{w, spread};
}

// Evidence by sampling, not proof. For √x at 0 from the minus side, the four samples there are NaN
// and √0.1 on the other side is finite, so the answer is true. puiseux_side_limits then lets the
// one side that has a limit stand for both.
bool side_outside_domain(ExprId f, ExprId var, ExprId point, OptDirection dir, const ExprPool& pool) {
  if (!dir) return false;
  if (is_numeric_polynomial(f, var, pool) || has_parameter(f, var, pool)) return false;
  auto p = finite_f64(point, pool);
  if (!p) return false;
  const double s = *dir == LimitDirection::Plus ? 1.0 : -1.0;
  for (double h : {0.1, 0.01, 0.001, 0.0001}) {
    auto y = raw_sample(f, var, *p + s * h, pool);
    // Only NaN speaks for a point outside the domain. A missing value, a finite one or an infinity
    // ends the test.
    if (!y || !std::isnan(*y)) return false;
  }
  // One finite value across the point shows that f can be evaluated at all; without it, NaN on the
  // first side says nothing about that side.
  for (double h : {0.1, 0.01, 0.001, 0.0001})
    if (finite(raw_sample(f, var, *p - s * h, pool))) return true;
  return false;
}

}  // namespace vantorel::limits
