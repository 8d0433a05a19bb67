// Lean certificates of engine records: antiderivative combinators, integral,
// sum, product and limit certificates, as tables of shapes with the texts
// that matter and the shapes that must be refused.
#include <gtest/gtest.h>

#include "core/lean/lean.hpp"

namespace vantorel {
namespace {

// Checks the Lean certificates for integrals, sums, products and limits by giving the generators
// an expression together with a claimed value and searching the text they return. A fragment must
// be present where the claim can be certified, and the text must be empty where the shape, the
// bounds or the value are refused. Ids come from the fixture's pool, which may store the operands
// of a sum or product in another order than written, so some tests read the stored order before
// choosing the expected text. The last test separates a budget stop, which is an error, from a
// refusal.
bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

struct Records : ::testing::Test {
  ExprPool pool;
  // The pool above has to stay the first member, since these symbols are created in it during
  // initialization.
  ExprId x = pool.symbol("x");
  ExprId y = pool.symbol("y");
  ExprId k = pool.symbol("k");
  ExprId n = pool.symbol("n");
  ExprId inf = pool.pos_infinity();

  ExprId num(long v) { return pool.integer(static_cast<std::int32_t>(v)); }
  ExprId pow(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId mul(IdList f) { return pool.mul(std::move(f)); }
  ExprId add(IdList t) { return pool.add(std::move(t)); }
  ExprId call(FnId f, ExprId a) { return pool.func(function_name(f), {a}); }
  ExprId inv(ExprId a) { return pow(a, num(-1)); }

  std::string text(lean::Text t) {
    EXPECT_TRUE(t.has_value());
    // The fallback keeps a stopped computation from being read as a missing value, and it cannot
    // be mistaken for the empty text of a refusal.
    return t ? *t : std::string("<stopped>");
  }
};

TEST_F(Records, CombinatorTable) {
  lean::Printer p(pool);
  const ExprId two_x = mul({num(2), x});
  // A null entry leaves that part unchecked. proof shows that the antiderivative has the integrand
  // as its derivative, and the builder writes the same antiderivative at a given argument: x³ uses
  // the derivative of x⁴ divided by 4, and at t the builder gives t⁴/4.
  const struct {
    ExprId f;
    const char* proof;
    const char* at_t;  // the builder at "t"
    const char* integrability;
  } cases[] = {
      {call(FnId::cos, x), "Real.hasDerivAt_sin x", "Real.sin (t)", "Real.continuous_cos.intervalIntegrable _ _"},
      {call(FnId::sin, x), "(Real.hasDerivAt_cos x).neg", "-Real.cos (t)",
       "Real.continuous_sin.intervalIntegrable _ _"},
      {x, "(hasDerivAt_pow 2 x).div_const 2", "(t) ^ (2 : ℕ) / (2)", "continuous_id.intervalIntegrable _ _"},
      {pow(x, num(3)), "(hasDerivAt_pow 4 x).div_const 4", "(t) ^ (4 : ℕ) / (4)",
       "(continuous_pow 3).intervalIntegrable _ _"},
      {mul({num(5), call(FnId::exp, x)}), nullptr, nullptr, nullptr},
      {call(FnId::sin, two_x), nullptr, nullptr, "((by continuity) : Continuous _).intervalIntegrable _ _"},
  };
  for (const auto& c : cases) {
    auto cert = lean::has_deriv_combinator(c.f, x, "x", pool, p);
    ASSERT_TRUE(cert.has_value()) << lean::term(pool, c.f, false);
    if (c.proof) {
      EXPECT_EQ(cert->proof, c.proof);
    }
    if (c.at_t) {
      EXPECT_EQ(cert->builder("t"), c.at_t);
    }
    if (c.integrability) {
      EXPECT_EQ(cert->integrability, c.integrability);
    }
  }
  // A number on either side scales proof, builder and integrability alike.
  const ExprId scaled = mul({num(5), call(FnId::exp, x)});
  auto s = *lean::has_deriv_combinator(scaled, x, "x", pool, p);
  // The pool decides on which side the 5 is stored, so the test reads it from the node. Proof and
  // builder must both follow that order; if they disagreed, the Lean statement would not match its
  // proof.
  const bool number_first = pool.node(scaled).as<node::Mul>().factors[0] == num(5);
  EXPECT_EQ(s.proof, number_first ? "(Real.hasDerivAt_exp x).const_mul ((5 : ℝ))"
                                  : "(Real.hasDerivAt_exp x).mul_const ((5 : ℝ))");
  EXPECT_EQ(s.builder("t"), number_first ? "((5 : ℝ)) * (Real.exp (t))" : "(Real.exp (t)) * ((5 : ℝ))");

  // Affine arguments: sin(2x) divides by the printed slope, sin(x + 1) not.
  auto sin2 = *lean::has_deriv_combinator(call(FnId::sin, two_x), x, "x", pool, p);
  // The antiderivative of sin(2x) is -cos(2x)/2, since the chain rule brings out a factor of 2
  // that the division cancels.
  EXPECT_TRUE(sin2.proof.ends_with(".div_const ((2 : ℝ))")) << sin2.proof;
  EXPECT_EQ(sin2.builder("x"), "(-Real.cos (((x : ℝ) * (2 : ℝ)))) / ((2 : ℝ))");
  // The builder replaces the variable by the given text and puts it in brackets, so a whole term
  // such as "(1 : ℝ)" can be inserted for a bound of integration.
  EXPECT_EQ(sin2.builder("(1 : ℝ)"), "(-Real.cos ((((1 : ℝ)) * (2 : ℝ)))) / ((2 : ℝ))");
  auto shifted = *lean::has_deriv_combinator(call(FnId::sin, add({x, num(1)})), x, "x", pool, p);
  // With x + 1 the slope is 1, and neither the proof nor the antiderivative may contain a
  // division.
  EXPECT_FALSE(has(shifted.proof, "div_const"));
  EXPECT_FALSE(has(shifted.builder("t"), "/"));

  // 1/(1 + x²) in its stored order of the sum.
  const ExprId arctan = inv(add({num(1), pow(x, num(2))}));
  auto at = *lean::has_deriv_combinator(arctan, x, "x", pool, p);
  EXPECT_EQ(at.builder("t"), "Real.arctan (t)");
  const bool one_first = pool.node(pool.node(arctan).as<node::Pow>().base).as<node::Add>().terms[0] == num(1);
  // Compares two truth values, so the primed lemma must appear exactly when the 1 is stored first.
  // The integrability proof has to add its two continuous parts in that order as well.
  EXPECT_EQ(at.proof.starts_with("Real.hasDerivAt_arctan' x"), one_first);
  EXPECT_TRUE(has(at.integrability, one_first ? "(continuous_const.add (continuous_pow 2))"
                                              : "((continuous_pow 2).add continuous_const)"));

  const ExprId a = pool.symbol("a");
  // The refused shapes lie close to accepted ones: 5·exp(x) passes above while a·x with a symbolic
  // factor does not. log x is refused here although the definite integral test below certifies it,
  // so that route cannot depend on this function for logarithms.
  for (ExprId refused : {num(3), y, inv(x), call(FnId::log, x), mul({a, x}), mul({x, call(FnId::sin, x)}),
                         mul({num(2), add({x, num(1)})}), add({x, call(FnId::log, x)}), call(FnId::sin, mul({a, x})),
                         pow(x, pool.rational(1, 2))}) {
    EXPECT_FALSE(lean::has_deriv_combinator(refused, x, "x", pool, p)) << lean::term(pool, refused, false);
  }
}

TEST_F(Records, IndefiniteIntegralCertificate) {
  // ∫ x dx = x²/2: the derivative of x²·½ simplifies to x itself.
  const ExprId half_square = mul({pow(x, num(2)), pool.rational(1, 2)});
  // The two x arguments are the integrand and the variable, which happen to be the same id here.
  const std::string t = text(lean::integral_certificate(half_square, x, x, pool));
  ASSERT_FALSE(t.empty());
  const std::string header = "-- ∫ (x : ℝ) dx = (((x : ℝ)) ^ (2 : ℕ) * (1 / 2 : ℝ))\n"
                             "-- certified via the FTC derivative relation: deriv (fun x => "
                             "(((x : ℝ)) ^ (2 : ℕ) * (1 / 2 : ℝ))) x = (x : ℝ)\n-- Step 1";
  EXPECT_TRUE(has(t, header)) << t;
  EXPECT_TRUE(t.starts_with(lean::derivative_header()));
  // A wrong antiderivative, a sum in a product, a power of another base,
  // an unlisted function: no certificate.
  for (ExprId F : {pow(x, num(2)), mul({x, add({x, num(1)})}), pow(add({x, num(1)}), num(2)),
                   call(FnId::tan, x)}) {
    EXPECT_EQ(text(lean::integral_certificate(F, x, x, pool)), "") << lean::term(pool, F, false);
  }
}

TEST_F(Records, DefiniteIntegralCertificate) {
  const ExprId log_x = call(FnId::log, x);
  // The logarithm needs an interval that stays clear of 0. Both bounds are shown positive, and
  // lt_min turns that into a positive lower end for each point between them, whichever bound is
  // the smaller.
  const std::string numeric = text(lean::definite_integral_certificate(log_x, x, num(1), num(2), pool));
  for (std::string_view line : {"  have ha : (0 : ℝ) < (1 : ℝ) := by norm_num\n",
                                "  have hb : (0 : ℝ) < (2 : ℝ) := by norm_num\n",
                                "lt_of_lt_of_le (lt_min ha hb) hx.1",
                                "intervalIntegral.intervalIntegrable_log (Set.not_mem_uIcc_of_lt ha hb)",
                                "example : ∫ x in ((1 : ℝ))..((2 : ℝ)), Real.log ((x : ℝ)) = "}) {
    EXPECT_TRUE(has(numeric, line)) << line;
  }
  const ExprId a = pool.symbol("a"), b = pool.symbol("b");
  // Equal symbolic bounds must give a single binder and a single hypothesis, used twice; binding a
  // twice would make the second one hide the first.
  const std::string same = text(lean::definite_integral_certificate(log_x, x, a, a, pool));
  EXPECT_TRUE(has(same, "example (a : ℝ) (ha : 0 < a) : ∫ x in ((a : ℝ))..((a : ℝ)),")) << same;
  EXPECT_TRUE(has(same, "(lt_min ha ha)") && has(same, "Set.not_mem_uIcc_of_lt ha ha)"));
  const std::string two = text(lean::definite_integral_certificate(log_x, x, a, b, pool));
  EXPECT_TRUE(has(two, "example (a : ℝ) (b : ℝ) (ha : 0 < a) (hb : 0 < b) : ∫")) << two;

  const ExprId poly = add({mul({num(3), pow(x, num(2))}), call(FnId::cos, x)});
  const std::string sum = text(lean::definite_integral_certificate(poly, x, num(0), num(1), pool));
  EXPECT_TRUE(has(sum, ").add (")) << sum;
  EXPECT_TRUE(has(sum, "Real.sin ((1 : ℝ))") && has(sum, "Real.sin ((0 : ℝ))")) << sum;
  // With the result's value given, F(b) − F(a) must equal it.
  const ExprId one_plus_sin1 = add({num(1), call(FnId::sin, num(1))});
  EXPECT_EQ(text(lean::definite_integral_certificate(poly, x, num(0), num(1), pool, one_plus_sin1)), sum);
  EXPECT_EQ(text(lean::definite_integral_certificate(poly, x, num(0), num(1), pool, num(2))), "");
  // From x·log x - x between 1 and 2: (2 log 2 - 2) - (0 - 1) = 2 log 2 - 1, about 0.386.
  const ExprId log_value = add({num(-1), mul({num(2), call(FnId::log, num(2))})});
  EXPECT_EQ(text(lean::definite_integral_certificate(log_x, x, num(1), num(2), pool, log_value)), numeric);
  EXPECT_EQ(text(lean::definite_integral_certificate(log_x, x, num(1), num(2), pool, num(-1))), "");
  // A symbolic bound of the general route is bound by the statement.
  const std::string symbolic = text(lean::definite_integral_certificate(call(FnId::cos, x), x, num(0), b, pool));
  EXPECT_TRUE(has(symbolic, "example (b : ℝ) : ∫ x in ((0 : ℝ))..((b : ℝ)), ")) << symbolic;

  // Another id than x because its domain differs, yet both print as x. Used as a bound, it would
  // be confused with the integration variable in the Lean text.
  const ExprId other_x = pool.symbol("x", Domain::Positive);
  // Infinity has to be found inside the bound as well, as in 1 + ∞ and exp(∞), not just when it is
  // the whole bound.
  const struct {
    ExprId f, lo, hi;
  } refused[] = {
      {log_x, num(0), num(1)},                           // 0 is not positive
      {log_x, num(1), b},                                // mixed bounds
      {log_x, x, b},                                     // a bound named like the variable
      {call(FnId::cos, x), num(0), inf},                 // infinite
      {call(FnId::cos, x), num(0), add({num(1), inf})},  // holding ∞
      {call(FnId::cos, x), num(0), call(FnId::exp, inf)},
      {call(FnId::cos, x), num(0), other_x},             // two symbols named x
      {call(FnId::cos, x), num(0), pool.symbol("hint")},  // a name the proof binds
      {call(FnId::tan, x), num(0), num(1)},              // outside the fragment
  };
  for (const auto& c : refused) {
    EXPECT_EQ(text(lean::definite_integral_certificate(c.f, x, c.lo, c.hi, pool)), "")
        << lean::term(pool, c.hi, false);
  }
}

TEST_F(Records, SumCertificate) {
  // Without bounds, the claim is a function G of k with G(k + 1) - G(k) = F(k); with bounds, it is
  // the value of the sum over that range.
  auto sum = [&](ExprId F, std::optional<lean::SumBounds> bounds, ExprId claimed) {
    return text(lean::sum_certificate(F, k, bounds, claimed, pool));
  };
  // This is k(k - 1)/2, the sum of the integers below k: for k = 4 it gives 6 = 0 + 1 + 2 + 3.
  const ExprId sum_k = mul({k, add({pool.rational(-1, 2), mul({k, pool.rational(1, 2)})})});
  const std::string plain = sum(k, std::nullopt, sum_k);
  EXPECT_TRUE(has(plain, "    ∑ k ∈ range n, (k : ℝ) = ")) << plain;
  EXPECT_TRUE(has(plain, "  simp\n  ring\n") && !has(plain, "pow_succ"));
  // A summand free of the index binds "_k".
  EXPECT_TRUE(has(sum(num(3), std::nullopt, mul({num(3), k})), "∑ _k ∈ range n, (3 : ℝ)"));
  for (long base : {2, -3}) {
    const ExprId F = pow(num(base), k);
    // For a base b the function is b^k/(b - 1). Base 2 needs no factor, and base -3 needs -1/4:
    // the difference (-3)^(k+1) - (-3)^k is -4·(-3)^k. The proofs need pow_succ to split off one
    // factor, which the polynomial sum above must do without.
    const ExprId G = base == 2 ? F : mul({pool.rational(-1, 4), F});
    const std::string t = sum(F, std::nullopt, G);
    EXPECT_TRUE(has(t, "  try rw [pow_succ]\n") && has(t, "simp [G, pow_succ]")) << base << t;
  }
  // Refused bases, and a claimed value the engine does not rebuild.
  EXPECT_EQ(sum(pow(pool.rational(1, 2), k), std::nullopt, k), "");
  EXPECT_EQ(sum(pow(pool.symbol("a"), k), std::nullopt, k), "");
  EXPECT_EQ(sum(k, std::nullopt, k), "");

  // Σ 1/(k(k+1)) from 1 to n = n/(n+1), with the "k hk" forms.
  const ExprId F = inv(mul({k, add({k, num(1)})}));
  // For n = 3: 1/2 + 1/6 + 1/12 = 3/4. The sum telescopes because 1/(k(k+1)) = 1/k - 1/(k+1), and
  // starting at 1 is what lets the proof show k ≠ 0 before it clears denominators.
  const ExprId value = mul({n, inv(add({n, num(1)}))});
  const std::string d = sum(F, lean::SumBounds{num(1), n}, value);
  for (std::string_view part : {"example (n : ℕ) :", "  have hΔ : ∀ k ∈ Icc (1 : ℕ) n, G (k + 1) - G k = ",
                                "    intro k hk\n    have hk0 : k ≠ 0 := by\n",
                                "sum_congr rfl fun k hk => (hΔ k hk).symm",
                                "    convert sum_range_sub (fun i => G (i + 1)) n using 1\n",
                                "= G (n + 1) - G 1 := by"}) {
    EXPECT_TRUE(has(d, part)) << part << "\n" << d;
  }
  EXPECT_EQ(sum(F, lean::SumBounds{num(0), n}, value), "");
  // The claim -1/k is right away from 0, but "range n" starts at 0. There Lean takes 1/0 as 0, so
  // the summand is 0 while G(1) - G(0) = -1 - 0, and the statement would be false.
  EXPECT_EQ(sum(F, std::nullopt, mul({num(-1), inv(k)})), "");

  // Eight terms, from 3 to 10. With G(k) = k(k - 1)/2 the result is G(11) - G(3) = 55 - 3 = 52.
  const std::string r = sum(k, lean::SumBounds{num(3), num(10)}, num(52));
  for (std::string_view part : {"Icc (3 : ℕ) 10", "sum_range_sub (fun i => G (3 + i)) 8 using 1", "= G 11 - G 3"}) {
    EXPECT_TRUE(has(r, part)) << part;
  }
  // Starting at 0 gives n + 1 terms, hence the range of length n + 1 and no shift of G.
  const std::string zero = sum(k, lean::SumBounds{num(0), n}, mul({n, add({num(1), n}), pool.rational(1, 2)}));
  EXPECT_TRUE(has(zero, "    exact sum_range_sub G ((n + 1))\n")) << "[" << zero << "]";
  // A symbolic upper bound with lower bound 2 fails at n = 0: the sum over an empty range is 0,
  // but G(1) - G(2) = 0 - 1. The range from 5 to 3 is refused even though the claim 0 is its value
  // in Lean. The symbol G is refused because the proof text uses that name for its own function.
  for (lean::SumBounds b : {lean::SumBounds{num(2), n}, lean::SumBounds{num(-1), num(3)},
                            lean::SumBounds{pool.rational(1, 2), num(3)}, lean::SumBounds{num(1), pool.pi()},
                            lean::SumBounds{num(1), k}, lean::SumBounds{num(1), inf},
                            lean::SumBounds{num(1), pool.symbol("G")}, lean::SumBounds{num(5), num(3)}}) {
    EXPECT_EQ(sum(k, b, num(0)), "") << lean::term(pool, b.lower, false) << ".." << lean::term(pool, b.upper, false);
  }
}

TEST_F(Records, ProductCertificate) {
  auto product = [&](ExprId term, ExprId lo, ExprId hi, ExprId claimed) {
    return text(lean::product_certificate(term, k, lo, hi, claimed, pool));
  };
  // The statement is about natural numbers. The proof first turns the closed range from 1 to 5
  // into the half-open one from 1 to 6, the form that the factorial lemma is stated for.
  EXPECT_TRUE(has(product(k, num(1), num(5), num(120)),
                  "example : ∏ k ∈ Icc (1 : ℕ) 5, k = Nat.factorial 5 := by\n"
                  "  rw [← Nat.Ico_succ_right]\n  exact prod_Ico_id_eq_factorial 5\n"));
  // The claimed value uses Γ(n + 1), and the certificate must state it as the factorial of n.
  const ExprId gamma = pool.func(fn::gamma, {add({n, num(1)})});
  EXPECT_TRUE(has(product(k, num(1), n, gamma), "example (n : ℕ) : ∏ k ∈ Icc (1 : ℕ) n, k = Nat.factorial n := by"));
  // Some of these claims are true, such as 1·4·9 = 36 and the empty product 1, and they are
  // refused all the same. A correct value does not make up for a term other than k or a range that
  // does not fit the factorial lemma.
  const struct {
    ExprId term, lo, hi, claimed;
  } refused[] = {
      {k, num(0), num(5), num(0)},     {k, num(2), num(5), num(60)},   {pow(k, num(2)), num(1), num(3), num(36)},
      {k, num(1), num(0), num(1)},     {k, num(1), inf, inf},          {k, num(1), pool.pi(), num(1)},
      {k, num(1), num(5), num(24)},  // not 5!
      {k, num(1), n, n},               {k, num(1), pool.symbol("k", Domain::Positive), gamma},
  };
  for (const auto& c : refused) EXPECT_EQ(product(c.term, c.lo, c.hi, c.claimed), "");
}

TEST_F(Records, LimitCatalogue) {
  const ExprId exp_neg = call(FnId::exp, mul({num(-1), x}));
  const ExprId zero = num(0), one = num(1);
  // A row without a point is certified as a limit at +∞, while an explicit point of -∞ or 0 must
  // not be. The claimed value counts too: (1 + 2/x)^x passes with exp(2) and fails with exp(3).
  // sin(x)/x at 0 needs the neighbourhood without 0 itself, because Lean gives the quotient the
  // value 0 there and not 1.
  const struct {
    ExprId f, value;
    std::optional<ExprId> point;
    const char* part;  // none: refused
  } cases[] = {
      {mul({pow(x, num(3)), exp_neg}), zero, inf, "tendsto_pow_mul_exp_neg_atTop_nhds_zero 3"},
      {mul({x, exp_neg}), zero, std::nullopt, "tendsto_pow_mul_exp_neg_atTop_nhds_zero 1"},
      {mul({pow(x, num(65)), exp_neg}), zero, inf, nullptr},
      {exp_neg, zero, inf, "  tendsto_exp_neg_atTop_nhds_zero\n"},
      {pow(x, num(4)), inf, inf, "Filter.atTop Filter.atTop :=\n  tendsto_pow_atTop (Nat.succ_ne_zero 3)\n"},
      {x, inf, inf, "tendsto_id"},
      {call(FnId::exp, x), inf, std::nullopt, "tendsto_exp_atTop"},
      {inv(x), zero, inf, "Filter.atTop (nhds (0 : ℝ)) :=\n  by\n    simpa [mul_one] using tendsto_inv_atTop_zero"},
      {inv(x), zero, pool.mul({num(-1), inf}), nullptr},  // the record's point is not +∞
      {mul({call(FnId::sin, x), inv(x)}), one, zero, "(nhdsWithin (0 : ℝ) ({0} : Set ℝ)ᶜ) (nhds (1 : ℝ))"},
      {mul({call(FnId::sin, x), inv(x)}), num(2), zero, nullptr},
      {mul({call(FnId::sin, x), inv(x)}), one, inf, nullptr},
      {pow(add({one, mul({num(2), inv(x)})}), x), call(FnId::exp, num(2)), inf,
       "tendsto_one_plus_div_rpow_exp (2 : ℝ)"},
      {pow(add({one, inv(x)}), x), call(FnId::exp, one), inf, "tendsto_one_plus_div_rpow_exp (1 : ℝ)"},
      {pow(add({one, mul({num(2), inv(x)})}), x), call(FnId::exp, num(3)), inf, nullptr},
      {inv(x), pool.rational(1, 2), inf, nullptr},
      {x, y, inf, nullptr},
  };
  for (const auto& c : cases) {
    const std::string t = text(lean::limit_certificate(c.f, x, c.value, c.point, pool));
    // Has to leave the loop body before the search below, since a string view cannot be made from
    // a null pointer.
    if (!c.part) {
      EXPECT_EQ(t, "") << lean::term(pool, c.f, true);
      continue;
    }
    EXPECT_TRUE(has(t, c.part)) << c.part << "\n" << t;
  }
  const std::string sinc = text(lean::limit_certificate(mul({call(FnId::sin, x), inv(x)}), x, one, zero, pool));
  EXPECT_TRUE(has(sinc, "-- Filter.Tendsto certificate: lim_{x→0} f(x) = (1 : ℝ)\n"));
  const std::string at_inf = text(lean::limit_certificate(x, x, inf, inf, pool));
  EXPECT_TRUE(has(at_inf, "lim_{x→+∞} f(x) = +∞\nexample : Filter.Tendsto (fun (x : ℝ) => (x : ℝ)) Filter.atTop "
                          "Filter.atTop :=\n  tendsto_id\n"))
      << at_inf;
  // The identifier rule holds for the limit variable.
  for (const char* name : {"x y", "fun"}) {
    const ExprId v = pool.symbol(name);
    EXPECT_EQ(text(lean::limit_certificate(v, v, inf, inf, pool)), "") << name;
  }
  // A name the file's scope defines is renamed, not read as that constant.
  const ExprId real = pool.symbol("Real");
  // Binder and body must be renamed together, or the body would no longer refer to the bound
  // variable.
  EXPECT_TRUE(has(text(lean::limit_certificate(real, real, inf, inf, pool)), "(fun (Realᵥ : ℝ) => (Realᵥ : ℝ))"));
}

TEST_F(Records, RebuildingASumStopsWithTheBudget) {
  // Gosper's algorithm on a summand of high degree takes far more than ten steps.
  IdList terms;
  for (int i = 1; i <= 12; ++i) terms.push_back(mul({num(i), pow(k, num(i))}));
  const ExprId F = add(std::move(terms));
  // Opened after the summand is built, so the ten steps are left for the certificate.
  budget::Scope scope(Budget{.max_steps = 10});
  auto t = lean::sum_certificate(F, k, std::nullopt, k, pool);
  // The claimed value k is not the sum, so a finished run would end in a refusal with an empty
  // text. The stop has to surface as an error instead, or running out of budget would look like a
  // wrong claim.
  ASSERT_FALSE(t.has_value());
  EXPECT_TRUE(std::holds_alternative<budget::stop::StepLimit>(t.error().variant()));
}

}  // namespace
}  // namespace vantorel
