// Differentiation: the rule traces, the errors, forward mode and the
// gradient, and a random oracle against central finite differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "core/diff/diff.hpp"
#include "core/kernel/display.hpp"
#include "core/poly/unipoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {
namespace {

using Point = std::map<ExprId, double>;

// Double value of the node kinds the tests build; NaN where undefined.
double eval(const ExprPool& pool, ExprId id, const Point& at) {
  // Walks the DAG as a tree, recomputing a shared node once per path to it. That is fine for the
  // shallow random trees and the sinh chain, but exponential on a nested sum such as the one in
  // SharedDagStaysLinear, which is never evaluated.
  const ExprData& n = pool.node(id);
  // Integers have no branch of their own: as_rational answers for them as well as for fractions,
  // so both must be caught here before the cast to Func at the end.
  if (auto q = pool.as_rational(id)) return q->to_double();
  if (const auto* f = n.get_if<node::Float>()) return mpfr_get_d(f->value.get(), MPFR_RNDN);
  // std::map::at throws when the symbol is missing, so a point has to bind each symbol that the
  // evaluation reaches.
  if (n.is<node::Symbol>()) return at.at(id);
  if (const auto* a = n.get_if<node::Add>()) {
    double s = 0;
    for (ExprId t : a->terms) s += eval(pool, t, at);
    return s;
  }
  if (const auto* m = n.get_if<node::Mul>()) {
    double s = 1;
    for (ExprId t : m->factors) s *= eval(pool, t, at);
    return s;
  }
  // A negative base with a whole exponent gives an ordinary value; with a fractional exponent
  // std::pow gives NaN.
  if (const auto* p = n.get_if<node::Pow>()) return std::pow(eval(pool, p->base, at), eval(pool, p->exp, at));
  if (const auto* pw = n.get_if<node::Piecewise>()) {  // conditions a < b only
    // Branches are tried in order and the first that holds wins. A NaN on either side compares
    // false, so evaluation moves on to the next branch or the default.
    for (auto [cond, value] : pw->branches) {
      const auto& lt = pool.node(cond).as<node::Predicate>();
      if (eval(pool, lt.args[0], at) < eval(pool, lt.args[1], at)) return eval(pool, value, at);
    }
    return eval(pool, pw->default_value, at);
  }
  // What is left must be a function, and only its first argument is read. A function of two
  // arguments would need its own case before this line.
  const auto& f = n.as<node::Func>();
  const double u = eval(pool, f.args.at(0), at);
  if (f.name == "sin") return std::sin(u);
  if (f.name == "cos") return std::cos(u);
  if (f.name == "exp") return std::exp(u);
  if (f.name == "log") return std::log(u);
  if (f.name == "sqrt") return std::sqrt(u);
  if (f.name == "atan") return std::atan(u);
  if (f.name == "tan") return std::tan(u);
  if (f.name == "sinh") return std::sinh(u);
  if (f.name == "cosh") return std::cosh(u);
  // ADD_FAILURE records the failure without leaving the function, which the fatal ASSERT macros
  // cannot do here because they need a void return type. The NaN then also fails an EXPECT_NEAR
  // that receives it.
  ADD_FAILURE() << "no value for " << f.name;
  return NAN;
}

std::vector<std::string> rules_of(const std::vector<RewriteStep>& steps) {
  std::vector<std::string> out;
  for (const auto& s : steps) out.emplace_back(s.rule);
  return out;
}

class DiffTest : public ::testing::Test {
 protected:
  ExprPool pool;
  // Members are initialised in declaration order, so pool has to stay above the symbols made from
  // it. Equal expressions built in one pool share one id, which is why the tests can compare ids
  // with EXPECT_EQ.
  ExprId x = pool.symbol("x"), y = pool.symbol("y"), z = pool.symbol("z");
  ExprId i(int v) { return pool.integer(v); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }
  std::string text(ExprId id) { return to_text(pool, id); }
  // The unsimplified log and value.
  Derivation raw(ExprId e, ExprId var) {
    // A new memo for each call, so the log holds the steps for e alone and does not depend on what
    // a test differentiated before.
    diff::DiffMemo memo;
    auto d = diff::diff_rec(e, var, pool, memo);
    EXPECT_TRUE(d) << d.error().message();
    return *d;
  }
  ExprId simplified(ExprId e) { return rules::simplify(e, pool).value; }
};

TEST_F(DiffTest, LeavesAndTheFinalSimplification) {
  auto dx = diff::diff(x, x, pool);
  ASSERT_TRUE(dx);
  EXPECT_EQ(dx->steps.front().rule, std::string("diff_identity"));
  EXPECT_EQ(dx->value, i(1));
  // The last entry contains x and still counts as constant: a bare predicate has derivative 0,
  // whatever symbols it compares.
  for (ExprId c : {y, i(5), pool.rational(1, 3), pool.float_(0.5, 53), pool.lt(x, y)}) {
    auto d = diff::diff(c, x, pool);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->steps.front().rule, std::string("diff_const")) << text(c);
    EXPECT_EQ(d->value, i(0));
  }
  // The simplifier's steps follow the rule steps, and its result is the value.
  const ExprId e = pool.mul({f("sin", x), f("exp", x)});
  // raw stops before simplification, so its log is exactly the prefix that diff has to reproduce
  // ahead of the simplifier's steps.
  Derivation r = raw(e, x);
  auto d = diff::diff(e, x, pool);
  ASSERT_TRUE(d);
  // Fatal on purpose: the next check moves begin() forward by r.steps.size(), which would run past
  // the end of a shorter list.
  ASSERT_GE(d->steps.size(), r.steps.size());
  EXPECT_EQ(rules_of({d->steps.begin(), d->steps.begin() + r.steps.size()}), rules_of(r.steps));
  EXPECT_EQ(d->value, simplified(r.value));
}

TEST_F(DiffTest, PolynomialRouteTakesWholeSubtrees) {
  // x³ + 2x + 1 must give one step for the whole sum. A sum_rule or power_rule entry here would
  // mean the polynomial route was not taken at the top.
  const ExprId p = pool.add({pw(x, i(3)), pool.mul({i(2), x}), i(1)});
  Derivation d = raw(p, x);
  EXPECT_EQ(rules_of(d.steps), std::vector<std::string>{"diff_univariate_poly"});
  // Lowest degree first: 2 + 0·x + 3·x² is the derivative. Building the expected node with to_expr
  // keeps the check independent of how the terms are laid out.
  const std::int64_t coeffs[] = {2, 0, 3};
  EXPECT_EQ(d.value, UniPoly::from_coefficients(coeffs, x).to_expr(pool));

  // sin(x^2): the polynomial step for x^2, then the sine rule.
  const ExprId s = f("sin", pw(x, i(2)));
  Derivation ds = raw(s, x);
  EXPECT_EQ(rules_of(ds.steps), (std::vector<std::string>{"diff_univariate_poly", "diff_sin"}));
  EXPECT_EQ(ds.steps[0].before, pw(x, i(2)));
  EXPECT_EQ(ds.steps[1].before, s);
  auto full = diff::diff(s, x, pool);
  ASSERT_TRUE(full);
  // The derivative is cos(x²)·2x; at x = 0.7 the inner square is 0.49 and the factor 2x is 1.4.
  EXPECT_NEAR(eval(pool, full->value, {{x, 0.7}}), std::cos(0.49) * 1.4, 1e-14);

  // A polynomial in another variable is not a polynomial in x; rational
  // coefficients leave the route to the rules.
  EXPECT_EQ(rules_of(raw(pool.mul({x, y}), x).steps),
            (std::vector<std::string>{"diff_identity", "diff_const", "product_rule"}));
  EXPECT_EQ(raw(pool.mul({pool.rational(1, 2), x}), x).steps.back().rule, std::string("product_rule"));
}

TEST_F(DiffTest, RuleTraces) {
  // A shared subterm's steps appear once.
  const ExprId s = f("sin", x);
  // s occurs three times in s·s + s, yet the log holds four steps: x, s, the product, the sum. The
  // repeats are answered from the memo and log nothing.
  Derivation d = raw(pool.add({pool.mul({s, s}), s}), x);
  EXPECT_EQ(std::count_if(d.steps.begin(), d.steps.end(),
                          [&](const RewriteStep& st) { return st.before == s; }),
            1);
  EXPECT_EQ(rules_of(d.steps),
            (std::vector<std::string>{"diff_identity", "diff_sin", "product_rule", "sum_rule"}));

  // Exponent 2 keeps Pow(b, 1) before simplification.
  Derivation sq = raw(pw(s, i(2)), x);
  EXPECT_EQ(sq.steps.back().rule, std::string("power_rule"));
  // steps[0] belongs to x and steps[1] to s, so steps[1].after is s' and the expected node is
  // 2·s^1·s'. Ids are compared, so folding s^1 to s too early would fail.
  EXPECT_EQ(sq.value, pool.mul({i(2), pool.pow(s, i(1)), sq.steps[1].after}));

  // Exponents 0 and 1; a Mul of one factor.
  Derivation p0 = raw(pw(s, i(0)), x);
  // A zero exponent is settled before the base is looked at: no step for x or sin(x) appears,
  // unlike with exponent 1 below.
  EXPECT_EQ(rules_of(p0.steps), std::vector<std::string>{"power_rule_n0"});
  EXPECT_EQ(p0.value, i(0));
  Derivation p1 = raw(pw(s, i(1)), x);
  EXPECT_EQ(rules_of(p1.steps), (std::vector<std::string>{"diff_identity", "diff_sin", "power_rule_n1"}));
  const ExprId one = pool.mul({f("exp", x)});
  Derivation m1 = raw(one, x);
  EXPECT_EQ(m1.steps.back().rule, std::string("product_rule"));
  // With one factor the result is that factor's derivative itself, not wrapped in a further Add or
  // Mul. steps[1] is the exp step, after the one for x.
  EXPECT_EQ(m1.value, m1.steps[1].after);

  // Piecewise keeps its conditions; RootSum differentiates its body.
  const ExprId cond = pool.lt(x, i(0));
  Derivation dp = raw(pool.piecewise({{cond, s}}, pw(x, i(2))), x);
  EXPECT_EQ(dp.steps.back().rule, std::string("diff_piecewise"));
  const auto& out = pool.node(dp.value).as<node::Piecewise>();
  EXPECT_EQ(out.branches[0].first, cond);
  EXPECT_EQ(out.default_value, pool.mul({i(2), x}));
  const ExprId t = pool.symbol("t");
  // The node holds the polynomial t², its variable t and the body t·sin(x). Only the body depends
  // on x, so the polynomial must come back as the same node.
  Derivation dr = raw(pool.intern(node::RootSum{pw(t, i(2)), t, pool.mul({t, s})}), x);
  EXPECT_EQ(dr.steps.back().rule, std::string("diff_root_sum"));
  EXPECT_EQ(pool.node(dr.value).as<node::RootSum>().poly, pw(t, i(2)));

  // The five functions with their own rules.
  for (const char* name : {"cos", "exp", "log", "sqrt"}) {
    Derivation df = raw(f(name, pool.mul({x, y})), x);
    // The argument x·y logs its own steps first, so the function's rule is the last entry and not
    // the first.
    EXPECT_EQ(df.steps.back().rule, "diff_" + std::string(name));
  }
}

TEST_F(DiffTest, Errors) {
  const char* const kPower = "cannot differentiate power with non-integer exponent";
  // The Float 2.0 is refused although its value is whole, and 2^x is refused although its base is
  // constant. exp(x), checked after the loop, passes because it is a function with its own rule
  // and not a Pow.
  for (ExprId e : {pw(x, x), pw(i(2), x), pw(x, y), pw(x, pool.float_(2.0, 53)),
                   pw(f("sin", x), y)}) {
    auto d = diff::diff(e, x, pool);
    ASSERT_FALSE(d) << text(e);
    EXPECT_EQ(d.error().kind(), DiffError::Kind::NonIntegerExponent);
    EXPECT_EQ(d.error().message(), kPower);
  }
  EXPECT_TRUE(diff::diff(f("exp", x), x, pool));

  auto unknown = diff::diff(f("f", x), x, pool);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), DiffError::unknown_function("f"));
  EXPECT_EQ(unknown.error().message(), "cannot differentiate unknown function 'f'");
  // The argument is differentiated first.
  auto inner = diff::diff(f("sin", pool.func("g", {x, y})), x, pool);
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().name(), "g");

  EXPECT_EQ(diff::diff_value_or_message(f("h", x), x, pool).error(),
            "cannot differentiate unknown function 'h'");
  EXPECT_EQ(*diff::diff_value_or_message(pool.mul({i(3), x}), x, pool), i(3));
  EXPECT_EQ(DiffError::forward_unknown_function("tan").message(), "diff_forward: unknown function 'tan'");
  EXPECT_EQ(DiffError::forward_non_integer_exponent().message(), "diff_forward: non-integer exponent");
}

TEST_F(DiffTest, ForwardMode) {
  auto sq = diff::diff_forward(pool.mul({x, x}), x, pool);
  ASSERT_TRUE(sq);
  ASSERT_FALSE(sq->steps.empty());
  // Forward mode logs the input as one entry: before is the entire expression and after is the
  // final, simplified value.
  EXPECT_EQ(sq->steps[0].rule, std::string("diff_forward"));
  EXPECT_EQ(sq->steps[0].before, pool.mul({x, x}));
  EXPECT_EQ(sq->steps[0].after, sq->value);
  EXPECT_EQ(sq->value, simplified(pool.mul({i(2), x})));

  // diff_forward refuses tan even though grad differentiates it in the Gradient test; the two do
  // not cover the same functions.
  auto tan = diff::diff_forward(f("tan", x), x, pool);
  ASSERT_FALSE(tan);
  EXPECT_EQ(tan.error(), DiffError::forward_unknown_function("tan"));
  auto mx = diff::diff_forward(pool.func("max", {x, y}), x, pool);
  ASSERT_FALSE(mx);
  EXPECT_EQ(mx.error(), DiffError::forward_unknown_function("max"));
  auto xy = diff::diff_forward(pw(x, y), x, pool);
  ASSERT_FALSE(xy);
  EXPECT_EQ(xy.error().message(), "diff_forward: non-integer exponent");
  // An error inside the argument is reported first.
  EXPECT_EQ(diff::diff_forward(f("tan", pw(x, y)), x, pool).error().kind(),
            DiffError::Kind::ForwardNonIntegerExponent);

  EXPECT_EQ(diff::diff_forward(pw(x, i(0)), x, pool)->value, i(0));
  EXPECT_EQ(diff::diff_forward(pw(x, i(1)), x, pool)->value, i(1));
  // forward_rec returns the derivative before simplification, so the factor 1 from dx/dx is still
  // there: 1/2 · x^(−1/2) · 1.
  diff::ForwardMemo memo;
  auto half = diff::forward_rec(pw(x, pool.rational(1, 2)), x, pool, memo);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->deriv, pool.mul({pool.rational(1, 2), pool.pow(x, pool.rational(-1, 2)), i(1)}));

  // A Piecewise is differentiated branch by branch, not taken as constant.
  const ExprId cond = pool.lt(x, i(0));
  auto dp = diff::diff_forward(pool.piecewise({{cond, pool.mul({x, x})}}, f("sin", x)), x, pool);
  ASSERT_TRUE(dp);
  const auto* out = pool.node(dp->value).get_if<node::Piecewise>();
  ASSERT_NE(out, nullptr) << text(dp->value);
  EXPECT_EQ(out->branches[0].first, cond);
  // Each branch is evaluated on its own, so x = 1.5 works even though it does not satisfy x < 0:
  // 2x gives 3 and the default gives cos(1.5).
  EXPECT_NEAR(eval(pool, out->branches[0].second, {{x, 1.5}}), 3.0, 1e-14);
  EXPECT_NEAR(eval(pool, out->default_value, {{x, 1.5}}), std::cos(1.5), 1e-14);
}

TEST_F(DiffTest, Gradient) {
  auto g = diff::grad(pool.add({pool.mul({x, y}), x}), IdList{x, y, z}, pool);
  ASSERT_TRUE(g);
  // One entry per requested variable, in the order asked: y + 1, x, and 0 for z, which does not
  // occur in the expression.
  EXPECT_EQ(*g, (IdList{simplified(pool.add({y, i(1)})), x, i(0)}));
  EXPECT_TRUE(diff::grad(x, IdList{}, pool)->empty());
  // A variable listed twice gets the full derivative in both places; the contributions are neither
  // split nor added up.
  auto twice = diff::grad(pool.mul({x, y}), IdList{y, y}, pool);
  EXPECT_EQ(*twice, (IdList{x, x}));

  // tan is known to the sweep; a shared sin(x) collects both parents first.
  auto t = diff::grad(f("tan", x), IdList{x}, pool);
  ASSERT_TRUE(t);
  EXPECT_NEAR(eval(pool, (*t)[0], {{x, 0.3}}), 1 / std::pow(std::cos(0.3), 2), 1e-13);
  const ExprId s = f("sin", x);
  auto sh = diff::grad(pool.add({pw(s, i(2)), s}), IdList{x}, pool);
  ASSERT_TRUE(sh);
  // d/dx (sin²x + sin x) = 2·sin x·cos x + cos x = sin 2x + cos x, hence sin 0.6 + cos 0.3.
  // Passing s on before both parents had contributed would lose one of the two terms.
  EXPECT_NEAR(eval(pool, (*sh)[0], {{x, 0.3}}), std::sin(0.6) + std::cos(0.3), 1e-13);

  // What the sweep has no rule for is differentiated symbolically, and what
  // cannot be differentiated is an error rather than 0.
  auto unknown = diff::grad(f("f", x), IdList{x}, pool);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), DiffError::unknown_function("f"));
  auto power = diff::grad(pw(x, y), IdList{x, y}, pool);
  ASSERT_FALSE(power);
  EXPECT_EQ(power.error().kind(), DiffError::Kind::NonIntegerExponent);
  const ExprId cond = pool.lt(x, y);
  // At (2, 3) the condition x < y holds, so the expression is y·x³: the x entry is 3·3·2² = 36 and
  // the y entry is 2³ = 8.
  auto piece = diff::grad(pool.mul({y, pool.piecewise({{cond, pw(x, i(3))}}, x)}), IdList{x, y}, pool);
  ASSERT_TRUE(piece);
  const Point at{{x, 2.0}, {y, 3.0}};
  EXPECT_NEAR(eval(pool, (*piece)[0], at), 36.0, 1e-12) << text((*piece)[0]);
  EXPECT_NEAR(eval(pool, (*piece)[1], at), 8.0, 1e-12) << text((*piece)[1]);
}

// ---- random oracle -----------------------------------------------------------------

class Generator {
 public:
  // vars must not be empty: expr draws an index between 0 and size − 1, and a distribution whose
  // upper bound is below its lower one is undefined. The pool is held by reference and must
  // outlive the generator.
  Generator(ExprPool& pool, unsigned seed, IdList vars) : pool_(pool), rng_(seed), vars_(std::move(vars)) {}

  ExprId expr(int depth) {
    // At depth 0 only picks 0 to 2 remain, which are leaves, so the recursion ends. Above that,
    // three picks in ten are leaves, four are sums or products, one is a power and two are
    // functions.
    const int pick = depth <= 0 ? in(0, 2) : in(0, 9);
    switch (pick) {
      case 0:
      case 1: return vars_[in(0, static_cast<int>(vars_.size()) - 1)];
      // One number in four is a fraction, from 1/4 to 5/2. The integers include 0, so a negative
      // power can have a zero base; the oracle skips the point when the value comes out infinite
      // or NaN.
      case 2: return in(0, 3) == 0 ? pool_.rational(in(1, 5), in(2, 4)) : pool_.integer(in(-3, 4));
      case 3:
      case 4: return pool_.add({expr(depth - 1), expr(depth - 1)});
      case 5:
      case 6: return pool_.mul({expr(depth - 1), expr(depth - 1)});
      case 7: {
        static const int exps[] = {-2, -1, 2, 3};
        // Whole exponents only, because diff refuses a symbolic or Float exponent and the oracle
        // asserts that each expression can be differentiated.
        return pool_.pow(expr(depth - 1), pool_.integer(exps[in(0, 3)]));
      }
      default: {
        // The letter test below picks out log by its first letter and sqrt by its second. A name
        // added here must not match it by accident, or its argument a is replaced by 2 + a².
        static const char* const fns[] = {"sin", "cos", "exp", "log", "sqrt"};
        const char* name = fns[in(0, 4)];
        ExprId a = expr(depth - 1);
        // Keep log and sqrt on positive arguments.
        if (name[0] == 'l' || name[1] == 'q') a = pool_.add({pool_.integer(2), pool_.pow(a, pool_.integer(2))});
        return pool_.func(name, {a});
      }
    }
  }

 private:
  // The standard fixes the output of mt19937 but not how the distribution maps it to a range, so
  // one seed can give different expressions under different standard libraries.
  int in(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  ExprPool& pool_;
  std::mt19937 rng_;
  IdList vars_;
};

TEST_F(DiffTest, RandomOracleAgainstFiniteDifferences) {
  Generator gen(pool, 20240607u, {x, y});
  std::mt19937 rng(7);
  // Both coordinates stay positive and away from 0, where negative powers of a variable would blow
  // up.
  std::uniform_real_distribution<double> coord(0.3, 1.7);
  int compared = 0;
  for (int n = 0; n < 300; ++n) {
    const ExprId e = gen.expr(4);
    auto d = diff::diff(e, x, pool);
    ASSERT_TRUE(d) << text(e) << ": " << d.error().message();
    auto fwd = diff::diff_forward(e, x, pool);
    ASSERT_TRUE(fwd) << text(e);
    auto g = diff::grad(e, IdList{x, y}, pool);
    ASSERT_TRUE(g) << text(e);
    auto dy = diff::diff(e, y, pool);
    ASSERT_TRUE(dy);
    for (int k = 0; k < 3; ++k) {
      const double px = coord(rng), py = coord(rng);
      auto val = [&](ExprId id, double vx, double vy) { return eval(pool, id, {{x, vx}, {y, vy}}); };
      const double h = 1e-5;
      // The truncation error is of order h² = 1e-10 times the third derivative, and rounding adds
      // about 1e-16·|v|/h = 1e-11·|v|. The tolerance below is therefore scaled by the size of the
      // value and of the derivative.
      const double fd = (val(e, px + h, py) - val(e, px - h, py)) / (2 * h);
      const double v = val(e, px, py);
      const double dv = val(d->value, px, py);
      // Points at or near a pole are dropped, since the difference quotient means little there. A
      // NaN in dv is not dropped: its comparison with 1e4 is false, so it reaches EXPECT_NEAR and
      // fails.
      if (!std::isfinite(fd) || !std::isfinite(v) || std::abs(v) > 1e4 || std::abs(dv) > 1e4) continue;
      const double tol = 1e-5 * (1 + std::abs(dv) + std::abs(v));
      EXPECT_NEAR(dv, fd, tol) << text(e) << " at " << px << ", " << py;
      // Forward mode and the gradient are held against the symbolic dv, not against the noisier
      // quotient. The y entry has no quotient of its own and is checked against diff in y.
      EXPECT_NEAR(val(fwd->value, px, py), dv, tol) << text(e);
      EXPECT_NEAR(val((*g)[0], px, py), dv, tol) << text(e);
      EXPECT_NEAR(val((*g)[1], px, py), val(dy->value, px, py), tol) << text(e);
      ++compared;
    }
  }
  // Of 300·3 = 900 points more than 500 must survive the skip above; otherwise the test could pass
  // while comparing almost nothing.
  EXPECT_GT(compared, 500);
}

// Successive derivatives in one walk are the nodes that repeated calls
// give; a failure at some order is that order's failure.
TEST_F(DiffTest, SuccessiveDerivativesAreRepeatedDiff) {
  Generator gen(pool, 20261230u, {x, y});
  for (int n = 0; n < 120; ++n) {
    const ExprId e = gen.expr(4);
    auto walk = diff::successive_derivatives(e, x, 4, pool);
    ExprId current = e;
    for (std::size_t k = 0; k < 4; ++k) {
      auto d = diff::diff(current, x, pool);
      if (!d) {
        ASSERT_FALSE(walk) << text(e);
        EXPECT_EQ(walk.error(), d.error());
        break;
      }
      ASSERT_TRUE(walk) << text(e);
      current = d->value;
      // Index k holds order k + 1. The check is on ids, so the walk must produce the same
      // simplified node, not merely an equal value.
      EXPECT_EQ((*walk)[k], current) << text(e) << ", order " << k + 1;
    }
  }
  // x·x alone has both orders; the f(x³) term fails at the first, and the result is then the error
  // and not a shorter list.
  auto fails = diff::successive_derivatives(pool.add({pool.mul({x, x}), f("f", pw(x, i(3)))}), x, 2, pool);
  ASSERT_FALSE(fails);
  EXPECT_EQ(fails.error(), DiffError::unknown_function("f"));
}

// The registry's primitives combine their partial derivative with the
// argument's derivative from the engine's memo; differentiating the argument
// again at every level made this 2^60 steps.
TEST_F(DiffTest, NestedRegistryFunctionsDifferentiateEachArgumentOnce) {
  ExprId e = x;
  for (int k = 0; k < 60; ++k) e = f("sinh", e);
  auto d = diff::diff(e, x, pool);
  ASSERT_TRUE(d);
  const auto rules = rules_of(d->steps);
  // One registry step per sinh level; a second visit to an argument would push the count above 60.
  EXPECT_EQ(std::count(rules.begin(), rules.end(), "diff_primitive_registry"), 60);
  double want = 1, s = 0.05;
  for (int k = 0; k < 60; ++k) {
    // Chain rule from the inside out: multiply by cosh of the current argument first, then advance
    // it. In the other order each factor would use the next level's argument.
    want *= std::cosh(s);
    s = std::sinh(s);
  }
  EXPECT_NEAR(eval(pool, d->value, {{x, 0.05}}), want, 1e-9 * std::fabs(want));
}

TEST_F(DiffTest, SharedDagStaysLinear) {
  // e(k+1) = sin(e(k))·e(k) + x: a tree of 2^k leaves, a DAG of 4k nodes.
  ExprId e = x;
  for (int k = 0; k < 200; ++k) e = pool.add({pool.mul({f("sin", e), e}), x});
  // diff_rec and not diff, so the count below covers rule steps only and leaves out the
  // simplifier's.
  diff::DiffMemo memo;
  auto d = diff::diff_rec(e, x, pool, memo);
  ASSERT_TRUE(d);
  // Each level adds three nodes (sine, product, sum) and x is shared, so 804 leaves some slack
  // while still ruling out growth with the number of paths.
  EXPECT_LE(d->steps.size(), 4u * 200 + 4);
  auto g = diff::grad(e, IdList{x}, pool);
  ASSERT_TRUE(g);
}

}  // namespace
}  // namespace vantorel
