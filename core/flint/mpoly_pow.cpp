// Powers of polynomials with few terms by the multinomial theorem.
//
// (c_1 m_1 + … + c_t m_t)^e is the sum over k_1 + … + k_t = e of
// e!/(k_1!…k_t!) · Π c_i^(k_i) · Π m_i^(k_i). When the differences
// m_i − m_t (i < t) of the exponent vectors are linearly independent, no
// two choices of k give the same monomial, so the result has exactly
// C(e+t−1, t−1) terms and each is computed once, with a couple of
// multiplications, instead of being assembled from t partial products as
// FLINT's general power does. Dependent exponent vectors (1 + x + x², say)
// would make many choices collide: those powers stay with FLINT.
//
// The terms are written in FLINT's packed form directly; the exponent
// field width is fixed first from the degrees of the result, so packed
// monomials add without carries. They come out already in order for the
// usual bases (distinct variables, greatest first); otherwise one sort puts
// them in order.
#include <flint/fmpz_mat.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/flint/mpoly.hpp"

namespace vantorel {
namespace {

// More terms than this are left to FLINT (the count is also checked for overflow).
constexpr ulong kMaxTerms = ulong{1} << 24;
// The recursion is one level per base term.
constexpr slong kMaxBaseTerms = 16;

// The binomial C(m, k+1) from C(m, k) (exact at every step).
ulong next_binomial(ulong b, ulong m, ulong k) {
  return static_cast<ulong>((static_cast<unsigned __int128>(b) * (m - k)) / (k + 1));
}

struct Expansion {
  slong t = 0, words = 0;
  ulong e = 0;
  std::vector<ulong> base_exps;  // packed, `words` per base term
  std::vector<ulong> partial;    // packed partial sums, one slot per level
  fmpz* out_coeffs = nullptr;
  ulong* out_exps = nullptr;
  slong len = 0;

  const ulong* base(slong i) const { return base_exps.data() + i * words; }
  ulong* level(slong i) { return partial.data() + i * words; }
  ulong* next_out_exp() { return out_exps + len * words; }
};

// Word-sized coefficients: (Σ|c_i|)^e < 2^62 bounds every coefficient and
// every partial product, so plain integer arithmetic never overflows.
struct SmallExpansion : Expansion {
  std::vector<slong> powers;  // c_i^k, e+1 per base term

  const slong* pw(slong i) const { return powers.data() + i * static_cast<slong>(e + 1); }

  void run(slong i, ulong m, slong coeff) {
    const ulong* cur = level(i);
    const ulong* ei = base(i);
    const slong* pi = pw(i);
    if (i == t - 2) {
      // The last two levels together: the last base term takes the rest.
      const ulong* el = base(t - 1);
      const slong* pl = pw(t - 1);
      ulong b = 1;
      for (ulong k = 0; k <= m; ++k) {
        ulong* d = next_out_exp();
        for (slong v = 0; v < words; ++v) d[v] = cur[v] + k * ei[v] + (m - k) * el[v];
        fmpz_set_si(out_coeffs + len, coeff * static_cast<slong>(b) * pi[k] * pl[m - k]);
        ++len;
        b = next_binomial(b, m, k);
      }
      return;
    }
    ulong* nxt = level(i + 1);
    ulong b = 1;
    for (ulong k = 0; k <= m; ++k) {
      for (slong v = 0; v < words; ++v) nxt[v] = cur[v] + k * ei[v];
      run(i + 1, m - k, coeff * static_cast<slong>(b) * pi[k]);
      b = next_binomial(b, m, k);
    }
  }
};

// Any coefficients, in FLINT integers.
struct BigExpansion : Expansion {
  fmpz* powers = nullptr;  // c_i^k, e+1 per base term
  fmpz* coeffs = nullptr;  // the partial coefficient of each level
  fmpz* binoms = nullptr;  // the running binomial of each level

  void run(slong i, ulong m) {
    const ulong* cur = level(i);
    const ulong* ei = base(i);
    const fmpz* pi = powers + i * static_cast<slong>(e + 1);
    if (i == t - 1) {
      ulong* d = next_out_exp();
      for (slong v = 0; v < words; ++v) d[v] = cur[v] + m * ei[v];
      fmpz_mul(out_coeffs + len, coeffs + i, pi + m);
      ++len;
      return;
    }
    ulong* nxt = level(i + 1);
    fmpz* b = binoms + i;
    fmpz_one(b);
    for (ulong k = 0; k <= m; ++k) {
      for (slong v = 0; v < words; ++v) nxt[v] = cur[v] + k * ei[v];
      fmpz_mul(coeffs + i + 1, coeffs + i, b);
      fmpz_mul(coeffs + i + 1, coeffs + i + 1, pi + k);
      run(i + 1, m - k);
      if (k < m) {
        fmpz_mul_ui(b, b, m - k);
        fmpz_divexact_ui(b, b, k + 1);
      }
    }
  }
};

// The exponent vectors of a's terms, unpacked; false when one does not fit a word.
bool unpacked_exponents(const fmpz_mpoly_t a, const fmpz_mpoly_ctx_t ctx, slong n, std::vector<ulong>& out) {
  out.resize(static_cast<std::size_t>(a->length * n));
  for (slong i = 0; i < a->length; ++i) {
    if (!fmpz_mpoly_term_exp_fits_ui(a, i, ctx)) return false;
    fmpz_mpoly_get_term_exp_ui(out.data() + i * n, a, i, ctx);
  }
  return true;
}

// True when the differences of the exponent vectors to the last one are
// linearly independent (so the expansion has no colliding monomials).
bool independent_differences(const std::vector<ulong>& exps, slong t, slong n) {
  if (t - 1 > n) return false;
  fmpz_mat_t m;
  fmpz_mat_init(m, t - 1, n);
  const ulong* last = exps.data() + (t - 1) * n;
  for (slong i = 0; i + 1 < t; ++i) {
    for (slong v = 0; v < n; ++v) {
      fmpz_set_ui(fmpz_mat_entry(m, i, v), exps[static_cast<std::size_t>(i * n + v)]);
      fmpz_sub_ui(fmpz_mat_entry(m, i, v), fmpz_mat_entry(m, i, v), last[v]);
    }
  }
  const bool full = fmpz_mat_rank(m) == t - 1;
  fmpz_mat_clear(m);
  return full;
}

// C(e+t−1, t−1), or 0 beyond kMaxTerms.
ulong expansion_terms(ulong e, slong t) {
  unsigned __int128 count = 1;
  for (slong i = 1; i < t; ++i) {
    count = count * (e + static_cast<ulong>(i)) / static_cast<ulong>(i);
    if (count > kMaxTerms) return 0;
  }
  return static_cast<ulong>(count);
}

bool small_coefficients(const fmpz_mpoly_t a, ulong e) {
  unsigned __int128 sum = 0;
  for (slong i = 0; i < a->length; ++i) {
    const fmpz c = a->coeffs[i];
    if (COEFF_IS_MPZ(c)) return false;
    sum += static_cast<ulong>(c < 0 ? -c : c);
  }
  const unsigned __int128 limit = static_cast<unsigned __int128>(1) << 62;
  unsigned __int128 acc = 1;
  for (ulong k = 0; k < e; ++k) {
    acc *= sum;
    if (acc >= limit) return false;
  }
  return true;
}

}  // namespace

bool multinomial_pow(fmpz_mpoly_t r, const fmpz_mpoly_t a, ulong e, const fmpz_mpoly_ctx_t ctx) {
  const slong t = a->length;
  const slong n = ctx->minfo->nvars;
  if (t < 2 || t > kMaxBaseTerms || e < 2 || r == a) return false;
  std::vector<ulong> exps;
  if (!unpacked_exponents(a, ctx, n, exps)) return false;
  const ulong count = expansion_terms(e, t);
  if (count == 0 || !independent_differences(exps, t, n)) return false;
  // The degrees of the result fix one field width for every packed monomial.
  std::vector<ulong> top(static_cast<std::size_t>(n), 0);
  for (slong i = 0; i < t; ++i) {
    for (slong v = 0; v < n; ++v) {
      const ulong x = exps[static_cast<std::size_t>(i * n + v)];
      if (x != 0 && e > ~ulong{0} / 2 / x) return false;
      top[static_cast<std::size_t>(v)] = std::max(top[static_cast<std::size_t>(v)], x * e);
    }
  }
  const flint_bitcnt_t bits = mpoly_fix_bits(mpoly_exp_bits_required_ui(top.data(), ctx->minfo), ctx->minfo);
  if (bits > FLINT_BITS) return false;
  const slong words = static_cast<slong>(mpoly_words_per_exp(bits, ctx->minfo));

  const bool small = small_coefficients(a, e);
  SmallExpansion se;
  BigExpansion be;
  Expansion& x = small ? static_cast<Expansion&>(se) : be;
  x.t = t;
  x.words = words;
  x.e = e;
  x.base_exps.resize(static_cast<std::size_t>(t * words));
  x.partial.assign(static_cast<std::size_t>((t + 1) * words), 0);
  for (slong i = 0; i < t; ++i)
    mpoly_set_monomial_ui(x.base_exps.data() + i * words, exps.data() + i * n, bits, ctx->minfo);

  fmpz_mpoly_fit_length_reset_bits(r, static_cast<slong>(count), bits, ctx);
  x.out_coeffs = r->coeffs;
  x.out_exps = r->exps;
  const slong stride = static_cast<slong>(e + 1);
  if (small) {
    se.powers.resize(static_cast<std::size_t>(t * stride));
    for (slong i = 0; i < t; ++i) {
      slong* p = se.powers.data() + i * stride;
      p[0] = 1;
      for (ulong k = 1; k <= e; ++k) p[k] = p[k - 1] * fmpz_get_si(a->coeffs + i);
    }
    se.run(0, e, 1);
  } else {
    be.powers = _fmpz_vec_init(t * stride);
    be.coeffs = _fmpz_vec_init(t + 1);
    be.binoms = _fmpz_vec_init(t);
    for (slong i = 0; i < t; ++i) {
      fmpz* p = be.powers + i * stride;
      fmpz_one(p);
      for (ulong k = 1; k <= e; ++k) fmpz_mul(p + k, p + k - 1, a->coeffs + i);
    }
    fmpz_one(be.coeffs);
    be.run(0, e);
    _fmpz_vec_clear(be.powers, t * stride);
    _fmpz_vec_clear(be.coeffs, t + 1);
    _fmpz_vec_clear(be.binoms, t);
  }
  _fmpz_mpoly_set_length(r, x.len, ctx);

  std::vector<ulong> cmpmask(static_cast<std::size_t>(words));
  mpoly_get_cmpmask(cmpmask.data(), words, bits, ctx->minfo);
  bool sorted = true;
  for (slong j = 1; j < x.len && sorted; ++j)
    sorted = mpoly_monomial_gt(r->exps + (j - 1) * words, r->exps + j * words, words, cmpmask.data());
  if (!sorted) fmpz_mpoly_sort_terms(r, ctx);
  return true;
}

}  // namespace vantorel
