// The Puiseux entry: validates the order, installs the two per-thread work
// ceilings (restored on every exit), expands about the origin of the private
// symbol, truncates, computes the ramification index from the exponents
// obtained, verifies, and builds the result expression.
#include <cmath>
#include <limits>
#include <numeric>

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

}  // namespace vantorel::puiseux
