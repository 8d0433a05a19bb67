// Eigenvectors and e^M of a rational matrix in the number fields of its
// characteristic factors, substituted into closed forms once at the end.
#include "core/matrix/eigen_field.hpp"

#include <algorithm>

#include "core/matrix/eigen_internal.hpp"
#include "core/matrix/charpoly.hpp"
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

// One budget step per row: the products are cubic in n.
std::optional<KMat> mul(const NumberField& K, const KMat& a, const KMat& b) {
  const std::size_t n = a.size();
  KMat out(n, KRow(n, K.zero()));
  for (std::size_t i = 0; i < n; ++i) {
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    for (std::size_t l = 0; l < n; ++l) {
      if (K.is_zero(a[i][l])) continue;
      for (std::size_t j = 0; j < n; ++j)
        if (!K.is_zero(b[l][j])) out[i][j] = K.add(out[i][j], K.mul(a[i][l], b[l][j]));
    }
  }
  return out;
}

// h(M) by Horner's rule, the rational M given by its row-major entries.
std::optional<KMat> evaluate(const NumberField& K, const NfPoly& h, const FieldSpectrum& s) {
  const std::size_t n = s.n;
  KMat acc(n, KRow(n, K.zero()));
  for (std::size_t k = h.size(); k-- > 0;) {
    KMat next(n, KRow(n, K.zero()));
    for (std::size_t i = 0; i < n; ++i) {
      if (!qpoly::budget_checkpoint()) return std::nullopt;
      for (std::size_t l = 0; l < n; ++l) {
        if (K.is_zero(acc[i][l])) continue;
        for (std::size_t j = 0; j < n; ++j) {
          const BigRat& q = s.entries[l * n + j];
          if (q.sign() != 0) next[i][j] = K.add(next[i][j], K.mul(acc[i][l], K.from_rational(q)));
        }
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
  auto n = mul(K, shifted(s, K), *e);
  if (!n) return std::nullopt;
  KMat sum = *e, term = *e;
  for (std::uint32_t k = 1; k < f.multiplicity; ++k) {
    auto next = mul(K, *n, term);
    if (!next) return std::nullopt;
    term = std::move(*next);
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
  auto charpoly = matrix::rational_charpoly(s.entries, s.n);
  if (!charpoly) return std::nullopt;  // stopped by the budget
  s.charpoly = QPoly(std::move(*charpoly));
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

namespace {

using KVec = std::vector<NfElem>;

// Gauss–Jordan over K in place; the pivot columns.
std::vector<std::size_t> reduce_rows(const NumberField& K, KMat& rows, std::size_t cols) {
  return gauss_jordan(
      rows, cols, [&](const NfElem& x) { return K.is_zero(x); },
      // A nonzero element of a field always has an inverse: f is irreducible.
      [&](const NfElem& x) { return K.inv(x).value(); },
      [&](const NfElem& x, const NfElem& y) { return K.mul(x, y); },
      [&](const NfElem& x, const NfElem& y) { return K.sub(x, y); });
}

KVec apply(const NumberField& K, const KMat& a, const KVec& v) {
  KVec out(a.size(), K.zero());
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t l = 0; l < v.size(); ++l)
      if (!K.is_zero(a[i][l]) && !K.is_zero(v[l])) out[i] = K.add(out[i], K.mul(a[i][l], v[l]));
  return out;
}

bool is_zero_vector(const NumberField& K, const KVec& v) {
  return std::all_of(v.begin(), v.end(), [&](const NfElem& x) { return K.is_zero(x); });
}

// A basis of ker A over K (free columns in increasing order, 1 in the free
// column), each vector checked: the callers return them with no other proof.
std::optional<std::vector<KVec>> kernel_basis(const NumberField& K, const KMat& a) {
  const std::size_t n = a.empty() ? 0 : a[0].size();
  KMat rows = a;
  const std::vector<std::size_t> pivots = reduce_rows(K, rows, n);
  std::vector<bool> is_pivot(n, false);
  for (std::size_t p : pivots) is_pivot[p] = true;
  std::vector<KVec> basis;
  for (std::size_t j = 0; j < n; ++j) {
    if (is_pivot[j]) continue;
    KVec v(n, K.zero());
    v[j] = K.one();
    for (std::size_t i = 0; i < pivots.size(); ++i) v[pivots[i]] = K.neg(rows[i][j]);
    if (!is_zero_vector(K, apply(K, a, v))) return std::nullopt;
    basis.push_back(std::move(v));
  }
  return basis;
}

// Whether the vectors are linearly independent over K.
bool independent(const NumberField& K, const std::vector<KVec>& vectors) {
  if (vectors.empty()) return true;
  KMat rows(vectors[0].size(), KRow(vectors.size()));
  for (std::size_t j = 0; j < vectors.size(); ++j)
    for (std::size_t i = 0; i < vectors[j].size(); ++i) rows[i][j] = vectors[j][i];
  return reduce_rows(K, rows, vectors.size()).size() == vectors.size();
}

}  // namespace

std::optional<std::vector<std::vector<NfElem>>> field_eigenbasis(const FieldSpectrum& s, const FieldFactor& f) {
  return kernel_basis(f.field, shifted(s, f.field));
}

std::optional<std::vector<JordanChain>> field_jordan_chains(const FieldSpectrum& s, const FieldFactor& f) {
  const NumberField& K = f.field;
  const KMat n = shifted(s, K);
  // Nullities of N, N², …, N^m give the block sizes; ker N^s gives the chain
  // heads, tried from the last basis vector as the expression route tries them.
  std::vector<KMat> powers{n};
  std::vector<std::size_t> nullity{0};
  for (std::uint32_t k = 1; k <= f.multiplicity; ++k) {
    if (k > 1) {
      auto next = mul(K, powers.back(), n);
      if (!next) return std::nullopt;
      powers.push_back(std::move(*next));
    }
    KMat rows = powers.back();
    nullity.push_back(s.n - reduce_rows(K, rows, s.n).size());
  }
  std::vector<long> r(f.multiplicity + 2, 0);
  for (std::uint32_t k = 1; k <= f.multiplicity; ++k)
    r[k] = static_cast<long>(nullity[k]) - static_cast<long>(nullity[k - 1]);
  std::vector<std::size_t> sizes;
  for (std::uint32_t k = f.multiplicity; k >= 1; --k)
    for (long c = 0; c < r[k] - r[k + 1]; ++c) sizes.push_back(k);
  std::vector<JordanChain> chains;
  std::vector<KVec> taken;
  for (std::size_t size : sizes) {
    auto basis = kernel_basis(K, powers[size - 1]);
    if (!basis) return std::nullopt;
    std::optional<JordanChain> accepted;
    for (std::size_t t = basis->size(); t-- > 0 && !accepted;) {
      JordanChain chain{(*basis)[t]};
      for (std::size_t k = 1; k < size; ++k) chain.push_back(apply(K, n, chain.back()));
      std::reverse(chain.begin(), chain.end());
      if (is_zero_vector(K, chain.front())) continue;
      std::vector<KVec> all = taken;
      all.insert(all.end(), chain.begin(), chain.end());
      if (independent(K, all)) accepted = std::move(chain);
    }
    // Exact ranks leave no undecided choice: no independent chain means the
    // sizes were wrong, and nothing is returned.
    if (!accepted) return std::nullopt;
    taken.insert(taken.end(), accepted->begin(), accepted->end());
    chains.push_back(std::move(*accepted));
  }
  if (taken.size() != f.multiplicity) return std::nullopt;
  return chains;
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
