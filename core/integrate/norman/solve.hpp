#pragma once
// The exact sparse solver of the ansatz: buckets by leading column, the
// shortest equation of a bucket as pivot, a cap on stored entries, free
// columns set to zero, and a final check against the equations as built.
#include <vector>

#include "core/integrate/norman/norman.hpp"
#include "core/common/bignum.hpp"

namespace vantorel::norman {

inline constexpr std::size_t kMaxStoredEntries = 50000;

struct SparseEquation {
  std::vector<std::pair<std::size_t, BigRat>> entries;  // ascending column, no zero
  BigRat rhs;
};

struct LinearSystem {
  std::vector<SparseEquation> equations;
  std::size_t column_count = 0;
};

void push_equation(std::vector<SparseEquation>& equations, const std::vector<std::pair<std::size_t, BigInt>>& entries,
                   const BigInt& rhs);
// One value per column; a decline (AnsatzDidNotClose, SolverGaveUp) or a
// budget stop (checked once per elimination column).
Result<std::vector<BigRat>> solve_linear_system(const LinearSystem& system);

}  // namespace vantorel::norman
