// The matrix route over a prime field against the Buchberger run over the
// same field: the reduced basis is unique, so both must give the same set
// of monic polynomials, under every order, on homogeneous and affine
// systems, including ideals that turn out to be the whole ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/poly/groebner/modp.hpp"
#include "core/poly/groebner/modp_matrix.hpp"
#include "core/poly/groebner/modular.hpp"

namespace gb = vantorel::groebner;
namespace modp = vantorel::groebner::modp;
using vantorel::MonomialOrder;

namespace matrix_basis_test {

// A random polynomial in n variables with terms of degree at most `deg`
// (exactly `deg` when homogeneous) and coefficients below p.
modp::ModPoly random_poly(std::mt19937_64& rng, const gb::Ring& ring, const modp::Field& f, unsigned deg,
                          bool homogeneous) {
  const std::size_t n = ring.n_vars(), w = ring.width();
  std::vector<std::uint32_t> mono;
  std::vector<ulong> coeff;
  const int terms = 2 + static_cast<int>(rng() % 4);
  for (int k = 0; k < terms; ++k) {
    gb::Exponents e(n, 0);
    const unsigned d = homogeneous ? deg : static_cast<unsigned>(rng() % (deg + 1));
    for (unsigned u = 0; u < d; ++u) ++e[rng() % n];
    mono.resize(mono.size() + w);
    ring.encode(e, mono.data() + mono.size() - w);
    // Small coefficients now and then, so that cancellations happen.
    coeff.push_back(rng() % 3 == 0 ? 1 + rng() % 3 : 1 + rng() % (f.p - 1));
  }
  // Sorted greatest first, equal monomials merged, zeros dropped.
  std::vector<std::size_t> idx(coeff.size());
  for (std::size_t k = 0; k < idx.size(); ++k) idx[k] = k;
  std::sort(idx.begin(), idx.end(),
            [&](std::size_t a, std::size_t b) { return ring.cmp(&mono[a * w], &mono[b * w]) > 0; });
  modp::ModPoly out;
  for (std::size_t k : idx) {
    const std::uint32_t* m = &mono[k * w];
    if (!out.empty() && std::equal(m, m + w, out.term(out.size() - 1, w))) {
      out.coeff.back() = n_addmod(out.coeff.back(), coeff[k], f.p);
      if (out.coeff.back() == 0) {
        out.coeff.pop_back();
        out.mono.resize(out.mono.size() - w);
      }
      continue;
    }
    out.mono.insert(out.mono.end(), m, m + w);
    out.coeff.push_back(coeff[k]);
  }
  return out;
}

using Terms = std::vector<std::pair<std::vector<std::uint32_t>, ulong>>;

std::vector<Terms> as_set(const std::vector<modp::ModPoly>& b, std::size_t w) {
  std::vector<Terms> out;
  for (const auto& p : b) {
    Terms t;
    for (std::size_t k = 0; k < p.size(); ++k)
      t.emplace_back(std::vector<std::uint32_t>(p.term(k, w), p.term(k, w) + w), p.coeff[k]);
    out.push_back(std::move(t));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace matrix_basis_test

using matrix_basis_test::as_set;
using matrix_basis_test::random_poly;

TEST(MatrixBasisModP, RandomSystemsAgreeWithTheBuchbergerRun) {
  std::mt19937_64 rng(20261229);
  const MonomialOrder orders[] = {MonomialOrder::Lex, MonomialOrder::GrLex, MonomialOrder::GrevLex};
  // A word prime as the modular route uses, and a tiny one where
  // coefficients collide and cancel often.
  const ulong primes[] = {gb::modular::first_prime(), 7};
  int nontrivial = 0;
  for (int trial = 0; trial < 90; ++trial) {
    const gb::Ring ring(2 + trial % 3, orders[trial % 3]);
    const modp::Field f(primes[(trial / 3) % 2]);
    const bool homogeneous = trial % 4 == 0;
    std::vector<modp::ModPoly> gens;
    const int count = 2 + static_cast<int>(rng() % 3);
    for (int k = 0; k < count; ++k) gens.push_back(random_poly(rng, ring, f, 1 + rng() % 3, homogeneous));
    auto want = modp::basis(ring, f, gens);
    auto got = modp::matrix_basis(ring, f, gens);
    ASSERT_TRUE(want && got);
    EXPECT_EQ(as_set(*got, ring.width()), as_set(*want, ring.width())) << "trial " << trial;
    for (std::size_t k = 1; k < got->size(); ++k)
      EXPECT_GT(ring.cmp((*got)[k - 1].term(0, ring.width()), (*got)[k].term(0, ring.width())), 0);
    nontrivial += want->size() > 1;
  }
  EXPECT_GE(nontrivial, 30);
}
