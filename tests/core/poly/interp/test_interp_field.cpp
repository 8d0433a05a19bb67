// The F_p toolkit of sparse interpolation.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/poly/interp/field.hpp"
#include "core/poly/interp/sparse_interp.hpp"

namespace vantorel::interp {
namespace {

TEST(InterpField, PrimitiveRootsInversesAndLogs) {
  EXPECT_EQ(primitive_root(2), 1u);
  EXPECT_EQ(primitive_root(3), 2u);
  EXPECT_EQ(primitive_root(7), 3u);
  EXPECT_EQ(primitive_root(997), 7u);
  // An inverse of zero does not exist, and inv_mod reports that as 0 instead of an empty optional.
  // For 3 it gives 5, as 3·5 = 15 = 1 modulo 7.
  EXPECT_EQ(inv_mod(3, 7), 5u);
  EXPECT_EQ(inv_mod(0, 7), 0u);
  EXPECT_EQ(discrete_log(3, 1, 7), 0u);
  EXPECT_EQ(discrete_log(3, 6, 7), 3u);
  // Zero is no power of a generator, so the log is absent; 3^3 = 27 = 6 above has log 3.
  EXPECT_FALSE(discrete_log(3, 0, 7));
  const std::uint64_t p = 1'000'003;
  const std::uint64_t g = primitive_root(p);
  // Logs are unique only in 0..p-2, so the last exponent, 1,000,001, is the largest one that can
  // come back unchanged.
  for (std::uint64_t e : {0ull, 1ull, 12345ull, 999'999ull, 1'000'001ull}) EXPECT_EQ(discrete_log(g, pow_mod(g, e, p), p), e);
}

TEST(InterpField, DensePolynomials) {
  const std::uint64_t p = 7;
  // Coefficients run from the constant term up, and 6 stands for -1 modulo 7: these are x^2 - 1
  // and x - 1.
  const Dense x2m1{6, 0, 1}, xm1{6, 1};
  auto qr = poly_divrem(x2m1, xm1, p);
  ASSERT_TRUE(qr);
  EXPECT_EQ(qr->first, (Dense{1, 1}));
  // The comparison is exact, so the zero remainder has to be the one-element {0}, not an empty
  // vector.
  EXPECT_EQ(qr->second, (Dense{0}));
  EXPECT_FALSE(poly_divrem(x2m1, Dense{0, 0}, p));
  EXPECT_EQ(poly_gcd(x2m1, Dense{2, 4, 1}, p), (Dense{6, 1}));  // x^2 - 3x + 2
  EXPECT_EQ(poly_gcd(Dense{0}, Dense{0}, p), (Dense{0}));
  // The inverse of 4 is 2, so 4x + 2 scales to x + 4.
  EXPECT_EQ(poly_make_monic(Dense{2, 4}, p), (Dense{4, 1}));
  // x^7 = x modulo x^2 + 1 over F_7 reduces like Frobenius: x^7 = x^(7 mod 4) * ... = -x.
  EXPECT_EQ(poly_powmod(Dense{0, 1}, 7, Dense{1, 0, 1}, p), (Dense{0, 6}));
  EXPECT_EQ(poly_mulmod(Dense{3, 1}, Dense{2, 1}, Dense{1, 0, 1}, p), (Dense{5, 5}));  // x^2+5x+6, x^2 = -1
  // A modulus that vanishes modulo p, whether written as zeros or as
  // multiples of p, has no remainder: absent, never a crash.
  for (const Dense& zero : {Dense{0}, Dense{0, 0}, Dense{7, 14}, Dense{0, 21, 7}}) {
    EXPECT_FALSE(poly_mulmod(Dense{1, 1}, Dense{2, 1}, zero, p));
    EXPECT_FALSE(poly_powmod(Dense{0, 1}, 5, zero, p));
  }
}

TEST(InterpField, RootsAndLinearSystems) {
  std::uint64_t state = 99;
  Residues roots;
  ASSERT_TRUE(roots_mod_p(Dense{1, 0, 1}, 5, state, roots));
  std::sort(roots.begin(), roots.end());
  EXPECT_EQ(roots, (Residues{2, 3}));
  roots.clear();
  // -1 is not a square modulo 7. Having no roots still counts as success, with an empty list.
  ASSERT_TRUE(roots_mod_p(Dense{1, 0, 1}, 7, state, roots));
  EXPECT_TRUE(roots.empty());
  // (x - 1)(x - 5)(x - 100) over F_1009
  const std::uint64_t p = 1009;
  Dense f{1};
  for (std::uint64_t r : {1, 5, 100}) {
    // Multiplies f by x - r: each coefficient moves up one degree and, times r, is subtracted in
    // place. From {1}, r = 1 gives {1008, 1}, then r = 5 gives {5, 1003, 1}.
    Dense g(f.size() + 1, 0);
    for (std::size_t i = 0; i < f.size(); ++i) {
      g[i + 1] = add_mod(g[i + 1], f[i], p);
      g[i] = sub_mod(g[i], mul_mod(f[i], r, p), p);
    }
    f = g;
  }
  roots.clear();
  ASSERT_TRUE(roots_mod_p(f, p, state, roots));
  std::sort(roots.begin(), roots.end());
  EXPECT_EQ(roots, (Residues{1, 5, 100}));
  // The system is consistent (y = 1, x free), yet a singular matrix is refused because the
  // solution is not unique.
  EXPECT_FALSE(solve_mod_p({{0, 1}, {0, 2}}, {1, 2}, 7));
  auto x = solve_mod_p({{1, 1}, {1, 6}}, {3, 6}, 7);  // x + y = 3, x - y = 6
  ASSERT_TRUE(x);
  EXPECT_EQ(*x, (Residues{1, 2}));
}

TEST(InterpField, XorshiftDrawsAreReproducible) {
  std::uint64_t a = 0xDEADBEEFCAFEBABEULL, b = a;
  EXPECT_EQ(random_residues(a, 101, 5), random_residues(b, 101, 5));
  // Modulo 3 a plain draw would be zero about one time in three, so 50 draws would almost surely
  // expose a missing exclusion.
  for (std::uint64_t r : random_nonzero_residues(a, 3, 50)) EXPECT_NE(r, 0u);
}

TEST(InterpField, DenseInterpolationAndRepeatedPoints) {
  const std::uint64_t values[] = {6, 9, 14};  // x^2 + 5 at 1, 2, 3
  // Terms are (coefficient, exponent) pairs by rising exponent, and the vanishing x term is left
  // out.
  const SparseTerms expect{{5, 0}, {1, 2}};
  EXPECT_EQ(dense_interpolate(values, 1009), expect);
  const std::uint64_t four[] = {1, 2, 3, 4};
  EXPECT_TRUE(dense_interpolate(four, 3).empty());  // points repeat modulo 3
}

}  // namespace
}  // namespace vantorel::interp
