#pragma once
// The numeric spectrum check: before a list of closed-form eigenvalues is
// returned, Π(z − λ) (in complex doubles) is compared with det(zI − A) at
// three test points, with the free symbols bound to two fixed sample sets;
// the determinant is computed exactly from the sampled entries (doubles
// only beyond 24 rows), so cancellation among large entries cannot make
// right eigenvalues look wrong. A disagreement in doubles is rechecked in
// complex balls at rising precision (radicals that cancel many digits are
// off in doubles though right): it is a refusal, carrying the balls'
// numbers, only when the balls confirm it, and a point the balls cannot
// settle confirms nothing. A list that could not be evaluated or settled
// anywhere is Unchecked, and the caller decides.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/eval/eval.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel {

struct SpectrumRefusal {
  std::vector<std::string> eigenvalue_texts;
  eval::Complex z, product, determinant;
  std::string display() const;
};

struct SpectrumOutcome {
  enum class Kind { Confirmed, Unchecked, Refused } kind = Kind::Unchecked;
  std::size_t confirmed = 0;               // Confirmed: comparisons that agreed
  std::optional<SpectrumRefusal> refusal;  // Refused
};

namespace matrix {

// The free symbols of Add, Mul, Pow and Func trees, each appended once in
// the order met; pi and the imaginary unit are constants, not symbols.
void collect_free_symbols(const ExprPool& pool, ExprId e, IdList& out);

}  // namespace matrix

namespace spectrum {

// `eigenvalues` repeats each eigenvalue as often as its multiplicity.
SpectrumOutcome check_eigenvalues(const Matrix& a, const IdList& eigenvalues, ExprPool& pool);

// The per-thread report slot the Python converters read (E-EIGEN-008).
void reset_report();
void store_report(SpectrumRefusal report);
std::optional<std::string> take_report();

}  // namespace spectrum
}  // namespace vantorel
