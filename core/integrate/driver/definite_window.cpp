// Where an antiderivative holds, discharged on the interval of integration:
// a formula valid only on a window (an elliptic reduction for one real
// component of the curve) gives F(b) − F(a) only when [a, b] lies in it,
// and the points where its pieces meet cut the interval.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/common/function.hpp"
#include "core/diff/diff.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/eval/eval.hpp"
#include "core/integrate/driver/definite.hpp"
#include "core/integrate/driver/numbers.hpp"
#include "core/jit/interp.hpp"
#include "core/kernel/display.hpp"
#include "core/poly/qpoly.hpp"
#include "core/poly/real_roots.hpp"
#include "core/poly/unipoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::engine {
namespace {

// Doubles closer to zero than this are not trusted for a sign: the exact
// value decides.
constexpr double kSignMargin = 1e-9;

bool is_zero_int(ExprId e, const ExprPool& pool) {
  const auto* z = pool.node(e).get_if<node::Integer>();
  return z && z->value.is_zero();
}

// The sign of g at the finite bound c: +1, −1, 0 (exactly), or none.
std::optional<int> sign_at(ExprId g, ExprId x, ExprId c, ExprPool& pool) {
  const ExprId v = rules::simplify(pool.subs(g, SubstMap{{x, c}}), pool).value;
  if (is_zero_int(v, pool)) return 0;
  auto d = eval::eval_f64(v, pool, {});
  if (!d || !std::isfinite(*d) || std::fabs(*d) <= kSignMargin) return std::nullopt;
  return *d > 0 ? 1 : -1;
}

// g = s·x + t with s and t free of x: (s, t), or none.
std::optional<std::pair<ExprId, ExprId>> linear_parts(ExprId g, ExprId x, ExprPool& pool) {
  auto d = diff::diff(g, x, pool);
  if (!d) return std::nullopt;
  const ExprId s = rules::simplify(d->value, pool).value;
  if (depends_on(s, x, pool) || is_zero_int(s, pool)) return std::nullopt;
  const ExprId t = rules::simplify(pool.add({g, pool.mul({pool.integer(-1), s, x})}), pool).value;
  if (depends_on(t, x, pool)) return std::nullopt;
  return std::pair{s, t};
}

std::optional<double> value_of(ExprId e, ExprPool& pool) {
  auto v = eval::eval_f64(e, pool, {});
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return *v;
}

}  // namespace

std::expected<IdList, std::string> discharge_window(const std::vector<RewriteStep>& steps, ExprId x, ExprId lo,
                                                    ExprId hi, bool strict, ExprPool& pool) {
  IdList cuts;
  const auto outside = [&](const SideCondition& c) {
    std::string text;
    c.fmt(pool, text);
    return fmt::format(
        "the antiderivative holds only where {} (the window of its formula), and the interval of integration [{}, {}] "
        "does not lie there, so F(b) - F(a) is not the value of this integral; declining rather than returning it",
        text, ExprDisplay{pool, lo}, ExprDisplay{pool, hi});
  };
  for (const RewriteStep& step : steps) {
    for (const SideCondition& c : step.side_conditions) {
      if (c.kind == SideCondition::InDomain || !depends_on(c.expr, x, pool)) continue;
      auto parts = linear_parts(c.expr, x, pool);
      if (!parts) {
        // Only a NonZero condition of another shape is left as it stands (a
        // removable x ≠ 0 of the simplifier); a window must be decidable.
        if (c.kind == SideCondition::NonZero && !strict) continue;
        return std::unexpected(outside(c));
      }
      const auto slope = value_of(parts->first, pool);
      if (!slope) {
        if (c.kind == SideCondition::NonZero && !strict) continue;
        return std::unexpected(outside(c));
      }
      // The sign of g at an end: at an infinite end that of the slope.
      const auto end_sign = [&](ExprId e, int direction) -> std::optional<int> {
        if (is_infinite(e, pool)) return (*slope > 0 ? 1 : -1) * direction;
        return sign_at(c.expr, x, e, pool);
      };
      const auto sl = end_sign(lo, -1), sh = end_sign(hi, 1);
      if (c.kind == SideCondition::Positive) {
        // g is linear: ≥ 0 at both ends means > 0 inside unless both are 0.
        if (!sl || !sh || *sl < 0 || *sh < 0 || (*sl == 0 && *sh == 0)) return std::unexpected(outside(c));
        continue;
      }
      if (!sl || !sh) {
        if (strict) return std::unexpected(outside(c));
        continue;
      }
      if (*sl * *sh < 0) {
        // The pieces meet inside: the root is a cut.
        const ExprId root =
            rules::simplify(pool.mul({pool.integer(-1), parts->second, pool.pow(parts->first, pool.integer(-1))}), pool)
                .value;
        if (std::find(cuts.begin(), cuts.end(), root) == cuts.end()) cuts.push_back(root);
      }
    }
  }
  std::sort(cuts.begin(), cuts.end(), [&](ExprId p, ExprId q) {
    return value_of(p, pool).value_or(0) < value_of(q, pool).value_or(0);
  });
  return cuts;
}

namespace {

// k/√P(x) with k free of x and P a polynomial of degree 3 or 4: (k, P).
std::optional<std::pair<ExprId, QPoly>> inverse_square_root(ExprId f, ExprId x, ExprPool& pool) {
  IdList constants;
  std::optional<ExprId> radicand;
  for (ExprId factor : pool.factors_of(rules::simplify(f, pool).value)) {
    if (!depends_on(factor, x, pool)) {
      constants.push_back(factor);
      continue;
    }
    const auto* p = pool.node(factor).get_if<node::Pow>();
    const auto* call = p ? pool.node(p->base).get_if<node::Func>() : nullptr;
    const auto* e = p ? pool.node(p->exp).get_if<node::Integer>() : nullptr;
    if (radicand || !call || call->name != fn::sqrt || call->args.size() != 1 || !e || e->value != BigInt(-1))
      return std::nullopt;
    radicand = call->args[0];
  }
  if (!radicand) return std::nullopt;
  auto R = RatFn::from_expr_normal(*radicand, x, pool);  // products of factors expanded
  if (!R || QPoly::degree(R->den) != 0) return std::nullopt;
  const QPoly P = QPoly::scale(R->num, BigRat(BigInt(1), BigInt(1)) / QPoly::coeff(R->den, 0));
  if (QPoly::degree(P) < 3 || QPoly::degree(P) > 4) return std::nullopt;
  return std::pair{constants.empty() ? pool.integer(1) : pool.mul(std::move(constants)), P};
}

thread_local bool t_substituting = false;

}  // namespace

std::optional<IntegrateOutcome> through_a_root(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                                               const Integrator& integrator) {
  if (t_substituting) return std::nullopt;
  auto parts = inverse_square_root(f, x, pool);
  const auto qa = pool.as_rational(a), qb = pool.as_rational(b);
  if (!parts || !qa || !qb) return std::nullopt;
  const auto& [k, P] = *parts;
  auto integer = UniPoly::from_symbolic_rational(QPoly::to_expr(P, x, pool), x, pool);
  if (!integer) return std::nullopt;
  auto roots = real_roots::isolate_real_roots(*integer);
  if (!roots) return std::nullopt;
  const ExprId t = pool.symbol("t′");
  for (const RootInterval& root : *roots) {
    // x = r + 1/t maps the side of the rational root r that holds [a, b]
    // onto a half-line in t, where dx/√P(x) = −dt/√Q(t), Q(t) = t⁴·P(r + 1/t):
    // the component of P beside r becomes the window of Q's formula.
    // (x = r − 1/t likewise, with dx/√P(x) = dt/√Q(t), Q(t) = t⁴·P(r − 1/t).)
    if (!root.is_exact()) continue;
    const BigRat& r = root.lo;
    const BigRat da = *qa - r, db = *qb - r;
    if (da.sign() == 0 || db.sign() == 0 || da.sign() != db.sign()) continue;
    // Both orientations, x = r ± 1/t: the component lands on a half-line of
    // either sign of t, where Q's leading coefficient may be of either sign.
    for (const int sign : {1, -1}) {
      const BigRat sg(BigInt::from_i64(sign), BigInt(1));
      QPoly Q;
      const QPoly shifted{{sg, r}};  // ±1 + r·t
      for (std::int64_t i = 0; i <= QPoly::degree(P); ++i) {
        QPoly term = QPoly::scale(QPoly::mul(QPoly::pow(shifted, static_cast<std::uint32_t>(i)),
                                             QPoly::pow(QPoly{{BigRat(), BigRat(BigInt(1), BigInt(1))}},
                                                        static_cast<std::uint32_t>(4 - i))),
                                  QPoly::coeff(P, i));
        Q = QPoly::add(Q, term);
      }
      const ExprId g = pool.mul({pool.integer(-sign), k,
                                 pool.pow(pool.func(fn::sqrt, {QPoly::to_expr(QPoly::trim(Q), t, pool)}),
                                          pool.integer(-1))});
      const ExprId ta = rational_to_expr(sg / da, pool), tb = rational_to_expr(sg / db, pool);
      t_substituting = true;
      IntegrateOutcome inner = definite_ftc(g, t, ta, tb, pool, integrator);
      t_substituting = false;
      if (!inner) {
        if (inner.error().is_budget_exhaustion()) return inner;
        continue;
      }
      std::vector<RewriteStep> steps{RewriteStep{"u_substitution", f, g, {}}};
      steps.insert(steps.end(), std::make_move_iterator(inner->steps.begin()),
                   std::make_move_iterator(inner->steps.end()));
      return Derivation{std::move(steps), inner->value};
    }
  }
  return std::nullopt;
}

bool antiderivative_evaluable(ExprId F, ExprId f, ExprId x, double lo, double hi, const ExprPool& pool) {
  if (!(lo < hi) || !std::isfinite(hi - lo)) return true;
  int finite_f = 0, finite_both = 0;
  jit::Bindings at;
  // Parameters at the scans' base value: only whether F has a value counts.
  for (ExprId p : collect_parameters(F, x, pool)) at[p] = 1.07;
  for (ExprId p : collect_parameters(f, x, pool)) at[p] = 1.07;
  for (int k = 0; k <= 64; ++k) {
    // After a stop the answer no longer matters: the caller's budget gate
    // ends the call.
    if (budget::is_cancelled() || !budget::check()) return true;
    at[x] = lo + (hi - lo) * (k + 0.5) / 65.0;
    jit::Memo m1, m2;
    const auto a = jit::eval_f64_node(f, at, pool, m1);
    if (!a || !std::isfinite(*a)) continue;
    ++finite_f;
    const auto b = jit::eval_f64_node(F, at, pool, m2);
    if (b && std::isfinite(*b)) ++finite_both;
  }
  return finite_f == 0 || 2 * finite_both >= finite_f;
}

}  // namespace vantorel::engine
