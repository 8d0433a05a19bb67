#include "core/flint/lattice.hpp"

#include <flint/fmpz_lll.h>
#include <flint/fmpz_mat.h>
#include <flint/nmod_mat.h>
#include <arb.h>
#include <arb_mat.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantorel::flint {

namespace {

// FLINT's double-precision loop with early size reductions, made for
// knapsack-type bases (the common input; a third faster than fmpz_lll on
// them from 30 rows) and on other bases slower than the plain double loop
// by a few percent but still faster than fmpz_lll, which adds checks of its
// own before and after that the exact loop after this one makes anyway. It removes trailing
// rows whose squared Gram–Schmidt length passes a bound; the bound here
// passes every such length (none exceeds the largest squared row length of
// the input, and LLL never raises the largest), so every row stays. Where
// the doubles fail, fmpz_lll goes on from the rows as they are.
void reduce_independent(fmpz_mat_t m, const fmpz_lll_t context) {
  const slong bits = FLINT_ABS(fmpz_mat_max_bits(m));
  fmpz_t bound;
  fmpz_init(bound);
  fmpz_one(bound);
  fmpz_mul_2exp(bound, bound, static_cast<flint_bitcnt_t>(2 * bits + FLINT_BIT_COUNT(m->c) + 8));
  const int kept = fmpz_lll_d_with_removal_knapsack(m, nullptr, bound, context);
  fmpz_clear(bound);
  if (kept != m->r) fmpz_lll(m, nullptr, context);
}

}  // namespace

bool float_lll(std::vector<std::vector<BigInt>>& rows, double delta, double eta, bool dependent_too) {
  const slong n = static_cast<slong>(rows.size()), d = rows.empty() ? 0 : static_cast<slong>(rows.front().size());
  if (n == 0 || d == 0) return false;
  // Full rank modulo p implies full rank over the integers.
  constexpr mp_limb_t kPrime = 4611686018427387847ULL;  // the largest prime below 2^62
  nmod_mat_t image;
  nmod_mat_init(image, n, d, kPrime);
  for (slong i = 0; i < n && n <= d; ++i)
    for (slong j = 0; j < d; ++j) {
      mp_limb_t r = mpz_fdiv_ui(rows[i][j].get(), kPrime);
      nmod_mat_entry(image, i, j) = r;
    }
  // Any n > d rows are dependent; the rank modulo p tells for the others.
  const slong rank = n > d ? 0 : nmod_mat_rank(image);
  nmod_mat_clear(image);
  const bool independent = rank == n;
  if (!independent && !dependent_too) return false;

  fmpz_mat_t m;
  fmpz_mat_init(m, n, d);
  for (slong i = 0; i < n; ++i)
    for (slong j = 0; j < d; ++j) fmpz_set_mpz(fmpz_mat_entry(m, i, j), rows[i][j].get());
  fmpz_lll_t context;
  fmpz_lll_context_init(context, delta, eta, Z_BASIS, APPROX);
  // fmpz_lll's closing check divides by the zero Gram–Schmidt lengths of
  // dependent rows, so those go to its floating-point loop alone, which
  // moves the vectors it brings to zero to the front. Its status is not
  // needed: whatever it reports, its steps were unimodular, and the exact
  // loop after it decides what is reduced.
  if (independent) reduce_independent(m, context);
  else fmpz_lll_d_heuristic(m, nullptr, context);
  for (slong i = 0; i < n; ++i)
    for (slong j = 0; j < d; ++j) fmpz_get_mpz(rows[i][j].get(), fmpz_mat_entry(m, i, j));
  fmpz_mat_clear(m);
  return true;
}

}  // namespace vantorel::flint

namespace vantorel::flint {

namespace {

// What the balls say of the rows at one precision.
enum class Verdict { Reduced, Undecided, Fails };

// One look at the rows in `m` at precision `prec`: G = m·mᵀ and
// G = L·D·Lᵀ in balls, whose strict lower part is μ and whose diagonal
// (where arb_mat_ldl keeps D) is B. Size reductions the balls call for are
// applied to `m` as they go; they change only the μ of their own row, by
// exact relations the balls follow, and no B. Reduced when every condition
// then holds for certain, Fails when a Lovász condition certainly fails.
Verdict look(fmpz_mat_t m, const fmpz_t p, const fmpz_t q, slong prec) {
  const slong n = m->r;
  // G = m·mᵀ in balls: each entry rounded to `prec` bits, its error kept,
  // so the products cost words of the precision, not of the entries. The
  // LDL's error is of the order of the rounding times |b_i|·|b_j| either
  // way, so nothing is lost against the exact Gram matrix.
  arb_mat_t rows, cols, a, l;
  arb_mat_init(rows, n, m->c);
  arb_mat_init(cols, m->c, n);
  arb_mat_init(a, n, n);
  arb_mat_init(l, n, n);
  for (slong i = 0; i < n; ++i)
    for (slong c = 0; c < m->c; ++c) arb_set_round_fmpz(arb_mat_entry(rows, i, c), fmpz_mat_entry(m, i, c), prec);
  arb_mat_transpose(cols, rows);
  arb_mat_mul(a, rows, cols, prec);
  arb_mat_clear(rows);
  arb_mat_clear(cols);
  Verdict verdict = Verdict::Undecided;
  arb_t t, u, one;
  arb_init(t);
  arb_init(u);
  arb_init(one);
  arb_one(one);
  fmpz_t r;
  fmpz_init(r);
  if (arb_mat_ldl(l, a, prec)) {
    bool sure = true;
    for (slong k = 1; k < n; ++k) {
      // Size reduction of row k, j from k − 1 down: the μ of row k follow
      // each step exactly (μ_kl −= r·μ_jl), so later j see the new values.
      for (slong j = k - 1; j >= 0; --j) {
        arb_mul_2exp_si(t, arb_mat_entry(l, k, j), 1);
        arb_abs(t, t);
        if (arb_lt(t, one)) continue;
        if (!arb_gt(t, one)) {
          sure = false;  // |μ| may be 1/2: the exact check decides
          continue;
        }
        arf_get_fmpz(r, arb_midref(arb_mat_entry(l, k, j)), ARF_RND_NEAR);
        if (fmpz_is_zero(r)) {
          sure = false;
          continue;
        }
        for (slong c = 0; c < m->c; ++c) fmpz_submul(fmpz_mat_entry(m, k, c), r, fmpz_mat_entry(m, j, c));
        for (slong i = 0; i < j; ++i)
          arb_submul_fmpz(arb_mat_entry(l, k, i), arb_mat_entry(l, j, i), r, prec);
        arb_sub_fmpz(arb_mat_entry(l, k, j), arb_mat_entry(l, k, j), r, prec);
      }
    }
    // q·B_k − (p − q·μ²)·B_{k−1} > 0 for every k.
    for (slong k = 1; k < n && sure; ++k) {
      arb_sqr(t, arb_mat_entry(l, k, k - 1), prec);
      arb_mul_fmpz(t, t, q, prec);
      arb_sub_fmpz(t, t, p, prec);
      arb_neg(t, t);
      arb_mul(t, t, arb_mat_entry(l, k - 1, k - 1), prec);
      arb_mul_fmpz(u, arb_mat_entry(l, k, k), q, prec);
      arb_sub(u, u, t, prec);
      sure = arb_is_positive(u);
      if (arb_is_nonpositive(u)) verdict = Verdict::Fails;  // more bits would not help
    }
    if (sure) verdict = Verdict::Reduced;
  }
  fmpz_clear(r);
  arb_clear(t);
  arb_clear(u);
  arb_clear(one);
  arb_mat_clear(a);
  arb_mat_clear(l);
  return verdict;
}

// A real number within r of m, in doubles rounded to nearest. Each
// operation widens r by the rounding of its own midpoint (2^-52·|m|) and
// multiplies the radius sum by kUp, which covers the up to a dozen
// roundings to nearest that computing a sum of nonnegative terms may lose
// downward; kTiny covers underflow. Nothing relies on a rounding mode, and
// a fused multiply–add only rounds less.
struct DBall {
  double m, r;
};
constexpr double kUp = 1.0 + 0x1p-48, kTiny = 0x1p-1020, kEps = 0x1p-52;
double widen(double r) { return r * kUp + kTiny; }
DBall sub(DBall a, DBall b) {
  const double m = a.m - b.m;
  return {m, widen(a.r + b.r + kEps * std::fabs(m))};
}
DBall mul(DBall a, DBall b) {
  const double m = a.m * b.m;
  return {m, widen(std::fabs(a.m) * b.r + std::fabs(b.m) * a.r + a.r * b.r + kEps * std::fabs(m))};
}
// a/b for b certainly positive (lo, a lower bound of b, > 0).
DBall div(DBall a, DBall b, double lo) {
  // a/b − a.m/b.m = (α − (a.m/b.m)·β)/b for a = a.m + α, b = b.m + β: no
  // product of two Gram-sized numbers, which could leave double range.
  const double m = a.m / b.m;
  const double num = widen(a.r + std::fabs(m) * (1.0 + 0x1p-48) * b.r);
  return {m, widen(num / lo * kUp + kEps * std::fabs(m))};
}
DBall from_fmpz(const fmpz_t x) {
  // fmpz_get_d truncates or rounds: either way within one ulp of x.
  const double m = fmpz_get_d(x);
  return {m, widen(2 * kEps * std::fabs(m))};
}

// The same decision as `look`, size reductions included, in doubles from the
// exact Gram matrix: on a reduced basis whose Gram entries fit in doubles
// this nearly always decides, at a fraction of the 128-bit balls' cost.
// Reduced only when every condition holds for certain.
bool double_look(fmpz_mat_t m, const fmpz_t p, const fmpz_t q) {
  const slong n = m->r;
  // Gram entries of 2·bits + log₂ d bits; skip the product where they
  // cannot fit.
  if (2 * FLINT_ABS(fmpz_mat_max_bits(m)) + FLINT_BIT_COUNT(m->c) >= 900) return false;
  fmpz_mat_t t, g;
  fmpz_mat_init(t, m->c, n);
  fmpz_mat_init(g, n, n);
  fmpz_mat_transpose(t, m);
  fmpz_mat_mul(g, m, t);
  fmpz_mat_clear(t);
  bool fits = FLINT_ABS(fmpz_mat_max_bits(g)) < 900 && fmpz_bits(p) < 900 && fmpz_bits(q) < 900;
  std::vector<DBall> mu(fits ? n * n : 0), r(fits ? n * n : 0), b(fits ? n : 0);
  for (slong k = 0; k < n && fits; ++k)
    for (slong j = 0; j <= k; ++j) r[k * n + j] = from_fmpz(fmpz_mat_entry(g, k, j));
  fmpz_mat_clear(g);
  if (!fits) return false;
  // r_kj = G_kj − Σ_{i<j} μ_ji·r_ki, μ_kj = r_kj / B_j, B_k = r_kk.
  for (slong k = 0; k < n; ++k) {
    for (slong j = 0; j <= k; ++j) {
      DBall s = r[k * n + j];
      for (slong i = 0; i < j; ++i) s = sub(s, mul(mu[j * n + i], r[k * n + i]));
      r[k * n + j] = s;
      if (j < k) {
        const double lo = (b[j].m - b[j].r) * (1.0 - 0x1p-48) - kTiny;
        if (!(lo > 0)) return false;
        mu[k * n + j] = div(s, b[j], lo);
      }
    }
    b[k] = r[k * n + k];
    if (!(b[k].m > b[k].r) || !std::isfinite(b[k].m) || !std::isfinite(b[k].r)) return false;
  }
  // Size reductions as in `look`: row k, j from k − 1 down, its μ following
  // each step exactly (μ_ki −= c·μ_ji, μ_kj −= c); no B and no μ of another
  // row change, so the data above stay those of the rows as reduced.
  fmpz_t c;
  fmpz_init(c);
  bool sure = true;
  for (slong k = 1; k < n && sure; ++k)
    for (slong j = k - 1; j >= 0 && sure; --j) {
      const DBall x = mu[k * n + j];
      if (widen(std::fabs(x.m) + x.r) < 0.5) continue;
      // Certainly beyond 1/2, and a step small enough to stay exact in doubles.
      const double step = std::nearbyint(x.m);
      sure = std::fabs(x.m) - x.r * kUp > 0.5 && std::fabs(step) < 0x1p40 && step != 0;
      if (!sure) break;
      fmpz_set_d(c, step);
      for (slong col = 0; col < m->c; ++col) fmpz_submul(fmpz_mat_entry(m, k, col), c, fmpz_mat_entry(m, j, col));
      for (slong i = 0; i < j; ++i) mu[k * n + i] = sub(mu[k * n + i], mul({step, 0}, mu[j * n + i]));
      mu[k * n + j] = sub(x, {step, 0});
      sure = widen(std::fabs(mu[k * n + j].m) + mu[k * n + j].r) < 0.5;
    }
  fmpz_clear(c);
  if (!sure) return false;
  // B_k − (δ − μ²)·B_{k−1} > 0 with δ = p/q.
  const DBall dp = from_fmpz(p), dq = from_fmpz(q);
  const double qlo = (dq.m - dq.r) * (1.0 - 0x1p-48) - kTiny;
  if (!(qlo > 0)) return false;
  const DBall delta = div(dp, dq, qlo);
  for (slong k = 1; k < n; ++k) {
    const DBall& x = mu[k * n + k - 1];
    const DBall u = sub(b[k], mul(sub(delta, mul(x, x)), b[k - 1]));
    if (!(u.m > u.r) || !std::isfinite(u.m) || !std::isfinite(u.r)) return false;
  }
  return true;
}

}  // namespace

namespace {

// Runs `judge` on the rows as a FLINT matrix with δ = p/q, then writes the
// rows back: the certificates size-reduce them in place.
template <class Judge>
bool certify_rows(std::vector<std::vector<BigInt>>& rows, const BigInt& p, const BigInt& q, Judge judge) {
  const slong n = static_cast<slong>(rows.size()), d = rows.empty() ? 0 : static_cast<slong>(rows.front().size());
  if (n == 0 || d == 0) return false;
  fmpz_mat_t m;
  fmpz_mat_init(m, n, d);
  for (slong i = 0; i < n; ++i)
    for (slong j = 0; j < d; ++j) fmpz_set_mpz(fmpz_mat_entry(m, i, j), rows[i][j].get());
  fmpz_t fp, fq;
  fmpz_init(fp);
  fmpz_init(fq);
  fmpz_set_mpz(fp, p.get());
  fmpz_set_mpz(fq, q.get());
  const bool reduced = judge(m, fp, fq);
  fmpz_clear(fp);
  fmpz_clear(fq);
  for (slong i = 0; i < n; ++i)
    for (slong j = 0; j < d; ++j) fmpz_get_mpz(rows[i][j].get(), fmpz_mat_entry(m, i, j));
  fmpz_mat_clear(m);
  return reduced;
}

}  // namespace

bool double_lll_certify(std::vector<std::vector<BigInt>>& rows, const BigInt& p, const BigInt& q) {
  return certify_rows(rows, p, q, double_look);
}

bool ball_lll_certify(std::vector<std::vector<BigInt>>& rows, const BigInt& p, const BigInt& q) {
  return certify_rows(rows, p, q, [](fmpz_mat_t m, const fmpz_t fp, const fmpz_t fq) {
    // On a reduced basis the B_i fall by at most a factor δ − 1/4 from one to
    // the next and the |μ| are at most 1/2, so the LDL loses few bits and two
    // words nearly always decide (on every dense and knapsack basis tried);
    // balls still too wide get more bits, up to twice the Gram entries' own.
    const slong bits = 2 * FLINT_ABS(fmpz_mat_max_bits(m)) + FLINT_BIT_COUNT(m->c) + 2 * m->r;
    // Doubles first; only what they leave undecided pays for the balls.
    bool reduced = double_look(m, fp, fq);
    for (slong prec = 128; !reduced && prec <= std::max<slong>(256, 2 * bits); prec *= 4) {
      const Verdict v = look(m, fp, fq, prec);
      reduced = v == Verdict::Reduced;
      if (reduced || v == Verdict::Fails) break;
    }
    return reduced;
  });
}

}  // namespace vantorel::flint
