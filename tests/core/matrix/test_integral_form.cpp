// Integer Krylov work on a rational matrix B/d: chains against FLINT's
// rational matrix products, the cyclic test against FLINT's minpoly, the
// annihilation test on the characteristic and minimal polynomials and on a
// polynomial coprime to them.
#include <gtest/gtest.h>

#include <flint/fmpq_mat.h>
#include <flint/fmpq_poly.h>

#include <random>

#include "core/flint/poly.hpp"
#include "core/matrix/integral_form.hpp"
#include "test_values.hpp"

namespace vantorel::linear_algebra {
namespace {

using testing::q;

// Checks IntegralForm and columns_independent on small matrices, using FLINT's rational arithmetic
// as the reference. The helper class copies a square RationalRows into a FLINT matrix that it owns
// until destruction, then answers with powers applied to a vector or with the characteristic and
// minimal polynomials. The tests build it and an IntegralForm from the same rows and compare the
// results. Random inputs come from fixed seeds.
class Flint {
 public:
  explicit Flint(const RationalRows& a) : n_(static_cast<slong>(a.size())) {
    fmpq_mat_init(m_, n_, n_);
    for (slong i = 0; i < n_; ++i)
      for (slong j = 0; j < n_; ++j) fmpq_set_mpq(fmpq_mat_entry(m_, i, j), a[i][j].get());
  }
  ~Flint() { fmpq_mat_clear(m_); }
  // A^k·v.
  std::vector<BigRat> power_times(std::size_t k, const std::vector<BigRat>& v) {
    fmpq_mat_t x, y;
    fmpq_mat_init(x, n_, 1);
    fmpq_mat_init(y, n_, 1);
    for (slong i = 0; i < n_; ++i) fmpq_set_mpq(fmpq_mat_entry(x, i, 0), v[i].get());
    // Multiplies the vector k times rather than forming A^k. The swap puts the newest product back
    // in x, and k = 0 returns v unchanged.
    for (std::size_t s = 0; s < k; ++s) {
      fmpq_mat_mul(y, m_, x);
      fmpq_mat_swap(x, y);
    }
    std::vector<BigRat> out(v.size());
    for (slong i = 0; i < n_; ++i) fmpq_get_mpq(out[i].get(), fmpq_mat_entry(x, i, 0));
    fmpq_mat_clear(x);
    fmpq_mat_clear(y);
    return out;
  }
  // (numerator of charpoly, numerator of minpoly); returns the minpoly degree.
  slong polys(fmpz_poly_t cp, fmpz_poly_t mp) {
    // Only these two are local; the caller initialises and clears cp and mp.
    fmpq_poly_t c, m;
    fmpq_poly_init(c);
    fmpq_poly_init(m);
    fmpq_mat_charpoly(c, m_);
    fmpq_mat_minpoly(m, m_);
    // Dropping the denominator scales the polynomial by a non-zero constant, so it annihilates the
    // same matrices. For λ² - 5/2 λ + 6 the numerator is 2λ² - 5λ + 12.
    fmpq_poly_get_numerator(cp, c);
    fmpq_poly_get_numerator(mp, m);
    const slong d = fmpq_poly_degree(m);
    fmpq_poly_clear(c);
    fmpq_poly_clear(m);
    return d;
  }

 private:
  slong n_;
  fmpq_mat_t m_;
};

// The generator is taken by reference, so successive calls continue one sequence and do not repeat
// a matrix's draws.
RationalRows random_rows(std::mt19937& rng, std::size_t n) {
  std::uniform_int_distribution<long> num(-4, 4), den(1, 3);
  RationalRows a(n, std::vector<BigRat>(n));
  for (auto& row : a)
    for (auto& x : row) x = q(num(rng), den(rng));
  return a;
}

TEST(IntegralForm, ChainsMatchRationalPowers) {
  std::mt19937 rng(31);
  std::uniform_int_distribution<long> num(-5, 5), den(1, 4);
  for (std::size_t n : {1u, 3u, 5u}) {
    const RationalRows a = random_rows(rng, n);
    std::vector<BigRat> v(n);
    for (auto& x : v) x = q(num(rng), den(rng));
    std::vector<IntegerColumn> columns;
    std::vector<flint::Fmpz> dens;
    IntegralForm(a).chain(v, n + 1, columns, dens);
    // Guards the indexing below: entry k stands for A^k·v, with k running from 0 to n.
    ASSERT_EQ(columns.size(), n + 1);
    Flint f(a);
    for (std::size_t k = 0; k <= n; ++k) {
      // The sign belongs in the column; the denominator must stay positive.
      EXPECT_GT(dens[k].sign(), 0);
      EXPECT_EQ(rational_column(columns[k], dens[k]), f.power_times(k, v)) << "n " << n << " k " << k;
    }
  }
}

TEST(IntegralForm, CyclicAndAnnihilation) {
  std::mt19937 rng(32);
  std::vector<RationalRows> cases;
  // These fill indices 0 to 5. The checks after the loop address the next three cases as 6, 7 and
  // 8, so the order of insertion matters.
  for (int r = 0; r < 6; ++r) cases.push_back(random_rows(rng, 4));
  // The minimal polynomial (λ - 2)(λ - 3) has degree 2, below the size 3.
  cases.push_back({{q(2), q(0), q(0)}, {q(0), q(2), q(0)}, {q(0), q(0), q(3)}});  // derogatory
  cases.push_back({{q(1), q(0)}, {q(0), q(2)}});  // cyclic, but through no unit vector
  cases.push_back({{q(0), q(-6)}, {q(1), q(5, 2)}});  // a companion block: e_0 spans
  for (const RationalRows& a : cases) {
    const IntegralForm form(a);
    fmpz_poly_t cp, mp;
    fmpz_poly_init(cp);
    fmpz_poly_init(mp);
    const slong degree = Flint(a).polys(cp, mp);
    // The implication runs one way only: diag(1, 2) has a minimal polynomial of full degree, yet
    // cyclic() is expected to be false for it.
    if (form.cyclic()) EXPECT_EQ(degree, static_cast<slong>(a.size()));
    // By Cayley-Hamilton a matrix is a root of its characteristic polynomial.
    EXPECT_TRUE(form.annihilated_by(cp));
    EXPECT_TRUE(form.annihilated_by(mp));
    if (fmpz_poly_degree(mp) >= 1) {
      fmpz_poly_t shifted;  // mp + 1 is coprime to mp: no annihilator
      fmpz_poly_init(shifted);
      fmpz_poly_set(shifted, mp);
      fmpz_t c;
      fmpz_init(c);
      // Raising the constant term by 1 makes the value at the matrix 0 + I, the identity, which is
      // not zero.
      fmpz_poly_get_coeff_fmpz(c, mp, 0);
      fmpz_add_ui(c, c, 1);
      fmpz_poly_set_coeff_fmpz(shifted, 0, c);
      EXPECT_FALSE(form.annihilated_by(shifted));
      fmpz_clear(c);
      fmpz_poly_clear(shifted);
    }
    fmpz_poly_clear(cp);
    fmpz_poly_clear(mp);
  }
  EXPECT_FALSE(IntegralForm(cases[6]).cyclic());
  EXPECT_FALSE(IntegralForm(cases[7]).cyclic());
  EXPECT_TRUE(IntegralForm(cases[8]).cyclic());
}

TEST(IntegralForm, ColumnsIndependent) {
  auto col = [](std::initializer_list<long> v) {
    IntegerColumn c;
    for (long x : v) c.emplace_back(x);
    return c;
  };
  // No columns at all count as independent, while the single zero column in the last check does
  // not.
  EXPECT_TRUE(columns_independent({}, {}, 2));
  EXPECT_TRUE(columns_independent({col({1, 0})}, {col({1, 1})}, 2));
  // The two lists are tested jointly: (2, 4) is twice (1, 2), although each column alone is
  // independent.
  EXPECT_FALSE(columns_independent({col({2, 4})}, {col({1, 2})}, 2));
  EXPECT_FALSE(columns_independent({col({1, 0}), col({0, 1})}, {col({1, 1})}, 2));  // more than n
  EXPECT_FALSE(columns_independent({}, {col({0, 0})}, 2));
}

}  // namespace
}  // namespace vantorel::linear_algebra
