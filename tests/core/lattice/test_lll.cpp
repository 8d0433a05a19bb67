// Exact LLL: the kept Gram–Schmidt data give the same reduction as the
// textbook loop that recomputes everything before each decision.
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <random>

#include "core/flint/lattice.hpp"
#include "core/lattice/lll.hpp"

namespace vantorel::lll {
namespace {

// The loop as written down: a fresh Gram–Schmidt before every decision.
Basis reference(Basis rows, const BigRat& delta) {
  std::size_t k = 1;
  while (k < rows.size()) {
    for (bool again = true; again;) {
      again = false;
      GramSchmidt gs = gram_schmidt(rows);
      for (std::size_t j = k; j-- > 0 && !again;) {
        BigRat twice = gs.mu[k][j];
        mpq_add(twice.get(), twice.get(), gs.mu[k][j].get());
        if (gs.mu[k][j].sign() == 0 || mpz_cmpabs(mpq_numref(twice.get()), mpq_denref(twice.get())) <= 0) continue;
        const BigInt r = nearest_integer(gs.mu[k][j]);
        if (r.is_zero()) continue;
        for (std::size_t c = 0; c < rows[k].size(); ++c) mpz_submul(rows[k][c].get(), r.get(), rows[j][c].get());
        again = true;
      }
    }
    GramSchmidt gs = gram_schmidt(rows);
    if (lovasz_condition(gs.b, gs.mu, delta, k)) {
      ++k;
    } else {
      std::swap(rows[k], rows[k - 1]);
      k = std::max<std::size_t>(k - 1, 1);
    }
  }
  return rows;
}

TEST(Lll, SameReductionAsTheRecomputingLoop) {
  std::mt19937_64 rng(105);
  const BigRat three_quarters(BigInt(3), BigInt(4)), close(BigInt(99), BigInt(100));
  for (int trial = 0; trial < 60; ++trial) {
    const std::size_t n = 2 + rng() % 5, d = n + rng() % 3;
    Basis rows(n, Row(d));
    for (auto& row : rows)
      for (auto& v : row) v = BigInt(static_cast<long>(rng() % 2001) - 1000);
    if (trial % 4 == 0) rows[n - 1] = rows[0];  // a dependent row
    if (trial % 5 == 0)
      for (auto& v : rows[n / 2]) v = BigInt(0);
    if (trial % 3 == 1) {
      // Every row a combination of two: several rows reach zero Gram–Schmidt
      // length, with and without a component along the row before.
      const Row a = rows[0], b = rows[1 % n];
      for (auto& row : rows) {
        const long x = static_cast<long>(rng() % 7) - 3, y = static_cast<long>(rng() % 7) - 3;
        for (std::size_t c = 0; c < d; ++c) {
          mpz_mul_si(row[c].get(), a[c].get(), x);
          mpz_addmul(row[c].get(), b[c].get(), BigInt(y).get());
        }
      }
    }
    for (const BigRat& delta : {three_quarters, close}) {
      auto got = lll_reduce(rows, delta);
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, reference(rows, delta)) << trial;
    }
  }
}

// The integer loop must take every decision the rational one takes, on the
// lattices it is meant for: knapsack and integer-relation bases with big
// entries, and dense random ones; dependent rows are declined, not guessed.
TEST(Lll, IntegralLoopMatchesTheRationalOne) {
  std::mt19937_64 rng(44);
  const BigRat deltas[] = {BigRat(BigInt(3), BigInt(4)), BigRat(BigInt(99), BigInt(100)),
                           BigRat(BigInt(26), BigInt(100))};
  auto big = [&](int bits) {
    BigInt v(0);
    for (int b = 0; b < bits; b += 60) {
      mpz_mul_2exp(v.get(), v.get(), 60);
      mpz_add_ui(v.get(), v.get(), rng() >> 4);
    }
    mpz_tdiv_q_2exp(v.get(), v.get(), static_cast<mp_bitcnt_t>((bits + 59) / 60 * 60 - bits));
    if (rng() & 1) mpz_neg(v.get(), v.get());
    return v;
  };
  for (int trial = 0; trial < 60; ++trial) {
    const std::size_t n = 3 + rng() % 10;
    Basis rows;
    if (trial % 4 == 3) {
      // Entries about 2^31: inner products, d_m and λ start near 2^62, where
      // the word steps hand over to GMP at every place a bound can fail.
      rows.assign(n, Row(n + rng() % 2, BigInt(0)));
      for (auto& row : rows)
        for (auto& v : row) {
          v = BigInt(static_cast<long>((std::uint64_t{1} << (28 + rng() % 6)) - rng() % 5));
          if (rng() & 1) mpz_neg(v.get(), v.get());
        }
    } else if (trial % 3 == 0) {  // knapsack: unit rows, one column of weights
      rows.assign(n, Row(n + 1, BigInt(0)));
      for (std::size_t i = 0; i < n; ++i) {
        rows[i][i] = BigInt(1);
        rows[i][n] = big(20 + static_cast<int>(rng() % 150));
      }
    } else if (trial % 3 == 1) {  // dense random, some rows much longer than others
      rows.assign(n, Row(n, BigInt(0)));
      for (auto& row : rows)
        for (auto& v : row) v = big(1 + static_cast<int>(rng() % 40));
    } else {  // a relation lattice: scaled values with a planted integer relation
      rows.assign(n, Row(n + 1, BigInt(0)));
      BigInt last(0);
      for (std::size_t i = 0; i + 1 < n; ++i) {
        rows[i][i] = BigInt(1);
        rows[i][n] = big(90);
        mpz_addmul_ui(last.get(), rows[i][n].get(), 1 + rng() % 5);
      }
      rows[n - 1][n - 1] = BigInt(1);
      rows[n - 1][n] = last;
    }
    for (const BigRat& delta : deltas) {
      auto integral = lll_reduce_integral(rows, delta);
      ASSERT_TRUE(integral) << trial;
      auto rational = lll_reduce_rational(rows, delta);
      ASSERT_TRUE(*integral && rational);
      EXPECT_EQ(**integral, *rational) << trial;
    }
  }
  Basis dependent{{BigInt(1), BigInt(2)}, {BigInt(3), BigInt(4)}, {BigInt(4), BigInt(6)}};
  EXPECT_FALSE(lll_reduce_integral(dependent, deltas[0]));
  // Declining in place, after steps on the first two rows, hands back rows
  // of the same lattice L = Z(1,2) + Z(3,4) (index 2 in Z²): each row in L,
  // and the gcd of their 2×2 minors is 2, so they span all of L.
  Basis in_place = dependent;
  EXPECT_FALSE(lll_reduce_integral_in_place(in_place, deltas[0]));
  ASSERT_EQ(in_place.size(), 3U);
  long minors = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(in_place[i].size(), 2U);
    const long a = in_place[i][0].to_i64(), b = in_place[i][1].to_i64();
    EXPECT_EQ((4 * a - 3 * b) % 2, 0) << i;  // x = (4a − 3b)/−2, y = (b − 2a)/−2
    EXPECT_EQ((b - 2 * a) % 2, 0) << i;
    for (std::size_t j = 0; j < i; ++j)
      minors = std::gcd(minors, in_place[j][0].to_i64() * b - in_place[j][1].to_i64() * a);
  }
  EXPECT_EQ(std::abs(minors), 2);
}

// The integral data equal d_{j+1}·mu and the products of the squared
// Gram–Schmidt lengths of the rational recomputation, on rows whose entries
// sit below 2^31 (the residue arithmetic of small rows, its numbers from one
// limb to past the widest it takes) and on wider ones (GMP throughout).
TEST(Lll, IntegralDataEqualTheRationalGramSchmidt) {
  std::mt19937_64 rng(31);
  for (int trial = 0; trial < 80; ++trial) {
    const std::size_t n = 2 + rng() % 23, d = n + rng() % 3;
    const int bits = trial % 8 == 7 ? 33 + static_cast<int>(rng() % 30) : 1 + static_cast<int>(rng() % 31);
    Basis rows(n, Row(d));
    for (auto& row : rows)
      for (auto& v : row) {
        // mostly full-size entries, some at the very edge, some small
        const std::uint64_t top = std::uint64_t{1} << (bits - 1);
        const std::uint64_t m = rng() % 4 == 0 ? (top << 1) - 1 : rng() % 3 == 0 ? rng() % 5 : rng() % (top << 1);
        v = BigInt::from_u64(m);
        if (rng() & 1) mpz_neg(v.get(), v.get());
      }
    const auto got = integral_gram_schmidt(rows);
    const GramSchmidt gs = gram_schmidt(rows);
    BigRat product(BigInt(1), BigInt(1));
    bool independent = true;
    for (std::size_t k = 0; k < n && independent; ++k) {
      for (std::size_t j = 0; j < k && got; ++j) {
        BigRat want;
        mpq_mul(want.get(), gs.mu[k][j].get(), BigRat(got->d[j + 1], BigInt(1)).get());
        ASSERT_EQ(want, BigRat(got->lambda[k][j], BigInt(1))) << trial << " " << k << " " << j;
      }
      mpq_mul(product.get(), product.get(), gs.b[k].get());
      independent = product.sign() != 0;
      if (got && independent) {
        ASSERT_EQ(BigRat(got->d[k + 1], BigInt(1)), product) << trial << " " << k;
      }
    }
    EXPECT_EQ(got.has_value(), independent) << trial;
  }
}

// The reduction that works in the caller's rows gives what the one that
// copies them gives: after floating-point LLL (from eight rows), without
// it, and for dependent rows, which FLINT takes from eight rows on too.
TEST(Lll, ReducingMovedRowsGivesTheSameBasis) {
  std::mt19937_64 rng(17);
  for (int trial = 0; trial < 24; ++trial) {
    const std::size_t n = trial % 2 ? 8 + rng() % 17 : 2 + rng() % 6;
    Basis rows(n, Row(n + 1, BigInt(0)));
    for (std::size_t i = 0; i < n; ++i) {
      rows[i][i] = BigInt(1);
      for (int b = 0; b < static_cast<int>(8 * n); b += 60) {
        mpz_mul_2exp(rows[i][n].get(), rows[i][n].get(), 60);
        mpz_add_ui(rows[i][n].get(), rows[i][n].get(), rng() >> 4);
      }
    }
    if (trial % 3 == 0) rows[n - 1] = rows[0];  // dependent
    const BigRat delta = trial % 4 < 2 ? BigRat(BigInt(3), BigInt(4)) : BigRat(BigInt(99), BigInt(100));
    auto copied = lll_reduce(rows, delta);
    Basis moved_in = rows;
    auto moved = lll_reduce(std::move(moved_in), delta);
    ASSERT_TRUE(copied && moved) << trial;
    EXPECT_EQ(*copied, *moved) << trial;
  }
}

TEST(Lll, RoundingHalfwayAwayFromZero) {
  const std::pair<long, long> cases[][2] = {{{1, 2}, {1, 1}}, {{-1, 2}, {-1, 1}}, {{3, 2}, {2, 1}}, {{-5, 2}, {-3, 1}},
                                            {{7, 3}, {2, 1}}, {{-7, 3}, {-2, 1}}, {{0, 1}, {0, 1}}};
  for (const auto& c : cases)
    EXPECT_EQ(nearest_integer(BigRat(BigInt(c[0].first), BigInt(c[0].second))), BigInt(c[1].first));
}

// A basis from rows of small integers.
Basis b(std::initializer_list<std::initializer_list<long>> rows) {
  Basis out;
  for (auto r : rows) {
    Row row;
    for (long v : r) row.emplace_back(v);
    out.push_back(row);
  }
  return out;
}

TEST(Lll, EdgeCasesAndErrors) {
  EXPECT_EQ(*lll_reduce_default(b({{1, 1}, {2, 2}})), b({{0, 0}, {1, 1}}));
  EXPECT_EQ(*lll_reduce_default(b({{2, 0}, {1, 1}})), b({{1, 1}, {1, -1}}));
  EXPECT_EQ(lll_reduce_default({}).error().message(), "LLL expects at least one basis row");
  EXPECT_EQ(lll_reduce_default(b({{1, 2}, {1, 2, 3}})).error().message(),
            "row 1 has length 3; expected ambient dimension 2");
  for (auto [num, den] : {std::pair{1L, 4L}, {1L, 1L}, {-1L, 2L}})
    EXPECT_EQ(lll_reduce_with_delta(b({{1}}), BigRat(BigInt(num), BigInt(den))).error().kind(),
              LatticeError::Kind::DeltaOutOfRange);
  EXPECT_EQ(LatticeError(LatticeError::SwapLimit{2'000'001}).message(),
            "LLL reduction aborted after 2000001 swaps (degenerate span or oversized basis)");
}

// What the exact data say of independent rows: whether every |μ| ≤ 1/2
// (size) and every Lovász inequality holds; `strict` asks for |μ| < 1/2 and
// strict inequalities, what balls can prove. Read off the fraction-free
// data (d_{j+1}·μ_kj = λ_kj), so 3000-bit rows stay quick.
struct Exact {
  bool size, lovasz;
};
Exact exact_check(const Basis& rows, const BigRat& delta, bool strict) {
  const auto gs = integral_gram_schmidt(rows);
  Exact out{true, true};
  BigInt twice, lhs, rhs;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    for (std::size_t j = 0; j < k; ++j) {
      mpz_mul_2exp(twice.get(), gs->lambda[k][j].get(), 1);
      const int c = mpz_cmpabs(twice.get(), gs->d[j + 1].get());
      if (strict ? c >= 0 : c > 0) out.size = false;
    }
    // q·(d_{k+1}·d_{k−1} + λ²) against p·d_k²
    const BigInt& l = gs->lambda[k][k - 1];
    mpz_mul(lhs.get(), gs->d[k + 1].get(), gs->d[k - 1].get());
    mpz_addmul(lhs.get(), l.get(), l.get());
    mpz_mul(lhs.get(), lhs.get(), delta.den().get());
    mpz_mul(rhs.get(), gs->d[k].get(), gs->d[k].get());
    mpz_mul(rhs.get(), rhs.get(), delta.num().get());
    const int c = mpz_cmp(lhs.get(), rhs.get());
    if (strict ? c <= 0 : c < 0) out.lovasz = false;
  }
  return out;
}

bool exactly_reduced(const Basis& rows, const BigRat& delta, bool strict) {
  const Exact e = exact_check(rows, delta, strict);
  return e.size && e.lovasz;
}

bool ball_certifies(Basis& rows, const BigRat& delta) { return flint::ball_lll_certify(rows, delta.num(), delta.den()); }

// A reduced basis as it is (variants 0 and 3), with a size reduction undone
// (1) or with two neighbouring rows exchanged (2).
Basis variant_of(Basis v, int variant, std::mt19937_64& rng) {
  const std::size_t n = v.size(), d = v.front().size();
  const std::size_t k = 1 + rng() % (n - 1), j = rng() % k;
  if (variant == 1) {
    const BigInt c(static_cast<long>(rng() % 7) - 3);
    for (std::size_t col = 0; col < d; ++col) mpz_addmul(v[k][col].get(), c.get(), v[j][col].get());
  }
  if (variant == 2) std::swap(v[k], v[k - 1]);
  return v;
}

// n random rows of d entries of about `bits` bits, each of either sign.
Basis random_rows(std::mt19937_64& rng, std::size_t n, std::size_t d, int bits) {
  Basis rows(n, Row(d));
  for (auto& row : rows)
    for (auto& v : row) {
      for (int b = 0; b < bits; b += 60) {
        mpz_mul_2exp(v.get(), v.get(), 60);
        mpz_add_ui(v.get(), v.get(), rng() >> 4);
      }
      if (rng() & 1) mpz_neg(v.get(), v.get());
    }
  return rows;
}

// The ball certificate against the exact check on a random family: reduced
// bases of entries from 8 to 3000 bits, the same with a row moved by a
// multiple of an earlier one (size reduction undone), with two rows
// exchanged (Lovász broken, mostly), and judged at a larger δ than they
// were reduced for. Whatever the balls accept is exactly reduced and spans
// the same lattice (the same Gram determinant, only size reductions); every
// basis the exact check finds strictly reduced they accept, and none whose
// Lovász conditions it finds failing.
TEST(Lll, BallCertificateAgreesWithTheExactCheck) {
  std::mt19937_64 rng(406);
  const BigRat three_quarters(BigInt(3), BigInt(4)), close(BigInt(99), BigInt(100));
  int accepted = 0, refused = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const std::size_t n = 2 + rng() % 13, d = n + rng() % 3;
    const int bits = std::array{8, 100, 1000, 3000}[trial % 4];
    const Basis rows = random_rows(rng, n, d, bits);
    auto reduced = lll_reduce(rows, three_quarters);
    ASSERT_TRUE(reduced) << trial;
    for (int variant = 0; variant < 4; ++variant) {
      const Basis v = variant_of(*reduced, variant, rng);
      const BigRat& delta = variant == 3 ? close : three_quarters;
      Basis out = v;
      const bool ok = ball_certifies(out, delta);
      if (ok) {
        EXPECT_TRUE(exactly_reduced(out, delta, false)) << trial << " " << variant;
        EXPECT_EQ(integral_gram_schmidt(out)->d.back(), integral_gram_schmidt(v)->d.back()) << trial << " " << variant;
      } else {
        EXPECT_FALSE(exactly_reduced(v, delta, true)) << trial << " " << variant;
      }
      // Size reduction leaves the B_i, so rows size-reduced already that
      // fail Lovász fail it still.
      const Exact e = exact_check(v, delta, false);
      if (e.size && !e.lovasz) EXPECT_FALSE(ok) << trial << " " << variant;
      (ok ? accepted : refused) += 1;
    }
  }
  EXPECT_GT(accepted, 60);
  EXPECT_GT(refused, 10);
}

// The double-precision certificate on a random family against the exact
// check: reduced bases of 8 to 400 bits and up to 40 rows (Gram entries in
// double range), the same with a size reduction undone, with two rows
// exchanged, and judged at δ = 99/100. What it accepts is exactly reduced
// and spans the same lattice, it refuses the ties and what fails Lovász,
// and it decides most strictly reduced bases itself (else it would save
// nothing).
TEST(Lll, DoubleCertificateAcceptsOnlyReducedBases) {
  std::mt19937_64 rng(407);
  const BigRat three_quarters(BigInt(3), BigInt(4)), close(BigInt(99), BigInt(100));
  int accepted = 0, strictly = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const std::size_t n = 2 + rng() % (trial < 30 ? 14 : 39), d = n + rng() % 3;
    const int bits = std::array{8, 100, 400}[trial % 3];
    const Basis rows = random_rows(rng, n, d, bits);
    auto reduced = lll_reduce(rows, three_quarters);
    ASSERT_TRUE(reduced) << trial;
    for (int variant = 0; variant < 4; ++variant) {
      const Basis v = variant_of(*reduced, variant, rng);
      const BigRat& delta = variant == 3 ? close : three_quarters;
      Basis out = v;
      const bool ok = flint::double_lll_certify(out, delta.num(), delta.den());
      if (ok) {
        EXPECT_TRUE(exactly_reduced(out, delta, false)) << trial << " " << variant;
        EXPECT_EQ(integral_gram_schmidt(out)->d.back(), integral_gram_schmidt(v)->d.back()) << trial << " " << variant;
      }
      const Exact e = exact_check(v, delta, false);
      if (e.size && !e.lovasz) EXPECT_FALSE(ok) << trial << " " << variant;
      accepted += ok;
      strictly += exactly_reduced(v, delta, true);
    }
  }
  EXPECT_GT(accepted, strictly * 9 / 10);
  Basis half = b({{2, 0, 0}, {1, 3, 0}, {0, 0, 7}}), square = b({{5, 0}, {0, 4}}), flat = b({{1, 2}, {2, 4}});
  EXPECT_FALSE(flint::double_lll_certify(half, BigInt(3), BigInt(4)));
  EXPECT_FALSE(flint::double_lll_certify(square, BigInt(16), BigInt(25)));
  EXPECT_TRUE(flint::double_lll_certify(square, BigInt(3), BigInt(5)));
  EXPECT_FALSE(flint::double_lll_certify(flat, BigInt(3), BigInt(4)));
}

// Ties the balls cannot decide go to the exact check: |μ| = 1/2 exactly,
// and Lovász equality (B_1 = 16 = (16/25)·25).
TEST(Lll, BallCertificateLeavesTiesToTheExactCheck) {
  Basis half = b({{2, 0, 0}, {1, 3, 0}, {0, 0, 7}}), square = b({{5, 0}, {0, 4}});
  EXPECT_FALSE(ball_certifies(half, BigRat(BigInt(3), BigInt(4))));
  EXPECT_EQ(half, b({{2, 0, 0}, {1, 3, 0}, {0, 0, 7}}));
  EXPECT_TRUE(exactly_reduced(half, BigRat(BigInt(3), BigInt(4)), false));
  EXPECT_FALSE(ball_certifies(square, BigRat(BigInt(16), BigInt(25))));
  EXPECT_TRUE(ball_certifies(square, BigRat(BigInt(3), BigInt(5))));
  EXPECT_FALSE(ball_certifies(square, BigRat(BigInt(2), BigInt(3))));
  // A lattice reduced through the certificate in the reduction itself: the
  // tie of |μ| = 1/2 comes back as the exact loop leaves it.
  EXPECT_EQ(*lll_reduce_default(half), half);
}

}  // namespace
}  // namespace vantorel::lll
