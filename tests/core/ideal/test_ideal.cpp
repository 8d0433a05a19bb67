// Ideals: the small operations, monomial ideals, radicals, the certified
// primary decomposition, its refusals and the report they leave, and stops.
#include <gtest/gtest.h>

#include <string>

#include "core/budget/budget.hpp"
#include "core/common/error_reports.hpp"
#include "core/ideal/ideal.hpp"
#include "core/poly/groebner/buchberger.hpp"
#include "test_gbpoly_text.hpp"

using namespace vantorel;
using E = GbPoly::Exponents;
using O = MonomialOrder;
using test::parse;
using test::parse_all;

namespace {

// Runs ideal operations on small polynomials written as text and compares the resulting
// generators, components or errors with results that can be worked out by hand. Inputs are parsed
// against a string of variable names, and the helpers turn them into Lex bases or decompositions.
// Wanted results pass through ok, which records a test failure and carries on with an empty value,
// while expected refusals are inspected directly. Generators are compared literally where their
// form is fixed, and otherwise as ideals. Refusal reports outlive the call that left them, so the
// order of calls matters in the tests that read them.
template <class T, class Err>
T ok(std::expected<T, Err> r) {
  if (!r) ADD_FAILURE() << r.error().message();
  return r ? std::move(*r) : T{};
}

// The generators are replaced by their Groebner basis, so gens may differ from the texts passed
// in. If the basis computation fails, the failure is recorded and the ideal has no generators,
// which makes it the zero ideal.
Ideal ideal(std::initializer_list<const char*> texts, const std::string& vars) {
  return Ideal{ok(buchberger::groebner_basis(parse_all(texts, vars), O::Lex)), O::Lex};
}

std::string text(const std::vector<GbPoly>& polys) {
  std::string out;
  for (const GbPoly& p : polys) {
    out += "[";
    // Each term prints as its coefficient and exponent vector: 2*x*y^3 in two variables becomes
    // 2*(1,3,).
    for (const auto& [e, c] : p.terms) {
      out += " " + c.to_string() + "*(";
      for (auto x : e) out += std::to_string(x) + ",";
      out += ")";
    }
    out += " ]";
  }
  return out;
}

// Both as ideals (each generating set reduces to zero modulo the other's basis).
void expect_same(const std::vector<GbPoly>& got, const std::vector<GbPoly>& want) {
  const Ideal a{ok(buchberger::groebner_basis(got, O::Lex)), O::Lex};
  const Ideal b{ok(buchberger::groebner_basis(want, O::Lex)), O::Lex};
  EXPECT_TRUE(ok(primary::same_ideal(a, b))) << text(a.gens) << " vs " << text(b.gens);
}

std::vector<PrimaryComponent> decompose(std::initializer_list<const char*> texts, const std::string& vars) {
  return ok(primary::primary_decomposition(parse_all(texts, vars), O::Lex));
}

std::string pairs_vars(std::size_t k) { return std::string("abcdefghijklmnopqr").substr(0, 2 * k); }

// a·b, c·d, …: k disjoint products of two variables.
std::vector<GbPoly> disjoint_pairs(std::size_t k) {
  std::vector<GbPoly> out;
  for (std::size_t i = 0; i < k; ++i) {
    E e(2 * k, 0);
    // Pair i occupies positions 2i and 2i + 1. For k = 2 the exponent vectors are (1,1,0,0) and
    // (0,0,1,1), so no two products share a variable.
    e[2 * i] = e[2 * i + 1] = 1;
    out.push_back(GbPoly::monomial(e, BigRat(BigInt(1), BigInt(1))));
  }
  return out;
}

}  // namespace

TEST(IdealOps, UnitIntersectionAndFactors) {
  EXPECT_TRUE(primary::is_unit_ideal(parse_all({"3"}, "x")));
  EXPECT_TRUE(primary::is_unit_ideal(parse_all({"x", "2"}, "x")));
  EXPECT_FALSE(primary::is_unit_ideal(parse_all({"x + 1"}, "x")));

  const std::string xy = "xy";
  EXPECT_EQ(ok(primary::intersect(ideal({"x"}, xy), ideal({"y"}, xy), O::Lex)).gens, parse_all({"x*y"}, xy));
  EXPECT_EQ(ok(primary::intersect(ideal({"x"}, xy), ideal({"x", "y"}, xy), O::Lex)).gens, parse_all({"x"}, xy));
  // Saturating by variable 0, which is x, asks what lands in the ideal after multiplying by some
  // power of x. Since x^3 is a generator, 1 qualifies and the result is the unit ideal. Below,
  // variable 1 strips the factor y from y*(x - 1).
  EXPECT_EQ(ok(primary::saturate(ideal({"x^2*y", "x^3"}, xy), 0, O::Lex)).gens, parse_all({"1"}, xy));
  EXPECT_EQ(ok(primary::saturate(ideal({"x*y - y"}, xy), 1, O::Lex)).gens, parse_all({"x - 1"}, xy));

  using F = primary::Factors;
  EXPECT_EQ(ok(primary::split_univariate(parse("x^2 - 1", "x"), 0, 1)),
            (F{{parse("x - 1", "x"), 1}, {parse("x + 1", "x"), 1}}));
  // The constant 2 is dropped, and x^2 - 2 stays whole because it has no rational root.
  EXPECT_EQ(ok(primary::split_univariate(parse("2*x^2 - 4", xy), 0, 2)), (F{{parse("x^2 - 2", xy), 1}}));
  auto bad = primary::split_univariate(parse("x + y", xy), 0, 2);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "internal: expected a univariate polynomial in the requested variable");

  auto f = ok(primary::factor_principal_generator(parse("1/2*x^3 + 1/2*x^2*y - 1/2*x*y^2 - 1/2*y^3", xy), O::Lex));
  ASSERT_TRUE(f);
  // (x + y)²·(x − y)/2, in the factoriser's order: compare as a set.
  ASSERT_EQ(f->size(), 2u);
  std::map<std::uint32_t, GbPoly> by_e;
  // Keying by multiplicity works because the two multiplicities differ. With equal ones, emplace
  // would keep the first factor and drop the second.
  for (auto& [p, e] : *f) by_e.emplace(e, p);
  EXPECT_EQ(by_e.at(2), parse("x + y", xy));
  EXPECT_EQ(by_e.at(1), parse("x - y", xy));
  // A nonzero constant gives an empty factor list, whereas the zero polynomial below gives no list
  // at all. Callers must tell the two apart.
  EXPECT_TRUE(ok(primary::factor_principal_generator(parse("5", xy), O::Lex))->empty());
  EXPECT_FALSE(ok(primary::factor_principal_generator(GbPoly{{}, 2}, O::Lex)));
}

TEST(MonomialIdeal, IrreducibleComponentsAndCeiling) {
  // Zero generators are skipped, but a list holding nothing else gives no value, just like a
  // generator with two terms.
  EXPECT_EQ(primary::monomial_exponents(parse_all({"x", "0"}, "xy")), (std::vector<E>{{1, 0}}));
  EXPECT_FALSE(primary::monomial_exponents(parse_all({"x + 1"}, "xy")));
  EXPECT_FALSE(primary::monomial_exponents(parse_all({"0"}, "xy")));

  std::vector<std::vector<E>> comps;
  // The product x*y splits into a branch with x and a branch with y. Adding x to (x^2) leaves (x),
  // and adding y leaves (y, x^2). Results are appended to comps, hence the clear before the next
  // call.
  EXPECT_TRUE(ok(primary::monomial_split({{2, 0}, {1, 1}}, 2, comps)));
  EXPECT_EQ(comps, (std::vector<std::vector<E>>{{{1, 0}}, {{0, 1}, {2, 0}}}));
  comps.clear();
  EXPECT_TRUE(ok(primary::monomial_split({{3, 0}, {2, 0}}, 2, comps)));
  EXPECT_EQ(comps, (std::vector<std::vector<E>>{{{2, 0}}}));

  // (x², x·y) = (x) ∩ (y, x²) with primes (x) and (x, y).
  const auto c = decompose({"x^2", "x*y"}, "xy");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].primary.gens, parse_all({"x"}, "xy"));
  expect_same(c[1].primary.gens, parse_all({"y", "x^2"}, "xy"));
  expect_same(c[1].associated_prime.gens, parse_all({"x", "y"}, "xy"));
  EXPECT_EQ(decompose({"x*y*z"}, "xyz").size(), 3u);
  EXPECT_EQ(decompose({"x*y", "x*y"}, "xy").size(), 2u);
  EXPECT_EQ(decompose({"a*b*c*d*e*f*g*h*i"}, "abcdefghi").size(), 9u);

  // Eight disjoint pairs need exactly 256 components; nine are refused.
  EXPECT_EQ(ok(primary::primary_decomposition(disjoint_pairs(8), O::Lex)).size(), 256u);
  auto r = primary::primary_decomposition(disjoint_pairs(9), O::Lex);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IdealError::Refused);
  auto detail = primary::take_refusal_detail();
  ASSERT_TRUE(detail);
  EXPECT_TRUE(detail->second);
  EXPECT_EQ(detail->first, r.error().message());
  EXPECT_TRUE(detail->first.starts_with("the irreducible decomposition of this monomial ideal exceeded"));
}

TEST(Radical, CertifiedClasses) {
  auto rad = [](std::initializer_list<const char*> texts, const std::string& vars) {
    return ok(primary::radical(parse_all(texts, vars), O::Lex));
  };
  EXPECT_EQ(rad({"3"}, "x"), parse_all({"1"}, "x"));
  EXPECT_TRUE(rad({"0"}, "x").empty());
  // For monomials the radical lowers each positive exponent to 1, so x^2*y^3 becomes x*y and x*z^4
  // becomes x*z.
  expect_same(rad({"x^2*y^3", "x*z^4"}, "xyz"), parse_all({"x*y", "x*z"}, "xyz"));
  // The cubic is (x - 1)^2*(x + 2), and dropping the repeated factor leaves (x - 1)*(x + 2) = x^2
  // + x - 2.
  EXPECT_EQ(rad({"x^3 - 3*x + 2"}, "x"), parse_all({"x^2 + x - 2"}, "x"));
  EXPECT_EQ(rad({"2*x^2"}, "x"), parse_all({"x"}, "x"));
  expect_same(rad({"x^2 - 2*x + 1", "y^2"}, "xy"), parse_all({"x - 1", "y"}, "xy"));
  // Not zero-dimensional, not monomial, not principal: through the decomposition.
  const auto through = parse_all({"x^2 - x", "x*y - x"}, "xy");  // (x) ∩ (x − 1, y − 1)
  expect_same(ok(primary::radical(through, O::Lex)), through);
  // (x) ∩ (x², y − 1): an embedded component no certified class reaches.
  ASSERT_FALSE(primary::radical(parse_all({"x^2*y", "x*y^2 - x*y"}, "xy"), O::Lex));
}

TEST(PrimaryDecomposition, CertifiedClassesAndSplits) {
  // The unit ideal has no components, while the zero ideal has one whose generator lists are both
  // empty. An empty result and an empty component thus mean opposite things.
  EXPECT_TRUE(decompose({"3"}, "xy").empty());
  const auto zero = decompose({"0", "0"}, "xy");
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_TRUE(zero[0].primary.gens.empty() && zero[0].associated_prime.gens.empty());

  const auto square = decompose({"x^2 + 2*x*y + y^2"}, "xy");
  ASSERT_EQ(square.size(), 1u);
  EXPECT_EQ(square[0].primary.gens, parse_all({"x^2 + 2*x*y + y^2"}, "xy"));
  EXPECT_EQ(square[0].associated_prime.gens, parse_all({"x + y"}, "xy"));
  EXPECT_EQ(decompose({"x^2 - y^2"}, "xy").size(), 2u);

  const auto crt = decompose({"x^2 - 1", "y"}, "xy");
  ASSERT_EQ(crt.size(), 2u);
  std::vector<std::vector<GbPoly>> primes{crt[0].associated_prime.gens, crt[1].associated_prime.gens};
  // Sorting frees the test from the order of the components. It compares first generators, which
  // must be the ones in x: x - 1 and x + 1 then differ in their constants and -1 sorts first. Two
  // equal first generators would leave the order open.
  std::sort(primes.begin(), primes.end(), [](auto& a, auto& b) { return a.front().terms < b.front().terms; });
  expect_same(primes[0], parse_all({"x - 1", "y"}, "xy"));
  expect_same(primes[1], parse_all({"x + 1", "y"}, "xy"));

  // One factor of multiplicity 2: the shape-position test certifies it whole.
  const auto shape = decompose({"x - y", "y^4 - 4*y^2 + 4"}, "xy");
  ASSERT_EQ(shape.size(), 1u);
  expect_same(shape[0].primary.gens, parse_all({"x - y", "y^4 - 4*y^2 + 4"}, "xy"));
  expect_same(shape[0].associated_prime.gens, parse_all({"x - y", "y^2 - 2"}, "xy"));
}

TEST(PrimaryDecomposition, ArgumentsRefusalsAndTheReport) {
  // An empty list is an error, unlike a list of zero polynomials, which is the zero ideal.
  auto empty = primary::primary_decomposition({}, O::Lex);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), IdealError::Empty);
  EXPECT_EQ(empty.error().message(), "ideal generators must be non-empty");
  auto mixed = primary::radical({parse("x", "x"), parse("x", "xy")}, O::Lex);
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().message(), "inconsistent n_vars across generators");

  // The twisted cubic: prime, one-dimensional, three generators: refused.
  const auto cubic = parse_all({"y - x^2", "z - x^3"}, "xyz");
  auto r = primary::primary_decomposition(cubic, O::Lex);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IdealError::Refused);
  EXPECT_TRUE(r.error().message().starts_with("cannot certify a primary decomposition"));
  // The radical's refusal replaces the decomposition's report with its own.
  auto rr = primary::radical(cubic, O::Lex);
  ASSERT_FALSE(rr);
  auto detail = primary::take_refusal_detail();
  ASSERT_TRUE(detail);
  EXPECT_FALSE(detail->second);
  EXPECT_TRUE(detail->first.starts_with("cannot certify √I"));
  // A refusal, then a success on the same thread: no report survives.
  ASSERT_FALSE(primary::primary_decomposition(cubic, O::Lex));
  ok(primary::primary_decomposition(parse_all({"x*y"}, "xy"), O::Lex));
  EXPECT_FALSE(primary::take_refusal_detail());

  // Passing a depth beyond the limit reaches the check at once. The ideal itself is easy, so the
  // error comes from the depth alone.
  auto deep = primary::decompose(ideal({"x*y"}, "xy"), O::Lex, primary::kMaxDepth + 1);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind(), IdealError::RecursionDepth);
}

TEST(PrimaryDecomposition, BudgetStopsLeaveNoReport) {
  // This refusal comes first so that a report exists. The check after the stopped run then shows
  // that the run removed it, not that there was none to begin with.
  ASSERT_FALSE(primary::primary_decomposition(parse_all({"y - x^2", "z - x^3"}, "xyz"), O::Lex));
  {
    // The inner block ends the step limit before the later calls. Without a limit this input
    // decomposes into 256 components, so the error is due to the budget.
    budget::Scope scope(Budget{.max_steps = 5});
    auto r = primary::primary_decomposition(disjoint_pairs(8), O::Lex);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), IdealError::Stopped);
    ASSERT_TRUE(r.error().stop());
    EXPECT_TRUE(r.error().stop()->is<BudgetExceeded::StepLimit>());
  }
  EXPECT_FALSE(primary::take_refusal_detail());
  budget::request_cancel();
  auto r = primary::radical(parse_all({"x^2 - 1", "y^2 - 4"}, "xy"), O::Lex);
  // Cleared before the assertions, because a failing ASSERT leaves the test at once and the
  // request would still stand for whatever runs next.
  budget::clear_cancel();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IdealError::Stopped);
  EXPECT_FALSE(primary::take_refusal_detail());
}
