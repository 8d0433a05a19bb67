// The logarithmic case: f = Σ c_k·θ^k over θ = log(u), integrated from the
// top degree down (log-derivative rule, mixed split, integration by parts),
// each coefficient integrated in the level below θ.
#include <array>
#include <fmt/format.h>

#include "core/diff/diff.hpp"
#include "core/integrate/risch/cases/cases.hpp"
#include "core/integrate/risch/k_rational_integrate.hpp"
#include "core/integrate/risch/rational_integrate.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {

namespace log_case {
namespace {

// Recognises an integer node only, so an expression that merely equals v is missed unless it was
// simplified first. The zero tests in this file rely on that.
bool is_int(ExprId e, std::int64_t v, const ExprPool& pool) {
  const auto* z = pool.node(e).get_if<node::Integer>();
  return z && z->value.fits_i64() && z->value.to_i64() == v;
}

bool is_log_call(ExprId e, const ExprPool& pool) {
  const auto* call = pool.node(e).get_if<node::Func>();
  return call && call->name == fn::log && call->args.size() == 1;
}

// Drops the simplifier's steps; simplify_into is the variant that keeps them.
ExprId simplified(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

// Appends the simplifier's steps for e and returns the simplified value.
ExprId simplify_into(ExprId e, ExprPool& pool, std::vector<RewriteStep>& steps) {
  SimplifyResult s = rules::simplify(e, pool);
  steps.insert(steps.end(), std::make_move_iterator(s.steps.begin()), std::make_move_iterator(s.steps.end()));
  return s.value;
}

ExprId sum_or_single(const IdList& terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(terms);
}

// b^n for a factor b of a product raised to the constant integer n, read
// without building the power.
bool power_passes(ExprId b, ExprId n_expr, std::optional<std::int64_t> n, ExprId x, const ExprPool& pool) {
  if (is_log_call(b, pool) && n && *n >= 2) return true;
  return is_log_poly(b, x, pool) || is_log_poly(n_expr, x, pool);
}

}  // namespace

// A test of shape that computes nothing: it looks for a log raised to a constant integer of at
// least 2, or a log multiplied by another factor that depends on x. log(x)^2 and x·log(x) qualify,
// while log(x) and 2·log(x) do not.
bool is_log_poly(ExprId e, ExprId x, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* p = n.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    const auto k = eval_const_i64(pw.exp, pool, 8);
    if (is_log_call(pw.base, pool) && k && *k >= 2) return true;
    // A power of a product is judged factor by factor, as if the exponent had been distributed:
    // (x·log(x))^2 qualifies through log(x)^2.
    if (const auto* product = pool.node(pw.base).get_if<node::Mul>(); product && k) {
      const IdList factors = product->factors;
      for (ExprId b : factors)
        if (power_passes(b, pw.exp, k, x, pool)) return true;
      return false;
    }
    return is_log_poly(pw.base, x, pool) || is_log_poly(pw.exp, x, pool);
  }
  if (const auto* product = n.get_if<node::Mul>()) {
    const IdList factors = product->factors;
    const bool has_log = std::any_of(factors.begin(), factors.end(), [&](ExprId g) { return is_log_call(g, pool); });
    // Constants and logs are skipped. The first other factor decides: next to a log it completes
    // the shape, and without a log no later factor could change the outcome, so the loop stops.
    for (ExprId g : factors) {
      if (is_free_of_var(g, x, pool) || is_log_call(g, pool)) continue;
      if (has_log) return true;
      break;
    }
    return std::any_of(factors.begin(), factors.end(), [&](ExprId g) { return is_log_poly(g, x, pool); });
  }
  if (const auto* sum = n.get_if<node::Add>()) {
    const IdList terms = sum->terms;
    return std::any_of(terms.begin(), terms.end(), [&](ExprId t) { return is_log_poly(t, x, pool); });
  }
  return false;
}

std::size_t top_nonzero_index(const IdList& c, const ExprPool& pool) {
  // Counts down with the test before the decrement, which keeps the unsigned index from wrapping.
  // An empty or all-zero list also gives 0, so callers must check for these themselves.
  for (std::size_t i = c.size(); i-- > 0;)
    if (!is_int(c[i], 0, pool)) return i;
  return 0;
}

// Finds a k free of x with s = k·u′/u by simplifying s·u/u′. For s = 3/x and u = x² this is
// (3/x)·x²/(2x) = 3/2. If the simplifier fails to cancel x, the match is merely missed.
std::optional<ExprId> log_derivative_multiple(ExprId s, ExprId u, ExprId x, ExprPool& pool) {
  auto du = diff::diff(u, x, pool);
  if (!du) return std::nullopt;
  const ExprId v = simplified(du->value, pool);
  // A constant u has u′ = 0, which must not reach the inverse below.
  if (is_int(v, 0, pool)) return std::nullopt;
  const ExprId k = simplified(pool.mul({s, u, pool.pow(v, pool.integer(-1))}), pool);
  if (!is_free_of_var(k, x, pool)) return std::nullopt;
  return k;
}

std::expected<ExprId, IntegrateError> derivative_or_error(ExprId w, ExprId x, ExprPool& pool) {
  auto d = diff::diff(w, x, pool);
  if (!d)
    return std::unexpected(IntegrateError::not_implemented(
        fmt::format("could not differentiate {}: {}", ExprDisplay{pool, w}, d.error().message())));
  return d->value;
}

ExprId gen_power(ExprId theta, std::int64_t n, ExprPool& pool) {
  return n == 1 ? theta : pool.pow(theta, pool.integer_i64(n));
}

std::optional<ExprId> rational_part_over_k(ExprId e, ExprId x, ExprPool& pool) {
  auto kind = exp_case::const_radical_kind(e, pool);
  if (!kind) return std::nullopt;
  const RadicalField field = exp_case::radical_field(*kind);
  const NumberField K(field.minpoly);
  auto g = exp_case::expr_to_nfratfn(e, x, field.images, K, pool);
  if (!g) return std::nullopt;
  // With the zero polynomial as the factor of y, the equation is y′ = e, so this finds
  // antiderivatives that are themselves rational. Finding none proves nothing, since 1/x has a
  // logarithm as its integral; the function then just returns empty.
  auto y = rational_rde::solve_poly_f_k(K, NfPoly{}, g->num, g->den);
  const NfRatFn* s = y.solution();
  if (!s) return std::nullopt;
  return exp_case::nfratfn_to_expr(s->num, s->den, x, *kind, pool);
}

// Can only prove that the integral is non-elementary: an empty result means undecided, and
// integrate_log_tower goes on to deriv_poly.
std::optional<IntegrateError> pole_test(const IdList& c, std::size_t n, ExprId u, ExprId x, ExprPool& pool) {
  // The constant factor is dropped because a non-zero multiple does not change whether the
  // equation can be solved.
  const ExprId s = split_var_factors(simplified(c[n], pool), x, pool).second;
  auto kind = exp_case::const_radical_kind(s, pool);
  if (!kind) return std::nullopt;
  const RadicalField field = exp_case::radical_field(*kind);
  const NumberField K(field.minpoly);
  auto S = exp_case::expr_to_nfratfn(s, x, field.images, K, pool);
  if (!S) return std::nullopt;
  // The test speaks of K(x) only when the whole polynomial lives there.
  for (std::size_t k = 0; k < n; ++k) {
    const ExprId ck = simplified(c[k], pool);
    if (is_int(ck, 0, pool)) continue;
    if (!exp_case::expr_to_nfratfn(split_var_factors(ck, x, pool).second, x, field.images, K, pool))
      return std::nullopt;
  }
  auto du = diff::diff(u, x, pool);
  if (!du) return std::nullopt;
  const ExprId v = simplified(du->value, pool);
  if (is_int(v, 0, pool)) return std::nullopt;
  auto L = exp_case::expr_to_nfratfn(simplified(pool.mul({v, pool.pow(u, pool.integer(-1))}), pool), x,
                                     field.images, K, pool);
  if (!L) return std::nullopt;
  // Asks for y in K(x) and a constant c with y′ + c·(n + 1)·u′/u = S. Here L is u′/u, the
  // derivative of θ.
  const KOutcome<NfElem> r =
      rational_rde::solve_parametric_k(K, S->num, S->den, L->num, L->den, static_cast<std::int64_t>(n));
  // Only a definite NoSolution counts as proof; other verdicts leave the question open.
  if (r.verdict != KVerdict::NoSolution) return std::nullopt;
  return IntegrateError::non_elementary(fmt::format(
      "∫ Σ c_k·log({})^k dx: the top coefficient has a K-irrational pole whose residue is not a constant multiple "
      "of the tower generator's logarithmic derivative — Bronstein's equation (18) for the primitive case, "
      "y′ + c·(n+1)·θ′ = c_n, has no solution, so the integral is non-elementary (dilogarithm-type) "
      "(Bronstein 2005, §5.10)",
      ExprDisplay{pool, u}));
}

// Tries the rules, then the exact methods, then the full integrator, each on the simplified
// integrand. With allow_generator false, an answer containing θ is passed over and the next method
// gets its turn.
RischResult integrate_base(ExprId e, ExprId theta, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                           bool allow_generator, const Integrator& integrator) {
  const ExprId t = simplified(e, pool);
  if (is_int(t, 0, pool)) return pool.integer(0);
  auto usable = [&](ExprId v) { return allow_generator || !radical_ext::contains_subexpr(v, theta, pool); };
  {
    // The steps go into a separate list first, so that an answer rejected for containing θ leaves
    // no trace in the caller's steps.
    std::vector<RewriteStep> rule_steps;
    auto r = engine::integrate_by_rules(t, x, pool, rule_steps, integrator);
    if (r) {
      const ExprId v = simplified(*r, pool);
      if (usable(v)) {
        steps.insert(steps.end(), std::make_move_iterator(rule_steps.begin()),
                     std::make_move_iterator(rule_steps.end()));
        return v;
      }
    } else if (r.error().kind() != IntegrateError::Kind::NotImplemented) {
      return std::unexpected(std::move(r.error()));
    }
  }
  using Method = std::optional<ExprId> (*)(ExprId, ExprId, ExprPool&, RootSumRule);
  // The lambdas capture nothing and so convert to plain function pointers of one signature. They
  // are tried in the order listed, and the first usable answer wins.
  static constexpr Method kExactMethods[] = {
      [](ExprId t, ExprId x, ExprPool& pool, RootSumRule roots) { return rational_integrate::integrate_rational(t, x, pool, roots); },
      [](ExprId t, ExprId x, ExprPool& pool, RootSumRule) { return rational_part_over_k(t, x, pool); },
      [](ExprId t, ExprId x, ExprPool& pool, RootSumRule) { return k_rational_integrate::integrate_over_field(t, x, pool); },
  };
  for (Method method : kExactMethods)
    if (auto r = method(t, x, pool, integrator.root_sum_rule())) {
      const ExprId v = simplified(*r, pool);
      if (usable(v)) return v;
    }
  // The base integration is part of the nesting of everything it calls, so
  // one that would start again inside itself is seen there, with no state
  // beyond the call.
  const std::array<std::uint32_t, 3> key{t.index(), theta.index(), x.index()};
  // The key combines integrand, generator and variable, so a nested integration of a different
  // integrand may still proceed while the same one is stopped from recursing without end.
  if (integrator.nesting().in_base_integration(key))
    return std::unexpected(
        IntegrateError::not_implemented("lower-tower integration would re-enter the active log generator"));
  IntegrateOutcome d = core_integrate(t, x, pool, integrator.nested(integrator.nesting().entering(key)));
  if (!d) {
    // A budget stop passes on as itself: reported as a failure to integrate
    // it would read as an ordinary decline.
    if (d.error().kind() == IntegrateError::Kind::NonElementary || d.error().is_budget_exhaustion())
      return std::unexpected(std::move(d.error()));
    return std::unexpected(IntegrateError::not_implemented(
        fmt::format("integrate_base: {} is not integrable in the base field", ExprDisplay{pool, t})));
  }
  const ExprId v = simplified(d->value, pool);
  if (usable(v)) return v;
  // top_integral searches this text for "introduces the current log generator" to decide whether
  // to retry with θ allowed. Rewording it here alone would turn that retry off.
  return std::unexpected(IntegrateError::not_implemented(
      fmt::format("integrate_base: integral of {} introduces the current log generator", ExprDisplay{pool, t})));
}

namespace {

// ∫ s dx for a top coefficient as q + k·θ, q free of θ and k a constant: the
// base integration's θ-free answer (k = 0), or else its answer with θ, when
// that is linear in θ with a constant coefficient. The part k·u′/u of s then
// integrates to k·θ^(n+1)/(n+1) at this level instead of raising the degree.
struct TopIntegral {
  ExprId q, k;
};
std::expected<TopIntegral, IntegrateError> top_integral(ExprId s, ExprId theta, ExprId x, ExprPool& pool,
                                                        std::vector<RewriteStep>& steps,
                                                        const Integrator& integrator) {
  auto w = integrate_base(s, theta, x, pool, steps, false, integrator);
  if (w) return TopIntegral{*w, pool.integer(0)};
  // A top coefficient that holds θ itself (inside a call) is not in a field
  // below θ: the non-elementary integral of it proves nothing about f.
  if (w.error().kind() == IntegrateError::Kind::NonElementary && radical_ext::contains_subexpr(s, theta, pool))
    return std::unexpected(IntegrateError::not_implemented(fmt::format(
        "integrate_base: {} holds the log generator itself; its integral decides nothing", ExprDisplay{pool, s})));
  // A retry makes sense only if an antiderivative was found and rejected because of θ; other
  // failures are returned as they are.
  if (w.error().kind() != IntegrateError::Kind::NotImplemented ||
      w.error().text().find("introduces the current log generator") == std::string::npos)
    return std::unexpected(std::move(w.error()));
  // If the retry or the checks after it fail, the error of the first attempt is returned, not that
  // of the second.
  auto with_theta = integrate_base(s, theta, x, pool, steps, true, integrator);
  if (!with_theta) return std::unexpected(std::move(w.error()));
  auto c = tower::log_poly_coeffs(*with_theta, theta, pool);
  // Clears a budget stop this trial may have left behind; integrate_log_tower reads the same slot
  // and would otherwise report it as its own.
  tower::trip_slot().reset();
  // Two coefficients mean the answer is linear in θ. q must not hide θ inside a call and k must be
  // constant, or the formula for raising the degree would not hold.
  if (c && c->size() == 2) {
    const ExprId q = simplified((*c)[0], pool), k = simplified((*c)[1], pool);
    if (!radical_ext::contains_subexpr(q, theta, pool) && is_free_of_var(k, x, pool)) return TopIntegral{q, k};
  }
  return std::unexpected(std::move(w.error()));
}

}  // namespace

// c[k] is the coefficient of θ^k. Each call removes the top power, adds what is left over to the
// coefficient below and recurses on a list one shorter, so the recursion ends at n = 0.
RischResult deriv_poly(const IdList& c, ExprId theta, ExprId u, ExprId x, ExprPool& pool,
                       std::vector<RewriteStep>& steps, const Integrator& integrator) {
  if (c.empty()) return pool.integer(0);
  const std::size_t n = top_nonzero_index(c, pool);
  const auto lower = [&]() { return IdList(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n)); };
  // At degree zero nothing is left to reduce, and the integral may bring in θ itself, as 1/x does
  // for θ = log(x).
  if (n == 0) {
    const auto [a, s] = split_var_factors(simplified(c[0], pool), x, pool);
    auto w = integrate_base(s, theta, x, pool, steps, true, integrator);
    if (!w) return w;
    return mul_unless_one(a, *w, pool);
  }
  const ExprId top = simplified(c[n], pool);
  // The top entry was non-zero as it stood but may vanish once simplified; the degree then drops
  // without any integration.
  if (is_int(top, 0, pool)) return deriv_poly(lower(), theta, u, x, pool, steps, integrator);
  const auto [a, s] = split_var_factors(top, x, pool);
  const auto ni = static_cast<std::int64_t>(n);
  const ExprId inv_n1 = pool.pow(pool.integer_i64(ni + 1), pool.integer(-1));
  // θ^(n+1)·m, m = a·k/(n+1): the part of the top coefficient that is k·u′/u.
  const auto raised = [&](ExprId k) {
    // With c = [0, 2/x] and θ = log(x), n is 1 and a·k = 2, so m = 1 and the bare θ² is returned.
    const ExprId m = simplified(pool.mul({a, k, inv_n1}), pool);
    const ExprId power = pool.pow(theta, pool.integer_i64(ni + 1));
    return is_int(m, 1, pool) ? power : pool.mul({m, power});
  };
  // The lower list after moving d/dx(q·θ^n) − c_n·θ^n = n·q·(u′/u)·θ^(n−1) over.
  const auto by_parts_lower = [&](ExprId q, bool u_is_one) -> std::expected<IdList, IntegrateError> {
    auto du = derivative_or_error(u, x, pool);
    if (!du) return std::unexpected(std::move(du.error()));
    const ExprId D =
        u_is_one ? pool.integer(0) : simplified(pool.mul({simplified(*du, pool), pool.pow(u, pool.integer(-1))}), pool);
    // The correction −n·q·u′/u belongs to θ^(n−1), which is the last entry of the lower list. That
    // entry exists because n ≥ 1 here.
    const ExprId Y = simplified(pool.mul({pool.integer_i64(-ni), q, D}), pool);
    IdList low = lower();
    low.back() = simplified(pool.add({low.back(), Y}), pool);
    return low;
  };
  // Tried first because it needs no base integration: a·k·(u′/u)·θ^n integrates to a·k·θ^(n+1)/(n
  // + 1), and the lower coefficients stay as they are.
  if (auto k = log_derivative_multiple(s, u, x, pool)) {
    ExprId H = raised(*k);
    auto R = deriv_poly(lower(), theta, u, x, pool, steps, integrator);
    if (!R) return R;
    if (!is_int(*R, 0, pool)) H = pool.add({H, *R});
    const ExprId result = simplify_into(H, pool, steps);
    steps.push_back(RewriteStep{"risch_log_deriv_poly", top, result, {}});
    return result;
  }
  if (const auto* sum = pool.node(s).get_if<node::Add>()) {
    const IdList terms = sum->terms;
    IdList K, rest;
    // Splits the sum term by term: multiples of u′/u give their constants to K, and the others are
    // integrated by parts. For θ = log(x), 1/x + 1 puts 1 in K and 1 in rest.
    for (ExprId t : terms) {
      if (auto kt = log_derivative_multiple(t, u, x, pool))
        K.push_back(*kt);
      else
        rest.push_back(t);
    }
    // Both groups must be non-empty. If no term matched, the split gains nothing and the
    // integration by parts below handles s as a whole.
    if (!K.empty() && !rest.empty()) {
      const ExprId N = sum_or_single(rest, pool);
      ExprId F = pool.integer(0);
      IdList low = lower();
      if (!is_int(N, 0, pool)) {
        auto w = top_integral(N, theta, x, pool, steps, integrator);
        if (!w) return std::unexpected(std::move(w.error()));
        // The θ part of this integral is one more multiple of u′/u, so it must join K before
        // raised is applied to the sum.
        if (!is_int(w->k, 0, pool)) K.push_back(w->k);
        const ExprId q = simplified(mul_unless_one(a, w->q, pool), pool);
        F = gen_power(theta, ni, pool);
        if (!is_int(q, 1, pool)) F = pool.mul({q, F});
        auto l = by_parts_lower(q, false);
        if (!l) return std::unexpected(std::move(l.error()));
        low = std::move(*l);
      }
      const ExprId Theta = raised(sum_or_single(K, pool));
      auto R = deriv_poly(low, theta, u, x, pool, steps, integrator);
      if (!R) return R;
      IdList parts;
      for (ExprId p : {Theta, F, *R})
        if (!is_int(p, 0, pool)) parts.push_back(p);
      return simplify_into(sum_or_single(parts, pool), pool, steps);
    }
  }
  // For ∫ log(x) dx, c = [0, 1] and s = 1, which gives q = x. T is x·θ, the correction is −x·(1/x)
  // = −1, and the next call integrates it to −x, so the result is x·log(x) − x.
  auto w = top_integral(s, theta, x, pool, steps, integrator);
  if (!w) return std::unexpected(std::move(w.error()));
  // The constant a is put into q here, whereas w->k stays without it because raised multiplies by
  // a itself.
  const ExprId q = simplified(mul_unless_one(a, w->q, pool), pool);
  ExprId T = gen_power(theta, ni, pool);
  if (!is_int(q, 1, pool)) T = pool.mul({q, T});
  if (!is_int(w->k, 0, pool)) T = pool.add({T, raised(w->k)});
  // Only q enters the correction; the term k·θ^(n+1)/(n + 1) already accounts for the k·u′/u part
  // of s.
  auto low = by_parts_lower(q, is_int(u, 1, pool));
  if (!low) return std::unexpected(std::move(low.error()));
  auto R = deriv_poly(*low, theta, u, x, pool, steps, integrator);
  if (!R) return R;
  if (!is_int(*R, 0, pool)) T = pool.add({T, *R});
  const ExprId result = simplify_into(T, pool, steps);
  steps.push_back(RewriteStep{"risch_log_ibp", top, result, {}});
  return result;
}

}  // namespace log_case

RischResult integrate_log_tower(ExprId f, const TowerGen& level, ExprId x, ExprPool& pool,
                                std::vector<RewriteStep>& steps, const Integrator& integrator) {
  if (level.kind != TowerGen::Log)
    return std::unexpected(IntegrateError::not_implemented("integrate_log_tower called with non-Log level"));
  auto coeffs = tower::log_poly_coeffs(f, level.node, pool);
  if (!coeffs) {
    // The exchange empties the slot while reading it, so a budget stop is reported once and not
    // seen again by a later decomposition.
    if (std::optional<BudgetExceeded> stop = std::exchange(tower::trip_slot(), std::nullopt))
      return std::unexpected(engine::budget_failure(*stop));
    return std::unexpected(IntegrateError::not_implemented(fmt::format(
        "could not decompose {} as a polynomial in log({})", ExprDisplay{pool, f}, ExprDisplay{pool, level.arg})));
  }
  // Trailing zeros are removed so that the size reflects the true degree, and an empty list
  // becomes the single coefficient 0.
  IdList c = std::move(*coeffs);
  while (!c.empty() && log_case::is_int(c.back(), 0, pool)) c.pop_back();
  if (c.empty()) c.push_back(pool.integer(0));
  // Without a positive power of θ the base integration is enough, and its answer may contain θ.
  if (c.size() == 1) return log_case::integrate_base(c[0], level.node, x, pool, steps, true, integrator);
  const std::size_t n = log_case::top_nonzero_index(c, pool);
  if (n >= 1)
    if (auto proof = log_case::pole_test(c, n, level.arg, x, pool)) return std::unexpected(std::move(*proof));
  return log_case::deriv_poly(c, level.node, level.arg, x, pool, steps, integrator);
}

}  // namespace vantorel
