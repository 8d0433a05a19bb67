// Partial fractions over Q: cancel, make the denominator monic, factor it
// over Z, split the numerator by extended Euclid per factor power, and write
// each numerator in base f.
#include "core/poly/partial_fractions.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/apart_param.hpp"
#include "core/poly/unipoly.hpp"

namespace vantorel {

std::string ApartError::message() const {
  switch (kind_) {
    case Kind::NotRational: return "apart: input is not a rational function of the variable";
    case Kind::ZeroDenominator: return "apart: zero denominator";
    case Kind::FactorizationFailed: return "apart: denominator factorization failed";
  }
  return "apart: denominator factorization failed";
}

namespace partial_fractions {
namespace {

thread_local std::vector<SideCondition> t_side_conditions;

BigRat rat(long n) { return BigRat(BigInt(n), BigInt(1)); }

BigRat inverse(const BigRat& c) {
  BigRat r;
  mpq_inv(r.get(), c.get());
  return r;
}

// The numerators A_i with R / (F_0 ... F_(k-1)) = sum A_i / F_i, for
// pairwise coprime F_i and deg R < sum deg F_i; none when a budget stop
// (parked for the caller) ends the extended Euclid steps.
std::optional<std::vector<QPoly>> split_numerator(const QPoly& r, const std::vector<QPoly>& powers) {
  const std::size_t k = powers.size();
  if (k == 1) return std::vector<QPoly>{qpoly_rem(r, powers[0])};
  std::vector<QPoly> out;
  QPoly cur = QPoly::trim(r);
  for (std::size_t i = 0; i + 1 < k; ++i) {
    QPoly p{rat(1)};
    for (std::size_t j = i + 1; j < k; ++j) p = QPoly::mul(p, powers[j]);
    // s·F_i + t·P = r throughout; the gcd of coprime powers is 1.
    QPoly r0 = powers[i], r1 = p, s0{rat(1)}, s1, t0, t1{rat(1)};
    while (QPoly::degree(r1) >= 0) {
      if (budget::parked_stop()) return std::nullopt;
      auto [q, rem] = QPoly::div_rem(r0, r1);
      QPoly s2 = QPoly::sub(s0, QPoly::mul(q, s1));
      QPoly t2 = QPoly::sub(t0, QPoly::mul(q, t1));
      r0 = std::move(r1), r1 = std::move(rem);
      s0 = std::move(s1), s1 = std::move(s2);
      t0 = std::move(t1), t1 = std::move(t2);
    }
    const BigRat lc_inv = inverse(QPoly::trim(r0).back());
    t0 = QPoly::scale(t0, lc_inv);
    QPoly a = qpoly_rem(QPoly::mul(cur, t0), powers[i]);
    cur = QPoly::div_rem(QPoly::sub(cur, QPoly::mul(a, p)), powers[i]).first;
    out.push_back(std::move(a));
  }
  out.push_back(std::move(cur));
  return out;
}

}  // namespace

QPoly qpoly_rem(const QPoly& a, const QPoly& b) { return QPoly::trim(QPoly::div_rem(a, b).second); }

QPoly qpoly_pow(const QPoly& f, std::uint32_t e) {
  QPoly out{rat(1)};
  for (std::uint32_t i = 0; i < e; ++i) out = QPoly::mul(out, f);
  return out;
}

std::expected<ExprId, ApartError> apart_over_q(ExprPool& pool, ExprId expr, ExprId var) {
  auto rf = RatFn::from_expr(expr, var, pool);
  if (!rf) return std::unexpected(ApartError::NotRational);
  QPoly n = QPoly::trim(std::move(rf->num));
  QPoly d = QPoly::trim(std::move(rf->den));
  if (d.empty()) return std::unexpected(ApartError::ZeroDenominator);
  // Each dense pass below over a fraction of degree 10^6 takes a tenth of a
  // second: the budget is checked between them (the binding raises the stop).
  const bool large = std::max(n.size(), d.size()) > (std::size_t{1} << 14);
  const auto stopped = [&] { return large && budget::parked_stop(); };

  const QPoly g = QPoly::gcd(n, d);
  if (stopped()) return std::unexpected(ApartError::FactorizationFailed);
  n = QPoly::div_rem(n, g).first;
  if (stopped()) return std::unexpected(ApartError::FactorizationFailed);
  d = QPoly::div_rem(d, g).first;
  if (stopped()) return std::unexpected(ApartError::FactorizationFailed);
  n = QPoly::scale(n, inverse(d.back()));
  d = QPoly::monic(d);
  if (QPoly::degree(d) == 0) return QPoly::to_expr(n, var, pool);
  if (stopped()) return std::unexpected(ApartError::FactorizationFailed);

  auto [quot, rem] = QPoly::div_rem(n, d);
  if (stopped()) return std::unexpected(ApartError::FactorizationFailed);
  IdList terms;
  if (!quot.empty()) terms.push_back(QPoly::to_expr(quot, var, pool));

  if (!rem.empty()) {
    auto factored = UniPoly(QPoly::to_fmpz_poly(d), var).factor_z();
    if (!factored) return std::unexpected(ApartError::FactorizationFailed);
    std::vector<std::pair<QPoly, std::uint32_t>> factors;
    for (const auto& [p, m] : factored->factors) {
      QPoly f;
      for (const BigInt& c : p.coefficients()) f.push_back(BigRat(c, BigInt(1)));
      f = QPoly::monic(f);
      if (QPoly::degree(f) >= 1) factors.emplace_back(std::move(f), m);
    }
    if (factors.empty()) return std::unexpected(ApartError::FactorizationFailed);
    std::vector<QPoly> powers;
    for (const auto& [f, m] : factors) powers.push_back(qpoly_pow(f, m));

    const auto split = split_numerator(rem, powers);
    if (!split) return std::unexpected(ApartError::FactorizationFailed);  // the binding raises the stop
    const std::vector<QPoly>& numerators = *split;
    for (std::size_t i = 0; i < factors.size(); ++i) {
      const auto& [f, m] = factors[i];
      // A = r_0 + r_1·f + ... + r_(m-1)·f^(m-1); the digit over f^(j+1) is r_(m-1-j).
      std::vector<QPoly> digits;
      QPoly cur = numerators[i];
      for (std::uint32_t j = 0; j < m; ++j) {
        if (budget::parked_stop()) return std::unexpected(ApartError::FactorizationFailed);
        auto [q, r] = QPoly::div_rem(cur, f);
        digits.push_back(QPoly::trim(std::move(r)));
        cur = QPoly::trim(std::move(q));
      }
      for (std::uint32_t j = 0; j < m; ++j) {
        const QPoly& digit = digits[m - 1 - j];
        if (digit.empty()) continue;
        const ExprId base = QPoly::to_expr(f, var, pool);
        const ExprId c = QPoly::to_expr(digit, var, pool);
        const ExprId exponent = pool.integer_i64(-static_cast<std::int64_t>(j) - 1);
        const ExprId power = pool.intern(ExprData{node::Pow{base, exponent}});
        terms.push_back(pool.mul({c, power}));
      }
    }
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

std::expected<ExprId, ApartError> apart(ExprPool& pool, ExprId expr, ExprId var) {
  t_side_conditions.clear();
  auto r = apart_param::apart_entry(pool, expr, var);
  if (!r) return std::unexpected(r.error());
  store_side_conditions(std::move(r->side_conditions));
  return r->value;
}

std::vector<SideCondition> take_side_conditions() { return std::exchange(t_side_conditions, {}); }

void store_side_conditions(std::vector<SideCondition> conditions) { t_side_conditions = std::move(conditions); }

}  // namespace partial_fractions
}  // namespace vantorel
