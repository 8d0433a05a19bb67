// Formal power series: the memo, the coefficient rules and the operations.
#include "core/calculus/series/fps.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/flint/qpoly.hpp"
#include "core/flint/qpoly_compose.hpp"

namespace vantorel::fps {
namespace {

BigRat rat(long n, long d = 1) { return BigRat(BigInt(n), BigInt(d)); }
BigRat from_u64(std::uint64_t n) { return BigRat(BigInt::from_u64(n), BigInt(1)); }
// The product goes through one GMP temporary into acc, which updates the sum in place for the
// convolution loops of mul and inverse. GMP keeps mpq results in lowest terms when the operands
// are.
void add_product(BigRat& acc, const BigRat& a, const BigRat& b) {
  BigRat t;
  mpq_mul(t.get(), a.get(), b.get());
  mpq_add(acc.get(), acc.get(), t.get());
}
// Reading past the end gives 0, so a finite list stands for a polynomial and callers need no
// bounds test.
BigRat at(const std::vector<BigRat>& c, std::uint64_t n) { return n < c.size() ? c[n] : BigRat(); }
BigRat inverse_factorial(std::uint64_t n) {
  BigInt f(1);
  mpz_fac_ui(f.get(), n);
  return BigRat(BigInt(1), std::move(f));
}

// The stop test of the long batched calls, keeping the stop for the error.
thread_local std::optional<BudgetExceeded> t_batch_stop;
// The stop test handed to the FLINT wrappers answers with a bare bool, so the reason for a stop
// travels through t_batch_stop, which is per thread.
bool budget_allows() {
  auto ok = budget::check();
  if (!ok) t_batch_stop = ok.error();
  return ok.has_value();
}
// Requires that budget_allows has already returned false on this thread, because t_batch_stop is
// dereferenced without a test. Attaching the stop lets Fps::coeff treat the error as belonging to
// the request and not to the series.
FpsError batch_stopped() { return FpsError::series_failed(t_batch_stop->message(), *t_batch_stop); }

// Coefficient rules that ignore `known`.
template <class F>
CoeffGenerator indexed(F f) {
  // The declared return type lets f return either a plain BigRat, for rules that cannot fail, or a
  // Coeff.
  return [f = std::move(f)](std::uint64_t n, std::span<const BigRat>) -> Coeff { return f(n); };
}

// ---- batched rules through FLINT's series routines ------------------------------------
// Composition and reversion compute the first m coefficients of the result at
// once from the first m of the operands (m doubling as reads go on) and keep
// them; the coefficients are those of the per-index rebuild, exactly.
struct Batch {
  std::vector<BigRat> cache;
};

// `compute(m)` gives the first m coefficients of the result, or the error of
// an operand. A failed wide batch is retried at exactly n + 1 so that an
// operand failing only further out does not fail this index.
template <class Compute>
CoeffGenerator batched(Compute compute) {
  // Held through a shared_ptr because std::function copies its target: copies of the rule then
  // fill one cache. It also lets the non-mutable lambda write to the cache.
  auto batch = std::make_shared<Batch>();
  return [batch, compute = std::move(compute)](std::uint64_t n, std::span<const BigRat>) -> Coeff {
    if (n < batch->cache.size()) return batch->cache[n];
    // Doubling keeps the number of recomputations logarithmic. Reading in order, n = 0 asks for 8
    // coefficients, n = 8 for max(9, 16, 8) = 16, n = 16 for 32.
    std::uint64_t m = std::max<std::uint64_t>({n + 1, 2 * batch->cache.size(), 8});
    auto got = compute(m);
    // Suppose 8 are cached and an operand fails at index 12: n = 8 first tries m = 16, fails, then
    // succeeds with m = 9. The next index tries 18 and falls back to 10, so every index below 12
    // is still delivered.
    if (!got && m > n + 1) got = compute(m = n + 1);
    if (!got) return std::unexpected(got.error());
    // Each batch starts again from coefficient 0, so the cache is replaced, not extended.
    // compute(m) must return more than n entries, trailing zeros included, or the read below runs
    // past the end.
    batch->cache = std::move(*got);
    return batch->cache[n];
  };
}

}  // namespace

std::string FpsError::message() const {
  switch (kind_) {
    case Kind::DenominatorVanishes: return "rational-function denominator vanishes at x = 0";
    case Kind::NotAnalytic: return "expression is not analytic at x = 0";
    case Kind::NonRationalCoefficient: return "series coefficient is not a rational number";
    case Kind::RequiresZeroConstant: return "operation requires f(0) = 0";
    case Kind::RequiresUnitConstant: return "operation requires f(0) = 1";
    case Kind::RequiresNonzeroConstant: return "operation requires f(0) != 0";
    case Kind::SeriesFailed: return "series expansion failed: " + text_;
  }
  // Reached only if kind_ holds no listed enumerator. With no default case, compilers can warn
  // when a new Kind lacks its text.
  return {};
}

// ---- the memo ----------------------------------------------------------------------------

Fps::Fps() : Fps(std::make_shared<const CoeffGenerator>(indexed([](std::uint64_t) { return BigRat(); }))) {}

Fps::Fps(std::shared_ptr<const CoeffGenerator> generator)
    : generator_(std::move(generator)), memo_(std::make_shared<Memo>()) {}

Fps Fps::from_generator(CoeffGenerator generator) {
  return Fps(std::make_shared<const CoeffGenerator>(std::move(generator)));
}

Coeff Fps::coeff(std::uint64_t n) const {
  Memo& memo = *memo_;
  // The memo is consulted before the failure, so a series that failed at index 5 still answers
  // coeff(3), while coeff(7) returns the stored error without running the rule again.
  if (n < memo.coeffs.size()) return memo.coeffs[n];
  if (memo.failed) return std::unexpected(*memo.failed);
  // The rule never holds this series (the graph is acyclic), so it cannot
  // reach this memo: the known prefix is passed in place, not copied.
  while (memo.coeffs.size() <= n) {
    // A stop of the budget ends this request but does not fail the series:
    // a later request computes on from the memo.
    if (auto ok = budget::check(); !ok) return std::unexpected(FpsError::series_failed(ok.error().message(), ok.error()));
    // The memo doubles when full: the new block must fit the memory limit.
    if (memo.coeffs.size() == memo.coeffs.capacity())
      if (auto ok = budget::check_room(2 * memo.coeffs.capacity() * sizeof(BigRat)); !ok)
        return std::unexpected(FpsError::series_failed(ok.error().message(), ok.error()));
    const std::uint64_t i = memo.coeffs.size();
    // The span points into the memo's own buffer, which the push_back below may reallocate. A rule
    // may use it during the call but must not keep it.
    Coeff c = (*generator_)(i, std::span<const BigRat>(memo.coeffs));
    // An error with a budget stop leaves memo.failed empty, so the next request runs the rule
    // again at the same index i. One made by expansion_stopped is recorded even if it carries a
    // budget stop.
    if (!c) {
      // A budget stop met inside the rule (an operand's, a batch's) is this
      // request's, like the one above; any other failure is the series'.
      if (!c.error().budget_stop() || c.error().stopped()) memo.failed = c.error();
      return c;
    }
    // Appending only while the length is still i keeps each coefficient at its own index; the loop
    // condition then reads the length afresh.
    if (memo.coeffs.size() == i) memo.coeffs.push_back(std::move(*c));
  }
  return memo.coeffs[n];
}

std::expected<std::vector<BigRat>, FpsError> Fps::coeffs(std::uint64_t n) const {
  std::vector<BigRat> out;
  // Above this count n * sizeof(BigRat) would wrap to a small number and pass the room check, so
  // the request is saturated to the largest value instead.
  constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max() / sizeof(BigRat);
  if (auto ok = budget::check_room(n > kMaxCount ? std::numeric_limits<std::uint64_t>::max() : n * sizeof(BigRat)); !ok)
    return std::unexpected(FpsError::series_failed(ok.error().message(), ok.error()));
  out.reserve(n);
  // The first failing coefficient discards the list: callers get all n or an error. Whatever was
  // computed stays in the memo for a later call.
  for (std::uint64_t i = 0; i < n; ++i) {
    auto c = coeff(i);
    if (!c) return std::unexpected(c.error());
    out.push_back(std::move(*c));
  }
  return out;
}

std::size_t Fps::memo_length() const { return memo_->coeffs.size(); }

std::expected<ExprId, FpsError> Fps::to_expr(ExprPool& pool, ExprId var, std::uint32_t order) const {
  IdList terms;
  for (std::uint32_t j = 0; j < order; ++j) {
    auto c = coeff(j);
    if (!c) return std::unexpected(c.error());
    // Zero coefficients leave no term, so order 4 of the sine series gives terms for x and x^3 and
    // then O(x^4). Order 0 gives the O term alone.
    if (c->sign() == 0) continue;
    const ExprId node = c->den_is_one() ? pool.integer_big(c->num()) : pool.rational_big(c->num(), c->den());
    if (j == 0) terms.push_back(node);
    else if (j == 1) terms.push_back(pool.mul({node, var}));
    else terms.push_back(pool.mul({node, pool.pow(var, pool.integer_i64(j))}));
  }
  terms.push_back(pool.big_o(pool.pow(var, pool.integer_i64(order))));
  return pool.add(terms);
}

// ---- constructors --------------------------------------------------------------------------

Fps Fps::zero() { return Fps(); }

Fps Fps::x() {
  return from_generator(indexed([](std::uint64_t n) { return n == 1 ? rat(1) : BigRat(); }));
}

Fps Fps::constant(BigRat c) {
  return from_generator(indexed([c = std::move(c)](std::uint64_t n) { return n == 0 ? c : BigRat(); }));
}

Fps Fps::from_coeffs(std::vector<BigRat> coeffs) {
  return from_generator(indexed([c = std::move(coeffs)](std::uint64_t n) { return at(c, n); }));
}

std::expected<Fps, FpsError> Fps::from_rational(std::vector<BigRat> num, std::vector<BigRat> den) {
  // An empty denominator counts as the zero polynomial. Checking den[0] here is what allows the
  // rule to divide by it at every index.
  if (den.empty() || den[0].sign() == 0) return std::unexpected(FpsError(FpsError::Kind::DenominatorVanishes));
  return from_generator([num = std::move(num), den = std::move(den)](std::uint64_t n,
                                                                      std::span<const BigRat> known) -> Coeff {
    // Comparing coefficients in den · f = num gives den[0]·f_n = num_n − Σ den[i]·f_(n−i). For
    // 1/(1 − x − x^2), den is {1, −1, −1} and the values run 1, 1, 2, 3.
    BigRat acc = at(num, n);
    for (std::uint64_t i = 1; i <= n && i < den.size(); ++i) {
      if (den[i].sign() == 0) continue;
      acc = acc - den[i] * known[n - i];
    }
    return acc / den[0];
  });
}

Fps Fps::exp_series() {
  return from_generator([](std::uint64_t n, std::span<const BigRat> known) -> Coeff {
    // Each 1/n! comes from the one before, for example (1/2)/3 = 1/6 at n = 3, so no factorial is
    // rebuilt.
    return n == 0 ? rat(1) : known[n - 1] / from_u64(n);
  });
}

Fps Fps::sin_series() {
  return from_generator(indexed([](std::uint64_t n) {
    if (n % 2 == 0) return BigRat();
    BigRat c = inverse_factorial(n);
    // The sign alternates over the odd indices: n = 3 gives (3 − 1)/2 = 1, odd, hence −1/6; n = 5
    // gives 2, hence +1/120. BigRat() is 0, so the subtraction negates.
    return ((n - 1) / 2) % 2 == 1 ? BigRat() - c : c;
  }));
}

Fps Fps::cos_series() {
  return from_generator(indexed([](std::uint64_t n) {
    if (n % 2 == 1) return BigRat();
    BigRat c = inverse_factorial(n);
    return (n / 2) % 2 == 1 ? BigRat() - c : c;
  }));
}

Fps Fps::atan_series() {
  return from_generator(indexed([](std::uint64_t n) {
    if (n % 2 == 0) return BigRat();
    BigRat c = BigRat(BigInt(1), BigInt::from_u64(n));
    return ((n - 1) / 2) % 2 == 1 ? BigRat() - c : c;
  }));
}

Fps Fps::log1p_series() {
  return from_generator(indexed([](std::uint64_t n) {
    // Index 0 needs its own case, since the general formula would divide by zero.
    if (n == 0) return BigRat();
    BigRat c = BigRat(BigInt(1), BigInt::from_u64(n));
    return n % 2 == 0 ? BigRat() - c : c;
  }));
}

Fps Fps::binomial_series(BigRat alpha) {
  return from_generator([alpha = std::move(alpha)](std::uint64_t n, std::span<const BigRat> known) -> Coeff {
    if (n == 0) return rat(1);
    // For alpha = 1/2 this gives 1, 1/2, −1/8, 1/16. For a non-negative integer alpha the factor
    // reaches 0 at n = alpha + 1 and all later coefficients stay 0: alpha = 2 gives 1, 2, 1, 0.
    return known[n - 1] * (alpha - from_u64(n - 1)) / from_u64(n);
  });
}

namespace {
// The weight is evaluated at t = n + r, the full exponent of a term in x^r · Σ c_n x^n. The result
// is indexed by n alone, so the factor x^r is left to the caller.
template <class Weight>
Fps weighted(std::vector<BigRat> c, BigRat r, Weight w) {
  return Fps::from_generator(indexed([c = std::move(c), r = std::move(r), w](std::uint64_t n) {
    return w(from_u64(n) + r) * at(c, n);
  }));
}
}  // namespace

// These are the coefficients of x·d/dx applied to x^r · Σ c_n x^n, with x^r taken out.
Fps Fps::euler_theta(std::vector<BigRat> c, BigRat r) {
  return weighted(std::move(c), std::move(r), [](const BigRat& t) { return t; });
}
// The same for x^2·d²/dx²: with r = 1/2 and n = 1, t = 3/2 and the weight is 3/2 · 1/2 = 3/4.
Fps Fps::euler_theta2(std::vector<BigRat> c, BigRat r) {
  return weighted(std::move(c), std::move(r), [](const BigRat& t) { return t * (t - rat(1)); });
}
// 2t − 1 is the derivative of t(t − 1) with respect to r, because t = n + r.
Fps Fps::euler_theta2_dr(std::vector<BigRat> c, BigRat r) {
  return weighted(std::move(c), std::move(r), [](const BigRat& t) { return rat(2) * t - rat(1); });
}

// ---- operations ------------------------------------------------------------------------------

namespace {
template <class Op>
Fps termwise(const Fps& f, const Fps& g, Op op) {
  // The operands are captured by value. The copies share the originals' memos and keep them alive
  // after the caller's objects are gone.
  return Fps::from_generator(indexed([f, g, op](std::uint64_t n) -> Coeff {
    auto a = f.coeff(n);
    if (!a) return a;
    auto b = g.coeff(n);
    if (!b) return b;
    return op(*a, *b);
  }));
}
}  // namespace

Fps Fps::add(const Fps& g) const { return termwise(*this, g, [](const BigRat& a, const BigRat& b) { return a + b; }); }
Fps Fps::sub(const Fps& g) const { return termwise(*this, g, [](const BigRat& a, const BigRat& b) { return a - b; }); }

Fps Fps::mul(const Fps& g) const {
  return from_generator(indexed([f = *this, g](std::uint64_t n) -> Coeff {
    BigRat acc;
    for (std::uint64_t i = 0; i <= n; ++i) {
      auto a = f.coeff(i);
      if (!a) return a;
      // Skipping a zero factor also avoids reading g at n − i. With f = x, coefficient n needs g
      // only up to n − 1, so a failure of g at n does not reach the product there.
      if (a->sign() == 0) continue;
      auto b = g.coeff(n - i);
      if (!b) return b;
      add_product(acc, *a, *b);
    }
    return acc;
  }));
}

Fps Fps::scale(BigRat c) const {
  return from_generator(indexed([f = *this, c = std::move(c)](std::uint64_t n) -> Coeff {
    auto a = f.coeff(n);
    if (!a) return a;
    return c * *a;
  }));
}

std::expected<Fps, FpsError> Fps::inverse() const {
  auto f0 = coeff(0);
  if (!f0) return std::unexpected(f0.error());
  if (f0->sign() == 0) return std::unexpected(FpsError(FpsError::Kind::RequiresNonzeroConstant));
  // From f · h = 1 follow h_0 = 1/f0 and h_n = −(Σ f_i·h_(n−i))/f0 for i from 1 to n. For f = 2 +
  // x this gives 1/2, then −(1 · 1/2)/2 = −1/4.
  return from_generator([f = *this, f0 = *f0](std::uint64_t n, std::span<const BigRat> known) -> Coeff {
    if (n == 0) return rat(1) / f0;
    BigRat acc;
    for (std::uint64_t i = 1; i <= n; ++i) {
      auto a = f.coeff(i);
      if (!a) return a;
      if (a->sign() != 0) add_product(acc, *a, known[n - i]);
    }
    return BigRat() - acc / f0;
  });
}

// Common powers of x are not cancelled first: x divided by x returns RequiresNonzeroConstant.
std::expected<Fps, FpsError> Fps::div(const Fps& g) const {
  auto inv = g.inverse();
  if (!inv) return std::unexpected(inv.error());
  return mul(*inv);
}

std::expected<Fps, FpsError> Fps::compose(const Fps& g) const {
  auto g0 = g.coeff(0);
  if (!g0) return std::unexpected(g0.error());
  // With g(0) = 0 the power g^k starts at x^k or later, so the first m coefficients of f and g fix
  // the first m of f(g). Otherwise each coefficient could be an infinite sum.
  if (g0->sign() != 0) return std::unexpected(FpsError(FpsError::Kind::RequiresZeroConstant));
  return from_generator(batched([f = *this, g](std::uint64_t m) -> std::expected<std::vector<BigRat>, FpsError> {
    auto fc = f.coeffs(m);
    if (!fc) return std::unexpected(fc.error());
    auto gc = g.coeffs(m);
    if (!gc) return std::unexpected(gc.error());
    FmpqPoly F(*fc), G(*gc), R;
    if (!flint::compose_checked(R, F, G, static_cast<slong>(m), budget_allows)) return std::unexpected(batch_stopped());
    return R.coefficients(m);
  }));
}

std::expected<Fps, FpsError> Fps::revert() const {
  auto f0 = coeff(0);
  if (!f0) return std::unexpected(f0.error());
  if (f0->sign() != 0) return std::unexpected(FpsError(FpsError::Kind::RequiresZeroConstant));
  auto f1 = coeff(1);
  if (!f1) return std::unexpected(f1.error());
  // The reversed series begins with x/f1, so f1 must not be 0. For example, x + x^2 reverts to x −
  // x^2 + 2x^3 − …
  if (f1->sign() == 0) return std::unexpected(FpsError(FpsError::Kind::RequiresNonzeroConstant));
  return from_generator(batched([f = *this](std::uint64_t m) -> std::expected<std::vector<BigRat>, FpsError> {
    // The retry in batched can ask for m = 1 at n = 0. At least two coefficients are taken so that
    // the linear one, which reversion needs, is present; the result is cut back to m below.
    auto fc = f.coeffs(std::max<std::uint64_t>(m, 2));
    if (!fc) return std::unexpected(fc.error());
    FmpqPoly F(*fc), R;
    if (!flint::revert_checked(R, F, static_cast<slong>(std::max<std::uint64_t>(m, 2)), budget_allows))
      return std::unexpected(batch_stopped());
    return R.coefficients(m);
  }));
}

Fps Fps::derivative() const {
  return from_generator(indexed([f = *this](std::uint64_t n) -> Coeff {
    // Reads one index further than asked, so a failure of f at k shows up here at k − 1.
    auto a = f.coeff(n + 1);
    if (!a) return a;
    return from_u64(n + 1) * *a;
  }));
}

Fps Fps::integral() const {
  return from_generator(indexed([f = *this](std::uint64_t n) -> Coeff {
    // The constant of integration is 0 and is given without reading f, which also keeps n − 1 from
    // wrapping.
    if (n == 0) return BigRat();
    auto a = f.coeff(n - 1);
    if (!a) return a;
    return *a / from_u64(n);
  }));
}

Fps Fps::shifted(std::uint64_t k) const {
  return from_generator(indexed([f = *this, k](std::uint64_t n) -> Coeff {
    // This test must come first: n − k is unsigned and would wrap for n < k. It also means the
    // leading zeros are known even when f has failed.
    if (n < k) return BigRat();
    return f.coeff(n - k);
  }));
}

}  // namespace vantorel::fps
