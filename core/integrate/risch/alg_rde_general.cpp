// The complete method for y′ + f·y = g over Q(x)(α): the coupled system
// Y′ + A·Y = G in the coordinates of y, its denominator bound from the
// residue matrices at the finite poles, its degree bound at infinity, and
// one ansatz inside the bounds.
#include <algorithm>
#include <numeric>

#include "core/integrate/risch/alg_rde.hpp"

namespace vantorel::alg_rde {
namespace {

using Matrix = std::vector<std::vector<RatFn>>;
using Unexpected = std::unexpected<RischRdeError>;

const BigRat kOne(BigInt(1), BigInt(1));

std::int64_t delta(const RatFn& r) { return QPoly::degree(r.num) - QPoly::degree(r.den); }

BigRat leading_ratio(const RatFn& r) { return r.num.back() / r.den.back(); }

BigRat abs(const BigRat& a) { return a.sign() < 0 ? -a : a; }

// ⌊min(largest absolute row sum, largest absolute column sum)⌋ ≤ 256, or none
// when the bound exceeds the cap. Every eigenvalue of M is at most this in
// absolute value.
std::optional<std::int64_t> spectral_bound(const std::vector<std::vector<BigRat>>& M) {
  BigRat rows, cols;
  const std::size_t m = M.size();
  std::vector<BigRat> col_sums(m);
  for (std::size_t i = 0; i < m; ++i) {
    BigRat row;
    for (std::size_t j = 0; j < m; ++j) {
      if (M[i][j].sign() == 0) continue;
      row = row + abs(M[i][j]);
      col_sums[j] = col_sums[j] + abs(M[i][j]);
    }
    rows = std::max(rows, row);
  }
  for (const BigRat& c : col_sums) cols = std::max(cols, c);
  const BigRat b = std::min(rows, cols);
  const BigRat cap(BigInt::from_i64(kMaxResidueSearch + 1), BigInt(1));
  if (b >= cap) return std::nullopt;
  // b < 257, so its floor fits.
  BigInt q;
  mpz_fdiv_q(q.get(), mpq_numref(b.get()), mpq_denref(b.get()));
  return q.to_i64();
}

// Lagrange interpolation through (0, v_0), …, (e, v_e).
QPoly interpolate(const std::vector<BigRat>& values) {
  QPoly out;
  const std::size_t m = values.size();
  for (std::size_t i = 0; i < m; ++i) {
    if (values[i].sign() == 0) continue;
    QPoly basis = QPoly::one();
    BigRat denom = kOne;
    for (std::size_t j = 0; j < m; ++j) {
      if (j == i) continue;
      const BigRat xj(BigInt::from_i64(std::int64_t(j)), BigInt(1));
      basis = QPoly::mul(basis, QPoly{-xj, kOne});
      denom = denom * (BigRat(BigInt::from_i64(std::int64_t(i)), BigInt(1)) - xj);
    }
    out = QPoly::add(out, QPoly::scale(basis, values[i] / denom));
  }
  return QPoly::trim(std::move(out));
}

// det of a matrix of polynomials, by evaluation at 0 … e and interpolation,
// e the sum over the rows of the largest entry degree.
QPoly poly_determinant(const std::vector<std::vector<QPoly>>& Q) {
  std::int64_t e = 0;
  for (const auto& row : Q) {
    std::int64_t top = -1;
    for (const QPoly& c : row) top = std::max(top, QPoly::degree(c));
    if (top < 0) return QPoly{};
    e += top;
  }
  std::vector<BigRat> values;
  for (std::int64_t t = 0; t <= e; ++t) {
    const BigRat at(BigInt::from_i64(t), BigInt(1));
    std::vector<std::vector<BigRat>> M;
    for (const auto& row : Q) {
      std::vector<BigRat> r;
      for (const QPoly& c : row) r.push_back(eval_rational(c, at));
      M.push_back(std::move(r));
    }
    values.push_back(determinant(std::move(M)));
  }
  return interpolate(values);
}

// A bound on deg num − deg den of every coordinate of Y from its behaviour
// at infinity after z_h = x^(w·h)·y_h.
std::expected<std::int64_t, RischRdeError> weight_bound(const Matrix& A, const std::vector<RatFn>& G, std::size_t n,
                                                        std::int64_t w) {
  auto shifted = [](const RatFn& r, std::int64_t s) {
    if (r.is_zero() || s == 0) return r;
    QPoly xs(std::vector<BigRat>(std::size_t(s < 0 ? -s : s) + 1));
    xs.back() = kOne;
    return s > 0 ? RatFn::make(QPoly::mul(r.num, xs), r.den) : RatFn::make(r.num, QPoly::mul(r.den, xs));
  };
  Matrix At(n, std::vector<RatFn>(n));
  std::vector<RatFn> Gt(n);
  for (std::size_t R = 0; R < n; ++R) {
    const std::int64_t eR = w * std::int64_t(R);
    for (std::size_t h = 0; h < n; ++h) At[R][h] = shifted(A[R][h], eR - w * std::int64_t(h));
    if (eR != 0) At[R][R] = RatFn::sub(At[R][R], RatFn::make(QPoly{BigRat(BigInt::from_i64(eR), BigInt(1))}, QPoly{BigRat(), kOne}));
    Gt[R] = shifted(G[R], eR);
  }
  std::optional<std::int64_t> dG, dA;
  for (const RatFn& r : Gt)
    if (!r.is_zero()) dG = std::max(dG.value_or(delta(r)), delta(r));
  if (!dG) return 0;
  for (const auto& row : At)
    for (const RatFn& r : row)
      if (!r.is_zero()) dA = std::max(dA.value_or(delta(r)), delta(r));
  const std::int64_t base = std::max<std::int64_t>(*dG + 1, 0);
  if (!dA || *dA <= -2) return base;
  std::vector<std::vector<BigRat>> Lambda(n, std::vector<BigRat>(n));
  for (std::size_t R = 0; R < n; ++R)
    for (std::size_t h = 0; h < n; ++h)
      if (!At[R][h].is_zero() && delta(At[R][h]) == *dA) Lambda[R][h] = leading_ratio(At[R][h]);
  if (*dA >= 0) {
    if (determinant(Lambda).sign() == 0) return Unexpected(RischRdeError::NoCompleteBound);
    return *dG - *dA;
  }
  // δ_A = −1: a coordinate of degree t above δ_G + 1 needs det(Λ + t·I) = 0.
  auto u = spectral_bound(Lambda);
  if (!u) return Unexpected(RischRdeError::ResidueSearchCap);
  std::int64_t t = base;
  for (std::int64_t k = 1; k <= *u; ++k) {
    auto M = Lambda;
    for (std::size_t i = 0; i < n; ++i) M[i][i] = M[i][i] + BigRat(BigInt::from_i64(k), BigInt(1));
    if (determinant(std::move(M)).sign() == 0) t = std::max(t, k);
  }
  return t;
}

// The weighted-degree bound when q = y^n − p with p a polynomial of degree m
// prime to n: there the weighted degree n·δ(y_j) + m·j of the terms of an
// element never cancels, so it is a valuation at infinity.
std::optional<std::int64_t> pure_radical_bound(const AlgField& L, const RatFnPoly& f, const RatFnPoly& g,
                                               std::size_t n) {
  const RatFnPoly& q = L.minpoly();
  if (n < 2 || q.size() != n + 1 || !(q[n] == RatFn::from_i64(1))) return std::nullopt;
  for (std::size_t j = 1; j < n; ++j)
    if (!q[j].is_zero()) return std::nullopt;
  if (QPoly::degree(q[0].den) != 0) return std::nullopt;
  const std::int64_t m = QPoly::degree(q[0].num);
  if (m < 1 || std::gcd(std::int64_t(n), m) != 1) return std::nullopt;
  const std::int64_t nn = std::int64_t(n);
  auto omega_g = RatFnPoly::weighted_degree(g, 0, n, nn, m);
  if (!omega_g) return std::nullopt;
  auto c = RatFnPoly::weighted_degree(f, 0, n, nn, m);
  std::int64_t Q;
  if (!c || *c < -nn) {
    Q = std::max<std::int64_t>(nn + *omega_g, 0);
  } else if (*c > -nn) {
    Q = *omega_g - *c;
  } else {
    return std::nullopt;
  }
  // ⌊Q/n⌋ toward −∞.
  return Q >= 0 ? Q / nn : -((-Q + nn - 1) / nn);
}

}  // namespace

BigRat eval_rational(const QPoly& p, const BigRat& t) {
  BigRat acc;
  for (std::size_t i = p.size(); i-- > 0;) acc = acc * t + p[i];
  return acc;
}

BigRat determinant(std::vector<std::vector<BigRat>> M) {
  const std::size_t m = M.size();
  BigRat det = kOne;
  for (std::size_t i = 0; i < m; ++i) {
    std::size_t p = i;
    while (p < m && M[p][i].sign() == 0) ++p;
    if (p == m) return BigRat();
    if (p != i) {
      std::swap(M[p], M[i]);
      det = -det;
    }
    det = det * M[i][i];
    for (std::size_t r = i + 1; r < m; ++r) {
      if (M[r][i].sign() == 0) continue;
      const BigRat factor = M[r][i] / M[i][i];
      for (std::size_t c = i; c < m; ++c) M[r][c] = M[r][c] - factor * M[i][c];
    }
  }
  return det;
}

std::expected<QPoly, RischRdeError> coupled_denominator(const Matrix& A, const std::vector<RatFn>& G, std::size_t n) {
  QPoly DA = QPoly::one(), DG = QPoly::one();
  for (const auto& row : A)
    for (const RatFn& r : row) DA = monic_lcm(DA, r.den);
  for (const RatFn& r : G) DG = monic_lcm(DG, r.den);
  // A pole of order r of G where A is regular gives a pole of order r − 1.
  const QPoly H = QPoly::degree(DG) >= 1 ? QPoly::gcd(DG, QPoly::derivative(DG)) : QPoly::one();
  if (QPoly::degree(DA) <= 0) return QPoly::monic(H);
  const QPoly dDA = QPoly::derivative(DA);
  if (QPoly::degree(QPoly::gcd(DA, dDA)) >= 1) return Unexpected(RischRdeError::NoCompleteBound);
  std::vector<std::vector<QPoly>> P(n, std::vector<QPoly>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) P[i][j] = QPoly::mul(A[i][j].num, QPoly::quo(DA, A[i][j].den));
  // R(c) = P(c)/D_A′(c) is the residue matrix of A at a root c of D_A.
  const auto s = field_poly::inv_mod(QPoly::div_rem(dDA, DA).second, DA);
  if (!s) return Unexpected(RischRdeError::NoCompleteBound);  // unreachable: D_A is squarefree
  const std::size_t nu = std::size_t(QPoly::degree(DA));
  std::vector<std::vector<QPoly>> R(n, std::vector<QPoly>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) R[i][j] = QPoly::div_rem(QPoly::mul(P[i][j], *s), DA).second;
  // Y ↦ R·Y on (Q[x]/D_A)^n: its eigenvalues are those of all residue
  // matrices, so its norm bounds every integer residue.
  std::vector<std::vector<BigRat>> big(n * nu, std::vector<BigRat>(n * nu));
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t r = 0; r < nu; ++r) {
      QPoly xr(std::vector<BigRat>(r + 1));
      xr.back() = kOne;
      for (std::size_t i = 0; i < n; ++i) {
        const QPoly col = QPoly::div_rem(QPoly::mul(R[i][j], xr), DA).second;
        for (std::size_t t = 0; t < col.size(); ++t) big[i * nu + t][j * nu + r] = col[t];
      }
    }
  auto B = spectral_bound(big);
  if (!B) return Unexpected(RischRdeError::ResidueSearchCap);
  QPoly acc = QPoly::one();
  for (std::int64_t k = 1; k <= *B; ++k) {
    auto Q = P;
    const QPoly kd = QPoly::scale(dDA, BigRat(BigInt::from_i64(k), BigInt(1)));
    for (std::size_t i = 0; i < n; ++i) Q[i][i] = QPoly::sub(Q[i][i], kd);
    const QPoly h = QPoly::gcd(DA, poly_determinant(Q));
    if (QPoly::degree(h) < 1) continue;
    acc = QPoly::mul(acc, QPoly::pow(h, std::uint32_t(k)));
    if (QPoly::degree(acc) > kMaxAnsatzSize) return Unexpected(RischRdeError::AnsatzCap);
  }
  return QPoly::monic(QPoly::mul(H, acc));
}

Solution solve_general(const AlgField& L, const RatFnPoly& f, const RatFnPoly& g, std::size_t n,
                       bool irreducibility_unproved) {
  if (irreducibility_unproved) return Unexpected(RischRdeError::MinpolyNotIrreducible);
  if (n > kMaxCompleteDegree) return Unexpected(RischRdeError::NoCompleteBound);
  Matrix A(n, std::vector<RatFn>(n, RatFn::from_i64(0)));
  RatFnPoly power = L.from_i64(1);
  for (std::size_t k = 0; k < n; ++k) {
    const RatFnPoly e = L.add(L.derivative(power), L.mul(f, power));
    for (std::size_t l = 0; l < e.size() && l < n; ++l) A[l][k] = e[l];
    power = L.mul(power, AlgField::generator());
  }
  std::vector<RatFn> G(n, RatFn::from_i64(0));
  for (std::size_t l = 0; l < g.size() && l < n; ++l) G[l] = g[l];
  auto D = coupled_denominator(A, G, n);
  if (!D) return Unexpected(D.error());
  std::optional<std::int64_t> bound;
  RischRdeError last = RischRdeError::NoCompleteBound;
  for (std::int64_t w = 0; w <= 4; ++w) {
    auto t = weight_bound(A, G, n, w);
    if (!t) {
      last = t.error();
      continue;
    }
    bound = bound ? std::min(*bound, *t) : *t;
  }
  if (auto s = pure_radical_bound(L, f, g, n)) bound = bound ? std::min(*bound, *s) : *s;
  if (!bound) return Unexpected(last);
  const std::int64_t N = std::max<std::int64_t>(0, *bound + std::max<std::int64_t>(QPoly::degree(*D), 0));
  // (N + 1)·n ≤ 512, tested without overflow.
  if (N >= kMaxAnsatzSize || (N + 1) * std::int64_t(n) > kMaxAnsatzSize)
    return Unexpected(RischRdeError::AnsatzCap);
  AnsatzOutcome out = solve_ansatz(L, f, g, *D, N, n);
  if (auto* found = std::get_if<AnsatzFound>(&out)) return std::optional<RatFnPoly>(std::move(found->y));
  if (std::holds_alternative<AnsatzInconsistent>(out)) return std::optional<RatFnPoly>();
  return Unexpected(RischRdeError::SubstitutionCheckFailed);
}

}  // namespace vantorel::alg_rde
