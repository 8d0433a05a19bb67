// The two-variable limit: the proven continuity route, ten probe paths
// through the one-variable driver (a disagreement is a proof that no limit
// exists), and the proof of the value the paths agree on.
#include "core/calculus/limits/multilimit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/budget/budget.hpp"
#include "core/calculus/limits/limits.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/poly/cancel.hpp"
#include "core/primitive/host_math.hpp"
#include "core/poly/rational_function.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::multilimit {
namespace {

using Point = std::pair<double, double>;

// Two path values closer than this count as agreeing. A larger gap only raises the question of a
// disagreement; the exact values must still be proved apart before non-existence is reported.
constexpr double kPathTolerance = 1e-4;
// Ordered from far to near, because probe_path keeps the last finite sample and compares that one
// with the limit. All are positive, matching the one-sided limit taken from above.
constexpr double kPathSteps[] = {0.01, 0.001, 0.0001};

ExprId simp(ExprId id, ExprPool& pool) { return rules::simplify(id, pool).value; }

}  // namespace

std::optional<double> eval_at(ExprId expr, ExprId u, ExprId v, const ExprPool& pool, double uval, double vval) {
  // u and v are matched by id before the switch, since its Symbol case knows only e and pi and
  // would reject them.
  if (expr == u) return uval;
  if (expr == v) return vval;
  const ExprData& d = pool.node(expr);
  // Folds the children from left to right and gives up at the first one that cannot be evaluated;
  // an empty list yields the start value, 0 for a sum and 1 for a product.
  auto each = [&](const IdList& ids, double start, auto op) -> std::optional<double> {
    double acc = start;
    for (ExprId c : ids) {
      auto x = eval_at(c, u, v, pool, uval, vval);
      if (!x) return std::nullopt;
      acc = op(acc, *x);
    }
    return acc;
  };
  switch (d.kind()) {
    case ExprKind::Symbol: {
      const std::string& name = d.as<node::Symbol>().name;
      if (name == "e") return std::numbers::e;
      if (name == "pi") return std::numbers::pi;
      return std::nullopt;
    }
    case ExprKind::Integer: return d.as<node::Integer>().value.to_double();
    case ExprKind::Float: return d.as<node::Float>().value.to_double();
    case ExprKind::Rational: {
      const BigRat& q = d.as<node::Rational>().value;
      return q.num().to_double() / q.den().to_double();
    }
    case ExprKind::Add: return each(d.as<node::Add>().terms, 0.0, std::plus<>{});
    case ExprKind::Mul: return each(d.as<node::Mul>().factors, 1.0, std::multiplies<>{});
    case ExprKind::Pow: {
      const auto& p = d.as<node::Pow>();
      auto base = eval_at(p.base, u, v, pool, uval, vval);
      auto exp = eval_at(p.exp, u, v, pool, uval, vval);
      if (!base || !exp) return std::nullopt;
      // A zero base with a negative exponent gives infinity and a negative base with a fractional
      // exponent gives NaN. Both are returned as values, so callers that need a usable number test
      // isfinite themselves.
      return std::pow(*base, *exp);
    }
    case ExprKind::Func: {
      const auto& f = d.as<node::Func>();
      if (f.name == fn::atan2 && f.args.size() == 2) {
        auto y = eval_at(f.args[0], u, v, pool, uval, vval);
        auto x = eval_at(f.args[1], u, v, pool, uval, vval);
        if (!y || !x) return std::nullopt;
        return std::atan2(*y, *x);
      }
      if (f.args.size() != 1) return std::nullopt;
      // The heads evaluated, by their host functions.
      static constexpr FnId kHeads[] = {FnId::sin,  FnId::cos,  FnId::tan,  FnId::exp,  FnId::log,
                                        FnId::abs,  FnId::sqrt, FnId::sinh, FnId::cosh, FnId::tanh,
                                        FnId::asin, FnId::acos, FnId::atan};
      // Heads outside the table fail here, before host_unary is asked for a function.
      if (std::find(std::begin(kHeads), std::end(kHeads), f.id) == std::end(kHeads)) return std::nullopt;
      auto a = eval_at(f.args[0], u, v, pool, uval, vval);
      if (!a) return std::nullopt;
      return host_unary(f.id)(*a);
    }
    default:
      return std::nullopt;
  }
}

std::pair<ExprId, ExprId> split_fraction(ExprId expr, ExprPool& pool) {
  IdList num, den;
  const IdList factors = pool.kind(expr) == ExprKind::Mul ? pool.node(expr).as<node::Mul>().factors : IdList{expr};
  for (ExprId f : factors) {
    if (const auto* p = pool.node(f).get_if<node::Pow>()) {
      // Copied out of the node, because pool.pow and simp below add to the pool while base and
      // exponent are still needed.
      const node::Pow pw = *p;
      // Only a literal negative integer moves a factor below: x·y^(-2) splits into (x, y^2), while
      // y^(-1/2) stays in the numerator.
      if (const auto* n = pool.node(pw.exp).get_if<node::Integer>(); n && n->value.sign() < 0) {
        den.push_back(pool.pow(pw.base, simp(pool.mul({pool.integer(-1), pw.exp}), pool)));
        continue;
      }
    }
    num.push_back(f);
  }
  // A side without factors becomes 1, so y^(-1) splits into (1, y). The list is moved from, so
  // each side is built once.
  auto side = [&](IdList& ids) { return ids.empty() ? pool.integer(1) : simp(pool.mul(std::move(ids)), pool); };
  return {side(num), side(den)};
}


bool contains(ExprId expr, ExprId node, const ExprPool& pool) { return occurs_in(pool, expr, node); }

ExprId subs_simplify(ExprId symbol, ExprId value, ExprId g, ExprPool& pool) {
  return simp(pool.subs(g, SubstMap{{symbol, value}}), pool);
}

// In each entry the curve in param and the substitution in restricted must describe the same path,
// with t as the variable that remains: for u = v², param gives (t², t) and restricted is an
// expression in v. A mismatch would make probe_path check the limit against samples of another
// curve.
std::vector<PathSpec> path_family(ExprId g, ExprId u, ExprId v, ExprPool& pool) {
  auto along_u = [&](ExprId value) { return subs_simplify(v, value, g, pool); };  // v := value(u)
  auto along_v = [&](ExprId value) { return subs_simplify(u, value, g, pool); };  // u := value(v)
  auto times = [&](int k, ExprId s) { return simp(pool.mul({pool.integer(k), s}), pool); };
  auto power = [&](ExprId s, int k) { return simp(pool.pow(s, pool.integer(k)), pool); };
  std::vector<PathSpec> out;
  out.push_back({"v = 0 (the u-axis)", [](double t) { return Point{t, 0}; }, along_u(pool.integer(0))});
  out.push_back({"u = 0 (the v-axis)", [](double t) { return Point{0, t}; }, along_v(pool.integer(0))});
  out.push_back({"v = u", [](double t) { return Point{t, t}; }, along_u(times(1, u))});
  out.push_back({"v = -u", [](double t) { return Point{t, -t}; }, along_u(times(-1, u))});
  out.push_back({"v = 2·u", [](double t) { return Point{t, 2 * t}; }, along_u(times(2, u))});
  out.push_back({"v = 3·u", [](double t) { return Point{t, 3 * t}; }, along_u(times(3, u))});
  out.push_back({"v = u²", [](double t) { return Point{t, t * t}; }, along_u(power(u, 2))});
  out.push_back({"v = u³", [](double t) { return Point{t, t * t * t}; }, along_u(power(u, 3))});
  out.push_back({"u = v²", [](double t) { return Point{t * t, t}; }, along_v(power(v, 2))});
  out.push_back({"u = v³", [](double t) { return Point{t * t * t, t}; }, along_v(power(v, 3))});
  return out;
}

// An empty result means the path gives no evidence, and the caller skips it. It counts neither as
// agreement nor as disagreement.
std::optional<PathProbe> probe_path(const PathSpec& spec, ExprId u, ExprId v, ExprPool& pool) {
  const ExprId r = spec.restricted;
  const bool has_u = contains(r, u, pool), has_v = contains(r, v, pool);
  if (has_u && has_v) return std::nullopt;
  // With neither variable left the restriction is constant along the path, so it is its own limit:
  // u·v/(u² + v²) on v = u reduces to 1/2. The zeros passed to eval_at are then not read.
  if (!has_u && !has_v) {
    const auto value = eval_at(r, u, v, pool, 0, 0);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return PathProbe{spec.description, *value, r};
  }
  const ExprId t = has_u ? u : v;
  auto w = core_limit(r, t, pool.integer(0), LimitDirection::Plus, pool);
  if (!w) return std::nullopt;
  const auto w0 = eval_at(*w, u, v, pool, 0, 0);
  // An infinite path limit is dropped here too, so it cannot serve as one side of a disagreement.
  if (!w0 || !std::isfinite(*w0)) return std::nullopt;
  std::optional<double> last;
  for (double step : kPathSteps) {
    const auto [pu, pv] = spec.param(step);
    const auto y = eval_at(r, u, v, pool, pu, pv);
    if (y && std::isfinite(*y)) last = *y;
  }
  // The symbolic limit must match the nearest finite sample within 1% of |w0| + 1: for w0 = 3 the
  // allowance is 0.04, for w0 = 0 it is 0.01. A path that converges slowly, still at 0.1 when t =
  // 0.0001 with limit 0, is discarded, which loses evidence but proves nothing false.
  if (!last || !(std::fabs(*last - *w0) <= (std::fabs(*w0) + 1) * 0.01)) return std::nullopt;
  return PathProbe{spec.description, *w0, *w};
}

MultiLimitResult multilimit(ExprId f, ExprId x, ExprId y, ExprId a, ExprId b, ExprPool& pool) {
  if (x == y) return Undecided{};
  const ExprId u = pool.symbol(kShiftU, Domain::Real);
  const ExprId v = pool.symbol(kShiftV, Domain::Real);
  // Moves (a, b) to the origin, which every later step assumes: x·y at (1, 2) becomes (1 + u)·(2 +
  // v).
  const ExprId g = simp(pool.subs(f, SubstMap{{x, simp(pool.add({a, u}), pool)}, {y, simp(pool.add({b, v}), pool)}}), pool);

  if (auto l = proven_continuous(g, u, v, pool)) return Value{*l};

  std::vector<PathProbe> kept;
  for (const PathSpec& spec : path_family(g, u, v, pool)) {
    if (budget::parked_stop()) return Undecided{};  // the caller raises the parked stop
    auto p = probe_path(spec, u, v, pool);
    if (!p) continue;
    // Each new value is compared with all kept ones. For x·y/(x² + y²) at the origin both axes
    // give 0 and v = u gives 1/2, so the u-axis and v = u become the witnesses once 0 and 1/2 are
    // proved apart.
    for (const PathProbe& old : kept)
      if (std::fabs(old.value_numeric - p->value_numeric) > kPathTolerance) {
        if (limits::proved_apart(old.value, p->value, pool)) return Dne{old, *p};
        // The doubles differ but the exact values could not be separated, so neither answer is
        // justified and the search ends.
        return Undecided{};
      }
    kept.push_back(std::move(*p));
  }
  // The second test catches a stop parked during the last probe, before the proof starts.
  if (kept.empty() || budget::parked_stop()) return Undecided{};
  // The kept values agree only within the tolerance, so the first serves as a mere candidate and
  // proven_limit must establish it. For x²·y/(x² + y²) the candidate 0 passes, since the factor
  // orders add up to 2 + 1 - 2 = 1 > 0.
  const ExprId l = kept.front().value;
  if (!proven_limit(g, l, u, v, pool)) return Undecided{};
  return Value{l};
}

}  // namespace vantorel::multilimit
