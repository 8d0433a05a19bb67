// Eigenvectors and e^M of a rational matrix in the number fields of its
// characteristic factors, substituted into closed forms once at the end.
#include "core/matrix/eigen_field.hpp"

#include <algorithm>

#include "core/matrix/eigen_internal.hpp"
#include "core/matrix/poly_elimination.hpp"
#include "core/poly/unipoly.hpp"

namespace vantorel::eigen {
namespace {

using KRow = std::vector<NfElem>;
using KMat = std::vector<KRow>;

// M − αI over K.
KMat shifted(const FieldSpectrum& s, const NumberField& K) {
  const NfElem alpha = K.reduce(QPoly{BigRat(), QField{}.one()});
  KMat out(s.n, KRow(s.n));
  for (std::size_t i = 0; i < s.n; ++i)
    for (std::size_t j = 0; j < s.n; ++j) {
      out[i][j] = K.from_rational(s.entries[i * s.n + j]);
      if (i == j) out[i][j] = K.sub(out[i][j], alpha);
    }
  return out;
}

KMat mul(const NumberField& K, const KMat& a, const KMat& b) {
  const std::size_t n = a.size();
  KMat out(n, KRow(n, K.zero()));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t l = 0; l < n; ++l) {
      if (K.is_zero(a[i][l])) continue;
      for (std::size_t j = 0; j < n; ++j)
        if (!K.is_zero(b[l][j])) out[i][j] = K.add(out[i][j], K.mul(a[i][l], b[l][j]));
    }
  return out;
}

// h(M) by Horner's rule, the rational M given by its row-major entries.
KMat evaluate(const NumberField& K, const NfPoly& h, const FieldSpectrum& s) {
  const std::size_t n = s.n;
  KMat acc(n, KRow(n, K.zero()));
  for (std::size_t k = h.size(); k-- > 0;) {
    KMat next(n, KRow(n, K.zero()));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t l = 0; l < n; ++l) {
        if (K.is_zero(acc[i][l])) continue;
        for (std::size_t j = 0; j < n; ++j) {
          const BigRat& q = s.entries[l * n + j];
          if (q.sign() != 0) next[i][j] = K.add(next[i][j], K.mul(acc[i][l], K.from_rational(q)));
        }
      }
    for (std::size_t i = 0; i < n; ++i) next[i][i] = K.add(next[i][i], h[k]);
    acc = std::move(next);
  }
  return acc;
}

// The spectral projector onto the generalised eigenspace of α:
// c = (x − α)^m·g over K, u·g ≡ 1 modulo (x − α)^m, E = (u·g)(M).
std::optional<KMat> projector(const FieldSpectrum& s, const FieldFactor& f) {
  const NumberField& K = f.field;
  const NfPoly c = NfPoly::from_qpoly(K, s.charpoly);
  const NfPoly lin{K.neg(QPoly{BigRat(), QField{}.one()}), K.one()};
  const NfPoly power = NfPoly::pow(K, lin, f.multiplicity);
  auto g = NfPoly::exact_div(K, c, power);
  if (!g) return std::nullopt;
  auto bezout = NfPoly::xgcd(K, power, *g);
  if (!bezout) return std::nullopt;
  const auto& [one, a, u] = *bezout;
  if (NfPoly::degree(one) != std::optional<std::size_t>{0}) return std::nullopt;
  auto h = NfPoly::rem_step(K, NfPoly::mul(K, u, *g), c);
  if (!h) return std::nullopt;
  return evaluate(K, *h, s);
}

// Σ_{k<m} N^k / k! with N = (M − αI)·E: e^{M − α} restricted to the
// generalised eigenspace, where N is nilpotent of index at most m.
std::optional<KMat> exp_piece(const FieldSpectrum& s, const FieldFactor& f) {
  const NumberField& K = f.field;
  auto e = projector(s, f);
  if (!e) return std::nullopt;
  const KMat n = mul(K, shifted(s, K), *e);
  KMat sum = *e, term = *e;
  for (std::uint32_t k = 1; k < f.multiplicity; ++k) {
    term = mul(K, n, term);
    const NfElem inv_k = K.from_rational(BigRat(BigInt(1), BigInt(static_cast<long>(k))));
    for (KRow& row : term)
      for (NfElem& x : row) x = K.mul(inv_k, x);
    for (std::size_t i = 0; i < s.n; ++i)
      for (std::size_t j = 0; j < s.n; ++j) sum[i][j] = K.add(sum[i][j], term[i][j]);
  }
  return sum;
}

}  // namespace

const FieldFactor* FieldSpectrum::factor_of(ExprId value) const {
  for (const FieldFactor& f : factors)
    if (std::find(f.roots.begin(), f.roots.end(), value) != f.roots.end()) return &f;
  return nullptr;
}

bool FieldSpectrum::has_degree(std::int64_t d) const {
  return std::any_of(factors.begin(), factors.end(), [&](const FieldFactor& f) { return f.field.degree() == d; });
}

std::optional<FieldSpectrum> field_spectrum(const Matrix& m, ExprPool& pool) {
  if (!m.is_square() || m.rows == 0) return std::nullopt;
  auto entries = m.rational_entries(pool);
  if (!entries) return std::nullopt;
  FieldSpectrum s{std::move(*entries), m.rows, QPoly{}, {}};
  s.charpoly = QPoly(matrix::rational_charpoly(s.entries, s.n));
  // The variable only names the polynomial; nothing reads it back.
  const UniPoly integral(QPoly::to_fmpz_poly(s.charpoly), pool.integer(0));
  auto fac = integral.factor_z();
  if (!fac) return std::nullopt;
  for (const auto& [f, mult] : fac->factors) {
    if (f.degree() <= 0) continue;
    auto roots = factor_roots(f, pool);
    if (!roots) return std::nullopt;
    QPoly minpoly;
    for (const BigInt& c : f.coefficients()) minpoly.push_back(BigRat(c, BigInt(1)));
    s.factors.push_back(FieldFactor{NumberField(QPoly::monic(minpoly)), mult, std::move(*roots)});
  }
  return s;
}

ExprId substitute_root(const NfElem& e, ExprId root, ExprPool& pool) {
  IdList terms;
  for (std::size_t k = 0; k < e.size(); ++k) {
    if (e[k].sign() == 0) continue;
    const ExprId c = rational_node(e[k], pool);
    if (k == 0) {
      terms.push_back(c);
    } else {
      const ExprId p = k == 1 ? root : pool.pow(root, pool.integer(static_cast<long>(k)));
      terms.push_back(pool.mul({c, p}));
    }
  }
  if (terms.empty()) return pool.integer(0);
  return S(terms.size() == 1 ? terms[0] : pool.add(std::move(terms)), pool);
}

std::optional<std::vector<std::vector<NfElem>>> field_eigenbasis(const FieldSpectrum& s, const FieldFactor& f) {
  const NumberField& K = f.field;
  const KMat a = shifted(s, K);
  KMat rows = a;
  bool singular = false;
  auto pivots = gauss_jordan(
      rows, s.n, [&](const NfElem& x) { return K.is_zero(x); },
      [&](const NfElem& x) {
        auto r = K.inv(x);
        if (!r) singular = true;
        return r ? *r : K.zero();
      },
      [&](const NfElem& x, const NfElem& y) { return K.mul(x, y); },
      [&](const NfElem& x, const NfElem& y) { return K.sub(x, y); });
  if (singular) return std::nullopt;
  std::vector<bool> is_pivot(s.n, false);
  for (std::size_t p : pivots) is_pivot[p] = true;
  std::vector<std::vector<NfElem>> basis;
  for (std::size_t j = 0; j < s.n; ++j) {
    if (is_pivot[j]) continue;
    std::vector<NfElem> v(s.n, K.zero());
    v[j] = K.one();
    for (std::size_t i = 0; i < pivots.size(); ++i) v[pivots[i]] = K.neg(rows[i][j]);
    // The elimination is exact, so this holds; it is checked because the
    // callers return these vectors without any other proof.
    for (std::size_t i = 0; i < s.n; ++i) {
      NfElem acc = K.zero();
      for (std::size_t l = 0; l < s.n; ++l) acc = K.add(acc, K.mul(a[i][l], v[l]));
      if (!K.is_zero(acc)) return std::nullopt;
    }
    basis.push_back(std::move(v));
  }
  return basis;
}

std::optional<Matrix> field_matrix_exp(const FieldSpectrum& s, ExprPool& pool) {
  const std::size_t n = s.n;
  std::vector<IdList> terms(n * n);
  for (const FieldFactor& f : s.factors) {
    auto piece = exp_piece(s, f);
    if (!piece) return std::nullopt;
    for (ExprId r : f.roots) {
      const ExprId e = S(pool.func(fn::exp, {r}), pool);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
          const NfElem& x = (*piece)[i][j];
          if (NfElem::is_zero(x)) continue;
          terms[i * n + j].push_back(pool.mul({e, substitute_root(x, r, pool)}));
        }
    }
  }
  Matrix out = Matrix::filled(n, n, pool.integer(0));
  for (std::size_t k = 0; k < n * n; ++k) {
    if (terms[k].empty()) continue;
    out.entries[k] = S(terms[k].size() == 1 ? terms[k][0] : pool.add(std::move(terms[k])), pool);
  }
  return out;
}

}  // namespace vantorel::eigen
