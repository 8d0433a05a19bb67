// The Puiseux entry: validates the order, installs the two per-thread work
// ceilings (restored on every exit), expands about the origin of the private
// symbol, truncates, computes the ramification index from the exponents
// obtained, verifies, and builds the result expression.
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <set>

#include "core/calculus/puiseux/puiseux.hpp"

namespace vantorel::puiseux {
namespace {

// Sets NODE_CEILING for its lifetime and puts the previous value back.
class NodeCeilingScope {
 public:
  explicit NodeCeilingScope(std::uint64_t c) : saved_(std::exchange(NODE_CEILING(), c)) {}
  NodeCeilingScope(const NodeCeilingScope&) = delete;
  NodeCeilingScope& operator=(const NodeCeilingScope&) = delete;
  ~NodeCeilingScope() { NODE_CEILING() = saved_; }

 private:
  std::uint64_t saved_;
};

// The least common multiple of the exponents' denominators; nullopt when it
// does not fit or exceeds MAX_RAMIFICATION.
std::optional<std::uint64_t> ramification_of(const PuiseuxSeries& s) {
  constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t e = 1;
  for (const auto& [q, c] : s.terms) {
    const BigInt den = q.den();
    if (mpz_cmp_ui(den.get(), 0) < 0 || !mpz_fits_ulong_p(den.get())) return std::nullopt;
    const std::uint64_t d = mpz_get_ui(den.get());
    const std::uint64_t g = std::gcd(e, d);
    std::uint64_t l;
    if (__builtin_mul_overflow(e / g, d, &l) || l >= kLimit) return std::nullopt;
    e = l;
  }
  if (e > MAX_RAMIFICATION) return std::nullopt;
  return e;
}

}  // namespace

ExprId h_power(ExprId h, const BigRat& q, ExprPool& pool) {
  if (q.sign() == 0) return pool.integer(1);
  if (q == rational(1)) return h;
  const ExprId e = q.den_is_one() ? pool.integer_big(q.num()) : pool.rational_big(q.num(), q.den());
  return pool.pow(h, e);
}

Result<PuiseuxExpansion> puiseux_series(ExprId expr, ExprId var, ExprId point, std::uint32_t order,
                                        ExprPool& pool) {
  if (order == 0) return std::unexpected(PuiseuxError::bad_order());
  const std::uint64_t ceiling = series::intern_ceiling(kInternAllowance);
  NodeCeilingScope node_scope(ceiling);
  series::CeilingScope series_scope(ceiling);

  const ExprId s = pool.symbol(kExpansionSymbol, Domain::Real);
  const ExprId fh = pool.subs(expr, SubstMap{{var, pool.add({point, s})}});
  const ExprId h = series::shifted_variable(var, point, pool);
  const BigRat n = rational(order);
  auto S = expand(fh, s, n, 0, pool);
  if (!S) return std::unexpected(S.error());
  if (S->order < n) return std::unexpected(PuiseuxError::ceiling());
  S->truncate(n);
  const auto e = ramification_of(*S);
  if (!e) return std::unexpected(PuiseuxError::no_expansion(NoExpansionReason::RamificationTooLarge));

  PuiseuxExpansion out;
  for (const auto& [q, c] : S->terms) out.terms.emplace_back(q, c);
  if (*e >= 2 && !out.terms.empty()) {
    auto check = power_check(*S, *e, n, expr, var, point, pool);
    if (!check) return std::unexpected(check.error());
    out.power_check_passed = *check == PowerCheck::Passed;
  }
  auto evidence = rung_test(expr, var, point, out.terms, n, *e, pool);
  if (!evidence) return std::unexpected(evidence.error());

  IdList parts;
  for (const auto& [q, c] : out.terms) parts.push_back(pool.mul({c, h_power(h, q, pool)}));
  parts.push_back(pool.big_o(h_power(h, n, pool)));
  out.expr = pool.add(std::move(parts));
  out.rungs = evidence->rungs;
  out.conclusive_rungs = evidence->conclusive_rungs;
  out.worst_margin = std::isfinite(evidence->worst_margin) ? evidence->worst_margin : 0.0;
  out.remainder_order = n;
  out.ramification = *e;
  out.h = h;
  return out;
}

namespace {

using Refusal = series::BranchRefusal;

// The terms of the expansion of expr about point on one side (h > 0, or
// h < 0 read as s = −h > 0), as exponent → coefficient, when all its powers
// below the order are integers.
std::expected<std::map<BigRat, ExprId>, Refusal> one_side(ExprId expr, ExprId var, ExprId point,
                                                          std::uint32_t order, bool left, ExprPool& pool) {
  // Run as a Puiseux call of its own: the series entry's report slot is not
  // its to write.
  auto r = [&] {
    series::InSeriesScope flag;
    series::IN_SERIES() = false;
    if (!left) return puiseux_series(expr, var, point, order, pool);
    const ExprId s = pool.symbol(kCompositionSymbol, Domain::Real);
    const ExprId reflected = pool.subs(expr, SubstMap{{var, pool.add({point, pool.mul({pool.integer(-1), s})})}});
    return puiseux_series(reflected, s, pool.integer(0), order, pool);
  }();
  const char* side = left ? "h < 0" : "h > 0";
  if (!r) {
    if (const BudgetExceeded* stop = r.error().budget_stop()) return std::unexpected(Refusal{{}, *stop});
    return std::unexpected(
        Refusal{fmt::format("no expansion for {} could be confirmed there ({})", side, r.error().message())});
  }
  std::map<BigRat, ExprId> out;
  for (const auto& [q, c] : r->terms) {
    if (!q.den_is_one())
      return std::unexpected(Refusal{fmt::format("its expansion for {} has the fractional power |h|^({}) below "
                                                 "the order: a Puiseux series, not a Taylor series "
                                                 "(puiseux_series gives it)",
                                                 side, q.to_string())});
    out.emplace(q, c);
  }
  return out;
}

}  // namespace

std::expected<series::BranchExpansion, series::BranchRefusal> series_at_branch_point(ExprId expr, ExprId var,
                                                                                    ExprId point,
                                                                                    std::uint32_t order,
                                                                                    ExprPool& pool) {
  // A Puiseux expansion speaks of h > 0 only (sqrt(x^2 + x^3) is x + x^2/2
  // there and −x − x^2/2 for x < 0): a Taylor series holds when the side
  // h < 0 has the same coefficients, the one of h^k times (−1)^k.
  auto right = one_side(expr, var, point, order, false, pool);
  if (!right) return std::unexpected(std::move(right.error()));
  auto left = one_side(expr, var, point, order, true, pool);
  if (!left) return std::unexpected(std::move(left.error()));
  std::set<BigRat> powers;
  for (const auto* side : {&*right, &*left})
    for (const auto& [q, c] : *side) powers.insert(q);
  const ExprId zero = pool.integer(0);
  auto at = [&](const std::map<BigRat, ExprId>& m, const BigRat& q) {
    auto it = m.find(q);
    return it == m.end() ? zero : it->second;
  };
  for (const BigRat& q : powers) {
    const bool odd = mpz_odd_p(mpq_numref(q.get())) != 0;
    const ExprId l = at(*left, q);
    const ExprId d = simplified_id(pool.add({at(*right, q), odd ? l : pool.mul({pool.integer(-1), l})}), pool);
    if (!series::is_literal_zero(d, pool))
      return std::unexpected(Refusal{fmt::format("its expansions on the two sides of the point differ at h^{}, so "
                                                 "no one Taylor series holds there (puiseux_series gives the side "
                                                 "h > 0)",
                                                 q.to_string())});
  }
  series::BranchExpansion out;
  if (right->empty()) return out;
  const BigInt first = right->begin()->first.num();
  if (!first.fits_i64() || first.to_i64() < std::numeric_limits<std::int32_t>::min())
    return std::unexpected(Refusal{"its leading power is beyond the range of a series exponent"});
  out.valuation = static_cast<std::int32_t>(first.to_i64());
  for (const auto& [q, c] : *right) {
    const auto k = static_cast<std::size_t>(q.num().to_i64() - out.valuation);
    if (out.coefficients.size() <= k) out.coefficients.resize(k + 1, zero);
    out.coefficients[k] = c;
  }
  return out;
}

}  // namespace vantorel::puiseux
