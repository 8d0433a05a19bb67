// A rational function of x that holds root sums, valued at a rational point
// modulo a prime: the sum of h(α) over the roots of P is the trace of h in
// Q[α]/(P), the coefficients of h reduced mod P read against the power sums
// of the roots (Newton's identities), all of it in Z/pZ. It checks
// d/dx F = f for the root sums that rational integration writes, whose
// numeric values can be out of reach of double precision, without a
// rounded number anywhere and at a cost that does not grow with the size of
// their coefficients.
#include "core/integrate/driver/check.hpp"

#include <gmp.h>

#include <optional>
#include <unordered_map>
#include <vector>

#include "core/common/function.hpp"
#include "core/eval/eval.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel::engine {
namespace {

constexpr std::int64_t kMaxPower = 64;

// The prime of the current evaluation: the arithmetic is that of Z/pZ, a
// rational number read through its residue (none where p divides its
// denominator).
thread_local std::uint64_t t_prime = 0;

std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % t_prime);
}
std::uint64_t pow_mod(std::uint64_t a, std::uint64_t e) {
  std::uint64_t r = 1;
  for (; e; e >>= 1, a = mul_mod(a, a))
    if (e & 1) r = mul_mod(r, a);
  return r;
}

struct Num {
  std::uint64_t v = 0;
  bool is_zero() const { return v == 0; }
  static Num add(const Num& a, const Num& b) { return {(a.v + b.v) % t_prime}; }
  static Num sub(const Num& a, const Num& b) { return {(a.v + t_prime - b.v) % t_prime}; }
  static Num mul(const Num& a, const Num& b) { return {mul_mod(a.v, b.v)}; }
  static Num inv(const Num& a) { return {pow_mod(a.v, t_prime - 2)}; }
};
using Poly = std::vector<Num>;  // in α, lowest degree first, over Z/pZ

std::optional<Num> residue(const BigRat& c) {
  const auto reduce = [](mpz_srcptr z) { return static_cast<std::uint64_t>(mpz_fdiv_ui(z, t_prime)); };
  const std::uint64_t d = reduce(mpq_denref(c.get()));
  if (d == 0) return std::nullopt;
  return Num{mul_mod(reduce(mpq_numref(c.get())), pow_mod(d, t_prime - 2))};
}
Num zero() { return {0}; }
Num one() { return {1}; }

void trim(Poly& p) {
  while (!p.empty() && p.back().is_zero()) p.pop_back();
}

// Q[α]/(P) for a monic P of degree n ≥ 1 over Q; n = 1 with P = α is Q
// itself.
class Ring {
 public:
  explicit Ring(std::vector<Num> monic) : p_(std::move(monic)) {}
  std::size_t n() const { return p_.size() - 1; }

  std::optional<Poly> reduce(Poly a) const {
    trim(a);
    for (std::size_t top = a.size(); top-- > n();) {
      const Num lead = a[top];
      if (lead.is_zero()) continue;
      for (std::size_t k = 0; k < n(); ++k)
        if (!p_[k].is_zero()) a[top - n() + k] = Num::sub(a[top - n() + k], Num::mul(lead, p_[k]));
      a[top] = zero();
    }
    a.resize(n(), zero());
    return a;
  }
  std::optional<Poly> add(const Poly& a, const Poly& b) const {
    Poly s(n(), zero());
    for (std::size_t k = 0; k < n(); ++k) s[k] = Num::add(a[k], b[k]);
    return reduce(std::move(s));
  }
  std::optional<Poly> mul(const Poly& a, const Poly& b) const {
    Poly s(2 * n(), zero());
    for (std::size_t i = 0; i < n(); ++i) {
      if (a[i].is_zero()) continue;
      for (std::size_t j = 0; j < n(); ++j)
        if (!b[j].is_zero()) s[i + j] = Num::add(s[i + j], Num::mul(a[i], b[j]));
    }
    return reduce(std::move(s));
  }
  // 1/a by the extended Euclidean algorithm against P; none when a shares a
  // root with P (the sum would divide by zero there).
  std::optional<Poly> inverse(const Poly& a) const {
    Poly r0, r1 = a, s0, s1{one()};
    r0 = p_;
    trim(r1);
    while (!r1.empty()) {
      Poly q(r0.size() >= r1.size() ? r0.size() - r1.size() + 1 : 0, zero());
      const Num lead_inv = Num::inv(r1.back());
      while (r0.size() >= r1.size() && !r0.empty()) {
        const std::size_t shift = r0.size() - r1.size();
        const Num c = Num::mul(r0.back(), lead_inv);
        q[shift] = c;
        for (std::size_t k = 0; k < r1.size(); ++k) r0[k + shift] = Num::sub(r0[k + shift], Num::mul(c, r1[k]));
        r0.pop_back();
        trim(r0);
      }
      Poly s = s0;
      s.resize(std::max(s.size(), q.size() + s1.size()), zero());
      for (std::size_t i = 0; i < q.size(); ++i)
        for (std::size_t j = 0; j < s1.size(); ++j) s[i + j] = Num::sub(s[i + j], Num::mul(q[i], s1[j]));
      trim(s);
      s0 = std::move(s1), s1 = std::move(s);
      std::swap(r0, r1);
    }
    if (r0.size() != 1) return std::nullopt;
    const Num g = Num::inv(r0[0]);
    for (Num& c : s0) c = Num::mul(c, g);
    s0.resize(std::max(s0.size(), n()), zero());
    return reduce(std::move(s0));
  }
  // Σ over the roots of P of the element a: Σ a_k·p_k with p_k the k-th
  // power sum of the roots (Newton's identities).
  Num trace(const Poly& a) const {
    std::vector<Num> power(n());
    for (std::size_t k = 0; k < n(); ++k) {
      if (k == 0) {
        power[0] = Num{n() % t_prime};
        continue;
      }
      Num s = Num::mul(Num{k % t_prime}, p_[n() - k]);
      for (std::size_t i = 1; i < k; ++i) s = Num::add(s, Num::mul(p_[n() - i], power[k - i]));
      power[k] = Num::sub(zero(), s);
    }
    Num t = zero();
    for (std::size_t k = 0; k < n(); ++k)
      if (!a[k].is_zero()) t = Num::add(t, Num::mul(a[k], power[k]));
    return t;
  }
  Poly scalar(const Num& c) const {
    Poly s(n(), zero());
    s[0] = c;
    return s;
  }
  // α itself (P = α for the plain field: α is 0 there and never asked for).
  Poly generator() const {
    Poly s(n(), zero());
    if (n() >= 2) s[1] = one();
    else s[0] = Num::sub(zero(), p_[0]);
    return s;
  }

 private:
  std::vector<Num> p_;  // monic, lowest degree first
};

class Converter {
 public:
  Converter(ExprId x, Num t, const ExprPool& pool) : x_(x), t_(t), pool_(pool) {}

  std::optional<Poly> run(ExprId e, const Ring& ring, std::optional<ExprId> alpha,
                          std::unordered_map<ExprId, std::optional<Poly>>& memo) {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    std::optional<Poly> out = convert(e, ring, alpha, memo);
    memo.emplace(e, out);
    return out;
  }

 private:
  std::optional<Poly> convert(ExprId e, const Ring& ring, std::optional<ExprId> alpha,
                              std::unordered_map<ExprId, std::optional<Poly>>& memo) {
    const ExprData& n = pool_.node(e);
    if (n.is<node::Integer>() || n.is<node::Rational>()) {
      auto c = residue(*pool_.as_rational(e));
      if (!c) return std::nullopt;
      return ring.scalar(*c);
    }
    if (n.is<node::Symbol>()) {
      if (e == x_) return ring.scalar(t_);
      if (alpha && e == *alpha) return ring.generator();
      return std::nullopt;
    }
    if (const auto* s = n.get_if<node::Add>()) {
      std::optional<Poly> acc = ring.scalar(zero());
      for (ExprId t : IdList(s->terms)) {
        auto v = run(t, ring, alpha, memo);
        if (!v) return std::nullopt;
        acc = ring.add(*acc, *v);
        if (!acc) return std::nullopt;
      }
      return acc;
    }
    if (const auto* m = n.get_if<node::Mul>()) {
      // 0·log(u): what the product rule leaves of a factor free of x in a
      // body the simplifier does not enter.
      for (ExprId t : m->factors)
        if (const auto* z = pool_.node(t).get_if<node::Integer>(); z && z->value.is_zero()) return ring.scalar(zero());
      std::optional<Poly> acc = ring.scalar(one());
      for (ExprId t : IdList(m->factors)) {
        auto v = run(t, ring, alpha, memo);
        if (!v) return std::nullopt;
        acc = ring.mul(*acc, *v);
        if (!acc) return std::nullopt;
      }
      return acc;
    }
    if (const auto* p = n.get_if<node::Pow>()) {
      const auto* k = pool_.node(p->exp).get_if<node::Integer>();
      if (!k || !k->value.fits_i64() || std::abs(k->value.to_i64()) > kMaxPower) return std::nullopt;
      const std::int64_t power = k->value.to_i64();
      auto base = run(p->base, ring, alpha, memo);
      if (!base) return std::nullopt;
      if (power < 0) base = ring.inverse(*base);
      std::optional<Poly> acc = ring.scalar(one());
      for (std::int64_t i = 0; base && acc && i < std::abs(power); ++i) acc = ring.mul(*acc, *base);
      return base ? acc : std::nullopt;
    }
    // √c of a rational c: one of its two square roots modulo p (p ≡ 3 mod 4),
    // the same one wherever the node occurs, which maps Q(√c) into Z/pZ.
    // None when c is not a square modulo p.
    if (const auto sq = square_root_argument(e)) {
      auto c = residue(*pool_.as_rational(*sq));
      if (!c) return std::nullopt;
      const Num r{pow_mod(c->v, (t_prime + 1) / 4)};
      if (Num::mul(r, r).v != c->v) return std::nullopt;
      return ring.scalar(r);
    }
    if (const auto* r = n.get_if<node::RootSum>()) {
      if (alpha) return std::nullopt;  // nested root sums are not summed here
      auto P = QPoly::from_expr(r->poly, r->var, pool_);
      if (!P || QPoly::degree(*P) < 1 || QPoly::degree(*P) > 256) return std::nullopt;
      std::vector<Num> monic;
      for (const BigRat& c : QPoly::monic(*P)) {
        auto m = residue(c);
        if (!m) return std::nullopt;
        monic.push_back(*m);
      }
      const Ring inner(std::move(monic));
      std::unordered_map<ExprId, std::optional<Poly>> body_memo;
      auto body = run(r->body, inner, r->var, body_memo);
      if (!body) return std::nullopt;
      return ring.scalar(inner.trace(*body));
    }
    return std::nullopt;
  }

  // c for √c or c^(1/2) with c a rational number.
  std::optional<ExprId> square_root_argument(ExprId e) const {
    const ExprData& n = pool_.node(e);
    std::optional<ExprId> c;
    if (const auto* f = n.get_if<node::Func>(); f && f->name == fn::sqrt && f->args.size() == 1) c = f->args[0];
    if (const auto* p = n.get_if<node::Pow>()) {
      const auto* h = pool_.node(p->exp).get_if<node::Rational>();
      if (h && h->value == BigRat(BigInt(1), BigInt(2))) c = p->base;
    }
    if (c && pool_.as_rational(*c)) return c;
    return std::nullopt;
  }

  ExprId x_;
  Num t_;
  const ExprPool& pool_;
};

}  // namespace

std::optional<bool> agrees_modulo(ExprId e, ExprId f, ExprId x, const BigRat& t, std::uint64_t prime,
                                  const ExprPool& pool) {
  t_prime = prime;
  auto tp = residue(t);
  auto fv = eval::eval_exact(f, pool, eval::ExactBindings{{x, t}});
  if (!tp || !fv) return std::nullopt;
  auto fp = residue(*fv);
  if (!fp) return std::nullopt;
  const Ring field(std::vector<Num>{zero(), one()});
  std::unordered_map<ExprId, std::optional<Poly>> memo;
  auto v = Converter(x, *tp, pool).run(e, field, std::nullopt, memo);
  if (!v) return std::nullopt;
  return v->front().v == fp->v;
}

}  // namespace vantorel::engine
