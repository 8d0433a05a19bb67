// The sparse multivariate polynomial over a field, against SymPy on random
// polynomials over ℚ and F_p (product, value at a point, substitution of a
// polynomial, and exact division with SymPy's verdict on divisibility), over
// ℚ both through the in-place rational path and the generic field path; and
// the edge cases the engines lean on.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/panic.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/sparse_poly.hpp"
#include "core/poly/sparse_poly_convert.hpp"
#include "test_values.hpp"

using namespace vantorel;

namespace {

using vantorel::testing::qs;

struct SparseRow {
  unsigned long long p;  // 0 for ℚ
  const char *a, *b, *prod, *point, *value;
  std::size_t slot;
  const char *q, *substituted, *c;
  bool divides;
  const char* quotient;
};
constexpr SparseRow kSparseReference[] = {
#include "data/sparse_poly_reference.inc"
};

// ℚ without the in-place shortcuts: the generic field path at ℚ.
struct GenericQ : QField {};

BigRat parse_elem(const std::string& s, const QField&) { return qs(s.c_str()); }
std::uint64_t parse_elem(const std::string& s, const PrimeField&) { return std::stoull(s); }

template <class F>
SparsePoly<F> parse(const char* text, const F& f) {
  SparsePoly<F> out(3, f);
  std::istringstream in(text);
  std::string term;
  while (in >> term) {
    const auto colon = term.find(':');
    SparseExponents e;
    std::istringstream es(term.substr(colon + 1));
    for (std::string x; std::getline(es, x, ',');) e.push_back(static_cast<std::uint32_t>(std::stoul(x)));
    out.add_term(e, parse_elem(term.substr(0, colon), f));
  }
  return out;
}

template <class F>
std::vector<typename F::Elem> parse_point(const char* text, const F& f) {
  std::vector<typename F::Elem> out;
  std::istringstream in(text);
  for (std::string v; in >> v;) out.push_back(parse_elem(v, f));
  return out;
}

template <class F>
void check_row(const SparseRow& r, const F& f) {
  const auto a = parse(r.a, f), b = parse(r.b, f), prod = parse(r.prod, f), c = parse(r.c, f);
  EXPECT_EQ(a.mul(b), prod);
  EXPECT_EQ(b.mul(a), prod);
  EXPECT_EQ(a.add(b).sub(b), a);
  EXPECT_EQ(a.eval(parse_point(r.point, f)), parse_elem(r.value, f));
  EXPECT_EQ(a.substitute(r.slot, parse(r.q, f)), parse(r.substituted, f));
  // The division identity both ways, and SymPy's verdict on c = a·b + r.
  EXPECT_EQ(prod.exact_div(b), a);
  if (!a.is_zero()) EXPECT_EQ(prod.exact_div(a), b);
  const auto quo = c.exact_div(b);
  ASSERT_EQ(quo.has_value(), r.divides);
  if (quo) EXPECT_EQ(*quo, parse(r.quotient, f));
}

TEST(SparsePolyField, MatchesSymPyOverQAndFp) {
  for (const SparseRow& r : kSparseReference) {
    SCOPED_TRACE(std::string("a = ") + r.a + ", b = " + r.b + ", p = " + std::to_string(r.p));
    if (r.p == 0) {
      check_row(r, QField{});
      check_row(r, GenericQ{});
    } else {
      check_row(r, PrimeField(r.p));
    }
  }
}

TEST(SparsePolyField, EdgeCases) {
  using P = SparsePoly<QField>;
  const BigRat one(1, 1), two(2, 1);
  const P x = P::variable(2, 0), y = P::variable(2, 1), zero(2);
  // 0^0 = 1, as for every power here; a lone term is raised directly.
  EXPECT_EQ(zero.pow(0), P::constant(2, one));
  EXPECT_TRUE(zero.pow(3).is_zero());
  const P big = x.pow(1u << 31);
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big.degree_in(0), 1u << 31);
  // Exponents past 32 bits would wrap into another polynomial: never formed,
  // whether by a product, a power of one term or a power of a sum.
  EXPECT_THROW(big.mul(big), Panic);
  EXPECT_THROW(big.mul(y.add(big)), Panic);
  EXPECT_THROW(x.pow(1u << 31).pow(2), Panic);
  EXPECT_THROW(big.add(y).pow(2), Panic);
  EXPECT_EQ(x.pow((1u << 31) - 1).mul(x.pow(1u << 31)).degree_in(0), UINT32_MAX);
  EXPECT_EQ(x.scaled(two).pow(40).coeff({40, 0}), BigRat(BigInt::from_i64(std::int64_t{1} << 40), BigInt(1)));
  // A zero without a count takes its partner's; counts that clash stop the call.
  EXPECT_EQ(P{}.add(x), x);
  EXPECT_EQ(x.mul(P{}), zero);
  EXPECT_THROW(x.add(P::variable(3, 0)), Panic);
  EXPECT_EQ(x.add(y).total_degree(), 1u);
  EXPECT_EQ(x.mul(y).constant_value(), std::nullopt);
  EXPECT_EQ(P::constant(2, two).constant_value(), two);
  // Division: none for a zero divisor, a non-multiple, or a step budget spent.
  const P xy1 = x.mul(y).add(P::constant(2, one));
  EXPECT_EQ(xy1.exact_div(zero), std::nullopt);
  EXPECT_EQ(x.exact_div(y), std::nullopt);
  EXPECT_EQ(zero.exact_div(y), zero);
  const P sq = xy1.pow(6);
  EXPECT_EQ(sq.exact_div(xy1), xy1.pow(5));
  int steps = 0;
  EXPECT_EQ(sq.exact_div(xy1, [&] { return ++steps <= 3; }), std::nullopt);
  EXPECT_EQ(steps, 4);
  // Shifts compose: (x + 1)^3 shifted by −1 is x^3.
  EXPECT_EQ(x.add(P::constant(2, one)).pow(3).shift(0, -1), x.pow(3));
}

TEST(SparsePolyField, ExpressionRoundTrip) {
  ExprPool pool;
  const IdList vars{pool.symbol("x"), pool.symbol("y")};
  const auto p = parse("3/2:2,1,0 -1:0,1,0 7:0,0,0", QField{});
  // Two slots only: drop the third, which is zero in every term.
  SparseQPoly p2(2);
  for (const auto& [e, c] : p.terms()) p2.add_term({e[0], e[1]}, c);
  for (TermWalk walk : {TermWalk::Descending, TermWalk::Ascending}) {
    const auto back = sparse_from_expr(pool, sparse_to_expr(p2, vars, pool, walk), vars);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, p2);
  }
  const ExprId z = pool.symbol("z");
  const struct {
    ExprId e;
    SparseReadError::Kind kind;
  } refusals[] = {
      {z, SparseReadError::Kind::UndeclaredSymbol},
      {pool.pow(vars[0], pool.rational(1, 2)), SparseReadError::Kind::NonIntegerExponent},
      {pool.pow(vars[0], pool.integer(-1)), SparseReadError::Kind::NegativePowerOfNonConstant},
      {pool.pow(pool.add({vars[0], pool.mul({pool.integer(-1), vars[0]})}), pool.integer(-1)),
       SparseReadError::Kind::DivisionByZero},
      {pool.func("sin", {vars[0]}), SparseReadError::Kind::NotPolynomial},
      // Exponents of the expansion past 32 bits: a product (x^(5b) would
      // wrap to x^4) and a power of a sum (x^(2^32) would wrap to 1).
      {pool.mul({pool.pow(vars[0], pool.integer_i64(858993460)),
                 pool.pow(pool.add({pool.pow(vars[0], pool.integer_i64(858993460)), pool.integer(1)}), pool.integer(4))}),
       SparseReadError::Kind::ExponentTooLarge},
      {pool.pow(pool.add({pool.mul({pool.pow(vars[0], pool.integer_i64(1 << 30)), vars[1]}), pool.integer(1)}),
                pool.integer(4)),
       SparseReadError::Kind::ExponentTooLarge},
      {pool.pow(vars[0], pool.integer_i64(std::int64_t{1} << 40)), SparseReadError::Kind::ExponentTooLarge},
  };
  for (const auto& r : refusals) {
    const auto got = sparse_from_expr(pool, r.e, vars);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, r.kind);
  }
}

}  // namespace
