// The series entry point, the per-thread slots and the work report.
#include <fmt/format.h>

#include <limits>
#include <span>
#include <unordered_map>

#include "core/budget/memory.hpp"
#include "core/calculus/series/hurwitz.hpp"
#include "core/calculus/series/series.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/special_values.hpp"

namespace vantorel::series {

SeriesSlots& series_slots() {
  thread_local SeriesSlots slots;
  return slots;
}

namespace {
bool kept(budget::Status st) {
  if (st) return true;
  if (!FIRST_STOP()) FIRST_STOP() = st.error();
  return false;
}
}  // namespace

bool budget_allows() { return kept(budget::check()); }
bool budget_allows_step() { return kept(budget::check_step()); }
std::optional<BudgetExceeded> take_first_stop() { return std::exchange(FIRST_STOP(), std::nullopt); }

std::optional<SeriesWorkReport> take_work_report() { return std::exchange(WORK_REPORT(), std::nullopt); }

std::uint64_t intern_ceiling(std::uint64_t interns) {
  const std::uint64_t now = ExprPool::interns_on_thread();
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return now > max - interns ? max : now + interns;
}

bool past_intern_ceiling(std::uint64_t ceiling) { return ExprPool::interns_on_thread() > ceiling; }

namespace {
// The report must be empty before the scope sets anything.
SeriesSlots& cleared(SeriesSlots& slots) {
  slots.report.reset();
  return slots;
}
}  // namespace

ExpansionScope::ExpansionScope(SeriesSlots& slots, const ExprPool&)
    : flag_(cleared(slots)), ceiling_(slots, intern_ceiling(kInternCeiling)) {}

std::string SeriesError::message() const {
  if (kind_ == Kind::Diff) return diff_->message();
  return "series order must be >= 1 and reachable: the expansion is not available at the order "
         "requested";
}

namespace {
std::expected<BranchExpansion, BranchRefusal> no_branch_engine(ExprId, ExprId, ExprId, std::uint32_t, ExprPool&) {
  return std::unexpected(BranchRefusal{});
}
}  // namespace

Hook<BranchPointFn> branch_point_hook{&no_branch_engine};

std::string SeriesWorkReport::message() const {
  if (singular && !branch.empty()) {
    return fmt::format("the expansion point is a branch point of a radical in the expression, and {}; refusing to "
                       "return a Taylor series",
                       branch);
  }
  if (singular) {
    return fmt::format(
        "coefficient {} of {} is an indeterminate form (0/0, 1/0, log(0) or similar), not a "
        "number: the expansion point is a singularity this expansion cannot resolve. Refusing to "
        "return a series whose coefficients evaluate to NaN or infinity",
        done, requested);
  }
  const std::string why =
      reason.budget ? fmt::format("budget: {}", reason.budget->message()) : "internal work ceiling";
  return fmt::format(
      "series expansion stopped after {} of {} Taylor coefficients ({}); refusing to return a "
      "shorter series labelled with the requested order, which would understate the O(.) "
      "remainder",
      done, requested, why);
}

bool has_branch_point(ExprId expr, ExprId var, ExprId point, ExprPool& pool) {
  std::unordered_map<ExprId, bool> memo;
  auto radicand_singular = [&](ExprId b) {
    const ExprId at = rules::simplify(pool.subs(b, {{var, point}}), pool).value;
    const auto* i = pool.node(at).get_if<node::Integer>();
    // A value left unfolded may be 0 too (exp(log 3) − 3): its ball decides.
    return (i && i->value.sign() == 0) || rules::has_undefined_part(at, pool) ||
           ball_keeps_zero(at, pool).value_or(false);
  };
  // occurs_in with one memo for the whole walk: asked afresh at every node,
  // a k-fold nesting would cost k² visits.
  std::unordered_map<ExprId, bool> occurs;
  auto depends = [&](auto&& self, ExprId e) -> bool {
    if (e == var) return true;
    if (auto it = occurs.find(e); it != occurs.end()) return it->second;
    bool found = false;
    for (ExprId c : pool.arith_children(e))
      if ((found = self(self, c))) break;
    return occurs[e] = found;
  };
  auto walk = [&](auto&& self, ExprId e) -> bool {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    IdList children;
    pool.node(e).for_each_child([&](ExprId c) { children.push_back(c); });
    bool found = false;
    if (e != var && !children.empty() && depends(depends, e)) {
      const ExprData& n = pool.node(e);
      std::optional<ExprId> radicand;
      // A Rational exponent with denominator 1 (pool.rational(3, 1)) is an
      // integer power, no radical.
      if (const auto* p = n.get_if<node::Pow>(); p && pool.kind(p->exp) == ExprKind::Rational && !pool.as_integer(p->exp))
        radicand = p->base;
      if (const auto* f = n.get_if<node::Func>();
          f && f->args.size() == 1 && (f->name == fn::sqrt || f->name == fn::cbrt))
        radicand = f->args[0];
      found = radicand && depends(depends, *radicand) && radicand_singular(*radicand);
      for (std::size_t i = 0; i < children.size() && !found; ++i) found = self(self, children[i]);
    }
    memo.emplace(e, found);
    return found;
  };
  return walk(walk, expr);
}

namespace {

// Heads analytic wherever they have a value and are not singular in the
// sense of rules::has_singular_head_at (log at 0, tan at its poles, Γ and
// its derivatives at the non-positive integers).
bool analytic_head(FnId id) {
  switch (id) {
    case FnId::exp: case FnId::sin: case FnId::cos: case FnId::tan: case FnId::sinh:
    case FnId::cosh: case FnId::tanh: case FnId::atan: case FnId::asinh: case FnId::erf:
    case FnId::log: case FnId::gamma: case FnId::digamma: case FnId::trigamma: case FnId::sqrt:
      return true;
    default:
      return false;
  }
}

// expr is built from such heads, sums, products and powers with exponents
// free of var, and no head is singular at the point (radicands vanishing
// there are the branch-point test's): it is analytic there, so the
// coefficients found are the whole story up to O(h^order). Anything else
// (x^x, |x|, asin at 1) needs the next coefficient to exist.
bool plainly_analytic(ExprId expr, ExprId var, ExprId point, ExprPool& pool) {
  std::unordered_map<ExprId, bool> memo;
  auto walk = [&](auto&& self, ExprId e) -> bool {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    const ExprData& n = pool.node(e);
    bool ok = true;
    if (const auto* f = n.get_if<node::Func>()) ok = f->args.size() == 1 && analytic_head(f->id);
    else if (const auto* pw = n.get_if<node::Pow>()) ok = !occurs_in(pool, pw->exp, var);
    else ok = n.get_if<node::Add>() || n.get_if<node::Mul>() || pool.node(e).get_if<node::Symbol>() ||
              pool.kind(e) == ExprKind::Integer || pool.kind(e) == ExprKind::Rational;
    if (ok) pool.node(e).for_each_child([&](ExprId c) { ok = ok && self(self, c); });
    return memo[e] = ok;
  };
  return walk(walk, expr) && !rules::has_singular_head_at(expr, var, point, pool);
}

// The expansion at 0 of an expression that power-series
// arithmetic over Q maps whole (rational_taylor): its coefficients are the
// Taylor coefficients, exact rationals, of a function built from heads
// analytic at their arguments' values, so none is undefined, no head is
// singular and no radicand vanishes there; the checks of the general route
// could only confirm it. nullopt leaves the expansion to that route (which
// also reports a stop of the map). Heads outside analytic_head (asin) are
// left to it too: it asks them for one coefficient more.
std::optional<std::expected<ExprId, SeriesError>> exact_series(ExprId expr, ExprId var, ExprId point,
                                                               std::uint32_t order, ExprPool& pool,
                                                               const SeriesSlots& slots) {
  if (!is_literal_zero(point, pool)) return std::nullopt;
  bool heads = false;
  const bool other_head = kernel::any_arith_node(pool, expr, [&](ExprId, const ExprData& n) {
    const auto* f = n.get_if<node::Func>();
    heads = heads || f;
    return f && !analytic_head(f->id);
  });
  // A quotient of polynomials is the rational route's, which builds its
  // coefficients in an order of its own.
  if (other_head || !heads) return std::nullopt;
  // The general route first splits a product into numerator and denominator
  // factors; a quotient it then reads as a rational function, in an order of
  // its own, so quotients are left to it. Any other split interns 1 (the
  // empty side's product) before the coefficients: as a product's factors
  // are ordered by id, 1 comes first here too, so that the sum is built
  // alike.
  std::span<const ExprId> factors(&expr, 1);
  if (const auto* m = pool.node(expr).get_if<node::Mul>()) factors = m->factors;
  bool splits = true;
  for (ExprId f : factors) {
    const ExprKind kind = pool.kind(f);
    if (kind == ExprKind::Pow) {
      const auto k = pool.as_integer(pool.node(f).as<node::Pow>().exp);
      if (k && k->sign() < 0) return std::nullopt;
      splits = splits && k;
    } else {
      splits = splits && (kind == ExprKind::Symbol || kind == ExprKind::Integer || kind == ExprKind::Rational ||
                          kind == ExprKind::Float || kind == ExprKind::Func);
    }
  }
  // The variable itself is the expansion symbol: renaming it changes no
  // coefficient. Small orders in words need no big fraction per
  // coefficient on the way to its node.
  bool stopped = false;
  {
    // Some dozens of small numbers made and freed: their bytes join the
    // shared count once, at the end.
    memory::LocalTally tally;
    if (auto words = hurwitz_taylor_words(expr, var, order, pool, &stopped)) {
      // The answer's few dozen nodes, made in a row on this thread.
      ExprPool::SoleWriter writer(pool);
      if (splits) pool.integer(1);
      const IdList c = intern_coefficients(*words, pool);
      if (slots.report) return std::unexpected(SeriesError::order_unreachable());
      return truncated_sum(c, 0, var, order, pool);
    }
  }
  if (stopped) return std::nullopt;
  auto exact = rational_taylor(expr, var, order, pool);
  if (!exact) return std::nullopt;
  if (splits) pool.integer(1);
  const IdList c = intern_coefficients(std::move(*exact), pool);
  if (slots.report) return std::unexpected(SeriesError::order_unreachable());
  return truncated_sum(c, 0, var, order, pool);
}

}  // namespace

std::expected<ExprId, SeriesError> series(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                          ExprPool& pool) {
  SeriesSlots& slots = series_slots();
  ExpansionScope scope(slots, pool);
  if (auto fast = exact_series(expr, var, point, order, pool, slots)) return std::move(*fast);
  // A point at infinity is no expansion point of a Taylor series: the
  // asymptotic expansions take it.
  if (rules::has_undefined_part(pool.func(fn::exp, {point}), pool)) {
    slots.report = SeriesWorkReport{StopReason{}, order, 0, true};
    return std::unexpected(SeriesError::order_unreachable());
  }
  // A branch point has a Puiseux expansion, not a Taylor one, even where the
  // few coefficients asked for look defined (sin(x^(2/3)) to order 1); where
  // its powers below the order are all integers, it is the Taylor series.
  if (has_branch_point(expr, var, point, pool)) {
    auto b = branch_point_hook.get()(expr, var, point, order, pool);
    slots.report.reset();
    if (b) return truncated_sum(b->coefficients, b->valuation, shifted_variable(var, point, pool), order, pool);
    if (b.error().stop)
      slots.report = SeriesWorkReport{StopReason{std::move(b.error().stop)}, order, 0, false};
    else
      slots.report = SeriesWorkReport{StopReason{}, order, 0, true, std::move(b.error().why)};
    return std::unexpected(SeriesError::order_unreachable());
  }
  auto tc = taylor_coefficients(expr, var, point, order, pool);
  if (!tc && !slots.report && rules::has_singular_head_at(expr, var, point, pool))
    slots.report = SeriesWorkReport{StopReason{}, order, 0, true};
  if (!tc) return std::unexpected(tc.error());
  if (slots.report) return std::unexpected(SeriesError::order_unreachable());
  if (auto bad = first_bad_coefficient(tc->coefficients, pool)) {
    slots.report = SeriesWorkReport{StopReason{}, static_cast<std::uint32_t>(tc->coefficients.size()),
                                     static_cast<std::uint32_t>(*bad), true};
    return std::unexpected(SeriesError::order_unreachable());
  }
  // Otherwise the remainder is O(h^order) only where coefficient `order`
  // exists too:
  // x·log x has a coefficient 0 (it is 0) but no derivative at 0, and O(x)
  // would hide the x·log x it is; x^x = 1 + x·log x + … likewise. The next
  // coefficient is asked for, and the refusal is the one of the next order.
  if (order < std::numeric_limits<std::uint32_t>::max() && !plainly_analytic(expr, var, point, pool)) {
    auto next = taylor_coefficients(expr, var, point, order + 1, pool);
    if (!next) return std::unexpected(next.error());
    if (slots.report) return std::unexpected(SeriesError::order_unreachable());
    if (auto bad = first_bad_coefficient(next->coefficients, pool)) {
      slots.report = SeriesWorkReport{StopReason{}, static_cast<std::uint32_t>(next->coefficients.size()),
                                       static_cast<std::uint32_t>(*bad), true};
      return std::unexpected(SeriesError::order_unreachable());
    }
  }
  return truncated_sum(tc->coefficients, tc->valuation, tc->shift, order, pool);
}

ExprId truncated_sum(const IdList& coefficients, std::int32_t valuation, ExprId h, std::uint32_t order,
                     ExprPool& pool) {
  const ExprId one = pool.integer(1);
  IdList terms;
  terms.reserve(coefficients.size() + 1);
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    const ExprId c = coefficients[i];
    if (is_literal_zero(c, pool)) continue;
    const std::int64_t k = std::int64_t{valuation} + static_cast<std::int64_t>(i);
    const ExprId power = k == 0 ? one : k == 1 ? h : pool.pow(h, pool.integer_i64(k));
    terms.push_back(pool.mul({c, power}));
  }
  terms.push_back(pool.big_o(pool.pow(h, pool.integer_i64(order))));
  return pool.add(std::move(terms));
}

}  // namespace vantorel::series
