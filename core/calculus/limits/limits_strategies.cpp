// The finite-point strategies: direct substitution, the x·log x rule, one
// L'Hôpital step, the Taylor (Laurent) route and the constant-factor rule,
// with the reading of a limit off Laurent coefficients and the sign record.
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/calculus/limits/limits.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/jit/interp.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/rebuild.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/qpoly.hpp"
#include "core/poly/real_roots.hpp"
#include "core/simplify/special_values.hpp"

namespace vantorel::limits {
namespace {

ExprId infinity_with_sign(int sign, ExprPool& pool) {
  return sign > 0 ? pool.pos_infinity() : neg_infinity(pool);
}


// 0 to a negative power, or log(0) inside another function, other than
// inside a function that stays bounded or grows only logarithmically at a
// pole of its argument (sin, cos, atan, tanh, erf, erfc, log), itself reached
// through sums, products and numeric powers only: such a part times a
// vanishing power of the variable still vanishes. Inside any other function
// (exp(2·log(1/t)) is t⁻², exp(log(0)) has no value) every pole counts.
bool has_bare_pole(ExprId e, const ExprPool& pool, bool nested = false) {
  const ExprData& n = pool.node(e);
  if (const auto* p = n.get_if<node::Pow>()) {
    const ExprKind xk = pool.kind(p->exp);
    const bool numeric = xk == ExprKind::Integer || xk == ExprKind::Rational;
    if (numeric && is_integer(p->base, 0, pool) && pool.as_rational(p->exp)->sign() < 0) return true;
    nested = nested || !numeric;
  } else if (const auto* f = n.get_if<node::Func>()) {
    static constexpr std::string_view kTame[] = {fn::log, fn::sin, fn::cos, fn::atan, fn::tanh, fn::erf, fn::erfc};
    if (nested && f->name == fn::log && f->args.size() == 1 && is_integer(f->args[0], 0, pool)) return true;
    if (!nested)
      for (auto name : kTame)
        if (f->name == name) return false;
    nested = true;
  }
  return any_child(e, pool, [&](ExprId c) { return has_bare_pole(c, pool, nested); });
}

// log(0) somewhere: the logarithm's own singularity, which evaluates to −∞
// in double precision and would let exp(log(0)) pass for a number.
bool has_log_of_zero(ExprId root, ExprPool& pool) {
  return kernel::any_arith_node(pool, root, [&](ExprId e, const ExprData&) {
    if (const auto* f = pool.node(e).get_if<node::Func>(); f && f->name == fn::log && f->args.size() == 1) {
      const ExprId a = f->args[0];
      if (is_zero(a, pool)) return true;
    }
    return false;
  });
}

// The distinct logarithms log u of e with u = 0 at the point, in the order
// first met.
IdList singular_logs(ExprId e, ExprId var, ExprId point, ExprPool& pool) {
  std::unordered_set<ExprId> seen;
  IdList singular;
  auto walk = [&](auto& self, ExprId id) -> void {
    if (!seen.insert(id).second || !depends_on(id, var, pool)) return;
    if (const auto* f = pool.node(id).get_if<node::Func>(); f && f->name == fn::log && f->args.size() == 1)
      if (is_zero(substitute_point(f->args[0], var, point, pool), pool)) singular.push_back(id);
    for (ExprId c : children(id, pool)) self(self, c);
  };
  walk(walk, e);
  return singular;
}

// The expansion reads each singular logarithm as one unknown constant log 0,
// which is sound for one of them: log(2x) and log x would both read as log 0
// and cancel, losing log 2.
std::size_t distinct_singular_logs(ExprId e, ExprId var, ExprId point, ExprPool& pool) {
  return singular_logs(e, var, point, pool).size();
}

// The value at the point of e = Σ aₘ(x)·Π log(uᵢ)^jᵢ with each singular
// logarithm log uᵢ an unknown constant of its own. It is 0 only when every
// aₘ vanishes at the point, and a factor that vanishes like a power
// outweighs any power of a logarithm: that 0 is the limit. Substituting
// the logarithms too would leave log(0) − log(0), which has no value.
ExprId value_with_logs_unknown(ExprId e, ExprId var, ExprId point, ExprPool& pool) {
  const IdList logs = singular_logs(e, var, point, pool);
  if (logs.empty()) return substitute_point(e, var, point, pool);
  SubstMap unknowns;
  for (std::size_t i = 0; i < logs.size(); ++i)
    unknowns.emplace(logs[i], pool.symbol("__log_at_point_" + std::to_string(i), Domain::Real));
  return substitute_point(pool.subs(e, unknowns), var, point, pool);
}

// A Taylor coefficient of an expression with one singular logarithm, read
// as it reads the logarithm: log 0 as one unknown constant, so that the
// constant terms a(0)·log 0 − a(0)·log 0 cancel as terms in an unknown do.
// The value when it does not depend on that unknown; nothing otherwise.
std::optional<ExprId> value_with_log_unknown(ExprId c, ExprPool& pool) {
  const ExprId log0 = pool.func(fn::log, {pool.integer(0)});
  const ExprId unknown = pool.symbol("__log_at_point_0", Domain::Real);
  const ExprId read = pool.subs(c, {{log0, unknown}});
  if (read == c) return std::nullopt;
  const ExprId value = simp(read, pool);
  if (depends_on(value, unknown, pool)) return std::nullopt;
  return value;
}

// q^(m/n) for a positive rational q whose n-th root is rational, as that
// rational to the m: the simplifier leaves 64^(1/3) as it is.
std::optional<ExprId> exact_rational_power(const node::Pow& p, ExprPool& pool) {
  const auto q = pool.as_rational(p.base);
  const auto r = pool.as_rational(p.exp);
  if (!q || !r || q->sign() <= 0 || r->den_is_one() || !r->den().fits_i64() || !r->num().fits_i64()) return std::nullopt;
  const std::int64_t n = r->den().to_i64(), m = r->num().to_i64();
  if (n > 64 || m > 64 || m < -64) return std::nullopt;
  BigInt a = q->num(), b = q->den();
  if (mpz_root(a.get(), a.get(), static_cast<unsigned long>(n)) == 0 ||
      mpz_root(b.get(), b.get(), static_cast<unsigned long>(n)) == 0)
    return std::nullopt;
  return pool.pow(pool.rational_big(std::move(a), std::move(b)), pool.integer_i64(m));
}

// Perfect rational powers of a constant folded exactly, memoised by id.
ExprId fold_exact_powers(ExprId e, ExprPool& pool, std::unordered_map<ExprId, ExprId>& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const ExprData n = pool.node(e);
  ExprId out = e;
  if (const auto* p = n.get_if<node::Pow>()) {
    const ExprId b = fold_exact_powers(p->base, pool, memo), x = fold_exact_powers(p->exp, pool, memo);
    out = b != p->base || x != p->exp ? pool.pow(b, x) : e;
    if (const auto* q = pool.node(out).get_if<node::Pow>())
      if (auto exact = exact_rational_power(*q, pool)) out = *exact;
  } else if (n.kind() == ExprKind::Add || n.kind() == ExprKind::Mul) {
    IdList cs = children(e, pool);
    bool changed = false;
    for (ExprId& c : cs) {
      const ExprId f = fold_exact_powers(c, pool, memo);
      changed = changed || f != c;
      c = f;
    }
    if (changed) out = n.kind() == ExprKind::Add ? pool.add(std::move(cs)) : pool.mul(std::move(cs));
  }
  memo.emplace(e, out);
  return out;
}

// e is 0 at the point. The simplifier folds sqrt(64) to 8 but leaves
// 64^(1/2) and 64^(1/3): half powers are read as square roots first, and
// perfect rational powers at the point are folded exactly.
bool zero_at_point(ExprId e, ExprId var, ExprId point, ExprPool& pool) {
  const ExprId s = kernel::half_powers_as_sqrt(pool, e, [](ExprId) { return true; });
  const ExprId at = value_with_logs_unknown(s, var, point, pool);
  if (is_zero(at, pool)) return true;
  std::unordered_map<ExprId, ExprId> memo;
  const ExprId folded = fold_exact_powers(at, pool, memo);
  return folded != at && is_zero(folded, pool);
}

// e is 0 at the point, and truly so: its unsimplified value divides by zero
// nowhere outside a bounded or logarithmic function (0·sin(1/0) is a zero,
// 0·(2 + 2/0) is a 0·∞ form the simplifier would fold to 0), and holds no
// power of 0 whose exponent may be negative (√0·0^(2a − 2) is 0 only for
// a > 3/4).
bool vanishes_at(ExprId e, ExprId var, ExprId point, ExprPool& pool) {
  const ExprId at = pool.subs(e, {{var, point}});
  // 0·tan(π/2) is no zero: a part without a value makes the whole undefined.
  if (rules::has_singular_head_at(e, var, point, pool, true)) return false;
  return !has_bare_pole(at, pool) && !has_zero_power_pole(at, pool) && zero_at_point(e, var, point, pool);
}

}  // namespace

std::optional<ExprId> direct_substitution(ExprId expr, ExprId var, ExprId point, ExprPool& pool) {
  auto [n, d] = split_fraction(expr, pool);
  if (!is_integer(d, 1, pool) && zero_at_point(n, var, point, pool) && zero_at_point(d, var, point, pool))
    return std::nullopt;
  if (rules::has_singular_head_at(expr, var, point, pool)) return std::nullopt;
  ExprId s = pool.subs(expr, {{var, point}});
  // A division by zero anywhere in the substituted expression means the
  // expression is not continuous there. Judging only the top-level factors
  // let the simplifier fold a hidden 0·∞ (0²·(0⁻² + 0⁻¹)) or ∞ − ∞ into a
  // number; the Laurent and Puiseux routes read such points correctly.
  if (has_reciprocal_zero(s, pool) || has_zero_power_pole(s, pool) || has_log_of_zero(s, pool) ||
      rules::has_undefined_part(s, pool))
    return std::nullopt;
  ExprId v = fold_special_values(simp(s, pool), pool);
  if (depends_on(v, var, pool) || has_reciprocal_zero(v, pool) || has_zero_power_pole(v, pool) ||
      rules::has_undefined_part(v, pool))
    return std::nullopt;
  if (is_pos_infinity(v, pool) || is_neg_infinity(v, pool) || !is_closed_number(v, pool) ||
      is_finite_number(v, pool))
    return v;
  return std::nullopt;
}

Tried log_product_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                       std::uint32_t depth) {
  if (dir == LimitDirection::Minus || !is_integer(point, 0, pool)) return std::nullopt;
  const auto* m = pool.node(expr).get_if<node::Mul>();
  if (!m || m->factors.size() != 2) return std::nullopt;
  ExprId a = m->factors[0], b = m->factors[1];
  if (!((a == var && is_log_of(b, var, pool)) || (b == var && is_log_of(a, var, pool)))) return std::nullopt;
  auto d1 = diff::diff(pool.func(fn::log, {var}), var, pool);
  if (!d1) return std::unexpected(LimitError::diff(d1.error()));
  auto d2 = diff::diff(pool.pow(var, pool.integer(-1)), var, pool);
  if (!d2) return std::unexpected(LimitError::diff(d2.error()));
  auto r = limit_at(quotient(d1->value, d2->value, pool), var, point, LimitDirection::Plus, pool, depth + 1);
  if (!r) return std::unexpected(r.error());
  return *r;
}

Tried lhopital(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool, std::uint32_t depth) {
  auto [n, d] = split_fraction(expr, pool);
  if (simp(n, pool) == simp(d, pool)) return std::nullopt;
  if (!vanishes_at(n, var, point, pool) || !vanishes_at(d, var, point, pool)) return std::nullopt;
  // At a branch point every derivative of the radical has a pole and each
  // step only grows the quotient; the Puiseux route takes these.
  if (has_branch_point(expr, var, point, pool)) return std::nullopt;
  diff::DiffMemo memo_n, memo_d;
  auto dn = diff::diff_rec(n, var, pool, memo_n);
  if (!dn) return std::unexpected(LimitError::diff(dn.error()));
  auto dd = diff::diff_rec(d, var, pool, memo_d);
  if (!dd) return std::unexpected(LimitError::diff(dd.error()));
  if (dn->value == n && dd->value == d) return std::nullopt;
  auto r = limit_at(quotient(dn->value, dd->value, pool), var, point, dir, pool, depth + 1);
  if (!r) return std::unexpected(r.error());
  return *r;
}

bool has_singular_special_argument(ExprId expr, ExprId var, ExprId point, ExprPool& pool) {
  // exp, sinh and cosh of an argument with a pole have an essential
  // singularity there: no Taylor coefficient exists, and differentiating
  // only grows the expression (x -> -1/t turned cosh(2x) into seconds of
  // derivatives before a refusal).
  const auto* f = pool.node(expr).get_if<node::Func>();
  if (f && (f->name == fn::Ei || f->name == fn::gamma || f->name == fn::exp || f->name == fn::sinh ||
            f->name == fn::cosh))
    for (ExprId a : IdList(f->args))
      if (has_reciprocal_zero(pool.subs(a, {{var, point}}), pool)) return true;
  return any_child(expr, pool, [&](ExprId c) { return has_singular_special_argument(c, var, point, pool); });
}

Tried taylor_route(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool) {
  if (has_singular_special_argument(expr, var, point, pool)) return std::nullopt;
  const std::size_t logs = distinct_singular_logs(expr, var, point, pool);
  if (logs > 1) return std::nullopt;
  if (has_branch_point(expr, var, point, pool)) return std::nullopt;
  // Every log 0 of the coefficients is then that logarithm's, unless the
  // expression holds a log 0 (or another part without a value) of its own.
  const bool one_log = logs == 1 && !rules::has_undefined_part(expr, pool);
  // A true zero at the point is the limit even where the coefficients of
  // higher powers have no value. The series engine folds its coefficients,
  // so this is judged here, on the expression.
  const bool zero_at_point = vanishes_at(expr, var, point, pool);
  // Few coefficients first: the leading one is usually among them, and 32
  // derivatives of a quotient can use up the whole work allowance.
  for (std::uint32_t n : {4u, 12u, 32u}) {
    // The expansion itself runs without checks: stop before starting one.
    if (budget_stopped()) return std::unexpected(LimitError::refinement_depth());
    auto tc = series::taylor_coefficients(expr, var, point, n, pool, series::CoefficientUse::Values);
    if (!tc) {
      if (!budget_stop_check(pool)) return std::unexpected(LimitError::refinement_depth());
      return std::nullopt;
    }
    Tried r = laurent_limit(tc->coefficients, tc->valuation, var, dir, pool, zero_at_point, one_log);
    if (!r || *r) return r;
    if (!budget_stop_check(pool)) return std::unexpected(LimitError::refinement_depth());
  }
  return std::nullopt;
}

Tried rational_series_limit(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool) {
  if (!pool.as_rational(point)) return std::nullopt;
  const ExprId s = pool.symbol(series::kExpansionSymbol, Domain::Real);
  const SubstMap shift{{var, pool.add({point, s})}};
  const auto [n, d] = split_fraction(expr, pool);
  for (ExprId part : {n, d})
    if (!series::rational_taylor(pool.subs(part, shift), s, 1, pool)) return std::nullopt;
  Tried r = taylor_route(expr, var, point, dir, pool);
  if (!r) return std::nullopt;
  return r;
}

namespace {
thread_local bool t_laurent_exact = false;
}  // namespace

// a·x/|x| jumps from −a to a except at a = 0: a parameter keeps the values
// from being proved apart.
bool proved_apart(ExprId a, ExprId b, const ExprPool& pool) {
  for (std::uint32_t prec : {128u, 512u, 2048u}) {
    BallEnv env(prec);
    auto x = env.eval(a, pool), y = env.eval(b, pool);
    if (!x || !y || x->is_whole_line() || y->is_whole_line()) return false;
    if (mpfr_less_p(x->upper().get(), y->lower().get()) || mpfr_less_p(y->upper().get(), x->lower().get()))
      return true;
  }
  return false;
}

LimitError sides_differ(ExprId plus, ExprId minus, const ExprPool& pool) {
  const auto infinite = [&](ExprId v) { return is_pos_infinity(v, pool) || is_neg_infinity(v, pool); };
  if (infinite(plus) || infinite(minus)) return LimitError::two_sided_pole();
  if (!proved_apart(plus, minus, pool))
    return LimitError::unconfirmed(fmt::format(
        "limit could not be computed with current rules: the one-sided limits, {} from the left and {} from "
        "the right, could not be shown equal; pass dir \"+\" or \"-\" for one side",
        ExprDisplay{pool, minus}, ExprDisplay{pool, plus}));
  return LimitError::unconfirmed(fmt::format(
      "limit could not be computed with current rules: the one-sided limits differ ({} from the left, {} from the "
      "right), a jump rather than a pole; pass dir \"+\" or \"-\" for one side",
      ExprDisplay{pool, minus}, ExprDisplay{pool, plus}));
}

bool laurent_was_exact() { return t_laurent_exact; }

Tried laurent_limit(const IdList& coefficients, std::int32_t valuation, ExprId var, OptDirection dir,
                    ExprPool& pool, bool zero_at_point, bool one_singular_log) {
  t_laurent_exact = false;
  // A zero coefficient with a bare division by zero (the expansion point is
  // a pole or branch point of a part of the expression) was a 0·∞ form that
  // the simplifier folded: no power of the variable can be read past it.
  // A leading coefficient with one says nothing about its own power either;
  // only a caller that knows the value at the point to be a true zero (such
  // as 0·sin(1/0)) may still take that 0.
  // Each zero test of a long coefficient can take a good part of a second:
  // the budget is checked before each one, and once after the last, so that
  // a test cut short by a stop never picks the leading coefficient.
  std::size_t i = 0;
  bool read_formally = false;  // some coefficient was read with log 0 unknown
  for (; i < coefficients.size(); ++i) {
    if (budget_stopped()) return std::unexpected(LimitError::refinement_depth());
    // A constant that is zero only after folding ((√2)²/2 − 1) is zero: a
    // pole read from it would be a wrong value.
    // With one singular logarithm, a coefficient that is 0 whatever log 0
    // stands for is a zero too.
    std::optional<ExprId> read;
    if (one_singular_log && has_log_of_zero(coefficients[i], pool))
      read = value_with_log_unknown(coefficients[i], pool);
    if (!is_zero(coefficients[i], pool) &&
        !(is_closed_number(coefficients[i], pool) && is_zero(simp(coefficients[i], pool), pool)) &&
        !(read && is_zero(*read, pool)))
      break;
    if (has_bare_pole(coefficients[i], pool)) return std::nullopt;
    read_formally = read_formally || read;
  }
  if (budget_stopped()) return std::unexpected(LimitError::refinement_depth());
  if (i == coefficients.size()) return std::nullopt;
  const std::int64_t k = std::int64_t(valuation) + std::int64_t(i);
  ExprId g = coefficients[i];
  // The constant term with log 0 in it has the value it has whatever log 0
  // stands for, when it has one.
  if (k == 0 && one_singular_log && has_log_of_zero(g, pool) && !has_bare_pole(g, pool))
    if (auto read = value_with_log_unknown(g, pool)) {
      g = *read;
      read_formally = true;
    }
  // A constant too close to 0 to tell from it in double precision may be a
  // zero no rule recognised: no power can be read from it.
  // A ball that excludes 0 proves it non-zero all the same (2^-2000).
  if (k < 0 && is_closed_number(g, pool))
    if (auto gv = finite_f64(g, pool); (!gv || std::abs(*gv) < 1e-9) && proved_sign(g, pool).value_or(0) == 0)
      return std::nullopt;
  if (has_bare_pole(g, pool)) {
    if (k >= 1 && zero_at_point) return pool.integer(0);
    return std::nullopt;
  }
  // Past the constant term the value is 0 whatever g is; at or before it a
  // rational g is exactly non-zero. Every earlier coefficient was folded to
  // a literal zero.
  t_laurent_exact = !read_formally && (k >= 1 || pool.as_rational(g).has_value());
  if (k >= 1) return pool.integer(0);
  if (k == 0) {
    if (has_zero_power_pole(g, pool) || has_log_of_zero(g, pool)) return std::nullopt;
    if (is_pos_infinity(g, pool) || is_neg_infinity(g, pool)) return g;
    if (is_closed_number(g, pool)) {
      if (is_finite_number(g, pool)) return g;
      return std::nullopt;
    }
    return g;
  }
  const SignClass s = sign_class(g, pool);
  if (s == SignClass::Zero || s == SignClass::Unknown) {
    record_sign_dependence(g, var, pool);
    return std::unexpected(LimitError::could_not_compute());
  }
  const int sigma = s == SignClass::Positive ? 1 : -1;
  if (k % 2 == 0) return infinity_with_sign(sigma, pool);
  if (!dir) return std::unexpected(LimitError::two_sided_pole());
  return infinity_with_sign(*dir == LimitDirection::Plus ? sigma : -sigma, pool);
}

namespace {

// What the structure of a real expression says of its sign, beyond the
// assumption store: a² + 1 > 0, log(1 + p) > 0 for p > 0.
enum class Bound : std::uint8_t { Positive, NonNegative, Negative, NonPositive, Unknown };

bool real_symbol(ExprId e, const ExprPool& pool) {
  const auto* s = pool.node(e).get_if<node::Symbol>();
  return s && s->domain != Domain::Complex && !pool.is_imaginary_unit(e) && s->name != "∞";
}

// Real wherever it is defined: numbers, real symbols, and sums, products,
// integer powers and real functions of such.
bool is_real(ExprId e, const ExprPool& pool, unsigned depth = 0) {
  if (depth > 24) return false;
  const ExprData& n = pool.node(e);
  switch (n.kind()) {
    case ExprKind::Integer:
    case ExprKind::Rational:
    case ExprKind::Float:
      return true;
    case ExprKind::Symbol:
      return real_symbol(e, pool);
    case ExprKind::Add:
    case ExprKind::Mul:
      return all_children(e, pool, [&](ExprId c) { return is_real(c, pool, depth + 1); });
    case ExprKind::Pow: {
      const auto& p = n.as<node::Pow>();
      return pool.kind(p.exp) == ExprKind::Integer && is_real(p.base, pool, depth + 1);
    }
    case ExprKind::Func: {
      const auto& f = n.as<node::Func>();
      static constexpr std::string_view kReal[] = {fn::exp, fn::sin, fn::cos, fn::sinh, fn::cosh, fn::tanh, fn::atan,
                                                   fn::asinh, fn::abs};
      for (auto name : kReal)
        if (f.name == name && f.args.size() == 1) return is_real(f.args[0], pool, depth + 1);
      return false;
    }
    default:
      return false;
  }
}

Bound of_class(SignClass s) {
  switch (s) {
    case SignClass::Positive: return Bound::Positive;
    case SignClass::Negative: return Bound::Negative;
    case SignClass::Zero: return Bound::NonNegative;
    default: return Bound::Unknown;
  }
}

Bound negated(Bound b) {
  switch (b) {
    case Bound::Positive: return Bound::Negative;
    case Bound::NonNegative: return Bound::NonPositive;
    case Bound::Negative: return Bound::Positive;
    case Bound::NonPositive: return Bound::NonNegative;
    default: return Bound::Unknown;
  }
}

bool strict(Bound b) { return b == Bound::Positive || b == Bound::Negative; }
bool nonneg(Bound b) { return b == Bound::Positive || b == Bound::NonNegative; }

Bound bound_of(ExprId g, const ExprPool& pool, unsigned depth);

// u > 1: a number above 1, a sum of a number c ≥ 1 and non-negative terms
// (c > 1 or one term positive), a positive power of such, or exp of a
// positive quantity.
bool exceeds_one(ExprId u, const ExprPool& pool, unsigned depth) {
  if (depth > 24) return false;
  if (auto q = pool.as_rational(u)) return mpq_cmp_si(q->get(), 1, 1) > 0;
  const ExprData& n = pool.node(u);
  if (const auto* a = n.get_if<node::Add>()) {
    BigRat c(BigInt(0), BigInt(1));
    bool positive_term = false;
    for (ExprId t : a->terms) {
      if (auto q = pool.as_rational(t)) {
        c = c + *q;
        continue;
      }
      const Bound b = bound_of(t, pool, depth + 1);
      if (!nonneg(b)) return false;
      positive_term = positive_term || b == Bound::Positive;
    }
    const int cmp = mpq_cmp_si(c.get(), 1, 1);
    return cmp > 0 || (cmp == 0 && positive_term);
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    auto q = pool.as_rational(p->exp);
    return q && q->sign() > 0 && exceeds_one(p->base, pool, depth + 1);
  }
  if (const auto* f = n.get_if<node::Func>(); f && f->name == fn::exp && f->args.size() == 1)
    return bound_of(f->args[0], pool, depth + 1) == Bound::Positive;
  return false;
}

Bound bound_of(ExprId g, const ExprPool& pool, unsigned depth) {
  if (depth > 24) return Bound::Unknown;
  if (const Bound k = of_class(known_sign(g, pool, 0)); strict(k)) return k;
  const ExprData& n = pool.node(g);
  if (auto q = pool.as_rational(g)) return q->sign() > 0 ? Bound::Positive : q->sign() < 0 ? Bound::Negative : Bound::NonNegative;
  if (const auto* s = n.get_if<node::Symbol>()) {
    if (pool.is_pi(g)) return Bound::Positive;
    if (s->domain == Domain::Positive) return Bound::Positive;
    if (s->domain == Domain::NonNegative) return Bound::NonNegative;
    return Bound::Unknown;
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const Bound b = bound_of(p->base, pool, depth + 1);
    if (const auto* i = pool.node(p->exp).get_if<node::Integer>()) {
      if (mpz_even_p(i->value.get())) {
        if (strict(b)) return Bound::Positive;
        return is_real(p->base, pool) ? Bound::NonNegative : Bound::Unknown;
      }
      return b;
    }
    if (auto q = pool.as_rational(p->exp)) {
      if (b == Bound::Positive) return Bound::Positive;
      if (b == Bound::NonNegative && q->sign() > 0) return Bound::NonNegative;
    }
    return Bound::Unknown;
  }
  if (n.kind() == ExprKind::Mul) {
    Bound acc = Bound::Positive;
    for (ExprId f : children(g, pool)) {
      const Bound b = bound_of(f, pool, depth + 1);
      if (b == Bound::Unknown) return b;
      const bool neg = b == Bound::Negative || b == Bound::NonPositive;
      const bool weak = !strict(b) || !strict(acc);
      Bound mag = weak ? Bound::NonNegative : Bound::Positive;
      const bool acc_neg = acc == Bound::Negative || acc == Bound::NonPositive;
      acc = neg != acc_neg ? negated(mag) : mag;
    }
    return acc;
  }
  if (n.kind() == ExprKind::Add) {
    bool all_nonneg = true, all_nonpos = true, pos = false, neg = false;
    for (ExprId t : children(g, pool)) {
      const Bound b = bound_of(t, pool, depth + 1);
      all_nonneg = all_nonneg && nonneg(b);
      all_nonpos = all_nonpos && (b == Bound::Negative || b == Bound::NonPositive);
      pos = pos || b == Bound::Positive;
      neg = neg || b == Bound::Negative;
    }
    if (all_nonneg) return pos ? Bound::Positive : Bound::NonNegative;
    if (all_nonpos) return neg ? Bound::Negative : Bound::NonPositive;
    return Bound::Unknown;
  }
  if (const auto* f = n.get_if<node::Func>(); f && f->args.size() == 1) {
    const ExprId u = f->args[0];
    if ((f->name == fn::exp || f->name == fn::cosh) && is_real(u, pool)) return Bound::Positive;
    if (f->name == fn::abs) return is_real(u, pool) ? Bound::NonNegative : Bound::Unknown;
    if (f->name == fn::sqrt) {
      const Bound b = bound_of(u, pool, depth + 1);
      return b == Bound::Positive ? b : b == Bound::NonNegative ? b : Bound::Unknown;
    }
    if (f->name == fn::log && exceeds_one(u, pool, depth + 1)) return Bound::Positive;
    if (f->name == fn::sinh || f->name == fn::tanh || f->name == fn::atan || f->name == fn::asinh) {
      const Bound b = bound_of(u, pool, depth + 1);
      return strict(b) ? b : Bound::Unknown;
    }
  }
  return Bound::Unknown;
}

// The one symbol g is built from (π aside), or false when there are several
// or ∞ is one of them.
bool lone_symbol(ExprId g, const ExprPool& pool, std::optional<ExprId>& found, unsigned depth) {
  if (depth > 64) return false;
  const ExprData& n = pool.node(g);
  if (const auto* sym = n.get_if<node::Symbol>()) {
    if (pool.is_pi(g)) return true;
    if (sym->name == "∞" || (found && *found != g)) return false;
    found = g;
    return true;
  }
  for (ExprId c : pool.arith_children(g))
    if (!lone_symbol(c, pool, found, depth + 1)) return false;
  return true;
}

// The sign of a polynomial over Q in one real parameter that has no root
// where the parameter may lie: a² + a + 1 is positive although no term-wise
// bound shows it. Roots are counted exactly; with none in the parameter's
// domain (all of R, or (0, ∞) and [0, ∞) for the signed domains) the sign is
// the leading coefficient's, the sign as the parameter grows.
SignClass rootless_sign(const QPoly& q, Domain d) {
  const std::int64_t deg = QPoly::degree(q);
  if (deg < 1 || d == Domain::Complex) return SignClass::Unknown;
  BigInt den(1);
  for (const BigRat& c : q) mpz_lcm(den.get(), den.get(), c.den().get());
  std::vector<BigInt> ints;
  for (const BigRat& c : q) {
    const BigRat scaled = c * BigRat(den, BigInt(1));
    ints.push_back(scaled.num());
  }
  auto roots = real_roots::isolate_real_roots(std::move(ints));
  if (!roots) return SignClass::Unknown;
  for (const RootInterval& r : *roots) {
    // The open ends of an isolating interval are not roots; an exact one is.
    const bool negative = r.is_exact() ? r.hi.sign() < 0 : r.hi.sign() <= 0;
    const bool non_positive = r.hi.sign() <= 0;
    if (d == Domain::Positive && non_positive) continue;
    if (d == Domain::NonNegative && negative) continue;
    return SignClass::Unknown;
  }
  return q[static_cast<std::size_t>(deg)].sign() > 0 ? SignClass::Positive : SignClass::Negative;
}

// The same for log(u) with such a u: positive where u − 1 has no root and
// grows. (Where u − 1 stays negative, u is not positive everywhere either:
// a non-constant u falls below 0 as the parameter grows.)
SignClass rootless_polynomial_sign(ExprId g, const ExprPool& pool) {
  std::optional<ExprId> s;
  if (!lone_symbol(g, pool, s, 0) || !s) return SignClass::Unknown;
  const Domain d = pool.node(*s).get_if<node::Symbol>()->domain;
  if (const auto* f = pool.node(g).get_if<node::Func>(); f && f->name == fn::log && f->args.size() == 1) {
    auto u = QPoly::from_expr(f->args[0], *s, pool);
    if (!u || u->empty()) return SignClass::Unknown;
    QPoly shifted = *u;
    shifted[0] = shifted[0] - BigRat(BigInt(1), BigInt(1));
    return rootless_sign(shifted, d) == SignClass::Positive ? SignClass::Positive : SignClass::Unknown;
  }
  auto q = QPoly::from_expr(g, *s, pool);
  return q ? rootless_sign(*q, d) : SignClass::Unknown;
}

}  // namespace

SignClass sign_class(ExprId g, const ExprPool& pool) {
  SignClass s = known_sign(g, pool, 0);
  if (s != SignClass::Unknown) return s;
  // A double of 0 or past its range (2^-2000, 2^2000) says nothing of the
  // sign; the ball does.
  if (auto v = finite_f64(g, pool); is_closed_number(g, pool) && !(v && std::isnormal(*v)))
    if (auto p = proved_sign(g, pool)) return *p > 0 ? SignClass::Positive : *p < 0 ? SignClass::Negative : SignClass::Zero;
  if (auto v = finite_f64(g, pool)) return *v > 0 ? SignClass::Positive : *v < 0 ? SignClass::Negative : SignClass::Zero;
  // An even power is positive only where its base is known not to vanish:
  // a² is 0 at a = 0, and a limit read from its sign would then be wrong.
  if (const auto* p = pool.node(g).get_if<node::Pow>())
    if (const auto* i = pool.node(p->exp).get_if<node::Integer>(); i && mpz_even_p(i->value.get())) {
      const SignClass b = sign_class(p->base, pool);
      if (b == SignClass::Positive || b == SignClass::Negative) return SignClass::Positive;
    }
  const Bound b = bound_of(g, pool, 0);
  if (b == Bound::Positive) return SignClass::Positive;
  if (b == Bound::Negative) return SignClass::Negative;
  return rootless_polynomial_sign(g, pool);
}

std::optional<std::string> first_parameter(ExprId g, ExprId var, const ExprPool& pool) {
  // The first symbol other than var and ∞ in the order of the children,
  // each shared node looked at once.
  std::optional<std::string> found;
  kernel::walk_dag(pool, g, [&](ExprId id, const ExprData& n, auto enter) {
    if (id == var) return false;
    if (auto* s = n.get_if<node::Symbol>()) {
      if (s->name == "∞") return false;
      found = s->name;
      return true;
    }
    kernel::enter_arith_children_in_order(n, enter);
    return false;
  });
  return found;
}

namespace {

// g is a parameter or a non-zero number times one, so that the sign of g is
// the parameter's (up to that number's sign).
bool scaled_symbol(ExprId g, const ExprPool& pool) {
  if (pool.kind(g) == ExprKind::Symbol) return true;
  const auto* m = pool.node(g).get_if<node::Mul>();
  if (!m) return false;
  bool sym = false;
  for (ExprId f : m->factors) {
    if (pool.kind(f) == ExprKind::Symbol && !sym) sym = true;
    else if (auto v = finite_f64(f, pool); v && *v != 0.0) continue;
    else if (!is_closed_number(f, pool) || proved_sign(f, pool).value_or(0) == 0) return false;
  }
  return sym;
}

}  // namespace

void record_sign_dependence(ExprId g, ExprId var, const ExprPool& pool) {
  if (SIGN_DEPENDENCE()) return;
  auto name = first_parameter(g, var, pool);
  if (!name) return;
  const std::string coefficient = message_text(pool, g);
  std::string hint;
  if (const auto* f = pool.node(g).get_if<node::Func>(); f && f->name == fn::log && f->args.size() == 1) {
    const std::string u = message_text(pool, f->args[0]);
    hint = fmt::format("assume `{} > 1` or `{} < 1`", u, u);
  } else if (!scaled_symbol(g, pool)) {
    hint = fmt::format("assume facts about `{}` that make `{}` positive or negative", *name, coefficient);
  }
  SIGN_DEPENDENCE() = SignDependence{*name, coefficient, std::move(hint)};
}

Tried constant_factor_rule(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                           std::uint32_t depth) {
  const auto* m = pool.node(expr).get_if<node::Mul>();
  if (!m) return std::nullopt;
  auto [free, dependent] = partition_by_dependence(m->factors, var, pool);
  if (free.empty() || dependent.empty()) return std::nullopt;
  ExprId c = free.size() == 1 ? free[0] : simp(pool.mul(free), pool);
  if (has_zero_power_pole(c, pool)) return std::nullopt;
  if (!is_pos_infinity(c, pool) && !is_neg_infinity(c, pool) && is_closed_number(c, pool) &&
      !is_finite_number(c, pool))
    return std::nullopt;
  ExprId u = dependent.size() == 1 ? dependent[0] : simp(pool.mul(dependent), pool);
  auto r = limit_at(u, var, point, dir, pool, depth + 1);
  if (!r) {
    if (r.error().kind() == LimitError::Kind::CouldNotCompute) return std::nullopt;
    return std::unexpected(r.error());
  }
  const ExprId w = *r;
  const bool pos = is_pos_infinity(w, pool), neg = is_neg_infinity(w, pool);
  if (pos || neg) {
    const int ws = pos ? 1 : -1;
    SignClass s = known_sign(c, pool, 0);
    if (auto v = finite_f64(c, pool); s == SignClass::Unknown && is_closed_number(c, pool) && !(v && std::isnormal(*v)))
      if (auto p = proved_sign(c, pool)) s = *p > 0 ? SignClass::Positive : *p < 0 ? SignClass::Negative : SignClass::Zero;
    if (s == SignClass::Unknown) {
      auto v = finite_f64(c, pool);
      if (!v) {
        record_sign_dependence(c, var, pool);
        return std::nullopt;
      }
      s = *v > 0 ? SignClass::Positive : *v < 0 ? SignClass::Negative : SignClass::Zero;
    }
    if (s == SignClass::Zero) return pool.integer(0);
    return infinity_with_sign(s == SignClass::Positive ? ws : -ws, pool);
  }
  return simp(pool.mul({c, w}), pool);
}

}  // namespace vantorel::limits
