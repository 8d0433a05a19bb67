// Root sums written out: every root of the polynomial as rationals and
// square roots (linear and quadratic factors after rational roots are split
// off, and biquadratics), the sum over a conjugate pair as twice its real
// part, the arguments of its logarithms as arctangents of polynomials. The
// only inexact step is the sign of a pair's discriminant, read in double
// precision; every caller verifies its candidate afterwards.
#include <cmath>
#include <unordered_map>

#include "core/integrate/algebraic/algebraic.hpp"
#include "core/integrate/driver/gate.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/multipoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::rootsum_expand {
namespace {

// Divisors are enumerated by trial division only below this; larger
// coefficients give no rational candidates.
constexpr std::int64_t kMaxDivisorSearch = 4096;
// Largest i for which sqrt_rational tries to take i² out of a root; a square of a larger prime
// stays under it.
constexpr std::int64_t kMaxSquareFactor = 10000;
// Largest exponent, in absolute value, that complex_eval multiplies out; beyond it the evaluation
// gives up.
constexpr std::int64_t kMaxPairPower = 64;
// Discriminants within this distance of zero are read by root_sum as a double root.
constexpr double kDiscriminantZero = 1e-12;

BigRat q(std::int64_t n, std::int64_t d = 1) { return BigRat(BigInt(n), BigInt(d)); }
ExprId num(const BigRat& r, ExprPool& pool) { return rational_to_expr(r, pool); }
ExprId simp(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }
ExprId half(ExprId e, ExprPool& pool) { return pool.mul({pool.rational(1, 2), e}); }

bool contains_rootsum(ExprId e, const ExprPool& pool) {
  return algebraic::any_node(e, pool, [](const ExprData& n) { return n.is<node::RootSum>(); });
}

// The sign is ignored, so −6 gives 1, 2, 3, 6; zero gives an empty list.
std::vector<std::int64_t> divisors(const BigInt& v) {
  std::vector<std::int64_t> out;
  BigInt a;
  mpz_abs(a.get(), v.get());
  if (a > BigInt(kMaxDivisorSearch) || a < BigInt(1)) return out;
  const std::int64_t m = a.to_i64();
  for (std::int64_t d = 1; d <= m; ++d)
    if (m % d == 0) out.push_back(d);
  return out;
}

BigRat horner(const QPoly& p, const BigRat& r) {
  BigRat acc = q(0);
  for (auto it = p.rbegin(); it != p.rend(); ++it) acc = acc * r + *it;
  return acc;
}

// Multiplying by the common denominator L gives integer coefficients with leading coefficient L,
// since the input must be monic. A rational root then has a numerator dividing the constant term
// and a denominator dividing L. For x³ − 1/8, L is 8 and the constant term −1; after 1 and −1
// fail, 1/2 is found. The test is exact, so a returned value is a root.
std::optional<BigRat> rational_root(const QPoly& monic) {
  if (monic[0].sign() == 0) return std::nullopt;
  BigInt L(1);
  for (const BigRat& c : monic) mpz_lcm(L.get(), L.get(), c.den().get());
  const BigRat Lq(L, BigInt(1));
  const BigInt a0 = (monic[0] * Lq).num(), an = L;
  for (std::int64_t d : divisors(a0))
    for (std::int64_t e : divisors(an))
      for (std::int64_t s : {1, -1}) {
        const BigRat r = q(s * d, e);
        if (horner(monic, r).sign() == 0) return r;
      }
  return std::nullopt;
}

using Pair = std::pair<ExprId, ExprId>;

// Pairs hold (real part, imaginary part), and this is (a + ib)(c + id) = (ac − bd) + i(ad + bc).
Pair pair_mul(const Pair& u, const Pair& v, ExprPool& pool) {
  const auto [a, b] = u;
  const auto [c, d] = v;
  return {pool.add({pool.mul({a, c}), pool.mul({pool.integer(-1), b, d})}),
          pool.add({pool.mul({a, d}), pool.mul({b, c})})};
}

bool has_log(ExprId e, const ExprPool& pool) {
  return algebraic::any_node(e, pool, [](const ExprData& n) {
    const auto* f = n.get_if<node::Func>();
    return f && f->name == fn::log;
  });
}

// Walks the expression and replaces its RootSum nodes by written-out sums. A sum that cannot be
// written out makes the whole walk fail, so no partly expanded result is returned.
struct Expander {
  ExprPool& pool;
  std::unordered_map<ExprId, ExprId> memo;

  // f is a sum of terms without a logarithm and of c(t)·log(g): a locally
  // constant change of each log's imaginary part then changes the real
  // part of f at a root by a constant only.
  bool logs_enter_linearly(ExprId f, ExprId t) const {
    // True for factors such as t² or a number: no symbol but t and no logarithm. At a fixed root
    // such a factor is constant.
    auto only_t = [&](ExprId e) {
      for (ExprId s : poly::free_symbols_sorted(e, pool))
        if (s != t) return false;
      return !has_log(e, pool);
    };
    auto is_log = [&](ExprId e) {
      const auto* c = pool.node(e).get_if<node::Func>();
      return c && c->name == fn::log && c->args.size() == 1 && !has_log(c->args[0], pool);
    };
    // An expression that is not a sum is checked as a single term.
    const IdList terms = pool.node(f).is<node::Add>() ? IdList(pool.arith_children(f)) : IdList{f};
    for (ExprId u : terms) {
      if (!has_log(u, pool) || is_log(u)) continue;
      const auto* m = pool.node(u).get_if<node::Mul>();
      if (!m) return false;
      int logs = 0;
      for (ExprId factor : IdList(m->factors)) {
        if (is_log(factor)) ++logs;
        else if (!only_t(factor)) return false;
      }
      // A product must hold exactly one logarithm: t²·log(x − t) passes, x·log(x − t) fails on the
      // factor x, and a product of two logarithms fails here.
      if (logs != 1) return false;
    }
    return true;
  }

  // Evaluates the body at the roots and adds up. It declines when the body holds another RootSum,
  // the polynomial cannot be read with rational coefficients, a root has no expressible form, or
  // the body cannot be split into real and imaginary parts at a complex root.
  std::optional<ExprId> root_sum(const node::RootSum& rs) {
    if (contains_rootsum(rs.body, pool)) return std::nullopt;
    auto p = QPoly::from_expr(rs.poly, rs.var, pool);
    if (!p) return std::nullopt;
    auto roots = expressible_roots(QPoly::trim(*p), pool);
    if (!roots) return std::nullopt;
    const ExprId t = rs.var, f = rs.body;
    auto at = [&](ExprId r) { return simp(pool.subs(f, {{t, r}}), pool); };
    IdList terms;
    for (const ExpressibleRoot& root : *roots) {
      if (const auto* e = std::get_if<Explicit>(&root)) {
        terms.push_back(at(e->value));
        continue;
      }
      const auto& pr = std::get<QuadraticPair>(root);
      // The discriminant is built from rational coefficients and does not contain t, so the value
      // 0.0 passed for t has no effect.
      auto [ok, delta] = gate::eval_f64(pr.disc, t, pool, 0.0);
      if (!ok || !std::isfinite(delta)) return std::nullopt;
      const ExprId minus_b = negate(pr.b, pool);
      if (delta > kDiscriminantZero) {
        const ExprId s = sqrt_expr(pr.disc, pool);
        // Two real roots, (−b ± √disc)/2: t² − 3t + 2 has discriminant 1 and gives 2 and 1.
        terms.push_back(pool.add({at(half(pool.add({minus_b, s}), pool)),
                                  at(half(pool.add({minus_b, negate(s, pool)}), pool))}));
      } else if (delta < -kDiscriminantZero) {
        // Complex roots are alpha ± i·beta with alpha = −b/2 and beta = √(−disc)/2; t² + 2t + 5
        // has discriminant −16, so alpha is −1 and beta is 2.
        const ExprId alpha = simp(half(minus_b, pool), pool);
        const ExprId beta = simp(half(sqrt_expr(simp(negate(pr.disc, pool), pool), pool), pool), pool);
        auto value = complex_eval(f, t, alpha, beta, pool, logs_enter_linearly(f, t));
        if (!value) return std::nullopt;
        // The values at the two conjugate roots are conjugate, so their imaginary parts cancel and
        // twice the real part remains.
        terms.push_back(pool.mul({pool.integer(2), value->first}));
      } else {
        // Both roots coincide at −b/2; the factor 2 keeps the multiplicity.
        terms.push_back(pool.mul({pool.integer(2), at(half(minus_b, pool))}));
      }
    }
    // A constant polynomial has no roots, and the empty sum is 0.
    if (terms.empty()) return pool.integer(0);
    return pool.add(std::move(terms));
  }

  std::optional<ExprId> operator()(ExprId e) {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    const ExprData& n = pool.node(e);
    std::optional<ExprId> out;
    if (const auto* rs = n.get_if<node::RootSum>()) {
      out = root_sum(*rs);
    } else if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>() || n.is<node::Func>()) {
      bool failed = false;
      // After the first failure the callback hands the remaining children back as they are, and
      // the rebuilt node r is dropped.
      const ExprId r = kernel::map_children(pool, e, [&](ExprId c) {
        if (failed) return c;
        auto m = (*this)(c);
        if (!m) failed = true;
        return m.value_or(c);
      });
      if (!failed) out = r;
    } else {
      out = e;
    }
    // Successful results alone are remembered, so a subexpression shared by several parents is
    // expanded once.
    if (out) memo.emplace(e, *out);
    return out;
  }
};

}  // namespace

// A positive n/d is written as √(n·d)/d, and square factors are then moved out of n·d. For 8/9, m
// is 72: i = 2 leaves 18 with k = 2, i = 3 leaves 2 with k = 6, and the result is 6/9·√2 = 2/3·√2.
// If no square comes out, r stays under the root as given.
ExprId sqrt_rational(const BigRat& r, ExprPool& pool) {
  if (auto s = rational_sqrt(r)) return num(*s, pool);
  if (r.sign() > 0) {
    BigInt m, k(1);
    mpz_mul(m.get(), r.num().get(), r.den().get());
    for (long i = 2; i <= kMaxSquareFactor; ++i) {
      const BigInt sq(i * i);
      // Once i² exceeds what is left of m, no larger square can divide it.
      if (sq > m) break;
      // The same i is tried repeatedly, since m may hold a higher power such as i⁴.
      while (mpz_divisible_p(m.get(), sq.get())) {
        mpz_divexact(m.get(), m.get(), sq.get());
        mpz_mul_si(k.get(), k.get(), i);
      }
    }
    if (k > BigInt(1))
      return pool.mul({num(BigRat(k, r.den()), pool), pool.func(fn::sqrt, {pool.integer_big(m)})});
  }
  return pool.func(fn::sqrt, {num(r, pool)});
}

// Integer and rational nodes go through sqrt_rational so that squares come out; other expressions
// are wrapped unchanged.
ExprId sqrt_expr(ExprId e, ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* i = n.get_if<node::Integer>()) return sqrt_rational(BigRat(i->value, BigInt(1)), pool);
  if (const auto* r = n.get_if<node::Rational>()) return sqrt_rational(r->value, pool);
  return pool.func(fn::sqrt, {e});
}

// Numbers are negated to a single number node rather than to a product with −1.
ExprId negate(ExprId e, ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* i = n.get_if<node::Integer>()) return num(-BigRat(i->value, BigInt(1)), pool);
  if (const auto* r = n.get_if<node::Rational>()) return num(-r->value, pool);
  return gate::negate(e, pool);
}

// Roots of t⁴ + P·t² + Q as two quadratic factors, each given as {b, c, disc} for t² + b·t + c.
std::optional<std::vector<ExpressibleRoot>> biquadratic_roots(const BigRat& P, const BigRat& Q, ExprPool& pool) {
  const BigRat D = P * P - q(4) * Q;
  const ExprId minus_P = num(-P, pool);
  if (D.sign() < 0) {
    // For negative D the factors are t² ∓ sigma·t + rho with rho = √Q and sigma = √(2·rho − P).
    // Their common discriminant sigma² − 4·rho is −2·rho − P. For t⁴ + 1: rho = 1, sigma = √2,
    // discriminant −2.
    if (Q.sign() <= 0) return std::nullopt;
    const ExprId rho = sqrt_rational(Q, pool);
    const ExprId sigma = sqrt_expr(simp(pool.add({pool.mul({pool.integer(2), rho}), minus_P}), pool), pool);
    const ExprId delta = simp(pool.add({pool.mul({pool.integer(-2), rho}), minus_P}), pool);
    return std::vector<ExpressibleRoot>{QuadraticPair{negate(sigma, pool), rho, delta},
                                        QuadraticPair{sigma, rho, delta}};
  }
  // Otherwise t² equals a root u of u² + P·u + Q, and t² − u has b = 0, c = −u and discriminant
  // 4u. For t⁴ − 5t² + 6, w is 1, u is 3 and 2, and the discriminants are 12 and 8. If D is zero
  // the same factor appears twice, which keeps multiplicity.
  const ExprId w = sqrt_rational(D, pool);
  const ExprId u1 = simp(half(pool.add({minus_P, w}), pool), pool);
  const ExprId u2 = simp(half(pool.add({minus_P, negate(w, pool)}), pool), pool);
  auto factor = [&](ExprId u) {
    return QuadraticPair{pool.integer(0), pool.mul({pool.integer(-1), u}), pool.mul({pool.integer(4), u})};
  };
  return std::vector<ExpressibleRoot>{factor(u1), factor(u2)};
}

// Splits off rational roots one at a time by recursion until degree 2 or less remains, or a
// quartic in t². Anything else returns nullopt, whereas a constant returns an empty list, which
// counts as success.
std::optional<std::vector<ExpressibleRoot>> expressible_roots(const QPoly& p, ExprPool& pool) {
  const std::int64_t n = QPoly::degree(p);
  if (n <= 0) return std::vector<ExpressibleRoot>{};
  const QPoly m = QPoly::monic(QPoly::trim(p));
  if (n == 1) return std::vector<ExpressibleRoot>{Explicit{num(-m[0], pool)}};
  if (n == 2)
    return std::vector<ExpressibleRoot>{QuadraticPair{num(m[1], pool), num(m[0], pool), num(m[1] * m[1] - q(4) * m[0], pool)}};
  if (auto r = rational_root(m)) {
    QPoly quotient(static_cast<std::size_t>(n), q(0));
    quotient[n - 1] = m[n];
    // Synthetic division by t − r, from the top coefficient down. For t³ − 6t² + 11t − 6 and r = 1
    // the quotient is 1, −5, 6, that is t² − 5t + 6; the remainder is zero because r is an exact
    // root.
    for (std::int64_t i = n - 1; i >= 1; --i) quotient[i - 1] = m[i] + *r * quotient[i];
    auto rest = expressible_roots(QPoly::trim(quotient), pool);
    if (!rest) return std::nullopt;
    // Added after the recursion, so the roots of the quotient come first. A repeated root is found
    // again in the quotient and listed as often as it occurs.
    rest->push_back(Explicit{num(*r, pool)});
    return rest;
  }
  if (n == 4 && m[3].sign() == 0 && m[1].sign() == 0) return biquadratic_roots(m[2], m[0], pool);
  return std::nullopt;
}

bool has_expressible_roots(std::span<const BigRat> coefficients, ExprPool& pool) {
  return expressible_roots(QPoly::trim(QPoly(std::vector<BigRat>(coefficients.begin(), coefficients.end()))), pool)
      .has_value();
}

// Returns real and imaginary part of f at t = alpha + i·beta, treating other symbols as real.
// Integer powers, sums, products and one-argument logarithms are handled; another function of t,
// or an exponent that is not an integer, gives nullopt for the whole expression.
std::optional<std::pair<ExprId, ExprId>> complex_eval(ExprId f, ExprId t, ExprId alpha, ExprId beta, ExprPool& pool,
                                                      bool continuous_arguments) {
  if (f == t) return Pair{alpha, beta};
  if (is_free_of_var(f, t, pool)) return Pair{f, pool.integer(0)};
  const ExprData& n = pool.node(f);
  if (const auto* pw = n.get_if<node::Pow>()) {
    const node::Pow p = *pw;
    const auto* k = pool.node(p.exp).get_if<node::Integer>();
    if (!k || !k->value.fits_i64()) return std::nullopt;
    std::int64_t e = k->value.to_i64();
    if (e < -kMaxPairPower || e > kMaxPairPower) return std::nullopt;
    auto base = complex_eval(p.base, t, alpha, beta, pool);
    if (!base) return std::nullopt;
    Pair b = *base;
    // A negative power inverts the base first, 1/(a + ib) = (a − ib)/(a² + b²), then uses the
    // positive exponent: 1 + 2i becomes 1/5 − 2/5·i.
    if (e < 0) {
      const ExprId inv = pool.pow(pool.add({pool.pow(b.first, pool.integer(2)), pool.pow(b.second, pool.integer(2))}),
                                  pool.integer(-1));
      b = {pool.mul({b.first, inv}), pool.mul({pool.integer(-1), b.second, inv})};
      e = -e;
    }
    Pair acc{pool.integer(1), pool.integer(0)};
    for (std::int64_t i = 0; i < e; ++i) acc = pair_mul(acc, b, pool);
    return acc;
  }
  if (const auto* call = n.get_if<node::Func>()) {
    if (call->name != fn::log || call->args.size() != 1) return std::nullopt;
    auto arg = complex_eval(call->args[0], t, alpha, beta, pool);
    if (!arg) return std::nullopt;
    const auto [a, b0] = *arg;
    // Simplified before the zero test, so an imaginary part that cancels is seen as zero and no
    // arctangent is created.
    const ExprId b = simp(b0, pool);
    if (algebraic::is_zero(b, pool)) return Pair{pool.func(fn::log, {a}), pool.integer(0)};
    const ExprId modulus = pool.add({pool.pow(a, pool.integer(2)), pool.pow(b, pool.integer(2))});
    // atan(b/a) jumps by π where a changes sign; arctangents of polynomials
    // do not, so the answer stays continuous where the integrand is.
    const auto argument =
        continuous_arguments ? polynomial_argument(call->args[0], t, alpha, beta, pool) : std::nullopt;
    // log(a + ib) has real part ½·log(a² + b²) and the argument of a + ib as imaginary part. The
    // atan(b/a) form is used when continuity was not requested or polynomial_argument gives no
    // result.
    return Pair{half(pool.func(fn::log, {modulus}), pool),
                argument ? *argument : pool.func(fn::atan, {pool.mul({b, pool.pow(a, pool.integer(-1))})})};
  }
  const bool sum = n.is<node::Add>();
  if (!sum && !n.is<node::Mul>()) return std::nullopt;
  // Starts from the neutral element, 0 for a sum and 1 for a product, with imaginary part 0.
  Pair acc{pool.integer(sum ? 0 : 1), pool.integer(0)};
  for (ExprId c : IdList(pool.arith_children(f))) {
    auto v = complex_eval(c, t, alpha, beta, pool, continuous_arguments);
    if (!v) return std::nullopt;
    acc = sum ? Pair{pool.add({acc.first, v->first}), pool.add({acc.second, v->second})} : pair_mul(acc, *v, pool);
  }
  return acc;
}

// Rewrites sqrt(g)^k as a whole power of g times at most one sqrt(g), so that terms differing in
// how the root was raised can be matched afterwards.
ExprId fold_sqrt_powers(ExprId e, ExprPool& pool) {
  auto rewrite = [](auto& walk, ExprId id) -> ExprId {
    ExprPool& p = walk.pool();
    const ExprData& n = p.node(id);
    if (!n.template is<node::Add>() && !n.template is<node::Mul>() && !n.template is<node::Pow>() &&
        !n.template is<node::Func>())
      return id;
    // Children are rebuilt first, so roots nested inside g or in the base are already folded when
    // this power is examined.
    const ExprId r = walk.children(id);
    const auto* pw = p.node(r).template get_if<node::Pow>();
    if (!pw) return r;
    const node::Pow pr = *pw;
    const auto* call = p.node(pr.base).template get_if<node::Func>();
    const auto* k = p.node(pr.exp).template get_if<node::Integer>();
    if (!call || call->name != fn::sqrt || call->args.size() != 1 || !k || !k->value.fits_i64()) return r;
    const std::int64_t kk = k->value.to_i64();
    if (kk > -2 && kk < 2) return r;
    const ExprId g = call->args[0];
    // h is k/2 rounded down, also for negative k, so the leftover root has exponent 0 or 1. k = 3
    // gives g·sqrt(g), k = −2 gives g^(−1), and k = −3 gives h = −2 and g^(−2)·sqrt(g).
    const std::int64_t h = kk >= 0 ? kk / 2 : -((-kk + 1) / 2);
    const ExprId even = h == 1 ? g : p.pow(g, p.integer_i64(h));
    return kk % 2 == 0 ? even : p.mul({even, pr.base});
  };
  return kernel::MemoRewrite(pool, rewrite)(e);
}

// Splits the terms of a sum into a rational coefficient and a remaining product, then adds the
// coefficients of equal remainders. Products are not multiplied out, so terms match by their
// factors as they stand.
ExprId collect_like_terms(ExprId e, ExprPool& pool) {
  auto rewrite = [](auto& walk, ExprId id) -> ExprId {
    ExprPool& p = walk.pool();
    const ExprData& n = p.node(id);
    if (const auto* pw = n.template get_if<node::Pow>()) {
      const node::Pow pr = *pw;
      // The walk enters the base; the exponent is kept untouched.
      const ExprId base = walk(pr.base);
      return base == pr.base ? id : p.pow(base, pr.exp);
    }
    if (!n.template is<node::Add>() && !n.template is<node::Mul>() && !n.template is<node::Func>()) return id;
    const ExprId r = walk.children(id);
    const auto* sum = p.node(r).template get_if<node::Add>();
    if (!sum) return r;
    // A vector rather than a map keeps the remainders in order of first appearance.
    std::vector<std::pair<ExprId, BigRat>> parts;
    for (ExprId term : IdList(sum->terms)) {
      BigRat c = BigRat(BigInt(1), BigInt(1));
      ExprId rest = term;
      const ExprData& tn = p.node(term);
      if (const auto* i = tn.template get_if<node::Integer>()) {
        c = BigRat(i->value, BigInt(1));
        // Plain numbers share the remainder 1, so they add up to one constant.
        rest = p.integer(1);
      } else if (const auto* qr = tn.template get_if<node::Rational>()) {
        c = qr->value;
        rest = p.integer(1);
      } else if (const auto* m = tn.template get_if<node::Mul>()) {
        IdList others;
        for (ExprId f : IdList(m->factors)) {
          const ExprData& fnode = p.node(f);
          if (const auto* i = fnode.template get_if<node::Integer>()) {
            c = c * BigRat(i->value, BigInt(1));
          } else if (const auto* qr = fnode.template get_if<node::Rational>()) {
            c = c * qr->value;
          } else {
            others.push_back(f);
          }
        }
        // Remainders are compared by node id, so the factors are sorted first: 2·x·y and 3·y·x
        // then give the same product and merge to coefficient 5.
        std::sort(others.begin(), others.end());
        rest = others.empty() ? p.integer(1) : others.size() == 1 ? others[0] : p.mul(std::move(others));
      }
      auto it = std::find_if(parts.begin(), parts.end(), [&](const auto& x) { return x.first == rest; });
      if (it == parts.end()) {
        parts.emplace_back(rest, c);
      } else {
        it->second = it->second + c;
      }
    }
    IdList terms;
    for (const auto& [rest, c] : parts) {
      // A remainder whose coefficients cancel is dropped; if nothing is left, the sum becomes 0.
      if (c.sign() == 0) continue;
      terms.push_back(c == BigRat(BigInt(1), BigInt(1)) ? rest : p.mul({rational_to_expr(c, p), rest}));
    }
    if (terms.empty()) return p.integer(0);
    return terms.size() == 1 ? terms[0] : p.add(std::move(terms));
  };
  return kernel::MemoRewrite(pool, rewrite)(e);
}

// An expression without a RootSum comes back as it is, not even simplified. Otherwise powers of
// roots are folded before like terms are collected, since sqrt(g)² has to become g before it can
// merge with another g.
std::optional<ExprId> expand(ExprId e, ExprPool& pool) {
  if (!contains_rootsum(e, pool)) return e;
  Expander expander{pool, {}};
  auto expanded = expander(e);
  if (!expanded) return std::nullopt;
  const ExprId e1 = simp(*expanded, pool);
  const ExprId e2 = simp(fold_sqrt_powers(e1, pool), pool);
  return simp(collect_like_terms(e2, pool), pool);
}

}  // namespace vantorel::rootsum_expand
