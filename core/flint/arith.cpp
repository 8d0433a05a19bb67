/*
 * Has FLINT fill a temporary rational vector, then copies each entry out before that vector is
 * freed.
 */
#include "core/flint/arith.hpp"

#include <flint/arith.h>
#include <flint/fmpq.h>

namespace vantorel::flint {

std::vector<BigRat> bernoulli_numbers(std::uint32_t m) {
  // Index 0 counts too: m = 4 gives 5 entries.
  const slong n = slong(m) + 1;
  fmpq* v = _fmpq_vec_init(n);
  arith_bernoulli_number_vec(v, n);
  std::vector<BigRat> out(static_cast<std::size_t>(n));
  for (slong i = 0; i < n; ++i) fmpq_get_mpq(out[std::size_t(i)].get(), v + i);
  _fmpq_vec_clear(v, n);
  return out;
}

}  // namespace vantorel::flint
