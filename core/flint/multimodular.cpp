#include "core/flint/multimodular.hpp"

#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <vector>

namespace vantorel::flint {
namespace {

// Upper bounds on log2(max(1, |row i|₂)) for each row, in whole bits. Each
// entry is rounded up to its leading 30 bits at the row's scale 2^s
// (|e| ≤ q·2^s), so |row|² ≤ (Σ q²)·4^s with Σ q² exact in 128 bits: no
// product of the entries themselves, which for long entries costs more than
// the primes do.
std::vector<std::uint64_t> row_norm_bits(const fmpz_mat_struct* a) {
  std::vector<std::uint64_t> out(static_cast<std::size_t>(a->r), 0);
  fmpz_t q;
  fmpz_init(q);
  for (slong i = 0; i < a->r; ++i) {
    flint_bitcnt_t top = 0;
    for (slong j = 0; j < a->c; ++j) top = std::max(top, fmpz_bits(fmpz_mat_entry(a, i, j)));
    const flint_bitcnt_t shift = top > 30 ? top - 30 : 0;
    unsigned __int128 sum = 0;
    for (slong j = 0; j < a->c; ++j) {
      fmpz_abs(q, fmpz_mat_entry(a, i, j));
      fmpz_cdiv_q_2exp(q, q, shift);
      const auto w = static_cast<unsigned __int128>(fmpz_get_ui(q));  // at most 2^30
      sum += w * w;
    }
    std::uint64_t sum_bits = 0;
    while (sum != 0) {
      ++sum_bits;
      sum >>= 1;
    }
    // |row|² < 2^(sum_bits + 2·shift), so |row| < 2^⌈(sum_bits + 2·shift)/2⌉.
    out[static_cast<std::size_t>(i)] = (sum_bits + 2 * shift + 1) / 2;
  }
  fmpz_clear(q);
  return out;
}

// The first prime of the loop: large primes (just below 2^63) keep the
// count of primes low; nmod arithmetic takes any modulus below 2^64.
constexpr mp_limb_t kFirstPrime = (mp_limb_t{1} << 62) + 1;

// Runs the loop: `image(p, slot)` fills the residues of the result modulo p
// into `slot` (count values), or returns false to skip p; residues are combined into `acc` (count
// coefficients, symmetric range) until the modulus has more than bits + 1
// bits, so that every value below 2^bits in absolute value is determined.
template <class Image>
bool crt_loop(fmpz* acc, slong count, std::uint64_t bits, const KeepGoing& go, Image image) {
  fmpz_t modulus;
  fmpz_init_set_ui(modulus, 1);
  std::vector<mp_limb_t> res(static_cast<std::size_t>(count));
  mp_limb_t p = kFirstPrime;
  bool first = true;
  bool ok = true;
  for (slong k = 0; k < count; ++k) fmpz_zero(acc + k);
  while (static_cast<std::uint64_t>(fmpz_bits(modulus)) <= bits + 1) {
    if (!go()) {
      ok = false;
      break;
    }
    p = n_nextprime(p, 1);
    if (!image(p, res.data())) continue;
    for (slong k = 0; k < count; ++k) {
      if (first) {
        fmpz_set_ui(acc + k, res[static_cast<std::size_t>(k)]);
        if (fmpz_cmp_ui(acc + k, p / 2) > 0) fmpz_sub_ui(acc + k, acc + k, p);
      } else {
        fmpz_CRT_ui(acc + k, acc + k, modulus, res[static_cast<std::size_t>(k)], p, 1);
      }
    }
    fmpz_mul_ui(modulus, modulus, p);
    first = false;
  }
  fmpz_clear(modulus);
  return ok;
}

}  // namespace

std::uint64_t det_bound_bits(const fmpz_mat_struct* a) {
  std::uint64_t s = 0;
  for (std::uint64_t b : row_norm_bits(a)) s += b;
  return s;
}

std::uint64_t charpoly_bound_bits(const fmpz_mat_struct* a) {
  // A coefficient is ± a sum of principal minors of one size; by Hadamard
  // each is at most the product of its rows' norms r_i, so the sum is at
  // most e_k(r) ≤ ∏(1 + r_i) ≤ ∏ 2·max(1, r_i).
  std::uint64_t s = 0;
  for (std::uint64_t b : row_norm_bits(a)) s += b + 1;
  return s;
}

std::uint64_t multimodular_work(const fmpz_mat_struct* a, std::uint64_t bits, int cube_factor) {
  const std::uint64_t n = static_cast<std::uint64_t>(a->r);
  const std::uint64_t primes = bits / 61 + 2;
  std::uint64_t limbs = 1;
  for (slong i = 0; i < a->r; ++i)
    for (slong j = 0; j < a->c; ++j)
      limbs += fmpz_size(fmpz_mat_entry(a, i, j));
  const std::uint64_t per_prime = static_cast<std::uint64_t>(cube_factor) * n * n * n + limbs + (n + 1) * primes;
  return primes * per_prime;
}

bool det_multimodular(fmpz_t out, const fmpz_mat_struct* a, const KeepGoing& go) {
  const slong n = a->r;
  if (n == 0) {
    fmpz_one(out);
    return true;
  }
  const std::uint64_t bits = det_bound_bits(a);
  return crt_loop(out, 1, bits, go, [&](mp_limb_t p, mp_limb_t* r) {
    nmod_mat_t m;
    nmod_mat_init(m, n, n, p);
    fmpz_mat_get_nmod_mat(m, a);
    r[0] = nmod_mat_det(m);
    nmod_mat_clear(m);
    return true;
  });
}

bool charpoly_multimodular(fmpz_poly_struct* out, const fmpz_mat_struct* a, const KeepGoing& go) {
  const slong n = a->r;
  const std::uint64_t bits = charpoly_bound_bits(a);
  fmpz_poly_fit_length(out, n + 1);
  const bool ok = crt_loop(out->coeffs, n + 1, bits, go, [&](mp_limb_t p, mp_limb_t* r) {
    nmod_mat_t m;
    nmod_mat_init(m, n, n, p);
    fmpz_mat_get_nmod_mat(m, a);
    nmod_poly_t c;
    nmod_poly_init(c, p);
    nmod_mat_charpoly(c, m);
    for (slong k = 0; k <= n; ++k) r[k] = nmod_poly_get_coeff_ui(c, k);
    nmod_poly_clear(c);
    nmod_mat_clear(m);
    return true;
  });
  _fmpz_poly_set_length(out, n + 1);
  _fmpz_poly_normalise(out);
  return ok;
}

bool det_stoppable(fmpz_t out, const fmpz_mat_struct* a, const KeepGoing& go) {
  if (multimodular_work(a, det_bound_bits(a), 1) <= kSingleCallWork) {
    fmpz_mat_det(out, a);
    return true;
  }
  return det_multimodular(out, a, go);
}

bool charpoly_stoppable(fmpz_poly_struct* out, const fmpz_mat_struct* a, const KeepGoing& go) {
  if (multimodular_work(a, charpoly_bound_bits(a), 2) <= kSingleCallWork) {
    fmpz_mat_charpoly(out, a);
    return true;
  }
  return charpoly_multimodular(out, a, go);
}

bool rational_charpoly_stoppable(fmpq_poly_struct* out, const fmpq_mat_struct* a, const KeepGoing& go) {
  const slong n = a->r;
  fmpz_mat_t num;
  fmpz_mat_init(num, n, n);
  fmpz_t den;
  fmpz_init(den);
  fmpq_mat_get_fmpz_mat_matwise(num, den, a);
  fmpz_poly_t p;
  fmpz_poly_init(p);
  const bool ok = charpoly_stoppable(p, num, go);
  if (ok) {
    // det(λ − a) = D^(−n)·det(Dλ − D·a): coefficient k is p_k / D^(n−k).
    fmpq_poly_set_fmpz_poly(out, p);
    fmpq_t s;
    fmpq_init(s);
    fmpz_set(fmpq_numref(s), den);
    fmpq_poly_rescale(out, out, s);
    fmpz_t dn;
    fmpz_init(dn);
    fmpz_pow_ui(dn, den, static_cast<ulong>(n));
    fmpq_poly_scalar_div_fmpz(out, out, dn);
    fmpz_clear(dn);
    fmpq_clear(s);
  }
  fmpz_poly_clear(p);
  fmpz_clear(den);
  fmpz_mat_clear(num);
  return ok;
}

Inverted inverse_multimodular(fmpz_mat_struct* adj, fmpz_t det, const fmpz_mat_struct* b, const KeepGoing& go) {
  const slong n = b->r;
  if (!det_stoppable(det, b, go)) return Inverted::Stopped;
  if (fmpz_is_zero(det)) return Inverted::Singular;
  // Every cofactor is a minor of n − 1 rows of b, each no longer than its
  // row: Hadamard's bound on the rows bounds them all, and the determinant.
  const std::uint64_t bits = det_bound_bits(b);
  std::vector<fmpz> acc(static_cast<std::size_t>(n * n));
  for (fmpz& e : acc) fmpz_init(&e);
  const bool ok = crt_loop(acc.data(), n * n, bits, go, [&](mp_limb_t p, mp_limb_t* r) {
    const mp_limb_t d = fmpz_fdiv_ui(det, p);
    if (d == 0) return false;  // b is singular mod p: p tells nothing of adj b
    nmod_mat_t m;
    nmod_mat_init(m, n, n, p);
    fmpz_mat_get_nmod_mat(m, b);
    nmod_mat_inv(m, m);
    for (slong i = 0; i < n; ++i)
      for (slong j = 0; j < n; ++j) r[i * n + j] = nmod_mul(nmod_mat_entry(m, i, j), d, m->mod);
    nmod_mat_clear(m);
    return true;
  });
  if (ok)
    for (slong i = 0; i < n; ++i)
      for (slong j = 0; j < n; ++j) fmpz_swap(fmpz_mat_entry(adj, i, j), &acc[static_cast<std::size_t>(i * n + j)]);
  for (fmpz& e : acc) fmpz_clear(&e);
  return ok ? Inverted::Done : Inverted::Stopped;
}

Inverted rational_inverse_stoppable(fmpq_mat_struct* out, const fmpq_mat_struct* a, const KeepGoing& go) {
  const slong n = a->r;
  fmpz_mat_t b;
  fmpz_mat_init(b, n, n);
  std::vector<fmpz> dens(static_cast<std::size_t>(n));
  for (fmpz& e : dens) fmpz_init(&e);
  // Row i of a is row i of b over dens[i]: a = D⁻¹·b, so a⁻¹ = adj(b)·D / det b.
  fmpq_mat_get_fmpz_mat_rowwise(b, dens.data(), a);
  Inverted result;
  if (multimodular_work(b, det_bound_bits(b), 2) <= kSingleCallWork) {
    result = fmpq_mat_inv(out, a) ? Inverted::Done : Inverted::Singular;
  } else {
    fmpz_mat_t adj;
    fmpz_mat_init(adj, n, n);
    fmpz_t det;
    fmpz_init(det);
    result = inverse_multimodular(adj, det, b, go);
    if (result == Inverted::Done) {
      fmpz_t t;
      fmpz_init(t);
      for (slong i = 0; i < n; ++i)
        for (slong j = 0; j < n; ++j) {
          fmpz_mul(t, fmpz_mat_entry(adj, i, j), &dens[static_cast<std::size_t>(j)]);
          fmpq_set_fmpz_frac(fmpq_mat_entry(out, i, j), t, det);
        }
      fmpz_clear(t);
    }
    fmpz_clear(det);
    fmpz_mat_clear(adj);
  }
  for (fmpz& e : dens) fmpz_clear(&e);
  fmpz_mat_clear(b);
  return result;
}

}  // namespace vantorel::flint
