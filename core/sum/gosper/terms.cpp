// The summand reader: term ratios of hypergeometric terms.
#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "core/common/function.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/unipoly.hpp"
#include "core/sum/gosper/terms.hpp"

namespace vantorel::gosper {
namespace {

// Reads a summand t(k) by recursive descent over its expression node and builds t(k+1)/t(k) as an
// exact rational function of k. Products multiply the ratios of their factors, powers raise or
// invert the ratio of their base, and sums must be polynomials, whose shifted and unshifted forms
// are divided. Exponentials and gamma-type functions are first reduced to a slope and, for gamma,
// a shift, from which their ratio follows. The constant and slope readers report plain text, which
// geometric_ratio wraps into a SumError. Size limits are tested before the loops they bound, and a
// budget stop is parked before the refusal is returned.
SumError refuse(std::string text) { return SumError::not_hypergeometric(std::move(text)); }

// A budget stop inside the reader: parked for the boundary.

RatUniPoly rat_poly(const UniPoly& p) {
  RatUniPoly out;
  for (BigInt& c : p.coefficients()) out.emplace_back(std::move(c), BigInt(1));
  return RatUniPoly::trim(std::move(out));
}

// The value of an integer that fits 32 bits, as 64 bits so that its
// magnitude can always be taken.
std::optional<std::int64_t> int32_value(const BigInt& i) {
  if (!i.fits_i64()) return std::nullopt;
  const std::int64_t v = i.to_i64();
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return v;
}

// c^a for |a| ≤ kMaxFactorCount.
BigRat rational_power(const BigRat& c, std::int64_t a) {
  BigRat r = rat(1);
  BigRat base = c;
  for (std::uint64_t e = static_cast<std::uint64_t>(a < 0 ? -a : a); e; e >>= 1) {
    if (e & 1) r = r * base;
    if (e > 1) base = base * base;
  }
  return a < 0 ? rat(1) / r : r;
}

std::expected<UniRatFn, SumError> read_power(const ExprPool& pool, const node::Pow& p, ExprId k);

// The slope a and shift b of a gamma argument a·k + b: an integer slope
// and a rational shift, or the refusal text.
struct Affine {
  std::int64_t slope;
  BigRat shift;
};

// Tries the integer-coefficient reader first and falls back to rational coefficients, so 2k + 1
// takes the short path and k + 1/2 the fallback. The slope is only known to fit 64 bits here; the
// limit kMaxFactorCount is applied later by gamma_factor.
std::expected<Affine, SumError> gamma_argument(const ExprPool& pool, ExprId arg, ExprId k) {
  auto p = UniPoly::from_symbolic(arg, k, pool);
  if (!p) {
    // Γ(a·k + b) with an integer slope a and a rational b is hypergeometric
    // all the same: its ratio is (a·k + b)(a·k + b + 1)…(a·k + b + a − 1).
    auto terms = UniPoly::expr_to_rational_terms(arg, k, pool);
    if (!terms)
      return std::unexpected(refuse(fmt::format("gamma argument must be polynomial in k: {}", terms.error().message())));
    if (!terms->empty() && terms->rbegin()->first > 1) return std::unexpected(refuse("gamma argument must be linear in k"));
    // Both start at zero because a term that does not occur has no entry: an argument 1/2 gives
    // slope 0 and shift 1/2.
    BigRat a = rat(0), b = rat(0);
    for (const auto& [e, c] : *terms) (e == 0 ? b : a) = c;
    // Γ(k/2): the ratio Γ(k/2 + 1/2)/Γ(k/2) is no rational function of k.
    if (!a.den_is_one()) return std::unexpected(refuse("gamma argument must have an integer slope in k"));
    if (!a.num().fits_i64()) return std::unexpected(refuse("gamma slope"));
    return Affine{a.num().to_i64(), b};
  }
  if (p->degree() > 1) return std::unexpected(refuse("gamma argument must be linear in k"));
  const std::vector<BigInt> c = p->coefficients();
  const BigRat b = c.empty() ? rat(0) : BigRat(c[0], BigInt(1));
  // Without a coefficient of k the slope is 0, which gamma_factor turns into the ratio 1.
  if (c.size() < 2) return Affine{0, b};
  if (!c[1].fits_i64()) return std::unexpected(refuse("gamma slope"));
  return Affine{c[1].to_i64(), b};
}

// Γ(a·k + b + s)^e: e = ±1, s the shift a factorial or binomial adds.
std::expected<UniRatFn, SumError> gamma_power(const Affine& g, const BigRat& s, int e) {
  auto r = gamma_factor(g.slope, g.shift + s);
  if (!r || e > 0) return r;
  auto inv = inverse(*r);
  if (!inv) return std::unexpected(refuse("gamma factor with a zero term ratio"));
  return std::move(*inv);
}

// Γ(x), x! = Γ(x + 1) and binomial(x, y) = Γ(x + 1)/(Γ(y + 1)·Γ(x − y + 1)),
// each argument affine in k.
std::expected<UniRatFn, SumError> read_gamma(const ExprPool& pool, const node::Func& f, ExprId k) {
  const bool gamma = f.name == fn::gamma && f.args.size() == 1;
  const bool factorial = f.name == "factorial" && f.args.size() == 1;
  const bool binomial = f.name == "binomial" && f.args.size() == 2;
  if (!gamma && !factorial && !binomial)
    return std::unexpected(refuse(fmt::format("the summand reader cannot read the factor `{}`", f.name)));
  auto x = gamma_argument(pool, f.args[0], k);
  if (!x) return std::unexpected(x.error());
  if (!binomial) return gamma_power(*x, gamma ? rat(0) : rat(1), 1);
  auto y = gamma_argument(pool, f.args[1], k);
  if (!y) return std::unexpected(y.error());
  // The slopes may be anywhere in the 64-bit range at this point, so the difference is tested
  // before it is formed; signed overflow would be undefined. A difference below zero passes here
  // and is refused by gamma_factor.
  if (__builtin_sub_overflow_p(x->slope, y->slope, std::int64_t{0})) return std::unexpected(refuse("gamma slope"));
  const Affine rest{x->slope - y->slope, x->shift - y->shift};
  auto top = gamma_power(*x, rat(1), 1);
  if (!top) return top;
  auto low = gamma_power(*y, rat(1), -1);
  if (!low) return low;
  auto other = gamma_power(rest, rat(1), -1);
  if (!other) return other;
  return UniRatFn::mul(UniRatFn::mul(*top, *low), *other);
}

}  // namespace

ExprId rational_to_expr(ExprPool& pool, const BigRat& q) {
  return q.den_is_one() ? pool.integer_big(q.num()) : pool.rational_big(q.num(), q.den());
}

// Free of k through every kind of node: a Piecewise or RootSum that mentions
// k is not a constant factor of the summand.
bool is_free_of(const ExprPool& pool, ExprId e, ExprId k) { return !occurs_free(pool, e, k); }

std::optional<UniRatFn> inverse(const UniRatFn& r) {
  // The numerator becomes the denominator, so the zero function has to be turned away first.
  if (r.is_zero()) return std::nullopt;
  return UniRatFn::new_monic(r.den, r.num);
}

// n must not be negative: the cast to unsigned would turn it into a huge exponent. read_power
// inverts the ratio and passes the magnitude instead.
std::expected<UniRatFn, BudgetExceeded> checked_pow(const UniRatFn& r, std::int64_t n) {
  UniRatFn acc = UniRatFn::one();
  UniRatFn base = r;
  for (std::uint64_t e = static_cast<std::uint64_t>(n); e; e >>= 1) {
    // Checked in each round, since the polynomials grow with every squaring and a late round can
    // cost far more than the early ones.
    if (auto s = budget::check(); !s) return std::unexpected(s.error());
    if (e & 1) acc = UniRatFn::mul(acc, base);
    // The last round needs no further square; skipping it avoids the largest multiplication of
    // all.
    if (e > 1) base = UniRatFn::mul(base, base);
  }
  return acc;
}

// Works on the stored form without simplifying: a sum, a symbol or a Float is refused even if its
// value is plainly rational. The refusal is text because the caller chooses the error type.
std::expected<BigRat, std::string> rational_constant(const ExprPool& pool, ExprId e) {
  const ExprData& n = pool.node(e);
  if (const auto* i = n.get_if<node::Integer>()) return BigRat(i->value, BigInt(1));
  if (const auto* q = n.get_if<node::Rational>()) return q->value;
  if (const auto* m = n.get_if<node::Mul>())
    return kernel::fold_children(m->factors, rat(1), [&](ExprId f) { return rational_constant(pool, f); },
                                 [](const BigRat& a, const BigRat& b) { return a * b; });
  if (const auto* p = n.get_if<node::Pow>()) {
    auto v = rational_constant(pool, p->base);
    if (!v) return v;
    const auto x = pool.as_integer(p->exp);
    if (!x) return std::unexpected(std::string("geometric base must be a rational constant"));
    const auto m = int32_value(*x);
    if (!m) return std::unexpected(std::string("constant exponent too large"));
    // Tested before rational_power runs, since the digits of the result grow in proportion to the
    // exponent.
    if (*m < -kMaxFactorCount || *m > kMaxFactorCount)
      return std::unexpected(fmt::format("constant exponent {} exceeds the supported size {}", *m, kMaxFactorCount));
    if (*m < 0 && v->sign() == 0) return std::unexpected(std::string("zero geometric base"));
    return rational_power(*v, *m);
  }
  return std::unexpected(std::string("geometric base must be a rational constant"));
}

// Only the slope is returned; the constant part of the exponent cancels in c^(a(k+1)+b)/c^(ak+b) =
// c^a. For 3k + 5 the terms give 3 and 0, so the result is 3.
std::expected<std::int64_t, std::string> geometric_factor(const ExprPool& pool, ExprId e, ExprId k) {
  if (e == k) return 1;
  const ExprData& n = pool.node(e);
  if (const auto* a = n.get_if<node::Add>()) {
    std::int64_t total = 0;
    for (ExprId t : a->terms) {
      auto s = geometric_factor(pool, t, k);
      if (!s) return s;
      if (__builtin_add_overflow(total, *s, &total))
        return std::unexpected(std::string("geometric exponent slope must be an integer"));
    }
    return total;
  }
  if (const auto* m = n.get_if<node::Mul>()) {
    BigRat product = rat(1);
    // Stays empty until a factor containing k is met, which tells a product free of k apart from
    // one whose k factor has slope 0.
    std::optional<std::int64_t> slope;
    for (ExprId f : m->factors) {
      if (is_free_of(pool, f, k)) {
        auto v = rational_constant(pool, f);
        if (!v) return std::unexpected(std::move(v.error()));
        product = product * *v;
        continue;
      }
      // A second factor containing k, as in k·k, would make the exponent nonlinear.
      if (slope) return std::unexpected(std::string("geometric exponent must be affine in k"));
      auto s = geometric_factor(pool, f, k);
      if (!s) return s;
      slope = *s;
    }
    if (!slope) return 0;
    // Integrality is judged on the whole product, so a fractional factor may cancel: (1/2)·(4k +
    // 2) gives 1/2 · 4 = 2 and is accepted, while (1/2)·k is refused.
    const BigRat total = product * BigRat(BigInt::from_i64(*slope), BigInt(1));
    if (!total.den_is_one() || !total.num().fits_i64())
      return std::unexpected(std::string("geometric exponent slope must be an integer"));
    return total.num().to_i64();
  }
  if (is_free_of(pool, e, k)) return 0;
  return std::unexpected(std::string("geometric exponent must be affine in k"));
}

// For (1/2)^(3k − 1) the base reads as 1/2 and the slope as 3, so the ratio is the constant 1/8. A
// zero base is refused whatever the slope, because the ratio would be 0/0 or need a division by
// zero.
std::expected<UniRatFn, SumError> geometric_ratio(const ExprPool& pool, ExprId base, ExprId exponent, ExprId k) {
  auto c = rational_constant(pool, base);
  if (!c) return std::unexpected(refuse(std::move(c.error())));
  if (c->sign() == 0) return std::unexpected(refuse("geometric term with zero base"));
  auto a = geometric_factor(pool, exponent, k);
  if (!a) return std::unexpected(refuse(std::move(a.error())));
  if (*a < -kMaxFactorCount || *a > kMaxFactorCount)
    return std::unexpected(
        refuse(fmt::format("geometric exponent slope {} exceeds the supported size {}", *a, kMaxFactorCount)));
  return UniRatFn::from_rational(rational_power(*c, *a));
}

// Uses Γ(z + 1) = z·Γ(z) a times, from z = a·k + b up to a·k + b + a − 1. For a = 2, b = 1 that is
// (2k + 1)(2k + 2). The result is a polynomial, so the denominator is 1.
std::expected<UniRatFn, SumError> gamma_factor(std::int64_t a, const BigRat& b) {
  if (a == 0) return UniRatFn::one();
  if (a < 0) return std::unexpected(refuse("gamma linear argument with negative slope not supported"));
  if (a > kMaxFactorCount)
    return std::unexpected(refuse(fmt::format("gamma slope {} exceeds the supported size {}", a, kMaxFactorCount)));
  const BigRat slope(BigInt::from_i64(a), BigInt(1));
  RatUniPoly num = RatUniPoly::constant(rat(1));
  for (std::int64_t i = 0; i < a; ++i) {
    // Falls on i = 0, 32, 64 and so on, so even a slope of 1 consults the budget once.
    if (i % 32 == 0)
      if (auto s = budget::check(); !s) return std::unexpected(stopped(s.error()));
    RatUniPoly f;
    // Coefficients are listed from the constant term upwards: this is (b + i) + a·k.
    f = {b + BigRat(BigInt::from_i64(i), BigInt(1)), slope};
    num = RatUniPoly::mul(num, RatUniPoly::trim(std::move(f)));
  }
  return UniRatFn::reduce(std::move(num), RatUniPoly::constant(rat(1)));
}

namespace {

std::expected<UniRatFn, SumError> read_power(const ExprPool& pool, const node::Pow& p, ExprId k) {
  // An exponent containing k over a base free of k is left to geometric_ratio; everything else
  // needs a literal integer exponent. So k^k ends up here and is refused as a non-integer
  // exponent.
  if (!is_free_of(pool, p.base, k) || is_free_of(pool, p.exp, k)) {
    const auto x = pool.as_integer(p.exp);
    if (!x) return std::unexpected(refuse("non-integer exponent"));
    const auto n = int32_value(*x);
    if (!n) return std::unexpected(refuse("exponent too large"));
    // Its magnitude does not fit 32 bits: refused before it is negated.
    if (*n == INT32_MIN) return std::unexpected(refuse("exponent out of range"));
    if (*n < -kMaxFactorCount || *n > kMaxFactorCount)
      return std::unexpected(refuse(fmt::format("exponent {} exceeds the supported size {}", *n, kMaxFactorCount)));
    // Returns before the base is read, so a base the reader could not handle does not matter under
    // exponent 0.
    if (*n == 0) return UniRatFn::one();
    auto s = analyze_term(pool, p.base, k);
    if (!s) return s;
    if (*n < 0) {
      // Inverting first leaves checked_pow a positive exponent. For k^(−2) the ratio (k + 1)/k
      // becomes k/(k + 1), and its square is the answer.
      auto inv = inverse(*s);
      if (!inv) return std::unexpected(refuse("zero base raised to a negative power"));
      s = std::move(*inv);
    }
    auto r = checked_pow(*s, *n < 0 ? -*n : *n);
    if (!r) return std::unexpected(stopped(r.error()));
    return std::move(*r);
  }
  return geometric_ratio(pool, p.base, p.exp, k);
}

}  // namespace

std::expected<UniRatFn, SumError> analyze_term(const ExprPool& pool, ExprId term, ExprId k) {
  // Must come before the switch: k is itself a Symbol and would otherwise be taken for a constant
  // with ratio 1. The shifted x gives (k + 1)/k.
  if (term == k) return UniRatFn::reduce(RatUniPoly::compose_affine(RatUniPoly::x(), rat(1), rat(1)), RatUniPoly::x());
  const ExprData& n = pool.node(term);
  switch (n.kind()) {
    case ExprKind::Integer:
    case ExprKind::Rational:
    case ExprKind::Float:
    case ExprKind::Symbol:
      return UniRatFn::one();
    case ExprKind::Add: {
      // The ratio of a sum does not follow from the ratios of its terms, so the sum is read as one
      // polynomial. For k² + 1 the result is (k² + 2k + 2)/(k² + 1).
      auto p = UniPoly::from_symbolic(term, k, pool);
      if (!p) return std::unexpected(refuse(fmt::format("expected polynomial in k: {}", p.error().message())));
      RatUniPoly q = rat_poly(*p);
      return UniRatFn::reduce(RatUniPoly::compose_affine(q, rat(1), rat(1)), q);
    }
    case ExprKind::Mul:
      // The shift k → k + 1 acts on each factor separately, so the ratios multiply, starting from
      // 1. For k·2^k that gives 2(k + 1)/k.
      return kernel::fold_children(n.as<node::Mul>().factors, UniRatFn::one(),
                                   [&](ExprId f) { return analyze_term(pool, f, k); }, [](const UniRatFn& a, const UniRatFn& b) { return UniRatFn::mul(a, b); });
    case ExprKind::Pow:
      return read_power(pool, n.as<node::Pow>(), k);
    case ExprKind::Func:
      return read_gamma(pool, n.as<node::Func>(), k);
    default:
      return std::unexpected(refuse("unsupported expression shape"));
  }
}

}  // namespace vantorel::gosper
