// The modular grevlex route against the rational Buchberger run: the same
// reduced basis in the same order, also when a prime of the run is unlucky,
// and no basis of a larger ideal when every prime of the run sees one.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/flint/word_field.hpp"
#include "core/poly/groebner/buchberger.hpp"
#include "core/poly/groebner/engine.hpp"
#include "core/poly/groebner/modp.hpp"
#include "core/poly/groebner/modular.hpp"
#include "test_gbpoly_text.hpp"

using vantorel::BigInt;
using vantorel::BigRat;
using vantorel::GbPoly;
namespace gb = vantorel::groebner;

namespace {

const gb::Ring kRing(3, vantorel::MonomialOrder::GrevLex);

std::vector<GbPoly> exact(const std::vector<GbPoly>& gens) {
  auto g = gb::buchberger(kRing, gb::to_work_list(gens, kRing));
  EXPECT_TRUE(g.has_value());
  return gb::to_monic_list(*g, kRing);
}

// The modular route's basis; fails the test when it gives none.
std::vector<GbPoly> modular_basis(const std::vector<GbPoly>& gens) {
  auto m = gb::modular::grevlex_basis(kRing, gb::to_work_list(gens, kRing));
  EXPECT_TRUE(m.has_value() && m->has_value());
  if (!m || !*m) return {};
  return gb::to_monic_list(**m, kRing);
}

// The terms of each element, in list order, as text.
std::string text(const std::vector<GbPoly>& b) {
  std::string out;
  for (const GbPoly& p : b) {
    for (const auto& [e, c] : p.terms) {
      out += c.to_string() + "*[";
      for (auto x : e) out += std::to_string(x) + ",";
      out += "] ";
    }
    out += "; ";
  }
  return out;
}

std::string decimal(const fmpz_t a) {
  char* s = fmpz_get_str(nullptr, 10, a);
  std::string out(s);
  flint_free(s);
  return out;
}

// A random polynomial of total degree at most `deg` (homogeneous of degree
// `deg` with `homogeneous`) with coefficients of up to `bits` bits.
GbPoly random_poly(std::mt19937_64& rng, unsigned deg, bool homogeneous, unsigned bits) {
  GbPoly out{{}, 3};
  const int terms = 2 + static_cast<int>(rng() % 4);
  for (int k = 0; k < terms; ++k) {
    GbPoly::Exponents e(3, 0);
    const unsigned d = homogeneous ? deg : static_cast<unsigned>(rng() % (deg + 1));
    for (unsigned u = 0; u < d; ++u) ++e[rng() % 3];
    vantorel::flint::Fmpz c(static_cast<long>(rng() % 19) - 9);
    for (unsigned b = 64; b <= bits; b += 64) {
      fmpz_mul_2exp(c.get(), c.get(), 60);
      fmpz_add_ui(c.get(), c.get(), rng() >> 4);
    }
    if (fmpz_is_zero(c.get())) fmpz_one(c.get());
    out = GbPoly::add(out, GbPoly::monomial(e, BigRat(*BigInt::parse(decimal(c.get())), BigInt(1))));
  }
  return out;
}

}  // namespace

TEST(ModularGrevlex, RandomSystemsGiveTheRationalRunsBasisInItsOrder) {
  std::mt19937_64 rng(20261229);
  for (int trial = 0; trial < 24; ++trial) {
    const bool homogeneous = trial % 3 == 0;
    const unsigned bits = trial % 2 ? 8 : 200;
    std::vector<GbPoly> gens;
    for (int k = 0; k < 3; ++k) gens.push_back(random_poly(rng, 2 + rng() % 2, homogeneous, bits));
    EXPECT_EQ(text(modular_basis(gens)), text(exact(gens))) << "trial " << trial;
  }
}

// Generators whose leading forms share the factor x: their homogenisations
// meet on a line at infinity, the ideal of F^h is not saturated, and the
// affine basis modulo a prime is taken from the homogeneous run.
TEST(ModularGrevlex, SystemsWithACommonFactorAtInfinity) {
  std::mt19937_64 rng(112);
  const GbPoly x = GbPoly::monomial({1, 0, 0}, BigRat(BigInt(1), BigInt(1)));
  int checked = 0;
  for (int trial = 0; trial < 12; ++trial) {
    const unsigned bits = trial % 2 ? 8 : 200;
    std::vector<GbPoly> gens;
    for (int k = 0; k < 3; ++k)
      gens.push_back(GbPoly::add(GbPoly::mul(x, random_poly(rng, 1, true, bits)), random_poly(rng, 1, false, bits)));
    const auto want = exact(gens);
    if (want.size() == 1 && want[0] == GbPoly::constant(BigRat(BigInt(1), BigInt(1)), 3)) continue;  // the unit ideal
    EXPECT_EQ(text(modular_basis(gens)), text(want)) << "trial " << trial;
    ++checked;
  }
  EXPECT_GE(checked, 6);
}

TEST(ModularGrevlex, AnUnluckyFirstPrimeIsLeftOut) {
  // Modulo the first prime the S-pair of the two generators vanishes, so
  // that prime sees the basis [x², xy] instead of one with y² in it.
  const std::string p = std::to_string(gb::modular::first_prime());
  const auto gens = vantorel::test::parse_all({("x^2 + " + p + "*y").c_str(), "x*y"}, "xyz");
  const auto b = modular_basis(gens);
  EXPECT_EQ(text(b), text(exact(gens)));
  EXPECT_EQ(b.size(), 3u);
}

TEST(ModularGrevlex, AFactorInvertibleModuloEveryPrimeOfTheRunIsNotLost) {
  // N the product of the first primes: modulo each of them the first
  // generator is x³ − x, and the images generate another ideal than the
  // one over Q, on every prime the route tries first.
  vantorel::flint::Fmpz n(1);
  ulong q = gb::modular::first_prime();
  for (int k = 0; k < 12; ++k, q = vantorel::flint::next_prime(q)) fmpz_mul_ui(n.get(), n.get(), q);
  const auto gens = vantorel::test::parse_all({("x^3 + " + decimal(n.get()) + "*x*y - x").c_str(), "z^2 - x", "y^2 - y"}, "xyz");
  auto m = gb::modular::grevlex_basis(kRing, gb::to_work_list(gens, kRing));
  ASSERT_TRUE(m.has_value());
  if (*m) EXPECT_EQ(text(gb::to_monic_list(**m, kRing)), text(exact(gens)));
}

TEST(ModularGrevlex, TheOrderRunTakesOverWhereTheRationalRunHalted) {
  // The public route: a rational run that halts on coefficient size, then
  // the modular route whose mirrored run starts from the halted state. The
  // basis and its order must be those of the rational run carried through.
  std::mt19937_64 rng(4711);
  int halted_runs = 0;
  for (int trial = 0; trial < 10; ++trial) {
    std::vector<GbPoly> gens;
    for (int k = 0; k < 3; ++k) gens.push_back(random_poly(rng, 2 + rng() % 2, trial % 3 == 0, 200));
    gb::Halted halted;
    auto probe = gb::buchberger(kRing, gb::to_work_list(gens, kRing), 512, &halted);
    ASSERT_TRUE(probe.has_value());
    if (!probe->empty()) continue;
    ++halted_runs;
    // Modulo a prime, the run taken over is the full mirrored run.
    const gb::modp::Field f(gb::modular::first_prime());
    ASSERT_TRUE(gb::modp::takes_over(halted, f));
    std::vector<gb::modp::ModPoly> images;
    for (const auto& g : gb::to_work_list(gens, kRing)) images.push_back(gb::modp::image(g, kRing, f));
    auto full = gb::modp::basis(kRing, f, images);
    auto resumed = gb::modp::basis_from(kRing, f, halted);
    ASSERT_TRUE(full && resumed);
    ASSERT_EQ(full->size(), resumed->size()) << "trial " << trial;
    for (std::size_t e = 0; e < full->size(); ++e) {
      EXPECT_EQ((*full)[e].mono, (*resumed)[e].mono) << "trial " << trial;
      EXPECT_EQ((*full)[e].coeff, (*resumed)[e].coeff) << "trial " << trial;
    }
    auto got = vantorel::buchberger::groebner_basis(gens, vantorel::MonomialOrder::GrevLex);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(text(*got), text(exact(gens))) << "trial " << trial;
  }
  EXPECT_GE(halted_runs, 4);
}
