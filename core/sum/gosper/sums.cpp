// Indefinite and definite sums, and the WZ-pair check.
#include "core/sum/gosper/sums.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "core/budget/budget.hpp"
#include "core/common/function.hpp"
#include "core/holonomic/zeilberger/hyper_term.hpp"
#include "core/kernel/display.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/qpoly.hpp"
#include "core/poly/unipoly.hpp"
#include "core/simplify/rules.hpp"
#include "core/sum/gosper/gosper.hpp"
#include "core/sum/gosper/terms.hpp"
#include "core/sum/special/zeta_even.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel::gosper {
namespace {

// Ranges narrower than this are scanned point by point when a denominator
// cannot be read as a polynomial in k.
constexpr std::int64_t kFullScanWidth = 2048;


// The simplified value; a budget stop (after which the simplifier returns
// what it reached, unfinished) is reported, never used as a value.
std::expected<ExprId, SumError> simplified(ExprPool& pool, ExprId e) {
  const ExprId v = rules::simplify(e, pool).value;
  if (auto s = budget::check(); !s) return std::unexpected(stopped(s.error()));
  return v;
}

Derivation one_step(const char* rule, ExprId before, ExprId after, std::vector<SideCondition> conds = {}) {
  return Derivation{{RewriteStep{rule, before, after, std::move(conds)}}, after};
}

std::optional<std::int64_t> i64_node(const ExprPool& pool, ExprId e) {
  const auto i = pool.as_integer(e);
  if (!i || !i->fits_i64()) return std::nullopt;
  return i->to_i64();
}

bool is_zero_literal(const ExprData& n) {
  if (const auto* i = n.get_if<node::Integer>()) return i->value.is_zero();
  if (const auto* q = n.get_if<node::Rational>()) return q->value.sign() == 0;
  if (const auto* f = n.get_if<node::Float>()) return f->value.is_zero();
  return false;
}

bool is_negative_literal(const ExprData& n) {
  if (const auto* i = n.get_if<node::Integer>()) return i->value.sign() < 0;
  if (const auto* q = n.get_if<node::Rational>()) return q->value.sign() < 0;
  if (const auto* f = n.get_if<node::Float>()) return !f->value.is_nan() && mpfr_sgn(f->value.get()) < 0;
  return false;
}

// The shift s that makes a head Γ(x + s): 0 for Γ, 1 for x! = Γ(x + 1);
// none for any other head.
std::optional<int> gamma_shift(const node::Func& f) {
  if (f.args.size() != 1) return std::nullopt;
  if (f.name == fn::gamma) return 0;
  if (f.name == "factorial") return 1;
  return std::nullopt;
}

// Γ at a non-positive integer, or x! at a negative one.
bool is_gamma_pole(const ExprPool& pool, const ExprData& n) {
  const auto* f = n.get_if<node::Func>();
  if (!f) return false;
  const auto shift = gamma_shift(*f);
  if (!shift) return false;
  const ExprData& a = pool.node(f->args[0]);
  if (const auto* i = a.get_if<node::Integer>()) return i->value.sign() < 0 || (*shift == 0 && i->value.is_zero());
  if (const auto* x = a.get_if<node::Float>()) {
    if (*shift == 0 && x->value.is_zero()) return true;
    return mpfr_sgn(x->value.get()) < 0 && mpfr_integer_p(x->value.get());
  }
  return false;
}

bool undefined_node(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (const auto* p = n.get_if<node::Pow>())
    return is_zero_literal(pool.node(p->base)) && is_negative_literal(pool.node(p->exp));
  if (const auto* f = n.get_if<node::Float>()) return mpfr_number_p(f->value.get()) == 0;
  return is_gamma_pole(pool, n);
}

// The largest k at which the gamma argument a·k + b (a ≥ 0 by the summand
// reader) is a non-positive integer, every smaller k being one too: ⌊−b/a⌋,
// INT64_MAX for a constant pole, none for no pole (or a = 0, b > 0).
std::optional<std::int64_t> gamma_last_pole(const ExprPool& pool, ExprId e, ExprId k) {
  const auto* f = pool.node(e).get_if<node::Func>();
  if (!f) return std::nullopt;
  const auto shift = gamma_shift(*f);
  if (!shift) return std::nullopt;
  // The argument a·k + b as the summand reader takes it: integer a, and b
  // rational (with no integer point when b is not an integer).
  auto terms = UniPoly::expr_to_rational_terms(f->args[0], k, pool);
  if (!terms || (!terms->empty() && terms->rbegin()->first > 1)) return std::nullopt;
  BigRat ra = rat(0), rb = rat(*shift);
  for (const auto& [e, c] : *terms) (e == 0 ? rb : ra) = e == 0 ? c + rat(*shift) : c;
  if (!ra.den_is_one() || !rb.den_is_one()) return std::nullopt;
  const BigInt b = rb.num();
  const BigInt a = ra.num();
  if (a.sign() < 0) return std::nullopt;
  if (a.sign() == 0) return b.sign() <= 0 ? std::optional<std::int64_t>(INT64_MAX) : std::nullopt;
  BigInt last;
  mpz_neg(last.get(), b.get());
  mpz_fdiv_q(last.get(), last.get(), a.get());
  if (last.fits_i64()) return last.to_i64();
  return last.sign() > 0 ? std::optional<std::int64_t>(INT64_MAX) : std::nullopt;
}

// A pole of a gamma factor is removable where another factor of the summand
// vanishes (0·Γ(−3) simplifies to 0), so a half-line of poles is entered by
// this many points, not one: past as many zeros as a summand can have.
constexpr std::int64_t kGammaPolePoints = gosper::kMaxFactorCount + 1;

// The first points of [lo, hi], upwards, where a gamma argument is a
// non-positive integer.
void gamma_pole_points(const ExprPool& pool, ExprId e, ExprId k, std::int64_t lo, std::int64_t hi,
                       std::unordered_set<ExprId>& seen, std::vector<std::int64_t>& out) {
  if (!seen.insert(e).second) return;
  if (const auto last = gamma_last_pole(pool, e, k); last && *last >= lo) {
    const std::int64_t top = std::min(hi, *last);
    for (std::int64_t v = lo, count = 0; v <= top && count < kGammaPolePoints; ++v, ++count) {
      out.push_back(v);
      if (v == INT64_MAX) break;
    }
  }
  for (ExprId c : pool.operands(e)) gamma_pole_points(pool, c, k, lo, hi, seen, out);
}

// The integer roots of the summand's denominators that are polynomials in
// k, all of them; `unread` is set when some denominator is not one.
std::vector<std::int64_t> denominator_integer_roots(const ExprPool& pool, ExprId t, ExprId k, bool& unread) {
  std::vector<std::int64_t> out;
  for (ExprId base : collect_denominators(pool, t)) {
    auto p = UniPoly::from_symbolic_rational(base, k, pool);
    if (!p) {
      unread = true;
      continue;
    }
    if (p->degree() < 1) continue;
    auto f = p->factor_z();
    if (!f) {
      unread = true;
      continue;
    }
    for (const auto& [factor, e] : f->factors) {
      if (factor.degree() != 1) continue;
      const std::vector<BigInt> c = factor.coefficients();
      BigInt q, r;
      mpz_fdiv_qr(q.get(), r.get(), c[0].get(), c[1].get());
      if (!r.is_zero()) continue;
      mpz_neg(q.get(), q.get());
      if (q.fits_i64()) out.push_back(q.to_i64());
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The integer points of [lo, hi] where the summand may be undefined: the
// integer roots of its denominators, the first gamma pole, and every point
// of a narrow range when a denominator is not a polynomial in k.
std::vector<std::int64_t> candidate_points(const ExprPool& pool, ExprId t, ExprId k, std::int64_t lo,
                                           std::int64_t hi) {
  std::vector<std::int64_t> out;
  bool unread = false;
  for (std::int64_t v : denominator_integer_roots(pool, t, k, unread))
    if (lo <= v && v <= hi) out.push_back(v);
  std::unordered_set<ExprId> seen;
  gamma_pole_points(pool, t, k, lo, hi, seen, out);
  std::int64_t width = 0;
  if (unread && !__builtin_sub_overflow(hi, lo, &width) && width < kFullScanWidth)
    for (std::int64_t v = lo;; ++v) {
      out.push_back(v);
      if (v == hi) break;
    }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The last points ≤ top, downwards, at which some gamma argument a·k + b
// (a ≥ 0) is a non-positive integer.
void gamma_last_poles(const ExprPool& pool, ExprId e, ExprId k, std::int64_t top, std::unordered_set<ExprId>& seen,
                      std::vector<std::int64_t>& out) {
  if (!seen.insert(e).second) return;
  if (const auto last = gamma_last_pole(pool, e, k)) {
    const std::int64_t first = std::min(top, *last);
    for (std::int64_t v = first, count = 0; count < kGammaPolePoints; --v, ++count) {
      out.push_back(v);
      if (v == INT64_MIN) break;
    }
  }
  for (ExprId c : pool.operands(e)) gamma_last_poles(pool, c, k, top, seen, out);
}

// Whether some gamma factor of the substituted summand sits at a pole, its
// argument simplified on its own: the simplifier turns (k + 2)·Γ(k) at
// k = −2 into 0, while the term has no value there (its limit is 1/2).
std::expected<bool, SumError> gamma_at_pole(ExprPool& pool, ExprId e) {
  std::vector<ExprId> gammas;
  kernel::walk_dag(pool, e, [&](ExprId id, const ExprData& n, auto enter) {
    if (const auto* f = n.get_if<node::Func>(); f && f->name == fn::gamma && f->args.size() == 1) gammas.push_back(id);
    for (ExprId c : pool.operands(id)) enter(c);
    return false;
  });
  for (ExprId g : gammas) {
    auto a = simplified(pool, pool.node(g).as<node::Func>().args[0]);
    if (!a) return std::unexpected(a.error());
    if (const auto* i = pool.node(*a).get_if<node::Integer>(); i && i->value.sign() <= 0) return true;
  }
  return false;
}

// The first of `points`, in the order given, at which the summand, as
// substituted and simplified, is a division by zero, or has a gamma factor
// at a pole.
std::expected<std::optional<std::int64_t>, SumError> first_undefined(ExprPool& pool, ExprId ts, ExprId k,
                                                                     const std::vector<std::int64_t>& points) {
  for (std::int64_t v : points) {
    SubstMap at;
    at.emplace(k, pool.integer_i64(v));
    const ExprId raw = pool.subs(ts, at);
    auto w = simplified(pool, raw);
    if (!w) return std::unexpected(w.error());
    if (has_zero_division(pool, *w)) return v;
    auto pole = gamma_at_pole(pool, raw);
    if (!pole) return std::unexpected(pole.error());
    if (*pole) return v;
  }
  return std::nullopt;
}

std::vector<std::int64_t> sorted_points(std::vector<std::int64_t> points, bool descending) {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (descending) std::reverse(points.begin(), points.end());
  return points;
}

// A bound that is not an integer: the summand's poles at integers k decide
// where the sum has a value. With an integer lower bound b the sum from b
// up to hi reaches the first pole p ≥ b once hi ≥ p: the value is claimed
// under hi < p. With an integer upper bound, or none, the range must start
// past the last pole p (at most the upper bound): lo > p. A range that runs
// backwards (hi < lo − 1) is summed as minus the sum from hi + 1 to lo − 1,
// which is what G(hi+1) − G(lo) gives, so that range must miss the poles
// too: with an integer lower bound b, hi ≥ q for the last pole q < b; with an
// integer upper bound c, lo ≤ q for the first pole q > c; with two symbolic
// bounds, hi ≥ p. The conditions are side conditions of the value; a pole is
// a point where the summand, as substituted and simplified, is a division
// by zero.
std::expected<std::vector<SideCondition>, SumError> symbolic_range_conditions(ExprPool& pool, ExprId t, ExprId k,
                                                                                ExprId lo, ExprId hi) {
  auto ts = simplified(pool, t);
  if (!ts) return std::unexpected(ts.error());
  bool unread = false;
  const std::vector<std::int64_t> roots = denominator_integer_roots(pool, *ts, k, unread);
  const auto l = i64_node(pool, lo), h = i64_node(pool, hi);
  const ExprId minus_one = pool.integer(-1);
  std::vector<SideCondition> out;
  // Adds a − b + extra > 0.
  const auto positive = [&](ExprId a, ExprId b, std::int64_t extra) -> std::expected<void, SumError> {
    auto c = simplified(pool, pool.add({a, pool.mul({minus_one, b}), pool.integer_i64(extra)}));
    if (!c) return std::unexpected(c.error());
    out.push_back(SideCondition::positive(*c));
    return {};
  };
  const auto roots_where = [&](auto keep) {
    std::vector<std::int64_t> pts;
    for (std::int64_t v : roots)
      if (keep(v)) pts.push_back(v);
    return pts;
  };
  if (l) {
    std::vector<std::int64_t> up = roots_where([&](std::int64_t v) { return v >= *l; });
    std::unordered_set<ExprId> seen;
    gamma_pole_points(pool, *ts, k, *l, INT64_MAX, seen, up);
    auto p = first_undefined(pool, *ts, k, sorted_points(std::move(up), false));
    if (!p) return std::unexpected(p.error());
    if (*p)
      if (auto ok = positive(pool.integer_i64(**p), hi, 0); !ok) return std::unexpected(ok.error());
    if (*l > INT64_MIN) {
      std::vector<std::int64_t> down = roots_where([&](std::int64_t v) { return v < *l; });
      std::unordered_set<ExprId> seen_down;
      gamma_last_poles(pool, *ts, k, *l - 1, seen_down, down);
      auto q = first_undefined(pool, *ts, k, sorted_points(std::move(down), true));
      if (!q) return std::unexpected(q.error());
      if (*q)
        if (auto ok = positive(hi, pool.integer_i64(**q), 1); !ok) return std::unexpected(ok.error());
    }
    return out;
  }
  const std::int64_t top = h ? *h : INT64_MAX;
  std::vector<std::int64_t> down = roots_where([&](std::int64_t v) { return v <= top; });
  std::unordered_set<ExprId> seen;
  gamma_last_poles(pool, *ts, k, top, seen, down);
  auto p = first_undefined(pool, *ts, k, sorted_points(std::move(down), true));
  if (!p) return std::unexpected(p.error());
  if (*p)
    if (auto ok = positive(lo, pool.integer_i64(**p), 0); !ok) return std::unexpected(ok.error());
  if (h && *h < INT64_MAX) {
    std::vector<std::int64_t> up = roots_where([&](std::int64_t v) { return v > *h; });
    std::unordered_set<ExprId> seen_up;
    gamma_pole_points(pool, *ts, k, *h + 1, INT64_MAX, seen_up, up);
    auto q = first_undefined(pool, *ts, k, sorted_points(std::move(up), false));
    if (!q) return std::unexpected(q.error());
    if (*q)
      if (auto ok = positive(pool.integer_i64(**q), lo, 1); !ok) return std::unexpected(ok.error());
  } else if (!h && *p) {
    // hi − lo a constant ≥ −1 never runs backwards
    auto width = simplified(pool, pool.add({hi, pool.mul({minus_one, lo})}));
    if (!width) return std::unexpected(width.error());
    const auto w = i64_node(pool, *width);
    if (!w || *w < -1)
      if (auto ok = positive(hi, pool.integer_i64(**p), 1); !ok) return std::unexpected(ok.error());
  }
  return out;
}

// Refuses a range with an integer point where the summand has no value;
// `backwards` says the range is hi + 1 .. lo − 1 of a sum from lo down to hi.
std::expected<void, SumError> check_points(ExprPool& pool, ExprId t, ExprId k, std::int64_t lo, std::int64_t hi,
                                           bool backwards = false) {
  auto ts = simplified(pool, t);
  if (!ts) return std::unexpected(ts.error());
  auto v = first_undefined(pool, *ts, k, candidate_points(pool, *ts, k, lo, hi));
  if (!v) return std::unexpected(v.error());
  if (!*v) return {};
  if (backwards)
    return std::unexpected(SumError::bound_substitution(fmt::format(
        "the summand is undefined at k = {}, which lies between the bounds of this backwards range: the sum from lo "
        "down to hi < lo - 1 is minus the sum from hi+1 to lo-1, and that term of it is a division by zero, so the "
        "sum has no value and the telescoped difference G(hi+1) - G(lo) is not it",
        **v)));
  return std::unexpected(SumError::bound_substitution(fmt::format(
      "the summand is undefined at k = {}, which lies inside the summation range: that term of the sum is a "
      "division by zero, so the sum has no value and the telescoped difference G(hi+1) - G(lo) is not it",
      **v)));
}

std::expected<Derivation, SumError> telescope(ExprPool& pool, ExprId t, ExprId s, ExprId k, ExprId lo, ExprId hi) {
  // The empty range has no terms: 0, even where G has a pole at lo.
  if (const auto l = i64_node(pool, lo), h = i64_node(pool, hi); l && h && *l > INT64_MIN && *h == *l - 1)
    return one_step("gosper_definite_telescope", t, pool.integer(0));
  auto h1 = simplified(pool, pool.add({hi, pool.integer(1)}));
  if (!h1) return std::unexpected(h1.error());
  // G(hi+1) − G(lo), simplified.
  const auto difference = [&](ExprId g) -> std::expected<ExprId, SumError> {
    SubstMap at_hi, at_lo;
    at_hi.emplace(k, *h1);
    at_lo.emplace(k, lo);
    auto s_hi = simplified(pool, pool.subs(g, at_hi));
    if (!s_hi) return std::unexpected(s_hi.error());
    auto s_lo = simplified(pool, pool.subs(g, at_lo));
    if (!s_lo) return std::unexpected(s_lo.error());
    return simplified(pool, pool.add({*s_hi, pool.mul({*s_lo, pool.integer(-1)})}));
  };
  const auto l = i64_node(pool, lo), h = i64_node(pool, hi);
  std::vector<SideCondition> conditions;
  if (l && h && *h >= *l)
    if (auto ok = check_points(pool, t, k, *l, *h); !ok) return std::unexpected(ok.error());
  if (l && h && *h < *l - 1)
    if (auto ok = check_points(pool, t, k, *h + 1, *l - 1, true); !ok) return std::unexpected(ok.error());
  if (!l || !h) {
    auto c = symbolic_range_conditions(pool, t, k, lo, hi);
    if (!c) return std::unexpected(c.error());
    conditions = std::move(*c);
  }
  auto value = difference(s);
  if (!value) return std::unexpected(value.error());
  // G as Gosper writes it, R·t, is 0·0^-1 where a zero of R meets a pole of
  // t: no pole of G. Reduced over Q(k) it has its value there (an interior
  // pole of the reduced G would be a pole of a term, ruled out above).
  if (l && h && has_zero_division(pool, *value) && RatFn::from_expr_normal(s, k, pool))
    if (auto reduced = cancel::cancel(s, IdList{k}, pool)) {
      value = difference(*reduced);
      if (!value) return std::unexpected(value.error());
    }
  // A symbolic bound leaves G(hi+1) − G(lo) as a sum of fractions whose
  // common factors (removable 0/0 points) only cancelling removes.
  if (!l || !h)
    if (auto c = cancel::cancel(*value, poly::free_symbols_sorted(*value, pool), pool)) {
      value = simplified(pool, *c);
      if (!value) return std::unexpected(value.error());
    }
  // G can have a pole at a bound while every term has a value: 1/((k−1)(k+3))
  // from −2 to 0 has G = −(1/(k−1) + 1/k + 1/(k+1) + 1/(k+2))/4.
  if (has_zero_division(pool, *value))
    return std::unexpected(SumError::bound_substitution(fmt::format(
        "the antidifference has a pole at a bound of the summation range (telescoping gave {}, which contains a "
        "division by zero or a gamma pole), so the telescoped difference G(hi+1) - G(lo) is not the sum{}",
        message_text(pool, *value),
        l && h ? "; every term of the range was checked to have a value, and the sum is not formed term by term"
               : "")));
  return one_step("gosper_definite_telescope", t, *value, std::move(conditions));
}

// A·(r^(hi+1) − r^lo)/(r − 1) for t = constants · β^(a·k+b) with a symbolic
// base β; nothing when t is not of that shape.
std::optional<std::expected<Derivation, SumError>> geometric_symbolic(ExprPool& pool, ExprId t, ExprId k, ExprId lo,
                                                                     ExprId hi) {
  const ExprId inf = pool.pos_infinity();
  if (lo == inf || hi == inf) return std::nullopt;
  const IdList factors = pool.kind(t) == ExprKind::Mul ? pool.operands(t) : IdList{t};
  IdList consts;
  std::optional<node::Pow> power;
  for (ExprId f : factors) {
    if (is_free_of(pool, f, k)) {
      consts.push_back(f);
      continue;
    }
    if (power) return std::nullopt;
    const auto* p = pool.node(f).get_if<node::Pow>();
    if (!p || !is_free_of(pool, p->base, k) || is_free_of(pool, p->exp, k)) return std::nullopt;
    power = *p;
  }
  if (!power) return std::nullopt;
  const ExprKind bk = pool.kind(power->base);
  if (bk == ExprKind::Integer || bk == ExprKind::Rational) return std::nullopt;
  const auto a = geometric_factor(pool, power->exp, k);
  if (!a || *a == 0) return std::nullopt;
  const ExprId a_id = pool.integer_i64(*a);
  auto b = simplified(pool, pool.add({power->exp, pool.mul({pool.integer_i64(-*a), k})}));
  if (!b) return std::unexpected(b.error());
  if (!is_free_of(pool, *b, k)) return std::nullopt;
  auto r = simplified(pool, pool.pow(power->base, a_id));
  if (!r) return std::unexpected(r.error());
  consts.push_back(pool.pow(power->base, *b));
  auto coef = simplified(pool, pool.mul(consts));
  if (!coef) return std::unexpected(coef.error());
  auto h1 = simplified(pool, pool.add({hi, pool.integer(1)}));
  if (!h1) return std::unexpected(h1.error());
  const ExprId r_minus_1 = pool.add({*r, pool.integer(-1)});
  const ExprId diff = pool.add({pool.pow(*r, *h1), pool.mul({pool.integer(-1), pool.pow(*r, lo)})});
  auto value = simplified(pool, pool.mul({*coef, diff, pool.pow(r_minus_1, pool.integer(-1))}));
  if (!value) return std::unexpected(value.error());
  auto cond = simplified(pool, r_minus_1);
  if (!cond) return std::unexpected(cond.error());
  return one_step("geometric_symbolic_ratio", t, *value, {SideCondition::non_zero(*cond)});
}

}  // namespace

// The bases of negative numeric powers anywhere in e, each distinct node
// looked at once.
IdList collect_denominators(const ExprPool& pool, ExprId e) {
  IdList out;
  kernel::walk_dag(pool, e, [&](ExprId, const ExprData& n, auto enter) {
    if (const auto* p = n.get_if<node::Pow>()) {
      const ExprData& x = pool.node(p->exp);
      if ((x.is<node::Integer>() || x.is<node::Rational>()) && is_negative_literal(x)) out.push_back(p->base);
    }
    kernel::for_each_arith_child(n, enter);
    return false;
  });
  return out;
}

bool has_zero_division(const ExprPool& pool, ExprId e) {
  return kernel::walk_dag(pool, e, [&](ExprId id, const ExprData&, auto enter) {
    if (undefined_node(pool, id)) return true;
    for (ExprId c : pool.operands(id)) enter(c);
    return false;
  });
}

std::expected<Derivation, SumError> sum_indefinite(ExprPool& pool, ExprId term, ExprId k) {
  auto ratio = analyze_term(pool, term, k);
  if (!ratio) return std::unexpected(ratio.error());
  // "Not Gosper-summable" is claimed only from a complete normal form.
  auto why = undecided_reason(*ratio);
  if (!why) return std::unexpected(stopped(why.error()));
  if (*why) return std::unexpected(SumError::not_hypergeometric(std::move(**why)));
  auto cert = gosper(*ratio);
  if (!cert) return std::unexpected(stopped(cert.error()));
  if (!*cert) return std::unexpected(SumError::NotGosperSummable{});
  auto value = simplified(pool, pool.mul({term, zeilberger::to_expr(pool, k, **cert)}));
  if (!value) return std::unexpected(value.error());
  // R·t keeps the factors R shares with the summand's denominator, and with
  // them poles the antidifference does not have (k = 4 in
  // (k−4)/(k+1) · 1/(k−4)); cancelling them lets a sum start there.
  if ((*cert)->den.degree() > 0)
    if (auto c = cancel::cancel(*value, {k}, pool)) {
      value = simplified(pool, *c);
      if (!value) return std::unexpected(value.error());
    }
  return one_step("gosper_indefinite", term, *value);
}

namespace {

// Σ_{k=lo}^{∞} t for a rational t over Q whose Gosper antidifference G is
// rational: lim G − G(lo), the limit read from the degrees of G. The sum
// needs every term from lo on to exist (no integer pole of t at or above lo)
// and G to have a value at lo. A term that is not Gosper-summable keeps that
// refusal; one whose antidifference is not rational over Q is refused with
// that reason, since calling it not summable would be false.
std::expected<Derivation, SumError> sum_to_infinity(ExprPool& pool, ExprId term, ExprId k, ExprId lo) {
  auto s = sum_indefinite(pool, term, k);
  if (!s) return std::unexpected(s.error());
  const auto l = i64_node(pool, lo);
  const auto G = RatFn::from_expr_normal(s->value, k, pool);
  if (!l || !G)
    return std::unexpected(SumError::bound_substitution(fmt::format(
        "the antidifference {} was found, but its limit as k → ∞ is not taken for this shape (a rational function "
        "of k over the rationals and an integer lower bound are needed); other improper sums are refused rather "
        "than guessed",
        message_text(pool, s->value))));
  bool unread = false;
  for (std::int64_t v : denominator_integer_roots(pool, term, k, unread))
    if (v >= *l)
      return std::unexpected(SumError::bound_substitution(
          fmt::format("the summand is undefined at k = {}, which lies inside the summation range from {} to ∞", v, *l)));
  if (unread)
    return std::unexpected(SumError::bound_substitution("the summand's denominator could not be read as a polynomial "
                                                        "in k, so its poles in the range were not ruled out"));
  const std::int64_t dn = QPoly::degree(G->num), dd = QPoly::degree(G->den);
  if (dn > dd)
    return std::unexpected(SumError::bound_substitution(fmt::format(
        "the partial sums G(K+1) - G({}) with G = {} grow without bound as K → ∞: the sum diverges", *l,
        message_text(pool, s->value))));
  const BigRat limit = dn < dd ? BigRat(BigInt(0), BigInt(1))
                               : G->num[static_cast<std::size_t>(dn)] / G->den[static_cast<std::size_t>(dd)];
  SubstMap at_lo;
  at_lo.emplace(k, lo);
  auto g_lo = simplified(pool, pool.subs(s->value, at_lo));
  if (!g_lo) return std::unexpected(g_lo.error());
  if (has_zero_division(pool, *g_lo))
    return std::unexpected(SumError::bound_substitution(
        fmt::format("the antidifference {} has no value at the lower bound k = {}", message_text(pool, s->value), *l)));
  auto value = simplified(pool, pool.add({rational_to_expr(limit, pool), pool.mul({*g_lo, pool.integer(-1)})}));
  if (!value) return std::unexpected(value.error());
  return one_step("gosper_definite_telescope", term, *value);
}

}  // namespace

std::expected<Derivation, SumError> sum_definite(ExprPool& pool, ExprId term, ExprId k, ExprId lo, ExprId hi) {
  const ExprId inf = pool.pos_infinity();
  if (hi == inf) {
    if (auto v = special::basel_zeta_even(pool, term, k, lo, hi)) return one_step("basel_zeta_even", term, *v);
    if (special::contains_symbol(pool, lo, inf))
      return std::unexpected(SumError::bound_substitution("both bounds are infinite"));
    return sum_to_infinity(pool, term, k, lo);
  }
  // Substituting an infinite bound into an antidifference gives no limit.
  if (special::contains_symbol(pool, lo, inf) || special::contains_symbol(pool, hi, inf))
    return std::unexpected(SumError::bound_substitution(
        fmt::format("the bounds {} .. {} are not both finite; of the infinite sums only an upper bound +∞ with an "
                    "even p-series is summed",
                    message_text(pool, lo), message_text(pool, hi))));
  auto s = sum_indefinite(pool, term, k);
  if (s) return telescope(pool, term, s->value, k, lo, hi);
  if (budget::trip_slot()) return std::unexpected(s.error());
  auto geometric = geometric_symbolic(pool, term, k, lo, hi);
  if (!geometric) return std::unexpected(s.error());
  return std::move(*geometric);
}

std::expected<Derivation, SumError> sum_definite_from(ExprPool& pool, ExprId term, ExprId s, ExprId k, ExprId lo,
                                                      ExprId hi) {
  const ExprId inf = pool.pos_infinity();
  if (hi == inf || special::contains_symbol(pool, lo, inf) || special::contains_symbol(pool, hi, inf))
    return sum_definite(pool, term, k, lo, hi);
  return telescope(pool, term, s, k, lo, hi);
}

}  // namespace vantorel::gosper
