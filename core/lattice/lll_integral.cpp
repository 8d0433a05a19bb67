// The LLL loop of lll.cpp in integer arithmetic. With d_0 = 1 and d_m the
// Gram determinant of the first m rows, λ_ij = d_{j+1}·μ_ij is an integer,
// and every decision of the rational loop reads off these integers:
//   |2·μ_kj| > 1            ⇔  2·|λ_kj| > d_{j+1},
//   the nearest integer to μ_kj is that of λ_kj / d_{j+1},
//   B_k ≥ (δ − μ_{k,k−1}²)·B_{k−1}  ⇔  q·(d_{k+1}·d_{k−1} + λ_{k,k−1}²) ≥ p·d_k²  (δ = p/q).
// Every update divides exactly, so no gcd is ever taken. The d_m stay
// positive only while the rows are independent, which a unimodular step
// never changes; dependent rows are left to the rational loop.
#include "core/lattice/lll.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"

namespace vantorel::lll {
namespace {

// a[i] −= r·b[i] for i < n; the multiplier is nearly always a machine word.
void submul_range(BigInt* a, const BigInt* b, std::size_t n, const BigInt& r) {
  if (mpz_fits_slong_p(r.get())) {
    const long w = mpz_get_si(r.get());
    const unsigned long m = w < 0 ? 0UL - static_cast<unsigned long>(w) : static_cast<unsigned long>(w);
    for (std::size_t i = 0; i < n; ++i) {
      if (b[i].sign() == 0) continue;
      if (w > 0)
        mpz_submul_ui(a[i].get(), b[i].get(), m);
      else
        mpz_addmul_ui(a[i].get(), b[i].get(), m);
    }
    return;
  }
  for (std::size_t i = 0; i < n; ++i) mpz_submul(a[i].get(), r.get(), b[i].get());
}

void submul_rows(Row& a, const Row& b, const BigInt& r) { submul_range(a.data(), b.data(), a.size(), r); }

// The exact state of integral LLL: the rows, the Gram determinants d_m
// (half[m] = ⌊d_m / 2⌋) and the scaled Gram–Schmidt coefficients λ, kept
// for the rows up to the furthest one reached.
struct IntegralLll {
  Basis rows;
  std::size_t n, dim;
  std::vector<BigInt> d, half;
  std::vector<std::vector<BigInt>> lam;
  std::size_t reached = 0;
  BigInt u, t, s, r, twice, lhs, rhs, wide_;

  explicit IntegralLll(Basis input)
      : rows(std::move(input)), n(rows.size()), dim(rows.empty() ? 0 : rows.front().size()), d(n + 1), half(n + 1),
        lam(n) {
    d[0] = BigInt(1);
  }

  // <a, b>; entries below 2^31 (nearly all, once the rows are close to
  // reduced) are summed in 128 bits, which holds 2^64 such products.
  void dot(const Row& a, const Row& b, BigInt& out) {
    __int128 small = 0;
    mpz_set_ui(out.get(), 0);
    for (std::size_t c = 0; c < dim; ++c) {
      mpz_srcptr x = a[c].get(), y = b[c].get();
      if (mpz_size(x) <= 1 && mpz_size(y) <= 1) {
        const mp_limb_t u = mpz_size(x) ? mpz_getlimbn(x, 0) : 0, v = mpz_size(y) ? mpz_getlimbn(y, 0) : 0;
        if (u < (mp_limb_t{1} << 31) && v < (mp_limb_t{1} << 31)) {
          const auto p = static_cast<__int128>(u * v);
          small += mpz_sgn(x) * mpz_sgn(y) < 0 ? -p : p;
          continue;
        }
      }
      mpz_addmul(out.get(), x, y);
    }
    if (small == 0) return;
    const bool negative = small < 0;
    const auto m = static_cast<unsigned __int128>(negative ? -small : small);
    BigInt& w = wide_;
    mpz_set_ui(w.get(), static_cast<unsigned long>(m >> 64));
    mpz_mul_2exp(w.get(), w.get(), 64);
    mpz_add_ui(w.get(), w.get(), static_cast<unsigned long>(m));
    if (negative) mpz_sub(out.get(), out.get(), w.get());
    else mpz_add(out.get(), out.get(), w.get());
  }

  // The data of row k, computed when the loop first reaches it: rows past
  // the furthest one reached are still the input's, and nothing reads them.
  // False for a dependent row.
  bool extend(std::size_t k) {
    lam[k].resize(k);
    for (std::size_t j = 0; j <= k; ++j) {
      dot(rows[k], rows[j], u);
      for (std::size_t i = 0; i < j; ++i) {
        mpz_mul(u.get(), u.get(), d[i + 1].get());
        mpz_submul(u.get(), lam[k][i].get(), lam[j][i].get());
        mpz_divexact(u.get(), u.get(), d[i].get());
      }
      if (j < k) {
        lam[k][j] = u;
      } else {
        if (u.sign() == 0) return false;
        d[k + 1] = u;
        mpz_tdiv_q_2exp(half[k + 1].get(), u.get(), 1);
      }
    }
    return true;
  }

  // Row k size-reduced against every earlier row; false past the cap.
  bool size_reduce(std::size_t k) {
    std::uint64_t steps = 1;
    for (std::size_t j = k; j-- > 0;) {
      BigInt& l = lam[k][j];
      const BigInt& dj = d[j + 1];
      // 2|λ| > d  ⇔  |λ| > ⌊d/2⌋
      if (l.sign() == 0 || mpz_cmpabs(l.get(), half[j + 1].get()) <= 0) continue;
      // r = sign(λ)·⌊(2|λ| + d) / 2d⌋: the nearest integer, halves away from zero.
      mpz_mul_2exp(twice.get(), l.get(), 1);
      mpz_abs(twice.get(), twice.get());
      mpz_add(twice.get(), twice.get(), dj.get());
      mpz_mul_2exp(t.get(), dj.get(), 1);
      mpz_fdiv_q(r.get(), twice.get(), t.get());
      if (l.sign() < 0) mpz_neg(r.get(), r.get());
      if (r.sign() == 0) continue;
      submul_rows(rows[k], rows[j], r);
      mpz_submul(l.get(), r.get(), dj.get());
      submul_range(lam[k].data(), lam[j].data(), j, r);
      if (++steps == kSizeReductionCap + 1) return false;
    }
    return true;
  }

  // Lovász's condition for rows k−1 and k with δ = p/q, in integers:
  // q·(d_{k+1}·d_{k−1} + λ²) ≥ p·d_k².
  bool lovasz_holds(std::size_t k, const BigInt& p, const BigInt& q) {
    const BigInt& l = lam[k][k - 1];
    mpz_mul(lhs.get(), d[k + 1].get(), d[k - 1].get());
    mpz_addmul(lhs.get(), l.get(), l.get());
    mpz_mul(lhs.get(), lhs.get(), q.get());
    mpz_mul(rhs.get(), d[k].get(), d[k].get());
    mpz_mul(rhs.get(), rhs.get(), p.get());
    return mpz_cmp(lhs.get(), rhs.get()) >= 0;
  }

  // Exchange rows k−1 and k: λ_{k,k−1} stays, d_k becomes
  // B = (d_{k−1}·d_{k+1} + λ²) / d_k, and the later rows' λ in columns
  // k−1 and k mix exactly.
  void exchange(std::size_t k) {
    std::swap(rows[k], rows[k - 1]);
    for (std::size_t j = 0; j + 1 < k; ++j) std::swap(lam[k][j], lam[k - 1][j]);
    const BigInt& lk = lam[k][k - 1];
    BigInt big_b;
    mpz_mul(big_b.get(), d[k - 1].get(), d[k + 1].get());
    mpz_addmul(big_b.get(), lk.get(), lk.get());
    mpz_divexact(big_b.get(), big_b.get(), d[k].get());
    for (std::size_t i = k + 1; i <= reached; ++i) {
      BigInt& a = lam[i][k - 1];
      BigInt& b = lam[i][k];
      mpz_swap(t.get(), b.get());
      mpz_mul(s.get(), d[k + 1].get(), a.get());
      mpz_submul(s.get(), lk.get(), t.get());
      mpz_divexact(b.get(), s.get(), d[k].get());
      mpz_mul(s.get(), big_b.get(), t.get());
      mpz_addmul(s.get(), lk.get(), b.get());
      mpz_divexact(a.get(), s.get(), d[k + 1].get());
    }
    d[k] = std::move(big_b);
    mpz_tdiv_q_2exp(half[k].get(), d[k].get(), 1);
  }
};

}  // namespace

std::optional<std::expected<Basis, LatticeError>> lll_reduce_integral(Basis rows, const BigRat& delta) {
  using Out = std::expected<Basis, LatticeError>;
  IntegralLll st(std::move(rows));
  if (!st.extend(0)) return std::nullopt;
  const BigInt& p = delta.num();
  const BigInt& q = delta.den();
  std::size_t k = 1;
  for (std::uint64_t c = 0; k < st.n; ++c) {
    if (c == kIterationCap) return Out(std::unexpected(LatticeError::SwapLimit{kIterationCap + 1}));
    // A budget stop is parked for the caller, which reports it in place of
    // the cap's error.
    if (budget::parked_stop()) return Out(std::unexpected(LatticeError::SwapLimit{c + 1}));
    if (k > st.reached) {
      if (!st.extend(k)) return std::nullopt;
      st.reached = k;
    }
    if (!st.size_reduce(k)) return Out(std::unexpected(LatticeError::SwapLimit{kSizeReductionCap + 1}));
    if (st.lovasz_holds(k, p, q)) {
      ++k;
      continue;
    }
    st.exchange(k);
    k = std::max<std::size_t>(k - 1, 1);
  }
  return Out(std::move(st.rows));
}

}  // namespace vantorel::lll
