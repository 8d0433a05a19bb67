// An exact proof that a substitution's antiderivative is right. The residual
// d/dx F − f is an expression in x and the radical; the substitution that
// produced F maps the curve of the radical onto the line of its new variable
// t (every point, both branches, up to finitely many), so the residual is
// zero exactly when its image is the zero rational function of t. Square
// roots of rational constants (from written-out root sums or √a) are kept
// as independent symbols with √d² = d: a value zero that way is zero. Anything the pullback does not carry
// over (another radical, a transcendental function) leaves the decision to
// the numeric gate.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/algebraic.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel::parametrize {
namespace {

// At most this many distinct constant roots (values of 2^k coefficients).
constexpr std::size_t kMaxConstantRoots = 4;

// The radicand d of a constant square root: sqrt(d) with d rational.
std::optional<BigRat> constant_root(ExprId e, const ExprPool& pool) {
  const auto* call = pool.node(e).get_if<node::Func>();
  if (!call || call->name != fn::sqrt || call->args.size() != 1) return std::nullopt;
  return pool.as_rational(call->args[0]);
}

// √c for a rational c > 0 as k·√p₁·…·√p_j: the primes below 10⁴ of c's
// squarefree part, and what is left of it as one more factor. √(ab) = √a·√b
// for positive a and b, so roots that differ by these factors (√2, √(8/25),
// √6·√3) are related in the field.
ExprId split_constant_root(const BigRat& c, ExprPool& pool) {
  BigInt N;
  mpz_mul(N.get(), c.num().get(), c.den().get());
  BigInt k(1);
  IdList factors;
  for (long p = 2; p <= 10000; ++p) {
    BigInt sq;
    mpz_set_si(sq.get(), p * p);
    if (sq > N) break;
    int e = 0;
    while (mpz_divisible_ui_p(N.get(), static_cast<unsigned long>(p))) {
      mpz_divexact_ui(N.get(), N.get(), static_cast<unsigned long>(p));
      ++e;
    }
    for (int i = 0; i < e / 2; ++i) mpz_mul_si(k.get(), k.get(), p);
    if (e % 2) factors.push_back(pool.func(fn::sqrt, {pool.integer_i64(p)}));
  }
  if (N > BigInt(1)) {
    if (auto r = rational_sqrt(BigRat(N, BigInt(1)))) {
      mpz_mul(k.get(), k.get(), r->num().get());
    } else {
      factors.push_back(pool.func(fn::sqrt, {pool.integer_big(N)}));
    }
  }
  const BigRat coeff(k, c.den());
  if (coeff == BigRat(BigInt(1), BigInt(1)) && factors.size() == 1) return factors[0];
  factors.push_back(rational_to_expr(coeff, pool));
  return pool.mul(std::move(factors));
}

// c^(m/2) and sqrt(c) with c rational through split_constant_root (c > 0)
// or as sqrt(c)^m, so that each constant root is one node.
ExprId constant_roots_as_sqrt(ExprId e, ExprPool& pool) {
  auto rewrite = [](auto& walk, ExprId id) -> ExprId {
    ExprPool& p = walk.pool();
    if (auto c = constant_root(id, p); c && c->sign() > 0) return split_constant_root(*c, p);
    if (const auto* pw = p.node(id).template get_if<node::Pow>()) {
      const node::Pow w = *pw;
      const auto* r = p.node(w.exp).template get_if<node::Rational>();
      auto c = p.as_rational(w.base);
      if (r && c && r->value.den() == BigInt(2) && r->value.num().fits_i64()) {
        const ExprId root = c->sign() > 0 ? split_constant_root(*c, p) : p.func(fn::sqrt, {rational_to_expr(*c, p)});
        return p.pow(root, p.integer_i64(r->value.num().to_i64()));
      }
    }
    return walk.children(id);
  };
  return kernel::MemoRewrite(pool, rewrite)(e);
}

// Values in Q(t)[√d_0, …, √d_(k−1)]: the coefficient of each product of
// roots, indexed by the bit set of the roots in it. The roots are treated
// as independent symbols with √d² = d, so a value found zero is zero; one
// found nonzero may still be zero (a decline, never a wrong proof).
class RootField {
 public:
  using Value = std::vector<RatFn>;

  RootField(ExprId t, std::vector<std::pair<ExprId, RatFn>> roots, ExprPool& pool)
      : t_(t), roots_(std::move(roots)), pool_(pool) {}

  std::optional<Value> operator()(ExprId e) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    auto v = compute(e);
    memo_.emplace(e, v);
    return v;
  }

  static bool is_zero(const Value& v) {
    return std::all_of(v.begin(), v.end(), [](const RatFn& c) { return c.is_zero(); });
  }

 private:
  std::size_t size() const { return std::size_t{1} << roots_.size(); }
  Value constant(const RatFn& c) const {
    Value v(size(), RatFn::from_i64(0));
    v[0] = c;
    return v;
  }

  Value mul(const Value& a, const Value& b) const {
    Value out(size(), RatFn::from_i64(0));
    for (std::size_t i = 0; i < size(); ++i) {
      if (a[i].is_zero()) continue;
      for (std::size_t j = 0; j < size(); ++j) {
        if (b[j].is_zero()) continue;
        RatFn term = RatFn::mul(a[i], b[j]);
        for (std::size_t r = 0; r < roots_.size(); ++r)
          if ((i & j) >> r & 1) term = RatFn::mul(term, roots_[r].second);
        out[i ^ j] = RatFn::add(out[i ^ j], term);
      }
    }
    return out;
  }

  // Multiplying by the conjugate in each root in turn leaves a value of
  // Q(t) alone: the norm.
  std::optional<Value> inverse(Value u) const {
    Value acc = constant(RatFn::from_i64(1));
    for (std::size_t r = 0; r < roots_.size(); ++r) {
      Value conj = u;
      for (std::size_t i = 0; i < size(); ++i)
        if (i >> r & 1) conj[i] = RatFn::neg(conj[i]);
      acc = mul(acc, conj);
      u = mul(u, conj);
    }
    if (u[0].is_zero()) return std::nullopt;
    return mul(acc, constant(RatFn::inv(u[0])));
  }

  std::optional<Value> power(const Value& b, std::int64_t n) const {
    if (n < 0) {
      auto inv = inverse(b);
      if (!inv) return std::nullopt;
      return power(*inv, -n);
    }
    Value acc = constant(RatFn::from_i64(1)), sq = b;
    for (; n > 0; n >>= 1) {
      if (n & 1) acc = mul(acc, sq);
      if (n > 1) sq = mul(sq, sq);
    }
    return acc;
  }

  std::optional<Value> compute(ExprId e) {
    if (e == t_) return constant(RatFn::make(QPoly{BigRat(BigInt(0), BigInt(1)), BigRat(BigInt(1), BigInt(1))}, QPoly::one()));
    for (std::size_t r = 0; r < roots_.size(); ++r)
      if (roots_[r].first == e) {
        Value v(size(), RatFn::from_i64(0));
        v[std::size_t{1} << r] = RatFn::from_i64(1);
        return v;
      }
    if (auto c = pool_.as_rational(e)) return constant(RatFn::make(QPoly{*c}, QPoly::one()));
    const ExprData& n = pool_.node(e);
    if (n.is<node::Add>() || n.is<node::Mul>()) {
      const bool sum = n.is<node::Add>();
      Value acc = constant(RatFn::from_i64(sum ? 0 : 1));
      for (ExprId c : pool_.arith_children(e)) {
        auto v = (*this)(c);
        if (!v) return std::nullopt;
        if (sum) {
          for (std::size_t i = 0; i < size(); ++i) acc[i] = RatFn::add(acc[i], (*v)[i]);
        } else {
          acc = mul(acc, *v);
        }
      }
      return acc;
    }
    if (const auto* pw = n.get_if<node::Pow>()) {
      const node::Pow p = *pw;
      const auto* k = pool_.node(p.exp).get_if<node::Integer>();
      if (!k || !k->value.fits_i64() || k->value.to_i64() > kMaxPower || k->value.to_i64() < -kMaxPower)
        return std::nullopt;
      auto b = (*this)(p.base);
      if (!b) return std::nullopt;
      return power(*b, k->value.to_i64());
    }
    return std::nullopt;
  }

  static constexpr std::int64_t kMaxPower = 256;
  ExprId t_;
  std::vector<std::pair<ExprId, RatFn>> roots_;
  ExprPool& pool_;
  std::unordered_map<ExprId, std::optional<Value>> memo_;
};

// Appends the constant roots of e to `roots`; false when there are more
// than kMaxConstantRoots of them.
bool add_constant_roots(ExprId e, const ExprPool& pool, std::vector<std::pair<ExprId, RatFn>>& roots) {
  const std::size_t cap = roots.size() + kMaxConstantRoots;
  bool too_many = false;
  std::vector<ExprId> stack{e};
  std::unordered_set<ExprId> seen;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    if (auto d = constant_root(id, pool)) {
      if (roots.size() == cap) too_many = true;
      else roots.emplace_back(id, RatFn::make(QPoly{*d}, QPoly::one()));
      continue;
    }
    pool.node(id).for_each_child([&](ExprId c) { stack.push_back(c); });
  }
  return !too_many;
}

// e = 0, with `roots` (square roots of rational functions of t) and every
// constant root of e as independent roots.
bool vanishes(ExprId e, ExprId t, ExprPool& pool, std::vector<std::pair<ExprId, RatFn>> roots = {}) {
  if (!add_constant_roots(e, pool, roots)) return false;
  RootField field(t, std::move(roots), pool);
  auto v = field(e);
  return v && RootField::is_zero(*v);
}

// The radicand of a square-root shape: sqrt(b) or b^(m/2), with m.
std::optional<std::pair<ExprId, std::int64_t>> half_power(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* call = n.get_if<node::Func>())
    if (call->name == fn::sqrt && call->args.size() == 1) return std::pair{call->args[0], std::int64_t{1}};
  if (const auto* pw = n.get_if<node::Pow>())
    if (const auto* r = pool.node(pw->exp).get_if<node::Rational>();
        r && r->value.den() == BigInt(2) && r->value.num().fits_i64())
      return std::pair{pw->base, r->value.num().to_i64()};
  return std::nullopt;
}

// e with every root of c·P (c > 0 rational, so √(c·P) = √c·√P on every
// branch) written as √c^m·S^m; other roots of x stay, and the field then
// refuses them.
template <class Rational>
ExprId through_one_root(ExprId e, const QPoly& P, ExprId S, ExprId x, ExprPool& pool, Rational&& rational) {
  auto rewrite = [&P, S, x, &rational](auto& walk, ExprId id) -> ExprId {
    ExprPool& p = walk.pool();
    if (auto hp = half_power(id, p); hp && !is_free_of_var(hp->first, x, p)) {
      std::optional<RatFn> b = rational(hp->first);
      if (!b || QPoly::degree(b->den) != 0 || QPoly::degree(b->num) != QPoly::degree(P)) return id;
      const BigRat c = b->num.back() / (b->den[0] * P.back());
      if (c.sign() <= 0 || !QPoly::eq(QPoly::scale(P, c * b->den[0]), b->num)) return id;
      const ExprId m = p.integer_i64(hp->second);
      if (c == BigRat(BigInt(1), BigInt(1))) return p.pow(S, m);
      return p.mul({p.pow(p.func(fn::sqrt, {rational_to_expr(c, p)}), m), p.pow(S, m)});
    }
    return walk.children(id);
  };
  return kernel::MemoRewrite(pool, rewrite)(e);
}

}  // namespace

bool residual_vanishes_over_root(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool) {
  auto r = RatFn::from_expr_normal(R, x, pool);
  if (!r || QPoly::degree(r->den) != 0 || QPoly::degree(r->num) < 1) return false;
  const QPoly P = QPoly::scale(r->num, BigRat(BigInt(1), BigInt(1)) / r->den[0]);
  const ExprId S = pool.func(fn::sqrt, {QPoly::to_expr(P, x, pool)});
  auto dF = diff::diff(F, x, pool);
  if (!dF) return false;
  const ExprId residual = pool.add({dF->value, pool.mul({pool.integer(-1), f})});
  // A radicand may hold constant roots that cancel (the argument of an
  // arcsine over √K): it is read in the field of those roots.
  const ExprId e = constant_roots_as_sqrt(residual, pool);
  std::vector<std::pair<ExprId, RatFn>> constants;
  if (!add_constant_roots(e, pool, constants)) return false;
  RootField field(x, std::move(constants), pool);
  auto rational = [&field](ExprId b) -> std::optional<RatFn> {
    auto v = field(b);
    if (!v || !std::all_of(v->begin() + 1, v->end(), [](const RatFn& c) { return c.is_zero(); })) return std::nullopt;
    return (*v)[0];
  };
  const ExprId rewritten = constant_roots_as_sqrt(through_one_root(e, P, S, x, pool, rational), pool);
  return vanishes(rewritten, x, pool, {{S, RatFn::make(P, QPoly::one())}});
}

bool residual_vanishes(ExprId F, ExprId f, ExprId x, const Pullback& pullback, ExprPool& pool) {
  auto dF = diff::diff(F, x, pool);
  if (!dF) return false;
  const ExprId residual = pool.add({dF->value, pool.mul({pool.integer(-1), f})});
  auto image = pullback.rewrite(residual);
  if (!image) return false;
  return vanishes(constant_roots_as_sqrt(*image, pool), pullback.t, pool);
}

}  // namespace vantorel::parametrize
