// The Gröbner engines: orders, normal forms, pairs, Buchberger, FGLM, the
// basis operations and their budget stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/budget/budget.hpp"
#include "core/poly/groebner/engine.hpp"
#include "core/poly/groebner/groebner.hpp"
#include "core/poly/groebner/work_poly.hpp"
#include "test_gbpoly_text.hpp"

using namespace vantorel;
using E = GbPoly::Exponents;
using O = MonomialOrder;
using test::parse;
using test::parse_all;

namespace {

template <class T>
T ok(std::expected<T, BudgetExceeded> r) {
  EXPECT_TRUE(r.has_value());
  return std::move(*r);
}

std::vector<GbPoly> cyclic(std::size_t n) {
  const std::string vars = std::string("abcdefgh").substr(0, n);
  std::vector<GbPoly> out;
  for (std::size_t d = 1; d < n; ++d) {
    GbPoly sum{{}, n};
    for (std::size_t i = 0; i < n; ++i) {
      E e(n, 0);
      for (std::size_t k = 0; k < d; ++k) e[(i + k) % n] = 1;
      sum = GbPoly::add(sum, GbPoly::monomial(e, BigRat(BigInt(1), BigInt(1))));
    }
    out.push_back(sum);
  }
  out.push_back(GbPoly::add(GbPoly::monomial(E(n, 1), BigRat(BigInt(1), BigInt(1))),
                            GbPoly::constant(BigRat(BigInt(-1), BigInt(1)), n)));
  return out;
}

}  // namespace

TEST(MonomialOrder, ParseAndLeading) {
  struct Case {
    const char* name;
    std::optional<O> want;
  };
  const Case cases[] = {{"lex", O::Lex},         {"LEX", O::Lex},           {"GrLex", O::GrLex},
                        {"grevlex", O::GrevLex}, {"DegRevLex", O::GrevLex}, {" lex", std::nullopt},
                        {"lex ", std::nullopt},  {"", std::nullopt},        {"revlex", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(O::parse(c.name), c.want) << c.name;
  EXPECT_EQ(O(O::GrevLex).name(), "grevlex");

  const GbPoly p = parse("x + y^2 + 1", "xy");
  EXPECT_EQ(GbPoly::leading_monomial(p, O::Lex), (E{1, 0}));
  EXPECT_EQ(GbPoly::leading_monomial(p, O::GrLex), (E{0, 2}));
  EXPECT_EQ(GbPoly::leading_monomial(p, O::GrevLex), (E{0, 2}));
  EXPECT_FALSE(GbPoly::leading_monomial(GbPoly{{}, 2}, O::Lex));
  EXPECT_TRUE(O::cmp(O::GrevLex, {1, 1, 0}, {0, 2, 0}) > 0);
}

TEST(Reduce, SPolynomialAndCyclicScan) {
  const std::string xy = "xy";
  EXPECT_EQ(reduce::s_polynomial(parse("x^2 - y", xy), parse("x*y - 1", xy), O::Lex), parse("x - y^2", xy));
  EXPECT_TRUE(reduce::s_polynomial(parse("x^2 - y", xy), parse("x^2 - y", xy), O::Lex).is_zero());
  EXPECT_TRUE(reduce::s_polynomial(parse("x", xy), GbPoly{{}, 2}, O::Lex).is_zero());

  // x² modulo [x·y − 1, x − y]: x − y is used twice in a row, giving y²
  // (a scan restarting at the head would give 1).
  const auto divisors = parse_all({"x*y - 1", "x - y"}, xy);
  EXPECT_EQ(ok(reduce::normal_form(parse("x^2", xy), divisors, O::Lex)), parse("y^2", xy));

  const GbPoly p = parse("3/2*x^2*y + x - 7", xy);
  EXPECT_EQ(ok(reduce::normal_form(p, {}, O::GrevLex)), p);
  EXPECT_EQ(ok(reduce::normal_form(p, {GbPoly{{}, 2}}, O::GrevLex)), p);
  EXPECT_TRUE(ok(reduce::normal_form(p, {parse("5", xy)}, O::Lex)).is_zero());
  EXPECT_TRUE(ok(reduce::normal_form(p, {GbPoly::add(p, p)}, O::GrLex)).is_zero());
  // The remainder is exact, not a multiple: x² + x/3 modulo 3·x − 1.
  EXPECT_EQ(ok(reduce::normal_form(parse("x^2 + 1/3*x", "x"), {parse("3*x - 1", "x")}, O::Lex)),
            parse("2/9", "x"));
  // A divisor over other slots never divides.
  EXPECT_EQ(ok(reduce::normal_form(parse("x", "x"), {parse("x", "xy")}, O::Lex)), parse("x", "x"));
}

TEST(Pairs, UpdateAndQueue) {
  using pairs::CriticalPair;
  std::vector<CriticalPair> list;
  // Old x² and x, new x·y: criterion M drops (0, 2).
  pairs::update_pairs({{2, 0}, {1, 0}, {1, 1}}, {2, 1, 2}, list, 2);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (CriticalPair{{1, 1}, 1, 2, 2, 2}));
  // Coprime leading monomials make no pair; k = 0 makes none.
  list.clear();
  pairs::update_pairs({{1, 0}, {0, 1}}, {1, 1}, list, 1);
  pairs::update_pairs({{1, 0}}, {1}, list, 0);
  EXPECT_TRUE(list.empty());
  // Criterion B removes (0, 1) with lcm x²y² for a new x·y.
  list = {CriticalPair{{2, 2}, 0, 1, 4, 4}};
  pairs::update_pairs({{2, 1}, {1, 2}, {1, 1}}, {3, 3, 2}, list, 2);
  for (const CriticalPair& p : list) EXPECT_NE(p.j, 1u);
  // Equal lcms never eliminate each other.
  list.clear();
  pairs::update_pairs({{1, 1, 0}, {1, 0, 1}, {1, 1, 1}}, {2, 2, 3}, list, 2);
  EXPECT_EQ(list.size(), 2u);
  // Lex sugar: an element whose degree exceeds its leading monomial's adds the excess.
  list.clear();
  pairs::update_pairs({{1, 0}, {1, 1}}, {3, 2}, list, 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].sugar, 4u);

  std::vector<CriticalPair> heap = {{{}, 0, 3, 5, 4}, {{}, 0, 4, 3, 3}, {{}, 0, 2, 3, 2}, {{}, 1, 2, 3, 2}};
  pairs::heapify(heap);
  std::vector<std::pair<std::size_t, std::size_t>> order;
  while (auto p = pairs::pop_pair(heap)) order.emplace_back(p->i, p->j);
  EXPECT_EQ(order, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {0, 2}, {0, 4}, {0, 3}}));
}

// The update as its rules read, every candidate against every other: the
// product criterion, criterion M over the full candidate list (dropped
// candidates still eliminate, equal lcms never do), criterion B on the old
// pairs, the survivors appended in increasing i.
void plain_update(const std::vector<E>& leading, const std::vector<std::uint32_t>& sugars,
                  std::vector<pairs::CriticalPair>& list, std::size_t k) {
  auto lcm = [](const E& a, const E& b) {
    E l(a.size());
    for (std::size_t s = 0; s < a.size(); ++s) l[s] = std::max(a[s], b[s]);
    return l;
  };
  auto divides = [](const E& a, const E& b) {
    for (std::size_t s = 0; s < a.size(); ++s)
      if (a[s] > b[s]) return false;
    return true;
  };
  auto degree = [](const E& e) {
    std::uint32_t d = 0;
    for (std::uint32_t x : e) d += x;
    return d;
  };
  auto excess = [&](std::size_t t) { return sugars[t] > degree(leading[t]) ? sugars[t] - degree(leading[t]) : 0; };
  std::vector<std::pair<std::size_t, E>> cands;
  for (std::size_t i = 0; i < k; ++i) {
    bool coprime = true;
    for (std::size_t s = 0; s < leading[k].size(); ++s) coprime = coprime && (leading[i][s] == 0 || leading[k][s] == 0);
    if (!coprime) cands.emplace_back(i, lcm(leading[i], leading[k]));
  }
  std::erase_if(list, [&](const pairs::CriticalPair& p) {
    return divides(leading[k], p.lcm) && lcm(leading[p.i], leading[k]) != p.lcm &&
           lcm(leading[p.j], leading[k]) != p.lcm;
  });
  for (const auto& [i, l] : cands) {
    bool drop = false;
    for (const auto& [j, m] : cands) drop = drop || (j != i && divides(m, l) && m != l);
    if (!drop) list.push_back({l, i, k, degree(l) + std::max(excess(i), excess(k)), degree(l)});
  }
}

TEST(Pairs, UpdateAgreesWithThePlainRulesOnRandomRuns) {
  // Runs of random leading monomials over 2 to 6 slots with small exponents,
  // where divisibility and equal lcms are common.
  std::uint64_t seed = 0x243f6a8885a308d3ull;
  auto next = [&](std::uint32_t bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((seed >> 33) % bound);
  };
  for (int run = 0; run < 200; ++run) {
    const std::size_t n = 2 + next(5);
    std::vector<E> leading;
    std::vector<std::uint32_t> sugars;
    std::vector<pairs::CriticalPair> fast, plain;
    for (std::size_t k = 0, len = 2 + next(40); k < len; ++k) {
      E e(n);
      for (std::uint32_t& x : e) x = next(4);
      std::uint32_t d = 0;
      for (std::uint32_t x : e) d += x;
      leading.push_back(e);
      sugars.push_back(d + next(2));
      pairs::update_pairs(leading, sugars, fast, k);
      plain_update(leading, sugars, plain, k);
      ASSERT_EQ(fast, plain) << "run " << run << ", element " << k;
    }
  }
}

TEST(Pairs, EqualSugarAndDegreeGoSmallestLcmFirst) {
  using pairs::CriticalPair;
  // Under grevlex over (x, y): x·y² < x²·y, so (0, 1) leaves first although
  // the Part's tie-break alone would hand out the larger i first.
  const pairs::PairOrder grevlex{[](const E& a, const E& b) {
    return groebner::Ring(2, O::GrevLex).cmp_exponents(a, b);
  }};
  std::vector<CriticalPair> heap = {{{2, 1}, 1, 2, 3, 3}, {{1, 2}, 0, 1, 3, 3}, {{2, 2}, 0, 2, 4, 4}};
  pairs::heapify(heap, grevlex);
  std::vector<std::pair<std::size_t, std::size_t>> order;
  while (auto p = pairs::pop_pair(heap, grevlex)) order.emplace_back(p->i, p->j);
  EXPECT_EQ(order, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {1, 2}, {0, 2}}));
  // The normal strategy: the lcm decides before the sugar.
  heap = {{{2, 0}, 0, 1, 5, 2}, {{1, 3}, 0, 2, 4, 4}};
  pairs::PairOrder normal = grevlex;
  normal.normal = true;
  pairs::heapify(heap, normal);
  EXPECT_EQ(pairs::pop_pair(heap, normal)->j, 1u);
}

TEST(Buchberger, EliminationOrder) {
  // Grevlex on x, then grevlex on (y, z): the reduced basis (SymPy's
  // product order gives the same set).
  const std::string xyz = "xyz";
  auto got = ok(buchberger::elimination_basis(parse_all({"x*y - z^2 + 1", "x^2 - y*z"}, xyz), 1));
  auto want = parse_all({"x^2 - y*z", "x*z^2 - x - y^2*z", "x*y - z^2 + 1", "y^3*z - z^4 + 2*z^2 - 1"}, xyz);
  std::sort(got.begin(), got.end(), [](const GbPoly& a, const GbPoly& b) { return a.terms < b.terms; });
  std::sort(want.begin(), want.end(), [](const GbPoly& a, const GbPoly& b) { return a.terms < b.terms; });
  EXPECT_EQ(got, want);
  // The block order compares the block first: x beats any power of y, z.
  const groebner::Ring ring = groebner::Ring::elimination(3, 1);
  EXPECT_GT(ring.cmp_exponents({1, 0, 0}, {0, 5, 5}), 0);
  EXPECT_GT(ring.cmp_exponents({1, 1, 0}, {1, 0, 1}), 0);
  EXPECT_LT(ring.cmp_exponents({1, 0, 0}, {1, 0, 1}), 0);
}

TEST(Buchberger, ProductionOrderAndEdgeCases) {
  const std::string xy = "xy";
  EXPECT_EQ(ok(buchberger::groebner_basis(parse_all({"2*x*y - 2", "y^2 - 1"}, xy), O::Lex)),
            parse_all({"y^2 - 1", "x - y"}, xy));
  EXPECT_EQ(ok(buchberger::groebner_basis(parse_all({"x^2 + 1", "3"}, xy), O::GrevLex)), parse_all({"1"}, xy));
  EXPECT_EQ(ok(buchberger::groebner_basis(parse_all({"x - 1", "x - 2"}, xy), O::Lex)), parse_all({"1"}, xy));
  EXPECT_EQ(ok(buchberger::groebner_basis(parse_all({"x - 1", "x - 1"}, xy), O::Lex)), parse_all({"x - 1"}, xy));
  EXPECT_EQ(ok(buchberger::groebner_basis(parse_all({"2*x*y + 4"}, xy), O::GrLex)), parse_all({"x*y + 2"}, xy));
  EXPECT_TRUE(ok(buchberger::groebner_basis({}, O::Lex)).empty());
  EXPECT_TRUE(ok(buchberger::groebner_basis({GbPoly{{}, 2}}, O::Lex)).empty());
}

// The final reduction of a run takes the survivors of a Gröbner basis and
// reduces their tails in one pass; the element-by-element inter-reduction
// is its oracle. The lists hold every kind of redundant element: a multiple
// of another's leading monomial, elements sharing a leading monomial before
// and after each other, scaled copies, and big coefficients.
TEST(Buchberger, FinalReductionAgreesWithInterReduction) {
  struct Case {
    std::vector<const char*> gens;
    const char* vars;
    O order;
  };
  const Case cases[] = {{{"x^2*y - z + 1", "x*y^2 - 2*x", "z^2 - x*y"}, "xyz", O::GrevLex},
                        {{"x^3 - 2*x*y", "x^2*y - 2*y^2 + x"}, "xy", O::GrLex},
                        {{"x^2 + y^2 - 1", "x*y - 3", "y^3 - z"}, "xyz", O::Lex}};
  for (const Case& c : cases) {
    std::vector<GbPoly> gens;
    for (const char* t : c.gens) gens.push_back(parse(t, c.vars));
    std::vector<GbPoly> reduced = ok(buchberger::groebner_basis(gens, c.order));
    ASSERT_GE(reduced.size(), 2u);
    const std::size_t n = std::string(c.vars).size();
    std::vector<GbPoly> list;
    const GbPoly big = parse("123456789012345678901234567", c.vars);
    for (std::size_t i = 0; i < reduced.size(); ++i) {
      const GbPoly& g = reduced[i];
      const GbPoly& h = reduced[(i + 1) % reduced.size()];
      E x(n, 0);
      x[i % n] = 1;
      const GbPoly shifted = GbPoly::mul(GbPoly::monomial(x, BigRat(BigInt(1), BigInt(1))), g);
      list.push_back(GbPoly::add(shifted, h));  // a leading monomial of g times x: goes
      // Shares g's leading monomial (h's is smaller or the sum keeps g's).
      const GbPoly same = GbPoly::add(GbPoly::mul(big, g), h);
      const bool same_lead = GbPoly::leading_monomial(same, c.order) == GbPoly::leading_monomial(g, c.order);
      if (same_lead) list.push_back(same);
      list.push_back(GbPoly::mul(big, g));
      if (same_lead && i % 2 == 0) list.push_back(same);
    }
    const groebner::Ring ring(n, c.order);
    const auto work = groebner::to_work_list(list, ring);
    const auto want = ok(groebner::inter_reduce(ring, work));
    const auto got = ok(groebner::reduce_groebner(ring, work));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].mono, want[i].mono) << i;
      EXPECT_EQ(got[i].coeff, want[i].coeff) << i;
    }
    // And the survivors are the reduced basis.
    std::vector<GbPoly> monic = groebner::to_monic_list(got, ring);
    auto by_terms = [](const GbPoly& a, const GbPoly& b) { return a.terms < b.terms; };
    std::sort(monic.begin(), monic.end(), by_terms);
    std::sort(reduced.begin(), reduced.end(), by_terms);
    EXPECT_EQ(monic, reduced);
  }
}

TEST(GroebnerBasis, LexStrategyAndElimination) {
  const std::string xy = "xy";
  const auto circle = parse_all({"x^2 + y^2 - 1", "x - y"}, xy);
  const GroebnerBasis via_fglm = ok(GroebnerBasis::compute_lex(circle));
  EXPECT_EQ(via_fglm.order, O::Lex);
  EXPECT_EQ(via_fglm.polys, parse_all({"y^2 - 1/2", "x - y"}, xy));
  EXPECT_EQ(ok(GroebnerBasis::compute_with_order(circle, O::Lex)).polys, parse_all({"x - y", "y^2 - 1/2"}, xy));
  EXPECT_EQ(ok(GroebnerBasis::compute_lex(parse_all({"x - 1", "x - 2", "y"}, xy))).polys, parse_all({"1"}, xy));
  EXPECT_EQ(ok(GroebnerBasis::compute_lex(parse_all({"x*y"}, xy))).polys, parse_all({"x*y"}, xy));
  EXPECT_TRUE(ok(GroebnerBasis::compute_lex({})).polys.empty());

  // Over (t, x, y) the eliminated variable comes first: the generators free of t.
  const GroebnerBasis txy = ok(GroebnerBasis::compute_lex(parse_all({"x - t", "y - t^2"}, "txy")));
  EXPECT_EQ(txy.polys, parse_all({"t - x", "x^2 - y"}, "txy"));
  EXPECT_EQ(ok(txy.eliminate({0})).polys, parse_all({"x^2 - y"}, "txy"));
  EXPECT_TRUE(ok(txy.eliminate({0, 1, 2})).polys.empty());
  EXPECT_EQ(ok(ok(GroebnerBasis::compute_lex(parse_all({"1"}, xy))).eliminate({0, 1})).polys, parse_all({"1"}, xy));
  // Over (x, y, t), and in grevlex, t is not first: the basis is recomputed
  // so the result still is the elimination ideal.
  for (O order : {O::Lex, O::GrevLex}) {
    const GroebnerBasis xyt = ok(GroebnerBasis::compute_with_order(parse_all({"x - t", "y - t^2"}, "xyt"), order));
    const GroebnerBasis e = ok(xyt.eliminate({2}));
    EXPECT_EQ(e.order, order);
    EXPECT_EQ(e.polys, parse_all({"x^2 - y"}, "xyt")) << int(order.kind());
  }
  EXPECT_EQ(ok(txy.eliminate({})).polys, txy.polys);

  EXPECT_TRUE(ok(txy.contains(parse("y - x^2", "txy"))));
  EXPECT_FALSE(ok(txy.contains(parse("y", "txy"))));
  EXPECT_TRUE(ok(txy.contains(GbPoly{{}, 3})));
  const GbPoly p = parse("y + 1/2*t", "txy");
  EXPECT_EQ(ok(GroebnerBasis{}.reduce(p)), p);
  EXPECT_EQ(ok(txy.reduce(p)), parse("y + 1/2*x", "txy"));
}

TEST(Fglm, ZeroDimensionAndLimits) {
  const std::string xy = "xy";
  EXPECT_TRUE(fglm::is_zero_dimensional(parse_all({"x - y", "y^2 - 1/2"}, xy), 2));
  EXPECT_FALSE(fglm::is_zero_dimensional(parse_all({"x^2 - 1", "y - x"}, xy), 2));
  EXPECT_FALSE(fglm::is_zero_dimensional(parse_all({"x*y"}, xy), 2));
  EXPECT_FALSE(fglm::is_zero_dimensional(parse_all({"1"}, xy), 2));
  EXPECT_FALSE(fglm::is_zero_dimensional({}, 2));
  EXPECT_TRUE(fglm::is_zero_dimensional({}, 0));

  const auto g = parse_all({"x - y", "y^2 - 1/2"}, xy);
  EXPECT_EQ(fglm::normal_set(g, 2), (std::vector<E>{{0, 0}, {0, 1}}));
  EXPECT_EQ(ok(fglm::fglm_to_lex(g, 2)), parse_all({"y^2 - 1/2", "x - y"}, xy));
  EXPECT_EQ(ok(fglm::fglm_to_lex(parse_all({"x^3 - 2"}, "x"), 1)), parse_all({"x^3 - 2"}, "x"));
  // A standard monomial of degree 50 makes it give up.
  EXPECT_FALSE(ok(fglm::fglm_to_lex(parse_all({"x^51 - 1", "y - 1"}, xy), 2)));
  EXPECT_FALSE(ok(fglm::fglm_to_lex(parse_all({"x*y"}, xy), 2)));
  EXPECT_EQ(fglm::monomials_of_degree(2, 2), (std::vector<E>{{0, 2}, {1, 1}, {2, 0}}));
}

TEST(Fglm, CoordinatesThatVanishModuloThePrimeStillGiveTheExactBasis) {
  // NF(z²) = 1 + (2³¹ − 1)·x looks dependent on 1 modulo 2³¹ − 1 before x is
  // met; the walk must still end with the basis over Q.
  const std::string xyz = "xyz";
  const auto grevlex = parse_all({"z^2 - 2147483647*x - 1", "x^2 - 1", "y - 1"}, xyz);
  const auto lex = ok(fglm::fglm_to_lex(ok(buchberger::groebner_basis(grevlex, O::GrevLex)), 3));
  ASSERT_TRUE(lex.has_value());
  EXPECT_EQ(*lex, parse_all({"z^4 - 2*z^2 - 4611686014132420608", "y - 1", "x - 1/2147483647*z^2 + 1/2147483647"},
                            xyz));
}

TEST(GroebnerBasis, CyclicFourAgreesAcrossRoutes) {
  // The lex basis through FGLM equals direct lex Buchberger as a set, and
  // every generator reduces to zero modulo both.
  const auto gens = cyclic(4);
  const GroebnerBasis lex = ok(GroebnerBasis::compute_lex(gens));
  const GroebnerBasis direct = ok(GroebnerBasis::compute_with_order(gens, O::Lex));
  auto sorted = [](std::vector<GbPoly> v) {
    std::sort(v.begin(), v.end(), [](const GbPoly& a, const GbPoly& b) { return a.terms < b.terms; });
    return v;
  };
  EXPECT_EQ(sorted(lex.polys), sorted(direct.polys));
  for (const GbPoly& g : gens) {
    EXPECT_TRUE(ok(lex.contains(g)));
    EXPECT_TRUE(ok(ok(GroebnerBasis::compute_with_order(gens, O::GrevLex)).contains(g)));
  }
}

TEST(GroebnerBasis, BudgetStopsTheComputation) {
  const auto gens = cyclic(6);
  const auto full = GroebnerBasis::compute_with_order(gens, O::GrevLex);
  ASSERT_TRUE(full.has_value());
  {
    budget::Scope scope(Budget{.max_steps = 200});
    for (O order : {O::GrevLex, O::Lex}) {
      auto r = order == O::Lex ? GroebnerBasis::compute_lex(gens) : GroebnerBasis::compute_with_order(gens, order);
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error().is<BudgetExceeded::StepLimit>());
    }
  }
  // Stops at many points of the run (the rational run, the runs modulo
  // primes, the proof) leave nothing behind that changes a later answer:
  // the reductions keep their tables between calls.
  for (std::uint64_t steps = 1000; steps < 4'000'000; steps *= 3) {
    budget::Scope scope(Budget{.max_steps = steps});
    auto r = GroebnerBasis::compute_with_order(gens, O::GrevLex);
    if (r) EXPECT_EQ(r->polys, full->polys) << steps;
    else EXPECT_TRUE(r.error().is<BudgetExceeded::StepLimit>()) << steps;
  }
  auto again = GroebnerBasis::compute_with_order(gens, O::GrevLex);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->polys, full->polys);
  budget::request_cancel();
  auto r = GroebnerBasis::compute_with_order(gens, O::GrevLex);
  budget::clear_cancel();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<BudgetExceeded::Cancelled>());
}

namespace {

std::vector<GbPoly> as_set(std::vector<GbPoly> v) {
  std::sort(v.begin(), v.end(), [](const GbPoly& a, const GbPoly& b) { return a.terms < b.terms; });
  return v;
}

std::vector<GbPoly> katsura(std::size_t n) {
  // Variables u0 … un; Σ_l u_|l| u_|m−l| − u_m for m < n, and u0 + 2Σ u_i − 1.
  const std::size_t nv = n + 1;
  const BigRat one(BigInt(1), BigInt(1));
  auto var = [&](long i) -> GbPoly {
    const std::size_t k = static_cast<std::size_t>(i < 0 ? -i : i);
    if (k > n) return GbPoly{{}, nv};
    E e(nv, 0);
    e[k] = 1;
    return GbPoly::monomial(e, one);
  };
  std::vector<GbPoly> out;
  for (long m = 0; m < static_cast<long>(n); ++m) {
    GbPoly sum{{}, nv};
    for (long l = -static_cast<long>(n); l <= static_cast<long>(n); ++l) sum = GbPoly::add(sum, GbPoly::mul(var(l), var(m - l)));
    out.push_back(GbPoly::add(sum, GbPoly::neg(var(m))));
  }
  GbPoly last = GbPoly::constant(BigRat(BigInt(-1), BigInt(1)), nv);
  for (long i = 0; i <= static_cast<long>(n); ++i) {
    last = GbPoly::add(last, var(i));
    if (i > 0) last = GbPoly::add(last, var(i));
  }
  out.push_back(last);
  return out;
}

}  // namespace

TEST(F5, SignaturesAndLabels) {
  const std::string xy = "xy";
  const auto labels = f5::initial_labels(parse_all({"0", "2*x - 2", "x - 2"}, xy), O::Lex);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].signature, (f5::Signature{{0, 0}, 1}));
  EXPECT_EQ(labels[1].signature, (f5::Signature{{0, 0}, 2}));
  EXPECT_EQ(labels[0].poly, parse("x - 1", xy));
  // lcm(x², x·y) = x²·y: the candidates (y, 0) and (x, 1); lex puts x above y.
  const f5::LabelledPoly a{{{0, 0}, 0}, parse("x^2 - 1", xy)}, b{{{0, 0}, 1}, parse("x*y - 1", xy)};
  EXPECT_EQ(f5::pair_signature(a, b, O::Lex), (f5::Signature{{1, 0}, 1}));
  EXPECT_FALSE(f5::pair_signature(a, {{{0, 0}, 2}, GbPoly{{}, 2}}, O::Lex));
  EXPECT_TRUE(f5::lm_coprime(parse("x + 1", xy), parse("y^2", xy), O::Lex));
  EXPECT_FALSE(f5::lm_coprime(parse("x*y", xy), parse("y^2", xy), O::Lex));
  EXPECT_TRUE(f5::lm_coprime(parse("x", xy), GbPoly{{}, 2}, O::Lex));
  EXPECT_TRUE(f5::compare({{1, 0}, 0}, {{0, 5}, 3}) > 0);
  EXPECT_TRUE(f5::compare({{1, 0}, 0}, {{1, 0}, 1}) < 0);
}

TEST(F5, AgreesWithBuchberger) {
  const std::string xy = "xy";
  EXPECT_TRUE(ok(f5::groebner_basis_f5({}, O::Lex)).empty());
  EXPECT_TRUE(ok(f5::groebner_basis_f5({GbPoly{{}, 2}}, O::Lex)).empty());
  EXPECT_EQ(ok(f5::groebner_basis_f5(parse_all({"0", "x - 1", "x - 2"}, xy), O::Lex)), parse_all({"1"}, xy));
  for (O order : {O::Lex, O::GrevLex})
    EXPECT_EQ(as_set(ok(f5::groebner_basis_f5(parse_all({"x^2 + y^2 - 1", "x - y"}, xy), order))),
              as_set(parse_all({"x - y", "y^2 - 1/2"}, xy)));
  const GroebnerBasis b = ok(GroebnerBasis::compute_f5(parse_all({"2*x*y - 2", "y^2 - 1"}, xy), O::Lex));
  EXPECT_EQ(b.order, O::Lex);
  EXPECT_EQ(as_set(b.polys), as_set(parse_all({"y^2 - 1", "x - y"}, xy)));

  const std::vector<std::vector<GbPoly>> systems = {cyclic(4), cyclic(5), katsura(3), katsura(4)};
  for (const auto& gens : systems)
    for (O order : {O::Lex, O::GrLex, O::GrevLex}) {
      f5::Stats stats;
      const auto f = ok(f5::groebner_basis_f5(gens, order, &stats));
      const auto want = order == O::Lex ? ok(GroebnerBasis::compute_lex(gens)).polys
                                        : ok(buchberger::groebner_basis(gens, order));
      EXPECT_EQ(as_set(f), as_set(want)) << gens.size();
      EXPECT_GT(stats.pairs, 0u);
    }
}

TEST(F5, FallbackGivesTheSameBasis) {
  for (O order : {O::GrevLex, O::Lex})
    for (std::size_t limit : {0u, 3u}) {
      f5::Stats stats;
      const std::size_t before = f5::fallbacks_taken();
      const auto f = ok(f5::groebner_basis_f5(cyclic(4), order, &stats, limit));
      EXPECT_TRUE(stats.fell_back);
      EXPECT_EQ(f5::fallbacks_taken(), before + 1);
      EXPECT_EQ(stats.added, limit);
      EXPECT_EQ(as_set(f), as_set(ok(buchberger::groebner_basis(cyclic(4), order))));
    }
  f5::Stats stats;
  ok(f5::groebner_basis_f5(cyclic(4), O::GrevLex, &stats));
  EXPECT_FALSE(stats.fell_back);
  EXPECT_LT(stats.work, f5::kMaxReductionWork / 8);
}

TEST(F5, CoefficientGrowthFallsBack) {
  // Few elements are added here while the unreduced tails' coefficients
  // grow without bound: the work ceiling hands the run to Buchberger.
  const std::string xy = "xy";
  const auto gens = parse_all({"8*x*y^2 + 3*x^2 + x - 3", "5*x - 5*y + 1"}, xy);
  for (O order : {O::GrLex, O::GrevLex, O::Lex}) {
    f5::Stats stats;
    const auto f = ok(f5::groebner_basis_f5(gens, order, &stats));
    const auto want = order == O::Lex ? ok(GroebnerBasis::compute_lex(gens)).polys
                                      : ok(buchberger::groebner_basis(gens, order));
    EXPECT_EQ(as_set(f), as_set(want));
    if (stats.fell_back) {
      EXPECT_GT(stats.work, f5::kMaxReductionWork);
    }
    EXPECT_LT(stats.added, f5::kMaxAddedElements);
  }
}

TEST(F5, BudgetStopsTheLoop) {
  const auto gens = cyclic(6);
  {
    budget::Scope scope(Budget{.max_steps = 200});
    auto r = GroebnerBasis::compute_f5(gens, O::GrevLex);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<BudgetExceeded::StepLimit>());
  }
  budget::request_cancel();
  auto r = f5::groebner_basis_f5(gens, O::GrevLex);
  budget::clear_cancel();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<BudgetExceeded::Cancelled>());
}
