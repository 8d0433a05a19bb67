// The routes that prove a two-variable limit: continuity read off the
// expression, a bound |h| ≤ C·r^K (K > 0) from the lowest homogeneous parts
// of polynomial factors, and exp of an expression that tends to −∞. Samples
// decide nothing here: a value comes only from one of these arguments.
#include <cmath>
#include <map>

#include "core/calculus/limits/multilimit.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/real_roots.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::multilimit {
namespace {

// A value is taken for non-zero (or positive) only this far from 0: the
// double evaluation of a closed constant that is truly 0 never lands there.
constexpr double kClear = 1e-6;

ExprId simplified(ExprId id, ExprPool& pool) { return rules::simplify(id, pool).value; }

std::optional<BigRat> number(ExprId e, const ExprPool& pool) {
  const ExprKind k = pool.kind(e);
  if (k != ExprKind::Integer && k != ExprKind::Rational) return std::nullopt;
  return *pool.as_rational(e);
}

// The value at the origin in double precision, when the expression is free
// of everything but numbers and the constants e and π once u = v = 0.
std::optional<double> at_origin(ExprId e, ExprId u, ExprId v, const ExprPool& pool) {
  auto y = eval_at(e, u, v, pool, 0, 0);
  if (!y || !std::isfinite(*y)) return std::nullopt;
  return y;
}

bool continuous(ExprId e, ExprId u, ExprId v, const ExprPool& pool) {
  if (e == u || e == v || (!contains(e, u, pool) && !contains(e, v, pool))) return at_origin(e, u, v, pool).has_value();
  const ExprData& n = pool.node(e);
  auto all = [&](const IdList& ids) {
    for (ExprId c : ids)
      if (!continuous(c, u, v, pool)) return false;
    return true;
  };
  auto clear = [&](ExprId a, bool positive) {
    auto y = at_origin(a, u, v, pool);
    return y && (positive ? *y > kClear : std::fabs(*y) > kClear);
  };
  if (const auto* a = n.get_if<node::Add>()) return all(a->terms);
  if (const auto* m = n.get_if<node::Mul>()) return all(m->factors);
  if (const auto* p = n.get_if<node::Pow>()) {
    if (!continuous(p->base, u, v, pool) || !continuous(p->exp, u, v, pool)) return false;
    auto q = number(p->exp, pool);
    if (q && q->den_is_one()) return q->sign() >= 0 || clear(p->base, false);
    return clear(p->base, true);
  }
  const auto* f = n.get_if<node::Func>();
  if (!f || f->args.size() != 1 || !continuous(f->args[0], u, v, pool)) return false;
  static constexpr std::string_view kEverywhere[] = {fn::sin,  fn::cos,  fn::exp,   fn::atan, fn::sinh, fn::cosh,
                                                     fn::tanh, fn::abs,  fn::erf,   fn::cbrt, fn::asinh};
  for (auto name : kEverywhere)
    if (f->name == name) return true;
  const ExprId a = f->args[0];
  if (f->name == fn::log || f->name == fn::sqrt) return clear(a, true);
  if (f->name == fn::tan) {
    auto y = at_origin(a, u, v, pool);
    return y && std::fabs(std::cos(*y)) > kClear;
  }
  if (f->name == fn::asin || f->name == fn::acos) {
    auto y = at_origin(a, u, v, pool);
    return y && std::fabs(*y) < 1 - kClear;
  }
  return false;
}

// A polynomial in u and v with rational coefficients, by exponent pair.
using Monomials = std::map<std::pair<std::uint32_t, std::uint32_t>, BigRat>;

std::optional<Monomials> monomials(ExprId e, ExprId u, ExprId v, ExprPool& pool) {
  const ExprId x = rules::simplify_expanded(e, pool).value;
  const IdList terms = pool.kind(x) == ExprKind::Add ? pool.node(x).as<node::Add>().terms : IdList{x};
  Monomials out;
  for (ExprId t : terms) {
    const IdList fs = pool.kind(t) == ExprKind::Mul ? pool.node(t).as<node::Mul>().factors : IdList{t};
    BigRat c(BigInt(1), BigInt(1));
    std::uint32_t i = 0, j = 0;
    for (ExprId f : fs) {
      ExprId b = f;
      std::int64_t k = 1;
      if (const auto* p = pool.node(f).get_if<node::Pow>()) {
        auto q = number(p->exp, pool);
        if (!q || !q->den_is_one() || q->sign() < 0 || !q->num().fits_i64() || q->num().to_i64() > 1000)
          return std::nullopt;
        b = p->base;
        k = q->num().to_i64();
      }
      if (b == u) i += static_cast<std::uint32_t>(k);
      else if (b == v) j += static_cast<std::uint32_t>(k);
      else if (auto q = number(f, pool)) c = c * *q;
      else return std::nullopt;
    }
    auto [it, fresh] = out.emplace(std::pair{i, j}, c);
    if (!fresh) it->second = it->second + c;
  }
  std::erase_if(out, [](const auto& kv) { return kv.second.sign() == 0; });
  return out;
}

// The lowest total degree of a non-zero polynomial.
std::uint32_t low_degree(const Monomials& p) {
  std::uint32_t m = UINT32_MAX;
  for (const auto& [ij, c] : p) m = std::min(m, ij.first + ij.second);
  return m;
}

// The sign the lowest homogeneous part P_m keeps on the unit circle: ±1 when
// it has no zero there (P_m(1, t) has no real root and P_m(0, 1) ≠ 0), so
// that |P| ≥ δ·r^m near the origin; 0 when it has one or cannot be told.
int circle_sign(const Monomials& p) {
  if (p.empty()) return 0;
  const std::uint32_t m = low_degree(p);
  // P_m(1, t) = Σ c_ij t^j over i + j = m, denominators cleared.
  std::vector<BigRat> coeff(m + 1);
  for (const auto& [ij, c] : p)
    if (ij.first + ij.second == m) coeff[ij.second] = c;
  if (coeff[m].sign() == 0 || coeff[0].sign() == 0) return 0;
  BigInt lcm(1);
  for (const BigRat& c : coeff) mpz_lcm(lcm.get(), lcm.get(), c.den().get());
  std::vector<BigInt> ints;
  for (const BigRat& c : coeff) {
    BigRat s = c * BigRat(lcm, BigInt(1));
    ints.push_back(s.num());
  }
  auto roots = real_roots::isolate_real_roots(std::move(ints));
  if (!roots || !roots->empty()) return 0;
  return coeff[0].sign();
}

// One factor P^α of a product: the polynomial P and α.
struct Factor {
  Monomials poly;
  BigRat alpha;
};

// h as a constant times a product of powers of polynomials in u and v; a
// bounded-by-its-argument head (sin, atan, tanh, abs) counts as its argument
// to the first power, which only an upper bound may use.
bool factors_of(ExprId h, ExprId u, ExprId v, ExprPool& pool, std::vector<Factor>& out, bool upper_only) {
  const IdList fs = pool.kind(h) == ExprKind::Mul ? pool.node(h).as<node::Mul>().factors : IdList{h};
  for (ExprId f : fs) {
    if (!contains(f, u, pool) && !contains(f, v, pool)) {
      if (!at_origin(f, u, v, pool)) return false;
      continue;
    }
    ExprId base = f;
    BigRat alpha(BigInt(1), BigInt(1));
    while (const auto* p = pool.node(base).get_if<node::Pow>()) {
      auto q = number(p->exp, pool);
      if (!q) return false;
      base = p->base;
      alpha = alpha * *q;
    }
    if (const auto* fn = pool.node(base).get_if<node::Func>(); fn && fn->args.size() == 1) {
      if (fn->name == fn::sqrt) {
        alpha = alpha * BigRat(BigInt(1), BigInt(2));
        base = fn->args[0];
      } else if ((fn->name == fn::sin || fn->name == fn::atan || fn->name == fn::tanh || fn->name == fn::abs) &&
                 (fn->name == fn::abs || (upper_only && alpha.sign() > 0))) {
        base = fn->args[0];
      }
    }
    auto m = monomials(base, u, v, pool);
    if (!m || m->empty()) return false;
    out.push_back({std::move(*m), alpha});
  }
  return true;
}

// |h| ≤ C·r^K near the origin with K > 0: every factor of negative power has
// a lowest homogeneous part without a zero on the unit circle.
bool bounded_by_positive_power(ExprId h, ExprId u, ExprId v, ExprPool& pool) {
  std::vector<Factor> fs;
  if (!factors_of(h, u, v, pool, fs, true)) return false;
  BigRat order;
  for (const Factor& f : fs) {
    const BigRat m(BigInt::from_u64(low_degree(f.poly)), BigInt(1));
    if (f.alpha.sign() < 0 && circle_sign(f.poly) == 0) return false;
    order = order + f.alpha * m;
  }
  return order.sign() > 0;
}

// w → −∞: w = N·D^(−k) with N continuous and negative at the origin and D a
// polynomial vanishing there whose lowest homogeneous part is positive on
// the unit circle (−1/(x² + y²)).
bool tends_to_minus_infinity(ExprId w, ExprId u, ExprId v, ExprPool& pool) {
  const auto [n, d] = split_fraction(w, pool);
  auto n0 = continuous(n, u, v, pool) ? at_origin(n, u, v, pool) : std::nullopt;
  if (!n0 || !(*n0 < -kClear)) return false;
  auto p = monomials(d, u, v, pool);
  return p && !p->empty() && low_degree(*p) > 0 && circle_sign(*p) > 0;
}

}  // namespace

std::optional<ExprId> proven_continuous(ExprId g, ExprId u, ExprId v, ExprPool& pool) {
  if (!continuous(g, u, v, pool)) return std::nullopt;
  const ExprId zero = pool.integer(0);
  const ExprId l = simplified(pool.subs(g, SubstMap{{u, zero}, {v, zero}}), pool);
  if (contains(l, u, pool) || contains(l, v, pool) || !at_origin(l, u, v, pool)) return std::nullopt;
  return l;
}

bool proven_limit(ExprId g, ExprId l, ExprId u, ExprId v, ExprPool& pool) {
  if (const auto* f = pool.node(g).get_if<node::Func>(); f && f->name == fn::exp && f->args.size() == 1) {
    const auto* i = pool.node(l).get_if<node::Integer>();
    return i && i->value.sign() == 0 && tends_to_minus_infinity(f->args[0], u, v, pool);
  }
  if (const auto* i = pool.node(l).get_if<node::Integer>(); i && i->value.sign() == 0)
    return bounded_by_positive_power(g, u, v, pool);
  // g − L brought over one denominator.
  auto nd = numer_denom(simplified(pool.add({g, pool.mul({pool.integer(-1), l})}), pool), {u, v}, pool);
  if (!nd) return false;
  return bounded_by_positive_power(pool.mul({nd->first, pool.pow(nd->second, pool.integer(-1))}), u, v, pool);
}

}  // namespace vantorel::multilimit
