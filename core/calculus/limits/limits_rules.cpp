// limits::limit_at: the recursive rules, tried in a fixed order on each node.
#include <algorithm>
#include <limits>
#include <vector>

#include "core/calculus/limits/limits.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/special_values.hpp"
#include "core/simplify/variant_rules.hpp"

namespace vantorel::limits {
namespace {


// Where a special function sends its argument, by name: the value at +∞ and
// at −∞ (nothing: no table value).
struct SpecialRow {
  std::string_view name;
  ExprId (*at_pos)(ExprPool&);
  ExprId (*at_neg)(ExprPool&);
};
constexpr SpecialRow kSpecial[] = {
    {fn::erf, [](ExprPool& p) { return p.integer(1); }, [](ExprPool& p) { return p.integer(-1); }},
    {fn::erfc, [](ExprPool& p) { return p.integer(0); }, [](ExprPool& p) { return p.integer(2); }},
    {fn::Si, [](ExprPool& p) { return half_pi(p); }, [](ExprPool& p) { return p.mul({p.integer(-1), half_pi(p)}); }},
    {fn::Ci, [](ExprPool& p) { return p.integer(0); }, nullptr},
    {fn::Ei, [](ExprPool& p) { return p.pos_infinity(); }, [](ExprPool& p) { return p.integer(0); }},
    {fn::li, [](ExprPool& p) { return p.pos_infinity(); }, nullptr},
    {fn::Shi, [](ExprPool& p) { return p.pos_infinity(); }, [](ExprPool& p) { return neg_infinity(p); }},
    {fn::Chi, [](ExprPool& p) { return p.pos_infinity(); }, nullptr},
    {fn::fresnels, [](ExprPool& p) { return p.rational(1, 2); }, [](ExprPool& p) { return p.rational(-1, 2); }},
    {fn::fresnelc, [](ExprPool& p) { return p.rational(1, 2); }, [](ExprPool& p) { return p.rational(-1, 2); }},
};

const SpecialRow* special_row(std::string_view name) {
  for (const auto& r : kSpecial)
    if (r.name == name) return &r;
  return nullptr;
}

// The logarithmic route of a power: b^e = exp(e·log b).
LimitResult log_route(ExprId b, ExprId e, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                      std::uint32_t depth) {
  ExprId m = simp(pool.mul({e, pool.func(fn::log, {b})}), pool);
  auto rm = limit_at(m, var, point, dir, pool, depth + 1);
  if (!rm) return rm;
  if (is_pos_infinity(*rm, pool)) return pool.pos_infinity();
  if (is_neg_infinity(*rm, pool)) return pool.integer(0);
  return simp(pool.func(fn::exp, {*rm}), pool);
}

// var = ±1/t: the substituted expression, its denominator powers cleared.
LimitResult reciprocal_substitution(ExprId expr, ExprId var, bool positive, std::uint32_t depth,
                                    ExprPool& pool, ExprId& t) {
  t = pool.symbol(positive ? "__lt_inf" : "__lt_ninf", Domain::Real);
  ExprId x = pool.pow(t, pool.integer(-1));
  if (!positive) x = pool.mul({pool.integer(-1), x});
  ExprId e1 = flatten_integer_powers(pool.subs(expr, {{var, x}}), pool);
  auto e2 = clear_denominator_powers(e1, t, pool);
  if (!e2) return e2;
  return limit_at(simp(*e2, pool), t, pool.integer(0), LimitDirection::Plus, pool, depth + 1);
}

std::optional<LimitResult> as_answer(const Tried& r) {
  if (!r) return std::unexpected(r.error());
  if (*r) return **r;
  return std::nullopt;
}


// f(u) for a function f continuous on its real domain, or b^q with q a
// constant number: the value from the limit of u (or b), when it is ±∞
// (monotone ends) or a finite number strictly inside the domain.
std::optional<ExprId> elementary_of_limit(ExprId expr, ExprId var, ExprId point, OptDirection dir,
                                          ExprPool& pool, std::uint32_t depth) {
  const ExprData nd = pool.node(expr);
  if (const auto* p = nd.get_if<node::Pow>()) {
    ExprKind xk = pool.kind(p->exp);
    if (xk != ExprKind::Integer && xk != ExprKind::Rational) return std::nullopt;
    const int qs = pool.as_rational(p->exp)->sign();
    auto rb = limit_at(p->base, var, point, dir, pool, depth + 1);
    if (!rb) return std::nullopt;
    if (is_pos_infinity(*rb, pool)) return qs > 0 ? pool.pos_infinity() : pool.integer(0);
    if (is_closed_number(*rb, pool) && finite_number_above(*rb, 0, pool))
      return simp(pool.pow(*rb, p->exp), pool);
    return std::nullopt;
  }
  const auto* fn = nd.get_if<node::Func>();
  if (!fn || fn->args.size() != 1) return std::nullopt;
  struct Row {
    std::string_view name;
    int at_pos, at_neg;  // 1: +∞, -1: −∞, 2: π/2 (sign of the end), 0: no value
    double lo;           // the open lower end of the domain (−inf: none)
  };
  static constexpr double kNone = -std::numeric_limits<double>::infinity();
  static constexpr Row kRows[] = {
      {fn::sqrt, 1, 0, 0.0},      {fn::cbrt, 1, -1, kNone},  {fn::log, 1, 0, 0.0},    {fn::atan, 2, 2, kNone},
      {fn::sinh, 1, -1, kNone},  {fn::cosh, 1, 1, kNone},   {fn::asinh, 1, -1, kNone}, {fn::sin, 0, 0, kNone},
      {fn::cos, 0, 0, kNone},    {fn::acosh, 1, 0, 1.0},
  };
  const Row* row = nullptr;
  for (const auto& r : kRows)
    if (r.name == fn->name) row = &r;
  if (!row) return std::nullopt;
  const std::string name = fn->name;
  auto r = limit_at(fn->args[0], var, point, dir, pool, depth + 1);
  if (!r) return std::nullopt;
  const bool pos = is_pos_infinity(*r, pool), neg = is_neg_infinity(*r, pool);
  if (pos || neg) {
    const int end = pos ? row->at_pos : row->at_neg;
    if (end == 1) return pool.pos_infinity();
    if (end == -1) return neg_infinity(pool);
    if (end == 2) return pos ? half_pi(pool) : pool.mul({pool.integer(-1), half_pi(pool)});
    return std::nullopt;
  }
  // log u where u tends to 0 through positive values (log cos x at π/2⁻).
  if (name == fn::log && is_zero(*r, pool)) {
    const ExprId u = fn->args[0];
    auto positive = [&](OptDirection side) { return side_sign(u, var, point, side, pool, depth) > 0; };
    const bool infinite = is_pos_infinity(point, pool) || is_neg_infinity(point, pool);
    const bool both = dir || infinite ? positive(dir) : positive(LimitDirection::Plus) && positive(LimitDirection::Minus);
    return both ? std::optional<ExprId>(neg_infinity(pool)) : std::nullopt;
  }
  if (!is_closed_number(*r, pool) || !finite_number_above(*r, row->lo, pool)) return std::nullopt;
  return simp(pool.func(name, {*r}), pool);
}

// The limit of each child of a sum or product: +∞ (infinity 1), −∞ (−1) or
// a finite value free of var (0); nothing when one fails or is none of these.
struct ChildLimit {
  int infinity;
  ExprId value;
};
std::optional<std::vector<ChildLimit>> child_limits(IdList children, ExprId var, ExprId point, OptDirection dir,
                                                    ExprPool& pool, std::uint32_t depth) {
  std::vector<ChildLimit> out;
  for (ExprId c : children) {
    auto r = limit_at(c, var, point, dir, pool, depth + 1);
    if (!r) return std::nullopt;
    if (is_pos_infinity(*r, pool)) out.push_back({1, *r});
    else if (is_neg_infinity(*r, pool)) out.push_back({-1, *r});
    else if (is_finite_form(*r, pool) && !depends_on(*r, var, pool)) out.push_back({0, *r});
    else return std::nullopt;
  }
  return out;
}


// |u| as it is written: abs(u), sqrt(u²) or (u²)^(1/2); for real u all three
// are |u|. The argument u, or nothing.
std::optional<ExprId> abs_argument(ExprId e, const ExprPool& pool) {
  auto square_base = [&](ExprId s) -> std::optional<ExprId> {
    const auto* p = pool.node(s).get_if<node::Pow>();
    if (p && is_integer(p->exp, 2, pool)) return p->base;
    return std::nullopt;
  };
  if (const auto* f = pool.node(e).get_if<node::Func>(); f && f->args.size() == 1) {
    if (f->name == fn::abs) return f->args[0];
    if (f->name == fn::sqrt) return square_base(f->args[0]);
  }
  if (const auto* p = pool.node(e).get_if<node::Pow>(); p && pool.kind(p->exp) == ExprKind::Rational &&
                                                        *pool.as_rational(p->exp) == BigRat(BigInt(1), BigInt(2)))
    return square_base(p->base);
  return std::nullopt;
}

// The first |u| (as abs_argument reads it) with u a function of var alone.
std::optional<ExprId> find_abs(ExprId e, ExprId var, const ExprPool& pool) {
  if (auto u = abs_argument(e, pool); u && depends_on(*u, var, pool) && !has_parameter(*u, var, pool)) return e;
  for (ExprId c : children(e, pool))
    if (auto r = find_abs(c, var, pool)) return r;
  return std::nullopt;
}

}  // namespace

int side_sign(ExprId u, ExprId var, ExprId point, OptDirection side, ExprPool& pool, std::uint32_t depth) {
  auto r = limit_at(u, var, point, side, pool, depth + 1);
  if (!r) return 0;
  if (is_pos_infinity(*r, pool)) return 1;
  if (is_neg_infinity(*r, pool)) return -1;
  if (!is_closed_number(*r, pool)) return 0;
  if (!is_zero(*r, pool)) {
    const SignClass s = sign_class(*r, pool);
    return s == SignClass::Positive ? 1 : s == SignClass::Negative ? -1 : 0;
  }
  if (is_pos_infinity(point, pool) || is_neg_infinity(point, pool)) return 0;
  auto tc = series::taylor_coefficients(u, var, point, 8, pool);
  if (!tc) return 0;
  for (std::size_t i = 0; i < tc->coefficients.size(); ++i) {
    const ExprId c = simp(tc->coefficients[i], pool);
    if (is_zero(c, pool)) continue;
    if (!is_closed_number(c, pool) || has_zero_power_pole(c, pool)) return 0;
    const SignClass s = sign_class(c, pool);
    if (s != SignClass::Positive && s != SignClass::Negative) return 0;
    const std::int64_t k = std::int64_t(tc->valuation) + std::int64_t(i);
    const int flip = side == LimitDirection::Minus && (k % 2 != 0) ? -1 : 1;
    return (s == SignClass::Positive ? 1 : -1) * flip;
  }
  return 0;
}

namespace {

// |u| replaced by ±u, the sign u keeps on the side; from both sides the two
// one-sided limits must agree (|x|/x at 0 jumps from −1 to 1).
std::optional<LimitResult> abs_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                                    std::uint32_t depth) {
  auto node = find_abs(expr, var, pool);
  if (!node) return std::nullopt;
  const ExprId u = *abs_argument(*node, pool);
  auto one_side = [&](OptDirection side) -> std::optional<LimitResult> {
    const int s = side_sign(u, var, point, side, pool, depth);
    if (s == 0) return std::nullopt;
    const ExprId signed_u = s > 0 ? u : pool.mul({pool.integer(-1), u});
    return limit_at(simp(pool.subs(expr, {{*node, signed_u}}), pool), var, point, side, pool, depth + 1);
  };
  const bool infinite_point = is_pos_infinity(point, pool) || is_neg_infinity(point, pool);
  if (dir || infinite_point) return one_side(dir);
  auto plus = one_side(LimitDirection::Plus);
  auto minus = one_side(LimitDirection::Minus);
  if (!plus || !minus || !*plus || !*minus) return std::nullopt;
  if (simp(**plus, pool) == simp(**minus, pool)) return *plus;
  return std::unexpected(sides_differ(**plus, **minus, pool));
}

// Whether e holds a logarithm of something that depends on var.
bool has_log_of_var(ExprId root, ExprId var, const ExprPool& pool) {
  return kernel::any_arith_node(pool, root, [&](ExprId e, const ExprData&) {
    if (const auto* f = pool.node(e).get_if<node::Func>(); f && f->name == fn::log && depends_on(e, var, pool))
      return true;
    return false;
  });
}

// c·log(u) with c a rational number: (u, c).
std::optional<std::pair<ExprId, BigRat>> rational_multiple_of_log(ExprId e, ExprPool& pool) {
  BigRat c(BigInt(1), BigInt(1));
  std::optional<ExprId> arg;
  const IdList fs = pool.kind(e) == ExprKind::Mul ? pool.node(e).as<node::Mul>().factors : IdList{e};
  for (ExprId f : fs) {
    // 2⁻¹ is a power node until simplified.
    if (auto q = pool.as_rational(pool.kind(f) == ExprKind::Pow ? simp(f, pool) : f)) {
      c = c * *q;
      continue;
    }
    const auto* g = pool.node(f).get_if<node::Func>();
    if (arg || !g || g->name != fn::log || g->args.size() != 1) return std::nullopt;
    arg = g->args[0];
  }
  if (!arg) return std::nullopt;
  return std::pair{*arg, c};
}

bool small_rational(const BigRat& q) {
  const BigInt n = q.num(), d = q.den();
  return n.fits_i64() && d.fits_i64() && std::abs(n.to_i64()) <= 64 && d.to_i64() <= 64;
}

// At +∞, a sum of rational multiples of logarithms of arguments that tend to
// +∞ or to a positive number is the logarithm of one product of powers
// (every factor positive there): log(x + 1) − log x = log((x + 1)/x) → 0,
// log x − ½·log(x² + 1) → 0. Terms of another kind join only with a finite
// limit of their own.
std::optional<LimitResult> log_sum_rule(ExprId expr, ExprId var, ExprPool& pool, std::uint32_t depth) {
  const auto* a = pool.node(expr).get_if<node::Add>();
  if (!a) return std::nullopt;
  IdList product, constants;
  for (ExprId t : IdList(a->terms)) {
    if (!depends_on(t, var, pool)) {
      constants.push_back(t);
      continue;
    }
    auto lg = rational_multiple_of_log(t, pool);
    if (!lg) {
      auto r = limit_at(t, var, pool.pos_infinity(), std::nullopt, pool, depth + 1);
      if (!r || !is_finite_form(*r, pool) || depends_on(*r, var, pool) || !is_closed_number(*r, pool) ||
          !is_finite_number(*r, pool))
        return std::nullopt;
      constants.push_back(*r);
      continue;
    }
    if (!small_rational(lg->second)) return std::nullopt;
    auto r = limit_at(lg->first, var, pool.pos_infinity(), std::nullopt, pool, depth + 1);
    if (!r) return std::nullopt;
    if (!is_pos_infinity(*r, pool) && !(is_closed_number(*r, pool) && sign_class(*r, pool) == SignClass::Positive))
      return std::nullopt;
    product.push_back(pool.pow(lg->first, pool.rational_big(lg->second.num(), lg->second.den())));
  }
  if (product.size() < 2) return std::nullopt;
  auto r = limit_at(simp(pool.mul(std::move(product)), pool), var, pool.pos_infinity(), std::nullopt, pool, depth + 1);
  if (!r) return std::nullopt;
  const ExprId c = constants.empty() ? pool.integer(0) : simp(pool.add(std::move(constants)), pool);
  if (!is_closed_number(c, pool) || !is_finite_number(c, pool)) return std::nullopt;
  if (is_pos_infinity(*r, pool)) return pool.pos_infinity();
  if (is_zero(*r, pool)) return neg_infinity(pool);
  if (is_closed_number(*r, pool) && sign_class(*r, pool) == SignClass::Positive)
    return LimitResult(fold_special_values(simp(pool.add({c, pool.func(fn::log, {*r})}), pool), pool));
  return std::nullopt;
}

// A quotient of two parts that both grow without bound and hold a
// logarithm (at +∞ the exp/log comparison leaves those; at a finite point
// log(x³)/log(x) is ∞/∞, which L'Hôpital's 0/0 step does not take): one
// L'Hôpital step, sound for ∞/∞ whenever the quotient of the derivatives has
// a limit.
std::optional<LimitResult> log_quotient_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir,
                                             ExprPool& pool, std::uint32_t depth) {
  auto [n, d] = split_fraction(expr, pool);
  if (is_one(d, pool) || !has_log_of_var(n, var, pool) || !has_log_of_var(d, var, pool)) return std::nullopt;
  for (ExprId part : {n, d}) {
    auto r = limit_at(part, var, point, dir, pool, depth + 1);
    if (!r || !(is_pos_infinity(*r, pool) || is_neg_infinity(*r, pool))) return std::nullopt;
  }
  diff::DiffMemo memo_n, memo_d;
  auto dn = diff::diff_rec(n, var, pool, memo_n);
  auto dd = diff::diff_rec(d, var, pool, memo_d);
  if (!dn || !dd) return std::nullopt;
  auto r = limit_at(simp(quotient(dn->value, dd->value, pool), pool), var, point, dir, pool, depth + 1);
  if (!r) return std::nullopt;
  return r;
}

// The structural steps of limit_at, tried in this order on every node with a
// variable part. Each answers (a value or an error) or passes with nullopt.
using Step = std::optional<LimitResult> (*)(ExprId, ExprId, ExprId, OptDirection, ExprPool&, std::uint32_t);

bool infinite(ExprId point, const ExprPool& pool) { return is_pos_infinity(point, pool) || is_neg_infinity(point, pool); }

const node::Func* unary_func(ExprId expr, const ExprPool& pool) {
  const auto* fn = pool.node(expr).get_if<node::Func>();
  return fn && fn->args.size() == 1 ? fn : nullptr;
}

// exp and log of the variable itself.
std::optional<LimitResult> head_of_var_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                                            std::uint32_t) {
  const auto* fn = unary_func(expr, pool);
  if (!fn || fn->args[0] != var) return std::nullopt;
  const bool at_pos = is_pos_infinity(point, pool);
  if (fn->name == fn::exp) {
    if (at_pos) return pool.pos_infinity();
    if (is_neg_infinity(point, pool)) return pool.integer(0);
    if (is_integer(point, 0, pool)) return pool.integer(1);
  } else if (fn->name == fn::log) {
    if (at_pos) return pool.pos_infinity();
    if (is_integer(point, 0, pool)) {
      if (dir == LimitDirection::Plus) return neg_infinity(pool);
      // From below the logarithm is not real: no limit to give.
      if (dir == LimitDirection::Minus) return std::unexpected(LimitError::could_not_compute());
      return std::unexpected(LimitError::two_sided_pole());
    }
  }
  return std::nullopt;
}

// A special function whose argument tends to ±∞: its table value there.
std::optional<LimitResult> special_at_infinity_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir,
                                                    ExprPool& pool, std::uint32_t depth) {
  const auto* fn = unary_func(expr, pool);
  const SpecialRow* row = fn ? special_row(fn->name) : nullptr;
  if (!row) return std::nullopt;
  const ExprId u = fn->args[0];
  const bool at_pos = is_pos_infinity(point, pool), at_neg = is_neg_infinity(point, pool);
  auto r = limit_at(u, var, point, dir, pool, depth + 1);
  int goes = 0;
  if (r && is_pos_infinity(*r, pool)) goes = 1;
  else if (r && is_neg_infinity(*r, pool)) goes = -1;
  else if (at_pos || at_neg) {
    if (auto c = linear_coefficient(u, var, pool)) goes = ((at_pos && *c > 0) || (at_neg && *c <= 0)) ? 1 : -1;
  }
  if (goes == 0) return std::nullopt;
  auto value = goes > 0 ? row->at_pos : row->at_neg;
  if (!value) return std::nullopt;
  return value(pool);
}

// Sums and products with special functions whose parts all have finite limits.
std::optional<LimitResult> special_parts_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir,
                                              ExprPool& pool, std::uint32_t depth) {
  const ExprKind k = pool.kind(expr);
  if ((k != ExprKind::Add && k != ExprKind::Mul) || !has_special_function(expr, pool)) return std::nullopt;
  IdList cs = children(expr, pool);
  for (ExprId& c : cs) {
    auto r = limit_at(c, var, point, dir, pool, depth + 1);
    if (!r || !is_finite_form(*r, pool) || depends_on(*r, var, pool)) return std::nullopt;
    c = *r;
  }
  const ExprId comb = k == ExprKind::Add ? pool.add(std::move(cs)) : pool.mul(std::move(cs));
  return fold_special_values(simp(comb, pool), pool);
}

// exp, erf and tanh of an expression: their limits at ±∞ and continuity.
std::optional<LimitResult> saturating_head_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir,
                                                ExprPool& pool, std::uint32_t depth) {
  const auto* fn = unary_func(expr, pool);
  if (!fn || (fn->name != fn::exp && fn->name != fn::erf && fn->name != fn::tanh) ||
      !depends_on(fn->args[0], var, pool))
    return std::nullopt;
  const std::string name = fn->name;
  auto r = limit_at(fn->args[0], var, point, dir, pool, depth + 1);
  if (!r) return std::nullopt;
  if (is_pos_infinity(*r, pool)) return name == fn::exp ? pool.pos_infinity() : pool.integer(1);
  if (is_neg_infinity(*r, pool)) return name == fn::exp ? pool.integer(0) : pool.integer(-1);
  if (is_usable_value(*r, pool)) return simp(pool.func(name, {*r}), pool);
  return std::nullopt;
}

// A constant exponent that is no number (x^a): at a base that tends to 0 or
// ∞ the sign of the exponent decides, so an unknown sign is the caller's to
// settle, never a value read from the unsimplified 0^a.
std::optional<LimitResult> symbolic_exponent_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir,
                                                  ExprPool& pool, std::uint32_t depth) {
  const auto* pw = pool.node(expr).get_if<node::Pow>();
  if (!pw || !depends_on(pw->base, var, pool) || depends_on(pw->exp, var, pool) ||
      pool.kind(pw->exp) == ExprKind::Integer || pool.kind(pw->exp) == ExprKind::Rational)
    return std::nullopt;
  const ExprId b = pw->base, e = pw->exp;
  auto rb = limit_at(b, var, point, dir, pool, depth + 1);
  if (!rb) return std::nullopt;
  const bool to_zero = is_zero(*rb, pool), to_inf = is_pos_infinity(*rb, pool);
  if (!to_zero && !to_inf) return std::nullopt;
  const SignClass s = sign_class(e, pool);
  if (s == SignClass::Zero) return pool.integer(1);
  if (s == SignClass::Unknown) {
    record_sign_dependence(e, var, pool);
    return std::unexpected(LimitError::could_not_compute());
  }
  const bool grows = (s == SignClass::Positive) == to_inf;
  if (!grows) return pool.integer(0);
  if (to_inf || is_structurally_positive(b, pool) ||
      (b == var && dir == LimitDirection::Plus && is_integer(point, 0, pool)))
    return pool.pos_infinity();
  return std::nullopt;
}

// x^c·log(x)^k times constants, c a constant exponent that is no number: at
// 0 from the right the power wins over every power of the logarithm, so the
// product tends to 0 where c > 0 is known (at +∞ where c < 0 is). Other signs
// are left to the rules that follow.
std::optional<LimitResult> power_log_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                                          std::uint32_t /*depth*/) {
  const bool at_zero = is_integer(point, 0, pool) && dir == LimitDirection::Plus;
  if (!(at_zero || is_pos_infinity(point, pool)) || pool.kind(expr) != ExprKind::Mul) return std::nullopt;
  std::optional<ExprId> c;
  bool logarithm = false;
  for (ExprId f : pool.node(expr).as<node::Mul>().factors) {
    if (!depends_on(f, var, pool)) continue;
    const auto* pw = pool.node(f).get_if<node::Pow>();
    if (pw && pw->base == var && !c && !depends_on(pw->exp, var, pool) && !pool.as_rational(pw->exp)) {
      c = pw->exp;
    } else if (is_log_of(f, var, pool) || (pw && is_log_of(pw->base, var, pool) && pool.as_rational(pw->exp))) {
      logarithm = true;
    } else {
      return std::nullopt;
    }
  }
  if (!c || !logarithm) return std::nullopt;
  const SignClass s = known_sign(*c, pool);
  if (s == (at_zero ? SignClass::Positive : SignClass::Negative)) return pool.integer(0);
  return std::nullopt;
}

// 1^∞, ∞^0 and 0^0 (on a positive base) through exp(e·log b).
std::optional<LimitResult> indeterminate_power_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir,
                                                    ExprPool& pool, std::uint32_t depth) {
  const auto* pw = pool.node(expr).get_if<node::Pow>();
  if (!pw || !depends_on(pw->base, var, pool)) return std::nullopt;
  const ExprId b = pw->base, e = pw->exp;
  auto rb = limit_at(b, var, point, dir, pool, depth + 1);
  if (!rb) return std::nullopt;
  const ExprId Lb = *rb;
  const bool base_one = is_one(Lb, pool);
  if (base_one)
    if (auto v = log_route(b, e, var, point, dir, pool, depth)) return v;
  auto re = limit_at(e, var, point, dir, pool, depth + 1);
  if (!re) return std::nullopt;
  const ExprId Le = *re;
  const bool e_inf = infinite(Le, pool);
  const bool indeterminate = (base_one && e_inf) || (is_pos_infinity(Lb, pool) && is_zero(Le, pool)) ||
                             (is_zero(Lb, pool) && is_zero(Le, pool) &&
                              (is_structurally_positive(b, pool) ||
                               (b == var && dir == LimitDirection::Plus && is_integer(point, 0, pool))));
  if (indeterminate)
    if (auto v = log_route(b, e, var, point, dir, pool, depth)) return v;
  return std::nullopt;
}

// tan at a pole of its argument's limit: the quotient sin/cos, whose
// denominator vanishes there, is read by the quotient rules.
std::optional<LimitResult> tan_pole_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                                         std::uint32_t depth) {
  const auto* fn = unary_func(expr, pool);
  if (!fn || fn->name != fn::tan || infinite(point, pool)) return std::nullopt;
  const ExprId u = fn->args[0];
  auto r = limit_at(u, var, point, dir, pool, depth + 1);
  if (!r || !rules::is_head_singular_at(fn::tan, simp(*r, pool), pool)) return std::nullopt;
  const ExprId q = pool.mul({pool.func(fn::sin, {u}), pool.pow(pool.func(fn::cos, {u}), pool.integer(-1))});
  return limit_at(q, var, point, dir, pool, depth + 1);
}

// Elementary functions of a limit and powers with a constant exponent:
// monotone at ±∞, continuous at an interior point of their real domain.
std::optional<LimitResult> elementary_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                                           std::uint32_t depth) {
  return elementary_of_limit(expr, var, point, dir, pool, depth);
}

// Every part has a finite limit: the limit of the sum (or product) is the
// sum (or product) of theirs.
LimitResult of_finite_limits(const std::vector<ChildLimit>& ls, bool sum, ExprPool& pool) {
  IdList vs;
  for (const ChildLimit& l : ls) vs.push_back(l.value);
  return fold_special_values(simp(sum ? pool.add(std::move(vs)) : pool.mul(std::move(vs)), pool), pool);
}

// A sum whose terms go to infinities of one sign and finite values.
std::optional<LimitResult> sum_of_limits_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir,
                                              ExprPool& pool, std::uint32_t depth) {
  const auto* a = pool.node(expr).get_if<node::Add>();
  if (!a) return std::nullopt;
  auto ls = child_limits(a->terms, var, point, dir, pool, depth);
  if (!ls) return std::nullopt;
  int pos = 0, neg = 0;
  for (const ChildLimit& l : *ls) {
    if (l.infinity > 0) ++pos;
    if (l.infinity < 0) ++neg;
  }
  if (pos > 0 && neg == 0) return pool.pos_infinity();
  if (neg > 0 && pos == 0) return neg_infinity(pool);
  if (pos != 0 || neg != 0) return std::nullopt;
  return of_finite_limits(*ls, true, pool);
}

// A product whose factors go to infinities and to numbers of known, non-zero
// sign: an infinity of the sign of the product (a factor going to 0 or of
// unknown sign leaves the product to the point rules).
std::optional<LimitResult> product_of_limits_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir,
                                                  ExprPool& pool, std::uint32_t depth) {
  const auto* m = pool.node(expr).get_if<node::Mul>();
  if (!m) return std::nullopt;
  auto ls = child_limits(m->factors, var, point, dir, pool, depth);
  if (!ls) return std::nullopt;
  int sign = 1, infinite_factors = 0;
  bool ok = true;
  for (const ChildLimit& l : *ls) {
    if (l.infinity != 0) {
      ++infinite_factors;
      sign *= l.infinity;
      continue;
    }
    const SignClass s = sign_class(l.value, pool);
    if (s != SignClass::Positive && s != SignClass::Negative) ok = false;
    if (s == SignClass::Negative) sign = -sign;
  }
  if (ok && infinite_factors > 0) return sign > 0 ? pool.pos_infinity() : neg_infinity(pool);
  if (infinite_factors != 0) return std::nullopt;
  return of_finite_limits(*ls, false, pool);
}

// Bounded for real values of var wherever it is defined: sin, cos, atan,
// tanh, erf and erfc of a real argument, and sums, products and positive
// integer powers of such parts and of finite constants.
bool bounded_on_reals(ExprId e, ExprId var, ExprPool& pool) {
  if (!depends_on(e, var, pool)) return is_finite_form(e, pool) && !has_reciprocal_zero(e, pool);
  const ExprData& n = pool.node(e);
  if (const auto* f = unary_func(e, pool)) {
    static constexpr std::string_view kBounded[] = {fn::sin, fn::cos, fn::atan, fn::tanh, fn::erf, fn::erfc};
    const bool head = std::find(std::begin(kBounded), std::end(kBounded), f->name) != std::end(kBounded);
    return head && rules::is_real_valued(f->args[0], pool);
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const auto* k = pool.node(p->exp).get_if<node::Integer>();
    return k && k->value.sign() > 0 && bounded_on_reals(p->base, var, pool);
  }
  const IdList* parts = nullptr;
  if (const auto* a = n.get_if<node::Add>()) parts = &a->terms;
  else if (const auto* m = n.get_if<node::Mul>()) parts = &m->factors;
  return parts && std::all_of(parts->begin(), parts->end(), [&](ExprId c) { return bounded_on_reals(c, var, pool); });
}

// A product of parts that tend to 0 and bounded parts that need not settle
// (e^(-x)·(sin x + 2·cos x) at +∞) tends to 0; the oscillating factors alone
// have no limit, and asking for one costs every later route.
std::optional<LimitResult> vanishing_times_bounded_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir,
                                                        ExprPool& pool, std::uint32_t depth) {
  const auto* m = pool.node(expr).get_if<node::Mul>();
  if (!m) return std::nullopt;
  IdList rest;
  bool any_bounded = false;
  for (ExprId c : m->factors) {
    if (depends_on(c, var, pool) && bounded_on_reals(c, var, pool)) any_bounded = true;
    else rest.push_back(c);
  }
  if (!any_bounded || rest.empty()) return std::nullopt;
  auto r = limit_at(pool.mul(std::move(rest)), var, point, dir, pool, depth + 1);
  if (r && is_zero(*r, pool)) return pool.integer(0);
  return std::nullopt;
}

// Where the outermost limit_at records that its value came from an exact
// route; nested outermost calls (a limit inside a rule) keep their own.
thread_local bool* t_exact_slot = nullptr;
thread_local bool t_last_exact = false;

constexpr Step kStructuralSteps[] = {
    head_of_var_rule,       abs_rule,         special_at_infinity_rule, special_parts_rule,
    saturating_head_rule,   symbolic_exponent_rule, power_log_rule, indeterminate_power_rule, tan_pole_rule,
    elementary_rule,        sum_of_limits_rule, vanishing_times_bounded_rule, product_of_limits_rule,
};

// At ±∞: the comparison of growth classes, then the series and substitution
// routes.
LimitResult infinite_point_rules(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                                 std::uint32_t depth) {
  if (is_pos_infinity(point, pool)) {
    if (auto a = as_answer(gruntz::gruntz_limit(expr, var, pool))) return *a;
    if (auto r = log_sum_rule(expr, var, pool, depth)) return *r;
    if (auto r = log_quotient_rule(expr, var, point, dir, pool, depth)) return *r;
    if (auto a = as_answer(radical_series_at_infinity(expr, var, true, pool))) return *a;
    ExprId t;
    return reciprocal_substitution(expr, var, true, depth, pool, t);
  }
  if (auto a = as_answer(radical_series_at_infinity(expr, var, false, pool))) return *a;
  ExprId t;
  LimitResult r2 = reciprocal_substitution(expr, var, false, depth, pool, t);
  if (r2 && !has_zero_power_pole(*r2, pool) && !depends_on(*r2, t, pool)) return r2;
  LimitResult r3 = reflect_limit(expr, var, dir, pool, depth);
  if (r3) return r3;
  // A value still in the internal variable is no answer.
  if (r2 && depends_on(*r2, t, pool)) return std::unexpected(LimitError::could_not_compute());
  return r2;
}

// At a finite point: substitution, then the strategies from the cheapest.
LimitResult finite_point_rules(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                               std::uint32_t depth) {
  using Strategy = Tried (*)(ExprId, ExprId, ExprId, OptDirection, ExprPool&, std::uint32_t);
  constexpr Strategy kBefore[] = {
      infinite_kernel_rule, log_singular_special_rule, log_product_rule,
      [](ExprId e, ExprId v, ExprId p, OptDirection d, ExprPool& pl, std::uint32_t) {
        return rational_series_limit(e, v, p, d, pl);
      },
      lhopital};
  constexpr Strategy kAfter[] = {
      [](ExprId e, ExprId v, ExprId p, OptDirection d, ExprPool& pl, std::uint32_t) {
        return taylor_route(e, v, p, d, pl);
      },
      puiseux_side_limits, constant_factor_rule};
  // On a long expression each strategy's zero tests and expansions can take
  // a good part of a second: the budget is checked before each one.
  if (auto v = direct_substitution(expr, var, point, pool)) return *v;
  for (Strategy rule : kBefore) {
    if (budget_stopped()) return std::unexpected(LimitError::refinement_depth());
    if (auto a = as_answer(rule(expr, var, point, dir, pool, depth))) {
      if (depth == 0 && rule == kBefore[3] && t_exact_slot) *t_exact_slot = a->has_value() && laurent_was_exact();
      return *a;
    }
  }
  if (budget_stopped()) return std::unexpected(LimitError::refinement_depth());
  if (auto r = log_quotient_rule(expr, var, point, dir, pool, depth)) return *r;
  for (Strategy rule : kAfter) {
    if (budget_stopped()) return std::unexpected(LimitError::refinement_depth());
    if (auto a = as_answer(rule(expr, var, point, dir, pool, depth))) {
      if (depth == 0 && rule == kAfter[0] && t_exact_slot) *t_exact_slot = a->has_value() && laurent_was_exact();
      return *a;
    }
  }
  return std::unexpected(LimitError::could_not_compute());
}
}  // namespace

namespace {

LimitResult limit_at_rules(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                           std::uint32_t depth);

}  // namespace

bool last_route_exact() { return t_last_exact; }

LimitResult limit_at(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                     std::uint32_t depth) {
  if (depth != 0) return limit_at_rules(expr, var, point, dir, pool, depth);
  bool exact = false;
  bool* const saved = t_exact_slot;
  t_exact_slot = &exact;
  LimitResult r = limit_at_rules(expr, var, point, dir, pool, depth);
  t_exact_slot = saved;
  t_last_exact = r.has_value() && exact;
  return r;
}

namespace {

LimitResult limit_at_rules(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                           std::uint32_t depth) {
  if (depth > MAX_DEPTH) return std::unexpected(LimitError::refinement_depth());
  if (!budget_stop_check(pool)) return std::unexpected(LimitError::refinement_depth());
  if (!depends_on(expr, var, pool)) {
    if (has_reciprocal_zero(expr, pool) || rules::has_undefined_part(simp(expr, pool), pool))
      return std::unexpected(LimitError::could_not_compute());
    return fold_special_values(simp(expr, pool), pool);
  }
  if (expr == var && infinite(point, pool)) return is_pos_infinity(point, pool) ? pool.pos_infinity() : neg_infinity(pool);
  for (Step step : kStructuralSteps)
    if (auto r = step(expr, var, point, dir, pool, depth)) return *r;
  return infinite(point, pool) ? infinite_point_rules(expr, var, point, dir, pool, depth)
                               : finite_point_rules(expr, var, point, dir, pool, depth);
}

}  // namespace
}  // namespace vantorel::limits
