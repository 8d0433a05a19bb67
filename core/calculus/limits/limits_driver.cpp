// core_limit: the outermost-call set-up, the ambient equalities, value
// vetting, the domain-side test, the double-precision cross-check and the
// conversion of failures (a budget stop or an exhausted allowance always
// ends as RefinementDepth, with the budget error kept for the caller).
#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "core/calculus/limits/limits.hpp"
#include "core/jit/interp.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/special_values.hpp"

namespace vantorel::limits {

std::string LimitError::message() const {
  switch (kind_) {
    case Kind::Expansion:
      return std::get<series::SeriesError>(detail_).message();
    case Kind::Diff:
      return std::get<DiffError>(detail_).message();
    case Kind::TwoSidedPole:
      return "two-sided limit undefined at this pole; pass direction Plus or Minus";
    case Kind::RefinementDepth:
      return "limit refinement depth exceeded";
    case Kind::CouldNotCompute:
      if (const auto* why = std::get_if<std::string>(&detail_)) return *why;
      break;
  }
  return "limit could not be computed with current rules";
}

std::string SignDependence::message() const {
  if (!hint.empty()) return fmt::format("the sign of `{}` is unknown, and the limit depends on it; {}", coefficient, hint);
  return fmt::format(
      "the sign of `{}` is unknown, and the limit depends on it (the sign of `{}` decides it); assume "
      "`{} > 0` or `{} < 0`",
      parameter, coefficient, parameter, parameter);
}

WorkBaseline& WORK_BASELINE() {
  thread_local WorkBaseline slot;
  return slot;
}
std::optional<BudgetExceeded>& BUDGET_STOP() {
  thread_local std::optional<BudgetExceeded> slot;
  return slot;
}
std::optional<SignDependence>& SIGN_DEPENDENCE() {
  thread_local std::optional<SignDependence> slot;
  return slot;
}
std::optional<BudgetExceeded> last_budget_stop() { return BUDGET_STOP(); }
std::optional<SignDependence> last_sign_dependence() { return SIGN_DEPENDENCE(); }

bool allowance_exhausted(const ExprPool& /*pool*/) {
  const WorkBaseline& w = WORK_BASELINE();
  if (!w.active) return false;
  // Counted in intern calls, found or new, so that a pool that already
  // holds the nodes of an earlier call gives the same answer as a fresh one.
  const std::uint64_t done = ExprPool::interns_on_thread();
  return (done > w.baseline ? done - w.baseline : 0) > WORK_INTERNS;
}

bool budget_stopped() {
  if (budget::is_cancelled()) {
    BUDGET_STOP() = BudgetExceeded(BudgetExceeded::Cancelled{});
    return true;
  }
  if (auto st = budget::check_step(); !st) {
    BUDGET_STOP() = st.error();
    return true;
  }
  return false;
}

bool budget_stop_check(const ExprPool& pool) { return !budget_stopped() && !allowance_exhausted(pool); }

namespace {

// Opens the computation on the outermost call and closes it on exit; the
// series ceiling is set for every call and put back on exit. The limits of
// nested parts ask again whether a head is singular at the point for parts
// an outer step already judged: one cache serves the whole computation.
class ComputationScope {
 public:
  explicit ComputationScope(const ExprPool& pool) : singular_(pool) {
    WorkBaseline& w = WORK_BASELINE();
    if (!w.active) {
      outermost_ = true;
      w = WorkBaseline{true, ExprPool::interns_on_thread()};
      BUDGET_STOP().reset();
      SIGN_DEPENDENCE().reset();
      SIDE_CONDITIONS().clear();
    }
    // The series ceiling counts from the same intern baseline as the
    // allowance, so nested expansions share it.
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    ceiling_.emplace(w.baseline > max - WORK_INTERNS ? max : w.baseline + WORK_INTERNS);
  }
  ~ComputationScope() {
    if (outermost_) WORK_BASELINE().active = false;
  }
  bool outermost() const { return outermost_; }
  ComputationScope(const ComputationScope&) = delete;
  ComputationScope& operator=(const ComputationScope&) = delete;

 private:
  rules::SingularHeadScope singular_;
  bool outermost_ = false;
  std::optional<series::CeilingScope> ceiling_;
};

ExprId ambient_substitution(ExprId expr, ExprId var, ExprPool& pool) {
  // Every frame of this pool, oldest first, `Eq` facts searched through `And`.
  std::vector<assumptions::Binding> pairs;
  assumptions::with_ambient(pool, pairs);
  SubstMap map;
  for (const assumptions::Binding& b : pairs)
    if (b.symbol != var) map[b.symbol] = b.value;
  if (map.empty()) return expr;
  return simp(pool.subs(expr, map), pool);
}

// sqrt(q) and cbrt(q) of a positive rational q as the powers q^(1/2) and
// q^(1/3), which the simplifier multiplies out: at the point √2,
// (√2)² − 2 must fold to 0 like (2^(1/2))² − 2 does. Memoised by id.
ExprId rational_radicals_as_powers(ExprId e, ExprPool& pool, std::unordered_map<ExprId, ExprId>& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const ExprData n = pool.node(e);
  ExprId out = e;
  if (const auto* f = n.get_if<node::Func>()) {
    auto q = f->args.size() == 1 ? pool.as_rational(f->args[0]) : std::nullopt;
    if (q && q->sign() > 0 && (f->name == fn::sqrt || f->name == fn::cbrt)) {
      out = pool.pow(f->args[0], pool.rational(1, f->name == fn::sqrt ? 2 : 3));
    } else {
      IdList args = f->args;
      for (ExprId& a : args) a = rational_radicals_as_powers(a, pool, memo);
      if (args != f->args) out = pool.func(f->name, std::move(args));
    }
  } else if (const auto* p = n.get_if<node::Pow>()) {
    const ExprId b = rational_radicals_as_powers(p->base, pool, memo);
    const ExprId x = rational_radicals_as_powers(p->exp, pool, memo);
    if (b != p->base || x != p->exp) out = pool.pow(b, x);
  } else if (n.kind() == ExprKind::Add || n.kind() == ExprKind::Mul) {
    IdList cs = children(e, pool);
    const IdList before = cs;
    for (ExprId& c : cs) c = rational_radicals_as_powers(c, pool, memo);
    if (cs != before) out = n.kind() == ExprKind::Add ? pool.add(std::move(cs)) : pool.mul(std::move(cs));
  }
  memo.emplace(e, out);
  return out;
}

// Factors q^a·q^b of one rational base q in a product, merged to q^(a+b):
// the simplifier leaves 2^(1/2)·2^(-1/2) as it is. Bottom-up, memoised.
ExprId merge_constant_powers(ExprId e, ExprPool& pool, std::unordered_map<ExprId, ExprId>& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const ExprData n = pool.node(e);
  ExprId out = e;
  if (n.kind() == ExprKind::Add || n.kind() == ExprKind::Mul || n.kind() == ExprKind::Pow ||
      n.kind() == ExprKind::Func) {
    IdList cs = children(e, pool);
    for (ExprId& c : cs) c = merge_constant_powers(c, pool, memo);
    if (n.kind() == ExprKind::Mul) {
      // base → summed exponent, in first-seen order
      std::vector<std::pair<ExprId, BigRat>> powers;
      IdList rest;
      for (ExprId c : cs) {
        ExprId base = c;
        std::optional<BigRat> x = BigRat(BigInt(1), BigInt(1));
        if (const auto* p = pool.node(c).get_if<node::Pow>()) {
          base = p->base;
          x = pool.as_rational(p->exp);
        }
        auto q = pool.as_rational(base);
        if (!x || !q || q->sign() <= 0 || pool.kind(base) == ExprKind::Float || (base == c)) {
          rest.push_back(c);
          continue;
        }
        auto it = std::find_if(powers.begin(), powers.end(), [&](const auto& pr) { return pr.first == base; });
        if (it == powers.end()) powers.emplace_back(base, *x);
        else it->second = it->second + *x;
      }
      for (auto& [base, x] : powers) rest.push_back(pool.pow(base, pool.rational_big(x.num(), x.den())));
      out = simp(pool.mul(std::move(rest)), pool);
    } else if (n.kind() == ExprKind::Add) {
      out = simp(pool.add(std::move(cs)), pool);
    } else if (n.kind() == ExprKind::Pow) {
      out = simp(pool.pow(cs[0], cs[1]), pool);
    } else {
      out = simp(pool.func(n.as<node::Func>().name, std::move(cs)), pool);
    }
  }
  memo.emplace(e, out);
  return out;
}

std::optional<double> sample(ExprId f, ExprId var, double x, const ExprPool& pool) {
  jit::Bindings b{{var, x}};
  auto v = jit::eval_f64(f, b, pool);
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// What the double-precision probes below flag is a hint, not a verdict: near
// the point they cancel every digit of a Taylor remainder, so a flagged value
// is decided by the ball samples instead.
LimitResult decided_in_balls(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprId L, ExprPool& pool) {
  if (confirm_limit(expr, var, point, dir, L, pool) == Confirmation::Confirmed) return L;
  return std::unexpected(LimitError::could_not_compute());
}

// Steps 5 to 10 on a value of the rules. `exact`: the value was read off
// exact series coefficients and needs no numeric probe.
LimitResult vet_and_check(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprId r, bool exact,
                          ExprPool& pool) {
  ExprId L = simp(r, pool);
  L = simp(fold_special_values(L, pool), pool);
  if (is_closed_number(L, pool)) {
    std::unordered_map<ExprId, ExprId> memo;
    L = merge_constant_powers(L, pool, memo);
  }
  if (has_zero_power_pole(L, pool) || rules::has_undefined_part(L, pool))
    return std::unexpected(LimitError::could_not_compute());
  // No internal symbol of the rules ever reaches a caller.
  if (has_internal_symbol(L, pool)) return std::unexpected(LimitError::could_not_compute());
  if (!is_pos_infinity(L, pool) && !is_neg_infinity(L, pool) && is_closed_number(L, pool) &&
      !is_finite_number(L, pool))
    return std::unexpected(LimitError::could_not_compute());
  if (side_outside_domain(expr, var, point, dir, pool)) return std::unexpected(LimitError::could_not_compute());
  if (exact || is_numeric_polynomial(expr, var, pool) || has_parameter(expr, var, pool)) return L;
  auto pv = jit::eval_f64(point, {}, pool);
  if (!pv || !std::isfinite(*pv)) return L;
  const double p = *pv;
  const std::optional<double> V = finite_f64(L, pool);

  bool flagged = false;
  if (dir == LimitDirection::Minus) {
    flagged = probe_side(expr, var, p, V, -1, pool);
  } else if (dir == LimitDirection::Plus) {
    flagged = probe_side(expr, var, p, V, +1, pool);
  } else {
    const bool left = probe_side(expr, var, p, V, -1, pool);
    const bool right = probe_side(expr, var, p, V, +1, pool);
    flagged = left || right;
  }
  if (!flagged) {
    if (dir) return L;
    if (V) return L;
    auto a = sample(expr, var, p - 1e-4, pool), b = sample(expr, var, p + 1e-4, pool);
    if (!(a && b && std::abs(*a - *b) > 1e-6 * (1 + std::max(std::abs(*a), std::abs(*b))))) return L;
  }
  auto left = side_estimate(expr, var, p, -1, pool);
  auto right = side_estimate(expr, var, p, +1, pool);
  if (!dir && left && right &&
      std::abs(left->value - right->value) > 20 * (left->spread + right->spread) + 1e-6)
    return decided_in_balls(expr, var, point, dir, L, pool);
  if (!V) return L;
  auto disagrees = [&](const std::optional<Estimate>& e) {
    return e && std::abs(e->value - *V) > 20 * e->spread + 1e-6 * (std::abs(*V) + 1);
  };
  if ((dir != LimitDirection::Plus && disagrees(left)) || (dir != LimitDirection::Minus && disagrees(right)))
    return decided_in_balls(expr, var, point, dir, L, pool);
  return L;
}

// Whether e holds a special function that ball arithmetic evaluates by its
// power series only (erf and erfc reach far out and do not count).
bool has_series_only_special(ExprId e, const ExprPool& pool) {
  static constexpr std::string_view kSeriesOnly[] = {fn::Si, fn::Ci, fn::Ei, fn::li, fn::Shi, fn::Chi,
                                                     fn::fresnels, fn::fresnelc};
  std::function<bool(ExprId)> series_only = [&](ExprId id) {
    if (const auto* f = pool.node(id).get_if<node::Func>())
      for (auto n : kSeriesOnly)
        if (f->name == n) return true;
    return any_child(id, pool, series_only);
  };
  return series_only(e);
}

// Whether the last outermost call's value was confirmed by the samples, or
// proved by an exact route.
bool& CONFIRMED() {
  thread_local bool slot = false;
  return slot;
}
bool& EXACT() {
  thread_local bool slot = false;
  return slot;
}

// The value must be borne out by high-precision samples (an exact
// polynomial and an expression free of var need none). Only the outermost
// call checks: nested limits are parts of a computation whose whole value
// is checked.
LimitResult confirm(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprId L, ExprPool& pool) {
  if (is_numeric_polynomial(expr, var, pool) || !depends_on(expr, var, pool)) return L;
  switch (confirm_limit(expr, var, point, dir, L, pool)) {
    case Confirmation::Confirmed:
      CONFIRMED() = true;
      return L;
    case Confirmation::Inconsistent:
      // Samples never prove a value wrong: the function may still be far
      // from its limit at the nearest point sampled. The refusal says only
      // what was seen.
      return std::unexpected(LimitError::unconfirmed(fmt::format(
          "limit could not be computed with current rules: the value found, {}, could not be confirmed: "
          "high-precision samples near the point did not settle on it",
          ExprDisplay{pool, L})));
    case Confirmation::Unchecked:
      // Si, Ci, Shi, Chi, Ei, li and the Fresnel integrals have only their
      // power series in ball arithmetic, which cannot reach far towards ±∞;
      // their values there come from exact tables, and only samples that
      // reach far and do not settle on the value refuse them.
      if ((is_pos_infinity(point, pool) || is_neg_infinity(point, pool)) && has_series_only_special(expr, pool))
        return L;
      break;
  }
  return std::unexpected(LimitError::unconfirmed(fmt::format(
      "limit could not be computed with current rules: the value found, {}, could not be confirmed by "
      "high-precision samples near the point",
      ExprDisplay{pool, L})));
}

LimitError convert_failure(LimitError e, const ExprPool& pool) {
  if (BUDGET_STOP()) return LimitError::refinement_depth();
  if (allowance_exhausted(pool)) return LimitError::refinement_depth();
  if (budget_stopped()) return LimitError::refinement_depth();
  return e;
}

}  // namespace

bool last_value_confirmed() { return CONFIRMED(); }
bool last_value_exact() { return EXACT(); }
}  // namespace vantorel::limits

namespace vantorel {

limits::LimitResult core_limit(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool) {
  using namespace limits;
  ComputationScope scope(pool);
  expr = ambient_substitution(expr, var, pool);
  {
    std::unordered_map<ExprId, ExprId> memo;
    expr = rational_radicals_as_powers(expr, pool, memo);
    point = rational_radicals_as_powers(point, pool, memo);
  }
  // An expression holding an undefined part (0⁻¹, log 0) has no value near
  // the point to take a limit of.
  if (rules::has_undefined_part(expr, pool)) return std::unexpected(LimitError::could_not_compute());
  LimitResult r = limit_at(expr, var, point, dir, pool, 0);
  // Coefficients in a parameter may hold denominators that vanish at some
  // value of it: only a parameter-free expansion counts as a proof.
  const bool exact = r && last_route_exact() && !has_parameter(expr, var, pool);
  if (r) r = vet_and_check(expr, var, point, dir, *r, exact, pool);
  if (scope.outermost()) {
    CONFIRMED() = false;
    EXACT() = r && exact;
  }
  // A value read off exact coefficients is proved: samples could only cost.
  if (r && scope.outermost() && !exact) r = confirm(expr, var, point, dir, *r, pool);
  if (r && scope.outermost()) {
    const bool stopped = BUDGET_STOP().has_value();
    SIDE_CONDITIONS() = parameter_conditions(expr, var, point, dir, *r, pool);
    // A stop inside the analysis ends the computation like one in the rules.
    if (!stopped && BUDGET_STOP()) r = std::unexpected(LimitError::refinement_depth());
  }
  if (!r) return std::unexpected(convert_failure(r.error(), pool));
  return r;
}

}  // namespace vantorel
