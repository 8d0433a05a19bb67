#pragma once
// Eigen data of a rational matrix computed in the number field of each
// irreducible factor of its characteristic polynomial (not a public header).
//
// For a factor f with root α, K = ℚ[α]/(f): the eigenvectors of α are the
// kernel of M − αI over K, and the part of e^M on α's generalised
// eigenspace is e^α·Σ_{k<m} (M − αI)^k·E_α / k! with E_α the spectral
// projector, a matrix over K. Every entry stays a reduced element
// a₀ + a₁α + a₂α² while it is computed; the closed-form roots of f (the
// texts the eigenvalue list shows) are put in for α once, at the end. Every
// conjugate root of f shares the one computation, since substituting any
// root of f is a field embedding K → ℂ.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/poly/number_field.hpp"
#include "core/matrix/eigen.hpp"

namespace vantorel::eigen {

struct FieldFactor {
  NumberField field;           // ℚ[α]/(f), f monic and irreducible
  std::uint32_t multiplicity;  // of f in the characteristic polynomial
  IdList roots;                // the closed forms of f's roots, as the eigenvalue list has them
};

struct FieldSpectrum {
  std::vector<BigRat> entries;  // row-major
  std::size_t n;
  QPoly charpoly;  // monic, constant term first
  std::vector<FieldFactor> factors;
  // The factor whose roots hold `value`, if any.
  const FieldFactor* factor_of(ExprId value) const;
  bool has_degree(std::int64_t d) const;
};

// The factors of a rational matrix's characteristic polynomial with their
// closed-form roots; none when an entry is not rational, a factor has no
// closed form or the factorisation fails (the other routes then answer or
// refuse as they do).
std::optional<FieldSpectrum> field_spectrum(const Matrix& m, ExprPool& pool);

// a₀ + a₁·r + … for the element Σ aₖαᵏ, simplified.
ExprId substitute_root(const NfElem& e, ExprId root, ExprPool& pool);

// A basis of ker(M − αI) over K (free columns in increasing order, 1 in the
// free column), each vector checked to satisfy (M − αI)·v = 0 in K (none if
// one did not).
std::optional<std::vector<std::vector<NfElem>>> field_eigenbasis(const FieldSpectrum& s, const FieldFactor& f);

// N^(s−1)·v, …, N·v, v over K with N = M − αI: one Jordan chain.
using JordanChain = std::vector<std::vector<NfElem>>;
// The chains of α, longest first, their vectors together independent over K
// and m in number; none on a budget stop or when no independent choice is
// found.
std::optional<std::vector<JordanChain>> field_jordan_chains(const FieldSpectrum& s, const FieldFactor& f);

// e^M as Σ over factors and their roots r of e^r · (the factor's K-matrix at
// r), simplified; none when M is not rational, a factor has no closed form
// or a step over K meets a budget stop.
std::optional<Matrix> field_matrix_exp(const FieldSpectrum& s, ExprPool& pool);

}  // namespace vantorel::eigen
