#pragma once
// The Jacobi-sum primality proof with its powerings in Z[ζ_{p^k}]/(n) done
// by Montgomery arithmetic on whole words (FLINT's residues reduce each
// product by a division). FLINT's configuration, Jacobi sums and final
// division are used as they stand.
#include <flint/aprcl.h>
#include <flint/fmpz.h>

namespace vantorel::flint {

// PRIME when every check passed and every condition L_p was established;
// UNKNOWN otherwise (a failed check included), so that the caller settles
// n by FLINT's own test. Never COMPOSITE: a refusal here proves nothing.
primality_test_status jacobi_sum_proof(const fmpz_t n, const aprcl_config config);

// f = g^e in Z[ζ_{p^k}]/(n) (p, k and n those of g), reduced modulo the
// cyclotomic polynomial; false when n is too large for the word arithmetic.
bool cyclotomic_pow(unity_zp f, const unity_zp g, const fmpz_t e);

// The check of the pair (p^k, q), p^k ∥ q - 1, for n > 2 prime to q: the h with S(p^k, q) = ζ^h, or -1 when S is no root of
// unity (FLINT's checks answer the same).
slong jacobi_pair_check(ulong p, ulong k, ulong q, const fmpz_t n);

}  // namespace vantorel::flint
