// The integral basis y^i/δ_i of y^n = P over Q[x], each element checked
// integral through its characteristic polynomial.
#include "core/integrate/algebraic/curve.hpp"

namespace vantorel {
namespace {

using curve_ratfn::at;
using curve_ratfn::is_constant;
using curve_ratfn::rq;

}  // namespace

namespace integral_basis {

// Entry j−1 holds the product of the factors of multiplicity exactly j, so a multiplicity with no
// factor keeps a constant in its place: x² gives {1, x}, and x·(x+1)² gives {x, x+1}. Callers read
// the multiplicity off the index. A constant gives an empty list.
std::vector<QPoly> squarefree_parts(const QPoly& p0) {
  const QPoly p = QPoly::trim(p0);
  if (is_constant(p)) return {};
  QPoly g = QPoly::gcd(p, QPoly::derivative(p));
  QPoly w = QPoly::quo(p, g);
  std::vector<QPoly> out;
  for (;;) {
    const QPoly y = QPoly::gcd(g, w);
    out.push_back(QPoly::trim(QPoly::quo(w, y)));
    if (is_constant(g)) break;
    g = QPoly::quo(g, y);
    w = y;
    if (is_constant(w)) break;
  }
  return out;
}

// Sums the diagonal of multiplication by w on 1, y, …, y^(N−1): the i-th term is the coefficient
// of y^i in w·y^i.
RatFn trace(const AlgField& K, const RatFnPoly& w) {
  RatFn t = RatFn::from_i64(0);
  RatFnPoly b = K.from_i64(1);
  for (std::size_t i = 0; i < K.degree(); ++i) {
    const RatFnPoly wb = K.mul(w, b);
    t = RatFn::add(t, at(wb, i));
    b = K.mul(b, AlgField::generator());
  }
  return t;
}

bool is_integral(const std::vector<QPoly>& F, const std::vector<RatFn>& w) {
  const AlgField K = AlgField::from_minpoly(F);
  const std::size_t N = K.degree();
  if (N == 0) return true;
  const RatFnPoly elem = K.reduce(RatFnPoly(w));
  // p[k] is the trace of w^k and e[k] the k-th elementary symmetric function of the conjugates of
  // w.
  std::vector<RatFn> p(N + 1, RatFn::from_i64(0)), e(N + 1, RatFn::from_i64(0));
  RatFnPoly s = K.from_i64(1);
  for (std::size_t k = 1; k <= N; ++k) {
    s = K.mul(s, elem);
    p[k] = trace(K, s);
  }
  e[0] = RatFn::from_i64(1);
  for (std::size_t k = 1; k <= N; ++k) {
    RatFn acc = RatFn::from_i64(0);
    for (std::size_t j = 1; j <= k; ++j) {
      const RatFn term = RatFn::mul(e[k - j], p[j]);
      acc = j % 2 == 1 ? RatFn::add(acc, term) : RatFn::sub(acc, term);
    }
    // Newton's identity gives k·e_k, hence the division by k.
    e[k] = RatFn::mul(acc, RatFn::make(QPoly{BigRat(BigInt(1), BigInt(static_cast<long>(k)))}, QPoly::one()));
  }
  // Up to sign the e[k] are the coefficients of the characteristic polynomial; w is integral
  // exactly when all are polynomials in x, as Q[x] is integrally closed.
  for (std::size_t k = 1; k <= N; ++k)
    if (!e[k].is_zero() && !is_constant(e[k].den)) return false;
  return true;
}

std::optional<std::vector<std::vector<RatFn>>> simple_radical_basis(std::uint64_t n, const QPoly& P) {
  if (n <= 1) return std::nullopt;
  std::vector<QPoly> F(n + 1);
  F[0] = QPoly::scale(QPoly::trim(P), BigRat(BigInt(-1), BigInt(1)));
  F[n] = QPoly::one();
  const std::vector<QPoly> parts = squarefree_parts(P);
  std::vector<std::vector<RatFn>> basis;
  for (std::uint64_t i = 0; i < n; ++i) {
    // A factor of multiplicity j enters δ_i to the power ⌊i·j/n⌋: for n = 2, P = x³ and i = 1 that
    // is 1, and (y/x)² = x.
    QPoly delta = QPoly::one();
    for (std::size_t j = 1; j <= parts.size(); ++j)
      delta = QPoly::mul(delta, QPoly::pow(parts[j - 1], static_cast<std::uint32_t>(i * j / n)));
    // The last entry must be the one holding 1/δ_i: the Hermite reduction reads δ_i from its
    // denominator.
    std::vector<RatFn> w(i + 1, RatFn::from_i64(0));
    w[i] = rq(QPoly::one(), delta);
    if (!is_integral(F, w)) return std::nullopt;
    basis.push_back(std::move(w));
  }
  return basis;
}

}  // namespace integral_basis

}  // namespace vantorel
