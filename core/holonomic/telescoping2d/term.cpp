#include "core/holonomic/telescoping2d/term.hpp"

#include <fmt/format.h>

#include "core/common/function.hpp"
#include "core/kernel/display.hpp"

namespace vantorel::telescoping2d {
namespace {

using Err = Telescoping2dError;
using P = SparseRatPoly;
using Fr = SparseRatFrac;

constexpr int kMaxDepth = 64;
constexpr std::int64_t kMaxIntPower = 32;
constexpr std::int64_t kMaxExpPower = 1024;
constexpr std::size_t kMaxConstantBits = 4096;
constexpr std::int64_t kMaxGammaShift = 512;

BigRat rat_of(std::int64_t v) { return BigRat(BigInt::from_i64(v), BigInt(1)); }
BigRat one() { return rat_of(1); }

std::size_t bits(const BigRat& r) {
  return std::max(mpz_sizeinbase(mpq_numref(r.get()), 2), mpz_sizeinbase(mpq_denref(r.get()), 2));
}

// The value of an Integer literal when it fits 32 signed bits.
std::optional<std::int32_t> small_integer(const ExprData& node) {
  if (!node.is<node::Integer>()) return std::nullopt;
  const BigInt& v = node.as<node::Integer>().value;
  if (!v.fits_i64()) return std::nullopt;
  const std::int64_t x = v.to_i64();
  if (x < INT32_MIN || x > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(x);
}

MdHyperTerm times(MdHyperTerm a, const MdHyperTerm& b) {
  for (const MdGammaFactor& g : b.gammas) a.gammas.push_back(g);
  for (std::size_t t = 0; t < a.z.size(); ++t) a.z[t] = a.z[t] * b.z[t];
  a.w = a.w * b.w;
  a.rat = Fr::mul(a.rat, b.rat);
  return a;
}

MdHyperTerm gamma_term(std::size_t m, std::vector<MdGammaFactor> factors) {
  MdHyperTerm t = MdHyperTerm::unit(m);
  t.gammas = std::move(factors);
  return t;
}

TResult<MdHyperTerm> parse_gamma_head(const node::Func& f, ExprId n, const std::vector<ExprId>& xs,
                                      ExprPool& pool) {
  const std::string& name = f.name;
  const auto& a = f.args;
  std::vector<std::pair<ExprId, std::int32_t>> parts;
  if (name == fn::gamma && a.size() == 1) {
    parts = {{a[0], 1}};
  } else if (name == "factorial" && a.size() == 1) {
    parts = {{pool.add({a[0], pool.integer(1)}), 1}};
  } else if (name == "binomial" && a.size() == 2) {
    const ExprId N = a[0], K = a[1];
    parts = {{pool.add({N, pool.integer(1)}), 1},
             {pool.add({K, pool.integer(1)}), -1},
             {pool.add({N, pool.mul({pool.integer(-1), K}), pool.integer(1)}), -1}};
  } else if (name == "pochhammer" && a.size() == 2) {
    parts = {{pool.add({a[0], a[1]}), 1}, {a[0], -1}};
  } else {
    return std::unexpected(Err::not_proper(fmt::format(
        "function `{}/{}` is not part of the proper hypergeometric class (supported: gamma, factorial, binomial, "
        "pochhammer)",
        name, a.size())));
  }
  std::vector<MdGammaFactor> factors;
  for (const auto& [arg, e] : parts) {
    auto form = affine_in_indices(arg, n, xs, pool);
    if (!form)
      return std::unexpected(Err::not_proper(
          fmt::format("gamma argument {} is not integer-affine in the bound indices", to_text(pool, arg))));
    factors.push_back(MdGammaFactor{std::move(*form), e});
  }
  return gamma_term(xs.size(), std::move(factors));
}

TResult<MdHyperTerm> parse_exponential(ExprId b, ExprId x, ExprId n, const std::vector<ExprId>& xs,
                                       const ExprPool& pool) {
  auto c = rational_constant(b, pool, 0);
  if (!c)
    return std::unexpected(
        Err::not_proper(fmt::format("power with symbolic exponent needs a rational base, got {}", to_text(pool, b))));
  if (c->sign() == 0) return std::unexpected(Err::not_proper("0 raised to a symbolic power"));
  auto L = affine_in_indices(x, n, xs, pool);
  if (!L)
    return std::unexpected(Err::not_proper(
        fmt::format("exponent {} is not integer-affine in the bound indices", to_text(pool, x))));
  if (!L->c.den_is_one())
    return std::unexpected(Err::not_proper("constant part of an exponential exponent must be an integer"));
  if (!L->c.num().fits_i64()) return std::unexpected(Err::exhausted("exponent too large"));
  MdHyperTerm t = MdHyperTerm::unit(xs.size());
  for (std::size_t s = 1; s <= xs.size(); ++s) {
    auto zs = rational_pow(*c, L->coefficients[s]);
    if (!zs) return std::unexpected(zs.error());
    t.z[s - 1] = std::move(*zs);
  }
  auto k0 = rational_pow(*c, L->c.num().to_i64());
  if (!k0) return std::unexpected(k0.error());
  t.rat = Fr::constant(*k0, xs.size() + 1);
  auto wn = rational_pow(*c, L->coefficients[0]);
  if (!wn) return std::unexpected(wn.error());
  t.w = std::move(*wn);
  return t;
}

}  // namespace

MdHyperTerm MdHyperTerm::unit(std::size_t m) {
  MdHyperTerm t;
  t.z.assign(m, one());
  t.w = one();
  t.m = m;
  t.rat = Fr::one(m + 1);
  return t;
}

SparseRatPoly affine_poly(const MdAffineForm& a, std::size_t k) {
  P out = P::constant(a.c, k);
  for (std::size_t s = 0; s < a.coefficients.size() && s < k; ++s)
    if (a.coefficients[s] != 0) out = P::add(out, P::scale(P::variable(s, k), rat_of(a.coefficients[s])));
  return out;
}

TResult<MdHyperTerm> parse_term(ExprId id, ExprId n, const std::vector<ExprId>& xs, ExprPool& pool, int depth) {
  if (depth > kMaxDepth) return std::unexpected(Err::not_proper("expression nests deeper than the parser supports"));
  if (auto r = as_ratfn(id, n, xs, pool, 0)) {
    MdHyperTerm t = MdHyperTerm::unit(xs.size());
    t.rat = std::move(*r);
    return t;
  }
  const ExprData node = pool.get(id);  // a copy: the gamma heads intern new nodes
  if (node.is<node::Mul>()) {
    MdHyperTerm t = MdHyperTerm::unit(xs.size());
    for (ExprId f : node.as<node::Mul>().factors) {
      auto part = parse_term(f, n, xs, pool, depth + 1);
      if (!part) return part;
      t = times(std::move(t), *part);
    }
    return t;
  }
  if (node.is<node::Pow>()) {
    const auto& pw = node.as<node::Pow>();
    if (auto e = small_integer(pool.get(pw.exp))) {
      auto base = parse_term(pw.base, n, xs, pool, depth + 1);
      if (!base) return base;
      auto out = term_power(*base, *e);
      if (!out)
        return std::unexpected(Err::not_proper(
            fmt::format("exponent {} is outside the supported range (|e| <= {})", *e, kMaxIntPower)));
      return std::move(*out);
    }
    return parse_exponential(pw.base, pw.exp, n, xs, pool);
  }
  if (node.is<node::Func>()) return parse_gamma_head(node.as<node::Func>(), n, xs, pool);
  return std::unexpected(Err::not_proper(fmt::format("unsupported node {} in {}", debug_text(node), to_text(pool, id))));
}

std::optional<MdHyperTerm> term_power(const MdHyperTerm& t, std::int64_t e) {
  if (e > kMaxIntPower || e < -kMaxIntPower) return std::nullopt;
  MdHyperTerm out = t;
  for (MdGammaFactor& g : out.gammas) {
    std::int32_t v = 0;
    if (__builtin_mul_overflow(g.e, static_cast<std::int32_t>(e), &v)) return std::nullopt;
    g.e = v;
  }
  for (BigRat& z : out.z) {
    auto p = rational_pow(z, e);
    if (!p) return std::nullopt;
    z = std::move(*p);
  }
  auto w = rational_pow(out.w, e);
  if (!w) return std::nullopt;
  out.w = std::move(*w);
  auto r = Fr::pow(t.rat, static_cast<std::int32_t>(e));
  if (!r) return std::nullopt;
  out.rat = std::move(*r);
  return out;
}

std::optional<SparseRatFrac> as_ratfn(ExprId id, ExprId n, const std::vector<ExprId>& xs, const ExprPool& pool,
                                      int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  const std::size_t k = xs.size() + 1;
  if (id == n) return Fr{P::variable(0, k), P::constant(one(), k)};
  for (std::size_t t = 0; t < xs.size(); ++t)
    if (id == xs[t]) return Fr{P::variable(t + 1, k), P::constant(one(), k)};
  const ExprData& node = pool.node(id);
  switch (node.kind()) {
    case ExprKind::Integer:
      return Fr::constant(BigRat(node.as<node::Integer>().value, BigInt(1)), k);
    case ExprKind::Rational:
      return Fr::constant(node.as<node::Rational>().value, k);
    case ExprKind::Add: {
      Fr s = Fr::constant(BigRat(), k);
      for (ExprId c : node.as<node::Add>().terms) {
        auto r = as_ratfn(c, n, xs, pool, depth + 1);
        if (!r) return std::nullopt;
        s = Fr::add(s, *r);
      }
      return s;
    }
    case ExprKind::Mul: {
      Fr s = Fr::one(k);
      for (ExprId c : node.as<node::Mul>().factors) {
        auto r = as_ratfn(c, n, xs, pool, depth + 1);
        if (!r) return std::nullopt;
        s = Fr::mul(s, *r);
      }
      return s;
    }
    case ExprKind::Pow: {
      const auto& pw = node.as<node::Pow>();
      auto e = small_integer(pool.node(pw.exp));
      if (!e || *e > kMaxIntPower || *e < -kMaxIntPower) return std::nullopt;
      auto b = as_ratfn(pw.base, n, xs, pool, depth + 1);
      if (!b) return std::nullopt;
      return Fr::pow(*b, *e);
    }
    default:
      return std::nullopt;
  }
}

std::optional<MdAffineForm> affine_in_indices(ExprId id, ExprId n, const std::vector<ExprId>& xs,
                                              const ExprPool& pool) {
  auto R = as_ratfn(id, n, xs, pool, 0);
  if (!R) return std::nullopt;
  auto d = P::as_constant(R->den);
  if (!d || d->sign() == 0) return std::nullopt;
  MdAffineForm out;
  out.coefficients.assign(xs.size() + 1, 0);
  for (const auto& [g, c0] : R->num.terms) {
    const BigRat c = c0 / *d;
    std::size_t total = 0, slot = 0;
    for (std::size_t s = 0; s < g.size(); ++s)
      if (g[s] != 0) {
        total += g[s];
        slot = s;
      }
    if (total > 1) return std::nullopt;
    if (total == 0) {
      out.c = c;
      continue;
    }
    if (!c.den_is_one() || !c.num().fits_i64()) return std::nullopt;
    out.coefficients[slot] = c.num().to_i64();
  }
  return out;
}

std::optional<BigRat> rational_constant(ExprId id, const ExprPool& pool, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  const ExprData& node = pool.node(id);
  switch (node.kind()) {
    case ExprKind::Integer:
      return BigRat(node.as<node::Integer>().value, BigInt(1));
    case ExprKind::Rational:
      return node.as<node::Rational>().value;
    case ExprKind::Add:
    case ExprKind::Mul: {
      const bool add = node.kind() == ExprKind::Add;
      const IdList& cs = add ? node.as<node::Add>().terms : node.as<node::Mul>().factors;
      BigRat acc = add ? BigRat() : one();
      for (ExprId c : cs) {
        auto v = rational_constant(c, pool, depth + 1);
        if (!v) return std::nullopt;
        acc = add ? acc + *v : acc * *v;
        if (bits(acc) > kMaxConstantBits) return std::nullopt;
      }
      return acc;
    }
    case ExprKind::Pow: {
      const auto& pw = node.as<node::Pow>();
      auto e = small_integer(pool.node(pw.exp));
      if (!e || *e > kMaxIntPower || *e < -kMaxIntPower) return std::nullopt;
      auto b = rational_constant(pw.base, pool, depth + 1);
      if (!b) return std::nullopt;
      if (static_cast<std::size_t>(std::abs(*e)) * bits(*b) > kMaxConstantBits) return std::nullopt;
      auto r = rational_pow(*b, *e);
      if (!r || bits(*r) > kMaxConstantBits) return std::nullopt;
      return std::move(*r);
    }
    default:
      return std::nullopt;
  }
}

TResult<BigRat> rational_pow(const BigRat& r, std::int64_t k) {
  if (k == 0) return one();
  if (k > kMaxExpPower || k < -kMaxExpPower)
    return std::unexpected(Err::exhausted("exponential factor exponent exceeds the supported limit"));
  if (r.sign() == 0) {
    if (k < 0) return std::unexpected(Err::not_proper("zero base raised to a negative power"));
    return BigRat();
  }
  const BigRat base = k < 0 ? one() / r : r;
  BigRat out = one();
  for (std::int64_t i = 0; i < (k < 0 ? -k : k); ++i) out = out * base;
  return out;
}

TResult<SparseRatFrac> shift_ratio(const MdHyperTerm& t, std::size_t slot, std::int64_t s) {
  const std::size_t k = t.m + 1;
  if (s == 0) return Fr::one(k);
  auto out = Fr::div(Fr{P::shift(t.rat.num, slot, s), P::shift(t.rat.den, slot, s)}, t.rat);
  if (!out) return std::unexpected(Err::not_proper("term vanishes identically"));
  auto b = rational_pow(slot == 0 ? t.w : t.z[slot - 1], s);
  if (!b) return std::unexpected(b.error());
  *out = Fr::mul(*out, Fr::constant(*b, k));
  for (const MdGammaFactor& g : t.gammas) {
    std::int64_t sigma = 0;
    if (__builtin_mul_overflow(g.arg.coefficients[slot], s, &sigma))
      return std::unexpected(Err::exhausted("gamma shift overflow"));
    if (sigma == 0) continue;
    if (sigma > kMaxGammaShift || sigma < -kMaxGammaShift)
      return std::unexpected(Err::exhausted(
          fmt::format("gamma argument shift {} exceeds the supported limit of {}", sigma, kMaxGammaShift)));
    const P A = affine_poly(g.arg, k);
    P prod = P::constant(one(), k);
    if (sigma > 0) {
      for (std::int64_t j = 0; j < sigma; ++j) prod = P::mul(prod, P::add(A, P::constant(rat_of(j), k)));
    } else {
      for (std::int64_t i = 1; i <= -sigma; ++i) prod = P::mul(prod, P::add(A, P::constant(rat_of(-i), k)));
    }
    Fr ratio{prod, P::constant(one(), k)};
    if (sigma < 0) {
      auto r = Fr::recip(ratio);
      if (!r) return std::unexpected(Err::not_proper("gamma pole"));
      ratio = std::move(*r);
    }
    auto pe = Fr::pow(ratio, g.e);
    if (!pe) return std::unexpected(Err::not_proper("gamma factor is identically zero"));
    *out = Fr::mul(*out, *pe);
  }
  return std::move(*out);
}

}  // namespace vantorel::telescoping2d
