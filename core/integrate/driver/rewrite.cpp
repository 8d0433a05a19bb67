// The rewrite tier: an integrand the tiers declined, written in the forms
// their algorithms read, and integrated again.
//
// - sinh, cosh, tanh of u as rational functions of exp(u);
// - c^u with c > 0 free of x as exp(u·log c);
// - a product of exponentials as one exponential of the sum;
// - exponentials of q·x + d (q rational) as exp(d)·exp(g·x)^(q/g) for the
//   gcd g of the q's: a rational function of one exponential, which the
//   Risch exponential case integrates;
// - f(x) = g(k·x) with a parameter k: g integrated in u = k·x, under k ≠ 0;
// - a rational function of one exponential with parameters: u = exp(c·x);
// - sin, cos, tan of k·x (k a small integer) in sin x and cos x when the
//   integrand holds several multiples: a rational function of sin x and
//   cos x for the half-angle rule.
// Each is an identity, and the antiderivative of the rewritten integrand is
// still checked against the integrand as given.
#include <algorithm>
#include <functional>
#include <numeric>
#include <unordered_map>

#include "core/integrate/driver/integrate.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/assumptions.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::tiers {
namespace {

using engine::is_free_of_var_hashed;
using engine::linear_split;

constexpr std::int64_t kMaxMultiple = 6;

ExprId simp(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }
ExprId neg(ExprId e, ExprPool& pool) { return pool.mul({pool.integer(-1), e}); }

const node::Func* unary(ExprId e, const ExprPool& pool) {
  const auto* call = pool.node(e).get_if<node::Func>();
  return call && call->args.size() == 1 ? call : nullptr;
}

bool is_trig(std::string_view name) { return name == fn::sin || name == fn::cos || name == fn::tan; }

// exp(v)^n for an exponential factor: (v, n); n an Integer.
std::optional<std::pair<ExprId, ExprId>> exp_factor(ExprId e, ExprPool& pool) {
  if (const auto* call = unary(e, pool); call && call->name == fn::exp) return std::pair{call->args[0], pool.integer(1)};
  if (const auto* p = pool.node(e).get_if<node::Pow>())
    if (const auto* call = unary(p->base, pool);
        call && call->name == fn::exp && pool.node(p->exp).is<node::Integer>())
      return std::pair{call->args[0], p->exp};
  return std::nullopt;
}

// The hyperbolic functions, constant bases and products of exponentials.
ExprId to_exponentials(ExprId f, ExprId x, ExprPool& pool) {
  kernel::MemoRewrite walk(pool, [x](auto& self, ExprId id) -> ExprId {
    ExprPool& p = self.pool();
    if (is_free_of_var_hashed(id, x, p)) return id;
    const ExprId e = self.children(id);
    if (const auto* call = unary(e, p)) {
      const std::string& name = call->name;
      if (name != fn::sinh && name != fn::cosh && name != fn::tanh) return e;
      const ExprId E = p.func(fn::exp, {call->args[0]});
      const ExprId E2 = p.pow(E, p.integer(2));
      const ExprId minus = p.add({E2, p.integer(-1)}), plus = p.add({E2, p.integer(1)});
      if (name == fn::tanh) return p.mul({minus, p.pow(plus, p.integer(-1))});
      return p.mul({name == fn::sinh ? minus : plus, p.rational(1, 2), p.pow(E, p.integer(-1))});
    }
    if (const auto* pw = p.node(e).get_if<node::Pow>()) {
      const ExprId base = pw->base, power = pw->exp;
      if (is_free_of_var_hashed(base, x, p) &&
          assumptions::known_sign(base, p) == assumptions::SignClass::Positive)
        return p.func(fn::exp, {p.mul({power, p.func(fn::log, {base})})});
      return e;
    }
    if (const auto* m = p.node(e).get_if<node::Mul>()) {
      IdList rest, args;
      for (ExprId c : IdList(m->factors)) {
        if (auto ef = exp_factor(c, p)) args.push_back(p.mul({ef->second, ef->first}));
        else rest.push_back(c);
      }
      if (args.size() < 2) return e;
      rest.push_back(p.func(fn::exp, {simp(p.add(std::move(args)), p)}));
      return p.mul(std::move(rest));
    }
    return e;
  });
  return walk(f);
}

// The arguments of the one-argument calls `pick` accepts that depend on x,
// each once, in the order met.
template <class Pick>
IdList call_args(ExprId e, ExprId x, const ExprPool& pool, Pick pick) {
  IdList out;
  kernel::NodeMemo<bool> seen;
  std::function<bool(ExprId)> go = [&](ExprId id) {
    return seen.get(id, [&](ExprId i) {
      if (const auto* call = unary(i, pool);
          call && pick(call->name) && !is_free_of_var_hashed(call->args[0], x, pool) &&
          std::find(out.begin(), out.end(), call->args[0]) == out.end())
        out.push_back(call->args[0]);
      pool.node(i).for_each_child([&](ExprId c) { go(c); });
      return true;
    });
  };
  go(e);
  return out;
}

// Arguments a_i = n_i·(g·x) + d_i with integers n_i and one rational g > 0.
struct Multiples {
  ExprId base;  // g·x
  std::vector<std::int64_t> n;
  IdList d;
};

std::optional<Multiples> common_multiples(const IdList& args, ExprId x, ExprPool& pool) {
  std::vector<std::pair<std::int64_t, std::int64_t>> qs;
  Multiples out;
  std::int64_t num = 0, den = 1;
  for (ExprId a : args) {
    auto split = linear_split(a, x, pool);
    if (!split) return std::nullopt;
    auto q = pool.as_rational(simp(split->first, pool));
    if (!q || q->sign() == 0 || !q->num().fits_i64() || !q->den().fits_i64()) return std::nullopt;
    const std::int64_t p = q->num().to_i64();
    const std::int64_t r = q->den().to_i64();
    if (p == INT64_MIN || r > (std::int64_t{1} << 20)) return std::nullopt;
    qs.emplace_back(p, r);
    num = std::gcd(num, p < 0 ? -p : p);
    den = std::lcm(den, r);
    if (den > (std::int64_t{1} << 20)) return std::nullopt;
    out.d.push_back(simp(split->second, pool));
  }
  // q_i / g = (p_i/r_i)·(den/num).
  for (auto [p, r] : qs) {
    const __int128 k = static_cast<__int128>(p) * (den / r);
    if (k % num != 0) return std::nullopt;
    const __int128 n = k / num;
    if (n > INT32_MAX || n < INT32_MIN) return std::nullopt;
    out.n.push_back(static_cast<std::int64_t>(n));
  }
  out.base = simp(pool.mul({pool.rational_i64(num, den), x}), pool);
  return out;
}

bool is_zero_expr(ExprId e, const ExprPool& pool) {
  const auto* z = pool.node(e).get_if<node::Integer>();
  return z && z->value.is_zero();
}

// e with each one-argument call name(a_i) of a name `pick` accepts replaced
// by image(name, i).
template <class Pick, class Image>
ExprId replace_calls(ExprId e, const IdList& args, ExprPool& pool, Pick pick, Image image) {
  kernel::MemoRewrite walk(pool, [&](auto& self, ExprId id) -> ExprId {
    if (const auto* call = unary(id, self.pool()); call && pick(call->name)) {
      const auto it = std::find(args.begin(), args.end(), call->args[0]);
      if (it != args.end()) return image(call->name, static_cast<std::size_t>(it - args.begin()));
    }
    return self.children(id);
  });
  return walk(e);
}

// Exponentials of n_i·(g·x) + d_i as exp(d_i)·exp(g·x)^n_i.
ExprId one_exponential(ExprId e, ExprId x, ExprPool& pool) {
  auto is_exp = [](std::string_view name) { return name == fn::exp; };
  const IdList args = call_args(e, x, pool, is_exp);
  if (args.empty()) return e;
  auto m = common_multiples(args, x, pool);
  if (!m) return e;
  const ExprId E = pool.func(fn::exp, {m->base});
  return replace_calls(e, args, pool, is_exp, [&](std::string_view, std::size_t i) {
    const ExprId power = pool.pow(E, pool.integer_i64(m->n[i]));
    return is_zero_expr(m->d[i], pool) ? power : pool.mul({pool.func(fn::exp, {m->d[i]}), power});
  });
}

// sin, cos and tan of n_i·(g·x) in s = sin(g·x) and c = cos(g·x), by
// cos(n·t) + i·sin(n·t) = (c + i·s)^n; only for several multiples up to
// kMaxMultiple and no phase.
ExprId single_angle(ExprId e, ExprId x, ExprPool& pool) {
  auto trig = [](std::string_view name) { return is_trig(name); };
  const IdList args = call_args(e, x, pool, trig);
  if (args.size() < 2) return e;
  auto m = common_multiples(args, x, pool);
  if (!m) return e;
  std::int64_t top = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!is_zero_expr(m->d[i], pool)) return e;
    top = std::max(top, m->n[i] < 0 ? -m->n[i] : m->n[i]);
  }
  if (top > kMaxMultiple) return e;
  const ExprId s = pool.func(fn::sin, {m->base}), c = pool.func(fn::cos, {m->base});
  std::vector<ExprId> C{pool.integer(1)}, S{pool.integer(0)};
  for (std::int64_t k = 1; k <= top; ++k) {
    C.push_back(simp(pool.add({pool.mul({C.back(), c}), neg(pool.mul({S.back(), s}), pool)}), pool));
    S.push_back(simp(pool.add({pool.mul({S[k - 1], c}), pool.mul({C[k - 1], s})}), pool));
  }
  return replace_calls(e, args, pool, trig, [&](std::string_view name, std::size_t i) {
    const std::int64_t n = m->n[i], a = n < 0 ? -n : n;
    const ExprId sine = n < 0 ? neg(S[a], pool) : S[a];
    if (name == fn::cos) return C[a];
    if (name == fn::sin) return sine;
    return pool.mul({sine, pool.pow(C[a], pool.integer(-1))});
  });
}

thread_local bool rewriting = false;

bool is_number(ExprId e, const ExprPool& pool) { return pool.as_rational(e).has_value(); }

// The first coefficient k of a linear argument k·x (no constant term) of a
// call or a power base that is free of x and not a number.
std::optional<ExprId> symbolic_scale(ExprId f, ExprId x, ExprPool& pool) {
  std::optional<ExprId> found;
  kernel::NodeMemo<bool> seen;
  std::function<bool(ExprId)> go = [&](ExprId id) {
    return seen.get(id, [&](ExprId i) {
      if (found || is_free_of_var_hashed(i, x, pool)) return true;
      IdList args;
      if (const auto* call = unary(i, pool)) args.push_back(call->args[0]);
      if (const auto* pw = pool.node(i).get_if<node::Pow>()) args = {pw->base, pw->exp};
      for (ExprId a : args)
        if (auto split = linear_split(a, x, pool); split && !found && is_zero_expr(simp(split->second, pool), pool)) {
          const ExprId k = simp(split->first, pool);
          if (!is_number(k, pool)) found = k;
        }
      pool.node(i).for_each_child([&](ExprId c) { go(c); });
      return true;
    });
  };
  go(f);
  return found;
}

bool free_of_symbols_of(ExprId g, ExprId k, const ExprPool& pool) {
  bool free = true;
  kernel::NodeMemo<bool> seen;
  std::function<bool(ExprId)> go = [&](ExprId id) {
    return seen.get(id, [&](ExprId i) {
      if (pool.node(i).is<node::Symbol>() && !is_free_of_var_hashed(g, i, pool)) free = false;
      pool.node(i).for_each_child([&](ExprId c) { go(c); });
      return true;
    });
  };
  go(k);
  return free;
}

// f(x) = g(k·x) with g free of the symbols of k: ∫ f dx = G(k·x)/k under
// k ≠ 0, G = ∫ g(u) du integrated with numbers where the parameters were.
TierOutcome scaled(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  auto k = symbolic_scale(f, x, pool);
  if (!k) return std::nullopt;
  const ExprId u = pool.symbol("__scaled_u", Domain::Real);
  const ExprId g = simp(pool.subs(f, SubstMap{{x, pool.mul({u, pool.pow(*k, pool.integer(-1))})}}), pool);
  if (!is_free_of_var_hashed(g, x, pool) || !free_of_symbols_of(g, *k, pool)) return std::nullopt;
  IntegrateOutcome r = core_integrate(g, u, pool, integrator);
  if (!r) return r.error().is_budget_exhaustion() ? TierOutcome(std::move(r)) : std::nullopt;
  const ExprId F =
      simp(pool.mul({pool.subs(r->value, SubstMap{{u, pool.mul({*k, x})}}), pool.pow(*k, pool.integer(-1))}), pool);
  if (!is_free_of_var_hashed(F, u, pool)) return std::nullopt;
  if (engine::check_antiderivative(F, f, x, pool) == engine::Verdict::Failed) return std::nullopt;
  std::vector<RewriteStep> steps{RewriteStep{"integrand_scaled_variable", f, g, {SideCondition::non_zero(*k)}}};
  steps.insert(steps.end(), std::make_move_iterator(r->steps.begin()), std::make_move_iterator(r->steps.end()));
  return Derivation{std::move(steps), F};
}


// A rational function of one exponential E = exp(c·x), c rational, with
// parameters the Risch tier's base field does not hold: u = E, dx = du/(c·u),
// the rational function of u integrated (the rule engine takes parameters).
TierOutcome exponential_substitution(ExprId f, ExprId g, ExprId x, ExprPool& pool, const Integrator& integrator) {
  auto is_exp = [](std::string_view name) { return name == fn::exp; };
  const IdList args = call_args(g, x, pool, is_exp);
  if (args.size() != 1) return std::nullopt;
  auto split = linear_split(args[0], x, pool);
  if (!split || !is_zero_expr(simp(split->second, pool), pool)) return std::nullopt;
  const ExprId c = simp(split->first, pool);
  if (!is_number(c, pool)) return std::nullopt;
  const ExprId u = pool.symbol("__exp_u", Domain::Positive);
  const ExprId h = replace_calls(g, args, pool, is_exp, [&](std::string_view, std::size_t) { return u; });
  if (!is_free_of_var_hashed(h, x, pool)) return std::nullopt;
  const ExprId R = simp(pool.mul({h, pool.pow(pool.mul({c, u}), pool.integer(-1))}), pool);
  Nesting nesting = integrator.nesting();
  nesting.root_sums = RootSums::None;
  rewriting = true;
  IntegrateOutcome r = core_integrate(R, u, pool, integrator.nested(nesting));
  rewriting = false;
  if (!r) return r.error().is_budget_exhaustion() ? TierOutcome(std::move(r)) : std::nullopt;
  const ExprId F = simp(pool.subs(r->value, SubstMap{{u, pool.func(fn::exp, {args[0]})}}), pool);
  if (!is_free_of_var_hashed(F, u, pool)) return std::nullopt;
  if (engine::check_antiderivative(F, f, x, pool) == engine::Verdict::Failed) return std::nullopt;
  std::vector<RewriteStep> steps{RewriteStep{"exponential_substitution", f, R, {}}};
  steps.insert(steps.end(), std::make_move_iterator(r->steps.begin()), std::make_move_iterator(r->steps.end()));
  return Derivation{std::move(steps), F};
}

}  // namespace

TierOutcome rewrite(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  // A sum goes term by term first (the driver's last step): its terms get
  // this tier one by one, and a term the other tiers answer keeps its form.
  // Inside integration by parts the sub-integrals stay as they are: a
  // rewritten one would let by parts answer what the terms answer plainly.
  if (rewriting || integrator.nesting().by_parts || pool.node(f).is<node::Add>()) return std::nullopt;
  if (TierOutcome r = scaled(f, x, pool, integrator)) return r;
  ExprId g = to_exponentials(f, x, pool);
  g = single_angle(one_exponential(g, x, pool), x, pool);
  if (g != f) {
    rewriting = true;
    IntegrateOutcome r = core_integrate(g, x, pool, integrator);
    rewriting = false;
    if (!r && r.error().is_budget_exhaustion()) return r;
    if (r && engine::check_antiderivative(r->value, f, x, pool) != engine::Verdict::Failed) {
      std::vector<RewriteStep> steps{RewriteStep{"integrand_rewrite", f, g, {}}};
      steps.insert(steps.end(), std::make_move_iterator(r->steps.begin()), std::make_move_iterator(r->steps.end()));
      return Derivation{std::move(steps), r->value};
    }
  }
  return exponential_substitution(f, g, x, pool, integrator);
}

}  // namespace vantorel::tiers
