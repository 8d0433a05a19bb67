// Truncated Puiseux series: exact rational arithmetic on exponents, the
// series sum, product and binomial power, the shared work check and the
// error texts of the whole expansion.
#include <fmt/format.h>

#include <limits>

#include "core/calculus/puiseux/puiseux.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::puiseux {

// ---- errors --------------------------------------------------------------------------
namespace {
// message() indexes this table and the next by the numeric value of the stored reason, so each
// must keep one entry per enumerator, in the enumerators' order.
constexpr const char* kNoExpansionTexts[] = {
    "the expansion contains a logarithm of a quantity vanishing at the point (log x, "
    "sqrt(x)*log x). That is a Puiseux-log / transseries term, not a Puiseux series, and this "
    "engine has no representation for one",
    "a function head is applied to something with a pole at the point (exp(1/x), sin(1/x)); no "
    "truncation exponent bounds the remainder",
    "the ramification index exceeds the largest this engine can verify an expansion at",
    "the expression contains a shape the expander does not implement (a variable exponent, a "
    "piecewise, an unexpandable head)",
    "a coefficient is an indeterminate form (0/0, 0^-1, log 0) rather than a number",
};
constexpr const char* kUnverifiedTexts[] = {
    // The samples lie at fixed offsets: where a slower term still competes
    // there (x^(-1/3) against a constant), a right expansion fails too, so
    // the text says what was measured, not that the expansion is wrong.
    "the truncation residual does not decay at the claimed rate at the offsets sampled near the point",
    "neither the function nor the series could be evaluated near the expansion point, so nothing "
    "was measured",
    "raising the series to the ramification index disagreed with the independently computed "
    "expansion of the same power",
    "the function and the series were evaluated near the expansion point, but the residual was zero or under "
    "its rounding noise at every sample, so no decay rate confirmed the claimed order",
};
}  // namespace

std::string PuiseuxError::message() const {
  switch (kind_) {
    case Kind::BadOrder:
      return "puiseux order must be >= 1 (exclusive truncation exponent in h)";
    case Kind::Diff:
      // The text was taken from the differentiation error by diff_error_into_step_error, and is
      // passed on unchanged.
      return text_;
    case Kind::NoExpansion:
      return fmt::format("no Puiseux expansion at this point: {}",
                         kNoExpansionTexts[static_cast<std::size_t>(no_expansion_)]);
    case Kind::Stopped:
      return "the Puiseux expansion did not reach the requested order within the work ceiling; "
             "refusing to return a shorter series under the requested O(.) label";
    case Kind::Unverified:
      return fmt::format("a Puiseux expansion was computed and withheld because it could not be verified: {}",
                         kUnverifiedTexts[static_cast<std::size_t>(unverified_)]);
  }
  return {};
}

// The rows are spelled out rather than cast from kind_: they follow neither the order of the cases
// nor an unbroken run, and no case yields 3.
std::size_t PuiseuxError::code_row() const {
  switch (kind_) {
    case Kind::BadOrder: return 1;
    case Kind::Diff: return 0;
    case Kind::NoExpansion: return 4;
    case Kind::Stopped: return 2;
    case Kind::Unverified: return 5;
  }
  return 0;
}

// ---- rationals -----------------------------------------------------------------------------
BigRat rational(std::int64_t num, std::int64_t den) {
  return BigRat(BigInt::from_i64(num), BigInt::from_i64(den));
}

// Rounds toward plus infinity, so 7/2 gives 4 and −7/2 gives −3. The expansion counts terms with
// it, where rounding down would leave out one still below the order.
BigInt rational_ceil(const BigRat& q) {
  BigInt r;
  mpz_cdiv_q(r.get(), mpq_numref(q.get()), mpq_denref(q.get()));
  return r;
}

// A finite float is a binary fraction, so its conversion is exact: 0.5 becomes 1/2, but a float
// written 0.1 becomes the nearby fraction it stores, not 1/10.
std::optional<BigRat> exact_rational_value(ExprId id, const ExprPool& pool) {
  if (auto q = pool.as_rational(id)) return q;
  if (const auto* f = pool.node(id).get_if<node::Float>()) {
    // NaN and the infinities have no rational value and must be turned away before the conversion.
    if (!mpfr_number_p(f->value.get())) return std::nullopt;
    BigRat q;
    mpfr_get_q(q.get(), f->value.get());
    return q;
  }
  return std::nullopt;
}

ExprId simplified_id(ExprId id, ExprPool& pool) { return rules::simplify(id, pool).value; }

// ---- work check ---------------------------------------------------------------------------
std::uint64_t& NODE_CEILING() {
  // One slot per thread, starting at the maximum, which sets no practical limit until a
  // NodeCeilingScope lowers it. The reference lets that scope swap the value in and put the old
  // one back.
  thread_local std::uint64_t slot = std::numeric_limits<std::uint64_t>::max();
  return slot;
}

// Polled by the loops here and by each expand call. Cancellation and an exhausted budget travel on
// inside a StopReason, so a caller can tell them from the plain ceiling error.
Result<void> work_check(const ExprPool&) {
  if (budget::is_cancelled())
    return std::unexpected(PuiseuxError::stopped(series::StopReason{BudgetExceeded(budget::stop::Cancelled{})}));
  if (auto st = budget::check_step(); !st) return std::unexpected(PuiseuxError::stopped(series::StopReason{st.error()}));
  if (series::past_intern_ceiling(NODE_CEILING())) return std::unexpected(PuiseuxError::ceiling());
  return {};
}

// ---- the series type -------------------------------------------------------------------------
PuiseuxSeries PuiseuxSeries::constant(ExprId c, const BigRat& order, const ExprPool& pool) {
  // A zero constant is stored as no term at all, since the first entry of terms is read as the
  // leading one.
  PuiseuxSeries s = empty(order);
  if (!series::is_literal_zero(c, pool)) s.terms.emplace(BigRat(), c);
  return s;
}

// The order can only go down. It is exclusive, so a term exactly at it goes too: cutting h + h^2 +
// O(h^3) at 2 leaves h + O(h^2).
void PuiseuxSeries::truncate(const BigRat& bound) {
  if (bound < order) order = bound;
  terms.erase(terms.lower_bound(order), terms.end());
}

// Keeps literal zeros out of the map. Like exponents are summed, and a pair that cancels is
// erased; a zero left in front would give a false valuation and a zero c0 for series_pow to
// invert.
void add_term(std::map<BigRat, ExprId>& terms, const BigRat& q, ExprId c, ExprPool& pool) {
  if (series::is_literal_zero(c, pool)) return;
  auto it = terms.find(q);
  if (it == terms.end()) {
    terms.emplace(q, c);
    return;
  }
  const ExprId sum = simplified_id(pool.add({it->second, c}), pool);
  if (series::is_literal_zero(sum, pool))
    terms.erase(it);
  else
    it->second = sum;
}

PuiseuxSeries series_add(const PuiseuxSeries& a, const PuiseuxSeries& b, ExprPool& pool) {
  PuiseuxSeries out = PuiseuxSeries::empty(rational_min(a.order, b.order));
  for (const auto* s : {&a, &b})
    for (const auto& [q, c] : s->terms) {
      // The map is sorted by exponent, so every later term is past the order as well.
      if (!(q < out.order)) break;
      add_term(out.terms, q, c, pool);
    }
  return out;
}

// Each factor's error is multiplied by the other's leading power, and the lower result wins: h +
// O(h^3) times h^(−1) + O(h^2) is known to min(3 − 1, 2 + 1) = 2, giving 1 + O(h^2).
PuiseuxSeries series_mul(const PuiseuxSeries& a, const PuiseuxSeries& b, ExprPool& pool) {
  PuiseuxSeries out = PuiseuxSeries::empty(
      rational_min((a.order + b.valuation()), (b.order + a.valuation())));
  for (const auto& [p, ca] : a.terms)
    for (const auto& [q, cb] : b.terms) {
      BigRat e = (p + q);
      if (!(e < out.order)) break;
      add_term(out.terms, e, simplified_id(pool.mul({ca, cb}), pool), pool);
    }
  return out;
}

std::vector<BigRat> valuations(const std::vector<PuiseuxSeries>& list) {
  std::vector<BigRat> out;
  out.reserve(list.size());
  for (const auto& s : list) out.push_back(s.valuation());
  return out;
}

namespace {
// Every coefficient of `s` multiplied by `factor`, exponents shifted by `shift`.
PuiseuxSeries scaled(const PuiseuxSeries& s, ExprId factor, const BigRat& shift, ExprPool& pool) {
  PuiseuxSeries out = PuiseuxSeries::empty((s.order + shift));
  for (const auto& [q, c] : s.terms) add_term(out.terms, (q + shift), simplified_id(pool.mul({c, factor}), pool), pool);
  return out;
}

ExprId rational_node(const BigRat& q, ExprPool& pool) { return pool.rational_big(q.num(), q.den()); }
}  // namespace

// Factors out the leading term and expands (1 + u)^r by the binomial series. For h^2 + h^3 +
// O(h^4), r = 1/2 and target 3: v = 2, rv = 1, u = h + O(h^2), and the result is h + h^2/2 +
// O(h^3). The order returned can fall short of target when s is known too coarsely, so callers
// must compare it.
Result<PuiseuxSeries> series_pow(const PuiseuxSeries& s, const BigRat& r, const BigRat& target, ExprPool& pool) {
  if (s.terms.empty()) {
    // O(h^M)^r is O(h^(M·r)) only for a positive integer power.
    if (r.den_is_one() && r.sign() > 0) {
      // For a power beyond the int32 range the order is left unmultiplied, which for a positive
      // order is a weaker but still true bound.
      const BigInt num = r.num();
      const BigRat factor = num.fits_i64() && num.to_i64() <= std::numeric_limits<std::int32_t>::max()
                                ? r
                                : rational(1);
      return PuiseuxSeries::empty((s.order * factor));
    }
    // With no leading term there is nothing to factor out. expand_rational_power settles an empty
    // base with r > 0 before calling here.
    return std::unexpected(PuiseuxError::ceiling());
  }
  const auto& [v, c0] = *s.terms.begin();
  const BigRat rv = (r * v);
  const BigRat z = (target - rv);
  // The leading power already reaches the target, so the whole result is error: h^4 to the 1/2
  // with target 1 gives O(h^2).
  if (z.sign() <= 0) return PuiseuxSeries::empty(rv);

  // s = c0·h^v·(1 + u).
  const ExprId inv = simplified_id(pool.pow(c0, pool.integer(-1)), pool);
  PuiseuxSeries u = PuiseuxSeries::empty((s.order - v));
  for (auto it = std::next(s.terms.begin()); it != s.terms.end(); ++it)
    add_term(u.terms, (it->first - v), simplified_id(pool.mul({it->second, inv}), pool), pool);

  // Precision of the bracket (1 + u)^r, before the shift by rv: what the target asks for, capped
  // by what s can supply.
  const BigRat n = rational_min(z, u.order);
  if (n.sign() <= 0) return PuiseuxSeries::empty(rv);
  const BigRat w = u.valuation();
  if (w.sign() <= 0) return std::unexpected(PuiseuxError::no_expansion(NoExpansionReason::UnsupportedShape));
  // u^k starts at k·w, so powers from n/w on add nothing below n: n = 2 and w = 1/2 give 4, and
  // the loop runs k = 1 to 3. With u empty, w is its order, k_max is 1 and the bracket stays 1.
  const BigInt k_big = rational_ceil((n / w));
  if (k_big > BigInt::from_u64(kMaxBinomialTerms)) return std::unexpected(PuiseuxError::ceiling());
  const std::int64_t k_max = k_big.to_i64();

  const ExprId one = pool.integer(1);
  PuiseuxSeries acc = PuiseuxSeries::constant(one, n, pool);
  PuiseuxSeries pw = PuiseuxSeries::constant(one, n, pool);
  BigRat b = rational(1);  // binom(r, k), updated as k grows
  for (std::int64_t k = 1; k < k_max; ++k) {
    if (auto ok = work_check(pool); !ok) return std::unexpected(ok.error());
    pw = series_mul(pw, u, pool);
    pw.truncate(n);
    // For r = 1/2 this runs 1/2, −1/8, 1/16. For a nonnegative integer r it reaches 0 at k = r + 1
    // and stays there, ending the sum.
    b = (b * ((r - rational(k - 1)) / rational(k)));
    // Skipping loses no error term: u is known at least to order n, so pw is too, and acc already
    // carries that order.
    if (pw.terms.empty() || b.sign() == 0) continue;
    acc = series_add(acc, scaled(pw, rational_node(b, pool), BigRat(), pool), pool);
  }
  acc.truncate(n);
  // Splitting the power into c0^r·h^(r·v) relies on h > 0, the side these expansions describe.
  const ExprId cr = simplified_id(pool.pow(c0, rational_node(r, pool)), pool);
  return scaled(acc, cr, rv, pool);
}

}  // namespace vantorel::puiseux

namespace vantorel::diff {

// Only a Diff error keeps its own message. For other kinds the cause is found by asking the budget
// again, cancellation first, and whatever neither check explains is reported as the work ceiling.
puiseux::PuiseuxError diff_error_into_step_error(const series::SeriesError& e) {
  using puiseux::PuiseuxError;
  if (e.kind() == series::SeriesError::Kind::Diff) return PuiseuxError::diff(e.diff_error()->message());
  if (budget::is_cancelled())
    return PuiseuxError::stopped(series::StopReason{BudgetExceeded(budget::stop::Cancelled{})});
  if (auto st = budget::check_step(); !st) return PuiseuxError::stopped(series::StopReason{st.error()});
  return PuiseuxError::ceiling();
}

}  // namespace vantorel::diff
