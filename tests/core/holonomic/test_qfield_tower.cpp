// The rational-function tower: the tables of its edge cases (canonical
// zero, cross-cancellation, shifts, powers, clearing, reduce in Q(n)(k)) and
// its arithmetic against SymPy's cancel on random operands.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/holonomic/qfield/qfield.hpp"
#include "test_values.hpp"

namespace vantorel {
namespace {

using testing::q;
using testing::qs;
// Coefficients run from the constant term upwards. The list is stored as given, with no trim, so a
// case can pass a non-canonical polynomial such as {0, 0} on purpose.
RatUniPoly P(std::initializer_list<BigRat> c) { return RatUniPoly{std::vector<BigRat>(c)}; }
// Unlike the list overload this one trims, so integer rows that end in zeros still give a
// canonical polynomial.
RatUniPoly P(const std::vector<long>& c) {
  RatUniPoly p;
  for (long v : c) p.push_back(q(v));
  return RatUniPoly::trim(std::move(p));
}
// Parses each string as a rational and does not trim: a trailing zero in the reference data would
// stay and could make an equality fail.
RatUniPoly P(const std::vector<const char*>& c) {
  RatUniPoly p;
  for (const char* v : c) p.push_back(qs(v));
  return p;
}
// num/den, reduced: the canonical value.
UniRatFn F(std::initializer_list<BigRat> num, std::initializer_list<BigRat> den) {
  return UniRatFn::reduce(P(num), P(den));
}
UniRatFn N(std::initializer_list<BigRat> num) { return F(num, {q(1)}); }  // a polynomial in n
// A polynomial in k with coefficients in Q(n).
UniRatFnPoly K(std::initializer_list<UniRatFn> c) { return UniRatFnPoly{std::vector<UniRatFn>(c)}; }
// Zero and one of Q(n). They also serve as the coefficients 0 and 1 when a polynomial in k is
// written out with K.
const UniRatFn O = UniRatFn::zero(), I = UniRatFn::one();

TEST(UniRatFn, CanonicalForms) {
  // Both sides are divided by the denominator's leading coefficient 2: (2 + 4x)/(6 + 2x) becomes
  // (1 + 2x)/(3 + x).
  EXPECT_EQ(UniRatFn::new_monic(P({q(2), q(4)}), P({q(6), q(2)})), UniRatFn(P({q(1), q(2)}), P({q(3), q(1)})));
  // The numerator is zero but has two stored coefficients. The result must still be the one
  // canonical zero, over 1 and not over 3 + x, or equality with zero would fail.
  EXPECT_EQ(UniRatFn::new_monic(P({q(0), q(0)}), P({q(6), q(2)})), O);
  EXPECT_EQ(UniRatFn::reduce(P({q(1), q(1)}), P({q(1), q(2), q(1)})), UniRatFn(P({q(1)}), P({q(1), q(1)})));
  EXPECT_EQ(UniRatFn::from_rational(q(0)), O);
  EXPECT_EQ(O.num, RatUniPoly{});
  EXPECT_EQ(O.den, P({q(1)}));
  const UniRatFn a = F({q(1), q(2)}, {q(0), q(3)});
  EXPECT_EQ(UniRatFn::add(a, UniRatFn::neg(a)), O);
  EXPECT_EQ(UniRatFn::sub(a, a), O);
  EXPECT_EQ(UniRatFn::mul(O, a), O);
  EXPECT_EQ(*UniRatFn::div(O, a), O);
  // Division reports a zero divisor through an empty result, which is why the successful cases
  // dereference it.
  EXPECT_FALSE(UniRatFn::div(a, O));
}

TEST(UniRatFn, ArithmeticTable) {
  const UniRatFn x = N({q(0), q(1)}), x1 = N({q(1), q(1)});
  // (x/(x + 1))·((x + 1)/x) is exactly one without a gcd of the product.
  EXPECT_EQ(UniRatFn::mul(*UniRatFn::div(x, x1), *UniRatFn::div(x1, x)), I);
  // 1/(x(x + 1)) + 1/(x(x − 1)) = 2/(x² − 1)
  EXPECT_EQ(UniRatFn::add(F({q(1)}, {q(0), q(1), q(1)}), F({q(1)}, {q(0), q(-1), q(1)})),
            UniRatFn(P({q(2)}), P({q(-1), q(0), q(1)})));
  // 1/2 + x/2 + 3x/5 = 1/2 + (11/10)x: constant denominators are absorbed into the numerator's
  // coefficients.
  EXPECT_EQ(UniRatFn::add(F({q(1), q(1)}, {q(2)}), F({q(0), q(3)}, {q(5)})), N({q(1, 2), q(11, 10)}));
  EXPECT_EQ(UniRatFn::shift(F({q(0), q(1)}, {q(1), q(1)}), 1), F({q(1), q(1)}, {q(2), q(1)}));
  EXPECT_EQ(UniRatFn::shift(x1, 0), x1);
  // x = 2 is a pole of (x + 1)/(x − 2), so there is no value; at x = 3 the same function gives
  // 4/1.
  EXPECT_FALSE(UniRatFn::eval(F({q(1), q(1)}, {q(-2), q(1)}), q(2)));
  EXPECT_EQ(UniRatFn::eval(F({q(1), q(1)}, {q(-2), q(1)}), q(3)), q(4));
  EXPECT_EQ(UniRatFn::eval(O, q(7)), q(0));
}

TEST(UniRatFn, ShiftProductLimits) {
  const UniRatFn x1 = N({q(1), q(1)}), two = N({q(2)});
  // With a count of zero the product is empty and equals one, even for a zero factor. With count 3
  // the zero factor gives no result.
  EXPECT_EQ(qzeil::q_shift_product(O, 0), I);
  EXPECT_FALSE(qzeil::q_shift_product(O, 3));
  // A negative count inverts: (x + 1) to the power −2 is 1/(1 + 2x + x²).
  EXPECT_EQ(qzeil::q_shift_product(x1, -2), F({q(1)}, {q(1), q(2), q(1)}));
  BigRat big(BigInt(1), BigInt(1));
  // Shifts the numerator in place, turning 1/1 into 2^4096. The denominator stays 1, so the
  // rational remains in lowest terms.
  mpz_mul_2exp(mpq_numref(big.get()), mpq_numref(big.get()), 4096);
  EXPECT_EQ(qzeil::q_shift_product(two, 4096), N({big}));
  EXPECT_EQ(UniRatFn::int_pow(two, -4096), N({q(1) / big}));
  // 4096 is the last count accepted for this factor, and one step further in either direction is
  // refused. INT64_MIN has no positive counterpart in 64 bits, so its magnitude cannot be had by
  // plain negation.
  EXPECT_FALSE(qzeil::q_shift_product(two, 4097));
  EXPECT_FALSE(qzeil::q_shift_product(two, -4097));
  EXPECT_FALSE(qzeil::q_shift_product(two, INT64_MIN));
}

TEST(UniRatFn, TowerPolynomialHelpers) {
  // 1/2 + x/3 is multiplied by 6, the lcm of the denominators, giving 3 + 2x. The next case shows
  // that an integer input keeps its content 2 and its sign.
  EXPECT_EQ(qfield::to_zx(P({q(1, 2), q(1, 3)})), ZxPoly::from_integers(std::vector<BigInt>{BigInt(3), BigInt(2)}));
  EXPECT_EQ(qfield::to_zx(P({q(-4), q(6)})), ZxPoly::from_integers(std::vector<BigInt>{BigInt(-4), BigInt(6)}));
  EXPECT_TRUE(qfield::to_zx({}).is_zero());
  EXPECT_EQ(qfield::make_monic(P({q(2), q(-4)})), P({q(-1, 2), q(1)}));
  // The gcd over Q is returned monic: x + 1, not 2 + 2x. A zero operand gives the other one made
  // monic, and a non-zero constant gives 1.
  EXPECT_EQ(qfield::gcd_prs(P({q(-1), q(0), q(1)}), P({q(2), q(2)})), P({q(1), q(1)}));
  EXPECT_EQ(qfield::gcd_prs({}, P({q(2), q(4)})), P({q(1, 2), q(1)}));
  EXPECT_EQ(qfield::gcd_prs(P({q(3)}), P({q(2), q(4)})), P({q(1)}));
  // 1 + 2·(−1/3) + 3·(1/9) = 2/3.
  EXPECT_EQ(qfield::eval(P({q(1), q(2), q(3)}), q(-1, 3)), q(2, 3));
  const auto [p, r] = qfield::cancel_common(P({q(-1), q(0), q(1)}), P({q(0), q(1), q(1)}));
  EXPECT_EQ(p, P({q(-1), q(1)}));
  EXPECT_EQ(r, P({q(0), q(1)}));
  // clear_denominators: (1/2, x/3) and (−x, 1/(x + 1))
  EXPECT_EQ(qfield::clear_denominators({N({q(1, 2)}), N({q(0), q(1, 3)})}),
            (std::vector<RatUniPoly>{P({q(3)}), P({q(0), q(2)})}));
  EXPECT_EQ(qfield::clear_denominators({N({q(0), q(-1)}), F({q(1)}, {q(1), q(1)})}),
            (std::vector<RatUniPoly>{P({q(0), q(-1), q(-1)}), P({q(1)})}));
  // The common content 2 goes too, and the sign is chosen so that the last entry is positive: (2x,
  // −4) is divided by −2 and becomes (−x, 2).
  EXPECT_EQ(qfield::clear_denominators({N({q(0), q(2)}), N({q(-4)})}),
            (std::vector<RatUniPoly>{P({q(0), q(-1)}), P({q(2)})}));  // the last one's sign rules
  // With no non-zero entry there is nothing to scale by; the list keeps its length and its entries
  // are empty polynomials.
  EXPECT_EQ(qfield::clear_denominators({O, O}), (std::vector<RatUniPoly>{{}, {}}));
}

// ---- Q(n)[k] ------------------------------------------------------------------

TEST(UniRatFnPoly, Table) {
  const UniRatFn n = N({q(0), q(1)});
  EXPECT_TRUE(UniRatFnPoly::gcd({}, {}).is_zero());
  EXPECT_EQ(UniRatFnPoly::gcd({}, K({N({q(2)}), N({q(4)})})), K({N({q(1, 2)}), I}));
  // n is a non-zero constant with respect to k, hence a unit, so the gcd is one.
  EXPECT_EQ(UniRatFnPoly::gcd(K({n, I}), K({n})), UniRatFnPoly::one());
  // gcd(n·k + n, (k² − 1)·n²) = k + 1
  const UniRatFn n2 = N({q(0), q(0), q(1)});
  EXPECT_EQ(UniRatFnPoly::gcd(K({n, n}), K({UniRatFn::neg(n2), O, n2})), K({I, I}));
  // divrem by an untrimmed divisor uses its last non-zero coefficient
  const auto qr = UniRatFnPoly::divrem(K({N({q(-1)}), O, I}), UniRatFnPoly{{I, I, O}});
  ASSERT_TRUE(qr);
  EXPECT_EQ(qr->first, K({N({q(-1)}), I}));
  EXPECT_TRUE(qr->second.is_zero());
  EXPECT_FALSE(UniRatFnPoly::divrem(K({I}), {}));
  // k² + 1 leaves remainder 2 on division by k + 1, so exact division yields no value.
  EXPECT_FALSE(UniRatFnPoly::exact_div(K({I, O, I}), K({I, I})));
  EXPECT_EQ(UniRatFnPoly::shift(UniRatFnPoly::monomial(2), 1), K({I, N({q(2)}), I}));
  // A shift by zero still has to trim: {1, 0} comes back as {1}.
  EXPECT_EQ(UniRatFnPoly::shift(UniRatFnPoly{{I, O}}, 0), K({I}));
  // This shift moves n inside the coefficients and leaves k alone: 1/(n + 1) becomes 1/(n + 2),
  // and n becomes n + 1.
  EXPECT_EQ(UniRatFnPoly::shift_coeffs(K({F({q(1)}, {q(1), q(1)}), n}), 1), K({F({q(1)}, {q(2), q(1)}), N({q(1), q(1)})}));
  const UniRatFnPoly k = UniRatFnPoly::var(), kk1 = K({O, I, I});
  EXPECT_EQ(UniRatFnPoly::lcm(k, kk1), kk1);
  EXPECT_EQ(UniRatFnPoly::lcm(K({O, N({q(2)})}), kk1), K({O, N({q(2)}), N({q(2)})}));  // leading coefficient kept
  EXPECT_TRUE(UniRatFnPoly::lcm({}, k).is_zero());
  EXPECT_EQ(UniRatFnPoly::leading_coeff(UniRatFnPoly{{n, O}}), n);
  EXPECT_EQ(UniRatFnPoly::coeff(k, 5), O);
  EXPECT_EQ(UniRatFnPoly::constant(O), UniRatFnPoly{});
}

// Armed, a product over Q(n) checks the budget before each coefficient
// product of some weight (here every one: 129 rationals a coefficient), so
// a stop lands inside it: the product is then zero, the stop parked, and
// later products stop at once. Unarmed or within its budget it is the plain
// product (polynomial coefficients: no gcd takes a step).
TEST(UniRatFnPoly, ArmedProductStopsInside) {
  // 128 numerator coefficients, all c but the last, plus the denominator 1. The last one, d, must
  // be non-zero, or trimming would shorten the polynomial and lower its weight.
  const auto heavy = [](long c, long d) {
    std::vector<long> v(128, c);
    v.back() = d;
    return UniRatFn::from_poly(P(v));
  };
  // Three non-zero coefficients here and two in b, whose middle one is zero, make six non-zero
  // products. The step limits below depend on that count.
  const UniRatFnPoly a = K({heavy(1, 1), heavy(0, 2), heavy(-3, 1)});
  const UniRatFnPoly b = K({heavy(2, 5), O, heavy(-1, 1)});
  const UniRatFnPoly plain = UniRatFnPoly::mul(a, b);
  for (long t : {-2L, 3L, 7L})  // the product's values at k = t, against the operands'
    EXPECT_EQ(UniRatFnPoly::eval(plain, N({q(t)})),
              UniRatFn::mul(UniRatFnPoly::eval(a, N({q(t)})), UniRatFnPoly::eval(b, N({q(t)}))));
  {
    // With no guard armed the product must not consult the budget, so even a limit of zero steps
    // changes nothing.
    budget::Scope scope(Budget{.max_steps = 0});
    EXPECT_EQ(UniRatFnPoly::mul(a, b), plain);
    EXPECT_EQ(budget::top_frame()->steps_taken, 0u);
  }
  {
    qfield::ArmedScope armed;
    budget::Scope scope(Budget{.max_steps = 6});  // one per nonzero product
    EXPECT_EQ(UniRatFnPoly::mul(a, b), plain);
    EXPECT_FALSE(qfield::stop_slot());
  }
  qfield::ArmedScope armed;
  // The third check exceeds the limit of 2 and is itself counted, hence 3 steps taken. The second
  // call finds the parked stop and returns zero without another check, so the count stays at 3.
  budget::Scope scope(Budget{.max_steps = 2});
  EXPECT_TRUE(UniRatFnPoly::mul(a, b).is_zero());
  EXPECT_EQ(budget::top_frame()->steps_taken, 3u);
  ASSERT_TRUE(qfield::stop_slot());
  EXPECT_TRUE(std::holds_alternative<qfield_stop::BudgetStop>(*qfield::stop_slot()));
  EXPECT_TRUE(UniRatFnPoly::mul(a, b).is_zero());
  EXPECT_EQ(budget::top_frame()->steps_taken, 3u);
}

TEST(UniRatFnPoly, Clear) {
  // [1/2, n/(n + 1)]: L = n + 1, rows [[1, 1], [0, 2]], scale 1/2
  const ClearedForm c = UniRatFnPoly::clear(K({N({q(1, 2)}), F({q(0), q(1)}, {q(1), q(1)})}));
  // The parts satisfy input = scale · rows / den. Here (1/2)·(1 + n)/(n + 1) = 1/2 and (1/2)·2n/(n
  // + 1) = n/(n + 1).
  EXPECT_EQ(c.den, P({q(1), q(1)}));
  EXPECT_EQ(c.rows, (ZxyPoly{{ZxPoly::from_integers(std::vector<BigInt>{BigInt(1), BigInt(1)}),
                              ZxPoly::from_integers(std::vector<BigInt>{BigInt(0), BigInt(2)})}}));
  EXPECT_EQ(c.scale, q(1, 2));
  const ClearedForm z = UniRatFnPoly::clear(UniRatFnPoly{});
  EXPECT_TRUE(z.rows.is_zero());
  // The zero polynomial has no content to take out, so its scale is one and the emptiness of rows
  // alone marks it as zero.
  EXPECT_EQ(z.scale, q(1));
}

// ---- Q(n)(k) ------------------------------------------------------------------

BiRatFn B(UniRatFnPoly num, UniRatFnPoly den) { return BiRatFn::reduce(std::move(num), std::move(den)); }

TEST(BiRatFn, ReduceTable) {
  const UniRatFn n = N({q(0), q(1)});
  // (k² − 1)/(k + 1) = k − 1
  EXPECT_EQ(B(K({N({q(-1)}), O, I}), K({I, I})), (BiRatFn{K({N({q(-1)}), I}), K({I})}));
  // (n·k + n)/(2n·k): the common n is a unit of Q(n)[k]
  EXPECT_EQ(B(K({n, n}), K({O, N({q(0), q(2)})})), (BiRatFn{K({N({q(1, 2)}), N({q(1, 2)})}), K({O, I})}));
  // k/(n·k) = 1/n
  EXPECT_EQ(B(K({O, I}), K({O, n})), (BiRatFn{K({F({q(1)}, {q(0), q(1)})}), K({I})}));
  // a denominator free of k divides the numerator
  EXPECT_EQ(B(K({n, I}), K({N({q(1), q(1)})})),
            (BiRatFn{K({F({q(0), q(1)}, {q(1), q(1)}), F({q(1)}, {q(1), q(1)})}), K({I})}));
  EXPECT_EQ(B(UniRatFnPoly{{O, O}}, K({n})), BiRatFn::zero());
  EXPECT_EQ(BiRatFn::zero(), (BiRatFn{{}, K({I})}));
}

TEST(BiRatFn, ArithmeticTable) {
  const UniRatFn n = N({q(0), q(1)});
  const BiRatFn k = BiRatFn::from_poly(UniRatFnPoly::var());
  const BiRatFn k1 = BiRatFn::from_poly(K({I, I}));
  EXPECT_EQ(BiRatFn::add(*BiRatFn::div(k, k1), *BiRatFn::div(BiRatFn::one(), k1)), BiRatFn::one());
  EXPECT_EQ(BiRatFn::sub(k1, k1), BiRatFn::zero());
  const BiRatFn kn = *BiRatFn::div(BiRatFn::from_poly(K({n, I})), k);  // (k + n)/k
  // ((k + n)/k)^−2 = k²/(n² + 2n·k + k²): a negative power swaps the two sides, which is why a
  // zero base is refused for −1 below.
  EXPECT_EQ(BiRatFn::pow(kn, -2), B(K({O, O, I}), K({UniRatFn::mul(n, n), UniRatFn::add(n, n), I})));
  EXPECT_EQ(BiRatFn::pow(kn, 0), BiRatFn::one());
  EXPECT_EQ(BiRatFn::pow(BiRatFn::zero(), 0), BiRatFn::one());
  EXPECT_FALSE(BiRatFn::pow(BiRatFn::zero(), -1));
  EXPECT_EQ(BiRatFn::shift(*BiRatFn::recip(k), 1), *BiRatFn::recip(k1));
  EXPECT_FALSE(BiRatFn::div(k, BiRatFn::zero()));
  EXPECT_FALSE(BiRatFn::recip(BiRatFn::zero()));
  EXPECT_EQ(BiRatFn::recip(BiRatFn::one()), BiRatFn::one());
  EXPECT_EQ(BiRatFn::from_uni(n), (BiRatFn{K({n}), K({I})}));
  // numerators over one common denominator
  const std::vector<BiRatFn> f{*BiRatFn::recip(k), *BiRatFn::recip(k1)};
  const UniRatFnPoly m = UniRatFnPoly::lcm(K({O, I}), K({I, I}));
  // With m = k(k + 1), 1/k becomes k + 1 and 1/(k + 1) becomes k. The multiplier k alone leaves a
  // denominator in the second entry, so the whole call then gives no result.
  EXPECT_EQ(BiRatFn::mul_poly_exact(f, m), (std::vector<UniRatFnPoly>{K({I, I}), K({O, I})}));
  EXPECT_FALSE(BiRatFn::mul_poly_exact(f, K({O, I})));
  EXPECT_EQ(BiRatFn::mul_to_polys(f, BiRatFn::from_poly(m)), (std::vector<UniRatFnPoly>{K({I, I}), K({O, I})}));
}

// ---- against SymPy ----------------------------------------------------------------

// The tables are constant data, lists rather than vectors: vectors are
// built by a static initialiser whose code took most of this file's compile
// time.
template <class T>
using List = std::initializer_list<T>;
using Coeffs = List<const char*>;
using Grid = List<List<long>>;
// An expected value, with coefficients as strings so that they can be rationals.
struct UniRef {
  Coeffs num, den;
};
using BiSide = List<UniRef>;
struct BiRef {
  BiSide num, den;
};
struct UniCase {
  const char* op;
  List<long> an, ad, bn, bd;
  UniRef result;
};
// Row j of a grid holds the coefficient of k^j as integers in powers of n. The reduced form of the
// first operand is recorded as well, so a wrong reduction shows up apart from a wrong operation.
struct BiCase {
  const char* op;
  Grid an, ad, bn, bd;
  BiRef a, result;
};
// The same data file feeds both tables: the macro is defined for this inclusion and undefined
// before the next, which selects the cases that are expanded.
constexpr UniCase kUniCases[] = {
#define QFIELD_UNI_CASES
#include "data/qfield_reference.inc"
#undef QFIELD_UNI_CASES
};
constexpr BiCase kBiCases[] = {
#include "data/qfield_reference.inc"
};

// Built directly, without reduce, so the expected value does not pass through the code under test.
// The data must therefore be canonical already: lowest terms, monic denominator.
UniRatFn uni(const UniRef& r) { return UniRatFn{P(r.num), P(r.den)}; }
UniRatFnPoly side(const BiSide& s) {
  UniRatFnPoly p;
  for (const UniRef& c : s) p.push_back(uni(c));
  return p;
}
BiRatFn bi(const BiRef& r) { return BiRatFn{side(r.num), side(r.den)}; }
// Builds an operand from integer rows. The trim drops rows at the top that are zero, so the
// leading coefficient is a real one.
UniRatFnPoly grid(const Grid& g) {
  UniRatFnPoly p;
  for (const auto& row : g) p.push_back(UniRatFn::from_poly_reduced(P(row)));
  return UniRatFnPoly::trim(std::move(p));
}

template <class T>
T apply(const std::string& op, const T& a, const T& b) {
  if (op == "add") return T::add(a, b);
  if (op == "sub") return T::sub(a, b);
  if (op == "mul") return T::mul(a, b);
  // Any other op string is taken as division, and the result is dereferenced unchecked: the tables
  // must not hold a division by zero.
  return *T::div(a, b);
}

TEST(UniRatFn, AgainstSymPy) {
  for (const UniCase& c : kUniCases) {
    // The operands' integer coefficients need not be in lowest terms; reduce brings them to
    // canonical form before the operation.
    const UniRatFn a = UniRatFn::reduce(P(c.an), P(c.ad)), b = UniRatFn::reduce(P(c.bn), P(c.bd));
    EXPECT_EQ(apply(c.op, a, b), uni(c.result)) << c.op;
  }
}

TEST(BiRatFn, AgainstSymPy) {
  for (const BiCase& c : kBiCases) {
    const BiRatFn a = B(grid(c.an), grid(c.ad)), b = B(grid(c.bn), grid(c.bd));
    EXPECT_EQ(a, bi(c.a));
    EXPECT_EQ(apply(c.op, a, b), bi(c.result)) << c.op;
  }
}

}  // namespace
}  // namespace vantorel
