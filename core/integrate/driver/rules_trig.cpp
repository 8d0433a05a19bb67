// The trigonometric rules of the rule engine: reciprocal squares and
// product-to-sum linearisation (rule 5), reciprocal powers of sin and cos by
// the csc/sec reduction formulas (rule 6) and the Weierstrass substitution
// (rule 7). Every candidate passes the antiderivative check before it is
// returned; anything that does not fit makes the rule pass.
#include "core/integrate/driver/integrate.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::engine {

namespace {

// Linearisation doubles the number of terms with every factor, so 8 factors already give 2^8 = 256
// terms.
constexpr std::size_t kMaxTrigFactors = 8;
// The limit is inclusive: sin(x)^(-8) is still handled by the reduction formulas, sin(x)^(-9) is
// not.
constexpr std::int64_t kMaxReciprocalPower = 8;

ExprId simplified(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

// f(u) with one argument: (name, u).
std::optional<std::pair<std::string, ExprId>> unary_call(ExprId e, const ExprPool& pool) {
  const auto* call = pool.node(e).get_if<node::Func>();
  if (!call || call->args.size() != 1) return std::nullopt;
  return std::pair{call->name, call->args[0]};
}

// Handles cos(u)^(-2), sin(u)^(-2) and tan(u)^2 for u linear in x, dividing by the coefficient of
// x. For example, cos(3·x + 1)^(-2) becomes tan(3·x + 1)/3, and tan(2·x)^2 becomes tan(2·x)/2 − x.
// Other powers leave the candidate empty.
std::optional<ExprId> reciprocal_square(ExprId expr, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps) {
  const auto* p = pool.node(expr).get_if<node::Pow>();
  if (!p) return std::nullopt;
  const ExprId base = p->base;
  auto n = node_as_i64(pool, p->exp);
  auto call = unary_call(base, pool);
  if (!n || !call) return std::nullopt;
  const auto& [name, u] = *call;
  auto split = linear_split(u, x, pool);
  if (!split) return std::nullopt;
  const ExprId i = inverse(split->first, pool);
  std::optional<ExprId> candidate;
  if (name == fn::cos && *n == -2) {
    candidate = pool.mul({i, pool.func(fn::tan, {u})});
  } else if (name == fn::sin && *n == -2) {
    candidate = pool.mul({pool.integer(-1), i, pool.func(fn::cos, {u}), inverse(pool.func(fn::sin, {u}), pool)});
  } else if (name == fn::tan && *n == 2) {
    candidate = pool.add({pool.mul({i, pool.func(fn::tan, {u})}), pool.mul({pool.integer(-1), x})});
  }
  if (!candidate) return std::nullopt;
  return accept_candidate("int_trig_reciprocal_sq", expr, *candidate, x, pool, steps);
}

// One summand of the linearised product: coeff·sin(arg) when sine is set, otherwise
// coeff·cos(arg).
struct TrigTerm {
  ExprId coeff;
  ExprId arg;
  bool sine;
};

// Turns a product of sin and cos powers into a sum of single sines and cosines, then integrates
// each summand by itself. For sin(x)^2 the sum is ½ − ½·cos(2·x), so the integral is x/2 −
// sin(2·x)/4.
std::optional<ExprId> linearize(ExprId expr, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps) {
  IdList factors;
  if (const auto* m = pool.node(expr).get_if<node::Mul>()) factors = m->factors;
  else if (pool.node(expr).is<node::Pow>()) factors = {expr};
  else return std::nullopt;

  IdList constants;
  std::vector<std::pair<bool, ExprId>> trig;  // (sine, argument)
  FreeMemo memo;
  for (ExprId f : factors) {
    if (is_free_of_var_memo(f, x, pool, memo)) {
      constants.push_back(f);
      continue;
    }
    ExprId call_node = f;
    std::int64_t copies = 1;
    if (const auto* p = pool.node(f).get_if<node::Pow>()) {
      auto m = node_as_i64(pool, p->exp);
      // A power is unrolled into repeated factors, so it must be a positive integer within the
      // limit. The count after each push bounds the total as well: sin(x)^5·cos(x)^4 passes here
      // but stops at the ninth factor.
      if (!m || *m < 1 || *m > static_cast<std::int64_t>(kMaxTrigFactors)) return std::nullopt;
      call_node = p->base;
      copies = *m;
    }
    auto call = unary_call(call_node, pool);
    if (!call || (call->first != fn::sin && call->first != fn::cos) || !linear_split(call->second, x, pool))
      return std::nullopt;
    for (std::int64_t k = 0; k < copies; ++k) {
      trig.emplace_back(call->first == fn::sin, call->second);
      if (trig.size() > kMaxTrigFactors) return std::nullopt;
    }
  }
  // With fewer than two factors there is no product to linearise, so a single sin or cos is left
  // alone.
  if (trig.size() < 2) return std::nullopt;

  const ExprId half = pool.rational(1, 2);
  // The sum starts as constants·cos(0), which lets the first factor go through the same formulas
  // as the others. A first sin(v) therefore gives two equal halves ½·sin(v).
  std::vector<TrigTerm> terms{{product_of(constants, pool), pool.integer(0), false}};
  for (const auto& [sine, v] : trig) {
    std::vector<TrigTerm> next;
    next.reserve(terms.size() * 2);
    for (const TrigTerm& t : terms) {
      const ExprId h = pool.mul({half, t.coeff});
      // The arguments are simplified so that x − x really becomes 0; integrate_trig_term relies on
      // this to recognise a constant summand.
      const ExprId S = simplified(pool.add({v, t.arg}), pool);
      if (sine && !t.sine) {  // sin v · cos u
        const ExprId D = simplified(pool.add({v, pool.mul({pool.integer(-1), t.arg})}), pool);
        next.push_back({h, S, true});
        next.push_back({h, D, true});
      } else if (sine) {  // sin v · sin u
        const ExprId D = simplified(pool.add({v, pool.mul({pool.integer(-1), t.arg})}), pool);
        next.push_back({h, D, false});
        next.push_back({pool.mul({pool.integer(-1), h}), S, false});
      } else if (!t.sine) {  // cos v · cos u
        const ExprId D = simplified(pool.add({v, pool.mul({pool.integer(-1), t.arg})}), pool);
        next.push_back({h, D, false});
        next.push_back({h, S, false});
      } else {  // cos v · sin u
        // The difference is taken as u − v here, not v − u as in the other branches. Sine is odd,
        // so the reversed order would flip the sign of this term, while for the cosine terms the
        // order does not matter.
        const ExprId D2 = simplified(pool.add({t.arg, pool.mul({pool.integer(-1), v})}), pool);
        next.push_back({h, S, true});
        next.push_back({h, D2, true});
      }
    }
    terms = std::move(next);
  }
  IdList integrals;
  integrals.reserve(terms.size());
  for (const TrigTerm& t : terms) integrals.push_back(integrate_trig_term(t.coeff, t.arg, t.sine, x, pool));
  return accept_candidate("int_trig_linearize", expr, pool.add(integrals), x, pool, steps);
}

// The two reduction formulas share their shape: ∫ f^n = ±f^(n-2)·g/(n-1) +
// (n-2)/(n-1) ∫ f^(n-2). Built iteratively from the innermost integral out.
ExprId reduction_integral(ExprId u, std::int64_t n, bool csc, ExprPool& pool) {
  // Integrates csc(u)^n or sec(u)^n with respect to u, for n of at least 1. The powers 1 and 2
  // have direct answers: a logarithm for 1, and −cos(u)/sin(u) or tan(u) for 2.
  const ExprId s = pool.func(fn::sin, {u});
  const ExprId c = pool.func(fn::cos, {u});
  const ExprId base1 = csc ? pool.func(fn::log, {pool.mul({pool.add({pool.integer(1), pool.mul({pool.integer(-1), c})}),
                                                         inverse(s, pool)})})
                           : pool.func(fn::log, {pool.mul({pool.add({pool.integer(1), s}), inverse(c, pool)})});
  const ExprId base2 = csc ? pool.mul({pool.integer(-1), c, inverse(s, pool)}) : pool.func(fn::tan, {u});
  // The formula lowers the power by 2, so odd n builds on the integral of power 1 and even n on
  // that of power 2.
  std::int64_t k = n % 2 == 1 ? 1 : 2;
  ExprId acc = k == 1 ? base1 : base2;
  // At the start of each pass acc holds the integral of power k − 2. For sec(u)^3 one pass gives
  // ½·tan(u)/cos(u) + ½·log((1 + sin(u))/cos(u)); for n of 1 or 2 the loop does not run.
  for (k += 2; k <= n; k += 2) {
    const auto m = static_cast<std::int32_t>(k);
    const ExprId lead = csc ? pool.mul({pool.rational(-1, m - 1), pool.pow(s, pool.integer(-(m - 2))),
                                        pool.mul({c, inverse(s, pool)})})
                            : pool.mul({pool.rational(1, m - 1), pool.pow(c, pool.integer(-(m - 2))),
                                        pool.func(fn::tan, {u})});
    acc = pool.add({lead, pool.mul({pool.rational(m - 2, m - 1), acc})});
  }
  return acc;
}

// Stands for tan(x/2). It is replaced by that expression before weierstrass_rule checks its
// candidate.
ExprId weierstrass_symbol(ExprPool& pool) { return pool.symbol("__weierstrass_t", Domain::Real); }

// Writes e as an expression in t, with sin, cos and tan of x replaced by rational functions of t.
// It fails if x remains in another form, because the nested integral must depend on t alone.
std::optional<ExprId> rewrite(ExprId e, ExprId x, ExprId t, ExprPool& pool, FreeMemo& memo) {
  if (is_free_of_var_memo(e, x, pool, memo)) return e;
  // A bare x would turn into 2·atan(t), which is not rational in t, so x + sin(x) is refused.
  if (e == x) return std::nullopt;
  // The node is copied because the recursive calls below add nodes to the pool while its children
  // are still being read.
  const ExprData node = pool.node(e);
  const ExprId one_plus_t2 = pool.add({pool.integer(1), pool.pow(t, pool.integer(2))});
  if (const auto* call = node.get_if<node::Func>()) {
    // The half-angle formulas are written for the argument x itself, so sin(2·x) is refused even
    // though it is linear in x.
    if (call->args.size() != 1 || call->args[0] != x) return std::nullopt;
    if (call->name == fn::sin) return pool.mul({pool.integer(2), t, inverse(one_plus_t2, pool)});
    if (call->name == fn::cos)
      return pool.mul({pool.add({pool.integer(1), pool.mul({pool.integer(-1), pool.pow(t, pool.integer(2))})}),
                       inverse(one_plus_t2, pool)});
    if (call->name == fn::tan)
      return pool.mul({pool.integer(2), t,
                       inverse(pool.add({pool.integer(1), pool.mul({pool.integer(-1), pool.pow(t, pool.integer(2))})}),
                               pool)});
    return std::nullopt;
  }
  if (const auto* p = node.get_if<node::Pow>()) {
    // Only the base is rewritten; an exponent containing x ends the attempt.
    if (!is_free_of_var_memo(p->exp, x, pool, memo)) return std::nullopt;
    auto b = rewrite(p->base, x, t, pool, memo);
    if (!b) return std::nullopt;
    return pool.pow(*b, p->exp);
  }
  const bool sum = node.is<node::Add>();
  if (!sum && !node.is<node::Mul>()) return std::nullopt;
  IdList out;
  for (ExprId c : sum ? node.as<node::Add>().terms : node.as<node::Mul>().factors) {
    auto r = rewrite(c, x, t, pool, memo);
    if (!r) return std::nullopt;
    out.push_back(*r);
  }
  return sum ? pool.add(std::move(out)) : pool.mul(std::move(out));
}

}  // namespace

// Integrates c·sin(u) or c·cos(u) over x, where u must be linear in x or free of it. If no linear
// part is found the term counts as constant and is multiplied by x, as for the cos(0) summand that
// sin(x)^2 produces.
ExprId integrate_trig_term(ExprId c, ExprId u, bool is_sine, ExprId x, ExprPool& pool) {
  const ExprId f = pool.func(is_sine ? fn::sin : fn::cos, {u});
  auto split = linear_split(u, x, pool);
  if (!split) return pool.mul({c, f, x});
  const ExprId i = inverse(split->first, pool);
  if (is_sine) return pool.mul({pool.integer(-1), c, i, pool.func(fn::cos, {u})});
  return pool.mul({c, i, pool.func(fn::sin, {u})});
}

// Both functions integrate with respect to u, so the caller must still divide by the coefficient
// of x in u.
ExprId csc_power_integral(ExprId u, std::int64_t n, ExprPool& pool) { return reduction_integral(u, n, true, pool); }
ExprId sec_power_integral(ExprId u, std::int64_t n, ExprPool& pool) { return reduction_integral(u, n, false, pool); }

// The two rules do not compete: linearize refuses negative powers and tan, which are the forms
// reciprocal_square accepts.
std::optional<ExprId> trig_rules(ExprId expr, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                                 const Integrator&) {
  if (auto r = reciprocal_square(expr, x, pool, steps)) return r;
  return linearize(expr, x, pool, steps);
}

std::optional<ExprId> reciprocal_trig_power_rule(ExprId expr, ExprId x, ExprPool& pool,
                                                 std::vector<RewriteStep>& steps, const Integrator&) {
  const auto* p = pool.node(expr).get_if<node::Pow>();
  if (!p) return std::nullopt;
  auto e = node_as_i64(pool, p->exp);
  if (!e) return std::nullopt;
  ExprId base = p->base;
  std::int64_t exponent = *e;
  // One nested power is folded into the outer one, so (cos(x)^2)^(-2) is treated as cos(x)^(-4).
  // The multiplication is checked for overflow before the range test below sees the product.
  if (const auto* inner = pool.node(base).get_if<node::Pow>()) {
    auto e2 = node_as_i64(pool, inner->exp);
    if (!e2 || __builtin_mul_overflow(exponent, *e2, &exponent)) return std::nullopt;
    base = inner->base;
  }
  auto call = unary_call(base, pool);
  if (!call || (call->first != fn::sin && call->first != fn::cos)) return std::nullopt;
  // After this test −exponent lies between 1 and 8, as reduction_integral needs.
  if (exponent >= 0 || exponent < -kMaxReciprocalPower) return std::nullopt;
  auto split = linear_split(call->second, x, pool);
  if (!split) return std::nullopt;
  const ExprId F = call->first == fn::sin ? csc_power_integral(call->second, -exponent, pool)
                                        : sec_power_integral(call->second, -exponent, pool);
  return accept_candidate("int_reciprocal_trig_power", expr, pool.mul({inverse(split->first, pool), F}), x, pool,
                          steps);
}

// Looks for sin, cos or tan applied to exactly x, also inside other one-argument calls, as in
// log(sin(x)). Calls with more arguments are not searched.
bool contains_trig_of_var(ExprId e, ExprId x, const ExprPool& pool) {
  return kernel::walk_dag(pool, e, [&](ExprId, const ExprData& node, auto enter) {
    if (const auto* call = node.get_if<node::Func>()) {
      if (call->args.size() != 1) return false;
      if (call->args[0] == x && (call->name == fn::sin || call->name == fn::cos || call->name == fn::tan)) return true;
      enter(call->args[0]);
    } else {
      kernel::for_each_arith_child(node, enter);
    }
    return false;
  });
}

// Decides whether the Weierstrass substitution is worth trying: some negative integer power must
// have sin, cos or tan of x in its base. 1/(2 + cos(x)) qualifies, sin(x)/3 does not.
bool has_trig_reciprocal(ExprId e, ExprId x, const ExprPool& pool) {
  return kernel::walk_dag(pool, e, [&](ExprId, const ExprData& node, auto enter) {
    if (const auto* p = node.get_if<node::Pow>()) {
      auto k = node_as_i64(pool, p->exp);
      if (k && *k < 0 && contains_trig_of_var(p->base, x, pool)) return true;
    }
    kernel::for_each_arith_child(node, enter);
    return false;
  });
}

std::optional<ExprId> weierstrass_rewrite(ExprId e, ExprId x, ExprId t, ExprPool& pool) {
  FreeMemo memo;
  return rewrite(e, x, t, pool, memo);
}

// There are three outcomes: an antiderivative, an empty value when the rule does not apply, and an
// error when the nested integral ran out of budget.
std::expected<std::optional<ExprId>, IntegrateError> weierstrass_rule(ExprId expr, ExprId x, ExprPool& pool,
                                                                      std::vector<RewriteStep>& steps,
                                                                      const Integrator& integrator) {
  if (!has_trig_reciprocal(expr, x, pool)) return std::nullopt;
  const ExprId t = weierstrass_symbol(pool);
  auto R = weierstrass_rewrite(expr, x, t, pool);
  if (!R) return std::nullopt;
  // From t = tan(x/2) follows dx = 2/(1 + t²) dt. For 1/(1 + cos(x)) the rewritten integrand is (1
  // + t²)/2, the product with dx/dt is 1, its integral is t, and the answer is tan(x/2).
  const ExprId dx_dt = pool.mul({pool.integer(2), inverse(pool.add({pool.integer(1), pool.pow(t, pool.integer(2))}), pool)});
  const ExprId g = simplified(pool.mul({*R, dx_dt}), pool);
  // A sum over the roots of a polynomial in t cannot be substituted back.
  Nesting inner = integrator.nesting();
  inner.root_sums = RootSums::None;
  IntegrateOutcome nested = core_integrate(g, t, pool, integrator.nested(inner));
  if (!nested) {
    // An exhausted budget has to reach the caller as an error, since passing would look as if the
    // rule did not fit. Other failures of the nested integral just make the rule pass.
    if (nested.error().is_budget_exhaustion()) return std::unexpected(std::move(nested.error()));
    return std::nullopt;
  }
  const ExprId back = pool.func(fn::tan, {pool.mul({pool.rational(1, 2), x})});
  // After the substitution the result is in x again, so the check below compares it with the
  // original integrand and covers the rewriting and the substitution back as well.
  const ExprId F = simplified(pool.subs(nested->value, SubstMap{{t, back}}), pool);
  return accept_candidate("int_weierstrass_trig", expr, F, x, pool, steps);
}

}  // namespace vantorel::engine
