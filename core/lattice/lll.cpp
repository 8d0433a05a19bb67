#include "core/lattice/lll.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/budget/budget.hpp"
#include "core/budget/memory.hpp"
#include "core/flint/lattice.hpp"

namespace vantorel {

namespace lll {
namespace {

// <a, b> over the common length.
BigRat dot(const std::vector<BigRat>& a, const std::vector<BigRat>& b) {
  BigRat sum, t;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    mpq_mul(t.get(), a[i].get(), b[i].get());
    mpq_add(sum.get(), sum.get(), t.get());
  }
  return sum;
}

std::vector<BigRat> as_rationals(const Row& row) {
  std::vector<BigRat> out;
  out.reserve(row.size());
  for (const BigInt& v : row) out.emplace_back(v, BigInt(1));
  return out;
}

// The data of n rows, all zero, to be filled by recompute_from.
GramSchmidt unfilled(std::size_t n) {
  return GramSchmidt{std::vector<std::vector<BigRat>>(n, std::vector<BigRat>(n)), std::vector<std::vector<BigRat>>(n),
                     std::vector<BigRat>(n)};
}

// Recomputes the data of rows from..n-1 (the rows before are unchanged).
// With `checked`, false when the budget stopped it midway (the stop is
// parked).
bool recompute_from(const Basis& rows, GramSchmidt& gs, std::size_t from, bool checked = false) {
  const std::size_t n = rows.size();
  for (std::size_t i = from; i < n; ++i) {
    if (checked && budget::parked_stop()) return false;
    gs.bstar[i] = as_rationals(rows[i]);
    const std::vector<BigRat> row = gs.bstar[i];
    BigRat t;
    for (std::size_t j = 0; j < i; ++j) {
      gs.mu[i][j] = BigRat();
      if (gs.b[j].sign() == 0) continue;  // a dependent row: nothing to divide by
      mpq_div(gs.mu[i][j].get(), dot(row, gs.bstar[j]).get(), gs.b[j].get());
      for (std::size_t c = 0; c < gs.bstar[i].size() && c < gs.bstar[j].size(); ++c) {
        mpq_mul(t.get(), gs.mu[i][j].get(), gs.bstar[j][c].get());
        mpq_sub(gs.bstar[i][c].get(), gs.bstar[i][c].get(), t.get());
      }
    }
    gs.b[i] = dot(gs.bstar[i], gs.bstar[i]);
  }
  return true;
}

// Exchanges rows k-1 and k and updates the data exactly: with m = mu[k][k-1]
// and B = B_k + m^2·B_{k-1} (B_{k-1} != 0 when the Lovász test fails),
//   b*'_{k-1} = b*_k + m·b*_{k-1},   b*'_k = b*_{k-1} - (m·B_{k-1}/B)·b*'_{k-1},
//   B'_{k-1} = B,  B'_k = B_{k-1}·B_k/B,  mu'[k][k-1] = m·B_{k-1}/B,
// the rows' other mu swap, and for i > k
//   mu'[i][k-1] = mu[i][k-1]·mu'[k][k-1] + mu[i][k]·B_k/B,  mu'[i][k] = mu[i][k-1] - m·mu[i][k].
// The values equal a recomputation from scratch. A zero B_k (row k in the
// span of the rows before it) has its own exact update, swap_onto_zero; a
// zero B_{k-1} never reaches here, since the Lovász test then holds, and
// recomputes should it.
void swap_onto_zero(GramSchmidt& gs, std::size_t k);

void swap_rows(Basis& rows, GramSchmidt& gs, std::size_t k) {
  std::swap(rows[k], rows[k - 1]);
  const std::size_t n = rows.size();
  if (gs.b[k - 1].sign() == 0) {
    recompute_from(rows, gs, k - 1);
    return;
  }
  if (gs.b[k].sign() == 0) {
    swap_onto_zero(gs, k);
    return;
  }
  BigRat big_b, t, nu, bk_over_b;
  const BigRat m = gs.mu[k][k - 1];
  mpq_mul(big_b.get(), m.get(), m.get());
  mpq_mul(big_b.get(), big_b.get(), gs.b[k - 1].get());
  mpq_add(big_b.get(), big_b.get(), gs.b[k].get());
  mpq_mul(nu.get(), m.get(), gs.b[k - 1].get());
  mpq_div(nu.get(), nu.get(), big_b.get());  // mu'[k][k-1]
  mpq_div(bk_over_b.get(), gs.b[k].get(), big_b.get());
  // orthogonal vectors
  std::vector<BigRat> first = gs.bstar[k];
  for (std::size_t c = 0; c < first.size(); ++c) {
    mpq_mul(t.get(), m.get(), gs.bstar[k - 1][c].get());
    mpq_add(first[c].get(), first[c].get(), t.get());
  }
  std::vector<BigRat> second = gs.bstar[k - 1];
  for (std::size_t c = 0; c < second.size(); ++c) {
    mpq_mul(t.get(), nu.get(), first[c].get());
    mpq_sub(second[c].get(), second[c].get(), t.get());
  }
  gs.bstar[k - 1] = std::move(first);
  gs.bstar[k] = std::move(second);
  // squared lengths
  BigRat new_bk;
  mpq_mul(new_bk.get(), gs.b[k - 1].get(), bk_over_b.get());
  gs.b[k - 1] = big_b;
  gs.b[k] = std::move(new_bk);
  // coefficients
  for (std::size_t j = 0; j + 1 < k; ++j) std::swap(gs.mu[k][j], gs.mu[k - 1][j]);
  gs.mu[k][k - 1] = nu;
  for (std::size_t i = k + 1; i < n; ++i) {
    const BigRat a = gs.mu[i][k - 1], b = gs.mu[i][k];
    mpq_mul(gs.mu[i][k - 1].get(), a.get(), nu.get());
    mpq_mul(t.get(), b.get(), bk_over_b.get());
    mpq_add(gs.mu[i][k - 1].get(), gs.mu[i][k - 1].get(), t.get());
    mpq_mul(t.get(), m.get(), b.get());
    mpq_sub(gs.mu[i][k].get(), a.get(), t.get());
  }
}

// The exchange of rows k-1 and k (already swapped in `rows`) when B_k = 0
// and B_{k-1} != 0: b*_k = 0 puts old row k in the span of rows 0..k-1,
// and its component along b*_{k-1} is m = mu[k][k-1].
//   m != 0: b*'_{k-1} = m·b*_{k-1}, B'_{k-1} = m^2·B_{k-1}, b*'_k = 0,
//           mu'[k][k-1] = 1/m, mu'[i][k-1] = mu[i][k-1]/m, mu'[i][k] = 0;
//   m == 0: b*'_{k-1} = 0, b*'_k = b*_{k-1}, B'_k = B_{k-1},
//           mu'[k][k-1] = 0, mu'[i][k-1] = 0, mu'[i][k] = mu[i][k-1];
// for i > k, and the rows' other mu swap. The mu of a zero B stay 0, as a
// recomputation leaves them.
void swap_onto_zero(GramSchmidt& gs, std::size_t k) {
  const std::size_t n = gs.b.size();
  const BigRat m = gs.mu[k][k - 1];
  for (std::size_t j = 0; j + 1 < k; ++j) std::swap(gs.mu[k][j], gs.mu[k - 1][j]);
  if (m.sign() == 0) {
    std::swap(gs.bstar[k - 1], gs.bstar[k]);
    std::swap(gs.b[k - 1], gs.b[k]);
    gs.mu[k][k - 1] = BigRat();
    for (std::size_t i = k + 1; i < n; ++i) {
      std::swap(gs.mu[i][k - 1], gs.mu[i][k]);  // mu[i][k] was 0
    }
    return;
  }
  BigRat t;
  for (BigRat& c : gs.bstar[k - 1]) mpq_mul(c.get(), c.get(), m.get());
  for (BigRat& c : gs.bstar[k]) c = BigRat();
  mpq_mul(t.get(), m.get(), m.get());
  mpq_mul(gs.b[k - 1].get(), gs.b[k - 1].get(), t.get());
  gs.b[k] = BigRat();
  mpq_inv(gs.mu[k][k - 1].get(), m.get());
  for (std::size_t i = k + 1; i < n; ++i) {
    mpq_div(gs.mu[i][k - 1].get(), gs.mu[i][k - 1].get(), m.get());
    gs.mu[i][k] = BigRat();
  }
}

// |2q| > 1
bool beyond_half(const BigRat& q) {
  BigInt twice = q.num();
  mpz_mul_2exp(twice.get(), twice.get(), 1);
  return mpz_cmpabs(twice.get(), mpq_denref(q.get())) > 0;
}

// Below this many rows the exact loop alone is fast, and its result is the
// one the exact decisions alone give.
constexpr std::size_t kFloatRows = 8;
// FLINT's reduction cannot be stopped: it runs only where it ends within
// about a tenth of a second, so a stop still lands soon; larger bases go to
// the exact loop, which looks at the budget every iteration. Its time grows
// about as rows³ × the largest entry's bits: 40 rows of 400-bit entries
// took 40 to 90 ms, 32 rows of 1000 bits 125 ms, 16 rows of 4000 bits 40 ms.
constexpr std::size_t kFloatMaxRows = 64;
constexpr double kFloatMaxWork = 4e7;
// Dependent rows cost FLINT more, about as rows × rank² × bits, with the
// rank at most the dimension: 12 rows of 300 bits in dimension 10 (3.6e5)
// took 20 ms, 16 rows in dimension 14 (9.4e5) 90 ms, 20 rows of 2000 bits
// in dimension 5 (1e6) 10 ms, 40 rows in dimension 30 (1.1e7) 1.4 s and
// 12 rows of 20000 bits in dimension 10 (2.4e7) 17 s.
constexpr double kFloatMaxDependentWork = 3e6;

// Brings the rows close to reduced, in place, with FLINT's floating-point
// LLL; false, rows untouched, when it does not apply. Its result is only a
// starting point: balls then prove every size-reduction and Lovász
// condition from the integer rows, or the exact loop checks them in integer
// arithmetic and repairs any that floating point left short, so the answer
// is exactly δ-reduced whatever the floating-point steps did. Most of the work moves into word arithmetic,
// and the exact loop meets small entries and few exchanges.
//
// Since the exact loop has the last word, FLINT runs at the caller's δ and
// with a looser size reduction, η a third of the way from 0.51 to √δ (0.63
// at δ = 3/4, 0.67 at 0.99, and below √δ, as FLINT's loop needs, wherever
// 0.51 is; 0.51 when √δ is not above it): its size reductions are the bulk
// of its row arithmetic, and the few |μ| it leaves between 1/2 and η the
// exact loop reduces in a handful of steps. On knapsack bases of 10 to 40
// rows this took FLINT's part 10 to 30 % faster than η = 0.51 at the same
// quality of the first row, the exact part a little slower; running FLINT
// at a larger δ than the caller's gained nothing.
bool float_prereduce(Basis& rows, const BigRat& delta) {
  const std::size_t n = rows.size();
  if (n < kFloatRows || n > kFloatMaxRows) return false;
  std::size_t bits = 1;
  for (const Row& r : rows)
    for (const BigInt& v : r) bits = std::max(bits, mpz_sizeinbase(v.get(), 2));
  const double work = static_cast<double>(n * n * n) * static_cast<double>(bits);
  if (work > kFloatMaxWork) return false;
  if (budget::parked_stop()) return false;
  const double d = mpq_get_d(delta.get());
  const double eta = std::max(0.51, 0.51 + (std::sqrt(d) - 0.51) / 3);
  const double rank_bound = static_cast<double>(std::min(n, rows.front().size()));
  const double dependent_work = static_cast<double>(n) * rank_bound * rank_bound * static_cast<double>(bits);
  return flint::float_lll(rows, d, eta, dependent_work <= kFloatMaxDependentWork);
}

std::optional<LatticeError> check_input(const Basis& input, const BigRat& delta) {
  if (input.empty()) return LatticeError::EmptyBasis{};
  const std::size_t d = input.front().size();
  for (std::size_t i = 0; i < input.size(); ++i)
    if (input[i].size() != d) return LatticeError::RowLength{i, input[i].size(), d};
  if (auto ok = check_delta(delta); !ok) return ok.error();
  return std::nullopt;
}

}  // namespace

BigInt nearest_integer(const BigRat& q) {
  BigInt num = q.num(), den = q.den(), r;
  const int sign = num.sign();
  mpz_abs(num.get(), num.get());
  mpz_mul_2exp(num.get(), num.get(), 1);
  mpz_add(num.get(), num.get(), den.get());
  mpz_mul_2exp(den.get(), den.get(), 1);
  mpz_fdiv_q(r.get(), num.get(), den.get());
  if (sign < 0) mpz_neg(r.get(), r.get());
  return r;
}

GramSchmidt gram_schmidt(const Basis& rows) {
  GramSchmidt gs = unfilled(rows.size());
  recompute_from(rows, gs, 0);
  return gs;
}

bool lovasz_condition(const std::vector<BigRat>& b, const std::vector<std::vector<BigRat>>& mu, const BigRat& delta,
                      std::size_t k) {
  if (k == 0 || b[k - 1].sign() == 0) return true;
  BigRat rhs;
  mpq_mul(rhs.get(), mu[k][k - 1].get(), mu[k][k - 1].get());
  mpq_sub(rhs.get(), delta.get(), rhs.get());
  mpq_mul(rhs.get(), rhs.get(), b[k - 1].get());
  return b[k] >= rhs;
}

std::expected<BigRat, LatticeError> check_delta(const BigRat& delta) {
  if (delta <= BigRat(BigInt(1), BigInt(4)) || delta >= BigRat(BigInt(1), BigInt(1)))
    return std::unexpected(LatticeError::DeltaOutOfRange{});
  return delta;
}

namespace {

// The exact loop after FLINT, whose rows span the same lattice. On
// dependent rows FLINT moves the rows it brought to zero to the front, as
// the exact loop does; those rows are set aside (they are checked to be
// zero, so the rank of the rest is that of the lattice), and the integral
// loop certifies the rest, which is then independent. Should FLINT have
// left a dependency among the nonzero rows, the integral loop declines them
// and the rational loop, which handles any rows, reduces them instead (from
// the rows as the integral loop left them, a basis of the same lattice). The
// zero rows go back in front: the whole is then δ-reduced as the rational
// loop defines it (a zero B_{k-1} passes the Lovász test, and its mu are 0).
// Before either loop, the certificate tries to prove the rows reduced from
// their exact Gram matrix, in doubles with bounded roundings where its
// entries fit, else in balls of a few words: on dense bases whose reduced
// entries keep thousands of bits, the integral loop's first pass alone (the
// exact Gram–Schmidt data, numbers of up to rows × entry bits) costs 20 to
// 100 times FLINT's whole reduction. Only what the balls leave undecided or
// find failing goes on to the exact loops.
// Whether the balls are worth a try: rows of entries below 2^31 (nearly
// every knapsack basis once FLINT has run) the integral loop checks in
// machine words faster than the balls' LDL.
bool wide_entries(const Basis& rows) {
  return std::ranges::any_of(rows, [](const Row& r) {
    return std::ranges::any_of(r, [](const BigInt& v) { return mpz_sizeinbase(v.get(), 2) > 31; });
  });
}

std::expected<Basis, LatticeError> finish_prereduced(Basis&& rows, const BigRat& delta) {
  const auto is_zero = [](const Row& r) { return std::ranges::all_of(r, [](const BigInt& v) { return v.is_zero(); }); };
  std::size_t zeros = 0;
  while (zeros < rows.size() && is_zero(rows[zeros])) ++zeros;
  if (zeros == 0) {
    if (wide_entries(rows) && flint::ball_lll_certify(rows, delta.num(), delta.den())) return std::move(rows);
    if (auto done = lll_reduce_integral_in_place(rows, delta)) return std::move(*done);
    return lll_reduce_rational(std::move(rows), delta);
  }
  if (zeros == rows.size()) return std::move(rows);
  Basis rest(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(zeros)),
             std::make_move_iterator(rows.end()));
  rows.resize(zeros);
  std::optional<std::expected<Basis, LatticeError>> done;
  if (rest.size() == 1 || (wide_entries(rest) && flint::ball_lll_certify(rest, delta.num(), delta.den())))
    done = std::move(rest);
  else done = lll_reduce_integral_in_place(rest, delta);
  std::expected<Basis, LatticeError> reduced = done ? std::move(*done) : lll_reduce_rational(std::move(rest), delta);
  if (!reduced) return reduced;
  for (Row& r : *reduced) rows.push_back(std::move(r));
  return std::move(rows);
}

}  // namespace

std::expected<Basis, LatticeError> lll_reduce(const Basis& input, const BigRat& delta) {
  if (auto bad = check_input(input, delta)) return std::unexpected(std::move(*bad));
  if (input.size() == 1) return input;
  // The many short-lived numbers of the reduction (GMP's and FLINT's) are
  // counted on this thread, whose budget checks see them, and reach the
  // shared count once at the end.
  memory::LocalTally tally;
  Basis work = input;
  if (float_prereduce(work, delta)) return finish_prereduced(std::move(work), delta);
  // `work` is still the input; rows the integral loop finds dependent go to
  // the rational loop as they came.
  if (auto done = lll_reduce_integral(std::move(work), delta)) return std::move(*done);
  return lll_reduce_rational(input, delta);
}

std::expected<Basis, LatticeError> lll_reduce(Basis&& input, const BigRat& delta) {
  if (auto bad = check_input(input, delta)) return std::unexpected(std::move(*bad));
  if (input.size() == 1) return std::move(input);
  memory::LocalTally tally;  // as above
  if (float_prereduce(input, delta)) return finish_prereduced(std::move(input), delta);
  if (auto done = lll_reduce_integral(input, delta)) return std::move(*done);
  return lll_reduce_rational(std::move(input), delta);
}

std::expected<Basis, LatticeError> lll_reduce_rational(Basis rows, const BigRat& delta) {
  const std::size_t n = rows.size(), d = rows.empty() ? 0 : rows.front().size();
  if (n <= 1) return rows;
  // The Gram–Schmidt data are kept exact instead of being recomputed before
  // each decision: a size-reduction step changes only the mu of its row, an
  // exchange only the data of rows k-1 and k and the mu of later rows in
  // columns k-1 and k; both are exact updates, equal to a recomputation.
  // A budget stop is parked for the caller and ends the reduction with the
  // cap's error, which the caller reports as the stop.
  const auto stopped = [](std::uint64_t c) { return std::unexpected(LatticeError::SwapLimit{c + 1}); };
  GramSchmidt gs = unfilled(n);
  if (!recompute_from(rows, gs, 0, true)) return stopped(0);
  std::size_t k = 1;
  for (std::uint64_t c = 0; k < n; ++c) {
    if (c == kIterationCap) return std::unexpected(LatticeError::SwapLimit{kIterationCap + 1});
    if (budget::parked_stop()) return stopped(c);
    std::uint64_t steps = 1;
    for (std::size_t j = k; j-- > 0;) {
      if (gs.mu[k][j].sign() == 0 || !beyond_half(gs.mu[k][j])) continue;
      const BigInt r = nearest_integer(gs.mu[k][j]);
      if (r.is_zero()) continue;
      for (std::size_t col = 0; col < d; ++col) mpz_submul(rows[k][col].get(), r.get(), rows[j][col].get());
      const BigRat rq(r, BigInt(1));
      BigRat t;
      for (std::size_t l = 0; l < j; ++l) {
        mpq_mul(t.get(), rq.get(), gs.mu[j][l].get());
        mpq_sub(gs.mu[k][l].get(), gs.mu[k][l].get(), t.get());
      }
      mpq_sub(gs.mu[k][j].get(), gs.mu[k][j].get(), rq.get());
      if (++steps == kSizeReductionCap + 1) return std::unexpected(LatticeError::SwapLimit{kSizeReductionCap + 1});
    }
    if (lovasz_condition(gs.b, gs.mu, delta, k)) {
      ++k;
    } else {
      swap_rows(rows, gs, k);
      k = std::max<std::size_t>(k - 1, 1);
    }
  }
  return rows;
}

std::expected<Basis, LatticeError> lll_reduce_default(const Basis& rows) {
  return lll_reduce(rows, BigRat(BigInt(3), BigInt(4)));
}

std::expected<Basis, LatticeError> lll_reduce_with_delta(const Basis& rows, const BigRat& delta) {
  return lll_reduce(rows, delta);
}

}  // namespace lll
}  // namespace vantorel
