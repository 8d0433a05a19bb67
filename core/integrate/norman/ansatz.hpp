#pragma once
// The ansatz F = P/D + Σ d_j·log(p_j): a box of monomials and logarithmic
// candidates, the derivative of each undetermined part over one common
// denominator, the linear system of their coefficients, and F assembled from
// its solution.
#include <variant>

#include "core/integrate/norman/ring.hpp"
#include "core/integrate/norman/solve.hpp"

namespace vantorel::norman {

inline constexpr std::size_t kMaxUnknowns = 240;
inline constexpr std::size_t kMaxDenominatorTerms = 2000;
inline constexpr std::size_t kMaxEquations = 6000;

struct AnsatzBox {
  std::vector<Exponents> monomials;
  std::vector<MultiPoly> log_candidates;
};

struct AnsatzColumn {
  std::variant<Exponents, MultiPoly> key;
  MultiPoly numerator;
  std::optional<MultiPoly> denominator;  // absent: the shared W·D²
};

struct AnsatzColumns {
  std::vector<AnsatzColumn> columns;
  MultiPoly shared;  // W·D²
};

struct ScaledAnsatz {
  std::vector<MultiPoly> numerators;
  MultiPoly rhs;
};

Result<AnsatzBox> ansatz_box(const NormanRing& ring, const MultiPoly& A, const MultiPoly& D);
void add_log_candidate(std::vector<MultiPoly>& list, MultiPoly p);
AnsatzColumns ansatz_columns(const NormanRing& ring, const MultiPoly& D, const AnsatzBox& box);
Result<ScaledAnsatz> common_denominator(const AnsatzColumns& columns, const Element& integrand);
Result<LinearSystem> build_linear_system(const std::vector<MultiPoly>& numerators, const MultiPoly& rhs);
ExprId assemble_antiderivative(const NormanRing& ring, const AnsatzColumns& columns,
                               const std::vector<BigRat>& values, const MultiPoly& D, ExprPool& pool);
ExprId scale_by_rational(const BigRat& c, ExprId e, ExprPool& pool);
Result<ExprId> solve_ansatz(const NormanRing& ring, const Element& integrand, ExprPool& pool);

}  // namespace vantorel::norman
