// Soundness of the default simplification on random polynomial and rational
// expressions: the result must have the same exact value as the input at
// random rational points, be a fixed point, and fold constants completely.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {
namespace {

using Point = std::map<ExprId, BigRat>;

// The exact value, or nothing where the expression is undefined (0 to a
// negative power).
std::optional<BigRat> evaluate(const ExprPool& pool, ExprId id, const Point& at) {
  const ExprData& n = pool.node(id);
  if (auto q = pool.as_rational(id)) return q;
  // at() throws for a symbol the point lacks, so a simplification that brings in a new symbol
  // cannot pass unnoticed.
  if (n.is<node::Symbol>()) return at.at(id);
  // An empty sum is 0 and an empty product 1. One undefined child makes the whole list undefined:
  // 0 · 0^-1 yields nothing here, not 0, whatever the other factors are.
  auto fold = [&](const IdList& kids, bool product) -> std::optional<BigRat> {
    BigRat acc = BigRat::raw(BigInt(product ? 1 : 0), BigInt(1));
    for (ExprId c : kids) {
      auto v = evaluate(pool, c, at);
      if (!v) return std::nullopt;
      if (product) {
        mpq_mul(acc.get(), acc.get(), v->get());
      } else {
        mpq_add(acc.get(), acc.get(), v->get());
      }
    }
    return acc;
  };
  if (const auto* a = n.get_if<node::Add>()) return fold(a->terms, false);
  if (const auto* m = n.get_if<node::Mul>()) return fold(m->factors, true);
  const auto& p = n.as<node::Pow>();  // the generator makes nothing else
  auto b = evaluate(pool, p.base, at);
  auto e = evaluate(pool, p.exp, at);
  if (!b || !e) return std::nullopt;
  EXPECT_TRUE(e->den_is_one()) << "non-integer exponent in " << to_text(pool, id);
  const long k = e->num().to_i64();
  // Has to come before the swap below, which would put the 0 in the denominator. 0^0 passes this
  // test and comes out as 1, as it does in const_fold.
  if (b->sign() == 0 && k < 0) return std::nullopt;
  BigInt num, den;
  // For k = -3, -2/3 gives -8 and 27, swapped to 27 over -8. The pair may thus have a negative
  // denominator, so it goes through the two-argument constructor and not through raw.
  mpz_pow_ui(num.get(), mpq_numref(b->get()), static_cast<unsigned long>(std::labs(k)));
  mpz_pow_ui(den.get(), mpq_denref(b->get()), static_cast<unsigned long>(std::labs(k)));
  if (k < 0) std::swap(num, den);
  return BigRat(std::move(num), std::move(den));
}

class Generator {
 public:
  Generator(ExprPool& pool, unsigned seed, bool with_symbols) : pool_(pool), rng_(seed), symbols_(with_symbols) {
    for (const char* s : {"x", "y", "z"}) vars_.push_back(pool.symbol(s));
  }
  const IdList& vars() const { return vars_; }

  ExprId expr(int depth) {
    // At depth 0 just the two leaf picks remain, which ends the recursion. Above that, leaves,
    // sums and products get two picks in eight each, powers and negations one each.
    const int pick = pick_in(0, depth <= 0 ? 1 : 7);
    switch (pick) {
      case 0:
      case 1: return leaf();
      case 2:
      case 3: return pool_.add(children(depth, pick_in(2, 4)));
      case 4:
      case 5: return pool_.mul(children(depth, pick_in(2, 3)));
      // Integer exponents keep every value rational for evaluate; 0 and the negative ones let 0^0
      // and 0^-1 turn up.
      case 6: return pool_.pow(expr(depth - 1), pool_.integer(pick_in(-2, 4)));
      default: return pool_.mul({pool_.integer(-1), expr(depth - 1)});
    }
  }

 private:
  int pick_in(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  IdList children(int depth, int count) {
    IdList out;
    for (int i = 0; i < count; ++i) {
      // Repeats make like terms and factors likely.
      out.push_back(!out.empty() && pick_in(0, 3) == 0 ? out[0] : expr(depth - 1));
    }
    return out;
  }
  ExprId leaf() {
    if (symbols_ && pick_in(0, 2) > 0) return vars_[pick_in(0, 2)];
    if (pick_in(0, 4) == 0) return pool_.rational(pick_in(-5, 5), pick_in(1, 4));
    return pool_.integer(pick_in(-3, 3));
  }

  ExprPool& pool_;
  std::mt19937 rng_;
  bool symbols_;
  IdList vars_;
};

TEST(Oracle, RandomRationalExpressionsKeepTheirValue) {
  ExprPool pool;
  Generator gen(pool, 20240611, true);
  std::mt19937 rng(7);
  auto random_point = [&] {
    Point at;
    for (ExprId v : gen.vars()) {
      // A drawn 0 becomes 1 below, so no symbol is ever 0 and x · x^-1 → 1 holds at each point.
      // Zero bases still arise from sums such as x + (-1)·x.
      int p = std::uniform_int_distribution<int>(-9, 9)(rng);
      int q = std::uniform_int_distribution<int>(1, 7)(rng);
      at.emplace(v, BigRat(BigInt(p == 0 ? 1 : p), BigInt(q)));
    }
    return at;
  };
  int checked = 0;
  for (int i = 0; i < 400; ++i) {
    const ExprId e = gen.expr(4);
    const SimplifyResult r = rules::simplify(e, pool);
    const std::string text = to_text(pool, e) + "  →  " + to_text(pool, r.value);
    for (int k = 0; k < 3; ++k) {
      const Point at = random_point();
      const auto before = evaluate(pool, e, at);
      // The check runs one way: the result may be defined where the input is not, but never the
      // reverse.
      if (!before) continue;
      const auto after = evaluate(pool, r.value, at);
      ASSERT_TRUE(after) << text;
      ASSERT_EQ(*before, *after) << text;
      ++checked;
    }
    // Every step of the log is itself an equality.
    for (const RewriteStep& s : r.steps) {
      // Testing each step by itself puts the rule's name in the message, even where a later step
      // would hide the wrong value.
      const Point at = random_point();
      const auto b = evaluate(pool, s.before, at);
      if (!b) continue;
      const auto a = evaluate(pool, s.after, at);
      ASSERT_TRUE(a && *a == *b) << s.rule << ": " << to_text(pool, s.before) << " → " << to_text(pool, s.after);
    }
    const SimplifyResult again = rules::simplify(r.value, pool);
    EXPECT_EQ(again.value, r.value) << text;
    // An equal id alone would let through rules that fire and then undo each other; the log must
    // be empty too.
    EXPECT_TRUE(again.steps.empty()) << text;
  }
  // At most 400 · 3 = 1200 points count. The floor keeps the test from passing because nearly
  // every input was undefined.
  EXPECT_GT(checked, 600);
}

TEST(Oracle, NumericExpressionsFoldToANumber) {
  ExprPool pool;
  Generator gen(pool, 99, false);
  for (int i = 0; i < 300; ++i) {
    const ExprId e = gen.expr(4);
    const auto value = evaluate(pool, e, {});
    const ExprId s = rules::simplify(e, pool).value;
    if (!value) continue;  // undefined: 0 to a negative power stays
    // Ids are compared, not values, so a sum left as 1 + 1 fails even though it equals 2.
    EXPECT_EQ(s, pool.from_big_rational(*value)) << to_text(pool, e) << " → " << to_text(pool, s);
  }
}

}  // namespace
}  // namespace vantorel
