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
#include <optional>

#include "core/budget/budget.hpp"
#include "core/lattice/two_adic.hpp"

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

// The early steps of a Gram–Schmidt entry meet numbers of a machine word
// (d_1, d_2 and the first λ of each row); they are done in 128-bit
// arithmetic instead of through GMP calls, and every bound is checked, so
// the values are the same exact integers.
constexpr std::int64_t kWordBound = std::int64_t{1} << 62;

// v when |v| < 2^62.
bool as_word(const BigInt& v, std::int64_t& out) {
  mpz_srcptr z = v.get();
  const std::size_t size = mpz_size(z);
  if (size == 0) {
    out = 0;
    return true;
  }
  if (size > 1) return false;
  const mp_limb_t limb = mpz_getlimbn(z, 0);
  if (limb >= static_cast<mp_limb_t>(kWordBound)) return false;
  out = mpz_sgn(z) < 0 ? -static_cast<std::int64_t>(limb) : static_cast<std::int64_t>(limb);
  return true;
}

bool fits_word(__int128 v) { return v > -static_cast<__int128>(kWordBound) && v < kWordBound; }

void set_wide(mpz_ptr out, __int128 v) {
  const bool negative = v < 0;
  const auto m = static_cast<unsigned __int128>(negative ? -v : v);
  mpz_set_ui(out, static_cast<unsigned long>(m >> 64));
  mpz_mul_2exp(out, out, 64);
  mpz_add_ui(out, out, static_cast<unsigned long>(m));
  if (negative) mpz_neg(out, out);
}

// t / d for a positive d that divides t, when the quotient is below 2^62:
// the odd part of d is inverted modulo 2^64, and the product checked.
bool exact_word_quotient(__int128 t, std::int64_t d, std::int64_t& q) {
  const int shift = __builtin_ctzll(static_cast<unsigned long long>(d));
  const auto odd = static_cast<std::uint64_t>(d) >> shift;
  const __int128 rest = t >> shift;  // exact: d divides t
  std::uint64_t inverse = odd;       // right to 3 bits; each step doubles them
  for (int step = 0; step < 5; ++step) inverse *= 2 - odd * inverse;
  const auto guess = static_cast<std::int64_t>(static_cast<std::uint64_t>(rest) * inverse);
  if (guess <= -kWordBound || guess >= kWordBound) return false;
  if (static_cast<__int128>(guess) * static_cast<__int128>(odd) != rest) return false;
  q = guess;
  return true;
}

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
  // Each row's entries as words when all are below 2^31 in magnitude
  // (nearly every row, once the rows are close to reduced), read once per
  // change of the row instead of once per inner product.
  enum class Words : std::uint8_t { Unread, Small, Wide };
  std::vector<Words> words_state;
  std::vector<std::vector<std::int64_t>> words;
  // Bit length of |b_i|², read with the words of a small row.
  std::vector<int> norm_bits;
  // The same λ and d_m as residues modulo 2^(64·width) in two's complement
  // (two_adic.hpp), for the rows and determinants whose flag says they
  // equal the GMP numbers; width 0 until the first row is computed there.
  // d_m is stored with its 2-adic valuation and the inverse of its odd
  // part.
  int width = 0;
  std::vector<two_adic::Limb> lam_res, d_res, d_inv;
  std::vector<int> d_twos;
  std::vector<std::uint8_t> lam_res_ok, d_res_ok;
  // Whether lam[k] holds row k's λ: a row computed in residues gets its
  // GMP numbers only when a GMP step reads them. Every row reached has its
  // λ in one form or both.
  std::vector<std::uint8_t> lam_gmp_ok;
  std::vector<int> prefix_bits;  // of the row being computed

  explicit IntegralLll(Basis input)
      : rows(std::move(input)), n(rows.size()), dim(rows.empty() ? 0 : rows.front().size()), d(n + 1), half(n + 1),
        lam(n), words_state(n, Words::Unread), words(n), norm_bits(n, 0), lam_res_ok(n, 0), d_res_ok(n + 1, 0),
        lam_gmp_ok(n, 0) {
    d[0] = BigInt(1);
  }

  bool small_row(std::size_t i) {
    if (words_state[i] == Words::Unread) {
      words_state[i] = Words::Wide;
      std::vector<std::int64_t>& w = words[i];
      w.resize(dim);
      unsigned __int128 norm = 0;  // below dim·2^62
      for (std::size_t c = 0; c < dim; ++c) {
        mpz_srcptr x = rows[i][c].get();
        if (mpz_size(x) > 1) return false;
        const mp_limb_t limb = mpz_size(x) ? mpz_getlimbn(x, 0) : 0;
        if (limb >= (mp_limb_t{1} << 31)) return false;
        w[c] = mpz_sgn(x) < 0 ? -static_cast<std::int64_t>(limb) : static_cast<std::int64_t>(limb);
        norm += static_cast<unsigned __int128>(limb * limb);
      }
      const auto high = static_cast<std::uint64_t>(norm >> 64), low = static_cast<std::uint64_t>(norm);
      norm_bits[i] = high ? 128 - __builtin_clzll(high) : low ? 64 - __builtin_clzll(low) : 0;
      words_state[i] = Words::Small;
    }
    return words_state[i] == Words::Small;
  }

  // <b_i, b_j>; products of entries below 2^31 are summed in 128 bits,
  // which holds 2^64 of them.
  void dot(std::size_t i, std::size_t j, BigInt& out) {
    __int128 small = 0;
    mpz_set_ui(out.get(), 0);
    if (small_row(i) && small_row(j)) {
      const std::int64_t* x = words[i].data();
      const std::int64_t* y = words[j].data();
      for (std::size_t c = 0; c < dim; ++c) small += static_cast<__int128>(x[c] * y[c]);
      add_wide(out, small);
      return;
    }
    const Row& a = rows[i];
    const Row& b = rows[j];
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
    add_wide(out, small);
  }

  void add_wide(BigInt& out, __int128 small) {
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

  // <b_i, b_j> of two small rows.
  __int128 small_dot(std::size_t i, std::size_t j) const {
    const std::int64_t* x = words[i].data();
    const std::int64_t* y = words[j].data();
    __int128 sum = 0;
    for (std::size_t c = 0; c < dim; ++c) sum += static_cast<__int128>(x[c] * y[c]);
    return sum;
  }

  two_adic::Limb* lam_at(std::size_t k, std::size_t j) { return lam_res.data() + (k * n + j) * width; }
  two_adic::Limb* d_at(std::size_t m) { return d_res.data() + m * width; }
  two_adic::Limb* inv_at(std::size_t m) { return d_inv.data() + m * width; }

  // The width that holds every λ and d_m of the rows as they are now, with
  // room for the bits the exact divisions take (see extend_in_residues);
  // false while a row is not small.
  bool choose_width() {
    int bits = 0, widest = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!small_row(i)) return false;
      bits += norm_bits[i];
      widest = std::max(widest, norm_bits[i]);
    }
    width = std::clamp((bits + widest + 2 + 64 + 63) / 64, 2, two_adic::kMaxLimbs);
    lam_res.assign(n * n * static_cast<std::size_t>(width), 0);
    d_res.assign((n + 1) * static_cast<std::size_t>(width), 0);
    d_inv.assign((n + 1) * static_cast<std::size_t>(width), 0);
    d_twos.assign(n + 1, 0);
    prefix_bits.resize(n + 1);
    return true;
  }

  // d_m's valuation and the inverse of its odd part, from its residue (d_m > 0).
  void set_d_inverse(std::size_t m) {
    two_adic::Limb odd[two_adic::kMaxLimbs];
    const two_adic::Limb* r = d_at(m);
    const int twos = two_adic::trailing_zeros(r, width);
    for (int i = 0; i < width; ++i) odd[i] = r[i];
    two_adic::shift_right(odd, twos, width);
    two_adic::odd_inverse(odd, inv_at(m), width);
    d_twos[m] = twos;
    d_res_ok[m] = 1;
  }

  bool d_residue(std::size_t m) {
    if (d_res_ok[m]) return true;
    if (!two_adic::from_mpz(d[m].get(), d_at(m), width)) return false;
    set_d_inverse(m);
    return true;
  }

  bool lam_residues(std::size_t j) {
    if (lam_res_ok[j]) return true;
    // Not in residues: the GMP numbers hold the row.
    for (std::size_t i = 0; i < j; ++i)
      if (!two_adic::from_mpz(lam[j][i].get(), lam_at(j, i), width)) return false;
    lam_res_ok[j] = 1;
    return true;
  }

  // extend(k) in residues modulo powers of 2, when rows 0..k are small and
  // every number fits: the same recurrence, each step taken modulo 2^(64·w)
  // (two_adic::fraction_free_step), the exact division by d_i (i ≥ 1) a
  // shift by its valuation v_i and a product with the inverse of its odd
  // part, which leaves the quotient right modulo 2^(64·w − v_i). Each step
  // picks w so that this residue read as signed is the integer itself: the
  // value after step i is the determinant of the inner products of
  // b_0..b_i, b_k with b_0..b_i, b_j, so by Cauchy–Schwarz and Hadamard
  //   |u_{i+1}| ≤ |b_0|²···|b_i|²·|b_k|·|b_j|,
  // taken in whole bits of the squared lengths (the last step gives λ_kj,
  // or d_{k+1} for j = k). Nothing when a row is wide or a bound passes the
  // width; then the GMP steps run.
  std::optional<bool> extend_in_residues(std::size_t k) {
    if (!small_row(k)) return std::nullopt;
    if (width == 0 && !choose_width()) return std::nullopt;
    for (std::size_t m = 1; m <= k; ++m)
      if (!d_residue(m)) return std::nullopt;
    // prefix_bits[l]: whole bits of |b_0|²···|b_{l−1}|².
    prefix_bits[0] = 0;
    for (std::size_t l = 0; l <= k; ++l) {
      if (l < k && (!small_row(l) || !lam_residues(l))) return std::nullopt;
      prefix_bits[l + 1] = prefix_bits[l] + norm_bits[l];
    }
    using two_adic::Limb;
    Limb u[two_adic::kMaxLimbs];
    for (std::size_t j = 0; j <= k; ++j) {
      const int pair = (norm_bits[k] + norm_bits[j] + 1) / 2;  // bits of |b_k|·|b_j|
      two_adic::set_i128(u, small_dot(k, j), 2);
      int have = 2;  // u is exact over this many limbs
      for (std::size_t i = 0; i < j; ++i) {
        const int twos = i ? d_twos[i] : 0;
        const int w = (prefix_bits[i + 1] + pair + 1 + twos + 63) / 64;
        if (w > width) return std::nullopt;
        const Limb fill = two_adic::is_negative(u, have) ? ~Limb{0} : 0;
        for (int c = have; c < w; ++c) u[c] = fill;
        have = w;
        two_adic::fraction_free_step(d_at(i + 1), u, lam_at(k, i), lam_at(j, i), i > 0, twos, inv_at(i), w);
      }
      Limb* out = j < k ? lam_at(k, j) : d_at(k + 1);
      const Limb fill = two_adic::is_negative(u, have) ? ~Limb{0} : 0;
      for (int c = 0; c < width; ++c) out[c] = c < have ? u[c] : fill;
    }
    two_adic::to_mpz(d[k + 1].get(), d_at(k + 1), width);
    lam_res_ok[k] = 1;
    lam_gmp_ok[k] = 0;
    if (d[k + 1].sign() == 0) return false;
    set_d_inverse(k + 1);
    mpz_tdiv_q_2exp(half[k + 1].get(), d[k + 1].get(), 1);
    return true;
  }

  // Row j's λ as GMP numbers, from the residues when only they hold it.
  void lam_gmp(std::size_t j) {
    if (lam_gmp_ok[j]) return;
    for (std::size_t i = 0; i < j; ++i) two_adic::to_mpz(lam[j][i].get(), lam_at(j, i), width);
    lam_gmp_ok[j] = 1;
  }

  // Whether row k, held in residues, needs no size-reduction step:
  // 2|λ_kj| ≤ d_{j+1} for every j < k.
  bool reduced_in_residues(std::size_t k) {
    for (std::size_t j = 0; j < k; ++j)
      if (!d_residue(j + 1) || two_adic::twice_exceeds(lam_at(k, j), d_at(j + 1), width)) return false;
    return true;
  }

  // The data of row k, computed when the loop first reaches it: rows past
  // the furthest one reached are still the input's, and nothing reads them.
  // False for a dependent row.
  bool extend(std::size_t k) {
    lam[k].resize(k);
    if (auto done = extend_in_residues(k)) return *done;
    for (std::size_t j = 0; j < k; ++j) lam_gmp(j);
    lam_res_ok[k] = 0;
    d_res_ok[k + 1] = 0;
    lam_gmp_ok[k] = 1;
    for (std::size_t j = 0; j <= k; ++j) {
      // u_{i+1} = (d_{i+1}·u_i − λ_ki·λ_ji) / d_i from u_0 = <b_k, b_j>: in
      // machine words while every number fits, then in the scratch numbers
      // u and t, which keep their room from one entry to the next; no
      // product overwrites its own operand, and d_0 = 1 needs no division.
      dot(k, j, u);
      std::size_t i = 0;
      std::int64_t w;
      bool word = as_word(u, w);
      for (; word && i < j; ++i) {
        std::int64_t a, b, c, e = 1, next;
        if (!as_word(d[i + 1], c) || !as_word(lam[k][i], a) || !as_word(lam[j][i], b) || (i > 0 && !as_word(d[i], e))) {
          mpz_set_si(u.get(), w);  // step i goes to GMP
          word = false;
          break;
        }
        const __int128 wide = static_cast<__int128>(w) * c - static_cast<__int128>(a) * b;
        if (i == 0 ? fits_word(wide) : exact_word_quotient(wide, e, next)) {
          w = i == 0 ? static_cast<std::int64_t>(wide) : next;
          continue;
        }
        // This step's value is past a word: it ends in GMP.
        set_wide(t.get(), wide);
        if (i == 0) mpz_swap(u.get(), t.get());
        else mpz_divexact(u.get(), t.get(), d[i].get());
        word = false;
        ++i;
        break;
      }
      if (word) mpz_set_si(u.get(), w);
      for (; i < j; ++i) {
        mpz_mul(t.get(), u.get(), d[i + 1].get());
        mpz_submul(t.get(), lam[k][i].get(), lam[j][i].get());
        if (i == 0) mpz_swap(u.get(), t.get());
        else mpz_divexact(u.get(), t.get(), d[i].get());
      }
      mpz_set(j < k ? lam[k][j].get() : d[k + 1].get(), u.get());
    }
    if (d[k + 1].sign() == 0) return false;
    mpz_tdiv_q_2exp(half[k + 1].get(), d[k + 1].get(), 1);
    return true;
  }

  // Row k size-reduced against every earlier row; false past the cap.
  bool size_reduce(std::size_t k) {
    if (lam_res_ok[k] && reduced_in_residues(k)) return true;
    lam_gmp(k);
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
      words_state[k] = Words::Unread;
      lam_res_ok[k] = 0;
      lam_gmp(j);
      mpz_submul(l.get(), r.get(), dj.get());
      submul_range(lam[k].data(), lam[j].data(), j, r);
      if (++steps == kSizeReductionCap + 1) return false;
    }
    return true;
  }

  // Lovász's condition for rows k−1 and k with δ = p/q, in integers:
  // q·(d_{k+1}·d_{k−1} + λ²) ≥ p·d_k².
  bool lovasz_holds(std::size_t k, const BigInt& p, const BigInt& q) {
    mpz_srcptr l = lam[k][k - 1].get();
    if (!lam_gmp_ok[k]) {
      two_adic::to_mpz(s.get(), lam_at(k, k - 1), width);
      l = s.get();
    }
    mpz_mul(lhs.get(), d[k + 1].get(), d[k - 1].get());
    mpz_addmul(lhs.get(), l, l);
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
    std::swap(words[k], words[k - 1]);
    std::swap(words_state[k], words_state[k - 1]);
    std::swap(norm_bits[k], norm_bits[k - 1]);
    for (std::size_t i = k - 1; i <= reached; ++i) {
      lam_gmp(i);
      lam_res_ok[i] = 0;
    }
    d_res_ok[k] = 0;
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

std::optional<IntegralGramSchmidt> integral_gram_schmidt(Basis rows) {
  IntegralLll st(std::move(rows));
  for (std::size_t k = 0; k < st.n; ++k) {
    if (!st.extend(k)) return std::nullopt;
    st.reached = k;
  }
  for (std::size_t k = 0; k < st.n; ++k) st.lam_gmp(k);
  return IntegralGramSchmidt{std::move(st.d), std::move(st.lam)};
}

std::optional<std::expected<Basis, LatticeError>> lll_reduce_integral(Basis rows, const BigRat& delta) {
  return lll_reduce_integral_in_place(rows, delta);
}

std::optional<std::expected<Basis, LatticeError>> lll_reduce_integral_in_place(Basis& rows, const BigRat& delta) {
  using Out = std::expected<Basis, LatticeError>;
  IntegralLll st(std::move(rows));
  const auto decline = [&] {
    rows = std::move(st.rows);
    return std::nullopt;
  };
  if (!st.extend(0)) return decline();
  const BigInt& p = delta.num();
  const BigInt& q = delta.den();
  std::size_t k = 1;
  for (std::uint64_t c = 0; k < st.n; ++c) {
    if (c == kIterationCap) return Out(std::unexpected(LatticeError::SwapLimit{kIterationCap + 1}));
    // A budget stop is parked for the caller, which reports it in place of
    // the cap's error.
    if (budget::parked_stop()) return Out(std::unexpected(LatticeError::SwapLimit{c + 1}));
    if (k > st.reached) {
      if (!st.extend(k)) return decline();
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
