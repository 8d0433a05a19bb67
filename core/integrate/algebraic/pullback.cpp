// The power pullback u = x^m: the syntactic rewriting of f(x) as
// h(x^m)·x^(m−1), the nested integration of h, and the probe check of the
// written-back antiderivative.
#include "core/integrate/algebraic/pullback.hpp"

#include <cmath>

#include "core/diff/diff.hpp"
#include "core/jit/interp.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/qpoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::pullback {
namespace {

// Turns ∫ f dx into (1/m)·∫ h(u) du when f = h(x^m)·x^(m−1). power_pullback tries one exponent m
// after another; for each, attempt calls rewrite to find h, integrates h over u, puts x^m back and
// compares the derivative with f at fixed probes. Any failure on the way drops that m and leaves
// the next one to be tried. rewrite works bottom up and carries each part as a form h together
// with a leftover power of x, its shift.
constexpr const char* kStep = "alg_power_pullback";
// The variable of the inner integral. power_pullback declines when asked to integrate over this
// very symbol, so an inner integration that arrives there again does not nest a second pullback.
constexpr const char* kVariable = "$pullback_u$";
// Positive probes: the substitution x = u^(1/m) is real there for every m.
constexpr double kProbes[] = {0.13, 0.29, 0.41, 0.57, 0.68, 0.83, 1.15, 1.4, 1.7, 2.3, 3.1, 4.2};
constexpr double kTolerance = 1e-7;
constexpr int kMinAgreeing = 3;

// Guards the narrowing cast in times_u_power.
bool fits_i32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// h·u^G, the power only when G ≠ 0; none when G does not fit 32 bits.
std::optional<ExprId> times_u_power(ExprId h, std::int64_t G, ExprId u, ExprPool& pool) {
  if (G == 0) return h;
  if (!fits_i32(G)) return std::nullopt;
  return pool.mul({h, pool.pow(u, pool.integer(static_cast<std::int32_t>(G)))});
}

// F′ agrees with f at no fewer than kMinAgreeing usable probes and disagrees
// at none.
bool probes_agree(ExprId dF, ExprId f, ExprId x, const ExprPool& pool) {
  int agreeing = 0;
  for (double p : kProbes) {
    const jit::Bindings at{{x, p}};
    auto d = jit::eval_f64(dF, at, pool);
    auto v = jit::eval_f64(f, at, pool);
    // A probe where either side has no finite value is skipped, neither for nor against; too many
    // skipped probes fail the final count.
    if (!d || !v || !std::isfinite(*d) || !std::isfinite(*v)) continue;
    // Absolute for small values and relative for large ones: at v = 999 a difference of up to 1e-4
    // passes.
    if (std::fabs(*d - *v) > kTolerance * (1 + std::fabs(*v))) return false;
    ++agreeing;
  }
  return agreeing >= kMinAgreeing;
}

// With f = x²·√(x³ + 1) and m = 3, the form is h = √(u + 1) with shift 2 = m − 1. The integral
// (2/3)(u + 1)^(3/2) is then written back as (2/9)(x³ + 1)^(3/2).
std::optional<Derivation> attempt(ExprId f, ExprId x, ExprId u, std::int64_t m, ExprPool& pool,
                                  const Integrator& integrator) {
  auto form = rewrite(f, x, u, m, pool);
  // The shift must be exactly the x^(m−1) that du = m·x^(m−1) dx uses up. h can still hold x,
  // because rewrite leaves exponents alone: 2^x comes back as its own h.
  if (!form || form->shift != m - 1 || !is_free_of_var(form->h, x, pool)) return std::nullopt;
  const ExprId v = rules::simplify(form->h, pool).value;
  if (is_free_of_var(v, u, pool)) return std::nullopt;
  auto R = core_integrate(v, u, pool, integrator);
  if (!R) return std::nullopt;
  const ExprId back = pool.subs(R->value, {{u, pool.pow(x, pool.integer_i64(m))}});
  // The factor 1/m comes from dx·x^(m−1) = du/m.
  SimplifyResult F =
      rules::simplify(pool.mul({pool.pow(pool.integer_i64(m), pool.integer(-1)), back}), pool);
  auto D = diff::diff(F.value, x, pool);
  if (!D) return std::nullopt;
  const ExprId dF = rules::simplify(D->value, pool).value;
  if (!probes_agree(dF, f, x, pool)) return std::nullopt;
  // Inner steps over u first, then the simplification of the written-back result, then the step
  // that names the pullback.
  std::vector<RewriteStep> steps = std::move(R->steps);
  steps.insert(steps.end(), std::make_move_iterator(F.steps.begin()), std::make_move_iterator(F.steps.end()));
  steps.push_back(RewriteStep{kStep, f, F.value, {}});
  return Derivation{std::move(steps), F.value};
}

}  // namespace

// Rounds the quotient down for b > 0, so the remainder lies in [0, b): (−1, 3) gives (−1, 2),
// where the built-in operators give 0 and −1. The shifts rely on this range.
std::pair<std::int64_t, std::int64_t> floor_divmod(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b, r = a % b;
  if (r < 0) {
    --q;
    r += b;
  }
  return {q, r};
}

bool has_root(ExprId e, ExprId x, const ExprPool& pool) {
  // Each shared node once; a part free of x is not searched.
  std::unordered_map<ExprId, bool> occurs;
  return kernel::walk_dag(pool, e, [&](ExprId id, const ExprData& n, auto enter) {
    if (!occurs_free(pool, id, x, occurs)) return false;
    if (const auto* p = n.get_if<node::Pow>()) {
      if (const auto* r = pool.node(p->exp).get_if<node::Rational>(); r && !r->value.den_is_one()) return true;
      n.for_each_child(enter);
    } else if (const auto* call = n.get_if<node::Func>()) {
      if ((call->name == fn::sqrt || call->name == fn::cbrt) && call->args.size() == 1) return true;
      n.for_each_child(enter);
    } else if (n.is<node::Add>() || n.is<node::Mul>()) {
      n.for_each_child(enter);
    }
    return false;
  });
}

// Gives h and shift with e = h·x^shift, where x^m has become u inside h. For m ≥ 2 the shift stays
// in [0, m), so equal powers of x modulo m have equal shifts. With m = 3, x^5 becomes u with shift
// 2.
std::optional<Form> rewrite(ExprId e, ExprId x, ExprId u, std::int64_t m, ExprPool& pool) {
  if (e == x) return Form{pool.integer(1), 1};
  if (is_free_of_var(e, x, pool)) return Form{e, 0};
  const ExprData& n = pool.node(e);
  if (const auto* p = n.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    auto B = rewrite(pw.base, x, u, m, pool);
    if (!B) return std::nullopt;
    const ExprId powered = pool.pow(B->h, pw.exp);
    if (const auto* k = pool.node(pw.exp).get_if<node::Integer>()) {
      if (!k->value.fits_i64()) return std::nullopt;
      std::int64_t total;
      // The shift of the base times the exponent may exceed 64 bits; such a power is declined
      // instead of wrapping around.
      if (__builtin_mul_overflow(B->shift, k->value.to_i64(), &total)) return std::nullopt;
      auto [G, r] = floor_divmod(total, m);
      auto h = times_u_power(powered, G, u, pool);
      if (!h) return std::nullopt;
      return Form{*h, r};
    }
    // Under a root or a symbolic exponent no loose power of x may remain, since it could not be
    // moved out as a whole power.
    if (B->shift != 0) return std::nullopt;
    return Form{powered, 0};
  }
  if (const auto* call = n.get_if<node::Func>()) {
    const node::Func c = *call;
    IdList args;
    for (ExprId a : c.args) {
      auto r = rewrite(a, x, u, m, pool);
      // A call is a function of u only if its arguments are, so each must have shift 0.
      if (!r || r->shift != 0) return std::nullopt;
      args.push_back(r->h);
    }
    return Form{pool.func(c.name, std::move(args)), 0};
  }
  if (n.is<node::Add>()) {
    IdList terms;
    std::optional<std::int64_t> shift;
    for (ExprId t : pool.arith_children(e)) {
      auto r = rewrite(t, x, u, m, pool);
      // One power of x must factor out of the whole sum. With m = 3, x⁴ + x is (u + 1)·x, both
      // terms having shift 1, while x² + 1 has shifts 2 and 0 and is declined.
      if (!r || (shift && r->shift != *shift)) return std::nullopt;
      shift = r->shift;
      terms.push_back(r->h);
    }
    return Form{pool.add(std::move(terms)), shift.value_or(0)};
  }
  if (n.is<node::Mul>()) {
    IdList factors;
    std::int64_t S = 0;
    for (ExprId t : pool.arith_children(e)) {
      auto r = rewrite(t, x, u, m, pool);
      if (!r || __builtin_add_overflow(S, r->shift, &S)) return std::nullopt;
      factors.push_back(r->h);
    }
    // Shifts add up over the factors and are then reduced: x²·x² with m = 3 has S = 4, which gives
    // one u and shift 1.
    auto [G, r] = floor_divmod(S, m);
    auto h = times_u_power(pool.mul(std::move(factors)), G, u, pool);
    if (!h) return std::nullopt;
    return Form{*h, r};
  }
  return std::nullopt;
}

std::optional<Derivation> power_pullback(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  const ExprId u = pool.symbol(kVariable, Domain::Real);
  if (x == u || !has_root(f, x, pool)) return std::nullopt;
  // Larger m first, which leaves the simpler h where several fit: x³·√(x⁴ + 1) gives √(u + 1) for
  // m = 4 but u·√(u² + 1) for m = 2. The first m that passes the probes wins.
  for (std::int64_t m = kMaxPower; m >= kMinPower; --m)
    if (auto d = attempt(f, x, u, m, pool, integrator)) return d;
  return std::nullopt;
}

}  // namespace vantorel::pullback
