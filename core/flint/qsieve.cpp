// The self-initialising quadratic sieve: polynomials A·x² + 2·B·x + C with
// A a product of s base primes and B² ≡ k·n (mod A), so that each A serves
// 2^(s−1) polynomials switched in Gray-code order by one addition per base
// prime; sieving in blocks that stay in the first-level cache; candidates
// divided by the base primes whose roots they hit, keeping values whose
// cofactor is one large prime or (for larger n) two; relations whose large
// primes close a cycle multiply into one with every large prime squared.
#include <flint/ulong_extras.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>

#include "core/flint/qsieve.hpp"

namespace vantorel::flint::qs {
namespace {

constexpr std::uint32_t kBlock = 32768;  // within every current first-level data cache
// Primes from here on hit a block a few times at most: rather than visit each
// of them in every block, one pass per polynomial files their hits into
// per-block buckets. Below half a block the direct loop is cheaper: filing
// a hit costs about as much as a few sieve steps (measured at 50-60 digits).
constexpr std::uint32_t kBucketFrom = 16384;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
// Relations gathered beyond the size of the base before the linear algebra:
// each dependency splits n with probability at least 1/2, and a shortfall
// only costs another round, while every extra relation costs sieving.
constexpr std::size_t kExcess = 12;
// Steps SQUFOF may take on a cofactor of two large primes; one it cannot
// split in that many is dropped.
constexpr ulong kSqufofIters = 20000;

std::uint32_t mulmod(std::uint64_t a, std::uint64_t b, std::uint32_t p) {
  return static_cast<std::uint32_t>(a * b % p);
}

// x mod p in [0, p), with pinv = n_preinvert_limb(p): each A and each
// candidate is reduced modulo many base primes, and a division with a fresh
// inverse per call would cost several times as much.
ulong mod_ui(const fmpz_t x, ulong p, ulong pinv) {
  const slong v = *x;
  if (!COEFF_IS_MPZ(v)) {
    const ulong r = n_mod2_preinv(v < 0 ? static_cast<ulong>(-v) : static_cast<ulong>(v), p, pinv);
    return v < 0 && r != 0 ? p - r : r;
  }
  const __mpz_struct* z = COEFF_TO_PTR(v);
  const int size = z->_mp_size;
  ulong r = 0;
  for (int i = (size < 0 ? -size : size) - 1; i >= 0; --i) r = n_ll_mod_preinv(r, z->_mp_d[i], p, pinv);
  return size < 0 && r != 0 ? p - r : r;
}

class Siever {
 public:
  Siever(const fmpz_t n, const Params& prm, const FactorBase& fb);
  Outcome run(fmpz_t f, const std::function<bool()>& stop, Counts* counts);

 private:
  bool choose_a();
  void first_poly();
  void next_poly(std::uint32_t i);
  bool sieve_poly(const std::function<bool()>& stop);
  void check(std::uint32_t pos, const std::uint32_t* hits, const std::uint32_t* hits_end);
  void keep_cofactor(Relation& rel, std::uint64_t cofactor);
  std::size_t relations() const { return rels_.size() + graph_.cycles(); }

  const fmpz* n_;
  const FactorBase& fb_;
  const std::uint32_t nfb_, half_, len_;
  std::uint64_t lp_bound_, dlp_bound_ = 0, pmax2_;
  std::uint8_t init_;
  Fmpz kn_;
  std::uint64_t rng_ = 0x9e3779b97f4a7c15ULL;

  // The current A and the choice of its primes.
  std::uint32_t s_ = 2, win_lo_ = 0, win_hi_ = 0, last_lo_ = 0;
  double log_target_ = 0;
  std::vector<std::uint32_t> a_idx_;
  std::set<std::vector<std::uint32_t>> used_a_;
  Fmpz a_, b_, c_;
  std::vector<Fmpz> bl_;
  std::vector<int> sign_;

  // Per base prime: 1/A, 2·B_l/A and the two roots of the current polynomial
  // as sieve positions; `skip` marks primes that are divided, not sieved.
  std::vector<std::uint32_t> ainv_, bainv_, r1_, r2_, next1_, next2_;
  std::vector<std::uint8_t> skip_;
  std::vector<std::uint32_t> inv32_, lim32_;  // p⁻¹ mod 2³² and (2³² − 1)/p, for odd p
  std::vector<ulong> pinv_;  // n_preinvert_limb(p)
  std::vector<std::uint32_t> divided_;  // the base indices of skipped primes

  std::vector<std::uint8_t> sieve_;
  std::uint32_t big_ = 0;  // the first base index sieved through buckets
  // The hits of the bucketed primes, base index << 16 | offset: block b's lie from
  // b·bucket_cap_ up to bucket_end_[b]. bucket_cap_ bounds the hits one
  // polynomial can put in a block, so filling needs no growth checks.
  std::vector<std::uint32_t> buckets_;
  std::vector<std::uint32_t*> bucket_end_;
  std::size_t bucket_cap_ = 0;
  std::vector<std::uint32_t> cand_hits_;  // the bucket hits at a block's candidates
  std::vector<Relation> rels_;  // those without large primes
  LargePrimeGraph graph_;
  Fmpz q_, y_, t_;
};

Siever::Siever(const fmpz_t n, const Params& prm, const FactorBase& fb)
    : n_(n), fb_(fb), nfb_(static_cast<std::uint32_t>(fb.p.size())), half_(prm.half), len_(2 * prm.half) {
  fmpz_mul_ui(kn_.get(), n, fb.k);
  const std::uint64_t pmax = fb.p.back();
  lp_bound_ = pmax * std::min<std::uint64_t>(prm.lp_mult, pmax - 1);
  pmax2_ = pmax * pmax;
  // A cofactor below pmax² is prime (every prime factor of a value exceeds
  // the base), so a pair needs a cofactor above it, and both its primes
  // below the single bound.
  const double keep_bits = std::log2(static_cast<double>(lp_bound_));
  if (prm.dlp_bits > 0) {
    const double bits = std::min({prm.dlp_bits, 2 * keep_bits, 63.0});
    if (std::exp2(bits) > static_cast<double>(pmax2_)) dlp_bound_ = static_cast<std::uint64_t>(std::exp2(bits));
  }
  const double log_kn = static_cast<double>(fmpz_bits(kn_.get()));
  const double log_q = std::log2(static_cast<double>(half_)) + (log_kn - 1) / 2;
  const double thr = log_q - keep_bits - prm.slack;
  init_ = static_cast<std::uint8_t>(std::clamp(128.0 - std::round(thr), 1.0, 127.0));

  // The primes of A: s of them near the s-th root of sqrt(2kn)/half, away
  // from the smallest (too many A would share them) and the largest.
  log_target_ = (log_kn + 1) / 2 - std::log2(static_cast<double>(half_));
  std::uint32_t lo = 1;
  while (lo + 1 < nfb_ && fb.p[lo] < prm.small_cut) ++lo;
  last_lo_ = lo;
  const double ideal_bits = std::min(11.0, std::log2(static_cast<double>(fb.p[nfb_ * 2 / 3])));
  s_ = static_cast<std::uint32_t>(std::max(2.0, std::ceil(log_target_ / ideal_bits)));
  const double q_bits = log_target_ / s_;
  // The window holds the primes within a factor 2^0.6 of 2^q_bits, and at
  // least 2s + 8 of them, so that the last prime can make up the difference.
  auto index_of = [&](double bits) {
    const double v = std::min(std::exp2(bits), 4e9);
    return static_cast<std::uint32_t>(std::lower_bound(fb.p.begin(), fb.p.end(), static_cast<std::uint32_t>(v)) - fb.p.begin());
  };
  win_lo_ = std::max(lo, std::min(index_of(q_bits - 0.6), nfb_ - 1));
  win_hi_ = std::min(nfb_, std::max(index_of(q_bits + 0.6), win_lo_ + 1));
  while (win_hi_ - win_lo_ < 2 * s_ + 8 && (win_lo_ > lo || win_hi_ < nfb_)) {
    if (win_lo_ > lo) --win_lo_;
    if (win_hi_ < nfb_) ++win_hi_;
  }

  ainv_.resize(nfb_);
  bainv_.resize(static_cast<std::size_t>(s_) * nfb_);
  r1_.resize(nfb_);
  r2_.resize(nfb_);
  next1_.resize(nfb_);
  next2_.resize(nfb_);
  skip_.resize(nfb_);
  inv32_.resize(nfb_);
  lim32_.resize(nfb_);
  pinv_.resize(nfb_);
  for (std::uint32_t j = 0; j < nfb_; ++j) pinv_[j] = n_preinvert_limb(fb.p[j]);
  for (std::uint32_t j = 1; j < nfb_; ++j) {
    const std::uint32_t p = fb.p[j];
    std::uint32_t inv = p;  // Newton's iteration doubles the correct low bits
    for (int i = 0; i < 4; ++i) inv *= 2 - p * inv;
    inv32_[j] = inv;
    lim32_[j] = UINT32_MAX / p;
  }
  sieve_.resize(kBlock + 8);
  std::uint32_t bucket_from = kBucketFrom;
#ifdef QS_TUNE
  if (const char* e = getenv("QS_BF")) bucket_from = static_cast<std::uint32_t>(atof(e));
#endif
  big_ = static_cast<std::uint32_t>(std::lower_bound(fb.p.begin(), fb.p.end(), bucket_from) - fb.p.begin());
  big_ = std::max(big_, last_lo_);
  const std::uint32_t blocks = (len_ + kBlock - 1) / kBlock;
  for (std::uint32_t j = big_; j < nfb_; ++j) bucket_cap_ += 2 * (kBlock / fb.p[j] + 1);
  buckets_.resize(blocks * bucket_cap_);
  bucket_end_.resize(blocks);
}

// A new A whose primes were not used together before; false when none is found.
bool Siever::choose_a() {
  auto rand_below = [this](std::uint32_t m) {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return static_cast<std::uint32_t>(rng_ % m);
  };
  for (int attempt = 0; attempt < 200; ++attempt) {
    a_idx_.clear();
    double bits = 0;
    for (std::uint32_t l = 0; l + 1 < s_; ++l) {
      std::uint32_t j;
      do j = win_lo_ + rand_below(win_hi_ - win_lo_);
      while (std::find(a_idx_.begin(), a_idx_.end(), j) != a_idx_.end() || fb_.root[j] == 0);
      a_idx_.push_back(j);
      bits += std::log2(static_cast<double>(fb_.p[j]));
    }
    // The last prime brings A closest to its target.
    const double want = std::exp2(log_target_ - bits);
    std::uint32_t best = nfb_;
    double best_err = 1e300;
    auto at = std::lower_bound(fb_.p.begin() + last_lo_, fb_.p.end(), static_cast<std::uint32_t>(std::min(want, 4e9)));
    const auto mid = static_cast<std::uint32_t>(at - fb_.p.begin());
    for (std::uint32_t j = mid > last_lo_ + 8 ? mid - 8 : last_lo_; j < std::min(nfb_, mid + 8); ++j) {
      if (fb_.root[j] == 0 || std::find(a_idx_.begin(), a_idx_.end(), j) != a_idx_.end()) continue;
      const double err = std::abs(std::log2(static_cast<double>(fb_.p[j]) / want));
      if (err < best_err) {
        best_err = err;
        best = j;
      }
    }
    // An A far from its target makes every value larger: try another.
    if (best == nfb_ || best_err > 0.6) continue;
    a_idx_.push_back(best);
    std::vector<std::uint32_t> key = a_idx_;
    std::sort(key.begin(), key.end());
    if (!used_a_.insert(key).second) continue;
    return true;
  }
  // This window is used up: widen it, as long as there is room.
  if (win_lo_ == last_lo_ && win_hi_ == nfb_) return false;
  const std::uint32_t grow = win_hi_ - win_lo_;
  win_lo_ = win_lo_ > last_lo_ + grow / 2 ? win_lo_ - grow / 2 : last_lo_;
  win_hi_ = std::min(nfb_, win_hi_ + grow / 2);
  return choose_a();
}

// B and the roots of the first polynomial of the current A.
void Siever::first_poly() {
  fmpz_one(a_.get());
  for (std::uint32_t j : a_idx_) fmpz_mul_ui(a_.get(), a_.get(), fb_.p[j]);
  bl_.assign(s_, Fmpz());
  sign_.assign(s_, 1);
  fmpz_zero(b_.get());
  for (std::uint32_t l = 0; l < s_; ++l) {
    const std::uint32_t q = fb_.p[a_idx_[l]];
    fmpz_divexact_ui(t_.get(), a_.get(), q);
    const ulong inv = n_invmod(fmpz_fdiv_ui(t_.get(), q), q);
    ulong gamma = mulmod(fb_.root[a_idx_[l]], inv, q);
    if (gamma > q / 2) gamma = q - gamma;
    fmpz_mul_ui(bl_[l].get(), t_.get(), gamma);
    fmpz_add(b_.get(), b_.get(), bl_[l].get());
  }
  std::fill(skip_.begin(), skip_.end(), 0);
  divided_.clear();
  for (std::uint32_t j = 0; j < nfb_; ++j) {
    if (j < last_lo_ || fb_.root[j] == 0) skip_[j] = 1;
  }
  for (std::uint32_t j : a_idx_) skip_[j] = 1;
  for (std::uint32_t j = 0; j < nfb_; ++j)
    if (skip_[j]) divided_.push_back(j);
  for (std::uint32_t j = 0; j < nfb_; ++j) {
    if (skip_[j]) continue;
    const std::uint32_t p = fb_.p[j];
    const ulong pinv = pinv_[j];
    const auto ai = static_cast<std::uint32_t>(n_invmod(mod_ui(a_.get(), p, pinv), p));
    ainv_[j] = ai;
    for (std::uint32_t l = 0; l < s_; ++l)
      bainv_[static_cast<std::size_t>(l) * nfb_ + j] = mulmod(2 * mod_ui(bl_[l].get(), p, pinv), ai, p);
    const auto bm = static_cast<std::uint32_t>(mod_ui(b_.get(), p, pinv));
    const std::uint32_t t = fb_.root[j], m = half_ % p;
    r1_[j] = (mulmod(ai, (t + p - bm) % p, p) + m) % p;
    r2_[j] = (mulmod(ai, (2 * p - t - bm) % p, p) + m) % p;
  }
}

// Polynomial i of the current A: the sign of B_v flips, v from the Gray code.
void Siever::next_poly(std::uint32_t i) {
  const std::uint32_t v = static_cast<std::uint32_t>(std::countr_zero(i)) + 1;
  const bool down = sign_[v] > 0;  // B loses 2·B_v, so every root gains 2·B_v/A
  sign_[v] = -sign_[v];
  fmpz_mul_2exp(t_.get(), bl_[v].get(), 1);
  if (down) fmpz_sub(b_.get(), b_.get(), t_.get());
  else fmpz_add(b_.get(), b_.get(), t_.get());
  const std::uint32_t* d = &bainv_[static_cast<std::size_t>(v) * nfb_];
  for (std::uint32_t j = last_lo_; j < nfb_; ++j) {
    const std::uint32_t p = fb_.p[j];
    const std::uint32_t e = down ? d[j] : (d[j] ? p - d[j] : 0);
    std::uint32_t a = r1_[j] + e, b = r2_[j] + e;
    r1_[j] = a >= p ? a - p : a;
    r2_[j] = b >= p ? b - p : b;
  }
}

// Sieves the current polynomial block by block; false when `stop` said so.
bool Siever::sieve_poly(const std::function<bool()>& stop) {
  fmpz_mul(c_.get(), b_.get(), b_.get());
  fmpz_sub(c_.get(), c_.get(), kn_.get());
  fmpz_divexact(c_.get(), c_.get(), a_.get());
  std::copy(r1_.begin(), r1_.end(), next1_.begin());
  std::copy(r2_.begin(), r2_.end(), next2_.begin());
  // Locals, not members: stores through the byte array could alias them.
  std::uint8_t* s = sieve_.data();
  const std::uint32_t* primes = fb_.p.data();
  const std::uint8_t* logs = fb_.logp.data();
  const std::uint8_t* skip = skip_.data();
  std::uint32_t* next1 = next1_.data();
  std::uint32_t* next2 = next2_.data();
  const std::uint32_t first = last_lo_, count = big_;
  std::uint32_t** end = bucket_end_.data();
  for (std::size_t b = 0; b < bucket_end_.size(); ++b) end[b] = buckets_.data() + b * bucket_cap_;
  const std::uint32_t len = len_, *r1 = r1_.data(), *r2 = r2_.data();
  for (std::uint32_t j = big_; j < nfb_; ++j) {
    if (skip[j]) continue;
    const std::uint32_t p = primes[j], tag = j << 16;
    for (std::uint32_t pos = r1[j]; pos < len; pos += p) *end[pos / kBlock]++ = tag | pos % kBlock;
    for (std::uint32_t pos = r2[j]; pos < len; pos += p) *end[pos / kBlock]++ = tag | pos % kBlock;
  }
  for (std::uint32_t lo = 0; lo < len_; lo += kBlock) {
    const std::uint32_t hi = std::min(len_, lo + kBlock), size = hi - lo;
    std::memset(s, init_, size);
    const std::uint32_t* const bucket = buckets_.data() + lo / kBlock * bucket_cap_;
    const std::uint32_t* const bucket_end = end[lo / kBlock];
    for (const std::uint32_t* hit = bucket; hit != bucket_end; ++hit) s[*hit & 0xffff] += logs[*hit >> 16];
    for (std::uint32_t j = first; j < count; ++j) {
      if (skip[j]) continue;
      const std::uint32_t p = primes[j];
      const std::uint8_t lg = logs[j];
      std::uint32_t a = next1[j] - lo, b = next2[j] - lo;
      if (a > b) std::swap(a, b);
      while (b < size) {
        s[a] += lg;
        s[b] += lg;
        a += p;
        b += p;
      }
      if (a < size) {
        s[a] += lg;
        a += p;
      }
      next1[j] = a + lo;
      next2[j] = b + lo;
    }
    // The bucketed primes that divide a candidate are the bucket's hits at
    // its offset: one pass over the bucket, at the block's first candidate,
    // finds them for all.
    bool hits_found = false;
    for (std::uint32_t o = 0; o < hi - lo; o += 8) {
      std::uint64_t w;
      std::memcpy(&w, s + o, 8);
      if (!(w & kHighBits)) continue;
      if (!hits_found) {
        hits_found = true;
        cand_hits_.clear();
        for (const std::uint32_t* hit = bucket; hit != bucket_end; ++hit)
          if (s[*hit & 0xffff] & 0x80) cand_hits_.push_back(*hit);
      }
      for (std::uint32_t k = 0; k < 8; ++k)
        if (s[o + k] & 0x80) check(lo + o + k, cand_hits_.data(), cand_hits_.data() + cand_hits_.size());
    }
    if (stop()) return false;
  }
  return true;
}

// Divides Q(x) at sieve position `pos` over the base and keeps it if smooth
// up to its large primes. [hits, hits_end) holds the bucket hits of the
// block at candidates: those at pos are the bucketed primes dividing Q(x).
void Siever::check(std::uint32_t pos, const std::uint32_t* hits, const std::uint32_t* hits_end) {
  const slong x = static_cast<slong>(pos) - static_cast<slong>(half_);
  fmpz_mul_si(q_.get(), a_.get(), x);  // A·x
  fmpz_add(y_.get(), q_.get(), b_.get());  // A·x + B
  fmpz_add(q_.get(), q_.get(), b_.get());
  fmpz_add(q_.get(), q_.get(), b_.get());
  fmpz_mul_si(q_.get(), q_.get(), x);
  fmpz_add(q_.get(), q_.get(), c_.get());  // (A·x + 2B)·x + C
  if (fmpz_is_zero(q_.get())) return;
  Relation rel;
  if (fmpz_sgn(q_.get()) < 0) {
    rel.rows.push_back(0);
    fmpz_neg(q_.get(), q_.get());
  }
  for (std::uint32_t j : a_idx_) rel.rows.push_back(j + 1);
  auto divide_out = [&](std::uint32_t j) {
    while (mod_ui(q_.get(), fb_.p[j], pinv_[j]) == 0) {
      fmpz_divexact_ui(q_.get(), q_.get(), fb_.p[j]);
      rel.rows.push_back(j + 1);
    }
  };
  for (std::uint32_t j : divided_) divide_out(j);
  // p divides x exactly when x·p⁻¹ mod 2³² ≤ (2³² − 1)/p: no division per
  // prime. Locals, since divide_out's stores could alias the members.
  const std::uint32_t *primes = fb_.p.data(), *inv = inv32_.data(), *lim = lim32_.data();
  const std::uint32_t *r1 = r1_.data(), *r2 = r2_.data();
  for (std::uint32_t j = last_lo_; j < big_; ++j) {
    const std::uint32_t p = primes[j];
    const bool hit = ((pos + p - r1[j]) * inv[j] <= lim[j]) | ((pos + p - r2[j]) * inv[j] <= lim[j]);
    if (hit && !skip_[j]) divide_out(j);
  }
  const std::uint32_t offset = pos % kBlock;
  for (; hits != hits_end; ++hits)
    if ((*hits & 0xffff) == offset) divide_out(*hits >> 16);
  if (!fmpz_abs_fits_ui(q_.get())) return;
  const ulong cof = fmpz_get_ui(q_.get());
  if (cof > lp_bound_ && cof > dlp_bound_) return;
  fmpz_mod(rel.y.get(), y_.get(), n_);
  keep_cofactor(rel, cof);
}

// Files rel by its cofactor (1, one large prime or two), or drops it when
// the cofactor is of no use.
void Siever::keep_cofactor(Relation& rel, std::uint64_t cofactor) {
  if (cofactor == 1) {
    rels_.push_back(std::move(rel));
    return;
  }
  if (cofactor <= lp_bound_) {  // below pmax², so prime
    graph_.add(std::move(rel), cofactor, 1);
    return;
  }
  if (cofactor <= pmax2_ || cofactor > dlp_bound_ || n_is_prime(cofactor)) return;
  const ulong p = n_factor_SQUFOF(cofactor, kSqufofIters);
  if (p <= 1 || p == cofactor) return;
  const ulong q = cofactor / p;
  if (p <= lp_bound_ && q <= lp_bound_) graph_.add(std::move(rel), p, q);
}

Outcome Siever::run(fmpz_t f, const std::function<bool()>& stop, Counts* counts) {
  std::size_t target = nfb_ + kExcess;
  for (int round = 0; round < 8; ++round) {
    while (relations() < target) {
      if (!choose_a()) return Outcome::failed;
      first_poly();
      const std::uint32_t polys = 1u << (s_ - 1);
      for (std::uint32_t i = 0; i < polys && relations() < target; ++i) {
        if (i > 0) next_poly(i);
        if (!sieve_poly(stop)) return Outcome::stopped;
      }
    }
    std::vector<Relation> all = rels_;
    const std::size_t with_two = graph_.combine_cycles(all, n_);
    if (counts)
      *counts = {rels_.size(), graph_.edges() - graph_.two_large(), graph_.two_large(), all.size() - rels_.size(), with_two};
    if (combine(f, n_, fb_, all)) return Outcome::found;
    target = relations() + 16 + nfb_ / 20;
  }
  return Outcome::failed;
}

}  // namespace

Outcome split_with(fmpz_t f, const fmpz_t n, const Params& prm, const std::function<bool()>& stop, Counts* counts) {
  FactorBase fb;
  if (build_factor_base(fb, f, n, prm.primes)) return Outcome::found;
  Siever siever(n, prm, fb);
  return siever.run(f, stop, counts);
}

Outcome split(fmpz_t f, const fmpz_t n, const std::function<bool()>& stop) {
  return split_with(f, n, params_for(n), stop);
}

}  // namespace vantorel::flint::qs
