#pragma once
// FLINT integer matrices (fmpz_mat): an owning wrapper for engines that solve
// or multiply them directly.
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

 private:
  fmpz_mat_t m_;
};

}  // namespace vantorel::flint
