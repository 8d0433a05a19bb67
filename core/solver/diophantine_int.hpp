#pragma once
// Small value-returning wrappers of GMP integer arithmetic for the
// Diophantine code, and the refusal and stop helpers its files share.
#include <gmp.h>

#include <string>

#include "core/solver/diophantine.hpp"

namespace vantorel::solver::diophantine::detail {

inline BigInt add(const BigInt& a, const BigInt& b) { BigInt r; mpz_add(r.get(), a.get(), b.get()); return r; }
inline BigInt sub(const BigInt& a, const BigInt& b) { BigInt r; mpz_sub(r.get(), a.get(), b.get()); return r; }
inline BigInt mul(const BigInt& a, const BigInt& b) { BigInt r; mpz_mul(r.get(), a.get(), b.get()); return r; }
inline BigInt neg(const BigInt& a) { BigInt r; mpz_neg(r.get(), a.get()); return r; }
inline BigInt abs(const BigInt& a) { BigInt r; mpz_abs(r.get(), a.get()); return r; }
inline BigInt gcd(const BigInt& a, const BigInt& b) { BigInt r; mpz_gcd(r.get(), a.get(), b.get()); return r; }
// Truncating quotient (exact divisions and the extended Euclid).
inline BigInt tdiv(const BigInt& a, const BigInt& b) { BigInt r; mpz_tdiv_q(r.get(), a.get(), b.get()); return r; }
inline BigInt fdiv(const BigInt& a, const BigInt& b) { BigInt r; mpz_fdiv_q(r.get(), a.get(), b.get()); return r; }

inline DiophantineFailure unsupported(std::string text) {
  return DiophantineError(DiophantineError::Unsupported{std::move(text)});
}
inline DiophantineFailure stop(const BudgetExceeded& e) { return e; }

}  // namespace vantorel::solver::diophantine::detail
