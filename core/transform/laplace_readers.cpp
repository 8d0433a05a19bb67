// The structural readers and small constructors the Laplace rules share.
// Sub-expressions are compared with the variable by id; nothing is expanded.
#include <gmp.h>

#include "core/poly/qpoly.hpp"
#include "core/simplify/rules.hpp"
#include "core/transform/laplace.hpp"

namespace vantorel::laplace {

namespace {

bool free_of(ExprId x, ExprId v, const ExprPool& pool) { return is_free_of_var(x, v, pool); }

// The Integer exponent of a power of v, when x is one.
std::optional<std::uint64_t> power_of_var(ExprId x, ExprId v, const ExprPool& pool) {
  const auto* p = pool.node(x).get_if<node::Pow>();
  if (!p || p->base != v) return std::nullopt;
  // Negative and fractional exponents give nullopt, so 1/v does not count as a power of v in these
  // readers.
  return as_u64(p->exp, pool);
}

}  // namespace

// Returns 1 for no factors and a lone factor unwrapped. Callers rely on both: forward_product
// compares the rest with 1 by id and tests whether what it received is a Mul.
ExprId product_of(const IdList& factors, ExprPool& pool) {
  if (factors.empty()) return pool.integer(1);
  if (factors.size() == 1) return factors.front();
  return pool.mul(factors);
}

// Removes by position, not by value, so an equal factor elsewhere in the list stays.
ExprId product_except(const IdList& factors, std::size_t i, ExprPool& pool) {
  IdList rest;
  for (std::size_t k = 0; k < factors.size(); ++k)
    if (k != i) rest.push_back(factors[k]);
  return product_of(rest, pool);
}

// Reads x as k·v or as a constant and returns (k, l) with x = k·v + l. 2·a·v gives (2·a, 0); v·v
// gives nullopt, since the second v is not free of v. Sums holding v are left to affine_parts.
std::optional<std::pair<ExprId, ExprId>> linear_monomial(ExprId x, ExprId v, ExprPool& pool) {
  if (x == v) return std::pair{pool.integer(1), pool.integer(0)};
  if (free_of(x, v, pool)) return std::pair{pool.integer(0), x};
  const auto* m = pool.node(x).get_if<node::Mul>();
  if (!m) return std::nullopt;
  IdList rest;
  bool found = false;
  for (ExprId f : m->factors) {
    if (!found && f == v) {
      found = true;
      continue;
    }
    if (!free_of(f, v, pool)) return std::nullopt;
    rest.push_back(f);
  }
  if (!found) return std::nullopt;
  return std::pair{product_of(rest, pool), pool.integer(0)};
}

// Returns (k, l) with x = k·v + l, or nullopt when v enters in another way. k is 0 for an x free
// of v, so callers that divide by k or need a true multiple must test it. The parts are simplified
// only on the nested paths; elsewhere they keep the form found in x.
std::optional<std::pair<ExprId, ExprId>> affine_parts(ExprId x, ExprId v, ExprPool& pool) {
  if (x == v) return std::pair{pool.integer(1), pool.integer(0)};
  if (free_of(x, v, pool)) return std::pair{pool.integer(0), x};
  const ExprData& n = pool.node(x);
  if (const auto* a = n.get_if<node::Add>()) {
    IdList coefficients, constants;
    // A term c·(k·v + d), as a shift writes 3 − 3·(t + 1), brings a constant
    // of its own; the parts are then simplified, so that offset reads as 0.
    bool nested = false;
    for (ExprId term : IdList(a->terms)) {
      if (free_of(term, v, pool)) {
        constants.push_back(term);
        continue;
      }
      auto kc = linear_monomial(term, v, pool);
      if (!kc && pool.node(term).get_if<node::Mul>()) {
        // In 3 − 3·(t + 1) the second term gives (−3, −3). Its offset joins the constant 3, and
        // simplifying the sum turns 3 − 3 into 0, which callers can then recognise by id.
        kc = affine_parts(term, v, pool);
        if (kc && kc->second != pool.integer(0)) {
          constants.push_back(kc->second);
          nested = true;
        }
      }
      if (!kc) return std::nullopt;
      coefficients.push_back(kc->first);
    }
    auto sum = [&](const IdList& l) {
      if (l.empty()) return pool.integer(0);
      const ExprId s = l.size() == 1 ? l.front() : pool.add(l);
      return nested ? simplified(s, pool) : s;
    };
    return std::pair{sum(coefficients), sum(constants)};
  }
  if (const auto* m = n.get_if<node::Mul>()) {
    if (auto kc = linear_monomial(x, v, pool)) return std::pair{kc->first, pool.integer(0)};
    // c·(k·v + d), as a shift writes 2·(t + 1): affine when the one factor
    // holding v is.
    IdList constants;
    std::optional<ExprId> inner;
    for (ExprId f : IdList(m->factors)) {
      if (free_of(f, v, pool)) {
        constants.push_back(f);
      } else if (inner) {
        // Two factors that both hold v, as in (v + 1)·(v + 2), make the product non-affine in this
        // reading.
        return std::nullopt;
      } else {
        inner = f;
      }
    }
    if (!inner || constants.empty()) return std::nullopt;
    auto kc = affine_parts(*inner, v, pool);
    if (!kc) return std::nullopt;
    const ExprId c = constants.size() == 1 ? constants.front() : pool.mul(constants);
    // Distributes the constant over both parts: 2·(t + 1) has the inner pair (1, 1) and gives (2,
    // 2).
    return std::pair{simplified(pool.mul({c, kc->first}), pool), simplified(pool.mul({c, kc->second}), pool)};
  }
  return std::nullopt;
}

// Adds up the powers of v over the factors, so 3·v²·v has degree 3 and a constant has degree 0. A
// sum holding v, a negative power or an overflowing total gives nullopt.
std::optional<std::uint64_t> monomial_degree(ExprId x, ExprId v, const ExprPool& pool) {
  if (x == v) return 1;
  if (free_of(x, v, pool)) return 0;
  if (auto e = power_of_var(x, v, pool)) return e;
  const auto* m = pool.node(x).get_if<node::Mul>();
  if (!m) return std::nullopt;
  std::uint64_t total = 0;
  for (ExprId f : m->factors) {
    auto d = monomial_degree(f, v, pool);
    if (!d || __builtin_add_overflow(total, *d, &total)) return std::nullopt;
  }
  return total;
}

// Removes one factor that is exactly v^n and returns the rest; 5·v² with n = 2 gives 5. Powers
// spread over several factors are not combined, so v·v with n = 2 gives nullopt.
std::optional<ExprId> divide_power(ExprId x, ExprId v, std::uint64_t n, ExprPool& pool) {
  auto matches = [&](ExprId f) { return (n == 1 && f == v) || power_of_var(f, v, pool) == n; };
  if (matches(x)) return pool.integer(1);
  const auto* m = pool.node(x).get_if<node::Mul>();
  if (!m) return std::nullopt;
  const IdList factors = m->factors;
  for (std::size_t i = 0; i < factors.size(); ++i)
    if (matches(factors[i])) return product_except(factors, i, pool);
  return std::nullopt;
}

std::optional<std::uint64_t> as_u64(ExprId x, const ExprPool& pool) {
  // GMP's ui calls work on unsigned long, so a platform where that type is not 64 bits wide stops
  // at compile time.
  static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));
  auto fits = [](mpz_srcptr v) -> std::optional<std::uint64_t> {
    // mpz_get_ui ignores the sign and drops high bits, so both are ruled out before it is called.
    if (mpz_sgn(v) < 0 || !mpz_fits_ulong_p(v)) return std::nullopt;
    return mpz_get_ui(v);
  };
  const ExprData& n = pool.node(x);
  if (const auto* i = n.get_if<node::Integer>()) return fits(i->value.get());
  // pool.rational(4, 2) is the Rational node 2/1: an integer all the same.
  if (const auto* r = n.get_if<node::Rational>(); r && r->value.den_is_one()) return fits(r->value.num().get());
  return std::nullopt;
}

std::optional<BigRat> rational_value(ExprId x, const ExprPool& pool) { return pool.as_rational(x); }

// Returns a root only when one can be read off the structure; the caller decides what to do
// otherwise. Products need a root for every factor: 4·b² gives 2·b, while 2·b² gives nullopt.
std::optional<ExprId> exact_sqrt(ExprId x, ExprPool& pool) {
  if (auto q = rational_value(x, pool)) {
    if (q->sign() < 0) return std::nullopt;
    auto r = rational_sqrt(*q);
    if (!r) return std::nullopt;
    return rational_to_expr(*r, pool);
  }
  const ExprData& n = pool.node(x);
  if (const auto* m = n.get_if<node::Mul>()) {
    IdList roots;
    for (ExprId f : IdList(m->factors)) {
      auto r = exact_sqrt(f, pool);
      if (!r) return std::nullopt;
      roots.push_back(*r);
    }
    return pool.mul(roots);
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const auto e = pool.as_integer(p->exp);
    if (!e || !e->fits_i64()) return std::nullopt;
    const std::int64_t k = e->to_i64();
    // Only positive even exponents halve to an integer: b⁶ gives b³. The root of b² is b, not |b|,
    // so the result suits formulas in which its sign cancels.
    if (k <= 0 || k % 2 != 0) return std::nullopt;
    const ExprId base = p->base;
    return k == 2 ? base : pool.pow(base, pool.integer_i64(k / 2));
  }
  return std::nullopt;
}

BigInt bigint_from_u64(std::uint64_t n) { return BigInt::from_u64(n); }

// 0! gives 1, which the n = 0 case needs. The size grows quickly with n, and the rules test their
// order against kMaxOrder before calling.
ExprId factorial(std::uint64_t n, ExprPool& pool) {
  BigInt f;
  mpz_fac_ui(f.get(), n);
  return pool.integer_big(std::move(f));
}

// Builds the product with −1 without calling the simplifier, so callers pass the result through
// simplified before they read a sign or compare ids.
ExprId neg(ExprId x, ExprPool& pool) { return pool.mul({pool.integer(-1), x}); }
ExprId recip(ExprId x, ExprPool& pool) { return pool.pow(x, pool.integer(-1)); }
ExprId simplified(ExprId x, ExprPool& pool) { return rules::simplify(x, pool).value; }
// w may itself contain v: the shift rules replace s by s − K and t by t + a. The substitution must
// therefore not be applied again to its own output.
ExprId subs_one(ExprId x, ExprId v, ExprId w, ExprPool& pool) { return pool.subs(x, SubstMap{{v, w}}); }

}  // namespace vantorel::laplace
