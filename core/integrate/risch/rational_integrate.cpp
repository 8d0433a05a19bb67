// The rational-function integrator: entry, polynomial part, partial
// fractions and Hermite reduction. The logarithmic part is in rational_log.cpp.
#include "core/integrate/risch/rational_integrate.hpp"

#include "core/flint/qpoly.hpp"
#include "core/flint/qpoly_inverse.hpp"
#include "core/integrate/risch/ratfn_poly.hpp"
#include "core/poly/number_field.hpp"

namespace vantorel::rational_integrate {
namespace {

// b⁻¹ mod m, prime by prime with a budget checkpoint between the primes;
// nothing when b is not invertible or the budget stops the search.
std::optional<FmpqPoly> inverse_mod(const FmpqPoly& b, const FmpqPoly& m) {
  auto r = flint::inverse_mod(b, m, &qpoly::budget_checkpoint);
  if (r.status != flint::InverseStatus::found) return std::nullopt;
  return std::move(r.inverse);
}

}  // namespace

std::optional<std::vector<QPoly>> partial_fractions(const QPoly& num, const std::vector<QPoly>& factors) {
  if (factors.empty()) return std::nullopt;
  const std::size_t n = factors.size();
  if (n == 1) return std::vector<QPoly>{QPoly::div_rem(num, factors[0]).second};
  // In FLINT's arithmetic, a budget checkpoint between the steps: the
  // schoolbook products of swollen rationals took seconds each.
  std::vector<FmpqPoly> f;
  for (const QPoly& x : factors) f.emplace_back(QPoly::trim(x));
  std::vector<FmpqPoly> after(n);  // after[i] = f[i+1]·…·f[n−1]
  after[n - 1] = FmpqPoly(QPoly::one());
  for (std::size_t i = n - 1; i-- > 0;) {
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    after[i] = FmpqPoly::mul(after[i + 1], f[i + 1]);
  }
  std::vector<QPoly> out;
  FmpqPoly rest(QPoly::trim(num));
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    // t inverts the cofactor modulo f[i].
    const auto t = inverse_mod(after[i], f[i]);
    if (!t) return std::nullopt;
    // At degree 2,400 each product and each division below is a tenth of a
    // second or more: a checkpoint between every two.
    // rest·t mod f[i] as (rest mod f[i])·t mod f[i]: the same remainder from
    // a product of two polynomials below deg f[i], not one of deg rest.
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    const FmpqPoly At = FmpqPoly::mul(FmpqPoly::rem(rest, f[i]), *t);
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    const FmpqPoly A = FmpqPoly::rem(At, f[i]);
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    const FmpqPoly Aafter = FmpqPoly::mul(A, after[i]);
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    rest = FmpqPoly::quo(FmpqPoly::sub(rest, Aafter), f[i]);
    out.emplace_back(A.coefficients());
  }
  out.emplace_back(rest.coefficients());
  return out;
}

std::optional<HermiteResult> hermite_reduce(const QPoly& a, const QPoly& d, ExprId var, ExprPool& pool) {
  if (!qpoly::budget_checkpoint()) return std::nullopt;
  auto S = QPoly::squarefree_decomposition(d);
  if (!S) return std::nullopt;
  if (S->empty()) return HermiteResult{{}, a, d};
  std::vector<QPoly> powers;
  for (const SquarefreeFactor& f : *S) powers.push_back(QPoly::pow(f.factor, static_cast<std::uint32_t>(f.multiplicity)));
  auto parts = partial_fractions(a, powers);
  if (!parts) return std::nullopt;
  QPoly d_star = QPoly::one();
  for (const SquarefreeFactor& f : *S) d_star = QPoly::mul(d_star, f.factor);
  QPoly n_star;
  IdList terms;
  for (std::size_t k = 0; k < S->size(); ++k) {
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    QPoly A = (*parts)[k];
    const QPoly& V = (*S)[k].factor;
    const std::size_t m = (*S)[k].multiplicity;
    const QPoly cof = QPoly::quo(d_star, V);
    if (m >= 2) {
      const QPoly dV = QPoly::derivative(V);
      std::vector<std::pair<QPoly, std::size_t>> recorded;
      for (std::size_t j = m - 1; j >= 1; --j) {
        // A high multiplicity (x^1000 over a substituted radical) makes
        // hundreds of steps of dense divisions: each one is a checkpoint.
        if (!qpoly::budget_checkpoint()) return std::nullopt;
        const BigRat jj(BigInt::from_u64(j), BigInt(1));
        const QPoly u = QPoly::div_rem(QPoly::scale(dV, jj), V).second;
        const auto inv_f = inverse_mod(FmpqPoly(u), FmpqPoly(V));
        if (!inv_f) return std::nullopt;
        const QPoly inv(inv_f->coefficients());
        const QPoly B = QPoly::div_rem(QPoly::scale(QPoly::mul(A, inv), BigRat(BigInt(-1), BigInt(1))), V).second;
        // A/V^(j+1) = (B/V^j)' + A_new/V^j, since j·V'·B ≡ −A (mod V).
        const QPoly drop = QPoly::sub(QPoly::mul(QPoly::derivative(B), V), QPoly::mul(QPoly::scale(dV, jj), B));
        A = QPoly::quo(QPoly::sub(A, drop), V);
        recorded.emplace_back(B, j);
      }
      for (const auto& [B, j] : recorded)
        terms.push_back(pool.mul({QPoly::to_expr(B, var, pool),
                                  pool.pow(QPoly::to_expr(V, var, pool), pool.integer_i64(-static_cast<std::int64_t>(j)))}));
    }
    n_star = QPoly::add(n_star, QPoly::mul(A, cof));
  }
  return HermiteResult{std::move(terms), QPoly::trim(std::move(n_star)), std::move(d_star)};
}

std::optional<ExprId> integrate_rational(ExprId expr, ExprId var, ExprPool& pool, RootSumRule roots,
                                         ExactRootSums* exact) {
  if (!qpoly::budget_checkpoint()) return std::nullopt;
  auto raw = RatFn::from_expr(expr, var, pool);
  if (!raw || QPoly::degree(raw->den) < 0) return std::nullopt;
  if (!qpoly::budget_checkpoint()) return std::nullopt;
  const RatFn f = RatFn::make(std::move(raw->num), std::move(raw->den));
  const QPoly& N = f.num;
  const QPoly& D = f.den;
  if (QPoly::degree(D) < 1) return std::nullopt;

  IdList terms;
  auto [Q, R] = QPoly::div_rem(N, D);
  if (const QPoly P = QPoly::integrate(Q); !P.empty()) terms.push_back(QPoly::to_expr(P, var, pool));
  if (!R.empty()) {
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    auto H = hermite_reduce(R, D, var, pool);
    if (!H) return std::nullopt;
    terms.insert(terms.end(), H->terms.begin(), H->terms.end());
    if (!H->numerator.empty()) {
      const auto g = QPoly::gcd_budgeted(H->numerator, H->denominator);
      if (!g) return std::nullopt;
      const QPoly A = QPoly::quo(H->numerator, *g);
      const QPoly D1 = QPoly::monic(QPoly::quo(H->denominator, *g));
      if (QPoly::degree(D1) >= 1) {
        if (!qpoly::budget_checkpoint()) return std::nullopt;
        auto logs = log_part(A, D1, var, pool, roots, exact);
        if (!logs) return std::nullopt;
        terms.insert(terms.end(), logs->begin(), logs->end());
      }
    }
  }
  if (exact) {
    IdList rest;
    for (ExprId t : terms)
      if (std::find(exact->root_sums.begin(), exact->root_sums.end(), t) == exact->root_sums.end()) rest.push_back(t);
    exact->rest = rest.empty() ? pool.integer(0) : rest.size() == 1 ? rest[0] : pool.add(std::move(rest));
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

}  // namespace vantorel::rational_integrate
