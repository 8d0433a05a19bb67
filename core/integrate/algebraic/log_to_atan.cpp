// The argument of a polynomial with complex coefficients as a sum of
// arctangents of real polynomials (Rioboo's conversion). atan(B/A) is the
// argument of A + iB only up to jumps of π wherever A vanishes; the
// arctangents of polynomials below have the same derivative and no pole on
// ℝ, so an antiderivative built from them is continuous wherever the
// integrand is, and F(b) − F(a) may be taken over any interval.
//
// Coefficients are constant expressions (rationals and square roots).
// A leading coefficient counts as zero when it simplifies to 0 and as
// nonzero when its double value is clearly away from 0; anything between
// gives none, and the caller keeps its own form.
#include <array>
#include <cmath>
#include <map>

#include "core/integrate/algebraic/algebraic.hpp"
#include "core/integrate/driver/gate.hpp"
#include "core/poly/multipoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::rootsum_expand {
namespace {

// The degree of the polynomials met is the degree of a factor of the
// integrand's denominator over its residue field: a few units.
constexpr std::int64_t kMaxDegree = 32;
constexpr double kClearlyNonzero = 1e-9;

using Poly = std::vector<ExprId>;  // constant term first, trimmed

ExprId simp(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

enum class Sign : std::uint8_t { Zero, Nonzero, Unknown };

Sign zero_test(ExprId e, ExprId x, ExprPool& pool) {
  if (algebraic::is_zero(e, pool)) return Sign::Zero;
  auto [ok, v] = gate::eval_f64(e, x, pool, 0.0);
  if (ok && std::isfinite(v) && std::fabs(v) > kClearlyNonzero) return Sign::Nonzero;
  return Sign::Unknown;
}

// 1/c, with c = r·√q^k (r, q rational) written as a rational times √q or
// 1: the simplifier leaves (√2/2)⁻¹ as it is.
ExprId inverse(ExprId c, ExprPool& pool) {
  auto rational = [&](ExprId e) -> std::optional<BigRat> {
    if (const auto* i = pool.node(e).get_if<node::Integer>()) return BigRat(i->value, BigInt(1));
    if (const auto* r = pool.node(e).get_if<node::Rational>()) return r->value;
    return std::nullopt;
  };
  const BigRat one(BigInt(1), BigInt(1)), half(BigInt(1), BigInt(2));
  // √q as (its node, q), for a sqrt call or a power 1/2.
  auto root = [&](ExprId e) -> std::optional<std::pair<ExprId, BigRat>> {
    std::optional<BigRat> q;
    if (const auto* f = pool.node(e).get_if<node::Func>(); f && f->name == fn::sqrt && f->args.size() == 1)
      q = rational(f->args[0]);
    if (const auto* p = pool.node(e).get_if<node::Pow>())
      if (auto k = rational(p->exp); k && *k == half) q = rational(p->base);
    if (!q || q->sign() <= 0) return std::nullopt;
    return std::pair{e, *q};
  };
  const ExprId fallback = pool.pow(c, pool.integer(-1));
  BigRat r = one;
  std::optional<std::pair<ExprId, BigRat>> radical;
  std::int64_t k = 0;  // c = r·√q^k
  const IdList factors = pool.node(c).is<node::Mul>() ? IdList(pool.arith_children(c)) : IdList{c};
  for (ExprId f : factors) {
    if (auto v = rational(f)) {
      r = r * *v;
      continue;
    }
    ExprId base = f;
    std::int64_t e = 1;
    if (const auto* p = pool.node(f).get_if<node::Pow>(); p && !root(f))
      if (const auto* n = pool.node(p->exp).get_if<node::Integer>(); n && n->value.fits_i64()) {
        base = p->base;
        e = n->value.to_i64();
      }
    auto s = root(base);
    if (!s || (radical && radical->first != s->first) || e < -64 || e > 64) return fallback;
    radical = s;
    k += e;
  }
  if (r.sign() == 0) return fallback;
  if (radical) {
    // √q^k = q^⌊k/2⌋·√q^(k mod 2).
    const std::int64_t h = k >= 0 ? k / 2 : -((1 - k) / 2);
    for (std::int64_t i = 0; i < (h >= 0 ? h : -h); ++i) r = h >= 0 ? r * radical->second : r / radical->second;
    if (k - 2 * h == 1) return pool.mul({rational_to_expr(one / (r * radical->second), pool), radical->first});
  }
  return rational_to_expr(one / r, pool);
}

struct Ring {
  ExprId x;
  ExprPool& pool;

  std::optional<Poly> trim(Poly p) const {
    while (!p.empty()) {
      p.back() = simp(p.back(), pool);
      const Sign s = zero_test(p.back(), x, pool);
      if (s == Sign::Unknown) return std::nullopt;
      if (s == Sign::Nonzero) break;
      p.pop_back();
    }
    return p;
  }
  std::optional<Poly> add(const Poly& a, const Poly& b, bool subtract = false) const {
    Poly out(std::max(a.size(), b.size()), pool.integer(0));
    for (std::size_t i = 0; i < out.size(); ++i) {
      const ExprId u = i < a.size() ? a[i] : pool.integer(0);
      ExprId w = i < b.size() ? b[i] : pool.integer(0);
      if (subtract) w = pool.mul({pool.integer(-1), w});
      out[i] = pool.add({u, w});
    }
    return trim(std::move(out));
  }
  std::optional<Poly> mul(const Poly& a, const Poly& b) const {
    if (a.empty() || b.empty()) return Poly{};
    std::vector<IdList> sums(a.size() + b.size() - 1);
    for (std::size_t i = 0; i < a.size(); ++i)
      for (std::size_t j = 0; j < b.size(); ++j) sums[i + j].push_back(pool.mul({a[i], b[j]}));
    Poly out;
    for (IdList& s : sums) out.push_back(s.size() == 1 ? s[0] : pool.add(std::move(s)));
    return trim(std::move(out));
  }
  Poly negate(const Poly& a) const {
    Poly out;
    for (ExprId c : a) out.push_back(simp(pool.mul({pool.integer(-1), c}), pool));
    return out;
  }
  // (quotient, remainder) of a by b ≠ 0.
  std::optional<std::pair<Poly, Poly>> div_rem(Poly a, const Poly& b) const {
    const ExprId inv = inverse(b.back(), pool);
    if (a.size() < b.size()) return std::pair{Poly{}, std::move(a)};
    Poly q(a.size() - b.size() + 1, pool.integer(0));
    while (a.size() >= b.size()) {
      const std::size_t shift = a.size() - b.size();
      const ExprId c = simp(pool.mul({a.back(), inv}), pool);
      q[shift] = c;
      Poly next(a.begin(), a.end() - 1);
      for (std::size_t i = 0; i + 1 < b.size(); ++i)
        next[shift + i] = pool.add({next[shift + i], pool.mul({pool.integer(-1), c, b[i]})});
      auto t = trim(std::move(next));
      if (!t) return std::nullopt;
      a = std::move(*t);
    }
    auto qt = trim(std::move(q));
    if (!qt) return std::nullopt;
    return std::pair{std::move(*qt), std::move(a)};
  }
  ExprId to_expr(const Poly& p) const {
    IdList terms;
    for (std::size_t k = 0; k < p.size(); ++k)
      terms.push_back(k == 0 ? p[0] : pool.mul({p[k], k == 1 ? x : pool.pow(x, pool.integer_i64(std::int64_t(k)))}));
    if (terms.empty()) return pool.integer(0);
    return simp(terms.size() == 1 ? terms[0] : pool.add(std::move(terms)), pool);
  }
};

// (s, t, g) with s·a + t·b = g = gcd(a, b), for a, b not both zero.
std::optional<std::array<Poly, 3>> extended_euclid(const Ring& R, Poly a, Poly b) {
  Poly s0{R.pool.integer(1)}, s1, t0, t1{R.pool.integer(1)};
  while (!b.empty()) {
    auto qr = R.div_rem(a, b);
    if (!qr) return std::nullopt;
    auto qs = R.mul(qr->first, s1), qt = R.mul(qr->first, t1);
    if (!qs || !qt) return std::nullopt;
    auto s2 = R.add(s0, *qs, true), t2 = R.add(t0, *qt, true);
    if (!s2 || !t2) return std::nullopt;
    a = std::move(b);
    b = std::move(qr->second);
    s0 = std::move(s1), s1 = std::move(*s2);
    t0 = std::move(t1), t1 = std::move(*t2);
  }
  return std::array<Poly, 3>{std::move(s0), std::move(t0), std::move(a)};
}

// f with f′ = −2·(arg(A + iB))′, as a sum of arctangents of polynomials:
// Bronstein, Symbolic Integration I, §2.8 (LogToAtan). B ≠ 0 and A, B have
// no common real root (A² + B² has none).
bool log_to_atan(const Ring& R, const Poly& A, const Poly& B, IdList& out, int depth) {
  if (depth > 2 * kMaxDegree + 2) return false;
  auto qr = R.div_rem(A, B);
  if (!qr) return false;
  if (qr->second.empty()) {
    out.push_back(R.pool.mul({R.pool.integer(2), R.pool.func(fn::atan, {R.to_expr(qr->first)})}));
    return true;
  }
  if (A.size() < B.size()) return log_to_atan(R, R.negate(B), A, out, depth + 1);
  // B·D − A·C = G.
  auto e = extended_euclid(R, B, R.negate(A));
  if (!e) return false;
  const auto& [D, C, G] = *e;
  auto AD = R.mul(A, D), BC = R.mul(B, C);
  if (!AD || !BC) return false;
  auto num = R.add(*AD, *BC);
  if (!num || G.empty()) return false;
  auto h = R.div_rem(*num, G);
  if (!h || !h->second.empty()) return false;
  out.push_back(R.pool.mul({R.pool.integer(2), R.pool.func(fn::atan, {R.to_expr(h->first)})}));
  if (C.empty()) return true;
  return log_to_atan(R, D, C, out, depth + 1);
}

// g as Σ c_k·x^k with every c_k free of x; none for any other shape.
std::optional<std::map<std::int64_t, IdList>> powers_of(ExprId g, ExprId x, ExprPool& pool) {
  auto power = [&](ExprId f) -> std::optional<std::int64_t> {
    if (f == x) return 1;
    if (const auto* p = pool.node(f).get_if<node::Pow>(); p && p->base == x)
      if (const auto* k = pool.node(p->exp).get_if<node::Integer>(); k && k->value.fits_i64()) {
        const std::int64_t e = k->value.to_i64();
        if (e >= 0 && e <= kMaxDegree) return e;
      }
    return std::nullopt;
  };
  std::map<std::int64_t, IdList> out;
  const IdList terms = pool.node(g).is<node::Add>() ? IdList(pool.arith_children(g)) : IdList{g};
  for (ExprId u : terms) {
    if (is_free_of_var(u, x, pool)) {
      out[0].push_back(u);
      continue;
    }
    if (auto k = power(u)) {
      out[*k].push_back(pool.integer(1));
      continue;
    }
    const auto* m = pool.node(u).get_if<node::Mul>();
    if (!m) return std::nullopt;
    std::optional<std::int64_t> k;
    IdList rest;
    for (ExprId f : IdList(m->factors)) {
      if (is_free_of_var(f, x, pool)) {
        rest.push_back(f);
        continue;
      }
      if (k) return std::nullopt;
      k = power(f);
      if (!k) return std::nullopt;
    }
    if (!k) return std::nullopt;
    out[*k].push_back(rest.empty() ? pool.integer(1) : rest.size() == 1 ? rest[0] : pool.mul(std::move(rest)));
  }
  return out;
}

}  // namespace

std::optional<ExprId> polynomial_argument(ExprId g, ExprId t, ExprId alpha, ExprId beta, ExprPool& pool) {
  IdList symbols = poly::free_symbols_sorted(g, pool);
  std::erase(symbols, t);
  if (symbols.size() != 1) return std::nullopt;
  const ExprId x = symbols[0];
  const auto* sym = pool.node(x).get_if<node::Symbol>();
  if (!sym || sym->name == "pi" || sym->name == "I") return std::nullopt;
  auto powers = powers_of(g, x, pool);
  if (!powers || powers->empty() || powers->rbegin()->first > kMaxDegree) return std::nullopt;
  const Ring R{x, pool};
  Poly A(static_cast<std::size_t>(powers->rbegin()->first) + 1, pool.integer(0)), B = A;
  for (auto& [k, parts] : *powers) {
    const ExprId c = parts.size() == 1 ? parts[0] : pool.add(std::move(parts));
    auto v = complex_eval(c, t, alpha, beta, pool);
    if (!v) return std::nullopt;
    A[static_cast<std::size_t>(k)] = v->first;
    B[static_cast<std::size_t>(k)] = v->second;
  }
  auto At = R.trim(std::move(A)), Bt = R.trim(std::move(B));
  if (!At || !Bt || Bt->empty()) return std::nullopt;
  IdList atans;
  if (!log_to_atan(R, *At, *Bt, atans, 0)) return std::nullopt;
  const ExprId sum = atans.size() == 1 ? atans[0] : pool.add(std::move(atans));
  return simp(pool.mul({pool.rational(-1, 2), sum}), pool);
}

}  // namespace vantorel::rootsum_expand
