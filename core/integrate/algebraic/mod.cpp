// The route chain, and the integrator of A + B·√P with its splitting.
#include <fmt/format.h>
#include <algorithm>

#include "core/integrate/algebraic/algebraic.hpp"
#include "core/integrate/algebraic/curve.hpp"
#include "core/integrate/algebraic/elliptic_output.hpp"
#include "core/integrate/algebraic/generator_subst.hpp"
#include "core/integrate/algebraic/pullback.hpp"
#include "core/kernel/rebuild.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {
namespace algebraic {
namespace {

// Control enters at tier, which brings the integrand into one spelling and hands it to dispatch;
// dispatch asks its routes in a fixed order and returns the first answer. integrate_sqrt, one of
// those routes, finds the single generator, reads the integrand as a pair (A, B) through
// split_sqrt and the sqrt_pair arithmetic, and tries the genus-one routes before it integrates the
// two halves apart. In dispatch an empty optional means that a route passes, while an error held
// in it is an answer and ends the chain.
constexpr const char* kOneGenerator =
    "algebraic integrator requires exactly one sqrt(P(x)) generator; multiple or nested generators are not "
    "supported in v1.1";
constexpr const char* kNoSplit =
    "could not decompose integrand into A(x) + B(x)·sqrt(P(x)); expression structure is not supported";

using parametrize::euler, parametrize::euler_general, parametrize::euler_conic_point, parametrize::genus0_parametrize;
RouteResult arcsin_quadratic(ExprId f, ExprId x, ExprPool& pool, const Integrator&) {
  return parametrize::arcsin_quadratic(f, x, pool);
}

// The genus-one routes for f = A + B·√P: the logarithmic route, then the
// elliptic output of the first and of higher kinds. A route that declines
// is skipped silently.
std::optional<Derivation> genus_one_routes(ExprId f, ExprId A, ExprId B, ExprId P, ExprId x, ExprPool& pool) {
  // An elliptic formula holds on its window only: the step says where.
  auto derivation = [&](ExprId F, const char* step, std::vector<SideCondition> window = {}) {
    // The simplifier's steps go in first and the named step last, so the derivation ends on the
    // value it returns.
    SimplifyResult D = rules::simplify(F, pool);
    std::vector<RewriteStep> L(std::make_move_iterator(D.steps.begin()), std::make_move_iterator(D.steps.end()));
    L.push_back(RewriteStep{step, f, D.value, std::move(window)});
    return Derivation{std::move(L), D.value};
  };
  auto Pq = expanded_polynomial(P, x, pool);
  // A = 0 gets the zero function directly, without a conversion. P, A and B must all convert
  // before the logarithmic route is tried; otherwise control goes on to the elliptic outputs,
  // which take the expressions themselves.
  auto RA = is_zero(A, pool) ? std::optional<RatFn>(RatFn::from_i64(0)) : RatFn::from_expr_normal(A, x, pool);
  auto RB = RatFn::from_expr_normal(B, x, pool);
  if (Pq && RA && RB) {
    // Entry i is the coefficient of (√P)^i, so A has to come before B.
    const std::vector<RatFn> integrand{*RA, *RB};
    if (auto F = genus1_log::integrate(*Pq, integrand, x, pool)) return derivation(*F, "genus1_elliptic_log");
  }
  const gate::GateConfig options = elliptic_output::default_gate_config();
  if (auto out = elliptic_output::first_kind(A, B, P, x, pool, options); out.certified)
    return derivation(out.value, "genus1_elliptic_firstkind_output", std::move(out.window));
  if (auto out = elliptic_output::higher_kind(A, B, P, x, pool, options); out.certified)
    return derivation(out.value, "genus1_elliptic_higherkind_output", std::move(out.window));
  return std::nullopt;
}

using Route = RouteResult (*)(ExprId, ExprId, ExprPool&, const Integrator&);

// Accepts a one-argument sqrt call or a power of exactly 1/2. collect_sqrt_generators lists a
// power with any rational exponent, so x^(1/3) or P^(−1/2) is collected there and turned away
// here.
bool is_generator(ExprId g, const ExprPool& pool) {
  const ExprData& n = pool.node(g);
  if (const auto* call = n.get_if<node::Func>()) return call->name == fn::sqrt && call->args.size() == 1;
  if (const auto* p = n.get_if<node::Pow>()) {
    const auto* r = pool.node(p->exp).get_if<node::Rational>();
    return r && r->value == BigRat(BigInt(1), BigInt(2));
  }
  return false;
}

// Call only after is_generator has accepted g: the power node is dereferenced without a test.
ExprId radicand_of(ExprId g, const ExprPool& pool) {
  const ExprData& n = pool.node(g);
  if (const auto* call = n.get_if<node::Func>()) return call->args[0];
  return n.get_if<node::Pow>()->base;
}

}  // namespace

// Looks at the node alone: x − x as an unsimplified sum is not zero here, so callers simplify
// first where that matters.
bool is_zero(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* z = n.get_if<node::Integer>()) return z->value.is_zero();
  if (const auto* r = n.get_if<node::Rational>()) return r->value.sign() == 0;
  return false;
}

void collect_sqrt_generators(ExprId e, const ExprPool& pool, IdList& list) {
  // Each shared node once (a generator met again is listed once).
  kernel::walk_dag(pool, e, [&](ExprId id, const ExprData& n, auto enter) {
    if (n.is<node::Add>() || n.is<node::Mul>()) {
      n.for_each_child(enter);
    } else if (const auto* p = n.get_if<node::Pow>()) {
      // A listed root is not entered: √(x + √x) yields the outer root only. For another exponent
      // the base is searched but the exponent is not.
      if (pool.node(p->exp).is<node::Rational>()) list.push_back(id);
      else enter(p->base);
    } else if (const auto* call = n.get_if<node::Func>()) {
      if (call->name == fn::sqrt && call->args.size() == 1) list.push_back(id);
      else n.for_each_child(enter);
    }
    return false;
  });
}

// Finds (a, b) with e = a + b·g, where g² = d; for e = x + 3g that is (x, 3). It recurses through
// sums, products and integer powers and gives none for any other shape that holds g. The parts
// come back unsimplified.
std::optional<std::pair<ExprId, ExprId>> split_sqrt(ExprId e, ExprId g, ExprId d, ExprPool& pool) {
  using Split = std::optional<std::pair<ExprId, ExprId>>;
  if (e == g) return std::pair{pool.integer(0), pool.integer(1)};
  // g is passed where a variable is expected: the test asks whether g occurs in e at all.
  if (genus_zero::is_free_of_var(e, g, pool)) return std::pair{e, pool.integer(0)};
  const ExprData& n = pool.node(e);
  auto from_pair = [](const std::optional<sqrt_pair::Pair>& p) -> Split {
    if (!p) return std::nullopt;
    return std::pair{p->a, p->b};
  };
  if (const auto* p = n.get_if<node::Pow>()) {
    // Copied, so that base and exponent stay readable whatever the pool does to its nodes while
    // the recursion adds new ones.
    const node::Pow pw = *p;
    auto k = eval_const_i64(pw.exp, pool, 8);
    if (!k) return std::nullopt;
    if (pw.base == g) {
      const std::int64_t m = *k;
      if (m == 0) return std::pair{pool.integer(1), pool.integer(0)};
      // A negative power goes through the pair inverse, which refuses a radicand that simplifies
      // to 0. For m = −1 it gives (0, 1/d), that is g/d.
      if (m < 0) return from_pair(sqrt_pair::pow(sqrt_pair::from_radical(pool.integer(1), pool), m, d, pool));
      // g^5 = d²·g gives (0, d²), and g^4 = d² gives (d², 0).
      if (m % 2 != 0) return std::pair{pool.integer(0), pool.pow(d, pool.integer_i64((m - 1) / 2))};
      return std::pair{pool.pow(d, pool.integer_i64(m / 2)), pool.integer(0)};
    }
    auto base = split_sqrt(pw.base, g, d, pool);
    if (!base) return std::nullopt;
    return from_pair(sqrt_pair::pow({base->first, base->second}, *k, d, pool));
  }
  if (n.is<node::Func>()) return std::nullopt;  // another root, or a call, holding g
  if (n.is<node::Add>()) {
    IdList as, bs;
    for (ExprId t : pool.arith_children(e)) {
      auto s = split_sqrt(t, g, d, pool);
      if (!s) return std::nullopt;
      as.push_back(s->first);
      bs.push_back(s->second);
    }
    return std::pair{pool.add(std::move(as)), pool.add(std::move(bs))};
  }
  if (n.is<node::Mul>()) {
    // The product starts from (1, 0) and takes in one factor at a time; (x + g)·(x − g) ends with
    // x² − d in its first part and a second part that cancels.
    sqrt_pair::Pair acc = sqrt_pair::one(pool);
    for (ExprId t : pool.arith_children(e)) {
      auto s = split_sqrt(t, g, d, pool);
      if (!s) return std::nullopt;
      acc = sqrt_pair::mul(acc, {s->first, s->second}, d, pool);
    }
    return std::pair{acc.a, acc.b};
  }
  return std::nullopt;
}

IntegrateOutcome integrate_sqrt(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  IdList gens;
  collect_sqrt_generators(f, pool, gens);
  // Generators are compared by node id, so sqrt(P) and P^(1/2) would count as two; tier unifies
  // the spelling of polynomial radicands beforehand.
  std::sort(gens.begin(), gens.end());
  gens.erase(std::unique(gens.begin(), gens.end()), gens.end());
  if (gens.size() != 1 || !is_generator(gens[0], pool))
    return std::unexpected(IntegrateError::not_implemented(kOneGenerator));
  const ExprId g = gens[0], P = radicand_of(g, pool);
  auto split = split_sqrt(f, g, P, pool);
  if (!split) return std::unexpected(IntegrateError::not_implemented(kNoSplit));
  // is_zero sees literal zeros only, so the choices below depend on this simplification: a B that
  // merely cancels to 0 would otherwise be sent to the root integrators.
  const ExprId A = rules::simplify(split->first, pool).value;
  const ExprId B = rules::simplify(split->second, pool).value;
  if (!is_zero(B, pool))
    if (auto d = genus_one_routes(f, A, B, P, x, pool)) return std::move(*d);

  // The list starts only after the genus-one routes have passed, so no step of theirs can end up
  // in it. Both halves append to it, A first; if either half fails, its error is the result and
  // the other half's work is dropped.
  std::vector<RewriteStep> L;
  const ExprId Z = pool.integer(0);
  ExprId W = Z, X = Z;
  if (!is_zero(A, pool)) {
    auto r = engine::integrate_by_rules(A, x, pool, L, integrator);
    if (!r) return std::unexpected(std::move(r.error()));
    W = *r;
  }
  if (!is_zero(B, pool)) {
    auto r = genus_zero::integrate_b_sqrt_p(B, P, g, x, pool, L, integrator);
    if (!r) return std::unexpected(std::move(r.error()));
    X = *r;
  }
  // A half that is 0 is left out of the sum; with both at 0 the result is X, the integer 0.
  const ExprId R = is_zero(W, pool) ? X : is_zero(X, pool) ? W : pool.add({W, X});
  SimplifyResult D = rules::simplify(R, pool);
  L.insert(L.end(), std::make_move_iterator(D.steps.begin()), std::make_move_iterator(D.steps.end()));
  L.push_back(RewriteStep{"algebraic_risch", f, D.value, {}});
  return Derivation{std::move(L), D.value};
}

IntegrateOutcome dispatch(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  if (auto r = genus0_parametrize(f, x, pool, integrator)) return std::move(*r);
  if (auto r = jacobian_torsion::simple_radical_risch(f, x, pool, integrator)) {
    // Only the kind of the error changes here. It is still returned at once, so no later route
    // runs after it.
    if (!*r && r->error().kind() == IntegrateError::Kind::NonElementary)
      return std::unexpected(IntegrateError::not_implemented(fmt::format(
          "simple-radical route: {} — reported without a logarithmic-part analysis, so it is a decline, not a "
          "proof of non-elementarity",
          r->error().text())));
    return std::move(*r);
  }
  if (auto r = arcsin_quadratic(f, x, pool, integrator)) return std::move(*r);
  IntegrateOutcome sqrt_result = integrate_sqrt(f, x, pool, integrator);
  // A success or a firm error ends the chain here. A plain decline is kept while the remaining
  // routes try, and it becomes the final error if they all pass.
  if (sqrt_result || !sqrt_result.error().is_plain_decline()) return sqrt_result;
  for (Route route : {euler, euler_general, euler_conic_point, generator_subst::integrate})
    if (auto r = route(f, x, pool, integrator)) return std::move(*r);
  // The square-root integrator is deterministic and nothing between its two
  // turns in the chain changes its input, so its second turn is its first
  // answer.
  if (auto d = pullback::power_pullback(f, x, pool, integrator)) return std::move(*d);
  return sqrt_result;
}

// P^(k/2) and sqrt(P)^k are one integrand; the routes read their generator
// in the sqrt spelling, where x^(1/2)·x^(−1/2) also cancels as an integer
// power of one base.
ExprId sqrt_spelling(ExprId f, ExprId x, ExprPool& pool) {
  // Only bases that contain x and expand to a polynomial are respelled; a constant such as 2^(1/2)
  // stays as it is.
  return kernel::half_powers_as_sqrt(pool, f, [&](ExprId b) {
    return !is_free_of_var(b, x, pool) && expanded_polynomial(b, x, pool).has_value();
  });
}

TierOutcome tier(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  const ExprId g = sqrt_spelling(f, x, pool);
  if (g == f) return dispatch(f, x, pool, integrator);
  IntegrateOutcome r = dispatch(g, x, pool, integrator);
  // The later steps start from g, so a first step from f to g is needed to tie the derivation to
  // the integrand the caller gave.
  if (r) r->steps.insert(r->steps.begin(), RewriteStep{"sqrt_spelling", f, g, {}});
  return r;
}

}  // namespace algebraic

namespace sqrt_pair {
namespace {
// Powers beyond this build expressions the simplifier cannot handle in
// reasonable time; they are refused like any unsupported shape.
constexpr std::int64_t kMaxPower = 1024;
}  // namespace

Pair one(ExprPool& pool) { return {pool.integer(1), pool.integer(0)}; }
Pair from_rational(ExprId a, ExprPool& pool) { return {a, pool.integer(0)}; }
Pair from_radical(ExprId b, ExprPool& pool) { return {pool.integer(0), b}; }

// (a + b√d)(a′ + b′√d): the √d·√d term becomes d and joins the rational part. The sums are built
// here and not simplified.
Pair mul(const Pair& p, const Pair& q, ExprId d, ExprPool& pool) {
  return {pool.add({pool.mul({p.a, q.a}), pool.mul({p.b, q.b, d})}),
          pool.add({pool.mul({p.a, q.b}), pool.mul({p.b, q.a})})};
}

std::optional<Pair> pow(const Pair& p, std::int64_t n, ExprId d, ExprPool& pool) {
  if (n == 0) return one(pool);
  // The bound comes before −n is formed below, so the negation cannot overflow even for the
  // smallest 64-bit value.
  if (n < -kMaxPower || n > kMaxPower) return std::nullopt;
  if (n > 0) {
    if (n == 1) return p;
    // Repeated squaring: for n = 5, h is p², s is p⁴, and one more factor p makes p⁵. The result
    // can be dereferenced untested because an exponent from 1 to kMaxPower never gives none.
    auto h = pow(p, n / 2, d, pool);
    Pair s = mul(*h, *h, d, pool);
    return n % 2 ? mul(s, p, d, pool) : s;
  }
  const ExprId minus_one = pool.integer(-1);
  Pair inverse;
  // 1/(b√d) = √d/(b·d), hence the pair (0, 1/(b·d)). An a that is zero only after simplification
  // takes the other branch, whose formula gives the same inverse.
  if (algebraic::is_zero(p.a, pool)) {
    const ExprId norm = pool.mul({p.b, d});
    if (algebraic::is_zero(rules::simplify(norm, pool).value, pool)) return std::nullopt;
    inverse = {pool.integer(0), pool.pow(norm, minus_one)};
  } else {
    // a² − b²·d: an element of zero norm (x + √(x²)) has no inverse.
    const ExprId N = pool.add(
        {pool.pow(p.a, pool.integer(2)), pool.mul({minus_one, pool.mul({pool.pow(p.b, pool.integer(2)), d})})});
    if (algebraic::is_zero(rules::simplify(N, pool).value, pool)) return std::nullopt;
    // The conjugate over the norm: for 1 + √x the norm is 1 − x and the inverse is (1/(1 − x),
    // −1/(1 − x)). The norm is simplified for the zero test only and enters the result as built.
    const ExprId inv_N = pool.pow(N, minus_one);
    inverse = {pool.mul({p.a, inv_N}), pool.mul({minus_one, p.b, inv_N})};
  }
  return pow(inverse, -n, d, pool);
}

}  // namespace sqrt_pair
}  // namespace vantorel
