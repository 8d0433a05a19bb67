/*
 * Finds a rational matrix's rank over the integers: scaling a row by its nonzero common
 * denominator keeps the rank, so the denominators are discarded.
 */
#include "core/flint/matrix.hpp"

#include <flint/fmpz_vec.h>

namespace vantorel::flint {

std::size_t rational_rank(const fmpq_mat_struct* m) {
  IntMatrix integral(static_cast<std::size_t>(fmpq_mat_nrows(m)), static_cast<std::size_t>(fmpq_mat_ncols(m)));
  fmpz* row_dens = _fmpz_vec_init(fmpq_mat_nrows(m));
  fmpq_mat_get_fmpz_mat_rowwise(integral.get(), row_dens, m);
  _fmpz_vec_clear(row_dens, fmpq_mat_nrows(m));
  return integral.rank();
}

}  // namespace vantorel::flint
