#pragma once
// Eigenvalues in closed form, eigenvectors, diagonalisation and the
// nullspace they rest on.
//
// Eigenvalues come from det(λI − M) in a fresh symbol λ: factors over ℚ of
// degree ≤ 3 are solved with radicals (cubics in real-Cardano or
// trigonometric form), 2×2 and 3×3 matrices with symbolic entries by the
// quadratic and cubic formulas. An irreducible factor of degree ≥ 4 is
// refused, never approximated. Every list `matrix::eigenvals` returns has
// passed the numeric spectrum check of spectrum.hpp (or could not be
// checked, on a route whose roots do not depend on a branch convention).
//
// Closed forms are pool nodes only: "sqrt" functions, powers with exponent
// 1/3, "acos"/"cos" and pi, and the imaginary unit as the node sqrt(−1)
// (never the symbol "I": the Gaussian nullspace reads entries through it).
// Eigenvalue lists are in printed-form order: byte order of the plain-text
// renderings, a prefix first, stable.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/common/error_family.hpp"
#include "core/matrix/matrix.hpp"
#include "core/poly/errors.hpp"

namespace vantorel {

class UniPoly;

// Variants in catalogue order (E-EIGEN-001 … 007).
namespace eigen_error {
struct NotSquare {};
struct CharacteristicPolynomial { PolyConversionError inner; auto fields() const { return std::tuple(inner.message()); } };
struct Factorization { FactorError inner; auto fields() const { return std::tuple(inner.message()); } };
// `symbolic`: the characteristic polynomial itself does not have rational
// coefficients and no closed form is built for the matrix's size, rather
// than an irreducible factor over ℚ of too high a degree or radicals that
// did not check out.
struct NoClosedForm {
  std::uint64_t degree;
  bool symbolic = false;
  auto fields() const {
    return std::tuple(degree, symbolic ? "the characteristic polynomial does not have rational coefficients, and "
                                         "closed forms for entries outside ℚ are built only for 2×2 and 3×3 matrices"
                                       : "either the factor is irreducible of degree > 3, for which there is no "
                                         "formula here, or its radicals did not check out as the spectrum");
  }
};
struct NotDiagonalizable {};
struct EigenvectorsUnavailable {};
struct SingularEigenvectorMatrix {};
}  // namespace eigen_error

#define VANTOREL_ERROR_TYPE EigenError
#define VANTOREL_ERROR_ROWS "core/common/errors_eigen.def"
#define VANTOREL_ERROR_NS eigen_error
#define VANTOREL_ERROR_FAMILY Eigen
#include "core/common/error_family_type.inc"
};

template <class T>
using EigenResult = std::expected<T, EigenError>;

// (eigenvalue, algebraic multiplicity), in printed-form order.
using EigenList = std::vector<std::pair<ExprId, std::uint64_t>>;

struct EigenTriple {
  ExprId value;
  std::uint64_t multiplicity;
  std::vector<Matrix> basis;  // n×1 columns
};

namespace matrix {

// (det(λI − M) simplified, λ); λ is "__eigen_lambda_N" with N from one
// process-wide counter, consumed only for square matrices.
EigenResult<std::pair<ExprId, ExprId>> characteristic_polynomial(const Matrix& m, ExprPool& pool);
// The next "__eigen_lambda_N" of that counter.
ExprId fresh_eigen_lambda(ExprPool& pool);
// While one is alive on this thread, fresh_eigen_lambda answers the one
// hidden "__eigen_lambda" of the pool instead of drawing a number: for a
// caller whose λ never leaves the call (a fresh symbol per call would grow
// a pool shared across calls without end), and whose matrices cannot hold
// that hidden symbol.
class SharedLambdaScope {
 public:
  SharedLambdaScope();
  ~SharedLambdaScope();
  SharedLambdaScope(const SharedLambdaScope&) = delete;
  SharedLambdaScope& operator=(const SharedLambdaScope&) = delete;

 private:
  bool saved_;
};
// The closed-form eigenvalues, confirmed by the spectrum check. A refusal of
// the check leaves the spectrum report on this thread and fails with
// NoClosedForm(n). On the symbolic 3×3 route, whose principal-branch powers
// are what the check exists to catch, an unchecked list fails the same way
// (without a report); on the other routes an unchecked list is returned.
EigenResult<EigenList> eigenvals(const Matrix& m, ExprPool& pool);
// One triple per eigenvalue, in the order of eigenvals. A nullspace that
// meets an undecidable pivot records it in the zero-test refusal slot and
// fails with EigenvectorsUnavailable.
EigenResult<std::vector<EigenTriple>> eigenvects(const Matrix& m, ExprPool& pool);
// (P, D) with M·P = P·D proven entry by entry, or NotDiagonalizable.
EigenResult<std::pair<Matrix, Matrix>> diagonalize(const Matrix& m, ExprPool& pool);

}  // namespace matrix

namespace eigen {

std::pair<ExprId, ExprId> order_pair(ExprId a, ExprId b, const ExprPool& pool);
EigenList sort_by_printed_form(const EigenList& list, const ExprPool& pool);

// The closed-form eigenvalues without the spectrum check.
EigenResult<EigenList> eigenvalues(const Matrix& m, ExprPool& pool);
// Whether the list came from the symbolic 3×3 route (set by eigenvalues on
// this thread; eigenvals reads it to decide what an unchecked list means).
bool last_route_was_symbolic_cubic();

// The three roots of an irreducible integer cubic, real root first in
// Cardano's form, all real in the trigonometric form.
EigenResult<std::vector<ExprId>> cubic_roots(const UniPoly& f, ExprPool& pool);
// The closed-form roots of one irreducible integer factor of degree ≤ 3 in
// the order the eigenvalue list is built from; NoClosedForm above degree 3.
EigenResult<IdList> factor_roots(const UniPoly& f, ExprPool& pool);
EigenResult<EigenList> symbolic_cubic_eigenvalues(const Matrix& m, ExprPool& pool);

// Integer node for a whole value, else Rational in lowest terms.
ExprId rational_node(const BigRat& q, ExprPool& pool);
ExprId sqrt_minus_one(ExprPool& pool);

// The exact value of a tree of Integer/Rational nodes under Add, Mul and Pow
// with an Integer exponent in [0, 2^31 − 1]; a power whose exact value would
// exceed the kernel's power-size bound has no value.
std::optional<BigRat> rational_value(ExprId e, const ExprPool& pool);

enum class NullspaceMode : std::uint8_t { Plain, Eigenvector };
// A basis of ker A (n×1 columns, in increasing order of their free column),
// or the first candidate pivot whose vanishing the zero test left undecided.
std::expected<std::vector<Matrix>, ExprId> nullspace(const Matrix& a, ExprPool& pool, NullspaceMode mode);

// A form used only to compare two expressions: (sqrt(−1))² rewritten to −1,
// then expanded and simplified to a fixed point (at most 12 passes).
ExprId canonical_form(ExprId e, ExprPool& pool);
// Whether a = b is proven: equal comparison forms, or a − b proven zero.
bool proven_equal(ExprId a, ExprId b, ExprPool& pool);

}  // namespace eigen

namespace generator_subst {
// Every (sqrt(−1))^2 replaced by −1, bottom-up; nothing simplified.
ExprId rewrite(ExprId e, ExprPool& pool);
}  // namespace generator_subst

}  // namespace vantorel
