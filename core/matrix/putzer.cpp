// Putzer's expansion of e^{tA}, term by term.
#include "core/matrix/putzer.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/common/panic.hpp"
#include "core/kernel/has_symbol.hpp"
#include "core/kernel/eval_const.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/eigen_internal.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::putzer {
namespace {

using eigen::SE;

// c·t^m·e^{μt}.
struct Term {
  std::uint32_t m;
  ExprId c;
  ExprId mu;
};
using Terms = std::vector<Term>;

// Multiplies the u factors from m−u+1 up to m: (4, 2) gives 3·4 = 12, and u = 0 gives 1. u must
// not exceed m, since the unsigned m − u would wrap.
BigInt factorial_ratio(std::uint32_t m, std::uint32_t u) {  // m!/(m−u)!
  BigInt r(1);
  for (std::uint32_t k = m - u + 1; k <= m; ++k) mpz_mul_ui(r.get(), r.get(), k);
  return r;
}

ExprId inverse_power(ExprId g, std::uint32_t e, ExprPool& pool) {
  return pool.pow(pool.pow(g, pool.integer(static_cast<std::int32_t>(e))), pool.integer(-1));
}

// r_k from r_{k−1} by integrating each term against e^{λ_k(t−s)}; nothing
// when the budget stops it (the stop is parked).
std::optional<Terms> next_chain(const Terms& prev, ExprId lambda, const GapCallback& gap, ExprPool& pool) {
  Terms raw;
  for (const Term& term : prev) {
    if (budget::parked_stop()) return std::nullopt;
    const GapDecision d = gap(term.mu, lambda, pool);
    if (d.distinct) {
      // With δ = μ − λ, repeated integration by parts of s^m·e^{δs} gives the terms
      // (−1)^u·m!/(m−u)!·t^{m−u}/δ^{u+1}, which keep e^{μt}. For m = 1 they are t/δ and −1/δ².
      for (std::uint32_t u = 0; u <= term.m; ++u) {
        BigInt v = factorial_ratio(term.m, u);
        if (u % 2 == 1) mpz_neg(v.get(), v.get());
        const ExprId c = SE(pool.mul({term.c, pool.integer_big(std::move(v)), inverse_power(d.gap, u + 1, pool)}), pool);
        raw.push_back({term.m - u, c, term.mu});
      }
      // The lower limit s = 0 leaves the negated u = m term, now carried by e^{λt}, so the sign
      // flips for even m here but for odd u above. This makes r_k(0) = 0: for m = 0 the whole is
      // e^{μt}/δ − e^{λt}/δ.
      BigInt w = factorial_ratio(term.m, term.m);
      if (term.m % 2 == 0) mpz_neg(w.get(), w.get());
      const ExprId c =
          SE(pool.mul({term.c, pool.integer_big(std::move(w)), inverse_power(d.gap, term.m + 1, pool)}), pool);
      raw.push_back({0, c, lambda});
    } else {
      // With equal exponents only s^m is left to integrate, so t^m becomes t^{m+1}/(m+1) and the
      // gap is not used. Taking lambda's id lets the term merge with others on this eigenvalue.
      const ExprId inv = pool.pow(pool.integer(static_cast<std::int32_t>(term.m + 1)), pool.integer(-1));
      raw.push_back({term.m + 1, SE(pool.mul({term.c, inv}), pool), lambda});
    }
  }
  // Like terms are matched by power and exponent id. Equal exponents with different ids stay
  // separate terms, which is still a correct sum.
  Terms merged;
  for (const Term& term : raw) {
    auto same = std::find_if(merged.begin(), merged.end(),
                             [&](const Term& k) { return k.m == term.m && k.mu == term.mu; });
    if (same == merged.end())
      merged.push_back(term);
    else
      same->c = SE(pool.add({same->c, term.c}), pool);
  }
  // Only coefficients proven zero go; dropping an undecided one could change the sum.
  std::erase_if(merged, [&](const Term& k) { return zero_test::is_zero(pool, k.c) == ZeroDecision::Zero; });
  return merged;
}

ExprId chain_value(const Terms& r, ExprId t, ExprPool& pool) {
  IdList sum;
  for (const Term& term : r) {
    IdList factors{term.c};
    if (term.m > 0) factors.push_back(pool.pow(t, pool.integer(static_cast<std::int32_t>(term.m))));
    // An exponent proven zero would give the factor 1, so no exp is built for it.
    if (zero_test::is_zero(pool, term.mu) != ZeroDecision::Zero)
      factors.push_back(pool.func(fn::exp, {SE(pool.mul({term.mu, t}), pool)}));
    sum.push_back(pool.mul(std::move(factors)));
  }
  return SE(pool.add(std::move(sum)), pool);
}

// (A − λI)·P, every entry expanded and simplified; nothing when the budget
// stops it.
std::optional<Matrix> shifted_product(const Matrix& a, ExprId lambda, const Matrix& p, ExprPool& pool) {
  const std::size_t n = a.rows;
  const ExprId minus_lambda = pool.mul({pool.integer(-1), lambda});
  Matrix out = Matrix::filled(n, n, pool.integer(0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t c = 0; c < n; ++c) {
      if (budget::parked_stop()) return std::nullopt;
      IdList sum;
      for (std::size_t j = 0; j < n; ++j) {
        const ExprId aij = i == j ? pool.add({a.at(i, j), minus_lambda}) : a.at(i, j);
        sum.push_back(pool.mul({aij, p.at(j, c)}));
      }
      out.at(i, c) = SE(pool.add(std::move(sum)), pool);
    }
  return out;
}

}  // namespace

ExprId eigen_gap(ExprId a, ExprId b, ExprPool& pool) {
  const ExprId d = SE(pool.add({a, pool.mul({pool.integer(-1), b})}), pool);
  return SE(rules::distribute_int_pow(d, pool), pool);
}

GapDecision decide_gap(IdList& side_conditions, ExprId mu, ExprId lambda, ExprPool& pool) {
  const ExprId g = eigen_gap(mu, lambda, pool);
  // The test looks at the gap as well as the ids, so equal eigenvalues written differently can
  // also take the confluent branch.
  if (mu == lambda || zero_test::is_zero(pool, g) == ZeroDecision::Zero) return {false, g};
  if (auto v = literal_to_f64(g, pool); v && *v != 0.0) return {true, g};
  // A gap with symbols does not pass on the zero test's word: a − b is a non-zero expression, yet
  // it vanishes when a = b, so it is recorded below.
  if (!kernel::has_symbol(pool, g) && zero_test::is_zero(pool, g) == ZeroDecision::NonZero) return {true, g};
  if (std::find(side_conditions.begin(), side_conditions.end(), g) == side_conditions.end())
    side_conditions.push_back(g);
  return {true, g};
}

std::optional<Matrix> matrix_exp(const Matrix& a, const IdList& eigenvalues, ExprId t, const GapCallback& gap,
                                 ExprPool& pool) {
  if (eigenvalues.empty()) return std::nullopt;
  const std::size_t n = a.rows;
  // r_1 = e^{λ_1·t} is 1 at t = 0 and the later r_k are 0 there, so the sum starts at the
  // identity, as e^{0·A} must.
  std::vector<Terms> r{Terms{{0, pool.integer(1), eigenvalues[0]}}};
  for (std::size_t k = 1; k < eigenvalues.size(); ++k) {
    if (r.empty()) panic("r_1 was pushed before the loop");
    auto next = next_chain(r.back(), eigenvalues[k], gap, pool);
    if (!next) return std::nullopt;
    r.push_back(std::move(*next));
  }
  Matrix s = Matrix::filled(n, n, pool.integer(0));
  Matrix p = Matrix::identity(n, pool);
  for (std::size_t k = 0; k < r.size(); ++k) {
    const ExprId sk = chain_value(r[k], t, pool);
    for (std::size_t e = 0; e < s.entries.size(); ++e)
      s.entries[e] = pool.add({s.entries[e], pool.mul({sk, p.entries[e]})});
    // p advances only while another term will use it. After n eigenvalues the next product would
    // be A's characteristic polynomial evaluated at A, which is zero.
    if (k + 1 < n) {
      auto shifted = shifted_product(a, eigenvalues[k], p, pool);
      if (!shifted) return std::nullopt;
      p = std::move(*shifted);
    }
  }
  for (ExprId& e : s.entries) {
    if (budget::parked_stop()) return std::nullopt;
    e = SE(e, pool);
  }
  return s;
}

}  // namespace vantorel::putzer
