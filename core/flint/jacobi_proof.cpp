// The Jacobi-sum test spends nearly all its time raising one element of
// Z[ζ_m]/(n), m = p^k, to a power of about n/m for every pair (p, q).
// Here an element is d = φ(m) residues in Montgomery form; a product sums
// the d² (or d(d+1)/2 for a square) word products of each power of ζ
// unreduced, folds the top sums down by Φ_m and reduces each of the d left
// once.
#include "core/flint/jacobi_proof.hpp"

#include <gmp.h>

#include <flint/fmpz_mod_poly.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace vantorel::flint {
namespace {

using Word = mp_limb_t;
using Wide = unsigned __int128;

// The word counts the fixed-size kernels are built for (up to 1024-bit n).
constexpr int kMaxWords = 16;
// Rings Z[ζ_m] of up to this m go by the word kernels.
constexpr ulong kMaxRing = 64;

// Residues modulo an odd n in Montgomery form with W words; a sum of
// products below n·2^(64W) reduces in one step.
template <int W>
struct Montgomery {
  Word n[W] = {};
  Word ninv = 0;  // -1/n modulo 2^64
  const fmpz* modulus = nullptr;

  explicit Montgomery(const fmpz_t m) : modulus(m) {
    fmpz_get_ui_array(n, W, m);
    Word inv = 1;  // Newton's iteration for 1/n modulo 2^64
    for (int i = 0; i < 6; ++i) inv *= 2 - n[0] * inv;
    ninv = -inv;
  }

  // t (2W + 2 words) += a·b
  static void mac(Word* t, const Word* a, const Word* b) {
    Word p[2 * W];
    mpn_mul_n(p, a, b, W);
    add(t, p);
  }
  // t (2W + 2 words) += a²
  static void mac_sqr(Word* t, const Word* a) {
    Word p[2 * W];
    mpn_sqr(p, a, W);
    add(t, p);
  }
  static void add(Word* t, const Word* p) {
    const Word carry = mpn_add_n(t, t, p, 2 * W);
    const Wide x = static_cast<Wide>(t[2 * W]) + carry;
    t[2 * W] = static_cast<Word>(x);
    t[2 * W + 1] += static_cast<Word>(x >> 64);
  }

  // out = t / 2^(64W) mod n for t (2W + 2 words, overwritten) below n·2^(64W).
  void reduce(Word* t, Word* out) const {
    // The carry out of row i belongs at word i + W, which no later row
    // reads as its multiplier: all are added at the end.
    Word carries[W + 2] = {};
    for (int i = 0; i < W; ++i) carries[i] = mpn_addmul_1(t + i, n, W, t[i] * ninv);
    Word* r = t + W;
    const Word c = mpn_add_n(r, r, carries, W);
    mpn_add_1(r + W, r + W, 2, c);
    while (r[W] != 0 || r[W + 1] != 0 || mpn_cmp(r, n, W) >= 0) {
      const Word borrow = mpn_sub_n(r, r, n, W);
      mpn_sub_1(r + W, r + W, 2, borrow);
    }
    std::copy(r, r + W, out);
  }
  // x = x - y mod n, both below n.
  void sub(Word* x, const Word* y) const {
    if (mpn_sub_n(x, x, y, W) != 0) mpn_add_n(x, x, n, W);
  }
  void to_form(Word* out, const fmpz_t x) const {
    fmpz_t t;
    fmpz_init(t);
    fmpz_mod(t, x, modulus);
    fmpz_mul_2exp(t, t, 64 * W);
    fmpz_mod(t, t, modulus);
    std::fill(out, out + W, 0);
    if (!fmpz_is_zero(t)) fmpz_get_ui_array(out, W, t);
    fmpz_clear(t);
  }
  void from_form(fmpz_t out, const Word* x) const {
    Word t[2 * W + 2] = {}, r[W];
    std::copy(x, x + W, t);
    reduce(t, r);
    fmpz_set_ui_array(out, r, W);
  }
};

// Z[ζ_m]/(n), m = p^k: elements of d = φ(m) residues of W words. A product
// sums the word products of each power of ζ modulo ζ^m = 1 unreduced (m
// sums), folds ζ^j, j >= d, down by Φ_m and reduces the d sums left.
template <int W>
class CyclotomicRing {
 public:
  CyclotomicRing(ulong p, ulong k, const fmpz_t n) : mont_(n), p_(p) {
    step_ = n_pow(p, k - 1);
    m_ = p * step_;
    d_ = m_ - step_;
    acc_.assign(m_ * kAcc, 0);
    twice_.assign(d_ * W, 0);
    spread_.assign(m_ * W, 0);
    std::fill(bound_, bound_ + kAcc, 0);
    mpn_sqr(bound_, mont_.n, W);
    bound_[2 * W] = mpn_mul_1(bound_, bound_, 2 * W, 2 * d_);
  }
  std::size_t size() const { return d_ * W; }

  void from_flint(Word* out, const unity_zp g) const {
    unity_zp r;
    unity_zp_init(r, g->p, g->exp, fmpz_mod_ctx_modulus(g->ctx));
    unity_zp_copy(r, g);
    _unity_zp_reduce_cyclotomic(r);
    const slong len = fmpz_mod_poly_length(r->poly, r->ctx);
    std::fill(out, out + size(), 0);
    fmpz_t c;
    fmpz_init(c);
    for (slong i = 0; i < len && static_cast<std::size_t>(i) < d_; ++i) {
      fmpz_mod_poly_get_coeff_fmpz(c, r->poly, i, r->ctx);
      mont_.to_form(out + i * W, c);
    }
    fmpz_clear(c);
    unity_zp_clear(r);
  }
  void to_flint(unity_zp f, const Word* x) const {
    unity_zp_set_zero(f);
    fmpz_t c;
    fmpz_init(c);
    for (std::size_t i = 0; i < d_; ++i) {
      mont_.from_form(c, x + i * W);
      unity_zp_coeff_set_fmpz(f, i, c);
    }
    fmpz_clear(c);
  }
  void one(Word* out) const {
    std::fill(out, out + size(), 0);
    fmpz_t c;
    fmpz_init_set_ui(c, 1);
    mont_.to_form(out, c);
    fmpz_clear(c);
  }

  // out = σ_x⁻¹(a): ζ^i goes to ζ^(i·y), y = 1/x mod m, then folded by Φ_m.
  void aut_inv(Word* out, const Word* a, ulong x) {
    const ulong y = n_invmod(x % m_, m_);
    Word* t = spread_.data();
    std::fill(spread_.begin(), spread_.end(), 0);
    for (std::size_t i = 0; i < d_; ++i) std::copy(a + i * W, a + (i + 1) * W, t + ((i * y) % m_) * W);
    for (std::size_t j = d_; j < m_; ++j)
      for (ulong i = 0; i + 1 < p_; ++i) mont_.sub(t + (j - d_ + i * step_) * W, t + j * W);
    std::copy(t, t + size(), out);
  }

  // out = a·b (out may be a or b).
  void mul(Word* out, const Word* a, const Word* b) {
    std::fill(acc_.begin(), acc_.end(), 0);
    for (std::size_t i = 0; i < d_; ++i)
      for (std::size_t j = 0; j < d_; ++j) Montgomery<W>::mac(slot(i + j), a + i * W, b + j * W);
    finish(out);
  }
  // The cross products take 2·a_i, which fits in W words (n has a few bits
  // of room below 2^(64W)), instead of doubling the sums.
  void sqr(Word* out, const Word* a) {
    std::fill(acc_.begin(), acc_.end(), 0);
    Word* twice = twice_.data();
    for (std::size_t i = 0; i + 1 < d_; ++i) mpn_lshift(twice + i * W, a + i * W, W, 1);
    for (std::size_t i = 0; i < d_; ++i)
      for (std::size_t j = i + 1; j < d_; ++j) Montgomery<W>::mac(slot(i + j), twice + i * W, a + j * W);
    for (std::size_t i = 0; i < d_; ++i) Montgomery<W>::mac_sqr(slot(2 * i), a + i * W);
    finish(out);
  }

 private:
  static constexpr int kAcc = 2 * W + 2;
  Word* slot(std::size_t e) { return &acc_[(e < m_ ? e : e - m_) * kAcc]; }
  // ζ^j for j >= d is ζ^(j-d) times ζ^d = -(1 + ζ^step + ... + ζ^((p-2)·step)),
  // Φ_m being 1 + ζ^step + ... + ζ^((p-1)·step), and every power folded
  // lands below d. The sums are folded before they are reduced, the
  // subtraction done as an addition of bound - sum, bound = 2d·n² being a
  // multiple of n above every sum of 2d products: each of the d sums left
  // stays below 2dp·n², within what one reduction takes.
  void finish(Word* out) {
    Word neg[kAcc];
    for (std::size_t j = d_; j < m_; ++j) {
      mpn_sub_n(neg, bound_, &acc_[j * kAcc], kAcc);
      for (ulong i = 0; i + 1 < p_; ++i) {
        Word* t = &acc_[(j - d_ + i * step_) * kAcc];
        mpn_add_n(t, t, neg, kAcc);
      }
    }
    for (std::size_t k = 0; k < d_; ++k) mont_.reduce(&acc_[k * kAcc], out + k * W);
  }

  Montgomery<W> mont_;
  ulong p_, step_ = 1;
  std::size_t m_ = 0, d_ = 0;
  std::vector<Word> acc_, twice_, spread_;
  Word bound_[kAcc];
};

// out = g^e by a sliding window over the bits of e.
template <int W>
void ring_pow(CyclotomicRing<W>& ring, Word* out, const Word* g, const fmpz_t e) {
  const slong bits = static_cast<slong>(fmpz_bits(e));
  if (bits == 0) {
    ring.one(out);
    return;
  }
  const int window = bits > 256 ? 5 : bits > 64 ? 4 : 2;
  const std::size_t sz = ring.size();
  // odd[i] = g^(2i + 1)
  std::vector<Word> odd((std::size_t{1} << (window - 1)) * sz), g2(sz);
  std::copy(g, g + sz, odd.begin());
  ring.sqr(g2.data(), g);
  for (std::size_t i = 1; i < (std::size_t{1} << (window - 1)); ++i)
    ring.mul(&odd[i * sz], &odd[(i - 1) * sz], g2.data());
  bool started = false;
  for (slong i = bits - 1; i >= 0;) {
    if (!fmpz_tstbit(e, static_cast<ulong>(i))) {
      ring.sqr(out, out);  // started: the top bit is set
      --i;
      continue;
    }
    slong low = std::max<slong>(i - window + 1, 0);
    while (!fmpz_tstbit(e, static_cast<ulong>(low))) ++low;
    ulong value = 0;
    for (slong b = i; b >= low; --b) value = 2 * value + static_cast<ulong>(fmpz_tstbit(e, static_cast<ulong>(b)));
    const Word* factor = &odd[((value - 1) / 2) * sz];
    if (!started) {
      std::copy(factor, factor + sz, out);
      started = true;
    } else {
      for (slong s = i; s >= low; --s) ring.sqr(out, out);
      ring.mul(out, out, factor);
    }
    i = low - 1;
  }
}

// The word count for residues modulo n in Z[ζ_m] (room for the folded
// sums: below 2dp·n² <= 2m²·n², and one reduction takes up to n·2^(64w)),
// or 0 when past the kernels.
int words_for(const fmpz_t n, ulong m) {
  if (fmpz_is_even(n) || m > kMaxRing) return 0;
  const ulong bits = fmpz_bits(n) + FLINT_BIT_COUNT(2 * m * m);
  const int w = static_cast<int>((bits + 63) / 64);
  return w <= kMaxWords ? w : 0;
}

// f(std::integral_constant<int, w>) for the kernels of w words.
template <class F, std::size_t... I>
void with_words(int w, F&& f, std::index_sequence<I...>) {
  ((w == static_cast<int>(I) + 1 ? (f(std::integral_constant<int, static_cast<int>(I) + 1>{}), true) : false) || ...);
}
template <class F>
void with_words(int w, F&& f) {
  with_words(w, f, std::make_index_sequence<kMaxWords>{});
}

template <int W>
void pow_with(unity_zp f, const unity_zp g, const fmpz_t e) {
  CyclotomicRing<W> ring(g->p, g->exp, fmpz_mod_ctx_modulus(g->ctx));
  std::vector<Word> x(ring.size()), y(ring.size());
  ring.from_flint(x.data(), g);
  ring_pow(ring, y.data(), x.data(), e);
  ring.to_flint(f, y.data());
}

// h with S = ζ^h, or -1 when S is no root of unity, for
// S = J^(Σ_x floor(n·x/m)·σ_x⁻¹) · extra over the x in 0 < x < m prime to p
// (for p = 2, k >= 3 only x ≡ 1, 3 mod 8). With n = u·m + v that is
// (J^Θ)^u · J^(Σ floor(v·x/m)·σ_x⁻¹) · extra, Θ = Σ x·σ_x⁻¹: only the power
// u is large.
template <int W>
slong stickelberger_with(const unity_zp j, const fmpz_t u, ulong v, const unity_zp extra) {
  const ulong p = j->p, m = n_pow(p, j->exp);
  CyclotomicRing<W> ring(p, j->exp, fmpz_mod_ctx_modulus(j->ctx));
  const std::size_t sz = ring.size();
  std::vector<Word> powers(m * sz), theta(sz), rest(sz), t(sz), s(sz);
  ring.one(&powers[0]);
  ring.from_flint(t.data(), j);
  for (ulong e = 1; e < m; ++e) ring.mul(&powers[e * sz], &powers[(e - 1) * sz], t.data());
  ring.one(theta.data());
  ring.one(rest.data());
  for (ulong x = 1; x < m; ++x) {
    if (x % p == 0 || (p == 2 && x % 8 != 1 && x % 8 != 3)) continue;
    ring.aut_inv(t.data(), &powers[x * sz], x);
    ring.mul(theta.data(), theta.data(), t.data());
    ring.aut_inv(t.data(), &powers[((v * x) / m) * sz], x);
    ring.mul(rest.data(), rest.data(), t.data());
  }
  if (extra != nullptr) {
    ring.from_flint(t.data(), extra);
    ring.mul(rest.data(), rest.data(), t.data());
  }
  ring_pow(ring, s.data(), theta.data(), u);
  ring.mul(s.data(), s.data(), rest.data());
  unity_zp r;
  unity_zp_init(r, p, j->exp, fmpz_mod_ctx_modulus(j->ctx));
  ring.to_flint(r, s.data());
  _unity_zp_reduce_cyclotomic(r);
  const slong h = unity_zp_is_unity(r);
  unity_zp_clear(r);
  return h;
}

// As stickelberger_with, or -2 when the ring is past the word kernels.
slong stickelberger_check(const unity_zp j, const fmpz_t u, ulong v, const unity_zp extra) {
  const int w = words_for(fmpz_mod_ctx_modulus(j->ctx), n_pow(j->p, j->exp));
  slong h = -2;
  if (w > 0) with_words(w, [&](auto words) { h = stickelberger_with<decltype(words)::value>(j, u, v, extra); });
  return h;
}

// The check of (2, q), 4 ∤ q - 1: S = (-q)^((n-1)/2) = (-1)^h, h = 0 or 1,
// or -1 when S is neither.
slong check_two(ulong q, const fmpz_t n) {
  fmpz_t b, e, r;
  fmpz_init(b);
  fmpz_init(e);
  fmpz_init(r);
  fmpz_set_ui(b, q);
  fmpz_sub(b, n, b);
  fmpz_sub_ui(e, n, 1);
  fmpz_fdiv_q_2exp(e, e, 1);
  fmpz_powm(r, b, e, n);
  slong h = fmpz_is_one(r) ? 0 : -1;
  fmpz_add_ui(r, r, 1);
  if (fmpz_equal(r, n)) h = 1;
  fmpz_clear(b);
  fmpz_clear(e);
  fmpz_clear(r);
  return h;
}

// The check of (4, q): S = (J²·q)^u, times J² when n ≡ 3 (mod 4).
slong check_four(const unity_zp j, const fmpz_t u, ulong v, ulong q) {
  const fmpz* n = fmpz_mod_ctx_modulus(j->ctx);
  unity_zp j2, s1, s;
  for (auto* z : {j2, s1, s}) unity_zp_init(z, 2, 2, n);
  unity_zp_mul(j2, j, j);
  unity_zp_mul_scalar_ui(s1, j2, q);
  slong h = -2;
  if (cyclotomic_pow(s, s1, u)) {
    if (v == 3) {
      unity_zp_mul(s1, s, j2);
      unity_zp_swap(s1, s);
    }
    _unity_zp_reduce_cyclotomic(s);
    h = unity_zp_is_unity(s);
  }
  for (auto* z : {j2, s1, s}) unity_zp_clear(z);
  return h;
}

// The pair (p^k, q) by the word kernels and, past them, by FLINT's check
// of the same element.
slong check_pair(ulong p, ulong k, ulong q, const fmpz_t n, const fmpz_t u, ulong v) {
  if (p == 2 && k == 1) return check_two(q, n);
  unity_zp j;
  unity_zp_init(j, p, k, n);
  unity_zp_jacobi_sum_pq(j, q, p);
  slong h;
  if (p != 2) {
    h = stickelberger_check(j, u, v, nullptr);
    if (h == -2) h = _aprcl_is_prime_jacobi_check_pk(j, u, v);
  } else if (k == 2) {
    h = check_four(j, u, v, q);
    if (h == -2) h = _aprcl_is_prime_jacobi_check_22(j, u, v, q);
  } else {
    // J_3 = J(χ, χ)·J(χ, χ²) and J_2 = J(χ^(2^(k-3)), χ^(3·2^(k-3)))², the
    // latter a factor when n ≡ 5, 7 (mod 8).
    unity_zp j1, j2, j3, j22;
    for (auto* z : {j1, j2, j3, j22}) unity_zp_init(z, 2, k, n);
    unity_zp_jacobi_sum_2q_one(j1, q);
    unity_zp_jacobi_sum_2q_two(j2, q);
    unity_zp_mul(j3, j, j1);
    unity_zp_mul(j22, j2, j2);
    h = stickelberger_check(j3, u, v, v % 8 >= 5 ? j22 : nullptr);
    if (h == -2) h = _aprcl_is_prime_jacobi_check_2k(j, j1, j2, u, v);
    for (auto* z : {j1, j2, j3, j22}) unity_zp_clear(z);
  }
  unity_zp_clear(j);
  return h;
}

}  // namespace

bool cyclotomic_pow(unity_zp f, const unity_zp g, const fmpz_t e) {
  const int w = words_for(fmpz_mod_ctx_modulus(g->ctx), n_pow(g->p, g->exp));
  if (w == 0) return false;
  with_words(w, [&](auto words) { pow_with<decltype(words)::value>(f, g, e); });
  return true;
}

slong jacobi_pair_check(ulong p, ulong k, ulong q, const fmpz_t n) {
  fmpz_t u;
  fmpz_init(u);
  const ulong m = n_pow(p, k);
  fmpz_fdiv_q_ui(u, n, m);
  const slong h = check_pair(p, k, q, n, u, fmpz_fdiv_ui(n, m));
  fmpz_clear(u);
  return h;
}

primality_test_status jacobi_sum_proof(const fmpz_t n, const aprcl_config config) {
  if (fmpz_cmp_ui(n, 1000) <= 0 || fmpz_is_even(n)) return UNKNOWN;
  // n prime to R and to s, and s² > n, or the final division means nothing.
  fmpz_t g, u;
  fmpz_init(g);
  fmpz_init(u);
  fmpz_gcd(g, n, config->s);
  bool coprime = fmpz_is_one(g);
  fmpz_set_ui(g, config->R);
  fmpz_gcd(g, n, g);
  coprime = coprime && fmpz_is_one(g);
  fmpz_mul(g, config->s, config->s);
  coprime = coprime && fmpz_cmp(g, n) > 0;

  // l[i] records condition L_p for the i-th prime p of R. At the start it
  // holds for p >= 3 when n^(p-1) ≢ 1 (mod p²), for p = 2 when n ≡ 3 (mod 4).
  const n_factor_t& rs = config->rs;
  std::vector<bool> l(rs.num, false);
  for (int i = 0; i < rs.num; ++i) {
    const ulong p = rs.p[i];
    if (p == 2) {
      l[i] = fmpz_fdiv_ui(n, 4) == 3;
    } else {
      const ulong p2 = p * p;
      l[i] = n_powmod2(fmpz_fdiv_ui(n, p2), p - 1, p2) != 1;
    }
  }
  auto index_of = [&](ulong p) {
    for (int i = 0; i < rs.num; ++i)
      if (rs.p[i] == p) return i;
    return -1;
  };

  bool passed = coprime;
  const bool n1mod4 = fmpz_fdiv_ui(n, 4) == 1;
  for (slong qi = 0; passed && qi < config->qs->num; ++qi) {
    if (!config->qs_used[qi]) continue;
    const ulong q = fmpz_get_ui(config->qs->p + qi);
    if (q < 3) continue;
    n_factor_t f;
    n_factor_init(&f);
    n_factor(&f, q - 1, 1);
    for (int fi = 0; passed && fi < f.num; ++fi) {
      const ulong p = f.p[fi], k = f.exp[fi], m = n_pow(p, k);
      const int li = index_of(p);
      if (li < 0 || config->R % m != 0) {
        passed = false;  // q - 1 must divide R: not a configuration we know
        break;
      }
      fmpz_fdiv_q_ui(u, n, m);
      const ulong v = fmpz_fdiv_ui(n, m);
      const slong h = check_pair(p, k, q, n, u, v);
      if (h < 0) {
        passed = false;
      } else if (p != 2) {
        if (h % static_cast<slong>(p) != 0) l[li] = true;  // S a primitive p^k-th root of unity
      } else if (k == 1 && h == 1 && n1mod4) {
        l[li] = true;  // the pairs with 4 | q - 1 are not used for L_2
      }
    }
  }
  fmpz_clear(g);
  fmpz_clear(u);
  if (!passed || !std::all_of(l.begin(), l.end(), [](bool b) { return b; })) return UNKNOWN;
  // Every divisor of n is then n^i modulo s for some i < R, and s² > n.
  return aprcl_is_prime_final_division(n, config->s, config->R) ? PRIME : UNKNOWN;
}

}  // namespace vantorel::flint
