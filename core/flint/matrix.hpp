#pragma once
// FLINT integer and rational matrices (fmpz_mat, fmpq_mat): an owning
// wrapper for engines that solve or multiply them directly, and the rank of
// a rational matrix.
#include <flint/fmpq_mat.h>
#include <flint/fmpz_mat.h>

#include <cstddef>

#include "core/flint/integer.hpp"

namespace vantorel::flint {

// Owns one fmpz_mat of fixed shape, zero when made; cleared when dropped.
class IntMatrix {
 public:
  IntMatrix(std::size_t rows, std::size_t cols) {
    fmpz_mat_init(m_, static_cast<slong>(rows), static_cast<slong>(cols));
  }
  IntMatrix(const IntMatrix&) = delete;
  IntMatrix& operator=(const IntMatrix&) = delete;
  ~IntMatrix() { fmpz_mat_clear(m_); }

  fmpz_mat_struct* get() { return m_; }
  const fmpz_mat_struct* get() const { return m_; }
  fmpz* at(std::size_t i, std::size_t j) { return fmpz_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j)); }
  std::size_t rank() const { return static_cast<std::size_t>(fmpz_mat_rank(m_)); }

 private:
  fmpz_mat_t m_;
};

// The rank of a rational matrix, found on its rows scaled to integers.
std::size_t rational_rank(const fmpq_mat_struct* m);

}  // namespace vantorel::flint
