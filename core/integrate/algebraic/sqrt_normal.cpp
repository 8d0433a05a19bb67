// The square-root normal form: every square root of P(x) as one node
// S = sqrt(P expanded), and every part rational in x and S as p/r + (q/r)·S.
// A substitution's antiderivative comes back with √P written many ways
// (powers 1/2 of unexpanded forms, nested quotients of them); in this shape
// the simplifier usually proves its derivative right at once. Exact; every
// shape outside the rules is left as it stands.
#include <unordered_map>

#include "core/integrate/algebraic/algebraic.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::sqrt_normal {
namespace {

using Triple = SqrtTriple;

// Degree limit that stops repeated products and sums of triples from growing without bound.
bool too_large(const Triple& t) {
  return QPoly::degree(t.p) > kMaxDegree || QPoly::degree(t.q) > kMaxDegree || QPoly::degree(t.r) > kMaxDegree;
}

// e as a polynomial of x (any rational shape whose denominator is constant).
std::optional<QPoly> as_poly(ExprId e, ExprId x, const ExprPool& pool) {
  auto r = RatFn::from_expr_normal(e, x, pool);
  if (!r || QPoly::degree(r->den) != 0) return std::nullopt;
  // The constant denominator is divided into the numerator: (2x + 4)/2 becomes x + 2.
  return QPoly::trim(QPoly::scale(r->num, BigRat(BigInt(1), BigInt(1)) / r->den[0]));
}

// Compares polynomials rather than nodes, so (x + 1)² − 1 matches P = x² + 2x although it is
// written differently.
bool is_square_root_of(ExprId base, const QPoly& P, ExprId x, const ExprPool& pool) {
  auto b = as_poly(base, x, pool);
  return b && QPoly::eq(*b, P);
}

ExprId over(const QPoly& a, const QPoly& r, ExprId x, ExprPool& pool) {
  return pool.mul({QPoly::to_expr(a, x, pool), pool.pow(QPoly::to_expr(r, x, pool), pool.integer(-1))});
}

// Converts an expression to a triple (p, q, r) meaning (p + q·S)/r, working up from its parts. P
// is held by reference, so the caller must keep it alive as long as the converter.
class ToTriple {
 public:
  ToTriple(ExprId S, const QPoly& P, ExprId x, ExprPool& pool) : S_(S), P_(P), x_(x), pool_(pool) {}

  std::optional<Triple> operator()(ExprId e) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    auto t = compute(e);
    // An oversized result is turned into a failure before it is stored. Failures are remembered
    // too, so a subexpression that cannot be converted is not tried again.
    if (t && too_large(*t)) t.reset();
    memo_.emplace(e, t);
    return t;
  }

 private:
  std::optional<Triple> compute(ExprId e) {
    // S itself is (0 + 1·S)/1.
    if (e == S_) return Triple{QPoly{}, QPoly::one(), QPoly::one()};
    const ExprData& n = pool_.node(e);
    if (genus_zero::is_free_of_var(e, S_, pool_)) {
      // A constant other than a number (pi, another symbol) has no place in
      // Q(x)[S].
      const bool numeric = n.is<node::Integer>() || n.is<node::Rational>();
      if (!numeric && is_free_of_var(e, x_, pool_)) return std::nullopt;
      auto r = RatFn::from_expr(e, x_, pool_);
      if (!r) return std::nullopt;
      return Triple::normalize({r->num, QPoly{}, r->den});
    }
    if (n.is<node::Add>()) {
      // Starts from 0/1 and brings each term to the common denominator. Normalizing at every step
      // cancels shared factors before the degree limit is checked.
      Triple acc{QPoly{}, QPoly{}, QPoly::one()};
      for (ExprId c : pool_.arith_children(e)) {
        auto t = (*this)(c);
        if (!t) return std::nullopt;
        acc = Triple::normalize({QPoly::add(QPoly::mul(acc.p, t->r), QPoly::mul(t->p, acc.r)),
                                 QPoly::add(QPoly::mul(acc.q, t->r), QPoly::mul(t->q, acc.r)),
                                 QPoly::mul(acc.r, t->r)});
        if (too_large(acc)) return std::nullopt;
      }
      return acc;
    }
    if (n.is<node::Mul>()) {
      Triple acc = Triple::one();
      for (ExprId c : pool_.arith_children(e)) {
        auto t = (*this)(c);
        if (!t) return std::nullopt;
        acc = Triple::mul(acc, *t, P_);
        if (too_large(acc)) return std::nullopt;
      }
      return acc;
    }
    if (const auto* pw = n.get_if<node::Pow>()) {
      const node::Pow p = *pw;
      auto k = eval_const_i64(p.exp, pool_, 8);
      if (!k) return std::nullopt;
      auto base = (*this)(p.base);
      if (!base) return std::nullopt;
      return Triple::pow(*base, *k, P_);
    }
    // Other nodes that contain S, such as a logarithm of it, have no triple; rewrite then goes on
    // into their children.
    return std::nullopt;
  }

  ExprId S_;
  const QPoly& P_;
  ExprId x_;
  ExprPool& pool_;
  std::unordered_map<ExprId, std::optional<Triple>> memo_;
};

}  // namespace

Triple Triple::one() { return {QPoly::one(), QPoly{}, QPoly::one()}; }

// Uses S² = P, so the product of the two S parts moves into the rational part. With P = x, (1 +
// S)(1 − S) gives p = 1 − x and q = 0.
Triple Triple::mul(const Triple& s, const Triple& t, const QPoly& P) {
  return normalize({QPoly::add(QPoly::mul(s.p, t.p), QPoly::mul(QPoly::mul(s.q, t.q), P)),
                    QPoly::add(QPoly::mul(s.p, t.q), QPoly::mul(s.q, t.p)), QPoly::mul(s.r, t.r)});
}

std::optional<Triple> Triple::pow(const Triple& t, std::int64_t n, const QPoly& P) {
  if (n > kMaxExponent || n < -kMaxExponent) return std::nullopt;
  if (n < 0) {
    // (p + q√P)/r inverts to r·(p − q√P)/(p² − q²·P).
    const QPoly N = QPoly::trim(QPoly::sub(QPoly::mul(t.p, t.p), QPoly::mul(QPoly::mul(t.q, t.q), P)));
    // A zero norm p² − q²·P means there is no inverse, as for the zero triple.
    if (QPoly::degree(N) < 0) return std::nullopt;
    // The exponent passed on is positive, so this recursion goes one level deep. For S^(−1) with P
    // = x the norm is −x, and normalizing −S/(−x) gives S/x.
    return pow(normalize({QPoly::mul(t.r, t.p), QPoly::scale(QPoly::mul(t.r, t.q), BigRat(BigInt(-1), BigInt(1))), N}),
               -n, P);
  }
  Triple acc = one();
  for (std::int64_t i = 0; i < n; ++i) {
    acc = mul(acc, t, P);
    if (too_large(acc)) return std::nullopt;
  }
  return acc;
}

// Cancels the common factor of p, q and r and makes r monic, so that equal values get equal
// triples. (2x + 2x·S)/(4x²) becomes (1/2 + 1/2·S)/x. A zero r is returned early, because there is
// no leading coefficient to divide by.
Triple Triple::normalize(Triple t) {
  t.p = QPoly::trim(std::move(t.p));
  t.q = QPoly::trim(std::move(t.q));
  t.r = QPoly::trim(std::move(t.r));
  if (QPoly::degree(t.r) < 0) return t;
  const QPoly g = QPoly::gcd(QPoly::gcd(t.p, t.q), t.r);
  if (QPoly::degree(g) >= 1) {
    t.p = QPoly::quo(t.p, g);
    t.q = QPoly::quo(t.q, g);
    t.r = QPoly::quo(t.r, g);
  }
  const BigRat lead = t.r.back();
  if (lead != BigRat(BigInt(1), BigInt(1))) {
    const BigRat inv = BigRat(BigInt(1), BigInt(1)) / lead;
    t.p = QPoly::scale(t.p, inv);
    t.q = QPoly::scale(t.q, inv);
    t.r = QPoly::scale(t.r, inv);
  }
  t.p = QPoly::trim(std::move(t.p));
  t.q = QPoly::trim(std::move(t.q));
  return t;
}

// Replaces square roots whose radicand equals P as a polynomial by the one node S, written either
// as sqrt or as a power 1/2.
ExprId canonicalize_radicals(ExprId e, const QPoly& P, ExprId x, ExprId S, ExprPool& pool) {
  const QPoly& poly = P;
  auto rewrite = [&poly, x, S](auto& walk, ExprId id) -> ExprId {
    ExprPool& p = walk.pool();
    // S is returned before its radicand is looked at, so the chosen node is never rebuilt.
    if (id == S) return S;
    const ExprData& n = p.node(id);
    if (const auto* pw = n.template get_if<node::Pow>()) {
      const node::Pow w = *pw;
      const auto* r = p.node(w.exp).template get_if<node::Rational>();
      if (r && r->value == BigRat(BigInt(1), BigInt(2)) && is_square_root_of(w.base, poly, x, p)) return S;
      // Other exponents, 3/2 or −1/2 among them, stay as they are while the base is still
      // searched.
      return p.pow(walk(w.base), w.exp);
    }
    if (const auto* call = n.template get_if<node::Func>()) {
      // A sqrt of something else is returned whole; its radicand is not searched.
      if (call->name == fn::sqrt && call->args.size() == 1)
        return is_square_root_of(call->args[0], poly, x, p) ? S : id;
    }
    return walk.children(id);
  };
  return kernel::MemoRewrite(pool, rewrite)(e);
}

std::optional<SqrtTriple> to_triple(ExprId e, ExprId S, const QPoly& P, ExprId x, ExprPool& pool) {
  return ToTriple(S, P, x, pool)(e);
}

// Works from the top down: the largest part that has a triple is replaced in one step, and the
// walk goes deeper where the conversion fails. One converter serves the whole walk, so its memo
// saves repeating work already done for a parent.
ExprId rewrite(ExprId e, ExprId S, const QPoly& P, ExprId x, ExprPool& pool) {
  ToTriple triples(S, P, x, pool);
  auto rewrite = [&triples, S, x](auto& walk, ExprId id) -> ExprId {
    ExprPool& p = walk.pool();
    if (genus_zero::is_free_of_var(id, S, p)) return id;
    if (auto t = triples(id)) {
      const ExprId c = over(t->p, t->r, x, p);
      // With q zero the S term is left out entirely.
      if (QPoly::degree(t->q) < 0) return c;
      return p.add({c, p.mul({QPoly::to_expr(t->q, x, p), p.pow(QPoly::to_expr(t->r, x, p), p.integer(-1)), S})});
    }
    const ExprData& n = p.node(id);
    if (const auto* pw = n.template get_if<node::Pow>()) {
      const node::Pow w = *pw;
      return p.pow(walk(w.base), w.exp);
    }
    return walk.children(id);
  };
  return kernel::MemoRewrite(pool, rewrite)(e);
}

// Returns e unchanged when R is not a polynomial in x or is constant. Radicals must be unified
// before rewrite runs, because the converter recognises the node S and no other spelling of the
// root.
ExprId normal_form(ExprId e, ExprId R, ExprId x, ExprPool& pool) {
  auto P = as_poly(R, x, pool);
  if (!P) return e;
  const QPoly poly = *P;
  if (QPoly::degree(poly) < 1) return e;
  const ExprId S = pool.func(fn::sqrt, {QPoly::to_expr(poly, x, pool)});
  return rewrite(canonicalize_radicals(e, poly, x, S, pool), S, poly, x, pool);
}

}  // namespace vantorel::sqrt_normal

namespace vantorel::parametrize {

// Tries the simplified normal form before F itself, and accepts the first form that passes a test.
std::pair<bool, ExprId> accept_candidate(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool,
                                         const Pullback* exact) {
  const ExprId G = rules::simplify(sqrt_normal::normal_form(F, R, x, pool), pool).value;
  IdList forms{G};
  // When the normal form changes nothing, one entry is enough and the tests are not run twice.
  if (G != F) forms.push_back(F);
  // Both forms go through the residual tests before verify_candidate is used on either. A null
  // exact skips the pullback test and leaves the one over the root.
  for (ExprId C : forms)
    if ((exact && residual_vanishes(C, f, x, *exact, pool)) || residual_vanishes_over_root(C, f, R, x, pool))
      return {true, C};
  for (ExprId C : forms)
    if (verify_candidate(C, f, R, x, pool)) return {true, C};
  // On failure F comes back as given, not its normal form, with false.
  return {false, F};
}

}  // namespace vantorel::parametrize
