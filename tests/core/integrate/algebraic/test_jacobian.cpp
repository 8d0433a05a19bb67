// Hyperelliptic Jacobians: the group law as properties over several primes
// and over Q, local orders of random divisors against an independent Cantor
// written in GP and against #J(F_p) from hyperellcharpoly, and the torsion
// verdicts (torsion with its order, non-torsion confirmed by two disagreeing
// local orders computed in GP, and the undecided rows), with the stopped
// order search.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/jacobian.hpp"
#include "test_gp.hpp"
#include "test_places.hpp"
#include "test_qpoly_literals.hpp"

namespace vantorel {
namespace {

using namespace jacobian_torsion;
using testing::at_inf;
using testing::finite;
using testing::P;
using testing::q;
using Place = residues::PlaceResidue;


std::uint64_t eval(const FpPoly& f, std::uint64_t x, std::uint64_t p) { return fp_eval(f, x, p); }

// A random monic squarefree f of degree 2g + 1 over F_p.
FpPoly random_curve(std::uint64_t p, std::uint64_t g, std::mt19937_64& rng) {
  for (;;) {
    FpPoly f(2 * g + 2);
    for (std::size_t i = 0; i + 1 < f.size(); ++i) f[i] = rng() % p;
    f.back() = 1;
    FpPoly df;
    for (std::size_t i = 1; i < f.size(); ++i) df.push_back(f[i] * i % p);
    if (std::get<0>(fp_xgcd(f, fp_trim(df), p)).size() == 1) return f;
  }
}

// The affine points of Y² = f over F_p.
std::vector<std::pair<std::uint64_t, std::uint64_t>> points(const FpPoly& f, std::uint64_t p) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (std::uint64_t x = 0; x < p; ++x)
    for (std::uint64_t y = 0; y < p; ++y)
      if (y * y % p == eval(f, x, p)) out.emplace_back(x, y);
  return out;
}

MumfordFp random_divisor(const HyperellipticFp& C, std::mt19937_64& rng, std::vector<std::pair<std::uint64_t, std::uint64_t>>& used) {
  const auto pts = points(C.f, C.p);
  MumfordFp D;
  used.clear();
  for (int i = 0; i < 3; ++i) {
    const auto& pt = pts[rng() % pts.size()];
    used.push_back(pt);
    D = MumfordFp::add(C, D, MumfordFp::from_point(pt.first, pt.second, C.p));
  }
  return D;
}

TEST(MumfordFp, GroupLawProperties) {
  std::mt19937_64 rng(7);
  for (std::uint64_t p : {3, 5, 7, 11, 13, 101})
    for (std::uint64_t g : {2, 3}) {
      const HyperellipticFp C{random_curve(p, g, rng), p, g};
      std::vector<std::pair<std::uint64_t, std::uint64_t>> used;
      for (int t = 0; t < 6; ++t) {
        const MumfordFp A = random_divisor(C, rng, used), B = random_divisor(C, rng, used),
                        D = random_divisor(C, rng, used);
        EXPECT_TRUE(MumfordFp::add(C, A, MumfordFp::neg(C, A)).is_identity());
        EXPECT_EQ(MumfordFp::add(C, A, MumfordFp{}), A);
        EXPECT_EQ(MumfordFp::add(C, MumfordFp::add(C, A, B), D), MumfordFp::add(C, A, MumfordFp::add(C, B, D)));
        EXPECT_EQ(MumfordFp::add(C, A, B), MumfordFp::add(C, B, A));
        EXPECT_TRUE(MumfordFp::mul(C, A, 0).is_identity());
        EXPECT_EQ(MumfordFp::mul(C, A, 1), A);
        EXPECT_EQ(MumfordFp::mul(C, A, 5), MumfordFp::add(C, MumfordFp::mul(C, A, 2), MumfordFp::mul(C, A, 3)));
        // Invariants: u monic, deg v < deg u ≤ g, u | f − v².
        EXPECT_EQ(A.u.back(), 1u);
        EXPECT_LT(A.v.size(), A.u.size());
        EXPECT_LE(A.u.size(), g + 1);
        EXPECT_TRUE(fp_divrem(fp_sub(C.f, fp_mul(A.v, A.v, p), p), A.u, p).second.empty());
      }
      for (const auto& [x, y] : points(C.f, p))
        if (y == 0) {
          EXPECT_TRUE(MumfordFp::mul(C, MumfordFp::from_point(x, 0, p), 2).is_identity());
        }
    }
}

TEST(FpPoly, Xgcd) {
  const std::uint64_t p = 7;
  auto [d, s, t] = fp_xgcd({3, 0, 2}, {}, p);
  EXPECT_EQ(d, (FpPoly{5, 0, 1}));  // 3·4 = 12 = 5, 2·4 = 8 = 1
  EXPECT_EQ(s, (FpPoly{4}));
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(MumfordFp::from_point(0, 3, p).u, (FpPoly{0, 1}));
  auto [d2, s2, t2] = fp_xgcd({1, 2, 3}, {4, 0, 0, 5}, p);
  EXPECT_EQ(fp_add(fp_mul(s2, {1, 2, 3}, p), fp_mul(t2, {4, 0, 0, 5}, p), p), d2);
}

// Cantor over Q on y² = x⁵ + c²: (0, c) has order 5 (div(y − c) = 5·(0, c) − 5·∞).
TEST(MumfordQ, GroupLawOverQ) {
  for (long c : {1, 2, 3}) {
    const HyperellipticQ C{P({c * c, 0, 0, 0, 0, 1}), 2};
    const MumfordQ A = MumfordQ::from_point(q(0), q(c)), B = MumfordQ::from_point(q(0), q(-c));
    EXPECT_EQ(MumfordQ::neg(A), B);
    EXPECT_TRUE(MumfordQ::add(C, A, B).is_identity());
    EXPECT_TRUE(MumfordQ::mul(C, A, 5)->is_identity());
    EXPECT_FALSE(MumfordQ::mul(C, A, 4)->is_identity());
    EXPECT_TRUE(MumfordQ::mul(C, A, 0)->is_identity());
    const MumfordQ W = MumfordQ::from_point(q(-1), q(0));  // on x⁵ + 1 only
    if (c == 1) {
      EXPECT_TRUE(MumfordQ::add(C, W, W).is_identity());
    }
  }
  // Associativity on y² = x⁵ − x + 4 with points over x = 0, 1, −1.
  const HyperellipticQ C{P({4, -1, 0, 0, 0, 1}), 2};
  const MumfordQ A = MumfordQ::from_point(q(0), q(2)), B = MumfordQ::from_point(q(1), q(-2)),
                 D = MumfordQ::from_point(q(-1), q(2));
  const MumfordQ AB = MumfordQ::add(C, A, B), ABD = MumfordQ::add(C, AB, D);
  EXPECT_EQ(ABD, MumfordQ::add(C, A, MumfordQ::add(C, B, D)));
  EXPECT_EQ(MumfordQ::add(C, ABD, ABD), *MumfordQ::mul(C, ABD, 2));
  EXPECT_TRUE(QPoly::degree(QPoly::div_rem(QPoly::sub(C.f, QPoly::mul(ABD.v, ABD.v)), ABD.u).second) < 0);
}

// GP: an independent Cantor over F_p and #J(F_p) from hyperellcharpoly.
const char* kGpCantor =
    "cantor(f,g,A,B)={my(r=gcdext(A[1],B[1]),e1=r[1],e2=r[2],d1=r[3],s=gcdext(d1,A[2]+B[2]),c1=s[1],c2=s[2],d=s[3],"
    "u=A[1]*B[1]/d^2,v=((c1*e1*A[1]*B[2]+c1*e2*B[1]*A[2]+c2*(A[2]*B[2]+f))/d)%u);"
    "while(poldegree(u)>g,u=(f-v^2)/u;v=(-v)%u);u=u/pollead(u);[u,v%u]};\n"
    "lorder(f,g,D)={my(E=D,k=1);while(poldegree(E[1])>0,E=cantor(f,g,E,D);k++);k};\n"
    "divisor(f,g,p,L)={my(D=[Mod(1,p)*x^0,Mod(0,p)*x]);for(i=1,#L,D=cantor(f,g,D,[x-Mod(L[i][1],p),Mod(L[i][2],p)+0*x]));D};\n"
    "nontorsion(f,L)={my(o=List());forprime(p=3,60,my(F=Mod(1,p)*f);if(poldegree(F)==5&&poldegree(gcd(F,F'))==0,"
    "listput(o,lorder(F,2,divisor(F,2,p,L)))));#Set(Vec(o))>1};\n";

std::string gp_fp(const FpPoly& f) {
  std::ostringstream o;
  o << "(0";
  for (std::size_t i = 0; i < f.size(); ++i) o << "+" << f[i] << "*x^" << i;
  o << ")";
  return o.str();
}

TEST(MumfordFp, LocalOrdersAgreeWithIndependentCantorAndDivideTheGroupOrder) {
  std::mt19937_64 rng(11);
  struct Case {
    FpPoly f;
    std::uint64_t p, g, order;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pts;
  };
  std::vector<Case> cases;
  for (std::uint64_t p : {3, 5, 7, 11, 13, 17, 19, 23, 29, 31})
    for (std::uint64_t g : {2, 3}) {
      if (g == 3 && p > 13) continue;
      const HyperellipticFp C{random_curve(p, g, rng), p, g};
      for (int t = 0; t < 2; ++t) {
        Case c{C.f, p, g, 0, {}};
        const MumfordFp D = random_divisor(C, rng, c.pts);
        c.order = *local_order(C, D, order_bound(p, g));
        cases.push_back(std::move(c));
      }
    }
  std::vector<std::string> exprs;
  for (const Case& c : cases) {
    std::ostringstream L;
    L << "[";
    for (std::size_t i = 0; i < c.pts.size(); ++i) L << (i ? "," : "") << "[" << c.pts[i].first << "," << c.pts[i].second << "]";
    L << "]";
    const std::string f = "Mod(1," + std::to_string(c.p) + ")*" + gp_fp(c.f);
    exprs.push_back("lorder(" + f + "," + std::to_string(c.g) + ",divisor(" + f + "," + std::to_string(c.g) + "," +
                    std::to_string(c.p) + "," + L.str() + "))");
    exprs.push_back("subst(hyperellcharpoly(" + f + "),x,1)");
  }
  const auto out = testing::gp(exprs, "gp_jacobian_orders.txt", kGpCantor);
  if (out.empty()) GTEST_SKIP() << "gp not installed";
  ASSERT_EQ(out.size(), 2 * cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(std::to_string(cases[i].order), out[2 * i]) << "p = " << cases[i].p;
    EXPECT_EQ(std::stoull(out[2 * i + 1]) % cases[i].order, 0u) << "p = " << cases[i].p;
    EXPECT_LE(std::stoull(out[2 * i + 1]), order_bound(cases[i].p, cases[i].g));
  }
}

// ---- verdicts ------------------------------------------------------------------------

// Two local orders, computed by the GP script at good primes, that differ:
// a torsion divisor has the same order at every good odd prime, so this
// proves the divisor non-torsion independently of the code under test.
bool gp_proves_non_torsion(const QPoly& f, const std::vector<std::pair<long, long>>& pts) {
  std::vector<std::string> exprs;
  std::ostringstream L;
  L << "[";
  for (std::size_t i = 0; i < pts.size(); ++i) L << (i ? "," : "") << "[" << pts[i].first << "," << pts[i].second << "]";
  L << "]";
  const std::string fx = testing::gp_poly(f, "x");
  exprs.push_back("nontorsion(" + fx + "," + L.str() + ")");
  const auto out = testing::gp(exprs, "gp_jacobian_verdict.txt", kGpCantor);
  return !out.empty() && out[0] == "1";
}

TEST(JacobianTorsion, Verdicts) {
  using find_order::Torsion;
  // Torsion: (0, c) − (0, −c) ~ 2·(0, c) on y² = x⁵ + c², of order 5.
  for (long c : {2, 3, 5}) {
    const auto v = find_order::torsion_order(2, P({c * c, 0, 0, 0, 0, 1}),
                                             std::vector{finite(q(0), q(c), q(1, c)), finite(q(0), q(-c), q(-1, c))});
    ASSERT_TRUE(std::holds_alternative<Torsion>(v)) << c;
    EXPECT_EQ(std::get<Torsion>(v).order, 5u);
  }
  // A Weierstrass point with residue 2 against ∞: weight 1, order 2.
  {
    const auto v = find_order::torsion_order(2, P({0, -1, 0, 0, 0, 1}), std::vector{finite(q(0), q(0), q(2)), at_inf(q(-2))});
    ASSERT_TRUE(std::holds_alternative<Torsion>(v));
    EXPECT_EQ(std::get<Torsion>(v).order, 2u);
  }
  // Non-torsion: (a, y) − (a, −y) on y² = x⁵ + b with a⁵ + b = y², confirmed by GP.
  for (auto [a, b, y] : std::vector<std::tuple<long, long, long>>{{2, -23, 3}, {3, -242, 1}, {2, -7, 5}, {4, -1015, 3}}) {
    const QPoly f = P({b, 0, 0, 0, 0, 1});
    const auto v = find_order::torsion_order(2, f, std::vector{finite(q(a), q(y), q(1)), finite(q(a), q(-y), q(-1))});
    EXPECT_TRUE(std::holds_alternative<find_order::NonTorsion>(v)) << a << " " << b;
    // (a, y) − (a, −y) ~ 2·(a, y)
    if (std::filesystem::exists("/usr/bin/gp")) {
      EXPECT_TRUE(gp_proves_non_torsion(f, {{a, y}, {a, y}}));
    }
  }
  // Undecided rows.
  auto undecided = [](const QPoly& f, std::vector<Place> places) {
    return std::holds_alternative<find_order::Undecided>(find_order::torsion_order(2, f, places));
  };
  // Only p = 3 reduces well: every other odd prime up to 199 divides a denominator of P.
  BigInt M(1);
  for (long p = 5; p < 200; p += 2) {
    bool prime = true;
    for (long d = 3; d * d <= p; d += 2) prime = prime && p % d != 0;
    if (prime) mpz_mul_ui(M.get(), M.get(), static_cast<unsigned long>(p));
  }
  const BigRat x0(BigInt(1), M);
  EXPECT_TRUE(undecided(QPoly{-rat_pow(x0, 5), q(0), q(0), q(0), q(0), q(1)}, {finite(x0, q(0), q(1)), at_inf(q(-1))}));
  // Even degree without a rational root.
  EXPECT_TRUE(undecided(P({4, 0, 0, 0, 0, 0, 1}), {finite(q(0), q(2), q(1)), finite(q(0), q(-2), q(-1))}));
  // Even degree with a weighted place over ∞.
  EXPECT_TRUE(undecided(P({4, -4, 0, 0, 0, -1, 1}), {finite(q(0), q(2), q(1)), at_inf(q(-1))}));
  // Multiplicities of 2^64 and more drop every prime.
  BigInt huge;
  mpz_ui_pow_ui(huge.get(), 2, 64);
  EXPECT_TRUE(std::holds_alternative<find_order::Undecided>(jacobian_torsion::torsion_order(
      2, P({4, 0, 0, 0, 0, 1}), std::vector{finite(q(0), q(2), BigRat(huge, BigInt(1))), finite(q(0), q(-2), q(-1))},
      {})));
  // Even degree with the rational root 1 moved to ∞: (x − 1)(x⁵ − 4) through (0, ±2) is decided.
  EXPECT_FALSE(undecided(P({4, -4, 0, 0, 0, -1, 1}), {finite(q(0), q(2), q(1)), finite(q(0), q(-2), q(-1))}));
}

TEST(JacobianTorsion, ModelChangeAndScaling) {
  // P = (x − 1)(x⁵ − 4), root 1 to ∞; the points satisfy the new equation.
  const QPoly f = P({4, -4, 0, 0, 0, -1, 1});
  const std::vector<WeightedPoint> pts{{q(0), q(2), BigInt(1)}};
  auto m = move_root_to_infinity(f, q(1), pts);
  ASSERT_TRUE(m);
  EXPECT_EQ(QPoly::degree(m->first), 5);
  BigRat v;
  for (std::size_t i = m->first.size(); i-- > 0;) v = v * m->second[0].x + m->first[i];
  EXPECT_EQ(v, m->second[0].y * m->second[0].y);
  EXPECT_FALSE(move_root_to_infinity(f, q(1), std::vector<WeightedPoint>{{q(1), q(0), BigInt(1)}}));
  EXPECT_FALSE(move_root_to_infinity(P({1, -2, 1, 0, 0, 0, 1}), q(1), {}));  // not a root
  const AlgebraicPlace a{P({-2, 0, 1}), P({0}), P({0, 1}), BigInt(0), false};
  EXPECT_FALSE(scale_algebraic_place(BigInt(3), a, BigInt(0)));
  EXPECT_EQ(scale_algebraic_place(BigInt(3), a, BigInt(-6))->multiplicity, BigInt(-2));
  EXPECT_EQ(rational_mod_p(q(1, 2), 7), 4u);
  EXPECT_FALSE(rational_mod_p(q(1, 14), 7));
  EXPECT_EQ(rat_pow(q(2, 3), -2), q(9, 4));
}

TEST(JacobianTorsion, AlgebraicPlaces) {
  // Weierstrass places over Q(√2) on y² = (x² − 2)(x³ + 5): the pair is torsion of order 2.
  const QPoly f = QPoly::mul(P({-2, 0, 1}), P({5, 0, 0, 1}));
  const AlgebraicPlace w{P({-2, 0, 1}), P({0, 1}), QPoly{}, BigInt(1), true};
  const auto v = torsion_order(2, f, {}, std::vector{w});
  ASSERT_TRUE(std::holds_alternative<find_order::Torsion>(v));
  EXPECT_EQ(std::get<find_order::Torsion>(v).order, 2u);
  // An even-degree curve with algebraic places is not decided.
  EXPECT_TRUE(std::holds_alternative<find_order::Undecided>(
      torsion_order(2, QPoly::mul(f, P({3, 1})), {}, std::vector{w})));
}

TEST(JacobianTorsion, StoppedOrderSearchIsUndecided) {
  const QPoly f = P({-23, 0, 0, 0, 0, 1});
  const std::vector<Place> places{finite(q(2), q(3), q(1)), finite(q(2), q(-3), q(-1))};
  {
    budget::Scope scope(Budget{.max_steps = 20});
    EXPECT_TRUE(std::holds_alternative<find_order::Undecided>(find_order::torsion_order(2, f, places)));
  }
  budget::request_cancel();
  EXPECT_TRUE(std::holds_alternative<find_order::Undecided>(find_order::torsion_order(2, f, places)));
  budget::clear_cancel();
}

// ---- the Coates construction -------------------------------------------------------

coates::CoatesState state(const QPoly& Q, std::uint64_t g) {
  coates::CoatesState s;
  s.model = Q;
  s.genus = g;
  return s;
}

TEST(Coates, InsertionsRecordTheFactors) {
  // (0, 1) three times on Y² = X³ + 1: one reduction, one vertical, u = 1.
  auto s = state(P({1, 0, 0, 1}), 1);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(coates::add_point(s, q(0), q(1)));
  EXPECT_EQ(s.u, QPoly::one());
  EXPECT_EQ(s.verticals, P({0, 1}));
  EXPECT_EQ(s.denominator, P({0, 1}));
  EXPECT_EQ(s.lines, std::vector<QPoly>{P({1})});
  // (2, 3) six times ends trivial; (3, 5) on X³ − 2 does not.
  auto t = state(P({1, 0, 0, 1}), 1);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(coates::add_point(t, q(2), q(3)));
  EXPECT_EQ(t.u, QPoly::one());
  // The opposite point cancels with a vertical line.
  auto w = state(P({4, 0, 0, 0, 0, 1}), 2);
  ASSERT_TRUE(coates::add_point(w, q(0), q(2)));
  ASSERT_TRUE(coates::add_point(w, q(0), q(-2)));
  EXPECT_EQ(w.u, QPoly::one());
  EXPECT_EQ(w.verticals, P({0, 1}));
  EXPECT_EQ(coates::scale_variable(P({1, 1, 1}), q(2)), P({1, 2, 4}));
}

TEST(Coates, ConstructFunction) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  using coates::CoatesPoint;
  EXPECT_TRUE(coates::construct_function(P({1, 0, 0, 1}), std::vector{CoatesPoint{q(0), q(1), BigInt(3)}}, x, pool));
  EXPECT_FALSE(coates::construct_function(P({-2, 0, 0, 1}), std::vector{CoatesPoint{q(3), q(5), BigInt(1)}}, x, pool));
  EXPECT_FALSE(coates::construct_function(P({4, 0, 0, 0, 0, 0, 1}), std::vector{CoatesPoint{q(0), q(2), BigInt(1)}}, x, pool));
  EXPECT_FALSE(coates::construct_function(P({4, 0, 0, 0, 0, 1}), std::vector{CoatesPoint{q(1), q(2), BigInt(1)}}, x, pool));
  // 5·(0, c) − 5·(0, −c) on the non-monic y² = 2x⁵ + 9: principal.
  EXPECT_TRUE(coates::construct_function(
      P({9, 0, 0, 0, 0, 2}), std::vector{CoatesPoint{q(0), q(3), BigInt(5)}, CoatesPoint{q(0), q(-3), BigInt(-5)}}, x, pool));
  // Σ|e| above the cap, and a budget stop, refuse.
  EXPECT_FALSE(coates::construct_function(P({4, 0, 0, 0, 0, 1}),
                                          std::vector{CoatesPoint{q(0), q(2), BigInt(5 * 1000)}}, x, pool));
  budget::Scope scope(Budget{.max_steps = 3});
  EXPECT_FALSE(coates::construct_function(P({4, 0, 0, 0, 0, 1}), std::vector{CoatesPoint{q(0), q(2), BigInt(5)}}, x, pool));
}

}  // namespace
}  // namespace vantorel
