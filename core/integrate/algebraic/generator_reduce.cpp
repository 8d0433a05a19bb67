// One generator substitution t = T(g): the table of the thirteen kinds, the
// rewriting of f·dx/dt in t, the normal form of a single square root in h,
// and the check of |h(t(x))·t′(x)| = |f(x)| on the sample grid.
#include <cmath>

#include "core/integrate/algebraic/curve.hpp"
#include "core/integrate/algebraic/generator_subst.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/qpoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::generator_subst {
namespace {

ExprId inverse(ExprId e, ExprPool& pool) { return pool.pow(e, pool.integer(-1)); }

// How t = T(g) reads, one row per kind: t_expr = base(g)^(reciprocal ? −1 : 1);
// `direct`(g) is replaced by t·comp(g) (through_complement) or t^±1; the
// complementary function's square in t; dt/dx = sign·b·Π fn(g)^power.
struct KindRow {
  const char* base;
  bool reciprocal;
  const char* direct;
  bool through_complement;  // direct(g) → t·complement(g), else → t^(±1)
  const char* complement;   // null for exp
  struct Factor {
    const char* fn;
    int power;
  };
  int sign;
  Factor dt[2];
};

// Rows are indexed by the numeric value of GeneratorKind, so their order must follow the
// enumerators. The second row reads: t = 1/tan g, cos g becomes t·sin g, and dt/dx = −b·sin(g)^−2.
// An entry with a null fn is an empty slot that dt_dx_factor skips.
constexpr KindRow kRows[kGeneratorKinds] = {
    {fn::tan, false, fn::sin, true, fn::cos, 1, {{fn::cos, -2}, {nullptr, 0}}},
    {fn::tan, true, fn::cos, true, fn::sin, -1, {{fn::sin, -2}, {nullptr, 0}}},
    {fn::sin, false, fn::sin, false, fn::cos, 1, {{fn::cos, 1}, {nullptr, 0}}},
    {fn::sin, true, fn::sin, false, fn::cos, -1, {{fn::cos, 1}, {fn::sin, -2}}},
    {fn::cos, false, fn::cos, false, fn::sin, -1, {{fn::sin, 1}, {nullptr, 0}}},
    {fn::cos, true, fn::cos, false, fn::sin, 1, {{fn::sin, 1}, {fn::cos, -2}}},
    {fn::tanh, false, fn::sinh, true, fn::cosh, 1, {{fn::cosh, -2}, {nullptr, 0}}},
    {fn::tanh, true, fn::cosh, true, fn::sinh, -1, {{fn::sinh, -2}, {nullptr, 0}}},
    {fn::sinh, false, fn::sinh, false, fn::cosh, 1, {{fn::cosh, 1}, {nullptr, 0}}},
    {fn::sinh, true, fn::sinh, false, fn::cosh, -1, {{fn::cosh, 1}, {fn::sinh, -2}}},
    {fn::cosh, false, fn::cosh, false, fn::sinh, 1, {{fn::sinh, 1}, {nullptr, 0}}},
    {fn::cosh, true, fn::cosh, false, fn::sinh, -1, {{fn::sinh, 1}, {fn::cosh, -2}}},
    {fn::exp, false, fn::exp, false, nullptr, 1, {{fn::exp, 1}, {nullptr, 0}}},
};

const KindRow& row(GeneratorKind k) { return kRows[static_cast<std::size_t>(k)]; }

ExprId t_expr_of(GeneratorKind k, ExprId g, ExprPool& pool) {
  const KindRow& r = row(k);
  const ExprId base = pool.func(r.base, {g});
  return r.reciprocal ? inverse(base, pool) : base;
}

// Gives direct(g) in terms of t: for t = tan g, sin g becomes t·cos g; for t = 1/sin g it becomes
// t^−1. A complement brought in here is left for rewrite_in_t to remove.
ExprId replacement(GeneratorKind k, ExprId g, ExprId t, ExprPool& pool) {
  const KindRow& r = row(k);
  if (r.through_complement) return pool.mul({t, pool.func(r.complement, {g})});
  return r.reciprocal ? inverse(t, pool) : t;
}

// Compares the argument by node id, not by structure. A null name answers false.
bool is_call_of(ExprId e, const char* name, ExprId g, const ExprPool& pool) {
  const auto* call = pool.node(e).get_if<node::Func>();
  return call && name && call->name == name && call->args.size() == 1 && call->args[0] == g;
}

bool fits_i32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// K = S(t)·√T′(t)/D′(t) for one radicand r of h, or "no change" (nullopt
// inside a present result), or none when the radicand is not usable.
struct SqrtForm {
  ExprId K, S, D;
};
// Uses √(N/D) = √(N·D)/|D| and pulls the square part S² out of P = N·D. For r = t³/(t + 1), P =
// t³(t + 1), S = t and T = t(t + 1), so K = t·√(t² + t)/(t + 1). K matches √r only up to the sign
// of S·D, which reduce passes on. An empty outer result rejects the radicand; an empty inner one
// leaves it as it stands.
std::optional<std::optional<SqrtForm>> sqrt_form(ExprId r, ExprId t, ExprPool& pool) {
  auto q = RatFn::from_expr(r, t, pool);
  if (!q) return std::nullopt;
  QPoly N = QPoly::trim(q->num), D = QPoly::trim(q->den);
  if (QPoly::degree(N) < 0 || QPoly::degree(D) < 0) return std::nullopt;
  const QPoly G = QPoly::gcd(N, D);
  if (QPoly::degree(G) >= 1) {
    N = QPoly::trim(QPoly::div_rem(N, G).first);
    D = QPoly::trim(QPoly::div_rem(D, G).first);
  }
  if (QPoly::degree(N) < 0 || QPoly::degree(D) < 0) return std::nullopt;
  const QPoly P = QPoly::trim(QPoly::mul(N, D));
  QPoly S = QPoly::one(), T = QPoly::one();
  const std::vector<QPoly> parts = integral_basis::squarefree_parts(P);
  // A factor of multiplicity m gives its power ⌊m/2⌋ to S and, when m is odd, one copy to T;
  // multiplicity 3 thus adds one copy to each.
  for (std::size_t m = 1; m <= parts.size(); ++m) {
    S = QPoly::mul(S, QPoly::pow(parts[m - 1], static_cast<std::uint32_t>(m / 2)));
    if (m % 2 == 1) T = QPoly::mul(T, parts[m - 1]);
  }
  const QPoly S2T = QPoly::trim(QPoly::mul(QPoly::mul(S, S), T));
  if (QPoly::degree(S2T) < 0) return std::nullopt;
  // The leading coefficient lost in the squarefree split goes back under the root: P = 4t with
  // part t gives c = 4 and √(4t). The exact comparison below rejects a split that does not
  // multiply back to P.
  const BigRat c = P.back() / S2T.back();
  const QPoly T1 = QPoly::scale(T, c);
  if (!QPoly::eq(QPoly::mul(QPoly::mul(S, S), T1), P)) return std::nullopt;
  const bool S_one = QPoly::degree(QPoly::trim(S)) == 0 && QPoly::trim(S)[0] == BigRat(BigInt(1), BigInt(1));
  const bool D_one = QPoly::degree(D) == 0 && D[0] == BigRat(BigInt(1), BigInt(1));
  // With S = D = 1, K would be √r again, so there is nothing to replace.
  if (S_one && D_one) return std::optional<SqrtForm>{};
  const ExprId Se = QPoly::to_expr(S, t, pool), De = QPoly::to_expr(D, t, pool);
  const ExprId K = pool.mul({Se, pool.func(fn::sqrt, {QPoly::to_expr(T1, t, pool)}), inverse(De, pool)});
  return std::optional<SqrtForm>{SqrtForm{K, Se, De}};
}

// |f(x)| = |h(t(x))·t′(x)| at every usable grid point, and at least six.
bool magnitudes_agree(ExprId f, ExprId h, ExprId x, ExprId t, ExprId t_expr, ExprId dt, const ExprPool& pool) {
  int agreeing = 0;
  for (double p : sample_grid()) {
    auto [f_ok, fv] = gate::eval_f64(f, x, pool, p);
    auto [t_ok, tv] = gate::eval_f64(t_expr, x, pool, p);
    auto [d_ok, dv] = gate::eval_f64(dt, x, pool, p);
    if (!f_ok || !t_ok || !d_ok) continue;
    auto [h_ok, hv] = gate::eval_f64(h, t, pool, tv);
    if (!h_ok) continue;
    const double image = hv * dv;
    if (std::fabs(fv) < 1e-9 || !std::isfinite(fv) || !std::isfinite(image)) continue;
    // The tolerance is absolute for small values and relative for large ones: |f| = 9 allows 1e-5.
    if (std::fabs(std::fabs(fv) - std::fabs(image)) > 1e-6 * (1 + std::fabs(fv))) return false;
    ++agreeing;
  }
  return agreeing >= 6;
}

}  // namespace

// p selects dt/dx (1) or dx/dt (−1); the latter comes from inverting the constant and negating the
// exponents. For t = cot g with b = 2 these are −2·sin(g)^−2 and −1/2·sin(g)^2. b must be nonzero
// when p is negative.
ExprId dt_dx_factor(GeneratorKind kind, ExprId g, const BigRat& b, int p, ExprPool& pool) {
  const KindRow& r = row(kind);
  BigRat c = r.sign > 0 ? b : -b;
  if (p < 0) c = BigRat(BigInt(1), BigInt(1)) / c;
  IdList factors{rational_to_expr(c, pool)};
  for (const auto& factor : r.dt)
    if (factor.fn) factors.push_back(pool.pow(pool.func(factor.fn, {g}), pool.integer(factor.power * p)));
  return pool.mul(std::move(factors));
}

// Follows from cos² + sin² = 1 or cosh² − sinh² = 1 once the kind's t is put in: with t = coth g,
// cosh² = t²·sinh², so sinh² = 1/(t² − 1). The square is rational in t while the function itself
// needs a root, hence the even powers asked for in rewrite_in_t.
std::optional<ExprId> complement_square(GeneratorKind kind, ExprId t, ExprPool& pool) {
  const ExprId one = pool.integer(1), minus_one = pool.integer(-1);
  const ExprId t2 = pool.pow(t, pool.integer(2)), t_2 = pool.pow(t, pool.integer(-2));
  auto minus = [&](ExprId e) { return pool.mul({minus_one, e}); };
  switch (kind) {
    case GeneratorKind::Tan:
    case GeneratorKind::Cot:
      return inverse(pool.add({one, t2}), pool);
    case GeneratorKind::Sin:
    case GeneratorKind::Cos:
      return pool.add({one, minus(t2)});
    case GeneratorKind::Csc:
    case GeneratorKind::Sec:
      return pool.add({one, minus(t_2)});
    case GeneratorKind::Tanh:
      return inverse(pool.add({one, minus(t2)}), pool);
    case GeneratorKind::Coth:
      return inverse(pool.add({t2, minus_one}), pool);
    case GeneratorKind::Sinh:
      return pool.add({one, t2});
    case GeneratorKind::Csch:
      return pool.add({one, t_2});
    case GeneratorKind::Cosh:
      return pool.add({t2, minus_one});
    case GeneratorKind::Sech:
      return pool.add({t_2, minus_one});
    case GeneratorKind::Exp:
      return std::nullopt;
  }
  return std::nullopt;
}

// Finishes the change to t after direct(g) has been replaced: parts without x pass through, even
// powers of the complement become functions of t, and a part that cannot be freed of x gives
// nullopt, which ends the whole rewrite.
std::optional<ExprId> rewrite_in_t(ExprId e, ExprId x, ExprId g, GeneratorKind kind, ExprId t, ExprPool& pool) {
  if (is_free_of_var(e, x, pool)) return e;
  if (e == x) return std::nullopt;
  const char* comp = row(kind).complement;
  const ExprData& n = pool.node(e);
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    const bool add = n.is<node::Add>();
    IdList parts;
    for (ExprId c : pool.arith_children(e)) {
      auto r = rewrite_in_t(c, x, g, kind, t, pool);
      if (!r) return std::nullopt;
      parts.push_back(*r);
    }
    return add ? pool.add(std::move(parts)) : pool.mul(std::move(parts));
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    if (!is_free_of_var(pw.exp, x, pool)) return std::nullopt;
    if (comp && is_call_of(pw.base, comp, g, pool)) {
      auto k = eval_const_i64(pw.exp, pool, 8);
      if (!k || *k % 2 != 0 || !fits_i32(*k / 2)) return std::nullopt;
      // The square is raised to k/2: for t = tan g, cos(g)^−4 becomes (1/(1 + t²))^−2. comp is
      // non-null here, so the kind is not Exp and complement_square has a value.
      return pool.pow(*complement_square(kind, t, pool), pool.integer(static_cast<std::int32_t>(*k / 2)));
    }
    // An integer power is spread over the factors so that a complement among them meets the
    // even-power rule: (3·cos g)^2 becomes 3^2·cos(g)^2. Walking the base alone would reach a bare
    // cos g and fail.
    if (pool.node(pw.base).is<node::Mul>()) {
      if (auto k = eval_const_i64(pw.exp, pool, 8)) {
        if (!fits_i32(*k)) return std::nullopt;
        IdList parts;
        for (ExprId u : pool.arith_children(pw.base)) {
          auto r = rewrite_in_t(pool.pow(u, pool.integer(static_cast<std::int32_t>(*k))), x, g, kind, t, pool);
          if (!r) return std::nullopt;
          parts.push_back(*r);
        }
        return pool.mul(std::move(parts));
      }
    }
    auto base = rewrite_in_t(pw.base, x, g, kind, t, pool);
    if (!base) return std::nullopt;
    return pool.pow(*base, pw.exp);
  }
  if (const auto* call = n.get_if<node::Func>()) {
    if (comp && is_call_of(e, comp, g, pool)) return std::nullopt;  // an odd power of the complement
    // Only these three calls are rewritten through their arguments; another call that depends on
    // x, such as the sine of a different argument, ends the rewrite.
    if (call->name == fn::abs || call->name == fn::sqrt || call->name == fn::cbrt) {
      const node::Func c = *call;
      IdList args;
      for (ExprId a : c.args) {
        auto r = rewrite_in_t(a, x, g, kind, t, pool);
        if (!r) return std::nullopt;
        args.push_back(*r);
      }
      return pool.func(c.name, std::move(args));
    }
  }
  return std::nullopt;
}

// Writes exp(v) with v = k·g + γ as exp(g)^k·exp(γ), so that such calls share one generator. With
// g = 2x + 1 and v = 6x + 5, k = 3 and γ = 5 − 3 = 2. If v is not linear or k is not an integer,
// the call keeps its form.
ExprId normalize_exponentials(ExprId e, ExprId x, ExprId g, const BigRat& b, const BigRat& g0, ExprPool& pool) {
  auto rewrite = [&](auto& walk, ExprId id) -> ExprId {
    ExprPool& p = walk.pool();
    const auto* call = p.node(id).template get_if<node::Func>();
    if (call && call->name == fn::exp && call->args.size() == 1 && call->args[0] != g &&
        !is_free_of_var(call->args[0], x, p)) {
      const ExprId v = call->args[0];
      if (auto c = QPoly::from_expr(v, x, p)) {
        const QPoly lin = QPoly::trim(*c);
        if (QPoly::degree(lin) == 1) {
          const BigRat k = lin[1] / b;
          if (k.den_is_one() && k.num().fits_i64()) {
            const ExprId power = p.pow(p.func(fn::exp, {g}), p.integer_i64(k.num().to_i64()));
            const BigRat gamma = lin[0] - k * g0;
            if (gamma.sign() == 0) return power;
            return p.mul({power, p.func(fn::exp, {rational_to_expr(gamma, p)})});
          }
        }
      }
    }
    return walk.children(id);
  };
  return kernel::MemoRewrite(pool, rewrite)(e);
}

// A root counts as sqrt(r) or as r raised to n/2, so r^(−1/2) and r^(3/2) are found too. Roots
// free of t are constants here and are left out.
void collect_sqrt_radicands(ExprId e, ExprId t, const ExprPool& pool, IdList& list) {
  auto add = [&](ExprId r) {
    if (!is_free_of_var(r, t, pool) && std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
  };
  // In order of first appearance, each shared node once.
  kernel::walk_dag(pool, e, [&](ExprId, const ExprData& n, auto enter) {
    if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Func>()) {
      if (const auto* call = n.get_if<node::Func>(); call && call->name == fn::sqrt && call->args.size() == 1)
        add(call->args[0]);
      kernel::enter_arith_children_in_order(n, enter);
    } else if (const auto* p = n.get_if<node::Pow>()) {
      const auto* r = pool.node(p->exp).get_if<node::Rational>();
      if (r && r->value.den() == BigInt(2)) add(p->base);
      enter(p->base);
    }
    return false;
  });
}

// Must catch the same forms as collect_sqrt_radicands: r^(n/2) becomes K^n, so r^(−3/2) gives
// K^−3. Matching is by node id, and K goes in without being walked itself.
ExprId replace_sqrt(ExprId e, ExprId r, ExprId K, ExprPool& pool) {
  auto rewrite = [r, K](auto& walk, ExprId id) -> ExprId {
    ExprPool& p = walk.pool();
    const ExprData& n = p.node(id);
    if (const auto* call = n.template get_if<node::Func>();
        call && call->name == fn::sqrt && call->args.size() == 1 && call->args[0] == r)
      return K;
    if (const auto* pw = n.template get_if<node::Pow>(); pw && pw->base == r) {
      const auto* q = p.node(pw->exp).template get_if<node::Rational>();
      if (q && q->value.den() == BigInt(2) && q->value.num().fits_i64() && fits_i32(q->value.num().to_i64()))
        return p.pow(K, p.integer(static_cast<std::int32_t>(q->value.num().to_i64())));
    }
    return walk.children(id);
  };
  return kernel::MemoRewrite(pool, rewrite)(e);
}

// Turns √(−1)² into −1 within sums, products and powers; call arguments are left untouched.
ExprId fold_sqrt_minus_one_squares(ExprId e, ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* p = n.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    const auto* k = pool.node(pw.exp).get_if<node::Integer>();
    const auto* call = pool.node(pw.base).get_if<node::Func>();
    if (k && k->value == BigInt(2) && call && call->name == fn::sqrt && call->args.size() == 1) {
      const auto* a = pool.node(call->args[0]).get_if<node::Integer>();
      if (a && a->value == BigInt(-1)) return pool.integer(-1);
    }
    return pool.pow(fold_sqrt_minus_one_squares(pw.base, pool), fold_sqrt_minus_one_squares(pw.exp, pool));
  }
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    const bool add = n.is<node::Add>();
    IdList parts;
    for (ExprId c : pool.arith_children(e)) parts.push_back(fold_sqrt_minus_one_squares(c, pool));
    return add ? pool.add(std::move(parts)) : pool.mul(std::move(parts));
  }
  return e;
}

// b is the nonzero slope of g in x. The result is f·dx/dt in t alone: for sin³x with t = cos x,
// the factor −1/sin x gives −sin²x, which becomes −(1 − t²). e1 is the form that gets rewritten,
// while f is kept for the numeric check.
std::optional<GeneratorReduction> reduce(ExprId e1, ExprId f, ExprId x, ExprId g, const BigRat& b,
                                         GeneratorKind kind, ExprId t, ExprPool& pool) {
  const ExprId t_expr = t_expr_of(kind, g, pool);
  if (kind == GeneratorKind::Exp) {
    BigRat g0(BigInt(0), BigInt(1));
    if (auto c = QPoly::from_expr(g, x, pool); c && !c->empty()) g0 = (*c)[0];
    e1 = normalize_exponentials(e1, x, g, b, g0, pool);
  }
  ExprId a = simplify(pool.mul({e1, dt_dx_factor(kind, g, b, -1, pool)}), pool);
  // direct(g) goes first because rewrite_in_t removes only the complement; a call of direct(g)
  // still in place would make it fail.
  a = simplify(pool.subs(a, {{pool.func(row(kind).direct, {g}), replacement(kind, g, t, pool)}}), pool);
  auto rewritten = rewrite_in_t(a, x, g, kind, t, pool);
  if (!rewritten) return std::nullopt;
  ExprId h = simplify(*rewritten, pool);
  if (!is_free_of_var(h, x, pool)) return std::nullopt;

  GeneratorReduction out{std::nullopt, std::nullopt, h, t_expr};
  IdList radicands;
  collect_sqrt_radicands(h, t, pool, radicands);
  // sqrt_form handles one root, so a second distinct radicand ends the reduction; the same
  // radicand may occur many times.
  if (radicands.size() > 1) return std::nullopt;
  if (radicands.size() == 1) {
    const ExprId r = radicands[0];
    auto form = sqrt_form(r, t, pool);
    if (!form) return std::nullopt;
    if (*form) {
      const SqrtForm& s = **form;
      out.reduced = simplify(replace_sqrt(h, r, s.K, pool), pool);
      // Both record the sign lost by replacing √r with K: K/√r is ±1 where it is real, and S·D has
      // that same sign. Search::attempt builds further candidates from them.
      out.branch_ratio = simplify(pool.mul({s.K, inverse(pool.func(fn::sqrt, {r}), pool)}), pool);
      out.branch_sign_base = simplify(pool.mul({s.S, s.D}), pool);
    }
  }
  const ExprId dt = dt_dx_factor(kind, g, b, 1, pool);
  // Tests the final integrand against f, so a slip in the rewriting or in the root's replacement
  // can show up here; a wrong sign cannot, and is left to certification.
  if (!magnitudes_agree(f, out.reduced, x, t, t_expr, dt, pool)) return std::nullopt;
  return out;
}

}  // namespace vantorel::generator_subst
