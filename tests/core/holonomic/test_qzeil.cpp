// The q-Zeilberger engine below its Python surface: the q-tower's products,
// powers and ceilings, the shift quotients, the windows and their
// elimination, the support verdicts and the search's ceilings and stops.
#include <gtest/gtest.h>

#include <chrono>

#include "core/holonomic/qzeil/qzeil.hpp"

namespace vantorel::qzeil {
namespace {

BigRat r(long a, long b = 1) { return BigRat(BigInt(a), BigInt(b)); }

// Coefficients are listed from the constant term up, so poly({0, 0, 1}) is q². The list is trimmed
// before it is reduced over denominator 1.
UniRatFn poly(std::vector<long> c) {
  RatUniPoly p;
  for (long x : c) p.push_back(r(x));
  return UniRatFn::reduce(RatUniPoly::trim(p), RatUniPoly::constant(r(1)));
}

// The fold starts at 1, so an empty list gives the empty product 1.
UniRatFn product(std::vector<UniRatFn> fs) {
  UniRatFn p = UniRatFn::one();
  for (const UniRatFn& f : fs) p = UniRatFn::mul(p, f);
  return p;
}

TEST(QField, ShiftedProducts) {
  using K = ProductValue::Kind;
  // The arguments are u, d and v of (q^u; q^d)_v. With v = 0 no factor is taken, so the value is 1
  // whatever u and d are.
  EXPECT_EQ(q_shifted_product(5, 2, 0).value, UniRatFn::one());
  const ProductValue a = q_shifted_product(1, 1, 3);
  ASSERT_EQ(a.kind, K::Value);
  EXPECT_EQ(a.value, product({one_minus_q_pow(1), one_minus_q_pow(2), one_minus_q_pow(3)}));
  // (q^0; q)_2 begins with 1 − q^0 = 0. A zero factor in a product of positive length is an
  // ordinary value, so the kind stays Value.
  EXPECT_TRUE(q_shifted_product(0, 1, 2).value.is_zero());
  EXPECT_EQ(q_shifted_product(0, 1, 2).kind, K::Value);
  // A negative length divides by the factors before the start: (q; q)_(−1) = 1/(1 − q^0), a pole.
  // Starting at u = 2 the same length divides by 1 − q^1, which is a proper value.
  EXPECT_EQ(q_shifted_product(1, 1, -1).kind, K::Pole);
  const ProductValue b = q_shifted_product(2, 1, -1);
  ASSERT_EQ(b.kind, K::Value);
  EXPECT_EQ(b.value, *UniRatFn::div(UniRatFn::one(), one_minus_q_pow(1)));
  // 4096 factors are within range (this one meets 1 − q^0 at i = 5), 4097 not.
  EXPECT_TRUE(q_shifted_product(-5, 1, 4096).value.is_zero());
  // The length limit is the same on both sides of zero. At −4096 the product is still examined and
  // its factor 1 − q^0 is found; at −4097 the range refusal takes precedence, although the same
  // zero factor is present.
  EXPECT_EQ(q_shifted_product(1, 1, -4096).kind, K::Pole);
  EXPECT_EQ(q_shifted_product(1, 1, 4097).kind, K::OutOfRange);
  EXPECT_EQ(q_shifted_product(1, 1, -4097).kind, K::OutOfRange);
}

TEST(QField, PowersAndVariables) {
  const UniRatFn x = poly({1, 1});
  // A zero base has the power 1 at exponent 0 and is refused at exponent 3, so a caller that may
  // hold zero must look at the optional before using it.
  EXPECT_EQ(*pow_i64(UniRatFn::zero(), 0), UniRatFn::one());
  EXPECT_FALSE(pow_i64(UniRatFn::zero(), 3));
  // For the base 1 + q the last accepted exponent is 1024.
  EXPECT_TRUE(pow_i64(x, 1024));
  EXPECT_FALSE(pow_i64(x, 1025));
  EXPECT_EQ(*pow_i64(x, -2), *UniRatFn::div(UniRatFn::one(), UniRatFn::mul(x, x)));
  // A negative power of q is kept as 1/q², with the monomial in the denominator, so multiplying by
  // q² has to cancel back to exactly 1.
  const UniRatFn inv_q2 = var_pow(-2);
  EXPECT_EQ(inv_q2.den, poly({0, 0, 1}).num);
  EXPECT_EQ(UniRatFn::mul(inv_q2, var_pow(2)), UniRatFn::one());
  EXPECT_EQ(birat_var_pow(0), BiRatFn::one());
  EXPECT_EQ(BiRatFn::mul(birat_var_pow(-3), birat_var_pow(3)), BiRatFn::one());
}

// Coefficients of x from the constant term up, each a rational lifted through both lower levels of
// the tower. Trimming drops zero leading coefficients, so the degree can be read from the length.
BiRatFnPoly xpoly(std::vector<long> c) {
  BiRatFnPoly p;
  for (long v : c) p.push_back(BiRatFn::from_uni(UniRatFn::from_rational(r(v))));
  return BiRatFnPoly::trim(std::move(p));
}

// Normal form means that the common factor is cancelled and the denominator is monic. The cases
// below reach it by a shared x, by a bare constant and by a zero numerator.
TEST(QField, NormalizeAndGcd) {
  // (x² + x)/(2x) = (x/2 + 1/2)/1
  const TriRatFn t = TriRatFn::normalize(xpoly({0, 1, 1}), xpoly({0, 2}));
  EXPECT_TRUE(BiRatFnPoly::equals(t.num, BiRatFnPoly{{BiRatFn::from_uni(UniRatFn::from_rational(r(1, 2))),
                                                       BiRatFn::from_uni(UniRatFn::from_rational(r(1, 2)))}}));
  EXPECT_TRUE(BiRatFnPoly::equals(t.den, BiRatFnPoly::one()));
  // A constant denominator is divided into the numerator: (x + 1)/3 becomes (x/3 + 1/3)/1.
  const TriRatFn c = TriRatFn::normalize(xpoly({1, 1}), xpoly({3}));
  EXPECT_TRUE(BiRatFnPoly::equals(c.num, BiRatFnPoly{{BiRatFn::from_uni(UniRatFn::from_rational(r(1, 3))),
                                                       BiRatFn::from_uni(UniRatFn::from_rational(r(1, 3)))}}));
  // Zero has the single form 0/1: the denominator 1 + 5x is dropped, which lets zero be compared
  // by its parts.
  const TriRatFn z = TriRatFn::normalize({}, xpoly({1, 5}));
  EXPECT_TRUE(z.num.empty());
  EXPECT_TRUE(BiRatFnPoly::equals(z.den, BiRatFnPoly::one()));
  // The gcd of two zero polynomials is the empty polynomial. With one zero operand it is the other
  // made monic, here 4x + 2 → x + 1/2, and coprime operands give 1.
  EXPECT_TRUE(BiRatFnPoly::gcd({}, {}).empty());
  EXPECT_TRUE(BiRatFnPoly::equals(BiRatFnPoly::gcd(xpoly({2, 4}), {}), BiRatFnPoly::monic(xpoly({2, 4}))));
  EXPECT_TRUE(BiRatFnPoly::equals(BiRatFnPoly::gcd(xpoly({1, 1}), xpoly({2, 1})), BiRatFnPoly::one()));
  // Exponent 0 gives 1 even for a zero base, while a negative exponent and the inverse would
  // divide by zero and return no value.
  EXPECT_EQ(*TriRatFn::pow(TriRatFn::zero(), 0), TriRatFn::one());
  EXPECT_FALSE(TriRatFn::pow(TriRatFn::zero(), -1));
  EXPECT_FALSE(TriRatFn::inv(TriRatFn::zero()));
}

// A coefficient of exactly `terms` rationals: (1 + q + …)/1 over the y-constant 1.
BiRatFn sized(std::size_t terms) {
  // Three rationals are spent outside the numerator: the 1 under it, and the y-constant 1, which
  // is itself stored as 1/1. The numerator takes the remaining terms − 3.
  std::vector<long> c(terms - 3, 1);
  return BiRatFn::from_uni(poly(c));
}

TEST(QField, DivisionSizeCeiling) {
  const BiRatFnPoly x = xpoly({0, 1});
  // Dividing c·x by x takes one elimination step on a coefficient c of known size, so 6000 and
  // 6001 terms lie on the two sides of the ceiling.
  for (auto [terms, ok] : {std::pair<std::size_t, bool>{6000, true}, {6001, false}}) {
    // Empties the slot first, so that the stop read after the division belongs to this pass and
    // not to an earlier one.
    take_field_stop();
    const BiRatFnPoly a{{BiRatFn::zero(), sized(terms)}};
    ASSERT_EQ(term_count(a[1]), terms);
    EXPECT_EQ(BiRatFnPoly::divrem(a, x).has_value(), ok) << terms;
    auto stop = take_field_stop();
    EXPECT_EQ(stop.has_value(), !ok);
    // The stop carries the size that went over the ceiling, not the ceiling itself.
    if (stop) EXPECT_EQ(std::get<field_stop::Size>(*stop).terms, 6001u);
  }
  // A tripped lower level stops the next elimination step as a size stop;
  // a division that needs no step still succeeds.
  {
    const qfield::ArmedScope armed;
    // Fills the lower level's slot by hand, which imitates a trip there without needing large
    // operands.
    qfield::trip_slot() = qfield_stop::ProbeCeiling{1};
    EXPECT_FALSE(BiRatFnPoly::divrem(xpoly({1, 1}), x));
    EXPECT_TRUE(std::holds_alternative<field_stop::Size>(*take_field_stop()));
    // The constant 1 has a lower degree than x, so quotient 0 and remainder 1 are known without
    // any step.
    EXPECT_TRUE(BiRatFnPoly::divrem(xpoly({1}), x));
  }
}

TEST(QField, EvaluationAtPoles) {
  // 1/(y − q) is undefined at y = q^1.
  const BiRatFn c = BiRatFn::reduce(UniRatFnPoly::one(), UniRatFnPoly{{UniRatFn::neg(poly({0, 1})), UniRatFn::one()}});
  // The second argument is the exponent of q put in for y: here y = q makes the denominator y − q
  // vanish. At y = q² it is q² − q, which is not zero.
  EXPECT_FALSE(eval_at(c, 1));
  // A coefficient without a value leaves the whole polynomial without one, even at x = q^0 where
  // the polynomial itself has no pole in x.
  EXPECT_FALSE(BiRatFnPoly::eval_at(BiRatFnPoly{{c}}, 1, 0));
  EXPECT_TRUE(eval_at(c, 2));
  // 1/(x − q²) at x = q².
  EXPECT_FALSE(TriRatFn::eval_at(TriRatFn{BiRatFnPoly::one(),
                                          BiRatFnPoly{{BiRatFn::from_uni(UniRatFn::neg(var_pow(2))), BiRatFn::one()}}},
                                 0, 2));
}

// Builds (q^u; q^d)_v^e. Each linear form lists the coefficients of n, of k and the constant, so
// {1, -1, 0} is n − k.
QPochFactor factor(LinearForm u, std::int64_t d, LinearForm v, std::int32_t e = 1) { return QPochFactor{u, d, v, e}; }

// The last two arguments of the quotient are the amounts by which u and v move, not the shifts of
// n and k. For (q^(2k); q)_n under k → k + 1 they are 2 and 0.
TEST(ShiftQuotients, FactorsAndRefusals) {
  // (q; q)_k → 1 − q^(k+1); (q; q)_(n−k) → 1/(1 − q^(n−k)).
  EXPECT_EQ(*qpochhammer_shift_ratio(factor({0, 0, 1}, 1, {0, 1, 0}), 0, 1), *one_minus_q_power({0, 1, 1}));
  // Here v = n − k falls by one, so the quotient removes the last factor of the product and the
  // result is an inverse.
  EXPECT_EQ(*qpochhammer_shift_ratio(factor({0, 0, 1}, 1, {1, -1, 0}), 0, -1),
            *TriRatFn::inv(*one_minus_q_power({1, -1, 0})));
  // (q^(2k); q)_n: N = (1 − q^(2k+n))(1 − q^(2k+n+1)), D = (1 − q^(2k))(1 − q^(2k+1)).
  const TriRatFn N = TriRatFn::mul(*one_minus_q_power({1, 2, 0}), *one_minus_q_power({1, 2, 1}));
  // Raising u by 2 moves the whole run of factors up by two places: the two lowest drop out into D
  // and two new ones enter at the top as N, while the factors between them cancel.
  const TriRatFn D = TriRatFn::mul(*one_minus_q_power({0, 2, 0}), *one_minus_q_power({0, 2, 1}));
  EXPECT_EQ(*qpochhammer_shift_ratio(factor({0, 2, 0}, 1, {1, 0, 0}), 2, 0), *TriRatFn::div(N, D));

  const auto detail = [](const auto& e) { return e.error().detail(); };
  auto bad = qpochhammer_shift_ratio(factor({0, 1, 0}, 2, {1, 0, 0}), 1, 0);
  EXPECT_EQ(detail(bad),
            "(q^u; q^2)_v shifts its first argument by 1, which q^2 does not divide: the quotient is an infinite "
            "product and is outside the class this module supports");
  EXPECT_EQ(bad.error().code(), "E-HOLO-024");
  // 64 explicit factors are the most a quotient may expand to. The k-shift of (q; q)_(64k) needs
  // exactly that many, that of (q; q)_(65k) one more.
  EXPECT_TRUE(qpochhammer_shift_ratio(factor({0, 0, 1}, 1, {0, 64, 0}), 0, 64));
  EXPECT_EQ(detail(qpochhammer_shift_ratio(factor({0, 0, 1}, 1, {0, 65, 0}), 0, 65)),
            "a shift quotient would expand to 65 explicit factors (limit 64)");
  // Raising u from 0 to 1 in (q^0; q)_k would give (1 − q^k)/(1 − q^0). The divisor is identically
  // zero, so the refusal concerns the term itself and not a special k.
  EXPECT_EQ(detail(qpochhammer_shift_ratio(factor({0, 0, 0}, 1, {0, 1, 0}), 1, 0)),
            "a q-Pochhammer factor 1 - q^0 is identically zero, so the term is not a well-defined q-hypergeometric "
            "term");
  EXPECT_EQ(detail(qpochhammer_shift_ratio(factor({0, 0, 1}, 0, {0, 1, 0}), 0, 1)),
            "the q-Pochhammer base step must be a positive integer");

  QHyperTerm half;  // q^(k²/2): the k-shift exponent k + 1/2 is not integral
  half.quad.c[QuadExponent::kk] = r(1, 2);
  // The exponent difference is ((k + 1)² − k²)/2 = k + 1/2, and its constant half cannot be
  // written as an integer power of q.
  EXPECT_EQ(detail(k_shift_quotient(half)),
            "the quadratic exponent of q leaves Q(q)(q^n)(q^k) under the k-shift: its quotient exponent 1·k + 0·n + "
            "1/2 is not integral");
  // The linear part −k/2 contributes −1/2 to the difference and cancels that half: k + 1/2 − 1/2 =
  // k.
  half.quad.c[QuadExponent::k] = r(-1, 2);  // q^(k(k−1)/2) → q^k
  EXPECT_EQ(*k_shift_quotient(half), TriRatFn::monomial(0, 1, 0));
  QHyperTerm zero;
  zero.rat = TriRatFn::zero();
  // A shift by 0 is answered with 1 even for the zero term. Any other shift would divide by the
  // term, so a vanishing one is refused.
  EXPECT_EQ(*n_shift_quotient(zero, 0), TriRatFn::one());
  EXPECT_EQ(detail(n_shift_quotient(zero, 1)), "term vanishes identically");
}

TEST(Windows, ClassesFormsAndElimination) {
  EXPECT_EQ(zero_index_class({0, 0, 1}, 1), 0);
  // A window is a list of forms that must all be ≤ 0 for the factor to vanish: u ≤ 0 and 1 − u − v
  // ≤ 0. For (q; q)_k these are 1 and −k, and since 1 ≤ 0 is false the window is empty.
  const auto vw = std::get<window::Window>(vanishing_window(factor({0, 0, 1}, 1, {0, 1, 0})));
  EXPECT_EQ(vw.forms, (std::vector<RatLinForm>{{r(0), r(0), r(1)}, {r(0), r(-1), r(0)}}));
  // With u = −k and v = n the forms say −k ≤ 0 and k − n + 1 ≤ 0, so (q^(−k); q)_n vanishes for 0
  // ≤ k ≤ n − 1.
  const auto vk = std::get<window::Window>(vanishing_window(factor({0, -1, 0}, 1, {1, 0, 0})));
  EXPECT_EQ(vk.forms, (std::vector<RatLinForm>{{r(0), r(-1), r(0)}, {r(-1), r(1), r(1)}}));
  // With base step 2 a zero of (q^k; q²)_n also needs k to be even, which linear forms cannot
  // express, so the answer is Undetermined.
  EXPECT_TRUE(std::holds_alternative<window::Undetermined>(vanishing_window(factor({0, 1, 0}, 2, {1, 0, 0}))));
  // The exponents 2k + 1 + 2i are odd and so cannot be 0: this factor vanishes for no integer k.
  EXPECT_TRUE(std::holds_alternative<window::Never>(vanishing_window(factor({0, 2, 1}, 2, {1, 0, 0}))));

  // Index 1 is k. Adding −n + k ≤ 0 and −k ≤ 0 cancels k and leaves −n ≤ 0, the condition on n for
  // some k to exist.
  EXPECT_EQ(*eliminate_variable({{r(-1), r(1), r(0)}, {r(0), r(-1), r(0)}}, 1),
            (std::vector<RatLinForm>{{r(-1), r(0), r(0)}}));
  const auto many = [](int pos, int neg) {
    std::vector<RatLinForm> f;
    for (int i = 0; i < pos; ++i) f.push_back({r(i), r(1), r(0)});
    for (int i = 0; i < neg; ++i) f.push_back({r(i), r(-1), r(0)});
    return f;
  };
  // Every row with +k is paired with every row with −k, so the output grows as the product of the
  // counts: 9 · 8 = 72 is refused and 8 · 8 = 64 is kept. Pairs with equal sums, such as 0 + 1 and
  // 1 + 0, are not merged, or the size would be below 64.
  EXPECT_FALSE(eliminate_variable(many(9, 8), 1));
  EXPECT_EQ(eliminate_variable(many(8, 8), 1)->size(), 64u);

  const std::vector<SlopeBound> b{{r(1), r(2)}, {r(1), r(5)}, {r(1), r(-3)}};
  // With one slope shared by all bounds the offsets alone decide: 5 is the largest and −3 the
  // smallest.
  EXPECT_EQ(*common_slope_extreme(b, true), (SlopeBound{r(1), r(5)}));
  EXPECT_EQ(*common_slope_extreme(b, false), (SlopeBound{r(1), r(-3)}));
  // n + 2 and 2n + 5 cross at n = −3, so neither is the larger for every n, and no single affine
  // bound is returned.
  EXPECT_FALSE(common_slope_extreme({{r(1), r(2)}, {r(2), r(5)}}, true));

  // The text drops a unit coefficient and a zero offset, folds the offset's sign into the
  // operator, and leaves just the constant when the slope is 0.
  for (auto [s, t, text] : {std::tuple{r(1), r(0), "n"}, {r(-1), r(3), "-n + 3"}, {r(2), r(-1), "2*n - 1"},
                            {r(1, 2), r(1, 3), "1/2*n + 1/3"}, {r(0), r(-4), "-4"}})
    EXPECT_EQ(affine_text({s, t}), text);
}

// The q-binomial (q; q)_n / ((q; q)_k · (q; q)_(n−k)), with the denominator factors given by
// exponent −1. The other support cases copy it and add one defect each.
QHyperTerm qbinomial_term() {
  QHyperTerm t;
  t.pochs = {factor({0, 0, 1}, 1, {1, 0, 0}, 1), factor({0, 0, 1}, 1, {0, 1, 0}, -1),
             factor({0, 0, 1}, 1, {1, -1, 0}, -1)};
  return t;
}

TEST(Support, VerdictsAndWindows) {
  const QHyperTerm qb = qbinomial_term();
  const SummandSupport s = summand_support(qb, 0, 0);
  EXPECT_TRUE(s.finite);
  // The bounds come from the inverse factors: 1/(q; q)_k is zero for k < 0 and 1/(q; q)_(n−k) is
  // zero for k > n, which leaves 0 ≤ k ≤ n.
  EXPECT_EQ(*s.lower, (SlopeBound{r(0), r(0)}));
  EXPECT_EQ(*s.upper, (SlopeBound{r(1), r(0)}));
  const auto v = std::get<verdict::Vanishes>(check_finite(qb, 2, 0));
  EXPECT_EQ(*v.window, std::pair(std::string("0"), std::string("n")));
  EXPECT_EQ(*support_window(qb, 5, 0), std::pair(std::int64_t{0}, std::int64_t{5}));
  // The limit is compared with upper minus lower, so the window 0..4096 is still accepted.
  EXPECT_EQ(*support_window(qb, 4096, 0), std::pair(std::int64_t{0}, std::int64_t{4096}));
  EXPECT_EQ(support_window(qb, 5000, 0).error().detail(), "the support window at n = 5000 spans 5000 terms (limit 4096)");

  QHyperTerm plain;  // no factor: finite, but unbounded
  EXPECT_EQ(std::get<verdict::Unknown>(check_finite(plain, 1, 0)).reason,
            "at the n-shift 0, no factor forces the summand to vanish for all large k, so its support in k was not "
            "established");
  QHyperTerm pole = qb;  // 1/(1 − q^k)
  // The added 1/(1 − q^k) is infinite at k = 0, inside the window. The verdict is Unknown because
  // a denominator that is not a monomial might vanish at some integer k.
  pole.rat = *TriRatFn::inv(*one_minus_q_power({0, 1, 0}));
  EXPECT_EQ(std::get<verdict::Unknown>(check_finite(pole, 1, 0)).reason,
            "at the n-shift 0, the rational prefactor may be singular at an integer k (its denominator is not a "
            "monomial in q^n, q^k)");
  QHyperTerm shifted = qb;  // (q; q)_(n−1) has a pole at n = 0
  shifted.pochs.push_back(factor({0, 0, 1}, 1, {1, 0, -1}, 1));
  EXPECT_EQ(std::get<verdict::Unknown>(check_finite(shifted, 1, 0)).reason,
            "at the n-shift 0, the factor (q^(0n+0k+1); q^1)_(1n+0k+-1)^1 may be infinite at an integer k, so the "
            "summand is not everywhere finite");
  // The last argument is the least n considered. From n = 1 on the index n − 1 is at least 0, the
  // pole of the extra factor is out of reach, and the same term gets the Vanishes verdict.
  EXPECT_TRUE(std::holds_alternative<verdict::Vanishes>(check_finite(shifted, 1, 1)));
  QHyperTerm congruence = qb;  // (q^k; q^2)_n^(−1)
  congruence.pochs.push_back(factor({0, 1, 0}, 2, {1, 0, 0}, -1));
  // At k = 0 the inverted product contains 1 − q^0 for n ≥ 1, so starting at a larger n such as 5
  // does not remove the pole.
  EXPECT_TRUE(std::holds_alternative<verdict::Unknown>(check_finite(congruence, 1, 5)));
  QHyperTerm rays;  // (q^(n−k); q)_(2k−3n+1) vanishes where k ≥ n and k ≥ 2n: a ray without one affine bound
  rays.pochs = {factor({1, -1, 0}, 1, {-3, 2, 1}, 1)};
  const SummandSupport rs = summand_support(rays, 0, 0);
  // The summand can be nonzero only for k < max(n, 2n), which is 2n for n ≥ 0 and n for n < 0. The
  // support is thus known to end above, but no single slope describes where.
  EXPECT_TRUE(rs.has_upper);
  EXPECT_FALSE(rs.upper);
  QHyperTerm half = qb;  // q^(1/2): no quotient sees it, no value exists
  half.quad.c[QuadExponent::one] = r(1, 2);
  // A constant exponent cancels in every shift quotient, so it is the evaluation that has to
  // refuse it. The sum then reports k = 0, the start of its window, as the point of failure.
  EXPECT_FALSE(eval_summand(half, 2, 1));
  EXPECT_EQ(sum_term(half, 2, 0).error().detail(), "the summand is not finite at (n, k) = (2, 0)");
}

TEST(Support, SideConditionTexts) {
  // A known window adds a third condition to the two that are given without one. The second field
  // is the least n and is quoted in the text, negative or not.
  const auto three = side_conditions(verdict::Vanishes{std::pair(std::string("0"), std::string("n")), -3});
  ASSERT_EQ(three.size(), 3u);
  EXPECT_NE(three[0].find("for every integer n >= -3 at which"), std::string::npos);
  EXPECT_EQ(side_conditions(verdict::Vanishes{std::nullopt, 0}).size(), 2u);
  const auto two = side_conditions(verdict::Unknown{"why"});
  ASSERT_EQ(two.size(), 2u);
  // The reason of the Unknown verdict is inserted into the sentence, so it must read as a clause
  // without a final full stop.
  EXPECT_EQ(two[0],
            "no recurrence for the sum follows from this certificate: why. The verified statement is the telescoping "
            "identity in k for the summand, and nothing more");
}

TEST(Search, CellLedger) {
  CellLedger ledger;
  // Cells are rows times columns: 97 · 41 = 3977 fits under the ceiling of 4000 for one system, 98
  // · 41 = 4018 does not, and 100 · 40 meets it exactly.
  EXPECT_EQ(*ledger.admit(97, 41), 3977u);
  EXPECT_FALSE(ledger.admit(98, 41));
  EXPECT_EQ(*ledger.admit(100, 40), 4000u);
  // A product beyond 64 bits is refused like any other that is too large.
  EXPECT_FALSE(ledger.admit(UINT64_MAX, 2));
  ledger.charge(19000);
  // The second ceiling is on the running total: 19000 + 1001 passes 20000, while 19000 + 1000
  // meets it.
  EXPECT_FALSE(ledger.admit(1001, 1));
  // Admission only asks; the total moves when charge is called. The two systems admitted above
  // have left no trace in it.
  EXPECT_EQ(ledger.cumulative, 19000u);
  EXPECT_TRUE(ledger.admit(1000, 1));
  ledger.charge(1000);
  EXPECT_FALSE(ledger.admit(1, 1));
}

TEST(Search, Plans) {
  const auto pairs = [](const QZeilbergerOptions& o) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (auto p : probe_plan(o)) out.emplace_back(p.order, p.degree);
    return out;
  };
  using V = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  // Degrees 0 to the maximum are run through for one order before the next order begins, so a
  // lower order is tried at each allowed degree first.
  EXPECT_EQ(pairs({2, 3}), (V{{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 3}}));
  EXPECT_EQ(pairs({3, 1}), (V{{1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}}));
  EXPECT_EQ(pairs({2, 1, 0, true}), (V{{1, 0}, {1, 1}, {2, 0}, {2, 1}}));
}

TEST(Search, GosperShiftsStartAgainAfterEachFactor) {
  // A0/B0 = (1 − q^3·x)/(1 − x): the factor of A at h = 3 is removed into T.
  BiRatFnPoly a{{BiRatFn::one(), BiRatFn::from_uni(UniRatFn::neg(var_pow(3)))}};
  BiRatFnPoly b = xpoly({1, -1});
  // B0(q³·x) = 1 − q³·x equals A0, so the factor is shared at shift 3. T collects (1 − x)(1 −
  // q·x)(1 − q²·x), and T(q·x)/T(x) telescopes to (1 − q³·x)/(1 − x), leaving constants in A and
  // B.
  auto g = gosper_form(a, b);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->A.degree(), 0);
  EXPECT_EQ(g->B.degree(), 0);
  EXPECT_EQ(g->T.degree(), 3);
  // (A/B)·T(q·x)/T(x) reproduces A0/B0.
  const TriRatFn lhs = TriRatFn::normalize(a, b);
  const TriRatFn rhs = TriRatFn::mul(TriRatFn::normalize(g->A, g->B),
                                     TriRatFn::normalize(BiRatFnPoly::q_shift_k(g->T, 1), g->T));
  EXPECT_EQ(lhs, rhs);
}

TEST(Search, AStopWhileAnOrderIsBuiltIsNeverReadAsAnOrderWithoutData) {
  // With the lower level tripped, every elimination step of the order's
  // common denominator and of its exact divisions stops. The order then has
  // no data, and it must say it was cut short: a probe of it that is skipped
  // silently would let the search end as one that tried every combination.
  ExprPool pool;
  const ExprId q = pool.symbol("q"), n = pool.symbol("n"), k = pool.symbol("k");
  for (ExprId e : {pool.func("qbinomial", {n, k}),
                   pool.mul({pool.func("qbinomial", {n, k}), pool.func("qbinomial", {n, k})})}) {
    auto term = parse_term(e, QParseCtx{pool, q, n, k});
    ASSERT_TRUE(term);
    // The k-quotient is computed before the slot is tripped, so that the stop can only affect the
    // building of the order.
    auto sigma = k_shift_quotient(*term);
    ASSERT_TRUE(sigma);
    for (std::uint64_t order : {1u, 2u}) {
      const qfield::ArmedScope armed;
      take_field_stop();
      // Tripped after the field stop is emptied, so whatever is found afterwards arose within
      // order_data.
      qfield::trip_slot() = qfield_stop::ProbeCeiling{1};
      auto od = order_data(*term, *sigma, order);
      // A stop is not an error of the call: order_data still returns a value, and its flags tell
      // what happened.
      ASSERT_TRUE(od);
      EXPECT_TRUE(od->usable || od->cut_short) << order;
      // The field's slot has to stay filled, so that the caller can learn why the order has no
      // data.
      if (!od->usable) EXPECT_TRUE(field_trip_slot()) << order;
      take_field_stop();
      // Both levels are emptied, so the next order starts without a stop.
      qfield::take_stop();
    }
  }
}

TEST(Search, WallClockDuringEliminationIsABudgetStop) {
  // The pending error outlives a single call, so one left from before would be mistaken for this
  // test's stop.
  budget::take_pending_error();
  std::vector<std::vector<BiRatFn>> M{{BiRatFn::one(), BiRatFn::one()}, {BiRatFn::one(), BiRatFn::zero()}};
  std::vector<BiRatFn> b{BiRatFn::one(), BiRatFn::one()};
  std::expected<std::optional<std::vector<BiRatFn>>, QHolonomicError> got;
  {
    // A wall budget of zero has run out by the first check, which makes the stop independent of
    // the machine's speed.
    const budget::Scope scope(budget::Budget{.wall = budget::Duration(0)});
    got = solve_system(M, b);
  }
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code(), "E-HOLO-021");
  EXPECT_TRUE(got.error().detail().starts_with("the q-Zeilberger search was stopped before it finished"));
  EXPECT_TRUE(got.error().detail().ends_with("[E-BUDGET-001]"));
  // The stop is still pending after its scope has closed. It is taken here, before the same system
  // is solved without a budget.
  auto stop = budget::take_pending_error();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->code(), "E-BUDGET-001");
  // Without a budget the same system is solved: x = 1, y = 0.
  auto sol = solve_system(M, b);
  // Two layers are unwrapped: the outer one says that the elimination was not stopped, the inner
  // one that the system has a solution.
  ASSERT_TRUE(sol && *sol);
  EXPECT_EQ((**sol)[0], BiRatFn::one());
  EXPECT_TRUE((**sol)[1].is_zero());
}

}  // namespace
}  // namespace vantorel::qzeil
