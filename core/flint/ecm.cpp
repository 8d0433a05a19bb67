// ECM with Montgomery curves. Residues live in Montgomery form, N words,
// multiplied by the coarsely integrated operand scanning method; a curve of
// Suyama's family B·y² = x³ + A·x² + x with (A + 2)/4 known is run through
// stage 1 (the ladder over products of prime powers up to b1, packed into
// machine words) and stage 2: with D = 2·3·5·7 (or ·11 for large b2) the
// baby points j·Q, j < D/2 coprime to D, are brought to Z = 1 by one shared
// inversion; the giant points m·D·Q follow from each other by differential
// addition, and every prime m·D ± j in (b1, b2] multiplies X(mDQ) −
// x(jQ)·Z(mDQ) into one product whose gcd with n is taken at the end. Every
// factor returned divides n: it is a gcd with n.
#include "core/flint/ecm.hpp"

#include <flint/fmpz_factor.h>
#include <flint/ulong_extras.h>
#include <gmp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <cstring>
#include <vector>

namespace vantorel::flint {
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// Primes up to `bound` as a byte table, grown on demand (b2 is at most a
// few million).
const std::vector<std::uint8_t>& prime_table(u64 bound) {
  thread_local std::vector<std::uint8_t> table;
  if (table.size() <= bound) {
    const u64 size = std::max<u64>(bound + 1, 2 * table.size());
    table.assign(size, 1);
    table[0] = table[1] = 0;
    for (u64 p = 2; p * p < size; ++p)
      if (table[p])
        for (u64 q = p * p; q < size; q += p) table[q] = 0;
  }
  return table;
}

template <int N>
struct Ring {
  u64 n[N];
  u64 ninv;  // −n⁻¹ mod 2⁶⁴
  u64 one[N];  // R mod n

  using V = std::array<u64, N>;

  bool geq_n(const u64* a) const {
    for (int i = N - 1; i >= 0; --i)
      if (a[i] != n[i]) return a[i] > n[i];
    return true;
  }
  void sub_n(u64* a) const {
    u64 borrow = 0;
    for (int i = 0; i < N; ++i) {
      const u128 d = static_cast<u128>(a[i]) - n[i] - borrow;
      a[i] = static_cast<u64>(d);
      borrow = static_cast<u64>(d >> 64) & 1;
    }
  }
  [[gnu::always_inline]] void mul(V& r, const V& a, const V& b) const {
    u64 t[N + 2] = {};
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
      u128 c = 0;
#pragma GCC unroll 8
      for (int j = 0; j < N; ++j) {
        c = static_cast<u128>(a[j]) * b[i] + t[j] + (c >> 64);
        t[j] = static_cast<u64>(c);
      }
      c = static_cast<u128>(t[N]) + (c >> 64);
      t[N] = static_cast<u64>(c);
      t[N + 1] = static_cast<u64>(c >> 64);
      const u64 m = t[0] * ninv;
      c = static_cast<u128>(m) * n[0] + t[0];
#pragma GCC unroll 8
      for (int j = 1; j < N; ++j) {
        c = static_cast<u128>(m) * n[j] + t[j] + (c >> 64);
        t[j - 1] = static_cast<u64>(c);
      }
      c = static_cast<u128>(t[N]) + (c >> 64);
      t[N - 1] = static_cast<u64>(c);
      t[N] = t[N + 1] + static_cast<u64>(c >> 64);
    }
    if (t[N] != 0 || geq_n(t)) sub_n(t);
    std::memcpy(r.data(), t, sizeof(u64) * N);
  }
  void add(V& r, const V& a, const V& b) const {
    u64 carry = 0;
    for (int i = 0; i < N; ++i) {
      const u128 s = static_cast<u128>(a[i]) + b[i] + carry;
      r[i] = static_cast<u64>(s);
      carry = static_cast<u64>(s >> 64);
    }
    if (carry || geq_n(r.data())) sub_n(r.data());
  }
  void sub(V& r, const V& a, const V& b) const {
    u64 borrow = 0;
    for (int i = 0; i < N; ++i) {
      const u128 d = static_cast<u128>(a[i]) - b[i] - borrow;
      r[i] = static_cast<u64>(d);
      borrow = static_cast<u64>(d >> 64) & 1;
    }
    if (borrow) {  // add n back
      u64 carry = 0;
      for (int i = 0; i < N; ++i) {
        const u128 s = static_cast<u128>(r[i]) + n[i] + carry;
        r[i] = static_cast<u64>(s);
        carry = static_cast<u64>(s >> 64);
      }
    }
  }
};

// Words of an mpz (low first), padded to N.
template <int N>
void words_of(std::array<u64, N>& out, const mpz_t x) {
  out.fill(0);
  const std::size_t size = mpz_size(x);
  for (std::size_t i = 0; i < size && i < N; ++i) out[i] = mpz_getlimbn(x, static_cast<mp_size_t>(i));
}

template <int N>
void mpz_of(mpz_t out, const std::array<u64, N>& w) {
  mpz_import(out, N, -1, sizeof(u64), 0, 0, w.data());
}

template <int N>
class Curves {
 public:
  using V = std::array<u64, N>;
  struct Point {
    V x, z;
  };

  explicit Curves(const mpz_t n) {
    mpz_init_set(n_, n);
    mpz_inits(t_, u_, v_, w_, nullptr);
    V nw;
    words_of<N>(nw, n);
    std::memcpy(ring_.n, nw.data(), sizeof(u64) * N);
    u64 inv = ring_.n[0];  // Newton's iteration doubles the correct low bits
    for (int i = 0; i < 6; ++i) inv *= 2 - ring_.n[0] * inv;
    ring_.ninv = 0 - inv;
    mpz_set_ui(t_, 1);
    to_mont(one_, t_);
    std::memcpy(ring_.one, one_.data(), sizeof(u64) * N);
  }
  ~Curves() { mpz_clears(n_, t_, u_, v_, w_, nullptr); }
  Curves(const Curves&) = delete;
  Curves& operator=(const Curves&) = delete;

  // One curve of parameter sigma: true with a factor in f (a gcd with n,
  // possibly n itself).
  bool run(mpz_t f, u64 sigma, u64 b1, u64 b2) {
    Point q;
    if (!start(f, sigma, q)) return true;
    stage1(q, b1);
    if (gcd_found(f, q.z)) return true;
    return stage2(f, q, b1, b2);
  }

 private:
  // x·R mod n for a residue x.
  void to_mont(V& out, const mpz_t x) {
    mpz_mul_2exp(w_, x, 64 * N);
    mpz_mod(w_, w_, n_);
    words_of<N>(out, w_);
  }
  void from_mont(mpz_t out, const V& x) {
    V one{};
    one[0] = 1;
    V r;
    ring_.mul(r, x, one);
    mpz_of<N>(out, r);
  }
  bool gcd_found(mpz_t f, const V& x) {
    from_mont(t_, x);
    mpz_gcd(f, t_, n_);
    return mpz_cmp_ui(f, 1) != 0;
  }

  // Suyama's curve: u = σ² − 5, v = 4σ, x₀ = u³, z₀ = v³,
  // (A + 2)/4 = (v − u)³(3u + v) / (16u³v). False with a factor (or n) in f
  // when 16u³v is not invertible.
  bool start(mpz_t f, u64 sigma, Point& q) {
    mpz_set_ui(u_, sigma);
    mpz_mul(u_, u_, u_);
    mpz_sub_ui(u_, u_, 5);
    mpz_mod(u_, u_, n_);
    mpz_set_ui(v_, sigma);
    mpz_mul_2exp(v_, v_, 2);
    mpz_mod(v_, v_, n_);
    mpz_powm_ui(t_, u_, 3, n_);
    to_mont(q.x, t_);
    mpz_mul_2exp(w_, t_, 4);
    mpz_mul(w_, w_, v_);
    mpz_mod(w_, w_, n_);  // 16u³v
    if (!mpz_invert(f, w_, n_)) {  // f is undefined then: the gcd is the factor
      mpz_gcd(f, w_, n_);
      return false;
    }
    mpz_swap(w_, f);
    mpz_powm_ui(t_, v_, 3, n_);
    to_mont(q.z, t_);
    mpz_sub(t_, v_, u_);
    mpz_powm_ui(t_, t_, 3, n_);
    mpz_mul(t_, t_, w_);
    mpz_mod(t_, t_, n_);
    mpz_mul_ui(w_, u_, 3);
    mpz_add(w_, w_, v_);
    mpz_mul(t_, t_, w_);
    mpz_mod(t_, t_, n_);
    to_mont(a24_, t_);
    return true;
  }

  void dbl(Point& r, const Point& p) {
    V s, d, t;
    ring_.add(s, p.x, p.z);
    ring_.mul(s, s, s);
    ring_.sub(d, p.x, p.z);
    ring_.mul(d, d, d);
    ring_.mul(r.x, s, d);
    ring_.sub(t, s, d);
    ring_.mul(s, a24_, t);
    ring_.add(s, s, d);
    ring_.mul(r.z, t, s);
  }
  // r = p + q, given p − q.
  void add(Point& r, const Point& p, const Point& q, const Point& diff) {
    V a, b, c, e;
    ring_.sub(a, p.x, p.z);
    ring_.add(b, q.x, q.z);
    ring_.mul(a, a, b);
    ring_.add(c, p.x, p.z);
    ring_.sub(e, q.x, q.z);
    ring_.mul(c, c, e);
    ring_.add(b, a, c);
    ring_.sub(e, a, c);
    ring_.mul(b, b, b);
    ring_.mul(e, e, e);
    ring_.mul(r.x, diff.z, b);
    ring_.mul(r.z, diff.x, e);
  }
  // k·p for k ≥ 1, by the ladder.
  Point times(const Point& p, u64 k) {
    if (k == 1) return p;
    Point r0 = p, r1;
    dbl(r1, p);
    for (int bit = 62 - __builtin_clzll(k); bit >= 0; --bit) {
      if ((k >> bit) & 1) {
        add(r0, r0, r1, p);
        dbl(r1, r1);
      } else {
        add(r1, r0, r1, p);
        dbl(r0, r0);
      }
    }
    return r0;
  }

  void stage1(Point& q, u64 b1) {
    const auto& prime = prime_table(b1);
    u64 chunk = 1;
    for (u64 p = 2; p <= b1; ++p) {
      if (!prime[p]) continue;
      u64 pe = p;
      while (pe <= b1 / p) pe *= p;
      if (chunk > UINT64_MAX / pe) {
        q = times(q, chunk);
        chunk = 1;
      }
      chunk *= pe;
    }
    if (chunk > 1) q = times(q, chunk);
  }

  bool stage2(mpz_t f, const Point& q, u64 b1, u64 b2) {
    if (b2 <= b1) return false;
    const u64 d = b2 > 2'000'000 ? 2310 : 210;
    const auto& prime = prime_table(b2 + d);
    // Baby steps: odd j < d/2; those coprime to d are kept.
    std::vector<u64> js;
    std::vector<Point> babies;
    Point two, prev = q, cur;
    dbl(two, q);
    cur = q;  // 1·Q
    Point next;
    for (u64 j = 1; j < d / 2; j += 2) {
      if (j > 1) {
        // cur = j·Q from (j − 2)·Q + 2Q, difference (j − 4)·Q (or Q for j = 3)
        if (j == 3) add(next, cur, two, q);
        else add(next, cur, two, prev);
        prev = cur;
        cur = next;
      }
      if (std::gcd(j, d) == 1) {
        js.push_back(j);
        babies.push_back(cur);
      }
    }
    // One inversion for all Z: prefix products, then back.
    const std::size_t nb = babies.size();
    std::vector<V> prefix(nb);
    prefix[0] = babies[0].z;
    for (std::size_t i = 1; i < nb; ++i) ring_.mul(prefix[i], prefix[i - 1], babies[i].z);
    from_mont(t_, prefix[nb - 1]);
    if (!mpz_invert(u_, t_, n_)) {
      mpz_gcd(f, t_, n_);
      return true;
    }
    V inv;
    to_mont(inv, u_);
    std::vector<V> xs(nb);
    for (std::size_t i = nb; i-- > 0;) {
      V zi;
      if (i > 0) ring_.mul(zi, inv, prefix[i - 1]);
      else zi = inv;
      ring_.mul(xs[i], babies[i].x, zi);
      ring_.mul(inv, inv, babies[i].z);
    }
    // Giant steps m·D·Q for m from m0 − 1 to b2/D + 1.
    const Point dq = times(q, d);
    const u64 m0 = std::max<u64>(b1 / d, 1), m1 = b2 / d + 1;
    Point g_prev = m0 > 1 ? times(dq, m0 - 1) : Point{};
    Point g = times(dq, m0);
    V acc = one_, t;
    bool have_prev = m0 > 1;
    for (u64 m = m0; m <= m1; ++m) {
      for (std::size_t i = 0; i < nb; ++i) {
        const u64 lo = m * d - js[i], hi = m * d + js[i];
        const bool hit = (lo > b1 && lo <= b2 && prime[lo]) || (hi > b1 && hi <= b2 && prime[hi]);
        if (!hit) continue;
        ring_.mul(t, xs[i], g.z);
        ring_.sub(t, g.x, t);
        ring_.mul(acc, acc, t);
      }
      if (m == m1) break;
      Point g_next;
      if (have_prev) add(g_next, g, dq, g_prev);
      else dbl(g_next, g);  // m0 = 1: 2·D·Q
      g_prev = g;
      g = g_next;
      have_prev = true;
    }
    return gcd_found(f, acc);
  }

  Ring<N> ring_;
  mpz_t n_, t_, u_, v_, w_;
  V one_, a24_;
};

template <int N>
bool split_with(fmpz_t f, const fmpz_t n, unsigned long curves, unsigned long b1, unsigned long b2,
                flint_rand_t state) {
  mpz_t nz, fz;
  mpz_init(nz);
  mpz_init(fz);
  fmpz_get_mpz(nz, n);
  bool found = false;
  {
    Curves<N> c(nz);
    for (unsigned long i = 0; i < curves && !found; ++i) {
      const u64 sigma = 6 + n_randint(state, (1ULL << 32) - 6);
      if (!c.run(fz, sigma, b1, b2)) continue;
      found = mpz_cmp_ui(fz, 1) > 0 && mpz_cmp(fz, nz) < 0;
    }
  }
  if (found) fmpz_set_mpz(f, fz);
  mpz_clear(nz);
  mpz_clear(fz);
  return found;
}

}  // namespace

bool ecm_split(fmpz_t f, const fmpz_t n, unsigned long curves, unsigned long b1, unsigned long b2,
               flint_rand_t state) {
  switch ((fmpz_bits(n) + 63) / 64) {
    case 1: return split_with<1>(f, n, curves, b1, b2, state);
    case 2: return split_with<2>(f, n, curves, b1, b2, state);
    case 3: return split_with<3>(f, n, curves, b1, b2, state);
    case 4: return split_with<4>(f, n, curves, b1, b2, state);
    case 5: return split_with<5>(f, n, curves, b1, b2, state);
    case 6: return split_with<6>(f, n, curves, b1, b2, state);
    case 7: return split_with<7>(f, n, curves, b1, b2, state);
    case 8: return split_with<8>(f, n, curves, b1, b2, state);
    default: break;
  }
  return fmpz_factor_ecm(f, curves, b1, b2, state, n) > 0 && !fmpz_is_one(f) && fmpz_cmp(f, n) != 0;
}

}  // namespace vantorel::flint
