// The algebra on y² = P: local series, residues at places against numeric
// contour integrals, the certified residue divisor and its refusals, the
// group law and the orders of points against PARI/GP (torsion points of
// orders 2 to 12 from Kubert's families), FIND-ORDER verdicts, the quartic
// models checked by substituting places back, Miller's functions, and the
// stopped divisor search.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <set>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/curve.hpp"
#include "test_gp.hpp"
#include "test_places.hpp"
#include "test_qpoly_literals.hpp"

namespace vantorel {
namespace {

using testing::at_inf;
using testing::finite;
using testing::P;
using testing::q;
using testing::rf;
using vanhoeij::LocalSeries;
using Place = residues::PlaceResidue;

BigRat parse_rat(const std::string& s) {
  const auto slash = s.find('/');
  if (slash == std::string::npos) return BigRat(*BigInt::parse(s), BigInt(1));
  return BigRat(*BigInt::parse(s.substr(0, slash)), *BigInt::parse(s.substr(slash + 1)));
}

// ---- series ----------------------------------------------------------------------------

TEST(LocalSeries, Arithmetic) {
  using namespace vanhoeij;
  EXPECT_EQ(*series_inverse({{0, q(2)}}, 3), (LocalSeries{{0, q(1, 2)}}));
  EXPECT_EQ(*series_inverse({{1, q(1)}, {2, q(1)}}, 3), (LocalSeries{{-1, q(1)}, {0, q(-1)}, {1, q(1)}, {2, q(-1)}}));
  EXPECT_FALSE(series_inverse({}, 3));
  EXPECT_EQ(series_mul({{-1, q(1)}}, {{1, q(1)}, {3, q(1)}}, 2), (LocalSeries{{0, q(1)}}));
  EXPECT_TRUE(series_add({{0, q(1)}}, {{0, q(-1)}}).empty());
  EXPECT_EQ(poly_at_place(P({0, 0, 1}), q(1), 1, 10), (LocalSeries{{0, q(1)}, {1, q(2)}, {2, q(1)}}));
  EXPECT_EQ(poly_at_place(P({0, 0, 1}), q(1), 1, 2), (LocalSeries{{0, q(1)}, {1, q(2)}}));
  EXPECT_EQ(poly_at_infinity(P({1, 1}), 2, 10), (LocalSeries{{0, q(1)}, {-2, q(1)}}));
  EXPECT_EQ(ratfn_at_infinity(rf(P({1}), P({0, 1})), 1, 5), (LocalSeries{{1, q(1)}}));
  EXPECT_TRUE(expansions_at_infinity(2, {}, 5).empty());
  // An inverse times its series is 1 up to the bound.
  const LocalSeries s{{-2, q(3)}, {0, q(-1, 2)}, {1, q(5)}, {4, q(7)}};
  EXPECT_EQ(series_mul(s, *series_inverse(s, 12), 10), (LocalSeries{{0, q(1)}}));
}

// ---- residues --------------------------------------------------------------------------

using cplx = std::complex<double>;
cplx eval(const QPoly& p, cplx z) {
  cplx v = 0;
  for (std::size_t i = p.size(); i-- > 0;) v = v * z + p[i].to_double();
  return v;
}

// (1/2πi)∮ B·y dx around x0 on the branch y(x0) = y0, y = y0·√(P/P(x0)):
// the residue at the place (x0, y0) with no series and no Puiseux code.
// None when the principal root does not follow the branch on the circle.
std::optional<double> contour_residue(const RatFn& A, const RatFn& B, const QPoly& Pq, double x0, double y0) {
  constexpr int M = 512;
  constexpr double rho = 0.02;
  const double P0 = y0 * y0;
  cplx sum = 0;
  for (int k = 0; k < M; ++k) {
    const cplx w = std::polar(1.0, 2 * std::numbers::pi * k / M);
    const cplx z = x0 + rho * w;
    const cplx ratio = eval(Pq, z) / P0;
    if (std::abs(ratio - 1.0) > 0.5) return std::nullopt;
    const cplx y = y0 * std::sqrt(ratio);
    const cplx f = eval(A.num, z) / eval(A.den, z) + eval(B.num, z) / eval(B.den, z) * y;
    sum += f * rho * w;  // dx = i·ρ·w dθ, and the 1/(2πi)
  }
  return (sum / static_cast<double>(M)).real();
}

TEST(Residues, DivisorMatchesContourIntegralsOnRandomCurves) {
  // P = k·x(x − 1)(x + 2)·R(x) + s²: the places over 0, 1, −2 are rational,
  // and B has poles of order up to 2 there (plus x² − 2 now and then).
  std::mt19937 rng(54);
  std::uniform_int_distribution<int> c(-3, 3), ex(0, 2), sq(2, 6), rdeg(0, 3);
  int checked = 0, certified = 0;
  for (int trial = 0; trial < 60; ++trial) {
    QPoly R;
    for (int i = 0, n = rdeg(rng); i <= n; ++i) R.push_back(q(c(rng)));
    if (QPoly::degree(R) < 0) R = P({1});
    const int s = sq(rng);
    const QPoly Pq = QPoly::add(QPoly::mul(P({0, -2, 1, 1}), R), P({s * s}));
    if (QPoly::degree(QPoly::gcd(Pq, QPoly::derivative(Pq))) > 0 || QPoly::degree(Pq) < 3) continue;
    QPoly den = P({1});
    const std::vector<std::pair<QPoly, long>> poles{{P({0, 1}), 0}, {P({-1, 1}), 1}, {P({2, 1}), -2}};
    for (const auto& pole : poles) den = QPoly::mul(den, QPoly::pow(pole.first, static_cast<std::uint32_t>(ex(rng))));
    if (trial % 4 == 0) den = QPoly::mul(den, P({-2, 0, 1}));
    QPoly num{q(c(rng)), q(c(rng))};
    if (QPoly::degree(num) < 0) num = P({1});
    const RatFn B = rf(num, den);
    const std::vector<RatFn> coeffs{RatFn::from_i64(0), B};
    auto D = residues::residue_divisor(2, Pq, coeffs);
    if (!D) continue;
    ++certified;
    // Every listed rational residue is the contour integral, and every
    // nonzero contour integral over the three points is listed.
    for (const auto& pole : poles)
      for (int sign : {1, -1}) {
        auto num_res = contour_residue(RatFn::from_i64(0), B, Pq, static_cast<double>(pole.second), sign * s);
        if (!num_res) continue;
        ++checked;
        BigRat listed;
        for (const Place& pl : D->places)
          if (!pl.at_infinity && pl.x == q(pole.second) && pl.y == q(sign * s)) listed = pl.residue;
        EXPECT_NEAR(listed.to_double(), *num_res, 1e-7 * (1 + std::abs(*num_res))) << trial;
      }
  }
  EXPECT_GT(certified, 20);
  EXPECT_GT(checked, 100);
}

TEST(Residues, DivisorTable) {
  const std::vector<RatFn> zero{};
  // y² = x³ + 1, A = 1/x: ±1 over 0, −2 over ∞.
  auto D = residues::residue_divisor(2, P({1, 0, 0, 1}), std::vector<RatFn>{rf(P({1}), P({0, 1}))});
  ASSERT_TRUE(D);
  EXPECT_EQ(D->places, (std::vector<Place>{{q(1), q(0), q(1), 0, 1, false},
                                           {q(-1), q(0), q(1), 1, 1, false},
                                           {q(0), q(0), q(-2), 0, 2, true}}));
  EXPECT_TRUE(D->algebraic.empty());
  // y² = x, B = 1/(x² − 2): one class over x² − 2, residue α/4·β.
  D = residues::residue_divisor(2, P({0, 1}), std::vector<RatFn>{RatFn::from_i64(0), rf(P({1}), P({-2, 0, 1}))});
  ASSERT_TRUE(D);
  EXPECT_TRUE(D->places.empty());
  ASSERT_EQ(D->algebraic.size(), 1u);
  EXPECT_EQ(D->algebraic[0].minpoly, P({-2, 0, 1}));
  EXPECT_TRUE(QPoly::eq(D->algebraic[0].rational_part, {}));
  EXPECT_TRUE(QPoly::eq(D->algebraic[0].radical_part, P({0, q(1, 4)})));
  // y² = x² + 1, B = 1/x: ±1 over 0, nothing over ∞.
  D = residues::residue_divisor(2, P({1, 0, 1}), std::vector<RatFn>{RatFn::from_i64(0), rf(P({1}), P({0, 1}))});
  ASSERT_TRUE(D);
  ASSERT_EQ(D->places.size(), 2u);
  EXPECT_EQ(D->places[0].residue + D->places[1].residue, q(0));
  // y² = x³ − x, B = 1/x: a simple pole at a branch point has residue 0.
  D = residues::residue_divisor(2, P({0, -1, 0, 1}), std::vector<RatFn>{RatFn::from_i64(0), rf(P({1}), P({0, 1}))});
  ASSERT_TRUE(D);
  EXPECT_TRUE(D->places.empty() && D->algebraic.empty());
  // Even degree, lc = 4 (a square): residues ±(radical part)·2 over ∞.
  D = residues::residue_divisor(2, P({1, 0, 4}), std::vector<RatFn>{RatFn::from_i64(0), rf(P({1}), P({1, 0, 1}))});
  ASSERT_TRUE(D);

  struct Refusal {
    const char* why;
    std::uint64_t n;
    QPoly Pq;
    std::vector<RatFn> coeffs;
  };
  const std::vector<Refusal> refusals{
      {"not squarefree", 2, P({2, -3, 0, 1}), {RatFn::from_i64(0), rf(P({1}), P({0, 1}))}},
      {"constant", 2, P({5}), {RatFn::from_i64(0), rf(P({1}), P({0, 1}))}},
      {"index 3", 3, P({1, 0, 0, 1}), {RatFn::from_i64(0), rf(P({1}), P({0, 1}))}},
      {"repeated non-rational pole", 2, P({0, 1}), {RatFn::from_i64(0), rf(P({1}), P({4, 0, -4, 0, 1}))}},
      {"irrational √lc over ∞", 2, P({1, 0, 0, 0, 2}), {RatFn::from_i64(0), rf(P({1}), P({0, 0, 0, 1}))}},
      {"pole of A at a root of P", 2, P({0, -1, 0, 1}), {rf(P({1}), P({0, 1})), RatFn::from_i64(0)}},
      {"a coefficient of y²", 2, P({1, 0, 0, 1}), {RatFn::from_i64(0), RatFn::from_i64(0), RatFn::from_i64(1)}},
  };
  for (const auto& r : refusals) EXPECT_FALSE(residues::residue_divisor(r.n, r.Pq, r.coeffs)) << r.why;
}

TEST(Residues, PlacesAndRoots) {
  const std::vector<RatFn> a_over_x{rf(P({1}), P({0, 1})), RatFn::from_i64(0)};
  EXPECT_EQ(residues::infinity_place_residues(2, P({1, 0, 0, 1}), a_over_x),
            (std::vector<Place>{{q(0), q(0), q(-2), 0, 2, true}}));
  EXPECT_TRUE(residues::infinity_place_residues(2, P({1, 0, 1}),
                                                std::vector<RatFn>{RatFn::from_i64(0), rf(P({1}), P({0, 1}))})
                  .empty());
  EXPECT_TRUE(residues::finite_place_residues(1, P({1, 0, 0, 1}), a_over_x).empty());
  EXPECT_EQ(residues::rational_factors(P({0, -2, 0, 1})).size(), 2u);  // x² − 2, then x
  EXPECT_EQ(residues::qpoly_lcm(P({0, 1}), P({0, 0, 1})), P({0, 0, 1}));
}

// ---- the stopped divisor search --------------------------------------------------------

TEST(TrialFactor, StopsOnBudgetAndSize) {
  EXPECT_EQ(*residues::trial_factor(BigInt(36)), (std::vector<BigInt>{1, 36, 2, 18, 3, 12, 4, 9, 6}));
  BigInt big(1);
  mpz_mul_2exp(big.get(), big.get(), residues::kMaxTrialFactorBits);
  mpz_add_ui(big.get(), big.get(), 1);
  EXPECT_FALSE(residues::trial_factor(big));
  // 2·3·5·…·37 (43 bits) has 4096 divisors, one step each.
  BigInt smooth(1);
  for (long p : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) mpz_mul_si(smooth.get(), smooth.get(), p);
  EXPECT_EQ(residues::trial_factor(smooth)->size(), 4096u);
  {
    budget::Scope scope(Budget{.max_steps = 1000});
    EXPECT_FALSE(residues::trial_factor(smooth));
    EXPECT_FALSE(find_order::divisors(smooth));
  }
  // The order of trial division, checked against division itself.
  for (long n : {360L, 97L * 89L, 1L << 20, 2L * 3 * 3 * 7 * 7 * 7}) {
    std::vector<BigInt> plain;
    for (long d = 1; d * d <= n; ++d)
      if (n % d == 0) {
        plain.push_back(BigInt(d));
        if (n / d != d) plain.push_back(BigInt(n / d));
      }
    EXPECT_EQ(*residues::trial_factor(BigInt(-n)), plain) << n;
  }
  budget::request_cancel();
  EXPECT_FALSE(residues::trial_factor(BigInt(1000003)));
  // The residue divisor needs the root search: refused, not partial.
  EXPECT_FALSE(residues::residue_divisor(2, P({1, 0, 0, 1}), std::vector<RatFn>{rf(P({1}), P({0, 1}))}));
  budget::clear_cancel();
}

// ---- elliptic curves --------------------------------------------------------------------

struct Family {
  EllipticCurve E;
  EcPoint point;
  std::uint64_t pari_order;  // 0: infinite
};

// Kubert's curves y² + (1 − c)xy − by = x³ − bx² with (0, 0) of order N,
// moved to Y² = X³ − 27c4·X − 54c6 by gp, with the orders gp finds; and a
// few points of infinite order.
std::vector<Family> families() {
  const std::vector<std::string> bc{
      "kub(3,0)",   "kub(3,3)", "kub(6,2)", "kub(4,2)", "kub(5*2,5*2/3)", "kub(4*3,4)",
      "kub(270,-30)", "kub(3705/16,-285/8)"};
  const std::string kub =
      "my(kub=(b,c)->my(E=ellinit([1-c,-b,-b,0,0]),v=[-27*E.c4,-54*E.c6,3*E.b2,108*(-b)]);"
      "concat(v,[ellorder(ellinit([0,0,0,v[1],v[2]]),[v[3],v[4]])]));";
  std::vector<std::string> exprs;
  for (const auto& e : bc) exprs.push_back(kub + "strjoin(apply(z->Str(z)," + e + "),\" \")");
  exprs.push_back("ellorder(ellinit([0,0,0,0,-2]),[3,5])");
  auto out = testing::gp(exprs, "kubert.txt");
  std::vector<Family> fam{{{q(-1), q(0)}, EcPoint::affine(q(0), q(0)), 2}, {{q(0), q(1)}, EcPoint::affine(q(0), q(1)), 3}};
  if (out.size() != exprs.size()) return fam;
  for (std::size_t i = 0; i < bc.size(); ++i) {
    std::istringstream in(out[i]);
    std::string a, b, x, y, k;
    in >> a >> b >> x >> y >> k;
    fam.push_back({{parse_rat(a), parse_rat(b)}, EcPoint::affine(parse_rat(x), parse_rat(y)), std::stoull(k)});
  }
  fam.push_back({{q(0), q(-2)}, EcPoint::affine(q(3), q(5)), std::stoull(out.back())});
  return fam;
}

TEST(Elliptic, OrdersAgreeWithPari) {
  if (!std::filesystem::exists("/usr/bin/gp")) GTEST_SKIP() << "gp is not installed";
  const auto fam = families();
  ASSERT_EQ(fam.size(), 11u);
  std::set<std::uint64_t> orders;
  for (const Family& f : fam) {
    ASSERT_TRUE(find_order::is_on_curve(f.E, f.point));
    ASSERT_NE(elliptic::discriminant(f.E).sign(), 0);
    const auto k = find_order::point_order(f.E, f.point);
    EXPECT_EQ(k.value_or(0), f.pari_order);
    orders.insert(f.pari_order);
    // n·P by double-and-add against repeated addition.
    EcPoint acc = EcPoint::infinity();
    for (std::uint64_t n = 0; n <= 13; ++n) {
      EXPECT_EQ(find_order::ec_mul(f.E, n, f.point), acc) << n;
      acc = find_order::ec_add(f.E, acc, f.point);
      EXPECT_TRUE(find_order::is_on_curve(f.E, acc));
    }
  }
  EXPECT_EQ(orders, (std::set<std::uint64_t>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}));
}

TEST(Elliptic, GroupLawAgainstPariOnRandomMultiples) {
  if (!std::filesystem::exists("/usr/bin/gp")) GTEST_SKIP() << "gp is not installed";
  // y² = x³ − 2 with (3, 5), y² = x³ + 17 with (−2, 3): ellmul and elladd.
  const std::vector<std::pair<EllipticCurve, EcPoint>> curves{{{q(0), q(-2)}, EcPoint::affine(q(3), q(5))},
                                                              {{q(0), q(17)}, EcPoint::affine(q(-2), q(3))}};
  std::vector<std::string> exprs;
  std::vector<EcPoint> ours;
  for (const auto& [E, pt] : curves)
    for (std::uint64_t n : {2u, 3u, 7u}) {
      const std::string curve = "ellinit([0,0,0," + E.a.to_string() + "," + E.b.to_string() + "])";
      const std::string point = "[" + pt.x().to_string() + "," + pt.y().to_string() + "]";
      exprs.push_back("my(Q=ellmul(" + curve + "," + point + "," + std::to_string(n) + "));Str(Q[1],\" \",Q[2])");
      ours.push_back(find_order::ec_mul(E, n, pt));
      exprs.push_back("my(E=" + curve + ",Q=elladd(E," + point + ",ellmul(E," + point + "," + std::to_string(n) +
                      ")));Str(Q[1],\" \",Q[2])");
      ours.push_back(find_order::ec_add(E, pt, find_order::ec_mul(E, n, pt)));
    }
  const auto out = testing::gp(exprs, "ellmul.txt");
  ASSERT_EQ(out.size(), exprs.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::istringstream in(out[i]);
    std::string x, y;
    in >> x >> y;
    EXPECT_EQ(ours[i], EcPoint::affine(parse_rat(x), parse_rat(y))) << exprs[i];
  }
}

TEST(FindOrder, Verdicts) {
  using namespace find_order;
  auto order = [](const TorsionVerdict& v) -> long {
    if (const auto* t = std::get_if<Torsion>(&v)) return static_cast<long>(t->order);
    return std::holds_alternative<NonTorsion>(v) ? 0 : -1;
  };
  struct Row {
    const char* what;
    QPoly Pq;
    std::vector<Place> places;
    long verdict;  // order, 0 non-torsion, −1 undecided
  };
  const std::vector<Row> rows{
      {"empty", P({1, 0, 0, 1}), {}, 1},
      {"sum 1/2", P({1, 0, 0, 1}), {finite(q(0), q(1), q(1)), finite(q(0), q(-1), q(-1, 2))}, -1},
      {"genus 0", P({1, 0, 1}), {finite(q(0), q(1), q(1)), finite(q(0), q(-1), q(-1))}, 1},
      {"not squarefree", P({2, -3, 0, 1}), {finite(q(0), q(1), q(1)), finite(q(2), q(2), q(-1))}, -1},
      {"(0,0) on x³ − x", P({0, -1, 0, 1}), {finite(q(0), q(0), q(1)), at_inf(q(-1))}, 2},
      {"(2,3) on x³ + 1", P({1, 0, 0, 1}), {finite(q(2), q(3), q(1, 2)), at_inf(q(-1, 2))}, 6},
      {"(0,±1) on x³ + 1", P({1, 0, 0, 1}), {finite(q(0), q(1), q(1)), finite(q(0), q(-1), q(-1))}, 3},
      {"(3,5) on x³ − 2", P({-2, 0, 0, 1}), {finite(q(3), q(5), q(1)), at_inf(q(-1))}, 0},
      {"root model x⁴ − 1", P({-1, 0, 0, 0, 1}), {finite(q(-1), q(0), q(1)), finite(q(1), q(0), q(-1))}, 2},
      {"quartic, residue over ∞", P({-1, 0, 0, 0, 1}), {finite(q(-1), q(0), q(1)), at_inf(q(-1))}, -1},
      {"genus 2", P({1, 0, 0, 0, 0, 1}), {finite(q(0), q(1), q(1)), finite(q(0), q(-1), q(-1))}, 5},
      {"point off the curve", P({1, 0, 0, 1}), {finite(q(1), q(1), q(1)), at_inf(q(-1))}, -1},
  };
  for (const Row& r : rows) EXPECT_EQ(order(torsion_order(2, r.Pq, r.places)), r.verdict) << r.what;
  // A multiplicity beyond 64 bits.
  BigInt huge(1);
  mpz_mul_2exp(huge.get(), huge.get(), 70);
  const BigRat h(huge, BigInt(1));
  EXPECT_EQ(order(torsion_order(2, P({1, 0, 0, 1}), std::vector<Place>{finite(q(2), q(3), h), at_inf(-h),
                                                                        finite(q(0), q(1), q(1)), at_inf(q(-1))})),
            -1);
  EXPECT_EQ(squarefree_check(2, P({1, 0, 0, 0, 0, 0, 1})), 2u);
  EXPECT_EQ(squarefree_check(3, P({1, 0, 1})), 1u);
  EXPECT_FALSE(squarefree_check(1, P({1, 0, 1})));
}

TEST(FindOrder, NonMonicCubicsAgainstPari) {
  if (!std::filesystem::exists("/usr/bin/gp")) GTEST_SKIP() << "gp is not installed";
  // y² = k3x³ + k2x² + k1x + k0 through (x0, y0): the divisor (x0, y0) − ∞,
  // against ellorder of [k3x0, k3y0] on y² = x³ + k2x² + k1k3x + k0k3².
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> c(-6, 6);
  std::vector<std::string> exprs;
  std::vector<long> ours;
  for (int trial = 0; exprs.size() < 25 && trial < 200; ++trial) {
    const BigRat k3 = q(c(rng) == 0 ? 2 : c(rng)), k2 = q(c(rng)), k1 = q(c(rng)), x0 = q(c(rng), 1 + (trial % 3));
    const BigRat y0 = q(c(rng), 1 + (trial % 2));
    if (k3.sign() == 0 || y0.sign() == 0) continue;
    const BigRat k0 = y0 * y0 - ((k3 * x0 + k2) * x0 + k1) * x0;
    const QPoly Pq{k0, k1, k2, k3};
    if (!find_order::squarefree_check(2, Pq)) continue;
    const auto v = find_order::torsion_order(2, Pq, std::vector<Place>{finite(x0, y0, q(1)), at_inf(q(-1))});
    ASSERT_FALSE(std::holds_alternative<find_order::Undecided>(v));
    ours.push_back(std::holds_alternative<find_order::NonTorsion>(v) ? 0 : static_cast<long>(std::get<find_order::Torsion>(v).order));
    exprs.push_back("ellorder(ellinit([0," + k2.to_string() + ",0," + (k1 * k3).to_string() + "," +
                    (k0 * k3 * k3).to_string() + "]),[" + (k3 * x0).to_string() + "," + (k3 * y0).to_string() + "])");
  }
  const auto out = testing::gp(exprs, "cubic_orders.txt");
  ASSERT_EQ(out.size(), exprs.size());
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(ours[i], std::stol(out[i])) << exprs[i];
}

TEST(Elliptic, ModelsTakePlacesOntoTheirCurves) {
  // Cubic: 1 + 3x² + 2x³ gives A = −3, B = 6; (0, 1) ↦ (1, 2).
  auto cubic = elliptic::weierstrass_from_cubic({q(1), q(0), q(3), q(2)});
  ASSERT_TRUE(cubic);
  EXPECT_EQ(cubic->curve.a, q(-3));
  EXPECT_EQ(cubic->curve.b, q(6));
  EXPECT_FALSE(elliptic::weierstrass_from_cubic({q(0), q(0), q(0), q(1)}));
  // x⁴ − 1: root 1 first, K = 4X³ + 6X² + 4X + 1, Y² = X³ + 4X.
  auto root = elliptic::model_of(P({-1, 0, 0, 0, 1}), {});
  ASSERT_TRUE(root);
  EXPECT_EQ(root->r, q(1));
  EXPECT_EQ(*elliptic::quartic_to_cubic_at_root(P({-1, 0, 0, 0, 1}), q(1)), (std::vector<BigRat>{q(1), q(4), q(6), q(4)}));
  EXPECT_EQ(root->curve.a, q(4));
  EXPECT_EQ(root->curve.b, q(0));
  // x⁴ + 1: no rational root, the point (0, 1), Y² = X³ − 64X.
  auto point = elliptic::model_of(P({1, 0, 0, 0, 1}), {});
  ASSERT_TRUE(point);
  EXPECT_EQ(point->kind, elliptic::Model::Kind::Point);
  EXPECT_EQ(point->curve.a, q(-64));
  EXPECT_FALSE(elliptic::quartic_to_cubic_at_root(P({-1, 0, 0, 1}), q(1)));
  // Random quartics k·x(x − 1)(x − 2)(x − 3) + s² (point model) and
  // k·(x − 1)(x + 2)(x − 3)(x + 5) (root model): every rational place maps
  // onto the model.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> kd(-5, 5), sd(1, 9);
  const QPoly four = QPoly::mul(QPoly::mul(P({0, 1}), P({-1, 1})), QPoly::mul(P({-2, 1}), P({-3, 1})));
  const QPoly roots = QPoly::mul(QPoly::mul(P({-1, 1}), P({2, 1})), QPoly::mul(P({-3, 1}), P({5, 1})));
  int mapped = 0;
  for (int trial = 0; trial < 20; ++trial) {
    const int k = kd(rng) == 0 ? 1 : kd(rng), s = sd(rng);
    if (k == 0) continue;
    const QPoly Pp = QPoly::add(QPoly::scale(four, q(k)), P({s * s}));
    const QPoly Pr = QPoly::scale(roots, q(k));
    for (const QPoly& Pq : {Pp, Pr}) {
      if (!find_order::squarefree_check(2, Pq)) continue;
      auto m = elliptic::model_of(Pq, {});
      if (!m) continue;
      const std::vector<long> xs = QPoly::eq(Pq, Pp) ? std::vector<long>{0, 1, 2, 3} : std::vector<long>{1, -2, 3, -5};
      for (long xv : xs) {
        const BigRat yv = QPoly::eq(Pq, Pp) ? q(s) : q(0);
        for (const BigRat& y : {yv, -yv}) {
          auto pt = m->place(finite(q(xv), y, q(1)));
          if (!pt) continue;
          EXPECT_TRUE(find_order::is_on_curve(m->curve, *pt)) << trial << " x=" << xv;
          ++mapped;
        }
      }
    }
  }
  EXPECT_GT(mapped, 60);
}

TEST(Elliptic, PrincipalFunctions) {
  const EllipticCurve E{q(0), q(1)};
  using Items = std::vector<std::pair<EcPoint, std::int64_t>>;
  auto F = elliptic::principal_function(E, Items{});
  ASSERT_TRUE(F);
  EXPECT_TRUE(F->num.empty() && F->den.empty());
  // 3·(0, 1) − 3·O: F = Y − 1.
  F = elliptic::principal_function(E, Items{{EcPoint::affine(q(0), q(1)), 3}});
  ASSERT_TRUE(F);
  EXPECT_EQ(F->num, (std::vector<LineFactor>{{q(0), q(1)}}));
  EXPECT_TRUE(F->den.empty());
  // 2·(−1, 0): F = X + 1.
  F = elliptic::principal_function(E, Items{{EcPoint::affine(q(-1), q(0)), 2}});
  ASSERT_TRUE(F);
  EXPECT_EQ(F->num, (std::vector<LineFactor>{{q(-1), std::nullopt}}));
  // (2, 3) − (2, 3): F = 1.
  F = elliptic::principal_function(E, Items{{EcPoint::affine(q(2), q(3)), 1}, {EcPoint::affine(q(2), q(3)), -1}});
  ASSERT_TRUE(F);
  EXPECT_TRUE(F->num.empty() && F->den.empty());
  // Not principal, and beyond the step cap.
  EXPECT_FALSE(elliptic::principal_function({q(0), q(-2)}, Items{{EcPoint::affine(q(3), q(5)), 1}, {EcPoint::infinity(), -1}}));
  EXPECT_FALSE(elliptic::principal_function(E, Items{{EcPoint::affine(q(0), q(1)), 3 * 10000}}));
  EXPECT_FALSE(elliptic::principal_function(E, Items{{EcPoint::affine(q(0), q(1)), INT64_MIN}}));
}

// ---- integral basis, Hermite reduction, the genus-one route ----------------------------

TEST(IntegralBasis, PartsAndBases) {
  using integral_basis::squarefree_parts;
  EXPECT_EQ(squarefree_parts(P({0, 0, 1})), (std::vector<QPoly>{P({1}), P({0, 1})}));
  EXPECT_EQ(squarefree_parts(QPoly::mul(P({0, 1}), QPoly::pow(P({1, 1}), 3))),
            (std::vector<QPoly>{P({0, 1}), P({1}), P({1, 1})}));
  EXPECT_TRUE(squarefree_parts(P({7})).empty());
  // The parts multiply back to p (up to a constant) on random products.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> c(-4, 4), m(0, 3);
  for (int trial = 0; trial < 20; ++trial) {
    QPoly p = P({c(rng) == 0 ? 1 : c(rng)});
    for (int f = 0; f < 3; ++f) p = QPoly::mul(p, QPoly::pow(P({c(rng), 1}), static_cast<std::uint32_t>(m(rng))));
    QPoly back = P({1});
    const auto parts = squarefree_parts(p);
    for (std::size_t j = 0; j < parts.size(); ++j) back = QPoly::mul(back, QPoly::pow(parts[j], static_cast<std::uint32_t>(j + 1)));
    EXPECT_TRUE(QPoly::eq(QPoly::monic(back), QPoly::monic(p)) || QPoly::degree(p) <= 0) << trial;
  }
  // y² = x³(x − 1): basis 1, y/x; y³ = x²: 1, y, y²/x.
  auto b = integral_basis::simple_radical_basis(2, QPoly::mul(P({0, 0, 0, 1}), P({-1, 1})));
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)[1][1].den, P({0, 1}));
  b = integral_basis::simple_radical_basis(3, P({0, 0, 1}));
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)[1][1].den, P({1}));
  EXPECT_EQ((*b)[2][2].den, P({0, 1}));
  EXPECT_FALSE(integral_basis::simple_radical_basis(1, P({0, 1})));
  // 1/x is not integral; y/x on y² = x³(x − 1) is.
  const std::vector<QPoly> F{QPoly::scale(QPoly::mul(P({0, 0, 0, 1}), P({-1, 1})), q(-1)), {}, P({1})};
  EXPECT_FALSE(integral_basis::is_integral(F, {rf(P({1}), P({0, 1}))}));
  EXPECT_TRUE(integral_basis::is_integral(F, {RatFn::from_i64(0), rf(P({1}), P({0, 1}))}));
}

TEST(HermiteCurve, ReductionsAreExact) {
  const QPoly x3p1 = P({1, 0, 0, 1});
  EXPECT_FALSE(hermite_curve::reduce(1, x3p1, std::vector<RatFn>{RatFn::from_i64(1)}));
  // Rational part only: 1/x² → G = −1/x, H = 0.
  auto r = hermite_curve::reduce(2, x3p1, std::vector<RatFn>{rf(P({1}), P({0, 0, 1}))});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first[0], rf(P({-1}), P({0, 1})));
  EXPECT_TRUE(r->second[0].is_zero() && r->second[1].is_zero());
  // y/x²: G = [0, −1/x], H = [0, P′/(2xP)].
  r = hermite_curve::reduce(2, x3p1, std::vector<RatFn>{RatFn::from_i64(0), rf(P({1}), P({0, 0, 1}))});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first[1], rf(P({-1}), P({0, 1})));
  EXPECT_EQ(r->second[1], rf(P({0, 0, 3}), QPoly::mul(P({0, 2}), x3p1)));
  // On random weights with poles up to order 3 the remainder's y-coordinate
  // has a squarefree denominator away from the roots of P, and the check holds.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> c(-3, 3), k(1, 3);
  for (int trial = 0; trial < 15; ++trial) {
    const QPoly Pq = P({c(rng) == 0 ? 2 : 5, c(rng), 0, 1});
    if (!find_order::squarefree_check(2, Pq)) continue;
    const QPoly den = QPoly::mul(QPoly::pow(P({-1, 1}), static_cast<std::uint32_t>(k(rng))), QPoly::pow(P({3, 1}), static_cast<std::uint32_t>(k(rng))));
    if (!QPoly::eq(QPoly::gcd(den, Pq), P({1}))) continue;
    const std::vector<RatFn> omega{rf(P({c(rng)}), den), rf(P({c(rng), 1}), den)};
    r = hermite_curve::reduce(2, Pq, omega);
    ASSERT_TRUE(r) << trial;
    for (const RatFn& h : r->second)
      EXPECT_EQ(QPoly::degree(QPoly::gcd(h.den, QPoly::derivative(h.den))), 0) << trial;
  }
}

TEST(GenusOneLog, DeclinesAndProbes) {
  ExprPool pool;
  const ExprId x = pool.symbol("x");
  const std::vector<RatFn> one_over_xy{RatFn::from_i64(0), rf(P({1}), QPoly::mul(P({0, 1}), P({4, 0, 0, 1})))};
  ASSERT_TRUE(genus1_log::integrate(P({4, 0, 0, 1}), one_over_xy, x, pool));
  // Degree 5 and a non-squarefree cubic decline at once.
  EXPECT_FALSE(genus1_log::integrate(P({1, 0, 0, 0, 0, 1}), one_over_xy, x, pool));
  EXPECT_FALSE(genus1_log::integrate(P({2, -3, 0, 1}), one_over_xy, x, pool));
  // A quartic with a nonzero residue over ∞ (x/√(x⁴ + 1) = x·y/(x⁴ + 1)).
  EXPECT_FALSE(genus1_log::integrate(P({1, 0, 0, 0, 1}),
                                     std::vector<RatFn>{RatFn::from_i64(0), rf(P({0, 1}), P({1, 0, 0, 0, 1}))}, x, pool));
  // dx/√(x³ + 1): no residues, log(1) is no antiderivative.
  EXPECT_FALSE(genus1_log::integrate(P({1, 0, 0, 1}), std::vector<RatFn>{RatFn::from_i64(0), rf(P({1}), P({1, 0, 0, 1}))},
                                     x, pool));
  // The probe check: P below 1e-6 at four probes leaves one usable point.
  const ExprId F = pool.mul({pool.integer(2), x});
  EXPECT_TRUE(genus1_log::verify_candidate(F, std::vector<RatFn>{RatFn::from_i64(2)}, P({1}), x, pool));
  EXPECT_FALSE(genus1_log::verify_candidate(F, std::vector<RatFn>{RatFn::from_i64(2)}, P({q(-4), 1}), x, pool));
  EXPECT_FALSE(genus1_log::verify_candidate(F, std::vector<RatFn>{RatFn::from_i64(3)}, P({1}), x, pool));
  EXPECT_FALSE(genus1_log::verify_candidate(pool.func(fn::atan, {x}), std::vector<RatFn>{RatFn::from_i64(1)}, P({1}), x, pool));
  EXPECT_FALSE(genus1_log::eval_f64(pool.symbol("z"), x, 1.0, pool));
}

}  // namespace
}  // namespace vantorel
