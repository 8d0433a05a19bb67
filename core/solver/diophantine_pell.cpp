// Pell-type equations P·u² − Q·v² = M: reduction to x² − D·y² = N, the
// fundamental unit from the continued fraction of √D, and a particular
// solution among the convergents or by a search bounded by Nagell's
// theorem, so that an empty search proves there is no solution.
#include <fmt/format.h>

#include "core/solver/diophantine.hpp"
#include "core/solver/diophantine_int.hpp"

namespace vantorel::solver::diophantine {

using namespace detail;

namespace {

// The same search for D below 2^60: the partial quotients and the state
// (m, den) stay below 2·√D, so they are machine words; only the
// convergents are big.
DiophantineResult<ConvergentSearch> small_convergent_solution(const BigInt& d_big, const BigInt& n, const BigInt& a0_big) {
  ConvergentSearch out;
  const auto d = static_cast<std::uint64_t>(d_big.to_i64()), a0 = static_cast<std::uint64_t>(a0_big.to_i64());
  std::uint64_t m = 0, den = 1, a = a0;
  BigInt p_prev = 1, p = a0_big, q_prev = 0, q = 1, tmp;
  // N as a signed word when it fits; a larger N never equals ±den.
  const bool n_small = n.fits_i64();
  const std::int64_t n_word = n_small ? n.to_i64() : 0;
  int period_ends = 0;
  for (std::size_t step = 0; step < kMaxConvergents; ++step) {
    // One charged step each; the full check (cancellation, memory) every 32.
    if (auto st = step % 32 == 0 ? budget::check() : budget::check_step(); !st)
      return std::unexpected(stop(st.error()));
    m = den * a - m;
    den = (d - m * m) / den;  // exact for the expansion of √D
    if (den == 0) return out;
    const std::int64_t value = step % 2 == 0 ? -static_cast<std::int64_t>(den) : static_cast<std::int64_t>(den);
    if (n_small && value == n_word && sub(mul(p, p), mul(d_big, mul(q, q))) == n) {
      out.found = IntPair{p, q};
      return out;
    }
    a = (a0 + m) / den;
    if (den == 1 && ++period_ends == 2) return out;
    mpz_set(tmp.get(), p.get());
    mpz_mul_ui(p.get(), p.get(), a);
    mpz_add(p.get(), p.get(), p_prev.get());
    std::swap(p_prev, tmp);
    mpz_set(tmp.get(), q.get());
    mpz_mul_ui(q.get(), q.get(), a);
    mpz_add(q.get(), q.get(), q_prev.get());
    std::swap(q_prev, tmp);
  }
  out.capped = true;
  return out;
}

}  // namespace

DiophantineResult<ConvergentSearch> convergent_solution(const BigInt& d, const BigInt& n) {
  ConvergentSearch out;
  if (d.sign() <= 0 || is_perfect_square(d)) return out;
  const BigInt a0 = integer_sqrt(d);
  if (mpz_sizeinbase(d.get(), 2) <= 60) return small_convergent_solution(d, n, a0);
  BigInt m = 0, den = 1, a = a0;
  BigInt p_prev = 1, p = a0, q_prev = 0, q = 1;
  int period_ends = 0;
  for (std::size_t step = 0; step < kMaxConvergents; ++step) {
    if (auto st = budget::check(); !st) return std::unexpected(stop(st.error()));
    m = sub(mul(den, a), m);
    auto next = exact_div(sub(d, mul(m, m)), den);
    if (!next || next->is_zero()) return out;
    den = std::move(*next);
    // p_k² − D·q_k² = (−1)^(k+1)·den_(k+1): the test needs no big product.
    // A match is confirmed on the convergent itself.
    if ((step % 2 == 0 ? neg(den) : den) == n && sub(mul(p, p), mul(d, mul(q, q))) == n) {
      out.found = IntPair{p, q};
      return out;
    }
    a = fdiv(add(a0, m), den);
    // The values repeat with the period of the expansion (twice it for the
    // sign), so two periods have shown them all.
    if (den == BigInt(1) && ++period_ends == 2) return out;
    BigInt p_next = add(mul(a, p), p_prev), q_next = add(mul(a, q), q_prev);
    p_prev = std::move(p); p = std::move(p_next);
    q_prev = std::move(q); q = std::move(q_next);
  }
  out.capped = true;
  return out;
}

namespace {

using Solution = DiophantineSolution;

// The smallest y ≥ 0 with N + D·y² a square x², up to `limit`.
DiophantineResult<std::optional<IntPair>> search_y(const BigInt& d, const BigInt& n, std::uint64_t limit) {
  for (std::uint64_t y = 0; y <= limit; ++y) {
    if (y % 4096 == 0)
      if (auto st = budget::check(); !st) return std::unexpected(stop(st.error()));
    const BigInt yy = BigInt::from_u64(y);
    const BigInt r = add(n, mul(d, mul(yy, yy)));
    if (is_perfect_square(r)) return std::optional<IntPair>(IntPair{integer_sqrt(r), yy});
  }
  return std::optional<IntPair>();
}

// Nagell: every class of solutions of x² − D·y² = N (N ≠ 0) has a member
// with 0 ≤ y ≤ uy·√|N| / √(2·(ux ± 1)) (+ for N > 0, − for N < 0), (ux, uy)
// the fundamental unit. The floor of that bound, exactly.
BigInt class_bound(const BigInt& n, const IntPair& unit) {
  const BigInt den = mul(BigInt(2), n.sign() > 0 ? add(unit.first, BigInt(1)) : sub(unit.first, BigInt(1)));
  return integer_sqrt(fdiv(mul(mul(unit.second, unit.second), abs(n)), den));
}

Pair pair_ids(ExprPool& pool, const IntPair& p) { return {pool.integer_big(p.first), pool.integer_big(p.second)}; }

}  // namespace

DiophantineResult<Solution> solve_pell(ExprPool& pool, const BigInt& p, const BigInt& q, const BigInt& m) {
  if (p.is_zero() || q.is_zero()) return std::unexpected(unsupported("degenerate quadratic"));
  const BigInt g = gcd3(p, q, m);
  const BigInt p1 = tdiv(p, g), q1 = tdiv(q, g), m1 = tdiv(m, g);
  if (m1.is_zero()) {
    // P₁·u² = Q₁·v² with P₁, Q₁ coprime has points besides (0, 0) only when
    // P₁ = a² and Q₁ = b²; they then form the two lines a·u = ±b·v, and
    // one parametric family would list half of them.
    if (is_perfect_square(p1) && is_perfect_square(q1))
      return std::unexpected(unsupported(fmt::format(
          "the integer points of {}·u² = {}·v² (u the unknown with the positive square) form two lines, "
          "u = {}·t with v = {}·t or v = −{}·t, which one parametric family cannot describe",
          p1.to_string(), q1.to_string(), integer_sqrt(q1).to_string(), integer_sqrt(p1).to_string(),
          integer_sqrt(p1).to_string())));
    return Solution{Solution::Finite{{Pair{pool.integer(0), pool.integer(0)}}}};
  }
  const BigInt h = gcd(p1, q1);
  if (!div_rem_euclid(m1, h).second.is_zero()) return Solution{Solution::NoSolution{}};
  const BigInt p2 = tdiv(p1, h), d = tdiv(q1, h), n = tdiv(m1, h);
  if (p2 != BigInt(1))
    return std::unexpected(unsupported(
        "Pell-type equation must reduce to x² - D·y² = N (leading x² coefficient 1 after gcd)"));
  auto unit = convergent_solution(d, BigInt(1));
  if (!unit) return std::unexpected(std::move(unit.error()));
  if (!unit->found) {
    if (unit->capped)
      return std::unexpected(unsupported(fmt::format(
          "continued-fraction search limit reached: no fundamental unit of D = {} within {} convergents",
          d.to_string(), kMaxConvergents)));
    return std::unexpected(unsupported("no fundamental unit (D may be a perfect square)"));
  }
  if (n == BigInt(1)) {
    const ExprId d_id = pool.integer_big(d);
    return Solution{Solution::PellFundamental{d_id, pair_ids(pool, *unit->found)}};
  }
  auto conv = convergent_solution(d, n);
  if (!conv) return std::unexpected(std::move(conv.error()));
  std::optional<IntPair> particular = conv->found;
  if (!particular) {
    const BigInt bound = class_bound(n, *unit->found);
    const bool complete = bound <= BigInt::from_u64(kMaxSearchY);
    auto found = search_y(d, n, complete ? static_cast<std::uint64_t>(bound.to_i64()) : kMaxSearchY);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) {
      if (complete) return std::unexpected(DiophantineError(DiophantineError::NoSolution{}));
      return std::unexpected(unsupported(fmt::format(
          "search limit reached: no particular solution of x² - {}·y² = {} with y ≤ {}, and solutions "
          "may lie up to y = {}",
          d.to_string(), n.to_string(), kMaxSearchY, bound.to_string())));
    }
    particular = std::move(*found);
  }
  const ExprId d_id = pool.integer_big(d);
  const ExprId n_id = pool.integer_big(n);
  const Pair part = pair_ids(pool, *particular);
  return Solution{Solution::PellGeneralized{d_id, n_id, part, pair_ids(pool, *unit->found)}};
}

}  // namespace vantorel::solver::diophantine
